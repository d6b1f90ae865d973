// Whole-process UDP throughput: a sender on 127.0.0.1 pushes datagrams of many commands as
// fast as it can for a fixed count, and the UDP port's receive thread parses them into the
// channel table. Beside it the floor: the same sender into a bare socket that only receives.
// A last run paces the sender below the rate the port sustained and reports what was lost.
//
//   bench_udp [datagrams] [commands per datagram]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "uTerminal.h"
#include "uUDPPort.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counts every evaluated receiver: one per dispatched command.
class TCountingCalc : public ICalcPaths {
 public:
  std::atomic<long> Count{0};
  void CalculateNumber(TMXElement*) override { Count.fetch_add(1, std::memory_order_relaxed); }
};

// Watches a counter from its own thread and notes when it last moved, so the receive path
// pays for no clock reading. Stops once it has not moved for 300 ms after `sent` turned true.
Clock::time_point lastChange(const std::atomic<long>& counter, const std::atomic<bool>& sent) {
  long seen = counter.load();
  auto changed = Clock::now();
  for (;;) {
    std::this_thread::sleep_for(1ms);
    const long now = counter.load();
    if (now != seen) {
      seen = now;
      changed = Clock::now();
    } else if (sent && Clock::now() - changed > 300ms) {
      return changed;
    }
  }
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// Datagrams of `perDatagram` commands such as "#123F4567,25;" on changing channels.
std::vector<std::string> makeDatagrams(int perDatagram) {
  std::vector<std::string> v;
  for (int d = 0; d < 64; ++d) {
    std::string s;
    for (int i = 0; i < perDatagram; ++i) {
      const int ch = 50 + (d * perDatagram + i) % 900;
      s.append(1, '#').append(std::to_string(ch)).append(1, 'F');
      s.append(std::to_string(1000 + i * 7)).append(",25;");
    }
    v.push_back(std::move(s));
  }
  return v;
}

struct SendResult {
  double seconds = 0;
  long sent = 0;
};

// ratePerSecond 0: as fast as the socket takes them.
SendResult sendAll(uint16_t to, long count, const std::vector<std::string>& grams,
                   double ratePerSecond) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in a = loopback(to);
  const auto t0 = Clock::now();
  SendResult r;
  for (long i = 0; i < count; ++i) {
    if (ratePerSecond > 0 && (i & 15) == 0) {
      const auto due = t0 + std::chrono::duration<double>(i / ratePerSecond);
      std::this_thread::sleep_until(std::chrono::time_point_cast<Clock::duration>(due));
    }
    const std::string& g = grams[static_cast<size_t>(i) % grams.size()];
    if (sendto(fd, g.data(), g.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a) > 0)
      ++r.sent;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  close(fd);
  return r;
}

struct Run {
  double commandsPerSecond;
  double lost;  // fraction
  double sendSeconds;
};

Run floorRun(long count, const std::vector<std::string>& grams, int perDatagram) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int rcvbuf = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::atomic<long> got{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> sent{false};
  // Blocking receives with a short timeout: one system call per datagram.
  timeval tv{0, 10000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::thread receiver([&] {
    std::vector<char> buf(65536);
    while (!stop)
      if (recv(fd, buf.data(), buf.size(), 0) > 0) got.fetch_add(1, std::memory_order_relaxed);
  });
  Clock::time_point last;
  std::thread watch([&] { last = lastChange(got, sent); });
  const auto t0 = Clock::now();
  const SendResult s = sendAll(ntohs(a.sin_port), count, grams, 0);
  sent = true;
  watch.join();
  stop = true;
  receiver.join();
  close(fd);
  const double secs = std::chrono::duration<double>(last - t0).count();
  return {static_cast<double>(got) * perDatagram / secs, 1.0 - static_cast<double>(got) / s.sent,
          s.seconds};
}

Run portRun(TTerminal& terminal, TCountingCalc& calc, TUDPPort& port, long count,
            const std::vector<std::string>& grams, int perDatagram, double ratePerSecond) {
  calc.Count = 0;
  terminal.Connect();
  if (!port.Connected) {
    std::fprintf(stderr, "the UDP port did not connect\n");
    std::exit(1);
  }
  std::atomic<bool> sent{false};
  Clock::time_point last;
  std::thread watch([&] { last = lastChange(calc.Count, sent); });
  const auto t0 = Clock::now();
  const SendResult s = sendAll(port.BoundPort(), count, grams, ratePerSecond);
  sent = true;
  watch.join();
  terminal.Disconnect();
  const double secs = std::chrono::duration<double>(last - t0).count();
  const double expected = static_cast<double>(s.sent) * perDatagram;
  return {static_cast<double>(calc.Count) / secs, 1.0 - calc.Count / expected, s.seconds};
}

void print(const char* what, const Run& r) {
  std::printf("%-34s %12.0f commands/s   lost %6.2f %%   (sender %.2f s)\n", what,
              r.commandsPerSecond, r.lost * 100, r.sendSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const long count = argc > 1 ? std::atol(argv[1]) : 500000;
  const int perDatagram = argc > 2 ? std::atoi(argv[2]) : 40;
  const auto grams = makeDatagrams(perDatagram);
  std::printf("%ld datagrams of %d commands (%zu bytes each)\n", count, perDatagram,
              grams[0].size());

  TCountingCalc calc;
  TTerminal terminal;
  Terminal = &terminal;
  terminal.SetPortList(&TMXPort::ListOps());
  terminal.SetCalcPaths(&calc);
  for (int c = 1; c < ChannelCount; ++c)
    terminal.AddReceiver(c, reinterpret_cast<TMXElement*>(&calc));
  auto* port = AddUdpPort();
  port->LocalIp = "127.0.0.1";
  port->LocalPort = "0";
  port->ClientIp = "127.0.0.1";
  port->ClientPort = "9";

  const Run floor = floorRun(count, grams, perDatagram);
  print("floor: bare socket, flat out", floor);
  const Run flat = portRun(terminal, calc, *port, count, grams, perDatagram, 0);
  print("UDP port, flat out", flat);
  std::printf("  port / floor: %.2f\n", flat.commandsPerSecond / floor.commandsPerSecond);
  // Paced below what the port sustained: nothing may be lost.
  const double sustained = flat.commandsPerSecond / perDatagram;
  for (double share : {0.5, 0.8}) {
    const Run paced =
        portRun(terminal, calc, *port, count / 2, grams, perDatagram, sustained * share);
    char label[64];
    std::snprintf(label, sizeof label, "UDP port, paced at %.0f %% of that", share * 100);
    print(label, paced);
  }
  TMXPort::DestroyAll();
  Terminal = nullptr;
  return 0;
}
