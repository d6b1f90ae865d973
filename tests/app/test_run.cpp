// Starts the real program with the demo project and "-connect" against the demo device, on
// free loopback ports, and reads what it shows through its debug dump.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DemoDeviceProcess.h"
#include "MosquittoBroker.h"
#include "ProgramDump.h"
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

// The demo project with its UDP port on a port of the system's choice; the device, when a
// test starts one, on another, and the project told where.
class ProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QFile in(QStringLiteral(DEMO_PROJECT));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text = in.readAll();
    ASSERT_TRUE(text.contains("port \"4000\""));
    text.replace("port \"4000\"", "port \"0\"");
    project = dir.filePath(QStringLiteral("demo.telo"));
    QFile out(project);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    dump = dir.filePath(QStringLiteral("dump.txt"));
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished(10000);
    }
  }

  // The device answers whoever spoke to it last; the program speaks first (see startProgram).
  void startDevice(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--listen-port", "0", "--send-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(device.Start(args)) << device.Output;
    editProject("clientPort \"4001\"", "clientPort \"" + QByteArray::number(device.Port()) + '"');
  }
  void startProgram(const QStringList& args = {QStringLiteral("-connect")},
                    const std::map<QString, QString>& extraEnv = {}) {
    std::map<QString, QString> env = extraEnv;
    // A command a second, so the device learns where the program listens.
    if (device.Running())
      env.emplace(QStringLiteral("TELORIN_DEBUG_SEND"), QStringLiteral("#12F5;"));
    launch(program, project, dump, args, env);
  }
  // The program on `projectFile`, writing its dump to `dumpFile`.
  void launch(QProcess& p, const QString& projectFile, const QString& dumpFile,
              const QStringList& args, const std::map<QString, QString>& extraEnv) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TELORIN_DEBUG_DUMP"), dumpFile);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    for (const auto& [k, v] : extraEnv) env.insert(k, v);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(TELORIN_BIN), QStringList{projectFile} + args);
    ASSERT_TRUE(p.waitForStarted(10000));
  }
  // Polls the dump until `ready` holds; generous, CI runs on two loaded cores.
  template <class F>
  std::map<QString, QString> waitFor(F ready, int seconds = 60) {
    return waitForDump(program, dump, ready, seconds);
  }
  template <class F>
  std::map<QString, QString> waitForDump(const QProcess& p, const QString& dumpFile, F ready,
                                         int seconds = 60) {
    QDeadlineTimer deadline(seconds * 1000);
    std::map<QString, QString> d;
    while (!deadline.hasExpired() && p.state() != QProcess::NotRunning) {
      d = ReadDump(dumpFile);
      if (ready(d)) return d;
      QThread::msleep(200);
    }
    return d;
  }
  // The port the program's UDP port was bound to, as the dump says; 0 if it never said.
  int panelPort() {
    auto d = waitFor([](const auto& d) {
      const auto it = d.find(QStringLiteral("udp_ports"));
      return it != d.end() && !it->second.isEmpty();
    });
    return d[QStringLiteral("udp_ports")].section(QLatin1Char(','), 0, 0).toInt();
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
  void writeProject(const std::string& text) {
    QFile out(project);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QByteArray::fromStdString(text));
  }

  QTemporaryDir dir;
  QString project;
  QString dump;
  DemoDeviceProcess device;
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
  startDevice({"--flood", "50000"});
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

