// The highest rate at which the file recorder keeps every row, measured through the real UDP
// port: a sender on 127.0.0.1 sends "#1F1;" ... "#1FN;", one command per datagram, paced at
// a rate, for a few seconds; the port parses them and a recorder on #1 writes them. Beside it,
// from the same run and the same trials, the floor: the same port without the recorder (its
// own lossless rate). A trial keeps up when every command arrived (and every row is in the
// file), in order, and the last one was handled within half a second of the last send, so a
// deep socket queue cannot hide a receiver that falls behind. Rates double until a trial
// fails, then the gap is halved three times.
//
//
// First, the cost of the writer's cadence: the process's CPU time per 1,000 rows at 2,000 rows
// a second (ten rows every 5 ms, as datagrams of ten commands come), through the recorder's
// writer into a file on the disk of the working folder, with lines waiting at most 1 s (the
// old cadence, the floor) and TRecordFile::WriteMs (now), alternating, five trials each,
// medians side by side.
//
//   bench_recorder [seconds per trial] [--cadence-only]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uInstrumentLayer.h"
#include "uMXFileRec.h"
#include "uRecordFile.h"
#include "uSheetModel.h"
#include "uTerminal.h"
#include "uUDPPort.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct TTrial {
  double sentRate = 0;  // what the sender reached, commands per second
  long sent = 0;
  long taken = 0;  // commands the port parsed
  long rows = -1;  // rows in the file (-1: no recorder)
  double lagSeconds = 0;
  bool keptUp = false;
};

class TBench {
 public:
  TBench() : m_engine(m_term) {
    Terminal = &m_term;
    m_term.SetPortList(&TMXPort::ListOps());
    InstallInstrumentLayer(m_term, m_engine);
    ResetSheets();
    m_recorder = new TMXFileRec;
    m_recorder->SetFileName(m_dir.filePath(QStringLiteral("rec.dat")).toStdString());
    m_port = AddUdpPort();
    m_port->LocalIp = "127.0.0.1";
    m_port->LocalPort = "0";
    m_port->ClientIp = "127.0.0.1";
    m_port->ClientPort = "9";
  }
  ~TBench() {
    m_term.Disconnect();
    ResetSheets();
    TMXPort::DestroyAll();
    Terminal = nullptr;
  }

