/*
 * Checks the data side of the time charts without drawing anything: page scrolling, scale limits,
 * command words, timed sampling, the cap on stored points and the treatment of values that are not
 * finite. The pure rules run as tables of cases, each with its inputs and expected results. The
 * sampling tests move a fake millisecond tick by hand; the sampler then calls the test's callback
 * for a row of values, and Refresh brings the finished rows into the series store. A test
 * therefore moves the tick, waits for the callback, and refreshes until the row shows up.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "uChartData.h"
#include "uTerminal.h"

namespace {

// Scrolling, with the page 0 .. 20 and span 20 unless a case says otherwise.
TEST(ChartView, PageWiseScrolling) {
  // Shift is what Scroll returns, the distance the view moved in this call. A page is due only
  // when T lies beyond End plus the pages already owed, so T = 20 on 0 .. 20 moves nothing. With
  // 40 owed and T = 61, the limit is 20 + 40 = 60; one more page is due and the view jumps by 60
  // to 60 .. 80.
  const struct {
    const char* Why;
    bool Zoomed;
    double T, Start, End, Pending;
    double Shift, NewStart, NewEnd, NewPending;
  } cases[] = {
      {"inside the page", false, 19.5, 0, 20, 0, 0, 0, 20, 0},
      {"at the end", false, 20, 0, 20, 0, 0, 0, 20, 0},
      {"past the end: one page on", false, 20.5, 0, 20, 0, 20, 20, 40, 0},
      {"far past the end: still one page per refresh", false, 75, 0, 20, 0, 20, 20, 40, 0},
      {"zoomed: the view stays, a page is owed", true, 20.5, 0, 20, 0, 0, 0, 20, 20},
      {"zoomed: inside the owed page", true, 39, 0, 20, 20, 0, 0, 20, 20},
      {"zoomed: another page owed", true, 41, 0, 20, 20, 0, 0, 20, 40},
      {"unzoomed: all owed pages at once", false, 41, 0, 20, 40, 40, 40, 60, 0},
      {"unzoomed: owed pages and one more", false, 61, 0, 20, 40, 60, 60, 80, 0},
  };
  for (const auto& c : cases) {
    TChartView v;
    v.Set(c.Start, c.End);
    v.PendingShift = c.Pending;
    EXPECT_EQ(v.Scroll(c.Zoomed, c.T, 20), c.Shift) << c.Why;
    EXPECT_EQ(v.Start, c.NewStart) << c.Why;
    EXPECT_EQ(v.End, c.NewEnd) << c.Why;
    EXPECT_EQ(v.PendingShift, c.NewPending) << c.Why;
  }
}

// A limit set inside the range changes the span (min 5 on 0 .. 20 leaves 15). One that reaches or
// crosses the other limit keeps the span and pushes the other one: min 30 gives 30 .. 50. A
// refused value returns false and leaves the scale as it was; 1e308 is refused because 1e308 + 20
// rounds back to 1e308, which would leave a range of no width.
TEST(ChartScale, LimitRule) {
  const struct {
    const char* Why;
    bool SetMin;
    double Value;
    bool Taken;
    double Min, Max, Span;
  } cases[] = {
      {"min inside", true, 5, true, 5, 20, 15},
      {"min beyond max pushes max by the span", true, 30, true, 30, 50, 20},
      {"min = max", true, 20, true, 20, 40, 20},
      {"max inside", false, 10, true, 0, 10, 10},
      {"max below min pushes min", false, -5, true, -25, -5, 20},
      {"NaN", true, NAN, false, 0, 20, 20},
      {"infinity", false, INFINITY, false, 0, 20, 20},
      {"span lost in rounding", true, 1e308, false, 0, 20, 20},
  };
  for (const auto& c : cases) {
    TChartScale s(0, 20);
    EXPECT_EQ(c.SetMin ? s.SetMin(c.Value) : s.SetMax(c.Value), c.Taken) << c.Why;
    EXPECT_EQ(s.Min, c.Min) << c.Why;
    EXPECT_EQ(s.Max, c.Max) << c.Why;
    EXPECT_EQ(s.Span, c.Span) << c.Why;
  }
  // The count is rounded (3.5 to 4, 7.4 to 7) and kept between 1 and INT_MAX. NaN has to give 1 as
  // well, since converting it or 1e12 straight to int is undefined.
  const struct {
    double Value;
    int Count;
  } counts[] = {{3.5, 4}, {7.4, 7}, {0, 1}, {-2, 1}, {NAN, 1}, {1e12, INT_MAX}};
  for (const auto& c : counts) {
    TChartScale s;
    s.SetMarkCount(c.Value);
    EXPECT_EQ(s.MarkCount, c.Count) << c.Value;
  }
}

// Case does not matter, and a word may follow the command, as in "Reset now". A shortened command
// or a leading blank gives None.
TEST(ChartCommand, Parse) {
  const struct {
    const char* Text;
    TChartCommand Command;
  } cases[] = {
      {"clear", TChartCommand::Clear},
      {"CLEAR", TChartCommand::Clear},
      {"Reset now", TChartCommand::Reset},
      {"XMax", TChartCommand::XMax},
      {"XMAX", TChartCommand::XMax},
      {"xmin", TChartCommand::XMin},
      {"yMin", TChartCommand::YMin},
      {"ymax", TChartCommand::YMax},
      {"xspacing", TChartCommand::XSpacing},
      {"YSpacing", TChartCommand::YSpacing},
      {"cle", TChartCommand::None},
      {" clear", TChartCommand::None},
      {"", TChartCommand::None},
      {"xspace", TChartCommand::None},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseChartCommand(c.Text), c.Command) << c.Text;
}

// A fake millisecond tick the test moves by hand; the sampler's timer runs on it.
class ChartDataTest : public ::testing::Test {
 protected:
  // Atomic because the test thread moves it while the timer thread reads it. It stands before
  // Clock, whose callback reads it, so it is also destroyed after Clock.
  std::atomic<uint32_t> Tick{1000};
  TVirtualTickcount64 Clock{[this] { return Tick.load(); }};

  // Waits (for the timer thread, not for a duration) until `done` holds.
  template <class Pred>
  bool WaitFor(Pred done) {
    for (int i = 0; i < 20000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives up after 20000 sleeps of a millisecond or more, so a stuck timer fails the test
    // instead of hanging it. The predicate runs many times and once more here, so it must bear
    // repeating, as Refresh does in the callers.
    return done();
  }
};

TEST_F(ChartDataTest, SamplesOnTheTimerAndScrolls) {
  TTimeChartData d(Clock);
  d.SetCurveCount(2);
  std::atomic<int> calls{0};
  d.Sampler.SampleCurves = [&](double* v, int n) {
    ASSERT_EQ(n, 2);
    const int k = ++calls;
    v[0] = k;
    // The third sample of curve 1 is NaN, to show that a missing value still takes up a row.
    v[1] = k == 3 ? NAN : -k;
  };
  d.Sampler.SetSamplePeriod(0.5);
  d.TimeScale = TChartScale(0, 2);
  d.RestartTimeBase();
  d.Connect();
  int points = 0;
  for (int i = 1; i <= 5; ++i) {
    // Exactly one sample period. Waiting for each row before the next step keeps samples from
    // piling up in the buffer.
    Tick += 500;
    ASSERT_TRUE(WaitFor([&] { return calls.load() == i; }));
    // The callback raises the counter before it fills in the values, so the row may not be ready
    // yet when the count is right. Hence Refresh is repeated until the point arrives.
    ASSERT_TRUE(WaitFor([&] {
      d.Refresh(false);
      return d.Store.Series(0)->size() == i;
    }));
    points = d.Store.Series(1)->size();
  }
  d.Disconnect();
  EXPECT_EQ(points, 5);
  const auto& s0 = *d.Store.Series(0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(s0.at(i)->key, 0.5 * (i + 1));  // run time in seconds
    EXPECT_EQ(s0.at(i)->value, i + 1);
  }
  EXPECT_TRUE(std::isnan(d.Store.Series(1)->at(2)->value));  // a gap
  EXPECT_EQ(d.Store.Series(2)->size(), 0);
  EXPECT_DOUBLE_EQ(d.Sampler.RunningTime(), 2.5);
  // Past the end of 0 .. 2 the view moved one page.
  EXPECT_EQ(d.View.Start, 2);
  EXPECT_EQ(d.View.End, 4);

  // Paused, the run time carries on where it stopped.
  Tick += 10000;
  d.Connect();
  Tick += 500;
  ASSERT_TRUE(WaitFor([&] {
    d.Refresh(false);
    return s0.size() == 6;
  }));
  d.Disconnect();
  // 2.5 s before the pause plus one period of 0.5 s; the 10 s that passed while disconnected must
  // not show up in the key.
  EXPECT_DOUBLE_EQ(s0.at(5)->key, 3.0);
}

// Periods are held to 0.01 .. 60 s, and NaN ends up at 0.2. The interval is rounded to whole
// milliseconds: 0.0125 s is 12.5 ms and becomes 13, while the period itself stays 0.0125.
TEST_F(ChartDataTest, SamplePeriodLimits) {
  const struct {
    double Period;
    double Taken;
    int Interval;
  } cases[] = {{0, 0.01, 10},    {0.01, 0.01, 10}, {0.2, 0.2, 200}, {60, 60, 60000},
               {100, 60, 60000}, {NAN, 0.2, 200},  {-1, 0.01, 10},  {0.0125, 0.0125, 13}};
  for (const auto& c : cases) {
    TChartSampler s(Clock);
    s.SetSamplePeriod(c.Period);
    EXPECT_EQ(s.SamplePeriod(), c.Taken) << c.Period;
    EXPECT_EQ(s.IntervalMs(), c.Interval) << c.Period;
  }
  // Both ends really sample.
  for (double period : {0.01, 60.0}) {
    TTimeChartData d(Clock);
    d.Sampler.SetSamplePeriod(period);
    std::atomic<int> calls{0};
    d.Sampler.SampleCurves = [&](double* v, int) { v[0] = ++calls; };
    d.Connect();
    Tick += static_cast<uint32_t>(period * 1000);
    ASSERT_TRUE(WaitFor([&] {
      d.Refresh(false);
      return d.Store.Series(0)->size() == 1;
    })) << period;
    d.Disconnect();
    EXPECT_DOUBLE_EQ(d.Store.Series(0)->at(0)->key, period);
  }
}

TEST_F(ChartDataTest, FullBufferDropsAndRaisesTheLossNotice) {
  // The flag is global, so it is cleared here and again at the end to keep the tests independent
  // of each other.
  NotifyFlags.ReceiveLoss = false;
  TTimeChartData d(Clock);
  std::atomic<int> calls{0};
  d.Sampler.SampleCurves = [&](double* v, int) { v[0] = ++calls; };
  d.Sampler.SetSamplePeriod(0.1);
  d.Connect();
  Tick += 15000;  // 150 ticks due at once, no refresh in between
  // The sampler makes up for every missed period: 15000 ms at 100 ms each are 150 calls, not one.
  ASSERT_TRUE(WaitFor([&] { return calls.load() == 150; }));
  d.Disconnect();
  EXPECT_TRUE(NotifyFlags.ReceiveLoss.load());
  d.Refresh(false);
  const auto& s = *d.Store.Series(0);
  // One slot of the buffer stays unused, so it holds one row less than its capacity. The values
  // count from 1, so index 98 must hold 99.
  ASSERT_EQ(s.size(), TChartSampler::BufferCapacity - 1);
  EXPECT_EQ(s.at(0)->value, 1);  // the oldest are kept, the newest dropped
  EXPECT_EQ(s.at(98)->value, 99);
  NotifyFlags.ReceiveLoss = false;
}

TEST_F(ChartDataTest, TimeDateModeKeysAndExtent) {
  TTimeChartData d(Clock);
  double now = 1'700'000'000.25;
  d.Sampler.Now = [&] { return now; };
  d.SetTimeDateMode(true);
  EXPECT_EQ(d.StartTime, now);
  d.TimeScale = TChartScale(0, 60);
  d.RestartTimeBase();
  auto [a, b] = d.XExtent();
  EXPECT_EQ(a, now);
  EXPECT_EQ(b, now + 60);
  d.Sampler.SetSamplePeriod(1);
  d.Connect();
  // The wall clock moves before the tick, because the tick sets off the sample, which takes its
  // key from Now.
  now += 1;
  Tick += 1000;
  ASSERT_TRUE(WaitFor([&] {
    d.Refresh(false);
    return d.Store.Series(0)->size() == 1;
  }));
  d.Disconnect();
  EXPECT_EQ(d.Store.Series(0)->at(0)->key, now);
  // Switching back drops the date keys.
  d.SetTimeDateMode(false);
  EXPECT_EQ(d.Store.Series(0)->size(), 0);
  EXPECT_EQ(d.XExtent(), std::make_pair(0.0, 60.0));
}

// Nothing is dropped up to 100000 points; beyond that the oldest 5000 go in one step, so 100001
// leaves 95001 and the first key is 5000. The case with equal keys shows that points are dropped
// by count: a cut by key could not separate them.
TEST(ChartSeriesStore, CapDropsTheOldest5000) {
  const struct {
    const char* Why;
    int Points;
    bool SameKey;
    int After;
    double FirstKey;
  } cases[] = {
      {"at the cap", 100000, false, 100000, 0},
      {"one past", 100001, false, 95001, 5000},
      {"one batch past", 100099, false, 95099, 5000},
      {"all keys equal", 100001, true, 95001, 7},
  };
  for (const auto& c : cases) {
    TChartSeriesStore store;
    store.SetCurveCount(2);
    for (int i = 0; i < c.Points; ++i) {
      // A row is the key followed by one value per curve, so two curves make a length of 3.
      const double row[] = {c.SameKey ? 7.0 : i, static_cast<double>(i), -1};
      store.AddRow(row, 3);
    }
    store.Cap();
    for (int n : {0, 1}) {
      ASSERT_EQ(store.Series(n)->size(), c.After) << c.Why;
      EXPECT_EQ(store.Series(n)->at(0)->key, c.FirstKey) << c.Why;
    }
    EXPECT_EQ(store.Series(0)->at(c.After - 1)->value, c.Points - 1) << c.Why;
  }
}

TEST_F(ChartDataTest, ControlCommands) {
  TTimeChartData d(Clock);
  d.TimeScale = TChartScale(0, 20);
  d.RestartTimeBase();
  auto addPoint = [&](double t) {
    const double row[] = {t, 1};
    d.Store.AddRow(row, 2);
  };
  // "#7F200; #7SXMax;": the number first, then the word.
  EXPECT_TRUE(d.Execute(ParseChartCommand("XMax"), 200));
  EXPECT_EQ(d.TimeScale.Max, 200);
  EXPECT_EQ(d.XExtent(), std::make_pair(0.0, 200.0));
  EXPECT_TRUE(d.Execute(TChartCommand::XMin, 300));
  // 300 lies beyond the maximum of 200, so the span of 200 is kept and the maximum moves to 500.
  // YMin below does the same with a span of 10.
  EXPECT_EQ(d.TimeScale.Min, 300);
  EXPECT_EQ(d.TimeScale.Max, 500);
  EXPECT_FALSE(d.Execute(TChartCommand::XMin, NAN));
  EXPECT_EQ(d.TimeScale.Min, 300);
  EXPECT_TRUE(d.Execute(TChartCommand::YMin, 20));
  EXPECT_EQ(d.YScales[0].Min, 20);
  EXPECT_EQ(d.YScales[0].Max, 30);
  EXPECT_TRUE(d.Execute(TChartCommand::YMax, 50));
  EXPECT_EQ(d.YScales[0].Max, 50);
  EXPECT_TRUE(d.Execute(TChartCommand::XSpacing, 7.4));
  EXPECT_EQ(d.TimeScale.MarkCount, 7);
  EXPECT_TRUE(d.Execute(TChartCommand::YSpacing, -3));
  EXPECT_EQ(d.YScales[0].MarkCount, 1);
  EXPECT_FALSE(d.Execute(TChartCommand::None, 1));

  // "clear": points go, the time base goes on.
  addPoint(1);
  d.Sampler.SetRunningTime(12);
  EXPECT_TRUE(d.Execute(TChartCommand::Clear, 0));
  EXPECT_EQ(d.Store.Series(0)->size(), 0);
  EXPECT_EQ(d.Sampler.RunningTime(), 12);
  // "reset": points go, the time base restarts on the scale.
  addPoint(1);
  // Moves the view away from the scale, so that the extent checked below can only come from the
  // reset.
  d.View.Set(900, 1100);
  EXPECT_TRUE(d.Execute(TChartCommand::Reset, 0));
  EXPECT_EQ(d.Store.Series(0)->size(), 0);
  EXPECT_EQ(d.Sampler.RunningTime(), 0);
  EXPECT_EQ(d.XExtent(), std::make_pair(300.0, 500.0));
}

// Gaps and outliers must not disturb the axes nor the drawing.
TEST(ChartValues, NonFiniteBecomeGapsAndOutliersDraw) {
  const struct {
    double In;
    bool Gap;
  } cases[] = {{1.5, false},   {NAN, true},     {INFINITY, true}, {-INFINITY, true},
               {1e300, false}, {-1e300, false}, {DBL_MIN, false}};
  for (const auto& c : cases) {
    const double v = ChartValue(c.In);
    EXPECT_EQ(std::isnan(v), c.Gap) << c.In;
    if (!c.Gap) {
      EXPECT_EQ(v, c.In);
    }
  }

  // Every row keeps its place: a gap is a point without a value.
  TChartSeriesStore store;
  for (int i = 0; i < 200; ++i) {
    const double row[] = {i * 0.1, cases[i % 7].In};
    // The raw value goes in without ChartValue, infinities included, so the store has to turn them
    // into gaps itself.
    store.AddRow(row, 2);
  }
  ASSERT_EQ(store.Series(0)->size(), 200);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(std::isnan(store.Series(0)->at(i)->value), cases[i % 7].Gap) << i;
}

}  // namespace
