// Arbitrary bytes through the framer, in stream mode (serial) and packet mode (UDP, HTTP),
// into ParseCommand and the channel table. Besides crashes and sanitizer reports it checks
// what the framer hands on (one "#" ... ";" command of at most 255 characters) and that
// ParseCommand's verdict agrees with a plain reading of the command rules. The framer must
// hand on exactly what the byte-at-a-time reference framer (ReferenceFramer.h) hands on,
// with the same overlong counts, and every stored number must be bit for bit ReadNumber's.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ReferenceFramer.h"
#include "uCommandFramer.h"
#include "uTerminal.h"
#include "uValueText.h"

namespace {

// The rules written out the slow way, as the reference for ParseCommand's result.
TCommandResult expected(std::string_view c, const TPortFilter& f) {
  const size_t n = c.size();
  if (n < 2 || c.front() != '#' || c.back() != ';') return TCommandResult::BadFormat;
  size_t digits = 0;
  while (1 + digits < n && c[1 + digits] >= '0' && c[1 + digits] <= '9') ++digits;
  const size_t typePos = 1 + digits;
  const bool letter = typePos < n - 1 && (c[typePos] == 'F' || c[typePos] == 'S');
  // Only an unbroken run of digits right up to the letter names a channel.
  if (!letter || digits == 0) return TCommandResult::BadFormat;
  if (digits > 3) return TCommandResult::OutOfRange;
  int channel = 0;
  for (size_t i = 1; i < typePos; ++i) channel = channel * 10 + (c[i] - '0');
  if (!f.AcceptsChannel(channel)) return TCommandResult::Filtered;
  if (channel != 0 && c[typePos] == 'F') {
    bool ok = false;
    ReadNumber(c.substr(typePos + 1, n - typePos - 2), ok);
    if (!ok) return TCommandResult::BadFormat;
  }
  return TCommandResult::Accepted;
}

struct TWorld {
  TTerminal Term;
  TCommandFramer Stream;
  TCommandFramer Packet;
  TReferenceFramer RefStream;
  TReferenceFramer RefPacket;
};

struct TFramed {
  std::string Command;
  bool Dispatch;
  bool operator==(const TFramed&) const = default;
};

// The channel of a command ParseCommand accepted as a number, or -1.
int numberChannel(std::string_view c) {
  size_t p = 1;
  int channel = 0;
  while (p < c.size() && p <= 4 && c[p] >= '0' && c[p] <= '9')
    channel = channel * 10 + (c[p++] - '0');
  return p < c.size() && c[p] == 'F' && channel > 0 && channel < ChannelCount ? channel : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld* world = new TWorld;
  if (size < 2) return 0;
  // First byte: mode and filter; second: the read size for stream mode.
  const uint8_t mode = data[0];
  const size_t chunk = 1 + data[1] % 64;
  data += 2;
  size -= 2;
  TPortFilter filter;
  filter.FilterActive = mode & 2;
  filter.FilterLow = 50 + (mode >> 2) * 7;
  filter.FilterHigh = filter.FilterLow + 300;

  TTerminal& term = world->Term;
  std::vector<TFramed> framed, refFramed;
  auto onCommand = [&](std::string_view cmd, bool dispatch) {
    if (cmd.size() > MaxCommandLength || cmd.size() < 2 || cmd.front() != '#' || cmd.back() != ';')
      __builtin_trap();
    bool forwarded = false;
    const TCommandResult r = term.ParseCommand(cmd, &filter, dispatch, forwarded);
    if (r != expected(cmd, filter)) __builtin_trap();
    if (forwarded) __builtin_trap();  // no receivers, no console that takes texts
    if (const int ch = numberChannel(cmd); r == TCommandResult::Accepted && ch > 0) {
      const size_t typePos = cmd.find('F');
      bool ok = false;
      const double v = ReadNumber(cmd.substr(typePos + 1, cmd.size() - typePos - 2), ok);
      const double stored = term.Kanaele[ch].Value;
      if (!ok || std::memcmp(&v, &stored, sizeof v) != 0) __builtin_trap();
    }
    framed.push_back({std::string(cmd), dispatch});
  };
  auto onReference = [&](std::string_view cmd, bool dispatch) {
    refFramed.push_back({std::string(cmd), dispatch});
  };
  const char* bytes = reinterpret_cast<const char*>(data);
  if (mode & 1) {
    // Packets: each datagram ends at a 0xFF byte or after 1500 bytes.
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
      if (i == size || static_cast<uint8_t>(bytes[i]) == 0xFF || i - start == 1500) {
        world->Packet.FeedPacket(bytes + start, i - start, onCommand);
        world->RefPacket.FeedPacket(bytes + start, i - start, onReference);
        start = i + 1;
      }
    }
  } else {
    for (size_t off = 0; off < size; off += chunk) {
      world->Stream.FeedStream(bytes + off, std::min(chunk, size - off), onCommand);
      world->RefStream.FeedStream(bytes + off, std::min(chunk, size - off), onReference);
    }
    if (mode & 0x80) {
      world->Stream.EndStream(onCommand);
      world->RefStream.EndStream(onReference);
    }
  }
  // The stream framers carry state from input to input: they must stay in step.
  if (framed != refFramed || world->Stream.Overlong != world->RefStream.Overlong ||
      world->Packet.Overlong != world->RefPacket.Overlong)
    __builtin_trap();
  world->Stream.Overlong = world->RefStream.Overlong = 0;
  world->Packet.Overlong = world->RefPacket.Overlong = 0;
  return 0;
}