  TTrial Run(bool recorder, double rate, double seconds) {
    m_recorder->SetSource(recorder ? "#1" : "");
    m_recorder->ResetValue();  // a new file, numbered from 1
    TDynaFunctionManager::Compile();
    m_term.Connect();
    if (!m_port->Connected) {
      std::fprintf(stderr, "the UDP port did not connect\n");
      std::exit(1);
    }
    TTrial t;
    t.sent = static_cast<long>(rate * seconds);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(m_port->BoundPort());
    const auto t0 = Clock::now();
    for (long i = 1; i <= t.sent; ++i) {
      if ((i & 15) == 1) {
        const auto due = t0 + std::chrono::duration<double>((i - 1) / rate);
        std::this_thread::sleep_until(std::chrono::time_point_cast<Clock::duration>(due));
      }
      const std::string c = "#1F" + std::to_string(i) + ";";
      sendto(fd, c.data(), c.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    const auto sentAt = Clock::now();
    close(fd);
    t.sentRate = t.sent / std::chrono::duration<double>(sentAt - t0).count();
    // Until the port has taken everything, or has not moved for 300 ms.
    long seen = -1;
    auto moved = Clock::now();
    for (;;) {
      const auto s = m_port->Stats();
      const long now = static_cast<long>(s.CommandsIn);
      if (now != seen) {
        seen = now;
        moved = Clock::now();
      }
      if (now + static_cast<long>(s.ReceiveLosses) >= t.sent || Clock::now() - moved > 300ms) break;
      std::this_thread::sleep_for(1ms);
    }
    t.lagSeconds = std::chrono::duration<double>(moved - sentAt).count();
    t.taken = seen;
    m_term.Disconnect();  // the recorder writes what it holds
    if (recorder) t.rows = rowsInOrder();
    t.keptUp = t.taken == t.sent && (!recorder || t.rows == t.sent) && t.lagSeconds < 0.5;
    return t;
  }

 private:
  // Rows "k k" from the top, in order; stops at the first that is not the next one.
  long rowsInOrder() const {
    QFile f(m_dir.filePath(QStringLiteral("rec.dat")));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    long k = 0;
    while (k + 1 < lines.size() &&
           lines[k + 1] == QByteArray::number(k + 1) + ' ' + QByteArray::number(k + 1))
      ++k;
    return k;
  }

  QTemporaryDir m_dir;
  TTerminal m_term;
  TCalcEngine m_engine;
  TMXFileRec* m_recorder = nullptr;
  TUDPPort* m_port = nullptr;
};

void print(const char* what, double rate, const TTrial& t) {
  std::printf("  %-9s target %8.0f/s  sent %8.0f/s  taken %8ld/%-8ld rows %8ld  lag %5.2f s  %s\n",
              what, rate, t.sentRate, t.taken, t.sent, t.rows, t.lagSeconds,
              t.keptUp ? "kept up" : "LOST or behind");
}

// The highest sender rate of a trial that kept up.
double search(TBench& b, bool recorder, double seconds) {
  const char* what = recorder ? "recorder" : "port";
  double good = 0, bad = 0, best = 0;
  for (double rate = 10000; rate <= 2e6; rate *= 2) {
    const TTrial t = b.Run(recorder, rate, seconds);
    print(what, rate, t);
    if (!t.keptUp) {
      bad = rate;
      break;
    }
    good = rate;
    best = std::max(best, t.sentRate);
  }
  for (int step = 0; step < 3 && bad > 0; ++step) {
    const double rate = (good + bad) / 2;
    const TTrial t = b.Run(recorder, rate, seconds);
    print(what, rate, t);
    if (t.keptUp) {
      good = rate;
      best = std::max(best, t.sentRate);
    } else {
      bad = rate;
    }
  }
  return best;
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TCadenceTrial {
  double cpuMsPer1000 = 0;
  double writesPerSecond = 0;
  bool complete = false;  // every row in the file, none lost
};

// One trial: `seconds` of rows of a counter, a time stamp and three number columns.
TCadenceTrial cadenceTrial(int64_t writeMs, double seconds, const QString& path) {
  constexpr double kRate = 2000;
  constexpr int kPerBurst = 10;
  TRecordWriter w(VirtualTickcount64(), TRecordWriter::MaxQueuedBytes, writeMs);
  w.Format = {true, true, false};
  w.Start(path.toStdString(), false, QDateTime::currentDateTime());
  const long rows = static_cast<long>(kRate * seconds);
  const double cpu0 = processCpuSeconds();
  const auto t0 = Clock::now();
  for (long i = 0; i < rows; ++i) {
    if (i % kPerBurst == 0)
      std::this_thread::sleep_until(std::chrono::time_point_cast<Clock::duration>(
          t0 + std::chrono::duration<double>(i / kRate)));
    w.PutRow(i * 0.5, 3, [i](int col, bool& isNumber, double& number, std::string_view&) {
      isNumber = true;
      number = static_cast<double>(i % 1000) * 0.25 + col;
    });
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  w.Stop();
  TCadenceTrial t;
  t.cpuMsPer1000 = (processCpuSeconds() - cpu0) * 1000 / (static_cast<double>(rows) / 1000);
  t.writesPerSecond = static_cast<double>(w.Writes()) / wall;
  t.complete = w.RowsWritten() == static_cast<uint64_t>(rows) && w.LostRows() == 0;
  QFile::remove(path);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// False when a trial lost rows.
bool compareCadences(double seconds) {
  constexpr int kTrials = 5;
  const int64_t cadences[] = {1000, TRecordFile::WriteMs};
  QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_recorder-XXXXXX")));
  const QString path = dir.filePath(QStringLiteral("cadence.dat"));
  std::vector<double> cpu[2], writes[2];
  bool complete = true;
  for (int trial = 0; trial < kTrials; ++trial)
    for (int c = 0; c < 2; ++c) {
      const TCadenceTrial t = cadenceTrial(cadences[c], seconds, path);
      cpu[c].push_back(t.cpuMsPer1000);
      writes[c].push_back(t.writesPerSecond);
      complete = complete && t.complete;
      std::printf("  cadence %4lld ms  trial %d  CPU %6.3f ms per 1,000 rows  %5.1f writes/s%s\n",
                  static_cast<long long>(cadences[c]), trial + 1, t.cpuMsPer1000, t.writesPerSecond,
                  t.complete ? "" : "  ROWS LOST");
    }
  std::printf("CPU per 1,000 rows at 2,000 rows/s (median of %d, %.0f s each):\n", kTrials,
              seconds);
  std::printf("  floor: 1000 ms cadence  %6.3f ms  (%4.1f writes/s)\n", median(cpu[0]),
              median(writes[0]));
  std::printf("  now:   %4lld ms cadence  %6.3f ms  (%4.1f writes/s)  %+.3f ms, %.2fx the floor\n",
              static_cast<long long>(cadences[1]), median(cpu[1]), median(writes[1]),
              median(cpu[1]) - median(cpu[0]), median(cpu[1]) / median(cpu[0]));
  return complete;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  const bool cadenceOnly = argc > 2 && std::strcmp(argv[2], "--cadence-only") == 0;
  if (!compareCadences(seconds)) {
    std::fprintf(stderr, "the cadence trials lost rows\n");
    return 1;
  }
  if (cadenceOnly) return 0;
  std::printf("one command per datagram, %.0f s per trial\n", seconds);
  TBench bench;
  const double port = search(bench, false, seconds);
  const double recorder = search(bench, true, seconds);
  std::printf("floor: UDP port alone keeps up to     %9.0f commands/s\n", port);
  std::printf("recorder on the UDP port keeps up to  %9.0f rows/s (%.0f %% of the floor)\n",
              recorder, port > 0 ? 100 * recorder / port : 0);
  return 0;
}
