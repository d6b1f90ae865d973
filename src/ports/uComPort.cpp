#include "uComPort.h"
#include "uPortClass.h"

#include <algorithm>
#include <chrono>

#include "uPortTrace.h"

namespace {

using namespace std::chrono_literals;

// Enough for everything a fast line delivers within one short read.
constexpr size_t ReadChunk = 1024;
constexpr int ReadTimeoutMs = 10;

bool isBoundDevice(const TSerialPortInfo& p, const TComSettings& s) {
  return p.UsbId() == s.UsbId && (s.UsbSerial.empty() || p.SerialNumber == s.UsbSerial);
}

}  // namespace

TConnectError SerialOpenError(int error, const std::string& path) {
  switch (TSerialLine::Classify(error)) {
    case TSerialFault::NotFound:
      return {TConnectFault::DeviceNotFound, path, {}};
    case TSerialFault::Permission: {
      TDeviceNode node;
      const bool known = TSerialLine::NodeInfo(path, node);
      return PermissionError(path, known ? &node : nullptr, TSerialLine::ProcessIds());
    }
    case TSerialFault::Busy:
      return {TConnectFault::DeviceBusy, path, {}};
    case TSerialFault::NotASerialLine:
      return {TConnectFault::NotASerialLine, path, {}};
    case TSerialFault::Settings:
      return {TConnectFault::SettingsRefused, path, {}};
    case TSerialFault::None:
    case TSerialFault::Other:
      break;
  }
  return {TConnectFault::Other, TSerialLine::ErrorText(error), {}};
}

TConnectError PermissionError(const std::string& path, const TDeviceNode* node,
                              const TProcessIds& self) {
  const TConnectError plain{TConnectFault::PermissionDenied, path, {}};
  if (!node) return plain;
  constexpr uint32_t groupReadWrite = 0060;
  const bool rootGroup = node->Group == 0 || node->GroupName == "root";
  const bool inGroup =
      std::find(self.Groups.begin(), self.Groups.end(), node->Group) != self.Groups.end();
  if ((node->Mode & groupReadWrite) == groupReadWrite && !rootGroup)
    // A member that is still refused meets something else (an ACL, a security module).
    return inGroup ? plain : TConnectError{TConnectFault::PermissionDenied, path, node->GroupName};
  if (node->Owner != self.User) return {TConnectFault::OwnerOnly, path, node->OwnerName};
  return plain;
}

std::string FindBoundDevice(const TComSettings& s, const std::vector<TSerialPortInfo>& ports,
                            TConnectError& err) {
  const TSerialPortInfo* configured = nullptr;
  for (const TSerialPortInfo& p : ports) {
    if (TSerialLine::SameDevice(p.Path, s.PortName)) {
      configured = &p;
      break;
    }
  }
  if (configured && isBoundDevice(*configured, s)) return s.PortName;
  for (const TSerialPortInfo& p : ports)
    if (isBoundDevice(p, s)) return p.Path;
  // A line the system does not list (a pseudo-terminal, a node elsewhere) cannot be told
  // apart; it is opened as configured.
  if (!configured && TSerialLine::Exists(s.PortName)) return s.PortName;
  if (configured)
    err = {TConnectFault::WrongUsbDevice, s.PortName, s.UsbId};
  else
    err = {TConnectFault::UsbDeviceNotFound, s.UsbId, s.UsbSerial};
  return {};
}

bool OpenComLine(const TComSettings& s, TSerialLine& line, std::string& path, TConnectError& err) {
  path = s.PortName;
  if (!s.UsbId.empty()) {
    path = FindBoundDevice(s, TSerialLine::Enumerate(s.SysRoot, s.DevRoot), err);
    if (path.empty()) return false;
  }
  if (!line.Open(path)) {
    err = SerialOpenError(line.LastError(), path);
    return false;
  }
  // open() reports its errors at once, so there is nothing to wait for; a line that is
  // already hung up counts as failed.
  if (!line.Configure(s.BaudRate, s.DataBits, s.Parity, s.StopBits)) {
    err = SerialOpenError(line.LastError(), path);
    line.Close();
    return false;
  }
  if (line.Broken()) {
    err = {TConnectFault::LineLost, path, {}};
    line.Close();
    return false;
  }
  if ((s.Dtr != TModemLine::Unchanged || s.Rts != TModemLine::Unchanged) &&
      !line.SetModemLines(s.Dtr, s.Rts))
    qCDebug(lcPorts) << "ComPort: DTR/RTS nicht gesetzt" << path.c_str();
  return true;
}

