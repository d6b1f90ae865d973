#pragma once

// A real mosquitto broker for the tests: listens on 127.0.0.1 on a port that was free, with a
// configuration the test writes into a folder of its own. Kill and Start again keep the port,
// which is a broker going down and coming back. Also a small libmosquitto client that plays
// a board or another panel, and the files a password or a TLS listener needs.

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace mqtttest {

using namespace std::chrono_literals;

inline bool Available() {
  return std::system("command -v mosquitto >/dev/null 2>&1 || test -x /usr/sbin/mosquitto") == 0;
}

inline bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

inline bool listening(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The files of a TLS listener: a CA, a server certificate for "localhost" and 127.0.0.1
// signed by it, its key, and a second CA that signed nothing.
struct TlsFiles {
  std::string Ca, Cert, Key, OtherCa;

  bool Make(const std::string& dir) {
    Ca = dir + "/ca.crt";
    Cert = dir + "/server.crt";
    Key = dir + "/server.key";
    OtherCa = dir + "/other-ca.crt";
    const std::string d = "'" + dir + "'";
    std::ofstream(dir + "/san.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    return run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout " + d +
               "/ca.key -out " + d + "/ca.crt") &&
           run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherCA -keyout " + d +
               "/other-ca.key -out " + d + "/other-ca.crt") &&
           run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d +
               "/server.key -out " + d + "/server.csr") &&
           run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
               "/ca.key -CAcreateserial -days 2 -extfile " + d + "/san.ext -out " + d +
               "/server.crt");
  }
};

class Broker {
 public:
  uint16_t Port = 0;
  uint16_t TlsPort = 0;  // set when TLS files are given
  std::string Dir;
  std::string ExtraConfig;  // further lines for the configuration, before the first Start
  // Sessions and their queued messages kept on disk across a Stop and Start, as a rig's
  // broker keeps them; with it no queue limit drops what a slow reader has not taken yet.
  bool Persistent = false;

  Broker() {
    char tmpl[] = "/tmp/telorin-mqtt-XXXXXX";
    Dir = mkdtemp(tmpl);
  }
  ~Broker() {
    Kill();
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Users the broker takes; without any it lets everyone in.
  bool AddUser(const std::string& user, const std::string& password) {
    const std::string file = Dir + "/passwd";
    const bool first = !std::filesystem::exists(file);
    PasswordFile = file;
    return run("mosquitto_passwd -b " + std::string(first ? "-c " : "") + "'" + file + "' '" +
               user + "' '" + password + "'");
  }
  void UseTls(const TlsFiles& files) { Tls = files; }

  // Writes the configuration (once) and starts the broker; true once it listens.
  bool Start() {
    if (Port == 0) {
      Port = freePort();
      if (!Tls.Cert.empty()) TlsPort = freePort();
      WriteConfig();
    }
    Kill();
    const std::string conf = Dir + "/mosquitto.conf";
    std::vector<char*> argv = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"),
                               const_cast<char*>(conf.c_str()), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = Dir + "/broker.log";
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int rc = posix_spawnp(&Pid, Binary().c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      Pid = -1;
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!listening(Port) || (TlsPort && !listening(TlsPort))) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Ended as a service manager ends it (SIGTERM): a persistent broker writes its sessions.
  void Stop() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
  }

  // Gone at once, as after a crash: no goodbye to the clients.
  void Kill() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
  }

 private:
  static std::string Binary() {
    return access("/usr/sbin/mosquitto", X_OK) == 0 ? "/usr/sbin/mosquitto" : "mosquitto";
  }
  void WriteConfig() {
    std::ofstream c(Dir + "/mosquitto.conf");
    // Run as root it would switch to a user that cannot read the test's files.
    if (const passwd* pw = getpwuid(getuid())) c << "user " << pw->pw_name << "\n";
    if (Persistent) {
      c << "persistence true\npersistence_location " << Dir << "/\n";
      c << "max_queued_messages 0\nmax_inflight_messages 0\n";
    } else {
      c << "persistence false\n";
    }
    c << "per_listener_settings false\n";
    c << "allow_anonymous " << (PasswordFile.empty() ? "true" : "false") << "\n";
    if (!PasswordFile.empty()) c << "password_file " << PasswordFile << "\n";
    c << ExtraConfig;
    c << "listener " << Port << " 127.0.0.1\n";
    if (TlsPort) {
      c << "listener " << TlsPort << " 127.0.0.1\n";
      c << "cafile " << Tls.Ca << "\ncertfile " << Tls.Cert << "\nkeyfile " << Tls.Key << "\n";
    }
  }