// The clocked output's send times in the real program, as the test's socket sees them: the
// times are reported, not asserted. TELORIN_CLOCK_SECONDS sets how long they are watched
// (default 5), TELORIN_CLOCK_FLOOD a number of commands per second the test floods the program
// with meanwhile.
TEST_F(ProgramRun, TheClockedOutputsSendTimesAreReported) {
  UdpPeer peer;
  ASSERT_GT(peer.Port(), 0);
  writeProject(SendersProjectText(0, peer.Port()));
  startProgram();
  const int panel = panelPort();
  ASSERT_GT(panel, 0);

  QDeadlineTimer first(60000);
  while (peer.OnChannel(2).size() < 2 && !first.hasExpired() &&
         program.state() != QProcess::NotRunning)
    peer.Receive(50);
  ASSERT_GE(peer.OnChannel(2).size(), 2u) << "the clocked output sent nothing";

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
      source.SendTo(panel, batch);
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
  for (const UdpPeer::Command& c : peer.Received) {
    EXPECT_EQ(c.Text, "#2F5;") << "the clock is the only sender";
    t.push_back(std::chrono::duration<double, std::milli>(c.At - peer.Received.front().At).count());
  }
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
  void writeDemoWithPorts(const QByteArray& ports) {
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
  writeDemoWithPorts(serialSection(board.Near));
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

// The sending instruments over each kind of port, against the test playing the device: the
// clocked output's commands go out, the in/out channels forward what the device sends, and
// the display shows it.
enum class TTransport { Udp, Serial, Url };

void PrintTo(TTransport t, std::ostream* os) {
  *os << (t == TTransport::Udp ? "UDP" : t == TTransport::Serial ? "serial" : "URL");
}

class SendersRun : public ProgramRun, public testing::WithParamInterface<TTransport> {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    if (HasFatalFailure()) return;
    std::string text = SendersProjectText(0, peer.Port());
    if (GetParam() == TTransport::Udp) {
      ASSERT_GT(peer.Port(), 0);
    } else {
      std::string ports;
      if (GetParam() == TTransport::Serial) {
        if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(board.Start(dir.path().toStdString()));
        ports = serialSection(board.Near).replace("\r\n", "\n").toStdString();
      } else {
        // Every answer carries what the device has to say at that moment.
        server = std::make_unique<porttest::TestHttpServer>(
            [this](const porttest::TestHttpServer::Request&) {
              std::lock_guard l(m_replyLock);
              return porttest::TestHttpServer::Response{200, m_reply, 0};
            });
        ports = "MXURLPORT\ndisabled false\nurl \"" + server->url("/board") +
                "\"\ntimeout 2000\nusername \"\"\npasswort \"\"\nfilterActive false\n";
      }
      const size_t from = text.find("MXUDPPORT\n"), to = text.find("MXSHEET\n");
      ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
      text.replace(from, to - from, ports);
    }
    writeProject(text);
  }

  // What the program sent the device so far, command by command; waits up to `ms` for more.
  std::vector<std::string> received(int ms) {
    switch (GetParam()) {
      case TTransport::Udp:
        peer.Receive(ms);
        m_stream.clear();
        for (const UdpPeer::Command& c : peer.Received) m_stream += c.Text;
        break;
      case TTransport::Serial:
        m_stream += board.Read(1, ms);
        break;
      case TTransport::Url:
        QThread::msleep(static_cast<unsigned long>(ms));
        m_stream.clear();
        for (const auto& r : server->requests())
          if (r.method == "POST") m_stream += r.body;
        break;
    }
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = m_stream.find(';', at)) != std::string::npos; at = end + 1)
      out.push_back(m_stream.substr(at, end + 1 - at));
    return out;
  }
  bool sent(const std::string& command, int ms = 50) {
    const auto all = received(ms);
    return std::find(all.begin(), all.end(), command) != all.end();
  }
  // Commands from the device to the program.
  void toProgram(const std::string& commands) {
    switch (GetParam()) {
      case TTransport::Udp:
        if (m_panelPort == 0) m_panelPort = panelPort();
        peer.SendTo(m_panelPort, commands);
        break;
      case TTransport::Serial:
        board.Write(commands);
        break;
      case TTransport::Url: {
        std::lock_guard l(m_replyLock);
        m_reply = commands;
        break;
      }
    }
  }

  UdpPeer peer;
  SocatPair board;
  std::unique_ptr<porttest::TestHttpServer> server;
  std::mutex m_replyLock;
  std::string m_reply;
  std::string m_stream;
  int m_panelPort = 0;
};

