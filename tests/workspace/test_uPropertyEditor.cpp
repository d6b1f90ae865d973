/*
 * Drives property pages as a user would, with key presses, clicks and answered dialogs, and then
 * compares the widgets with the object behind them. Most tests fill a TListingDesc through
 * TDescriber with rows whose accessors reach into a TFake, show it, and take the finished page and
 * its rows from the editor. A page is found by its description's address, so a second build or
 * show of one description must return the same page and row widgets. Later tests put real sheet
 * elements in place of the fake, and the formula tests add a calculation engine. The editor,
 * sheets, hooks, dialogs and project path are shared by the whole process, so the fixtures set
 * them up before each test and reset them afterwards.
 */
#include "uPropertyEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <typeinfo>

#include "LogCapture.h"
#include "UCalculate.h"
#include "WidgetTestSupport.h"
#include "uCalcEngine.h"
#include "uDialogs.h"
#include "uFileLoader.h"
#include "uFramePanel.h"
#include "uLangUpdate.h"
#include "uMXAnalogDisp.h"
#include "uMXClass.h"
#include "uMXInOut.h"
#include "uMXNumericDisp.h"
#include "uMXRemoteLabel.h"
#include "uRibbonButton.h"
#include "uSheetModel.h"

namespace {

// A target with one field per value type; indexed texts for the shared accessors.
struct TFake : TListingTarget {
  // Inverse of the check box of a TitelActive row: true shows as unchecked, and checking the box
  // writes false.
  bool Disabled = false;
  std::string Text = "abc";
  bool Flag = false;
  int32_t I1 = 1, I2 = 2;
  double R1 = 1.5, R2 = 2.5;
  // Red sits in the low byte and blue in the third one: 0x0000FF shows as red and 0xFF0000 as
  // blue, while this start value is pure green.
  int32_t Color = 0x00FF00;
  TFontDesc Font;
  // Zero-based position in the row's Items; with a, b, c the start value 1 shows as "b".
  int32_t Item = 1;
  std::vector<double> X, Y;
  // Reached through accessors that also take an index, so one accessor pair can serve several
  // rows.
  std::map<int, std::string> ByIndex;
  // Raised by CountedText's setter, which lets a test tell one write from two writes of the same
  // text.
  int TextSets = 0;
  std::string Denied;  // bound only by a rebuild, which must not rebind
};

// Turns a member pointer into a getter and setter pair, with the value type deduced from the
// member: &TFake::I1 gives int32_t access, &TFake::X a vector. The lambdas hold the member pointer
// by value, so the accessors name no particular TFake and get theirs on each call.
template <class V>
TRowAccess Field(V TFake::*m) {
  return RowAccess<TFake, V>([m](const TFake& f) { return f.*m; },
                             [m](TFake& f, V v) { f.*m = v; });
}

// Reads Text through the plain member pointer but writes through a lambda, because a write has to
// be counted as well as stored.
TRowAccess CountedText() {
  return RowAccess<TFake, std::string>(&TFake::Text, [](TFake& f, const std::string& v) {
    f.Text = v;
    ++f.TextSets;
  });
}

// Both lambdas take the index as a further last argument, and the row or the sub-page's opener
// supplies it. Writing to an index that has no entry yet creates one.
TRowAccess IndexedText() {
  return RowAccess<TFake, std::string>(
      [](const TFake& f, int i) {
        // Uses find because the target is const here and operator[] would have to insert; an index
        // without an entry reads as empty text.
        auto it = f.ByIndex.find(i);
        return it == f.ByIndex.end() ? std::string() : it->second;
      },
      [](TFake& f, const std::string& v, int i) { f.ByIndex[i] = v; });
}

// Replaces the field's text as a user would and presses Enter.
void Type(QLineEdit* e, const char* utf8, bool enter = true) {
  // Converted from UTF-8 so that a test can pass characters beyond ASCII.
  const QString text = QString::fromUtf8(utf8);
  e->selectAll();
  // Typing no keys would leave the selected old text standing, so an empty text is entered by
  // deleting the selection.
  if (text.isEmpty())
    QTest::keyClick(e, Qt::Key_Backspace);
  else
    QTest::keyClicks(e, text);
  // Without Enter the text stays in the field as a pending edit, which is the starting point of
  // the commit tests and of rows with two fields.
  if (enter) QTest::keyClick(e, Qt::Key_Return);
}

// Fetches a row as the expected class. An index past the end throws from at(); a row of another
// class records a failure and returns null, so the message is already there if the caller then
// dereferences it.
template <class T>
T* RowAt(TEEListing* page, size_t i) {
  auto* row = dynamic_cast<T*>(page->Entries.at(i));
  EXPECT_NE(row, nullptr) << "row " << i;
  return row;
}

// Gives each test a visible window with a hidden panel for the editor, and choosers that answer as
// if cancelled. Targets and descriptions are mostly locals of the test body, so they no longer
// exist when TearDown runs.
class PropertyEditor : public testing::Test {
 protected:
  void SetUp() override {
    // The sizes matter to PanelSideFollowsTheElement: the panel's 400 px end flush with the 1000
    // px window at left 600, and its top of 120 leaves 580 of the 700 px height.
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    m_panel = new QWidget(m_window.get());
    m_panel->setGeometry(600, 120, 400, 580);
    m_panel->hide();
    m_window->show();
    // Hands the panel to the editor. It has to come before the first ShowListing, which otherwise
    // logs an internal error and shows no page.
    EEInit(m_panel);
    TDialogsOverride::CollectMessages(m_messages);
    // The three choosers report a cancelled dialog until a test installs its own answer, so no
    // modal window can hold up a run.
    Dialogs().ChooseColor = [](QColor&) { return false; };
    Dialogs().ChooseFont = [](QFont&) { return false; };
    Dialogs().ChooseFile = [](auto, auto&, auto&, auto&, QString&) { return false; };
  }
  // The tests' targets are gone by now: the editor is reset without touching them.
  void TearDown() override {
    // Comes before the window is destroyed, because the panel is the window's child and dies with
    // it.
    EEInit(nullptr);
    m_window.reset();
    // The loader is a singleton, so a project folder set by a file test would otherwise still
    // apply in the next test.
    TFileLoad::Instance().ProjectPath.clear();
    // The sheet pages' tests make sheets and hooks; the next suite starts without them.
    SheetHooks() = TSheetHooks();
    while (!SheetList.empty()) delete SheetList.back();
    // The loop above ends because deleting a sheet takes it off SheetList. CurrSheet may still
    // point to one of the deleted sheets, so it is cleared as well.
    CurrSheet = nullptr;
  }

  // Shows the page and returns it, or null if there is none. The default empty rectangle stands
  // for a target without a place on the sheet, which leaves the panel on the right. Edits go to
  // the target after this call returns, so it must live as long as the page is shown for it.
  TEEListing* Show(TListingDesc& desc, TListingTarget& target, QRect bounds = {}) {
    ShowListing(&desc, &target, bounds);
    return FindListing(&desc);
  }

