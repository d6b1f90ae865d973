#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "uCommandFramer.h"
#include "uLinkStats.h"
#include "uPortStatus.h"
#include "uTerminal.h"

class TFLSet;  // project-file section description; the persistence layer defines it

enum class TPortMark { Hidden, Green, Red };

// What a port talks through. Each kind the project stores has a box and a settings page of
// its own on the interface sheet; Other (a replay, a test's port) has neither.
enum class TPortKind { Other = 0, Serial = 1, Udp, Url, Mqtt };

// The port's box on the interface sheet. The interface sheet implements it and installs
// a factory; without one a port has no box. Main thread only.
class IPortBox {
 public:
  virtual ~IPortBox() = default;
  virtual void ShowMark(TPortMark /*mark*/) {}
  virtual void SetBoxEnabled(bool /*enabled*/) {}
  virtual void SettingsChanged() {}  // the port's fields changed from outside the box
};

// Base of the serial, UDP and URL ports, and through its class operations the owner of
// the list of all ports. Ports are created and destroyed in the main thread while
// disconnected, so the list never changes while the transmit thread walks it.
class TMXPort : public TPortFilter {
 public:
  bool Disabled = false;
  std::atomic<bool> Connected{false};
  std::unique_ptr<IPortBox> PortBox;
  bool TerminalPort = false;
  TFLSet* MXFileLoadSet = nullptr;
  // Link health of the current run; the threads that use the line count, anyone reads.
  TLinkCounters Counters;

  TMXPort();
  virtual ~TMXPort();
  TMXPort(const TMXPort&) = delete;
  TMXPort& operator=(const TMXPort&) = delete;

  // Each kind first makes its own attempt, then calls this common tail: a failed attempt
  // is released through Disconnect, and the box shows green or red.
  virtual void Connect();
  // Closes the connection; ends the receive thread before freeing what it uses, and never
  // while the transmit thread is inside Send.
  virtual void Disconnect() {}
  virtual void StartThread() {}
  virtual bool CheckLost() { return false; }
  // Transmit thread. Writes nothing once Connected is false.
  virtual void Send(std::string_view /*text*/) {}
  // Names the port in lists (the terminal view's port choice) and in capture files.
  virtual std::string Description() const = 0;
  // Names the port in the headless log, by what its box shows. Main thread.
  virtual std::string LogName() const { return Description(); }
  virtual TPortKind Kind() const { return TPortKind::Other; }
  // What the port's receive losses count.
  virtual TDataUnit ReceiveLossUnit() const { return TDataUnit::Commands; }
  // A bridge passes the commands it receives on to the other ports, and the commands the
  // other ports receive on through itself. Read while connected, so set only while not.
  virtual bool Bridges() const { return false; }
  // Whether Send still takes commands while the line is lost (a port that queues them until
  // it is back). Any thread; constant between Connect and Disconnect.
  virtual bool HoldsWhileLost() const { return false; }
  // The peer the line is open to right now, when the settings name several; empty otherwise.
  // Any thread.
  virtual std::string LinkPeer() const { return {}; }
  // The end of one chunk of commands handed to Send (one received read or datagram passed
  // on): a port that gathers commands into one message sends it now. The thread that called
  // Send.
  virtual void EndBatch() {}

  // Connected and its line up: a port whose line is lost stays in the run (Connected) while
  // it tries to get the line back, but takes no commands meanwhile.
  bool AcceptsSend(int channel) const {
    return Connected && (LinkUp() || HoldsWhileLost()) && AcceptsChannel(channel);
  }
  bool LinkUp() const { return State.load(std::memory_order_acquire) == TLinkState::Connected; }
  TLinkState LinkState() const { return State.load(std::memory_order_acquire); }
  // Any thread. The counters and the state at one moment.
  TLinkStats Stats() const;
  // Any thread. Why the last Connect failed, or why the line went away during the run;
  // no fault while the port is up or was never tried.
  TConnectError ConnectError() const;
  void SetDisabled(bool disabled);
  void ShowMark(TPortMark mark);

