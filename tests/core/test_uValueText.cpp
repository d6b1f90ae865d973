#include "uValueText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

std::string withMark(std::string text, char mark) {
  for (char& c : text)
    if (c == '.') c = mark;
  return text;
}

// Runs every case under both platform separators and puts the defaults back afterwards.
class ValueText : public testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    m_saved = PlatformDecimalSeparator();
    SetPlatformDecimalSeparator(GetParam());
  }
  void TearDown() override {
    SetPlatformDecimalSeparator(m_saved);
    SetSendDecimalMark(0);
  }
  char sep() const { return GetParam(); }

 private:
  char m_saved = '.';
};

INSTANTIATE_TEST_SUITE_P(Separators, ValueText, testing::Values('.', ','),
                         [](const testing::TestParamInfo<char>& info) {
                           return info.param == '.' ? std::string("Point") : std::string("Comma");
                         });

TEST_P(ValueText, ReadNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"3,5", true, 3.5},
      {"3.5", true, 3.5},
      {"-0,25", true, -0.25},
      {"12,3", true, 12.3},
      {" 12.3 ", true, 12.3},
      {"1,5E3", true, 1500},
      {"1.5e-3", true, 0.0015},
      {"+7", true, 7},
      {".5", true, 0.5},
      {"5,", true, 5},
      {"1e-400", true, 0},  // underflow is zero, not an error
      {"", false, 0},
      {"1'000", false, 0},    // apostrophe is the thousands separator:
                              // never accepted
      {"1.234,5", false, 0},  // second decimal mark
      {"1,2,3", false, 0},
      {"-", false, 0},
      {",", false, 0},
      {"1e", false, 0},
      {"e5", false, 0},
      {"12 3", false, 0},
      {"--1", false, 0},
      {"inf", false, 0},  // from_chars would take these
      {"nan", false, 0},
      {"0x10", false, 0},
      {"1e400", false, 0},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    const double v = ReadNumber(c.text, ok);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
  }
  // Long input takes the heap path for the comma copy.
  bool ok = false;
  EXPECT_DOUBLE_EQ(ReadNumber("0," + std::string(300, '0') + "1e301", ok), 1.0);
  EXPECT_TRUE(ok);
}

TEST_P(ValueText, ReadInteger) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"007", true, 7},
      {"-12", true, -12},
      {"-0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, kMin32},
      {"-", false, 0},
      {"-12a", false, 0},
      {"12 ", false, 0},
      {" 12", false, 0},
      {"+5", false, 0},
      {"", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(ReadInteger(c.text, ok), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
  }
}

TEST_P(ValueText, ReadIntegerValue) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"42", true, 42},
      {"-42", true, -42},
      {"+42", true, 42},
      {"$FF", true, 255},
      {"$00ff00FF", true, 0x00FF00FF},
      {"$FFFFFFFF", true, -1},
      {"-$10", true, -16},
      {"-2147483648", true, kMin32},
      {"", false, 0},
      {"$", false, 0},
      {"$G", false, 0},
      {"$100000000", false, 0},
      {"12a", false, 0},
      {"2147483648", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(ReadIntegerValue(c.text, ok), c.value) << '"' << c.text << '"';
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
  }
}

TEST_P(ValueText, FloatToTextGeneralFormat) {
  struct Case {
    double value;
    const char* text;  // with "." standing for the platform separator
  };
  const Case cases[] = {
      {0.5, "0.5"},
      {100, "100"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {1e20, "1E20"},
      {1.25e-5, "1.25E-5"},
      {-1.25e-5, "-1.25E-5"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0001, "0.0001"},  // the smallest exponent still written in fixed form
      {0.000125, "0.000125"},
      {0.00001, "1E-5"},
      {0.0000123, "1.23E-5"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},  // rounding to 15 digits moves the exponent
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1e-300, "1E-300"},
      {0, "0"},
      {-0.0, "0"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.value), withMark(c.text, sep())) << c.text;
}

