/*
 * Tests what the port base class does for every kind of port: filtering, connecting a list of
 * ports, loss handling, counters and the feed for the terminal view. A fake port replaces the
 * hardware with flags and records what it is given, and a recording box keeps the mark and enabled
 * state it was last told to show. Commands go out either directly through SendAll or through the
 * terminal and its transmit thread; received bytes are pushed in through the fake's helpers and
 * end in the channel table. The port list and the notice flags are shared by all tests, so the
 * fixture resets them around each one.
 */
#include "uMXPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Keeps only the latest state, so a test sees the mark that remains and not the ones shown on the
// way.
struct RecordingBox : IPortBox {
  TPortMark mark = TPortMark::Hidden;
  bool enabled = true;
  void ShowMark(TPortMark m) override { mark = m; }
  void SetBoxEnabled(bool e) override { enabled = e; }
};

// A port kind whose connection is a flag; it records what it is given to send.
class TFakePort : public TMXPort {
 public:
  bool willConnect = true;
  bool lost = false;
  int disconnects = 0;
  std::mutex m;
  std::vector<std::string> sent;

  // The box comes from PortBoxFactory, which must be set before a port is constructed. The cast in
  // box() relies on the factory that the fixture installs.
  TFakePort() { CreatePortBox(); }
  void Connect() override {
    // The outcome is in Connected before the base class runs its part.
    Connected = willConnect;
    TMXPort::Connect();
  }
  void Disconnect() override {
    ++disconnects;
    Connected = false;
  }
  bool CheckLost() override { return lost; }
  void Send(std::string_view text) override {
    // The terminal's transmit thread may call Send while a test reads the list, so both take the
    // lock and readers get a copy.
    std::lock_guard l(m);
    if (Connected) sent.emplace_back(text);
  }
  std::string Description() const override { return "fake"; }
  RecordingBox& box() { return static_cast<RecordingBox&>(*PortBox); }
  std::vector<std::string> sentCopy() {
    std::lock_guard l(m);
    return sent;
  }

  // The receive helpers, as a receive thread would call them.
  void packet(std::string_view bytes) { ReceivePacket(bytes.data(), bytes.size()); }
  void setLinkState(TLinkState s) { SetLinkState(s); }
  void stream(std::string_view bytes) { ReceiveStream(bytes.data(), bytes.size()); }
};

class PortsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory comes first because ports need it on construction. Notices are cleared because a
    // flag lit by an earlier test would otherwise still be on.
    TMXPort::PortBoxFactory = [](TMXPort&) { return std::make_unique<RecordingBox>(); };
    Terminal = &terminal;
    terminal.SetPortList(&TMXPort::ListOps());
    terminal.ResetNotifications();
  }
  void TearDown() override {
    // The run ends before the ports it sends to are destroyed, and the global pointer is cleared
    // because it refers to a member of this fixture.
    terminal.Disconnect();
    TMXPort::DestroyAll();
    TMXPort::PortBoxFactory = nullptr;
    Terminal = nullptr;
  }
  TFakePort* add() {
    return new TFakePort;  // the port list owns it
  }

  TTerminal terminal;
};

// Channel 10 passes although it lies outside 100 to 200: the filter does not hold back the lowest
// channels, as 49 shows below. Channel 300 reaches only the open port.
TEST_F(PortsTest, SendAllHonoursEachPortsFilter) {
  TFakePort* filtered = add();
  filtered->FilterActive = true;
  filtered->FilterLow = 100;
  filtered->FilterHigh = 200;
  TFakePort* open = add();
  ASSERT_TRUE(TMXPort::ConnectAll());
  TMXPort::SendAll(150, "#150F1;");
  TMXPort::SendAll(300, "#300F1;");
  TMXPort::SendAll(10, "#10F1;");
  EXPECT_EQ(filtered->sentCopy(), (std::vector<std::string>{"#150F1;", "#10F1;"}));
  EXPECT_EQ(open->sentCopy(), (std::vector<std::string>{"#150F1;", "#300F1;", "#10F1;"}));
  // CanSend asks whether some connected port would take the channel. Once the open port is gone,
  // nobody takes 300, while 120 and 49 still pass the filtered one.
  EXPECT_TRUE(TMXPort::CanSend(300));
  open->Disconnect();
  EXPECT_FALSE(TMXPort::CanSend(300));
  EXPECT_TRUE(TMXPort::CanSend(120));
  EXPECT_TRUE(TMXPort::CanSend(49));
}