  pid_t Pid = -1;
  std::string PasswordFile;
  TlsFiles Tls;
};

// A board or another panel on the broker: publishes, and keeps what arrives on its
// subscriptions. Its loop runs on a thread of its own.
class Client {
 public:
  struct Message {
    std::string Topic;
    std::string Payload;
    bool Retained = false;
  };

  // With an id: a persistent session that the broker keeps while the client is away. The
  // client reconnects by itself when its line breaks.
  explicit Client(uint16_t port, const std::string& user = {}, const std::string& pw = {},
                  const std::string& id = {}) {
    mosquitto_lib_init();
    Mosq = mosquitto_new(id.empty() ? nullptr : id.c_str(), id.empty(), this);
    mosquitto_threaded_set(Mosq, true);
    if (!user.empty()) mosquitto_username_pw_set(Mosq, user.c_str(), pw.c_str());
    mosquitto_message_callback_set(Mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* c = static_cast<Client*>(self);
      std::lock_guard l(c->Lock);
      c->Got.push_back(
          {m->topic,
           std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
           m->retain});
    });
    mosquitto_connect_callback_set(
        Mosq, [](mosquitto*, void* self, int rc) { static_cast<Client*>(self)->Acked = rc == 0; });
    mosquitto_subscribe_callback_set(Mosq, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Client*>(self)->Subacks.fetch_add(1);
    });
    Ok = mosquitto_connect(Mosq, "127.0.0.1", port, 20) == MOSQ_ERR_SUCCESS;
    Loop = std::thread([this] {
      while (!Stop)
        if (mosquitto_loop(Mosq, 20, 1) != MOSQ_ERR_SUCCESS && !Stop) {
          std::this_thread::sleep_for(50ms);
          mosquitto_reconnect(Mosq);
        }
    });
    Ok = Ok && WaitFor([this] { return Acked.load(); });
  }
  ~Client() {
    Stop = true;
    Loop.join();
    mosquitto_disconnect(Mosq);
    mosquitto_destroy(Mosq);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Subscribes and waits until the broker confirmed it.
  bool Subscribe(const std::string& topic, int qos = 1) {
    if (!Ok) return false;
    const int before = Subacks.load();
    if (mosquitto_subscribe(Mosq, nullptr, topic.c_str(), qos) != MOSQ_ERR_SUCCESS) return false;
    return WaitFor([&] { return Subacks.load() > before; });
  }
  bool Publish(const std::string& topic, const std::string& payload, int qos = 1,
               bool retain = false) {
    return mosquitto_publish(Mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
  }
  std::vector<Message> Received() {
    std::lock_guard l(Lock);
    return {Got.begin(), Got.end()};
  }
  // The payloads that came on `topic`, in order.
  std::vector<std::string> Payloads(const std::string& topic) {
    std::lock_guard l(Lock);
    std::vector<std::string> out;
    for (const Message& m : Got)
      if (m.Topic == topic) out.push_back(m.Payload);
    return out;
  }
  size_t Count(const std::string& topic) {
    std::lock_guard l(Lock);
    return static_cast<size_t>(
        std::count_if(Got.begin(), Got.end(), [&](const Message& m) { return m.Topic == topic; }));
  }
  // The first message on `topic`, waiting for it; Topic is empty when none came.
  Message WaitMessage(const std::string& topic, std::chrono::milliseconds limit = 10s) {
    Message found;
    WaitFor(
        [&] {
          std::lock_guard l(Lock);
          for (const Message& m : Got)
            if (m.Topic == topic) {
              found = m;
              return true;
            }
          return false;
        },
        limit);
    return found;
  }

  static bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  bool Ok = false;

 private:
  mosquitto* Mosq = nullptr;
  std::thread Loop;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Acked{false};
  std::atomic<int> Subacks{0};
  std::mutex Lock;
  std::deque<Message> Got;
};

}  // namespace mqtttest
