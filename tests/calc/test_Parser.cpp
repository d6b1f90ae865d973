#include "CalcTestSupport.h"

namespace {

using ParserTest = CalcTest;

TEST_F(ParserTest, WritesPostfixInPrecedenceOrder) {
  const struct {
    const char* Source;
    const char* Postfix;
  } cases[] = {
      {"1+2*3", "1 2 3 * +"},
      {"1*2+3", "1 2 * 3 +"},
      {"2^3^2", "2 3 ^ 2 ^"},  // left-associative
      {"1+2*3-4", "1 2 3 * + 4 -"},
      {"1 < 2 + 3 * 4 ^ 5", "1 2 3 4 5 ^ * + <"},
      {"1 bitand 3 == 1 or 0", "1 3 bitand 1 == 0 or"},
      {"7 mod 3 + 1", "7 3 mod 1 +"},
      {"#1 > 2 and #2 < 5", "#1 2 > #2 5 < and"},
      {"(1+2)*3", "1 2 + 3 *"},
      {"((((#7))))", "#7"},
      // Unary minus: -1 times the first operand only.
      {"-#1*2", "-1 #1 * 2 *"},
      {"-2^2", "-1 2 * 2 ^"},
      {"2*(-3)", "2 -1 3 * *"},
      {"if(#1 > 0; #2; -#2)", "#1 0 > #2 -1 #2 * if/3"},
      {"min(#1; #2; 5)", "#1 #2 5 min/3"},
      {"pi() + 1", "pi 1 +"},
      {"count()", "count"},
      {"max(1)", "1 max/1"},
      {"round(1,5; -1)", "r1.5 -1 1 * round/2"},
      {"sin(cos(#1))", "#1 cos/1 sin/1"},
      {"floatavg(#1; 10)", "#1 10 floatavg/2"},
  };
  for (const auto& c : cases) {
    auto p = Compile(c.Source);
    EXPECT_TRUE(p->Ok()) << c.Source << ": " << p->Error();
    EXPECT_EQ(DescribeProgram(p->Program), c.Postfix) << c.Source;
    EXPECT_TRUE(p->Program.Verified) << c.Source;
  }
}

TEST_F(ParserTest, ReportsErrorsWithTheirTexts) {
  const struct {
    const char* Source;
    std::string_view Error;
  } cases[] = {
      {"if(#1)", ParseErrArgCount},
      {"if(1;2;3;4)", ParseErrArgCount},
      {"max()", ParseErrArgCount},
      {"sin(1;2)", ParseErrArgCount},
      {"round(1;2;3)", ParseErrArgCount},
      {"floatavg(#1)", ParseErrArgCount},
      {"pi + 1", ParseErrExpectedOpen},
      {"sin 1", ParseErrExpectedOpen},
      {"pi", ParseErrIncomplete},
      {"count", ParseErrIncomplete},
      {"#1 +", ParseErrIncomplete},
      {"(", ParseErrIncomplete},
      {"sin(", ParseErrIncomplete},
      {"sin(1", ParseErrIncomplete},
      {"((#1)", ParseErrClosingBracket},
      {"(#1", ParseErrClosingBracket},
      {"(#1; 2)", ParseErrClosingBracket},
      {"#1 = 2", ParseErrWrongOperator},
      {"min(#1 , #2)", ParseErrWrongOperator},
      {"#1 (2)", ParseErrWrongOperator},
      {"#1 #2", ParseErrExpectedOperator},
      {"1 + 2 3", ParseErrExpectedOperator},
      {"2*-3", ParseErrExpectedOperand},
      {"--1", ParseErrExpectedOperand},
      {"()", ParseErrExpectedOperand},
      {"min(1;)", ParseErrExpectedOperand},
      {"'abc'", ParseErrExpectedOperand},  // strings are no operands
      {"1 + 'a'", ParseErrExpectedOperand},
      // A ")" or ";" that closes nothing must not cut the expression short.
      {"#1 + 2) * 5", ParseErrWrongOperator},
      {"1; 2", ParseErrWrongOperator},
  };
  for (const auto& c : cases) {
    auto p = Compile(c.Source);
    ASSERT_TRUE(p->Lex.Ok) << c.Source << ": " << p->Lex.Error;
    EXPECT_FALSE(p->Parse.Ok) << c.Source;
    EXPECT_EQ(p->Parse.Error, c.Error) << c.Source;
    EXPECT_FALSE(p->Program.Verified) << c.Source;
  }
  auto p = Compile("min(1; 2 , 3)");
  EXPECT_EQ(p->Parse.Error, std::string(ParseErrWrongOperator));
}

// An error names the token it stopped at; the token list knows where each token starts in
// the text, also after a unary minus inserted its -1.
TEST_F(ParserTest, ErrorsPointAtTheirPlaceInTheText) {
  const struct {
    const char* Source;
    int Start;  // of the failing token; -1: the text ran out
  } cases[] = {
      {"#1 * (2 +", -1},   {"#1 #2", 3},       {"2*-3", 2},
      {"#1 + 2) * 5", 6},  {"-1 + )", 5},      {"min(1; 2 , 3)", 9},
      {"1 + sin(1;2)", 4}, {"-#1 + max()", 6}, {"pi + 1", 3},
  };
  for (const auto& c : cases) {
    auto p = Compile(c.Source);
    ASSERT_TRUE(p->Lex.Ok) << c.Source;
    ASSERT_FALSE(p->Parse.Ok) << c.Source;
    ASSERT_EQ(p->Tokens.Starts.size(), p->Tokens.Items.size()) << c.Source;
    if (c.Start < 0)
      EXPECT_EQ(p->Parse.ErrorToken, p->Tokens.Count()) << c.Source;
    else
      EXPECT_EQ(p->Tokens.StartOf(p->Parse.ErrorToken), c.Start) << c.Source;
  }
  EXPECT_EQ(Compile("#1 + 2")->Parse.ErrorToken, -1);
}

TEST_F(ParserTest, VerifiedProgramKnowsItsStackDepth) {
  auto p = Compile("1+2*3");
  ASSERT_TRUE(p->Ok());
  EXPECT_EQ(p->Program.MaxDepth, 3);
  p = Compile("min(1; 2; 3; 4) + 1");
  ASSERT_TRUE(p->Ok());
  EXPECT_EQ(p->Program.MaxDepth, 4);
}

// 255 characters bound the nesting; the deepest texts must neither overflow the stack
// nor lose their meaning. Run under ASan this also proves the frame budget.
TEST_F(ParserTest, DeepestNestingOf255CharactersCompiles) {
  std::string balanced = std::string(127, '(') + "1" + std::string(127, ')');
  ASSERT_EQ(balanced.size(), 255u);
  EXPECT_EQ(Calc(balanced), 1);

  std::string open = std::string(254, '(') + "1";
  auto p = Compile(open);
  EXPECT_EQ(p->Parse.Error, std::string(ParseErrClosingBracket));

  auto repeat = [](std::string_view part, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += part;
    return r;
  };
  const int minusLevels = (255 - 1) / 3;  // "-(" ... ")"
  std::string minus = repeat("-(", minusLevels) + "1" + repeat(")", minusLevels);
  ASSERT_LE(minus.size(), 255u);
  EXPECT_EQ(Calc(minus), minusLevels % 2 ? -1 : 1);

  const int callLevels = (255 - 2) / 5;  // "abs(" ... ")"
  std::string calls = repeat("abs(", callLevels) + "-1" + repeat(")", callLevels);
  ASSERT_LE(calls.size(), 255u);
  EXPECT_EQ(Calc(calls), 1);
}

TEST_F(ParserTest, LongerSourcesStopAtTheNestingLimit) {
  for (int depth : {TParser::MaxNesting, TParser::MaxNesting + 1, 100000}) {
    std::string s = std::string(depth, '(') + "1" + std::string(depth, ')');
    auto p = Compile(s);
    ASSERT_TRUE(p->Lex.Ok);
    if (depth <= TParser::MaxNesting)
      EXPECT_TRUE(p->Parse.Ok) << depth;
    else
      EXPECT_EQ(p->Parse.Error, std::string(ParseErrTooDeep)) << depth;
  }
  std::string calls;
  for (int i = 0; i < 100000; ++i) calls += "sin(";
  EXPECT_EQ(Compile(calls + "1")->Parse.Error, std::string(ParseErrTooDeep));
}

}  // namespace
