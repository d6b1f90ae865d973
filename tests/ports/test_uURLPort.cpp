#include "uURLPort.h"

#include <gtest/gtest.h>

#include <poll.h>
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

// POSIX leaves this declaration to the program. It hands the test's environment to the spawned
// openssl.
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
    // ok reports only that the command was accepted. The request follows later, so callers wait
    // for its effect.
    bool ok = false;
    terminal.Send(1, cmd, ok);
    EXPECT_TRUE(ok);
  }
  // Leaves out the GET of the connection check, so index 0 is the first command posted.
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
  EXPECT_EQ(p.ConnectError().Fault, TConnectFault::NoAddress);  // says what is missing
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
  // The colon inside is deliberate: Basic credentials are split at the first colon, so later ones
  // belong to the password.
  const std::string password = "s3cr:et-pw";
  const std::string expected =
      "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
  // The answer tells the two outcomes apart by channel: 2 for the right credentials, 3 for wrong
  // ones.
  server.setHandler([expected](const Request& r) {
    return Response{r.authorization == expected ? 200 : 401,
                    r.authorization == expected ? "#2F1;" : "#3F1;"};
  });
  port->UserName = user;
  port->Password = password;

  // Static because Qt takes a plain function pointer as message handler, so the lambda cannot
  // capture locals. The lock is needed as the handler runs in whichever thread logs.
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
  // Proves that the trace was really captured. With an empty one the password check below would
  // pass without meaning anything.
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
    // With the 2 s timeout "#1F1;" is dropped unanswered, channel 11 stays 0, and "#1F2;" then
    // sets channel 12. With 30 s the answer after 1.5 s is read, so both become 1.
    server.setHandler([c](const Request& r) {
      if (r.body == "#1F1;") return Response{200, "#11F1;", c.delayMs};
      return Response{200, r.method == "POST" ? "#12F1;" : ""};
    });
    port->Timeout = c.timeoutMs;
    terminal.Connect();
    ASSERT_TRUE(port->Connected);
    send("#1F1;");
    send("#1F2;");
    // The 30 s limit is below the first row's 60 s delay, so waiting out the server cannot pass
    // for a timeout.
    EXPECT_TRUE(waitValue(12, 1, 30s)) << "the next command did not go";
    EXPECT_EQ(value(11), c.answered ? 1 : 0);
    terminal.Disconnect();
    // Clears both results, or the next row would find channel 12 already at 1 and not wait at all.
    for (int channel : {11, 12}) {
      std::lock_guard l(terminal.ChannelLock);
      terminal.Kanaele[channel].Value = 0;
    }
  }
}

TEST_F(URLPortTest, AddressesThatDoNotAnswerFailToConnect) {
  // Accepts connections (the system's backlog does) but never answers.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind picks a free one and getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(silent, 8);
  socklen_t len = sizeof a;
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";

  const std::string closedUrl = TestHttpServer().url();  // gone once the server is freed
  // The test server speaks plain HTTP, so the TLS handshake cannot complete.
  const std::string plainAsTls = "https://127.0.0.1:" + std::to_string(server.port) + "/";
  // The time limit below is half this timeout, 30 s, and separates the two waits only while the
  // timeout is long.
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
  // Kept open until the loop is done. Closed earlier, the address would refuse connections instead
  // of staying silent.
  close(silent);
}

// A self-signed certificate for 127.0.0.1 and localhost, and an HTTPS server that shows it
// (tls_http_server.py: a POST comes back as its answer, with "#9F1;" when it carried a
// password). Ready() is false, with the reason in Why, when openssl or python3 is missing.
class TlsServer {
 public:
  std::string Cert, Key, OtherCert, Why;
  int Port = 0;

