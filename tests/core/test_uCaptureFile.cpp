/*
 * Builds a capture with the Append functions, reads it back with ParseCapture and compares both
 * ends. The text is a header line, port lines, records with time, port and direction, and an end
 * line with the totals of lost data. One test goes from bytes to text and back, one reads text as
 * a person might type it, and one feeds broken text. ParseCapture either fills TCaptureData or
 * leaves it empty and puts a line and a fault into TCaptureError.
 */
#include "uCaptureFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The counter is an int because a char could never reach 256, and the loop would not end.
std::string allBytes() {
  std::string s;
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

// Whatever bytes a port saw come back unchanged, and every line stays printable ASCII with no
// blank at its end.
TEST(CaptureFile, BytesSurviveTheRoundTrip) {
  // The chunk that starts with a zero byte needs its length of 6 spelled out: built from the
  // literal alone, the string would stop at that byte and be empty.
  const std::vector<std::string> chunks = {
      "#1F10;#25STest;",    allBytes(), "ends with a blank ",      " ",
      "\\x41 is no escape", "\r\n\t\\", std::string("\0#2F1;", 6), "Messung l\xC3\xA4uft",
  };
  TCapturePort port{7, 2, TCapturePortKind::Udp, "UDP 127.0.0.1 /4001 \\ x"};
  std::string text;
  AppendCaptureHeader(text, "Telorin, 2026-12-15 10:00:00");
  AppendCapturePort(text, port);
  uint64_t ms = 0;
  // The time moves on before each call, so the eight chunks get 5, 10 and so on up to 40. The two
  // empty records after them reuse 40, as equal times are allowed, and the end line gets 41.
  for (const auto& c : chunks) AppendCaptureRecord(text, ms += 5, 7, TCaptureDir::Rx, c);
  AppendCaptureRecord(text, ms, 7, TCaptureDir::Tx, "");
  AppendCaptureRecord(text, ms, 7, TCaptureDir::EndOfStream, "");
  AppendCaptureEnd(text, ms + 1, 3, 4000);

  for (unsigned char c : text) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7E)) << int(c);
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1))
    ASSERT_NE(text[nl - 1], ' ') << text.substr(0, nl);

  TCaptureData data;
  TCaptureError error;
  ASSERT_TRUE(ParseCapture(text, data, error))
      << error.Line << " " << CaptureFaultName(error.Fault);
  ASSERT_EQ(data.Ports.size(), 1u);
  EXPECT_EQ(data.Ports[0].Id, 7u);
  EXPECT_EQ(data.Ports[0].Index, 2u);
  EXPECT_EQ(data.Ports[0].Kind, TCapturePortKind::Udp);
  EXPECT_EQ(data.Ports[0].Description, port.Description);
  // The two extra records are the empty Tx one and the end of stream, ten in all. ASSERT stops on
  // a wrong count before the loop indexes Records.
  ASSERT_EQ(data.Records.size(), chunks.size() + 2);
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(data.BytesOf(data.Records[i]), chunks[i]) << i;
    EXPECT_EQ(data.Records[i].TimeMs, 5 * (i + 1));
    EXPECT_EQ(data.Records[i].Dir, TCaptureDir::Rx);
  }
  EXPECT_EQ(data.Records[chunks.size()].Dir, TCaptureDir::Tx);
  EXPECT_EQ(data.Records[chunks.size()].Size, 0u);
  EXPECT_EQ(data.Records[chunks.size() + 1].Dir, TCaptureDir::EndOfStream);
  EXPECT_EQ(data.EndMs, ms + 1);
  EXPECT_EQ(data.LostChunks, 3u);
  EXPECT_EQ(data.LostBytes, 4000u);
}

TEST(CaptureFile, ReadsHandEditedFiles) {
  // CR LF line ends, comments anywhere, escapes in either case, two ports.
  const std::string text =
      "TELORIN-CAPTURE 1\r\n"
      "# a note\r\n"
      "port 1 1 serial /dev/ttyUSB0 | 115200\r\n"
      "port 2 2 url\r\n"
      "0 1 rx #1F1\\x3b#2\\x3B\r\n"
      "#\r\n"
      "0 2 tx #10F5;\r\n"
      "17 2 rx\r\n"
      "17 1 eos\r\n"
      "end 20 lost 0 0\r\n";
  TCaptureData data;
  TCaptureError error;
  ASSERT_TRUE(ParseCapture(text, data, error))
      << error.Line << " " << CaptureFaultName(error.Fault);
  ASSERT_EQ(data.Ports.size(), 2u);
  EXPECT_EQ(data.Ports[0].Description, "/dev/ttyUSB0 | 115200");
  EXPECT_EQ(data.Ports[1].Description, "");
  ASSERT_EQ(data.Records.size(), 4u);
  // A # after the direction is data, while a line that starts with # is a comment. Both \x3b and
  // \x3B stand for the semicolon.
  EXPECT_EQ(data.BytesOf(data.Records[0]), "#1F1;#2;");
  // Port is the position in data.Ports, not the id in the text: port 2 was declared second, so its
  // record holds 1.
  EXPECT_EQ(data.Records[1].Port, 1u);
  EXPECT_EQ(data.Records[3].Dir, TCaptureDir::EndOfStream);
}

