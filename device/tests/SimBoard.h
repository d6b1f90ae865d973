#pragma once

// An Arduino Uno in simavr as a child process of a test (the simboard program): its UART0 is a
// pseudo-terminal linked at a path of the test's folder, as a board's USB line would be.
// Stopping it is pulling the cable; starting it again under the same link is plugging the
// board back in (the firmware boots anew).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class SimBoard {
 public:
  SimBoard() = default;
  ~SimBoard() { Stop(); }
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  // The ELF the build made of an example or a test firmware.
  static std::string Firmware(const std::string& sketch) {
    return std::string(FIRMWARE_DIR) + "/" + sketch + "/" + sketch + ".ino.elf";
  }
  // Why `sketch` cannot run on this machine, or empty: what the build did not find.
  static std::string Missing(const std::string& sketch) {
    if (std::string(SIMBOARD).empty()) return "simavr (libsimavr-dev) was not found by the build";
    if (std::string(FIRMWARE_DIR).empty())
      return "the Arduino core (arduino-builder, arduino-core-avr, gcc-avr, avr-libc) was not "
             "found by the build";
    if (::access(Firmware(sketch).c_str(), R_OK) != 0) return "no firmware " + Firmware(sketch);
    return {};
  }

  // Starts the board and waits (generously) until its line is linked at `link`. Its messages
  // go to `link` + ".log".
  bool Start(const std::string& sketch, const std::string& link) {
    Stop();
    Link = link;
    ::unlink(link.c_str());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = link + ".log";
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string path = SIMBOARD;
    std::string linkArg = "--link";
    std::string elf = Firmware(sketch);
    std::vector<char*> argv{path.data(), linkArg.data(), Link.data(), elf.data(), nullptr};
    const int rc = posix_spawn(&Pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      Pid = -1;
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::access(Link.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > end || !Running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Pulls the cable: the simulator ends and takes its line and link with it.
  void Stop() {
    CloseLine();
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(Pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(Pid, SIGKILL);
        ::waitpid(Pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Pid = -1;
  }

  bool Running() const { return Pid > 0 && ::waitpid(Pid, nullptr, WNOHANG) == 0; }

  // The test's own end of the line (instead of the program's): raw, no echo.
  bool OpenLine() {
    Fd = ::open(Link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Fd < 0) return false;
    termios t{};
    if (::tcgetattr(Fd, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(Fd, TCSANOW, &t);
    }
    return true;
  }
  void CloseLine() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
  // All of `s`, waiting while the line is full.
  void Write(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t w = ::write(Fd, s.data() + done, s.size() - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
      } else {
        pollfd p{Fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return;
      }
    }
  }
  // What arrived within `ms`, appended to `into`; returns how many bytes came.
  size_t Read(std::string& into, int ms) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return 0;
    char buf[4096];
    const ssize_t n = ::read(Fd, buf, sizeof buf);
    if (n <= 0) return 0;
    into.append(buf, static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }

  std::string Link;
  pid_t Pid = -1;
  int Fd = -1;
};
