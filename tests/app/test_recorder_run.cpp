// The real program with a project of one recorder on #1 and a UDP port, fed by a peer on
// 127.0.0.1; what it shows is read through its debug dump, what it recorded from the file
// after it was closed.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "ProgramDump.h"
#include "UdpPeer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Dump = ProgramProcess::Dump;

const char* const kProject =
    "MXGENERAL\n"
    "version \"V1.1\"\n"
    "MXUDPPORT\n"
    "disabled false\n"
    "ip \"127.0.0.1\"\n"
    "port \"%1\"\n"
    "clientIp \"127.0.0.1\"\n"
    "clientPort \"%2\"\n"
    "filterActive false\n"
    "filterBounds x=50 y=999\n"
    "MXSHEET\n"
    "name \"Rekorder\"\n"
    "MXFILEREC\n"
    "disabled false\n"
    "denom \"Rekorder\"\n"
    "channelQty 1\n"
    "source \"#1\"\n"
    "position x=16 y=16\n"
    "size x=400 y=40\n"
    "file \"rec.dat\"\n"
    "ordinal true\n"
    "timestamp false\n"
    "csvfile false\n";

class RecorderRun : public testing::Test {
 protected:
  // A fresh run in a folder of its own, its project's UDP port listening where the system
  // chooses and sending to `devicePort`.
  void makeProject(int devicePort) {
    program = std::make_unique<ProgramProcess>();
    ASSERT_TRUE(program->Dir.isValid());
    panelPort = 0;
    project = program->WriteFile(QStringLiteral("rec.telo"),
                                 QString::fromLatin1(kProject).arg(0).arg(devicePort).toUtf8());
  }
  void TearDown() override {
    if (device.state() == QProcess::NotRunning) return;
    device.kill();
    device.waitForFinished(10000);
  }
  void startProgram(const std::map<QString, QString>& extraEnv = {}) {
    ASSERT_TRUE(program->Start(QStringLiteral(TELORIN_BIN), {project, QStringLiteral("-connect")},
                               extraEnv));
    panelPort = program->UdpPort(90);
    ASSERT_GT(panelPort, 0);
  }
  // Polls the dump until `ready` holds; generous, CI runs on two loaded cores with ASan.
  template <class F>
  Dump waitFor(F ready, int seconds = 90) {
    return program->WaitFor(ready, seconds);
  }
  // The dump after it was written `n` more times (once a second).
  Dump waitForDumps(int n) {
    QDeadlineTimer deadline(60000);
    const QString dump = program->DumpFile();
    QDateTime last = QFileInfo(dump).lastModified();
    while (n > 0 && !deadline.hasExpired() && program->Process.state() != QProcess::NotRunning) {
      QThread::msleep(100);
      const QDateTime now = QFileInfo(dump).lastModified();
      if (now != last) {
        last = now;
        --n;
      }
    }
    return ReadDump(dump);
  }
  static long number(const Dump& d, const char* key) {
    const auto it = d.find(QString::fromLatin1(key));
    return it == d.end() ? -1 : it->second.toLong();
  }
  void closeProgram() { EXPECT_TRUE(program->Close()); }  // as the user closes the window

  std::unique_ptr<ProgramProcess> program;
  int panelPort = 0;
  QString project;
  QProcess device;
};