TEST_P(ValueText, SendAndCommaTextUseTheirOwnMark) {
  // Before the settings choose, the send mark follows the platform.
  EXPECT_EQ(SendDecimalMark(), sep());
  EXPECT_EQ(NumberToSendText(0.5), withMark("0.5", sep()));

  SetSendDecimalMark('.');
  EXPECT_EQ(NumberToSendText(0.5), "0.5");
  EXPECT_EQ(NumberToSendText(-1.25e-5), "-1.25E-5");
  SetSendDecimalMark(',');
  EXPECT_EQ(NumberToSendText(0.5), "0,5");
  EXPECT_EQ(NumberToSendText(42), "42");

  EXPECT_EQ(NumberToCommaText(0.5), "0,5");
  EXPECT_EQ(NumberToCommaText(1e20), "1E20");
  EXPECT_EQ(NumberToCommaText(-1.25e-5), "-1,25E-5");

  // What one side writes, the other reads back, whatever the marks.
  const double values[] = {0.1, -3.75, 1e-7, 6.02214076e23, 123456.789, 1.0 / 7.0};
  for (char mark : {'.', ','}) {
    SetSendDecimalMark(mark);
    for (double v : values) {
      bool ok = false;
      EXPECT_NEAR(ReadNumber(NumberToSendText(v), ok), v, std::fabs(v) * 1e-14) << v;
      EXPECT_TRUE(ok);
      EXPECT_NEAR(ReadNumber(NumberToCommaText(v), ok), v, std::fabs(v) * 1e-14) << v;
      EXPECT_TRUE(ok);
    }
  }
}

