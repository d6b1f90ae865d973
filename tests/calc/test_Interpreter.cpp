/*
 * Pins down what compiled expressions evaluate to: operators, truth thresholds, built-in
 * functions, NaN and overflow, dates, sheet switching and trace output. Most tests are tables of
 * source and expected value, which Check sends through Calc of the base fixture. Others keep a
 * compiled program to evaluate it repeatedly, compare the engine's two ways of running it, or fill
 * Program.Items by hand to bypass the parser. The trace tests go through a global line buffer, so
 * only one capture may be active at a time.
 */
#include <atomic>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "CalcTestSupport.h"
#include "uCalcTrace.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Pi = 3.141592653589793;

struct TValueCase {
  const char* Source;
  double Expected;
};

class InterpreterTest : public CalcTest {
 protected:
  // Unless a test sets them again, #1 is 7 and #2 is 3 in the expressions below.
  void SetUp() override {
    SetChannel(1, 7);
    SetChannel(2, 3);
  }
  void Check(const std::vector<TValueCase>& cases) {
    for (const TValueCase& c : cases)
      EXPECT_TRUE(SameValue(c.Expected, Calc(c.Source))) << c.Source;
  }
};

TEST_F(InterpreterTest, Operators) {
  // Equal operators group from the left, so 2^3^2 is 8^2 = 64, and a leading minus binds tighter
  // than the power, so -2^2 is 4. "mod" cuts both operands to whole numbers first: 7.9 mod 3.2 is
  // 7 mod 3 = 1, and a divisor of 0.5 becomes 0 and gives NaN. Its result takes the sign of the
  // left operand. Division by zero is NaN, not infinity. The 2^40 case needs bit operations wider
  // than 32 bits.
  Check({
      {"1+2*3", 7},
      {"#1 - #2", 4},
      {"#1 / #2 * 3", 7},
      {"2^10", 1024},
      {"2^3^2", 64},
      {"-2^2", 4},
      {"2*(-3)", -6},
      {"-#1*2", -14},
      {"0,5 + 0.25", 0.75},
      {"0b101 + 0x10", 21},
      {"7 mod 3", 1},
      {"-7 mod 3", -1},
      {"7 mod (-3)", 1},
      {"7.9 mod 3.2", 1},
      {"5 mod 0.5", NaN},
      {"5 mod 0", NaN},
      {"5 mod 0.00000000001", NaN},
      {"1/0", NaN},
      {"0/0", NaN},
      {"-1/0", NaN},
      {"1==1", 1},
      {"1==2", 0},
      {"1/=1", 0},
      {"1/=2", 1},
      {"1<2", 1},
      {"2<2", 0},
      {"2<=2", 1},
      {"3<=2", 0},
      {"3>2", 1},
      {"2>2", 0},
      {"2>=2", 1},
      {"1>=2", 0},
      {"12 bitand 10", 8},
      {"12 bitor 10", 14},
      {"12 bitxor 10", 6},
      {"-1 bitand 255", 255},
      {"2^40 bitor 1", 1099511627777.0},
  });
}

// Truth is at least 1e-6 for the logical operators and "not", above 1e-6 for "if".
TEST_F(InterpreterTest, TruthThresholds) {
  // The same 0.000001 is true for "and" but false for "if", which therefore takes its second
  // branch. Negative numbers count as false whatever their size, so not(-3) is 1. An "if" without
  // a third argument gives 0 when its condition fails.
  Check({
      {"0.000001 and 1", 1},
      {"0.0000009 and 1", 0},
      {"-1 and 1", 0},
      {"0 or 0.000001", 1},
      {"0 or 0", 0},
      {"-5 or 0", 0},
      {"1 xor 1", 0},
      {"1 xor 0", 1},
      {"0 xor 0", 0},
      {"not(0)", 1},
      {"not(0.000001)", 0},
      {"not(-3)", 1},
      {"if(0.000001; 1; 2)", 2},
      {"if(0.0000011; 1; 2)", 1},
      {"if(0; 1; 2)", 2},
      {"if(0.5; 1)", 1},
      {"if(0; 1)", 0},
      {"if(#1 > 0; #2; -#2)", 3},
      {"if(#1 < 0; #2; -#2)", -3},
  });
}

