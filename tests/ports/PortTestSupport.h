#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uMXPorts.h"

namespace porttest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls until pred holds or the (generous) time is up; CI runs on two loaded cores.
inline bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The device: a plain UDP socket on 127.0.0.1 with a port the system chose.
class Peer {
 public:
  Peer() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Peer() { close(fd); }
  void sendTo(uint16_t to, const std::string& data) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(to);
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // One datagram, or "" when none came in time.
  std::string receive(std::chrono::milliseconds limit = 10s) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return {};
    std::string buf(65536, '\0');
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
  }

  int fd = -1;
  uint16_t port = 0;
};

struct RecordingBox : IPortBox {
  std::atomic<TPortMark> mark{TPortMark::Hidden};
  void ShowMark(TPortMark m) override { mark = m; }
};

// Counts how often each channel's receiver was evaluated (number or text path), so a test
// tells dispatched commands from silent ones. Called under ChannelLock.
class TCountingCalc : public ICalcPaths {
 public:
  std::array<int, ChannelCount> Numbers{};
  std::array<int, ChannelCount> Texts{};
  void CalculateNumber(TMXElement* e) override { ++Numbers[index(e)]; }
  void DeliverText(TMXElement* e) override { ++Texts[index(e)]; }
  // A stand-in instrument pointer per channel; never dereferenced.
  TMXElement* receiver(int channel) { return reinterpret_cast<TMXElement*>(&Slots[channel]); }

 private:
  size_t index(TMXElement* e) const {
    return static_cast<size_t>(reinterpret_cast<const char*>(e) -
                               reinterpret_cast<const char*>(Slots.data()));
  }
  std::array<char, ChannelCount> Slots{};
};

// Records which loss notices the run view was told to light.
struct RecordingMainWindow : IMainWindowStatus, ILossNotices {
  std::array<std::atomic<bool>, 3> lit{};
  void SetNotificationLit(TNotifyKind k, bool on) override { lit[static_cast<size_t>(k)] = on; }
};

// A terminal with every channel watched and the port list installed; the ports a test makes
// are freed at the end.
class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    TMXPort::PortBoxFactory = [](TMXPort&) { return std::make_unique<RecordingBox>(); };
    Terminal = &terminal;
    terminal.SetPortList(&TMXPort::ListOps());
    terminal.SetCalcPaths(&calc);
    terminal.SetMainWindow(&window);
    terminal.SetLossNotices(&window);
    for (int c = 1; c < ChannelCount; ++c) terminal.AddReceiver(c, calc.receiver(c));
    terminal.ResetNotifications();
  }
  void TearDown() override {
    terminal.Disconnect();
    TMXPort::DestroyAll();
    TMXPort::PortBoxFactory = nullptr;
    Terminal = nullptr;
  }

  // A loss notice is raised when its flag is still set or the window already shows it.
  bool connLost() {
    return NotifyFlags.ConnLost || window.lit[static_cast<size_t>(TNotifyKind::ConnLost)];
  }
  bool sendLoss() {
    return NotifyFlags.SendLoss || window.lit[static_cast<size_t>(TNotifyKind::SendLoss)];
  }

  static TPortMark markOf(TMXPort& p) { return static_cast<RecordingBox&>(*p.PortBox).mark; }

  double value(int channel) {
    std::lock_guard l(terminal.ChannelLock);
    return terminal.Kanaele[channel].Value;
  }
  std::string text(int channel) {
    std::lock_guard l(terminal.ChannelLock);
    return terminal.Kanaele[channel].Text;
  }
  int numbers(int channel) {
    std::lock_guard l(terminal.ChannelLock);
    return calc.Numbers[channel];
  }
  int texts(int channel) {
    std::lock_guard l(terminal.ChannelLock);
    return calc.Texts[channel];
  }
  bool waitValue(int channel, double v, std::chrono::milliseconds limit = 10s) {
    return waitFor([&] { return value(channel) == v; }, limit);
  }

  // What the terminal view would show: the received bytes so far, and the logged commands.
  std::string drainRxChars() {
    std::string s;
    TCharBuffer& b = terminal.TermFeed.RxChars;
    if (!b.SwapHalves()) return s;
    bool ok = false;
    for (char c = b.ReadNext(ok); ok; c = b.ReadNext(ok)) s += c;
    return s;
  }
  std::vector<std::pair<std::string, bool>> drainRxCommands() {
    std::vector<std::pair<std::string, bool>> v;
    TStringBoolBuffer& b = terminal.TermFeed.RxCommands;
    if (!b.SwapHalves()) return v;
    std::string t;
    bool f = false;
    while (b.ReadNext(f, t)) v.emplace_back(t, f);
    return v;
  }

  TCountingCalc calc;
  RecordingMainWindow window;
  TTerminal terminal;
};

}  // namespace porttest
