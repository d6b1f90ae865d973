/*
 * Checks the text format that projects are stored in, from single values up to whole files on
 * disk. The first tests turn value texts into C++ values and back through flvalue. The next ones
 * register a section kind with TFLSet and TFLBuilder, save an object to text and let TFileLoad
 * read it back into new objects. They share process-wide state: TFileLoad::Instance(), the shared
 * registry of section kinds and g_made, which collects the objects made while loading. A kind must
 * be registered before the load and be gone before the next test, so the fixture does both. The
 * last tests save and load files in a temporary folder.
 */
#include "uFileLoader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Value texts of the entry kinds

TEST(FileValue, IntegerRead) {
  struct Case {
    const char* value;
    bool ok;
    int32_t v;
  };
  // The lowest value is spelled -2147483647 - 1 because 2147483648 does not fit an int, and the
  // minus sign is applied only after the literal has got its type.
  const Case cases[] = {
      {"0", true, 0},
      {"-17", true, -17},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},  // does not fit 32 bits
      {"-", false, 0},
      {"", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"1e3", false, 0},
      {"$10", false, 0},
  };
  for (const Case& c : cases) {
    // 99 is no expected result, so it shows that a refused text leaves the output argument as it
    // was.
    int32_t v = 99;
    EXPECT_EQ(flvalue::ReadInteger(c.value, v), c.ok) << c.value;
    EXPECT_EQ(v, c.ok ? c.v : 99) << c.value;
  }
}

TEST(FileValue, RealReadAndWrite) {
  struct Case {
    const char* value;
    bool ok;
    double v;
  };
  // Comma and point are both accepted as the decimal sign, but only one of them in a number:
  // "1,2,3" is refused whole instead of being read as 1.2.
  const Case reads[] = {
      {"3,75", true, 3.75}, {"3.75", true, 3.75},       {"2,5", true, 2.5},
      {"2.5", true, 2.5},   {"-1,5E-5", true, -1.5e-5}, {"100", true, 100},
      {"1,2,3", false, 0},  {"abc", false, 0},          {"", false, 0},
  };
  for (const Case& c : reads) {
    double v = -99;
    EXPECT_EQ(flvalue::ReadReal(c.value, v), c.ok) << c.value;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.v : -99) << c.value;
  }
  struct Write {
    double v;
    const char* text;
  };
  // Writing uses the comma and the shortest exponent form, so 1.5e-5 becomes "1,5E-5" and not
  // "1,5E-05". A whole number such as 100 gets no decimal part.
  const Write writes[] = {{3.75, "3,75"}, {1.5e-5, "1,5E-5"}, {100, "100"}, {-0.5, "-0,5"}};
  for (const Write& w : writes) EXPECT_EQ(flvalue::WriteReal(w.v), w.text);
  // 15 significant digits survive a round trip.
  double back = 0;
  // ASSERT stops here if the text is refused, since back would still be 0 and the comparison would
  // say nothing new.
  ASSERT_TRUE(flvalue::ReadReal(flvalue::WriteReal(0.123456789012345), back));
  EXPECT_DOUBLE_EQ(back, 0.123456789012345);
}

TEST(FileValue, BoolColorAndEnum) {
  struct BoolCase {
    const char* value;
    bool ok;
    bool v;
  };
  // Only the beginning of the text is compared, so "falsehood" reads as false and "trueish" as
  // true. Letter case counts: "True" is refused.
  const BoolCase bools[] = {{"true", true, true},       {"false", true, false},
                            {"falsehood", true, false}, {"trueish", true, true},
                            {"True", false, false},     {"", false, false},
                            {"1", false, false}};
  for (const BoolCase& c : bools) {
    // Starts as the opposite of the listed value. An accepted text must therefore really set v,
    // and a refused one must leave it at !c.v.
    bool v = !c.v;
    EXPECT_EQ(flvalue::ReadBool(c.value, v), c.ok) << c.value;
    EXPECT_EQ(v, c.ok ? c.v : !c.v) << c.value;
  }
  // Colours are written as eight hex digits with leading zeros. A negative number appears as its
  // 32-bit pattern, so -1 gives $FFFFFFFF, and reading that text gives -1 again.
  EXPECT_EQ(flvalue::WriteColor(0xE9DCD1), "$00E9DCD1");
  EXPECT_EQ(flvalue::WriteColor(-1), "$FFFFFFFF");
  struct ColorCase {
    const char* value;
    bool ok;
    int32_t v;
  };
  const ColorCase colors[] = {{"$00E9DCD1", true, 0xE9DCD1},
                              {"255", true, 255},
                              {"$FFFFFFFF", true, -1},
                              {"red", false, 0},
                              {"", false, 0}};
  for (const ColorCase& c : colors) {
    int32_t v = 7;
    EXPECT_EQ(flvalue::ReadColor(c.value, v), c.ok) << c.value;
    EXPECT_EQ(v, c.ok ? c.v : 7) << c.value;
  }
  // The number of an enum value is its position in this list, so 1 is "fixWidth". With four words,
  // 4 and -1 lie outside and give an empty text.
  const std::vector<std::string> words = {"stretch", "fixWidth", "fixHeight", "orig"};
  EXPECT_EQ(flvalue::WriteEnum(1, words), "fixWidth");
  EXPECT_EQ(flvalue::WriteEnum(4, words), "");
  EXPECT_EQ(flvalue::WriteEnum(-1, words), "");
  struct EnumCase {
    const char* value;
    bool ok;
    int v;
  };
  // Letter case is ignored, but the whole word has to match: "fix" is not completed to "fixWidth",
  // and the blank in "orig " is not trimmed.
  const EnumCase enums[] = {{"orig", true, 3},   {"FIXHEIGHT", true, 2}, {"fixwidth", true, 1},
                            {"orig ", false, 0}, {"", false, 0},         {"fix", false, 0}};
  for (const EnumCase& c : enums) {
    int v = -1;
    EXPECT_EQ(flvalue::ReadEnum(c.value, words, v), c.ok) << c.value;
    EXPECT_EQ(v, c.ok ? c.v : -1) << c.value;
  }
}

