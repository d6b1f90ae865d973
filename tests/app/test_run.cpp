// Starts the real program with the demo project and "-connect" against the demo device, on
// free loopback ports, and reads what it shows through its debug dump.
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "DebugDump.h"
#include "FreeUdpPort.h"
#include "SendersProject.h"
#include "SocatPair.h"
#include "TestHttpServer.h"
#include "UdpPeer.h"

namespace {

// The counter's shown number, or -1.
long counterShown(const std::map<QString, QString>& d) {
  const auto it = d.find(QStringLiteral("element:Zähler"));
  if (it == d.end()) return -1;
  bool ok = false;
  const long v = it->second.section(QLatin1Char('|'), 0, 0).toLong(&ok);
  return ok ? v : -1;
}

class ProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    panelPort = FreeUdpPort();
    devicePort = FreeUdpPort();
    ASSERT_NE(panelPort, devicePort);
    QFile in(QStringLiteral(DEMO_PROJECT));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    text.replace("port \"4000\"", "port \"" + QByteArray::number(panelPort) + '"');
    text.replace("clientPort \"4001\"", "clientPort \"" + QByteArray::number(devicePort) + '"');
    project = dir.filePath(QStringLiteral("demo.telo"));
    QFile out(project);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    dump = dir.filePath(QStringLiteral("dump.txt"));
  }
  void TearDown() override {
    for (QProcess* p : {&program, &device}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished(10000);
    }
  }

  void startDevice(const QStringList& extra = {}) {
    device.start(QStringLiteral(DEMO_DEVICE),
                 QStringList{QStringLiteral("--listen-port"), QString::number(devicePort),
                             QStringLiteral("--send-port"), QString::number(panelPort)} +
                     extra);
    ASSERT_TRUE(device.waitForStarted(10000));
  }
  void startProgram(const QStringList& args = {QStringLiteral("-connect")},
                    const std::map<QString, QString>& extraEnv = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TELORIN_DEBUG_DUMP"), dump);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    for (const auto& [k, v] : extraEnv) env.insert(k, v);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TELORIN_BIN), QStringList{project} + args);
    ASSERT_TRUE(program.waitForStarted(10000));
  }
  // Polls the dump until `ready` holds; generous, CI runs on two loaded cores.
  template <class F>
  std::map<QString, QString> waitFor(F ready, int seconds = 60) {
    QDeadlineTimer deadline(seconds * 1000);
    std::map<QString, QString> d;
    while (!deadline.hasExpired() && program.state() != QProcess::NotRunning) {
      d = readDump(dump);
      if (ready(d)) return d;
      QThread::msleep(200);
    }
    return d;
  }
  void closeProgram() {
    program.terminate();  // SIGTERM closes the window like the user would
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
  }

  // The project with its text changed.
  void editProject(const QByteArray& from, const QByteArray& to) {
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    ASSERT_TRUE(text.contains(from));
    text.replace(from, to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  QTemporaryDir dir;
  int panelPort = 0;
  int devicePort = 0;
  QString project;
  QString dump;
  QProcess device;
  QProcess program;
};

// Started in English; Chinese and German again through the Extras menu; each choice and the
// end of the run leave the settings file with the language then in force.
TEST_F(ProgramRun, LanguageFromTheCommandLineAndTheMenuReachesScreenAndSettings) {
  startProgram({QStringLiteral("-lang=en")});
  const QString settings = dir.filePath(QStringLiteral("config/Telorin/telorin.settings"));
  const auto settingsText = [&settings] {
    QFile f(settings);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  struct Step {
    const char* menu;  // the path as shown before the step; null: the command line
    const char* code;
    const char* tabs;
    const char* status;
  };
  const Step steps[] = {
      {nullptr, "en", "Run|Edit|Console|Terminal|Interface", "Disconnected"},
      {"Language/中文", "zh", "运行|编辑|控制台|终端|接口", "未连接"},
      {"语言/Deutsch", "de", "Ausführen|Bearbeiten|Konsole|Terminal|Schnittstelle", "Getrennt"},
  };
  for (const Step& s : steps) {
    if (s.menu) {
      QFile cmd(dump + QStringLiteral(".cmd"));
      ASSERT_TRUE(cmd.open(QIODevice::WriteOnly));
      cmd.write(QByteArray("menu ") + s.menu + '\n');
    }
    const QString code = QString::fromLatin1(s.code);
    auto d = waitFor([&code](const auto& d) {
      const auto it = d.find(QStringLiteral("lang"));
      return it != d.end() && it->second == code;
    });
    EXPECT_EQ(d[QStringLiteral("lang")], code);
    EXPECT_EQ(d[QStringLiteral("tabs")], QString::fromUtf8(s.tabs)) << s.code;
    EXPECT_EQ(d[QStringLiteral("status")], QString::fromUtf8(s.status)) << s.code;
    // The command line's language reaches the file only at the end of the run.
    if (s.menu) {
      EXPECT_TRUE(settingsText().contains(QStringLiteral("language \"%1\"").arg(code))) << s.code;
    } else {
      EXPECT_FALSE(QFile::exists(settings));
    }
  }
  closeProgram();
  EXPECT_TRUE(settingsText().contains(QStringLiteral("language \"de\"")));
}

TEST_F(ProgramRun, DemoValuesArriveOnScreenAndTheProgramClosesCleanly) {
  startDevice();
  startProgram();
  auto d = waitFor([](const auto& d) { return counterShown(d) > 0; });
  ASSERT_GT(counterShown(d), 0) << "no counter value arrived";
  EXPECT_EQ(d[QStringLiteral("connected")], QStringLiteral("1"));
  EXPECT_EQ(d[QStringLiteral("mode")], QStringLiteral("0"));
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("Verbunden"));
  const long first = counterShown(d);
  d = waitFor([first](const auto& d) { return counterShown(d) > first; });
  EXPECT_GT(counterShown(d), first) << "the display stopped moving";
  d = waitFor([](const auto& d) {
    const auto it = d.find(QStringLiteral("element:Status"));
    return it != d.end() && it->second != QStringLiteral("leer");
  });
  EXPECT_NE(d[QStringLiteral("element:Status")], QStringLiteral("leer"));
  closeProgram();
}

// Not a timed assertion: the stall figure is reported, the test asserts only that the window
// kept refreshing under the flood and closed cleanly.
TEST_F(ProgramRun, UnderAFloodTheWindowKeepsRefreshing) {
  startDevice({QStringLiteral("--flood"), QStringLiteral("50000")});
  startProgram();
  auto d = waitFor([](const auto& d) { return counterShown(d) > 0; });
  ASSERT_GT(counterShown(d), 0);
  // Let it run under load, then look again: the counter on screen must have moved on.
  const long before = counterShown(d);
  QThread::msleep(5000);
  d = waitFor([before](const auto& d) { return counterShown(d) > before; });
  EXPECT_GT(counterShown(d), before);
  const QString stall = d[QStringLiteral("stall_ms")];
  std::printf("longest main-thread gap between 10 ms ticks under 50000 commands/s: %s ms\n",
              qPrintable(stall));
  RecordProperty("stall_ms", stall.toStdString());
  closeProgram();
}

// The sending instruments in the real program against the test's own socket: the clocked
// output sends by itself from the connection on, the in/out channels forward what the test
// sends, and the display shows it. The clock's send times are reported, not asserted:
// TELORIN_CLOCK_SECONDS sets how long they are watched (default 5), TELORIN_CLOCK_FLOOD a
// number of commands per second the test floods the program with meanwhile.
TEST_F(ProgramRun, SendersForwardAndTheClockedOutputKeepsItsInterval) {
  UdpPeer peer;
  ASSERT_GT(peer.Port(), 0);
  QFile out(project);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(QByteArray::fromStdString(SendersProjectText(panelPort, peer.Port())));
  out.close();
  startProgram();

  auto receiveUntil = [&](int channel, size_t count, int seconds) {
    QDeadlineTimer deadline(seconds * 1000);
    while (peer.OnChannel(channel).size() < count && !deadline.hasExpired() &&
           program.state() != QProcess::NotRunning)
      peer.Receive(50);
    return peer.OnChannel(channel);
  };
  ASSERT_GE(receiveUntil(2, 2, 60).size(), 2u) << "the clocked output sent nothing";
  EXPECT_EQ(peer.OnChannel(2).front(), "#2F5;");

  // Until the program listens, a command may go nowhere: the test repeats it.
  QDeadlineTimer deadline(60000);
  while (peer.OnChannel(7).empty() && !deadline.hasExpired()) {
    peer.SendTo(panelPort, "#1F3;#3SHallo;");
    peer.Receive(200);
  }
  ASSERT_FALSE(peer.OnChannel(7).empty());
  EXPECT_EQ(peer.OnChannel(7).front(), "#7F6;");
  EXPECT_EQ(receiveUntil(8, 1, 30).front(), "#8SHallo;");
  auto d = waitFor([](const auto& d) {
    const auto it = d.find(QStringLiteral("element:Anzeige"));
    return it != d.end() && it->second.startsWith(QLatin1Char('6'));
  });
  EXPECT_TRUE(d[QStringLiteral("element:Anzeige")].startsWith(QLatin1Char('6')));

  // The clock's send times, as the socket sees them.
  const char* secondsEnv = std::getenv("TELORIN_CLOCK_SECONDS");
  const char* floodEnv = std::getenv("TELORIN_CLOCK_FLOOD");
  const int seconds = secondsEnv ? std::atoi(secondsEnv) : 5;
  const int flood = floodEnv ? std::atoi(floodEnv) : 0;
  std::atomic<bool> stop{false};
  std::thread flooder([&] {
    if (flood <= 0) return;
    UdpPeer source;
    std::string batch;
    for (int i = 0; i < flood / 100; ++i) batch += "#5F" + std::to_string(i) + ";";
    while (!stop) {  // a hundredth of the rate every 10 ms
      source.SendTo(panelPort, batch);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  peer.Receive(0);  // what queued up meanwhile is not timed
  peer.Received.clear();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) peer.Receive(50);
  stop = true;
  flooder.join();
  std::vector<double> t;
  for (const UdpPeer::Command& c : peer.Received)
    if (c.Text == "#2F5;")
      t.push_back(
          std::chrono::duration<double, std::milli>(c.At - peer.Received.front().At).count());
  ASSERT_GE(t.size(), 2u);
  const double drift = (t.back() - t.front()) - (t.size() - 1) * 100.0;
  double worst = 0;
  for (size_t k = 0; k < t.size(); ++k)
    worst = std::max(worst, std::abs(t[k] - t.front() - k * 100.0));
  std::printf(
      "clocked output at 100 ms over %d s (flood %d/s): %zu sends, drift %.1f ms, "
      "largest deviation from the ideal time %.1f ms\n",
      seconds, flood, t.size(), drift, worst);
  RecordProperty("clock_drift_ms", std::to_string(drift));
  closeProgram();
}

// The demo project with its UDP section replaced by `ports`.
QByteArray withPorts(QByteArray text, const QByteArray& ports) {
  const qsizetype from = text.indexOf("MXUDPPORT\r\n");
  const qsizetype to = text.indexOf("MXSHEET\r\n");
  if (from < 0 || to < from) return {};
  return text.replace(from, to - from, ports);
}

// A serial port section as the program writes it (CRLF lines).
QByteArray serialSection(const std::string& path) {
  QByteArray s = "MXCOMPORT\ndisabled false\nport \"" + QByteArray::fromStdString(path) +
                 "\"\nbaudrate 115200\ndatabit 8\nparity \"N\"\nstopbit 0\nfilterActive false\n"
                 "filterBounds x=50 y=999\n";
  return s.replace("\n", "\r\n");
}

class SerialRun : public ProgramRun {
 protected:
  void writeProject(const QByteArray& ports) {
    QFile in(QStringLiteral(DEMO_PROJECT));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray text = withPorts(in.readAll(), ports);
    ASSERT_FALSE(text.isEmpty());
    QFile out(project);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
  }
  // Plays the board: sends the counter value n on channel 3 until the screen shows it.
  std::map<QString, QString> showCounter(long n) {
    return waitFor([&](const auto& d) {
      board.Write("#3F" + std::to_string(n) + ";");
      return counterShown(d) == n;
    });
  }
  SocatPair board;
};

TEST_F(SerialRun, BoardOnAPtyIsUnpluggedAndComesBackByItself) {
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  ASSERT_TRUE(board.Start(dir.path().toStdString()));
  writeProject(serialSection(board.Near));
  startProgram();
  auto d = showCounter(7);
  ASSERT_EQ(counterShown(d), 7) << "no value arrived over the serial line";
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("Verbunden"));

  board.Stop();  // the cable is pulled
  d = waitFor([](const auto& d) {
    return d.at(QStringLiteral("status")) == QStringLiteral("0 von 1 verbunden");
  });
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("0 von 1 verbunden"));
  EXPECT_EQ(d[QStringLiteral("connected")], QStringLiteral("1"));

  ASSERT_TRUE(board.Start(dir.path().toStdString()));  // and put back
  d = showCounter(8);
  EXPECT_EQ(counterShown(d), 8) << "no value after the board came back";
  d = waitFor(
      [](const auto& d) { return d.at(QStringLiteral("status")) == QStringLiteral("Verbunden"); });
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("Verbunden"));
  closeProgram();
}