TEST_P(SendersRun, ClockSendsAndInOutForwardsWhatTheDeviceSends) {
  startProgram();
  QDeadlineTimer clock(60000);
  while (!sent("#2F5;") && !clock.hasExpired() && program.state() != QProcess::NotRunning) {
  }
  const auto first = received(0);
  const auto onTwo = std::find_if(first.begin(), first.end(),
                                  [](const std::string& c) { return c.starts_with("#2"); });
  ASSERT_NE(onTwo, first.end()) << "the clocked output sent nothing";
  EXPECT_EQ(*onTwo, "#2F5;");

  // Until the program listens, a command may go nowhere: the device repeats it.
  QDeadlineTimer deadline(60000);
  while (!sent("#7F6;", 300) && !deadline.hasExpired()) toProgram("#1F3;#3SHallo;");
  EXPECT_TRUE(sent("#7F6;")) << "the number was not forwarded";
  while (!sent("#8SHallo;", 300) && !deadline.hasExpired()) {
  }
  EXPECT_TRUE(sent("#8SHallo;")) << "the text was not forwarded";
  for (const std::string& c : received(0)) {
    if (c.starts_with("#7")) {
      EXPECT_EQ(c, "#7F6;");
    }
    if (c.starts_with("#8")) {
      EXPECT_EQ(c, "#8SHallo;");
    }
  }
  auto d = waitFor([](const auto& d) {
    const auto it = d.find(QStringLiteral("element:Anzeige"));
    return it != d.end() && it->second.startsWith(QLatin1Char('6'));
  });
  EXPECT_TRUE(d[QStringLiteral("element:Anzeige")].startsWith(QLatin1Char('6')));
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("Verbunden"));
  closeProgram();
}

INSTANTIATE_TEST_SUITE_P(Transports, SendersRun,
                         testing::Values(TTransport::Udp, TTransport::Serial, TTransport::Url),
                         [](const testing::TestParamInfo<TTransport>& info) {
                           return std::string(info.param == TTransport::Udp      ? "Udp"
                                              : info.param == TTransport::Serial ? "Serial"
                                                                                 : "Url");
                         });

// A serial port whose board is missing does not stop the UDP device, and the status says so.
TEST_F(SerialRun, MissingBoardBesideAWorkingUdpDevice) {
  startDevice();
  // A serial section before the first sheet.
  editProject("filterBounds x=50 y=999\r\nMXSHEET\r\n",
              "filterBounds x=50 y=999\r\n" +
                  serialSection(dir.filePath(QStringLiteral("no-board")).toStdString()) +
                  "MXSHEET\r\n");
  startProgram();
  auto d = waitFor([](const auto& d) { return counterShown(d) > 0; });
  ASSERT_GT(counterShown(d), 0) << "the UDP device's values did not arrive";
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("1 von 2 verbunden"));
  closeProgram();
}

// The same flood with the terminal view shown and fed: it keeps to its limits and the window
// keeps refreshing. The stall figure is reported beside the run sheet's above.
TEST_F(ProgramRun, UnderAFloodTheTerminalViewKeepsItsLimits) {
  startDevice({"--flood", "50000"});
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

// A capture played as fast as it goes, with no device: the values of the capture show. Its
// pause is far longer than the test waits, so only a replay that skips it passes.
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
        "600000 1 rx #3F4242;#4SWiedergabe;\n"
        "end 600000 lost 0 0\n");
  }
  startProgram({QStringLiteral("-replay"), capture, QStringLiteral("-replay-speed=max")});
  auto d = waitFor([](const auto& d) { return counterShown(d) == 4242; }, 60);
  EXPECT_EQ(counterShown(d), 4242) << "the 10-min pause was not skipped or the values did not come";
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
    if (ramp >= 0) {
      EXPECT_LT((r - ramp + 101) % 101, 50) << "rows out of order at row " << i + 1;
    }
    ramp = r;
  }
}

// The demo project with one MQTT port on the test's broker instead of its UDP port.
struct MqttSettings {
  uint16_t Port = 0;
  std::string Mode = "commands";
  std::string Sub = "telorin/board/out";
  std::string Pub = "telorin/board/in";
  bool Bridge = false;
  std::string User;
  std::string Password;  // a plain value, as an older file would hold it
  bool Tls = false;
  std::string Ca;
};

