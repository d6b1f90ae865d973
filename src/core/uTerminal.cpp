#include "uTerminal.h"

#include <QLoggingCategory>
#include <QTimer>

#include <chrono>

#include "uValueText.h"

// Off unless enabled (QT_LOGGING_RULES="telorin.terminal.debug=true").
Q_LOGGING_CATEGORY(lcTerminal, "telorin.terminal", QtInfoMsg)

TNotifyFlags NotifyFlags;
TTerminal* Terminal = nullptr;

TTermViewFeed::TTermViewFeed() {
  TxCommands.Limit = 300;
  RxChars.OnOverflow = [this] { NotShownChars.fetch_add(1, std::memory_order_relaxed); };
  RxCommands.OnOverflow = [this] { NotShownReceived.fetch_add(1, std::memory_order_relaxed); };
  TxCommands.OnOverflow = [this] { NotShownSent.fetch_add(1, std::memory_order_relaxed); };
}

void TTermViewFeed::ResetNotShown() {
  NotShownChars = 0;
  NotShownReceived = 0;
  NotShownSent = 0;
}

TTerminal::TTerminal() {
  TransmitBuffer.Limit = 100;
  TransmitBuffer.OnOverflow = [] { NotifyFlags.SendLoss = true; };
  SlowTimer = std::make_unique<QTimer>();
  SlowTimer->setInterval(400);
  SlowTimer->callOnTimeout([this] { SlowTick(); });
  FastTimer = std::make_unique<QTimer>();
  FastTimer->setInterval(100);
  FastTimer->callOnTimeout([this] { FastTick(); });
}

TTerminal::~TTerminal() {
  StopTransmitThread();
  if (Terminal == this) Terminal = nullptr;
}

namespace {

// Only for a command already refused: a run of four or more digits before the type letter
// is a channel beyond the table rather than a garbled command.
TCommandResult whyNoTypeLetter(std::string_view cmd) {
  size_t p = 1;
  while (p < cmd.size() && cmd[p] >= '0' && cmd[p] <= '9') ++p;
  const bool letter = p < cmd.size() && (cmd[p] == 'F' || cmd[p] == 'S');
  return letter && p > 4 ? TCommandResult::OutOfRange : TCommandResult::BadFormat;
}

}  // namespace

