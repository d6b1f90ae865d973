// demo_device: a small device of ours that speaks the Telorin command protocol over UDP on
// 127.0.0.1, or through an MQTT broker. It feeds the demo project and the tests with changing
// numbers and texts and answers some of the commands it receives. Standard C++ and
// libmosquitto; the socket calls sit in one section (UdpLink) so that a port to another
// platform touches nothing else.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <mosquitto.h>

#include "uCaptureFile.h"

// ---------------------------------------------------------------------------------------------
// Sockets (POSIX)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One UDP socket bound to 127.0.0.1:listen-port. Everything is sent from it as well, because
// the panel's UDP port connects its socket to the device's address and port and so accepts
// datagrams from that port only.
class UdpLink {
 public:
  ~UdpLink() { Close(); }

  bool Open(int listenPort, std::string& error) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    sockaddr_in addr = Loopback(listenPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      error = std::strerror(errno);
      Close();
      return false;
    }
    return true;
  }

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // The port the socket is bound to (the system's choice for listen port 0).
  int BoundPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
  }

  // Errors (nobody listening, buffer full) are ignored: a device does not wait for its panel.
  void SendTo(int port, std::string_view datagram) {
    sockaddr_in addr = Loopback(port);
    (void)::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                   sizeof addr);
  }

  // Waits up to timeoutMs for one datagram and the port it came from. False on timeout,
  // error or signal.
  bool Receive(std::string& datagram, int& fromPort, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return false;
    datagram.assign(buf, static_cast<size_t>(n));
    fromPort = ntohs(from.sin_port);
    return true;
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }

  int fd = -1;
};

// What the device speaks through: one packet of commands at a time, in both directions.
class Link {
 public:
  virtual ~Link() = default;
  // Errors are ignored: a device does not wait for its panel.
  virtual void Send(std::string_view packet) = 0;
  // Waits up to timeoutMs for one packet. False on timeout, error or signal.
  virtual bool Receive(std::string& packet, int timeoutMs) = 0;
};

// UDP datagrams to the panel's port; with send port 0, to whoever spoke last (nowhere before).
class UdpPanelLink : public Link {
 public:
  UdpPanelLink(UdpLink& udp, int sendPort) : Udp(udp), SendPort(sendPort), Learn(sendPort == 0) {}

  void Send(std::string_view packet) override {
    if (SendPort != 0) Udp.SendTo(SendPort, packet);
  }
  bool Receive(std::string& packet, int timeoutMs) override {
    int from = 0;
    if (!Udp.Receive(packet, from, timeoutMs)) return false;
    if (Learn) SendPort = from;
    return true;
  }

 private:
  UdpLink& Udp;
  int SendPort;
  bool Learn;
};

