#include "uMXPorts.h"

#include <algorithm>

#include "uCapture.h"

namespace {

std::vector<TMXPort*>& portList() {
  static std::vector<TMXPort*> list;
  return list;
}

bool connectionTestRunning = false;

// Forwards the terminal's calls to the class operations.
class TPortListOps final : public IPortList {
 public:
  bool ConnectAll() override { return TMXPort::ConnectAll(); }
  void DisconnectAll() override { TMXPort::DisconnectAll(); }
  void StartThreads() override { TMXPort::StartThreads(); }
  void SendAll(int channel, std::string_view text) override { TMXPort::SendAll(channel, text); }
  bool CanSend(int channel) override { return TMXPort::CanSend(channel); }
  bool CheckLost() override { return TMXPort::CheckLostAll(); }
  bool AnyConnected() override { return TMXPort::AnyConnected(); }
  // The run starts: the green marks go, but a port that failed keeps its red mark so the
  // user can still see which one is missing while the others run.
  void ResetMarks() override {
    for (TMXPort* p : TMXPort::Ports())
      if (p->Connected) p->ShowMark(TPortMark::Hidden);
  }
};

}  // namespace

std::function<std::unique_ptr<IPortBox>(TMXPort&)> TMXPort::PortBoxFactory;
std::function<void()> TMXPort::OnListChanged;
std::function<void()> TMXPort::OnOrderChanged;

TMXPort::TMXPort() {
  portList().push_back(this);
}

