/*
 * Runs a TTerminal against recording fakes for the calculation, the console, the window and the
 * ports. Incoming commands go through ParseCommand into Kanaele and on to the channel's receivers,
 * or to the console for channel 0. Outgoing ones go through Send into a queue, which a transmit
 * thread started by Connect empties into SendAll. The fixture hooks up the fakes before each test
 * and disconnects afterwards; what the transmit thread records is read under the lock of the ports
 * fake.
 */
#include "uTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Instruments are opaque to the terminal; distinct addresses are all it needs.
char instrumentA, instrumentB;
// These pointers are only compared and handed around; there is no TMXElement behind them, so
// nothing may dereference them.
TMXElement* const A = reinterpret_cast<TMXElement*>(&instrumentA);
TMXElement* const B = reinterpret_cast<TMXElement*>(&instrumentB);

struct RecordingCalc : ICalcPaths {
  // The vector has no lock, so the terminal must not evaluate on two threads at once. The
  // concurrent test relies on this.
  std::vector<std::string> calls;
  std::function<void(TMXElement*)> onNumber;
  void CalculateNumber(TMXElement* e) override {
    calls.push_back(e == A ? "num:A" : "num:B");
    if (onNumber) onNumber(e);
  }
  void DeliverText(TMXElement* e) override { calls.push_back(e == A ? "text:A" : "text:B"); }
};

struct RecordingConsole : IConsoleSink {
  bool takes = true;
  std::vector<std::string> texts;
  bool Put(std::string_view t) override {
    texts.emplace_back(t);
    return takes;
  }
};

struct RecordingWindow : IMainWindowStatus, ILossNotices {
  std::vector<TConnectState> states;
  // Indexed by the number behind TNotifyKind, which therefore has to stay within 0 to 2.
  bool lit[3] = {false, false, false};
  int interfaceShown = 0;
  void ShowConnectState(TConnectState s) override { states.push_back(s); }
  void SetNotificationLit(TNotifyKind k, bool on) override { lit[static_cast<int>(k)] = on; }
  void ShowInterfaceMode() override { ++interfaceShown; }
};

// A port list whose ports accept what `accepts` says and record what the transmit thread gives.
struct RecordingPorts : IPortList {
  bool connects = true;
  bool lost = false;
  bool anyConnected = true;
  std::function<bool(int)> accepts = [](int) { return true; };
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int, std::string>> sent;
  std::function<void()> onSend;
  std::function<void()> onStartThreads;
  int disconnects = 0;

  bool ConnectAll() override { return connects; }
  void StartThreads() override {
    if (onStartThreads) onStartThreads();
  }
  void DisconnectAll() override { ++disconnects; }
  bool CanSend(int channel) override { return accepts(channel); }
  bool CheckLost() override { return lost; }
  bool AnyConnected() override { return anyConnected; }
  void SendAll(int channel, std::string_view text) override {
    // The hook runs before m is taken, so a hook that stalls does not keep the test from reading
    // sent.
    if (onSend) onSend();
    std::lock_guard l(m);
    sent.emplace_back(channel, std::string(text));
    cv.notify_all();
  }
  bool waitForSent(size_t n) {
    std::unique_lock l(m);
    // The condition also covers texts that came before the wait began. After 10 seconds the answer
    // is false, so a lost text fails the test instead of hanging it.
    return cv.wait_for(l, 10s, [&] { return sent.size() >= n; });
  }
};

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    t.SetCalcPaths(&calc);
    t.SetConsole(&console);
    t.SetMainWindow(&window);
    t.SetLossNotices(&window);
    t.SetPortList(&ports);
    t.ResetNotifications();
  }
  // t is declared first and so is destroyed last, after the fakes it points to. Disconnecting here
  // ends the run while they still exist. Some tests get here without a connection, so Disconnect
  // has to cope with that.
  void TearDown() override { t.Disconnect(); }

  bool parse(std::string_view cmd, const TPortFilter* filter = nullptr, bool dispatch = true) {
    // Returns only whether a receiver or the console took the command; the TCommandResult is
    // dropped.
    bool forwarded = false;
    t.ParseCommand(cmd, filter, dispatch, forwarded);
    return forwarded;
  }

  TTerminal t;
  RecordingCalc calc;
  RecordingConsole console;
  RecordingWindow window;
  RecordingPorts ports;
};

