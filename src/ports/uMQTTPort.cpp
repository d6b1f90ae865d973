#include "uMQTTPort.h"
#include "uPortClass.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "uCommandFramer.h"
#include "uPortTrace.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int KeepAliveSeconds = 20;
constexpr int LoopTimeoutMs = 100;  // how soon the network thread sees a stop request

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

TConnectReason ErrnoReason(int e) {
  switch (e) {
    case ECONNREFUSED:
      return TConnectReason::ConnectionRefused;
    case ECONNRESET:
    case EPIPE:
      return TConnectReason::ConnectionLost;
    case EHOSTUNREACH:
    case ENETUNREACH:
      return TConnectReason::HostUnreachable;
    case ETIMEDOUT:
      return TConnectReason::TimedOut;
    case ENOMEM:
      return TConnectReason::OutOfMemory;
    default:
      return TConnectReason::None;
  }
}

TConnectReason ConnackReason(int code) {
  switch (code) {
    case 1:
      return TConnectReason::RefusedProtocolVersion;
    case 2:
      return TConnectReason::RefusedIdentifier;
    case 3:
      return TConnectReason::RefusedUnavailable;
    case 4:
      return TConnectReason::RefusedBadLogin;
    case 5:
      return TConnectReason::RefusedNotAuthorised;
    default:
      return TConnectReason::None;
  }
}

TConnectReason TlsReason(std::string_view words) {
  // OpenSSL's reason strings, as its error lines end ("error:0A000086:SSL
  // routines::certificate verify failed"). A plain listener either closes at the first
  // record or answers with bytes that are no TLS record.
  if (words.find("certificate verify failed") != std::string_view::npos)
    return TConnectReason::CertificateUntrusted;
  for (std::string_view plain :
       {"wrong version number", "unexpected eof while reading", "packet length too long",
        "record layer failure", "unknown protocol"})
    if (words.find(plain) != std::string_view::npos) return TConnectReason::NotTls;
  return TConnectReason::None;
}

namespace {

// The topic as a fault text shows it: long ones cut.
std::string shownTopic(std::string_view topic) {
  constexpr size_t shown = 60;
  if (topic.size() <= shown) return std::string(topic);
  size_t cut = shown;
  while (cut > 0 && (static_cast<unsigned char>(topic[cut]) & 0xC0) == 0x80) --cut;
  return std::string(topic.substr(0, cut)) + "…";
}

// FNV-1a, for an id that is the same on every run.
uint64_t fnv(std::string_view s, uint64_t h = 14695981039346656037ull) {
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string machineName() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(file);
    std::string id;
    if (in >> id && !id.empty()) return id;
  }
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

}  // namespace

std::string TMQTTBroker::Address() const {
  if (Host.find(':') != std::string::npos) return "[" + Host + "]:" + std::to_string(Port);
  return Host + ":" + std::to_string(Port);
}

bool ParseBrokers(std::string_view hosts, int defaultPort, std::vector<TMQTTBroker>& out,
                  std::string& bad) {
  out.clear();
  auto portOf = [](std::string_view t, int& port) {
    if (t.empty() || t.size() > 5 || !std::all_of(t.begin(), t.end(), isDigit)) return false;
    port = std::stoi(std::string(t));
    return port >= 1 && port <= 65535;
  };
  size_t from = 0;
  while (true) {
    const size_t comma = hosts.find(',', from);
    const std::string_view raw =
        hosts.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    std::string_view e = raw;
    while (!e.empty() && (e.front() == ' ' || e.front() == '\t')) e.remove_prefix(1);
    while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) e.remove_suffix(1);
    TMQTTBroker b;
    bool ok = !e.empty();
    if (ok && e.front() == '[') {  // [v6]:port or [v6]
      const size_t close = e.find(']');
      ok = close != std::string_view::npos && close > 1;
      if (ok) {
        b.Host.assign(e.substr(1, close - 1));
        const std::string_view rest = e.substr(close + 1);
        if (rest.empty())
          b.Port = defaultPort;
        else
          ok = rest.front() == ':' && portOf(rest.substr(1), b.Port);
      }
    } else if (ok) {
      const size_t colon = e.find(':');
      if (colon == std::string_view::npos || e.find(':', colon + 1) != std::string_view::npos) {
        b.Host.assign(e);  // a name, or a bare v6 address
        b.Port = defaultPort;
      } else {
        b.Host.assign(e.substr(0, colon));
        ok = colon > 0 && portOf(e.substr(colon + 1), b.Port);
      }
    }
    // A host name (letters, digits, ".", "-", "_") or an IPv6 address (hex digits, ":", "."
    // and a "%" zone).
    if (ok) {
      const bool v6 = b.Host.find(':') != std::string::npos;
      ok = b.Port > 0 && std::all_of(b.Host.begin(), b.Host.end(), [v6](char c) {
             const auto u = static_cast<unsigned char>(c);
             return std::isalnum(u) || c == '.' || c == '-' || c == '_' ||
                    (v6 && (c == ':' || c == '%'));
           });
    }
    if (!ok) {
      bad.assign(e.empty() ? raw : e);
      return false;
    }
    out.push_back(std::move(b));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return true;
}

