#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why a bind or a destination failed, independent of the system's numbering.
enum class TSocketFault : uint8_t {
  None,
  InvalidPort,
  AddressInUse,
  NotLocalAddress,
  HostNotFound,
  Other
};

// One UDP socket (BSD sockets, Winsock on Windows) with just what the UDP port needs: bind,
// a fixed destination, send one datagram, receive one datagram with a timeout. Not
// thread-safe by itself: the port keeps its reader and writer apart with its LineLock.
class TUdpSocket {
 public:
  static constexpr int ErrNone = 0;
  static constexpr int ErrTimeout = 9997;
  static constexpr size_t MaxDatagram = 65536;

  TUdpSocket() = default;
  ~TUdpSocket() { Close(); }
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;

  // Creates the socket and binds it. An empty address or "0.0.0.0" binds every IPv4
  // address; port "0" lets the system choose (see BoundPort); an empty port is refused, so
  // a missing entry never ends up on a port nobody knows.
  bool Bind(const std::string& ip, const std::string& port);
  // Resolves the address that Send writes to. Datagrams are still received from anyone.
  bool SetDestination(const std::string& ip, const std::string& port);
  bool Send(const char* data, size_t n);
  // One datagram into buf (cap at least MaxDatagram keeps every datagram whole).
  int Receive(char* buf, size_t cap, int timeoutMs, size_t& got);
  void Close();
  bool IsOpen() const;
  uint16_t BoundPort() const;
  // Datagrams the system dropped for this socket because its receive queue was full, as
  // counted by the system (wraps at 2^32). Learnt with the next datagram received after the
  // drop; 0 where the system does not tell (only Linux does).
  uint32_t SystemDrops() const { return Drops; }
  int LastError() const { return Error; }
  const std::string& LastErrorText() const { return ErrorText; }
  TSocketFault LastFault() const { return Fault; }

  // The IPv4 addresses of this computer's interfaces, loopback last.
  static std::vector<std::string> LocalAddresses();

 private:
  void SetError(int code, std::string text, TSocketFault fault = TSocketFault::Other);
  void SetSystemError();

  intptr_t Sock = -1;
  int Family = 0;
  alignas(8) unsigned char Dest[128] = {};  // a sockaddr_storage, kept opaque here
  int DestLen = 0;
  uint32_t Drops = 0;  // receive side only
  int Error = 0;
  std::string ErrorText;
  TSocketFault Fault = TSocketFault::None;
};