// What ParseCommand answers and what the channel holds afterwards (every value starts at -1).
TEST_F(TerminalTest, ParseCommandStoresNumbersAndSaysWhyItRefused) {
  TPortFilter narrow{true, 100, 200};
  // A channel has one to three digits, and comma or point marks the decimals. The letter decides
  // before the digits are counted: #1000x1; is BadFormat, but #1000F1; is OutOfRange. For a
  // refused command, channel names one that a too lenient reading could hit, and -1 shows that it
  // was left alone.
  struct Case {
    const char* cmd;
    const TPortFilter* filter;
    TCommandResult result;
    int channel;
    double value;
  } cases[] = {
      {"#1F10;", nullptr, TCommandResult::Accepted, 1, 10},
      {"#001F10;", nullptr, TCommandResult::Accepted, 1, 10},
      {"#07F2,5;", nullptr, TCommandResult::Accepted, 7, 2.5},
      {"#8F-0.25;", nullptr, TCommandResult::Accepted, 8, -0.25},
      {"#9F1E3;", nullptr, TCommandResult::Accepted, 9, 1000},
      {"#999F3;", nullptr, TCommandResult::Accepted, 999, 3},
      {"#0Sx;", nullptr, TCommandResult::Accepted, 0, -1},  // a text: the number stays
      {"#1F;", nullptr, TCommandResult::BadFormat, 1, -1},
      {"#1Fx;", nullptr, TCommandResult::BadFormat, 1, -1},
      {"#1f5;", nullptr, TCommandResult::BadFormat, 1, -1},
      {"#-1F1;", nullptr, TCommandResult::BadFormat, 1, -1},
      {"#2F1.2.3;", nullptr, TCommandResult::BadFormat, 2, -1},
      {"#2Fabc;", nullptr, TCommandResult::BadFormat, 2, -1},
      {"#2F1'000;", nullptr, TCommandResult::BadFormat, 2, -1},
      {"2F1;", nullptr, TCommandResult::BadFormat, 2, -1},
      {"#2F1", nullptr, TCommandResult::BadFormat, 2, -1},
      {"#F1;", nullptr, TCommandResult::BadFormat, 1, -1},
      {"#2 F1;", nullptr, TCommandResult::BadFormat, 2, -1},
      {"#", nullptr, TCommandResult::BadFormat, 1, -1},
      {"/#1F10;", nullptr, TCommandResult::BadFormat, 1, -1},  // the framer cuts the "/" off
      {"#1000x1;", nullptr, TCommandResult::BadFormat, 100, -1},
      {"#1000;", nullptr, TCommandResult::BadFormat, 100, -1},
      {"#1000F1;", nullptr, TCommandResult::OutOfRange, 100, -1},
      {"#0001F1;", nullptr, TCommandResult::OutOfRange, 1, -1},  // four digits, whatever value
      {"#123456S;", nullptr, TCommandResult::OutOfRange, 123, -1},
      {"#300F1;", &narrow, TCommandResult::Filtered, 300, -1},
      {"#300Fx;", &narrow, TCommandResult::Filtered, 300, -1},  // the filter looks first
      {"#30F1;", &narrow, TCommandResult::Accepted, 30, 1},
  };
  for (const auto& c : cases) {
    // Without this reset the 10 from the first case would still stand in channel 1 when later
    // refused commands expect -1.
    for (auto& k : t.Kanaele) k.Value = -1;
    bool forwarded = true;
    EXPECT_EQ(t.ParseCommand(c.cmd, c.filter, true, forwarded), c.result) << c.cmd;
    EXPECT_EQ(t.Kanaele[c.channel].Value, c.value) << c.cmd;
  }
}

TEST_F(TerminalTest, NumbersAndTextsAreSeparate) {
  parse("#25STest;");
  parse("#25F4;");
  EXPECT_EQ(t.Kanaele[25].Text, "Test");
  EXPECT_EQ(t.Kanaele[25].Value, 4);
  parse("#25S;");
  EXPECT_EQ(t.Kanaele[25].Text, "");
  EXPECT_EQ(t.Kanaele[25].Value, 4);
}

TEST_F(TerminalTest, DispatchReachesReceiversInOrder) {
  t.AddReceiver(3, B);
  t.AddReceiver(3, A);
  t.AddReceiver(3, B);  // listed once
  EXPECT_TRUE(parse("#3F1;"));
  EXPECT_TRUE(parse("#3Sx;"));
  // The order is that of AddReceiver, B before A, and the second entry of B adds no second call.
  EXPECT_EQ(calc.calls, (std::vector<std::string>{"num:B", "num:A", "text:B", "text:A"}));

  calc.calls.clear();
  EXPECT_FALSE(parse("#3F7;", nullptr, false));  // silent: stored, nobody evaluated
  EXPECT_EQ(t.Kanaele[3].Value, 7);
  EXPECT_FALSE(parse("#3Fx;"));  // not a number: nobody evaluated, value kept
  EXPECT_EQ(t.Kanaele[3].Value, 7);
  EXPECT_FALSE(parse("#4F1;"));  // no receivers
  EXPECT_TRUE(calc.calls.empty());

  t.ClearReceivers();
  EXPECT_FALSE(parse("#3F1;"));
}

