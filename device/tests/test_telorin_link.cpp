// The device library's C core against the panel's own rules: the panel's framing cases, its
// number reader and its number writer are the reference.
#include "telorin_link.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "FramingCases.h"
#include "uCommandFramer.h"
#include "uValueText.h"

namespace {

// What the callbacks saw. The callbacks are plain function pointers, so they reach the test
// through this one recorder.
struct Seen {
  std::string kind;  // "any", "number" or "text"
  int channel;
  std::string value;
  bool silent;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.kind << " #" << s.channel << " '" << s.value << "'" << (s.silent ? " silent" : "");
}

struct Recorder {
  telorin_link link;
  std::string written;
  std::vector<Seen> seen;

  Recorder() {
    telorin_init(
        &link,
        [](void* self, const char* d, size_t n) {
          static_cast<Recorder*>(self)->written.append(d, n);
        },
        this);
    current = this;
  }
  ~Recorder() { current = nullptr; }

  void feed(const std::string& s) { telorin_feed(&link, s.data(), s.size()); }
  void listenToAll() {
    telorin_on_command(&link, [](int ch, char type, const char* value) {
      current->seen.push_back({"any", ch, std::string(1, type) + value, silent()});
    });
  }
  void listenNumber(int channel) {
    ASSERT_TRUE(telorin_on_number(&link, channel, [](int ch, double v) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", v);
      current->seen.push_back({"number", ch, text, silent()});
    }));
  }
  void listenText(int channel) {
    ASSERT_TRUE(telorin_on_text(&link, channel, [](int ch, const char* t) {
      current->seen.push_back({"text", ch, t, silent()});
    }));
  }
  static bool silent() { return telorin_silent(&current->link) != 0; }

  static inline Recorder* current = nullptr;
};

// The shared serial framing table. The C core hands out parsed commands; every command of the
// table is well formed with its channel in plain decimal, so "#" + channel + type + value + ";"
// gives the framed command back.
class LinkFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(LinkFraming, CutsCommandsAsThePanel) {
  Recorder r;
  r.listenToAll();
  for (const std::string& piece : GetParam().input) r.feed(piece);
  std::vector<Framed> out;
  for (const Seen& s : r.seen)
    out.push_back({"#" + std::to_string(s.channel) + s.value + ";", !s.silent});
  EXPECT_EQ(out, GetParam().expected) << GetParam().what;
  EXPECT_EQ(r.link.rejected, 0u);
}

INSTANTIATE_TEST_SUITE_P(Serial, LinkFraming, testing::ValuesIn(SerialFramingCases()),
                         FramingCaseName);

TEST(LinkFraming, CountsWhatItThrowsAway) {
  Recorder r;
  r.listenToAll();
  r.feed("#1S" + FramingLongValue + ";");          // too long
  r.feed("#1000F1;#1F;#1f5;#-1F1;#1F1,2,3;#F1;");  // framed, but no command
  r.feed(FramingCmd255);
  EXPECT_EQ(r.link.overlong, 1u);
  EXPECT_EQ(r.link.rejected, 6u);
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].value, FramingCmd255.substr(2, 252));
}

// Commands as the panel parses them: the type letter after one to three digits, numbers by the
// panel's rule; each kind to its channel's callback, every command to the catch-all first.
struct CommandCase {
  const char* input;
  std::vector<Seen> expected;
};

TEST(LinkCommands, ReachTheirChannelsCallbacks) {
  const CommandCase cases[] = {
      {"#1F10;", {{"any", 1, "F10", false}, {"number", 1, "10", false}}},
      {"#001F10;", {{"any", 1, "F10", false}, {"number", 1, "10", false}}},
      {"#1F-0,25;", {{"any", 1, "F-0,25", false}, {"number", 1, "-0.25", false}}},
      {"/#1F7;", {{"any", 1, "F7", true}, {"number", 1, "7", true}}},
      {"#25S;", {{"any", 25, "S", false}, {"text", 25, "", false}}},
      {"#25S Pumpe an ;", {{"any", 25, "S Pumpe an ", false}, {"text", 25, " Pumpe an ", false}}},
      {"#25F3;", {{"any", 25, "F3", false}}},      // no number callback on 25
      {"#1SText;", {{"any", 1, "SText", false}}},  // no text callback on 1
      {"#999F1E3;", {{"any", 999, "F1E3", false}}},
      {"#0F12,3;", {{"any", 0, "F12,3", false}}},
      {"#1000F1;", {}},
      {"#1F;", {}},
      {"#1f5;", {}},
      {"#1F1.234,5;", {}},
  };
  for (const CommandCase& c : cases) {
    Recorder r;
    r.listenToAll();
    r.listenNumber(1);
    r.listenText(25);
    r.feed(c.input);
    EXPECT_EQ(r.seen, c.expected) << c.input;
    EXPECT_EQ(r.link.rejected, c.expected.empty() ? 1u : 0u) << c.input;
  }
}

