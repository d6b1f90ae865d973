#include "uURLPort.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <random>
#include <string>
#include <vector>

#include "PortTestSupport.h"
#include "TestHttpServer.h"
#include "uSecretStore.h"

extern char** environ;

namespace {

using namespace porttest;
using Request = TestHttpServer::Request;
using Response = TestHttpServer::Response;

class URLPortTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    port = AddUrlPort();
    port->Url = server.url("/device");
  }
  void send(const std::string& cmd) {
    bool ok = false;
    terminal.Send(1, cmd, ok);
    EXPECT_TRUE(ok);
  }
  std::vector<std::string> postBodies() {
    std::vector<std::string> v;
    for (const auto& r : server.requests())
      if (r.method == "POST") v.push_back(r.body);
    return v;
  }

  TestHttpServer server;
  TURLPort* port = nullptr;
};

TEST(URLPort, DefaultsAndBlankAddress) {
  TURLPort p;
  EXPECT_EQ(p.Url, "");
  EXPECT_EQ(p.Timeout, 60000);
  EXPECT_FALSE(p.FilterActive);
  EXPECT_EQ(p.FilterLow, 50);
  EXPECT_EQ(p.FilterHigh, 999);
  p.Url = " ";
  p.Connect();
  EXPECT_FALSE(p.Connected);
  EXPECT_EQ(p.Url, "");  // stored trimmed
  EXPECT_EQ(p.Thread, nullptr);
  p.Url = "http://dev/x";
  EXPECT_EQ(p.Description(), "URL http://dev/x");
}

TEST_F(URLPortTest, CommandsTravelInPostBodiesAndComeBackInResponses) {
  server.setHandler([](const Request& r) {
    if (r.method == "GET") return Response{200, "#40F1;"};  // the connection check only
    if (r.body == "#1F5;") return Response{200, "xx#7F1;#8STest;#9F1"};
    return Response{404, ""};
  });
  TMXPort::SetTerminalPort(1);
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  EXPECT_EQ(server.count("GET"), 1u);

  send("#1F5;");
  send("#2F6;");
  ASSERT_TRUE(waitFor([&] { return text(8) == "Test"; }));
  EXPECT_EQ(value(7), 1);
  EXPECT_EQ(value(9), 0);   // unfinished at the end of the body
  EXPECT_EQ(value(40), 0);  // the connection check's answer is not read
  ASSERT_TRUE(waitFor([&] { return postBodies().size() == 2; }));
  EXPECT_EQ(postBodies(), (std::vector<std::string>{"#1F5;", "#2F6;"}));
  // Plain text: a server that decodes web forms would take "#1F5;" for a form field.
  for (const Request& r : server.requests()) {
    if (r.method == "POST") {
      EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
    }
  }
  terminal.Disconnect();
  const std::string shown = drainRxChars();
  EXPECT_EQ(shown.substr(0, 19), "xx#7F1;#8STest;#9F1");
  EXPECT_NE(shown.find('|'), std::string::npos);
}

TEST_F(URLPortTest, BasicAuthenticationAndNoPasswordInTheTrace) {
  const std::string user = "operator";
  const std::string password = "s3cr:et-pw";
  const std::string expected =
      "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
  server.setHandler([expected](const Request& r) {
    return Response{r.authorization == expected ? 200 : 401,
                    r.authorization == expected ? "#2F1;" : "#3F1;"};
  });
  port->UserName = user;
  port->Password = password;

  static std::mutex traceLock;
  static std::string trace;
  QLoggingCategory::setFilterRules(QStringLiteral("telorin.ports.debug=true"));
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        std::lock_guard l(traceLock);
        trace += msg.toStdString() + "\n";
      });
  terminal.Connect();
  send("#1F1;");
  EXPECT_TRUE(waitValue(2, 1));
  terminal.Disconnect();
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());

  EXPECT_EQ(value(3), 0);
  for (const auto& r : server.requests()) EXPECT_EQ(r.authorization, expected);
  std::lock_guard l(traceLock);
  EXPECT_NE(trace.find("Thread started"), std::string::npos);
  EXPECT_EQ(trace.find(password), std::string::npos);
}

