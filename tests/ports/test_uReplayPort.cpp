#include "uReplayPort.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "PortTestSupport.h"

namespace {

using namespace porttest;

// Two serial lines and a UDP port, interleaved: each keeps its own framing.
const char* const Session =
    "TELORIN-CAPTURE 1\n"
    "port 1 1 serial /dev/ttyUSB0 | 115200\n"
    "port 2 2 udp UDP 127.0.0.1 /4001\n"
    "port 3 3 serial /dev/ttyUSB1 | 9600\n"
    "0 1 rx #1F1\n"
    "0 3 rx #2F7\n"
    "1 1 rx 0;\n"    // a serial command over two reads
    "1 3 rx 0;\n"    // the other line's half is not mixed in
    "2 2 rx #5F1\n"  // commands never span datagrams
    "2 2 rx 2;\n"
    "3 2 rx /#6F4;#7S\\r\\nx;\n"
    "4 1 rx #8F3\n"
    "5 1 eos\n"       // the read that failed completes the command
    "6 2 tx #9F1;\n"  // sent to the device back then: not played
    "30 1 rx #3F3;\n"
    "end 31 lost 0 0\n";

class ReplayPortTest : public TerminalTest {
 protected:
  TReplayPort* replay(TReplaySpeed speed) {
    TReplayPort* p = AddReplayPort("", speed);
    EXPECT_TRUE(p->LoadText(Session)) << p->ErrorText();
    return p;
  }
  void play(TReplayPort* p) {
    terminal.Connect();
    ASSERT_TRUE(p->Connected);
    ASSERT_TRUE(waitFor([p] { return p->Finished(); }));
  }
};

TEST_F(ReplayPortTest, FeedsEachPortThroughItsOwnFraming) {
  for (TReplaySpeed speed : {TReplaySpeed::Max, TReplaySpeed::Recorded}) {
    SCOPED_TRACE(speed == TReplaySpeed::Max ? "max" : "recorded");
    TReplayPort* p = replay(speed);
    play(p);
    EXPECT_EQ(value(1), 10);
    EXPECT_EQ(value(2), 70);
    EXPECT_EQ(value(3), 3);
    EXPECT_EQ(value(5), 0);
    EXPECT_EQ(numbers(5), 0);
    EXPECT_EQ(value(6), 4);
    EXPECT_EQ(numbers(6), 0);  // silent
    EXPECT_EQ(text(7), "\rx");
    EXPECT_EQ(value(8), 3);
    EXPECT_EQ(value(9), 0);
    EXPECT_EQ(p->FedRecords(), 11u);
    terminal.Disconnect();
    EXPECT_FALSE(p->Connected);
    TMXPort::DestroyAll();
    terminal.ClearValues();
    calc = TCountingCalc();
  }
}

// As terminal port it shows what came and what the panel sent, though nothing goes out.
TEST_F(ReplayPortTest, TerminalViewSeesReceivedAndSent) {
  TReplayPort* p = replay(TReplaySpeed::Max);
  TMXPort::SetTerminalPort(1);
  play(p);
  // The raw bytes in the order they came, a bar after each datagram as the UDP port shows it.
  EXPECT_EQ(drainRxChars(), "#1F1#2F70;0;#5F1|2;|/#6F4;#7S\r\nx;|#8F3#3F3;");
  const auto commands = drainRxCommands();
  const std::vector<std::pair<std::string, bool>> expected = {
      {"'#1F10;'", true},  {"'#2F70;'", true}, {"'#6F4;'", false},
      {"'#7S\rx;'", true}, {"'#8F3;'", true},  {"'#3F3;'", true}};
  EXPECT_EQ(commands, expected);

  bool ok = false;
  terminal.Send(12, "#12F5;", ok);
  EXPECT_TRUE(ok);
  std::string sent;
  ASSERT_TRUE(waitFor([&] {
    TStringExtendBuffer& b = terminal.TermFeed.TxCommands;
    if (b.SwapHalves())
      while (b.ReadNext(sent)) {
      }
    return !sent.empty();
  }));
  EXPECT_EQ(sent, "'#12F5;'");
}

// A broken or missing file connects nothing and feeds nothing; the reason names the line.
TEST_F(ReplayPortTest, BrokenFileFeedsNothing) {
  QTemporaryDir dir;
  const std::string good = Session;
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"cut short", good.substr(0, good.find("end ")), "Zeile 16:"},
      {"bad escape late in the file",
       [&] {
         std::string s = good;
         s.insert(s.find("30 1 rx #3F3;") + 9, "\\q");
         return s;
       }(),
       "Zeile 15:"},
      {"not a capture", "MXPROJECT\r\n", "Zeile 1:"},
      {"missing file", "", "kann nicht gelesen werden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.filePath(QStringLiteral("c.txt")).toStdString();
    std::remove(name.c_str());
    if (!c.text.empty()) std::ofstream(name, std::ios::binary) << c.text;
    TReplayPort* p = AddReplayPort(name, TReplaySpeed::Max);
    terminal.Connect();
    EXPECT_FALSE(p->Connected);
    EXPECT_EQ(markOf(*p), TPortMark::Red);
    EXPECT_TRUE(connLost());
    EXPECT_NE(p->ErrorText().find(c.reason), std::string::npos) << p->ErrorText();
    for (int ch : {1, 2, 3, 8}) EXPECT_EQ(value(ch), 0) << ch;
    EXPECT_EQ(p->FedRecords(), 0u);
    terminal.Disconnect();
    TMXPort::DestroyAll();
    terminal.ResetNotifications();
  }
}

// At the recorded pace a record hours away is waited for; Disconnect ends the wait at once.
TEST_F(ReplayPortTest, DisconnectEndsAWaitingReplay) {
  TReplayPort* p = AddReplayPort("", TReplaySpeed::Recorded);
  ASSERT_TRUE(p->LoadText(
      "TELORIN-CAPTURE 1\nport 1 1 udp\n0 1 rx #1F1;\n36000000 1 rx #1F2;\nend 36000000 lost 0 "
      "0\n"));
  terminal.Connect();
  ASSERT_TRUE(waitValue(1, 1));
  terminal.Disconnect();  // would hang for ten hours otherwise
  EXPECT_FALSE(p->Connected);
  EXPECT_FALSE(p->Finished());
  EXPECT_EQ(value(1), 1);
}

}  // namespace
