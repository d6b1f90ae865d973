/*
 * Reads and writes a line-based text log of timed port traffic. A capture starts with a fixed
 * first line, then holds port declarations, records and "#" comments, and closes with an end line
 * that carries the loss counts. ParseCapture runs TParser over the text line by line, stops at the
 * first fault with its line number, and hands out data only when the whole text was accepted. The
 * Append functions write the same grammar piece by piece, and their caller has to keep the order
 * that the parser demands: header first, each port before its records, times that never decrease,
 * and the end line last. Bytes are escaped to printable ASCII, so no payload can break a line.
 */
#include "uCaptureFile.h"

#include <charconv>

namespace {

constexpr uint64_t MaxTimeMs = 1'000'000'000'000'000ULL;  // some 31,000 years

const char HexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Cuts the next field off `rest` at a single blank. Returns false when there is none.
bool nextField(std::string_view& rest, std::string_view& field) {
  // From "7 rx ab" this takes "7" and leaves "rx ab". Two blanks in a row make the next field
  // empty, which counts as missing.
  if (rest.empty()) return false;
  const size_t sp = rest.find(' ');
  field = rest.substr(0, sp);
  rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
  return !field.empty();
}

bool parseNumber(std::string_view field, uint64_t limit, uint64_t& value) {
  // The largest number of 19 digits is below 2^64, so the conversion cannot overflow. Signs are
  // refused by the digit check, while leading zeros pass.
  if (field.empty() || field.size() > 19) return false;
  for (char c : field)
    if (c < '0' || c > '9') return false;
  const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
  return r.ec == std::errc() && value <= limit;
}

bool numberField(std::string_view& rest, uint64_t limit, uint64_t& value) {
  std::string_view field;
  return nextField(rest, field) && parseNumber(field, limit, value);
}

// The escaped form back to bytes, appended to `out`.
bool unescape(std::string_view text, std::string& out) {
  // A blank at the end must be written as \x20, as AppendCaptureEscaped does, so that one stripped
  // or added at a line end cannot change the data unnoticed.
  if (!text.empty() && text.back() == ' ') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      // Raw control characters and bytes above 0x7E are refused; they have to arrive in escaped
      // form.
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        return false;
      out += c;
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // i stands on the "x" and both digits must follow. In \x41 that is i = 1 with size 4, and
        // the digits give 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= text.size()) return false;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool parseKind(std::string_view s, TCapturePortKind& kind) {
  for (auto k : {TCapturePortKind::Serial, TCapturePortKind::Udp, TCapturePortKind::Url,
                 TCapturePortKind::Other}) {
    // Compares with the writer's own names, so both directions share one spelling. A new kind must
    // also be added to the list above, or its port lines are refused.
    if (s == CapturePortKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Holds the state of a single pass: the ports seen so far and the latest record time decide
// whether a later line is valid. Use a new parser for each text.
class TParser {
 public:
  TParser(TCaptureData& out, TCaptureError& error) : Out(out), Error(error) {}

  bool Run(std::string_view text) {
    size_t pos = 0;
    int line = 0;
    bool ended = false;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      // A last line without a line break is still parsed, and a break at the very end does not
      // produce an extra empty line.
      const size_t stop = nl == std::string_view::npos ? text.size() : nl;
      std::string_view l = text.substr(pos, stop - pos);
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
      // Accepts CR LF line ends. A carriage return within the data is written as \r, so a raw one
      // here cannot be payload.
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      ++line;
      // After the end line even a comment or an empty line is a fault.
      if (ended) return Fail(line, TCaptureFault::AfterEnd);
      if (line == 1) {
        if (l != CaptureMagic) return Fail(line, TCaptureFault::NotACapture);
        continue;
      }
      const TCaptureFault f = Line(l, ended);
      if (f != TCaptureFault::None) return Fail(line, f);
    }
    if (line == 0) return Fail(1, TCaptureFault::NotACapture);
    if (!ended) return Fail(line + 1, TCaptureFault::MissingEnd);
    return true;
  }

 private:
  bool Fail(int line, TCaptureFault fault) {
    Error.Line = line;
    Error.Fault = fault;
    return false;
  }

  TCaptureFault Line(std::string_view l, bool& ended) {
    if (!l.empty() && l.front() == '#') return TCaptureFault::None;
    std::string_view rest = l;
    std::string_view first;
    // An empty line, or one that starts with a blank, has no first field and is refused.
    if (!nextField(rest, first)) return TCaptureFault::UnknownLine;
    if (first == "port") return Port(rest);
    if (first == "end") {
      ended = true;
      return End(rest);
    }
    if (first.front() >= '0' && first.front() <= '9') return Record(first, rest);
    return TCaptureFault::UnknownLine;
  }

  TCaptureFault Port(std::string_view rest) {
    uint64_t id = 0, index = 0;
    // Port ids start at 1, whereas the index read next may be 0.
    if (!numberField(rest, UINT32_MAX, id) || id == 0) return TCaptureFault::BadNumber;
    if (!numberField(rest, UINT32_MAX, index)) return TCaptureFault::BadNumber;
    TCapturePort p;
    // The kind ends at the first blank; the description, if any, is all that follows it.
    const size_t sp = rest.find(' ');
    const std::string_view kindText = rest.substr(0, sp);
    if (!parseKind(kindText, p.Kind)) return TCaptureFault::BadPortKind;
    if (sp != std::string_view::npos && !unescape(rest.substr(sp + 1), p.Description))
      return TCaptureFault::BadBytes;
    // A blank after the kind promises a description, so "port 1 0 udp " is refused while "port 1 0
    // udp" is accepted.
    if (sp != std::string_view::npos && p.Description.empty()) return TCaptureFault::BadBytes;
    for (const TCapturePort& q : Out.Ports)
      if (q.Id == id) return TCaptureFault::DuplicatePort;
    p.Id = static_cast<uint32_t>(id);
    p.Index = static_cast<uint32_t>(index);
    Out.Ports.push_back(std::move(p));
    return TCaptureFault::None;
  }

  TCaptureFault Record(std::string_view timeText, std::string_view rest) {
    uint64_t ms = 0, id = 0;
    if (!parseNumber(timeText, MaxTimeMs, ms)) return TCaptureFault::BadNumber;
    if (!numberField(rest, UINT32_MAX, id)) return TCaptureFault::BadNumber;
    // Equal times are allowed, so several records may share one millisecond.
    if (ms < LastMs) return TCaptureFault::TimeBackwards;
    TCaptureRecord r;
    bool found = false;
    for (size_t i = 0; i < Out.Ports.size(); ++i) {
      if (Out.Ports[i].Id == id) {
        // Stores the position in Out.Ports, not the id from the file: if ports 7 and 3 were
        // declared in that order, a record for port 3 gets Port 1.
        r.Port = static_cast<uint32_t>(i);
        found = true;
        break;
      }
    }
    if (!found) return TCaptureFault::UnknownPort;
    const size_t sp = rest.find(' ');
    const std::string_view dir = rest.substr(0, sp);
    if (dir == "rx") {
      r.Dir = TCaptureDir::Rx;
    } else if (dir == "tx") {
      r.Dir = TCaptureDir::Tx;
    } else if (dir == "eos" && sp == std::string_view::npos) {
      // An eos record carries no bytes, and even a lone blank after the word makes it a bad
      // direction.
      r.Dir = TCaptureDir::EndOfStream;
    } else {
      return TCaptureFault::BadDirection;
    }
    r.TimeMs = ms;
    // All records share one byte store, and each keeps its offset and size in it, which stay valid
    // when the store grows.
    r.Offset = Out.Bytes.size();
    if (sp != std::string_view::npos) {
      const std::string_view bytes = rest.substr(sp + 1);
      // A failed unescape may leave part of the record in Out.Bytes; ParseCapture then discards
      // the whole result.
      if (bytes.empty() || !unescape(bytes, Out.Bytes)) return TCaptureFault::BadBytes;
    }
    // Counts decoded bytes: the five characters a\r\n in the file give a size of 3. A record
    // without a byte field has size 0.
    r.Size = Out.Bytes.size() - r.Offset;
    LastMs = ms;
    Out.Records.push_back(r);
    return TCaptureFault::None;
  }

  TCaptureFault End(std::string_view rest) {
    uint64_t ms = 0;
    std::string_view word;
    // Takes the form "end 5000 lost 2 300": the end time, the fixed word, then lost chunks and
    // lost bytes. The time must not lie before the last record.
    if (!numberField(rest, MaxTimeMs, ms)) return TCaptureFault::BadNumber;
    if (ms < LastMs) return TCaptureFault::TimeBackwards;
    if (!nextField(rest, word) || word != "lost") return TCaptureFault::UnknownLine;
    if (!numberField(rest, UINT64_MAX, Out.LostChunks)) return TCaptureFault::BadNumber;
    if (!numberField(rest, UINT64_MAX, Out.LostBytes)) return TCaptureFault::BadNumber;
    if (!rest.empty()) return TCaptureFault::UnknownLine;
    Out.EndMs = ms;
    return TCaptureFault::None;
  }

  TCaptureData& Out;
  TCaptureError& Error;
  uint64_t LastMs = 0;
};

}  // namespace

bool ParseCapture(std::string_view text, TCaptureData& out, TCaptureError& error) {
  // Resets both results first, so after a failure out is empty and error holds the fault. The text
  // must therefore not be a view into out's own bytes.
  out = TCaptureData();
  error = TCaptureError();
  TCaptureData data;
  if (!TParser(data, error).Run(text)) return false;
  out = std::move(data);
  return true;
}

const char* CaptureFaultName(TCaptureFault fault) {
  switch (fault) {
    case TCaptureFault::None:
      return "no fault";
    case TCaptureFault::NotACapture:
      return "not a capture file";
    case TCaptureFault::UnknownLine:
      return "unknown line";
    case TCaptureFault::BadNumber:
      return "bad number";
    case TCaptureFault::BadPortKind:
      return "bad port kind";
    case TCaptureFault::DuplicatePort:
      return "port declared twice";
    case TCaptureFault::UnknownPort:
      return "undeclared port";
    case TCaptureFault::BadDirection:
      return "bad direction";
    case TCaptureFault::BadBytes:
      return "bad bytes";
    case TCaptureFault::TimeBackwards:
      return "time runs backwards";
    case TCaptureFault::MissingEnd:
      return "cut short: end line missing";
    case TCaptureFault::AfterEnd:
      return "text after the end line";
  }
  // Reached when the value is none of the listed enumerators.
  return "?";
}

// These words are part of the file format as well as display text; changing one makes ParseCapture
// refuse captures already written with it.
const char* CapturePortKindName(TCapturePortKind kind) {
  switch (kind) {
    case TCapturePortKind::Serial:
      return "serial";
    case TCapturePortKind::Udp:
      return "udp";
    case TCapturePortKind::Url:
      return "url";
    case TCapturePortKind::Other:
      return "other";
  }
  return "other";
}

void AppendCaptureEscaped(std::string& out, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Tested before the printable range, which includes the backslash; written plainly, it would
    // be read back as the start of an escape.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c > 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else if (c == ' ' && i + 1 < bytes.size()) {
      // A blank stays readable unless it is the last byte, which falls through to \x20 because
      // unescape refuses a trailing blank.
      out += ' ';
    } else {
      out += "\\x";
      // High half first: byte 195 gives 12 and 3, written as \xC3.
      out += HexDigits[c >> 4];
      out += HexDigits[c & 15];
    }
  }
}

