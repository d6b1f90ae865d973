#pragma once

// A socat pseudo-terminal pair standing in for a board on a USB cable: the program opens
// `near`, the test plays the board at `far`. Killing socat is pulling the cable; starting it
// again under the same link names is plugging the board back in.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class SocatPair {
 public:
  static bool Available() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

  bool Start(const std::string& dir) {
    Near = dir + "/near";
    Far = dir + "/far";
    Stop();
    // A killed socat leaves its links behind; the new one makes them afresh.
    unlink(Near.c_str());
    unlink(Far.c_str());
    const std::string a = "pty,raw,echo=0,link=" + Near;
    const std::string b = "pty,raw,echo=0,link=" + Far;
    std::vector<char*> argv = {const_cast<char*>("socat"), const_cast<char*>(a.c_str()),
                               const_cast<char*>(b.c_str()), nullptr};
    if (posix_spawnp(&Pid, "socat", nullptr, nullptr, argv.data(), environ) != 0) {
      Pid = -1;
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access(Near.c_str(), F_OK) != 0 || access(Far.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Fd = open(Far.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return Fd >= 0;
  }
  // Pulls the cable.
  void Stop() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
  }
  ~SocatPair() { Stop(); }

  // All of `s`, as fast as the program reads it; gives up only when the line stays blocked.
  void Write(const std::string& s) {
    size_t done = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (done < s.size() && std::chrono::steady_clock::now() < end) {
      const ssize_t w = ::write(Fd, s.data() + done, s.size() - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
        end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      } else {
        pollfd p{Fd, POLLOUT, 0};
        poll(&p, 1, 100);
      }
    }
  }
  // What the program wrote to the board, waiting up to `ms` for `want` bytes.
  std::string Read(size_t want, int ms = 20000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(Fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  std::string Near, Far;
  pid_t Pid = -1;
  int Fd = -1;
};
