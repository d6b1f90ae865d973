// Starts the demo device as a child process and talks to it over loopback UDP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DemoDeviceProcess.h"
#include "MosquittoBroker.h"

namespace {

using namespace std::chrono_literals;

class Udp {
 public:
  Udp() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Addr(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Udp() { ::close(fd); }
  int Port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  void SendTo(int port, const std::string& d) {
    sockaddr_in a = Addr(port);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  bool Receive(std::string& d, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) return false;
    d.assign(buf, static_cast<size_t>(n));
    return true;
  }

 private:
  static sockaddr_in Addr(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd;
};

// Qt's expressions, not std::regex: GCC 12 under -fsanitize=address warns falsely
// (-Wmaybe-uninitialized) inside std::regex's own compiler, GCC bug 105616.
const QString Command = QStringLiteral("#[0-9]{1,3}[FS][^#;]*;");

bool WellFormed(const std::string& datagram) {
  static const QRegularExpression all(
      QRegularExpression::anchoredPattern(QLatin1String("(") + Command + QLatin1String(")+")));
  return all.match(QString::fromStdString(datagram)).hasMatch();
}

std::vector<std::string> Commands(const std::string& datagram) {
  std::vector<std::string> out;
  static const QRegularExpression one(Command);
  for (auto it = one.globalMatch(QString::fromStdString(datagram)); it.hasNext();)
    out.push_back(it.next().captured().toStdString());
  return out;
}

// The device on a port of the system's choice, sending to the test's socket; stopped with
// SIGINT at the end of each test.
struct DemoDeviceTest : ::testing::Test {
  Udp panel;  // plays the panel: the device sends here
  DemoDeviceProcess device;
  int devicePort = 0;

  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--listen-port", "0", "--send-port",
                                  std::to_string(panel.Port())};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(device.Start(args)) << device.Output;
    devicePort = device.Port();
    // Its first datagram shows that it runs; what we send before may be lost.
    ASSERT_TRUE(ReceiveUntil([](const std::string&) { return true; }));
  }

  // Receives until `done` says so; false when 20 s pass without it.
  bool ReceiveUntil(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string d;
    while (std::chrono::steady_clock::now() < deadline)
      if (panel.Receive(d, 200) && done(d)) return true;
    return false;
  }