// "#1F1;" ... "#1FN;", one command per datagram, paced at each rate for ten seconds: once
// the port has taken them all and the program is closed, the file holds one row per command,
// in order, the last one included, and nothing was reported lost.
TEST_F(RecorderRun, EveryCommandBecomesARowAtAnyRate) {
  for (const int rate : {500, 2000, 20000}) {
    SCOPED_TRACE(rate);
    UdpPeer peer;
    makeProject(peer.Port());
    startProgram();
    auto d = waitFor([](const Dump& d) { return number(d, "connected") == 1; });
    ASSERT_EQ(number(d, "connected"), 1);

    const long total = rate * 10L;
    const auto t0 = Clock::now();
    for (long i = 1; i <= total; ++i) {
      if (i % 10 == 1) {  // paced in steps of ten commands
        const auto due = t0 + std::chrono::duration<double>((i - 1) / double(rate));
        std::this_thread::sleep_until(std::chrono::time_point_cast<Clock::duration>(due));
      }
      peer.SendTo(panelPort, "#1F" + std::to_string(i) + ";");
    }
    d = waitFor([total](const Dump& d) {
      const long in = number(d, "port1_commands_in");
      return in >= total || (in >= 0 && in + number(d, "port1_receive_lost") >= total);
    });
    EXPECT_EQ(number(d, "port1_commands_in"), total);
    d = waitForDumps(2);  // a loss would have lit its notice by now
    EXPECT_EQ(number(d, "port1_receive_lost"), 0);
    EXPECT_EQ(number(d, "notice_receive_loss"), 0);
    EXPECT_EQ(d[QStringLiteral("element:Rekorder")].contains(QStringLiteral("Verlorene")), false);
    closeProgram();

    QFile f(program->Path(QStringLiteral("rec.dat")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("--- "));
    long rows = 0;
    for (qsizetype k = 1; k < lines.size() && !lines[k].isEmpty(); ++k) {
      const QByteArray expect = QByteArray::number(k) + ' ' + QByteArray::number(k);
      ASSERT_EQ(lines[k], expect) << "row " << k << " at " << rate << " commands/s";
      ++rows;
    }
    EXPECT_EQ(rows, total);
    std::printf("recorder at %d commands/s for 10 s: %ld of %ld rows\n", rate, rows, total);
  }
}

// Far more traffic than the terminal view can show, with the view on: the view says what it
// did not show, the link counts no loss and no loss notice lights. Once from the demo
// device's flood of commands, once from a peer sending garbage.
TEST_F(RecorderRun, ATerminalViewThatCannotShowEverythingIsNoLinkLoss) {
  const struct {
    const char* Why;
    bool Garbage;
  } cases[] = {{"demo device --flood 20000", false}, {"garbage datagrams", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    UdpPeer peer;
    // The panel sends nothing here; the device (or the peer) sends to where it listens.
    makeProject(peer.Port());
    startProgram({{QStringLiteral("TELORIN_DEBUG_VIEW"), QStringLiteral("terminal")}});
    if (!c.Garbage) {
      device.start(
          QStringLiteral(DEMO_DEVICE),
          {QStringLiteral("--listen-port"), QStringLiteral("0"), QStringLiteral("--send-port"),
           QString::number(panelPort), QStringLiteral("--flood"), QStringLiteral("20000")});
      ASSERT_TRUE(device.waitForStarted(10000));
    }
    auto d = waitFor([](const Dump& d) { return number(d, "term_active") == 1; });
    ASSERT_EQ(number(d, "term_active"), 1);
    const auto end = Clock::now() + std::chrono::seconds(10);
    if (c.Garbage) {
      std::mt19937 random(7);
      std::string junk(1400, '\0');
      while (Clock::now() < end) {
        for (char& ch : junk) ch = static_cast<char>(random());
        peer.SendTo(panelPort, junk);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } else {
      std::this_thread::sleep_until(end);
    }
    // Two dumps later everything sent has been through the view's tick and the notices'.
    d = waitForDumps(2);
    const long notShown = number(d, "term_not_shown_chars") + number(d, "term_not_shown_received") +
                          number(d, "term_not_shown_sent");
    EXPECT_GT(notShown, 0) << "the view kept up; the test floods too little";
    EXPECT_FALSE(d[QStringLiteral("term_not_shown_note")].isEmpty());
    EXPECT_EQ(number(d, "port1_receive_lost"), 0);
    EXPECT_EQ(number(d, "port1_send_lost"), 0);
    EXPECT_EQ(number(d, "notice_receive_loss"), 0);
    EXPECT_EQ(number(d, "notice_send_loss"), 0);
    if (!c.Garbage) {
      EXPECT_GT(number(d, "port1_commands_in"), 150000);
    }
    std::printf("%s with the terminal view: %ld commands in, not shown %s chars / %s commands\n",
                c.Why, number(d, "port1_commands_in"),
                qPrintable(d[QStringLiteral("term_not_shown_chars")]),
                qPrintable(d[QStringLiteral("term_not_shown_received")]));
    closeProgram();
    if (device.state() != QProcess::NotRunning) {
      device.kill();
      device.waitForFinished(10000);
    }
  }
}

}  // namespace
