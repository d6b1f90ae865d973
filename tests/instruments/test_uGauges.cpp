#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <thread>

#include "InstrumentFixture.h"
#include "UCalculate.h"
#include "uFileLoader.h"
#include "uGaugeRules.h"
#include "uMXAnalogDisp.h"
#include "uMXBargraph.h"
#include "uMXBeep.h"
#include "uMXBlinkLED.h"
#include "uMXMultiLED.h"
#include "uMXNumericDisp.h"
#include "uMXPicture.h"
#include "uMXRemoteLabel.h"
#include "uMXled.h"
#include "uValueText.h"

#include <QTest>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string sectionText(TMXElement* e) {
  TFLWriter w;
  e->MXFileLoadSet->SaveSet(TFLRef(e), w);
  return w.Text();
}

template <class T>
T* loadOne(const std::string& section) {
  ResetSheets();
  TFileLoad::Instance().LoadText(section);
  if (CurrSheet->ElementList.empty()) return nullptr;
  return dynamic_cast<T*>(CurrSheet->ElementList.front());
}

// ---------------------------------------------------------------------------------------
// Rules

TEST(GaugeRules, ColorIndexByValue) {
  struct Case {
    double v;
    int n;
    int index;
  } cases[] =
      {
          {0, 1, 0},    {0.0000005, 1, 0}, {0.000002, 1, 1},  {5, 1, 1},        {1000, 1, 1},
          {0.5, 3, 1},  {1, 3, 1},         {1.0000005, 3, 1}, {1.000002, 3, 2}, {1.2, 3, 2},
          {2.5, 3, 3},  {7, 3, 3},         {-3, 3, 0},        {-kInf, 3, 0},    {kInf, 3, 3},
          {kNaN, 3, 0},  // an undefined result lights nothing
          {10, 10, 10}, {9.5, 10, 10},     {8.5, 10, 9},
      };
  for (const Case& c : cases)
    EXPECT_EQ(ColorIndexOf(c.v, c.n), c.index) << "v=" << c.v << " n=" << c.n;
}

TEST(GaugeRules, ScaleFractionAndQuantise) {
  struct Case {
    double x, lo, hi, f;
  } cases[] = {
      {50, 0, 100, 0.5},
      {-5, 0, 100, 0},
      {200, 0, 100, 1},
      {75, 100, 0, 0.25},
      {5, 5, 5, 0},  // zero span: the low end
      {kNaN, 0, 100, 0},
      {kInf, 0, 100, 1},
      {-kInf, 0, 100, 0},
      {kInf, 100, 0, 0},
      {0, -kInf, kInf, 0},
      {1, 0, kNaN, 0},
      {0, -1e308, 1e308, 0.5},
      {1e308, -1e308, 1e308, 1},
      {1.5e-300, 1e-300, 2e-300, 0.5},  // tiny range
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ScaleFraction(c.x, c.lo, c.hi), c.f, 1e-12)
        << c.x << " in " << c.lo << ".." << c.hi;
  EXPECT_DOUBLE_EQ(QuantiseFraction(0.52, 20), 0.5);
  EXPECT_DOUBLE_EQ(QuantiseFraction(0.53, 20), 0.55);
  EXPECT_DOUBLE_EQ(QuantiseFraction(1.7, 4), 1.0);
  EXPECT_DOUBLE_EQ(QuantiseFraction(-1, 4), 0.0);
  EXPECT_DOUBLE_EQ(QuantiseFraction(0.3, 0), 0.3);  // no steps: no quantisation
  EXPECT_DOUBLE_EQ(QuantiseFraction(kNaN, 5), 0.0);
}

TEST(GaugeRules, ColorsMixAndDarken) {
  EXPECT_EQ(DarkenColor(0x00FF00, 0.1), 0x001900);
  EXPECT_EQ(DarkenColor(0x0000FF, 0.1), 0x000019);
  EXPECT_EQ(DarkenColor(0x11BCEE, 0.4), 0x064B5F);
  EXPECT_EQ(MixColor(0x0000FF, 0xFFFFFF, 0.4), 0x9999FF);
  EXPECT_EQ(MixColor(0x0000FF, 0x000000, 2.0), 0x0000FF);  // weight clamped
}

TEST(GaugeRules, ScaleTicksAndLabels) {
  const TScaleTicks t = ScaleTicks(188, 4, 5);
  EXPECT_EQ(t.Low, 23);
  EXPECT_EQ(t.High, 164);
  ASSERT_EQ(t.Main.size(), 5u);
  EXPECT_EQ(t.Sub.size(), 16u);
  // Degenerate inputs still give a drawable scale.
  for (int len : {0, 1, 7, 100000})
    for (int div : {-3, 0, 1, 1000000}) {
      const TScaleTicks x = ScaleTicks(len, div, div);
      ASSERT_GE(x.Main.size(), 2u);
      EXPECT_LE(x.Main.size(), static_cast<size_t>(std::max(len, 1)) + 2);
    }
  auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
  // Wide enough: every label shows.
  auto wide = PlaceScaleLabels(20, 400, 4, 0, 100, 0, false, false, width);
  ASSERT_EQ(wide.size(), 5u);
  for (const auto& l : wide) EXPECT_TRUE(l.Visible);
  EXPECT_EQ(wide[2].Text, "50");
  EXPECT_EQ(wide[4].Pos, 420);
  // Narrow with many divisions: overlapping ones stay hidden; the end value still shows.
  auto narrow = PlaceScaleLabels(0, 100, 20, 0, 1000, 0, false, false, width);
  EXPECT_TRUE(narrow.front().Visible);
  EXPECT_TRUE(narrow.back().Visible);
  EXPECT_EQ(narrow.back().Text, "1000");
  int shown = 0;
  for (const auto& l : narrow) shown += l.Visible;
  EXPECT_LT(shown, 10);
  // NaN and infinite ends give texts, not a crash.
  auto odd = PlaceScaleLabels(0, 100, 4, kNaN, kInf, 2, false, false, width);
  EXPECT_EQ(odd.size(), 5u);
}

TEST(GaugeRules, LedBarBits) {
  struct Case {
    double v;
    uint32_t bits;
  } cases[] = {
      {5, 5u},
      {2.5, 2u},
      {3.5, 4u},
      {-7, 0u},
      {300, 300u},
      {-0.4, 0u},
      {kNaN, 0u},
      {kInf, 0xFFFFFFFFu},
      {-kInf, 0u},
      {4294967295.0, 0xFFFFFFFFu},
      {4294967296.0 + 5, 5u},  // the low 32 bits
      {2147483648.0, 0x80000000u},
  };
  for (const Case& c : cases) EXPECT_EQ(LedBarValue(c.v), c.bits) << c.v;
}

// ---------------------------------------------------------------------------------------
// LED

class Led : public InstrumentTest {};

TEST_F(Led, ValueSelectsTheLampColor) {
  auto* led = new TMXled;
  EXPECT_EQ(led->size(), QSize(50, 50));
  EXPECT_EQ(led->GetBckGndColor(), 0x001122);
  led->SetColorCount(3);
  led->SetSource("#2");
  TDynaFunctionManager::Compile();
  ASSERT_TRUE(led->InputValid);
  feed("#2F1,2;");
  EXPECT_EQ(led->GetBckGndColor(), 0x001122);  // not before the refresh
  m_terminal->SlowTick();
  EXPECT_EQ(led->GetBckGndColor(), 0x0000FF);
  // A colour edited while shown: the lamp follows at the next refresh.
  led->SetLedColor(0x00123456, 2);
  m_terminal->SlowTick();
  EXPECT_EQ(led->GetBckGndColor(), 0x00123456);
  feed("#2F-3;");
  m_terminal->SlowTick();
  EXPECT_EQ(led->GetBckGndColor(), 0x001122);
  led->SetValue(kNaN);
  led->UpdateDisplay();
  EXPECT_EQ(led->ShownIndex(), 0);
  led->SetValue(2);
  led->ResetValue();
  EXPECT_EQ(led->GetBckGndColor(), 0x001122);
}

TEST_F(Led, ColorKeysWrittenWhileInUse) {
  auto* led = new TMXled;
  led->SetColorCount(3);
  led->SetLedColor(0x00ABCDEF, 3);
  const std::string s = sectionText(led);
  EXPECT_NE(s.find("colorQty 3\r\nledOff $00001122\r\nledColor1 $0007F113\r\nledColor2 "
                   "$000000FF\r\nledColor3 $00ABCDEF\r\nfont "),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("ledColor4"), std::string::npos);
  // Another LED with all ten in use writes all ten from the same class entries.
  auto* all = new TMXled;
  all->SetColorCount(10);
  EXPECT_NE(sectionText(all).find("ledColor10 $00F5F5F5"), std::string::npos);
  EXPECT_EQ(sectionText(led).find("ledColor4"), std::string::npos);

  // Clamps on load; unwritten colours keep their defaults.
  auto* low = loadOne<TMXled>("MXLED\r\ncolorQty 0\r\nledColor5 $00000001\r\n");
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->ColorCount, 1);
  EXPECT_EQ(low->LedColors[5], 1);  // read even while not in use
  EXPECT_EQ(low->LedColors[4], TMXled::DefaultColors[4]);
  auto* high = loadOne<TMXled>("MXLED\r\ncolorQty 12\r\n");
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(high->ColorCount, 10);
}