TConnectFault CheckTopic(std::string_view topic, bool subscribe, bool levelAppended,
                         size_t appended) {
  if (topic.size() + appended > TMQTTPort::MaxTopic) return TConnectFault::TopicTooLong;
  bool wildcard = false;
  bool misplaced = false;
  size_t from = 0;
  while (true) {
    const size_t slash = topic.find('/', from);
    const bool last = slash == std::string_view::npos;
    const std::string_view level = topic.substr(from, last ? std::string_view::npos : slash - from);
    if (level.empty()) return TConnectFault::TopicEmptyLevel;
    if (level.find_first_of("+#") != std::string_view::npos) {
      wildcard = true;
      // A filter's wildcards fill a whole level; "#" only the last one.
      if (!(level == "+" || (level == "#" && last))) misplaced = true;
    }
    if (last) break;
    from = slash + 1;
  }
  if (wildcard && (!subscribe || (levelAppended && topic.find('#') != std::string_view::npos)))
    return TConnectFault::TopicWildcard;
  if (misplaced) return TConnectFault::TopicInvalid;
  // UTF-8 without control characters; MQTT forbids U+0000 and discourages the others.
  if (!isText(topic) || topic.find_first_of("\t\r\n") != std::string_view::npos)
    return TConnectFault::TopicInvalid;
  return TConnectFault::None;
}

// The libmosquitto client of one connection, and its network thread. Made and handshaken by
// the port's Connect in the main thread; from Start on the network thread alone runs the
// client's loop, and with it every callback. Publish comes from other threads through the
// client's own locks; the outbox lock keeps their order against the network thread.
class TMQTTClient {
 public:
  TMQTTPort* Port;
  mosquitto* Mosq = nullptr;
  // The port's settings as they were at Connect, so no thread reads fields the main thread
  // may edit.
  std::vector<TMQTTBroker> Brokers;
  std::string Id;
  bool Clean = true;
  TMQTTMode Mode = TMQTTMode::Commands;
  std::string SubTopic;
  std::string PubTopic;
  std::string StatusTopic;  // empty: no availability messages
  int Qos = 1;
  bool Retain = false;
  bool Batch = false;

  explicit TMQTTClient(TMQTTPort* port) : Port(port) {}
  ~TMQTTClient() { Close(); }
  TMQTTClient(const TMQTTClient&) = delete;
  TMQTTClient& operator=(const TMQTTClient&) = delete;

  // Main thread: makes the client and waits for the answer of the first broker that gives
  // one.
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
  // Main thread: ends the network thread; says "offline", waits a little for what is not yet
  // confirmed, leaves the broker and frees the client. What never went out counts as lost.
  void Close();

  // The sending threads, under the port's SendGate.
  void Send(std::string_view text);
  void SendGathered() {
    std::lock_guard l(OutLock);
    FlushLocked();
  }

  std::string Peer() const {
    return Brokers.empty() ? std::string() : Brokers[Current.load()].Address();
  }
  size_t QueuedCommands() const {
    std::lock_guard l(OutLock);
    return OutboxCommands;
  }
  size_t QueuedBytes() const {
    std::lock_guard l(OutLock);
    return OutboxBytes;
  }

  std::atomic<bool> Subscribed{false};  // the network thread sets it, anyone reads

 private:
  struct TQueued {
    std::string Topic;  // empty: PubTopic
    std::string Payload;
    uint32_t Commands = 1;
  };
  static constexpr size_t QueuedOverhead = sizeof(TQueued) + 16;  // the deque's share

  void Execute();
  // Makes the library's client for the session `broker` is used with; any client before it
  // goes, with its own copies of unconfirmed messages.
  TConnectError Make(size_t broker);
  std::deque<TQueued> TakeUnconfirmed();
  TConnectError Handshake(const TMQTTBroker& b);
  bool Reconnect();
  void Subscribe();
  void SayOnline();
  // The line is lost: from now on publishes wait in the outbox.
  void LineDown();
  // The line is back: the outbox goes out in order, then publishes go straight out again.
  void SendOutbox();
  bool WaitForStop(std::chrono::milliseconds time) {
    std::unique_lock l(WaitLock);
    return Wake.wait_for(l, time, [this] { return Terminated(); });
  }
  TConnectError LoopError(int rc, int err, const TMQTTBroker& b);

  // Under OutLock.
  void PublishOrQueue(const std::string& topic, std::string_view payload, uint32_t commands);
  // `commands`: 0 for the port's own status messages.
  bool PublishNow(const std::string& topic, std::string_view payload, bool retain,
                  uint32_t commands);
  void FlushLocked();
  void Queue(std::string topic, std::string_view payload, uint32_t commands);

