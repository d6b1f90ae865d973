#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "uLineLock.h"
#include "uLinePort.h"
#include "uSerialLine.h"

template <class T>
class TPortDescriber;

class TComPort;

#ifdef _WIN32
inline constexpr const char* DefaultSerialPortName = "COM5";
#else
inline constexpr const char* DefaultSerialPortName = "/dev/ttyUSB0";
#endif

// What a serial line is opened with, copied from the port at Connect so the receive thread
// can open the line again without reading fields the main thread may edit.
struct TComSettings {
  std::string PortName;
  int BaudRate = 115200;
  int DataBits = 8;
  char Parity = 'N';
  int StopBits = 0;
  TModemLine Dtr = TModemLine::Unchanged;
  TModemLine Rts = TModemLine::Unchanged;
  std::string UsbId;      // "vvvv:pppp"; empty: not bound to a USB device
  std::string UsbSerial;  // with UsbId: the device's serial number, empty matches any
  std::string SysRoot = "/sys";
  std::string DevRoot = "/dev";
};

// The path to open for settings bound to a USB identity: the configured path when it is that
// device (or a line the system does not list, such as a pseudo-terminal), else the listed
// port with that identity. Empty, with the reason in err, when the device is not there.
std::string FindBoundDevice(const TComSettings& s, const std::vector<TSerialPortInfo>& ports,
                            TConnectError& err);

// The reason for an error code of TSerialLine::Open or Configure on `path`.
TConnectError SerialOpenError(int error, const std::string& path);
// The advice for a device node the system refused to open: join its group only where that
// group may read and write it (and is not root's); else, when someone else owns it, that only
// its owner may open it. `node` null: nothing is known about it.
TConnectError PermissionError(const std::string& path, const TDeviceNode* node,
                              const TProcessIds& self);

// Opens and sets up `line`: the path (after the USB binding) in `path`, the reason of a
// failure in `err`. Main thread at Connect, the receive thread when it re-opens.
bool OpenComLine(const TComSettings& s, TSerialLine& line, std::string& path, TConnectError& err);

// The receive thread of a serial port together with the line it reads. Created by Connect
// (not yet running), started by StartThread, stopped, joined and freed by Disconnect.
// When the line goes away during the run, the thread re-opens it by itself, trying once a
// second until it is back or the thread is stopped.
class TComThread {
 public:
  TComPort* Port;
  TComSettings Settings;  // set before Start, then read by the thread only
  TSerialLine Serial;     // the main thread's while the loop does not run, else the loop's
  TLineLock
      LineLock;  // around each read and re-open (receive thread) and each command (transmit thread)
  std::atomic<int> LastError{0};  // of the last read; the main thread's CheckLost reads it
  std::atomic<unsigned> ReopenAttempts{0};  // tries to open the lost line again; any thread

  explicit TComThread(TComPort* port) : Port(port) {}
  ~TComThread() { WaitFor(); }
  TComThread(const TComThread&) = delete;
  TComThread& operator=(const TComThread&) = delete;

  void Start();
  // Any thread. The loop sees it within one read or at once while it waits to re-open; a
  // waiting writer gives up.
  void Terminate();
  bool Terminated() const { return Terminating.load(std::memory_order_acquire); }
  const std::atomic<bool>& TerminateFlag() const { return Terminating; }
  void WaitFor();

  static constexpr std::chrono::milliseconds ReopenInterval{1000};

 private:
  void Execute();
  // After a loss: re-open the line once a second. False when stopped first.
  bool Reopen();
  // Sleeps up to `d`; true when a stop was asked for.
  bool WaitForStop(std::chrono::milliseconds d);

  std::atomic<bool> Terminating{false};
  std::mutex StopLock;  // with StopWake, so a stop ends a wait at once
  std::condition_variable StopWake;
  std::thread Worker;
};

// A port on a serial line of the operating system.
//
// Threads: Connect, Disconnect, StartThread, CheckLost and the fields in the main thread while
// the port is not connected; Send in the transmit thread; the loop in Thread.
class TComPort : public TLinePort<TComThread> {
 public:
  std::string PortName = DefaultSerialPortName;
  char Parity = 'N';
  int BaudRate = 115200;
  int DataBits = 8;
  int StopBits = 0;  // 0 one, 1 one and a half, 2 two
  // Bound to a USB device: found by this identity when PortName is gone or another device.
  std::string UsbId;                       // "vvvv:pppp", empty: not bound
  std::string UsbSerial;                   // the bound device's serial number; empty matches any
  TModemLine Dtr = TModemLine::Unchanged;  // what opening the line does to DTR and RTS
  TModemLine Rts = TModemLine::Unchanged;

  // The kind's project-file section; every new port refers to it. Set at start-up.
  static inline TFLSet* FileLoadSet = nullptr;
  // Its file keys and its page rows (uPortClass.h).
  static void Describe(TPortDescriber<TComPort>& d);
  // Where serial ports are listed; tests point them at a fake tree. Main thread, read at
  // Connect.
  static inline std::string SysRoot = "/sys";
  static inline std::string DevRoot = "/dev";

  TComPort();
  ~TComPort() override;

  void Connect() override;
  // Stops the loop, waits for a command being written, joins the thread and only then
  // closes the line, so no thread ever uses a closed or freed line.
  void Disconnect() override;
  // Main thread (FastTick). Outside a run: true. During a run a lost line is not handed to
  // the port list (the thread gets it back by itself); this only turns the box red when the
  // line goes and green when it is back.
  bool CheckLost() override;
  void Send(std::string_view text) override;
  std::string Description() const override;
  TPortKind Kind() const override { return TPortKind::Serial; }

  // Any thread: the path the line was last opened on (differs from PortName when the USB
  // binding found the device elsewhere); empty before the first success.
  std::string OpenedPath() const;

 private:
  friend class TComThread;
  TComSettings CurrentSettings() const;
  void SetOpenedPath(const std::string& path);
  // Receive thread: the line broke, or a re-open succeeded.
  void LineLost();
  void LineBack(const std::string& path);

  mutable std::mutex PathLock;  // guards Opened
  std::string Opened;
};

// A serial port with default settings, appended to the port list.
TComPort* AddComPort();
// The serial ports the system reports, or a single "-" when there is none.
std::vector<std::string> ListSerialPorts();
// The same with descriptions and USB identities (empty when there is none).
std::vector<TSerialPortInfo> ListSerialPortInfos();