TEST_F(Led, PageRowsFollowTheColorCount) {
  auto* led = new TMXled;
  const TListingDesc* page = led->GetListing();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Rows.size(), 28u);  // with "max. Alter"
  EXPECT_EQ(page->Rows[9].Caption, "Nachtfarbe (=0)");
  const TListingRow& c3 = page->Rows[12];
  EXPECT_EQ(c3.Caption, "LeuchtFarbe (=3)");
  ASSERT_TRUE(c3.Indexed);
  ASSERT_TRUE(c3.Visible);
  EXPECT_FALSE(c3.Visible(*led));
  EXPECT_FALSE(page->Rows[10].Visible);  // colour 1 always shows
  page->Rows[8].Values[0].Set(*led, int32_t{3}, 0);
  EXPECT_TRUE(c3.Visible(*led));
  c3.Values[0].Set(*led, int32_t{0x00010203}, c3.Index);
  EXPECT_EQ(led->LedColors[3], 0x00010203);
  EXPECT_EQ(std::get<int32_t>(c3.Values[0].Get(*led, c3.Index)), 0x00010203);
  led->SetDenom("Pumpe");
  led->SetSource("#4");
  led->SetShowDenom(true);
  led->SetShowSource(true);
  EXPECT_EQ(led->NameLabel->text(), QStringLiteral("Pumpe=#4"));
  led->SetShowDenom(false);
  EXPECT_EQ(led->NameLabel->text(), QStringLiteral("=#4"));
}

// ---------------------------------------------------------------------------------------
// Bar graph

// Commands the terminal queued for sending, in order.
std::vector<std::string> queued(TTerminal& t) {
  std::vector<std::string> sent;
  if (!t.TransmitBuffer.SwapHalves()) return sent;
  int channel = 0;
  std::string text;
  while (t.TransmitBuffer.ReadNext(channel, text)) sent.push_back(text);
  return sent;
}

// A colour no gauge draws: what is left of it was not painted.
const QColor kUnpainted(1, 2, 3);

int pixelsOf(const QImage& img, const QColor& c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}

QImage render(const TBargraph* b) {
  QImage img(b->size(), QImage::Format_RGB32);
  img.fill(kUnpainted);
  QPainter p(&img);
  b->Paint(p);
  return img;
}

class Bargraph : public InstrumentTest {};

TEST_F(Bargraph, DefaultBarGrowsUpwards) {
  auto* g = new TMXBargraph;
  EXPECT_EQ(g->size(), QSize(50, 100));
  EXPECT_EQ(g->GetBckGndColor(), 0x00A6A6A6);
  EXPECT_EQ(g->Bar->geometry(), QRect(6, 6, 38, 88));
  const QImage img = render(g->Bar);
  // The run 5..83 holds 10 segments and 9 gaps of 2: 6 px each.
  const int x = 19;
  EXPECT_EQ(img.pixelColor(x, 5), ColorFromValue(0xE9E9E9));   // top segment: dark
  EXPECT_EQ(img.pixelColor(x, 10), ColorFromValue(0xE9E9E9));  // 6 px tall
  EXPECT_EQ(img.pixelColor(x, 11), ColorFromValue(0x707070));  // then the gap
  EXPECT_EQ(img.pixelColor(x, 82), ColorFromValue(0x0080FF));  // bottom segment: lit
  // An uneven run: the first segments from the top are one pixel taller.
  g->SetSizeH(103);
  const QImage odd = render(g->Bar);
  EXPECT_EQ(odd.pixelColor(x, 11), ColorFromValue(0xE9E9E9));
  EXPECT_EQ(odd.pixelColor(x, 12), ColorFromValue(0x707070));
  g->SetSizeH(100);
  const QImage img2 = render(g->Bar);
  ASSERT_EQ(img2, img);
  // The lit run starts halfway: five lit, five dark.
  int litSegments = 0;
  bool inLit = false;
  for (int y = 0; y < img.height(); ++y) {
    const bool l = img.pixelColor(x, y) == ColorFromValue(0x0080FF);
    if (l && !inLit) ++litSegments;
    inLit = l;
  }
  EXPECT_EQ(litSegments, 5);
}

// The glow of a run: its start cap and its halo mix with the colours they find (the other run,
// or that run's glow), the start cap's corners and the end cap's ends are drawn, and the end
// cap takes the colours mixed with the background.
TEST_F(Bargraph, GlowMixesWithWhatItFindsAndDrawsCornersAndEnds) {
  auto* g = new TMXBargraph;
  TBargraph* b = g->Bar;
  const int32_t L = b->LightColor, D = b->DarkColor, B = b->BackColor;
  const auto c = [](int32_t v) { return ColorFromValue(v); };
  const int x = 19, a0 = b->MarginX, a1 = b->width() - b->MarginX;
  // The lit run, found by its colour down the middle column: first and last row.
  const auto litRows = [&](const QImage& img) {
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
      if (img.pixelColor(x, y) == c(L)) {
        if (first < 0) first = y;
        last = y;
      }
    return std::pair{first, last};
  };

  // No gaps, only the lit run glows: its start cap lies on the last dark segment.
  b->StepGap = 0;
  b->GlowLight = true;
  b->GlowDark = false;
  QImage img = b->Render();
  auto [first, last] = litRows(img);
  ASSERT_GT(first, 2);
  EXPECT_EQ(img.pixelColor(x, first - 1), c(MixColor(L, D, 0.5)));
  EXPECT_EQ(img.pixelColor(x, first - 2), c(MixColor(L, D, 0.2)));
  EXPECT_EQ(img.pixelColor(a0 - 1, first - 1), c(MixColor(L, B, 0.2)));  // the cap's corners
  EXPECT_EQ(img.pixelColor(a1, first - 1), c(MixColor(L, B, 0.2)));
  EXPECT_EQ(img.pixelColor(x, last + 1), c(MixColor(L, B, 0.5)));  // the end cap
  EXPECT_EQ(img.pixelColor(x, last + 2), c(MixColor(L, B, 0.2)));
  EXPECT_EQ(img.pixelColor(a0 - 1, last + 1), c(MixColor(L, B, 0.2)));  // and its ends
  EXPECT_EQ(img.pixelColor(a1, last + 1), c(MixColor(L, B, 0.2)));
  EXPECT_EQ(img.pixelColor(a0 - 1, (first + last) / 2), c(MixColor(L, B, 0.5)));  // halo side

  // Gaps of 2 and both runs glowing: the lit run's start cap and the halo of its first segment
  // lie on the dark run's end cap.
  b->StepGap = 2;
  b->GlowDark = true;
  img = b->Render();
  std::tie(first, last) = litRows(img);
  ASSERT_GT(first, 2);
  const int32_t darkEnd50 = MixColor(D, B, 0.5), darkEnd20 = MixColor(D, B, 0.2);
  EXPECT_EQ(img.pixelColor(x, first - 2), c(MixColor(L, darkEnd50, 0.2)));
  EXPECT_EQ(img.pixelColor(x, first - 1), c(MixColor(L, MixColor(L, darkEnd20, 0.5), 0.5)));
}

TEST_F(Bargraph, OddSettingsStillPaint) {
  auto* g = new TMXBargraph;
  const QColor light = ColorFromValue(0x0080FF), dark = ColorFromValue(0xE9E9E9);
  struct Case {
    int steps, gap, mx, my;
    double fraction;
    bool lit, unlit;  // lit and unlit segments show
  } cases[] = {{0, 2, 5, 5, 0.5, false, true},      {-4, 2, 5, 5, 1, true, false},
               {1000000, 0, 5, 5, 0.3, true, true}, {10, 50, 5, 5, 0.5, false, false},
               {10, 2, 200, 200, 1, false, false},  {3, -5, -5, -5, 0.7, true, true},
               {10, 2, 5, 5, 0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.steps << " steps, gap " << c.gap << ", margins " << c.mx
                                    << "/" << c.my << ", fraction " << c.fraction);
    g->Bar->StepCount = c.steps;
    g->Bar->StepGap = c.gap;
    g->Bar->MarginX = c.mx;
    g->Bar->MarginY = c.my;
    g->Bar->SetFraction(c.fraction);
    const QImage img = render(g->Bar);
    EXPECT_EQ(pixelsOf(img, kUnpainted), 0);  // the whole face is painted
    EXPECT_EQ(pixelsOf(img, light) > 0, c.lit);
    EXPECT_EQ(pixelsOf(img, dark) > 0, c.unlit);
  }
  // Values the range cannot place: NaN, infinities, a zero span.
  for (double v : {kNaN, kInf, -kInf, 1e308}) {
    g->SetValue(v);
    g->UpdateDisplay();
    EXPECT_GE(g->Bar->Fraction, 0.0);
    EXPECT_LE(g->Bar->Fraction, 1.0);
  }
  g->SetMaxScale(0);
  g->SetValue(5);
  g->UpdateDisplay();
  EXPECT_EQ(g->Bar->Fraction, 0.0);
}