  static void OnConnect(mosquitto*, void* self, int rc) {
    static_cast<TMQTTClient*>(self)->ConnAck = rc;
  }
  static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    static_cast<TMQTTClient*>(self)->Subscribed.store(true, std::memory_order_release);
  }
  static void OnPublish(mosquitto*, void* self, int mid) {
    auto* c = static_cast<TMQTTClient*>(self);
    c->Confirmed.fetch_add(1, std::memory_order_relaxed);
    if (c->Qos == 0 || c->Brokers.size() < 2) return;
    std::lock_guard l(c->InflightLock);
    const auto it = c->SeqOfMid.find(mid);
    if (it == c->SeqOfMid.end()) {
      c->EarlyAcks.insert(mid);  // confirmed before its publisher could note it
      return;
    }
    c->Unconfirmed.erase(it->second);
    c->SeqOfMid.erase(it);
  }
  static void OnDisconnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<TMQTTClient*>(self);
    c->Online = false;
    if (rc != 0) c->Dropped = true;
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
  bool Online = false;
  std::mutex LogLock;  // guards FirstError: the library may log from a publishing thread
  std::string FirstError;
  std::atomic<size_t> Current{0};  // the broker in use; the network thread writes

  // QoS 1 and 2: messages handed to the library, and those the broker confirmed.
  std::atomic<uint64_t> Handed{0};
  std::atomic<uint64_t> Confirmed{0};

  mutable std::mutex OutLock;  // guards what follows, and the order of publishes
  bool Up = true;              // false while the line is lost: publishes wait
  std::deque<TQueued> Outbox;
  size_t OutboxCommands = 0;
  size_t OutboxBytes = 0;
  std::string Gathered;  // Batch: the commands of the current send tick
  uint32_t GatheredCommands = 0;

  // With several brokers: what the current session has not had confirmed, by publishing
  // order, and what a move carried over to the next one. The network thread and publishers.
  std::mutex InflightLock;
  uint64_t NextSeq = 0;
  std::map<uint64_t, TQueued> Unconfirmed;
  std::unordered_map<int, uint64_t> SeqOfMid;
  std::unordered_set<int> EarlyAcks;
  std::deque<TQueued> Carried;  // network thread; under OutLock when sent
  size_t MadeFor = 0;           // the session the library's client was made for
  // Copies of the login settings, so the network thread can make a client anew.
  std::string User;
  std::string Password;
  bool Tls = false;
  std::string CaFile;

  std::atomic<bool> Terminating{false};
  std::mutex WaitLock;
  std::condition_variable Wake;
  std::thread Worker;
};

TConnectError TMQTTClient::LoopError(int rc, int err, const TMQTTBroker& b) {
  switch (rc) {
    case MOSQ_ERR_EAI:
      return {TConnectFault::HostNotFound, b.Host, {}};
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE: {
      std::string why = TakeFirstError();
      TConnectError e{TConnectFault::TlsFailed, b.Address(),
                      why.empty() ? mosquitto_strerror(rc) : why};
      e.Reason = TlsReason(e.Arg2);
      if (e.Reason == TConnectReason::None && rc == MOSQ_ERR_TLS_HANDSHAKE)
        e.Reason = TConnectReason::TlsHandshake;
      if (e.Reason == TConnectReason::NotTls) e.Hint = TConnectHint::BrokerHasNoTls;
      if (e.Reason == TConnectReason::CertificateUntrusted)
        e.Hint = CaFile.empty() ? TConnectHint::GiveCaFile : TConnectHint::CheckCaFile;
      return e;
    }
    case MOSQ_ERR_ERRNO: {
      TConnectError e{TConnectFault::NoAnswer, b.Address(), errnoText(err)};
      e.Reason = ErrnoReason(err);
      if (e.Reason == TConnectReason::ConnectionRefused) e.Hint = TConnectHint::BrokerRunning;
      // Reset while the broker reads the login: what a TLS listener does to a plain one.
      if (e.Reason == TConnectReason::ConnectionLost && !Tls) e.Hint = TConnectHint::BrokerWantsTls;
      return e;
    }
    default: {
      std::string why = TakeFirstError();
      TConnectError e{TConnectFault::NoAnswer, b.Address(),
                      why.empty() ? mosquitto_strerror(rc) : why};
      if (rc == MOSQ_ERR_CONN_LOST) e.Reason = TConnectReason::ConnectionLost;
      if (rc == MOSQ_ERR_PROTOCOL) e.Reason = TConnectReason::ProtocolError;
      if (rc == MOSQ_ERR_NOMEM) e.Reason = TConnectReason::OutOfMemory;
      // A TLS listener ends a plain login, or answers it with a TLS alert, which reads as
      // nonsense.
      if ((rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL) && !Tls)
        e.Hint = TConnectHint::BrokerWantsTls;
      return e;
    }
  }
}