TMXPort::~TMXPort() {
  PortBox.reset();
  auto& list = portList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TMXPort::Connect() {
  if (!Connected) Disconnect();
  if (Connected) {
    SetConnectError({});
    SetLinkState(TLinkState::Connected);
    if (CaptureRunning()) CapturePortConnected(*this);
  } else {
    SetLinkState(TLinkState::Closed);
  }
  ShowMark(Connected ? TPortMark::Green : TPortMark::Red);
}

void TMXPort::BeginConnect() {
  Counters.Reset();
  SetConnectError({});
}

void TMXPort::SetConnectError(TConnectError error) {
  std::lock_guard l(StatusLock);
  Error = std::move(error);
}

TConnectError TMXPort::ConnectError() const {
  std::lock_guard l(StatusLock);
  return Error;
}

TLinkStats TMXPort::Stats() const {
  TLinkStats s;
  s.State = LinkState();
  s.BytesIn = Counters.BytesIn.Get();
  s.BytesOut = Counters.BytesOut.Get();
  s.CommandsIn = Counters.Parsed[size_t(TCommandResult::Accepted)].Get();
  s.CommandsOut = Counters.CommandsOut.Get();
  s.RejectedFormat = Counters.Parsed[size_t(TCommandResult::BadFormat)].Get();
  s.RejectedRange = Counters.Parsed[size_t(TCommandResult::OutOfRange)].Get();
  s.RejectedFilter = Counters.Parsed[size_t(TCommandResult::Filtered)].Get();
  s.ReceiveLosses = Counters.ReceiveLosses.load(std::memory_order_relaxed);
  s.ReceiveLossUnit = ReceiveLossUnit();
  s.SendLosses = Counters.SendLosses.load(std::memory_order_relaxed);
  s.Reconnects = Counters.Reconnects.load(std::memory_order_relaxed);
  const int64_t last = Counters.LastCommandMs.load(std::memory_order_relaxed);
  if (last >= 0) s.MsSinceLastCommand = std::max<int64_t>(0, LinkClockMs() - last);
  return s;
}

void TMXPort::FollowLinkMark() {
  const bool up = LinkUp();
  if (!up && !LossShown) {
    LossShown = true;
    ShowMark(TPortMark::Red);
  } else if (up && LossShown) {
    LossShown = false;
    ShowMark(TPortMark::Green);
  }
  // A line that came back between two checks: the box shows it (and where it is now).
  const uint64_t reconnects = Counters.Reconnects.load(std::memory_order_relaxed);
  if (up && reconnects != ShownReconnects) ShowMark(TPortMark::Green);
  ShownReconnects = reconnects;
}

void TMXPort::SetDisabled(bool disabled) {
  Disabled = disabled;
  if (PortBox) PortBox->SetBoxEnabled(!disabled);
}

void TMXPort::ShowMark(TPortMark mark) {
  if (PortBox) PortBox->ShowMark(mark);
}

const std::vector<TMXPort*>& TMXPort::Ports() {
  return portList();
}

bool TMXPort::ConnectAll() {
  bool anyConnected = false;
  bool allConnected = true;
  for (TMXPort* p : portList()) {
    if (p->Disabled) continue;
    p->Connect();
    if (!p->Connected) NotifyFlags.ConnLost = true;
    anyConnected = anyConnected || p->Connected;
    allConnected = allConnected && p->Connected;
  }
  const bool result = anyConnected || allConnected;
  if (!result) DisconnectAll();
  UpdateBridgeActive();
  return result;
}

void TMXPort::UpdateBridgeActive() {
  BridgeActive.store(std::any_of(portList().begin(), portList().end(),
                                 [](const TMXPort* p) { return p->Connected && p->Bridges(); }),
                     std::memory_order_release);
}

int TMXPort::ConnectMissing() {
  int missing = 0;
  for (TMXPort* p : portList()) {
    if (p->Disabled || p->Connected) continue;
    // Nothing else uses this port now: the transmit thread passes a port that is not
    // connected, and its own thread has not started.
    p->Connect();
    if (p->Connected)
      p->StartThread();
    else
      ++missing;
  }
  // A bridge that joins late bridges from then on.
  UpdateBridgeActive();
  return missing;
}

void TMXPort::DisconnectAll() {
  for (TMXPort* p : portList()) p->Disconnect();
}

void TMXPort::StartThreads() {
  for (TMXPort* p : portList())
    if (!p->Disabled && p->Connected) p->StartThread();
}

bool TMXPort::CheckLostAll() {
  bool lost = false;
  for (TMXPort* p : portList()) {
    if (p->Connected && p->CheckLost()) {
      NotifyFlags.ConnLost = true;
      p->Disconnect();
      lost = true;
    }
  }
  return lost;
}

bool TMXPort::AnyConnected() {
  return std::any_of(portList().begin(), portList().end(),
                     [](const TMXPort* p) { return p->Connected.load(); });
}

void TMXPort::SendAll(int channel, std::string_view text) {
  for (TMXPort* p : portList()) {
    if (!p->Connected || !p->AcceptsChannel(channel)) continue;
    if (!p->LinkUp() && !p->HoldsWhileLost()) {  // lost, getting its line back: no way out
      p->CountSendLoss(1);
      continue;
    }
    p->Send(text);
    if (CaptureRunning()) CaptureRecord(*p, TCaptureDir::Tx, text.data(), text.size());
    if (p->TerminalPort && Terminal) {
      std::string logged;
      logged.reserve(text.size() + 2);
      logged.append(1, '\'').append(text).append(1, '\'');
      Terminal->TermFeed.TxCommands.Put(logged);
    }
  }
}

bool TMXPort::CanSend(int channel) {
  return std::any_of(portList().begin(), portList().end(),
                     [channel](const TMXPort* p) { return p->AcceptsSend(channel); });
}

void TMXPort::ResetMarks() {
  for (TMXPort* p : portList()) p->ShowMark(TPortMark::Hidden);
}

void TMXPort::ConnectionTest() {
  if ((Terminal && Terminal->Connected) || connectionTestRunning) return;
  connectionTestRunning = true;
  ResetMarks();
  ConnectAll();
  DisconnectAll();
  connectionTestRunning = false;
}

void TMXPort::MovePort(TMXPort* port, int place) {
  auto& list = portList();
  const auto it = std::find(list.begin(), list.end(), port);
  if (it == list.end()) return;
  list.erase(it);
  const size_t at = place < 0 ? 0 : std::min(static_cast<size_t>(place), list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), port);
  if (OnOrderChanged) OnOrderChanged();
}

