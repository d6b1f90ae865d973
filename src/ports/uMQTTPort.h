#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "uMXPorts.h"
#include "uPortPassword.h"

template <class T>
class TPortDescriber;

class TMQTTClient;

// What a message means. Commands: its payload is one packet of commands, framed like one
// UDP datagram. Values: a message on "<SubTopic>/<n>" sets channel n to its payload.
enum class TMQTTMode { Commands, Values };

// A port that exchanges commands with boards and other panels through an MQTT broker. It
// subscribes to SubTopic and publishes what the panel sends to PubTopic (in the values mode
// each command to "<PubTopic>/<n>"; in the commands mode one message per command, or with
// Batch the commands one send tick hands over framed together in one message).
//
// Host lists one broker or several, comma separated, each a name or name:port; the port
// takes the first that answers and moves to the next one when its line is lost. At QoS 1
// and 2 the port keeps a persistent session (KeepSession), so the broker keeps its
// subscription and queues for it while it is away; while the line is lost what the panel
// sends waits in an outbox of at most OutboxMaxCommands commands or OutboxMaxBytes bytes,
// and goes out in order once the line is back; beyond that bound commands count as lost.
// With StatusOn the port publishes a retained "online" on its status topic on every
// connect, leaves a retained "offline" as its will, and publishes "offline" when it stops.
//
// Threads: Connect, Disconnect, StartThread and the fields in the main thread while the port
// is not connected. Connect runs the broker's handshake itself, bounded by ConnectWaitMs, and
// no other thread touches the client until StartThread starts the network thread; from then
// on only that thread reads the socket: it delivers messages through the port's one counted
// receive path, and while the run lasts it reconnects by itself after a loss, at once to the
// next broker of a list, else once a second (RetryInterval), however long the outage. Send
// and EndBatch run in the transmit thread and in the receive threads of bridged ports; they
// publish through the client's own locks, under SendGate, so Disconnect never frees the
// client under them, and under the client's outbox lock, which keeps the order of what goes
// out against the network thread emptying the outbox or sending a batch.
class TMQTTPort : public TMXPort, public TPortPassword {
 public:
  std::string Host = "127.0.0.1";
  std::string PortNumber = "1883";  // text as typed; checked on Connect
  std::string ClientId;             // made by the constructor, kept from run to run
  std::string User;
  bool Tls = false;
  std::string CaFile;  // empty: the system's certificates
  TMQTTMode Mode = TMQTTMode::Commands;
  std::string SubTopic = "telorin/board/out";
  std::string PubTopic = "telorin/board/in";
  int Qos = 1;
  bool Retain = false;
  bool Bridge = false;
  // QoS 1 and 2: a persistent session (clean start off) under the client id. QoS 0 always
  // starts clean.
  bool KeepSession = true;
  // The availability messages on the status topic; an empty StatusTopic is PubTopic +
  // "/status".
  bool StatusOn = true;
  std::string StatusTopic;
  // Commands mode: what one send tick hands over goes out as one message.
  bool Batch = false;

  // The longest payload taken; a longer one is rejected (counted as a format fault).
  static constexpr size_t MaxPayload = 65507;
  // How long Connect waits for the broker's answer before it gives up.
  static constexpr int ConnectWaitMs = 3000;
  // Between two tries to get a lost line back, whatever the length of the outage.
  static constexpr int RetryIntervalMs = 1000;
  // The outbox's bound while the line is lost (QoS 1 and 2): whichever comes first.
  static constexpr size_t OutboxMaxCommands = 100000;
  static constexpr size_t OutboxMaxBytes = size_t(16) << 20;
  // The longest topic MQTT can carry, in bytes.
  static constexpr size_t MaxTopic = 65535;
  // Batch: how often the network thread sends what was gathered (the transmit thread's tick).
  static constexpr int BatchTickMs = 10;

  // The kind's project-file section; every new port refers to it. Set at start-up.
  static inline TFLSet* FileLoadSet = nullptr;
  // Its file keys and its page rows (uPortClass.h).
  static void Describe(TPortDescriber<TMQTTPort>& d);

  TMQTTPort();
  ~TMQTTPort() override;