TEST(LinkCommands, OneCallbackPerChannelAndKindInABoundedTable) {
  Recorder r;
  for (int ch = 0; ch < TELORIN_MAX_HANDLERS; ++ch) r.listenNumber(ch);
  EXPECT_FALSE(telorin_on_number(&r.link, 500, [](int, double) {})) << "the table is full";
  r.listenNumber(3);                                    // again: replaces, takes no new slot
  EXPECT_TRUE(telorin_on_number(&r.link, 2, nullptr));  // removed: a slot is free
  r.listenText(500);
  EXPECT_FALSE(telorin_on_text(&r.link, 1000, [](int, const char*) {}));
  EXPECT_FALSE(telorin_on_number(&r.link, -1, [](int, double) {}));
  r.feed("#2F1;#3F2;#500SJa;");
  EXPECT_EQ(r.seen, (std::vector<Seen>{{"number", 3, "2", false}, {"text", 500, "Ja", false}}));
}

// Numbers: the same texts are numbers for the device as for the panel, with the same value.
TEST(LinkNumbers, ReadAsThePanelReadsThem) {
  const char* texts[] = {
      "12,3",
      "12.3",
      " 12.3 ",
      "\t7\t",
      "1,5E3",
      "1.234,5",
      "1,2,3",
      "",
      " ",
      "-0,25",
      "+5",
      "1'000",
      ".5",
      "5.",
      ",",
      "-",
      "1e",
      "1e+",
      "e5",
      "1E-5",
      "2e+10",
      "0x10",
      "inf",
      "nan",
      "-INF",
      "1e400",
      "-1e400",
      "1e-400",
      "4e-320",
      "0e99999",
      "0.000001e400",
      "1 2",
      "--1",
      "\n1",
      "1\r",
      "00012,50000",
      "3.14159265358979323846264338327950288",
      "179769313486231570000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000"};
  for (const char* t : texts) {
    bool panelOk = false;
    const double panel = ReadNumber(t, panelOk);
    double device = -1;
    const int ok = telorin_read_number(t, std::strlen(t), &device);
    EXPECT_EQ(ok != 0, panelOk) << "'" << t << "'";
    if (panelOk) {
      EXPECT_EQ(device, panel) << "'" << t << "'";
    }
  }
}