  TDialogsOverride m_dialogs;  // answered by the tests
  std::unique_ptr<QWidget> m_window;
  // Owned by m_window as its Qt child, so the pointer is dead once the window has been reset.
  QWidget* m_panel = nullptr;
  QStringList m_messages;
};

// ---------------------------------------------------------------------------------------
// Every row kind shows its getter's value and writes an edit through its setter.

struct KindCase {
  const char* Name;
  TRowKind Kind;
  // One accessor per value of the row, in the order the kind expects: text before flag, or first
  // number before second.
  std::vector<TRowAccess> Values;
  std::function<std::string(TEEEintrag*)> Shown;
  // What Shown must return for a fresh TFake, before Edit has run.
  std::string ExpectShown;
  std::function<void(TEEEintrag*)> Edit;
  // For kinds with two values this also checks the half that was not edited, for example I1 still
  // 1 after I2 became -40.
  std::function<bool(const TFake&)> Written;
};

// Each table entry gets a page with a single row and a fresh TFake: the widget must show the start
// value, then one user action must reach the field. The lambdas dereference their dynamic_cast
// directly, so a kind that builds another row class than expected crashes here and does not just
// fail.
TEST_F(PropertyEditor, EveryRowKindReadsAndWritesThroughItsAccessors) {
  const std::vector<KindCase> cases = {
      {"Zeichenfeld",
       TRowKind::Zeichenfeld,
       {Field(&TFake::Text)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEZeichenfeld*>(r)->Edit->text().toStdString(); },
       "abc",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEZeichenfeld*>(r)->Edit, "neu"); },
       [](const TFake& f) { return f.Text == "neu"; }},
      {"ZeichenUAuswahl text",
       TRowKind::ZeichenUAuswahl,
       {Field(&TFake::Text), Field(&TFake::Flag)},
       [](TEEEintrag* r) {
         // The kinds ZeichenUAuswahl, EingangUAuswahl and AusgangUAuswahl are all reached through
         // TEEEZeichenUAuswahl, so their row classes must keep it as a common base.
         return dynamic_cast<TEEEZeichenUAuswahl*>(r)->Edit->text().toStdString();
       },
       "abc",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEZeichenUAuswahl*>(r)->Edit, "x"); },
       [](const TFake& f) { return f.Text == "x"; }},
      {"EingangUAuswahl box",
       TRowKind::EingangUAuswahl,
       {Field(&TFake::Text), Field(&TFake::Flag)},
       [](TEEEintrag* r) {
         // std::to_string turns the bool into "0" or "1", so that a check box fits the text
         // comparison of the table.
         return std::to_string(dynamic_cast<TEEEZeichenUAuswahl*>(r)->Check->isChecked());
       },
       "0",
       [](TEEEintrag* r) { dynamic_cast<TEEEZeichenUAuswahl*>(r)->Check->click(); },
       [](const TFake& f) { return f.Flag; }},
      {"AusgangUAuswahl",
       TRowKind::AusgangUAuswahl,
       {Field(&TFake::Text), Field(&TFake::Flag)},
       [](TEEEintrag* r) {
         return dynamic_cast<TEEEZeichenUAuswahl*>(r)->Edit->text().toStdString();
       },
       "abc",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEZeichenUAuswahl*>(r)->Edit, "#7"); },
       [](const TFake& f) { return f.Text == "#7"; }},
      {"Eingang",
       TRowKind::Eingang,
       {Field(&TFake::Text)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEEingang*>(r)->Edit->text().toStdString(); },
       "abc",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEEingang*>(r)->Edit, "#3*2"); },
       [](const TFake& f) { return f.Text == "#3*2"; }},
      {"Ausgang",
       TRowKind::Ausgang,
       {Field(&TFake::Text)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEAusgang*>(r)->Sign->text().toStdString(); },
       "=>",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEAusgang*>(r)->Edit, "12"); },
       [](const TFake& f) { return f.Text == "12"; }},
      {"IntPaar",
       TRowKind::IntPaar,
       {Field(&TFake::I1), Field(&TFake::I2)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEPaarFeld*>(r)->Edit2->text().toStdString(); },
       "2",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEPaarFeld*>(r)->Edit2, "-40"); },
       [](const TFake& f) { return f.I1 == 1 && f.I2 == -40; }},
      {"RealPaar",
       TRowKind::RealPaar,
       {Field(&TFake::R1), Field(&TFake::R2)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEPaarFeld*>(r)->Edit1->text().toStdString(); },
       "1.5",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEPaarFeld*>(r)->Edit1, "3,25"); },
       [](const TFake& f) { return f.R1 == 3.25 && f.R2 == 2.5; }},
      {"IntFeld",
       TRowKind::IntFeld,
       {Field(&TFake::I1)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEEinfachFeld*>(r)->Edit->text().toStdString(); },
       "1",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEEinfachFeld*>(r)->Edit, "77"); },
       [](const TFake& f) { return f.I1 == 77; }},
      {"RealFeld",
       TRowKind::RealFeld,
       {Field(&TFake::R1)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEEinfachFeld*>(r)->Edit->text().toStdString(); },
       "1.5",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEEinfachFeld*>(r)->Edit, "0.125"); },
       [](const TFake& f) { return f.R1 == 0.125; }},
      {"IntDoppel",
       TRowKind::IntDoppel,
       {Field(&TFake::I1), Field(&TFake::I2)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEDoppelFeld*>(r)->Edit1->text().toStdString(); },
       "1",
       [](TEEEintrag* r) {
         // Edit1 is typed without Enter, so its 5 waits in the field. The Enter in Edit2 must then
         // deliver both numbers, not just the 6.
         auto* d = dynamic_cast<TEEEDoppelFeld*>(r);
         Type(d->Edit1, "5", false);
         Type(d->Edit2, "6");  // one edit-done applies both fields
       },
       [](const TFake& f) { return f.I1 == 5 && f.I2 == 6; }},
      {"RealDoppel",
       TRowKind::RealDoppel,
       {Field(&TFake::R1), Field(&TFake::R2)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEDoppelFeld*>(r)->Edit2->text().toStdString(); },
       "2.5",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEDoppelFeld*>(r)->Edit2, "-1.5"); },
       [](const TFake& f) { return f.R1 == 1.5 && f.R2 == -1.5; }},
      {"Farbe",
       TRowKind::Farbe,
       {Field(&TFake::Color)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEFarbe*>(r)->Edit->text().toStdString(); },
       "$0000FF00",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEFarbe*>(r)->Edit, "16"); },
       [](const TFake& f) { return f.Color == 16; }},
      {"Font",
       TRowKind::Font,
       {Field(&TFake::Font)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEFont*>(r)->NameEdit->text().toStdString(); },
       "default",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEFont*>(r)->SizeEdit, "14"); },
       [](const TFake& f) { return f.Font.Size == 14 && f.Font.Name == "default"; }},
      {"AuswahlFeld",
       TRowKind::AuswahlFeld,
       {Field(&TFake::Flag)},
       [](TEEEintrag* r) {
         return std::to_string(dynamic_cast<TEEEAuswahlFeld*>(r)->Check->isChecked());
       },
       "0",
       [](TEEEintrag* r) { dynamic_cast<TEEEAuswahlFeld*>(r)->Check->click(); },
       [](const TFake& f) { return f.Flag; }},
      {"Dateiauswahl typed",
       TRowKind::Dateiauswahl,
       {Field(&TFake::Text)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEDateiauswahl*>(r)->Edit->text().toStdString(); },
       "abc",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEDateiauswahl*>(r)->Edit, "/x/log.txt"); },
       [](const TFake& f) { return f.Text == "/x/log.txt"; }},
      {"Auswahlbox",
       TRowKind::Auswahlbox,
       {Field(&TFake::Item)},
       [](TEEEintrag* r) {
         // The edit further down emits activated(2) itself, the signal a user's pick of the third
         // entry sends, so no popup has to be opened.
         return dynamic_cast<TEEEAuswahlbox*>(r)->Box->currentText().toStdString();
       },
       "b",
       [](TEEEintrag* r) { Q_EMIT dynamic_cast<TEEEAuswahlbox*>(r)->Box->activated(2); },
       [](const TFake& f) { return f.Item == 2; }},
      {"EingColSub",
       TRowKind::EingColSub,
       {Field(&TFake::Text), Field(&TFake::Color)},
       [](TEEEintrag* r) { return dynamic_cast<TEEEEingColSub*>(r)->Edit->text().toStdString(); },
       "abc",
       [](TEEEintrag* r) { Type(dynamic_cast<TEEEEingColSub*>(r)->Edit, "#1"); },
       [](const TFake& f) { return f.Text == "#1"; }},
  };
  // A list leaves its elements in place as it grows. A vector could move them, and the addresses
  // the earlier pages are keyed by would go stale.
  std::list<TListingDesc> specs;  // pages are keyed by their description's address
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListingDesc& desc = specs.emplace_back();
    // The describer is only a temporary; the row belongs to the description, so the reference can
    // still be filled in afterwards.
    TListingRow& row = TDescriber(&desc).Row(c.Kind, QStringLiteral("Caption"), {},
                                             QStringLiteral("zeigen"), QStringLiteral("Y"));
    // Values and Items must be in place before Show, which builds the widgets from the
    // description. Each kind gets the Items, though in this table it is the Auswahlbox case that
    // shows one.
    row.Values = c.Values;
    row.Items = {"a", "b", "c"};
    TFake fake;
    TEEListing* page = Show(desc, fake);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Entries.size(), 1u);
    EXPECT_EQ(c.Shown(page->Entries[0]), c.ExpectShown);
    c.Edit(page->Entries[0]);
    EXPECT_TRUE(c.Written(fake));
  }
}

