// The real program without a window: a project with a UDP port and a recorder, fed by a peer
// on 127.0.0.1, read through its log on standard error and the record file.
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "ProgramDump.h"
#include "SocatPair.h"
#include "UdpPeer.h"

namespace {

// %1: the port it listens on ("0": the system chooses), %2: where the peer listens.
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

QByteArray project(int listenPort, int peerPort, const char* extraRecorderLine = "") {
  return (QString::fromLatin1(kProject).arg(listenPort).arg(peerPort) +
          QString::fromLatin1(extraRecorderLine))
      .toUtf8();
}

// The record file's rows in file order: their numbers and the values of #1 ("1 17").
struct TRecorded {
  std::vector<int> Numbers, Values;
};
TRecorded recordedRows(const QString& file) {
  TRecorded out;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> cells = line.trimmed().split(' ');
    bool ok = false, okNumber = false;
    if (cells.size() == 2) {
      const int v = cells[1].toInt(&ok);
      const int n = cells[0].toInt(&okNumber);
      if (ok && okNumber) {
        out.Numbers.push_back(n);
        out.Values.push_back(v);
      }
    }
  }
  return out;
}
std::vector<int> recordedValues(const QString& file) {
  return recordedRows(file).Values;
}

class HeadlessRun : public testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<ProgramProcess>();
    program->Process.setProcessChannelMode(QProcess::SeparateChannels);
  }

  bool start(const QStringList& args) {
    // No display, and a platform the program must not take.
    return program->Start(QStringLiteral(TELORIN_BIN), args,
                          {{QStringLiteral("DISPLAY"), QString()},
                           {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}});
  }
  void pump() { log += QString::fromUtf8(program->Process.readAllStandardError()); }
  // From here on, waitLog looks only at what comes after.
  void markLog() { mark = log.size(); }
  // Waits (generously: CI is two loaded cores with ASan) until the log since the mark holds
  // `text` `times` times.
  bool waitLog(const QString& text, int times = 1, int seconds = 90) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
      program->Process.waitForReadyRead(200);
      pump();
      if (log.mid(mark).count(text) >= times) return true;
      if (program->Process.state() == QProcess::NotRunning) {
        pump();
        return log.mid(mark).count(text) >= times;
      }
    }
    return false;
  }
  // The exit status after it ended by itself (-1: it did not, or crashed).
  int exitStatus(int seconds = 90) {
    if (!program->Process.waitForFinished(seconds * 1000)) return -1;
    pump();
    return program->Process.exitStatus() == QProcess::NormalExit ? program->Process.exitCode() : -1;
  }
  void signal(int s) { ::kill(static_cast<pid_t>(program->Process.processId()), s); }
  // Sends #1 = from..to-1, ten to a datagram.
  void feed(UdpPeer& peer, int port, int from, int to) {
    for (int i = from; i < to; i += 10) {
      std::string d;
      for (int k = i; k < std::min(to, i + 10); ++k) d += "#1F" + std::to_string(k) + ";";
      peer.SendTo(port, d);
      if ((i / 10) % 20 == 19) QThread::msleep(5);  // no burst beyond a socket's queue
    }
  }
  // Where its UDP port listens, from the debug dump (the project lets the system choose).
  int panelPort() { return program->UdpPort(90); }

  std::unique_ptr<ProgramProcess> program;
  QString log;
  qsizetype mark = 0;
};

TEST_F(HeadlessRun, RefusesWhatItCannotRunWithItsStatus) {
  struct Case {
    const char* name;
    QByteArray file;  // written as the project, unless empty
    std::vector<const char*> options;
    int status;
    const char* logged;
  } cases[] = {
      {"no project", {}, {"-headless"}, 2, "no project"},
      {"bad interval", project(0, 9), {"--headless", "-status-interval=0"}, 2, "status-interval"},
      {"interval without =", project(0, 9), {"-headless", "-status-interval"}, 2, "status"},
      {"data folder without a folder", project(0, 9), {"-headless", "--data-dir="}, 2, "data-dir"},
      {"missing", {}, {"-headless"}, 3, "nicht gefunden"},
      {"not a project", "Hallo\n", {"-headless"}, 3, "keine Telorin-Projektdatei"},
      {"damaged", project(0, 9, "bogusKey 1\n"), {"-HEADLESS"}, 4, "bogusKey"},
      {"check of a damaged one", project(0, 9, "bogusKey 1\n"), {"--check"}, 4, "Probleme"},
      {"check of a good one", project(0, 9), {"--check"}, 0, "keine Probleme"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    log.clear();
    mark = 0;
    QStringList args;
    for (const char* o : c.options) args << QString::fromUtf8(o);
    if (std::string(c.name) != "no project") {
      const QString file = program->Path(QStringLiteral("p.telo"));
      if (!c.file.isEmpty()) program->WriteFile(QStringLiteral("p.telo"), c.file);
      args.prepend(file);
    }
    ASSERT_TRUE(start(args));
    EXPECT_EQ(exitStatus(), c.status) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
    // Whatever it refused, it left the file as it was.
    if (!c.file.isEmpty()) {
      QFile f(program->Path(QStringLiteral("p.telo")));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), c.file);
    }
  }
}

