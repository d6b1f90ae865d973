#include "uUDPPort.h"
#include "uPortClass.h"

#include <chrono>

#include "uPortTrace.h"

namespace {

using namespace std::chrono_literals;
constexpr int ReceiveTimeoutMs = 10;

}  // namespace

TUDPThread::TUDPThread(TUDPPort* port) : Port(port), Datagram(new char[TUdpSocket::MaxDatagram]) {}

void TUDPThread::Start() {
  if (!Worker.joinable()) Worker = std::thread([this] { Execute(); });
}

void TUDPThread::WaitFor() {
  if (!Worker.joinable()) return;
  Terminate();
  Worker.join();
}

void TUDPThread::Execute() {
  qCDebug(lcPorts) << "Thread started";
  while (!Terminated()) {
    if (!LineLock.TryLockRead()) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    size_t got = 0;
    LastError = Socket.Receive(Datagram.get(), TUdpSocket::MaxDatagram, ReceiveTimeoutMs, got);
    LineLock.Unlock();
    if (LastError != TUdpSocket::ErrNone) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    if (const uint32_t drops = Socket.SystemDrops(); drops != SeenDrops) {
      Port->CountReceiveLoss(drops - SeenDrops);  // modulo 2^32, as the system counts
      SeenDrops = drops;
    }
    Port->ReceivePacket(Datagram.get(), got);
    if (Port->TerminalPort && Terminal) Terminal->TermFeed.RxChars.Put('|');
  }
  qCDebug(lcPorts) << "Thread ended";
}

TUDPPort::TUDPPort() {
  MXFileLoadSet = FileLoadSet;
  CreatePortBox();
}

TUDPPort::~TUDPPort() {
  TUDPPort::Disconnect();
}

namespace {

TConnectError socketError(const TUdpSocket& s, const std::string& ip, const std::string& port) {
  switch (s.LastFault()) {
    case TSocketFault::None:
      break;
    case TSocketFault::InvalidPort:
      return {TConnectFault::InvalidPortNumber, port, {}};
    case TSocketFault::AddressInUse:
      return {
          TConnectFault::AddressInUse, (ip.empty() ? std::string("0.0.0.0") : ip) + ":" + port, {}};
    case TSocketFault::NotLocalAddress:
      return {TConnectFault::NotLocalAddress, ip, {}};
    case TSocketFault::HostNotFound:
      return {TConnectFault::HostNotFound, ip, {}};
    case TSocketFault::Other:
      break;
  }
  return {TConnectFault::Other, s.LastErrorText(), {}};
}

}  // namespace

void TUDPPort::Connect() {
  if (Connected) {
    qCDebug(lcPorts) << "UDP: Verbindung ist bereits vorhanden";
    return;
  }
  BeginConnect();
  auto thread = std::make_unique<TUDPThread>(this);
  bool ok = false;
  if (LocalPort.empty()) {
    // Binding would take any free port, one the device does not know.
    SetConnectError({TConnectFault::EmptyLocalPort, {}, {}});
    qCDebug(lcPorts) << "UDP:Bind fehlgeschlagen; kein lokaler Port";
  } else if (!thread->Socket.Bind(LocalIp, LocalPort)) {
    SetConnectError(socketError(thread->Socket, LocalIp, LocalPort));
    qCDebug(lcPorts) << "UDP:Bind fehlgeschlagen;" << thread->Socket.LastErrorText().c_str();
  } else {
    qCDebug(lcPorts) << "UDP:Bind erfolgreich";
    ok = thread->Socket.SetDestination(ClientIp, ClientPort);
    if (ok) {
      qCDebug(lcPorts) << "UDP:Connect erfolgreich";
    } else {
      SetConnectError(socketError(thread->Socket, ClientIp, ClientPort));
      qCDebug(lcPorts) << "UDP:Connect fehlgeschlagen;" << thread->Socket.LastErrorText().c_str();
    }
  }
  InstallThread(std::move(thread), ok);
  TMXPort::Connect();
}

void TUDPPort::Disconnect() {
  if (auto thread = RemoveThread()) thread->Socket.Close();
}

void TUDPPort::Send(std::string_view text) {
  // The destination was resolved by Connect; a changed address takes effect on the next one.
  WriteLine([this, text](TUDPThread& t) {
    CountSent(text.size(), t.Socket.Send(text.data(), text.size()));
  });
}

std::string TUDPPort::Description() const {
  return "UDP " + ClientIp + " /" + ClientPort;
}

std::string TUDPPort::LogName() const {
  const uint16_t bound = BoundPort();
  return "UDP " + LocalIp + " /" + (bound ? std::to_string(bound) : LocalPort) + " | " + ClientIp +
         " /" + ClientPort;
}

uint16_t TUDPPort::BoundPort() const {
  return Thread ? Thread->Socket.BoundPort() : 0;
}

TUDPPort* AddUdpPort() {
  return new TUDPPort;
}

std::vector<std::string> ListLocalAddresses() {
  return TUdpSocket::LocalAddresses();
}

// ---------------------------------------------------------------------------------------------
// Described once: file keys and page rows

PORT_KIND_UNIT(uUDPPort, TUDPPort, TPortKind::Udp, "MXUDPPORT", AddUdpPort)

void TUDPPort::Describe(TPortDescriber<TUDPPort>& d) {
  using P = TUDPPort;
  d.Disabled();
  const TPortAccess ip =
      d.String("ip", &P::LocalIp, [](P& p, const std::string& v) { p.LocalIp = v; });
  const TPortAccess port =
      d.String("port", &P::LocalPort, [](P& p, const std::string& v) { p.LocalPort = v; });
  const TPortAccess clientIp =
      d.String("clientIp", &P::ClientIp, [](P& p, const std::string& v) { p.ClientIp = v; });
  const TPortAccess clientPort =
      d.String("clientPort", &P::ClientPort, [](P& p, const std::string& v) { p.ClientPort = v; });
  d.Filter();

  d.Page(QT_TRANSLATE_NOOP("TInterfaceSheet", "UDP Socket"),
         QT_TRANSLATE_NOOP("TInterfaceSheet", "Eigene Adressen"));
  d.Row(TPortRowKind::Heading, QT_TRANSLATE_NOOP("TInterfaceSheet", "Eigene Adresse"));
  d.Row(TPortRowKind::Offered, QT_TRANSLATE_NOOP("TInterfaceSheet", "IP-Adresse"), ip);
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Port"), port);
  d.Row(TPortRowKind::Heading, QT_TRANSLATE_NOOP("TInterfaceSheet", "Gegenstelle"));
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "IP-Adresse"), clientIp);
  d.Row(TPortRowKind::Text, QT_TRANSLATE_NOOP("TInterfaceSheet", "Port"), clientPort);
}