// Through an MQTT broker: it publishes its packets on one topic (the panel's subscription) and
// takes each message on another as one packet, as an MQTT port in the commands mode expects.
// Single-threaded: the network work is done inside Receive, which the device calls often.
// A lost broker is tried again every second; what is sent meanwhile is dropped, like a UDP
// datagram nobody hears.
class MqttLink : public Link {
 public:
  MqttLink(std::string host, int port, std::string outTopic, std::string inTopic)
      : Host(std::move(host)),
        Port(port),
        OutTopic(std::move(outTopic)),
        InTopic(std::move(inTopic)) {
    mosquitto_lib_init();
    const std::string id = "telorin-demo-" + std::to_string(::getpid());
    Mosq = mosquitto_new(id.c_str(), true, this);
    if (!Mosq) return;
    mosquitto_connect_callback_set(Mosq, [](mosquitto* m, void* self, int rc) {
      auto* link = static_cast<MqttLink*>(self);
      link->Connected = rc == 0;
      if (rc == 0) {
        // Again after every reconnect: a clean session forgets the subscription.
        mosquitto_subscribe(m, nullptr, link->InTopic.c_str(), 0);
        std::fprintf(stderr, "demo_device: connected to the broker\n");
      }
    });
    mosquitto_disconnect_callback_set(Mosq, [](mosquitto*, void* self, int) {
      auto* link = static_cast<MqttLink*>(self);
      if (link->Connected) std::fprintf(stderr, "demo_device: lost the broker\n");
      link->Connected = false;
    });
    mosquitto_message_callback_set(Mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* link = static_cast<MqttLink*>(self);
      link->Inbox.emplace_back(static_cast<const char*>(m->payload),
                               static_cast<size_t>(std::max(0, m->payloadlen)));
    });
  }
  ~MqttLink() override {
    if (Mosq) {
      Connected = false;  // leaving is not losing it
      mosquitto_disconnect(Mosq);
      mosquitto_destroy(Mosq);
    }
    mosquitto_lib_cleanup();
  }

  // Starts connecting; false (with the reason) only for what no retry can mend.
  bool Open(std::string& error) {
    if (!Mosq) {
      error = "cannot create an MQTT client";
      return false;
    }
    const int rc = mosquitto_connect_async(Mosq, Host.c_str(), Port, 10);
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_EAI) {
      error = rc == MOSQ_ERR_EAI ? "unknown host" : mosquitto_strerror(rc);
      return false;
    }
    Socketed = rc == MOSQ_ERR_SUCCESS;
    LastTry = std::chrono::steady_clock::now();
    return true;
  }

  void Send(std::string_view packet) override {
    if (Connected)
      mosquitto_publish(Mosq, nullptr, OutTopic.c_str(), static_cast<int>(packet.size()),
                        packet.data(), 0, false);
  }

  bool Receive(std::string& packet, int timeoutMs) override {
    if (Inbox.empty()) Pump(timeoutMs);
    if (Inbox.empty()) return false;
    packet = std::move(Inbox.front());
    Inbox.erase(Inbox.begin());
    return true;
  }

 private:
  void Pump(int timeoutMs) {
    const auto now = std::chrono::steady_clock::now();
    if (!Socketed) {
      if (now - LastTry >= std::chrono::seconds(1)) {
        LastTry = now;
        Socketed = mosquitto_reconnect_async(Mosq) == MOSQ_ERR_SUCCESS;
      }
      if (!Socketed) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return;
      }
    }
    if (mosquitto_loop(Mosq, timeoutMs, 1) != MOSQ_ERR_SUCCESS) {
      Connected = false;
      Socketed = false;
    }
  }

  std::string Host;
  int Port;
  std::string OutTopic, InTopic;
  mosquitto* Mosq = nullptr;
  bool Connected = false;
  bool Socketed = false;  // a connection is made or being made
  std::chrono::steady_clock::time_point LastTry;
  std::vector<std::string> Inbox;
};

// ---------------------------------------------------------------------------------------------
// Options

constexpr const char* Usage =
    R"(Usage: demo_device [options]

A demo device for Telorin: speaks the command protocol ("#1F10;", "#25STest;") in UDP
datagrams on 127.0.0.1, or through an MQTT broker. Stop it with Ctrl+C.

Options:
  --listen-port N   port it receives on and sends from (default 4001); 0: one the system
                    chooses, named in the first line it prints
  --send-port N     port of the panel it sends to (default 4000); 0: the port the last
                    datagram came from, nothing before one arrives
  --rate HZ         updates per second (default 20, that is every 50 ms)
  --flood N         also send N commands per second on channels 50..59, many commands
                    per datagram (load test of the panel)
  --play FILE       send what the panel received in a Telorin capture file, at its pace,
                    instead of the signals below; then only answer
  --mqtt HOST:PORT  speak through the MQTT broker at HOST:PORT instead of UDP: publish
                    each packet as one message, take each message as one packet (the
                    commands mode of Telorin's MQTT port); tried again every second
                    while the broker cannot be reached
  --out-topic T     the topic it publishes on (default telorin/board/out)
  --in-topic T      the topic it listens on (default telorin/board/in)
  --verbose         print every received command
  --help            this text

Sent every update, in one datagram:
  #1F  sine, -50..50, period 5 s
  #2F  ramp 0..100 (+1 per 50 ms), then from 0 again
  #3F  counter, +1 per update
  #4S  status text, changes every 5 s ("Bereit", "Messung läuft", "Kalibrierung")
  #5F  square wave 0/1, 1 s each
  #6F  temperature, drifts slowly between 20 and 25
Now and then (every 5 s):
  #0S  a console line "Demo-Gerät: ..."
Answers:
  a number on channel 10..19 comes back on channel 20..29 ("#12F5;" -> "#22F5;")
  a text on channel 30 comes back on channel 31 ("#30SHallo;" -> "#31SHallo;")

The demo project examples/demo.telo has a UDP port for these defaults. An MQTT port with
its default topics talks to "--mqtt 127.0.0.1:1883".
)";