// Every value the peer sent is a row, in order; SIGTERM writes them all and ends with 0; a
// second run (the service started again) appends instead of starting the file afresh.
TEST_F(HeadlessRun, RecordsEveryRowStopsCleanlyAndAppendsAfterARestart) {
  UdpPeer peer;
  const QString file = program->WriteFile(QStringLiteral("rec.telo"), project(0, peer.Port()));
  std::vector<int> expected;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    log.clear();
    mark = 0;
    QFile::remove(program->DumpFile());  // the last run's port is not this one's
    ASSERT_TRUE(start({file, QStringLiteral("-headless"), QStringLiteral("-status-interval=1")}));
    ASSERT_TRUE(waitLog(QStringLiteral(": verbunden"))) << log.toStdString();
    ASSERT_TRUE(waitLog(QStringLiteral("schreibt in"))) << log.toStdString();
    const int port = panelPort();
    ASSERT_GT(port, 0);
    const int from = run * 1000, to = from + 1000;
    feed(peer, port, from, to);
    for (int v = from; v < to; ++v) expected.push_back(v);
    // Every value is in: what the recorder still holds when the signal comes is its to write.
    ASSERT_TRUE(waitLog(QStringLiteral("1000 Befehle empfangen"))) << log.toStdString();
    signal(SIGTERM);
    EXPECT_EQ(exitStatus(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("SIGTERM"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("beendet, 1000 Zeilen geschrieben")))
        << log.toStdString();
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Beendet"))) << log.toStdString();
    const TRecorded rows = recordedRows(program->Path(QStringLiteral("rec.dat")));
    EXPECT_EQ(rows.Values, expected);
    // The numbering goes on in the new process.
    std::vector<int> numbers(expected.size());
    std::iota(numbers.begin(), numbers.end(), 1);
    EXPECT_EQ(rows.Numbers, numbers);
  }
}

// The gateway killed (the OOM killer's SIGKILL) while a peer feeds 2,000 rows a second: the
// file holds the sent rows from the first on without a gap, and every row sent a quarter of a
// second before the kill. The feed stops 150 ms before the kill, so the rows still on their
// way through the socket and the port count for nothing: what is missing is the recorder's.
// The runs feed for 1.8 to 2.25 s, so the kill meets the writer at different points of its
// cadence.
TEST_F(HeadlessRun, AKilledGatewayLosesAtMostItsLastQuarterSecondOfRows) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  constexpr int Runs = 10;
  constexpr int PerDatagram = 10;
  constexpr auto Spacing = 5ms;  // 2,000 rows a second
  constexpr auto Quiet = 150ms;
  constexpr auto Bound = 250ms;
  std::printf("%4s %8s %8s %8s %12s\n", "run", "sent", "in file", "lost", "due by then");
  for (int run = 1; run <= Runs; ++run) {
    SCOPED_TRACE(run);
    SetUp();
    log.clear();
    mark = 0;
    UdpPeer peer;
    const QString file = program->WriteFile(QStringLiteral("rec.telo"), project(0, peer.Port()));
    ASSERT_TRUE(start({file, QStringLiteral("-headless")}));
    ASSERT_TRUE(waitLog(QStringLiteral("schreibt in"))) << log.toStdString();
    const int port = panelPort();
    ASSERT_GT(port, 0);

    const auto feeding = 1750ms + run * 50ms;
    std::vector<Clock::time_point> sentAt;  // per datagram
    const Clock::time_point t0 = Clock::now();
    for (int d = 0; d * Spacing < feeding; ++d) {
      std::this_thread::sleep_until(t0 + d * Spacing);
      std::string text;
      for (int k = d * PerDatagram; k < (d + 1) * PerDatagram; ++k)
        text += "#1F" + std::to_string(k) + ";";
      peer.SendTo(port, text);
      sentAt.push_back(Clock::now());
    }
    std::this_thread::sleep_for(Quiet);
    const Clock::time_point killedAt = Clock::now();
    signal(SIGKILL);
    ASSERT_TRUE(program->Process.waitForFinished(30000));

    const std::vector<int> values = recordedValues(program->Path(QStringLiteral("rec.dat")));
    const int sent = static_cast<int>(sentAt.size()) * PerDatagram;
    const int inFile = static_cast<int>(values.size());
    const int due = static_cast<int>(
                        std::count_if(sentAt.begin(), sentAt.end(),
                                      [&](Clock::time_point t) { return t <= killedAt - Bound; })) *
                    PerDatagram;
    std::printf("%4d %8d %8d %8d %12d\n", run, sent, inFile, sent - inFile, due);
    std::fflush(stdout);
    for (int i = 0; i < inFile; ++i) ASSERT_EQ(values[static_cast<size_t>(i)], i) << "row " << i;
    EXPECT_GE(inFile, due);
    EXPECT_LE(inFile, sent);
  }
}