int TMXPort::PlaceOf(const TMXPort* port) {
  const auto& list = portList();
  const auto it = std::find(list.begin(), list.end(), port);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TMXPort::DestroyAll() {
  // Each destructor removes its port from the list.
  while (!portList().empty()) delete portList().back();
  if (OnListChanged) OnListChanged();
}

void TMXPort::SetTerminalPort(int n) {
  int i = 1;
  for (TMXPort* p : portList()) p->TerminalPort = (i++ == n);
}

int TMXPort::ConnectedCount() {
  return static_cast<int>(std::count_if(portList().begin(), portList().end(), [](const TMXPort* p) {
    return !p->Disabled && p->Connected && p->LinkUp();
  }));
}

int TMXPort::EnabledCount() {
  return static_cast<int>(std::count_if(portList().begin(), portList().end(),
                                        [](const TMXPort* p) { return !p->Disabled; }));
}

IPortList& TMXPort::ListOps() {
  static TPortListOps ops;
  return ops;
}

void TMXPort::LogReceived(std::string_view command, bool forwarded) {
  if (!Terminal) return;
  std::string logged;
  logged.reserve(command.size() + 2);
  logged.append(1, '\'').append(command).append(1, '\'');
  // A full view buffer counts what the view did not show (TTermViewFeed), no link loss.
  Terminal->TermFeed.RxCommands.Put(logged, forwarded);
}

void TMXPort::FeedTermView(const char* data, size_t n) {
  if (!TerminalPort || !Terminal) return;
  for (size_t i = 0; i < n; ++i) Terminal->TermFeed.RxChars.Put(data[i]);
}

void TMXPort::AfterFeed(uint64_t acceptedBefore) {
  if (Framer.Overlong) {
    Counters.Parsed[size_t(TCommandResult::BadFormat)].Add(Framer.Overlong);
    Framer.Overlong = 0;
  }
  if (Counters.Parsed[size_t(TCommandResult::Accepted)].Get() != acceptedBefore)
    Counters.LastCommandMs.store(LinkClockMs(), std::memory_order_relaxed);
}

[[gnu::always_inline]] inline void TMXPort::DeliverCommand(std::string_view command, bool dispatch,
                                                           bool locked, bool bridge) {
  bool forwarded = false;
  TCommandResult result = TCommandResult::Accepted;
  if (Terminal)
    result = locked ? Terminal->ParseCommandLocked(command, this, dispatch, forwarded)
                    : Terminal->ParseCommand(command, this, dispatch, forwarded);
  Counters.Count(result);
  if (TerminalPort) LogReceived(command, forwarded);
  if (result == TCommandResult::Accepted && bridge) Forward(command);
}

void TMXPort::Forward(std::string_view command) {
  // The parser took it, so it starts with "#" and one to three digits.
  int channel = 0;
  for (size_t i = 1; i < command.size() && command[i] >= '0' && command[i] <= '9'; ++i)
    channel = channel * 10 + (command[i] - '0');
  const bool fromBridge = Bridges();
  for (TMXPort* p : portList()) {
    if (p == this || !(fromBridge || p->Bridges()) || !p->Connected) continue;
    if (!p->AcceptsChannel(channel)) continue;
    if (!p->LinkUp() && !p->HoldsWhileLost()) {
      p->CountSendLoss(1);
      continue;
    }
    p->Send(command);
    ForwardedTo.store(true, std::memory_order_relaxed);
  }
}

void TMXPort::Receive(const char* data, size_t n, bool packet) {
  if (CaptureRunning()) CaptureRecord(*this, TCaptureDir::Rx, data, n);
  FeedTermView(data, n);
  Counters.BytesIn.Add(n);
  const uint64_t before = Counters.Parsed[size_t(TCommandResult::Accepted)].Get();
  // ChannelLock once for all the commands of this read. Not while bridging: Forward calls
  // other ports' Send, which take their own locks, so each command then takes ChannelLock
  // on its own and forwards after releasing it, as ever.
  const bool bridge = BridgeActive.load(std::memory_order_acquire);
  std::unique_lock<std::recursive_mutex> lock;
  if (Terminal && !bridge) lock = std::unique_lock(Terminal->ChannelLock);
  const bool locked = lock.owns_lock();
  const auto deliver = [this, locked, bridge](std::string_view c, bool d) {
    DeliverCommand(c, d, locked, bridge);
  };
  if (packet)
    Framer.FeedPacket(data, n, deliver);
  else
    Framer.FeedStream(data, n, deliver);
  if (lock.owns_lock()) lock.unlock();
  AfterFeed(before);
  EndForwarding();
}

void TMXPort::EndForwarding() {
  if (!ForwardedTo.exchange(false, std::memory_order_relaxed)) return;
  const bool fromBridge = Bridges();
  for (TMXPort* p : portList())
    if (p != this && (fromBridge || p->Bridges()) && p->Connected) p->EndBatch();
}

void TMXPort::ReceiveStream(const char* data, size_t n) {
  Receive(data, n, false);
}

void TMXPort::ReceivePacket(const char* data, size_t n) {
  Receive(data, n, true);
}

void TMXPort::EndStream() {
  if (CaptureRunning()) CaptureRecord(*this, TCaptureDir::EndOfStream, nullptr, 0);
  const uint64_t before = Counters.Parsed[size_t(TCommandResult::Accepted)].Get();
  const bool bridge = BridgeActive.load(std::memory_order_acquire);
  Framer.EndStream(
      [this, bridge](std::string_view c, bool d) { DeliverCommand(c, d, false, bridge); });
  AfterFeed(before);
  EndForwarding();
}
