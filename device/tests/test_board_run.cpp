// The Arduino library's examples, built with Debian's Arduino core, on a simulated ATmega328P
// (simavr) whose UART0 is a pseudo-terminal: the real program on that serial line shows what
// the board sends, sends to it from its controls and shows the answers, and finds the board
// again after it was unplugged. Skips where the build found no Arduino core or no simavr.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ProgramDump.h"
#include "SimBoard.h"
#include "uCommandFramer.h"
#include "uDialogs.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMXNumericDisp.h"
#include "uMXNumericOut.h"
#include "uMXRemoteLabel.h"
#include "uMXStringSend.h"
#include "uMain.h"
#include "uRunSheet.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTerminal.h"
#include "uValueText.h"

namespace {

#define SKIP_WITHOUT(sketch)                               \
  do {                                                     \
    const std::string missing = SimBoard::Missing(sketch); \
    if (!missing.empty()) GTEST_SKIP() << missing;         \
  } while (false)

// A serial port section as the program writes it (CRLF lines), 115200 baud like the sketches.
QByteArray serialSection(const std::string& path) {
  QByteArray s = "MXCOMPORT\ndisabled false\nport \"" + QByteArray::fromStdString(path) +
                 "\"\nbaudrate 115200\ndatabit 8\nparity \"N\"\nstopbit 0\nfilterActive false\n"
                 "filterBounds x=50 y=999\n";
  return s.replace("\n", "\r\n");
}

// The number a display of the dump shows (its first text, the unit after the number cut
// off), or -1.
double shownNumber(const ProgramProcess::Dump& d, const char* element) {
  const auto it = d.find(QString::fromUtf8(element).prepend(QStringLiteral("element:")));
  if (it == d.end()) return -1;
  std::string text = it->second.section(QLatin1Char('|'), 0, 0).toStdString();
  text.resize(std::min(text.size(), text.find_first_not_of("0123456789,.-")));
  bool ok = false;
  const double v = ReadNumber(text, ok);
  return ok ? v : -1;
}

QString shown(const ProgramProcess::Dump& d, const char* key) {
  const auto it = d.find(QString::fromUtf8(key));
  return it == d.end() ? QString() : it->second;
}

// The demo project as it ships, with its UDP port exchanged for the board's serial line, in
// the real program started with "-connect". Then the board is unplugged and plugged in again.
TEST(SimulatedBoard, DemoProjectShowsTheBoardsValuesAndHealsAfterUnplugging) {
  SKIP_WITHOUT("DemoBoard");
  ProgramProcess program;
  SimBoard board;
  const std::string link = program.Path(QStringLiteral("board")).toStdString();
  ASSERT_TRUE(board.Start("DemoBoard", link));

  QFile in(QStringLiteral(DEMO_PROJECT));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray text = in.readAll();
  const qsizetype from = text.indexOf("MXUDPPORT\r\n");
  const qsizetype to = text.indexOf("MXSHEET\r\n");
  ASSERT_TRUE(from >= 0 && to > from);
  text.replace(from, to - from, serialSection(link));
  const QString project = program.WriteFile(QStringLiteral("demo.telo"), text);
  ASSERT_TRUE(program.Start(QStringLiteral(TELORIN_BIN), {project, QStringLiteral("-connect")}));

  // The board's values on the first sheet: the counter moves, the status text is there.
  auto d = program.WaitFor([](const auto& d) { return shownNumber(d, "Zähler") > 40; });
  const double before = shownNumber(d, "Zähler");
  ASSERT_GT(before, 40) << "no counter from the board";
  EXPECT_EQ(shown(d, "status"), QStringLiteral("Verbunden"));
  d = program.WaitFor([](const auto& d) {
    const QString s = shown(d, "element:Status");
    return !s.isEmpty() && s != QStringLiteral("leer");
  });
  EXPECT_TRUE(QStringList({QStringLiteral("Bereit"), QStringLiteral("Messung läuft"),
                           QStringLiteral("Kalibrierung")})
                  .contains(shown(d, "element:Status")))
      << shown(d, "element:Status").toStdString();
  const double temperature = shownNumber(d, "Temperatur");
  EXPECT_TRUE(temperature >= 20 && temperature <= 25)
      << shown(d, "element:Temperatur").toStdString();

  board.Stop();  // the cable is pulled
  d = program.WaitFor(
      [](const auto& d) { return shown(d, "status") == QStringLiteral("0 von 1 verbunden"); });
  EXPECT_EQ(shown(d, "status"), QStringLiteral("0 von 1 verbunden"));
  EXPECT_EQ(shown(d, "connected"), QStringLiteral("1"));
  // The display keeps the last value while the board is away.
  const double stale = shownNumber(d, "Zähler");
  EXPECT_GT(stale, before);
  d = program.WaitForNext([](const auto& d) { return d.count(QStringLiteral("status")) > 0; });
  EXPECT_EQ(shownNumber(d, "Zähler"), stale);

  ASSERT_TRUE(board.Start("DemoBoard", link));  // and put back: the firmware starts again
  d = program.WaitFor([stale](const auto& d) {
    const double c = shownNumber(d, "Zähler");
    return shown(d, "status") == QStringLiteral("Verbunden") && c >= 0 && c != stale;
  });
  EXPECT_EQ(shown(d, "status"), QStringLiteral("Verbunden"));
  const double again = shownNumber(d, "Zähler");
  EXPECT_NE(again, stale) << "no value from the board after it came back";
  d = program.WaitFor([again](const auto& d) { return shownNumber(d, "Zähler") > again; });
  EXPECT_GT(shownNumber(d, "Zähler"), again) << "the counter stopped after the board came back";
  EXPECT_TRUE(program.Close());
}

// simavr links every simulator's line at the same /tmp/simavr-uart0; each board here has a
// link of its own, so two at once never talk on each other's line.
TEST(SimulatedBoard, TwoBoardsAtOnceEachOnItsOwnLine) {
  SKIP_WITHOUT("DemoBoard");
  SKIP_WITHOUT("LineRate");
  QTemporaryDir dir;
  SimBoard demo, rate;
  ASSERT_TRUE(demo.Start("DemoBoard", dir.filePath(QStringLiteral("demo")).toStdString()));
  ASSERT_TRUE(rate.Start("LineRate", dir.filePath(QStringLiteral("rate")).toStdString()));
  ASSERT_TRUE(demo.OpenLine());
  ASSERT_TRUE(rate.OpenLine());
  rate.Write("#11F1;");
  std::string fromDemo, fromRate;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((fromDemo.find("#3F") == std::string::npos ||
          fromRate.find("#12F10000;") == std::string::npos) &&
         std::chrono::steady_clock::now() < end) {
    demo.Read(fromDemo, 20);
    rate.Read(fromRate, 20);
  }
  EXPECT_NE(fromDemo.find("#3F"), std::string::npos) << "the demo board is silent";
  EXPECT_NE(fromRate.find("#12F10000;"), std::string::npos) << "the line-rate board is silent";
  EXPECT_EQ(fromDemo.find("#12F"), std::string::npos);
  EXPECT_EQ(fromRate.find("#3F"), std::string::npos);
}

// The window with a sheet of controls on the board's serial line: what the operator sends
// reaches the firmware (the demo board), and its answers come back onto the sheet.
class SimulatedBoardWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    SecretStore::SetKeyFolder(m_dir.filePath(QStringLiteral("keys")).toStdString());
    form = new TMainForm;
    FirstInit(*form, {});
    TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    form->Disconnect();
    form->close();
    FinalFree();
    delete form;
    TFileLoad::Instance().ProjectFile.clear();
    QApplication::processEvents();
  }

  void openProject(const std::string& link) {
    const QByteArray text =
        "MXGENERAL\r\nversion \"V1.1\"\r\n" + serialSection(link) +
        QByteArray(
            "MXSHEET\nname \"Bedienung\"\n"
            "MXNUMERICOUT\ndenom \"Sollwert\"\nsource \"#12\"\nedittext \"42,5\"\n"
            "position x=10 y=10\nsize x=220 y=40\n"
            "MXNUMERICDISP\ndenom \"Antwort\"\nsource \"#22\"\ndecimal 3\n"
            "position x=10 y=60\nsize x=220 y=40\n"
            "MXSTRINGSEND\ndenom \"Meldung\"\nsource \"#30\"\nedittext \"Hallo Board\"\n"
            "position x=10 y=110\nsize x=220 y=60\n"
            "MXREMOTELABEL\ndenom \"Echo\"\nsource \"#31\"\ninitVal \"leer\"\n"
            "position x=10 y=180\nsize x=220 y=40\n")
            .replace("\n", "\r\n");
    const QString file = m_dir.filePath(QStringLiteral("board.telo"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    TDialogsOverride::AnswerFile(TDialogs::TFileKind::Open, file);
    form->OpenProject();
  }

  template <class T>
  T* find(const char* denom) {
    for (TMXElement* e : CurrSheet->ElementList)
      if (e->Denom == denom)
        if (auto* t = dynamic_cast<T*>(e)) return t;
    return nullptr;
  }
  void click(QWidget* w) {
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, w->mapTo(form, QPoint(5, 5)));
  }
  // Runs the window until `ready` holds (generous: CI runs on two loaded cores).
  template <class F>
  bool runUntil(F ready, int seconds = 60) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!ready() && !deadline.hasExpired())
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    return ready();
  }

  QTemporaryDir m_dir;
  TDialogsOverride m_dialogs;
  TMainForm* form = nullptr;
};

