/*
 * Checks a numeric display and a remote text label from the received command to the text on
 * screen, then the class registry and the property pages. The channel tests follow one path: set a
 * source, compile it, feed a command to the terminal, run SlowTick, then read the QLabel.
 * Compiling has to come before feeding, and the label changes only at the tick. The layout and
 * formatting tests call the setters directly and need neither a channel nor a compile.
 */
#include <QFontMetrics>

#include <set>

#include "InstrumentFixture.h"
#include "UCalculate.h"
#include "uMXNumericDisp.h"
#include "uMXRegistry.h"
#include "uMXRemoteLabel.h"
#include "uValueText.h"

namespace {

std::string text(const QLabel* l) {
  return l->text().toStdString();
}

// Pins the platform decimal separator to a comma, because the expected texts are written that way
// ("12,3"). The separator outlives a single test, so the old one is saved first and put back in
// TearDown; otherwise later tests would inherit the comma.
class NumericDisp : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    m_saved = PlatformDecimalSeparator();
    SetPlatformDecimalSeparator(',');
    d = new TMXNumericDisp;
  }
  void TearDown() override {
    SetPlatformDecimalSeparator(m_saved);
    InstrumentTest::TearDown();
  }
  // Bypasses channel, formula and tick: the value is set and drawn at once, so the formatting
  // tests see only the conversion to text.
  void show(double v) {
    d->SetValue(v);
    d->UpdateDisplay();
  }

  TMXNumericDisp* d = nullptr;
  char m_saved = '.';
};

TEST_F(NumericDisp, ReceivedValueReachesTheScreen) {
  EXPECT_EQ(d->size(), QSize(200, 40));
  EXPECT_EQ(text(d->ValueLabel), "0");
  // The source is a formula over channel 3, so a received 5 must appear as 10. This shows that the
  // display takes the computed result, not the raw channel value.
  d->SetSource("#3*2");
  TDynaFunctionManager::Compile();
  ASSERT_TRUE(d->InputValid);
  feed("#3F5;");
  EXPECT_EQ(text(d->ValueLabel), "0");  // not before the display refresh
  m_terminal->SlowTick();
  EXPECT_EQ(text(d->ValueLabel), "10");
  feed("#3F1,25;");
  // Two values arrive before one tick and only the later is drawn: 6,15 * 2 = 12,3. The 2,5 from
  // the first never reaches the label. Received numbers may use a comma as decimal mark.
  feed("#3F6,15;");
  m_terminal->SlowTick();
  EXPECT_EQ(text(d->ValueLabel), "12,3");
  // A text for a number display: it keeps its last number.
  d->SetTextValue("Hallo");
  m_terminal->SlowTick();
  EXPECT_EQ(text(d->ValueLabel), "12,3");
}

// One display serves all rows, so each row sets every option again and nothing carries over from
// the row before. The unit is appended without a blank of its own: " V" brings one and gives "5
// V", while "Millivolts" sticks to the number.
TEST_F(NumericDisp, Formatting) {
  struct Case {
    double value;
    int decimals;
    bool fixed;
    bool showUnit;
    const char* unit;
    const char* shown;
  };
  const Case cases[] = {
      {12.9, 0, false, false, "", "12"},  // cut, not rounded
      {13.3, 2, false, false, "", "13,3"},
      {13.3, 2, true, false, "", "13,30"},
      {1.25e-5, 1, false, false, "", "1,2E-5"},
      {5, 2, false, true, " V", "5 V"},
      {5, 2, false, false, " V", "5"},
      {5, 2, false, true, "Millivolts/Sekunde", "5Millivolts"},  // unit cut to 10
  };
  for (const Case& c : cases) {
    d->SetDecimals(c.decimals);
    d->SetFixedDecimal(c.fixed);
    d->SetUnitText(c.unit);
    d->SetShowUnit(c.showUnit);
    show(c.value);
    EXPECT_EQ(text(d->ValueLabel), c.shown) << c.value;
  }
  // Values outside 0 to 20 are pulled to the nearer limit, not refused: 25 becomes 20 and -1
  // becomes 0.
  d->SetDecimals(25);
  EXPECT_EQ(d->Decimals, 20);
  d->SetDecimals(-1);
  EXPECT_EQ(d->Decimals, 0);
}

