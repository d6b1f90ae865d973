// The headless gateway bridging a serial board to a broker. A socat pseudo-terminal plays the
// board and writes "#3F<n>;" at 1,000 and 10,000 commands/s and flat out; the real program runs
// without a window with a serial port and an MQTT bridge, once with one message per command
// and once with its batch option (one message per read of the line); a second panel's receive
// side (an MQTT port and a terminal in this process) takes the commands into its channel
// table.
//
// Measured: the gateway's CPU per 1,000 commands and its peak memory (from /proc), the latency
// from the board's write to the second panel's channel table (median and 99th percentile), what
// was lost, and the gateway's CPU while connected and idle.
//
// The floor, in the same run: a bare forwarder in place of the gateway, a thread of this
// process that reads the same line and publishes each command as one message with libmosquitto
// (same topic and QoS), into the same receive side.
//
//   bench_gateway [seconds per rate]
#include <fcntl.h>
#include <mosquitto.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MosquittoBroker.h"
#include "SocatPair.h"
#include "uMQTTPort.h"
#include "uTerminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kChannel = 3;
constexpr int kQos = 1;
const std::string kTopic = "telorin/board/out";  // the bridge publishes here

// The second panel's channel table: the arrival time of each value on the channel.
class TArrivals : public ICalcPaths {
 public:
  explicit TArrivals(TTerminal& t) : Term(t) {}
  void CalculateNumber(TMXElement*) override {
    // Under ChannelLock, in the port's thread: the value just stored.
    const long n = static_cast<long>(Term.Kanaele[kChannel].Value);
    const auto now = Clock::now();
    std::lock_guard l(Lock);
    if (n >= 0 && static_cast<size_t>(n) < At.size()) At[static_cast<size_t>(n)] = now;
    ++Count;
  }
  void Reset(size_t n) {
    std::lock_guard l(Lock);
    At.assign(n, Clock::time_point{});
    Count = 0;
  }
  long Received() {
    std::lock_guard l(Lock);
    return Count;
  }
  std::vector<Clock::time_point> Times() {
    std::lock_guard l(Lock);
    return At;
  }

 private:
  TTerminal& Term;
  std::mutex Lock;
  std::vector<Clock::time_point> At;
  long Count = 0;
};