// Fixes which texts count as numbers. A comma works as the decimal mark, so "1,75" gives 1.75, and
// a minus is accepted; a leading plus, letters before or after the digits and an empty text are
// refused, and the setter's value stays as it was.
TEST_F(PropertyEditor, NumberTextsThatDoNotConvertAreIgnored) {
  struct Case {
    TRowKind Kind;
    const char* Text;
    bool Applied;
    // The field's value afterwards; for a refused text that is TFake's start value, 1 or 1.5.
    double Expect;
  } cases[] = {
      {TRowKind::IntFeld, "12a", false, 1},     {TRowKind::IntFeld, "", false, 1},
      {TRowKind::IntFeld, "-5", true, -5},      {TRowKind::IntFeld, "+5", false, 1},
      {TRowKind::RealFeld, "1,75", true, 1.75}, {TRowKind::RealFeld, "x1", false, 1.5},
  };
  std::list<TListingDesc> specs;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text));
    TListingDesc& desc = specs.emplace_back();
    TDescriber b(&desc);
    if (c.Kind == TRowKind::IntFeld)
      b.Row(c.Kind, QStringLiteral("n")).Values = {Field(&TFake::I1)};
    else
      b.Row(c.Kind, QStringLiteral("r")).Values = {Field(&TFake::R1)};
    TFake fake;
    TEEListing* page = Show(desc, fake);
    auto* row = RowAt<TEEEEinfachFeld>(page, 0);
    Type(row->Edit, c.Text);
    // An int32_t converts to double without loss, and 1.5 and 1.75 are exact in binary, so
    // comparing with EXPECT_EQ needs no tolerance.
    const double now = c.Kind == TRowKind::IntFeld ? fake.I1 : fake.R1;
    EXPECT_EQ(now, c.Expect);
    // A valid entry is read back from the element; an invalid one stays as typed.
    if (c.Applied)
      EXPECT_EQ(row->Edit->text().toStdString(), c.Kind == TRowKind::IntFeld ? "-5" : "1.75");
    else
      EXPECT_EQ(row->Edit->text().toStdString(), c.Text);
  }
}

// Follows one colour through text, swatch and setter. A text with $ is hexadecimal with red in the
// low byte, so "$0000FF" stores 255 and paints the swatch red. The case table above shows the
// other form: "16" without $ is read as decimal.
TEST_F(PropertyEditor, ColorTextColorsSwatchAndSetter) {
  TListingDesc desc;
  TDescriber(&desc).Row(TRowKind::Farbe, QStringLiteral("Farbe")).Values = {Field(&TFake::Color)};
  TFake fake;
  auto* row = RowAt<TEEEFarbe>(Show(desc, fake), 0);
  EXPECT_EQ(row->Swatch->Fill, QColor(0, 255, 0));
  Type(row->Edit, "$0000FF");
  EXPECT_EQ(fake.Color, 255);
  EXPECT_EQ(row->Swatch->Fill, QColor(255, 0, 0));
  // X, Y and Z are no hexadecimal digits, so the text does not convert and the stored 255 stays.
  Type(row->Edit, "$XYZ");
  EXPECT_EQ(fake.Color, 255);
  // The dialog starts with the row's colour; a cancelled one changes nothing.
  QColor offered;
  // The same reference carries the start colour in and the choice out, so the offered colour has
  // to be copied before it is overwritten.
  Dialogs().ChooseColor = [&](QColor& c) {
    offered = c;
    c = QColor(0, 0, 255);
    return true;
  };
  // Blue comes back as the third byte, 0x00FF0000, and the text field follows in its eight-digit
  // form.
  row->Swatch->OnClick();
  EXPECT_EQ(offered, QColor(255, 0, 0));
  EXPECT_EQ(fake.Color, 0x00FF0000);
  EXPECT_EQ(row->Edit->text().toStdString(), "$00FF0000");
  EXPECT_EQ(row->Swatch->Fill, QColor(0, 0, 255));
}

// The title's box shows the opposite of Disabled: the start value true means unchecked, a grey
// title and disabled fields below. Each click must change the box, the target, the title colour
// and the rows together.
TEST_F(PropertyEditor, ActiveTitleEnablesTheRowsBelowAndWritesDisabled) {
  TListingDesc desc;
  TDescriber b(&desc);
  b.Row(TRowKind::TitelActive, QStringLiteral("Anzeige")).Values = {Field(&TFake::Disabled)};
  b.Line();
  b.Row(TRowKind::IntFeld, QStringLiteral("n")).Values = {Field(&TFake::I1)};
  b.Row(TRowKind::Zeichenfeld, QStringLiteral("t")).Values = {Field(&TFake::Text)};
  TFake fake;
  fake.Disabled = true;
  TEEListing* page = Show(desc, fake);
  auto* title = RowAt<TEEETitelActive>(page, 0);
  // A lambda and not a stored colour, because the palette has to be read again after each click.
  auto titleColor = [&] { return title->Label->palette().color(QPalette::WindowText); };
  EXPECT_FALSE(title->Check->isChecked());
  EXPECT_EQ(titleColor(), QColor(128, 128, 128));
  // The separator line stays enabled; the field rows after it are the ones that follow the title.
  EXPECT_TRUE(page->Entries[1]->isEnabled());
  EXPECT_FALSE(page->Entries[2]->isEnabled());
  EXPECT_FALSE(page->Entries[3]->isEnabled());

  title->Check->click();
  EXPECT_FALSE(fake.Disabled);
  EXPECT_TRUE(page->Entries[2]->isEnabled());
  EXPECT_TRUE(page->Entries[3]->isEnabled());
  EXPECT_EQ(titleColor(), QColor(0, 0, 0));
  title->Check->click();
  EXPECT_TRUE(fake.Disabled);
  EXPECT_FALSE(page->Entries[3]->isEnabled());
}

// Two rows share the same accessors and differ only in Index, so the editor has to select the
// row's index before it calls a getter or setter.
TEST_F(PropertyEditor, IndexedRowsSelectTheirIndexForTheAccessors) {
  TListingDesc desc;
  TDescriber b(&desc);
  for (int k : {3, 7}) {
    TListingRow& r = b.Row(TRowKind::Zeichenfeld, QStringLiteral("Kurve"));
    r.Values = {IndexedText()};
    r.Indexed = true;
    r.Index = k;
  }
  TFake fake;
  fake.ByIndex = {{3, "drei"}, {7, "sieben"}};
  TEEListing* page = Show(desc, fake);
  auto* r3 = RowAt<TEEEZeichenfeld>(page, 0);
  auto* r7 = RowAt<TEEEZeichenfeld>(page, 1);
  EXPECT_EQ(r3->Edit->text().toStdString(), "drei");
  EXPECT_EQ(r7->Edit->text().toStdString(), "sieben");
  // After both rows were read, the selection must go back to 3 for this write. With a stale 7 the
  // text would land in the other row's entry, which the last check would show.
  Type(r3->Edit, "DREI");
  EXPECT_EQ(SelectedIndex(), 3);
  EXPECT_EQ(fake.ByIndex[3], "DREI");
  EXPECT_EQ(fake.ByIndex[7], "sieben");
}

