#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
// to "<PubTopic>/<n>", one message per command either way).
//
// Threads: Connect, Disconnect, StartThread and the fields in the main thread while the port
// is not connected. Connect runs the broker's handshake itself, bounded by ConnectWaitMs, and
// no other thread touches the client until StartThread starts the network thread; from then
// on only that thread reads the socket: it delivers messages through the port's one counted
// receive path, and while the run lasts it reconnects by itself after a loss, waiting 1 s,
// then twice as long each time up to 30 s. Send runs in the transmit thread and in the
// receive threads of bridged ports; it publishes through the client's own locks, and under
// SendGate, so Disconnect never frees the client under it.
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

  // The longest payload taken; a longer one is rejected (counted as a format fault).
  static constexpr size_t MaxPayload = 65507;
  // How long Connect waits for the broker's answer before it gives up.
  static constexpr int ConnectWaitMs = 3000;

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

  // Any thread. Whether the broker confirmed the port's subscription on the current line;
  // messages published before that do not reach the port (retained ones aside).
  bool Subscribed() const;

  // Whether the connection would go unencrypted to another computer.
  bool Unencrypted() const;

  // One received message. The network thread; tests and the fuzzer call it directly, and
  // then own the receive side themselves.
  void ReceiveMessage(std::string_view topic, std::string_view payload);

  // A new client id: "telorin-" and 16 random hex digits.
  static std::string NewClientId();

 private:
  friend class TMQTTClient;
  void LineLost(TConnectError why);
  void LineBack();

  std::unique_ptr<TMQTTClient> Client;  // replaced only under SendGate
  std::mutex SendGate;
};

TMQTTPort* AddMqttPort();

// What a values-mode payload makes: the command "#<n>F<number>;" or "#<n>S<text>;". Empty,
// with the reason, for a payload that is not text, a malformed number, or one too long for a
// command.
std::string ValueCommand(int channel, std::string_view payload, TCommandResult& why);
// The command text as a values-mode message: the channel, and the payload (numbers with a
// point). False for a text that is not a command.
bool CommandValue(std::string_view command, int& channel, std::string& payload);