TEST_F(NumericDisp, PrefixAndLayout) {
  d->SetShowName(true);
  EXPECT_EQ(text(d->NameLabel), "");  // no name: nothing
  d->SetDenom("U");
  d->SetSource("#1");
  d->SetShowSource(true);
  EXPECT_EQ(text(d->NameLabel), "U=#1=");
  // Text width depends on the installed font, so it is measured with the label's own font instead
  // of being written as a number.
  const int w = QFontMetrics(d->NameLabel->font()).horizontalAdvance(d->NameLabel->text());
  EXPECT_EQ(d->NameLabel->geometry(), QRect(9, 6, w, 28));
  // The value takes what the name leaves over. With w = 50, the name covers x 9 to 59, and the
  // value starts at 6 + 50 - 3 = 53 with a width of 200 - 12 - 50 = 138.
  EXPECT_EQ(d->ValueLabel->geometry(), QRect(6 + w - 3, 6, 200 - 12 - w, 28));
  // A name this long needs more than the 188 pixels available. The remaining width would be
  // negative and must stop at 0.
  d->SetDenom(std::string(32, 'W'));
  EXPECT_EQ(d->ValueLabel->width(), 0);  // the value has no room left
}

TEST_F(NumericDisp, ResetShowsZero) {
  // The initial value differs from zero on purpose: if ResetValue fell back to it, the label would
  // read "5".
  d->SetInitValue(5);
  show(3);
  d->ResetValue();
  EXPECT_EQ(text(d->ValueLabel), "0");
}

TEST_F(NumericDisp, DuplicateCopiesEveryEntryToTheCorner) {
  // A position away from the corner is needed here, or a copied position could not be told from
  // the (0, 0) that a duplicate must get.
  d->SetPosX(50);
  d->SetPosY(60);
  d->SetDenom("Druck");
  d->SetSource("#2/10");
  d->SetDecimals(4);
  d->SetBckGndColor(0x123456);
  TFontDesc f = d->GetFont();
  f.Bold = true;
  d->SetFont(f);
  auto* copy = dynamic_cast<TMXNumericDisp*>(d->Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->pos(), QPoint(0, 0));
  EXPECT_EQ(copy->Denom, "Druck");
  EXPECT_EQ(copy->Source, "#2/10");
  EXPECT_EQ(copy->Decimals, 4);
  EXPECT_EQ(copy->GetBckGndColor(), 0x123456);
  EXPECT_TRUE(copy->GetFont().Bold);
  // Duplicate itself enters the copy in the current sheet, so original and copy make two.
  EXPECT_EQ(CurrSheet->ElementList.size(), 2u);
}

class RemoteLabel : public InstrumentTest {};

TEST_F(RemoteLabel, ShowsTheLastTextOfItsChannel) {
  auto* l = new TMXRemoteLabel;
  EXPECT_EQ(text(l->TextLabel), "leer");
  EXPECT_EQ(l->GetTextValue(), "leer");
  l->SetSource("#5");
  TDynaFunctionManager::Compile();
  ASSERT_TRUE(l->InputValid);
  feed("#5SEins;");
  m_terminal->SlowTick();
  EXPECT_EQ(text(l->TextLabel), "Eins");
  feed("#5F3;");  // numbers are ignored
  m_terminal->SlowTick();
  EXPECT_EQ(text(l->TextLabel), "Eins");
  feed("#5SZwei;");
  // Two texts before one tick: the later one wins. QLabel by default guesses whether a text is
  // rich text and would show this one as a bold word, hence the check for PlainText below.
  feed("#5S<b>Drei</b>;");  // shown as it came, never as markup
  m_terminal->SlowTick();
  EXPECT_EQ(text(l->TextLabel), "<b>Drei</b>");
  EXPECT_EQ(l->TextLabel->textFormat(), Qt::PlainText);
  // An empty text is still a text: it clears the label instead of leaving the previous one
  // standing.
  feed("#5S;");
  m_terminal->SlowTick();
  EXPECT_EQ(text(l->TextLabel), "");
}

TEST_F(RemoteLabel, InitialTextAndReset) {
  auto* l = new TMXRemoteLabel;
  l->SetSource("#5");
  TDynaFunctionManager::Compile();
  l->SetInitText("Start");
  m_terminal->SlowTick();
  EXPECT_EQ(text(l->TextLabel), "Start");  // until the first text arrives
  feed("#5SEins;");
  m_terminal->SlowTick();
  // The reset shows at once, without another tick.
  l->ResetValue();
  EXPECT_EQ(text(l->TextLabel), "Start");
  // An empty initial text is respected and does not bring back the "leer" of a new label.
  l->SetInitText("");
  l->ResetValue();
  EXPECT_EQ(text(l->TextLabel), "");
}

TEST_F(RemoteLabel, LabelFollowsTheSizeAndFrame) {
  auto* l = new TMXRemoteLabel;
  EXPECT_EQ(l->TextLabel->geometry(), QRect(8, 8, 184, 24));
  EXPECT_TRUE(l->TextLabel->wordWrap());
  l->SetSizeW(300);
  l->SetFrameWidth(2);
  // Both setters lay the label out again immediately. The frame is taken off each side: 300 - 2 *
  // 2 = 296 wide and 40 - 2 * 2 = 36 high.
  EXPECT_EQ(l->TextLabel->geometry(), QRect(2, 2, 296, 36));
}