TEST_F(TerminalTest, ChannelZeroGoesToTheConsole) {
  t.Kanaele[0].Value = 5;
  EXPECT_TRUE(parse("#0F12,3;"));
  // Channel 0 ignores the silent flag: the console gets the text anyway. It receives what lies
  // between the channel digits and the semicolon, with the backslash and n still two characters.
  EXPECT_TRUE(parse("#000SEins\\n;", nullptr, false));
  console.takes = false;
  EXPECT_FALSE(parse("#0Sx;"));
  EXPECT_EQ(console.texts, (std::vector<std::string>{"F12,3", "SEins\\n", "Sx"}));
  EXPECT_EQ(t.Kanaele[0].Value, 5);
}

TEST_F(TerminalTest, PortFilterSparesBroadcastChannels) {
  // Both limits belong to the range, so narrow lets 100 and 200 through but not 201. Low channels
  // pass whatever the range says: 49 is stored under narrow, 60 is not. A filter that is off, or
  // none at all, lets 60 pass.
  TPortFilter wide{true, 50, 999}, narrow{true, 100, 200}, off{false, 100, 200};
  struct Case {
    const TPortFilter* filter;
    const char* cmd;
    int channel;
    bool stored;
  } cases[] = {
      {&wide, "#12F1;", 12, true},      {&wide, "#600F1;", 600, true},
      {&narrow, "#60F1;", 60, false},   {&narrow, "#49F1;", 49, true},
      {&narrow, "#100F1;", 100, true},  {&narrow, "#200F1;", 200, true},
      {&narrow, "#201F1;", 201, false}, {&off, "#60F1;", 60, true},
      {nullptr, "#60F1;", 60, true},
  };
  for (const auto& c : cases) {
    t.Kanaele[c.channel].Value = 0;
    parse(c.cmd, c.filter);
    EXPECT_EQ(t.Kanaele[c.channel].Value, c.stored ? 1 : 0) << c.cmd;
  }
}

TEST_F(TerminalTest, ClearValuesKeepsTexts) {
  parse("#5F3;");
  parse("#5Sabc;");
  t.ClearValues();
  EXPECT_EQ(t.Kanaele[5].Value, 0);
  EXPECT_EQ(t.Kanaele[5].Text, "abc");
}

TEST_F(TerminalTest, SendDoesNothingWhileDisconnected) {
  for (const bool set : {true, false}) {
    bool ok = set;
    t.Send(1, "#1F1;", ok);
    EXPECT_EQ(ok, set);  // left as the caller set it
  }
  // Before Connect no thread takes from the buffer, so the test may swap the halves itself; false
  // means that nothing was waiting.
  EXPECT_FALSE(t.TransmitBuffer.SwapHalves()) << "a command was queued";
  t.Connect();
  bool ok = true;
  ports.accepts = [](int) { return false; };  // e.g. no enabled port
  t.Send(1, "#1F1;", ok);
  EXPECT_FALSE(ok);
}

TEST_F(TerminalTest, TransmitThreadDeliversInOrder) {
  t.Connect();
  ASSERT_TRUE(t.Connected);
  EXPECT_EQ(window.states,
            (std::vector<TConnectState>{TConnectState::Connecting, TConnectState::Connected}));
  // The answer of the ports only sets ok. It does not keep the command for channel 300 out of the
  // queue, so both texts are expected below.
  ports.accepts = [](int ch) { return ch < 100; };
  bool ok1 = false, ok2 = true;
  t.Send(5, "#5F1;", ok1);
  t.Send(300, "#300F2;", ok2);
  EXPECT_TRUE(ok1);
  EXPECT_FALSE(ok2);  // queued, but no port would take it
  ASSERT_TRUE(ports.waitForSent(2));
  std::lock_guard l(ports.m);
  EXPECT_EQ(ports.sent, (std::vector<std::pair<int, std::string>>{{5, "#5F1;"}, {300, "#300F2;"}}));
}