struct Options {
  int ListenPort = 4001;
  int SendPort = 4000;
  double Rate = 20;
  long Flood = 0;
  bool Verbose = false;
  std::string PlayFile;
  std::string MqttHost;  // empty: UDP
  int MqttPort = 0;
  std::string OutTopic = "telorin/board/out";
  std::string InTopic = "telorin/board/in";
};

std::optional<long> ParseNumber(const std::string& text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return std::nullopt;
  return v;
}

// Returns false (after a message) on a bad command line; exits at once for --help.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    auto next = [&]() -> std::optional<std::string> {
      if (hasValue) return value;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    auto number = [&](long lo, long hi) -> std::optional<long> {
      const auto v = next();
      if (!v) return std::nullopt;
      return ParseNumber(*v, lo, hi);
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      std::exit(0);
    } else if (arg == "--listen-port") {
      const auto v = number(0, 65535);
      if (!v) return std::fprintf(stderr, "demo_device: --listen-port needs 0..65535\n"), false;
      o.ListenPort = static_cast<int>(*v);
    } else if (arg == "--send-port") {
      const auto v = number(0, 65535);
      if (!v) return std::fprintf(stderr, "demo_device: --send-port needs 0..65535\n"), false;
      o.SendPort = static_cast<int>(*v);
    } else if (arg == "--rate") {
      const auto v = number(1, 1000);
      if (!v) return std::fprintf(stderr, "demo_device: --rate needs 1..1000\n"), false;
      o.Rate = static_cast<double>(*v);
    } else if (arg == "--flood") {
      const auto v = number(0, 10000000);
      if (!v) return std::fprintf(stderr, "demo_device: --flood needs 0..10000000\n"), false;
      o.Flood = *v;
    } else if (arg == "--play") {
      const auto v = next();
      if (!v || v->empty())
        return std::fprintf(stderr, "demo_device: --play needs a file\n"), false;
      o.PlayFile = *v;
    } else if (arg == "--mqtt") {
      const auto v = next();
      const size_t colon = v ? v->rfind(':') : std::string::npos;
      const auto port =
          colon != std::string::npos ? ParseNumber(v->substr(colon + 1), 1, 65535) : std::nullopt;
      if (!port || colon == 0)
        return std::fprintf(stderr, "demo_device: --mqtt needs HOST:PORT\n"), false;
      o.MqttHost = v->substr(0, colon);
      o.MqttPort = static_cast<int>(*port);
    } else if (arg == "--out-topic" || arg == "--in-topic") {
      const auto v = next();
      if (!v || v->empty() || v->find_first_of("+#") != std::string::npos)
        return std::fprintf(stderr, "demo_device: %s needs a topic without wildcards\n",
                            arg.c_str()),
               false;
      (arg == "--out-topic" ? o.OutTopic : o.InTopic) = *v;
    } else if (arg == "--verbose") {
      o.Verbose = true;
    } else {
      std::fprintf(stderr, "demo_device: unknown option %s (see --help)\n", argv[i]);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Protocol

constexpr size_t MaxCommandLength = 255;

// Cuts one datagram into commands: text before "#" is skipped, a new "#" restarts, ";" ends,
// an unfinished command at the end is dropped, and one longer than 255 characters ends the walk.
std::vector<std::string> SplitCommands(std::string_view datagram) {
  std::vector<std::string> out;
  std::string cur;
  bool inCommand = false;
  for (char c : datagram) {
    if (c == '#') {
      cur.assign(1, c);
      inCommand = true;
    } else if (inCommand) {
      cur += c;
      if (cur.size() > MaxCommandLength) break;
      if (c == ';') {
        out.push_back(cur);
        inCommand = false;
      }
    }
  }
  return out;
}

struct Command {
  int Channel = 0;
  char Type = 0;
  std::string Value;
};

std::optional<Command> ParseCommand(const std::string& cmd) {
  size_t p = 1;
  int channel = 0;
  while (p < cmd.size() && p <= 3 && cmd[p] >= '0' && cmd[p] <= '9')
    channel = channel * 10 + (cmd[p++] - '0');
  if (p == 1 || p >= cmd.size() || (cmd[p] != 'F' && cmd[p] != 'S')) return std::nullopt;
  return Command{channel, cmd[p], cmd.substr(p + 1, cmd.size() - p - 2)};
}

// A number as the panel writes it: "," or "." as decimal mark.
bool IsNumber(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return *end == '\0';
}

std::string Num(int channel, double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "#%dF%.*f;", channel, decimals, v);
  return buf;
}