TEST_F(InterpreterTest, BuiltinFunctions) {
  // The digit count of round is itself rounded: 1.5 acts as 2 and 0.5 as 0, and a negative count
  // rounds left of the point, 1234 to 1200. bitnot flips only the given number of low bits, 5 in 8
  // bits being 255 - 5 = 250, and a width of 40 acts as 32. The integer casts cut the fraction and
  // then wrap: 200 becomes 200 - 256 = -56, and 256.9 becomes 256, then 0. nroot takes the degree
  // first.
  Check({
      {"min(#1; #2; 5)", 3},
      {"max(#1; #2; 5)", 7},
      {"min(4)", 4},
      {"max(-1; -2)", -1},
      {"pi()", Pi},
      {"eule()", 2.718281828459045},
      {"sin(0)", 0},
      {"sin(pi()/2)", 1},
      {"cos(0)", 1},
      {"tan(pi()/4)", 1},
      {"arcsin(1)", Pi / 2},
      {"arcsin(1.5)", NaN},
      {"arccos(1)", 0},
      {"arccos(-1.5)", NaN},
      {"arctan(1)", Pi / 4},
      {"deg(pi())", 180},
      {"rad(180)", Pi},
      {"sqrt(16)", 4},
      {"sqrt(0)", 0},
      {"sqrt(-1)", NaN},
      {"nroot(3; 27)", 3},
      {"nroot(2; -4)", NaN},
      {"nroot(0; 8)", NaN},
      {"log(1000)", 3},
      {"log(0)", NaN},
      {"log(-1)", NaN},
      {"ln(eule())", 1},
      {"ln(0)", NaN},
      {"abs(-3)", 3},
      {"abs(2)", 2},
      {"null(#1; #2; 3)", 0},
      {"null(5) + 2", 2},
      {"round(2.5)", 3},
      {"round(2.4)", 2},
      {"round(-2.7)", -3},
      {"round(1.25; 1)", 1.3},
      {"round(1234; -2)", 1200},
      {"round(1.234; 1.5)", 1.23},
      {"round(2.5; 0.5)", 3},
      {"round(1.5; 2.5)", 1.5},
      {"round(10^300)", 1e300},
      {"round(7; -400)", 0},
      {"round(1.5; 400)", 1.5},
      {"round(0/0)", NaN},
      {"bitnot(5; 8)", 250},
      {"bitnot(5; 0)", 0},
      {"bitnot(0; 40)", 4294967295.0},
      {"int8(200)", -56},
      {"int8(-1.9)", -1},
      {"int8(127)", 127},
      {"int16(40000)", -25536},
      {"int32(2^31)", -2147483648.0},
      {"uint8(-1)", 255},
      {"uint16(-1)", 65535},
      {"uint32(-1)", 4294967295.0},
      {"uint8(256.9)", 0},
  });
}

TEST_F(InterpreterTest, UndefinedValuesGiveNaNAndFlowOn) {
  // NaN must win in min and max wherever it stands among the arguments. Infinity and values too
  // large for an integer, such as 10^30, also give NaN where an operation needs whole numbers.
  Check({
      {"sin(0/0) + 1", NaN},
      {"max(1; 0/0; 3)", NaN},
      {"min(0/0; 1)", NaN},
      {"min(1; 0/0)", NaN},
      {"abs(1/0)", NaN},
      {"(0/0) mod 2", NaN},
      {"2 mod (0/0)", NaN},
      {"(0/0) bitand 1", NaN},
      {"int8(0/0)", NaN},
      {"uint32(10^30)", NaN},
      {"bitnot(0/0; 8)", NaN},
      {"(10^400) mod 3", NaN},
      {"round(1; 0/0)", NaN},
      // Comparisons and logic give 0 or 1 even for NaN.
      {"(0/0) == (0/0)", 0},
      {"(0/0) /= 1", 1},
      {"(0/0) < 1", 0},
      {"(0/0) >= 1", 0},
      {"not(0/0)", 1},
      {"(0/0) or 1", 1},
  });
}