TEST_F(TerminalTest, FullTransmitQueueDropsAndNeverBlocksTheSender) {
  std::mutex gate;
  gate.lock();  // the first SendAll stalls the transmit thread, as a stuck port would
  std::atomic<bool> stalled{false};
  ports.onSend = [&] {
    stalled = true;
    std::lock_guard g(gate);
  };
  t.Connect();
  bool ok = false;
  t.Send(1, "#1F0;", ok);
  // Waits up to 2000 * 5 ms = 10 s. The first command must have left the queue before the flood
  // starts, or it would take one of the places counted below.
  for (int i = 0; i < 2000 && !stalled; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(stalled);
  // Of these 300 commands the queue keeps the first 101 and drops the other 199. With #1F0;
  // already on its way, 102 texts go out, and sent[101] is #1F101;.
  for (int i = 1; i <= 300; ++i) t.Send(1, "#1F" + std::to_string(i) + ";", ok);
  EXPECT_TRUE(NotifyFlags.SendLoss);
  gate.unlock();
  // What was kept (the limit plus one) still goes out, in order, after the stall.
  ASSERT_TRUE(ports.waitForSent(1 + 101));
  {
    // waitForSent locks m itself, so it has to return first. The block releases m before
    // Disconnect, which must not wait for a thread that waits for m.
    std::lock_guard l(ports.m);
    EXPECT_EQ(ports.sent[1].second, "#1F1;");
    EXPECT_EQ(ports.sent[101].second, "#1F101;");
  }
  // onSend refers to gate and stalled, which are gone when the test returns, before TearDown. So
  // the run has to end here.
  t.Disconnect();
  EXPECT_FALSE(t.Connected);
}

TEST_F(TerminalTest, FailedConnectShowsTheInterfaceMode) {
  ports.connects = false;
  t.Connect();
  EXPECT_FALSE(t.Connected);
  EXPECT_EQ(window.states.back(), TConnectState::Disconnected);
  EXPECT_EQ(window.interfaceShown, 1);
}

// A recorder opens its file when told of the run; the ports' threads may deliver at once.
TEST_F(TerminalTest, InstrumentsAreToldOfTheRunBeforeThePortsReceive) {
  struct Layer : IInstrumentLayer {
    std::vector<std::string>* order;
    void NotifyConnectAll() override { order->push_back("instruments"); }
  } layer;
  std::vector<std::string> order;
  layer.order = &order;
  t.SetInstrumentLayer(&layer);
  ports.onStartThreads = [&] { order.push_back("receive threads"); };
  t.Connect();
  EXPECT_EQ(order, (std::vector<std::string>{"instruments", "receive threads"}));
  t.Disconnect();
  // layer dies with this test, but TearDown still calls Disconnect on t, so the pointer must be
  // taken back first.
  t.SetInstrumentLayer(nullptr);
}

TEST_F(TerminalTest, FastTickDisconnectsWhenTheLastPortIsLost) {
  t.Connect();
  ports.lost = true;
  ports.anyConnected = true;
  t.FastTick();
  EXPECT_TRUE(t.Connected);  // another port still runs
  ports.anyConnected = false;
  t.FastTick();
  EXPECT_FALSE(t.Connected);
  EXPECT_EQ(window.states.back(), TConnectState::Disconnected);
}

TEST_F(TerminalTest, SlowTickLightsNoticesUntilReset) {
  NotifyFlags.ReceiveLoss = true;
  // The tick moves the flag to the window and clears it. The next tick finds no flag, yet the
  // notice stays lit until ResetNotifications.
  t.SlowTick();
  EXPECT_TRUE(window.lit[static_cast<int>(TNotifyKind::ReceiveLoss)]);
  EXPECT_FALSE(NotifyFlags.ReceiveLoss);
  t.SlowTick();
  EXPECT_TRUE(window.lit[static_cast<int>(TNotifyKind::ReceiveLoss)]);  // sticky
  t.ResetNotifications();
  EXPECT_FALSE(window.lit[static_cast<int>(TNotifyKind::ReceiveLoss)]);
}

// Receive threads parse and, from inside an instrument, send while the transmit thread
// drains: the lock order ChannelLock -> SendLock must hold without deadlock or race.
TEST_F(TerminalTest, ConcurrentReceiversAndSenders) {
  t.AddReceiver(7, A);
  std::atomic<int> evaluated{0};
  // Runs inside ParseCommand on the parsing thread, so Send is entered while that thread is still
  // handling its command. Whether the queue takes the text does not matter here.
  calc.onNumber = [&](TMXElement*) {
    ++evaluated;
    bool ok = false;
    t.Send(8, "#8F1;", ok);
  };
  // Room for far more than the 8000 entries to come, so the vector does not reallocate while the
  // threads run.
  calc.calls.reserve(100000);
  t.Connect();
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) parse("#7F" + std::to_string(i) + ";");
    });
  for (auto& th : threads) th.join();
  t.Disconnect();
  // Four threads with 2000 commands each give 8000. Commands may be dropped on the way out when
  // the queue is full, but each one parsed is evaluated once.
  EXPECT_EQ(evaluated, 8000);
}

}  // namespace
