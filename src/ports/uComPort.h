#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "uLineLock.h"
#include "uLinePort.h"
#include "uSerialLine.h"

class TComPort;

#ifdef _WIN32
inline constexpr const char* DefaultSerialPortName = "COM5";
#else
inline constexpr const char* DefaultSerialPortName = "/dev/ttyUSB0";
#endif

// The receive thread of a serial port together with the line it reads. Created by Connect
// (not yet running), started by StartThread, stopped, joined and freed by Disconnect.
class TComThread {
 public:
  TComPort* Port;
  TSerialLine Serial;  // opened and closed by the main thread while the loop does not run
  TLineLock LineLock;  // around each read (receive thread) and each command (transmit thread)
  std::atomic<int> LastError{0};  // of the last read; the main thread's CheckLost reads it

  explicit TComThread(TComPort* port) : Port(port) {}
  ~TComThread() { WaitFor(); }
  TComThread(const TComThread&) = delete;
  TComThread& operator=(const TComThread&) = delete;

  void Start();
  // Any thread. The loop sees it within one read; a waiting writer gives up.
  void Terminate() { Terminating.store(true, std::memory_order_release); }
  bool Terminated() const { return Terminating.load(std::memory_order_acquire); }
  const std::atomic<bool>& TerminateFlag() const { return Terminating; }
  void WaitFor();

 private:
  void Execute();

  std::atomic<bool> Terminating{false};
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

  // The kind's project-file section; every new port refers to it. Set at start-up.
  static inline TFLSet* FileLoadSet = nullptr;

  TComPort();
  ~TComPort() override;

  void Connect() override;
  // Stops the loop, waits for a command being written, joins the thread and only then
  // closes the line, so no thread ever uses a closed or freed line.
  void Disconnect() override;
  bool CheckLost() override;
  void Send(std::string_view text) override;
  std::string Description() const override;

 private:
  friend class TComThread;
};

// A serial port with default settings, appended to the port list.
TComPort* AddComPort();
// The serial ports the system reports, or a single "-" when there is none.
std::vector<std::string> ListSerialPorts();