TEST(LinkNumbers, WrittenInThePanelsTextForm) {
  SetPlatformDecimalSeparator('.');
  std::vector<double> values = {0.0,
                                -0.0,
                                1,
                                -1,
                                0.5,
                                23.5,
                                42,
                                1.0 / 3,
                                -2.0 / 3,
                                0.1 + 0.2,
                                1e14,
                                1e15,
                                123456789012345.0,
                                1234567890123456.0,
                                99999999999999.99,
                                999999999999999.9,
                                0.0001,
                                0.00009999999999999999,
                                1.25e-5,
                                0.000125,
                                1e300,
                                1e-300,
                                5e-324,
                                DBL_MAX,
                                DBL_MIN};
  // And doubles of every magnitude from their bits, the same on every run.
  std::mt19937_64 bits(39);
  while (values.size() < 20000) {
    const uint64_t b = bits();
    double v;
    std::memcpy(&v, &b, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  for (double v : values) {
    char text[TELORIN_NUMBER_TEXT];
    const size_t n = telorin_format_number(v, text);
    ASSERT_EQ(std::string(text, n), FloatToText(v)) << v;
    // Read back as the panel reads it (the largest doubles round up past the range: no number).
    double back = 0;
    bool panelOk = false;
    const double panel = ReadNumber(std::string_view(text, n), panelOk);
    ASSERT_EQ(telorin_read_number(text, n, &back) != 0, panelOk) << text;
    if (panelOk) {
      ASSERT_EQ(back, panel) << text;
    }
  }
  char text[TELORIN_NUMBER_TEXT];
  EXPECT_EQ(telorin_format_number(std::nan(""), text), 0u);
  EXPECT_EQ(telorin_format_number(-std::numeric_limits<double>::infinity(), text), 0u);
}

// Sending: what goes on the line, and what is refused (counted, nothing written).
TEST(LinkSending, WritesCommandsAndRefusesWhatWouldBreakThem) {
  struct Case {
    const char* what;
    int (*send)(telorin_link*);
    const char* written;  // nullptr: refused
  };
  static const std::string longest(250, 'a');  // "#999S" + 250 + ";" = 256: one too many
  static const std::string longestCommand = "#999S" + longest.substr(1) + ";";
  const Case cases[] = {
      {"double", [](telorin_link* l) { return telorin_send_number(l, 1, 23.5); }, "#1F23.5;"},
      {"negative small", [](telorin_link* l) { return telorin_send_number(l, 7, -1.25e-7); },
       "#7F-1.25E-7;"},
      {"long", [](telorin_link* l) { return telorin_send_long(l, 2, 42L); }, "#2F42;"},
      {"LONG_MIN", [](telorin_link* l) { return telorin_send_long(l, 999, LONG_MIN); },
       LONG_MIN == -9223372036854775807L - 1 ? "#999F-9223372036854775808;" : "#999F-2147483648;"},
      {"unsigned", [](telorin_link* l) { return telorin_send_unsigned(l, 30, 4000000000UL); },
       "#30F4000000000;"},
      {"text", [](telorin_link* l) { return telorin_send_text(l, 4, "Pumpe an"); }, "#4SPumpe an;"},
      {"empty text", [](telorin_link* l) { return telorin_send_text(l, 4, ""); }, "#4S;"},
      {"console", [](telorin_link* l) { return telorin_send_text(l, 0, "Hallo\\n"); },
       "#0SHallo\\n;"},
      {"high bytes and DEL",
       [](telorin_link* l) { return telorin_send_text(l, 5, "l\xc3\xa4uft\x7f"); },
       "#5Sl\xc3\xa4uft\x7f;"},
      {"longest text",
       [](telorin_link* l) { return telorin_send_text(l, 999, longest.c_str() + 1); },
       longestCommand.c_str()},
      {"text too long", [](telorin_link* l) { return telorin_send_text(l, 999, longest.c_str()); },
       nullptr},
      {"#", [](telorin_link* l) { return telorin_send_text(l, 4, "a#b"); }, nullptr},
      {";", [](telorin_link* l) { return telorin_send_text(l, 4, "a;b"); }, nullptr},
      {"LF", [](telorin_link* l) { return telorin_send_text(l, 4, "a\nb"); }, nullptr},
      {"CR", [](telorin_link* l) { return telorin_send_text(l, 4, "a\r"); }, nullptr},
      {"tab", [](telorin_link* l) { return telorin_send_text(l, 4, "\t"); }, nullptr},
      {"null text", [](telorin_link* l) { return telorin_send_text(l, 4, nullptr); }, nullptr},
      {"channel 1000", [](telorin_link* l) { return telorin_send_number(l, 1000, 1); }, nullptr},
      {"channel -1", [](telorin_link* l) { return telorin_send_long(l, -1, 1); }, nullptr},
      {"NaN", [](telorin_link* l) { return telorin_send_number(l, 1, std::nan("")); }, nullptr},
      {"largest double, which the panel would not read",
       [](telorin_link* l) { return telorin_send_number(l, 1, -DBL_MAX); }, nullptr},
      {"a large double it reads",
       [](telorin_link* l) { return telorin_send_number(l, 1, 1.7976931348623e308); },
       "#1F1.7976931348623E308;"},
      {"infinity",
       [](telorin_link* l) {
         return telorin_send_number(l, 1, std::numeric_limits<double>::infinity());
       },
       nullptr},
  };
  for (const Case& c : cases) {
    Recorder r;
    const char* expected = c.written;
    const int ok = c.send(&r.link);
    EXPECT_EQ(ok != 0, expected != nullptr) << c.what;
    EXPECT_EQ(r.written, expected ? expected : "") << c.what;
    EXPECT_EQ(r.link.refused, expected ? 0u : 1u) << c.what;
    if (!expected) continue;
    // The panel frames exactly this command out of it.
    TCommandFramer framer;
    std::vector<std::string> framed;
    framer.FeedStream(r.written.data(), r.written.size(),
                      [&](std::string_view cmd, bool) { framed.emplace_back(cmd); });
    EXPECT_EQ(framed, std::vector<std::string>{r.written}) << c.what;
  }
  EXPECT_EQ(longestCommand.size(), static_cast<size_t>(TELORIN_MAX_COMMAND));
}

TEST(LinkSending, AnAnswerFromInsideACallbackGoesOut) {
  Recorder r;
  ASSERT_TRUE(telorin_on_number(&r.link, 12, [](int ch, double v) {
    telorin_send_number(&Recorder::current->link, ch + 10, v);
  }));
  r.feed("#12F5,5;#12F-3;");
  EXPECT_EQ(r.written, "#22F5.5;#22F-3;");
}

}  // namespace