// CPU seconds of a process (user + system), from /proc.
double processCpu(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(s.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peak resident memory of a process in MiB (VmHWM).
double peakMiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The board: writes n commands at `rate` per second (0: as fast as the line takes them), one
// write per millisecond of due commands, and notes when each was written.
std::vector<Clock::time_point> boardWrites(SocatPair& board, long n, double rate) {
  std::vector<Clock::time_point> at(static_cast<size_t>(n));
  const auto t0 = Clock::now();
  long next = 0;
  std::string chunk;
  while (next < n) {
    long due = n;
    if (rate > 0) {
      std::this_thread::sleep_until(
          t0 + std::chrono::microseconds(static_cast<long>(next * 1e6 / rate)));
      due = std::min(
          n,
          static_cast<long>(std::chrono::duration<double>(Clock::now() - t0).count() * rate) + 1);
    } else {
      due = std::min(n, next + 200);
    }
    chunk.clear();
    const auto now = Clock::now();
    for (; next < due; ++next) {
      chunk += "#" + std::to_string(kChannel) + "F" + std::to_string(next) + ";";
      at[static_cast<size_t>(next)] = now;
    }
    board.Write(chunk);
  }
  return at;
}

struct Figures {
  double commandsPerSecond = 0;
  double cpuPer1000Ms = 0;
  double medianMs = 0;
  double p99Ms = 0;
  long lost = 0;
};

// Waits until nothing more arrives for a second (or every command did), then works out the
// figures from the write and arrival times.
Figures settle(TArrivals& arrivals, const std::vector<Clock::time_point>& written,
               Clock::time_point start) {
  const long n = static_cast<long>(written.size());
  long seen = -1;
  auto quiet = Clock::now();
  while (arrivals.Received() < n && Clock::now() - quiet < 1s) {
    std::this_thread::sleep_for(10ms);
    if (const long now = arrivals.Received(); now != seen) {
      seen = now;
      quiet = Clock::now();
    }
  }
  const auto times = arrivals.Times();
  std::vector<double> latency;
  Clock::time_point last = start;
  for (size_t i = 0; i < times.size(); ++i) {
    if (times[i] == Clock::time_point{}) continue;
    latency.push_back(std::chrono::duration<double, std::milli>(times[i] - written[i]).count());
    last = std::max(last, times[i]);
  }
  Figures f;
  f.lost = n - static_cast<long>(latency.size());
  std::sort(latency.begin(), latency.end());
  if (!latency.empty()) {
    f.medianMs = latency[latency.size() / 2];
    f.p99Ms = latency[std::min(latency.size() - 1, latency.size() * 99 / 100)];
  }
  f.commandsPerSecond =
      static_cast<double>(latency.size()) / std::chrono::duration<double>(last - start).count();
  return f;
}

// The real program without a window, on a project of the board's line and a bridge.
class Gateway {
 public:
  pid_t Pid = -1;
  std::string Log;

  bool Start(const std::string& dir, const std::string& line, uint16_t brokerPort, bool batch) {
    const std::string project = dir + "/gateway.telo";
    std::ofstream(project)
        << "MXGENERAL\nversion \"V1.1\"\n"
        << "MXCOMPORT\ndisabled false\nport \"" << line
        << "\"\nbaudrate 115200\ndatabit 8\nparity \"N\"\nstopbit 0\nfilterActive false\n"
           "filterBounds x=50 y=999\n"
        << "MXMQTTPORT\ndisabled false\nhost \"127.0.0.1\"\nport \"" << brokerPort
        << "\"\nclientId \"\"\nuser \"\"\npassword \"\"\ntls false\ncaFile \"\"\nmode commands\n"
           "subTopic \"telorin/board/in\"\npubTopic \""
        << kTopic << "\"\nqos " << kQos
        << "\nretain false\nbridge true\nfilterActive false\nfilterBounds x=50 y=999\n"
        << (batch ? "batch true\n" : "") << "MXSHEET\nname \"Gateway\"\n";
    Log = dir + "/gateway.log";
    const std::string config = "XDG_CONFIG_HOME=" + dir + "/config";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(config.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string bin = TELORIN_BIN, headless = "-headless";
    std::vector<char*> argv{bin.data(), const_cast<char*>(project.c_str()), headless.data(),
                            nullptr};
    const int rc = posix_spawn(&Pid, bin.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Both ports up: two lines saying so.
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end) {
      std::ifstream f(Log);
      const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      size_t count = 0;
      for (size_t at = text.find(": verbunden"); at != std::string::npos;
           at = text.find(": verbunden", at + 1))
        ++count;
      if (count >= 2) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void Stop() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
  }
};

// The floor: reads the line and publishes each command as one message, nothing else.
class BareForwarder {
 public:
  std::atomic<double> Cpu{0};  // this thread's CPU seconds so far

  BareForwarder(const std::string& line, uint16_t brokerPort) {
    Fd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    Mosq = mosquitto_new(nullptr, true, nullptr);
    mosquitto_connect(Mosq, "127.0.0.1", brokerPort, 30);
    Thread = std::thread([this] { Run(); });
  }
  ~BareForwarder() {
    Stop = true;
    Thread.join();
    mosquitto_disconnect(Mosq);
    mosquitto_destroy(Mosq);
    close(Fd);
  }

 private:
  void Run() {
    std::string pending;
    char buf[4096];
    while (!Stop) {
      pollfd p[2] = {{Fd, POLLIN, 0}, {mosquitto_socket(Mosq), POLLIN, 0}};
      poll(p, 2, 1);
      for (ssize_t n; (n = read(Fd, buf, sizeof buf)) > 0;) {
        pending.append(buf, static_cast<size_t>(n));
        size_t start = 0;
        for (size_t semi; (semi = pending.find(';', start)) != std::string::npos; start = semi + 1)
          mosquitto_publish(Mosq, nullptr, kTopic.c_str(), static_cast<int>(semi + 1 - start),
                            pending.data() + start, kQos, false);
        pending.erase(0, start);
      }
      mosquitto_loop(Mosq, 0, 1);
      Cpu = threadCpu();
    }
  }

  int Fd = -1;
  mosquitto* Mosq = nullptr;
  std::atomic<bool> Stop{false};
  std::thread Thread;
};

void print(const char* who, const char* rate, const Figures& f) {
  std::printf(
      "%-26s %-10s %9.0f cmd/s  CPU %7.2f ms per 1,000  latency median %7.2f ms  "
      "p99 %8.2f ms  lost %ld\n",
      who, rate, f.commandsPerSecond, f.cpuPer1000Ms, f.medianMs, f.p99Ms, f.lost);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  if (!mqtttest::Available() || !SocatPair::Available()) {
    std::fprintf(stderr, "bench_gateway needs mosquitto and socat\n");
    return 1;
  }
  mqtttest::Broker broker;
  if (!broker.Start()) {
    std::fprintf(stderr, "the broker did not start\n");
    return 1;
  }
  SocatPair board;
  if (!board.Start(broker.Dir)) {
    std::fprintf(stderr, "socat did not start\n");
    return 1;
  }

  // The second panel's receive side.
  TTerminal terminal;
  Terminal = &terminal;
  TArrivals arrivals(terminal);
  terminal.SetPortList(&TMXPort::ListOps());
  terminal.SetCalcPaths(&arrivals);
  terminal.AddReceiver(kChannel, reinterpret_cast<TMXElement*>(&arrivals));
  TMQTTPort* panel = AddMqttPort();
  panel->PortNumber = std::to_string(broker.Port);
  panel->SubTopic = kTopic;
  panel->PubTopic = "bench/unused";
  panel->Qos = kQos;
  terminal.Connect();
  if (!panel->Connected) {
    std::fprintf(stderr, "the panel's MQTT port did not connect\n");
    return 1;
  }
  const auto end = Clock::now() + 10s;
  while (!panel->Subscribed() && Clock::now() < end) std::this_thread::sleep_for(10ms);

  struct Rate {
    const char* name;
    double perSecond;
  };
  const Rate rates[] = {{"1,000/s", 1000}, {"10,000/s", 10000}, {"flat out", 0}};
  auto countFor = [&](double r) { return static_cast<long>((r > 0 ? r : 20000) * seconds); };

  std::printf("%g s per rate, QoS %d, board on a pty at 115200\n", seconds, kQos);
  for (bool batch : {false, true}) {
    const char* who = batch ? "gateway, batch per tick" : "gateway, message per cmd";
    Gateway gateway;
    if (!gateway.Start(broker.Dir, board.Near, broker.Port, batch)) {
      std::fprintf(stderr, "the gateway did not connect its two ports; its log: %s\n",
                   gateway.Log.c_str());
      return 1;
    }
    if (!batch) {
      const double c0 = processCpu(gateway.Pid);
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds * 2));
      std::printf("gateway, connected and idle: CPU %.2f %% of one core\n",
                  (processCpu(gateway.Pid) - c0) / (seconds * 2) * 100);
    }
    for (const Rate& r : rates) {
      // Flat out, a batching bridge gets enough to show a rate beyond 100,000 commands/s.
      const long n =
          r.perSecond == 0 && batch ? static_cast<long>(200000 * seconds) : countFor(r.perSecond);
      arrivals.Reset(static_cast<size_t>(n));
      const double c0 = processCpu(gateway.Pid);
      const auto t0 = Clock::now();
      const auto written = boardWrites(board, n, r.perSecond);
      Figures f = settle(arrivals, written, t0);
      f.cpuPer1000Ms = (processCpu(gateway.Pid) - c0) * 1e3 / (static_cast<double>(n) / 1000);
      print(who, r.name, f);
      if (batch && r.perSecond == 0)
        std::printf(
            "  lossless flat out at QoS %d with one message per tick: %s (floor 100,000 "
            "commands/s)\n",
            kQos, f.lost == 0 ? "yes" : "NO");
    }
    std::printf("%s peak memory: %.1f MiB\n", who, peakMiB(gateway.Pid));
    gateway.Stop();
  }

  {
    BareForwarder bare(board.Near, broker.Port);
    std::this_thread::sleep_for(500ms);
    for (const Rate& r : rates) {
      const long n = countFor(r.perSecond);
      arrivals.Reset(static_cast<size_t>(n));
      const double c0 = bare.Cpu;
      const auto t0 = Clock::now();
      const auto written = boardWrites(board, n, r.perSecond);
      Figures f = settle(arrivals, written, t0);
      f.cpuPer1000Ms = (bare.Cpu - c0) * 1e3 / (static_cast<double>(n) / 1000);
      print("floor: bare forwarder", r.name, f);
    }
  }
  terminal.Disconnect();
  TMXPort::DestroyAll();
  Terminal = nullptr;
  return 0;
}
