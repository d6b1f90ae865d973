#include "uURLPort.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QTemporaryDir>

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

TEST_F(URLPortTest, SlowAnswerIsAbortedAtTheTimeoutAndTheNextCommandGoes) {
  server.setHandler([](const Request& r) {
    if (r.body == "#1F1;") return Response{200, "#11F1;", 5000};
    return Response{200, r.method == "POST" ? "#12F1;" : ""};
  });
  port->Timeout = 2000;
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  send("#1F1;");
  ASSERT_TRUE(waitFor([&] { return postBodies().size() == 1; }));
  const auto t0 = Clock::now();
  send("#1F2;");
  ASSERT_TRUE(waitValue(12, 1));
  const double ms = msSince(t0);
  EXPECT_GT(ms, 1800);  // not before the timeout
  EXPECT_LT(ms, 4500);  // and well before the server's 5 s
  EXPECT_EQ(value(11), 0);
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
  for (const std::string& url : {silentUrl, closedUrl, plainAsTls, std::string("ftp://x/")}) {
    SCOPED_TRACE(url);
    port->Url = url;
    const auto t0 = Clock::now();
    terminal.Connect();
    EXPECT_LT(msSince(t0), 3000);  // about 1 s at most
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
  const uint16_t tlsPort = [] {
    TestHttpServer probe;
    return probe.port;
  }();
  const std::string accept = "127.0.0.1:" + std::to_string(tlsPort);
  const std::string cert = d + "/c.pem", key = d + "/k.pem";
  std::vector<char*> argv = {const_cast<char*>("openssl"),
                             const_cast<char*>("s_server"),
                             const_cast<char*>("-quiet"),
                             const_cast<char*>("-www"),
                             const_cast<char*>("-accept"),
                             const_cast<char*>(accept.c_str()),
                             const_cast<char*>("-cert"),
                             const_cast<char*>(cert.c_str()),
                             const_cast<char*>("-key"),
                             const_cast<char*>(key.c_str()),
                             nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawnp(&pid, "openssl", nullptr, nullptr, argv.data(), environ), 0);
  // Ready once it accepts a connection.
  ASSERT_TRUE(waitFor([&] {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(tlsPort);
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return up;
  }));
  port->Url = "https://127.0.0.1:" + std::to_string(tlsPort) + "/";
  terminal.Connect();
  EXPECT_FALSE(port->Connected);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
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
    return Response{200, "", r.method == "POST" ? 5000 : 0};
  });
  terminal.Connect();
  send("#1F1;");
  ASSERT_TRUE(waitFor([&] { return postBodies().size() == 1; }));
  const auto t0 = Clock::now();
  terminal.Disconnect();
  EXPECT_LT(msSince(t0), 2500);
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