TEST_F(Bargraph, ModesAndOrientation) {
  auto* g = new TMXBargraph;
  g->SetSource("#3");
  TDynaFunctionManager::Compile();
  feed("#3F80;");
  m_terminal->SlowTick();
  EXPECT_DOUBLE_EQ(g->Bar->Fraction, 0.8);
  g->SetMode(1);  // output only: input numbers are ignored
  feed("#3F10;");
  m_terminal->SlowTick();
  EXPECT_DOUBLE_EQ(g->Bar->Fraction, 0.8);

  g->SetVertical(false);
  EXPECT_EQ(g->size(), QSize(100, 50));
  EXPECT_EQ(g->Bar->geometry(), QRect(6, 6, 88, 38));
  g->SetVertical(true);
  EXPECT_EQ(g->size(), QSize(50, 100));
  // Caption and marks take room by growing the instrument, not by shrinking the bar.
  g->SetDenom("Tank");
  g->SetShowName(true);
  EXPECT_EQ(g->height(), 100 + g->CaptionHeight + 5);
  EXPECT_EQ(g->Bar->size(), QSize(38, 88));
  // A quarter turn with the caption shown keeps the bar, turned.
  g->SetVertical(false);
  EXPECT_EQ(g->Bar->size(), QSize(88, 38));
  g->SetVertical(true);
  EXPECT_EQ(g->Bar->size(), QSize(38, 88));
  g->SetShowSource(true);  // a second caption part takes no more room
  EXPECT_EQ(g->Bar->size(), QSize(38, 88));
  g->SetShowName(false);
  g->SetShowSource(false);
  EXPECT_EQ(g->size(), QSize(50, 100));
  g->SetShowMarks(true);
  EXPECT_EQ(g->width(), 50 + g->MarkWidth);
  EXPECT_EQ(g->Bar->width(), 38);
  EXPECT_TRUE(g->MinMark->isVisibleTo(g));
  EXPECT_EQ(g->MinMark->text(), QStringLiteral("0"));
  EXPECT_EQ(g->MaxMark->text(), QStringLiteral("100"));
}

TEST_F(Bargraph, DraggingSendsQuantisedValues) {
  auto* g = new TMXBargraph;
  g->SetOutSource("#7");
  g->Bar->StepCount = 4;
  g->ShowAnim = false;
  TDynaFunctionManager::Compile();
  ASSERT_TRUE(g->OutElement->InputValid);
  m_terminal->Connected = true;
  // The run is 5..83 from the bottom (y 83 is 0, y 5 is 1).
  auto drag = [&](int pressY, int releaseX, int releaseY) {
    QTest::mousePress(g->Bar, Qt::LeftButton, {}, QPoint(19, pressY));
    QTest::mouseRelease(g->Bar, Qt::LeftButton, {}, QPoint(releaseX, releaseY));
  };
  drag(83, 19, 40);   // 43 / 78 = 0.55 -> 0.5
  drag(83, 19, 0);    // above the end: 1
  drag(83, 19, 80);   // 0.04 -> 0
  drag(40, 200, 40);  // let go beside the bar: back to the value held, nothing sent
  EXPECT_EQ(queued(*m_terminal), (std::vector<std::string>{"#7F50;", "#7F100;", "#7F0;"}));
  EXPECT_DOUBLE_EQ(g->Bar->Fraction, 0.0);
  EXPECT_DOUBLE_EQ(g->GetValue(), 0.0);
  // Mode "in": the mouse does nothing.
  g->SetMode(0);
  drag(83, 19, 40);
  EXPECT_TRUE(queued(*m_terminal).empty());
}

TEST_F(Bargraph, SectionKeysAndPage) {
  auto* g = new TMXBargraph;
  g->SetOutSource("#9");
  const std::string s = sectionText(g);
  EXPECT_EQ(s,
            "MXBarGraph\r\ndisabled false\r\ndenom \"\"\r\ninSource \"\"\r\noutSource \"#9\"\r\n"
            "unit \"\"\r\nshowName false\r\nshowSource false\r\nshowUnit false\r\nmode inOut\r\n"
            "orientation vert\r\nshowMarks false\r\nposition x=0 y=0\r\nsize x=50 y=100\r\n"
            "minScale 0\r\nmaxScale 100\r\nstepQty 10\r\nstepClearance 2\r\nclearance x=5 y=5\r\n"
            "effectA true\r\neffectB false\r\nbckGndColor $00A6A6A6\r\nscaleBckGndColor "
            "$00707070\r\nlightColor $000080FF\r\ndarkColor $00E9E9E9\r\nframeColor $00C0C0C0\r\n"
            "framewidth 6\r\nshowAnim true\r\n");
  const TListingDesc* page = g->GetListing();
  ASSERT_EQ(page->Rows.size(), 36u);  // with "max. Alter"
  EXPECT_EQ(page->Rows[34].Height, 140);
  g->SetMode(0);
  EXPECT_TRUE(page->Rows[3].Visible(*g));
  EXPECT_FALSE(page->Rows[4].Visible(*g));
  g->SetMode(1);
  EXPECT_FALSE(page->Rows[3].Visible(*g));
  EXPECT_TRUE(page->Rows[4].Visible(*g));
  // Compile state by mode: an empty output in mode "out" is silver.
  g->SetOutSource("");
  TDynaFunctionManager::Compile();
  g->ShowCompileState();
  EXPECT_EQ(g->FrameShape->PenColor, 0x00C0C0C0);
}

// ---------------------------------------------------------------------------------------
// Analog display and slider

QImage renderScale(const TAnalogDisp* a) {
  QImage img(a->size(), QImage::Format_RGB32);
  img.fill(kUnpainted);
  QPainter p(&img);
  a->Paint(p);
  return img;
}

// The column (horizontal scale) or row (vertical) where the needle's red shows, or -1.
int needleAt(const QImage& img, bool vertical) {
  const QColor red(255, 0, 0);
  const int across = vertical ? img.width() / 2 : img.height() / 2;
  const int along = vertical ? img.height() : img.width();
  for (int i = 0; i < along; ++i)
    if ((vertical ? img.pixelColor(across, i) : img.pixelColor(i, across)) == red) return i;
  return -1;
}

class AnalogDisp : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    m_saved = PlatformDecimalSeparator();
    SetPlatformDecimalSeparator(',');
  }
  void TearDown() override {
    SetPlatformDecimalSeparator(m_saved);
    InstrumentTest::TearDown();
  }
  char m_saved = '.';
};

TEST_F(AnalogDisp, NeedleFollowsTheInput) {
  auto* a = new TMXAnalogDisp;
  EXPECT_EQ(a->size(), QSize(200, 40));
  EXPECT_EQ(a->GetBckGndColor(), 0x00F0F0F0);
  EXPECT_EQ(a->Scale->geometry(), QRect(6, 6, 188, 28));
  EXPECT_EQ(a->Scale->LowEnd, 23);
  EXPECT_EQ(a->Scale->HighEnd, 164);
  EXPECT_EQ(a->Scale->Needle, 0.0);
  a->SetSource("#5");
  TDynaFunctionManager::Compile();
  feed("#5F50;");
  m_terminal->SlowTick();
  EXPECT_DOUBLE_EQ(a->Scale->Needle, 0.5);
  const QImage img = renderScale(a->Scale);
  // The needle at 23 + round(141 * 0.5) = 93, over the middle main tick: red sides, a centre
  // of red mixed with the black tick below it.
  EXPECT_EQ(img.pixelColor(92, 14), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(94, 14), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(93, 14), ColorFromValue(MixColor(0x0000FF, 0x000000, 0.4)));
  // Main ticks (3 px) at 23 and 164, sub ticks between.
  EXPECT_EQ(img.pixelColor(23, 14), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(164, 14), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(23, 2), QColor(255, 255, 255));
  // Values outside the range stop at the ends; the number text still shows the value.
  a->SetShowFlag(&TMXAnalogDisp::ShowNumeric, true);
  feed("#5F250,5;");
  m_terminal->SlowTick();
  EXPECT_DOUBLE_EQ(a->Scale->Needle, 1.0);
  EXPECT_EQ(a->InNumeric->text(), QStringLiteral("250,5"));
  a->ResetValue();
  EXPECT_EQ(a->Scale->Needle, 0.0);
}