TEST_F(SimulatedBoardWindow, NumericOutputAndTextReachTheFirmwareAndTheAnswersShow) {
  SKIP_WITHOUT("DemoBoard");
  SimBoard board;
  const std::string link = m_dir.filePath(QStringLiteral("board")).toStdString();
  ASSERT_TRUE(board.Start("DemoBoard", link));
  ASSERT_NO_FATAL_FAILURE(openProject(link));
  auto* out = find<TMXNumericOut>("Sollwert");
  auto* answer = find<TMXNumericDisp>("Antwort");
  auto* say = find<TMXStringSend>("Meldung");
  auto* echo = find<TMXRemoteLabel>("Echo");
  ASSERT_TRUE(out && answer && say && echo);
  form->SetMode<TRunView>();
  form->Connect();
  ASSERT_TRUE(Terminal->Connected);
  // The board talks: its counter on #3 reaches the channel table.
  ASSERT_TRUE(runUntil([] { return Terminal->Kanaele[3].Value > 0; })) << "the board is silent";

  // "#12F42,5;" (or with ".") from the numeric output; the firmware answers "#22F42.5;".
  click(out->SendButton);
  const auto answerShown = [answer] {
    bool ok = false;
    const double v = ReadNumber(answer->ValueLabel->text().toStdString(), ok);
    return ok && v == 42.5;
  };
  EXPECT_TRUE(runUntil(answerShown)) << answer->ValueLabel->text().toStdString();
  EXPECT_EQ(Terminal->Kanaele[22].Value, 42.5);

  // A second value replaces it: the firmware answers every command, not only the first.
  out->ValueEdit->setText(QStringLiteral("-7"));
  click(out->SendButton);
  EXPECT_TRUE(runUntil([] { return Terminal->Kanaele[22].Value == -7; }));

  // Text: "#30SHallo Board;" comes back on #31 and shows on the label.
  click(say->SendButton);
  EXPECT_TRUE(runUntil([echo] { return echo->TextLabel->text() == QStringLiteral("Hallo Board"); }))
      << echo->TextLabel->text().toStdString();
}