TEST_F(PortsTest, ConnectAllWithFailingAndDisabledPorts) {
  TFakePort* good = add();
  TFakePort* bad = add();
  bad->willConnect = false;
  TFakePort* off = add();
  off->SetDisabled(true);
  EXPECT_FALSE(off->box().enabled);

  // One successful port is enough for the run to start, and the failed one lights the connection
  // notice. The disabled port is not tried and does not count as a failure.
  terminal.Connect();
  EXPECT_TRUE(terminal.Connected);
  EXPECT_TRUE(good->Connected);
  EXPECT_EQ(good->box().mark, TPortMark::Hidden);  // the run started
  EXPECT_EQ(bad->box().mark, TPortMark::Red);      // still shows which port is missing
  EXPECT_GE(bad->disconnects, 1);                  // what the failed attempt left is released
  EXPECT_EQ(off->box().mark, TPortMark::Hidden);
  EXPECT_FALSE(off->Connected);
  EXPECT_TRUE(NotifyFlags.ConnLost);

  good->willConnect = false;
  terminal.Disconnect();
  // The notice is still lit from the first attempt and must be cleared, or the second check would
  // prove nothing.
  NotifyFlags.ConnLost = false;
  EXPECT_FALSE(TMXPort::ConnectAll());  // none of the enabled ports connected
  EXPECT_TRUE(NotifyFlags.ConnLost);
}

TEST_F(PortsTest, NoEnabledPortStillConnects) {
  add()->SetDisabled(true);
  terminal.Connect();
  EXPECT_TRUE(terminal.Connected);
  // Starts as true so that the terminal has to report the refusal itself: the run is on, but no
  // port can take the command.
  bool ok = true;
  terminal.Send(1, "#1F1;", ok);
  EXPECT_FALSE(ok);
}

TEST_F(PortsTest, LostPortIsDisconnectedAndTheRunGoesOn) {
  TFakePort* a = add();
  TFakePort* b = add();
  terminal.Connect();
  // Cleared so that only the loss found by FastTick can light it. The first loss leaves one port
  // in the run; the second takes the last one and ends it.
  NotifyFlags.ConnLost = false;
  a->lost = true;
  terminal.FastTick();
  EXPECT_FALSE(a->Connected);
  EXPECT_TRUE(NotifyFlags.ConnLost);
  EXPECT_TRUE(terminal.Connected);
  b->lost = true;
  terminal.FastTick();
  EXPECT_FALSE(terminal.Connected);
}

