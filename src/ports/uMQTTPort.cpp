#include "uMQTTPort.h"
#include "uPortClass.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "uPortTrace.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int KeepAliveSeconds = 20;
constexpr int LoopTimeoutMs = 100;  // how soon the network thread sees a stop request
constexpr auto FirstRetry = 1s;
constexpr auto LongestRetry = 30s;

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// Valid UTF-8 without control characters other than tab, CR and LF.
bool isText(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127) return false;
      ++i;
      continue;
    }
    size_t more = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= s.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and beyond the last code point are no text.
    static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A number as a board writes it: sign, digits with a point or a comma, an exponent.
bool readsAsNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

// Made only of what numbers are made of, with a digit among it: meant as a number.
bool meantAsNumber(std::string_view s) {
  bool digit = false;
  for (char c : s) {
    if (isDigit(c)) {
      digit = true;
      continue;
    }
    if (c != '+' && c != '-' && c != '.' && c != ',' && c != 'e' && c != 'E') return false;
  }
  return digit;
}

std::string errnoText(int e) {
  return std::error_code(e, std::system_category()).message();
}

}  // namespace

// The libmosquitto client of one connection, and its network thread. Made and handshaken by
// the port's Connect in the main thread; from Start on the network thread alone runs the
// client's loop, and with it every callback. Publish comes from other threads through the
// client's own locks.
class TMQTTClient {
 public:
  TMQTTPort* Port;
  mosquitto* Mosq = nullptr;
  // The port's settings as they were at Connect, so no thread reads fields the main thread
  // may edit.
  std::string Host;
  int PortNumber = 1883;
  std::string Address;  // "host:port", for the texts
  TMQTTMode Mode = TMQTTMode::Commands;
  std::string SubTopic;
  std::string PubTopic;
  int Qos = 1;
  bool Retain = false;

  explicit TMQTTClient(TMQTTPort* port) : Port(port) {}
  ~TMQTTClient() { Close(); }
  TMQTTClient(const TMQTTClient&) = delete;
  TMQTTClient& operator=(const TMQTTClient&) = delete;

  // Main thread: makes the client and waits for the broker's answer.
  TConnectError Open(const TMQTTPort& p);
  void Start() {
    if (!Worker.joinable()) Worker = std::thread([this] { Execute(); });
  }
  // Any thread.
  void Terminate() {
    {
      std::lock_guard l(WaitLock);
      Terminating.store(true, std::memory_order_release);
    }
    Wake.notify_all();
  }
  bool Terminated() const { return Terminating.load(std::memory_order_acquire); }
  // Main thread: ends the network thread, then leaves the broker and frees the client.
  void Close();

  std::atomic<bool> Subscribed{false};  // the network thread sets it, anyone reads

  int Publish(const std::string& topic, std::string_view payload) {
    return mosquitto_publish(Mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), Qos, Retain);
  }

 private:
  void Execute();
  TConnectError Handshake(bool again);
  bool Reconnect();
  void Subscribe();
  bool WaitForStop(std::chrono::milliseconds time) {
    std::unique_lock l(WaitLock);
    return Wake.wait_for(l, time, [this] { return Terminated(); });
  }
  TConnectError LoopError(int rc, int err);

  static void OnConnect(mosquitto*, void* self, int rc) {
    static_cast<TMQTTClient*>(self)->ConnAck = rc;
  }
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    static_cast<TMQTTClient*>(self)->Subscribed.store(true, std::memory_order_release);
  }
  static void OnDisconnect(mosquitto*, void* self, int rc) {
    if (rc != 0) static_cast<TMQTTClient*>(self)->Dropped = true;
  }
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* c = static_cast<TMQTTClient*>(self);
    c->Port->ReceiveMessage(m->topic ? std::string_view(m->topic) : std::string_view(),
                            std::string_view(static_cast<const char*>(m->payload),
                                             m->payload ? static_cast<size_t>(m->payloadlen) : 0));
  }
  // The library's own error lines carry what the TLS layer said. Never the password: the
  // library does not log it.
  static void OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || !text) return;
    auto* c = static_cast<TMQTTClient*>(self);
    std::lock_guard l(c->LogLock);
    if (!c->FirstError.empty()) return;
    std::string_view t(text);
    if (t.starts_with("OpenSSL Error")) {
      if (const size_t colon = t.find(": "); colon != std::string_view::npos)
        t.remove_prefix(colon + 2);
    }
    c->FirstError.assign(t);
  }
  std::string TakeFirstError() {
    std::lock_guard l(LogLock);
    std::string e;
    e.swap(FirstError);
    return e;
  }

  // Written by the callbacks, on the thread that runs the loop.
  int ConnAck = -1;  // -1: no answer yet
  bool Dropped = false;
  std::mutex LogLock;  // guards FirstError: the library may log from a publishing thread
  std::string FirstError;

  std::atomic<bool> Terminating{false};
  std::mutex WaitLock;
  std::condition_variable Wake;
  std::thread Worker;
};

