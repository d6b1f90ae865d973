#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "uBuffer.h"
#include "uHttpClient.h"
#include "uMXPorts.h"
#include "uPortPassword.h"

template <class T>
class TPortDescriber;

class TURLPort;

// The request thread of a URL port: sends each queued command as the body of one POST and
// reads each response body as received data. Created by Connect (not yet running), started
// by StartThread, stopped, joined and freed by Disconnect.
class TURLThread {
 public:
  TURLPort* Port;
  TStringBuffer Queue;  // Send (transmit thread) puts, the loop reads; overflow sets SendLoss
  THttpClient Http;     // the loop's, or the main thread's while connecting; Abort from anywhere
  // The port's address and time limit as they were at Connect, so the loop never reads
  // fields the main thread may edit.
  std::string Url;
  int Timeout = 60000;

  explicit TURLThread(TURLPort* port);
  ~TURLThread() { WaitFor(); }
  TURLThread(const TURLThread&) = delete;
  TURLThread& operator=(const TURLThread&) = delete;

  void Start();
  // Any thread; also ends a running request.
  void Terminate();
  bool Terminated() const { return Terminating.load(std::memory_order_acquire); }
  void WaitFor();

 private:
  void Execute();

  std::atomic<bool> Terminating{false};
  std::thread Worker;
};

// Aborts the port's running request once its time is up. Runs from its creation until it is
// freed, checking every 100 ms.
class TTimeoutThread {
 public:
  TURLPort* Port;

  TTimeoutThread(TURLPort* port, THttpClient& http);
  ~TTimeoutThread();
  TTimeoutThread(const TTimeoutThread&) = delete;
  TTimeoutThread& operator=(const TTimeoutThread&) = delete;

  // The thread that runs the request; Disarm returns only when no abort for the disarmed
  // request can still arrive, so it never hits the request after it.
  void Arm(int64_t milliseconds);
  void Disarm();

 private:
  void Execute();

  THttpClient& Http;
  std::mutex Lock;  // guards Deadline, Armed and Stop
  std::condition_variable Wake;
  int64_t Deadline = 0;  // virtual tick
  bool Armed = false;
  bool Stop = false;
  std::thread Worker;
};

// A port that speaks HTTP(S): every outgoing command is the body of one POST to Url, and
// every response body is read for commands.
//
// Threads: Connect, Disconnect, StartThread and the fields in the main thread while the port
// is not connected; Send in the transmit thread; the request loop in Thread.
class TURLPort : public TMXPort, public TPortPassword {
 public:
  std::unique_ptr<TURLThread> Thread;  // replaced only under SendGate
  std::unique_ptr<TTimeoutThread> Watchdog;
  std::string Url;
  std::string UserName;
  int Timeout = 60000;  // milliseconds per request
  std::string CaFile;   // empty: the environment's or the system's certificates

  // The kind's project-file section; every new port refers to it. Set at start-up.
  static inline TFLSet* FileLoadSet = nullptr;
  // Its file keys and its page rows (uPortClass.h).
  static void Describe(TPortDescriber<TURLPort>& d);

  TURLPort();
  ~TURLPort() override;

  void Connect() override;
  void Disconnect() override;
  void StartThread() override;
  // Only queues; a full queue drops the command and sets SendLoss.
  void Send(std::string_view text) override;
  std::string Description() const override;
  TPortKind Kind() const override { return TPortKind::Url; }
  // The rest of a response cut at its size limit is lost, counted in bytes.
  TDataUnit ReceiveLossUnit() const override { return TDataUnit::Bytes; }

 private:
  friend class TURLThread;
  // Held by Send while it queues and by Disconnect while it marks the port closed.
  std::mutex SendGate;
};

TURLPort* AddUrlPort();
