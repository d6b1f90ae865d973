#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text form of a capture of port traffic: one line per entry, bytes escaped, so a capture
// can be read and diffed by hand. Standard C++ only, so the demo device can read it too.
//
//   TELORIN-CAPTURE 1                      first line, always
//   # any comment                          lines that begin with "#"
//   port <id> <index> <kind>[ <desc>]      a port appears; kind serial, udp, url or other
//   <ms> <id> rx[ <bytes>]                 bytes received (one read, datagram or body)
//   <ms> <id> tx[ <bytes>]                 one command sent
//   <ms> <id> eos                          a serial read failed or stopped
//   end <ms> lost <chunks> <bytes>         last line, written when the capture stops
//
// <ms> counts from the capture's start and never decreases. Bytes and descriptions keep
// printable ASCII as it is; "\\", "\r", "\n", "\t" and "\xHH" stand for the rest (and for a
// blank at the end of a line, which editors like to strip).
inline constexpr std::string_view CaptureMagic = "TELORIN-CAPTURE 1";

enum class TCaptureDir : uint8_t { Rx, Tx, EndOfStream };
enum class TCapturePortKind : uint8_t { Serial, Udp, Url, Other };

struct TCapturePort {
  uint32_t Id = 0;     // names the port on the record lines of one capture
  uint32_t Index = 0;  // its place in the port list, from 1
  TCapturePortKind Kind = TCapturePortKind::Other;
  std::string Description;
};

struct TCaptureRecord {
  uint64_t TimeMs = 0;
  uint32_t Port = 0;  // index into TCaptureData::Ports
  TCaptureDir Dir = TCaptureDir::Rx;
  size_t Offset = 0;  // of its bytes in TCaptureData::Bytes
  size_t Size = 0;
};

struct TCaptureData {
  std::vector<TCapturePort> Ports;
  std::vector<TCaptureRecord> Records;
  std::string Bytes;  // every record's bytes back to back
  uint64_t EndMs = 0;
  uint64_t LostChunks = 0;
  uint64_t LostBytes = 0;

  std::string_view BytesOf(const TCaptureRecord& r) const {
    return std::string_view(Bytes).substr(r.Offset, r.Size);
  }
};

enum class TCaptureFault {
  None,
  NotACapture,  // first line is not the magic line
  UnknownLine,  // neither comment, port, record nor end
  BadNumber,    // a number field that is missing, not decimal or too large
  BadPortKind,
  DuplicatePort,  // a port id declared twice
  UnknownPort,    // a record names a port not declared before it
  BadDirection,
  BadBytes,  // a broken escape, a raw control or non-ASCII byte, a trailing blank
  TimeBackwards,
  MissingEnd,  // the file ends without its end line: cut short
  AfterEnd,    // anything after the end line
};

struct TCaptureError {
  int Line = 0;  // 1-based; the line after the last for MissingEnd
  TCaptureFault Fault = TCaptureFault::None;
};

// Strict: any fault rejects the whole text, `out` is then left empty and `error` names the
// first faulty line. Accepts LF and CR LF line ends.
bool ParseCapture(std::string_view text, TCaptureData& out, TCaptureError& error);

// A short English name of the fault, for logs and the demo device.
const char* CaptureFaultName(TCaptureFault fault);

// Writing. Each Append* adds one whole line with its "\n".
void AppendCaptureEscaped(std::string& out, std::string_view bytes);
void AppendCaptureHeader(std::string& out, std::string_view comment);
void AppendCapturePort(std::string& out, const TCapturePort& port);
void AppendCaptureRecord(std::string& out, uint64_t timeMs, uint32_t portId, TCaptureDir dir,
                         std::string_view bytes);
void AppendCaptureComment(std::string& out, std::string_view text);
void AppendCaptureEnd(std::string& out, uint64_t timeMs, uint64_t lostChunks, uint64_t lostBytes);

const char* CapturePortKindName(TCapturePortKind kind);
