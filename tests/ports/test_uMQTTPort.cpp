#include "uMQTTPort.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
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
    ASSERT_EQ(CommandValue(c.command, channel, payload), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(channel, c.channel);
    EXPECT_EQ(payload, c.payload);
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
      {"127.0.0.1", false, false}, {"localhost", false, false}, {"::1", false, false},
      {"broker.lan", false, true}, {"10.0.0.2", false, true},   {"broker.lan", true, false},
  };
  for (const Case& c : cases) {
    TMQTTPort p;
    p.Host = c.host;
    p.Tls = c.tls;
    EXPECT_EQ(p.Unencrypted(), c.unencrypted) << c.host;
  }
}

class MQTTPortTest : public TerminalTest {
 protected:
  void SetUp() override {
    if (!mqtttest::Available()) GTEST_SKIP() << "mosquitto is not installed";
    TerminalTest::SetUp();
  }
  bool startBroker() { return broker.Start(); }
  TMQTTPort* addPort(TMQTTMode mode = TMQTTMode::Commands) {
    TMQTTPort* p = AddMqttPort();
    p->Host = "127.0.0.1";
    p->PortNumber = std::to_string(broker.Port);
    p->Mode = mode;
    return p;
  }
  // The board: publishes on what the panel reads and reads what the panel publishes.
  std::unique_ptr<Client> board() {
    auto c = std::make_unique<Client>(broker.Port);
    EXPECT_TRUE(c->Ok);
    return c;
  }
  TLinkStats stats(TMQTTPort& p) { return p.Stats(); }
  // Connects the run and waits until the broker has the ports' subscriptions.
  void connect() {
    terminal.Connect();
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

TEST_F(MQTTPortTest, KilledBrokerTurnsRedAndTheRunHealsWhenItIsBack) {
  ASSERT_TRUE(startBroker());
  TMQTTPort* port = addPort();
  connect();
  {
    auto b = board();
    sync(*b, port->SubTopic, "#999F1;", 1);
  }
  broker.Kill();
  ASSERT_TRUE(waitFor([&] { return !port->LinkUp(); }));
  terminal.FastTick();  // the terminal's check shows the loss
  EXPECT_EQ(markOf(*port), TPortMark::Red);
  EXPECT_EQ(port->ConnectError().Fault, TConnectFault::LineLost);
  EXPECT_TRUE(port->Connected);  // still in the run
  ASSERT_TRUE(startBroker());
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
  ASSERT_TRUE(panel->Subscribe(bridge->SubTopic));

  // The board's values reach the other panel.
  device.sendTo(udp->BoundPort(), "#150F3;#1F4;");
  ASSERT_TRUE(waitValue(150, 3));
  ASSERT_TRUE(waitFor([&] { return panel->Received().size() >= 2; }));
  // The other panel's commands reach the board, through the board port's filter.
  ASSERT_TRUE(panel->Publish(bridge->SubTopic, "#300F1;#120F5;"));
  EXPECT_EQ(device.receive(), "#120F5;");
  ASSERT_TRUE(waitValue(300, 1));  // stored here, but not for the board
  EXPECT_EQ(device.receive(300ms), "");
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

}  // namespace