TEST(Registry, TableAndMenus) {
  // The classes built so far, in catalogue order, each under its own marker.
  const auto& classes = MXClasses();
  std::vector<std::string_view> markers;
  for (const TMXClassInfo* c : classes) markers.push_back(c->Marker);
  EXPECT_EQ(markers,
            (std::vector<std::string_view>{
                "MXANALOGDISP", "MXNUMERICDISP", "MXTIMECHART", "MXXYCHART",  "MXREMOTELABEL",
                "MXSTRINGSEND", "MXBUTTON",      "MXLED",       "MXBLINKLED", "MXFILEREC",
                "MXPICTURE",    "MXSWITCH",      "MXINOUT",     "MXBarGraph", "MXNUMERICOUT",
                "MXCLOCK",      "MXBEEP",        "MXMultiLED",  "MXLUT",      "MXBMPBUTTON",
                "MXBmpSwitch",  "MXBmpSlider",   "MXTrayIcon"}));
  EXPECT_EQ(FindMXClass("MXNUMERICDISP")->ClassName, "TMXNumericDisp");
  // Markers are matched with exact case. The catalogue mixes spellings such as "MXSWITCH" and
  // "MXBmpSwitch", so the lookup must not fold them.
  EXPECT_EQ(FindMXClass("mxnumericdisp"), nullptr);
  // The creator makes an instance of the class, bound to its row.
  TMXElement* made = FindMXClass("MXREMOTELABEL")->CreateNew();
  EXPECT_NE(dynamic_cast<TMXRemoteLabel*>(made), nullptr);
  EXPECT_EQ(made->Class, FindMXClass("MXREMOTELABEL"));
  delete made;

  // The seven menu buttons are always there; each class sits under its own.
  ASSERT_EQ(MXMenus().size(), 7u);
  // Looks up by button and caption together, because a caption alone is not unique: "Taster"
  // stands under both "Schaltinstrumente" and "Bitmap-Instr.". A missing entry yields an empty
  // view, which fails the comparison instead of crashing.
  auto entry = [](std::string_view button, std::string_view caption) -> std::string_view {
    for (const TMXMenu& m : MXMenus())
      if (m.Button == button)
        for (const TMXClassInfo* c : m.Entries)
          if (c->MenuCaption == caption) return c->ClassName;
    return {};
  };
  EXPECT_EQ(entry("Analog/Digital", "Numerische Anzeige"), "TMXNumericDisp");
  EXPECT_EQ(entry("Textinstrumente", "Fernanzeige"), "TMXRemoteLabel");
  EXPECT_EQ(entry("Textinstrumente", "Zeichenausgabe"), "TMXStringSend");
  EXPECT_EQ(entry("Analog/Digital", "Numerische Ausgabe"), "TMXNumericOut");
  EXPECT_EQ(entry("Schaltinstrumente", "Taster"), "TMXButton");
  EXPECT_EQ(entry("Schaltinstrumente", "Schaltleiste"), "TMXSwitch");
  EXPECT_EQ(entry("Erweiterte Instr.", "E/A-Kanal"), "TMXInOut");
  EXPECT_EQ(entry("Erweiterte Instr.", "Getaktete Ausgabe"), "TMXClock");
  EXPECT_EQ(entry("Erweiterte Instr.", "Dateirekorder"), "TMXFileRec");
  EXPECT_EQ(entry("Erweiterte Instr.", "Lookup-Tabelle"), "TMXLUT");
  EXPECT_EQ(entry("Diagramme", "Zeitdiagramm"), "TMXTimeChart");
  EXPECT_EQ(entry("Diagramme", "XY-Diagramm"), "TMXXYChart");
  // Menu order within a button: "Numerische Anzeige" before "Numerische Ausgabe".
  EXPECT_EQ(MXMenus()[0].Entries.at(0)->ClassName, "TMXNumericDisp");
  EXPECT_EQ(MXMenus()[0].Entries.at(1)->ClassName, "TMXNumericOut");
  EXPECT_EQ(entry("Erweiterte Instr.", "Taskleistensymbol"), "TMXTrayIcon");
  // Entries in menu order.
  for (const TMXMenu& m : MXMenus())
    if (m.Button == "Optisch/Akustisch" || m.Button == "Bitmap-Instr.") {
      using Captions = std::vector<std::string_view>;
      Captions captions;
      for (const TMXClassInfo* c : m.Entries) captions.push_back(c->MenuCaption);
      const Captions want =
          m.Button == "Bitmap-Instr."
              ? Captions{"Taster", "Schalter", "Schieberegler"}
              : Captions{"LED-Anzeige", "Blink-LED", "LED-Leiste", "Bildanzeige", "Tongeber"};
      // Comparing whole lists catches a missing, extra or swapped entry alike.
      EXPECT_EQ(captions, want);
    }
}

