#include "uUdpSocket.h"

#include <cstring>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <winsock2.h>  // before anything that pulls in windows.h
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace {

#ifdef _WIN32
constexpr intptr_t NoSocket = static_cast<intptr_t>(INVALID_SOCKET);
int lastSystemError() {
  return WSAGetLastError();
}
bool wouldBlock(int e) {
  return e == WSAEWOULDBLOCK;
}
bool interrupted(int e) {
  return e == WSAEINTR;
}
void closeSocket(intptr_t s) {
  ::closesocket(static_cast<SOCKET>(s));
}
void startSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}
std::string systemErrorText(int e) {
  return "Winsock error " + std::to_string(e);
}
std::string lookupErrorText(int e) {
  return "address lookup failed, error " + std::to_string(e);
}
TSocketFault bindFault(int e) {
  if (e == WSAEADDRINUSE) return TSocketFault::AddressInUse;
  if (e == WSAEADDRNOTAVAIL) return TSocketFault::NotLocalAddress;
  return TSocketFault::Other;
}
bool hostUnknown(int gai) {
  return gai == WSAHOST_NOT_FOUND || gai == WSANO_DATA || gai == WSATRY_AGAIN;
}
#else
constexpr intptr_t NoSocket = -1;
int lastSystemError() {
  return errno;
}
bool wouldBlock(int e) {
  return e == EAGAIN || e == EWOULDBLOCK;
}
bool interrupted(int e) {
  return e == EINTR;
}
void closeSocket(intptr_t s) {
  ::close(static_cast<int>(s));
}
void startSockets() {}
std::string systemErrorText(int e) {
  return std::strerror(e);
}
std::string lookupErrorText(int e) {
  return ::gai_strerror(e);
}
TSocketFault bindFault(int e) {
  if (e == EADDRINUSE) return TSocketFault::AddressInUse;
  if (e == EADDRNOTAVAIL) return TSocketFault::NotLocalAddress;
  return TSocketFault::Other;
}
bool hostUnknown(int gai) {
  return gai == EAI_NONAME || gai == EAI_AGAIN || gai == EAI_FAIL
#ifdef EAI_NODATA
         || gai == EAI_NODATA
#endif
      ;
}
#endif

// A port text the socket takes: 0 to 65535 in decimal digits.
bool validPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  long v = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return v <= 65535;
}

// Numeric addresses only for binding; names are allowed for the destination.
addrinfo* resolve(const std::string& ip, const std::string& port, int family, bool passive,
                  int& gaiError) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE | AI_NUMERICHOST : 0);
  addrinfo* result = nullptr;
  const char* node = ip.empty() ? nullptr : ip.c_str();
  gaiError = ::getaddrinfo(node, port.c_str(), &hints, &result);
  return gaiError == 0 ? result : nullptr;
}

// A deep receive queue rides out the moments the receive thread is busy (a slow
// receiver, a loaded machine) without the system dropping datagrams: 16 MiB where allowed,
// and as root on Linux beyond the system's limit; smaller where the system refuses it.
void setReceiveQueue(intptr_t sock) {
  const auto set = [sock](int option, int bytes) {
    return ::setsockopt(sock, SOL_SOCKET, option, reinterpret_cast<const char*>(&bytes),
                        sizeof bytes) == 0;
  };
#ifdef SO_RCVBUFFORCE
  if (set(SO_RCVBUFFORCE, 16 << 20)) return;
#endif
  for (int bytes : {16 << 20, 4 << 20, 1 << 20})
    if (set(SO_RCVBUF, bytes)) return;
}

// Asks the system to report its drop count with each datagram.
void reportDrops([[maybe_unused]] intptr_t sock) {
#ifdef SO_RXQ_OVFL
  const int on = 1;
  ::setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
#endif
}

}  // namespace

bool TUdpSocket::IsOpen() const {
  return Sock != NoSocket;
}

void TUdpSocket::SetError(int code, std::string text, TSocketFault fault) {
  Error = code;
  ErrorText = std::move(text);
  Fault = code == 0 ? TSocketFault::None : fault;
}

void TUdpSocket::SetSystemError() {
  const int e = lastSystemError();
  SetError(e, systemErrorText(e), bindFault(e));
}

bool TUdpSocket::Bind(const std::string& ip, const std::string& port) {
  Close();
  startSockets();
  SetError(0, {});
  if (!validPort(port)) {
    SetError(-1, "invalid port", TSocketFault::InvalidPort);
    return false;
  }
  const bool any = ip.empty() || ip == "0.0.0.0";
  int gai = 0;
  addrinfo* ai = resolve(any ? std::string() : ip, port, any ? AF_INET : AF_UNSPEC, true, gai);
  if (!ai) {
    // Only numeric addresses are bound: anything else is no address of this machine.
    SetError(gai, lookupErrorText(gai), TSocketFault::NotLocalAddress);
    return false;
  }
#ifdef _WIN32
  const SOCKET s = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  const intptr_t sock = s == INVALID_SOCKET ? NoSocket : static_cast<intptr_t>(s);
#else
  const intptr_t sock = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
#endif
  if (sock == NoSocket) {
    SetSystemError();
    ::freeaddrinfo(ai);
    return false;
  }
  setReceiveQueue(sock);
  if (::bind(sock, ai->ai_addr, static_cast<socklen_t>(ai->ai_addrlen)) != 0) {
    SetSystemError();
    closeSocket(sock);
    ::freeaddrinfo(ai);
    return false;
  }
  Family = ai->ai_family;
  ::freeaddrinfo(ai);
  reportDrops(sock);
  Drops = 0;
#ifdef _WIN32
  u_long nonBlocking = 1;
  ::ioctlsocket(static_cast<SOCKET>(sock), FIONBIO, &nonBlocking);
#else
  ::fcntl(static_cast<int>(sock), F_SETFL, ::fcntl(static_cast<int>(sock), F_GETFL) | O_NONBLOCK);
#endif
  Sock = sock;
  return true;
}

