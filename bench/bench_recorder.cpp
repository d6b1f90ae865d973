// The highest rate at which the file recorder keeps every row, measured through the real UDP
// port: a sender on 127.0.0.1 sends "#1F1;" ... "#1FN;", one command per datagram, paced at
// a rate, for a few seconds; the port parses them and a recorder on #1 writes them. Beside it,
// from the same run and the same trials, the floor: the same port without the recorder (its
// own lossless rate). A trial keeps up when every command arrived (and every row is in the
// file), in order, and the last one was handled within half a second of the last send, so a
// deep socket queue cannot hide a receiver that falls behind. Rates double until a trial
// fails, then the gap is halved three times.
//
//   bench_recorder [seconds per trial]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uInstrumentLayer.h"
#include "uMXFileRec.h"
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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3;
  std::printf("one command per datagram, %.0f s per trial\n", seconds);
  TBench bench;
  const double port = search(bench, false, seconds);
  const double recorder = search(bench, true, seconds);
  std::printf("floor: UDP port alone keeps up to     %9.0f commands/s\n", port);
  std::printf("recorder on the UDP port keeps up to  %9.0f rows/s (%.0f %% of the floor)\n",
              recorder, port > 0 ? 100 * recorder / port : 0);
  return 0;
}