QByteArray mqttSection(const MqttSettings& m) {
  const auto q = [](const std::string& v) { return "\"" + v + "\""; };
  const std::string s =
      "MXMQTTPORT\ndisabled false\nhost \"127.0.0.1\"\nport " + q(std::to_string(m.Port)) +
      "\nclientId \"\"\nuser " + q(m.User) + "\npassword " + q(m.Password) + "\ntls " +
      (m.Tls ? "true" : "false") + "\ncaFile " + q(m.Ca) + "\nmode " + m.Mode + "\nsubTopic " +
      q(m.Sub) + "\npubTopic " + q(m.Pub) + "\nqos 1\nretain false\nbridge " +
      (m.Bridge ? "true" : "false") + "\nfilterActive false\nfilterBounds x=50 y=999\n";
  return QByteArray::fromStdString(s).replace("\n", "\r\n");
}

class MqttRun : public SerialRun {
 protected:
  void SetUp() override {
    if (!mqtttest::Available()) GTEST_SKIP() << "mosquitto is not installed";
    SerialRun::SetUp();
  }
  MqttSettings settings() {
    MqttSettings m;
    m.Port = broker.Port;
    return m;
  }
  // Publishes the counter value n on channel 3 until the screen shows it.
  std::map<QString, QString> publishCounter(mqtttest::Client& c, const MqttSettings& m, long n) {
    return waitFor([&](const auto& d) {
      if (m.Mode == "values")
        c.Publish(m.Sub + "/3", std::to_string(n));
      else
        c.Publish(m.Sub, "#3F" + std::to_string(n) + ";");
      return counterShown(d) == n;
    });
  }
  // The second program of a test: its own project and dump.
  struct Other {
    QProcess Program;
    QString Project;
    QString Dump;
  };
  void startOther(Other& o, const QByteArray& ports, const std::map<QString, QString>& env) {
    QFile in(QStringLiteral(DEMO_PROJECT));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    o.Project = dir.filePath(QStringLiteral("other.telo"));
    o.Dump = dir.filePath(QStringLiteral("other_dump.txt"));
    QFile out(o.Project);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(withPorts(in.readAll(), ports));
    out.close();
    launch(o.Program, o.Project, o.Dump, {QStringLiteral("-connect")}, env);
  }
  static void stop(QProcess& p) {
    p.terminate();
    if (!p.waitForFinished(30000)) p.kill();
  }

  mqtttest::Broker broker;
};

TEST_F(MqttRun, PublishedValuesShowAndTheProgramsCommandsArriveInBothModes) {
  ASSERT_TRUE(broker.Start());
  long n = 6;
  for (const char* mode : {"commands", "values"}) {
    SCOPED_TRACE(mode);
    MqttSettings m = settings();
    m.Mode = mode;
    writeDemoWithPorts(mqttSection(m));
    QFile::remove(dump);  // nothing of the run before
    mqtttest::Client board(broker.Port);
    ASSERT_TRUE(board.Subscribe(m.Mode == "values" ? m.Pub + "/12" : m.Pub));
    // The program sends "#12F5;" once a second, the way a button's click is sent.
    startProgram({QStringLiteral("-connect")},
                 {{QStringLiteral("TELORIN_DEBUG_SEND"), QStringLiteral("#12F5;")}});
    auto d = publishCounter(board, m, ++n);
    ASSERT_EQ(counterShown(d), n) << "no value arrived through the broker";
    EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("Verbunden"));
    const auto sent =
        board.WaitMessage(m.Mode == "values" ? m.Pub + "/12" : m.Pub, std::chrono::seconds(30));
    EXPECT_EQ(sent.Payload, m.Mode == "values" ? "5" : "#12F5;");
    closeProgram();
  }
}

TEST_F(MqttRun, TwoPanelsShareChannelsThroughTheBroker) {
  ASSERT_TRUE(broker.Start());
  MqttSettings a = settings();
  a.Mode = "values";
  a.Sub = "halle/b";
  a.Pub = "halle/a";
  MqttSettings b = a;
  b.Sub = "halle/a";
  b.Pub = "halle/b";
  writeDemoWithPorts(mqttSection(a));
  startProgram({QStringLiteral("-connect")},
               {{QStringLiteral("TELORIN_DEBUG_SEND"), QStringLiteral("#3F41;")}});
  Other other;
  startOther(other, mqttSection(b), {});
  const auto d =
      waitForDump(other.Program, other.Dump, [](const auto& d) { return counterShown(d) == 41; });
  EXPECT_EQ(counterShown(d), 41) << "panel A's value did not reach panel B";
  stop(other.Program);
  closeProgram();
}