TEST_P(ValueText, FormatDecimalsCutsAndPads) {
  struct Case {
    const char* text;  // "." stands for the platform separator, in input and result
    int decimals;
    bool pad;
    const char* result;
  };
  const Case cases[] = {
      {"3.14159", 2, false, "3.14"},   {"3.1", 3, true, "3.100"},
      {"3.1", 3, false, "3.1"},        {"42", 2, true, "42.00"},
      {"42", 2, false, "42"},          {"42", 0, true, "42"},
      {"1.25E-5", 1, false, "1.2E-5"}, {"1.25E-5", 4, true, "1.2500E-5"},
      {"1E20", 2, true, "1.00E20"},    {"2.999", 2, false, "2.99"},  // cut, not rounded
      {"2.999", 0, false, "2"},        {"-0.5", 0, true, "-0"},
      {"7.5", -1, true, "7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDecimals(withMark(c.text, sep()), c.decimals, c.pad), withMark(c.result, sep()))
        << c.text << " " << c.decimals;
  // Either mark in the input is cut at.
  EXPECT_EQ(FormatDecimals("3,14159", 2, false), "3,14");
  EXPECT_EQ(FormatDecimals("3.14159", 2, false), "3.14");
}

// The receive path's reader must give what ReadNumber gives, to the bit (the sign of a zero
// included) and with the same verdict, for the texts it takes itself and those it hands on.
TEST(ValueTextPure, ReadNumberFastGivesTheFullReadersBits) {
  std::vector<std::string> texts = {"3,5",
                                    "-0,25",
                                    "-0",
                                    "+0",
                                    "0",
                                    "-",
                                    "+",
                                    "",
                                    ",",
                                    ".5",
                                    "5,",
                                    "1,2,3",
                                    "1.234,5",
                                    " 7",
                                    "7 ",
                                    "1e3",
                                    "1,5E3",
                                    "--1",
                                    "+-1",
                                    "inf",
                                    "nan",
                                    "0x10",
                                    "12 3",
                                    "1'000",
                                    "999999999999999",
                                    "9999999999999999",
                                    "0,000000000000001",
                                    "0,0000000000000001",
                                    "123456789012345",
                                    "1234567890123456",
                                    "9007199254740993",
                                    "0,1",
                                    "0,3",
                                    "2,675"};
  // Mantissas of every length and every mark position, both marks.
  uint64_t m = 7;
  for (int digits = 1; digits <= 16; ++digits, m = m * 10 + static_cast<uint64_t>(digits % 10)) {
    const std::string d = std::to_string(m);
    for (size_t mark = 0; mark <= d.size(); ++mark) {
      texts.push_back(d.substr(0, mark) + ',' + d.substr(mark));
      texts.push_back("-" + d.substr(0, mark) + '.' + d.substr(mark));
    }
  }
  for (const std::string& t : texts) {
    bool okFull = false, okFast = true;
    const double full = ReadNumber(t, okFull);
    const double fast = ReadNumberFast(t, okFast);
    EXPECT_EQ(okFast, okFull) << '"' << t << '"';
    EXPECT_EQ(std::memcmp(&fast, &full, sizeof full), 0) << '"' << t << '"';
  }
}

TEST(ValueTextPure, ZerosAndMagnitude) {
  EXPECT_EQ(Zeros(-1), "");
  EXPECT_EQ(Zeros(0), "");
  EXPECT_EQ(Zeros(3), "000");

  const struct {
    double v;
    int magnitude;
  } cases[] = {{10, 1},    {11, 2},   {1000, 3},    {-1000, 3},  {1, 0},        {0.5, -1},
               {0.05, -2}, {0, -100}, {kNaN, -100}, {kInf, 100}, {1e-200, -100}};
  for (const auto& c : cases) EXPECT_EQ(DecimalMagnitude(c.v), c.magnitude) << c.v;
}

// Counts and seconds in texts follow the language the texts are in, whatever the platform or
// send marks are; German until a language sets them.
class TextNumbers : public testing::Test {
 protected:
  void TearDown() override {
    SetTextNumberSeparators(U'.', U',');
    SetSendDecimalMark(0);
  }
};

TEST_F(TextNumbers, CountsAreGroupedInThrees) {
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1.000"},
               {100000, "100.000"},
               {2192051, "2.192.051"},
               {UINT64_MAX, "18.446.744.073.709.551.615"}};
  for (const auto& c : cases) EXPECT_EQ(CountText(c.n), c.text) << c.n;
}

TEST_F(TextNumbers, FollowTheLanguageNotTheSendMark) {
  const struct {
    QLocale::Language language;
    char sendMark;  // the other one: sending keeps it
    const char* count;
    const char* seconds;
    const char* big;
  } cases[] = {
      {QLocale::German, '.', "26.652", "3,0", "1.234.567,9"},
      {QLocale::English, ',', "26,652", "3.0", "1,234,567.9"},
      {QLocale::Chinese, ',', "26,652", "3.0", "1,234,567.9"},
      {QLocale::German, '.', "26.652", "3,0", "1.234.567,9"},  // and back
  };
  for (const auto& c : cases) {
    SetSendDecimalMark(c.sendMark);
    SetTextNumberSeparators(QLocale(c.language));
    EXPECT_EQ(CountText(26652), c.count) << c.language;
    EXPECT_EQ(DecimalText(2.96, 1), c.seconds) << c.language;
    EXPECT_EQ(DecimalText(1234567.89, 1), c.big) << c.language;
    EXPECT_EQ(NumberToSendText(0.5), std::string("0") + c.sendMark + "5") << c.language;
  }
}

TEST_F(TextNumbers, DecimalTextRoundsAndKeepsItsSign) {
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {{0.04, 1, "0,0"},   {-0.04, 1, "0,0"},   {-12.35, 1, "-12,3"},  // binary 12.3499…
               {59.96, 1, "60,0"}, {999.5, 0, "1.000"}, {-1234.5, 2, "-1.234,50"},
               {7, 0, "7"},        {kNaN, 1, "NAN"},    {-kInf, 1, "-INF"}};
  for (const auto& c : cases) EXPECT_EQ(DecimalText(c.v, c.decimals), c.text) << c.v;
  // A separator beyond ASCII is written in UTF-8.
  SetTextNumberSeparators(U'\u202F', U',');
  EXPECT_EQ(CountText(1000), "1\u202F000");
}

// The language switch sets the separators while port threads write texts: a text never has a
// group separator of one language and a decimal mark of the other.
TEST_F(TextNumbers, AReaderNeverSeesHalfASwitch) {
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::atomic<int> read{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::string t = DecimalText(1234.5, 1);
      if (t != "1.234,5" && t != "1,234.5") mixed.fetch_add(1);
      read.fetch_add(1);
    }
  });
  for (int i = 0; i < 20000 || read.load() < 1000; ++i)
    SetTextNumberSeparators(i % 2 ? QLocale(QLocale::English) : QLocale(QLocale::German));
  stop = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

TEST(ValueTextPure, RoundHalfUp) {
  const struct {
    double v;
    int64_t result;
  } cases[] = {
      {2.5, 3},
      {2.4, 2},
      {0.49999999999999994, 0},
      {-2.7, -3},
      {-2.2, -2},
      {-2.5, -3},  // halves go away from zero
      {4503599627370497.0, 4503599627370497},
      {-9223372036854775808.0, kMin64},
      // Outside the range: no undefined conversion, but the nearest end.
      {kNaN, 0},
      {kInf, kMax64},
      {-kInf, kMin64},
      {9223372036854775808.0, kMax64},
      {1e19, kMax64},
      {-1e19, kMin64},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfUp(c.v), c.result) << c.v;
}

