#include "uServiceNotify.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifdef __unix__
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

TServiceNotify::TServiceNotify() {
#ifdef __unix__
  const char* socketName = std::getenv("NOTIFY_SOCKET");
  if (!socketName || (socketName[0] != '/' && socketName[0] != '@')) return;
  m_address = socketName;
  if (m_address[0] == '@') m_address[0] = '\0';
  if (m_address.size() >= sizeof(sockaddr_un::sun_path)) return;
  m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (const char* usec = std::getenv("WATCHDOG_USEC")) {
    const char* pid = std::getenv("WATCHDOG_PID");
    const bool ours = !pid || std::strtoll(pid, nullptr, 10) == static_cast<long long>(::getpid());
    const long long us = std::strtoll(usec, nullptr, 10);
    if (ours && us > 0) m_watchdogMs = std::max<long long>(us / 1000, 1);
  }
#endif
}

TServiceNotify::~TServiceNotify() {
#ifdef __unix__
  if (m_fd >= 0) ::close(m_fd);
#endif
}

bool TServiceNotify::Send(std::string_view state) {
#ifdef __unix__
  if (m_fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, m_address.data(), m_address.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_address.size() +
                                          (m_address[0] == '\0' ? 0 : 1));
  return ::sendto(m_fd, state.data(), state.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&addr),
                  len) == static_cast<ssize_t>(state.size());
#else
  (void)state;
  return false;
#endif
}