// root -> settings (per axis index) -> axis
struct NestedPages {
  // Three levels of pages for the navigation and rebuild tests. Root is a plain member, so its
  // address, the key of the page, stays the same as long as the object lives; the sub-pages are
  // shared with the rows that open them.
  TListingDesc Root;
  std::shared_ptr<TListingDesc> Settings = std::make_shared<TListingDesc>();
  std::shared_ptr<TListingDesc> Axis = std::make_shared<TListingDesc>();

  // The caption is a parameter so that the rebuild test can describe the same structure again with
  // other words.
  explicit NestedPages(const char* settingsCaption = "Einstellungen") {
    // This row is not marked as indexed itself. Its accessor gets index 4 from the row that opens
    // the settings page, passed down through both levels.
    TDescriber(Axis.get()).Row(TRowKind::Zeichenfeld, QStringLiteral("Achsname")).Values = {
        IndexedText()};
    TDescriber s(Settings.get());
    // The caption ends in a space because the index is appended to it, which gives "Achse 4".
    s.Row(TRowKind::IndexTitel, QStringLiteral("Achse "));
    s.Row(TRowKind::SubLister, QStringLiteral("Achse")).Sub = Axis;
    TDescriber r(&Root);
    r.Row(TRowKind::Titel, QStringLiteral("Diagramm"));
    TListingRow& open = r.Row(TRowKind::SubLister, QString::fromUtf8(settingsCaption));
    open.Sub = Settings;
    open.Indexed = true;
    open.Index = 4;
  }
};

// Opens two levels of sub-pages, edits on the innermost one and walks back one level at a time.
// Showing the root has already built both sub-pages, so their rows can be fetched before anything
// is opened.
TEST_F(PropertyEditor, NestedSubPagesAndBack) {
  NestedPages pages;
  TFake fake;
  fake.ByIndex[4] = "Zeit";
  TEEListing* root = Show(pages.Root, fake);
  auto* toSettings = RowAt<TEEESubLister>(root, 1);
  ASSERT_NE(toSettings->Sub, nullptr);
  TEESubListing* settings = toSettings->Sub;
  auto* toAxis = RowAt<TEEESubLister>(settings, 1);
  TEESubListing* axis = toAxis->Sub;
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(settings->RootListing, root);
  EXPECT_EQ(axis->RootListing, root);
  EXPECT_EQ(axis->ParentListing, settings);
  // The root keeps a flat list of the sub-pages below it: the axis page counts too, although its
  // parent is the settings page.
  EXPECT_EQ(root->SubListings.size(), 2u);

  toSettings->Open();
  EXPECT_EQ(CurrentSubListing(), settings);
  EXPECT_EQ(RowAt<TEEEIndexTitel>(settings, 0)->Label->text().toStdString(), "Achse 4");
  ASSERT_NE(BackFrame(), nullptr);
  EXPECT_FALSE(BackFrame()->isHidden());
  EXPECT_EQ(BackButton()->Caption().toStdString(), "Zurück");

  toAxis->Open();
  EXPECT_EQ(CurrentSubListing(), axis);
  auto* name = RowAt<TEEEZeichenfeld>(axis, 0);
  EXPECT_EQ(name->Edit->text().toStdString(), "Zeit");
  Type(name->Edit, "Weg");
  // The write uses the index set two levels higher, so it must reach entry 4.
  EXPECT_EQ(fake.ByIndex[4], "Weg");

  // Back closes just the innermost page. The button's frame stays while a sub-page is still open
  // and hides when the root is reached again.
  BackButton()->Click();
  EXPECT_EQ(CurrentSubListing(), settings);
  EXPECT_TRUE(axis->Area->isHidden());
  EXPECT_FALSE(settings->Area->isHidden());
  EXPECT_FALSE(BackFrame()->isHidden());

  BackButton()->Click();
  EXPECT_EQ(CurrentSubListing(), nullptr);
  EXPECT_TRUE(settings->Area->isHidden());
  EXPECT_TRUE(BackFrame()->isHidden());

  // Showing the page again closes whatever sub-page was open.
  toSettings->Open();
  toAxis->Open();
  // Two levels are open at this point, so closing only the innermost one would leave the settings
  // page over the root.
  Show(pages.Root, fake);
  EXPECT_TRUE(axis->Area->isHidden());
  EXPECT_TRUE(settings->Area->isHidden());
  EXPECT_TRUE(BackFrame()->isHidden());
}

// Building a description again must reuse the page and its row widgets, take over captions and
// list entries, and keep the accessors bound the first time.
TEST_F(PropertyEditor, RebuildKeepsRowsAndBindingsAndChangesCaptions) {
  NestedPages pages;
  // Appended after the title and the sub-page row that NestedPages made, so this is row 2 and the
  // next one row 3.
  TDescriber(&pages.Root).Row(TRowKind::Zeichenfeld, QStringLiteral("Name")).Values = {
      Field(&TFake::Text)};
  TListingRow& mode = TDescriber(&pages.Root).Row(TRowKind::Auswahlbox, QStringLiteral("Modus"));
  mode.Items = {"eins", "zwei"};
  mode.Values = {Field(&TFake::Item)};
  TFake fake;
  TEEListing* page = Show(pages.Root, fake);
  // A copy of the pointers, to prove after the rebuild that the same widgets are still there and
  // not new ones of the same kind.
  const std::vector<TEEEintrag*> rows = page->Entries;
  TEESubListing* settings = RowAt<TEEESubLister>(page, 1)->Sub;

  // The builder runs again with new captions and (here, to tell them apart) new accessors.
  NestedPages english("Settings");
  TDescriber(&english.Root).Row(TRowKind::Zeichenfeld, QStringLiteral("Label")).Values = {
      Field(&TFake::Denied)};
  TListingRow& mode2 = TDescriber(&english.Root).Row(TRowKind::Auswahlbox, QStringLiteral("Mode"));
  mode2.Items = {"one", "two", "three"};
  mode2.Values = {Field(&TFake::Item)};
  // Only the rows are exchanged. The description keeps its address, and through it BuildListing
  // finds the existing page.
  pages.Root.Rows = english.Root.Rows;
  EXPECT_EQ(BuildListing(pages.Root), page);
  EXPECT_EQ(page->Entries, rows);
  EXPECT_EQ(RowAt<TEEESubLister>(page, 1)->Sub, settings);
  EXPECT_EQ(RowAt<TEEESubLister>(page, 1)->Label->text().toStdString(), "Settings");
  EXPECT_EQ(RowAt<TEEEZeichenfeld>(page, 2)->Label->text().toStdString(), "Label");
  EXPECT_EQ(RowAt<TEEEAuswahlbox>(page, 3)->Box->count(), 3);
  // The new description binds this row to Denied. The text arriving in Text, with Denied still
  // empty, shows that the first binding is still the one in use.
  Type(RowAt<TEEEZeichenfeld>(page, 2)->Edit, "kept");
  EXPECT_EQ(fake.Text, "kept");
  EXPECT_EQ(fake.Denied, "");

  // No language was switched, so translating the button again leaves its caption as it was.
  TranslateBackButton();
  EXPECT_EQ(BackButton()->Caption().toStdString(), "Zurück");
}