TEST(FileValue, IntXYRead) {
  struct Case {
    const char* value;
    bool ok;
    int32_t x, y;
  };
  const Case cases[] = {
      {"x=120 y=48", true, 120, 48},
      {"x:1,y:2", true, 1, 2},  // the separators may be any character
      {"x=0 y=0", true, 0, 0},
      {"x=3 y=4 tail", true, 3, 4},  // the second number ends at the first non-digit
      {"x=-5 y=3", true, -5, 3},     // past the top-left edge: written and read back negative
      {"x=5 y=-3", true, 5, -3},
      {"x=-2147483648 y=2147483647", true, INT32_MIN, INT32_MAX},
      {"x=- y=3", false, 0, 0},  // a sign without digits
      {"x=--5 y=3", false, 0, 0},
      {"x=5 y=-", false, 0, 0},
      {"x=-2147483649 y=0", false, 0, 0},
      {"x=abc y=70", false, 0, 0},  // the good half is not taken alone
      {"x=5", false, 0, 0},
      {"x=5 z=3", false, 0, 0},
      {"x= y=3", false, 0, 0},
      {"y=3 x=5", false, 0, 0},
      {"x=5 y=", false, 0, 0},
      {"x=99999999999 y=1", false, 0, 0},
      {"", false, 0, 0},
      {"x", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Both outputs start at -1 and must both stay there on failure. In "x=5 y=-" the first number
    // is good, yet x may not become 5.
    int32_t x = -1, y = -1;
    EXPECT_EQ(flvalue::ReadIntXY(c.value, x, y), c.ok) << c.value;
    EXPECT_EQ(x, c.ok ? c.x : -1) << c.value;
    EXPECT_EQ(y, c.ok ? c.y : -1) << c.value;
  }
  EXPECT_EQ(flvalue::WriteIntXY(120, 48), "x=120 y=48");
}

TEST(FileValue, StringQuoting) {
  struct Write {
    const char* text;
    const char* written;
  };
  // Blanks and tabs at the end are cut before the quotes are added. The empty result for say "hi"
  // differs from the stored empty text, which is a pair of quotes.
  const Write writes[] = {
      {"Blatt", "\"Blatt\""}, {"ends in blanks  \t", "\"ends in blanks\""},
      {"", "\"\""},           {"say \"hi\"", ""},  // a text with a double quote cannot be stored
      {"Grüße", "\"Grüße\""},
  };
  for (const Write& w : writes) EXPECT_EQ(flvalue::WriteString(w.text), w.written) << w.text;
  struct Read {
    const char* value;
    bool ok;
    const char* text;
  };
  // The text runs from the first quote to the last one, so a quote in between is kept and "a"b"
  // gives a"b. A value that does not end in a quote is refused.
  const Read reads[] = {
      {"\"Blatt\"", true, "Blatt"},
      {"\"\"", true, ""},
      {"\"", true, ""},  // one quote opens and
                         // closes
      {"\"a\"b\"", true, "a\"b"},
      {"\"open", false, ""},
      {"plain", false, ""},
      {"", false, ""},
  };
  for (const Read& r : reads) {
    std::string s = "old";
    EXPECT_EQ(flvalue::ReadString(r.value, s), r.ok) << r.value;
    EXPECT_EQ(s, r.ok ? r.text : "old") << r.value;
  }
}

// Style words are written in the fixed order bold, italic, strikeout, underline, and the style
// part is left out when no style is set. Reading accepts the words in another order, as the
// italic,bold case shows.
TEST(FileValue, Font) {
  TFontDesc f;
  f.Name = "Segoe UI";
  f.Size = 10;
  f.Color = 0;
  f.Bold = true;
  f.Underline = true;
  EXPECT_EQ(flvalue::WriteFont(f),
            "name=\"Segoe UI\" size=10 color=$00000000 style=bold,underline");
  f.Bold = f.Underline = false;
  EXPECT_EQ(flvalue::WriteFont(f), "name=\"Segoe UI\" size=10 color=$00000000");
  f.Bold = f.Italic = f.StrikeOut = f.Underline = true;
  EXPECT_EQ(flvalue::WriteFont(f),
            "name=\"Segoe UI\" size=10 color=$00000000 style=bold,italic,strikeout,underline");

  struct Case {
    const char* value;
    TFontDesc expected;
  };
  // A font nobody has touched, which is the result when no part of the value can be used.
  const TFontDesc fresh;
  auto desc = [](std::string name, int size, int32_t color, bool b, bool i, bool s, bool u) {
    TFontDesc r;
    r.Name = std::move(name);
    r.Size = size;
    r.Color = color;
    r.Bold = b;
    r.Italic = i;
    r.StrikeOut = s;
    r.Underline = u;
    return r;
  };
  // The parts are read independently: one that is missing or unreadable keeps its default while
  // the others still count. An empty face name turns into "default", and a face without its
  // closing quote runs to the end of the value, so name="Open gives Open.
  const Case cases[] = {
      {"name=\"Arial\" size=12 color=$000000FF style=italic,bold",
       desc("Arial", 12, 0xFF, true, true, false, false)},
      {"name=\"Arial\" size=12 color=$000000FF",
       desc("Arial", 12, 0xFF, false, false, false, false)},
      // A size that is the last thing in the value is not read.
      {"name=\"Arial\" size=12",
       desc("Arial", 0, TFontDesc::DefaultColor, false, false, false, false)},
      {"name=\"\" size=8 color=255", desc("default", 8, 255, false, false, false, false)},
      {"style=underline,strikeout",
       desc("default", 0, TFontDesc::DefaultColor, false, false, true, true)},
      {"size=x color=red", fresh},
      {"", fresh},
      {"name=\"Open", desc("Open", 0, TFontDesc::DefaultColor, false, false, false, false)},
      // Parts inside the quoted face are no parts.
      {"name=\"size=7 style=bold\" size=12 color=$000000FF",
       desc("size=7 style=bold", 12, 0xFF, false, false, false, false)},
  };
  for (const Case& c : cases) EXPECT_EQ(flvalue::ReadFont(c.value), c.expected) << c.value;
}

TEST(FileValue, LinesAndTrim) {
  // Control characters count as blanks at the end of a line, so \x01 is cut along with the tab
  // before it. The blank inside "key value" stays.
  EXPECT_EQ(flvalue::RightTrim("key value \t\x01"), "key value");
  EXPECT_EQ(flvalue::RightTrim("   "), "");
  // CR LF, LF and CR each end a line, and CR LF counts once. The two CR LF after "d" thus give one
  // empty line, and the final "e" is returned although no line end follows it.
  TFLReader in("a\r\nb\nc\rd\r\n\r\ne");
  std::vector<std::string> lines;
  while (!in.AtEnd()) lines.emplace_back(in.Next());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  TFLWriter out;
  // WriteLine cuts the trailing blanks itself and adds CR LF, so callers pass lines without an
  // end.
  out.WriteLine("key \"x\"   ");
  out.WriteLine("MXSHEET");
  EXPECT_EQ(out.Text(), "key \"x\"\r\nMXSHEET\r\n");
}

// ---------------------------------------------------------------------------------------
// Section kinds

struct Thing {
  // These start values are what a test sees when a key was refused or absent. After "number 1e3",
  // for example, Number is still 1.
  int32_t Number = 1;
  double Real = 0.5;
  bool Flag = false;
  int32_t Color = 0xC0C0C0;
  int32_t X = 10, Y = 20;
  std::string Text = "start";
  TFontDesc Font;
  int Mode = 1;
  std::string Hidden = "h";
  int32_t Axis[3] = {0, 0, 0};
};

// Owns the objects made by the Creator, in the order of their sections. Each lives in its own
// allocation, so the raw pointer handed to the loader stays valid when the vector grows.
std::vector<std::unique_ptr<Thing>> g_made;

// A section kind over every entry kind, registered for one test and gone after it.
class FileSet : public testing::Test {
 protected:
  void SetUp() override {
    g_made.clear();
    // Given no registry, the set enters the shared one, the same that ProjectSections() returns,
    // so LoadText finds it without being told.
    m_set = std::make_unique<TFLSet>("MXTHING");
    TFLBuilder<Thing> b(*m_set);
    // Runs once for each MXTHING section in a loaded text, which makes the size of g_made the
    // number of sections recognised.
    b.Creator([] {
      g_made.push_back(std::make_unique<Thing>());
      return g_made.back().get();
    });
    // The order of these calls is the order of the keys in the saved text. Moving one changes the
    // file and breaks the tests that compare it byte for byte or count its lines.
    b.Integer("number", &Thing::Number, [](Thing& t, int32_t v) { t.Number = v; });
    b.Real("real", &Thing::Real, [](Thing& t, double v) { t.Real = v; });
    b.Bool("flag", &Thing::Flag, [](Thing& t, bool v) { t.Flag = v; });
    b.Color("color", &Thing::Color, [](Thing& t, int32_t v) { t.Color = v; });
    b.IntXY(
        "position", &Thing::X, [](Thing& t, int32_t v) { t.X = v; }, &Thing::Y,
        [](Thing& t, int32_t v) { t.Y = v; });
    b.String("text", &Thing::Text, [](Thing& t, const std::string& v) { t.Text = v; });
    FontEntry(b, "font", &Thing::Font, [](Thing& t, const TFontDesc& v) { t.Font = v; });
    b.Enum("mode", {"stretch", "fixWidth", "fixHeight", "orig"}, &Thing::Mode,
           [](Thing& t, int v) { t.Mode = v; });
    // The call returns the entry by reference, so its settings can be changed afterwards. With
    // Written off, saving skips the key, while ValueCopy still carries the value.
    b.String("hidden", &Thing::Hidden, [](Thing& t, const std::string& v) {
       t.Hidden = v;
     }).Written = false;
    for (int i = 0; i < 2; ++i) {
      // Two keys share one getter and one setter and differ only in the index passed to them. The
      // reference matters: setting Index on a copy would not reach the registered entry.
      auto& e = b.Integer(
          i == 0 ? "axisA" : "axisB", [](const Thing& t, int idx) { return t.Axis[idx]; },
          [](Thing& t, int32_t v, int idx) { t.Axis[idx] = v; });
      // The index is one higher than i, so axisA works on Axis[1] and axisB on Axis[2]. Slot 0 has
      // no key.
      e.Index = i + 1;
    }
  }
  void TearDown() override {
    // Destroying the set ends its registration. If it stayed, the next test's text could be
    // matched to this old kind first.
    m_set.reset();
    g_made.clear();
  }

  // TFLRef carries the type of the object along with its address, and SaveSet compares it with the
  // type the set was built for. For a Thing the result is the marker line followed by one line per
  // written entry.
  std::string save(Thing& t) {
    TFLWriter out;
    m_set->SaveSet(TFLRef(&t), out);
    return out.Text();
  }

  std::unique_ptr<TFLSet> m_set;
};

TEST_F(FileSet, SavesKeysInRegistrationOrder) {
  Thing t;
  t.Number = -3;
  t.Real = 3.75;
  t.Flag = true;
  t.Color = 0xE9DCD1;
  t.X = 120;
  t.Y = 48;
  // The two blanks at the end are lost on saving: the expected line below is text "Blatt 1".
  t.Text = "Blatt 1  ";
  t.Font.Name = "Segoe UI";
  t.Font.Size = 10;
  t.Font.Color = 0;
  t.Font.Italic = true;
  t.Mode = 3;
  t.Axis[1] = 7;
  t.Axis[2] = 8;
  // There is no hidden line here because that entry has Written off.
  EXPECT_EQ(save(t),
            "MXTHING\r\n"
            "number -3\r\n"
            "real 3,75\r\n"
            "flag true\r\n"
            "color $00E9DCD1\r\n"
            "position x=120 y=48\r\n"
            "text \"Blatt 1\"\r\n"
            "font name=\"Segoe UI\" size=10 color=$00000000 style=italic\r\n"
            "mode orig\r\n"
            "axisA 7\r\n"
            "axisB 8\r\n");
}

TEST_F(FileSet, UnstorableValuesWriteTheKeyAloneAndReadBackAsNothing) {
  Thing t;
  t.Text = "a \"quoted\" word";
  // Only four words are registered, so 9 has no word and the mode line ends up as a bare key.
  t.Mode = 9;
  const std::string text = save(t);
  // Searching with a line end on both sides proves that the key stands alone, with neither a blank
  // nor a value after it.
  EXPECT_NE(text.find("\r\ntext\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nmode\r\n"), std::string::npos);
  // A line break inside a text would split the line and could forge a section.
  t.Text = "one\r\nMXTHING\r\nnumber 5";
  const std::string broken = save(t);
  EXPECT_NE(broken.find("\r\ntext\r\n"), std::string::npos);
  TFileLoad::Instance().LoadText(broken);
  // Had the line breaks been written as they are, the MXTHING inside the text would have opened a
  // second section and made a second object.
  ASSERT_EQ(g_made.size(), 1u);
  // A bare key sets nothing. The new object keeps its own start values, so Mode is 1 and not the 9
  // that could not be saved.
  EXPECT_EQ(g_made[0]->Text, "start");
  EXPECT_EQ(g_made[0]->Mode, 1);
}

TEST_F(FileSet, RoundTripAndValueCopy) {
  Thing t;
  t.Number = 42;
  t.Real = 1.5e-5;
  t.Flag = true;
  t.Color = 0x123456;
  t.X = 3;
  t.Y = 4;
  t.Text = "Grüße";
  t.Font.Name = "Noto Sans";
  t.Font.Size = 11;
  t.Font.Bold = true;
  t.Mode = 2;
  t.Hidden = "not written";
  t.Axis[1] = 5;
  const std::string text = save(t);
  TFileLoad::Instance().LoadText(text);
  ASSERT_EQ(g_made.size(), 1u);
  const Thing& r = *g_made[0];
  EXPECT_EQ(r.Number, 42);
  EXPECT_DOUBLE_EQ(r.Real, 1.5e-5);
  EXPECT_TRUE(r.Flag);
  EXPECT_EQ(r.Color, 0x123456);
  EXPECT_EQ(r.X, 3);
  EXPECT_EQ(r.Y, 4);
  EXPECT_EQ(r.Text, "Grüße");
  EXPECT_EQ(r.Font, t.Font);
  EXPECT_EQ(r.Mode, 2);
  EXPECT_EQ(r.Hidden, "h");  // not written, so not read back
  EXPECT_EQ(r.Axis[1], 5);
  // Saving the loaded object must give the same bytes, which also covers fields not compared one
  // by one above, such as Axis[2].
  EXPECT_EQ(save(*g_made[0]), text);

  // A copy takes every entry, the unwritten one included.
  Thing copy;
  // The target comes first and the source second. Swapping them would overwrite t with the start
  // values of copy.
  m_set->ValueCopy(TFLRef(&copy), TFLRef(&t));
  EXPECT_EQ(copy.Hidden, "not written");
  EXPECT_EQ(copy.Text, "Grüße");
  EXPECT_EQ(copy.Axis[1], 5);
}

TEST_F(FileSet, MalformedContentIsIgnored) {
  const std::string text =
      "garbage before the first section\r\n"
      "number 77\r\n"
      "\r\n"
      "MXTHING\r\n"
      "\r\n"
      "mode fixHeight\r\n"       // out of order
      "unknown 5\r\n"            // no such key
      "number\r\n"               // a key without its blank
      "number 1e3\r\n"           // refused value
      "real 2.5\r\n"             // hand-edited point
      "position x=abc y=70\r\n"  // half a pair: neither coordinate is set
      "text \"unclosed\r\n"
      "flag maybe\r\n"
      "MXUNKNOWN\r\n"  // a section nobody registered; its keys are skipped
      "number 13\r\n"
      "MXTHINGS AND MORE\r\n"  // prefix match: another MXTHING
      "number 12\r\n"
      "MXTHING\r\n"
      "number -";
  TFileLoad::Instance().LoadText(text);
  // The three objects come from the two MXTHING lines and from "MXTHINGS AND MORE". MXUNKNOWN
  // makes none, and neither does the text before the first section.
  ASSERT_EQ(g_made.size(), 3u);
  const Thing& a = *g_made[0];
  // None of 77, 1e3 and 13 may arrive here: 77 stands before the first section, 1e3 is no integer,
  // and 13 belongs to the unknown section.
  EXPECT_EQ(a.Number, 1);
  EXPECT_EQ(a.Mode, 2);
  EXPECT_DOUBLE_EQ(a.Real, 2.5);
  EXPECT_EQ(a.X, 10);
  EXPECT_EQ(a.Y, 20);
  EXPECT_EQ(a.Text, "start");
  EXPECT_FALSE(a.Flag);
  EXPECT_EQ(g_made[1]->Number, 12);
  // The last line holds a sign without digits and has no line end, so the start value 1 remains.
  EXPECT_EQ(g_made[2]->Number, 1);
}

TEST_F(FileSet, FirstRegisteredPrefixWins) {
  // Registered after the MXTHING of SetUp. Both markers fit the line "MXTHINGX", and the loader
  // takes the earlier one, so the Creator below must not run.
  TFLSet longer("MXTHINGX");
  TFLBuilder<Thing> b(longer);
  int made = 0;
  b.Creator([&made]() -> Thing* {
    ++made;
    return nullptr;
  });
  TFileLoad::Instance().LoadText("MXTHINGX\r\nnumber 3\r\n");
  EXPECT_EQ(made, 0);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0]->Number, 3);
  // FindMarker looks for the whole marker, unlike the loader's prefix match, and so still finds
  // the longer kind.
  EXPECT_EQ(ProjectSections().FindMarker("MXTHINGX"), &longer);
}