// The needle's centre mixes the needle colour with what the scale shows below it at half
// its thickness: a main tick, a sub tick or the background.
TEST_F(AnalogDisp, NeedleCentreMixesWithWhatLiesBelowIt) {
  constexpr int32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF;
  struct Case {
    const char* what;
    bool vertical;
    int offset;  // round(141 * needle) pixels from the low end
    int32_t scale, back;
    int32_t below;
  };
  const Case cases[] = {
      {"default marks: dark red, not pink", false, 0, 0x000000, white, 0x000000},
      {"on a main tick", false, 0, green, white, green},
      {"on a sub tick", false, 7, green, blue, green},
      {"between ticks", false, 3, green, blue, blue},
      {"vertical, on a main tick", true, 0, green, blue, green},
      {"vertical, between ticks", true, 3, green, blue, blue},
  };
  for (const Case& c : cases) {
    auto* a = new TMXAnalogDisp;
    if (c.vertical) a->SetVertical(true);
    TAnalogDisp* s = a->Scale;
    s->ScaleColor = c.scale;
    s->BackColor = c.back;
    s->SetNeedle(static_cast<double>(c.offset) / (s->HighEnd - s->LowEnd));
    const QImage img = s->Render();
    const int along = c.vertical ? s->HighEnd - c.offset : s->LowEnd + c.offset;
    const QPoint centre = c.vertical ? QPoint(s->width() / 2, along) : QPoint(along, 14);
    EXPECT_EQ(img.pixelColor(centre), ColorFromValue(MixColor(red, c.below, 0.4))) << c.what;
    delete a;
  }
}

TEST_F(AnalogDisp, OddRangesAndValuesDrawWithoutACrash) {
  auto* a = new TMXAnalogDisp;
  a->SetMode(2);
  a->SetShowFlag(&TMXAnalogDisp::ShowNumeric, true);
  a->SetScaleLabeling(true);
  struct Case {
    double lo, hi, v, needle;
    const char* number;
  } cases[] = {
      {100, 0, 25, 0.75, "25"},         // min above max: the scale runs backwards
      {5, 5, 5, 0, "5"},                // zero span: the low end
      {-1e300, 1e300, 0, 0.5, "0"},     // huge range
      {0, 1e-12, 5e-13, 0.5, "5E-13"},  // tiny range
      {0, 100, kNaN, 0, "NAN"},
      {0, 100, kInf, 1, "INF"},
      {0, 100, -kInf, 0, "-INF"},
      {kNaN, 100, 5, 0, "5"},
      {0, kInf, 5, 0, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " v=" << c.v);
    a->SetMinScale(c.lo);
    a->SetMaxScale(c.hi);
    a->SetValue(c.v);
    a->UpdateDisplay();
    EXPECT_NEAR(a->Scale->Needle, c.needle, 1e-9);
    EXPECT_EQ(a->InNumeric->text().toStdString(), c.number);
    // The needle is drawn where its fraction puts it on the run 23..164 (halves to even), its
    // red sides two pixels wide; the slider's knob is moved off it.
    a->Scale->SetSlider(c.needle < 0.5 ? 1 : 0);
    const QImage img = renderScale(a->Scale);
    EXPECT_EQ(pixelsOf(img, kUnpainted), 0);
    EXPECT_EQ(needleAt(img, false), 23 + static_cast<int>(std::nearbyint(141 * c.needle)) - 2);
    EXPECT_FALSE(a->ScaleLabels->Labels.empty());
    a->ScaleLabels->grab();  // paints the labels
  }
  // Division counts that leave no room still draw, needle and all.
  for (int div : {0, -5, 100000}) {
    SCOPED_TRACE(div);
    a->SetDivisions(div);
    a->SetScaleField(&TAnalogDisp::SubDivisions, div);
    const QImage img = renderScale(a->Scale);
    EXPECT_EQ(pixelsOf(img, kUnpainted), 0);
    EXPECT_GE(needleAt(img, false), 0);
  }
}