// A rebuild that does not fit the page is an internal error: logged, and the page keeps the
// rows it had.
TEST_F(PropertyEditor, RebuildWithAnotherRowKindIsAnInternalErrorAndKeepsThePage) {
  TListingDesc desc;
  TDescriber(&desc).Row(TRowKind::IntFeld, QStringLiteral("n")).Values = {Field(&TFake::I1)};
  TEEListing* page = BuildListing(desc);
  ASSERT_NE(page, nullptr);
  // The same description is refilled, so the next build meets the existing page with its IntFeld
  // row.
  desc.Rows.clear();
  TDescriber(&desc).Row(TRowKind::RealFeld, QStringLiteral("n")).Values = {Field(&TFake::R1)};
  {
    // The capture lasts for this block only, so the count below covers the lines logged by this
    // one rebuild.
    LogCapture log;
    EXPECT_EQ(BuildListing(desc), page);
    ASSERT_EQ(log.Lines.size(), 1u);
    // rfind with position 0 returns 0 only if the line starts with this text; what follows is left
    // open. Rows are counted from 1 in the message.
    EXPECT_EQ(log.Lines[0].Text.rfind("Internal Error: page row 1 is not of the kind", 0), 0u)
        << log.Lines[0].Text;
  }
  TDescriber(&desc).Row(TRowKind::Linie);  // more rows than the page has
  // Makes row 1 fit the page again, so the complaint must now be about the surplus row 2.
  desc.Rows.front().Kind = TRowKind::IntFeld;
  {
    LogCapture log;
    EXPECT_EQ(BuildListing(desc), page);
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].Text.rfind("Internal Error: page row 2 is not of the kind", 0), 0u)
        << log.Lines[0].Text;
  }
  // Neither failed rebuild may have added a row or replaced the one that was there.
  ASSERT_EQ(page->Entries.size(), 1u);
  EXPECT_NE(dynamic_cast<TEEEIntFeld*>(page->Entries[0]), nullptr);
}

TEST_F(PropertyEditor, ArrangeClosesGapsOfHiddenRows) {
  TListingDesc desc;
  TDescriber b(&desc);
  b.Row(TRowKind::Titel, QStringLiteral("T"));
  b.Line();
  b.Description(80, QStringLiteral("Text"));
  // The predicate gets the base type; the cast holds because this page is shown for a TFake only.
  b.Row(TRowKind::IntFeld, QStringLiteral("hidden")).Visible = [](const TListingTarget& t) {
    return static_cast<const TFake&>(t).Flag;
  };
  b.Line();
  b.Row(TRowKind::IntFeld, QStringLiteral("last"));
  TFake fake;
  TEEListing* page = Show(desc, fake);
  // Hidden rows are listed as -1, since their old position says nothing about the layout.
  auto tops = [&] {
    std::vector<int> t;
    for (TEEEintrag* r : page->Entries) t.push_back(r->isHidden() ? -1 : r->y());
    return t;
  };
  EXPECT_EQ(page->Entries[1]->height(), 1);
  EXPECT_EQ(page->Entries[2]->height(), 80);
  EXPECT_EQ(tops(), (std::vector<int>{0, 40, 41, -1, 121, 122}));
  fake.Flag = true;
  // Changing the field alone moves nothing; the refresh asks the Visible predicates again and
  // arranges the rows anew.
  RefreshShownListing(&fake);
  EXPECT_EQ(tops(), (std::vector<int>{0, 40, 41, 121, 161, 162}));
  EXPECT_EQ(RowAt<TEEEBeschreibung>(page, 2)->Text->toPlainText().toStdString(), "Text");
}

// The panel covers the rightmost 400 px, from 600 on, and moves to the left edge only if the
// element would lie under it and leaves room there. Left 500 is beyond 400 and its right end 650
// beyond 600, so the panel goes to 0; an element from 450 to 550 ends before 600, so it stays.
TEST_F(PropertyEditor, PanelSideFollowsTheElement) {
  struct Case {
    QRect Bounds;
    int PanelLeft;
  } cases[] = {
      {QRect(500, 10, 150, 20), 0},    // right of 400 and into the rightmost 400 px
      {QRect(400, 10, 500, 20), 600},  // not right of 400
      {QRect(450, 10, 100, 20), 600},  // ends before the rightmost 400 px
      {QRect(), 600},                  // a sheet background
  };
  TListingDesc desc;
  TDescriber(&desc).Row(TRowKind::Titel, QStringLiteral("T"));
  TFake fake;
  for (const Case& c : cases) {
    Show(desc, fake, c.Bounds);
    EXPECT_EQ(m_panel->x(), c.PanelLeft) << c.Bounds.x();
    // The height runs from the panel's top at 120 to the bottom of the window, on either side.
    EXPECT_EQ(m_panel->height(), 700 - 120);
    EXPECT_FALSE(m_panel->isHidden());
  }
  HideListing();
  EXPECT_TRUE(m_panel->isHidden());
}

// A page that cannot be found is the program's fault, not the user's: an internal error that
// says why in the log, and no page shows; the user keeps working.
TEST_F(PropertyEditor, AMissingPageIsAnInternalErrorAndShowsNoPage) {
  TFake fake;
  {
    LogCapture log;
    ShowListing(nullptr, &fake, {});
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].Text.rfind(
                  "Internal Error: ShowListing: no property page (no page description) (", 0),
              0u)
        << log.Lines[0].Text;
    // The user gets no empty panel either; the log line is the only sign.
    EXPECT_FALSE(m_panel->isVisible());
  }
  TListingDesc desc;
  TDescriber(&desc).Row(TRowKind::Titel, QStringLiteral("T"));
  // Takes the panel away from the editor, so a proper description still has no place to be shown.
  // TearDown makes the same call again, so it has to work twice in a row.
  EEInit(nullptr);
  LogCapture log;
  ShowListing(&desc, &fake, {});
  ASSERT_EQ(log.Lines.size(), 1u);
  // The prefix ends with an opening bracket: the reason is fixed, the details after it are not.
  EXPECT_EQ(log.Lines[0].Text.rfind(
                "Internal Error: ShowListing: no property page (EEInit was not called) (", 0),
            0u)
      << log.Lines[0].Text;
}

// A value table takes three accessors: the caption, the X column and the Y column. Without values
// it shows one placeholder row, otherwise one row per X value.
TEST_F(PropertyEditor, ValueTable) {
  TListingDesc desc;
  // The caption is only read, so its setter does nothing.
  TDescriber(&desc).Row(TRowKind::ArrayViewer).Values = {
      RowAccess<TFake, std::string>([](const TFake&) { return std::string("Tabelle"); },
                                    [](TFake&, const std::string&) {}),
      Field(&TFake::X), Field(&TFake::Y)};
  TFake fake;
  TEEListing* page = Show(desc, fake);
  auto* viewer = RowAt<TEEEArrayViewer>(page, 0);
  auto cell = [&](int r, int c) { return viewer->Grid->item(r, c)->text(); };
  EXPECT_EQ(viewer->Label->text().toStdString(), "Tabelle");
  ASSERT_EQ(viewer->Grid->rowCount(), 1);
  EXPECT_EQ(cell(0, 0).toStdString(), " ");
  EXPECT_EQ(cell(0, 1).toStdString(), "Keine Werte geladen");
  EXPECT_EQ(viewer->Grid->horizontalHeaderItem(0)->text().toStdString(), "X");

  fake.X = {1, 2.5, 3};
  fake.Y = {10, 20};  // shorter than X: no read past its end
  // The vectors were changed behind the page's back; the grid follows only when the page is told
  // to read its target again.
  RefreshListing();
  ASSERT_EQ(viewer->Grid->rowCount(), 3);
  EXPECT_EQ(cell(1, 0).toStdString(), "2.5");
  EXPECT_EQ(cell(1, 1).toStdString(), "20");
  EXPECT_EQ(cell(2, 1).toStdString(), "");
  // This row fills the whole content area of the page and not just a row's height.
  EXPECT_EQ(viewer->size(), page->Content()->size());
}