TConnectError TMQTTClient::Handshake(const TMQTTBroker& b) {
  ConnAck = -1;
  Dropped = false;
  TakeFirstError();
  errno = 0;
  int rc = mosquitto_connect_async(Mosq, b.Host.c_str(), b.Port, KeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) return LoopError(rc, errno, b);
  const auto deadline = Clock::now() + std::chrono::milliseconds(TMQTTPort::ConnectWaitMs);
  while (ConnAck < 0) {
    if (Terminated()) return {TConnectFault::Other, "stop", {}};
    errno = 0;
    rc = mosquitto_loop(Mosq, 50, 1);
    const int err = errno;
    if (ConnAck >= 0) break;
    if (rc != MOSQ_ERR_SUCCESS) return LoopError(rc, err, b);
    if (Clock::now() > deadline) return {TConnectFault::NoAnswer, b.Address(), {}};
  }
  if (ConnAck == 0) {
    Online = true;
    return {};
  }
  TConnectError e{TConnectFault::BrokerRefused, b.Address(), mosquitto_connack_string(ConnAck)};
  e.Reason = ConnackReason(ConnAck);
  if (e.Reason == TConnectReason::RefusedBadLogin ||
      e.Reason == TConnectReason::RefusedNotAuthorised)
    e.Hint = User.empty() ? TConnectHint::LoginNeeded : TConnectHint::CheckLogin;
  return e;
}

