#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "CalcTestSupport.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class MemFunctionTest : public CalcTest {
 protected:
  // Evaluates `p` once per input on channel 1 and compares the results.
  void Feed(const TCompiled& p, const std::vector<double>& inputs,
            const std::vector<double>& expected, const char* what) {
    ASSERT_EQ(inputs.size(), expected.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      SetChannel(1, inputs[i]);
      EXPECT_TRUE(SameValue(expected[i], Eval(p))) << what << " step " << i;
    }
  }
};

TEST_F(MemFunctionTest, KeepStateAcrossEvaluations) {
  const struct {
    const char* Source;
    std::vector<double> Inputs;
    std::vector<double> Expected;
  } cases[] = {
      {"last(#1)", {5, 7, 9}, {0, 5, 7}},
      {"z(#1)", {5, 7, 9}, {0, 5, 7}},
      {"seqmin(#1)", {3, 5, 1, 2}, {3, 3, 1, 1}},
      {"seqmax(#1)", {3, 1, 4}, {3, 3, 4}},
      {"count()", {0, 0, 0}, {1, 2, 3}},
      {"floatavg(#1; 4)", {4, 4, 4, 4, 8}, {1, 2, 3, 4, 5}},
      {"floatavg(#1; 4.9)", {4, 4}, {1, 2}},  // the window is truncated
      {"floatavg(#1; 0)", {4, 5}, {0, 0}},
      {"floatavg(#1; -3)", {4}, {0}},
      {"floatavg(#1; 1)", {5, 7, 9}, {5, 7, 9}},  // a window of one wraps at once
      // A NaN sample counts only while it is inside the window.
      {"floatavg(#1; 2)", {1, NaN, 3, 5, 7}, {0.5, NaN, NaN, 4, 6}},
      {"floatavg(#1; 10^9)", {1}, {NaN}},  // too large to allocate on a receive thread
      {"floatavg(#1; 0/0)", {1}, {NaN}},
      {"seqmin(#1) + seqmax(#1)", {2, 8, 5}, {4, 10, 10}},
  };
  for (const auto& c : cases) {
    auto p = Compile(c.Source);
    ASSERT_TRUE(p->Ok()) << c.Source << ": " << p->Error();
    Feed(*p, c.Inputs, c.Expected, c.Source);
  }
}

TEST_F(MemFunctionTest, WindowChangeStartsAfresh) {
  auto p = Compile("floatavg(#1; #2)");
  ASSERT_TRUE(p->Ok());
  SetChannel(2, 2);
  Feed(*p, {4, 4}, {2, 4}, "n=2");
  SetChannel(2, 4);
  Feed(*p, {8}, {2}, "n=4");
}

TEST_F(MemFunctionTest, OccurrencesKeepSeparateMemories) {
  auto p = Compile("last(#1) + last(#1)");
  ASSERT_TRUE(p->Ok());
  Feed(*p, {5, 7, 9}, {0, 10, 14}, "both");

  auto a = Compile("count()");
  auto b = Compile("count() * 10");
  Eval(*a);
  Eval(*a);
  EXPECT_EQ(Eval(*a), 3);
  EXPECT_EQ(Eval(*b), 10);
}

TEST_F(MemFunctionTest, ResetAllRestoresStartValues) {
  auto last = Compile("last(#1)");
  auto seqmax = Compile("seqmax(#1)");
  auto seqmin = Compile("seqmin(#1)");
  auto count = Compile("count()");
  auto avg = Compile("floatavg(#1; 4)");
  for (double v : {3, 1, 4}) {
    SetChannel(1, v);
    for (auto* p : {last.get(), seqmax.get(), seqmin.get(), count.get(), avg.get()}) Eval(*p);
  }
  Engine.ResetAll();
  SetChannel(1, 2);
  EXPECT_EQ(Eval(*last), 0);
  EXPECT_EQ(Eval(*seqmax), 2);
  EXPECT_EQ(Eval(*seqmin), 2);
  EXPECT_EQ(Eval(*count), 1);
  EXPECT_EQ(Eval(*avg), 0.5);  // the window stays, its samples are zero
}

// "Werte löschen" may reset while a port thread evaluates: the reset waits for the lock.
TEST_F(MemFunctionTest, ResetAllWaitsForChannelLock) {
  auto p = Compile("count()");
  Eval(*p);
  std::atomic<bool> done{false};
  std::thread resetter;
  {
    std::lock_guard lock(Term.ChannelLock);
    resetter = std::thread([&] {
      Engine.ResetAll();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(Engine.Evaluate(p->Program, 0), 2);
  }
  resetter.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(Eval(*p), 1);
}

TEST_F(MemFunctionTest, InstancesLiveAsLongAsTheirTokens) {
  auto p = Compile("last(#1) + count() + floatavg(#1; 3)");
  ASSERT_TRUE(p->Ok());
  EXPECT_EQ(Engine.MemFunctions.InstanceCount(), 3);
  p.reset();
  EXPECT_EQ(Engine.MemFunctions.InstanceCount(), 0);

  // Tokens that outlive their engine must not reach back into it.
  auto engine = std::make_unique<TCalcEngine>(Term);
  TTokenList tokens;
  TIntList channels;
  ASSERT_TRUE(engine->Tokenise("last(1) + count()", tokens, channels).Ok);
  engine.reset();
  tokens.Clear();
}

}  // namespace