  TlsServer() {
    const std::string d = Dir.path().toStdString();
    Cert = d + "/c.pem";
    Key = d + "/k.pem";
    OtherCert = d + "/other.pem";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout ";
    if (system((make + Key + " -out " + Cert + " >/dev/null 2>&1").c_str()) != 0 ||
        system((make + d + "/other-k.pem -out " + OtherCert + " >/dev/null 2>&1").c_str()) != 0) {
      Why = "openssl is not available";
      return;
    }
    std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(TLS_HTTP_SERVER),
                               Cert.data(), Key.data(), nullptr};
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const int spawned = posix_spawnp(&Pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Out = out[0];
    if (spawned != 0) {
      Pid = -1;
      Why = "python3 is not available";
      return;
    }
    std::string said;
    waitFor([&] {
      pollfd p{Out, POLLIN, 0};
      char buf[64];
      if (poll(&p, 1, 50) > 0) {
        const ssize_t n = read(Out, buf, sizeof buf);
        if (n <= 0) return true;  // it ended
        said.append(buf, static_cast<size_t>(n));
      }
      return said.find('\n') != std::string::npos;
    });
    if (said.rfind("PORT ", 0) == 0)
      Port = std::stoi(said.substr(5));
    else
      Why = "the HTTPS server did not start: " + said;
  }
  ~TlsServer() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    if (Out >= 0) close(Out);
  }
  bool Ready() const { return Port > 0; }
  std::string Url(const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(Port) + "/";
  }

 private:
  QTemporaryDir Dir;
  pid_t Pid = -1;
  int Out = -1;
};

// Sets an environment variable for one scope.
struct ScopedEnv {
  std::string Name;
  ScopedEnv(std::string name, const std::string& value) : Name(std::move(name)) {
    if (!Name.empty()) setenv(Name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (!Name.empty()) unsetenv(Name.c_str());
  }
};

// Verification is never off: a certificate is taken only when the port's CA file, or else the
// file CURL_CA_BUNDLE or SSL_CERT_FILE names, vouches for it.
TEST_F(URLPortTest, HttpsTakesACertificateOnlyWhenItsCaFileVouchesForIt) {
  TlsServer tls;
  if (!tls.Ready()) GTEST_SKIP() << tls.Why;
  unsetenv("CURL_CA_BUNDLE");
  unsetenv("SSL_CERT_FILE");
  struct Case {
    const char* what;
    std::string caFile, envName, envFile;
    TConnectFault fault;
  } cases[] = {
      {"no CA file", "", "", "", TConnectFault::CertificateRefused},
      {"another certificate", tls.OtherCert, "", "", TConnectFault::CertificateRefused},
      {"an environment that vouches for another", "", "SSL_CERT_FILE", tls.OtherCert,
       TConnectFault::CertificateRefused},
      {"a CA file that is not there", tls.Cert + ".gone", "", "", TConnectFault::CaFileUnreadable},
      {"its own certificate", tls.Cert, "", "", TConnectFault::None},
      {"the port's file before the environment's", tls.Cert, "CURL_CA_BUNDLE", tls.OtherCert,
       TConnectFault::None},
      {"CURL_CA_BUNDLE", "", "CURL_CA_BUNDLE", tls.Cert, TConnectFault::None},
      {"SSL_CERT_FILE", "", "SSL_CERT_FILE", tls.Cert, TConnectFault::None},
  };
  port->Url = tls.Url();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env(c.envName, c.envFile);
    port->CaFile = c.caFile;
    terminal.Connect();
    EXPECT_EQ(port->ConnectError().Fault, c.fault);
    if (c.fault == TConnectFault::None) {
      ASSERT_TRUE(port->Connected);
      send("#3F7;");
      EXPECT_TRUE(waitValue(3, 7));
    } else {
      EXPECT_FALSE(port->Connected);
      EXPECT_EQ(markOf(*port), TPortMark::Red);
      const QString says = port->ConnectError().Text();
      EXPECT_FALSE(says.contains(QStringLiteral("SSH"))) << says.toStdString();
      if (c.fault == TConnectFault::CertificateRefused) {
        EXPECT_EQ(port->ConnectError().Arg1, "127.0.0.1");
        EXPECT_TRUE(says.contains(QStringLiteral("Zertifikat"))) << says.toStdString();
        EXPECT_TRUE(says.contains(QStringLiteral("CA-Datei"))) << says.toStdString();
      } else {
        EXPECT_EQ(port->ConnectError().Arg1, c.caFile);
      }
    }
    terminal.Disconnect();
    std::lock_guard l(terminal.ChannelLock);
    terminal.Kanaele[3].Value = 0;
  }
}