TConnectError TMQTTClient::Make(size_t broker) {
  const size_t session = broker;
  // The session of the first broker is the port's own; on any other broker of a list the
  // port is a guest under an id of its own, so a cluster never has to serve one session on
  // two nodes (a node that died takes its sessions with it).
  const std::string id = session == 0 ? Id : Id + "-" + std::to_string(session + 1);
  const bool clean = session == 0 ? Clean : true;
  mosquitto* m = mosquitto_new(id.c_str(), clean, this);
  if (!m) return {TConnectFault::Other, errnoText(errno), {}};
  {
    std::lock_guard l(OutLock);
    if (Mosq) mosquitto_destroy(Mosq);
    Mosq = m;
  }
  MadeFor = session;
  // What the old client never had confirmed is no longer waited for; the carried copies are
  // handed over anew.
  Handed.store(Confirmed.load(std::memory_order_relaxed), std::memory_order_relaxed);
  {
    std::lock_guard l(InflightLock);
    SeqOfMid.clear();
    EarlyAcks.clear();
  }
  mosquitto_threaded_set(Mosq, true);
  mosquitto_int_option(Mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // A wide window: at full speed twenty unconfirmed messages would pace the port at the
  // broker's round trip.
  mosquitto_max_inflight_messages_set(Mosq, 1000);
  mosquitto_connect_callback_set(Mosq, &OnConnect);
  mosquitto_disconnect_callback_set(Mosq, &OnDisconnect);
  mosquitto_message_callback_set(Mosq, &OnMessage);
  mosquitto_subscribe_callback_set(Mosq, &OnSubscribe);
  mosquitto_publish_callback_set(Mosq, &OnPublish);
  mosquitto_log_callback_set(Mosq, &OnLog);
  if (!User.empty() &&
      mosquitto_username_pw_set(Mosq, User.c_str(),
                                Password.empty() ? nullptr : Password.c_str()) != MOSQ_ERR_SUCCESS)
    return {TConnectFault::BadUserName, {}, {}};
  if (!StatusTopic.empty() &&
      mosquitto_will_set(Mosq, StatusTopic.c_str(), 7, "offline", Qos, true) != MOSQ_ERR_SUCCESS)
    return {TConnectFault::TopicInvalid, shownTopic(StatusTopic), {}};
  if (Tls) {
    int rc = MOSQ_ERR_SUCCESS;
    if (CaFile.empty()) {
      mosquitto_int_option(Mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
      rc = mosquitto_tls_set(Mosq, CaFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS)
      return {TConnectFault::TlsFailed, Brokers[broker].Address(), CaFile,
              TConnectReason::CaFileUnreadable};
  }
  return {};
}

TConnectError TMQTTClient::Open(const TMQTTPort& p) {
  initLibrary();
  User = p.User;
  Password = p.Password;
  Tls = p.Tls;
  CaFile = p.CaFile;
  TConnectError first;
  for (size_t i = 0; i < Brokers.size(); ++i) {
    TConnectError err;
    if (!Mosq || i != MadeFor) err = Make(i);
    if (!err.Failed()) err = Handshake(Brokers[i]);
    if (!err.Failed()) {
      Current = i;
      SayOnline();
      return {};
    }
    qCDebug(lcPorts) << "MQTT: keine Verbindung zu" << Brokers[i].Address().c_str();
    if (!first.Failed()) first = std::move(err);
  }
  return first;
}

std::deque<TMQTTClient::TQueued> TMQTTClient::TakeUnconfirmed() {
  std::lock_guard l(InflightLock);
  std::deque<TQueued> out;
  for (auto& [seq, q] : Unconfirmed) out.push_back(std::move(q));
  Unconfirmed.clear();
  SeqOfMid.clear();
  EarlyAcks.clear();
  return out;
}

void TMQTTClient::Close() {
  Terminate();
  if (Worker.joinable()) Worker.join();
  if (!Mosq) return;
  uint64_t unsent = 0;
  {
    std::lock_guard l(OutLock);
    if (Online && Up) {
      FlushLocked();
    } else {
      unsent = OutboxCommands + GatheredCommands;
    }
    for (const TQueued& q : Carried) unsent += q.Commands;
    Carried.clear();
    Outbox.clear();
    OutboxCommands = OutboxBytes = 0;
    Gathered.clear();
    GatheredCommands = 0;
  }
  if (unsent) Port->CountSendLoss(unsent);
  if (Online) {
    if (!StatusTopic.empty()) PublishNow(StatusTopic, "offline", true, 0);
    // What the broker has not confirmed yet gets a moment to be.
    const auto deadline = Clock::now() + 3s;
    while (Online && Clock::now() < deadline &&
           (Qos == 0 ? mosquitto_want_write(Mosq)
                     : Confirmed.load(std::memory_order_relaxed) <
                           Handed.load(std::memory_order_relaxed)))
      if (mosquitto_loop(Mosq, 20, 1) != MOSQ_ERR_SUCCESS) break;
    mosquitto_disconnect(Mosq);
    const auto end = Clock::now() + 500ms;
    while (Online && Clock::now() < end)
      if (mosquitto_loop(Mosq, 20, 1) != MOSQ_ERR_SUCCESS) break;
  }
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

void TMQTTClient::SayOnline() {
  if (StatusTopic.empty()) return;
  std::lock_guard l(OutLock);
  PublishNow(StatusTopic, "online", true, 0);
}

bool TMQTTClient::PublishNow(const std::string& topic, std::string_view payload, bool retain,
                             uint32_t commands) {
  if (Qos > 0) Handed.fetch_add(1, std::memory_order_relaxed);
  int mid = 0;
  const int rc = mosquitto_publish(Mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), Qos, retain);
  // At QoS 1 and 2 the library keeps a message it could not write on a line that just went
  // away, and sends it again on the next one.
  const bool ok = rc == MOSQ_ERR_SUCCESS || (Qos > 0 && rc == MOSQ_ERR_NO_CONN);
  if (!ok && Qos > 0) Handed.fetch_sub(1, std::memory_order_relaxed);
  // With several brokers a copy waits for the broker's confirmation: on a move to another
  // broker the library's own copies stay behind with the old session.
  if (ok && Qos > 0 && commands > 0 && Brokers.size() > 1) {
    std::lock_guard l(InflightLock);
    if (!EarlyAcks.erase(mid)) {
      SeqOfMid[mid] = NextSeq;
      Unconfirmed.emplace(NextSeq++, TQueued{topic, std::string(payload), commands});
    }
  }
  return ok;
}

void TMQTTClient::PublishOrQueue(const std::string& topic, std::string_view payload,
                                 uint32_t commands) {
  if (!Up) {
    if (Qos == 0) {
      Port->CountSendLoss(commands);
    } else {
      Queue(topic == PubTopic ? std::string() : topic, payload, commands);
    }
    return;
  }
  const bool ok = PublishNow(topic, payload, Retain, commands);
  Port->CountOut(payload.size(), commands, ok);
}

void TMQTTClient::Queue(std::string topic, std::string_view payload, uint32_t commands) {
  if (Batch && topic.empty() && !Outbox.empty() && Outbox.back().Topic.empty() &&
      Outbox.back().Payload.size() + payload.size() <= TMQTTPort::MaxPayload &&
      OutboxCommands + commands <= TMQTTPort::OutboxMaxCommands &&
      OutboxBytes + payload.size() <= TMQTTPort::OutboxMaxBytes) {
    TQueued& q = Outbox.back();
    q.Payload.append(payload);
    q.Commands += commands;
    OutboxCommands += commands;
    OutboxBytes += payload.size();
    return;
  }
  const size_t bytes = QueuedOverhead + topic.size() + payload.size();
  if (OutboxCommands + commands > TMQTTPort::OutboxMaxCommands ||
      OutboxBytes + bytes > TMQTTPort::OutboxMaxBytes) {
    Port->CountSendLoss(commands);
    return;
  }
  Outbox.push_back({std::move(topic), std::string(payload), commands});
  OutboxCommands += commands;
  OutboxBytes += bytes;
}

void TMQTTClient::FlushLocked() {
  if (Gathered.empty()) return;
  PublishOrQueue(PubTopic, Gathered, GatheredCommands);
  Gathered.clear();
  GatheredCommands = 0;
}

void TMQTTClient::Send(std::string_view text) {
  std::lock_guard l(OutLock);
  if (Mode == TMQTTMode::Commands) {
    if (!Batch) {
      PublishOrQueue(PubTopic, text, 1);
      return;
    }
    if (Gathered.size() + text.size() > TMQTTPort::MaxPayload) FlushLocked();
    Gathered.append(text);
    ++GatheredCommands;
    return;
  }
  // Values: each command of the text on the topic of its channel.
  TCommandFramer framer;
  bool any = false;
  framer.FeedPacket(text.data(), text.size(), [&](std::string_view command, bool) {
    any = true;
    int channel = 0;
    std::string payload;
    if (!CommandValue(command, channel, payload)) {
      Port->CountSendLoss(1);
      return;
    }
    PublishOrQueue(PubTopic + "/" + std::to_string(channel), payload, 1);
  });
  if (!any || framer.Overlong) Port->CountSendLoss(any ? framer.Overlong : 1);
}

void TMQTTClient::LineDown() {
  std::lock_guard l(OutLock);
  // The gathered batch is older than anything the outbox will get, and the outbox is empty
  // while the line is up.
  Up = false;
  if (!Gathered.empty()) {
    Queue(std::string(), Gathered, GatheredCommands);
    Gathered.clear();
    GatheredCommands = 0;
  }
}

void TMQTTClient::SendOutbox() {
  // Handed over under the lock, so what the panel sends meanwhile goes out behind it.
  std::lock_guard l(OutLock);
  // What the last broker had not confirmed goes first; it was counted when it first went out.
  for (TQueued& q : Carried)
    if (!PublishNow(q.Topic, q.Payload, Retain, q.Commands)) Port->CountSendLoss(q.Commands);
  Carried.clear();
  for (TQueued& q : Outbox) {
    const bool ok = PublishNow(q.Topic.empty() ? PubTopic : q.Topic, q.Payload, Retain, q.Commands);
    Port->CountOut(q.Payload.size(), q.Commands, ok);
  }
  Outbox.clear();
  Outbox.shrink_to_fit();
  OutboxCommands = OutboxBytes = 0;
  Up = true;
}

void TMQTTClient::Execute() {
  qCDebug(lcPorts) << "Thread started";
  Subscribe();
  const int wait = Batch ? TMQTTPort::BatchTickMs : LoopTimeoutMs;
  while (!Terminated()) {
    const int rc = mosquitto_loop(Mosq, wait, 1);
    if (Batch) SendGathered();
    if (rc == MOSQ_ERR_SUCCESS && !Dropped) continue;
    if (Terminated()) break;
    Online = false;
    LineDown();
    Port->LineLost({TConnectFault::LineLost, Peer(), {}});
    if (!Reconnect()) break;
  }
  qCDebug(lcPorts) << "Thread ended";
}

bool TMQTTClient::Reconnect() {
  const size_t n = Brokers.size();
  size_t next = (Current.load() + 1) % n;
  // Another broker is tried at once; the same one, or the list once more, a second later.
  std::chrono::milliseconds delay =
      n > 1 ? 0ms : std::chrono::milliseconds(TMQTTPort::RetryIntervalMs);
  size_t tried = 0;
  while (!WaitForStop(delay)) {
    Port->SetLinkState(TLinkState::Reconnecting);
    TConnectError err;
    if (next != MadeFor) {
      for (TQueued& q : TakeUnconfirmed()) Carried.push_back(std::move(q));
      err = Make(next);
    }
    if (!err.Failed()) err = Handshake(Brokers[next]);
    if (!err.Failed()) {
      Current = next;
      qCDebug(lcPorts) << "MQTT: verbunden mit" << Brokers[next].Address().c_str();
      Subscribe();
      SayOnline();
      SendOutbox();
      Port->LineBack();
      return true;
    }
    if (Terminated()) return false;
    Port->SetConnectError(std::move(err));
    Port->SetLinkState(TLinkState::Lost);
    next = (next + 1) % n;
    ++tried;
    delay = tried % n == 0 ? std::chrono::milliseconds(TMQTTPort::RetryIntervalMs) : 0ms;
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

std::string TMQTTPort::ClientIdInUse() const {
  if (!ClientId.empty()) return ClientId;
  uint64_t h = fnv(machineName());
  for (const std::string& part : {std::to_string(getuid()), Host, PortNumber, SubTopic, PubTopic}) {
    h = fnv(part, h);
    h = fnv(std::string_view("\0", 1), h);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string id = "telorin-";
  for (int i = 15; i >= 0; --i) id += digits[(h >> (i * 4)) & 15];
  return id;
}

std::string TMQTTPort::StatusTopicInUse() const {
  if (!StatusOn) return {};
  return StatusTopic.empty() ? PubTopic + "/status" : StatusTopic;
}

void TMQTTPort::Connect() {
  if (Connected) {
    qCDebug(lcPorts) << "MQTT: Verbindung ist bereits vorhanden";
    return;
  }
  BeginConnect();
  LossShown = false;
  ShownReconnects = 0;
  auto client = std::make_unique<TMQTTClient>(this);
  client->Mode = Mode;
  client->SubTopic = SubTopic;
  client->PubTopic = PubTopic;
  client->StatusTopic = StatusTopicInUse();
  client->Qos = std::clamp(Qos, 0, 2);
  client->Clean = client->Qos == 0 || !KeepSession;
  client->Id = ClientIdInUse();
  client->Retain = Retain;
  client->Batch = Batch && Mode == TMQTTMode::Commands;
  TConnectError err;
  int number = 0;
  const bool numeric = !PortNumber.empty() && PortNumber.size() <= 5 &&
                       std::all_of(PortNumber.begin(), PortNumber.end(), isDigit);
  if (numeric) number = std::stoi(PortNumber);
  if (number > 65535) number = 0;
  std::string bad;
  const bool values = Mode == TMQTTMode::Values;
  TConnectFault topic = CheckTopic(SubTopic, true, values, values ? 2 : 0);
  std::string which = SubTopic;
  if (topic == TConnectFault::None) {
    topic = CheckTopic(PubTopic, false, false, values ? 4 : 0);
    which = PubTopic;
  }
  if (topic == TConnectFault::None && !client->StatusTopic.empty()) {
    topic = CheckTopic(client->StatusTopic, false, false, 0);
    which = client->StatusTopic;
  }
  if (PasswordNeedsReentry()) {
    err = {TConnectFault::PasswordNeedsReentry, {}, {}};
  } else if (!ParseBrokers(Host, number, client->Brokers, bad)) {
    // A name without a port takes the port field: then that is what is wrong.
    const bool portless = bad.find(':') == std::string::npos && !bad.empty();
    err = portless && number == 0 ? TConnectError{TConnectFault::InvalidPortNumber, PortNumber, {}}
                                  : TConnectError{TConnectFault::BadBrokerEntry, bad, {}};
  } else if (topic != TConnectFault::None) {
    err = {topic, shownTopic(which),
           topic == TConnectFault::TopicTooLong ? std::to_string(MaxTopic) : std::string()};
    qCWarning(lcPorts).noquote() << "MQTT:" << err.Text();
  } else {
    err = client->Open(*this);
  }
  const bool ok = !err.Failed();
  if (ok) {
    qCDebug(lcPorts) << "MQTT: Verbindung erfolgreich" << client->Peer().c_str();
  } else {
    qCDebug(lcPorts) << "MQTT: Verbindung fehlgeschlagen" << Host.c_str();
    SetConnectError(std::move(err));
    client.reset();
  }
  {
    std::lock_guard gate(SendGate);
    Client = std::move(client);
    Holding.store(ok && Qos > 0, std::memory_order_release);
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
  Holding.store(false, std::memory_order_release);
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

void TMQTTPort::CountOut(size_t bytes, uint32_t commands, bool ok) {
  if (ok) {
    Counters.BytesOut.Add(bytes);
    Counters.CommandsOut.Add(commands);
  } else {
    CountSendLoss(commands);
  }
}

void TMQTTPort::Send(std::string_view text) {
  std::lock_guard gate(SendGate);
  if (!Connected || !Client) return;
  Client->Send(text);
}

void TMQTTPort::EndBatch() {
  std::lock_guard gate(SendGate);
  if (Connected && Client) Client->SendGathered();
}

std::string TMQTTPort::LinkPeer() const {
  std::lock_guard gate(SendGate);
  if (!Client || Client->Brokers.size() < 2) return {};
  return Client->Peer();
}

size_t TMQTTPort::OutboxCommands() const {
  std::lock_guard gate(SendGate);
  return Client ? Client->QueuedCommands() : 0;
}

size_t TMQTTPort::OutboxBytes() const {
  std::lock_guard gate(SendGate);
  return Client ? Client->QueuedBytes() : 0;
}

std::string TMQTTPort::Description() const {
  if (Host.find(',') != std::string::npos) return "MQTT " + Host;
  return "MQTT " + Host + ":" + PortNumber;
}

bool TMQTTPort::Subscribed() const {
  return Client && Client->Subscribed.load(std::memory_order_acquire);
}

bool TMQTTPort::Unencrypted() const {
  if (Tls) return false;
  std::vector<TMQTTBroker> brokers;
  std::string bad;
  if (!ParseBrokers(Host, 1, brokers, bad)) return !isLoopback(Host);
  return std::any_of(brokers.begin(), brokers.end(),
                     [](const TMQTTBroker& b) { return !isLoopback(b.Host); });
}

void TMQTTPort::ReceiveMessage(std::string_view topic, std::string_view payload) {
  // Another port's availability beside the values: no value, and no fault either.
  if (Mode == TMQTTMode::Values && topic.ends_with("/status")) return;
  if (payload.size() > MaxPayload || !isText(payload)) {
    Counters.BytesIn.Add(payload.size());
    Counters.Count(TCommandResult::BadFormat);
    if (Mode == TMQTTMode::Values) Refused(topic);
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
      Refused(topic);
      return;
    }
    ReceivePacket(command.data(), command.size());
  }
  if (TerminalPort && Terminal) Terminal->TermFeed.RxChars.Put('|');
}

void TMQTTPort::Refused(std::string_view topic) {
  // One line a second at most, however fast they come.
  ++RefusedUnlogged;
  const int64_t now = LinkClockMs();
  if (RefusedLoggedMs >= 0 && now - RefusedLoggedMs < 1000) return;
  qCWarning(lcPorts).noquote()
      << "MQTT: Nachricht abgelehnt (unter „Abgelehnt“ gezählt):"
      << QString::fromStdString(shownTopic(topic))
      << "— Zahl oder Text bis 251 Bytes ohne # ; und Steuerzeichen"
      << (RefusedUnlogged > 1 ? QStringLiteral("(%1 seit der letzten Meldung)").arg(RefusedUnlogged)
                              : QString());
  RefusedUnlogged = 0;
  RefusedLoggedMs = now;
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
    // A line end a tool adds is no part of the text.
    std::string_view text = payload;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    // The command protocol cannot carry these in a text, and the framer drops control
    // characters.
    for (char c : text)
      if (c == '#' || c == ';' || static_cast<unsigned char>(c) < 32) return {};
    command += 'S';
    command += text;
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
  // An empty id stays empty: the port then gives the broker an id made from this computer
  // and its settings, the same on every run, which a persistent session needs.
  d.String("clientId", &P::ClientId, [](P& p, const std::string& v) { p.ClientId = v; });
  // On the page an emptied field keeps the id the port has: it is the port's identity at the
  // broker, and a kept session belongs to it.
  const TPortAccess clientId = d.Access<std::string>(&P::ClientId, [](P& p, const std::string& v) {
    if (!v.empty()) p.ClientId = v;
  });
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
  // Beyond the original keys, each written only when not at its default, so older readers
  // see what they always saw.
  const TPortAccess keepSession =
      d.Bool("keepSession", &P::KeepSession, [](P& p, bool v) { p.KeepSession = v; });
  d.WrittenWhen([](const P& p) { return !p.KeepSession; });
  const TPortAccess status = d.Bool("status", &P::StatusOn, [](P& p, bool v) { p.StatusOn = v; });
  d.WrittenWhen([](const P& p) { return !p.StatusOn; });
  const TPortAccess statusTopic = d.String("statusTopic", &P::StatusTopic,
                                           [](P& p, const std::string& v) { p.StatusTopic = v; });
  d.WrittenWhen([](const P& p) { return !p.StatusTopic.empty(); });
  const TPortAccess batch = d.Bool("batch", &P::Batch, [](P& p, bool v) { p.Batch = v; });
  d.WrittenWhen([](const P& p) { return p.Batch; });
  if (!d.PagePass()) return;

  d.Page(QT_TRANSLATE_NOOP("TInterfaceSheet", "MQTT Broker"),
         QT_TRANSLATE_NOOP("TInterfaceSheet", "Nachrichten"));
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Broker"), host).Placeholder =
      QT_TRANSLATE_NOOP("TInterfaceSheet", "Name[:Port], weitere mit Komma");
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Port"), port);
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Client-ID"), clientId);
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Benutzer"), user).Trim = false;
  d.Row(TPortRowKind::Password, QT_TRANSLATE_NOOP("TInterfaceSheet", "Passwort"), password);
  d.Row(TPortRowKind::Check, QT_TRANSLATE_NOOP("TInterfaceSheet", "TLS (verschlüsselt)"), tls);
  TPortRow& ca =
      d.Row(TPortRowKind::File, QT_TRANSLATE_NOOP("TInterfaceSheet", "CA-Datei"), caFile);
  ca.Placeholder = QT_TRANSLATE_NOOP("TInterfaceSheet", "Zertifikate des Systems");
  ca.Filter = QT_TRANSLATE_NOOP("TInterfaceSheet", "Zertifikate (*.crt *.pem)");
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Statusthema"), statusTopic)
      .Placeholder = QT_TRANSLATE_NOOP("TInterfaceSheet", "Senden-Thema + /status");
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
  d.Row(TPortRowKind::Check, QT_TRANSLATE_NOOP("TInterfaceSheet", "Sitzung behalten (QoS 1 und 2)"),
        keepSession)
      .Side = true;
  d.Row(TPortRowKind::Check, QT_TRANSLATE_NOOP("TInterfaceSheet", "Eine Nachricht je Sendetakt"),
        batch)
      .Side = true;
  d.Row(TPortRowKind::Check,
        QT_TRANSLATE_NOOP("TInterfaceSheet", "Verfügbarkeit melden (online/offline)"), status)
      .Side = true;
  d.Row(TPortRowKind::Note,
        QT_TRANSLATE_NOOP("TInterfaceSheet",
                          "Befehle: jede Nachricht trägt Befehle wie ein UDP-Datagramm. Werte je "
                          "Kanal: Thema/<n> setzt Kanal n (Zahl oder Text)."))
      .Side = true;
}
