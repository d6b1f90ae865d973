#include "uURLPort.h"
#include "uPortClass.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>

#include "uPortTrace.h"
#include "uVirtualTickCount64.h"

namespace {

using namespace std::chrono_literals;

constexpr int QueueCapacity = 100;
constexpr int ConnectTimeoutMs = 1000;

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// Why the connection check to `url` failed, named by what the user can change.
TConnectError connectError(const THttpClient& http, const std::string& url) {
  // After a followed redirect the failure is the target's.
  const std::string reached = http.RedirectTarget().empty() ? url : http.RedirectTarget();
  const auto hostOf = [](const std::string& u) {
    return QUrl(QString::fromStdString(u)).host().toStdString();
  };
  switch (http.Failure()) {
    case THttpFailure::HostNotFound:
      return {TConnectFault::HostNotFound, hostOf(reached), {}};
    case THttpFailure::CertificateRefused:
      return {TConnectFault::CertificateRefused, hostOf(reached), http.LastErrorText()};
    case THttpFailure::CaFileUnreadable:
      return {TConnectFault::CaFileUnreadable, http.CaFileInUse(), http.LastErrorText()};
    case THttpFailure::RedirectRefused:
      return {TConnectFault::RedirectRefused, url, http.RedirectTarget()};
    case THttpFailure::TooManyRedirects:
      return {TConnectFault::TooManyRedirects, url, std::to_string(THttpClient::MaxRedirects)};
    default:
      return {TConnectFault::NoAnswer, url, http.LastErrorText()};
  }
}

}  // namespace

// --- TURLThread ---

TURLThread::TURLThread(TURLPort* port) : Port(port), Queue(QueueCapacity) {
  Queue.OnOverflow = [] { NotifyFlags.SendLoss = true; };
  Http.SetCancelFlag(&Terminating);
}

void TURLThread::Start() {
  if (!Worker.joinable()) Worker = std::thread([this] { Execute(); });
}

void TURLThread::Terminate() {
  Terminating.store(true, std::memory_order_release);
  Http.Abort();
}

void TURLThread::WaitFor() {
  if (!Worker.joinable()) return;
  Terminate();
  Worker.join();
}

void TURLThread::Execute() {
  qCDebug(lcPorts) << "Thread started";
  std::string text;
  while (!Terminated()) {
    if (!Queue.SwapHalves()) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    // The swapped half is read to its end even when stopping, as the buffer requires.
    while (Queue.ReadNext(text)) {
      if (Terminated()) continue;
      Http.Clear();
      Http.SetRequestBody(text);
      Port->Watchdog->Arm(Timeout);
      const bool ok = Http.Request("POST", Url);
      Port->Watchdog->Disarm();
      Port->CountSent(text.size(), ok);
      if (!ok) continue;
      const std::string& body = Http.ResponseBody();
      if (!body.empty()) Port->ReceivePacket(body.data(), body.size());
      if (Http.CutBytes()) Port->CountReceiveLoss(Http.CutBytes());
    }
    if (Port->TerminalPort && Terminal) Terminal->TermFeed.RxChars.Put('|');
  }
  qCDebug(lcPorts) << "Thread ended";
}

// --- TTimeoutThread ---

TTimeoutThread::TTimeoutThread(TURLPort* port, THttpClient& http) : Port(port), Http(http) {
  Worker = std::thread([this] { Execute(); });
}

TTimeoutThread::~TTimeoutThread() {
  {
    std::lock_guard l(Lock);
    Stop = true;
  }
  Wake.notify_all();
  Worker.join();
}

void TTimeoutThread::Arm(int64_t milliseconds) {
  std::lock_guard l(Lock);
  Deadline = VirtualTickcount64().Read() + std::max<int64_t>(0, milliseconds);
  Armed = true;
}

void TTimeoutThread::Disarm() {
  std::lock_guard l(Lock);
  Armed = false;
}

void TTimeoutThread::Execute() {
  std::unique_lock l(Lock);
  while (!Stop) {
    if (Armed && VirtualTickcount64().Read() >= Deadline) {
      qCDebug(lcPorts) << "TIMEOUT!";
      // Under Lock, so a request that was disarmed meanwhile cannot be hit.
      Http.Abort();
      Armed = false;
      continue;
    }
    Wake.wait_for(l, 100ms);
  }
}

// --- TURLPort ---

TURLPort::TURLPort() {
  MXFileLoadSet = FileLoadSet;
  CreatePortBox();
}

TURLPort::~TURLPort() {
  TURLPort::Disconnect();
}