// Every fault names its line, and nothing of the file is kept.
TEST(CaptureFile, RejectsBrokenFilesWithTheLine) {
  const std::string head = "TELORIN-CAPTURE 1\nport 1 1 udp x\n";
  const std::string end = "end 9 lost 0 0\n";
  struct Case {
    const char* what;
    std::string text;
    int line;
    TCaptureFault fault;
  } cases[] = {
      {"empty file", "", 1, TCaptureFault::NotACapture},
      {"project file", "MXPROJECT\r\nname=\"x\"\r\n", 1, TCaptureFault::NotACapture},
      {"other version", "TELORIN-CAPTURE 2\n" + end, 1, TCaptureFault::NotACapture},
      {"cut after a record", head + "1 1 rx #1F1;\n", 4, TCaptureFault::MissingEnd},
      {"cut inside a line", head + "1 1 rx #1F", 4, TCaptureFault::MissingEnd},
      {"cut inside the end line", head + "end 9 lo", 3, TCaptureFault::UnknownLine},
      {"empty line", head + "\n" + end, 3, TCaptureFault::UnknownLine},
      {"unknown word", head + "hello 1\n" + end, 3, TCaptureFault::UnknownLine},
      {"record before its port", "TELORIN-CAPTURE 1\n1 1 rx a\n" + end, 2,
       TCaptureFault::UnknownPort},
      {"undeclared port", head + "1 2 rx a\n" + end, 3, TCaptureFault::UnknownPort},
      {"port id 0", "TELORIN-CAPTURE 1\nport 0 1 udp\n" + end, 2, TCaptureFault::BadNumber},
      {"port twice", head + "port 1 2 serial\n" + end, 3, TCaptureFault::DuplicatePort},
      {"port kind", "TELORIN-CAPTURE 1\nport 1 1 usb\n" + end, 2, TCaptureFault::BadPortKind},
      {"negative time", head + "-1 1 rx a\n" + end, 3, TCaptureFault::UnknownLine},
      {"time too large", head + "99999999999999999999 1 rx a\n" + end, 3, TCaptureFault::BadNumber},
      {"time with letters", head + "1x 1 rx a\n" + end, 3, TCaptureFault::BadNumber},
      {"two blanks", head + "1  1 rx a\n" + end, 3, TCaptureFault::BadNumber},
      {"time backwards", head + "5 1 rx a\n4 1 rx b\n" + end, 4, TCaptureFault::TimeBackwards},
      {"end before last record", head + "10 1 rx a\n" + end, 4, TCaptureFault::TimeBackwards},
      {"direction", head + "1 1 in a\n" + end, 3, TCaptureFault::BadDirection},
      {"eos with bytes", head + "1 1 eos a\n" + end, 3, TCaptureFault::BadDirection},
      {"short hex escape", head + "1 1 rx \\x4\n" + end, 3, TCaptureFault::BadBytes},
      {"bad hex digit", head + "1 1 rx \\xG0\n" + end, 3, TCaptureFault::BadBytes},
      {"unknown escape", head + "1 1 rx \\q\n" + end, 3, TCaptureFault::BadBytes},
      {"lone backslash", head + "1 1 rx a\\\n" + end, 3, TCaptureFault::BadBytes},
      {"raw tab", head + "1 1 rx a\tb\n" + end, 3, TCaptureFault::BadBytes},
      {"raw non-ASCII", head + "1 1 rx \xC3\xA4\n" + end, 3, TCaptureFault::BadBytes},
      {"trailing blank", head + "1 1 rx a \n" + end, 3, TCaptureFault::BadBytes},
      {"blank after direction", head + "1 1 rx \n" + end, 3, TCaptureFault::BadBytes},
      {"end without counts", head + "end 9 lost 0\n", 3, TCaptureFault::BadNumber},
      {"end with more", head + "end 9 lost 0 0 0\n", 3, TCaptureFault::UnknownLine},
      {"line after end", head + end + "# late note\n", 4, TCaptureFault::AfterEnd},
      {"blank line after end", head + end + "\n", 4, TCaptureFault::AfterEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TCaptureData data;
    // Old content in data shows that a failed parse also clears what the caller left there, not
    // just what it read before the fault.
    data.Bytes = "stale";
    TCaptureError error;
    EXPECT_FALSE(ParseCapture(c.text, data, error));
    EXPECT_EQ(error.Line, c.line);
    EXPECT_EQ(error.Fault, c.fault) << CaptureFaultName(error.Fault);
    EXPECT_TRUE(data.Records.empty() && data.Ports.empty() && data.Bytes.empty());
  }
}

}  // namespace
