// Commands per second through a real mosquitto broker into the channel table, at QoS 0 and 1.
// A publisher sends one command per message as fast as the library takes them; the MQTT
// port's network thread frames and parses them. Beside it, in the same run, the floor: a
// bare libmosquitto subscriber on the same broker that only counts. A run counts what
// arrived; the figure is valid only without loss.
//
// The send side: the port publishing commands one message each, and with its batch option
// (one message per send tick), both into a bare subscriber. Then the outbox's memory at its
// bound while the broker is away, and how soon the port is back after outages of 5 s and
// 40 s (floor: 2 s).
//
//   bench_mqtt [messages] [longest outage in s, default 40]
#include <malloc.h>
#include <mosquitto.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MosquittoBroker.h"
#include "uMQTTPort.h"
#include "uTerminal.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class TCountingCalc : public ICalcPaths {
 public:
  std::atomic<long> Count{0};
  void CalculateNumber(TMXElement*) override { Count.fetch_add(1, std::memory_order_relaxed); }
};

// A libmosquitto client on its own loop thread; counts what arrives on its subscription.
class TBare {
 public:
  std::atomic<long> Messages{0};
  std::atomic<long> Commands{0};  // ";" in the payloads

  TBare(uint16_t port, const std::string& topic, int qos) {
    Mosq = mosquitto_new(nullptr, true, this);
    mosquitto_threaded_set(Mosq, true);
    mosquitto_message_callback_set(Mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* b = static_cast<TBare*>(self);
      long semis = 0;
      const char* p = static_cast<const char*>(m->payload);
      for (int i = 0; i < m->payloadlen; ++i) semis += p[i] == ';';
      b->Commands.fetch_add(semis, std::memory_order_relaxed);
      b->Messages.fetch_add(1, std::memory_order_relaxed);
    });
    mosquitto_subscribe_callback_set(Mosq, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<TBare*>(self)->Subbed = true;
    });
    mosquitto_connect(Mosq, "127.0.0.1", port, 30);
    if (!topic.empty()) mosquitto_subscribe(Mosq, nullptr, topic.c_str(), qos);
    Loop = std::thread([this] {
      while (!Stop) mosquitto_loop(Mosq, 10, 1);
    });
    const auto end = Clock::now() + 10s;
    while (!topic.empty() && !Subbed && Clock::now() < end) std::this_thread::sleep_for(1ms);
  }
  ~TBare() {
    Stop = true;
    Loop.join();
    mosquitto_disconnect(Mosq);
    mosquitto_destroy(Mosq);
  }
  int Publish(const std::string& topic, const std::string& payload, int qos) {
    return mosquitto_publish(Mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), qos, false);
  }

 private:
  mosquitto* Mosq;
  std::thread Loop;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Subbed{false};
};

// Waits until `counter` reaches `target` or has not moved for a second; the time of its last
// change from t0.
double waitCount(const std::atomic<long>& counter, long target, Clock::time_point t0) {
  long seen = counter.load();
  auto changed = Clock::now();
  while (seen < target) {
    std::this_thread::sleep_for(200us);
    const long now = counter.load();
    if (now != seen) {
      seen = now;
      changed = Clock::now();
    } else if (Clock::now() - changed > 1s) {
      break;
    }
  }
  return std::chrono::duration<double>(changed - t0).count();
}

size_t heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

std::string command(long i) {
  return "#" + std::to_string(50 + i % 900) + "F" + std::to_string(1000 + i % 7919) + ",25;";
}

struct Run {
  double perSecond;
  long lost;
};

void print(const char* what, int qos, const Run& r) {
  std::printf("%-44s qos %d %10.0f commands/s   lost %ld\n", what, qos, r.perSecond, r.lost);
}