TEST_F(MqttRun, BridgeSharesASerialBoardWithAnotherPanel) {
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(board.Start(dir.path().toStdString()));
  // Panel A has the board on its cable and bridges it to the broker.
  MqttSettings bridge = settings();
  bridge.Bridge = true;
  writeDemoWithPorts(serialSection(board.Near) + mqttSection(bridge));
  startProgram();
  // Panel B only knows the broker: it reads what A publishes and publishes what A reads.
  MqttSettings b = settings();
  b.Sub = bridge.Pub;
  b.Pub = bridge.Sub;
  Other other;
  startOther(other, mqttSection(b),
             {{QStringLiteral("TELORIN_DEBUG_SEND"), QStringLiteral("#12F5;")}});
  const auto d = waitForDump(other.Program, other.Dump, [&](const auto& d) {
    board.Write("#3F9;");
    return counterShown(d) == 9;
  });
  EXPECT_EQ(counterShown(d), 9) << "the board's value did not reach panel B";
  // And B's command reaches the board.
  std::string got;
  QDeadlineTimer deadline(60000);
  while (got.find("#12F5;") == std::string::npos && !deadline.hasExpired())
    got += board.Read(1, 200);
  EXPECT_NE(got.find("#12F5;"), std::string::npos) << got;
  stop(other.Program);
  closeProgram();
}

TEST_F(MqttRun, KilledBrokerTurnsRedAndTheRunHealsByItself) {
  ASSERT_TRUE(broker.Start());
  const MqttSettings m = settings();
  writeDemoWithPorts(mqttSection(m));
  startProgram();
  {
    mqtttest::Client board(broker.Port);
    ASSERT_EQ(counterShown(publishCounter(board, m, 7)), 7);
  }
  broker.Kill();
  auto d = waitFor([](const auto& d) {
    return d.at(QStringLiteral("status")) == QStringLiteral("0 von 1 verbunden") &&
           d.count(QStringLiteral("port1")) &&
           d.at(QStringLiteral("port1")).contains(QStringLiteral("|red|"));
  });
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("0 von 1 verbunden"));
  EXPECT_TRUE(d[QStringLiteral("port1")].contains(QStringLiteral("unterbrochen")))
      << d[QStringLiteral("port1")].toStdString();
  ASSERT_TRUE(broker.Start());
  mqtttest::Client board(broker.Port);
  d = publishCounter(board, m, 8);
  EXPECT_EQ(counterShown(d), 8) << "no value after the broker came back";
  d = waitFor(
      [](const auto& d) { return d.at(QStringLiteral("status")) == QStringLiteral("Verbunden"); });
  EXPECT_EQ(d[QStringLiteral("status")], QStringLiteral("Verbunden"));
  EXPECT_TRUE(d[QStringLiteral("port1")].contains(QStringLiteral("Neu verbunden: 1")))
      << d[QStringLiteral("port1")].toStdString();
  closeProgram();
}