// Quiet while nothing happens; a port that cannot open at the start is logged with its reason
// and tried again until it opens, without help: the whole run when it is the only port, on its
// own while another port runs.
TEST_F(HeadlessRun, QuietUntilSomethingHappensAndRetriesAPortThatFailed) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "beside a port that runs" : "the only port");
    SetUp();
    log.clear();
    mark = 0;
    auto holder = std::make_unique<UdpPeer>();  // holds the port the project wants
    UdpPeer peer;
    QByteArray text = project(holder->Port(), peer.Port());
    if (second) {
      // Another UDP port first, which opens; the held one becomes the second.
      const qsizetype at = text.indexOf("MXUDPPORT");
      text.insert(at, text.mid(at, text.indexOf("MXSHEET") - at)
                          .replace(QByteArray::number(holder->Port()), "0"));
    }
    const QString file = program->WriteFile(QStringLiteral("rec.telo"), text);
    ASSERT_TRUE(start({file, QStringLiteral("-headless")}));
    ASSERT_TRUE(waitLog(QStringLiteral("wird schon verwendet"))) << log.toStdString();
    // A port is named by where it listens, then by its device, as its box shows it.
    const QString device = QStringLiteral(" | 127.0.0.1 /") + QString::number(peer.Port());
    const QString held =
        (second ? QStringLiteral("Schnittstelle 2") : QStringLiteral("Schnittstelle 1")) +
        QStringLiteral(" (UDP 127.0.0.1 /") + QString::number(holder->Port()) + device;
    EXPECT_TRUE(log.contains(held + QStringLiteral("): nicht verbunden"))) << log.toStdString();
    // The other one listens where the system put it.
    const QRegularExpressionMatch other =
        QRegularExpression(QStringLiteral("Schnittstelle 1 \\(UDP 127\\.0\\.0\\.1 /(\\d+)") +
                           QRegularExpression::escape(device) + QStringLiteral("\\): verbunden"))
            .match(log);
    EXPECT_EQ(other.hasMatch(), second) << log.toStdString();
    if (other.hasMatch()) {
      EXPECT_NE(other.captured(1).toInt(), 0);
    }
    EXPECT_EQ(log.contains(QStringLiteral("neue Versuche")), !second) << log.toStdString();
    // Tries go on (1 s, 2 s, 4 s...), the log does not repeat itself meanwhile.
    QThread::msleep(3500);
    pump();
    EXPECT_EQ(log.count(QStringLiteral("wird schon verwendet")), 1) << log.toStdString();
    markLog();
    holder.reset();
    ASSERT_TRUE(waitLog(held + QStringLiteral("): verbunden"))) << log.toStdString();
    const qsizetype before = log.size();
    QThread::msleep(2500);
    pump();
    EXPECT_EQ(log.size(), before) << log.mid(before).toStdString();
    signal(SIGINT);
    EXPECT_EQ(exitStatus(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("SIGINT"))) << log.toStdString();
  }
}