TEST(ValueTextPure, Bools) {
  const struct {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {{"true", true, true},       {"false", true, false}, {"trueish", true, true},
               {"falsetrue", true, false}, {"True", false, false}, {" true", false, false},
               {"", false, false},         {"tru", false, false}};
  for (const auto& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(ReadBool(c.text, ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  EXPECT_EQ(BoolToText(true), "true");
  EXPECT_EQ(BoolToText(false), "false");
}

TEST(ValueTextPure, BinaryAndHexLiterals) {
  struct Case {
    int32_t (*read)(std::string_view, bool&);
    std::string text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {ReadBinary, "0b101", true, 5},
      {ReadBinary, "0b1 \t\r\n", true, 1},
      {ReadBinary, "0b" + std::string(32, '1'), true, -1},
      {ReadBinary, "0b1" + std::string(32, '0'), true, 0},  // bit 32 is lost
      {ReadBinary, "0b", false, 0},
      {ReadBinary, "0b102", false, 0},
      {ReadBinary, "0B1", false, 0},
      {ReadBinary, " 0b1", false, 0},
      {ReadHex, "0xFF ", true, 255},
      {ReadHex, "0X1F", true, 31},
      {ReadHex, "0x1f", true, 31},
      {ReadHex, "0xFFFFFFFF", true, -1},
      {ReadHex, "0x100000000", true, 0},
      {ReadHex, "0x", false, 0},
      {ReadHex, "0xg", false, 0},
      {ReadHex, "ff", false, 0},
      {ReadHex, "0x1 2", false, 0},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(c.read(c.text, ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  // Trailing bytes with the high bit set are characters, not controls.
  bool ok = true;
  ReadHex("0x1\xC3", ok);
  EXPECT_FALSE(ok);
}

TEST(ValueTextPure, HexTextAndClamp) {
  EXPECT_EQ(IntToHexText(255), "$000000FF");
  EXPECT_EQ(IntToHexText(0x00ABCDEF), "$00ABCDEF");
  EXPECT_EQ(IntToHexText(-1), "$FFFFFFFF");
  EXPECT_EQ(IntToHexText(kMin32), "$80000000");
  bool ok = false;
  EXPECT_EQ(ReadIntegerValue(IntToHexText(-123456), ok), -123456);
  EXPECT_TRUE(ok);

  const struct {
    int v, lower, upper, result;
  } cases[] = {{5, 0, 10, 5}, {-3, 0, 10, 0}, {12, 0, 10, 10}, {5, 8, 2, 2}};
  for (const auto& c : cases) {
    int v = c.v;
    Clamp(v, c.lower, c.upper);
    EXPECT_EQ(v, c.result);
  }
}

TEST(ValueTextPure, DecimalSeparatorOfLocale) {
  const struct {
    const char* locale;
    char mark;
  } cases[] = {
      {"de_DE", ','}, {"de_AT", ','}, {"fr_FR", ','}, {"ru_RU", ','}, {"zh_CN", '.'},
      {"en_US", '.'}, {"C", '.'},     {"de_CH", '.'},  // the locale, not the language, decides
      {"ar_EG", '.'},  // a mark the readers do not know falls back to "."
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QString::fromLatin1(c.locale))), c.mark) << c.locale;
}

// Run by CTest once per locale with LC_ALL set and the mark it must give in
// TELORIN_EXPECT_DECIMAL; skipped when run without them.
TEST(ValueTextSystemLocale, StartUpTakesTheSystemMark) {
  const char* expected = std::getenv("TELORIN_EXPECT_DECIMAL");
  if (!expected || !*expected) GTEST_SKIP() << "run by CTest with LC_ALL set";
  const char saved = PlatformDecimalSeparator();
  EXPECT_EQ(TakePlatformDecimalSeparatorFromSystem(), expected[0]);
  EXPECT_EQ(PlatformDecimalSeparator(), expected[0]);
  // Before the settings choose, sent numbers follow the system too; the project file keeps ",".
  EXPECT_EQ(NumberToSendText(2.5), std::string("2") + expected[0] + "5");
  EXPECT_EQ(NumberToCommaText(2.5), "2,5");
  bool ok = false;
  EXPECT_EQ(ReadNumber("2.5", ok), 2.5);
  EXPECT_EQ(ReadNumber("2,5", ok), 2.5);
  SetPlatformDecimalSeparator(saved);
}

}  // namespace