// A gateway without a window beside the board: its serial port, an MQTT bridge and a recorder.
// A panel elsewhere sees the board through the broker and reaches it with its commands; the
// broker going down and the board's cable being pulled both heal without anyone acting, the
// recorder has every value the board sent, and SIGTERM ends the gateway cleanly.
TEST_F(MqttRun, HeadlessGatewayBridgesABoardThroughBrokerRestartsAndUnplugs) {
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(board.Start(dir.path().toStdString()));
  MqttSettings bridge = settings();
  bridge.Bridge = true;
  const QString gatewayProject = dir.filePath(QStringLiteral("gateway.telo"));
  {
    QFile f(gatewayProject);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MXGENERAL\r\nversion \"V1.1\"\r\n" + serialSection(board.Near) + mqttSection(bridge) +
            QByteArray("MXSHEET\r\nname \"Gateway\"\r\nMXFILEREC\r\ndisabled false\r\n"
                       "denom \"Board\"\r\nchannelQty 1\r\nsource \"#3\"\r\n"
                       "position x=16 y=16\r\nsize x=400 y=40\r\nfile \"gateway.dat\"\r\n"
                       "ordinal true\r\ntimestamp false\r\ncsvfile false\r\n"));
  }
  QProcess gateway;
  QString log;
  auto waitLog = [&](const QString& text, int times = 1) {
    QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
      gateway.waitForReadyRead(200);
      log += QString::fromUtf8(gateway.readAllStandardError());
      if (log.count(text) >= times) return true;
      if (gateway.state() == QProcess::NotRunning) break;
    }
    return false;
  };
  {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("gateway-config")));
    env.remove(QStringLiteral("DISPLAY"));
    gateway.setProcessEnvironment(env);
    gateway.setWorkingDirectory(dir.path());
    gateway.setProcessChannelMode(QProcess::SeparateChannels);
    gateway.start(QStringLiteral(TELORIN_BIN), {gatewayProject, QStringLiteral("-headless"),
                                                QStringLiteral("-status-interval=5")});
    ASSERT_TRUE(gateway.waitForStarted(10000));
  }
  ASSERT_TRUE(waitLog(QStringLiteral(": verbunden"), 2)) << log.toStdString();
  ASSERT_TRUE(waitLog(QStringLiteral("schreibt in"))) << log.toStdString();

  // The panel knows only the broker; its command goes out once a second, as a click would.
  MqttSettings panel = settings();
  panel.Sub = bridge.Pub;
  panel.Pub = bridge.Sub;
  writeDemoWithPorts(mqttSection(panel));
  startProgram({QStringLiteral("-connect")},
               {{QStringLiteral("TELORIN_DEBUG_SEND"), QStringLiteral("#12F5;")}});

  std::vector<long> sent;  // every value the board wrote, in order
  long next = 100;
  // The board sends a new value every poll until the panel shows one of them.
  auto boardReachesPanel = [&] {
    const long first = next + 1;
    const auto d = waitFor(
        [&](const auto& d) {
          if (counterShown(d) >= first) return true;
          board.Write("#3F" + std::to_string(++next) + ";");
          sent.push_back(next);
          return false;
        },
        90);
    return counterShown(d) >= first;
  };
  auto panelReachesBoard = [&] {
    std::string got;
    QDeadlineTimer deadline(60000);
    while (got.find("#12F5;") == std::string::npos && !deadline.hasExpired())
      got += board.Read(1, 200);
    return got.find("#12F5;") != std::string::npos;
  };
  EXPECT_TRUE(boardReachesPanel()) << "the board's value did not reach the panel";
  EXPECT_TRUE(panelReachesBoard()) << "the panel's command did not reach the board";

  // The broker goes down and comes back.
  broker.Kill();
  ASSERT_TRUE(waitLog(QStringLiteral("Verbindung verloren"))) << log.toStdString();
  for (int i = 0; i < 5; ++i) {  // meanwhile the board goes on, and the recorder with it
    board.Write("#3F" + std::to_string(++next) + ";");
    sent.push_back(next);
  }
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(waitLog(QStringLiteral("wieder verbunden"))) << log.toStdString();
  EXPECT_TRUE(boardReachesPanel()) << "nothing reached the panel after the broker came back";

  // The board's cable is pulled and plugged in again.
  board.Stop();
  ASSERT_TRUE(waitLog(QStringLiteral("Verbindung verloren"), 2)) << log.toStdString();
  ASSERT_TRUE(board.Start(dir.path().toStdString()));
  ASSERT_TRUE(waitLog(QStringLiteral("wieder verbunden"), 2)) << log.toStdString();
  EXPECT_TRUE(boardReachesPanel()) << "nothing reached the panel after the replug";
  EXPECT_TRUE(panelReachesBoard()) << "the panel's command did not reach the replugged board";

  // Every value is in the gateway before it is stopped: the recorder holds what it has not
  // written yet, which is its to write on SIGTERM.
  ASSERT_TRUE(waitLog(QStringLiteral("Schnittstelle 1 (") + QString::fromStdString(board.Near) +
                      QStringLiteral(" | 115200): ") + QString::number(sent.size()) +
                      QStringLiteral(" Befehle empfangen")))
      << log.toStdString();
  gateway.terminate();
  ASSERT_TRUE(gateway.waitForFinished(60000));
  log += QString::fromUtf8(gateway.readAllStandardError());
  EXPECT_EQ(gateway.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(gateway.exitCode(), 0) << log.toStdString();
  std::vector<long> recorded;
  QFile r(dir.filePath(QStringLiteral("gateway.dat")));
  ASSERT_TRUE(r.open(QIODevice::ReadOnly));
  for (const QByteArray& line : r.readAll().split('\n')) {
    const QList<QByteArray> cells = line.trimmed().split(' ');
    bool ok = false;
    const long v = cells.size() == 2 ? cells[1].toLong(&ok) : 0;
    if (ok) recorded.push_back(v);
  }
  EXPECT_EQ(recorded, sent);
  closeProgram();
}