// Left to us: a negative base with a non-integer exponent is NaN, an overflowing result
// is the IEEE infinity.
TEST_F(InterpreterTest, PowerDomainAndOverflow) {
  // The minus belongs to the base here too: -8^0.5 is a root of -8 and so NaN, and -10^401 is an
  // odd power of -10 and so negative infinity.
  Check({
      {"(0-8)^(1/3)", NaN},
      {"-8^0.5", NaN},
      {"(0-8)^3", -512},
      {"(-2)^2", 4},
      {"10^400", Inf},
      {"-10^401", -Inf},
      {"10^308 * 10", Inf},
      {"0 - 10^308 * 10", -Inf},
      {"10^(-400)", 0},
      {"0^0", 1},
  });
}

// The compact form (fused operands, inline functions, unchecked stack) must give exactly
// what the checked token walk gives, for every kind of instruction and awkward inputs.
TEST_F(InterpreterTest, CompactFormMatchesTokenWalk) {
  const char* sources[] = {
      "#1 + #2 * 3 - (#1 / #2) ^ 2",
      "#1 mod #2 + #1 mod 3 + (#1 + 1) mod (#2)",
      "(#1 == #2) + (#1 /= 2) + (#1 < #2) * 2 + (#1 <= 0) * 4 + (#1 > #2) * 8 + (#1 >= 1) * 16",
      "(#1 and #2) + (#1 or 0) * 2 + (#1 xor #2) * 4",
      "(#1 bitand #2) + (#1 bitor 6) + (#1 bitxor (#2))",
      "-#1 + (-2) * (-#2) - (-(#1)) + (-0)",
      "#1 / 0 + 2 ^ #2",
      "sin(#1) + cos(#2) + abs(#1) + sqrt(#2) + ln(#1) + int8(#1) + uint16(#2) + not(#1)",
      "nroot(#2; #1) + bitnot(#1; #2)",
      "min(#1; #2; 5) + max(#1; -#2) + min(#2)",
      "if(#1; #2) + if(#1 > 0; #2; -#2) * 10",
      "round(#1; #2) + round(#1) + null(#1; #2)",
      "last(#1) + count() + seqmax(#2) + seqmin(#1) + floatavg(#1; 3)",
      "ans() + pi() + eule() + sheet(#1)",
  };
  // Every ordered pair of these is tried, 12 * 12 = 144 for each source, with signed zeros,
  // infinities, NaN and numbers near the truth threshold.
  const double values[] = {0, -0.0, 1, -2.5, 3, 1e-7, 1e300, -1e300, NaN, Inf, -Inf, 7.75};
  for (const char* src : sources) {
    auto fast = Compile(src);
    // Compiled a second time because the token walk is forced by emptying Code, which must not
    // touch the fast program.
    auto walk = Compile(src);
    ASSERT_TRUE(fast->Ok()) << src << ": " << fast->Error();
    EXPECT_FALSE(fast->Program.Code.empty()) << src;
    // Without compact code Evaluate goes through Program.Items, as it does for the programs built
    // by hand further down.
    walk->Program.Code.clear();
    for (double a : values)
      for (double b : values) {
        SetChannel(1, a);
        SetChannel(2, b);
        // Both programs run once per pair and get the same previous value, so their run histories
        // stay equal for functions that look back.
        double x = Eval(*fast, a), y = Eval(*walk, a);
        // Comparing bytes tells 0 from -0, which == would treat as equal. NaN is accepted with any
        // bit pattern.
        EXPECT_TRUE((std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0)
            << src << " with " << a << ", " << b << ": " << x << " vs " << y;
      }
  }
}

TEST_F(InterpreterTest, ReadsChannelsAtEachEvaluation) {
  // Compiled once and evaluated three times, so a channel value stored at compile time would show
  // up as a stale result.
  auto p = Compile("#1*2+#2");
  ASSERT_TRUE(p->Ok());
  const double values[][3] = {{1, 2, 4}, {-3, 0.5, -5.5}, {0, 0, 0}};
  for (const auto& v : values) {
    SetChannel(1, v[0]);
    SetChannel(2, v[1]);
    EXPECT_EQ(Eval(*p), v[2]);
  }
  SetChannel(999, 4);
  EXPECT_EQ(Calc("#999 + #0"), 4);
}

TEST_F(InterpreterTest, AnsIsThePreviousValue) {
  auto p = Compile("ans() + #1");
  ASSERT_TRUE(p->Ok());
  double v = 0;
  for (double expected : {7, 14, 21}) {
    // Each result is passed back in as the previous value: 0 + 7, 7 + 7, 14 + 7.
    v = Eval(*p, v);
    EXPECT_EQ(v, expected);
  }
}

TEST_F(InterpreterTest, DateAndTimeFunctions) {
  // Retry when the second changes under the test.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::time_t before = std::time(nullptr);
    double dt = Calc("datetime()"), d = Calc("date()"), t = Calc("time()");
    // All three values must come from one second, otherwise the combined check of date and time
    // could fail at a change of second.
    if (std::time(nullptr) != before) continue;
    std::tm tm{};
    localtime_r(&before, &tm);
    // tm_year counts from 1900 and tm_mon from 0. 5 March 2024 becomes 20240305, and the combined
    // value has 14 digits, which a double holds exactly.
    double date = (tm.tm_year + 1900) * 10000.0 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    double time = tm.tm_hour * 10000.0 + tm.tm_min * 100 + tm.tm_sec;
    EXPECT_EQ(d, date);
    EXPECT_EQ(t, time);
    EXPECT_EQ(dt, date * 1000000 + time);
    return;
  }
  FAIL() << "clock kept changing";
}

