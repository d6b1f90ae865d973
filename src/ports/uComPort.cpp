#include "uComPort.h"

#include <chrono>

#include "uPortTrace.h"

namespace {

using namespace std::chrono_literals;

// Enough for everything a fast line delivers within one short read.
constexpr size_t ReadChunk = 1024;
constexpr int ReadTimeoutMs = 10;

}  // namespace

void TComThread::Start() {
  if (!Worker.joinable()) Worker = std::thread([this] { Execute(); });
}

void TComThread::WaitFor() {
  if (!Worker.joinable()) return;
  Terminate();
  Worker.join();
}

void TComThread::Execute() {
  qCDebug(lcPorts) << "Thread started";
  char buf[ReadChunk];
  while (!Terminated()) {
    if (!LineLock.TryLockRead()) {
      std::this_thread::sleep_for(5ms);
      continue;
    }
    size_t got = 0;
    const int err = Serial.Read(buf, sizeof buf, ReadTimeoutMs, got);
    LastError.store(err, std::memory_order_release);
    LineLock.Unlock();
    if (err == TSerialLine::ErrNone) {
      Port->ReceiveStream(buf, got);
      continue;
    }
    if (err == TSerialLine::ErrTimeout) continue;
    // Any other error ends the command in progress.
    Port->EndStream();
    if (err == TSerialLine::ErrLineGone) {
      // A vanished line keeps failing at once; wait for Disconnect instead of spinning.
      while (!Terminated()) std::this_thread::sleep_for(10ms);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // The stop request completes the command in progress.
  Port->EndStream();
  qCDebug(lcPorts) << "Thread ended";
}

TComPort::TComPort() {
  MXFileLoadSet = FileLoadSet;
  CreatePortBox();
}

TComPort::~TComPort() {
  TComPort::Disconnect();
}

void TComPort::Connect() {
  if (Connected) {
    qCDebug(lcPorts) << "ComPort: Verbindung ist bereits vorhanden";
    return;
  }
  auto thread = std::make_unique<TComThread>(this);
  // open() reports its errors at once, so there is nothing to wait for; a line that is
  // already hung up counts as failed.
  const bool ok = thread->Serial.Open(PortName) &&
                  thread->Serial.Configure(BaudRate, DataBits, Parity, StopBits) &&
                  !thread->Serial.Broken();
  InstallThread(std::move(thread), ok);
  if (ok) {
    qCDebug(lcPorts) << "ComPort: Verbindung erfolgreich";
  } else {
    qCDebug(lcPorts) << "ComPort: Verbindung konnte nicht hergestellt werden" << PortName.c_str()
                     << Thread->Serial.LastError();
  }
  TMXPort::Connect();
}

void TComPort::Disconnect() {
  if (auto thread = RemoveThread()) thread->Serial.Close();
}

bool TComPort::CheckLost() {
  if (!Terminal || !Terminal->Connected) return true;
  return Thread && Thread->LastError.load(std::memory_order_acquire) == TSerialLine::ErrLineGone;
}

void TComPort::Send(std::string_view text) {
  WriteLine([text](TComThread& t) { t.Serial.Write(text.data(), text.size(), t.TerminateFlag()); });
}

std::string TComPort::Description() const {
  return PortName + " | " + std::to_string(BaudRate);
}

TComPort* AddComPort() {
  return new TComPort;
}  // the port list owns it

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> names = TSerialLine::PortNames();
  if (names.empty()) names.emplace_back("-");
  return names;
}
