/*
 * Drives a real UDP port over loopback, with a second socket playing the device. Datagrams sent by
 * the device are parsed into channel values that the tests read from the terminal, and commands
 * given to terminal.Send are read back at the device. The fixture configures the port before
 * connecting, because addresses are taken up at connect time. Reception runs on the port's own
 * thread, so a test first waits for a marker value and then looks at results or counters.
 */
#include "uUDPPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

#include <random>
#include <string>
#include <vector>

#include "PortTestSupport.h"

namespace {

using namespace porttest;

class UDPPortTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    port = AddUdpPort();
    port->LocalIp = "127.0.0.1";
    // With local port "0" the system picks a free one, so runs cannot collide on a fixed number.
    // BoundPort() tells which one it was, and is meaningful only after connecting.
    port->LocalPort = "0";
    port->ClientIp = "127.0.0.1";
    port->ClientPort = std::to_string(device.port);
  }
  void connect() {
    terminal.Connect();
    ASSERT_TRUE(port->Connected);
    ASSERT_NE(port->BoundPort(), 0);
  }
  void datagram(const std::string& d) { device.sendTo(port->BoundPort(), d); }
  // A marker datagram behind the ones under test: once it is stored, they were handled.
  void sync(int n) {
    // Channel 999 is reserved for these markers. Within one connection n has to change from call
    // to call, or the value left by the previous marker would end the wait too early.
    datagram("#999F" + std::to_string(n) + ";");
    ASSERT_TRUE(waitValue(999, n));
  }

  Peer device;
  TUDPPort* port = nullptr;
};

TEST(UDPPort, DefaultsAndDescription) {
  TUDPPort p;
  EXPECT_EQ(p.LocalPort, "15005");
  EXPECT_EQ(p.ClientPort, "15005");
  EXPECT_FALSE(p.LocalIp.empty());
  EXPECT_FALSE(p.ClientIp.empty());
  p.ClientIp = "10.0.0.7";
  // The text is built from the device's address and port, not the local ones: the changed ClientIp
  // appears beside the untouched default port.
  EXPECT_EQ(p.Description(), "UDP 10.0.0.7 /15005");
  const auto addresses = ListLocalAddresses();
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

TEST_F(UDPPortTest, EachDatagramIsFramedOnItsOwn) {
  connect();
  struct Case {
    std::vector<std::string> datagrams;
    int channel;
    double value;
    // Stored value and dispatch count are checked separately because they can differ: "/#5F5;"
    // sets channel 5 to 5 but leaves its count at 0.
    int dispatched;
  } cases[] = {
      {{"#1F1;#2F2;"}, 2, 2, 1},
      {{"xx#3F3;yy"}, 3, 3, 1},
      {{"#4F4", ";"}, 4, 0, 0},                                    // commands never span datagrams
      {{"/#5F5;"}, 5, 5, 0},                                       // silent
      {{"#6F6;#6F" + std::string(300, '1') + ";#7F7;"}, 7, 0, 0},  // overlong: the rest goes too
      {{"#8F8;#8F" + std::string(300, '1')}, 8, 8, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagrams.front());
    for (const auto& d : c.datagrams) datagram(d);
    sync(++n);
    EXPECT_EQ(value(c.channel), c.value);
    EXPECT_EQ(numbers(c.channel), c.dispatched);
  }
  // Each row checks one channel, so the first commands of two rows are checked here. Channel 6
  // holds 6 because "#6F6;" was complete before the overlong command began, and that command cost
  // only what followed it.
  EXPECT_EQ(value(1), 1);
  EXPECT_EQ(value(6), 6);
}

TEST_F(UDPPortTest, TerminalViewShowsEveryByteAndADatagramSeparator) {
  TMXPort::SetTerminalPort(1);
  connect();
  datagram("xx#3F3;yy");
  sync(1);
  // The expected text includes the marker from sync(1) as a datagram of its own. Bytes outside a
  // command, here "xx" and "yy", show up in this raw view but not in the command log below, which
  // has just two entries.
  EXPECT_EQ(drainRxChars(), "xx#3F3;yy|#999F1;|");
  const auto logged = drainRxCommands();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], std::make_pair(std::string("'#3F3;'"), true));
}

