#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The service manager's notifications (systemd's NOTIFY_SOCKET protocol): one datagram of
// "NAME=value" lines to the socket the manager names. Without NOTIFY_SOCKET (a terminal, a
// test, Windows) every call does nothing.
//
// Main thread.
class TServiceNotify {
 public:
  // Reads NOTIFY_SOCKET and WATCHDOG_USEC (WATCHDOG_PID, when set, must name this process).
  TServiceNotify();
  ~TServiceNotify();
  TServiceNotify(const TServiceNotify&) = delete;
  TServiceNotify& operator=(const TServiceNotify&) = delete;

  bool Active() const { return m_fd >= 0; }
  // "READY=1", "STATUS=...", "WATCHDOG=1", "STOPPING=1", "RELOADING=1", several joined by
  // '\n'. False when it could not be sent (or nothing listens).
  bool Send(std::string_view state);
  // How often the manager wants WATCHDOG=1, in ms; 0: it wants none.
  int64_t WatchdogMs() const { return m_watchdogMs; }

  // The variables a child run must not inherit: it is not the service's main process.
  static constexpr const char* Variables[] = {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"};

 private:
  int m_fd = -1;
  std::string m_address;  // the socket's path; a leading '\0' for an abstract one
  int64_t m_watchdogMs = 0;
};