// A port that failed when the run began joins it later, while commands flow to the others.
TEST_F(PortsTest, APortThatFailedJoinsTheRunLater) {
  TFakePort* good = add();
  TFakePort* late = add();
  late->willConnect = false;
  TFakePort* off = add();
  off->SetDisabled(true);
  terminal.Connect();
  ASSERT_TRUE(terminal.Connected);
  std::atomic<bool> stop{false};
  // Keeps commands flowing while ports are being connected. Until the join below only EXPECT is
  // used: an ASSERT would return with the thread still running, and destroying a joinable thread
  // ends the program.
  std::thread sender([&] {
    while (!stop) {
      bool ok = false;
      terminal.Send(5, "#5F1;", ok);
      std::this_thread::sleep_for(1ms);
    }
  });
  // The result is the number of enabled ports still missing, so the disabled one is not in it.
  EXPECT_EQ(TMXPort::ConnectMissing(), 1);  // still failing
  EXPECT_FALSE(late->Connected);
  EXPECT_EQ(late->box().mark, TPortMark::Red);
  late->willConnect = true;
  EXPECT_EQ(TMXPort::ConnectMissing(), 0);
  EXPECT_TRUE(late->Connected);
  EXPECT_TRUE(late->LinkUp());
  EXPECT_FALSE(off->Connected);
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (late->sentCopy().empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  stop = true;
  sender.join();
  EXPECT_FALSE(late->sentCopy().empty());
  EXPECT_FALSE(good->sentCopy().empty());
}

TEST_F(PortsTest, TransmitThreadReachesThePorts) {
  TFakePort* p = add();
  terminal.Connect();
  bool ok = false;
  terminal.Send(5, "#5F1;", ok);
  EXPECT_TRUE(ok);
  // Send only hands the command over and another thread delivers it, so the test polls up to a
  // deadline instead of looking at once.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (p->sentCopy().empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(p->sentCopy(), (std::vector<std::string>{"#5F1;"}));
}

TEST_F(PortsTest, ReceivedCommandsPassThePortFilterAndFeedTheTerminalView) {
  TFakePort* p = add();
  p->FilterActive = true;
  p->FilterLow = 100;
  p->FilterHigh = 200;
  // Ports are numbered from 1 here; 0 further down selects none.
  TMXPort::SetTerminalPort(1);
  p->packet("x#60F1;#150F2;");
  p->stream("#12F3;");
  EXPECT_EQ(terminal.Kanaele[60].Value, 0);
  EXPECT_EQ(terminal.Kanaele[150].Value, 2);
  EXPECT_EQ(terminal.Kanaele[12].Value, 3);

  // The feed is double-buffered: what was written becomes readable only after the halves are
  // swapped. The log holds "#60F1;" too, since the view shows what arrived, even if the filter
  // kept it from the channel table.
  ASSERT_TRUE(terminal.TermFeed.RxCommands.SwapHalves());
  std::string text;
  bool forwarded = true;
  std::vector<std::string> logged;
  while (terminal.TermFeed.RxCommands.ReadNext(forwarded, text)) logged.push_back(text);
  EXPECT_EQ(logged, (std::vector<std::string>{"'#60F1;'", "'#150F2;'", "'#12F3;'"}));
  ASSERT_TRUE(terminal.TermFeed.RxChars.SwapHalves());
  int chars = 0;
  bool ok = false;
  while ((terminal.TermFeed.RxChars.ReadNext(ok), ok)) ++chars;
  // The stray "x" counts as well: 1 + 6 + 7 characters from the packet and 6 from the stream.
  EXPECT_EQ(chars, 14 + 6);

  TMXPort::SetTerminalPort(0);
  EXPECT_FALSE(p->TerminalPort);
}

// The terminal view's feed fills up when nobody drains it: the view shows less, which it
// counts for itself; the link lost nothing and no loss notice lights.
TEST_F(PortsTest, AViewThatFallsBehindIsNoLinkLoss) {
  TFakePort* p = add();
  terminal.Connect();
  TMXPort::SetTerminalPort(1);
  // The 150 commands come to 1240 bytes: six fixed characters each, and 340 digits for the numbers
  // 0 to 149. Of these 999 fit the view, so 241 are counted as not shown.
  std::string bytes;
  for (int i = 0; i < 150; ++i) bytes += "ab#7F" + std::to_string(i) + ";";
  p->stream(bytes);
  for (int i = 0; i < 400; ++i) TMXPort::SendAll(7, "#7F1;");

  EXPECT_EQ(terminal.Kanaele[7].Value, 149);  // every command reached the channel table
  const TLinkStats s = p->Stats();
  EXPECT_EQ(s.CommandsIn, 150u);
  EXPECT_EQ(s.ReceiveLosses, 0u);
  EXPECT_EQ(s.SendLosses, 0u);
  EXPECT_FALSE(NotifyFlags.ReceiveLoss);
  EXPECT_FALSE(NotifyFlags.SendLoss);
  // A half keeps capacity - 1 entries (limit + 1 for the sent list); the rest is not shown.
  EXPECT_EQ(terminal.TermFeed.NotShownChars, bytes.size() - 999);
  EXPECT_EQ(terminal.TermFeed.NotShownReceived, 150u - 99);
  EXPECT_EQ(terminal.TermFeed.NotShownSent, 400u - 301);
  terminal.TermFeed.ResetNotShown();
  EXPECT_EQ(terminal.TermFeed.NotShownChars, 0u);
}

// A command that cannot go out is lost: counted on the port and the send-loss notice lights.
TEST_F(PortsTest, ACommandThatCannotGoOutIsCountedAndLightsTheNotice) {
  TFakePort* p = add();
  terminal.Connect();
  TMXPort::SendAll(7, "#7F1;");
  EXPECT_EQ(p->Stats().SendLosses, 0u);
  EXPECT_FALSE(NotifyFlags.SendLoss);
  // The link is lost but the port stays in the run, so commands meant for it count as losses: two
  // here, while the list keeps only the first one sent.
  p->setLinkState(TLinkState::Lost);
  TMXPort::SendAll(7, "#7F2;");
  TMXPort::SendAll(8, "#8F2;");
  EXPECT_EQ(p->Stats().SendLosses, 2u);
  EXPECT_TRUE(NotifyFlags.SendLoss);
  EXPECT_EQ(p->sentCopy(), (std::vector<std::string>{"#7F1;"}));
}

TEST_F(PortsTest, ConnectionTestLeavesPortsClosedAndSkipsWhileConnected) {
  TFakePort* a = add();
  TFakePort* b = add();
  b->willConnect = false;
  TMXPort::ConnectionTest();
  EXPECT_EQ(a->box().mark, TPortMark::Green);
  EXPECT_EQ(b->box().mark, TPortMark::Red);
  EXPECT_FALSE(a->Connected);

  terminal.Connect();
  // The marks are hidden first, so a test that ran in spite of the open connection would show
  // itself by a Green mark.
  TMXPort::ResetMarks();
  TMXPort::ConnectionTest();
  EXPECT_EQ(a->box().mark, TPortMark::Hidden);
}

TEST_F(PortsTest, DestroyAllEmptiesTheList) {
  add();
  add();
  int changed = 0;
  // Set after both ports were added, so only DestroyAll is counted: one call for the whole list,
  // not one per port. It is removed again because it refers to a local variable and TearDown calls
  // DestroyAll once more.
  TMXPort::OnListChanged = [&] { ++changed; };
  TMXPort::DestroyAll();
  TMXPort::OnListChanged = nullptr;
  EXPECT_TRUE(TMXPort::Ports().empty());
  EXPECT_EQ(changed, 1);
}

}  // namespace