// A gateway without a window bridges a board that writes 1,000 commands a second, a second one
// (the panel) records what comes through the broker; the broker restarts five times
// (SIGTERM, start again). The panel's recorder has every command the board wrote, in order (a
// message in flight at a restart may come twice at QoS 1: the rows without those repeats are
// the commands). Then the gateway is killed (-9): the broker publishes its will, the retained
// "offline", on its status topic.
TEST_F(MqttRun, BrokerRestartsLoseNothingFromBoardToRecorderAndAKilledGatewaySaysOffline) {
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  broker.Persistent = true;
  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(board.Start(dir.path().toStdString()));
  MqttSettings bridge = settings();
  bridge.Bridge = true;
  MqttSettings reader = settings();
  reader.Sub = bridge.Pub;
  reader.Pub = "telorin/panel/in";
  struct Headless {
    QProcess Program;
    QString Log;
  };
  auto start = [&](Headless& h, const QString& name, const QByteArray& ports) {
    const QString project = dir.filePath(name + QStringLiteral(".telo"));
    QFile f(project);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("MXGENERAL\r\nversion \"V1.1\"\r\n" + ports);
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(name + QStringLiteral("-config")));
    env.remove(QStringLiteral("DISPLAY"));
    h.Program.setProcessEnvironment(env);
    h.Program.setWorkingDirectory(dir.path());
    h.Program.start(QStringLiteral(TELORIN_BIN),
                    {project, QStringLiteral("-headless"), QStringLiteral("-status-interval=2")});
    return h.Program.waitForStarted(10000);
  };
  auto waitLog = [](Headless& h, const QString& text, int times = 1) {
    QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
      h.Program.waitForReadyRead(200);
      h.Log += QString::fromUtf8(h.Program.readAllStandardError());
      if (h.Log.count(text) >= times) return true;
      if (h.Program.state() == QProcess::NotRunning) break;
    }
    return false;
  };
  mqtttest::Client watcher(broker.Port, {}, {}, "restart-watcher");
  ASSERT_TRUE(watcher.Subscribe(bridge.Pub + "/status"));
  Headless gateway, panel;
  ASSERT_TRUE(start(gateway, QStringLiteral("gateway"),
                    serialSection(board.Near) + mqttSection(bridge) +
                        QByteArray("MXSHEET\r\nname \"Gateway\"\r\n")));
  ASSERT_TRUE(start(panel, QStringLiteral("panel"),
                    mqttSection(reader) +
                        QByteArray("MXSHEET\r\nname \"Panel\"\r\nMXFILEREC\r\ndisabled false\r\n"
                                   "denom \"Board\"\r\nchannelQty 1\r\nsource \"#3\"\r\n"
                                   "position x=16 y=16\r\nsize x=400 y=40\r\nfile \"panel.dat\"\r\n"
                                   "ordinal true\r\ntimestamp false\r\ncsvfile false\r\n")));
  ASSERT_TRUE(waitLog(gateway, QStringLiteral(": verbunden"), 2)) << gateway.Log.toStdString();
  ASSERT_TRUE(waitLog(panel, QStringLiteral("schreibt in"))) << panel.Log.toStdString();
  EXPECT_EQ(watcher.WaitMessage(bridge.Pub + "/status").Payload, "online");

  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  std::thread writer([&] {
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      board.Write("#3F" + std::to_string(++written) + ";");
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });
  for (int r = 0; r < 5; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    broker.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(waitLog(gateway, QStringLiteral("wieder verbunden"), r + 1))
        << gateway.Log.toStdString();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  stop = true;
  writer.join();
  const long sent = written;
  // Everything is in the gateway, and through the broker in the panel, before it stops.
  ASSERT_TRUE(waitLog(gateway, QStringLiteral(" | 115200): ") + QString::number(sent) +
                                   QStringLiteral(" Befehle empfangen")))
      << gateway.Log.toStdString();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  panel.Program.terminate();
  ASSERT_TRUE(panel.Program.waitForFinished(60000));
  std::vector<long> rows;
  QFile r(dir.filePath(QStringLiteral("panel.dat")));
  ASSERT_TRUE(r.open(QIODevice::ReadOnly));
  for (const QByteArray& line : r.readAll().split('\n')) {
    const QList<QByteArray> cells = line.trimmed().split(' ');
    bool ok = false;
    const long v = cells.size() == 2 ? cells[1].toLong(&ok) : 0;
    if (ok) rows.push_back(v);
  }
  std::vector<long> firsts;
  for (long v : rows)
    if (firsts.empty() || v > firsts.back()) firsts.push_back(v);
  std::vector<long> expected;
  for (long i = 1; i <= sent; ++i) expected.push_back(i);
  EXPECT_TRUE(firsts == expected) << firsts.size() << " of " << sent << " commands recorded";
  std::printf("%ld commands through 5 broker restarts: %zu rows, %zu repeated\n", sent, rows.size(),
              rows.size() - firsts.size());

  // Killed: no goodbye, so the broker says it.
  QElapsedTimer t;
  t.start();
  gateway.Program.kill();
  ASSERT_TRUE(gateway.Program.waitForFinished(10000));
  ASSERT_TRUE(mqtttest::Client::WaitFor([&] {
    const auto p = watcher.Payloads(bridge.Pub + "/status");
    return !p.empty() && p.back() == "offline";
  }));
  std::printf("the will \"offline\" came %lld ms after kill -9\n",
              static_cast<long long>(t.elapsed()));
  mqtttest::Client late(broker.Port);
  ASSERT_TRUE(late.Subscribe(bridge.Pub + "/status"));
  const auto m = late.WaitMessage(bridge.Pub + "/status");
  EXPECT_EQ(m.Payload, "offline");
  EXPECT_TRUE(m.Retained);
}