void AppendCaptureHeader(std::string& out, std::string_view comment) {
  out.append(CaptureMagic).append(1, '\n');
  if (!comment.empty()) AppendCaptureComment(out, comment);
}

// Nothing is checked here: the id must be nonzero and not yet declared in this capture, or
// ParseCapture refuses the result.
void AppendCapturePort(std::string& out, const TCapturePort& port) {
  out.append("port ").append(std::to_string(port.Id)).append(1, ' ');
  out.append(std::to_string(port.Index)).append(1, ' ').append(CapturePortKindName(port.Kind));
  if (!port.Description.empty()) {
    out += ' ';
    AppendCaptureEscaped(out, port.Description);
  }
  out += '\n';
}

// portId is the declared id, not the position that TCaptureRecord::Port holds after parsing. The
// port line must come earlier in the output.
void AppendCaptureRecord(std::string& out, uint64_t timeMs, uint32_t portId, TCaptureDir dir,
                         std::string_view bytes) {
  out.append(std::to_string(timeMs)).append(1, ' ').append(std::to_string(portId));
  switch (dir) {
    case TCaptureDir::Rx:
      out += " rx";
      break;
    case TCaptureDir::Tx:
      out += " tx";
      break;
    case TCaptureDir::EndOfStream:
      // Finishes the line at once and ignores bytes, since the parser accepts nothing after eos.
      out += " eos\n";
      return;
  }
  // Without bytes the separating blank is left out too, because the parser refuses a blank with
  // nothing behind it.
  if (!bytes.empty()) {
    out += ' ';
    AppendCaptureEscaped(out, bytes);
  }
  out += '\n';
}

void AppendCaptureComment(std::string& out, std::string_view text) {
  out += '#';
  if (!text.empty()) {
    out += ' ';
    // Escaping turns line breaks in the text into \r and \n, so the comment cannot spill into a
    // line that the parser would read as a record.
    AppendCaptureEscaped(out, text);
  }
  out += '\n';
}

void AppendCaptureEnd(std::string& out, uint64_t timeMs, uint64_t lostChunks, uint64_t lostBytes) {
  out.append("end ").append(std::to_string(timeMs)).append(" lost ");
  out.append(std::to_string(lostChunks)).append(1, ' ').append(std::to_string(lostBytes));
  out += '\n';
}
