#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uCommandFramer.h"
#include "uTerminal.h"

class TFLSet;  // project-file section description; the persistence layer defines it

enum class TPortMark { Hidden, Green, Red };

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
  virtual std::string Description() const = 0;

  bool AcceptsSend(int channel) const { return Connected && AcceptsChannel(channel); }
  void SetDisabled(bool disabled);
  void ShowMark(TPortMark mark);

  // Class operations.
  static const std::vector<TMXPort*>& Ports();
  static bool ConnectAll();
  static void DisconnectAll();
  static void StartThreads();
  static bool CheckLostAll();  // the class-wide CheckLost
  static bool AnyConnected();
  static void SendAll(int channel, std::string_view text);
  static bool CanSend(int channel);
  static void ResetMarks();
  static void ConnectionTest();
  static void DestroyAll();
  static void SetTerminalPort(int n);  // counted from 1; 0 clears every port's flag
  static bool KeepControlChar(unsigned char c, unsigned char previous) {
    return KeepControlCharRule(c, previous);
  }
  // What the terminal calls; install with Terminal->SetPortList(&TMXPort::ListOps()).
  static IPortList& ListOps();

  // Set by the interface sheet; called by every port's constructor.
  static std::function<std::unique_ptr<IPortBox>(TMXPort&)> PortBoxFactory;
  // Called after DestroyAll so the interface sheet can rebuild.
  static std::function<void()> OnListChanged;

 protected:
  // Receive-thread helpers: frame the bytes, hand each command to the terminal with this
  // port as filter, and feed the terminal view when this is the terminal port.
  void ReceiveStream(const char* data, size_t n);
  void ReceivePacket(const char* data, size_t n);
  void EndStream();  // a failed read or a stop completes the command in progress
  void ResetFramer() { Framer.Reset(); }
  // Each kind's constructor calls this once its own fields are set.
  void CreatePortBox() {
    if (PortBoxFactory) PortBox = PortBoxFactory(*this);
  }

 private:
  void DeliverCommand(std::string_view command, bool dispatch);
  void FeedTermView(const char* data, size_t n);

  TCommandFramer Framer;  // used only by this port's receive thread
};