TConnectError TMQTTClient::LoopError(int rc, int err) {
  switch (rc) {
    case MOSQ_ERR_EAI:
      return {TConnectFault::HostNotFound, Host, {}};
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE: {
      std::string why = TakeFirstError();
      return {TConnectFault::TlsFailed, Address, why.empty() ? mosquitto_strerror(rc) : why};
    }
    case MOSQ_ERR_ERRNO:
      return {TConnectFault::NoAnswer, Address, errnoText(err)};
    default: {
      std::string why = TakeFirstError();
      return {TConnectFault::NoAnswer, Address, why.empty() ? mosquitto_strerror(rc) : why};
    }
  }
}

TConnectError TMQTTClient::Handshake(bool again) {
  ConnAck = -1;
  Dropped = false;
  TakeFirstError();
  errno = 0;
  int rc = again ? mosquitto_reconnect_async(Mosq)
                 : mosquitto_connect_async(Mosq, Host.c_str(), PortNumber, KeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) return LoopError(rc, errno);
  const auto deadline = Clock::now() + std::chrono::milliseconds(TMQTTPort::ConnectWaitMs);
  while (ConnAck < 0) {
    if (Terminated()) return {TConnectFault::Other, "stop", {}};
    errno = 0;
    rc = mosquitto_loop(Mosq, 50, 1);
    const int err = errno;
    if (ConnAck >= 0) break;
    if (rc != MOSQ_ERR_SUCCESS) return LoopError(rc, err);
    if (Clock::now() > deadline) return {TConnectFault::NoAnswer, Address, {}};
  }
  if (ConnAck == 0) return {};
  return {TConnectFault::BrokerRefused, Address, mosquitto_connack_string(ConnAck)};
}