// Records requests but leaves Current alone, so a result of 2 from sheet(2) cannot have been read
// back from CurrentSheet.
class FakeSheets : public ISheetSwitcher {
 public:
  int Count = 3;
  int Current = 1;
  std::vector<int> Requests;
  int SheetCount() const override { return Count; }
  int CurrentSheet() const override { return Current; }
  void RequestSheet(int n) override { Requests.push_back(n); }
};

TEST_F(InterpreterTest, SheetAsksForExistingSheetsOnly) {
  FakeSheets sheets;
  Engine.SetSheetSwitcher(&sheets);
  // A fraction is cut, so 3.9 asks for sheet 3. The current sheet is not requested again, and a
  // number outside 1 to 3, NaN or 10^30 returns the current sheet without a request.
  const struct {
    const char* Source;
    double Result;
    int Request;  // 0: none
  } cases[] = {
      {"sheet(2)", 2, 2}, {"sheet(3.9)", 3, 3}, {"sheet(1)", 1, 0},     {"sheet(4)", 1, 0},
      {"sheet(0)", 1, 0}, {"sheet(0/0)", 1, 0}, {"sheet(10^30)", 1, 0},
  };
  for (const auto& c : cases) {
    sheets.Requests.clear();
    EXPECT_EQ(Calc(c.Source), c.Result) << c.Source;
    if (c.Request)
      EXPECT_EQ(sheets.Requests, std::vector<int>{c.Request}) << c.Source;
    else
      EXPECT_TRUE(sheets.Requests.empty()) << c.Source;
  }
  // The engine belongs to the fixture and outlives the local sheets object, so the pointer is
  // taken back before the test ends.
  Engine.SetSheetSwitcher(nullptr);
  EXPECT_EQ(Calc("sheet(2)"), 0);  // no sheets installed
}