Run publishInto(uint16_t brokerPort, const std::atomic<long>& counter, long messages, int qos,
                const std::string& topic) {
  TBare publisher(brokerPort, {}, qos);
  const long before = counter.load();
  const auto t0 = Clock::now();
  for (long i = 0; i < messages; ++i) publisher.Publish(topic, command(i), qos);
  const double secs = waitCount(counter, before + messages, t0);
  const long got = counter.load() - before;
  return {got / secs, messages - got};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const long messages = argc > 1 ? std::atol(argv[1]) : 100000;
  // The longest outage to time; 40 s takes the most of the run.
  const int outageLimit = argc > 2 ? std::atoi(argv[2]) : 40;
  mosquitto_lib_init();
  mqtttest::Broker broker;
  // Nothing dropped for a slow reader: the figures count only a lossless run.
  // Sessions kept across a restart, for the outages.
  broker.Persistent = true;
  if (!broker.Start()) {
    std::fprintf(stderr, "mosquitto did not start\n");
    return 1;
  }
  std::printf("%ld messages of one command each through mosquitto on 127.0.0.1:%u\n", messages,
              broker.Port);

  TCountingCalc calc;
  TTerminal terminal;
  Terminal = &terminal;
  terminal.SetPortList(&TMXPort::ListOps());
  terminal.SetCalcPaths(&calc);
  for (int c = 1; c < ChannelCount; ++c)
    terminal.AddReceiver(c, reinterpret_cast<TMXElement*>(&calc));
  TMQTTPort* port = AddMqttPort();
  port->PortNumber = std::to_string(broker.Port);

  for (int qos : {0, 1}) {
    Run floor;
    {
      TBare sub(broker.Port, "bench/out", qos);
      floor = publishInto(broker.Port, sub.Messages, messages, qos, "bench/out");
    }
    print("floor: bare libmosquitto subscriber", qos, floor);
    port->Qos = qos;
    port->SubTopic = "bench/out";
    terminal.Connect();
    while (!port->Subscribed()) std::this_thread::sleep_for(1ms);
    const Run run = publishInto(broker.Port, calc.Count, messages, qos, "bench/out");
    terminal.Disconnect();
    print("MQTT port into the channel table", qos, run);
    std::printf("  port / floor: %.2f\n", run.perSecond / floor.perSecond);
  }

  // The send side, as the transmit thread calls it: one message per command, and the batch
  // option, where the port's network thread sends what gathered each send tick.
  for (int qos : {0, 1}) {
    port->Qos = qos;
    port->PubTopic = "bench/in";
    for (bool batch : {false, true}) {
      port->Batch = batch;
      TBare sub(broker.Port, "bench/in", qos);
      terminal.Connect();
      const auto t0 = Clock::now();
      for (long i = 0; i < messages; ++i) port->Send(command(i));
      const double secs = waitCount(sub.Commands, messages, t0);
      terminal.Disconnect();
      const Run r{sub.Commands / secs, messages - sub.Commands};
      print(batch ? "send: batch, one message per send tick" : "send: one message per command", qos,
            r);
      if (batch)
        std::printf("  %ld messages for %ld commands\n", sub.Messages.load(), sub.Commands.load());
    }
  }
  port->Batch = false;

  // The outbox at its bound, while the broker is away: its memory as the process sees it.
  {
    port->Qos = 1;
    port->PubTopic = "bench/outbox";
    terminal.Connect();
    broker.Kill();
    while (port->LinkUp()) std::this_thread::sleep_for(1ms);
    const size_t before = heapBytes();
    for (size_t i = 0; i < TMQTTPort::OutboxMaxCommands; ++i) port->Send(command(long(i)));
    const size_t heap = heapBytes() - before;
    std::printf(
        "outbox at its bound: %zu commands, %.1f MiB counted (bound %.0f MiB), heap %.1f "
        "MiB, %.0f bytes per command\n",
        port->OutboxCommands(), port->OutboxBytes() / 1048576.0,
        TMQTTPort::OutboxMaxBytes / 1048576.0, heap / 1048576.0,
        double(heap) / double(TMQTTPort::OutboxMaxCommands));
    terminal.Disconnect();
    if (!broker.Start()) return 1;
  }

  // Outages: how soon after the broker is back the port is, and whether what it sent
  // meanwhile arrives in order. Floor: 2 s, whatever the length of the outage.
  for (int outage : {5, 40}) {
    if (outage > outageLimit) continue;
    port->Qos = 1;
    port->PubTopic = "bench/outage";
    mqtttest::Client reader(broker.Port, {}, {}, "bench-reader-" + std::to_string(outage));
    if (!reader.Subscribe("bench/outage", 1)) return 1;
    terminal.Connect();
    while (!port->Subscribed()) std::this_thread::sleep_for(1ms);
    broker.Stop();
    while (port->LinkUp()) std::this_thread::sleep_for(1ms);
    const auto down = Clock::now();
    long sent = 0;
    while (Clock::now() - down < std::chrono::seconds(outage)) {
      port->Send(command(sent++));
      std::this_thread::sleep_for(10ms);
    }
    if (!broker.Start()) return 1;
    const auto back = Clock::now();
    while (!port->LinkUp()) std::this_thread::sleep_for(1ms);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - back).count();
    // The reader's session survived on the broker; it gets what the port kept meanwhile.
    mqtttest::Client::WaitFor([&] { return reader.Count("bench/outage") >= size_t(sent); }, 30s);
    const auto got = reader.Payloads("bench/outage");
    bool inOrder = got.size() == size_t(sent);
    for (size_t i = 0; inOrder && i < got.size(); ++i) inOrder = got[i] == command(long(i));
    std::printf(
        "outage %2d s: back %.0f ms after the broker (floor 2000 ms); %ld commands sent "
        "meanwhile, %zu arrived, %s; lost %llu\n",
        outage, ms, sent, got.size(), inOrder ? "in order" : "NOT IN ORDER",
        static_cast<unsigned long long>(port->Stats().SendLosses));
    terminal.Disconnect();
  }
  TMXPort::DestroyAll();
  return 0;
}