TEST_F(AnalogDisp, SliderSendsQuantisedValuesOnRelease) {
  auto* a = new TMXAnalogDisp;
  a->SetMode(1);
  a->SetOutSource("#8");
  a->ShowAnim = false;
  TDynaFunctionManager::Compile();
  ASSERT_TRUE(a->OutElement->InputValid);
  m_terminal->Connected = true;
  auto drag = [&](QPoint press, QPoint move, QPoint release) {
    QTest::mousePress(a->Scale, Qt::LeftButton, {}, press);
    QMouseEvent ev(QEvent::MouseMove, QPointF(move), a->Scale->mapToGlobal(QPointF(move)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(a->Scale, &ev);
    QTest::mouseRelease(a->Scale, Qt::LeftButton, {}, release);
  };
  drag({23, 14}, {60, 14}, {96, 14});   // (96 - 23) / 141 = 0.52 -> 0.5
  drag({23, 14}, {90, 14}, {200, 14});  // beyond the end: 1
  drag({23, 14}, {60, 14}, {24, 14});   // 0.007 -> 0
  drag({23, 14}, {60, 14}, {60, 60});   // let go below the scale: nothing, back to 0
  EXPECT_EQ(queued(*m_terminal), (std::vector<std::string>{"#8F50;", "#8F100;", "#8F0;"}));
  EXPECT_EQ(a->Scale->Slider, 0.0);
  EXPECT_EQ(a->OutElement->GetValue(), 0.0);
  // Mode "in" ignores the mouse.
  a->SetMode(0);
  drag({23, 14}, {60, 14}, {96, 14});
  EXPECT_TRUE(queued(*m_terminal).empty());
}

TEST_F(AnalogDisp, TextsGrowTheInstrumentNotTheScale) {
  auto* a = new TMXAnalogDisp;
  const QSize scale = a->Scale->size();
  a->SetDenom("Druck");
  a->SetShowFlag(&TMXAnalogDisp::ShowName, true);
  EXPECT_EQ(a->InCaption->text(), QStringLiteral("Druck"));
  EXPECT_EQ(a->Scale->size(), scale);
  EXPECT_EQ(a->height(), 40 + a->CaptionHeight + 5);
  a->SetScaleLabeling(true);
  EXPECT_EQ(a->Scale->size(), scale);
  EXPECT_EQ(a->height(), 40 + a->CaptionHeight + 5 + a->LabelsHeight);
  ASSERT_EQ(a->ScaleLabels->Labels.size(), 5u);
  EXPECT_EQ(a->ScaleLabels->Labels[4].Text, "100");
  // Many divisions on a narrow scale: some labels hide, the end value stays.
  a->SetSizeW(80);
  a->SetDivisions(20);
  EXPECT_TRUE(a->ScaleLabels->Labels.back().Visible);
  int shown = 0;
  for (const auto& l : a->ScaleLabels->Labels) shown += l.Visible;
  EXPECT_LT(shown, 21);
  // A quarter turn exchanges the scale's width and height.
  a->SetDivisions(4);
  a->SetSizeW(200);
  const QSize before = a->Scale->size();
  a->SetVertical(true);
  EXPECT_EQ(a->Scale->size(), before.transposed());
  a->SetVertical(false);
  EXPECT_EQ(a->Scale->size(), before);
  // Captions by mode.
  a->SetMode(2);
  a->SetOutDenom("Soll");
  a->SetOutSource("#9");
  a->SetShowFlag(&TMXAnalogDisp::ShowOutName, true);
  a->SetShowFlag(&TMXAnalogDisp::ShowOutSource, true);
  a->SetShowFlag(&TMXAnalogDisp::ShowNumeric, true);
  EXPECT_EQ(a->OutCaption->text(), QStringLiteral("Soll->#9="));
  EXPECT_EQ(a->InCaption->text(), QStringLiteral("Druck="));
}

// However low the user makes it, the scale labels stay whole inside the frame.
TEST_F(AnalogDisp, ScaleLabelsStayInsideALowInstrument) {
  auto* a = new TMXAnalogDisp;
  a->SetDenom("Druck");
  a->SetSource("#1");
  a->SetShowFlag(&TMXAnalogDisp::ShowName, true);
  a->SetShowFlag(&TMXAnalogDisp::ShowSource, true);
  a->SetScaleLabeling(true);
  for (const int h : {120, 80, 70, 60, 50, 40}) {
    a->SetSizeH(h);
    ASSERT_EQ(a->height(), h);
    const QRect band = a->ScaleLabels->geometry();
    EXPECT_EQ(band.height(), a->LabelsHeight) << h;
    EXPECT_LE(band.bottom() + 1, h - a->FrameWidth) << h;
    EXPECT_GE(band.top(), 0) << h;
  }
}

TEST_F(AnalogDisp, SectionKeysPageAndLoading) {
  auto* a = new TMXAnalogDisp;
  const std::string text = sectionText(a);
  EXPECT_TRUE(text.starts_with(
      "MXANALOGDISP\r\ndisabled false\r\ndenom \"\"\r\noutDenom \"\"\r\nsource \"\"\r\n"
      "outSource \"\"\r\nunit \"\"\r\nshowName false\r\nshowOutName false\r\nshowSource "
      "false\r\nshowOutSource false\r\nshowUnit false\r\nmode in\r\norientation horz\r\n"
      "showNumeric false\r\nscaleLabeling false\r\nposition x=0 y=0\r\nsize x=200 y=40\r\n"
      "decimal 2\r\nfixedDecimal false\r\nminScale 0\r\nmaxScale 100\r\nspacing 4\r\n"
      "subspacing 5\r\nthickness 3\r\nsubThickness 2\r\nslideSpacing 20\r\nfont "))
      << text;
  EXPECT_TRUE(
      text.ends_with("\r\nbckGndColor $00F0F0F0\r\nscaleBckGndColor $00FFFFFF\r\n"
                     "needleColor $000000FF\r\nscaleColor $00000000\r\nframeColor $00C0C0C0\r\n"
                     "framewidth 6\r\nshowAnim true\r\n"))
      << text;
  const TListingDesc* page = a->GetListing();
  ASSERT_EQ(page->Rows.size(), 38u);  // with "max. Alter"
  EXPECT_EQ(page->Rows[36].Height, 200);
  EXPECT_TRUE(page->Rows[2].Visible(*a));
  EXPECT_FALSE(page->Rows[3].Visible(*a));
  EXPECT_EQ(page->Rows[24].Enabled(*a, 0), 0);
  a->SetMode(1);
  EXPECT_FALSE(page->Rows[4].Visible(*a));
  EXPECT_TRUE(page->Rows[5].Visible(*a));
  EXPECT_EQ(page->Rows[24].Enabled(*a, 0), 1);
  // The stored size wins over the layout the loaded flags would give.
  auto* loaded = loadOne<TMXAnalogDisp>(
      "MXANALOGDISP\r\ndenom \"P\"\r\nshowName true\r\norientation vert\r\nscaleLabeling "
      "true\r\nsize x=90 y=300\r\nspacing 0\r\n");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->size(), QSize(90, 300));
  EXPECT_TRUE(loaded->Scale->Vertical);
  // Drawn upright: the needle at the low end, at the bottom of the scale.
  const QImage upright = renderScale(loaded->Scale);
  EXPECT_EQ(pixelsOf(upright, kUnpainted), 0);
  EXPECT_EQ(upright.height(), loaded->Scale->height());
  EXPECT_GT(needleAt(upright, true), upright.height() / 2);
}

// ---------------------------------------------------------------------------------------
// LED bar

class MultiLed : public InstrumentTest {};

TEST_F(MultiLed, BitsOfTheValueLightTheLamps) {
  auto* m = new TMXMultiLED;
  EXPECT_EQ(m->size(), QSize(200, 40));
  EXPECT_EQ(m->LedBar->geometry(), QRect(6, 6, 188, 28));
  m->SetSource("#4");
  TDynaFunctionManager::Compile();
  feed("#4F5;");
  QCoreApplication::processEvents();  // every value posts its own redraw
  EXPECT_EQ(m->LedBar->BarValue, 5u);
  QImage img(m->LedBar->size(), QImage::Format_RGB32);
  {
    QPainter p(&img);
    m->LedBar->Paint(p);
  }
  // 174 px for 8 lamps: 21 each, the 6 rightmost 22; separators of 2.
  const QColor on = ColorFromValue(0x11BCEE), off = ColorFromValue(0x064B5F);
  const QColor frame = ColorFromValue(0xC0C0C0);
  auto lampAt = [&](int bit) {  // the middle of lamp `bit`, counted from the right
    int right = 187;
    for (int k = 0; k < bit; ++k) right -= (k < 6 ? 22 : 21) + 2;
    return img.pixelColor(right - 10, 10);
  };
  EXPECT_EQ(lampAt(0), on);
  EXPECT_EQ(lampAt(1), off);
  EXPECT_EQ(lampAt(2), on);
  EXPECT_EQ(lampAt(7), off);
  EXPECT_EQ(img.pixelColor(187 - 22, 10), frame);  // the first separator
  EXPECT_EQ(img.pixelColor(187 - 23, 10), frame);
  EXPECT_EQ(img.pixelColor(187 - 24, 10), off);  // bit 1
  EXPECT_EQ(img.pixelColor(186, 26), frame);     // low-bit mark
  EXPECT_EQ(img.pixelColor(0, 10), off);         // the leftmost lamp reaches the edge

  // Beyond the bit width the low bits count; the number shows as received.
  m->SetShowFlag(&TMXMultiLED::ShowValue, true);
  feed("#4F300;");
  QCoreApplication::processEvents();
  EXPECT_EQ(m->LedBar->BarValue & 0xFF, 44u);
  EXPECT_EQ(m->ValueLabel->text(), QStringLiteral("300"));
  // Many values before the main thread runs: one redraw, the last value.
  for (int i = 0; i < 50; ++i) m->SetValue(i);
  QCoreApplication::processEvents();
  EXPECT_EQ(m->LedBar->BarValue, 49u);
  m->ResetValue();
  QCoreApplication::processEvents();
  EXPECT_EQ(m->LedBar->BarValue, 0u);
}

TEST_F(MultiLed, LabelsGrowTheInstrumentAndKeysRoundTrip) {
  auto* m = new TMXMultiLED;
  const int lh = QFontMetrics(m->NameLabel->font()).height();
  m->SetShowFlag(&TMXMultiLED::ShowValue, true);
  EXPECT_EQ(m->height(), 40 + lh);
  EXPECT_EQ(m->LedBar->height(), 28);
  m->SetShowFlag(&TMXMultiLED::ShowDenom, true);
  EXPECT_EQ(m->height(), 40 + lh);
  m->SetShowFlag(&TMXMultiLED::ShowDenom, false);
  m->SetShowFlag(&TMXMultiLED::ShowValue, false);
  EXPECT_EQ(m->height(), 40);
  m->SetLedColor(0x0000FF);
  EXPECT_EQ(m->LedBar->LedOffColor, 0x000066);
  m->SetFrameColor(0x00112233);
  EXPECT_EQ(m->LedBar->FrameColor, 0x00112233);
  const std::string s = sectionText(m);
  EXPECT_NE(s.find("size x=200 y=40\r\nbits 8\r\nledColor $000000FF\r\nledOffColor $00000066\r\n"
                   "font "),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\r\nbackGndColor $00C0C0C0\r\nframeColor $00112233\r\nframewidth 6\r\n"),
            std::string::npos);
  // A stored dark colour wins over the derived one; the bit width is clamped.
  auto* loaded = loadOne<TMXMultiLED>(
      "MXMultiLED\r\nbits 40\r\nledColor $000000FF\r\nledOffColor $00010101\r\n");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->LedBar->Bits, 32);
  EXPECT_EQ(loaded->LedBar->LedOffColor, 0x00010101);
  loaded = loadOne<TMXMultiLED>("MXMultiLED\r\nbits 1\r\n");
  EXPECT_EQ(loaded->LedBar->Bits, 2);
  EXPECT_EQ(loaded->GetListing()->Rows.size(), 22u);
}

// ---------------------------------------------------------------------------------------
// Blink LED

class BlinkLed : public InstrumentTest {};