// The sending instruments over the board's serial line: the clocked output's commands and
// the in/out channel's answer to a value the board sends go out on the line.
TEST_F(SerialRun, CommandsGoOutOnTheBoardsLine) {
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  ASSERT_TRUE(board.Start(dir.path().toStdString()));
  std::string text = SendersProjectText(0, 0);
  const size_t from = text.find("MXUDPPORT\n"), to = text.find("MXSHEET\n");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  text.replace(from, to - from, serialSection(board.Near).replace("\r\n", "\n").toStdString());
  QFile out(project);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(QByteArray::fromStdString(text));
  out.close();
  startProgram();

  std::string line = board.Read(10, 60000);
  EXPECT_NE(line.find("#2F5;"), std::string::npos) << "the clocked output sent nothing: " << line;
  // Until the program has the line open, a value may go nowhere: the board repeats it.
  QDeadlineTimer deadline(60000);
  while (line.find("#7F6;") == std::string::npos && !deadline.hasExpired()) {
    board.Write("#1F3;");
    line += board.Read(64, 300);
  }
  EXPECT_NE(line.find("#7F6;"), std::string::npos) << "no answer on #7: " << line.substr(0, 200);
  closeProgram();
}

// The same instruments over HTTP against the test's own server: every command goes out as the
// body of a POST, and the commands in the answers come in.
TEST_F(ProgramRun, UrlPortPostsCommandsAndReadsTheAnswers) {
  porttest::TestHttpServer server([](const porttest::TestHttpServer::Request&) {
    return porttest::TestHttpServer::Response{200, "#1F3;", 0};
  });
  std::string text = SendersProjectText(0, 0);
  const size_t from = text.find("MXUDPPORT\n"), to = text.find("MXSHEET\n");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  text.replace(from, to - from,
               "MXURLPORT\ndisabled false\nurl \"" + server.url("/board") +
                   "\"\ntimeout 2000\nusername \"\"\npasswort \"\"\nfilterActive false\n");
  QFile out(project);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(QByteArray::fromStdString(text));
  out.close();
  startProgram();

  auto posted = [&](const std::string& command) {
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.body.find(command) != std::string::npos) return true;
    return false;
  };
  QDeadlineTimer deadline(60000);
  while (!(posted("#2F5;") && posted("#7F6;")) && !deadline.hasExpired()) QThread::msleep(50);
  EXPECT_TRUE(posted("#2F5;")) << "the clocked output posted nothing";
  EXPECT_TRUE(posted("#7F6;")) << "the answer's value was not forwarded";
  auto d = waitFor([](const auto& d) {
    const auto it = d.find(QStringLiteral("element:Anzeige"));
    return it != d.end() && it->second.startsWith(QLatin1Char('6'));
  });
  EXPECT_TRUE(d[QStringLiteral("element:Anzeige")].startsWith(QLatin1Char('6')));
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("Verbunden"));
  closeProgram();
}