// Programs built by hand, without the parser's checks: the stack protects itself.
TEST_F(InterpreterTest, StackSurvivesMalformedPrograms) {
  TTokenList tokens;
  TProgram program;
  TCompiled empty;
  EXPECT_EQ(Eval(empty), 0);  // empty program: pop from an empty stack

  auto* plus = tokens.Add<TOperatorToken>(Engine.Operators[opPlus]);
  program.Items = {plus};
  {
    // The braces release this lock before the function takes it again further down.
    std::lock_guard lock(Term.ChannelLock);
    EXPECT_EQ(Engine.Evaluate(program, 0), 0);
  }

  // 1001 pushes: the last one is dropped, the 1000th is the result.
  for (int i = 1; i <= UPNStackSize + 1; ++i) tokens.Add<TIntToken>(i);
  program.Items.clear();
  // The plus token sits at index 0, so the number i is found at index i.
  for (int i = 1; i <= UPNStackSize + 1; ++i) program.Items.push_back(tokens[i]);
  // Brackets have no callback: nothing happens.
  program.Items.push_back(tokens.Add<TOperatorToken>(Engine.Operators[opOpen]));
  std::lock_guard lock(Term.ChannelLock);
  // The bracket comes last and must leave the stack alone, so the top is still the last number
  // that fitted.
  EXPECT_EQ(Engine.Evaluate(program, 0), UPNStackSize);
  program.Items = {tokens[1], tokens[2], tokens.Add<TStringToken>("x")};
  EXPECT_EQ(Engine.Evaluate(program, 0), 2);  // strings are skipped
}

// The sink is a plain function and cannot carry a target of its own, so the running TraceCapture
// is reached through this pointer.
std::vector<std::string>* CapturedTrace = nullptr;
void CaptureTrace(std::string_view line) {
  if (CapturedTrace) CapturedTrace->emplace_back(line);
}

// Collects trace lines for as long as it lives. The argument sets whether tracing is on; the sink
// is installed either way, so a silent run proves that nothing was sent.
class TraceCapture {
 public:
  explicit TraceCapture(bool on) {
    CapturedTrace = &Lines;
    SetCalcTraceSink(&CaptureTrace);
    SetCalcTrace(on);
  }
  // Tracing stops and the sink goes before the pointer is cleared, and all of it before Lines is
  // destroyed.
  ~TraceCapture() {
    SetCalcTrace(false);
    SetCalcTraceSink(nullptr);
    CapturedTrace = nullptr;
  }
  // Looks for the text inside any single line; the order of the lines is not checked.
  bool Has(std::string_view text) const {
    for (const auto& l : Lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> Lines;
};

TEST_F(InterpreterTest, TraceIsSilentUntilSwitchedOn) {
  {
    // Its block ends before the second capture starts, since both use the same global pointer and
    // switch.
    TraceCapture off(false);
    EXPECT_TRUE(std::isnan(Calc("1/0")));
    Compile("#1000");
    EXPECT_TRUE(off.Lines.empty());
  }
  TraceCapture on(true);
  // This one expression yields three of the lines checked below: the program in postfix order, the
  // runtime error and the NaN result. The next two sources fail in the lexer and in the parser.
  EXPECT_TRUE(std::isnan(Calc("1/0")));
  Compile("#1 + #1000");
  Compile("1 +");
  EXPECT_TRUE(on.Has("Runtime error: Divide by zero"));
  EXPECT_TRUE(on.Has("Lexer: Highest allowed Channel number #999"));
  EXPECT_TRUE(on.Has("#1 +  | #1000"));  // the source split at the error
  EXPECT_TRUE(on.Has("Parser: Statement incomplete"));
  EXPECT_TRUE(on.Has("Program: 1 0 /"));
  EXPECT_TRUE(on.Has("Result nan"));
}

}  // namespace