TEST_F(UDPPortTest, EachCommandGoesToTheDeviceAsOneDatagram) {
  connect();
  const std::vector<std::string> sent = {"#1F2.5;", "#25STest;", "#2S;"};
  for (const auto& s : sent) {
    bool ok = false;
    terminal.Send(1, s, ok);
    EXPECT_TRUE(ok);
  }
  // One receive() takes one datagram, so equality here proves both the order and that no two
  // commands were packed together.
  for (const auto& s : sent) EXPECT_EQ(device.receive(), s);

  // A changed device address takes effect with the next connection.
  Peer other;
  terminal.Disconnect();
  port->ClientPort = std::to_string(other.port);
  connect();
  bool ok = false;
  terminal.Send(1, "#9F9;", ok);
  EXPECT_EQ(other.receive(), "#9F9;");
  // The former device must stay silent. The short limit keeps this check for nothing from costing
  // a full receive timeout.
  EXPECT_EQ(device.receive(200ms), "");
}

TEST_F(UDPPortTest, PortInUseOrBadAddressFailsToConnectWithItsReason) {
  // The device socket already holds this port, so binding to it must fail.
  const std::string inUse = std::to_string(device.port);
  struct Case {
    const char* what;
    std::string localIp, localPort, clientIp, clientPort;
    TConnectFault fault;
    std::string arg;
  } cases[] = {
      {"port in use", "127.0.0.1", inUse, "127.0.0.1", "4001", TConnectFault::AddressInUse,
       "127.0.0.1:" + inUse},
      {"foreign local address", "192.0.2.1", "0", "127.0.0.1", "4001",
       TConnectFault::NotLocalAddress, "192.0.2.1"},
      {"local name instead of an address", "localhost", "0", "127.0.0.1", "4001",
       TConnectFault::NotLocalAddress, "localhost"},
      // Never bound to a port the system picks, which the device would not know.
      {"empty local port", "127.0.0.1", "", "127.0.0.1", "4001", TConnectFault::EmptyLocalPort, ""},
      {"local port not a number", "127.0.0.1", "15x", "127.0.0.1", "4001",
       TConnectFault::InvalidPortNumber, "15x"},
      {"local port too big", "127.0.0.1", "65536", "127.0.0.1", "4001",
       TConnectFault::InvalidPortNumber, "65536"},
      {"unusable device address", "127.0.0.1", "0", "not an address", "4001",
       TConnectFault::HostNotFound, "not an address"},
      {"device port not a number", "127.0.0.1", "0", "127.0.0.1", "-1",
       TConnectFault::InvalidPortNumber, "-1"},
  };
  // All rows reuse one port object without a Disconnect between them, so each failed attempt has
  // to leave it closed, threadless and ready for the next Connect.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port->LocalIp = c.localIp;
    port->LocalPort = c.localPort;
    port->ClientIp = c.clientIp;
    port->ClientPort = c.clientPort;
    terminal.Connect();
    EXPECT_FALSE(terminal.Connected);
    EXPECT_FALSE(port->Connected);
    EXPECT_EQ(port->Thread, nullptr);
    EXPECT_EQ(markOf(*port), TPortMark::Red);
    EXPECT_TRUE(connLost());
    EXPECT_EQ(port->ConnectError().Fault, c.fault);
    EXPECT_EQ(port->ConnectError().Arg1, c.arg);
    EXPECT_EQ(port->LinkState(), TLinkState::Closed);
  }
  // Relies on the last row, whose "-1" is still the recorded fault.
  EXPECT_EQ(port->ConnectError().Text(), QStringLiteral("Ungültige Portnummer „-1“"));

  // A good connection clears the reason.
  port->LocalPort = "0";
  // The same number is fine as a destination: only binding to it locally conflicts with the
  // device.
  port->ClientPort = inUse;
  connect();
  EXPECT_FALSE(port->ConnectError().Failed());
  EXPECT_EQ(port->LinkState(), TLinkState::Connected);
}

