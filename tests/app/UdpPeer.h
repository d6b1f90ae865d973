#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// The test's side of a UDP link on 127.0.0.1: a bound socket that collects the commands the
// program sends (each with its arrival time) and sends commands to the program.
class UdpPeer {
 public:
  struct Command {
    std::string Text;
    std::chrono::steady_clock::time_point At;
  };

  UdpPeer() {
    // Not inherited by the program the test starts, which would keep the port bound.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      m_port = ntohs(a.sin_port);
  }
  ~UdpPeer() {
    if (m_fd >= 0) ::close(m_fd);
  }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int Port() const { return m_port; }

  void SendTo(int port, const std::string& text) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  // Takes what arrived within `ms`; each ";"-terminated command becomes one entry.
  void Receive(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    char buf[2048];
    while (::poll(&p, 1, ms) > 0) {
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      const auto now = std::chrono::steady_clock::now();
      m_pending.append(buf, static_cast<size_t>(n));
      size_t end;
      while ((end = m_pending.find(';')) != std::string::npos) {
        Received.push_back({m_pending.substr(0, end + 1), now});
        m_pending.erase(0, end + 1);
      }
      ms = 0;
    }
  }
  // The commands received so far on one channel ("#7F" and "#7S" for channel 7).
  std::vector<std::string> OnChannel(int channel) const {
    std::vector<std::string> out;
    const std::string f = "#" + std::to_string(channel) + "F";
    const std::string s = "#" + std::to_string(channel) + "S";
    for (const Command& c : Received)
      if (c.Text.starts_with(f) || c.Text.starts_with(s)) out.push_back(c.Text);
    return out;
  }

  std::vector<Command> Received;

 private:
  int m_fd = -1;
  int m_port = 0;
  std::string m_pending;
};