bool TUdpSocket::SetDestination(const std::string& ip, const std::string& port) {
  SetError(0, {});
  DestLen = 0;
  if (!validPort(port)) {
    SetError(-1, "invalid port", TSocketFault::InvalidPort);
    return false;
  }
  int gai = 0;
  addrinfo* ai = resolve(ip, port, Family ? Family : AF_UNSPEC, false, gai);
  if (!ai) {
    SetError(gai, lookupErrorText(gai),
             hostUnknown(gai) ? TSocketFault::HostNotFound : TSocketFault::Other);
    return false;
  }
  if (ai->ai_addrlen > sizeof Dest) {
    ::freeaddrinfo(ai);
    SetError(-1, "address too long");
    return false;
  }
  std::memcpy(Dest, ai->ai_addr, ai->ai_addrlen);
  DestLen = static_cast<int>(ai->ai_addrlen);
  ::freeaddrinfo(ai);
  return true;
}

bool TUdpSocket::Send(const char* data, size_t n) {
  if (Sock == NoSocket || DestLen == 0) return false;
  for (;;) {
    const auto w =
        ::sendto(Sock, data, static_cast<int>(n), 0, reinterpret_cast<const sockaddr*>(Dest),
                 static_cast<socklen_t>(DestLen));
    if (w >= 0) return true;
    const int e = lastSystemError();
    if (interrupted(e)) continue;
    if (!wouldBlock(e)) {
      SetSystemError();
      return false;
    }
#ifdef _WIN32
    WSAPOLLFD p{static_cast<SOCKET>(Sock), POLLWRNORM, 0};
    if (::WSAPoll(&p, 1, 100) <= 0) return false;
#else
    pollfd p{static_cast<int>(Sock), POLLOUT, 0};
    if (::poll(&p, 1, 100) <= 0) return false;
#endif
  }
}

int TUdpSocket::Receive(char* buf, size_t cap, int timeoutMs, size_t& got) {
  got = 0;
  if (Sock == NoSocket) return Error = -1;
  // Under load the datagram is already there: one call, no wait.
  for (int attempt = 0; attempt < 2; ++attempt) {
#ifdef SO_RXQ_OVFL
    iovec part{buf, cap};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
    msghdr msg{};
    msg.msg_iov = &part;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const auto n = ::recvmsg(static_cast<int>(Sock), &msg, 0);
    if (n >= 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
          std::memcpy(&Drops, CMSG_DATA(c), sizeof Drops);
#else
    const auto n = ::recv(Sock, buf, static_cast<int>(cap), 0);
    if (n >= 0) {
#endif
      got = static_cast<size_t>(n);
      return Error = ErrNone;
    }
    const int e = lastSystemError();
    if (!wouldBlock(e) && !interrupted(e)) {
      SetSystemError();
      return Error;
    }
    if (attempt == 1) break;
#ifdef _WIN32
    WSAPOLLFD p{static_cast<SOCKET>(Sock), POLLRDNORM, 0};
    const int r = ::WSAPoll(&p, 1, timeoutMs);
#else
    pollfd p{static_cast<int>(Sock), POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
#endif
    if (r == 0) break;
    if (r < 0) {
      if (interrupted(lastSystemError())) break;
      SetSystemError();
      return Error;
    }
  }
  return Error = ErrTimeout;
}

void TUdpSocket::Close() {
  if (Sock == NoSocket) return;
  closeSocket(Sock);
  Sock = NoSocket;
  Family = 0;
  DestLen = 0;
}

uint16_t TUdpSocket::BoundPort() const {
  if (Sock == NoSocket) return 0;
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(Sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

std::vector<std::string> TUdpSocket::LocalAddresses() {
  std::vector<std::string> result;
  std::vector<std::string> loopback;
#ifdef _WIN32
  startSockets();
  char host[256] = {};
  if (::gethostname(host, sizeof host) != 0) return result;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* ai = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &ai) != 0) return result;
  for (addrinfo* p = ai; p; p = p->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, text, sizeof text);
    result.emplace_back(text);
  }
  ::freeaddrinfo(ai);
#else
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, text, sizeof text);
    ((p->ifa_flags & IFF_LOOPBACK) ? loopback : result).emplace_back(text);
  }
  ::freeifaddrs(list);
#endif
  result.insert(result.end(), loopback.begin(), loopback.end());
  return result;
}