std::string Text(int channel, const std::string& text) {
  return "#" + std::to_string(channel) + "S" + text + ";";
}

// The answer to one received command, or empty.
std::string Answer(const Command& c) {
  if (c.Type == 'F' && c.Channel >= 10 && c.Channel <= 19 && IsNumber(c.Value))
    return "#" + std::to_string(c.Channel + 10) + "F" + c.Value + ";";
  if (c.Type == 'S' && c.Channel == 30) return Text(31, c.Value);
  return {};
}

// ---------------------------------------------------------------------------------------------
// The device

std::atomic<bool> StopRequested{false};

void OnSignal(int) {
  StopRequested = true;
}

constexpr const char* StatusTexts[] = {"Bereit", "Messung läuft", "Kalibrierung", "Messung läuft"};

// The datagrams a capture's received bytes make, with their times. A serial line's bytes are
// cut after the last ";" of each read, so no command is split across datagrams.
struct Datagram {
  uint64_t TimeMs;
  std::string Bytes;
};

bool LoadPlay(const std::string& file, std::vector<Datagram>& out) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "demo_device: cannot read %s\n", file.c_str());
    return false;
  }
  TCaptureData d;
  TCaptureError e;
  if (!ParseCapture(text.str(), d, e)) {
    std::fprintf(stderr, "demo_device: %s line %d: %s\n", file.c_str(), e.Line,
                 CaptureFaultName(e.Fault));
    return false;
  }
  std::vector<std::string> pending(d.Ports.size());
  for (const TCaptureRecord& r : d.Records) {
    if (r.Dir != TCaptureDir::Rx) continue;
    if (d.Ports[r.Port].Kind != TCapturePortKind::Serial) {
      out.push_back({r.TimeMs, std::string(d.BytesOf(r))});
      continue;
    }
    std::string& p = pending[r.Port];
    p += d.BytesOf(r);
    const size_t end = p.rfind(';');
    if (end == std::string::npos) continue;
    out.push_back({r.TimeMs, p.substr(0, end + 1)});
    p.erase(0, end + 1);
  }
  return true;
}

class Device {
 public:
  Device(Link& link, const Options& o, std::vector<Datagram> play = {})
      : Peer(link), Opt(o), Play(std::move(play)) {}

