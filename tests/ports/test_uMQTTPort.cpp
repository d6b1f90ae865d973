#include "uMQTTPort.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MosquittoBroker.h"
#include "PortTestSupport.h"
#include "uUDPPort.h"

namespace {

using namespace porttest;
using mqtttest::Broker;
using mqtttest::Client;

// What a values-mode message makes of its payload.
TEST(MQTTValues, PayloadBecomesACommandOrIsRejected) {
  struct Case {
    std::string payload;
    std::string command;  // empty: rejected
  } cases[] = {
      {"12", "#7F12;"},
      {"-1.5", "#7F-1.5;"},
      {"1,5", "#7F1.5;"},  // a comma is a decimal mark
      {" 2.5e-3 ", "#7F2.5e-3;"},
      {"+3E2", "#7F+3E2;"},
      {".5", "#7F.5;"},
      {"hello", "#7Shello;"},
      {"Ofen zu", "#7SOfen zu;"},
      {"Grad °C", "#7SGrad °C;"},
      {"", "#7S;"},
      {"e", "#7Se;"},  // no digit: a word
      {"1.2.3", ""},   // malformed numbers
      {"1e", ""},
      {"--4", ""},
      {"1,5,", ""},
      {"a;b", ""},  // the protocol cannot carry these in a text
      {"#1F2;", ""},
      {"two\nlines", ""},
      {"Pumpe an\n", "#7SPumpe an;"},  // a tool's line end is no part of the text
      {"Pumpe an\r\n", "#7SPumpe an;"},
      {"Pumpe an\n\n", ""},
      {"tab\there", ""},
      {std::string("nul\0x", 5), ""},  // not text
      {"\xff\xfe", ""},
      {"\xc0\xaf", ""},                                              // overlong form
      {std::string(251, 'x'), "#7S" + std::string(251, 'x') + ";"},  // 255 in all
      {std::string(252, 'x'), ""},                                   // one too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    TCommandResult why = TCommandResult::Accepted;
    EXPECT_EQ(ValueCommand(7, c.payload, why), c.command);
    EXPECT_EQ(why, c.command.empty() ? TCommandResult::BadFormat : TCommandResult::Accepted);
  }
  TCommandResult why = TCommandResult::Accepted;
  EXPECT_EQ(ValueCommand(1000, "1", why), "");
  EXPECT_EQ(why, TCommandResult::OutOfRange);
}

// The way back from a command to a topic number and payload. Channels end at 999, and a command
// without its closing semicolon, without a channel or with a letter other than F or S is refused.
TEST(MQTTValues, SentCommandBecomesChannelAndPayload) {
  struct Case {
    std::string command;
    bool ok;
    int channel;
    std::string payload;
  } cases[] = {
      {"#10F2.5;", true, 10, "2.5"},
      {"#10F2,5;", true, 10, "2.5"},  // numbers go out with a point
      {"#999SOfen zu;", true, 999, "Ofen zu"},
      {"#3S;", true, 3, ""},
      {"#1000F1;", false, 0, ""},
      {"#F1;", false, 0, ""},
      {"#1X1;", false, 0, ""},
      {"#1F1", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    int channel = -1;
    std::string payload;
    // For refused commands only the return value counts; the outputs are left unchecked.
    ASSERT_EQ(CommandValue(c.command, channel, payload), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(channel, c.channel);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST(MQTTBrokers, HostListNamesEachBrokerInOrder) {
  struct Case {
    std::string hosts;
    std::vector<std::string> brokers;  // empty: refused
    std::string bad;
  } cases[] = {
      {"127.0.0.1", {"127.0.0.1:1883"}, ""},
      {"a, b:1884 ,c", {"a:1883", "b:1884", "c:1883"}, ""},
      {"[::1]:1884,::1", {"[::1]:1884", "[::1]:1883"}, ""},
      {"a,,b", {}, ""},
      {"a,", {}, ""},
      {"a:0", {}, "a:0"},
      {"a:70000", {}, "a:70000"},
      {":1884", {}, ":1884"},
      {"a:x", {}, "a:x"},
      {"[::1", {}, "[::1"},
      {"a b", {}, "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosts);
    std::vector<TMQTTBroker> out;
    std::string bad;
    ASSERT_EQ(ParseBrokers(c.hosts, 1883, out, bad), !c.brokers.empty());
    if (c.brokers.empty()) {
      EXPECT_EQ(bad, c.bad);
      continue;
    }
    std::vector<std::string> got;
    for (const TMQTTBroker& b : out) got.push_back(b.Address());
    EXPECT_EQ(got, c.brokers);
  }
  // A name without a port needs the port field.
  std::vector<TMQTTBroker> out;
  std::string bad;
  EXPECT_FALSE(ParseBrokers("a,b:1884", 0, out, bad));
  EXPECT_EQ(bad, "a");
}

TEST(MQTTTopics, WhatEachUseRefuses) {
  using F = TConnectFault;
  struct Case {
    std::string topic;
    bool subscribe, appended;
    F fault;
  } cases[] = {
      {"site/+/out", true, false, F::None},
      {"site/#", true, false, F::None},
      {"hx/+/w", true, true, F::None},  // "/+" after it is still a filter
      {"hx/w/#", true, true, F::TopicWildcard},
      {"hx/+", false, false, F::TopicWildcard},
      {"hx/#", false, false, F::TopicWildcard},
      {"a/#/b", true, false, F::TopicInvalid},
      {"a/b#", true, false, F::TopicInvalid},
      {"a+/b", true, false, F::TopicInvalid},
      {"", true, false, F::TopicEmptyLevel},
      {"a//b", false, false, F::TopicEmptyLevel},
      {"/a", true, false, F::TopicEmptyLevel},
      {"a/", false, false, F::TopicEmptyLevel},
      {"a\tb", false, false, F::TopicInvalid},
      {"a\xff", false, false, F::TopicInvalid},
      {"Halle/Öfen", false, false, F::None},
      {std::string(65535, 'a'), false, false, F::None},
      {std::string(65535, 'a'), true, true, F::TopicTooLong},  // "/+" follows
      {std::string(65536, 'a'), false, false, F::TopicTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic.substr(0, 30));
    EXPECT_EQ(CheckTopic(c.topic, c.subscribe, c.appended, c.appended ? 2 : 0), c.fault);
  }
}

TEST(MQTTPort, ClientIdIsMadeOnceAndUnencryptedIsShownOffLoopback) {
  std::set<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    TMQTTPort p;
    // Not std::regex: GCC 12 under -fsanitize=address warns falsely inside it (GCC bug 105616).
    static const QRegularExpression id(
        QRegularExpression::anchoredPattern(QStringLiteral("telorin-[0-9a-f]{16}")));
    EXPECT_TRUE(id.match(QString::fromStdString(p.ClientId)).hasMatch()) << p.ClientId;
    ids.insert(p.ClientId);
  }
  EXPECT_EQ(ids.size(), 4u);

  struct Case {
    std::string host;
    bool tls;
    bool unencrypted;
  } cases[] = {
      {"127.0.0.1", false, false},
      {"localhost", false, false},
      {"::1", false, false},
      {"broker.lan", false, true},
      {"10.0.0.2", false, true},
      {"broker.lan", true, false},
      {"127.0.0.1,localhost:1884", false, false},
      {"127.0.0.1, broker.lan", false, true},
  };
  for (const Case& c : cases) {
    TMQTTPort p;
    p.Host = c.host;
    p.Tls = c.tls;
    EXPECT_EQ(p.Unencrypted(), c.unencrypted) << c.host;
  }
}

// The fixture does not start the broker itself, since some tests must first add users or TLS files
// to it. A test therefore calls startBroker, then addPort, then connect.
class MQTTPortTest : public TerminalTest {
 protected:
  void SetUp() override {
    // Skipping here leaves SetUp before the base class has prepared anything, and the test body is
    // not run.
    if (!mqtttest::Available()) GTEST_SKIP() << "mosquitto is not installed";
    TerminalTest::SetUp();
  }
  bool startBroker() { return broker.Start(); }
  // Takes the broker's port number at the time of the call and fixes it in the port as text. The
  // returned pointer must not be used after TMXPort::DestroyAll.
  TMQTTPort* addPort(TMQTTMode mode = TMQTTMode::Commands) {
    TMQTTPort* p = AddMqttPort();
    p->Host = "127.0.0.1";
    p->PortNumber = std::to_string(broker.Port);
    p->Mode = mode;
    return p;
  }
  // The board: publishes on what the panel reads and reads what the panel publishes.
  std::unique_ptr<Client> board() {
    // EXPECT instead of ASSERT, because gtest's ASSERT macros can only return from void functions.
    auto c = std::make_unique<Client>(broker.Port);
    EXPECT_TRUE(c->Ok);
    return c;
  }
  TLinkStats stats(TMQTTPort& p) { return p.Stats(); }
  // Connects the run and waits until the broker has the ports' subscriptions.
  void connect() {
    terminal.Connect();
    // Being connected is not enough: a message published before the subscription is in place would
    // not be delivered, and the test would wait for it in vain.
    for (TMXPort* p : TMXPort::Ports()) {
      auto* m = dynamic_cast<TMQTTPort*>(p);
      if (!m) continue;
      ASSERT_TRUE(m->Connected);
      ASSERT_TRUE(waitFor([m] { return m->Subscribed(); }));
    }
  }
  // A marker message behind the ones under test: once it is stored, they were handled.
  // At the same quality of service: the broker keeps the order only within one.
  void sync(Client& c, const std::string& topic, const std::string& payload, int n, int qos = 1) {
    // The number must differ from what channel 999 already holds, otherwise the wait ends at once
    // and proves nothing.
    ASSERT_TRUE(c.Publish(topic, payload, qos));
    ASSERT_TRUE(waitValue(999, n));
  }

  Broker broker;
};

TEST_F(MQTTPortTest, CommandsModeFramesEachMessageOnItsOwnAtEveryQos) {
  ASSERT_TRUE(startBroker());
  for (int qos = 0; qos <= 2; ++qos) {
    SCOPED_TRACE(qos);
    TMQTTPort* port = addPort();
    port->Qos = qos;
    port->SubTopic = "site/+/out";  // wildcards are allowed
    connect();
    auto b = board();
    struct Case {
      std::vector<std::string> messages;
      int channel;
      double value;
    } cases[] = {
        {{"#1F1;#2F" + std::to_string(qos + 2) + ";"}, 2, double(qos + 2)},
        {{"xx#3F3;yy"}, 3, 3},
        {{"#4F4", ";"}, 4, 0},  // commands never span messages
    };
    int n = qos * 10;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.messages.front());
      for (const auto& m : c.messages) ASSERT_TRUE(b->Publish("site/a/out", m, qos));
      ++n;
      sync(*b, "site/b/out", "#999F" + std::to_string(n) + ";", n, qos);
      EXPECT_EQ(value(c.channel), c.value);
    }
    // What the panel sends goes to the publish topic, one message per command.
    ASSERT_TRUE(b->Subscribe(port->PubTopic, qos));
    bool ok = false;
    terminal.Send(10, "#10F2.5;", ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(b->WaitMessage(port->PubTopic).Payload, "#10F2.5;");
    EXPECT_EQ(stats(*port).CommandsOut, 1u);
    terminal.Disconnect();
    TMXPort::DestroyAll();
    for (int c = 1; c < 5; ++c) terminal.Kanaele[c].Value = 0;
  }
}

TEST_F(MQTTPortTest, ValuesModeSetsChannelsAndCountsWhatItRejects) {
  ASSERT_TRUE(startBroker());
  TMQTTPort* port = addPort(TMQTTMode::Values);
  connect();
  auto b = board();
  const std::string out = port->SubTopic + "/";
  struct Case {
    std::string topic;
    std::string payload;
    uint64_t format, range;  // rejected so far
  } cases[] = {
      {"5", "1,5", 0, 0},
      {"6", "Ofen zu", 0, 0},
      {"1000", "1", 0, 1},  // beyond the channels
      {"abc", "1", 1, 1},
      {"7", "1.2.3", 2, 1},
      {"7", std::string("\xff\x00\x01", 3), 3, 1},
      {"7", std::string(TMQTTPort::MaxPayload + 1, '1'), 4, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic + " " + c.payload.substr(0, 20));
    ASSERT_TRUE(b->Publish(out + c.topic, c.payload));
    ++n;
    sync(*b, out + "999", std::to_string(n), n);  // the port still takes what follows
    const TLinkStats s = stats(*port);
    EXPECT_EQ(s.RejectedFormat, c.format);
    EXPECT_EQ(s.RejectedRange, c.range);
  }
  EXPECT_EQ(value(5), 1.5);
  EXPECT_EQ(numbers(5), 1);
  EXPECT_EQ(text(6), "Ofen zu");
  EXPECT_EQ(value(7), 0);
  // A topic deeper than one level below the subscription is not the port's.
  ASSERT_TRUE(b->Publish(out + "8/x", "8"));
  sync(*b, out + "999", "100", 100);
  EXPECT_EQ(value(8), 0);
}

TEST_F(MQTTPortTest, ValuesModePublishesPerChannelAndRetainReachesLateReaders) {
  ASSERT_TRUE(startBroker());
  TMQTTPort* port = addPort(TMQTTMode::Values);
  port->Retain = true;
  connect();
  auto early = board();
  ASSERT_TRUE(early->Subscribe(port->PubTopic + "/+"));
  bool ok = false;
  terminal.Send(12, "#12F2,5;", ok);
  terminal.Send(13, "#13SAuf;", ok);
  // Channel 13 was sent after channel 12 on the same connection, so its arrival also means the
  // broker has the value the late reader asks for. The retained flag is clear on live delivery and
  // set only when a stored message answers a new subscription.
  const Client::Message live = early->WaitMessage(port->PubTopic + "/13");
  EXPECT_EQ(live.Payload, "Auf");
  EXPECT_FALSE(live.Retained);
  // A panel that comes later still gets the last values.
  auto late = board();
  ASSERT_TRUE(late->Subscribe(port->PubTopic + "/+"));
  const Client::Message m12 = late->WaitMessage(port->PubTopic + "/12");
  EXPECT_EQ(m12.Payload, "2.5");
  EXPECT_TRUE(m12.Retained);
  EXPECT_EQ(late->WaitMessage(port->PubTopic + "/13").Payload, "Auf");
}

TEST_F(MQTTPortTest, RefusedOrMissingBrokerShowsRedWithItsReason) {
  ASSERT_TRUE(broker.AddUser("panel", "geheim"));
  ASSERT_TRUE(startBroker());
  struct Case {
    std::string user, password;
    bool portOpen;
    TConnectFault fault;
  } cases[] = {
      {"panel", "falsch", true, TConnectFault::BrokerRefused},
      {"", "", true, TConnectFault::BrokerRefused},
      {"panel", "geheim", false, TConnectFault::NoAnswer},  // nobody listens
      {"panel", "geheim", true, TConnectFault::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.password);
    TMQTTPort* port = addPort();
    port->User = c.user;
    port->SetPassword(c.password);
    if (!c.portOpen) port->PortNumber = std::to_string(mqtttest::freePort());
    port->Connect();
    EXPECT_EQ(port->Connected.load(), c.fault == TConnectFault::None);
    EXPECT_EQ(markOf(*port), c.fault == TConnectFault::None ? TPortMark::Green : TPortMark::Red);
    const TConnectError err = port->ConnectError();
    EXPECT_EQ(err.Fault, c.fault);
    if (c.fault != TConnectFault::None) {
      // The reason names the broker and what it said, never the password.
      const std::string text = err.Text().toStdString();
      EXPECT_NE(text.find("127.0.0.1:"), std::string::npos) << text;
      EXPECT_EQ(text.find(c.password.empty() ? "\x01" : c.password), std::string::npos) << text;
    }
    if (c.fault == TConnectFault::BrokerRefused) {
      EXPECT_NE(err.Arg2.find("authori"), std::string::npos) << err.Arg2;
    }
    port->Disconnect();
  }
}

TEST_F(MQTTPortTest, TlsConnectsWithTheRightCaAndIsRefusedWithAnother) {
  mqtttest::TlsFiles files;
  ASSERT_TRUE(files.Make(broker.Dir));
  broker.UseTls(files);
  ASSERT_TRUE(startBroker());
  struct Case {
    std::string host;
    std::string ca;
    TConnectFault fault;
    std::string reason;
  } cases[] = {
      {"127.0.0.1", files.Ca, TConnectFault::None, ""},
      {"localhost", files.Ca, TConnectFault::None, ""},
      {"127.0.0.1", files.OtherCa, TConnectFault::TlsFailed, "certificate verify failed"},
      {"127.0.0.1", broker.Dir + "/missing.crt", TConnectFault::TlsFailed, "missing.crt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.ca);
    TMQTTPort* port = addPort();
    port->Host = c.host;
    port->PortNumber = std::to_string(broker.TlsPort);
    port->Tls = true;
    port->CaFile = c.ca;
    terminal.Connect();
    EXPECT_EQ(port->Connected.load(), c.fault == TConnectFault::None);
    if (port->Connected) {
      ASSERT_TRUE(waitFor([port] { return port->Subscribed(); }));
    }
    const TConnectError err = port->ConnectError();
    EXPECT_EQ(err.Fault, c.fault);
    EXPECT_NE(err.Arg2.find(c.reason), std::string::npos) << err.Arg2;
    if (port->Connected) {
      auto b = std::make_unique<Client>(broker.Port);
      sync(*b, port->SubTopic, "#999F7;", 7);
    }
    terminal.Disconnect();
    TMXPort::DestroyAll();
    terminal.Kanaele[999].Value = 0;
  }
}

// What went wrong is said in German with the library's own words in parentheses, and what to
// check after it, against a broker with a plain and a TLS listener and a password.
TEST_F(MQTTPortTest, ConnectFaultsAreSaidWithTheLibrarysWordsInParenthesesAndAHint) {
  mqtttest::TlsFiles files;
  ASSERT_TRUE(files.Make(broker.Dir));
  broker.UseTls(files);
  ASSERT_TRUE(broker.AddUser("panel", "geheim"));
  ASSERT_TRUE(startBroker());
  const std::string plain = std::to_string(broker.Port);
  const std::string tls = std::to_string(broker.TlsPort);
  const std::string nobody = std::to_string(mqtttest::freePort());
  struct Case {
    const char* what;
    std::string port;
    bool tls;
    std::string ca;
    std::string user;
    TConnectReason reason;
    TConnectHint hint;
    std::string says;  // {a}: the broker's address, {w}: the library's words
  } cases[] = {
      {"plain to the TLS listener", tls, false, "", "panel", TConnectReason::ConnectionLost,
       TConnectHint::BrokerWantsTls,
       "Keine Antwort von {a}: die Gegenseite hat die Verbindung beendet ({w}). Verlangt der "
       "Broker TLS?"},
      {"TLS to the plain listener", plain, true, files.Ca, "panel", TConnectReason::NotTls,
       TConnectHint::BrokerHasNoTls,
       "TLS-Fehler bei {a}: die Gegenseite spricht kein TLS ({w}). Ist das der TLS-Port des "
       "Brokers (meist 8883)?"},
      {"a CA that signed nothing", tls, true, files.OtherCa, "panel",
       TConnectReason::CertificateUntrusted, TConnectHint::CheckCaFile,
       "TLS-Fehler bei {a}: das Zertifikat der Gegenseite ist nicht vertrauenswürdig ({w}). Hat "
       "die angegebene CA-Datei das Zertifikat des Brokers unterschrieben?"},
      {"a CA file that is not there", tls, true, broker.Dir + "/missing.crt", "panel",
       TConnectReason::CaFileUnreadable, TConnectHint::None,
       "TLS-Fehler bei {a}: die CA-Datei „{w}“ lässt sich nicht lesen"},
      {"nobody listens", nobody, false, "", "panel", TConnectReason::ConnectionRefused,
       TConnectHint::BrokerRunning,
       "Keine Antwort von {a}: dort nimmt niemand Verbindungen an ({w}). Läuft der Broker, und "
       "stimmt der Port?"},
      {"wrong password", plain, false, "", "panel", TConnectReason::RefusedNotAuthorised,
       TConnectHint::CheckLogin,
       "Broker {a} lehnt die Anmeldung ab: keine Berechtigung ({w}). Stimmen Benutzername und "
       "Passwort?"},
      {"no user", plain, false, "", "", TConnectReason::RefusedNotAuthorised,
       TConnectHint::LoginNeeded,
       "Broker {a} lehnt die Anmeldung ab: keine Berechtigung ({w}). Verlangt der Broker "
       "Benutzername und Passwort?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMQTTPort* port = addPort();
    port->PortNumber = c.port;
    port->Tls = c.tls;
    port->CaFile = c.ca;
    port->User = c.user;
    port->SetPassword(c.user.empty() ? "" : "falsch");
    port->Connect();
    EXPECT_FALSE(port->Connected.load());
    const TConnectError err = port->ConnectError();
    EXPECT_EQ(err.Reason, c.reason);
    EXPECT_EQ(err.Hint, c.hint);
    EXPECT_FALSE(err.Arg2.empty());
    QString says = QString::fromStdString(c.says);
    says.replace(QStringLiteral("{a}"),
                 QStringLiteral("127.0.0.1:") + QString::fromStdString(c.port))
        .replace(QStringLiteral("{w}"), QString::fromStdString(err.Arg2));
    EXPECT_EQ(err.Text(), says);
    port->Disconnect();
    TMXPort::DestroyAll();
  }
}

TEST_F(MQTTPortTest, KilledBrokerTurnsRedAndTheRunHealsWhenItIsBack) {
  ASSERT_TRUE(startBroker());
  TMQTTPort* port = addPort();
  connect();
  {
    // The client lives in its own scope so that it is gone before the broker is killed.
    auto b = board();
    sync(*b, port->SubTopic, "#999F1;", 1);
  }
  broker.Kill();
  // LinkUp tells whether the line works, Connected whether the port belongs to the run. Only the
  // first may change here, since a port that left the run would not heal by itself.
  ASSERT_TRUE(waitFor([&] { return !port->LinkUp(); }));
  terminal.FastTick();  // the terminal's check shows the loss
  EXPECT_EQ(markOf(*port), TPortMark::Red);
  EXPECT_EQ(port->ConnectError().Fault, TConnectFault::LineLost);
  EXPECT_TRUE(port->Connected);  // still in the run
  ASSERT_TRUE(startBroker());
  // The port's settings are not touched, so the broker must come back on the same port number. The
  // long limit leaves time for the port's own reconnect attempts.
  ASSERT_TRUE(waitFor([&] { return port->LinkUp() && port->Subscribed(); }, 30s));
  EXPECT_EQ(stats(*port).Reconnects, 1u);
  EXPECT_FALSE(port->ConnectError().Failed());
  terminal.FastTick();
  EXPECT_EQ(markOf(*port), TPortMark::Green);
  // Subscribed again: values flow without anyone acting.
  auto b = board();
  sync(*b, port->SubTopic, "#999F2;", 2);
}

TEST_F(MQTTPortTest, BridgePassesCommandsBothWaysThroughFiltersAndNeverBack) {
  ASSERT_TRUE(startBroker());
  Peer device;  // a board on UDP
  TUDPPort* udp = AddUdpPort();
  udp->LocalIp = "127.0.0.1";
  // Port 0 lets the system choose a free one; BoundPort tells the device below where to send.
  udp->LocalPort = "0";
  udp->ClientIp = "127.0.0.1";
  udp->ClientPort = std::to_string(device.port);
  udp->FilterActive = true;
  udp->FilterLow = 100;
  udp->FilterHigh = 200;
  TMQTTPort* bridge = addPort();
  bridge->Bridge = true;
  connect();
  ASSERT_TRUE(udp->Connected);
  auto panel = board();  // the other panel on the broker
  ASSERT_TRUE(panel->Subscribe(bridge->PubTopic));
  // The panel also reads the topic it writes to, so its own command comes back to it. The final
  // check therefore selects by topic.
  ASSERT_TRUE(panel->Subscribe(bridge->SubTopic));

  // The board's values reach the other panel.
  device.sendTo(udp->BoundPort(), "#150F3;#1F4;");
  ASSERT_TRUE(waitValue(150, 3));
  ASSERT_TRUE(waitFor([&] { return panel->Received().size() >= 2; }));
  // The other panel's commands reach the board, through the board port's filter.
  ASSERT_TRUE(panel->Publish(bridge->SubTopic, "#300F1;#120F5;"));
  // Of the two commands only channel 120 lies within 100 to 200. The silence afterwards shows that
  // 300 was held back and not merely late.
  EXPECT_EQ(device.receive(), "#120F5;");
  ASSERT_TRUE(waitValue(300, 1));  // stored here, but not for the board
  EXPECT_EQ(device.receive(300ms), "");
  // This command closes the sequence: an echo of "#300F1;" or "#120F5;" would have been published
  // before it and would show up in the list below.
  device.sendTo(udp->BoundPort(), "#151F6;");
  ASSERT_TRUE(panel->WaitMessage(bridge->PubTopic, 10s).Topic.size());
  ASSERT_TRUE(waitFor([&] {
    for (const auto& m : panel->Received())
      if (m.Payload == "#151F6;") return true;
    return false;
  }));

  std::vector<std::string> published;
  for (const auto& m : panel->Received())
    if (m.Topic == bridge->PubTopic) published.push_back(m.Payload);
  // Nothing that came from the broker went back to it.
  EXPECT_EQ(published, (std::vector<std::string>{"#150F3;", "#1F4;", "#151F6;"}));
}

TEST_F(MQTTPortTest, TopicsTheModeCannotUseAreRefusedWithTheirReason) {
  ASSERT_TRUE(startBroker());
  using F = TConnectFault;
  struct Case {
    TMQTTMode mode;
    std::string sub, pub, status;
    F fault;
    std::string shown;  // in the reason
  } cases[] = {
      {TMQTTMode::Values, "hx/w/#", "hx/in", "", F::TopicWildcard, "hx/w/#"},
      {TMQTTMode::Commands, "hx/out", "hx/+/in", "", F::TopicWildcard, "hx/+/in"},
      {TMQTTMode::Commands, "hx/out", "hx/in", "hx/#", F::TopicWildcard, "hx/#"},
      {TMQTTMode::Commands, "hx//out", "hx/in", "", F::TopicEmptyLevel, "hx//out"},
      {TMQTTMode::Values, "hx/out", "hx/in/", "", F::TopicEmptyLevel, "hx/in/"},
      {TMQTTMode::Commands, "hx/out#", "hx/in", "", F::TopicInvalid, "hx/out#"},
      {TMQTTMode::Values, std::string(65534, 'w'), "hx/in", "", F::TopicTooLong, "65535"},
      {TMQTTMode::Values, "hx/+/out", "hx/in", "", F::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub.substr(0, 20) + " " + c.pub);
    TMQTTPort* port = addPort(c.mode);
    port->SubTopic = c.sub;
    port->PubTopic = c.pub;
    port->StatusTopic = c.status;
    port->Connect();
    EXPECT_EQ(port->Connected.load(), c.fault == F::None);
    EXPECT_EQ(markOf(*port), c.fault == F::None ? TPortMark::Green : TPortMark::Red);
    const TConnectError err = port->ConnectError();
    EXPECT_EQ(err.Fault, c.fault);
    EXPECT_NE(err.Text().toStdString().find(c.shown), std::string::npos)
        << err.Text().toStdString();
    port->Disconnect();
  }
  // A broker list with an entry that names none.
  TMQTTPort* port = addPort();
  port->Host = "127.0.0.1, :x";
  port->Connect();
  EXPECT_FALSE(port->Connected);
  EXPECT_EQ(port->ConnectError().Fault, F::BadBrokerEntry);
  EXPECT_EQ(port->ConnectError().Arg1, ":x");
}

TEST_F(MQTTPortTest, ValuesModeSendsEachCommandOfATextOnItsOwnTopic) {
  ASSERT_TRUE(startBroker());
  TMQTTPort* port = addPort(TMQTTMode::Values);
  connect();
  auto b = board();
  ASSERT_TRUE(b->Subscribe(port->PubTopic + "/+"));
  bool ok = false;
  // What a manual input hands over in one go.
  terminal.Send(12, "#12F3.5;#13SPumpe an;", ok);
  EXPECT_TRUE(ok);
  ASSERT_TRUE(waitFor([&] { return b->Count(port->PubTopic + "/13") >= 1; }));
  std::vector<std::string> got;  // beside them only the port's status
  for (const auto& m : b->Received())
    if (m.Topic != port->StatusTopicInUse()) got.push_back(m.Topic + "=" + m.Payload);
  EXPECT_EQ(
      got, (std::vector<std::string>{port->PubTopic + "/12=3.5", port->PubTopic + "/13=Pumpe an"}));
  EXPECT_EQ(stats(*port).CommandsOut, 2u);
}

TEST_F(MQTTPortTest, BatchesCarryWhatOneTickHandsOverWithinTheSizeLimit) {
  ASSERT_TRUE(startBroker());
  TMQTTPort* port = addPort();
  port->Batch = true;
  connect();
  auto b = board();
  ASSERT_TRUE(b->Subscribe(port->PubTopic));
  int n = 0;
  std::string all;
  auto joined = [&] {
    std::string j;
    for (const std::string& m : b->Payloads(port->PubTopic)) j += m;
    return j;
  };
  // A chunk a bridge passes on, and one more than a message holds; then a tick's last
  // commands, which the port's own thread sends without an end of the chunk.
  for (int commands : {200, 7000, 3}) {
    SCOPED_TRACE(commands);
    for (int i = 0; i < commands; ++i) {
      const std::string command = "#100F" + std::to_string(++n) + ";";
      all += command;
      port->Send(command);
    }
    if (commands > 3) port->EndBatch();
    ASSERT_TRUE(waitFor([&] { return joined().size() >= all.size(); }));
  }
  EXPECT_TRUE(joined() == all) << "the commands are not all there in order";
  size_t largest = 0;
  for (const std::string& m : b->Payloads(port->PubTopic)) largest = std::max(largest, m.size());
  EXPECT_LE(largest, TMQTTPort::MaxPayload);
  // Gathered: a few messages (a slow machine's ticks cut more), not one per command.
  const size_t messages = b->Count(port->PubTopic);
  EXPECT_GE(messages, all.size() / TMQTTPort::MaxPayload + 1);
  EXPECT_LT(messages, static_cast<size_t>(n) / 10);
  EXPECT_EQ(stats(*port).CommandsOut, static_cast<uint64_t>(n));
}

// The status topic: "online" retained on connect, "offline" on a clean stop; switched off,
// nothing.
TEST_F(MQTTPortTest, StatusTopicSaysOnlineAndACleanStopOffline) {
  ASSERT_TRUE(startBroker());
  struct Case {
    bool on;
    std::string topic;
    std::string expected;  // where the port says it
  } cases[] = {
      {true, "", "telorin/board/in/status"}, {true, "halle/gw1", "halle/gw1"}, {false, "", ""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    auto watcher = board();
    ASSERT_TRUE(watcher->Subscribe("#"));
    TMQTTPort* port = addPort();
    if (n++ > 0) port->PubTopic = "st/" + std::to_string(n);  // none of the others' retained
    port->StatusOn = c.on;
    port->StatusTopic = c.topic;
    connect();
    terminal.Disconnect();
    if (!c.expected.empty()) {
      ASSERT_TRUE(waitFor([&] { return watcher->Count(c.expected) >= 2; }));
      EXPECT_EQ(watcher->Payloads(c.expected), (std::vector<std::string>{"online", "offline"}));
      // Retained: one who comes later learns it.
      auto late = board();
      ASSERT_TRUE(late->Subscribe(c.expected));
      const Client::Message m = late->WaitMessage(c.expected);
      EXPECT_EQ(m.Payload, "offline");
      EXPECT_TRUE(m.Retained);
    } else {
      // A marker behind anything the port said.
      ASSERT_TRUE(watcher->Publish("mark", "x"));
      ASSERT_TRUE(watcher->WaitMessage("mark").Topic.size());
      for (const auto& m : watcher->Received())
        EXPECT_TRUE(m.Retained || m.Topic == "mark") << m.Topic;
    }
    TMXPort::DestroyAll();
  }
}

// With its session kept, the broker holds what was published for the panel while it was
// away; a clean start gets none of it.
TEST_F(MQTTPortTest, KeptSessionGetsWhatCameWhileThePanelWasAway) {
  ASSERT_TRUE(startBroker());
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    TMQTTPort* port = addPort();
    port->KeepSession = keep;
    port->SubTopic = keep ? "kept/out" : "clean/out";
    connect();
    terminal.Disconnect();
    auto b = board();
    for (int i = 1; i <= 5; ++i)
      ASSERT_TRUE(b->Publish(port->SubTopic, "#998F" + std::to_string(i) + ";"));
    terminal.Kanaele[998].Value = 0;
    connect();
    sync(*b, port->SubTopic, "#999F" + std::to_string(keep ? 1 : 2) + ";", keep ? 1 : 2);
    EXPECT_EQ(value(998), keep ? 5 : 0);
    terminal.Disconnect();
    TMXPort::DestroyAll();
  }
}

// While the broker is away what the panel sends waits, up to its bound, and goes out in order
// once it is back; beyond the bound, and at QoS 0, commands count as lost.
TEST_F(MQTTPortTest, OutboxHoldsSendsWhileTheBrokerIsAwayUpToItsBound) {
  broker.Persistent = true;
  ASSERT_TRUE(startBroker());
  struct Case {
    int qos;
    size_t sent;
    size_t delivered;
  } cases[] = {{1, TMQTTPort::OutboxMaxCommands + 10, TMQTTPort::OutboxMaxCommands}, {0, 50, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qos);
    const std::string topic = "outbox/" + std::to_string(c.qos);
    {
      Client reader(broker.Port, {}, {}, "reader-" + std::to_string(c.qos));
      ASSERT_TRUE(reader.Subscribe(topic, 1));
    }
    TMQTTPort* port = addPort();
    port->Qos = c.qos;
    port->PubTopic = topic;
    connect();
    NotifyFlags.SendLoss = false;
    broker.Stop();
    ASSERT_TRUE(waitFor([&] { return !port->LinkUp(); }));
    EXPECT_EQ(port->AcceptsSend(100), c.qos > 0);
    for (size_t i = 1; i <= c.sent; ++i) TMXPort::SendAll(100, "#100F" + std::to_string(i) + ";");
    EXPECT_EQ(port->OutboxCommands(), c.delivered);
    if (c.qos > 0) {
      EXPECT_LE(port->OutboxBytes(), TMQTTPort::OutboxMaxBytes);
    }
    EXPECT_EQ(stats(*port).SendLosses, c.sent - c.delivered);
    EXPECT_TRUE(NotifyFlags.SendLoss.load());
    ASSERT_TRUE(startBroker());
    Client reader(broker.Port, {}, {}, "reader-" + std::to_string(c.qos));
    ASSERT_TRUE(reader.Ok);
    ASSERT_TRUE(waitFor([&] { return port->LinkUp(); }, 20s));
    // A marker after them: once it is there, everything before it is.
    port->Send("#100Fend;");
    ASSERT_TRUE(waitFor(
        [&] {
          const auto got = reader.Payloads(topic);
          return !got.empty() && got.back() == "#100Fend;";
        },
        60s));
    const auto got = reader.Payloads(topic);
    ASSERT_EQ(got.size(), c.delivered + 1);
    for (size_t i = 0; i < c.delivered; ++i)
      ASSERT_EQ(got[i], "#100F" + std::to_string(i + 1) + ";") << i;
    EXPECT_EQ(stats(*port).CommandsOut, c.delivered + 1);
    terminal.Disconnect();
    TMXPort::DestroyAll();
  }
}

// Where two sequences part: the first index that differs, the items missing and doubled.
template <class T>
std::string whereTheyPart(const std::vector<T>& got, const std::vector<T>& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  std::map<T, int> count;
  for (const T& v : got) ++count[v];
  size_t missing = 0, doubled = 0;
  for (const T& v : want) {
    auto it = count.find(v);
    if (it == count.end())
      ++missing;
    else if (it->second > 1)
      doubled += size_t(it->second - 1);
  }
  std::ostringstream o;
  o << "got " << got.size() << ", want " << want.size() << ", first difference at " << i
    << ", missing " << missing << ", doubled " << doubled;
  return o.str();
}

// The values of one channel in the order the port delivered them.
class SequenceCalc : public ICalcPaths {
 public:
  SequenceCalc(TTerminal& term, TCountingCalc& inner) : Term(term), Inner(inner) {}
  std::vector<double> Seen;  // under the terminal's ChannelLock
  void CalculateNumber(TMXElement* e) override {
    Inner.CalculateNumber(e);
    if (e == Inner.receiver(999)) Seen.push_back(Term.Kanaele[999].Value);
  }
  void DeliverText(TMXElement* e) override { Inner.DeliverText(e); }

 private:
  TTerminal& Term;
  TCountingCalc& Inner;
};

// What is left of a sequence when every value that is not beyond the highest so far is
// dropped: a message the broker got again after a restart, since its confirmation was lost.
template <class T>
std::vector<T> firstDeliveries(const std::vector<T>& got) {
  std::vector<T> out;
  for (const T& v : got)
    if (out.empty() || out.back() < v) out.push_back(v);
  return out;
}

// Broker restarts (SIGTERM, start again) while commands flow both ways at 1000 a second: each
// side gets every command in order and none counts as lost. A message in flight when the
// broker went down may come once more right after the restart: QoS 1 is at least once, and
// this broker, restarted, does the same now and then at QoS 2.
TEST_F(MQTTPortTest, BrokerRestartsLoseNothingInEitherDirection) {
  broker.Persistent = true;
  ASSERT_TRUE(startBroker());
  SequenceCalc seq(terminal, calc);
  terminal.SetCalcPaths(&seq);
  struct Case {
    int qos;
    int restarts;
  } cases[] = {{1, 20}, {2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qos);
    {
      std::lock_guard l(terminal.ChannelLock);
      seq.Seen.clear();
      terminal.Kanaele[999].Value = 0;
    }
    TMQTTPort* port = addPort();
    port->Qos = c.qos;
    port->SubTopic = "restart/" + std::to_string(c.qos) + "/out";
    port->PubTopic = "restart/" + std::to_string(c.qos) + "/in";
    connect();
    const std::string id = std::to_string(c.qos);
    Client reader(broker.Port, {}, {}, "restart-reader-" + id);
    ASSERT_TRUE(reader.Subscribe(port->PubTopic, c.qos));
    Client board(broker.Port, {}, {}, "restart-board-" + id);
    ASSERT_TRUE(board.Ok);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // The panel's transmit thread and the board, each 1000 commands a second.
    std::thread flow([&] {
      auto next = std::chrono::steady_clock::now();
      while (!stop) {
        const int n = ++sent;
        TMXPort::SendAll(100, "#100F" + std::to_string(n) + ";");
        board.Publish(port->SubTopic, "#999F" + std::to_string(n) + ";", c.qos);
        next += 1ms;
        std::this_thread::sleep_until(next);
      }
    });
    for (int r = 0; r < c.restarts; ++r) {
      std::this_thread::sleep_for(300ms);
      broker.Stop();
      std::this_thread::sleep_for(200ms);
      ASSERT_TRUE(startBroker());
      ASSERT_TRUE(waitFor([&] { return port->LinkUp(); }, 20s));
    }
    std::this_thread::sleep_for(300ms);
    stop = true;
    flow.join();
    const int n = sent;
    ASSERT_TRUE(waitFor([&] { return reader.Count(port->PubTopic) >= size_t(n); }, 60s));
    ASSERT_TRUE(waitValue(999, n, 60s));
    std::vector<int> out;
    for (const std::string& p : reader.Payloads(port->PubTopic))
      out.push_back(std::stoi(p.substr(5)));
    std::vector<double> seen;
    {
      std::lock_guard l(terminal.ChannelLock);
      seen = seq.Seen;
    }
    std::vector<int> expected(static_cast<size_t>(n), 0);
    std::vector<double> counted(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) expected[size_t(i)] = i + 1, counted[size_t(i)] = i + 1;
    EXPECT_TRUE(firstDeliveries(out) == expected) << whereTheyPart(out, expected);
    // The board's own client library may send again what was in flight after newer messages
    // once the broker is back: that order is the board's, not the port's. From the broker,
    // every command must come in, at least once.
    const std::set<double> arrived(seen.begin(), seen.end());
    EXPECT_EQ(arrived.size(), counted.size()) << whereTheyPart(seen, counted);
    EXPECT_TRUE(!arrived.empty() && *arrived.begin() == 1.0 && *arrived.rbegin() == double(n))
        << whereTheyPart(seen, counted);
    std::cout << "QoS " << c.qos << ", " << c.restarts << " restarts, " << n
              << " commands each way: panel to broker " << whereTheyPart(out, expected)
              << "; broker to panel " << whereTheyPart(seen, counted) << "\n";
    const TLinkStats s = stats(*port);
    EXPECT_EQ(s.SendLosses, 0u);
    EXPECT_EQ(s.Reconnects, uint64_t(c.restarts));
    terminal.Disconnect();
    TMXPort::DestroyAll();
  }
  terminal.SetCalcPaths(&calc);
}

// Two brokers in the host list: the first that answers, the next when it is lost, and what
// was sent meanwhile reaches the second one.
TEST_F(MQTTPortTest, HostListMovesToTheNextBrokerWhenTheFirstIsLost) {
  ASSERT_TRUE(startBroker());
  Broker second;
  ASSERT_TRUE(second.Start());
  TMQTTPort* port = addPort();
  port->Host = "127.0.0.1, 127.0.0.1:" + std::to_string(second.Port);
  connect();
  EXPECT_EQ(port->LinkPeer(), "127.0.0.1:" + std::to_string(broker.Port));
  auto first = board();
  ASSERT_TRUE(first->Subscribe(port->PubTopic));
  Client other(second.Port);
  ASSERT_TRUE(other.Subscribe(port->PubTopic));
  for (int i = 1; i <= 20; ++i) TMXPort::SendAll(100, "#100F" + std::to_string(i) + ";");
  ASSERT_TRUE(waitFor([&] { return first->Count(port->PubTopic) == 20; }));
  broker.Kill();
  for (int i = 21; i <= 40; ++i) TMXPort::SendAll(100, "#100F" + std::to_string(i) + ";");
  const std::string next = "127.0.0.1:" + std::to_string(second.Port);
  ASSERT_TRUE(waitFor(
      [&] { return port->LinkUp() && port->Subscribed() && port->LinkPeer() == next; }, 20s));
  ASSERT_TRUE(waitFor([&] { return other.Count(port->PubTopic) >= 20; }));
  std::vector<std::string> expected;
  for (int i = 21; i <= 40; ++i) expected.push_back("#100F" + std::to_string(i) + ";");
  EXPECT_EQ(other.Payloads(port->PubTopic), expected);
  EXPECT_EQ(stats(*port).SendLosses, 0u);
  // And it reads there too.
  Client b2(second.Port);
  sync(b2, port->SubTopic, "#999F3;", 3);
}

}  // namespace