// A serial port whose board is missing does not stop the UDP device, and the status says so.
TEST_F(SerialRun, MissingBoardBesideAWorkingUdpDevice) {
  QFile in(QStringLiteral(DEMO_PROJECT));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QByteArray text = in.readAll();
  text.replace("port \"4000\"", "port \"" + QByteArray::number(panelPort) + '"');
  text.replace("clientPort \"4001\"", "clientPort \"" + QByteArray::number(devicePort) + '"');
  const qsizetype sheet = text.indexOf("MXSHEET\r\n");
  ASSERT_GT(sheet, 0);
  text.insert(sheet, serialSection(dir.filePath(QStringLiteral("no-board")).toStdString()));
  QFile out(project);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(text);
  out.close();
  startDevice();
  startProgram();
  auto d = waitFor([](const auto& d) { return counterShown(d) > 0; });
  ASSERT_GT(counterShown(d), 0) << "the UDP device's values did not arrive";
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("1 von 2 verbunden"));
  closeProgram();
}

// The same flood with the terminal view shown and fed: it keeps to its limits and the window
// keeps refreshing. The stall figure is reported beside the run sheet's above.
TEST_F(ProgramRun, UnderAFloodTheTerminalViewKeepsItsLimits) {
  startDevice({QStringLiteral("--flood"), QStringLiteral("50000")});
  startProgram({QStringLiteral("-connect")},
               {{QStringLiteral("TELORIN_DEBUG_VIEW"), QStringLiteral("terminal")}});
  auto d = waitFor([](const auto& d) {
    return d.count(QStringLiteral("term_chars")) && d.at(QStringLiteral("term_chars")).toInt() > 0;
  });
  ASSERT_GT(d[QStringLiteral("term_chars")].toInt(), 0);
  const long before = counterShown(d);
  QThread::msleep(5000);
  d = waitFor([before](const auto& d) { return counterShown(d) > before; });
  EXPECT_GT(counterShown(d), before);
  EXPECT_EQ(d[QStringLiteral("mode")], QStringLiteral("3"));
  EXPECT_LE(d[QStringLiteral("term_chars")].toInt(), 35000);
  EXPECT_LE(d[QStringLiteral("term_lines")].toInt(), 200);
  const QString stall = d[QStringLiteral("stall_ms")];
  std::printf("terminal view under 50000 commands/s: longest main-thread gap %s ms, %s cells\n",
              qPrintable(stall), qPrintable(d[QStringLiteral("term_chars")]));
  RecordProperty("stall_ms_terminal", stall.toStdString());
  closeProgram();
}