void TURLPort::Connect() {
  if (Connected) {
    qCDebug(lcPorts) << "URL: Verbindung ist bereits vorhanden";
    return;
  }
  Url = trimmed(Url);
  BeginConnect();
  if (Url.empty()) {
    SetConnectError({TConnectFault::NoAddress, {}, {}});
    qCDebug(lcPorts) << "URL: keine Adresse";
    TMXPort::Connect();
    return;
  }
  if (PasswordNeedsReentry()) {
    SetConnectError({TConnectFault::PasswordNeedsReentry, {}, {}});
    qCDebug(lcPorts) << "URL: Passwort muss neu eingegeben werden";
    TMXPort::Connect();
    return;
  }

  auto thread = std::make_unique<TURLThread>(this);
  thread->Url = Url;
  thread->Timeout = Timeout;
  THttpClient& http = thread->Http;
  {
    std::lock_guard gate(SendGate);
    Thread = std::move(thread);
  }
  Watchdog = std::make_unique<TTimeoutThread>(this, http);

  http.SetCredentials(UserName, Password);
  http.SetCaFile(CaFile);
  http.Clear();
  http.SetConnectTimeout(ConnectTimeoutMs);
  Watchdog->Arm(ConnectTimeoutMs);
  // Any answer counts: the status code is not looked at.
  const bool ok = http.Request("GET", Url);
  Watchdog->Disarm();
  http.SetConnectTimeout(Timeout);
  {
    std::lock_guard gate(SendGate);
    Connected = ok;
  }
  if (!ok) SetConnectError(connectError(http, Url));
  qCDebug(lcPorts) << (ok ? "URL: Verbindung erfolgreich" : "URL: keine Antwort");
  TMXPort::Connect();
}

void TURLPort::Disconnect() {
  std::unique_ptr<TURLThread> thread;
  {
    std::lock_guard gate(SendGate);
    Connected = false;
    thread = std::move(Thread);
  }
  // The request loop arms the watchdog and the watchdog aborts the loop's client: end the
  // loop first (aborting its request), then the watchdog, and free the client last.
  if (thread) {
    thread->Terminate();
    thread->WaitFor();
  }
  Watchdog.reset();
}

void TURLPort::StartThread() {
  if (Thread) Thread->Start();
}

void TURLPort::Send(std::string_view text) {
  std::lock_guard gate(SendGate);
  if (!Connected || !Thread || Thread->Terminated()) return;
  if (!Thread->Queue.Put(text)) Counters.SendLosses.fetch_add(1, std::memory_order_relaxed);
}

std::string TURLPort::Description() const {
  return "URL " + Url;
}

TURLPort* AddUrlPort() {
  return new TURLPort;
}

// ---------------------------------------------------------------------------------------------
// Described once: file keys and page rows

PORT_KIND_UNIT(uURLPort, TURLPort, TPortKind::Url, "MXURLPORT", AddUrlPort)

void TURLPort::Describe(TPortDescriber<TURLPort>& d) {
  using P = TURLPort;
  d.Disabled();
  const TPortAccess url = d.String("url", &P::Url, [](P& p, const std::string& v) { p.Url = v; });
  const TPortAccess timeout =
      d.Integer("timeout", &P::Timeout, [](P& p, int32_t v) { p.Timeout = v; });
  const TPortAccess user =
      d.String("username", &P::UserName, [](P& p, const std::string& v) { p.UserName = v; });
  const TPortAccess password = d.Password("passwort");
  d.Filter();
  // Beyond the original keys, written only when set, so older readers see what they always saw.
  const TPortAccess caFile =
      d.FileName("caFile", &P::CaFile, [](P& p, const std::string& v) { p.CaFile = v; });
  d.WrittenWhen([](const P& p) { return !p.CaFile.empty(); });

  d.Page(QT_TRANSLATE_NOOP("TInterfaceSheet", "URL Anfrage (HTTP/HTTPS)"));
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "URL"), url).Trim = false;
  TPortRow& t =
      d.Row(TPortRowKind::Number, QT_TRANSLATE_NOOP("TInterfaceSheet", "Timeout"), timeout);
  t.Items = {"60000"};
  t.Unit = "ms";
  TPortRow& ca =
      d.Row(TPortRowKind::File, QT_TRANSLATE_NOOP("TInterfaceSheet", "CA-Datei"), caFile);
  ca.Placeholder = QT_TRANSLATE_NOOP("TInterfaceSheet", "Zertifikate des Systems");
  ca.Filter = QT_TRANSLATE_NOOP("TInterfaceSheet", "Zertifikate (*.crt *.pem)");
  d.Row(TPortRowKind::Heading, QT_TRANSLATE_NOOP("TInterfaceSheet", "Benutzerkennung (optional)"));
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Benutzer"), user).Trim = false;
  d.Row(TPortRowKind::Password, QT_TRANSLATE_NOOP("TInterfaceSheet", "Passwort"), password);
}
