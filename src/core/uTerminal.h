#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "uBuffer.h"
#include "uLists.h"

class QTimer;
class TMXElement;  // instrument base; the instrument layer defines it

constexpr int ChannelCount = 1000;
constexpr int BroadcastChannels = 50;  // channels below this pass every port filter
constexpr int MaxCommandLength = 255;  // "#" ... ";" included

// The channel filter every port carries. Channels below 50 are never filtered.
struct TPortFilter {
  bool FilterActive = false;
  int FilterLow = 50;
  int FilterHigh = 999;

  bool AcceptsChannel(int channel) const {
    return channel < BroadcastChannels || !FilterActive ||
           (channel >= FilterLow && channel <= FilterHigh);
  }
};

// One channel. Value and Text are written under ChannelLock; the lists change only
// while no port thread runs (compilation happens disconnected).
struct TKanal {
  double Value = 0;
  std::string Text;
  TPtrList<TMXElement> Receivers;
  TPtrList<TMXElement> Senders;
  // When a command last arrived: the terminal's ReceiveClock at that moment (0: never).
  // Written on receive, read by the main thread's staleness check; relaxed order suffices.
  std::atomic<int64_t> ReceivedAt{0};
};

// Monotonic milliseconds: the time base of the receive time stamps.
inline int64_t ReceiveClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sticky loss notices; any thread sets them, SlowTick shows and clears them. They mean data
// the panel lost: ReceiveLoss received data (a port's own overflow, an instrument's buffer,
// recorder rows, the console record), SendLoss commands that did not go out (the transmit
// queue, a port that could not write). A view that shows less than arrived sets neither.
struct TNotifyFlags {
  std::atomic<bool> SendLoss{false};
  std::atomic<bool> ReceiveLoss{false};
  std::atomic<bool> ConnLost{false};
};
extern TNotifyFlags NotifyFlags;

enum class TConnectState { Disconnected, Connecting, Connected };

// What ParseCommand made of one command; the ports count these per link.
enum class TCommandResult : uint8_t {
  Accepted,    // stored (or handed to the console)
  BadFormat,   // not "#", 1 to 3 digits, "F"/"S", value, ";"; or an "F" value that is no number
  OutOfRange,  // a channel number of four digits or more: beyond the 1000 channels
  Filtered,    // a channel outside the receiving port's filter
};
constexpr int ParseResultCount = 4;

enum class TNotifyKind { SendLoss, ReceiveLoss, ConnLost };

// What the terminal reaches above its layer. Each interface does nothing by default,
// so the terminal runs headless; the program installs the real ones at start-up.

// The calculation manager. Called under ChannelLock from the thread that parsed the command.
class ICalcPaths {
 public:
  virtual ~ICalcPaths() = default;
  virtual void CalculateNumber(TMXElement* /*instrument*/) {}
  virtual void DeliverText(TMXElement* /*instrument*/) {}
};

// The console. Put is called under ChannelLock from receive threads; the rest in the main thread.
class IConsoleSink {
 public:
  virtual ~IConsoleSink() = default;
  // Text from the type letter up to (not including) ";". True when the console took it.
  virtual bool Put(std::string_view /*text*/) { return false; }
  virtual void Start() {}
  virtual void Stop() {}
  virtual void Drain() {}  // FastTick: move buffered texts to the display and record file
};

// The terminal view. Main thread only; its data arrives through TTermViewFeed.
class ITermView {
 public:
  virtual ~ITermView() = default;
  virtual void UpdateStatusMark() {}
  virtual void Refresh() {}  // FastTick: show what the feed buffers hold, if active
};

// The instrument layer. Main thread only.
class IInstrumentLayer {
 public:
  virtual ~IInstrumentLayer() = default;
  virtual void RefreshChanged() {}
  virtual void NotifyConnectAll() {}
  virtual void NotifyDisconnectAll() {}
  virtual void HideCompileStateAll() {}
};

// The main window's status area and mode strip. Main thread only.
class IMainWindowStatus {
 public:
  virtual ~IMainWindowStatus() = default;
  virtual void ShowConnectState(TConnectState /*state*/) {}
  virtual void SetAliveColor(bool /*white*/) {}
  virtual void ShowInterfaceMode() {}  // the mode "Schnittstelle", so the port marks show
};

// The run view's loss notices, lit by the slow tick while connected. Main thread only.
class ILossNotices {
 public:
  virtual ~ILossNotices() = default;
  virtual void SetNotificationLit(TNotifyKind /*kind*/, bool /*lit*/) {}
};

// The class operations of the port list. SendAll runs in the transmit thread, CanSend in any
// thread that sends; the rest in the main thread.
class IPortList {
 public:
  virtual ~IPortList() = default;
  virtual bool ConnectAll() { return true; }  // no port at all counts as connected
  virtual void DisconnectAll() {}
  virtual void StartThreads() {}
  virtual void SendAll(int /*channel*/, std::string_view /*text*/) {}
  virtual bool CanSend(int /*channel*/) { return false; }
  virtual bool CheckLost() { return false; }
  virtual bool AnyConnected() { return false; }
  virtual void ResetMarks() {}
};