// Text typed without Enter must reach the target that was shown while it was typed, and just once,
// whether it is committed by call, by hiding the page or by showing another target.
TEST_F(PropertyEditor, PendingEditIsAppliedOnceToTheShownTarget) {
  TListingDesc desc;
  TDescriber(&desc).Row(TRowKind::Zeichenfeld, QStringLiteral("t")).Values = {CountedText()};
  TFake a, b;
  auto* row = RowAt<TEEEZeichenfeld>(Show(desc, a), 0);

  Type(row->Edit, "typed", false);
  // The first call applies the text, the second must find nothing pending; TextSets would
  // otherwise be 2.
  CommitListing();
  CommitListing();
  EXPECT_EQ(a.Text, "typed");
  EXPECT_EQ(a.TextSets, 1);
  EXPECT_FALSE(m_panel->isHidden());

  Type(row->Edit, "hidden", false);
  // Hiding applies the pending text before the page lets go of its target.
  HideListing();
  EXPECT_EQ(a.Text, "hidden");
  EXPECT_EQ(a.TextSets, 2);

  // Text typed for a and then b shown: the text goes to a, b shows its own value.
  Show(desc, a);
  Type(row->Edit, "for a", false);
  // Same description, so the same page and row change from a to b. The pending text has to be
  // written before the switch, or it would end up in b.
  Show(desc, b);
  EXPECT_EQ(a.Text, "for a");
  EXPECT_EQ(b.Text, "abc");
  EXPECT_EQ(b.TextSets, 0);
  EXPECT_EQ(row->Edit->text().toStdString(), "abc");
  Q_EMIT row->Edit->editingFinished();  // a late focus-out changes nothing
  EXPECT_EQ(b.TextSets, 0);

  // A hidden page writes nowhere.
  HideListing();
  // The widget still exists after hiding, but it has no target any more, so even Enter in it must
  // leave b alone.
  row->Edit->setText(QStringLiteral("late"));
  QTest::keyClick(row->Edit, Qt::Key_Return);
  EXPECT_EQ(b.Text, "abc");
}

TEST_F(PropertyEditor, FileRowsStoreChosenNamesRelativeToTheProject) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Ends with a slash, so cutting this prefix off the chosen path leaves just "pic.png".
  const std::string project = dir.path().toStdString() + "/";
  TFileLoad::Instance().ProjectPath = project;
  TListingDesc desc;
  TDescriber b(&desc);
  b.Row(TRowKind::BildDatei, QStringLiteral("Bild")).Values = {Field(&TFake::Text)};
  b.Row(TRowKind::DateiOeffnen, QStringLiteral("Tabelle")).Values = {Field(&TFake::Text)};
  TFake fake;
  TEEListing* page = Show(desc, fake);
  struct Seen {
    TDialogs::TFileKind Kind;
    QString Title, Folder, Filter;
  } seen{};
  // Empty means the user cancelled: the chooser then returns false.
  QString answer;
  Dialogs().ChooseFile = [&](TDialogs::TFileKind k, const QString& t, const QString& f,
                             const QString& filter, QString& chosen) {
    seen = {k, t, f, filter};
    chosen = answer;
    return !answer.isEmpty();
  };
  auto* image = RowAt<TEEEBildDatei>(page, 0);
  answer = QString::fromStdString(project + "pic.png");
  image->Arrow->Click();
  EXPECT_EQ(seen.Kind, TDialogs::TFileKind::Open);
  EXPECT_EQ(seen.Title.toStdString(), "Bilddatei auswählen");
  EXPECT_EQ(seen.Folder.toStdString(), project);
  EXPECT_TRUE(seen.Filter.startsWith(QStringLiteral("Bildformate"))) << seen.Filter.toStdString();
  EXPECT_EQ(fake.Text, "pic.png");
  EXPECT_EQ(image->Edit->text().toStdString(), "pic.png");

  // Outside the project folder, so the path must be stored unchanged.
  answer = QStringLiteral("/elsewhere/t.csv");
  RowAt<TEEEDateiOeffnen>(page, 1)->Arrow->Click();
  EXPECT_EQ(seen.Kind, TDialogs::TFileKind::Open);
  EXPECT_EQ(fake.Text, "/elsewhere/t.csv");

  answer.clear();  // cancelled
  // Both rows write to Text, which holds the other row's path by now. A cancelled dialog must
  // leave that value alone and not write back what the image row last chose.
  image->Arrow->Click();
  EXPECT_EQ(fake.Text, "/elsewhere/t.csv");
}

// The row's arrow opens the font dialog and its swatch the colour dialog. Cancelled dialogs change
// nothing; an empty family is stored as "default", and red is stored with its byte lowest.
TEST_F(PropertyEditor, FontRowDialogs) {
  TListingDesc desc;
  TDescriber(&desc).Row(TRowKind::Font, QStringLiteral("Schrift")).Values = {Field(&TFake::Font)};
  TFake fake;
  fake.Font.Size = 10;
  auto* row = RowAt<TEEEFont>(Show(desc, fake), 0);
  EXPECT_EQ(row->Swatch->Fill, QColor(0, 0, 0));  // the default colour shows black
  const TFontDesc before = fake.Font;
  // Both choosers still give the fixture's cancelled answer here.
  row->Arrow->Click();
  row->Swatch->OnClick();
  EXPECT_EQ(fake.Font, before);

  Dialogs().ChooseFont = [](QFont& f) {
    f.setFamily(QString());
    f.setPointSize(12);
    f.setBold(true);
    return true;
  };
  row->Arrow->Click();
  EXPECT_EQ(fake.Font.Name, "default");
  EXPECT_EQ(fake.Font.Size, 12);
  EXPECT_TRUE(fake.Font.Bold);
  Dialogs().ChooseColor = [](QColor& c) {
    c = QColor(255, 0, 0);
    return true;
  };
  row->Swatch->OnClick();
  EXPECT_EQ(fake.Font.Color, 0x000000FF);
  EXPECT_EQ(row->Swatch->Fill, QColor(255, 0, 0));

  // A size of 0 is not stored as such; the font gets 9.
  Type(row->SizeEdit, "0");
  EXPECT_EQ(fake.Font.Size, 9);
  // Name and size are applied together by the Enter in the size field. The unreadable size must
  // not hold back the name, and its field goes back to the stored 9.
  Type(row->NameEdit, "Arial", false);
  Type(row->SizeEdit, "big");  // the name applies, the size text is restored
  EXPECT_EQ(fake.Font.Name, "Arial");
  EXPECT_EQ(fake.Font.Size, 9);
  EXPECT_EQ(row->SizeEdit->text().toStdString(), "9");
}

// Runs a real page against the current sheet's background. The row numbers used below depend on
// the order in which BuildClassListing describes them, so inserting a row there means changing
// them here.
TEST_F(PropertyEditor, SheetBackgroundPage) {
  ResetSheets();
  TSheetBckgnd& bg = CurrSheet->Bckgnd;
  int repaints = 0;
  // The hook refers to a local counter, so it is removed at the end of the test, before the
  // counter is gone.
  SheetHooks().Repaint = [&](TSheet&) { ++repaints; };
  TSheetBckgnd::BuildClassListing();
  ShowListing(TSheetBckgnd::Listing, &bg, {});
  TEEListing* page = FindListing(TSheetBckgnd::Listing);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Entries.size(), 11u);
  EXPECT_EQ(RowAt<TEEETitel>(page, 0)->Label->text().toStdString(), "Blatthintergrund");
  EXPECT_EQ(page->Entries[9]->height(), 80);

  Type(RowAt<TEEEFarbe>(page, 2)->Edit, "$000000FF");
  EXPECT_EQ(bg.BckColor, 0xFF);
  EXPECT_GT(repaints, 0);

  auto* mode = RowAt<TEEEAuswahlbox>(page, 5);
  auto* size = RowAt<TEEEIntPaar>(page, 6);
  // The picture mode decides which of the two size fields can be edited: both in mode 0, only the
  // width in 1, only the height in 2, none in 3.
  struct Case {
    int Mode;
    bool Width, Height;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}};
  for (const Case& c : cases) {
    Q_EMIT mode->Box->activated(c.Mode);
    EXPECT_EQ(bg.PicMode, c.Mode);
    EXPECT_EQ(size->Edit1->isEnabled(), c.Width) << c.Mode;
    EXPECT_EQ(size->Edit2->isEnabled(), c.Height) << c.Mode;
  }
  // Back to the mode in which both fields are enabled, as the loop ended with both disabled.
  Q_EMIT mode->Box->activated(0);
  Type(size->Edit1, "640");
  EXPECT_EQ(bg.FixWidth, 640);
  // Beyond the accepted range: the value is refused and not cut down to a limit, so 640 stays.
  Type(size->Edit1, "9001");
  EXPECT_EQ(bg.FixWidth, 640);

  // A picture in the project folder is stored by its name and still found.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TFileLoad::Instance().ProjectPath = dir.path().toStdString() + "/";
  QImage img(20, 10, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(dir.filePath(QStringLiteral("bg.png"))));
  Dialogs().ChooseFile = [&](auto, auto&, auto&, auto&, QString& chosen) {
    chosen = dir.filePath(QStringLiteral("bg.png"));
    return true;
  };
  // In this mode the size row shows the picture's own size, so the 20 by 10 picture must show up
  // there without further input.
  Q_EMIT mode->Box->activated(3);
  RowAt<TEEEBildDatei>(page, 7)->Arrow->Click();
  EXPECT_EQ(bg.PicFile, "bg.png");
  // PicFile holds only the bare name, so a loaded picture proves that it was looked up in the
  // project folder.
  EXPECT_FALSE(bg.Picture.isNull());
  EXPECT_EQ(size->Edit1->text().toStdString(), "20");  // the row follows the new picture
  EXPECT_EQ(size->Edit2->text().toStdString(), "10");
  SheetHooks().Repaint = nullptr;
}