// A redirect is followed to the same host by the same scheme, a POST staying a POST with its
// command; to another host in clear it is refused, and so is an endless one.
TEST_F(URLPortTest, RedirectsAreFollowedOnlyWithinTheHostAndSayWhyNot) {
  // The answer where the redirects lead: the length of the command that came.
  const auto moved = [](const Request& r) {
    return Response{200, r.method == "POST" ? "#3F" + std::to_string(r.body.size()) + ";" : ""};
  };
  TestHttpServer target(moved);
  struct Case {
    int status;
    std::string location;
    TConnectFault fault;
    bool withoutScheme = false;  // the port's URL, which is http as libcurl takes it
  } cases[] = {
      {307, "/moved", TConnectFault::None},
      {307, "/moved", TConnectFault::None, true},
      {308, target.url("/moved"), TConnectFault::None},  // another port of the same host
      {301, target.url("/moved"), TConnectFault::None},
      {302, "/moved", TConnectFault::None},
      {302, "http://localhost:" + std::to_string(target.port) + "/moved",
       TConnectFault::RedirectRefused},
      {307, "/device", TConnectFault::TooManyRedirects},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " to " << c.location);
    server.setHandler([&c, &moved](const Request& r) {
      return r.path == "/moved" ? moved(r) : Response{c.status, "", 0, c.location};
    });
    TestHttpServer& reached = c.location[0] == '/' ? server : target;
    const size_t before = reached.requests().size();
    const size_t targetBefore = target.requests().size();
    port->Url = c.withoutScheme ? server.url("/device").substr(7) : server.url("/device");
    terminal.Connect();
    EXPECT_EQ(port->ConnectError().Fault, c.fault);
    if (c.fault == TConnectFault::None) {
      ASSERT_TRUE(port->Connected);
      send("#1F25;");
      EXPECT_TRUE(waitValue(3, 6));
      // The connection check's GET and the command's POST, each as it was sent.
      std::vector<std::string> arrived;
      const auto all = reached.requests();
      for (size_t i = before; i < all.size(); ++i)
        if (all[i].path == "/moved") arrived.push_back(all[i].method + " " + all[i].body);
      EXPECT_EQ(arrived, (std::vector<std::string>{"GET ", "POST #1F25;"}));
    } else {
      EXPECT_FALSE(port->Connected);
      EXPECT_EQ(markOf(*port), TPortMark::Red);
      EXPECT_EQ(target.requests().size(), targetBefore);
      EXPECT_EQ(port->ConnectError().Arg1, port->Url);
      if (c.fault == TConnectFault::RedirectRefused) {
        EXPECT_EQ(port->ConnectError().Arg2, c.location);
      }
    }
    terminal.Disconnect();
    std::lock_guard l(terminal.ChannelLock);
    terminal.Kanaele[3].Value = 0;
  }
}

// From http to https a redirect is followed to any host, which its certificate proves; the
// password goes along only to the host it was given for.
TEST_F(URLPortTest, RedirectsToHttpsAreFollowedAndThePasswordStaysWithItsHost) {
  TlsServer tls;
  if (!tls.Ready()) GTEST_SKIP() << tls.Why;
  port->CaFile = tls.Cert;
  port->UserName = "operator";
  port->Password = "pw";
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    server.setHandler([&](const Request&) { return Response{308, "", 0, tls.Url(host)}; });
    terminal.Connect();
    ASSERT_TRUE(port->Connected) << port->ConnectError().Text().toStdString();
    send("#3F8;");
    EXPECT_TRUE(waitValue(3, 8));
    // The password went only to the host it belongs to.
    send("#4F1;");
    EXPECT_TRUE(waitValue(4, 1));
    EXPECT_EQ(value(9), host == "127.0.0.1" ? 1 : 0);
    terminal.Disconnect();
    std::lock_guard l(terminal.ChannelLock);
    for (int ch : {3, 4, 9}) terminal.Kanaele[ch].Value = 0;
  }
}