TEST_F(BlinkLed, OneFlashPerValueAndOneMoreForValuesDuringIt) {
  auto* b = new TMXBlinkLED;
  EXPECT_EQ(b->Lamp(), 0x001900);
  b->SetValue(1);  // not connected: stored, no flash
  QCoreApplication::processEvents();
  EXPECT_EQ(b->Lamp(), 0x001900);
  EXPECT_EQ(b->GetValue(), 1.0);

  m_terminal->Connected = true;
  for (double v : {0.0, -1.0, 0.0000005, kNaN}) b->SetValue(v);
  QCoreApplication::processEvents();
  EXPECT_EQ(b->BlinkState, 0);
  b->SetValue(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(b->Lamp(), 0x00FF00);
  EXPECT_EQ(b->BlinkState, 1);
  EXPECT_TRUE(b->BlinkTimer->isActive());
  EXPECT_EQ(b->BlinkTimer->interval(), 500);
  for (int i = 0; i < 5; ++i) b->SetValue(1);  // during the flash: one more, later
  b->Tick();
  EXPECT_EQ(b->Lamp(), 0x001900);
  EXPECT_EQ(b->BlinkState, 2);
  b->Tick();
  EXPECT_EQ(b->Lamp(), 0x00FF00);
  b->Tick();
  b->Tick();
  EXPECT_EQ(b->BlinkState, 0);
  EXPECT_FALSE(b->BlinkTimer->isActive());
  EXPECT_EQ(b->Lamp(), 0x001900);
}

TEST_F(BlinkLed, SettersAndKeys) {
  auto* b = new TMXBlinkLED;
  b->SetOnTime(0.05);
  EXPECT_EQ(b->OnTime, 0.1);
  EXPECT_EQ(b->BlinkTimer->interval(), 100);
  b->SetOnTime(20000);
  EXPECT_EQ(b->OnTime, 10000);
  b->SetLedColor(0x0000FF);
  EXPECT_EQ(b->LedOffColor, 0x000019);
  EXPECT_EQ(b->Lamp(), 0x000019);
  EXPECT_NE(sectionText(b).find("size x=50 y=50\r\nledOffColor $00000019\r\nledColor "
                                "$000000FF\r\nonTime 10000\r\nfont "),
            std::string::npos);
  // A chosen off colour stays when the lit colour changes, also when the lit colour that
  // follows it in the file is loaded; one that followed the lit colour follows it.
  b->SetLedOffColor(0x000001);
  b->SetLedColor(0x00FF00);
  EXPECT_EQ(b->LedOffColor, 0x000001);
  auto* loaded =
      loadOne<TMXBlinkLED>("MXBLINKLED\r\nledOffColor $00000001\r\nledColor $0000FF00\r\n");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->LedOffColor, 0x000001);
  loaded = loadOne<TMXBlinkLED>("MXBLINKLED\r\nledOffColor $00001900\r\nledColor $000000FF\r\n");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->LedOffColor, 0x000019);
  EXPECT_EQ(loaded->GetListing()->Rows.size(), 20u);
  EXPECT_EQ(loaded->GetListing()->Rows[8].Caption, "Nachtfarbe  (=0)");
}

// ---------------------------------------------------------------------------------------
// Picture

class Picture : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    // Pictures named without a folder lie in the project folder.
    TFileLoad::Instance().ProjectPath = QDir(m_dir.path()).absolutePath().toStdString() + "/";
    for (auto [name, w, h] :
         {std::tuple{"a.png", 40, 20}, {"b.png", 400, 200}, {"c.bmp", 320, 240}}) {
      QImage img(w, h, QImage::Format_RGB32);
      img.fill(Qt::blue);
      ASSERT_TRUE(img.save(QDir(m_dir.path()).filePath(QString::fromLatin1(name))));
    }
  }
  void TearDown() override {
    TFileLoad::Instance().ProjectPath.clear();
    InstrumentTest::TearDown();
  }
  QTemporaryDir m_dir;
};

TEST_F(Picture, ValueSelectsThePicture) {
  auto* p = new TMXPicture;
  EXPECT_EQ(p->size(), QSize(200, 200));
  p->SetViewMode(TMXPicture::vmFit);
  p->SetPicCount(3);
  p->SetFileName("a.png", 1);
  p->SetFileName("b.png", 2);
  p->SetFileName("c.bmp", 3);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(p->Images[k]->HasPicture()) << k;
  struct Case {
    double v;
    int shown;
  } cases[] = {{2, 2}, {2.5, 3}, {9, 3}, {0.5, 1}, {1, 1}, {1.0000005, 1}, {kInf, 3}};
  for (const Case& c : cases) {
    p->SetValue(c.v);
    p->UpdateDisplay();
    EXPECT_EQ(p->CurrentIndex, c.shown) << c.v;
    EXPECT_TRUE(p->Images[c.shown]->isVisibleTo(p));
  }
  // Value 0 (and NaN) hide the instrument in the run; the next value shows it again.
  for (double hideValue : {0.0, kNaN}) {
    p->SetValue(hideValue);
    p->UpdateDisplay();
    EXPECT_TRUE(p->HiddenInRun);
    EXPECT_TRUE(p->isHidden());
    p->SetValue(1);
    p->UpdateDisplay();
    EXPECT_FALSE(p->HiddenInRun);
    EXPECT_FALSE(p->isHidden());
    EXPECT_EQ(p->CurrentIndex, 1);
  }
  // In edit mode it stays visible with picture 1.
  InEditMode = true;
  p->SetValue(3);
  p->UpdateDisplay();
  p->SetValue(0);
  p->UpdateDisplay();
  EXPECT_FALSE(p->isHidden());
  EXPECT_EQ(p->CurrentIndex, 1);
}

TEST_F(Picture, ViewModesSizeTheInstrument) {
  auto* p = new TMXPicture;
  p->SetSizeW(212);
  p->SetFileName("b.png", 1);  // 400 x 200, fixed width
  EXPECT_EQ(p->size(), QSize(212, 112));
  EXPECT_EQ(p->SizeFieldsEnabled(), 1);
  p->SetViewMode(TMXPicture::vmOrig);
  p->SetFileName("c.bmp", 1);
  EXPECT_EQ(p->size(), QSize(332, 252));
  EXPECT_EQ(p->SizeFieldsEnabled(), 0);
  const TListingRow& sizeRow = p->GetListing()->Rows[8];
  ASSERT_EQ(sizeRow.Kind, TRowKind::IntPaar);
  EXPECT_EQ(sizeRow.Enabled(*p, 0), 0);
  p->SetViewMode(TMXPicture::vmFixHeight);
  p->SetSizeH(132);  // 120 high inside: 4:3 gives 160 wide
  EXPECT_EQ(p->size(), QSize(172, 132));
  // Fit: the image covers the panel with the picture's aspect ratio.
  p->SetViewMode(TMXPicture::vmFit);
  p->SetFileName("b.png", 1);
  p->SetSizeW(112);
  p->SetSizeH(112);
  EXPECT_EQ(p->Images[1]->size(), QSize(200, 100));
  p->SetViewMode(TMXPicture::vmStretch);
  EXPECT_EQ(p->Images[1]->size(), QSize(100, 100));
  EXPECT_TRUE(p->Images[1]->Stretch);
  p->Images[1]->grab();
}

TEST_F(Picture, OnlyPlainFilesLoad) {
  auto* p = new TMXPicture;
  const QSize before = p->size();
  for (const char* bad : {"fehlt.png", "/dev/zero", "/tmp", ""}) {
    p->SetFileName(bad, 1);
    EXPECT_FALSE(p->Images[1]->HasPicture()) << bad;
    EXPECT_EQ(p->size(), before);
  }
}

TEST_F(Picture, FileKeysWrittenWhileInUse) {
  auto* p = new TMXPicture;
  p->SetPicCount(2);
  p->SetFileName("a.png", 1);
  p->SetFileName(QDir(m_dir.path()).filePath(QStringLiteral("b.png")).toStdString(), 2);
  p->SetInitValue(2);
  const std::string s = sectionText(p);
  // Names in the project folder are stored without it.
  EXPECT_NE(s.find("picQty 2\r\npicFile1 \"a.png\"\r\npicFile2 \"b.png\"\r\ninit 2\r\n"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("picFile3"), std::string::npos);
  EXPECT_EQ(p->CurrentIndex, 2);  // the start value's picture shows at once
  auto* loaded = loadOne<TMXPicture>("MXPICTURE\r\npicQty 0\r\n");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->PicCount, 1);
  loaded = loadOne<TMXPicture>("MXPICTURE\r\npicQty 11\r\n");
  EXPECT_EQ(loaded->PicCount, 10);
  EXPECT_EQ(loaded->GetListing()->Rows.size(), 31u);
}

// ---------------------------------------------------------------------------------------
// Tone generator

TEST(ToneGenerator, FrequencyAndOnTimeOfTheSamples) {
  for (int freq : {120, 500, 1000, 15000}) {
    TToneGenerator g(48000);
    g.Start(freq);
    std::vector<float> buf(48000);
    g.Render(buf.data(), buf.size());
    int rising = 0;
    for (size_t i = 1; i < buf.size(); ++i) rising += buf[i - 1] < 0 && buf[i] >= 0;
    EXPECT_NEAR(rising, freq, 1) << freq;
    float peak = 0;
    for (float v : buf) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.25f);
    EXPECT_LE(peak, 0.3f);
  }
  // A burst of 0.1 s: sound for 4800 frames, then silence, without being told.
  TToneGenerator g(48000);
  g.Start(1000, 4800);
  std::vector<float> buf(9600);
  g.Render(buf.data(), 3000);  // in two pieces, as the device pulls them
  g.Render(buf.data() + 3000, buf.size() - 3000);
  int last = -1;
  for (int i = 0; i < static_cast<int>(buf.size()); ++i)
    if (buf[static_cast<size_t>(i)] != 0) last = i;
  EXPECT_NEAR(last, 4800, 2);
  EXPECT_FALSE(g.Sounding());
  // A new frequency while sounding keeps the phase: no jump between two samples.
  g.Start(500);
  g.Render(buf.data(), 1000);
  g.Start(2000);
  g.Render(buf.data() + 1000, 1000);
  float maxJump = 0;
  for (size_t i = 900; i < 1100; ++i) maxJump = std::max(maxJump, std::abs(buf[i] - buf[i - 1]));
  EXPECT_LT(maxJump, 0.3f * 2 * 3.1416f * 2000 / 48000 + 0.01f);
  g.Stop();
  g.Render(buf.data(), 10);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(buf[i], 0.0f);
}