// --- TComThread ---

void TComThread::Start() {
  if (!Worker.joinable()) Worker = std::thread([this] { Execute(); });
}

void TComThread::Terminate() {
  {
    std::lock_guard l(StopLock);
    Terminating.store(true, std::memory_order_release);
  }
  StopWake.notify_all();
}

void TComThread::WaitFor() {
  if (!Worker.joinable()) return;
  Terminate();
  Worker.join();
}

bool TComThread::WaitForStop(std::chrono::milliseconds d) {
  std::unique_lock l(StopLock);
  return StopWake.wait_for(l, d, [this] { return Terminated(); });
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
      Port->LineLost();
      if (!Reopen()) break;
      continue;
    }
    std::this_thread::sleep_for(10ms);
  }
  // The stop request completes the command in progress.
  Port->EndStream();
  qCDebug(lcPorts) << "Thread ended";
}

bool TComThread::Reopen() {
  // Writers stay off the line while it is closed and opened again; the transmit thread sends
  // nothing to a lost port, so the word comes free at once.
  auto lockLine = [this] {
    while (!LineLock.TryLockRead()) {
      if (Terminated()) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  };
  // Closed at once: a USB adapter plugged in again gets its old name only once nobody holds
  // the vanished one.
  if (!lockLine()) return false;
  Serial.Close();
  LineLock.Unlock();
  while (!WaitForStop(ReopenInterval)) {
    Port->SetLinkState(TLinkState::Reconnecting);
    if (!lockLine()) return false;
    ReopenAttempts.fetch_add(1, std::memory_order_relaxed);
    std::string path;
    TConnectError err;
    const bool ok = OpenComLine(Settings, Serial, path, err);
    LineLock.Unlock();
    if (ok) {
      LastError.store(TSerialLine::ErrNone, std::memory_order_release);
      Port->LineBack(path);
      qCDebug(lcPorts) << "ComPort: Verbindung wiederhergestellt" << path.c_str();
      return true;
    }
    Port->SetConnectError(std::move(err));
    Port->SetLinkState(TLinkState::Lost);
  }
  return false;
}

// --- TComPort ---

TComPort::TComPort() {
  MXFileLoadSet = FileLoadSet;
  CreatePortBox();
}

TComPort::~TComPort() {
  TComPort::Disconnect();
}

TComSettings TComPort::CurrentSettings() const {
  TComSettings s;
  s.PortName = PortName;
  s.BaudRate = BaudRate;
  s.DataBits = DataBits;
  s.Parity = Parity;
  s.StopBits = StopBits;
  s.Dtr = Dtr;
  s.Rts = Rts;
  s.UsbId = UsbId;
  s.UsbSerial = UsbSerial;
  s.SysRoot = SysRoot;
  s.DevRoot = DevRoot;
  return s;
}

void TComPort::Connect() {
  if (Connected) {
    qCDebug(lcPorts) << "ComPort: Verbindung ist bereits vorhanden";
    return;
  }
  BeginConnect();
  LossShown = false;
  ShownReconnects = 0;
  auto thread = std::make_unique<TComThread>(this);
  thread->Settings = CurrentSettings();
  std::string path;
  TConnectError err;
  const bool ok = OpenComLine(thread->Settings, thread->Serial, path, err);
  if (ok) {
    SetOpenedPath(path);
    qCDebug(lcPorts) << "ComPort: Verbindung erfolgreich" << path.c_str();
  } else {
    qCDebug(lcPorts) << "ComPort: Verbindung konnte nicht hergestellt werden" << PortName.c_str()
                     << thread->Serial.LastError();
    SetConnectError(std::move(err));
  }
  InstallThread(std::move(thread), ok);
  TMXPort::Connect();
}

void TComPort::Disconnect() {
  if (auto thread = RemoveThread()) thread->Serial.Close();
}

bool TComPort::CheckLost() {
  if (!Terminal || !Terminal->Connected) return true;
  FollowLinkMark();
  return false;
}

void TComPort::LineLost() {
  SetConnectError({TConnectFault::LineLost, OpenedPath(), {}});
  SetLinkState(TLinkState::Lost);
  NotifyFlags.ConnLost = true;
  qCDebug(lcPorts) << "ComPort: Verbindung verloren" << OpenedPath().c_str();
}

void TComPort::LineBack(const std::string& path) {
  SetOpenedPath(path);
  Counters.Reconnects.fetch_add(1, std::memory_order_relaxed);
  SetConnectError({});
  SetLinkState(TLinkState::Connected);
}

void TComPort::Send(std::string_view text) {
  WriteLine([this, text](TComThread& t) {
    CountSent(text.size(), t.Serial.Write(text.data(), text.size(), t.TerminateFlag()));
  });
}

std::string TComPort::Description() const {
  return PortName + " | " + std::to_string(BaudRate);
}

std::string TComPort::OpenedPath() const {
  std::lock_guard l(PathLock);
  return Opened;
}

void TComPort::SetOpenedPath(const std::string& path) {
  std::lock_guard l(PathLock);
  Opened = path;
}

TComPort* AddComPort() {
  return new TComPort;
}  // the port list owns it

std::vector<std::string> ListSerialPorts() {
  std::vector<std::string> names = TSerialLine::PortNames();
  if (names.empty()) names.emplace_back("-");
  return names;
}

std::vector<TSerialPortInfo> ListSerialPortInfos() {
  return TSerialLine::Enumerate(TComPort::SysRoot, TComPort::DevRoot);
}

// ---------------------------------------------------------------------------------------------
// Described once: file keys and page rows

PORT_KIND_UNIT(uComPort, TComPort, TPortKind::Serial, "MXCOMPORT", AddComPort)

void TComPort::Describe(TPortDescriber<TComPort>& d) {
  using P = TComPort;
  d.Disabled();
  const TPortAccess name =
      d.String("port", &P::PortName, [](P& p, const std::string& v) { p.PortName = v; });
  const TPortAccess baud =
      d.Integer("baudrate", &P::BaudRate, [](P& p, int32_t v) { p.BaudRate = v; });
  d.Integer("databit", &P::DataBits, [](P& p, int32_t v) { p.DataBits = v; });
  d.String(
      "parity", [](const P& p) { return std::string(1, p.Parity); },
      [](P& p, const std::string& v) {
        // A blank or control character would be trimmed off the written line and not come
        // back: it is not taken.
        if (!v.empty() && static_cast<unsigned char>(v.front()) > ' ') p.Parity = v.front();
      });
  d.Integer("stopbit", &P::StopBits, [](P& p, int32_t v) { p.StopBits = v; });
  d.Filter();
  // Beyond the original keys, each written only when set, so older readers see what they
  // always saw.
  d.String("usbId", &P::UsbId, [](P& p, const std::string& v) { p.UsbId = v; });
  d.WrittenWhen([](const P& p) { return !p.UsbId.empty(); });
  d.String("usbSerial", &P::UsbSerial, [](P& p, const std::string& v) { p.UsbSerial = v; });
  d.WrittenWhen([](const P& p) { return !p.UsbSerial.empty(); });
  const std::vector<std::string> lineWords = {"unchanged", "set", "clear"};
  const TPortAccess dtr = d.Enum(
      "dtr", lineWords, [](const P& p) { return static_cast<int>(p.Dtr); },
      [](P& p, int v) { p.Dtr = static_cast<TModemLine>(v); });
  d.WrittenWhen([](const P& p) { return p.Dtr != TModemLine::Unchanged; });
  const TPortAccess rts = d.Enum(
      "rts", lineWords, [](const P& p) { return static_cast<int>(p.Rts); },
      [](P& p, int v) { p.Rts = static_cast<TModemLine>(v); });
  d.WrittenWhen([](const P& p) { return p.Rts != TModemLine::Unchanged; });
  if (!d.PagePass()) return;

  using D = TPortDescriber<P>;
  static constexpr char ParityLetters[] = {'N', 'E', 'O', 'M', 'S'};
  // The drop-downs show what the line takes; a value without an entry leaves them as they are.
  const TPortAccess dataBits =
      D::Access<int32_t>([](const P& p) { return p.DataBits == 7   ? 0
                                                 : p.DataBits == 8 ? 1
                                                                   : -1; },
                         [](P& p, int32_t i) { p.DataBits = i == 0 ? 7 : 8; });
  const TPortAccess parity = D::Access<int32_t>(
      [](const P& p) {
        for (int i = 0; i < 5; ++i)
          if (ParityLetters[i] == p.Parity) return i;
        return -1;
      },
      [](P& p, int32_t i) {
        if (i >= 0 && i < 5) p.Parity = ParityLetters[i];
      });
  const TPortAccess stopBits =
      D::Access<int32_t>([](const P& p) { return p.StopBits == 0   ? 0
                                                 : p.StopBits == 2 ? 1
                                                                   : -1; },
                         [](P& p, int32_t i) { p.StopBits = i == 1 ? 2 : 0; });
  const char* lines[] = {QT_TRANSLATE_NOOP("TInterfaceSheet", "unverändert"),
                         QT_TRANSLATE_NOOP("TInterfaceSheet", "setzen"),
                         QT_TRANSLATE_NOOP("TInterfaceSheet", "löschen")};

  d.Page(QT_TRANSLATE_NOOP("TInterfaceSheet", "Serielle Schnittstelle"),
         QT_TRANSLATE_NOOP("TInterfaceSheet", "Verfügbare Schnittstellen"));
  d.Row(TPortRowKind::Offered, QT_TRANSLATE_NOOP("TInterfaceSheet", "Port"), name);
  d.Row(TPortRowKind::Number, QT_TRANSLATE_NOOP("TInterfaceSheet", "Baudrate"), baud).Items = {
      "300",   "600",   "1200",  "2400",   "4800",   "7200",   "9600",  "14400",
      "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
  d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "Datenbit"), dataBits).Items = {
      "7", "8"};
  d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "Parität"), parity).Items = {
      QT_TRANSLATE_NOOP("TInterfaceSheet", "Keine"), QT_TRANSLATE_NOOP("TInterfaceSheet", "Gerade"),
      QT_TRANSLATE_NOOP("TInterfaceSheet", "Ungerade"),
      QT_TRANSLATE_NOOP("TInterfaceSheet", "Markierung"),
      QT_TRANSLATE_NOOP("TInterfaceSheet", "Leerzeichen")};
  d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "Stoppbit"), stopBits).Items = {
      "1", "2"};
  TPortRow& dtrRow = d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "DTR"), dtr);
  dtrRow.Items = {std::begin(lines), std::end(lines)};
  dtrRow.Tip = QT_TRANSLATE_NOOP("TInterfaceSheet",
                                 "Was das Öffnen mit der DTR-Leitung macht. „unverändert“ startet "
                                 "eine Platine, die bei DTR neu startet, nicht neu.");
  TPortRow& rtsRow = d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "RTS"), rts);
  rtsRow.Items = {std::begin(lines), std::end(lines)};
  rtsRow.Tip = QT_TRANSLATE_NOOP("TInterfaceSheet", "Was das Öffnen mit der RTS-Leitung macht.");
  // The binding is chosen among the devices present: the page fills and reads it.
  d.Row(TPortRowKind::Choice, QT_TRANSLATE_NOOP("TInterfaceSheet", "USB-Gerät")).Tip =
      QT_TRANSLATE_NOOP("TInterfaceSheet",
                        "An ein USB-Gerät gebunden findet die Schnittstelle ihre Platine "
                        "auch unter einem anderen Namen wieder (ttyUSB0 → ttyUSB1).");
}