// The line's figures, reported beside its limit (not asserted): commands per second from the
// board flooding, and round trips per second of commands the test sends and the board answers.
// Asserted is only that every command arrives, in order.
TEST(SimulatedLine, CommandsPerSecondBothWaysBesideTheLinesLimit) {
  SKIP_WITHOUT("LineRate");
  QTemporaryDir dir;
  SimBoard board;
  ASSERT_TRUE(board.Start("LineRate", dir.filePath(QStringLiteral("board")).toStdString()));
  ASSERT_TRUE(board.OpenLine());
  using Clock = std::chrono::steady_clock;
  constexpr double lineLimit = 115200.0 / 10 / 10;  // 8N1: ten bits a byte, ten bytes a command
  constexpr int seconds = 3;

  // Board to panel.
  std::vector<long> flood;
  TCommandFramer framer;
  const auto take = [&](std::string& bytes, int channel, std::vector<long>& into) {
    framer.FeedStream(bytes.data(), bytes.size(), [&](std::string_view cmd, bool) {
      const std::string head = "#" + std::to_string(channel) + "F";
      if (cmd.substr(0, head.size()) == head)
        into.push_back(std::stol(std::string(cmd.substr(head.size()))));
    });
    bytes.clear();
  };
  std::string bytes;
  board.Write("#11F1;");
  Clock::time_point first{};
  while (flood.empty() && board.Read(bytes, 20000) > 0) take(bytes, 12, flood);
  ASSERT_FALSE(flood.empty()) << "the board sent nothing";
  first = Clock::now();
  const size_t atFirst = flood.size();
  while (Clock::now() - first < std::chrono::seconds(seconds)) {
    board.Read(bytes, 100);
    take(bytes, 12, flood);
  }
  const double floodSeconds = std::chrono::duration<double>(Clock::now() - first).count();
  const double floodRate = static_cast<double>(flood.size() - atFirst) / floodSeconds;
  board.Write("#11F0;");
  while (board.Read(bytes, 500) > 0) take(bytes, 12, flood);
  for (size_t i = 0; i < flood.size(); ++i)
    ASSERT_EQ(flood[i], 10000 + static_cast<long>(i)) << "a command of the flood was lost";

  // Panel to board and back: a writer as fast as the line takes it, the answers read here.
  const int count = static_cast<int>(lineLimit) * seconds;
  std::thread writer([&] {
    std::string all;
    for (int i = 0; i < count; ++i) all += "#13F" + std::to_string(10000 + i) + ";";
    board.Write(all);
  });
  std::vector<long> echoed;
  const auto start = Clock::now();
  Clock::time_point last = start;
  while (echoed.size() < static_cast<size_t>(count) && board.Read(bytes, 5000) > 0) {
    take(bytes, 23, echoed);
    last = Clock::now();
  }
  writer.join();
  const double echoRate =
      static_cast<double>(echoed.size()) / std::chrono::duration<double>(last - start).count();
  ASSERT_EQ(echoed.size(), static_cast<size_t>(count)) << "answers were lost";
  for (int i = 0; i < count; ++i) ASSERT_EQ(echoed[i], 10000 + i);

  std::printf(
      "simulated 115200 baud line, ten-byte commands: board to panel %.0f commands/s, "
      "panel to board and answered %.0f commands/s; the line's limit %.0f commands/s\n",
      floodRate, echoRate, lineLimit);
  testing::Test::RecordProperty("board_to_panel_per_s", std::to_string(floodRate));
  testing::Test::RecordProperty("round_trips_per_s", std::to_string(echoRate));
}

}  // namespace