// Console lines of the device reach the console and its log file; the terminal view shows
// what came in and what went out.
TEST_F(ProgramRun, ConsoleAndTerminalShowTheTraffic) {
  editProject("consoleActive false", "consoleActive true");
  editProject("consoleRecActive false", "consoleRecActive true");
  startDevice();
  startProgram({QStringLiteral("-connect")},
               {{QStringLiteral("TELORIN_DEBUG_VIEW"), QStringLiteral("terminal")},
                {QStringLiteral("TELORIN_DEBUG_SEND"), QStringLiteral("#12F5;")}});
  auto d = waitFor([](const auto& d) {
    const auto at = [&d](const char* k) {
      const auto it = d.find(QString::fromLatin1(k));
      return it == d.end() ? QString() : it->second;
    };
    return at("console_last").contains(QStringLiteral("Demo-Gerät")) &&
           at("term_sent").toInt() > 0 && at("term_received_last").contains(QStringLiteral("#"));
  });
  EXPECT_TRUE(d[QStringLiteral("console_last")].startsWith(QStringLiteral("Demo-Gerät: Zyklus")))
      << d[QStringLiteral("console_last")].toStdString();
  EXPECT_EQ(d[QStringLiteral("console_recording")], QStringLiteral("1"));
  EXPECT_EQ(d[QStringLiteral("term_active")], QStringLiteral("1"));
  EXPECT_GT(d[QStringLiteral("term_chars")].toInt(), 0);
  EXPECT_GT(d[QStringLiteral("term_received")].toInt(), 0);
  EXPECT_TRUE(d[QStringLiteral("term_sent_last")].endsWith(QStringLiteral("'#12F5;'")))
      << d[QStringLiteral("term_sent_last")].toStdString();
  closeProgram();
  QFile log(dir.filePath(QStringLiteral("ConsoleLog.txt")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("--- "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nDemo-Gerät: Zyklus"))) << text.toStdString();
}

// A capture played as fast as it goes, with no device: the values of the capture show.
TEST_F(ProgramRun, ReplayAtMaxSpeedShowsTheCapturedValues) {
  const QString capture = dir.filePath(QStringLiteral("capture.txt"));
  {
    QFile f(capture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "TELORIN-CAPTURE 1\n"
        "port 1 1 udp UDP 127.0.0.1 /4001\n"
        "0 1 rx #3F41;#4SAlt;\n"
        "10 1 tx #12F5;\n"
        "5000 1 rx #3F4242;#4SWiedergabe;\n"
        "end 5000 lost 0 0\n");
  }
  startProgram({QStringLiteral("-replay"), capture, QStringLiteral("-replay-speed=max")});
  auto d = waitFor([](const auto& d) { return counterShown(d) == 4242; }, 30);
  EXPECT_EQ(counterShown(d), 4242) << "the 5-s pause was not skipped or the values did not come";
  EXPECT_EQ(d[QStringLiteral("connected")], QStringLiteral("1"));
  EXPECT_EQ(d[QStringLiteral("element:Status")], QStringLiteral("Wiedergabe"));
  closeProgram();
  // The project file is not touched by the replay.
  QFile f(project);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.readAll().contains("Replay"));
}

// The demo device drives the chart sheet of the demo project: the time chart draws its
// curves and the recorder writes its rows numbered without a gap, following the ramp.
TEST_F(ProgramRun, DemoDeviceDrivesAChartAndARecorder) {
  // The chart sheet alone, so it is the sheet on view (the dump and the picture show it).
  QFile f(project);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray text = f.readAll();
  f.close();
  const qsizetype first = text.indexOf("MXSHEET");
  const qsizetype charts = text.indexOf("MXSHEET\r\nname \"Diagramme\"");
  ASSERT_GT(first, 0);
  ASSERT_GT(charts, first);
  text.remove(first, charts - first);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  const QString shot = dir.filePath(QStringLiteral("shot.png"));
  const QString record = dir.filePath(QStringLiteral("demo_record.csv"));

  auto rows = [&] {
    QFile r(record);
    QList<QByteArray> lines;
    if (r.open(QIODevice::ReadOnly))
      for (const QByteArray& l : r.readAll().split('\n'))
        if (!l.isEmpty() && !l.startsWith("sep=") && !l.startsWith("---")) lines << l.trimmed();
    return lines;
  };
  // Pixels of the sine curve's red in the window picture.
  auto redPixels = [&] {
    QImage img(shot);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 20 && c.blue() < 20) ++n;
      }
    return n;
  };

  startDevice();
  startProgram({QStringLiteral("-connect")}, {{QStringLiteral("TELORIN_DEBUG_SHOT"), shot}});
  auto d = waitFor([&](const auto& d) {
    return d.count(QStringLiteral("element:Protokoll")) && rows().size() >= 40 && redPixels() > 100;
  });
  EXPECT_EQ(d[QStringLiteral("connected")], QStringLiteral("1"));
  EXPECT_GT(redPixels(), 100) << "the sine curve was not drawn";
  closeProgram();

  const QList<QByteArray> lines = rows();
  ASSERT_GE(lines.size(), 40) << "the recorder wrote too few rows";
  int ramp = -1;
  for (int i = 0; i < lines.size(); ++i) {
    // Row number; elapsed seconds; ramp (column 1); sine; temperature.
    const QList<QByteArray> cells = lines[i].split(';');
    ASSERT_EQ(cells.size(), 5) << lines[i].constData();
    EXPECT_EQ(cells[0].toInt(), i + 1) << lines[i].constData();
    EXPECT_EQ(cells[1].size() - cells[1].indexOf(cells[1].contains(',') ? ',' : '.'), 3)
        << lines[i].constData();
    bool ok = false;
    const int r = cells[2].toInt(&ok);
    ASSERT_TRUE(ok) << lines[i].constData();
    EXPECT_TRUE(r >= 0 && r <= 100) << lines[i].constData();
    // Rows follow the ramp forward. A loaded machine may take two values in one refresh, or
    // write the same value twice, but a row out of order jumps back.
    if (ramp >= 0) EXPECT_LT((r - ramp + 101) % 101, 50) << "rows out of order at row " << i + 1;
    ramp = r;
  }
}

}  // namespace