TEST(Registry, RefusesAnUnknownMenuButtonAndADuplicateOrder) {
  // A small menu list of its own keeps these cases independent of the real catalogue.
  const std::vector<TMXMenu> menus = {{"Diagramme", "Popup_Diagramme", {}},
                                      {"Textinstrumente", "Popup_Textinstrum", {}}};
  auto row = [](std::string_view name, std::string_view button, int order) {
    TMXClassInfo c;
    c.ClassName = name;
    c.MenuButton = button;
    c.Order = order;
    return c;
  };
  // In the "same order" case the two rows sit under different buttons and are still refused: an
  // order number must be unique across the whole catalogue, not just within one menu.
  struct Case {
    const char* What;
    std::vector<TMXClassInfo> Rows;
    std::vector<std::string> Named;  // the error names these; none: no error
  } cases[] = {
      {"sound", {row("TA", "Diagramme", 0), row("TB", "Textinstrumente", 1)}, {}},
      {"typo in the button",
       {row("TA", "Diagramme", 0), row("TB", "Diagrame", 1)},
       {"TB", "Diagrame"}},
      {"button of another case", {row("TA", "diagramme", 0)}, {"TA"}},
      {"no button", {row("TA", "", 0)}, {"TA"}},
      {"same order",
       {row("TA", "Diagramme", 3), row("TB", "Textinstrumente", 3)},
       {"TA", "TB", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<const TMXClassInfo*> classes;
    // The reference matters: the pointers must lead to the rows stored in the case, which outlive
    // the call. A loop copy would leave them dangling.
    for (const TMXClassInfo& r : c.Rows) classes.push_back(&r);
    const std::string error = MXCatalogueError(classes, menus);
    // Works both ways: a sound catalogue must give no text, and a faulty one must give some. The
    // loop below then looks for each expected name within it.
    EXPECT_EQ(error.empty(), c.Named.empty()) << error;
    for (const std::string& name : c.Named) EXPECT_NE(error.find(name), std::string::npos) << error;
  }
  // The program's own catalogue passes (else it would not have started).
  EXPECT_EQ(MXCatalogueError(MXClasses(), MXMenus()), "");
}

class Pages : public InstrumentTest {};

TEST_F(Pages, RowsAreBoundToTheShownElement) {
  auto* d = new TMXNumericDisp;
  const TListingDesc* page = d->GetListing();
  ASSERT_NE(page, nullptr);
  // The checks below address rows by index, so inserting or moving a row shifts them as well as
  // this count.
  ASSERT_EQ(page->Rows.size(), 20u);  // with "max. Alter" of the staleness watch
  EXPECT_EQ(page->Rows[0].Kind, TRowKind::TitelActive);
  EXPECT_EQ(page->Rows[0].Caption, "Numerische Digitalanzeige");
  EXPECT_EQ(page->Rows[16].Caption, "max. Alter");
  EXPECT_EQ(page->Rows[18].Kind, TRowKind::Beschreibung);
  EXPECT_EQ(page->Rows[18].Height, 140);
  const TListingRow& pos = page->Rows[6];
  ASSERT_EQ(pos.Kind, TRowKind::IntPaar);
  pos.Values[0].Set(*d, int32_t{9001}, 0);
  pos.Values[0].Set(*d, int32_t{-20}, 0);
  EXPECT_EQ(d->x(), -20);
  const TListingRow& decimals = page->Rows[9];
  // Writing through the page obeys the same limit as SetDecimals: 25 goes in and 20 is read back.
  decimals.Values[0].Set(*d, int32_t{25}, 0);
  EXPECT_EQ(std::get<int32_t>(decimals.Values[0].Get(*d, 0)), 20);
  const TListingRow& unit = page->Rows[4];
  // The string type is spelled out because a bare literal is a pointer, which can also convert to
  // bool. This row holds two values, the unit text and its visibility switch.
  unit.Values[0].Set(*d, std::string("mV"), 0);
  unit.Values[1].Set(*d, true, 0);
  EXPECT_EQ(d->UnitText, "mV");
  EXPECT_TRUE(d->ShowUnit);

  auto* l = new TMXRemoteLabel;
  ASSERT_EQ(l->GetListing()->Rows.size(), 18u);
  EXPECT_EQ(l->GetListing()->Rows[8].Caption, "Initialwert");
  // A rebuild after a language switch keeps the rows and their bindings.
  BuildAllListings();
  EXPECT_EQ(d->GetListing()->Rows.size(), 20u);
  // The page is fetched again, since the earlier pointer was taken before the rebuild. Writing to
  // the existing element proves that the new rows still reach it.
  d->GetListing()->Rows[2].Values[0].Set(*d, std::string("Neu"), 0);
  EXPECT_EQ(d->Denom, "Neu");
}

}  // namespace