TConnectError TMQTTClient::Open(const TMQTTPort& p) {
  initLibrary();
  Mosq = mosquitto_new(p.ClientId.empty() ? nullptr : p.ClientId.c_str(), true, this);
  if (!Mosq) return {TConnectFault::Other, errnoText(errno), {}};
  mosquitto_threaded_set(Mosq, true);
  mosquitto_int_option(Mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(Mosq, &OnConnect);
  mosquitto_disconnect_callback_set(Mosq, &OnDisconnect);
  mosquitto_message_callback_set(Mosq, &OnMessage);
  mosquitto_subscribe_callback_set(Mosq, &OnSubscribe);
  mosquitto_log_callback_set(Mosq, &OnLog);
  if (!p.User.empty() && mosquitto_username_pw_set(
                             Mosq, p.User.c_str(),
                             p.Password.empty() ? nullptr : p.Password.c_str()) != MOSQ_ERR_SUCCESS)
    return {TConnectFault::Other, "user name", {}};
  if (p.Tls) {
    int rc = MOSQ_ERR_SUCCESS;
    if (p.CaFile.empty()) {
      mosquitto_int_option(Mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
      rc = mosquitto_tls_set(Mosq, p.CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) return {TConnectFault::TlsFailed, Address, p.CaFile};
  }
  return Handshake(false);
}

void TMQTTClient::Close() {
  Terminate();
  if (Worker.joinable()) Worker.join();
  if (!Mosq) return;
  mosquitto_disconnect(Mosq);
  mosquitto_destroy(Mosq);
  Mosq = nullptr;
}

void TMQTTClient::Subscribe() {
  Subscribed.store(false, std::memory_order_release);
  const std::string topic = Mode == TMQTTMode::Values ? SubTopic + "/+" : SubTopic;
  const int rc = mosquitto_subscribe(Mosq, nullptr, topic.c_str(), Qos);
  if (rc != MOSQ_ERR_SUCCESS)
    qCDebug(lcPorts) << "MQTT: Abonnement fehlgeschlagen" << topic.c_str()
                     << mosquitto_strerror(rc);
}

void TMQTTClient::Execute() {
  qCDebug(lcPorts) << "Thread started";
  Subscribe();
  while (!Terminated()) {
    const int rc = mosquitto_loop(Mosq, LoopTimeoutMs, 1);
    if (rc == MOSQ_ERR_SUCCESS && !Dropped) continue;
    if (Terminated()) break;
    Port->LineLost({TConnectFault::LineLost, Address, {}});
    if (!Reconnect()) break;
  }
  qCDebug(lcPorts) << "Thread ended";
}

bool TMQTTClient::Reconnect() {
  std::chrono::milliseconds delay = FirstRetry;
  while (!WaitForStop(delay)) {
    Port->SetLinkState(TLinkState::Reconnecting);
    TConnectError err = Handshake(true);
    if (!err.Failed()) {
      Port->LineBack();
      Subscribe();
      return true;
    }
    if (Terminated()) return false;
    Port->SetConnectError(std::move(err));
    Port->SetLinkState(TLinkState::Lost);
    delay = std::min<std::chrono::milliseconds>(delay * 2, LongestRetry);
  }
  return false;
}

// --- TMQTTPort ---

TMQTTPort::TMQTTPort() : ClientId(NewClientId()) {
  MXFileLoadSet = FileLoadSet;
  CreatePortBox();
}

TMQTTPort::~TMQTTPort() {
  TMQTTPort::Disconnect();
}

std::string TMQTTPort::NewClientId() {
  std::random_device rd;
  std::uniform_int_distribution<int> hex(0, 15);
  std::string id = "telorin-";
  for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[hex(rd)];
  return id;
}

void TMQTTPort::Connect() {
  if (Connected) {
    qCDebug(lcPorts) << "MQTT: Verbindung ist bereits vorhanden";
    return;
  }
  BeginConnect();
  LossShown = false;
  auto client = std::make_unique<TMQTTClient>(this);
  client->Host = Host;
  client->Address = Host + ":" + PortNumber;
  client->Mode = Mode;
  client->SubTopic = SubTopic;
  client->PubTopic = PubTopic;
  client->Qos = std::clamp(Qos, 0, 2);
  client->Retain = Retain;
  TConnectError err;
  int number = 0;
  const bool numeric = !PortNumber.empty() && PortNumber.size() <= 5 &&
                       std::all_of(PortNumber.begin(), PortNumber.end(), isDigit);
  if (numeric) number = std::stoi(PortNumber);
  if (PasswordNeedsReentry()) {
    err = {TConnectFault::PasswordNeedsReentry, {}, {}};
  } else if (number < 1 || number > 65535) {
    err = {TConnectFault::InvalidPortNumber, PortNumber, {}};
  } else {
    client->PortNumber = number;
    err = client->Open(*this);
  }
  const bool ok = !err.Failed();
  if (ok) {
    qCDebug(lcPorts) << "MQTT: Verbindung erfolgreich" << client->Address.c_str();
  } else {
    qCDebug(lcPorts) << "MQTT: Verbindung fehlgeschlagen" << client->Address.c_str();
    SetConnectError(std::move(err));
    client.reset();
  }
  {
    std::lock_guard gate(SendGate);
    Client = std::move(client);
    Connected = ok;
  }
  TMXPort::Connect();
}

void TMQTTPort::StartThread() {
  if (Client) Client->Start();
}

void TMQTTPort::Disconnect() {
  std::unique_ptr<TMQTTClient> client;
  {
    // The flag first: a reconnect in progress gives up; a publish finishes, then the gate
    // opens.
    if (Client) Client->Terminate();
    std::lock_guard gate(SendGate);
    Connected = false;
    client = std::move(Client);
  }
  client.reset();
  SetLinkState(TLinkState::Closed);
}

bool TMQTTPort::CheckLost() {
  if (!Terminal || !Terminal->Connected) return true;
  FollowLinkMark();
  return false;
}

void TMQTTPort::LineLost(TConnectError why) {
  SetConnectError(std::move(why));
  SetLinkState(TLinkState::Lost);
  NotifyFlags.ConnLost = true;
  qCDebug(lcPorts) << "MQTT: Verbindung verloren";
}

void TMQTTPort::LineBack() {
  Counters.Reconnects.fetch_add(1, std::memory_order_relaxed);
  SetConnectError({});
  SetLinkState(TLinkState::Connected);
  qCDebug(lcPorts) << "MQTT: Verbindung wiederhergestellt";
}

void TMQTTPort::Send(std::string_view text) {
  std::lock_guard gate(SendGate);
  if (!Connected || !Client) return;
  TMQTTClient& c = *Client;
  if (c.Mode == TMQTTMode::Commands) {
    CountSent(text.size(), c.Publish(c.PubTopic, text) == MOSQ_ERR_SUCCESS);
    return;
  }
  int channel = 0;
  std::string payload;
  if (!CommandValue(text, channel, payload)) {
    CountSendLoss(1);
    return;
  }
  CountSent(text.size(),
            c.Publish(c.PubTopic + "/" + std::to_string(channel), payload) == MOSQ_ERR_SUCCESS);
}

std::string TMQTTPort::Description() const {
  return "MQTT " + Host + ":" + PortNumber;
}

bool TMQTTPort::Subscribed() const {
  return Client && Client->Subscribed.load(std::memory_order_acquire);
}

bool TMQTTPort::Unencrypted() const {
  return !Tls && !isLoopback(Host);
}

void TMQTTPort::ReceiveMessage(std::string_view topic, std::string_view payload) {
  if (payload.size() > MaxPayload || !isText(payload)) {
    Counters.BytesIn.Add(payload.size());
    Counters.Count(TCommandResult::BadFormat);
    return;
  }
  if (Mode == TMQTTMode::Commands) {
    ReceivePacket(payload.data(), payload.size());
  } else {
    const size_t slash = topic.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? topic : topic.substr(slash + 1);
    TCommandResult why = TCommandResult::BadFormat;
    std::string command;
    if (!last.empty() && std::all_of(last.begin(), last.end(), isDigit)) {
      if (last.size() > 3) {
        why = TCommandResult::OutOfRange;
      } else {
        command = ValueCommand(std::stoi(std::string(last)), payload, why);
      }
    }
    if (command.empty()) {
      Counters.BytesIn.Add(payload.size());
      Counters.Count(why);
      return;
    }
    ReceivePacket(command.data(), command.size());
  }
  if (TerminalPort && Terminal) Terminal->TermFeed.RxChars.Put('|');
}

TMQTTPort* AddMqttPort() {
  return new TMQTTPort;
}

std::string ValueCommand(int channel, std::string_view payload, TCommandResult& why) {
  why = TCommandResult::BadFormat;
  if (channel < 0 || channel >= ChannelCount) {
    why = TCommandResult::OutOfRange;
    return {};
  }
  if (!isText(payload)) return {};
  std::string command = "#" + std::to_string(channel);
  const std::string_view number = trimmed(payload);
  if (readsAsNumber(number)) {
    command += 'F';
    for (char c : number) command += c == ',' ? '.' : c;
  } else if (meantAsNumber(number)) {
    return {};  // "1.2.3", "1e", "--4": no number, and no text either
  } else {
    // The command protocol cannot carry these in a text, and the framer drops control
    // characters.
    for (char c : payload)
      if (c == '#' || c == ';' || static_cast<unsigned char>(c) < 32) return {};
    command += 'S';
    command += payload;
  }
  command += ';';
  if (command.size() > static_cast<size_t>(MaxCommandLength)) return {};
  why = TCommandResult::Accepted;
  return command;
}

bool CommandValue(std::string_view command, int& channel, std::string& payload) {
  if (command.size() < 4 || command.front() != '#' || command.back() != ';') return false;
  size_t i = 1;
  channel = 0;
  while (i < command.size() && i <= 3 && isDigit(command[i]))
    channel = channel * 10 + (command[i++] - '0');
  if (i == 1 || i >= command.size() - 1) return false;
  const char type = command[i];
  if (type != 'F' && type != 'S') return false;
  payload.assign(command.substr(i + 1, command.size() - i - 2));
  if (type == 'F') std::replace(payload.begin(), payload.end(), ',', '.');
  return true;
}

// ---------------------------------------------------------------------------------------------
// Described once: file keys and page rows

PORT_KIND_UNIT(uMQTTPort, TMQTTPort, TPortKind::Mqtt, "MXMQTTPORT", AddMqttPort)

void TMQTTPort::Describe(TPortDescriber<TMQTTPort>& d) {
  using P = TMQTTPort;
  d.Disabled();
  const TPortAccess host =
      d.String("host", &P::Host, [](P& p, const std::string& v) { p.Host = v; });
  const TPortAccess port =
      d.String("port", &P::PortNumber, [](P& p, const std::string& v) { p.PortNumber = v; });
  // An empty id keeps the one the port made, so it stays the same from run to run; that is
  // the port's own choice, no value a load report names.
  const TPortAccess clientId = d.String("clientId", &P::ClientId, [](P& p, const std::string& v) {
    if (!v.empty()) p.ClientId = v;
  });
  d.ObjectChooses();
  const TPortAccess user =
      d.String("user", &P::User, [](P& p, const std::string& v) { p.User = v; });
  const TPortAccess password = d.Password("password");
  const TPortAccess tls = d.Bool("tls", &P::Tls, [](P& p, bool v) { p.Tls = v; });
  const TPortAccess caFile =
      d.FileName("caFile", &P::CaFile, [](P& p, const std::string& v) { p.CaFile = v; });
  const TPortAccess mode = d.Enum(
      "mode", {"commands", "values"}, [](const P& p) { return static_cast<int>(p.Mode); },
      [](P& p, int v) { p.Mode = static_cast<TMQTTMode>(v); });
  const TPortAccess subTopic =
      d.String("subTopic", &P::SubTopic, [](P& p, const std::string& v) { p.SubTopic = v; });
  const TPortAccess pubTopic =
      d.String("pubTopic", &P::PubTopic, [](P& p, const std::string& v) { p.PubTopic = v; });
  const TPortAccess qos = d.Integer("qos", &P::Qos, [](P& p, int32_t v) {
    if (v >= 0 && v <= 2) p.Qos = v;
  });
  const TPortAccess retain = d.Bool("retain", &P::Retain, [](P& p, bool v) { p.Retain = v; });
  const TPortAccess bridge = d.Bool("bridge", &P::Bridge, [](P& p, bool v) { p.Bridge = v; });
  d.Filter();
  if (!d.PagePass()) return;

  d.Page(QT_TRANSLATE_NOOP("TInterfaceSheet", "MQTT Broker"),
         QT_TRANSLATE_NOOP("TInterfaceSheet", "Nachrichten"));
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Broker"), host);
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Port"), port);
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Client-ID"), clientId);
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Benutzer"), user).Trim = false;
  d.Row(TPortRowKind::Password, QT_TRANSLATE_NOOP("TInterfaceSheet", "Passwort"), password);
  d.Row(TPortRowKind::Check, QT_TRANSLATE_NOOP("TInterfaceSheet", "TLS (verschlüsselt)"), tls);
  TPortRow& ca =
      d.Row(TPortRowKind::File, QT_TRANSLATE_NOOP("TInterfaceSheet", "CA-Datei"), caFile);
  ca.Placeholder = QT_TRANSLATE_NOOP("TInterfaceSheet", "Zertifikate des Systems");
  ca.Filter = QT_TRANSLATE_NOOP("TInterfaceSheet", "Zertifikate (*.crt *.pem)");
  TPortRow& m = d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "Modus"), mode);
  m.Items = {QT_TRANSLATE_NOOP("TInterfaceSheet", "Befehle"),
             QT_TRANSLATE_NOOP("TInterfaceSheet", "Werte je Kanal")};
  m.Side = true;
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Empfangen"), subTopic).Side =
      true;
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Senden"), pubTopic).Side = true;
  TPortRow& q = d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "QoS"), qos);
  q.Items = {"0", "1", "2"};
  q.Side = true;
  d.Row(TPortRowKind::Check, QT_TRANSLATE_NOOP("TInterfaceSheet", "Gesendetes behalten (retain)"),
        retain)
      .Side = true;
  d.Row(TPortRowKind::Check, QT_TRANSLATE_NOOP("TInterfaceSheet", "Als Brücke weiterleiten"),
        bridge)
      .Side = true;
  d.Row(TPortRowKind::Note,
        QT_TRANSLATE_NOOP("TInterfaceSheet",
                          "Befehle: jede Nachricht trägt Befehle wie ein UDP-Datagramm. Werte je "
                          "Kanal: Thema/<n> setzt Kanal n (Zahl oder Text)."))
      .Side = true;
}