// An answer slower than the port's timeout is given up and the next command goes; one that
// comes within it is read, even when it takes longer than the connection check may.
TEST_F(URLPortTest, AnAnswerIsAwaitedUntilTheTimeoutThenTheNextCommandGoes) {
  struct Case {
    int timeoutMs;
    int delayMs;  // before the server answers the first command
    bool answered;
  } cases[] = {
      {2000, 60000, false},  // given up long before the server would answer
      {30000, 1500, true},   // over the connection check's 1 s, within the timeout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "timeout " << c.timeoutMs << " ms, answer after " << c.delayMs << " ms");
    server.setHandler([c](const Request& r) {
      if (r.body == "#1F1;") return Response{200, "#11F1;", c.delayMs};
      return Response{200, r.method == "POST" ? "#12F1;" : ""};
    });
    port->Timeout = c.timeoutMs;
    terminal.Connect();
    ASSERT_TRUE(port->Connected);
    send("#1F1;");
    send("#1F2;");
    EXPECT_TRUE(waitValue(12, 1, 30s)) << "the next command did not go";
    EXPECT_EQ(value(11), c.answered ? 1 : 0);
    terminal.Disconnect();
    for (int channel : {11, 12}) {
      std::lock_guard l(terminal.ChannelLock);
      terminal.Kanaele[channel].Value = 0;
    }
  }
}

TEST_F(URLPortTest, AddressesThatDoNotAnswerFailToConnect) {
  // Accepts connections (the system's backlog does) but never answers.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(silent, 8);
  socklen_t len = sizeof a;
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

  const std::string closedUrl = TestHttpServer().url();  // gone once the server is freed
  const std::string plainAsTls = "https://127.0.0.1:" + std::to_string(server.port) + "/";
  ASSERT_EQ(port->Timeout, 60000);
  for (const std::string& url : {silentUrl, closedUrl, plainAsTls, std::string("ftp://x/")}) {
    SCOPED_TRACE(url);
    port->Url = url;
    const auto t0 = Clock::now();
    terminal.Connect();
    // The check gives up after its own second, not after the requests' timeout.
    EXPECT_LT(msSince(t0), port->Timeout / 2);
    EXPECT_FALSE(port->Connected);
    EXPECT_EQ(markOf(*port), TPortMark::Red);
    EXPECT_TRUE(connLost());
    EXPECT_EQ(port->ConnectError().Fault, TConnectFault::NoAnswer);
    EXPECT_EQ(port->ConnectError().Arg1, url);
  }
  close(silent);
}

TEST_F(URLPortTest, HttpsRefusesACertificateNobodyVouchedFor) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-keyout " +
      d + "/k.pem -out " + d + "/c.pem >/dev/null 2>&1";
  if (system(make.c_str()) != 0) GTEST_SKIP() << "openssl is not available";
  // On a port of the system's choice, which it names in its first line.
  const std::string cert = d + "/c.pem", key = d + "/k.pem";
  std::vector<char*> argv = {const_cast<char*>("openssl"),     const_cast<char*>("s_server"),
                             const_cast<char*>("-www"),        const_cast<char*>("-accept"),
                             const_cast<char*>("127.0.0.1:0"), const_cast<char*>("-cert"),
                             const_cast<char*>(cert.c_str()),  const_cast<char*>("-key"),
                             const_cast<char*>(key.c_str()),   nullptr};
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  ASSERT_EQ(spawned, 0);
  struct Server {
    pid_t pid;
    int out;
    ~Server() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      close(out);
    }
  } running{pid, out[0]};
  std::string said;
  ASSERT_TRUE(waitFor([&] {
    pollfd p{out[0], POLLIN, 0};
    char buf[256];
    if (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) said.append(buf, static_cast<size_t>(n));
    }
    return said.find("ACCEPT 127.0.0.1:") != std::string::npos &&
           said.find('\n', said.find("ACCEPT")) != std::string::npos;
  })) << said;
  const int tlsPort = std::stoi(said.substr(said.find("ACCEPT 127.0.0.1:") + 17));
  port->Url = "https://127.0.0.1:" + std::to_string(tlsPort) + "/";
  terminal.Connect();
  EXPECT_FALSE(port->Connected);
  // Refused for its certificate, not for want of an answer.
  EXPECT_EQ(port->ConnectError().Fault, TConnectFault::NoAnswer);
  EXPECT_EQ(port->ConnectError().Arg2, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
}