  void Connect() override;
  // Stops the network thread, then leaves the broker and frees the client.
  void Disconnect() override;
  void StartThread() override;
  // Shows the mark of a lost or regained line; false unless the terminal is disconnected.
  bool CheckLost() override;
  void Send(std::string_view text) override;
  std::string Description() const override;
  TPortKind Kind() const override { return TPortKind::Mqtt; }
  bool Bridges() const override { return Bridge; }
  bool HoldsWhileLost() const override { return Holding.load(std::memory_order_acquire); }
  // "host:port" of the broker in use, when Host names several.
  std::string LinkPeer() const override;
  void EndBatch() override;

  // The status topic in use: empty when StatusOn is off.
  std::string StatusTopicInUse() const;
  // The id the port gives the broker: ClientId, or when that is empty one made from this
  // computer, this user and the port's broker and topics, the same on every run.
  std::string ClientIdInUse() const;
  // Any thread. Commands waiting in the outbox now, and their bytes as held in memory.
  size_t OutboxCommands() const;
  size_t OutboxBytes() const;

  // Any thread. Whether the broker confirmed the port's subscription on the current line;
  // messages published before that do not reach the port (retained ones aside).
  bool Subscribed() const;

  // Whether the connection would go unencrypted to another computer.
  bool Unencrypted() const;

  // One received message. The network thread; tests and the fuzzer call it directly, and
  // then own the receive side themselves. In the values mode a topic ending in "/status" is
  // another port's availability: neither a value nor a fault. What it refuses it counts
  // under its reason and logs (telorin.ports, at most one line a second).
  void ReceiveMessage(std::string_view topic, std::string_view payload);

  // A new client id: "telorin-" and 16 random hex digits.
  static std::string NewClientId();

 private:
  friend class TMQTTClient;
  void LineLost(TConnectError why);
  void LineBack();
  // Messages that went out (or not) with the commands they carry. Under the client's lock.
  void CountOut(size_t bytes, uint32_t commands, bool ok);
  // The network thread: a values-mode message refused, logged at most once a second.
  void Refused(std::string_view topic);

  std::unique_ptr<TMQTTClient> Client;  // replaced only under SendGate
  mutable std::mutex SendGate;
  std::atomic<bool> Holding{false};  // set by Connect: QoS 1 or 2
  // The network thread: texts it refused since it last logged, and when that was.
  uint64_t RefusedUnlogged = 0;
  int64_t RefusedLoggedMs = -1;
};

// One broker of a host list.
struct TMQTTBroker {
  std::string Host;
  int Port = 0;
  std::string Address() const;  // "host:port", "[v6]:port"
};

// The brokers a host list names, in order: comma separated, each a name, name:port,
// [v6-address]:port or a bare v6 address; a name without a port takes defaultPort (0: the
// entry is refused). False with the entry that is none of these in `bad`.
bool ParseBrokers(std::string_view hosts, int defaultPort, std::vector<TMQTTBroker>& out,
                  std::string& bad);

// Whether a topic can be used, and why not. `subscribe`: a filter, where whole-level
// wildcards may stand (not when levelAppended, the values mode, where "/+" follows);
// otherwise a topic published to, where none may. `appended`: the bytes the port adds to it.
TConnectFault CheckTopic(std::string_view topic, bool subscribe, bool levelAppended,
                         size_t appended);

// The reasons the port says in the language, from what the library reports: an errno of its
// socket, a broker's refusal code (MQTT 3.1.1), the TLS layer's words. None when unknown.
TConnectReason ErrnoReason(int e);
TConnectReason ConnackReason(int code);
TConnectReason TlsReason(std::string_view words);

TMQTTPort* AddMqttPort();

// What a values-mode payload makes: the command "#<n>F<number>;" or "#<n>S<text>;". A number
// may be framed by blanks and a line end; a text loses one trailing line end. Empty, with the
// reason, for a payload that is not text, a malformed number, a text holding "#", ";" or a
// control character, or one too long for a command (a text of at most 251 bytes fits).
std::string ValueCommand(int channel, std::string_view payload, TCommandResult& why);
// The command text as a values-mode message: the channel, and the payload (numbers with a
// point). False for a text that is not a command.
bool CommandValue(std::string_view command, int& channel, std::string& payload);