// Runs a page of a real instrument: editing its input and position, building the page again as
// after a language switch, and deleting the instrument while it is shown.
TEST_F(PropertyEditor, NumericDisplayPage) {
  ResetSheets();
  const TMXClassInfo* cls = MXClassOf<TMXNumericDisp>();
  cls->BuildClassListing();
  auto* disp = new TMXNumericDisp;
  disp->setGeometry(20, 20, 100, 40);
  ShowElementListing(disp);
  TEEListing* page = FindListing(cls->Listing);
  ASSERT_NE(page, nullptr);
  auto* source = RowAt<TEEEEingangUAuswahl>(page, 3);
  EXPECT_EQ(source->Label->text().toStdString(), "Eingang");
  // Every check box of the page has room for its caption.
  for (QCheckBox* c : page->Content()->findChildren<QCheckBox*>())
    EXPECT_LE(c->sizeHint().width(), c->width()) << c->text().toStdString();
  Type(source->Edit, "#3 * 2");
  EXPECT_EQ(disp->Source, "#3 * 2");
  auto* position = RowAt<TEEEIntPaar>(page, 6);
  Type(position->Edit1, "150");
  EXPECT_EQ(disp->x(), 150);

  // A language switch re-captions the same rows; the element's values stay shown.
  cls->BuildClassListing();
  // The class keeps one description object, so building it again finds the page that is on screen.
  EXPECT_EQ(BuildListing(*cls->Listing), page);
  EXPECT_EQ(source->Edit->text().toStdString(), "#3 * 2");

  // The element goes away while shown: nothing reaches it any more.
  Type(position->Edit1, "170", false);
  // An edit is still pending at this moment. The page must forget the instrument as it dies,
  // because the commit below would otherwise write 170 into freed memory.
  delete disp;
  EXPECT_EQ(CurrentListingTarget(), nullptr);
  CommitListing();
  RefreshListing();
  ResetSheets();
}

// The instruments' pages with the expression engine the program compiles with.
class FormulaPage : public PropertyEditor {
 protected:
  // The engine and terminal are in place before ResetSheets, so whatever is created on the sheets
  // can already use them.
  void SetUp() override {
    PropertyEditor::SetUp();
    Terminal = &m_terminal;
    TDynaFunctionManager::SetEngine(&m_engine);
    ResetSheets();
  }
  // Runs in the reverse order: the sheets go while the engine still exists, and the global
  // pointers are cleared before the members they point to are destroyed.
  void TearDown() override {
    ResetSheets();
    TDynaFunctionManager::SetEngine(nullptr);
    Terminal = nullptr;
    PropertyEditor::TearDown();
  }
  // Must be declared before m_engine, which is constructed with it and has to be destroyed first.
  TTerminal m_terminal;
  TCalcEngine m_engine{m_terminal};
};

// While the user types a formula, the row says below the field, after a short pause, what
// the compiler found and where; the text is not applied before Enter.
TEST_F(FormulaPage, ExplainsWhyAFormulaDoesNotCompileWhileTyping) {
  struct Case {
    const char* Source;
    bool Label;  // a remote label takes one channel, a numeric display an expression
    // The message with its position, counted in characters from 1. "#1 * (2 +" has 9 characters,
    // so an end that comes too early is reported at 10; in the case with the umlaut the "#" is
    // character 7 though byte 8.
    const char* Says;
  } cases[] = {
      {"#1 * (2 +", false, "Zeichen 10: Der Ausdruck ist unvollständig"},
      {"#1 + )", false, "Zeichen 6: Hier wird ein Wert, Kanal oder eine Funktion erwartet"},
      {"#1000", false, "Zeichen 1: Kanalnummern gehen nur bis #999"},
      {"#1 + 1..2", false,
       "Zeichen 6: Die Zahl \"1..2\" ist fehlerhaft: sie hat mehr als ein Dezimalzeichen"},
      {"2 * sin(1; 2)", false, "Zeichen 5: Falsche Anzahl von Argumenten"},
      // Counted in characters, not bytes.
      {"'\xc3\xa4' + #", false, "Zeichen 7: Nach \"#\" fehlt die Kanalnummer"},
      {"#1 + 2", true, "Zeichen 4: Hier wird genau ein Kanal erwartet, z. B. #5"},
      {"#3 * 2", false, ""},
      {"#3", true, ""},
      {"", false, ""},
  };
  // The descriptions must be filled before the first element of each class is shown.
  for (const TMXClassInfo* cls : {MXClassOf<TMXNumericDisp>(), MXClassOf<TMXRemoteLabel>()})
    cls->BuildClassListing();
  auto* disp = new TMXNumericDisp;
  auto* label = new TMXRemoteLabel;
  for (const Case& c : cases) {
    // The cast gives both branches of the conditional the common type TMXElement*.
    TMXElement* e = c.Label ? static_cast<TMXElement*>(label) : disp;
    // A known input that compiles for both classes, so the row starts without a message and an
    // early write would be noticed.
    e->SetSource("#2");
    ShowElementListing(e);
    TEEListing* page = FindListing(e->Class->Listing);
    ASSERT_NE(page, nullptr);
    TEEEintrag* row = nullptr;
    QLineEdit* edit = nullptr;
    // The two classes use different kinds of input row, so the row is searched by type and not
    // taken by number.
    for (TEEEintrag* r : page->Entries)
      if (auto* in = dynamic_cast<TEEEEingangUAuswahl*>(r)) {
        row = in;
        edit = in->Edit;
      } else if (auto* in2 = dynamic_cast<TEEEEingang*>(r)) {
        row = in2;
        edit = in2->Edit;
      }
    ASSERT_NE(row, nullptr) << c.Source;
    ASSERT_NE(row->Problem, nullptr);
    EXPECT_FALSE(row->Problem->isVisible()) << c.Source;
    // The last row's place while no message is shown, used below to measure how far the rows move.
    const int below = page->Entries.back()->y();
    // Key by key, as typed; the keys carry their text, so any character can be typed.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar ch : QString::fromUtf8(c.Source)) {
      // A line edit inserts the text that the event carries, so the key code can stay unknown.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(edit, &press);
    }
    const QString says = QString::fromUtf8(c.Says);
    // The message comes only after a pause in typing, so the loop keeps events running and stops
    // as soon as the text matches. The 20 seconds are just an upper bound for slow machines.
    QDeadlineTimer deadline(20000);
    while (row->Problem->text() != says && !deadline.hasExpired()) QTest::qWait(20);
    EXPECT_EQ(row->Problem->text(), says) << c.Source;
    EXPECT_EQ(row->Problem->isVisible(), !says.isEmpty()) << c.Source;
    EXPECT_EQ(e->Source, "#2") << "applied before Enter: " << c.Source;
    // The row grows for the text and the rows below move down with it.
    if (says.isEmpty()) {
      EXPECT_EQ(row->height(), EERowHeight) << c.Source;
      EXPECT_EQ(page->Entries.back()->y(), below) << c.Source;
    } else {
      // QRect::bottom() is top + height - 1, so one is added to get the height the row needs at
      // least.
      EXPECT_GE(row->height(), row->Problem->geometry().bottom() + 1) << c.Source;
      // The rows below must move by exactly what this row grew beyond its normal height.
      EXPECT_EQ(page->Entries.back()->y(), below + row->height() - EERowHeight) << c.Source;
    }
    // Shown again, the page says it at once.
    QTest::keyClick(edit, Qt::Key_Return);
    // Enter applies the text even if it does not compile: the message explains, it does not block.
    EXPECT_EQ(e->Source, c.Source);
    HideListing();
    ShowElementListing(e);
    // Checked without waiting, since showing the page must set the message itself. The row pointer
    // is still good because the page is kept while hidden.
    EXPECT_EQ(row->Problem->text(), says) << c.Source;
    HideListing();
  }
  delete disp;
  delete label;
}