// SIGHUP loads the file again; a file that fails the check leaves the running project as it
// is, and the recorder goes on appending to the same file across a reload.
TEST_F(HeadlessRun, ReloadKeepsTheRunningProjectWhenTheFileFails) {
  UdpPeer peer;
  const QByteArray good = project(0, peer.Port());
  const QString file = program->WriteFile(QStringLiteral("rec.telo"), good);
  ASSERT_TRUE(start({file, QStringLiteral("-headless"), QStringLiteral("-status-interval=1")}));
  ASSERT_TRUE(waitLog(QStringLiteral("schreibt in"))) << log.toStdString();
  int port = panelPort();
  ASSERT_GT(port, 0);
  feed(peer, port, 0, 100);
  ASSERT_TRUE(waitLog(QStringLiteral("100 Befehle empfangen"))) << log.toStdString();

  for (const QByteArray& bad : {QByteArray("kein Projekt\n"), project(0, peer.Port(), "x 1\n")}) {
    program->WriteFile(QStringLiteral("rec.telo"), bad);
    markLog();
    signal(SIGHUP);
    ASSERT_TRUE(waitLog(QStringLiteral("abgelehnt"))) << log.toStdString();
  }
  // Still the same run: the port and the recorder go on.
  feed(peer, port, 100, 200);
  ASSERT_TRUE(waitLog(QStringLiteral("200 Befehle empfangen"))) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("geladen (")), 1);

  program->WriteFile(QStringLiteral("rec.telo"), good);
  markLog();
  signal(SIGHUP);
  ASSERT_TRUE(waitLog(QStringLiteral("geladen ("))) << log.toStdString();
  ASSERT_TRUE(waitLog(QStringLiteral("schreibt in"))) << log.toStdString();
  QFile::remove(program->DumpFile());  // one written from now on names the new run's port
  port = panelPort();
  ASSERT_GT(port, 0);
  feed(peer, port, 200, 300);
  // The counts start again with the new run.
  ASSERT_TRUE(waitLog(QStringLiteral(" 100 Befehle empfangen"))) << log.toStdString();
  signal(SIGTERM);
  EXPECT_EQ(exitStatus(), 0) << log.toStdString();
  std::vector<int> expected;
  for (int v = 0; v < 300; ++v) expected.push_back(v);
  EXPECT_EQ(recordedValues(program->Path(QStringLiteral("rec.dat"))), expected);
}

// A serial board pulled and plugged in again heals without help: the log says it once each
// way, and the recorder has the values from before and after.
TEST_F(HeadlessRun, SerialBoardUnpluggedAndPluggedInAgain) {
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  SocatPair board;
  ASSERT_TRUE(board.Start(program->Dir.path().toStdString()));
  QByteArray text = project(0, 9);
  const qsizetype from = text.indexOf("MXUDPPORT"), to = text.indexOf("MXSHEET");
  text.replace(from, to - from,
               "MXCOMPORT\ndisabled false\nport \"" + QByteArray::fromStdString(board.Near) +
                   "\"\nbaudrate 115200\ndatabit 8\nparity \"N\"\nstopbit 0\n"
                   "filterActive false\nfilterBounds x=50 y=999\n");
  const QString file = program->WriteFile(QStringLiteral("rec.telo"), text);
  ASSERT_TRUE(start({file, QStringLiteral("-headless"), QStringLiteral("-status-interval=1")}));
  ASSERT_TRUE(waitLog(QStringLiteral("schreibt in"))) << log.toStdString();
  std::string values;
  for (int v = 0; v < 50; ++v) values += "#1F" + std::to_string(v) + ";";
  board.Write(values);
  ASSERT_TRUE(waitLog(QStringLiteral(" 50 Befehle empfangen"))) << log.toStdString();

  board.Stop();
  ASSERT_TRUE(waitLog(QStringLiteral("Verbindung verloren"))) << log.toStdString();
  ASSERT_TRUE(board.Start(program->Dir.path().toStdString()));
  ASSERT_TRUE(waitLog(QStringLiteral("wieder verbunden (neu verbunden: 1)"))) << log.toStdString();
  values.clear();
  for (int v = 50; v < 100; ++v) values += "#1F" + std::to_string(v) + ";";
  board.Write(values);
  ASSERT_TRUE(waitLog(QStringLiteral(" 100 Befehle empfangen"))) << log.toStdString();
  signal(SIGTERM);
  EXPECT_EQ(exitStatus(), 0) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("Verbindung verloren")), 1) << log.toStdString();
  std::vector<int> expected;
  for (int v = 0; v < 100; ++v) expected.push_back(v);
  EXPECT_EQ(recordedValues(program->Path(QStringLiteral("rec.dat"))), expected);
}

}  // namespace