// What a response holds beyond the size limit is lost to the port, and counted; the connection
// check's answer is never read, so nothing of it is lost.
TEST_F(URLPortTest, TheRestOfACutResponseIsCountedAsReceiveLoss) {
  const size_t over = 1234;
  const std::string big =
      "#5F5;" + std::string(THttpClient::MaxResponseBody + over - 10, 'x') + "#6F6;";
  server.setHandler([&big](const Request& r) {
    return Response{200, r.method == "POST" ? big : big + big};
  });
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  EXPECT_EQ(port->Stats().ReceiveLosses, 0u);
  send("#1F1;");
  EXPECT_TRUE(waitValue(5, 5));
  EXPECT_TRUE(waitFor([&] { return port->Stats().ReceiveLosses == over; }))
      << port->Stats().ReceiveLosses;
  EXPECT_EQ(port->Stats().ReceiveLossUnit, TDataUnit::Bytes);
  EXPECT_EQ(value(6), 0);  // beyond the limit
  EXPECT_TRUE(NotifyFlags.ReceiveLoss || window.lit[static_cast<size_t>(TNotifyKind::ReceiveLoss)]);
  terminal.Disconnect();
}

TEST_F(URLPortTest, FullQueueDropsTheRestAndReportsSendLoss) {
  server.setHandler([](const Request& r) {
    return Response{200, "", r.body == "#1F0;" ? 1500 : 0};
  });
  terminal.Connect();
  ASSERT_TRUE(port->Connected);
  // Straight to the port, as the transmit thread would, while the loop waits for an answer.
  port->Send("#1F0;");
  // Once the server has "#1F0;", the port is busy with it for 1.5 s and the 150 commands below
  // meet an otherwise empty queue.
  ASSERT_TRUE(waitFor([&] { return postBodies().size() == 1; }));
  for (int i = 1; i <= 150; ++i) port->Send("#1F" + std::to_string(i) + ";");
  EXPECT_TRUE(sendLoss());
  ASSERT_TRUE(waitFor([&] { return postBodies().size() >= 100; }, 30s));
  // Leaves time for a 101st request to show up, if there were one.
  std::this_thread::sleep_for(200ms);
  const auto bodies = postBodies();
  ASSERT_EQ(bodies.size(), 100u);
  EXPECT_EQ(bodies[1], "#1F1;");
  EXPECT_EQ(bodies[99], "#1F99;");
  // The command in flight and 99 waiting ones make the 100 posted, so 150 - 99 = 51 are lost. The
  // oldest are kept, hence "#1F99;" comes last.
  EXPECT_EQ(port->Stats().SendLosses, 51u);
  EXPECT_EQ(port->Stats().CommandsOut, 100u);
}

TEST_F(URLPortTest, PasswordThatCannotBeReadMustBeEnteredAgain) {
  QTemporaryDir keys;
  // Each folder has its own key, so what is sealed under the first cannot be opened under the
  // second.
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

  // Entering a password lifts the refusal, and the stored form is sealed anew with the local key.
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
  // The key folder is shared by the whole process, so it is reset before the temporary one
  // disappears.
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
  // The first three commands draw 4 MiB of noise, a 3 MiB number without end and 2 MiB of "#".
  // Only the fourth gets "#5F5;", so channel 5 shows that the port came through all of them.
  for (int i = 1; i <= 4; ++i) send("#1F" + std::to_string(i) + ";");
  EXPECT_TRUE(waitValue(5, 5, 30s));
  EXPECT_EQ(value(1), 0);
}

TEST_F(URLPortTest, DisconnectAbortsARunningRequest) {
  server.setHandler([](const Request& r) {
    // Only the POST is held back. A delayed GET would already fail the connection check.
    return Response{200, "", r.method == "POST" ? 60000 : 0};
  });
  terminal.Connect();
  send("#1F1;");
  // Disconnect must meet a request in progress, not one still queued.
  ASSERT_TRUE(waitFor([&] { return postBodies().size() == 1; }));
  const auto t0 = Clock::now();
  terminal.Disconnect();
  // Both the server's delay and the port's default timeout are 60 s, so finishing within 30 s
  // means the request was cut off.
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
    // Rounds alternate between a full exchange every fortieth time, a command left behind at
    // Disconnect in odd rounds, and no command at all in the rest.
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
