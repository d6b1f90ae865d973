// The expression function "sheet" in the real program: the board picks the sheet the window
// shows through a channel, and "sheet(...)" gives the number of the sheet shown.
#include <gtest/gtest.h>

#include <string>

#include "ProgramDump.h"
#include "UdpPeer.h"

namespace {

QString u(const char* s) {
  return QString::fromUtf8(s);
}

// Two sheets; the first holds the switch and a display that reads the sheet number back.
QByteArray projectText(int peerPort) {
  const std::string text =
      "MXGENERAL\nversion \"V1.1\"\nshowCompileState false\n"
      "MXUDPPORT\ndisabled false\nip \"127.0.0.1\"\nport \"0\"\n"
      "clientIp \"127.0.0.1\"\nclientPort \"" +
      std::to_string(peerPort) +
      "\"\nfilterActive false\n"
      "MXSHEET\nname \"Eins\"\n"
      "MXNUMERICDISP\ndenom \"Wahl\"\nsource \"sheet(#7)\"\nposition x=10 y=10\n"
      "size x=200 y=48\nshowName true\ndecimal 0\n"
      "MXNUMERICDISP\ndenom \"Plus\"\nsource \"sheet(#7) + 100\"\nposition x=10 y=70\n"
      "size x=200 y=48\nshowName true\ndecimal 0\n"
      "MXSHEET\nname \"Zwei\"\n"
      "MXNUMERICDISP\ndenom \"Zweites\"\nsource \"#8\"\nposition x=10 y=10\n"
      "size x=200 y=48\nshowName true\ndecimal 0\n";
  return QByteArray::fromStdString(text);
}

// The number a display shows: the first of its texts ("number|name=").
QString shown(const ProgramProcess::Dump& d, const char* element) {
  const auto it = d.find(u("element:") + u(element));
  return it == d.end() ? QString() : it->second.section(QLatin1Char('|'), 0, 0);
}

TEST(SheetFunction, TheBoardChoosesTheSheetAndReadsItsNumber) {
  ProgramProcess program;
  ASSERT_TRUE(program.Dir.isValid());
  UdpPeer peer;
  ASSERT_GT(peer.Port(), 0);
  const QString project = program.WriteFile(u("blaetter.telo"), projectText(peer.Port()));
  ASSERT_TRUE(program.Start(QStringLiteral(TELORIN_BIN), {project, u("-connect")}));
  auto d = program.WaitFor(
      [](const auto& d) { return d.count(u("connected")) && d.at(u("connected")) == u("1"); });
  ASSERT_EQ(d[u("connected")], u("1"));
  ASSERT_EQ(d[u("sheet")], u("1"));
  const int panelPort = program.UdpPort();
  ASSERT_GT(panelPort, 0);

  // Each step sends one command and waits for the sheet and the displays it names.
  struct Step {
    const char* command;
    const char* sheet;
    const char* element;  // a display of that sheet
    const char* value;
  };
  const Step steps[] = {
      {"#7F2,9;", "2", "Zweites", "0"},  // cut to a whole number
      {"#8F42;", "2", "Zweites", "42"},  // the second sheet stays and shows its own values
      {"#7F1;", "1", "Plus", "101"},     // back; the number read is the sheet's
      {"#7F1;", "1", "Wahl", "1"},
      {"#7F5;", "1", "Plus", "101"},  // no sheet 5: the one shown counts
  };
  for (const Step& s : steps) {
    peer.SendTo(panelPort, s.command);
    d = program.WaitForNext([&s](const auto& d) {
      return d.count(u("sheet")) && d.at(u("sheet")) == u(s.sheet) &&
             shown(d, s.element) == u(s.value);
    });
    EXPECT_EQ(d[u("sheet")], u(s.sheet)) << s.command;
    EXPECT_EQ(shown(d, s.element), u(s.value)) << s.command;
  }
  EXPECT_TRUE(program.Close());
}

}  // namespace