  int Stop() { return device.Stop(); }
};

TEST_F(DemoDeviceTest, SendsWellFormedCommandsAndAnswers) {
  Start();
  std::set<std::string> seen;  // channel numbers
  int datagrams = 0;
  EXPECT_TRUE(ReceiveUntil([&](const std::string& d) {
    EXPECT_TRUE(WellFormed(d)) << d;
    for (const auto& c : Commands(d)) seen.insert(c.substr(1, c.find_first_of("FS") - 1));
    return ++datagrams >= 5 && seen.count("1") && seen.count("4");
  }));
  for (const char* ch : {"1", "2", "3", "4", "5", "6"}) EXPECT_TRUE(seen.count(ch)) << ch;

  struct Case {
    std::string sent, answer;
  } cases[] = {
      {"#12F5;", "#22F5;"},
      {"junk#19F2,5;", "#29F2,5;"},
      {"#30SHallo Welt;", "#31SHallo Welt;"},
      {"#13F1;#14F-2.25;", "#24F-2.25;"},
  };
  for (const auto& c : cases) {
    panel.SendTo(devicePort, c.sent);
    EXPECT_TRUE(ReceiveUntil([&](const std::string& d) {
      for (const auto& cmd : Commands(d))
        if (cmd == c.answer) return true;
      return false;
    })) << c.sent;
  }

  const int status = Stop();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Nothing comes back for commands it does not answer; the next answer still does.
TEST_F(DemoDeviceTest, IgnoresWhatItDoesNotAnswer) {
  Start();
  panel.SendTo(devicePort, "#12Fabc;#20F1;#30F1;#12F7");
  panel.SendTo(devicePort, "#11F3;");
  std::vector<std::string> answers;
  EXPECT_TRUE(ReceiveUntil([&](const std::string& d) {
    for (const auto& cmd : Commands(d)) {
      const int ch = std::stoi(cmd.substr(1));
      if (ch >= 20) answers.push_back(cmd);
    }
    return !answers.empty();
  }));
  EXPECT_EQ(answers, std::vector<std::string>{"#21F3;"});
  EXPECT_EQ(WEXITSTATUS(Stop()), 0);
}

// Without a send port it is silent until spoken to, then talks to whoever spoke last.
TEST_F(DemoDeviceTest, WithoutASendPortItAnswersWhoeverSpokeLast) {
  ASSERT_TRUE(device.Start({"--listen-port", "0", "--send-port", "0"})) << device.Output;
  Udp other;
  std::string d;
  EXPECT_FALSE(panel.Receive(d, 300)) << "sent before anyone spoke: " << d;
  for (Udp* speaker : {&panel, &other}) {
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      speaker->SendTo(device.Port(), "#12F5;");
      for (int i = 0; i < 10 && !answered; ++i)
        answered = speaker->Receive(d, 50) && d.find("#22F5;") != std::string::npos;
    }
    EXPECT_TRUE(answered) << (speaker == &panel ? "panel" : "other");
  }
  // The updates follow the last speaker.
  while (panel.Receive(d, 0)) {
  }
  EXPECT_TRUE(other.Receive(d, 20000));
  EXPECT_FALSE(panel.Receive(d, 300)) << d;
  EXPECT_EQ(WEXITSTATUS(Stop()), 0);
}

TEST_F(DemoDeviceTest, FloodPacksManyCommandsPerDatagram) {
  Start({"--flood", "20000"});
  size_t most = 0;
  EXPECT_TRUE(ReceiveUntil([&](const std::string& d) {
    EXPECT_TRUE(WellFormed(d));
    most = std::max(most, Commands(d).size());
    return most >= 20;
  }));
  const int status = Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A capture as its output: serial reads are cut after their last ";", so no command is split.
TEST_F(DemoDeviceTest, PlaysACapture) {
  char name[] = "/tmp/demo_play_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string capture =
      "TELORIN-CAPTURE 1\n"
      "port 1 1 serial /dev/ttyUSB0\n"
      "port 2 2 udp x\n"
      "0 1 rx #1F1\n"
      "0 2 tx #12F5;\n"
      "5 1 rx 0;#3F\n"
      "10 2 rx #2F5;\n"
      "20 1 rx 4;\n"
      "end 20 lost 0 0\n";
  ASSERT_EQ(::write(fd, capture.data(), capture.size()), static_cast<ssize_t>(capture.size()));
  ::close(fd);
  Start({"--play", name});
  // Start took the first datagram already: "#1F10;".
  std::vector<std::string> got;
  EXPECT_TRUE(ReceiveUntil([&](const std::string& d) {
    got.push_back(d);
    return got.size() == 2;
  }));
  EXPECT_EQ(got, (std::vector<std::string>{"#2F5;", "#3F4;"}));
  panel.SendTo(devicePort, "#12F7;");  // and it still answers
  EXPECT_TRUE(ReceiveUntil([](const std::string& d) { return d == "#22F7;"; }));
  EXPECT_EQ(WEXITSTATUS(Stop()), 0);
  ::unlink(name);
}

// Through a broker: each update is one message on its out topic, a command published on its in
// topic is answered there, and a broker that goes away and comes back is found again.
TEST(DemoDeviceMqtt, PublishesAndAnswersThroughABrokerThatComesBack) {
  if (!mqtttest::Available()) GTEST_SKIP() << "mosquitto is not installed";
  mqtttest::Broker broker;
  ASSERT_TRUE(broker.Start());
  DemoDeviceProcess device;
  ASSERT_TRUE(device.Start({"--mqtt", "127.0.0.1:" + std::to_string(broker.Port)}))
      << device.Output;
  EXPECT_EQ(device.Port(), 0);
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life == 0 ? "first broker" : "the broker again");
    if (life == 1) {
      broker.Kill();
      ASSERT_TRUE(broker.Start());
    }
    mqtttest::Client panel(broker.Port);
    ASSERT_TRUE(panel.Subscribe("telorin/board/out"));
    const auto first = panel.WaitMessage("telorin/board/out", 30s);
    EXPECT_TRUE(WellFormed(first.Payload)) << first.Payload;
    // Until the device's subscription stands, a command may go unheard: ask again.
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      panel.Publish("telorin/board/in", "#12F" + std::to_string(5 + life) + ";");
      mqtttest::Client::WaitFor(
          [&] {
            for (const auto& m : panel.Received())
              for (const auto& c : Commands(m.Payload))
                if (c == "#22F" + std::to_string(5 + life) + ";") answered = true;
            return answered;
          },
          300ms);
    }
    EXPECT_TRUE(answered);
  }
  EXPECT_EQ(WEXITSTATUS(device.Stop()), 0);
}

TEST(DemoDeviceCommandLine, HelpAndBadOptions) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"--help"}, 0},
      {{"--rate", "0"}, 2},
      {{"--listen-port", "70000"}, 2},
      {{"--send-port", "-1"}, 2},
      {{"--send-port"}, 2},
      {{"--bogus"}, 2},
      {{"--play"}, 2},
      {{"--play", "/nonexistent"}, 2},
      {{"--play", "/etc/hostname"}, 2},
      {{"--mqtt"}, 2},
      {{"--mqtt", "localhost"}, 2},
      {{"--mqtt", ":1883"}, 2},
      {{"--mqtt", "localhost:0"}, 2},
      {{"--mqtt", "localhost:1883", "--in-topic", "telorin/#"}, 2},
      {{"--out-topic", ""}, 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    DemoDeviceProcess device;
    EXPECT_FALSE(device.Start(c.args)) << line << ": it runs";
    const int status = device.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << line;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << line;
  }
}

}  // namespace
