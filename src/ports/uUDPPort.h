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
#include "uUdpSocket.h"

template <class T>
class TPortDescriber;

class TUDPPort;

// The receive thread of a UDP port together with its socket. Created by Connect (not yet
// running), started by StartThread, stopped, joined and freed by Disconnect.
class TUDPThread {
 public:
  TUDPPort* Port;
  TUdpSocket Socket;       // bound and closed by the main thread while the loop does not run
  TLineLock LineLock;      // around each receive (receive thread) and each send (transmit thread)
  int LastError = 0;       // of the last receive; receive thread only
  uint32_t SeenDrops = 0;  // the socket's drop count already counted; receive thread only

  explicit TUDPThread(TUDPPort* port);
  ~TUDPThread() { WaitFor(); }
  TUDPThread(const TUDPThread&) = delete;
  TUDPThread& operator=(const TUDPThread&) = delete;

  void Start();
  void Terminate() { Terminating.store(true, std::memory_order_release); }
  bool Terminated() const { return Terminating.load(std::memory_order_acquire); }
  void WaitFor();

 private:
  void Execute();

  std::atomic<bool> Terminating{false};
  std::thread Worker;
  std::unique_ptr<char[]> Datagram;  // one whole datagram, receive thread only
};

// A port that exchanges commands with a device in UDP datagrams: it binds LocalIp:LocalPort,
// sends each command as one datagram to ClientIp:ClientPort and reads datagrams from anyone.
//
// Threads: Connect, Disconnect, StartThread and the fields in the main thread while the port
// is not connected; Send in the transmit thread; the loop in Thread.
class TUDPPort : public TLinePort<TUDPThread> {
 public:
  std::string LocalIp = "192.168.4.2";
  std::string LocalPort = "15005";
  std::string ClientIp = "192.168.4.1";
  std::string ClientPort = "15005";

  // The kind's project-file section; every new port refers to it. Set at start-up.
  static inline TFLSet* FileLoadSet = nullptr;
  // Its file keys and its page rows (uPortClass.h).
  static void Describe(TPortDescriber<TUDPPort>& d);

  TUDPPort();
  ~TUDPPort() override;

  void Connect() override;
  // Stops the loop, waits for a datagram being sent, joins the thread and only then closes
  // the socket, so no thread ever uses a closed or freed socket.
  void Disconnect() override;
  void Send(std::string_view text) override;
  std::string Description() const override;
  // The address it listens on first (the port it got while bound), then the device's.
  std::string LogName() const override;
  TPortKind Kind() const override { return TPortKind::Udp; }
  // The system's drops of whole datagrams (where it reports them).
  TDataUnit ReceiveLossUnit() const override { return TDataUnit::Datagrams; }

  // The port the socket is bound to while connected (tests bind "0"); 0 otherwise.
  uint16_t BoundPort() const;

 private:
  friend class TUDPThread;
};

TUDPPort* AddUdpPort();
// The IPv4 addresses of this computer.
std::vector<std::string> ListLocalAddresses();
