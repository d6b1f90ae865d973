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

TMXPort::TMXPort() { portList().push_back(this); }

TMXPort::~TMXPort() {
  PortBox.reset();
  auto& list = portList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TMXPort::Connect() {
  if (!Connected) Disconnect();
  if (Connected && CaptureRunning()) CapturePortConnected(*this);
  ShowMark(Connected ? TPortMark::Green : TPortMark::Red);
  // Lets the boxes repaint between the ports of a long test.
  if (connectionTestRunning && Terminal) Terminal->ProcessPendingMessages();
}

void TMXPort::SetDisabled(bool disabled) {
  Disabled = disabled;
  if (PortBox) PortBox->SetBoxEnabled(!disabled);
}

void TMXPort::ShowMark(TPortMark mark) {
  if (PortBox) PortBox->ShowMark(mark);
}

const std::vector<TMXPort*>& TMXPort::Ports() { return portList(); }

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
  return result;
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
    if (!p->AcceptsSend(channel)) continue;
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
  if (Terminal) Terminal->ProcessPendingMessages();
  ConnectAll();
  DisconnectAll();
  connectionTestRunning = false;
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

IPortList& TMXPort::ListOps() {
  static TPortListOps ops;
  return ops;
}

void TMXPort::DeliverCommand(std::string_view command, bool dispatch) {
  bool forwarded = false;
  if (Terminal) Terminal->ParseCommand(command, this, dispatch, forwarded);
  if (TerminalPort && Terminal) {
    std::string logged;
    logged.reserve(command.size() + 2);
    logged.append(1, '\'').append(command).append(1, '\'');
    Terminal->TermFeed.RxCommands.Put(logged, forwarded);
  }
}

void TMXPort::FeedTermView(const char* data, size_t n) {
  if (!TerminalPort || !Terminal) return;
  for (size_t i = 0; i < n; ++i) Terminal->TermFeed.RxChars.Put(data[i]);
}

void TMXPort::ReceiveStream(const char* data, size_t n) {
  if (CaptureRunning()) CaptureRecord(*this, TCaptureDir::Rx, data, n);
  FeedTermView(data, n);
  Framer.FeedStream(data, n, [this](std::string_view c, bool d) { DeliverCommand(c, d); });
}

void TMXPort::ReceivePacket(const char* data, size_t n) {
  if (CaptureRunning()) CaptureRecord(*this, TCaptureDir::Rx, data, n);
  FeedTermView(data, n);
  Framer.FeedPacket(data, n, [this](std::string_view c, bool d) { DeliverCommand(c, d); });
}

void TMXPort::EndStream() {
  if (CaptureRunning()) CaptureRecord(*this, TCaptureDir::EndOfStream, nullptr, 0);
  Framer.EndStream([this](std::string_view c, bool d) { DeliverCommand(c, d); });
}