TEST_F(FileSet, ObjectOfAnotherTypeIsRefused) {
  struct Other {
    int32_t Number = 5;
  } other;
  TFLWriter out;
  // Other also has an int32_t Number as its first field, so only the type check, not the memory
  // layout, can tell it from a Thing. A refused object writes not even the marker.
  m_set->SaveSet(TFLRef(&other), out);
  EXPECT_EQ(out.Text(), "");
  Thing t;
  // The wrong type is on the target side this time. Without the check, Number would become 1, the
  // start value of t.
  m_set->ValueCopy(TFLRef(&other), TFLRef(&t));
  EXPECT_EQ(other.Number, 5);
}

// FontUnderstood is stricter than ReadFont, which takes the parts it can use and reports no
// failure. For name="Arial" size=12 ReadFont still returns the face, but the answer here is false
// because the size was lost. One unknown style word, such as "fett", is enough to refuse the
// value.
TEST(FileValue, FontUnderstood) {
  struct Case {
    const char* value;
    bool understood;
  };
  const Case cases[] = {
      {"name=\"Arial\" size=12 color=$000000FF style=italic,bold", true},
      {"name=\"Arial\" size=12 color=$000000FF", true},
      {"style=underline,strikeout", true},
      {"color=255", true},
      {"name=\"size=x\" size=3 color=0", true},
      {"name=\"Arial\" size=12", false},  // a size at the end is not read
      {"size=x color=red", false},
      {"name=\"Arial\" size=12 color=$000000FF style=fett", false},
      {"name=\"Arial\" size=12 color=$000000FF style=bolditalic", false},
      {"name=\"Open", false},
      {"Arial 12", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(flvalue::FontUnderstood(c.value), c.understood) << c.value;
}

// Whatever value the writer can produce for an entry kind, it reads back: the same object and
// byte for byte the same file, with nothing to report.
TEST_F(FileSet, EveryValueTheWriterWritesComesBack) {
  const auto font = [](const char* name, int32_t size, int32_t color, bool styles) {
    TFontDesc f;
    f.Name = name;
    f.Size = size;
    f.Color = color;
    f.Bold = f.Italic = f.StrikeOut = f.Underline = styles;
    return f;
  };
  struct Case {
    const char* what;
    int32_t number;
    double real;
    int32_t color, x, y;
    const char* text;
    TFontDesc font;
    int mode;
  };
  // The values sit at the edges of each kind. The largest real needs all its 17 digits: rounded to
  // 15 it would be 1.79769313486232E308, which is above the largest double. The texts "MXTHING"
  // and "size=7 color=1" look like a section and like font parts, and must be taken as plain
  // content.
  const Case cases[] = {
      {"past the top-left edge", -1, -2.5, 0, -7, -4, "", font("Segoe UI", 10, 0, false), 0},
      {"the integer extremes", INT32_MIN, 0.1, INT32_MIN, INT32_MIN, INT32_MAX, "a  b",
       font("Noto Sans CJK", 72, INT32_MAX, true), 3},
      {"large and small reals", INT32_MAX, 1e300, -1, 0, 0, "Grüße 中文",
       font("default", 0, TFontDesc::DefaultColor, false), 1},
      {"the smallest reals", 0, -5e-324, 0x00E9DCD1, 1, 2, "  leading blanks",
       font("size=7 color=1", -3, 0x20000000, true), 2},
      {"the largest real", 7, 1.7976931348623157e308, 0x7FFFFFFF, 9000, -9000, "MXTHING",
       font("x", 1, 1, false), 1},
      {"123456789012345", 123, 123456789012345.0, 5, 3, 4, "tab\tinside", font("Mono", 8, 0, true),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_made.clear();
    Thing t;
    t.Number = c.number;
    t.Real = c.real;
    t.Color = c.color;
    t.X = c.x;
    t.Y = c.y;
    t.Text = c.text;
    t.Font = c.font;
    t.Mode = c.mode;
    // Modes 0 and 2 give true, 1 and 3 give false, so both flag values occur in the table.
    t.Flag = c.mode % 2 == 0;
    // The coordinates are used again here so that the indexed entries also meet negative and
    // extreme numbers.
    t.Axis[1] = c.x;
    t.Axis[2] = c.y;
    const std::string text = save(t);
    TLoadReport report;
    TFileLoad::Instance().LoadText(text, nullptr, &report);
    EXPECT_TRUE(report.Empty()) << text << "first problem in line "
                                << (report.Empty() ? 0 : report.Problems[0].Line);
    ASSERT_EQ(g_made.size(), 1u);
    const Thing& r = *g_made[0];
    EXPECT_EQ(r.Number, t.Number);
    // Compared exactly. EXPECT_DOUBLE_EQ would let a difference in the last digits pass, and the
    // round trip must lose nothing.
    EXPECT_EQ(r.Real, t.Real);
    EXPECT_EQ(r.Flag, t.Flag);
    EXPECT_EQ(r.Color, t.Color);
    EXPECT_EQ(r.X, t.X);
    EXPECT_EQ(r.Y, t.Y);
    EXPECT_EQ(r.Text, t.Text);
    EXPECT_EQ(r.Font, t.Font);
    EXPECT_EQ(r.Mode, t.Mode);
    EXPECT_EQ(r.Axis[1], t.Axis[1]);
    EXPECT_EQ(r.Axis[2], t.Axis[2]);
    EXPECT_EQ(save(*g_made[0]), text);
  }
}

// A file the writer produced, edited as a user or a broken copy would: the report names each
// line that was not taken as it stands, and nothing else.
TEST_F(FileSet, LoadReportNamesWhatWasNotTaken) {
  using K = TLoadProblem::TKind;
  // A setter that keeps its field in range, as many instruments do.
  struct Gauge {
    int32_t Percent = 50;
    std::string Secret = "s";
  };
  std::vector<std::unique_ptr<Gauge>> gauges;
  // Declared after gauges because its Creator holds a reference to that vector, and locals are
  // destroyed in reverse order.
  TFLSet gaugeSet("MXGAUGE");
  {
    TFLBuilder<Gauge> b(gaugeSet);
    b.Creator([&gauges] {
      gauges.push_back(std::make_unique<Gauge>());
      return gauges.back().get();
    });
    b.Integer("percent", &Gauge::Percent,
              [](Gauge& g, int32_t v) { g.Percent = std::clamp(v, 0, 100); });
    // Written in a form of its own: "enc" + the text.
    b.String(
         "secret", [](const Gauge& g) { return "enc" + g.Secret; },
         [](Gauge& g, const std::string& v) { g.Secret = v.starts_with("enc") ? v.substr(3) : v; })
        .Plain = [](std::string_view v) {
      // Plain receives the value with its quotes, so they are removed first. It maps "encs" and
      // "s" to the same s, and the report then sees no difference between the two forms.
      std::string s;
      flvalue::ReadString(v, s);
      return s.starts_with("enc") ? s.substr(3) : s;
    };
  }
  Thing t;
  // Differs from the start value 1, so a refused number line shows up as 1 in the report.
  t.Number = 12;
  // Lines 1-11: the first thing; 12-14: a gauge; 15-25: a second thing.
  const std::string base = save(t) + "MXGAUGE\r\npercent 50\r\nsecret \"encs\"\r\n" + save(t);
  ASSERT_NE(base.find("\r\nnumber 12\r\n"), std::string::npos);

  // Lines are counted from 1. A problem that covers a run of lines gives its first and last line,
  // otherwise both are the same.
  struct Expect {
    K kind;
    size_t line, last;
    const char* now;  // "" when not checked
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<Expect> problems;
  };
  // Replaces the first match only, so an edit of a key that both things have changes the first
  // thing and leaves the second as written. A missing search text fails the test instead of
  // silently checking the unedited base.
  const auto edit = [&base](const std::string& from, const std::string& to) {
    std::string s = base;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
  };
  const Case cases[] = {
      {"as written", base, {}},
      {"blank lines, a byte-order mark, a key alone, CR and LF ends",
       "\xEF\xBB\xBF\r\n  \r\n" + edit("text \"start\"\r\n", "text\n\t\r"),
       {}},
      {"half a pair",
       edit("position x=10 y=20", "position x=abc y=70"),
       {{K::Invalid, 6, 6, "x=10 y=20"}}},
      {"not a number", edit("number 12", "number hello"), {{K::Invalid, 2, 2, "1"}}},
      {"too large for 32 bits", edit("number 12", "number 1e400"), {{K::Invalid, 2, 2, "1"}}},
      {"a font not understood", edit("font name=", "font size=x name="), {{K::Invalid, 8, 8, ""}}},
      {"an unknown key",
       edit("real 0,5\r\n", "real 0,5\r\ncolour $00FF00\r\n"),
       {{K::UnknownKey, 4, 4, ""}}},
      {"an unknown section with its lines",
       edit("MXGAUGE\r\n", "MXOTHER\r\nnumber 5\r\n\r\nflag true\r\nMXGAUGE\r\n"),
       {{K::UnknownSection, 12, 15, ""}}},
      {"lines before the first section",
       "garbage\r\nnumber 3\r\n" + base,
       {{K::OutsideSection, 1, 2, ""}}},
      {"clamped by the setter", edit("percent 50", "percent 150"), {{K::NotTaken, 13, 13, "100"}}},
      {"a later line wins",
       edit("number 12\r\n", "number 12\r\nnumber 13\r\n"),
       {{K::NotTaken, 2, 2, "13"}}},
      {"the same value twice", edit("number 12\r\n", "number 12\r\nnumber 12\r\n"), {}},
      {"a sealed value in its other form", edit("secret \"encs\"", "secret \"s\""), {}},
      {"a text the file cannot hold",
       edit("text \"start\"", "text \"a\"b\""),
       {{K::Unstorable, 7, 7, ""}}},
      {"cut inside a line", base.substr(0, base.size() - 14), {{K::CutOff, 24, 24, ""}}},
      {"cut in a CR LF", base.substr(0, base.size() - 1), {{K::CutOff, 25, 25, ""}}},
      {"cut at a line end",
       base.substr(0, base.find("color", base.find("MXGAUGE"))),
       {{K::Incomplete, 15, 15, ""}}},
      // Keys left out in every section: a project written by hand, not a cut one.
      {"written by hand", "MXTHING\r\nnumber 3\r\nMXTHING\r\nnumber 4\r\n", {}},
      {"lines ended by CR alone", "MXTHING\rnumber 3\r", {}},
      {"several at once",
       edit("number 12", "number x") + "MXNONE\r\n",
       {{K::Invalid, 2, 2, "1"}, {K::UnknownSection, 26, 26, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loading adds to both vectors, so objects of the previous case have to go first.
    g_made.clear();
    gauges.clear();
    TLoadReport report;
    TFileLoad::Instance().LoadText(c.text, nullptr, &report);
    // Must stop on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(report.Problems.size(), c.problems.size());
    for (size_t i = 0; i < c.problems.size(); ++i) {
      const TLoadProblem& p = report.Problems[i];
      const Expect& e = c.problems[i];
      EXPECT_EQ(p.Kind, e.kind) << i;
      EXPECT_EQ(p.Line, e.line) << i;
      EXPECT_EQ(p.LastLine, e.last) << i;
      if (*e.now) {
        EXPECT_EQ(p.Now, e.now) << i;
      }
    }
  }
  // What the report says stayed, stayed: the good half of a pair is not taken alone, and a
  // line cut short is not read.
  g_made.clear();
  TFileLoad::Instance().LoadText(edit("position x=10 y=20", "position x=abc y=70"));
  ASSERT_FALSE(g_made.empty());
  EXPECT_EQ(g_made[0]->Y, 20);
  g_made.clear();
  // The first line ends in CR LF and the second has no end, so "number 12" might be the start of a
  // longer number and is not taken.
  TFileLoad::Instance().LoadText("MXTHING\r\nnumber 12");
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0]->Number, 1);
}

TEST(FileValue, LooksLikeProject) {
  // A registry of its own keeps these two kinds out of the shared one. It is declared before them
  // so that it outlives them.
  TFLRegistry kinds;
  const TFLSet general("MXGENERAL", kinds), sheet("MXSHEET", kinds);
  struct Case {
    std::string content;
    bool project;
  };
  // Lines are searched for the first known marker. Ordinary text before it is accepted, even with
  // bytes that are not UTF-8, but control characters other than tab and line ends rule the content
  // out; after the marker they no longer matter. Contents with zero bytes give their length, since
  // a C string would end at the first zero. The literal is split after \xFC because the f that
  // follows would be read as a third hex digit.
  const Case cases[] = {
      {"MXGENERAL\r\nversion \"V1.1\"\r\n", true},
      {"\r\n \t\r\n\nMXSHEET", true},
      {"\xEF\xBB\xBFMXGENERAL\r\n", true},
      // Text before the first section: the loader reports it.
      {"; my rig, edited 2027-01-03\r\nMXGENERAL\r\n", true},
      {"number 5\nMein Projekt\n\tPr\xFC"
       "fstand\nMXSTRANGE\nMXSHEET\n",
       true},
      // Damage after the first section is reported too.
      {std::string("MXGENERAL\r\n\0\0\0\x01", 15), true},
      // No section of a known kind.
      {"MXANYTHING\r\nMXGENERA\r\n", false},
      {"Einkaufsliste\r\nMilch\r\nMehl\r\n", false},
      {"", false},
      {"\r\n\r\n", false},
      // Binary before it.
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\nMXGENERAL\n", 27), false},
      {std::string("\0MXGENERAL", 10), false},
      {"M\x1b[0m\nMXSHEET\n", false},
      {"note\x7f\nMXSHEET\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeProject(c.content, kinds), c.project) << c.content;
}

TEST(ProgressSteps, StepsReachHundred) {
  struct Recorder : ILoadSaveProgress {
    std::vector<int> seen;
    void SetProgress(int p) override { seen.push_back(p); }
  } ui;
  TProgressSteps steps(ui);
  // StartSteps reports a value itself: it gives 26, and the three Step calls give 51, 76 and 100.
  // Four steps therefore need only three calls of Step.
  steps.StartSteps(4);
  steps.Step();
  steps.Step();
  steps.Step();
  EXPECT_EQ(ui.seen, (std::vector<int>{26, 51, 76, 100}));
  steps.StartSteps(0);  // at least one step
  EXPECT_EQ(ui.seen.back(), 100);
}

// ---------------------------------------------------------------------------------------
// Saving and loading files

struct SheetText : IProjectContent {
  std::string text = "MXSHEET\r\nname \"Blatt 1\"\r\n";
  // Runs in the middle of a save, before the text is added, so a test can call the loader again
  // while it is busy.
  std::function<void()> during;
  void SaveSheets(TFLWriter& out, TProgressSteps&) override {
    if (during) during();
    // Appends directly to the buffer, bypassing WriteLine, so the file must hold exactly these
    // bytes.
    out.Text() += text;
  }
};

class ProjectFile : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The loader keeps a plain pointer to this member, so TearDown has to take it back before the
    // fixture is destroyed.
    TFileLoad::Instance().SetContent(&m_content);
    TFileLoad::Instance().ProjectFile = path("p.telo");
  }
  void TearDown() override {
    TFileLoad::Instance().SetContent(nullptr);
    TFileLoad::Instance().ProjectFile.clear();
  }
  std::string path(const char* name) {
    return QDir(m_dir.path()).filePath(QString::fromUtf8(name)).toStdString();
  }
  // Returns a marker text for a file that cannot be opened, so a missing file is not mistaken for
  // an empty one.
  static std::string read(const std::string& file) {
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }
  // Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, and the
  // calling test goes on.
  static void write(const std::string& file, const std::string& text) {
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }

  QTemporaryDir m_dir;
  SheetText m_content;
};

TEST_F(ProjectFile, SaveWritesTheWholeFileAndReplacesTheOld) {
  write(TFileLoad::Instance().ProjectFile, "old contents");
  // Starts as the opposite of the expected result, so SaveProject has to set it.
  bool ok = false;
  TFileLoad::Instance().SaveProject(ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read(TFileLoad::Instance().ProjectFile), m_content.text);
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(ProjectFile, FailedSaveKeepsTheOldFile) {
  const std::string old = "MXGENERAL\r\nversion \"V1.1\"\r\n";
  write(TFileLoad::Instance().ProjectFile, old);
  // 256 KiB is well above the 64 KiB limit set below, so the write must fail partway.
  m_content.text.assign(256 * 1024, 'x');
  // The disk fills up in the middle of the save.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  // With SIGXFSZ ignored, writing past the limit returns an error instead of ending the process.
  // The old limits are kept so they can be put back.
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. Raising it again later needs no privileges as long as the hard
  // limit is unchanged.
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  bool ok = true;
  TFileLoad::Instance().SaveProject(ok);
  // Restored before the checks, since the limit holds for the whole process and would also affect
  // files written later.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(read(TFileLoad::Instance().ProjectFile), old);
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 1);
  // The flag must be cleared after a failure too, because a save is not started while another one
  // is marked as running.
  EXPECT_FALSE(TFileLoad::Instance().Saving());
}

TEST_F(ProjectFile, SaveIntoAMissingFolderFails) {
  TFileLoad::Instance().ProjectFile = path("no/such/folder/p.telo");
  bool ok = true;
  TFileLoad::Instance().SaveProject(ok);
  EXPECT_FALSE(ok);
  // An empty file name must fail as well, and ok is set to true again so that the second call has
  // to change it.
  TFileLoad::Instance().ProjectFile.clear();
  ok = true;
  TFileLoad::Instance().SaveProject(ok);
  EXPECT_FALSE(ok);
}

TEST_F(ProjectFile, LoadFailsWhenTheFileCannotBeReadOrIsNoProject) {
  struct Case {
    std::string file;
    bool ok;
  };
  // Registers the marker so that the loader can recognise the contents below as a project. It
  // needs no entries for that.
  const TFLSet kind("MXGENERAL");
  // The length is given because the content starts with a zero byte. The marker is present, but
  // the binary bytes before it make the file no project.
  write(path("garbage.telo"), std::string("\0\xff\x01MX\r\rMXGENERAL", 16));
  write(path("text.telo"), "Notizen\r\nMXNOTHING\r\n");
  // A project however damaged is read: what it holds is reported, not refused.
  write(path("damaged.telo"), std::string("\r\nMXGENERAL\r\n\0\xff\x01MX\r\rM", 17));
  write(path("commented.telo"), "; my rig, edited 2027-01-03\r\nMXGENERAL\r\n");
  // The fourth case names the folder itself, which exists but cannot be read as a file.
  const Case cases[] = {{"", false},
                        {"   ", false},
                        {path("missing.telo"), false},
                        {m_dir.path().toStdString(), false},
                        {path("garbage.telo"), false},
                        {path("text.telo"), false},
                        {path("damaged.telo"), true},
                        {path("commented.telo"), true}};
  for (const Case& c : cases) {
    TFileLoad::Instance().ProjectFile = c.file;
    bool ok = !c.ok;
    TFileLoad::Instance().LoadProject(ok);
    EXPECT_EQ(ok, c.ok) << c.file;
    // Checked after failures as well as successes: a flag left on would make the loader look busy
    // to later calls.
    EXPECT_FALSE(TFileLoad::Instance().Loading());
  }
}

TEST_F(ProjectFile, NoSaveWhileSaving) {
  bool innerOk = true;
  bool innerRan = false;
  // Called from SaveSheets, so the outer SaveProject is still running when the two inner calls are
  // made.
  m_content.during = [&] {
    // A file name of its own makes an inner save visible: if it ran, other.telo would exist
    // afterwards.
    TFileLoad::Instance().ProjectFile = path("other.telo");
    innerOk = true;
    TFileLoad::Instance().SaveProject(innerOk);
    // other.telo does not exist, so a load that really ran would set innerOk to false. That it
    // stays true shows the call returned without touching it.
    TFileLoad::Instance().LoadProject(innerOk);
    TFileLoad::Instance().ProjectFile = path("p.telo");
    // Without this flag the test would also pass if the hook had never been called.
    innerRan = true;
  };
  bool ok = false;
  TFileLoad::Instance().SaveProject(ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(innerRan);
  EXPECT_TRUE(innerOk);  // untouched
  EXPECT_EQ(read(path("other.telo")), "<missing>");
}

}  // namespace