  // Class operations.
  static const std::vector<TMXPort*>& Ports();
  static bool ConnectAll();
  static void DisconnectAll();
  static void StartThreads();
  static bool CheckLostAll();  // the class-wide CheckLost
  static bool AnyConnected();
  // While the run goes on: connects each enabled port that is not connected (one that failed
  // when the run began) and starts the thread of each one that opens. Returns how many are
  // still not connected. Main thread, only while the terminal is connected.
  static int ConnectMissing();
  static void SendAll(int channel, std::string_view text);
  static bool CanSend(int channel);
  static void ResetMarks();
  static void ConnectionTest();
  static void DestroyAll();
  // Puts `port` at `place` in the list (the end for a place beyond it). Main thread, while
  // disconnected.
  static void MovePort(TMXPort* port, int place);
  // The place of `port` in the list, or -1.
  static int PlaceOf(const TMXPort* port);
  static void SetTerminalPort(int n);  // counted from 1; 0 clears every port's flag
  // For the main status "n von m": enabled ports whose line is up, and enabled ports.
  static int ConnectedCount();
  static int EnabledCount();
  // What the terminal calls; install with Terminal->SetPortList(&TMXPort::ListOps()).
  static IPortList& ListOps();

  // Set by the interface sheet; called by every port's constructor.
  static std::function<std::unique_ptr<IPortBox>(TMXPort&)> PortBoxFactory;
  // Called after DestroyAll so the interface sheet can rebuild.
  static std::function<void()> OnListChanged;
  // Called after MovePort: the boxes follow the list's order.
  static std::function<void()> OnOrderChanged;

 protected:
  // Receive-thread helpers: frame the bytes, hand each command to the terminal with this
  // port as filter, count them, and feed the terminal view when this is the terminal port.
  void ReceiveStream(const char* data, size_t n);
  void ReceivePacket(const char* data, size_t n);
  void EndStream();  // a failed read or a stop completes the command in progress

  // Main thread, at the start of each kind's Connect: a new run, new counts, no old fault.
  void BeginConnect();
  // Any thread; the port's own threads report a lost line or a failed re-open.
  void SetConnectError(TConnectError error);
  void SetLinkState(TLinkState s) { State.store(s, std::memory_order_release); }
  // A line or socket write of one command: counts it as sent or lost.
  void CountSent(size_t bytes, bool ok) {
    if (ok) {
      Counters.BytesOut.Add(bytes);
      Counters.CommandsOut.Add();
    } else {
      CountSendLoss(1);
    }
  }
  // Data the port lost: counted, and the matching loss notice lights. Any thread.
  void CountSendLoss(uint64_t commands) {
    Counters.SendLosses.fetch_add(commands, std::memory_order_relaxed);
    NotifyFlags.SendLoss.store(true, std::memory_order_relaxed);
  }
  void CountReceiveLoss(uint64_t n) {
    Counters.ReceiveLosses.fetch_add(n, std::memory_order_relaxed);
    NotifyFlags.ReceiveLoss.store(true, std::memory_order_relaxed);
  }
  // Main thread, from a kind's CheckLost: the mark turns red when the line is lost during
  // the run and green when the port got it back.
  void FollowLinkMark();
  bool LossShown = false;        // main thread: the box shows the loss; Connect clears it
  uint64_t ShownReconnects = 0;  // main thread: the reconnects the box has shown

  // Each kind's constructor calls this once its own fields are set.
  void CreatePortBox() {
    if (PortBoxFactory) PortBox = PortBoxFactory(*this);
  }

 private:
  void Receive(const char* data, size_t n, bool packet);
  // `locked`: the caller holds the terminal's ChannelLock. `bridge`: BridgeActive as the
  // read began, so a command is forwarded only if no lock is held (see Receive).
  void DeliverCommand(std::string_view command, bool dispatch, bool locked, bool bridge);
  void LogReceived(std::string_view command, bool forwarded);
  void FeedTermView(const char* data, size_t n);
  // After a chunk: the framer's overlong commands, and the time of the last command.
  void AfterFeed(uint64_t acceptedBefore);
  // A received command on to the ports it is bridged to, through their filters, never back
  // to this one. The receive thread; the targets' Send guard themselves.
  void Forward(std::string_view command);
  // After a chunk that forwarded something: the targets send what they gathered.
  void EndForwarding();
  std::atomic<bool> ForwardedTo{false};  // this port's receive thread only

  // Whether a connected port bridges; set by ConnectAll and ConnectMissing, read by the
  // receive threads.
  static inline std::atomic<bool> BridgeActive{false};
  static void UpdateBridgeActive();

  TCommandFramer Framer;  // used only by this port's receive thread
  std::atomic<TLinkState> State{TLinkState::Closed};
  mutable std::mutex StatusLock;  // guards Error
  TConnectError Error;
};