// What the terminal port shows in the terminal view. Ports write from their threads,
// the view drains in the main thread.
//
// A full buffer means the view fell behind, not that data was lost: the commands were
// parsed and dispatched all the same. What a full buffer drops is counted here for the view
// to show; it is no link loss and lights no loss notice.
struct TTermViewFeed {
  TCharBuffer RxChars{1000};           // every received byte
  TStringBoolBuffer RxCommands{100};   // "'" + command + "'" with the forwarded flag
  TStringExtendBuffer TxCommands{40};  // "'" + command + "'" as sent; limit 300
  // Entries the buffers had no room for; any thread adds, the view reads and resets them.
  std::atomic<uint64_t> NotShownChars{0};
  std::atomic<uint64_t> NotShownReceived{0};
  std::atomic<uint64_t> NotShownSent{0};

  TTermViewFeed();
  void ResetNotShown();
};

// The single owner of the channel table and of the connection state.
//
// Lock order: ChannelLock before an instrument's text lock; ChannelLock before SendLock;
// SendLock before a buffer's lock. Send never waits for a port or the transmit thread.
class TTerminal {
 public:
  TKanal Kanaele[ChannelCount];
  std::atomic<bool> Connected{false};
  // ReceiveClockMs as of the last display refresh, set by the main thread; receive threads
  // copy it into TKanal::ReceivedAt, which costs less than reading a clock per command.
  std::atomic<int64_t> ReceiveClock{0};
  std::unique_ptr<QTimer> SlowTimer;          // 400 ms, main thread, runs SlowTick while connected
  std::unique_ptr<QTimer> FastTimer;          // 100 ms, main thread, runs FastTick while connected
  TStringIntExtendBuffer TransmitBuffer{15};  // (command, channel); limit 100
  // Held while received commands are parsed, stored and dispatched (a receive thread holds
  // it for the commands of one read or datagram), by Recalculate and while memory functions
  // are reset. Recursive like the critical section it stands for.
  std::recursive_mutex ChannelLock;
  std::mutex SendLock;  // held while one outgoing command is queued
  bool AliveState = false;
  TTermViewFeed TermFeed;

  TTerminal();
  ~TTerminal();
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  // Any thread. Takes ChannelLock. `cmd` is one framed command, "#" ... ";".
  // `filter` is the receiving port, or null for the manual input box.
  TCommandResult ParseCommand(std::string_view cmd, const TPortFilter* filter, bool dispatch,
                              bool& forwarded) {
    std::lock_guard lock(ChannelLock);
    return ParseCommandLocked(cmd, filter, dispatch, forwarded);
  }
  // The same for a caller that holds ChannelLock already: a receive thread takes it once for
  // all the commands of one read or datagram.
  TCommandResult ParseCommandLocked(std::string_view cmd, const TPortFilter* filter, bool dispatch,
                                    bool& forwarded);
  // Any thread; never blocks on a port. ok is left alone while disconnected.
  void Send(int channel, std::string_view command, bool& ok);
  void Connect();                            // main thread
  void Disconnect();                         // main thread
  void SlowTick();                           // main thread
  void FastTick();                           // main thread
  void Recalculate(TMXElement* instrument);  // any thread; takes ChannelLock
  void AddReceiver(int channel, TMXElement* instrument);
  void AddSender(int channel, TMXElement* instrument);
  void ClearReceivers();
  void ClearSenders();
  void ClearValues();  // numbers to 0, texts stay
  void ResetNotifications();

  void SetCalcPaths(ICalcPaths* p) { Calc = p ? p : &NoCalc; }
  void SetConsole(IConsoleSink* p) { Console = p ? p : &NoConsole; }
  void SetTermView(ITermView* p) { TermView = p ? p : &NoTermView; }
  void SetInstrumentLayer(IInstrumentLayer* p) { Instruments = p ? p : &NoInstruments; }
  void SetMainWindow(IMainWindowStatus* p) { MainWindow = p ? p : &NoMainWindow; }
  void SetLossNotices(ILossNotices* p) { Notices = p ? p : &NoNotices; }
  void SetPortList(IPortList* p) { Ports = p ? p : &NoPorts; }
  ITermView& TermViewSink() { return *TermView; }

 private:
  void StartRun();
  void StopRun();
  void ShowConnectState(TConnectState state);
  void ToggleAlive();
  void ShowNotifications();
  void StartTransmitThread();
  void StopTransmitThread();
  void TransmitLoop();

  std::thread TransmitThread;
  std::atomic<bool> TransmitStop{false};

  ICalcPaths NoCalc;
  IConsoleSink NoConsole;
  ITermView NoTermView;
  IInstrumentLayer NoInstruments;
  IMainWindowStatus NoMainWindow;
  ILossNotices NoNotices;
  IPortList NoPorts;
  ICalcPaths* Calc = &NoCalc;
  IConsoleSink* Console = &NoConsole;
  ITermView* TermView = &NoTermView;
  IInstrumentLayer* Instruments = &NoInstruments;
  IMainWindowStatus* MainWindow = &NoMainWindow;
  ILossNotices* Notices = &NoNotices;
  IPortList* Ports = &NoPorts;
};

// The program's one terminal, set at start-up; other layers reach it through this.
extern TTerminal* Terminal;
