#pragma once

// The demo device as a child process of a test. Started with "--listen-port 0" it binds a port
// the system chooses and names it in the first line it prints; the test reads it from there,
// so no port is picked first and bound later by someone else. With "--send-port 0" it sends to
// whoever spoke to it last.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

class DemoDeviceProcess {
 public:
  DemoDeviceProcess() = default;
  ~DemoDeviceProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_err >= 0) ::close(m_err);
  }
  DemoDeviceProcess(const DemoDeviceProcess&) = delete;
  DemoDeviceProcess& operator=(const DemoDeviceProcess&) = delete;

  // Starts it and waits (generously) for its first line: true once it said where it listens.
  bool Start(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string path = DEMO_DEVICE;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{path.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_err = fds[0];
    if (rc != 0) {
      m_pid = -1;
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{m_err, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(m_err, buf, sizeof buf);
      if (n <= 0) break;  // it ended without a word
      Output.append(buf, static_cast<size_t>(n));
    }
    const std::string mark = "receiving on ", udp = "127.0.0.1:";
    const size_t at = Output.find(mark);
    if (at == std::string::npos) return false;
    if (Output.compare(at + mark.size(), udp.size(), udp) != 0) return true;  // through a broker
    m_port = std::stoi(Output.substr(at + mark.size() + udp.size()));
    return m_port > 0;
  }

  bool Running() const { return m_pid > 0; }
  // The UDP port it listens on and sends from (0 when it speaks through a broker).
  int Port() const { return m_port; }

  // Waits (generously) for it to end by itself; its wait status, or -1 when it had to be killed.
  int Wait() {
    if (m_pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return status;
      }
      ::usleep(10000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -1;
  }
  // Ctrl+C, then as Wait.
  int Stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGINT);
    return Wait();
  }

  std::string Output;  // what it printed on its error channel up to its first line

 private:
  pid_t m_pid = -1;
  int m_err = -1;
  int m_port = 0;
};
