// Starts the real program with the demo project and "-connect" against the demo device, on
// free loopback ports, and reads what it shows through its debug dump.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "FreeUdpPort.h"

namespace {

// "key=value" lines; the instruments as "element=<name>" -> "<texts>".
std::map<QString, QString> readDump(const QString& file) {
  std::map<QString, QString> out;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    QString key = line.left(eq);
    QString value = line.mid(eq + 1);
    if (key == QStringLiteral("element")) {
      const qsizetype bar = value.indexOf(QLatin1Char('|'));
      key = QStringLiteral("element:") + value.left(bar);
      value = value.mid(bar + 1);
    }
    out[key] = value;
  }
  return out;
}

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

}  // namespace