TEST_F(URLPortTest, FullQueueDropsTheRestAndReportsSendLoss) {
  server.setHandler([](const Request& r) {
    return Response{200, "", r.body == "#1F0;" ? 1500 : 0};
  });
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  // Straight to the port, as the transmit thread would, while the loop waits for an answer.
  port->Send("#1F0;");
  ASSERT_TRUE(waitFor([&] { return postBodies().size() == 1; }));
  for (int i = 1; i <= 150; ++i) port->Send("#1F" + std::to_string(i) + ";");
  EXPECT_TRUE(sendLoss());
  ASSERT_TRUE(waitFor([&] { return postBodies().size() >= 100; }, 30s));
  std::this_thread::sleep_for(200ms);
  const auto bodies = postBodies();
  ASSERT_EQ(bodies.size(), 100u);
  EXPECT_EQ(bodies[1], "#1F1;");
  EXPECT_EQ(bodies[99], "#1F99;");
  EXPECT_EQ(port->Stats().SendLosses, 51u);
  EXPECT_EQ(port->Stats().CommandsOut, 100u);
}

TEST_F(URLPortTest, PasswordThatCannotBeReadMustBeEnteredAgain) {
  QTemporaryDir keys;
  SecretStore::SetKeyFolder(keys.path().toStdString() + "/elsewhere");
  const std::string foreign = SecretStore::Protect("pw");
  SecretStore::SetKeyFolder(keys.path().toStdString() + "/here");
  port->SetStoredPassword(foreign);
  EXPECT_TRUE(port->PasswordNeedsReentry());
  EXPECT_EQ(port->StoredPassword(), foreign);  // saved back as it came, for its own machine

  // Refused with that reason instead of asking the device without a password.
  terminal.Connect();
  EXPECT_FALSE(port->Connected);
  EXPECT_EQ(server.count("GET"), 0u);
  EXPECT_EQ(port->ConnectError().Fault, TConnectFault::PasswordNeedsReentry);
  EXPECT_EQ(markOf(*port), TPortMark::Red);

  port->SetPassword("pw");
  EXPECT_FALSE(port->PasswordNeedsReentry());
  EXPECT_NE(port->StoredPassword(), foreign);
  terminal.Connect();
  EXPECT_TRUE(port->Connected);
  terminal.Disconnect();

  // A password of this machine opens as before.
  const std::string own = port->StoredPassword();
  port->SetStoredPassword(own);
  EXPECT_FALSE(port->PasswordNeedsReentry());
  EXPECT_EQ(port->Password, "pw");
  SecretStore::SetKeyFolder({});
}

TEST_F(URLPortTest, HostileBodiesLeaveThePortWorking) {
  std::mt19937 rng(3);
  std::string noise(4 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  server.setHandler([&noise](const Request& r) {
    if (r.body == "#1F1;") return Response{200, noise};
    if (r.body == "#1F2;") return Response{200, "#1F" + std::string(3 << 20, '1')};
    if (r.body == "#1F3;") return Response{200, std::string(2 << 20, '#')};
    return Response{200, "#5F5;"};
  });
  terminal.Connect();
  for (int i = 1; i <= 4; ++i) send("#1F" + std::to_string(i) + ";");
  EXPECT_TRUE(waitValue(5, 5, 30s));
  EXPECT_EQ(value(1), 0);
}

TEST_F(URLPortTest, DisconnectAbortsARunningRequest) {
  server.setHandler([](const Request& r) {
    return Response{200, "", r.method == "POST" ? 60000 : 0};
  });
  terminal.Connect();
  send("#1F1;");
  ASSERT_TRUE(waitFor([&] { return postBodies().size() == 1; }));
  const auto t0 = Clock::now();
  terminal.Disconnect();
  EXPECT_LT(msSince(t0), 30000) << "waited for the answer";
  EXPECT_EQ(port->Thread, nullptr);
  EXPECT_EQ(port->Watchdog, nullptr);
}

TEST_F(URLPortTest, ConnectAndDisconnectRepeatedly) {
  server.setHandler([](const Request& r) {
    return Response{200, r.method == "POST" ? "#3F1;" : ""};
  });
  for (int i = 0; i < 200; ++i) {
    terminal.Connect();
    ASSERT_TRUE(port->Connected) << i;
    if (i % 40 == 0) {
      send("#1F1;");
      EXPECT_TRUE(waitFor([&] { return numbers(3) == i / 40 + 1; }));
    } else if (i % 2) {
      send("#1F2;");  // may still be in flight at Disconnect
    }
    terminal.Disconnect();
  }
}

}  // namespace
