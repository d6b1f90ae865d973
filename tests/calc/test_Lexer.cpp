#include "CalcTestSupport.h"

namespace {

struct TLexCase {
  const char* Source;
  const char* Tokens;
  const char* Channels;
};

class LexerTest : public CalcTest {
 protected:
  TTokenList Tokens;
  TIntList Channels;
  TLexResult Run(std::string_view source) { return Engine.Tokenise(source, Tokens, Channels); }
};

TEST_F(LexerTest, ReadsTokensAndChannels) {
  const TLexCase cases[] = {
      {"#3*2+#4", "#3 * 2 + #4", "3,4"},
      {"#3 + #3", "#3 + #3", "3,3"},  // duplicates kept
      {"#0999\t- #000", "#999 - #0", "999,0"},
      {"min(1,5; 2)", "min ( r1.5 ; 2 )", ""},  // "1,5" is one number
      {"min(1 , 5)", "min ( 1 , 5 )", ""},      // with blanks it is the "," operator
      {"2.25*3,5", "r2.25 * r3.5", ""},
      {"0b1010 + 0x1F + 0xff", "10 + 31 + 255", ""},
      {"0b11111111111111111111111111111111", "-1", ""},  // kept in 32 bits
      {"2147483647", "2147483647", ""},
      {"datetime() date() time()", "datetime ( ) date ( ) time ( )", ""},
      {"SIN(#1) Abs(1)", "sin ( #1 ) abs ( 1 )", "1"},
      {"sin1", "sin 1", ""},  // a built-in name needs no separator
      // Operators: longest of "==", "/=", "<=", ">=" first; case matters.
      {"1==2=3/=4/5<=6<7>=8>9", "1 == 2 = 3 /= 4 / 5 <= 6 < 7 >= 8 > 9", ""},
      {"1 mod 2 and 3 or 4 xor 5", "1 mod 2 and 3 or 4 xor 5", ""},
      {"1 bitand 2 bitor 3 bitxor 4^5", "1 bitand 2 bitor 3 bitxor 4 ^ 5", ""},
      {"last(#1) z(1) seqmin(1) seqmax(1) count() floatavg(#2;3)",
       "last ( #1 ) z ( 1 ) seqmin ( 1 ) seqmax ( 1 ) count ( ) floatavg ( #2 ; 3 )", "1,2"},
      {"'abc'", "'abc'", ""},
      {"'a/'b'", "'a'b'", ""},  // "/" before a quote keeps the quote
      {"'ab\"", "'ab'", ""},    // a double quote ends it too
      {"1 \r\n\t ", "1", ""},   // trailing control characters are cut
  };
  for (const TLexCase& c : cases) {
    Tokens.Clear();
    Channels.Clear();
    TLexResult r = Run(c.Source);
    EXPECT_TRUE(r.Ok) << c.Source << ": " << r.Error;
    EXPECT_FALSE(r.Empty) << c.Source;
    EXPECT_EQ(DescribeTokens(Tokens), c.Tokens) << c.Source;
    EXPECT_EQ(ChannelText(Channels), c.Channels) << c.Source;
  }
}

TEST_F(LexerTest, ReportsErrorsWithTheirTexts) {
  struct {
    std::string_view Source;
    std::string_view Error;
  } cases[] = {
      {"0B1010", LexErrUnclassifiable},
      {"0X1F", LexErrUnclassifiable},
      {"0b2", LexErrUnclassifiable},
      {"1 AND 2", LexErrUnclassifiable},  // operators are case-sensitive
      {"1ex", LexErrUnclassifiable},      // a mistyped name, not an exponent
      {"1e_", LexErrUnclassifiable},
      {"#1000", LexErrHighestChannel},
      {"#99999999999999999999999", LexErrHighestChannel},
      {"#", LexErrIncompleteChannel},
      {"1 + #x", LexErrIncompleteChannel},
      {"'abc", LexErrStringNotEnded},
      {"'abc/'", LexErrStringNotEnded},
      {"x", LexErrUnclassifiable},
      {"1\n+2", LexErrUnclassifiable},
      {"\xff\x80", LexErrUnclassifiable},
      {std::string_view("1\0"
                        "2",
                        3),
       LexErrUnclassifiable},
      {"sinus", LexErrUnclassifiable},  // "sin", then "us" is nothing
  };
  for (const auto& c : cases) {
    Tokens.Clear();
    TLexResult r = Run(c.Source);
    EXPECT_FALSE(r.Ok) << c.Source;
    EXPECT_FALSE(r.Empty) << c.Source;
    EXPECT_EQ(r.Error, c.Error) << c.Source;
  }
}

// A number that cannot be read is named in the error, which stands where the number starts.
TEST_F(LexerTest, MalformedNumbersAreNamedWhereTheyStart) {
  struct {
    std::string_view Source;
    std::string_view Error;
    std::string_view Number;
    int Pos;
  } cases[] = {
      {"1..2", LexErrMalformedNumber, "1..2", 0},
      {"#1 + 1.2.3", LexErrMalformedNumber, "1.2.3", 5},
      {"min(1,2.3; 4)", LexErrMalformedNumber, "1,2.3", 4},
      {"2147483648", LexErrIntegerTooBig, "2147483648", 0},
      {"1e3", LexErrNumberExponent, "1e3", 0},  // numbers have no exponent part
      {"#2 * 1,5E-2", LexErrNumberExponent, "1,5E-2", 5},
      {"3 + 1e", LexErrNumberExponent, "1e", 4},
      {"1e+)", LexErrNumberExponent, "1e+", 0},
  };
  for (const auto& c : cases) {
    Tokens.Clear();
    TLexResult r = Run(c.Source);
    EXPECT_FALSE(r.Ok) << c.Source;
    EXPECT_EQ(r.Error, std::string(c.Error) + std::string(c.Number)) << c.Source;
    EXPECT_EQ(r.ErrorPos, c.Pos) << c.Source;
  }
}

TEST_F(LexerTest, ErrorKeepsTokensMadeSoFarAndItsPosition) {
  TLexResult r = Run("#1 + 2 $ 3");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.ErrorPos, 7);
  EXPECT_EQ(DescribeTokens(Tokens), "#1 + 2");
  EXPECT_EQ(ChannelText(Channels), "1");
}

TEST_F(LexerTest, BlankSourceIsEmptyAndNotOk) {
  for (const char* s : {"", "   ", "\t\r\n "}) {
    TLexResult r = Run(s);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Empty);
    EXPECT_EQ(Tokens.Count(), 0);
  }
}

TEST_F(LexerTest, EachMemoryFunctionOccurrenceGetsItsOwnInstance) {
  ASSERT_TRUE(Run("last(#1) + last(#1)").Ok);
  auto* a = static_cast<const TFunctionToken*>(Tokens[0]);
  auto* b = static_cast<const TFunctionToken*>(Tokens[5]);
  ASSERT_EQ(a->Kind, tkFunction);
  ASSERT_EQ(b->Kind, tkFunction);
  EXPECT_NE(a->Data, b->Data);
  EXPECT_EQ(Engine.MemFunctions.InstanceCount(), 2);
  Tokens.Clear();
  EXPECT_EQ(Engine.MemFunctions.InstanceCount(), 0);
}

}  // namespace