TEST_F(UDPPortTest, CountsWhatPassesTheLink) {
  port->FilterActive = true;
  // Channel 600 falls in this band and is refused, while 1 and 150 lie below it and pass. The
  // marker on 999 has to pass as well, or sync would never see it.
  port->FilterLow = 500;
  port->FilterHigh = 999;
  connect();
  // Two good, one filtered, one over the table, one garbled, one too long for a command.
  datagram("#1F1;#600F2;#150F3;#1000F4;#1Fx;#2S" + std::string(260, 'x') + ";");
  sync(1);  // one more good
  bool ok = false;
  terminal.Send(1, "#1F2.5;", ok);
  EXPECT_EQ(device.receive(), "#1F2.5;");
  // The datagram can reach the device before the port has counted it, so the counter is waited
  // for, not read at once.
  ASSERT_TRUE(waitFor([&] { return port->Stats().CommandsOut == 1; }));

  const TLinkStats st = port->Stats();
  EXPECT_EQ(st.State, TLinkState::Connected);
  EXPECT_EQ(st.CommandsIn, 3u);
  EXPECT_EQ(st.RejectedFilter, 1u);
  EXPECT_EQ(st.RejectedRange, 1u);
  EXPECT_EQ(st.RejectedFormat, 2u);
  // The five short commands are 5 + 7 + 7 + 8 + 5 = 32 bytes, the long one 3 + 260 + 1 = 264, and
  // the marker "#999F1;" 7. Rejected commands count as bytes too.
  EXPECT_EQ(st.BytesIn, 32u + 264u + 7u);
  EXPECT_EQ(st.BytesOut, 7u);
  EXPECT_EQ(st.SendLosses, 0u);
  EXPECT_EQ(st.Reconnects, 0u);
  EXPECT_GE(st.MsSinceLastCommand, 0);

  // A new run counts afresh.
  terminal.Disconnect();
  connect();
  EXPECT_EQ(port->Stats().CommandsIn, 0u);
  // -1 means no command has come in this run yet, as opposed to 0 for one that came just now.
  EXPECT_EQ(port->Stats().MsSinceLastCommand, -1);
}

// Datagrams the system had no room for are the port's receive losses: with every one
// accounted for, commands taken plus datagrams lost is what was sent. The count comes with
// the next datagram after the drop, and the receive-loss notice lights.
TEST_F(UDPPortTest, DatagramsTheSystemDroppedAreCountedAsLost) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux reports the drops of a socket";
#else
  port->Connect();  // bound, but its receive thread not yet started: nothing is read
  ASSERT_TRUE(port->Connected);
  constexpr int Sent = 150000;  // far beyond what even a 32 MiB receive queue holds
  for (int i = 1; i <= Sent; ++i) datagram("#5F" + std::to_string(i) + ";");
  EXPECT_EQ(port->Stats().ReceiveLosses, 0u);
  port->StartThread();
  // Once the queue is read, one more datagram brings the count.
  ASSERT_TRUE(waitFor(
      [&] {
        // The queue is taken as drained when the count is above zero and has not moved for 50 ms.
        const uint64_t in = port->Stats().CommandsIn;
        std::this_thread::sleep_for(50ms);
        return in > 0 && port->Stats().CommandsIn == in;
      },
      60s));
  datagram("#6F1;");
  ASSERT_TRUE(waitValue(6, 1));
  const TLinkStats st = port->Stats();
  EXPECT_EQ(st.ReceiveLossUnit, TDataUnit::Datagrams);
  EXPECT_GT(st.ReceiveLosses, 0u);
  // The extra one is "#6F1;", sent after the queue had been read.
  EXPECT_EQ(st.CommandsIn + st.ReceiveLosses, uint64_t{Sent} + 1);
  EXPECT_TRUE(NotifyFlags.ReceiveLoss);
#endif
}

TEST_F(UDPPortTest, HostileDatagramsLeaveThePortWorking) {
  TMXPort::SetTerminalPort(1);
  connect();
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // 65507 bytes is the largest payload a UDP datagram can carry over IPv4. The random lengths
  // below run from 0 to 65506, so empty datagrams can occur too.
  std::string bytes(65507, '\0');
  for (int i = 0; i < 20; ++i) {
    for (char& b : bytes) b = static_cast<char>(rng());
    datagram(bytes.substr(0, rng() % bytes.size()));
  }
  datagram(std::string(65507, '#'));
  datagram("#1F" + std::string(65000, '7'));  // endless data without ";"
  sync(1);
  datagram("#2F2;");
  EXPECT_TRUE(waitValue(2, 2));
}

TEST_F(UDPPortTest, ConnectAndDisconnectRepeatedlyWhileTrafficFlows) {
  std::atomic<bool> stop{false};
  // Zero means no port is known yet and nothing is sent. After a Disconnect the old number stays,
  // so traffic also hits ports just closed.
  std::atomic<uint16_t> target{0};
  std::thread chatter([&] {
    while (!stop) {
      if (uint16_t t = target) device.sendTo(t, "#3F1;#4F2;");
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 200; ++i) {
    terminal.Connect();
    ASSERT_TRUE(port->Connected) << i;
    target = port->BoundPort();
    bool ok = false;
    terminal.Send(1, "#1F1;", ok);
    // Waiting for delivery in every fortieth round only lets the others disconnect right behind
    // the send.
    if (i % 40 == 0) {
      EXPECT_EQ(device.receive(), "#1F1;");
    }
    terminal.Disconnect();
  }
  // The thread uses stop, target and device, so it must have ended before they go away.
  stop = true;
  chatter.join();
}

}  // namespace