  void Run() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / Opt.Rate);
    auto nextUpdate = start;
    auto lastFlood = start;
    double floodOwed = 0;
    std::string datagram;

    while (!StopRequested) {
      const auto now = Clock::now();
      if (!Opt.PlayFile.empty()) {
        while (NextPlay < Play.size() &&
               now - start >= std::chrono::milliseconds(Play[NextPlay].TimeMs))
          Send(Play[NextPlay++].Bytes);
        nextUpdate = NextPlay < Play.size()
                         ? start + std::chrono::milliseconds(Play[NextPlay].TimeMs)
                         : now + std::chrono::milliseconds(50);
      } else if (now >= nextUpdate) {
        Update(std::chrono::duration<double>(now - start).count());
        nextUpdate += std::chrono::duration_cast<Clock::duration>(period);
        if (nextUpdate < now) nextUpdate = now;  // after a stall, no burst of catch-up updates
      }
      if (Opt.Flood > 0) {
        floodOwed += Opt.Flood * std::chrono::duration<double>(now - lastFlood).count();
        lastFlood = now;
        if (floodOwed >= 1) floodOwed -= SendFlood(static_cast<long>(floodOwed));
      }
      const auto untilUpdate =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextUpdate - Clock::now());
      const int wait = Opt.Flood > 0 ? 2
                                     : static_cast<int>(std::max<long long>(
                                           0, std::min<long long>(untilUpdate.count(), 50)));
      if (Peer.Receive(datagram, wait)) Handle(datagram);
    }
  }

 private:
  void Update(double t) {
    const double pi = 3.14159265358979323846;
    std::string d;
    d += Num(1, 50 * std::sin(2 * pi * t / 5), 2);
    d += Num(2, static_cast<long>(t * 20) % 101, 0);
    d += Num(3, static_cast<double>(Updates), 0);
    d += Text(4, StatusTexts[static_cast<long>(t / 5) % 4]);
    d += Num(5, static_cast<long>(t) % 2, 0);
    Temperature += 0.05 * std::sin(t * 0.7) + 0.02 * std::sin(t * 2.3);
    Temperature = std::min(25.0, std::max(20.0, Temperature));
    d += Num(6, Temperature, 2);
    const long cycle = static_cast<long>(t / 5);
    if (cycle != LastConsoleCycle) {
      LastConsoleCycle = cycle;
      char line[128];
      std::snprintf(line, sizeof line, "Demo-Gerät: Zyklus %ld, Zähler %ld\\n", cycle, Updates);
      d += Text(0, line);
    }
    ++Updates;
    Send(d);
  }

  // Sends `count` commands packed into datagrams of up to about 1400 bytes. Returns count.
  long SendFlood(long count) {
    std::string d;
    for (long i = 0; i < count; ++i) {
      d += "#" + std::to_string(50 + FloodCounter % 10) + "F" + std::to_string(FloodCounter) + ";";
      ++FloodCounter;
      if (d.size() > 1400) {
        Send(d);
        d.clear();
      }
    }
    if (!d.empty()) Send(d);
    return count;
  }

  void Handle(const std::string& datagram) {
    std::string reply;
    for (const std::string& cmd : SplitCommands(datagram)) {
      if (Opt.Verbose) std::fprintf(stderr, "demo_device: received %s\n", cmd.c_str());
      if (const auto c = ParseCommand(cmd)) reply += Answer(*c);
    }
    if (!reply.empty()) Send(reply);
  }

  void Send(std::string_view datagram) { Peer.Send(datagram); }

  Link& Peer;
  const Options& Opt;
  std::vector<Datagram> Play;
  size_t NextPlay = 0;
  long Updates = 0;
  long LastConsoleCycle = -1;
  long FloodCounter = 0;
  double Temperature = 22.0;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, opt)) return 2;

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  std::vector<Datagram> play;
  if (!opt.PlayFile.empty() && !LoadPlay(opt.PlayFile, play)) return 2;

  std::string error;
  if (!opt.MqttHost.empty()) {
    MqttLink mqtt(opt.MqttHost, opt.MqttPort, opt.OutTopic, opt.InTopic);
    if (!mqtt.Open(error)) {
      std::fprintf(stderr, "demo_device: cannot reach %s:%d: %s\n", opt.MqttHost.c_str(),
                   opt.MqttPort, error.c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "demo_device: receiving on mqtt://%s:%d topic %s, sending on topic %s,"
                 " %g updates/s%s (Ctrl+C stops)\n",
                 opt.MqttHost.c_str(), opt.MqttPort, opt.InTopic.c_str(), opt.OutTopic.c_str(),
                 opt.Rate, opt.Flood > 0 ? ", flood on" : "");
    Device(mqtt, opt, std::move(play)).Run();
    std::fprintf(stderr, "demo_device: stopped\n");
    return 0;
  }

  UdpLink link;
  if (!link.Open(opt.ListenPort, error)) {
    std::fprintf(stderr, "demo_device: cannot bind 127.0.0.1:%d: %s\n", opt.ListenPort,
                 error.c_str());
    return 1;
  }
  const std::string sendTo = opt.SendPort != 0 ? "127.0.0.1:" + std::to_string(opt.SendPort)
                                               : std::string("whoever sends to it");
  std::fprintf(stderr,
               "demo_device: receiving on 127.0.0.1:%d, sending to %s, %g updates/s%s"
               " (Ctrl+C stops)\n",
               link.BoundPort(), sendTo.c_str(), opt.Rate, opt.Flood > 0 ? ", flood on" : "");
  UdpPanelLink udp(link, opt.SendPort);
  Device(udp, opt, std::move(play)).Run();
  std::fprintf(stderr, "demo_device: stopped\n");
  return 0;
}