// The tone output of the tests: records what it is told.
struct FakePlayer : ITonePlayer {
  struct Log {
    std::vector<std::pair<int, int>> starts;  // frequency, burst ms
    int stops = 0;
    bool sounding = false;
    int frequency = 0;
  };
  explicit FakePlayer(Log& l, bool ok = true) : log(l), available(ok) {}
  void Start(int f, int ms) override {
    log.starts.emplace_back(f, ms);
    log.sounding = true;
    log.frequency = f;
  }
  void Stop() override {
    ++log.stops;
    log.sounding = false;
  }
  bool Available() const override { return available; }
  Log& log;
  bool available;
};

class Beep : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    TSoundManager::Instance().SetPlayer(std::make_unique<FakePlayer>(m_log));
  }
  void TearDown() override {
    InstrumentTest::TearDown();
    TSoundManager::Instance().SetPlayer(std::make_unique<FakePlayer>(m_spare));
  }
  void value(TMXBeep* b, double v) {
    b->SetValue(v);
    QCoreApplication::processEvents();
  }
  FakePlayer::Log m_log, m_spare;
};

TEST_F(Beep, ContinuousToneFromAboveZeroToZero) {
  auto* b = new TMXBeep;
  EXPECT_EQ(b->size(), QSize(160, 40));
  EXPECT_EQ(b->Denom, "Tongeber");
  value(b, 1);  // not connected: no tone
  EXPECT_TRUE(m_log.starts.empty());
  m_terminal->Connected = true;
  b->ConnectNotify();
  value(b, 1);
  value(b, 2);
  value(b, 3);
  ASSERT_EQ(m_log.starts.size(), 1u);
  EXPECT_EQ(m_log.starts[0], std::make_pair(500, 0));
  EXPECT_EQ(b->GetBckGndColor(), 0x00FFFFFF);  // the face shows the tone
  value(b, 0);
  EXPECT_FALSE(m_log.sounding);
  EXPECT_EQ(b->GetBckGndColor(), 0x00C0C0C0);
  // The end of the connection silences it at once.
  value(b, 1);
  EXPECT_TRUE(m_log.sounding);
  b->DisconnectNotify();
  EXPECT_FALSE(m_log.sounding);
  // So does a change of mode, and deleting the instrument.
  value(b, 1);
  b->SetBeepMode(TMXBeep::bmPulsed);
  EXPECT_FALSE(m_log.sounding);
  value(b, 1);
  EXPECT_TRUE(m_log.sounding);
  delete b;
  EXPECT_FALSE(m_log.sounding);
  EXPECT_TRUE(TSoundManager::Instance().Sounding().empty());
}

TEST_F(Beep, PulsedAndImpulseModes) {
  auto* b = new TMXBeep;
  m_terminal->Connected = true;
  b->SetBeepMode(TMXBeep::bmPulsed);
  value(b, 1);
  ASSERT_EQ(m_log.starts.size(), 1u);
  EXPECT_EQ(m_log.starts[0].second, 500);  // the output ends each tone itself
  EXPECT_TRUE(b->ToneTimer->isActive());
  b->Tick();  // pause
  EXPECT_FALSE(m_log.sounding);
  b->Tick();  // again
  EXPECT_TRUE(m_log.sounding);
  value(b, 0);
  EXPECT_FALSE(b->ToneTimer->isActive());
  EXPECT_FALSE(m_log.sounding);

  // Impulse: ten values during one tone give exactly one more tone.
  b->SetBeepMode(TMXBeep::bmImpulse);
  m_log.starts.clear();
  for (int i = 0; i < 10; ++i) value(b, 1);
  b->Tick();  // tone ends
  b->Tick();  // the pending one
  b->Tick();
  b->Tick();  // nothing more
  EXPECT_EQ(m_log.starts.size(), 2u);
  EXPECT_EQ(b->ToneState, 0);
  EXPECT_FALSE(b->ToneTimer->isActive());
}

// Ten values within one tone give two tones, however they arrive: one by one, all in one
// receive chunk before the main thread saw the first, or from a receive thread.
TEST_F(Beep, ImpulseModeHoldsOneMoreToneWhateverTheDelivery) {
  enum TDelivery { OneByOne, OneChunk, ReceiveThread };
  for (const TDelivery how : {OneByOne, OneChunk, ReceiveThread}) {
    auto* b = new TMXBeep;
    b->SetBeepMode(TMXBeep::bmImpulse);
    m_terminal->Connected = true;
    b->ConnectNotify();
    m_log.starts.clear();
    if (how == OneByOne) {
      for (int i = 0; i < 10; ++i) value(b, 1);
    } else if (how == OneChunk) {
      for (int i = 0; i < 10; ++i) b->SetValue(1);
    } else {
      std::thread t([b] {
        for (int i = 0; i < 10; ++i) b->SetValue(1);
      });
      t.join();
    }
    QCoreApplication::processEvents();
    for (int i = 0; i < 4; ++i) b->Tick();  // tone, pause, the held tone, pause
    b->Tick();                              // nothing more: the timer stops
    EXPECT_EQ(m_log.starts.size(), 2u) << how;
    EXPECT_EQ(b->ToneState, 0) << how;
    EXPECT_FALSE(b->ToneTimer->isActive()) << how;
    delete b;
  }
}

// Values that reach the main thread together act as they came: the tone follows the last.
TEST_F(Beep, ValuesMergedIntoOneHandOverActInTheirOrder) {
  struct Case {
    std::vector<double> values;
    bool soundingBefore;
    bool soundingAfter;
  };
  const Case cases[] = {
      {{1, 0}, false, false},  // a start, then a stop
      {{0, 1}, true, true},    // a stop, then a new start
      {{1, 0, 1}, false, true}, {{2, 1, 0}, true, false}, {{0, 0}, true, false},
  };
  for (const Case& c : cases) {
    auto* b = new TMXBeep;
    m_terminal->Connected = true;
    b->ConnectNotify();
    if (c.soundingBefore) value(b, 1);
    ASSERT_EQ(b->ToneState == 1, c.soundingBefore);
    for (double v : c.values) b->SetValue(v);
    QCoreApplication::processEvents();
    EXPECT_EQ(b->ToneState == 1, c.soundingAfter) << c.values.size() << c.soundingBefore;
    EXPECT_EQ(m_log.sounding, c.soundingAfter) << c.values.size() << c.soundingBefore;
    delete b;
  }
}

TEST_F(Beep, TheLastStartedIsHeard) {
  auto* low = new TMXBeep;
  auto* high = new TMXBeep;
  high->SetFrequency(1000);
  TSoundManager& m = TSoundManager::Instance();
  m.StartSound(low);
  m.StartSound(high);
  EXPECT_EQ(m_log.frequency, 1000);
  m.StopSound(high);
  EXPECT_EQ(m_log.frequency, 500);
  EXPECT_TRUE(m_log.sounding);
  m.StartSound(high);
  m.StopSound(low);  // not the one heard: nothing changes
  EXPECT_EQ(m_log.frequency, 1000);
  m.StartSound(high);  // twice: still listed once, so one stop silences it
  m.StopSound(high);
  EXPECT_FALSE(m_log.sounding);
  EXPECT_TRUE(m.Sounding().empty());
}

// Without an audio device the instrument says so, and still starts and stops its tone, so
// nothing is left sounding when a device turns up.
TEST_F(Beep, NoAudioDeviceSaysSoAndTheToneStillFollowsTheValue) {
  FakePlayer::Log log;
  TSoundManager::Instance().SetPlayer(std::make_unique<FakePlayer>(log, false));
  auto* b = new TMXBeep;
  m_terminal->Connected = true;
  EXPECT_TRUE(b->toolTip().isEmpty());
  value(b, 1);
  EXPECT_EQ(b->toolTip(), QStringLiteral("Keine Tonausgabe: kein Audiogerät gefunden"));
  EXPECT_EQ(log.starts, (std::vector<std::pair<int, int>>{{500, 0}}));
  EXPECT_EQ(b->ToneState, 1);
  value(b, 0);
  EXPECT_EQ(log.stops, 1);
  EXPECT_FALSE(log.sounding);
  EXPECT_EQ(b->ToneState, 0);
}