TEST_F(MqttRun, WrongCredentialsAndWrongCaShowRedWithTheirReason) {
  ASSERT_TRUE(broker.AddUser("panel", "geheim"));
  mqtttest::TlsFiles files;
  ASSERT_TRUE(files.Make(broker.Dir));
  broker.UseTls(files);
  ASSERT_TRUE(broker.Start());
  struct Case {
    const char* what;
    MqttSettings m;
    QString reason;
  };
  MqttSettings wrongPassword = settings();
  wrongPassword.User = "panel";
  wrongPassword.Password = "falsch";
  MqttSettings wrongCa = settings();
  wrongCa.Port = broker.TlsPort;
  wrongCa.User = "panel";
  wrongCa.Password = "geheim";
  wrongCa.Tls = true;
  wrongCa.Ca = files.OtherCa;
  const Case cases[] = {
      {"wrong password", wrongPassword, QStringLiteral("lehnt die Anmeldung ab")},
      {"wrong CA", wrongCa, QStringLiteral("certificate verify failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeDemoWithPorts(mqttSection(c.m));
    QFile::remove(dump);  // nothing of the run before
    startProgram();
    const auto d = waitFor([](const auto& d) {
      return d.count(QStringLiteral("port1")) &&
             d.at(QStringLiteral("port1")).contains(QStringLiteral("|red|"));
    });
    const QString box =
        d.count(QStringLiteral("port1")) ? d.at(QStringLiteral("port1")) : QString();
    EXPECT_TRUE(box.contains(QStringLiteral("|red|")) && box.contains(c.reason))
        << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("geheim")));
    closeProgram();
  }
}

}  // namespace