TCommandResult TTerminal::ParseCommandLocked(std::string_view cmd, const TPortFilter* filter,
                                             bool dispatch, bool& forwarded) {
  forwarded = false;
  const size_t n = cmd.size();
  if (n < 2 || n > MaxCommandLength || cmd.front() != '#' || cmd.back() != ';')
    return TCommandResult::BadFormat;

  // Positions of the type letter, counted from 0: 2, 3 or 4 (one to three digits).
  size_t typePos = 0;
  for (size_t p = 2; p <= 4 && p < n; ++p) {
    if (cmd[p] == 'F' || cmd[p] == 'S') {
      typePos = p;
      break;
    }
  }
  if (typePos == 0) return whyNoTypeLetter(cmd.substr(0, n - 1));
  int channel = 0;
  for (size_t p = 1; p < typePos; ++p) {
    if (cmd[p] < '0' || cmd[p] > '9') return TCommandResult::BadFormat;
    channel = channel * 10 + (cmd[p] - '0');
  }
  if (filter && !filter->AcceptsChannel(channel)) return TCommandResult::Filtered;

  const std::string_view value = cmd.substr(typePos + 1, n - typePos - 2);
  if (channel == 0) {
    forwarded = Console->Put(cmd.substr(typePos, n - typePos - 1));
    return TCommandResult::Accepted;
  }
  TKanal& k = Kanaele[channel];
  k.ReceivedAt.store(ReceiveClock.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // The receiver lists change only while disconnected (compilation), so they are walked in
  // place rather than copied for every command.
  if (cmd[typePos] == 'F') {
    bool ok = false;
    const double v = ReadNumberFast(value, ok);
    if (!ok) return TCommandResult::BadFormat;
    k.Value = v;
    if (!dispatch) return TCommandResult::Accepted;
    for (TMXElement* e : k.Receivers.Items) {
      Calc->CalculateNumber(e);
      forwarded = true;
    }
  } else {
    k.Text.assign(value);
    if (!dispatch) return TCommandResult::Accepted;
    for (TMXElement* e : k.Receivers.Items) {
      Calc->DeliverText(e);
      forwarded = true;
    }
  }
  return TCommandResult::Accepted;
}

void TTerminal::Send(int channel, std::string_view command, bool& ok) {
  if (!Connected) return;
  std::lock_guard lock(SendLock);
  TransmitBuffer.Put(command, channel);
  ok = Ports->CanSend(channel);
}

void TTerminal::TransmitLoop() {
  using namespace std::chrono_literals;
  std::string text;
  int channel = 0;
  while (!TransmitStop.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(10ms);
    if (!TransmitBuffer.SwapHalves()) continue;
    while (TransmitBuffer.ReadNext(channel, text)) Ports->SendAll(channel, text);
  }
}

void TTerminal::StartTransmitThread() {
  StopTransmitThread();
  TransmitStop = false;
  TransmitThread = std::thread([this] { TransmitLoop(); });
}

void TTerminal::StopTransmitThread() {
  if (!TransmitThread.joinable()) return;
  TransmitStop = true;
  TransmitThread.join();
}

void TTerminal::Connect() {
  qCDebug(lcTerminal) << "Connect";
  if (Connected) return;
  ResetNotifications();
  Instruments->HideCompileStateAll();
  ShowConnectState(TConnectState::Connecting);
  TransmitBuffer.Clear();
  Connected = Ports->ConnectAll();
  if (Connected) {
    StartRun();
    ShowConnectState(TConnectState::Connected);
  } else {
    StopRun();
    ShowConnectState(TConnectState::Disconnected);
    MainWindow->ShowInterfaceMode();
  }
}

void TTerminal::Disconnect() {
  qCDebug(lcTerminal) << "Disconnect";
  if (!Connected) return;
  Ports->DisconnectAll();
  Connected = false;
  StopRun();
  ShowConnectState(TConnectState::Disconnected);
}

void TTerminal::StartRun() {
  Ports->ResetMarks();
  TermView->UpdateStatusMark();
  Console->Start();
  StartTransmitThread();
  // The instruments first: a recorder has its file open before the first command arrives.
  Instruments->NotifyConnectAll();
  Ports->StartThreads();
  SlowTimer->start();
  FastTimer->start();
}

void TTerminal::StopRun() {
  TermView->UpdateStatusMark();
  Console->Stop();
  SlowTimer->stop();
  SlowTick();
  FastTimer->stop();
  FastTick();
  Instruments->NotifyDisconnectAll();
  StopTransmitThread();
}

void TTerminal::ShowConnectState(TConnectState state) {
  MainWindow->ShowConnectState(state);
}

void TTerminal::SlowTick() {
  Instruments->RefreshChanged();
  ToggleAlive();
  ShowNotifications();
}

void TTerminal::FastTick() {
  TermView->Refresh();
  Console->Drain();
  if (Ports->CheckLost() && !Ports->AnyConnected()) Disconnect();
}

void TTerminal::ToggleAlive() {
  AliveState = !AliveState;
  MainWindow->SetAliveColor(AliveState);
}

void TTerminal::ShowNotifications() {
  if (NotifyFlags.SendLoss.exchange(false))
    Notices->SetNotificationLit(TNotifyKind::SendLoss, true);
  if (NotifyFlags.ReceiveLoss.exchange(false))
    Notices->SetNotificationLit(TNotifyKind::ReceiveLoss, true);
  if (NotifyFlags.ConnLost.exchange(false))
    Notices->SetNotificationLit(TNotifyKind::ConnLost, true);
}

void TTerminal::ResetNotifications() {
  NotifyFlags.SendLoss = false;
  NotifyFlags.ReceiveLoss = false;
  NotifyFlags.ConnLost = false;
  for (TNotifyKind k : {TNotifyKind::SendLoss, TNotifyKind::ReceiveLoss, TNotifyKind::ConnLost})
    Notices->SetNotificationLit(k, false);
}

void TTerminal::Recalculate(TMXElement* instrument) {
  std::lock_guard lock(ChannelLock);
  Calc->CalculateNumber(instrument);
}

void TTerminal::AddReceiver(int channel, TMXElement* instrument) {
  if (channel < 0 || channel >= ChannelCount) return;
  TPtrList<TMXElement>& r = Kanaele[channel].Receivers;
  if (!r.Contains(instrument)) r.Add(instrument);
}

void TTerminal::AddSender(int channel, TMXElement* instrument) {
  if (channel < 0 || channel >= ChannelCount) return;
  Kanaele[channel].Senders.Add(instrument);
}

void TTerminal::ClearReceivers() {
  for (TKanal& k : Kanaele) k.Receivers.Clear();
}

void TTerminal::ClearSenders() {
  for (TKanal& k : Kanaele) k.Senders.Clear();
}

void TTerminal::ClearValues() {
  std::lock_guard lock(ChannelLock);
  for (TKanal& k : Kanaele) k.Value = 0;
}