TEST_F(Beep, TheRealOutputNeverBlocksOrCrashes) {
  // Whatever this machine has (often no audio device at all), a start and a stop return.
  TSoundManager::Instance().SetPlayer(nullptr);
  auto* b = new TMXBeep;
  m_terminal->Connected = true;
  value(b, 1);
  EXPECT_EQ(b->ToneState, 1);
  EXPECT_EQ(b->toolTip().isEmpty(), TSoundManager::Instance().Available());
  value(b, 0);
  EXPECT_TRUE(TSoundManager::Instance().Sounding().empty());
}

TEST_F(Beep, SettersAndKeys) {
  auto* b = new TMXBeep;
  b->SetSource("#6");
  b->SetFrequency(50);
  EXPECT_EQ(b->Frequency, 120);
  b->SetFrequency(20000);
  EXPECT_EQ(b->Frequency, 15000);
  b->SetShowDenom(false);
  EXPECT_EQ(b->height(), 20);
  EXPECT_EQ(b->NameLabel->text(), QStringLiteral("=#6"));
  const TListingDesc* page = b->GetListing();
  ASSERT_EQ(page->Rows.size(), 18u);
  EXPECT_FALSE(page->Rows[10].Visible(*b));
  b->SetBeepMode(TMXBeep::bmImpulse);
  EXPECT_TRUE(page->Rows[10].Visible(*b));
  EXPECT_EQ(page->Rows[6].Enabled(*b, 0), 1);
  EXPECT_EQ(
      sectionText(b),
      "MXBEEP\r\ndisabled false\r\ndenom \"Tongeber\"\r\nsource \"#6\"\r\nshowDenom false\r\n"
      "position x=0 y=0\r\nsize x=160 y=20\r\nmode impuls\r\nonTime 0,5\r\nfrequency 15000\r\n"
      "hideInRun false\r\nshowAnim true\r\n");
}

// ---------------------------------------------------------------------------------------
// Staleness watch

class Staleness : public InstrumentTest {};

TEST_F(Staleness, OldInputShowsStaleUntilTheNextValue) {
  auto* d = new TMXNumericDisp;
  auto* sum = new TMXled;
  auto* off = new TMXAnalogDisp;  // no max. Alter: never stale
  d->SetSource("#3");
  sum->SetSource("#3+#4");
  off->SetSource("#3");
  d->SetMaxAge(1000);
  sum->SetMaxAge(1000);
  TDynaFunctionManager::Compile();
  m_terminal->Connected = true;
  TMXElement::NotifyConnectAll();
  // Times below are handed to the check: no test waits for a clock.
  const int64_t t0 = m_terminal->ReceiveClock;
  // Nothing received yet: the age counts from the start of the run. Stamps may be one
  // refresh period (400 ms) early, so the watch allows for that much.
  TMXElement::CheckStaleAll(t0 + 1300);
  EXPECT_FALSE(d->Stale);
  TMXElement::CheckStaleAll(t0 + 5000);
  EXPECT_TRUE(d->Stale);
  EXPECT_TRUE(sum->Stale);
  EXPECT_FALSE(off->Stale);
  EXPECT_TRUE(d->toolTip().contains(QStringLiteral("4,6 s"))) << d->toolTip().toStdString();
  // A value on one channel of the sum keeps that one fresh.
  m_terminal->Kanaele[4].ReceivedAt = t0 + 4500;
  m_terminal->Kanaele[3].ReceivedAt = t0 + 1000;
  TMXElement::CheckStaleAll(t0 + 5000);
  EXPECT_TRUE(d->Stale);
  EXPECT_FALSE(sum->Stale);
  EXPECT_TRUE(sum->toolTip().isEmpty());
  // The next value ends it: it carries the clock of the last refresh.
  feed("#3F1;");
  EXPECT_EQ(m_terminal->Kanaele[3].ReceivedAt, t0 + 5000);
  TMXElement::CheckStaleAll(t0 + 5400);
  EXPECT_FALSE(d->Stale);
  // Greyed with a clock mark while stale: a dark hand in the top right corner, and the face
  // under a veil of (235, 235, 235) at 170 of 255.
  d->resize(120, 40);
  const QImage fresh = d->grab().toImage();
  TMXElement::CheckStaleAll(t0 + 7000);
  ASSERT_TRUE(d->Stale);
  const QImage stale = d->grab().toImage();
  // The clock's rim at its top: the circle of 11 px at (width - 14.5, 3.5), drawn 1.2 px wide.
  const QPoint rim(d->width() - 10, 3);
  EXPECT_LT(stale.pixelColor(rim).lightness(), 110);
  EXPECT_GT(fresh.pixelColor(rim).lightness(), 150);
  const QPoint face(2, d->height() / 2);  // on the frame
  const QColor under = fresh.pixelColor(face), veiled = stale.pixelColor(face);
  const auto veil = [](int c) { return (c * 85 + 235 * 170) / 255; };
  EXPECT_NEAR(veiled.red(), veil(under.red()), 2);
  EXPECT_NEAR(veiled.green(), veil(under.green()), 2);
  EXPECT_NEAR(veiled.blue(), veil(under.blue()), 2);
  // Disconnecting clears every mark; so does switching the watch off.
  TMXElement::NotifyDisconnectAll();
  EXPECT_FALSE(d->Stale);
  TMXElement::CheckStaleAll(t0 + 9000);
  EXPECT_TRUE(d->Stale);
  d->SetMaxAge(0);
  EXPECT_FALSE(d->Stale);
  m_terminal->Connected = false;
  sum->ShowStale(true, 1);
  TMXElement::CheckStaleAll(t0 + 20000);  // not connected: nothing is stale
  EXPECT_FALSE(sum->Stale);
}

// The age is written like the displays write numbers: with the platform's decimal mark, cut
// to one decimal.
// The age sits in a sentence: it is written as the sentence's language writes numbers, not
// with the displays' mark.
TEST_F(Staleness, AgeInTheTooltipIsWrittenAsTheLanguageWritesNumbers) {
  struct Case {
    QLocale::Language language;
    char displayMark;
    int64_t ageMs;
    const char* shown;
  };
  const Case cases[] = {
      {QLocale::German, '.', 224000, "seit 224,0 s"},
      {QLocale::German, ',', 4640, "seit 4,6 s"},
      {QLocale::English, ',', 224000, "seit 224.0 s"},
      {QLocale::English, ',', 3600000, "seit 3,600.0 s"},
  };
  const char saved = PlatformDecimalSeparator();
  auto* d = new TMXNumericDisp;
  for (const Case& c : cases) {
    SetPlatformDecimalSeparator(c.displayMark);
    SetTextNumberSeparators(QLocale(c.language));
    d->ShowStale(true, c.ageMs);
    EXPECT_TRUE(d->toolTip().endsWith(QString::fromUtf8(c.shown)))
        << c.language << ' ' << d->toolTip().toStdString();
  }
  SetPlatformDecimalSeparator(saved);
  SetTextNumberSeparators(QLocale(QLocale::German));
}

TEST_F(Staleness, KeyWrittenOnlyWhenSet) {
  auto* d = new TMXNumericDisp;
  const std::string plain = sectionText(d);
  EXPECT_EQ(plain.find("maxAge"), std::string::npos);
  EXPECT_TRUE(plain.ends_with("framewidth 6\r\n"));
  d->SetMaxAge(2500);
  EXPECT_TRUE(sectionText(d).ends_with("framewidth 6\r\nmaxAge 2500\r\n"));
  EXPECT_EQ(sectionText(new TMXNumericDisp).find("maxAge"), std::string::npos);
  auto* g = loadOne<TMXBargraph>("MXBarGraph\r\nshowAnim false\r\nmaxAge 700\r\n");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->MaxAge, 700);
  g->SetMaxAge(-4);
  EXPECT_EQ(g->MaxAge, 0);
  // The remote label watches its text channel the same way.
  auto* label = loadOne<TMXRemoteLabel>("MXREMOTELABEL\r\nsource \"#4\"\r\nmaxAge 900\r\n");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->MaxAge, 900);
  EXPECT_TRUE(sectionText(label).ends_with("maxAge 900\r\n"));
}

// ---------------------------------------------------------------------------------------
// A project with every class of the gauges, written by hand from their key lists

class GaugeProject : public InstrumentTest {};

TEST_F(GaugeProject, HandWrittenProjectLoadsEverySetting) {
  QFile f(QString::fromUtf8(GAUGES_FIXTURE));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::string text = f.readAll().toStdString();
  ResetSheets();
  TFileLoad::Instance().LoadText(text);
  ASSERT_EQ(CurrSheet->ElementList.size(), 10u);  // eight instruments, two output lines
  auto* a = dynamic_cast<TMXAnalogDisp*>(CurrSheet->ElementList[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size(), QSize(120, 260));  // as stored, whatever the flags would lay out
  EXPECT_TRUE(a->Scale->Vertical);
  EXPECT_EQ(a->OutElement->Source, "#11");
  EXPECT_EQ(a->MaxAge, 1500);
}

}  // namespace
