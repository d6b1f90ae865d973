#include "uUDPPort.h"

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

void TUDPPort::Connect() {
  if (Connected) {
    qCDebug(lcPorts) << "UDP: Verbindung ist bereits vorhanden";
    return;
  }
  auto thread = std::make_unique<TUDPThread>(this);
  bool ok = thread->Socket.Bind(LocalIp, LocalPort);
  if (!ok) {
    qCDebug(lcPorts) << "UDP:Bind fehlgeschlagen;" << thread->Socket.LastErrorText().c_str();
  } else {
    qCDebug(lcPorts) << "UDP:Bind erfolgreich";
    ok = thread->Socket.SetDestination(ClientIp, ClientPort);
    if (ok) {
      qCDebug(lcPorts) << "UDP:Connect erfolgreich";
    } else {
      qCDebug(lcPorts) << "UDP:Connect fehlgeschlagen;" << thread->Socket.LastErrorText().c_str();
    }
  }
  {
    std::lock_guard gate(SendGate);
    Thread = std::move(thread);
    Connected = ok;
  }
  TMXPort::Connect();
}

void TUDPPort::Disconnect() {
  std::unique_ptr<TUDPThread> thread;
  {
    if (Thread) Thread->Terminate();
    std::lock_guard gate(SendGate);
    Connected = false;
    thread = std::move(Thread);
  }
  if (!thread) return;
  thread->WaitFor();
  thread->Socket.Close();
}

void TUDPPort::StartThread() {
  if (Thread) Thread->Start();
}

void TUDPPort::Send(std::string_view text) {
  std::lock_guard gate(SendGate);
  if (!Connected || !Thread) return;
  TUDPThread& t = *Thread;
  if (!t.LineLock.LockWrite([&t] { return t.Terminated(); })) return;
  // The destination was resolved by Connect; a changed address takes effect on the next one.
  t.Socket.Send(text.data(), text.size());
  t.LineLock.Unlock();
}

std::string TUDPPort::Description() const {
  return "UDP " + ClientIp + " /" + ClientPort;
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
