#include "uCompareTimer.h"
#include "uVirtualTickCount64.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kWrap = int64_t{1} << 32;

TEST(VirtualTickcount, WrapKeepsTheTrueElapsedTime) {
  std::atomic<uint32_t> tick{0xFFFFFF00u};
  TVirtualTickcount64 clock([&] { return tick.load(); });
  const int64_t before = clock.Read();
  EXPECT_EQ(before, 0xFFFFFF00);
  tick = 0x100;
  const int64_t after = clock.Read();
  EXPECT_EQ(after - before, 0x200);
  EXPECT_EQ(after, kWrap + 0x100);
  // Only a smaller tick counts as a wrap.
  EXPECT_EQ(clock.Read(), after);
  tick = 0x101;
  EXPECT_EQ(clock.Read(), kWrap + 0x101);
}

TEST(VirtualTickcount, ConcurrentReadersCountAWrapOnce) {
  // Every call of the source advances the tick, so the wrap happens while both threads read.
  std::atomic<uint32_t> tick{0xFFFFFFFFu - 5000};
  TVirtualTickcount64 clock([&] { return tick.fetch_add(1); });
  auto reader = [&] {
    int64_t last = -1;
    for (int i = 0; i < 5000; ++i) {
      const int64_t now = clock.Read();
      EXPECT_GT(now, last);
      last = now;
    }
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  const uint32_t expectedTick = tick.load();
  EXPECT_EQ(clock.Read(), kWrap + expectedTick);
}

TEST(VirtualTickcount, SharedClockRunsOnTheOsTick) {
  TVirtualTickcount64& shared = VirtualTickcount64();
  EXPECT_EQ(&shared, &VirtualTickcount64());
  const int64_t a = shared.Read();
  EXPECT_LE(a, shared.Read());
}

// The watch timer reads the tick by itself: two wraps between two readings of the program
// are both counted.
TEST(VirtualTickcount, WatchTimerReadsWithoutBeingAsked) {
  std::atomic<uint32_t> tick{0xFFFFFF00u};
  std::atomic<int> reads{0};
  TVirtualTickcount64 clock([&] {
    ++reads;
    return tick.load();
  });
  EXPECT_EQ(clock.Read(), 0xFFFFFF00);
  clock.StartWatchTimer(5);
  EXPECT_TRUE(clock.WatchTimerRunning());
  clock.StartWatchTimer(5);  // a second call keeps the one timer
  auto watchReads = [&](uint32_t value) {
    tick = value;
    const int target = reads + 2;
    QElapsedTimer waited;
    waited.start();
    while (reads < target && waited.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return reads >= target;
  };
  ASSERT_TRUE(watchReads(0x10));  // first wrap
  ASSERT_TRUE(watchReads(0xFFFFFF00u));
  ASSERT_TRUE(watchReads(0x20));  // second wrap
  EXPECT_EQ(clock.Read(), 2 * kWrap + 0x20);
}

// A compare timer on a clock the test advances by hand.
class CompareTimerTest : public testing::Test {
 protected:
  CompareTimerTest() : m_clock([this] { return m_tick.load(); }), m_timer(m_clock) {
    m_timer.SetInterval(100);
    m_timer.OnTick = [this](int64_t runTime) {
      std::lock_guard guard(m_lock);
      m_ticks.push_back(runTime);
    };
  }

  void advanceTo(uint32_t t) { m_tick = t; }

  std::vector<int64_t> ticks() {
    std::lock_guard guard(m_lock);
    return m_ticks;
  }

  // Polls until n events arrived; generous, since CI cores are loaded.
  bool waitForTicks(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ticks().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::atomic<uint32_t> m_tick{1000};
  TVirtualTickcount64 m_clock;
  std::mutex m_lock;
  std::vector<int64_t> m_ticks;
  TCompareTimer m_timer;  // last: its thread stops before the rest goes
};

TEST_F(CompareTimerTest, PauseKeepsRunTimeAndRestartsTheGrid) {
  m_timer.SetRunning(true);
  for (uint32_t t : {1100u, 1200u, 1300u}) {
    advanceTo(t);
    ASSERT_TRUE(waitForTicks(ticks().size() + 1));
  }
  advanceTo(1350);
  m_timer.SetRunning(false);
  EXPECT_FALSE(m_timer.Running());
  advanceTo(2350);  // paused for 1 s
  m_timer.SetRunning(true);
  advanceTo(2449);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks().size(), 3u);  // one interval after the restart has not passed yet
  advanceTo(2450);
  ASSERT_TRUE(waitForTicks(4));
  EXPECT_EQ(ticks(), (std::vector<int64_t>{100, 200, 300, 450}));
}

TEST_F(CompareTimerTest, MissedEventsFollowAtOnceAndStayOnTheGrid) {
  m_timer.SetRunning(true);
  advanceTo(1350);  // three grid points passed at once
  ASSERT_TRUE(waitForTicks(3));
  advanceTo(1399);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks().size(), 3u);
  advanceTo(1400);  // the next grid point, not 1350 + 100
  ASSERT_TRUE(waitForTicks(4));
  EXPECT_EQ(ticks(), (std::vector<int64_t>{350, 350, 350, 400}));
}

TEST_F(CompareTimerTest, ResetRunTimeStartsOver) {
  m_timer.SetRunning(true);
  advanceTo(1100);
  ASSERT_TRUE(waitForTicks(1));
  advanceTo(1250);
  ASSERT_TRUE(waitForTicks(2));
  m_timer.ResetRunTime();
  advanceTo(1350);
  ASSERT_TRUE(waitForTicks(3));
  EXPECT_EQ(ticks().back(), 100);

  // Reset while paused: the next run counts from zero too.
  m_timer.SetRunning(false);
  m_timer.ResetRunTime();
  advanceTo(5000);
  m_timer.SetRunning(true);
  advanceTo(5100);
  ASSERT_TRUE(waitForTicks(4));
  EXPECT_EQ(ticks().back(), 100);
}

TEST(CompareTimer, IntervalIsAtLeastOneAndDestructionStopsARunningTimer) {
  std::atomic<uint32_t> tick{0};
  TVirtualTickcount64 clock([&] { return tick.load(); });
  std::atomic<int> events{0};
  {
    TCompareTimer timer(clock);
    timer.SetInterval(0);
    EXPECT_EQ(timer.Interval(), 1);
    timer.OnTick = [&](int64_t) { ++events; };
    timer.SetRunning(true);
    tick = 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events < 5 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(events.load(), 5);
  }  // joins while running
}

}  // namespace
