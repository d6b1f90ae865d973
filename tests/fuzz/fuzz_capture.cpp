// Arbitrary bytes as a capture file. Besides crashes and sanitizer reports it checks that a
// file the reader accepts is written back by the writer into a file that reads the same, and
// it feeds the accepted records through the framing a replay uses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "uCaptureFile.h"
#include "uCommandFramer.h"

namespace {

// Aborting makes the fuzzer treat a broken promise like a crash and keep the input.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_capture: %s\n", what);
  std::abort();
}

// A record refers to its port by position in Ports, while the file names it by Id, hence the
// lookup. It needs r.Port to be in range, which the caller checks first.
std::string Write(const TCaptureData& d) {
  std::string out;
  AppendCaptureHeader(out, "again");
  for (const TCapturePort& p : d.Ports) AppendCapturePort(out, p);
  for (const TCaptureRecord& r : d.Records)
    AppendCaptureRecord(out, r.TimeMs, d.Ports[r.Port].Id, r.Dir, d.BytesOf(r));
  AppendCaptureEnd(out, d.EndMs, d.LostChunks, d.LostBytes);
  return out;
}

// Payloads are compared through BytesOf and offsets are left out, so the two may store their bytes
// in a different layout. Equal counts are established first, because the loops index b with a's
// sizes.
bool Same(const TCaptureData& a, const TCaptureData& b) {
  if (a.Ports.size() != b.Ports.size() || a.Records.size() != b.Records.size()) return false;
  for (size_t i = 0; i < a.Ports.size(); ++i) {
    const TCapturePort &p = a.Ports[i], &q = b.Ports[i];
    if (p.Id != q.Id || p.Index != q.Index || p.Kind != q.Kind || p.Description != q.Description)
      return false;
  }
  for (size_t i = 0; i < a.Records.size(); ++i) {
    const TCaptureRecord &r = a.Records[i], &s = b.Records[i];
    if (r.TimeMs != s.TimeMs || r.Port != s.Port || r.Dir != s.Dir || a.BytesOf(r) != b.BytesOf(s))
      return false;
  }
  return a.EndMs == b.EndMs && a.LostChunks == b.LostChunks && a.LostBytes == b.LostBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TCaptureData d;
  TCaptureError error;
  if (!ParseCapture(text, d, error)) {
    // A rejected file must name a fault and a line counted from 1, and must leave no partly read
    // data behind.
    if (error.Line < 1 || error.Fault == TCaptureFault::None) Fail("a fault without a line");
    if (!d.Records.empty() || !d.Ports.empty() || !d.Bytes.empty()) Fail("a fault kept data");
    return 0;
  }
  for (const TCaptureRecord& r : d.Records)
    if (r.Port >= d.Ports.size() || r.Offset + r.Size > d.Bytes.size()) Fail("a dangling record");

  const std::string again = Write(d);
  TCaptureData e;
  if (!ParseCapture(again, e, error)) Fail("the writer's file does not read");
  if (!Same(d, e)) Fail("the writer's file reads differently");

  // One framer per port, since a command may be spread over several records and records of
  // different ports can alternate.
  std::vector<TCommandFramer> framers(d.Ports.size());
  for (TCommandFramer& f : framers) f.Reset();
  size_t commands = 0;
  auto count = [&](std::string_view c, bool) {
    // The shortest command is "#;". The size is tested first because front and back need a
    // non-empty view.
    if (c.size() < 2 || c.size() > MaxCommandLength || c.front() != '#' || c.back() != ';')
      Fail("the framing made a malformed command");
    ++commands;
  };
  for (const TCaptureRecord& r : d.Records) {
    const std::string_view b = d.BytesOf(r);
    TCommandFramer& f = framers[r.Port];
    // Only serial ports are framed as a stream and told about its end; for the other kinds each
    // received record goes in as a packet.
    const bool stream = d.Ports[r.Port].Kind == TCapturePortKind::Serial;
    if (r.Dir == TCaptureDir::Rx) {
      if (stream)
        f.FeedStream(b.data(), b.size(), count);
      else
        f.FeedPacket(b.data(), b.size(), count);
    } else if (r.Dir == TCaptureDir::EndOfStream && stream) {
      f.EndStream(count);
    }
  }
  (void)commands;
  return 0;
}