// In run mode a red frame says why in the instrument's tooltip; it goes when the input
// compiles, and a tooltip the instrument had of its own comes back.
// A number the compiler cannot read is named as a number, in the language in force.
TEST_F(FormulaPage, MalformedNumberIsSaidAsSuchInEachLanguage) {
  // The same faulty number is checked in three languages, followed by other faults. In "#1 +
  // 2147483648" the number starts at character 6 and is one more than the largest 32-bit integer,
  // 2147483647.
  const struct {
    const char* Code;
    const char* Source;
    const char* Says;
  } cases[] = {
      {"en", "#1 + 1..2",
       "Character 6: The number \"1..2\" is malformed: it has more than one decimal mark"},
      {"zh", "#1 + 1..2", "第 6 个字符：数字 \"1..2\" 格式有误：小数点多于一个"},
      {"de", "#1 + 1..2",
       "Zeichen 6: Die Zahl \"1..2\" ist fehlerhaft: sie hat mehr als ein Dezimalzeichen"},
      {"de", "2 * 1.5e3",
       "Zeichen 5: Die Zahl \"1.5e3\" ist fehlerhaft: Zahlen haben hier keinen Exponenten "
       "(statt 1e3 bitte 1000 oder 10^3)"},
      {"en", "1.2.3",
       "Character 1: The number \"1.2.3\" is malformed: it has more than one "
       "decimal mark"},
      {"de", "#1 + 2147483648",
       "Zeichen 6: Die Zahl \"2147483648\" ist zu groß für eine ganze Zahl (höchstens "
       "2147483647); als Kommazahl \"2147483648,0\" geht sie"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(TLanguage::Instance().SetLanguage(c.Code)) << c.Code;
    // Checks a text as an expression directly, with no instrument or page involved.
    const TCompileProblem problem = TDynaFunctionManager::Check(c.Source, ikExpression);
    EXPECT_EQ(CompileProblemText(c.Source, problem), QString::fromUtf8(c.Says)) << c.Source;
  }
  // The language object outlives the test, so the last catalogue loaded would otherwise caption
  // the pages of later tests.
  TLanguage::Instance().ClearCatalogue();
  TLanguage::Instance().LanguageCode = "nn";
}

TEST_F(FormulaPage, RedFrameSaysWhyInTheTooltip) {
  auto* disp = new TMXNumericDisp;
  disp->setToolTip(QStringLiteral("own"));
  disp->SetSource("#1 * (2 +");
  // Both are globals, so they are saved here and put back at the end; the test uses EXPECT only,
  // so a failed check does not skip that.
  const bool option = CompileStateOption, editing = InEditMode;
  CompileStateOption = true;
  InEditMode = false;
  // The frames and tooltips report the last compile, so each change of an input needs a Compile
  // before ShowCompileStateAll.
  TDynaFunctionManager::Compile();
  TMXElement::ShowCompileStateAll();
  EXPECT_EQ(disp->FrameShape->PenColor, CompileStateColor(TCompileState::Invalid));
  EXPECT_EQ(disp->toolTip(), QStringLiteral("Zeichen 10: Der Ausdruck ist unvollständig"));
  // With true the frames of faulty instruments stay, and so does their explanation; the plain call
  // further down removes both and brings back the instrument's own tooltip.
  TMXElement::HideCompileStateAll(true);
  EXPECT_EQ(disp->toolTip(), QStringLiteral("Zeichen 10: Der Ausdruck ist unvollständig"))
      << "a red frame that stays keeps its reason";
  TMXElement::HideCompileStateAll();
  EXPECT_EQ(disp->toolTip(), QStringLiteral("own"));

  disp->SetSource("#1 * (2 + 3)");
  TDynaFunctionManager::Compile();
  TMXElement::ShowCompileStateAll();
  EXPECT_EQ(disp->FrameShape->PenColor, CompileStateColor(TCompileState::Valid));
  // An input that compiles gets a frame but no explanation, so the own tooltip stays visible.
  EXPECT_EQ(disp->toolTip(), QStringLiteral("own"));
  TMXElement::HideCompileStateAll();

  // An instrument with an input of its own and one attached to it says why for each.
  auto* inOut = new TMXInOut;
  inOut->SetSource("#1 +");
  // The attached element accepts a single channel, so "#1 + 2" fails at character 4, the plus. The
  // instrument's own "#1 +" fails one past its 4 characters, and its line comes first in the
  // tooltip.
  inOut->OutElement->SetSource("#1 + 2");
  TDynaFunctionManager::Compile();
  TMXElement::ShowCompileStateAll();
  EXPECT_EQ(inOut->toolTip(),
            QStringLiteral("Zeichen 5: Der Ausdruck ist unvollständig\n"
                           "Zeichen 4: Hier wird genau ein Kanal erwartet, z. B. #5"));
  TMXElement::HideCompileStateAll();
  CompileStateOption = option;
  InEditMode = editing;
  delete inOut;
  delete disp;
}

// Hiding an analog display's texts keeps its scale and shrinks the instrument; the page's size
// row shows the new height at once.
TEST_F(PropertyEditor, HidingTextsShowsTheNewHeightAtOnce) {
  ResetSheets();
  const TMXClassInfo* cls = MXClassOf<TMXAnalogDisp>();
  cls->BuildClassListing();
  auto* a = new TMXAnalogDisp;
  a->SetDenom("Druck");
  // Both texts are switched on, so that the page shows exactly two checked boxes to click.
  a->SetShowFlag(&TMXAnalogDisp::ShowName, true);
  a->SetShowFlag(&TMXAnalogDisp::ShowSource, true);
  ShowElementListing(a);
  TEEListing* page = FindListing(cls->Listing);
  ASSERT_NE(page, nullptr);
  TEEEIntPaar* size = nullptr;
  std::vector<QCheckBox*> shows;
  // Rows are found by class and caption, since the page may hold several number pairs and check
  // boxes. Only boxes that are checked count, which here are the two switched on above.
  for (TEEEintrag* r : page->Entries) {
    if (auto* p = dynamic_cast<TEEEIntPaar*>(r); p && p->Label->text() == QStringLiteral("Abmaße"))
      size = p;
    if (auto* z = dynamic_cast<TEEEZeichenUAuswahl*>(r); z && z->Check->isChecked())
      shows.push_back(z->Check);
  }
  ASSERT_NE(size, nullptr);
  ASSERT_EQ(shows.size(), 2u);  // name and input
  // Sets a known height through the page itself, so the shrinking can be measured against 100.
  Type(size->Edit2, "100");
  ASSERT_EQ(a->height(), 100);
  for (QCheckBox* c : shows) c->click();
  EXPECT_LT(a->height(), 100);
  // The field must already show the reduced height, with no refresh call in between.
  EXPECT_EQ(size->Edit2->text(), QString::number(a->height()));
  // The page lets go of the instrument before it is deleted.
  HideListing();
  delete a;
  ResetSheets();
}

}  // namespace
