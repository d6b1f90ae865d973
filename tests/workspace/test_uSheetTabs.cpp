/*
 * Drives a TSheetTabs bar through its operations and through mouse and key events, and checks that
 * the tabs, SheetList and CurrSheet stay in step. The sheet model outlives a single test, so SetUp
 * builds a new form and host, and TearDown has to empty the model again. The menu operations act
 * on PopupTab, which the tests set by hand instead of opening the menu. Captions come from the
 * tabs and names from the sheets, so comparing the two lists shows whether both sides changed in
 * the same way.
 */
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "WidgetTestSupport.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"

namespace {

// A run sheet form with its sheets and tab bar, on a fresh sheet model.
class SheetTabsTest : public testing::Test {
 protected:
  void SetUp() override {
    m_form = std::make_unique<QWidget>();
    m_form->resize(800, 400);
    // The form destroys the host in TearDown, so m_host and tabs own nothing and are invalid after
    // that.
    m_host = new TSheetsHost(m_form.get());
    m_form->show();
    tabs = m_host->Tabs;
  }
  // The form goes first, while the sheets still exist. The loop relies on a sheet's deletion
  // taking it out of SheetList, since nothing here pops the entry.
  void TearDown() override {
    m_form.reset();  // the host unhooks the model
    while (!SheetList.empty()) delete SheetList.back();
    // Otherwise the next test would start with a pointer to a deleted sheet.
    CurrSheet = nullptr;
  }

  // n sheets in all, made through the tab bar's own "Neues Blatt".
  std::vector<TSheet*> sheets(int n) {
    while (static_cast<int>(tabs->Tabs.size()) < n) tabs->AddTab();
    // Returned as a copy, so s keeps the old order while a test moves or deletes sheets, and s[i]
    // still names the sheet that was at i. The pointer of a deleted sheet stays in the copy and
    // must not be dereferenced.
    return SheetList;
  }
  QStringList captions() const {
    QStringList c;
    for (int i = 0; i < static_cast<int>(tabs->Tabs.size()); ++i) c << tabs->GetTabCaption(i);
    return c;
  }
  QStringList names() const {
    QStringList c;
    for (TSheet* s : SheetList) c << QString::fromStdString(s->Name);
    return c;
  }

  std::unique_ptr<QWidget> m_form;
  TSheetsHost* m_host = nullptr;
  TSheetTabs* tabs = nullptr;
};

TEST_F(SheetTabsTest, StartsWithOneActiveTabAndAVisibleSheet) {
  ASSERT_EQ(SheetList.size(), 1u);
  EXPECT_EQ(captions(), QStringList{QStringLiteral("Blatt 1")});
  EXPECT_EQ(tabs->ActiveIndex, 0);
  EXPECT_TRUE(CurrSheet->Surface()->isVisible());
  // The bar is 20 px high and starts at 400 - 21 = 379, which leaves one pixel row free below it.
  EXPECT_EQ(tabs->geometry(), QRect(0, 400 - 21, 800, 20));
}

TEST_F(SheetTabsTest, NewTabAddsASheetThatDoesNotBecomeCurrent) {
  const auto s = sheets(3);
  EXPECT_EQ(captions(), (QStringList{QStringLiteral("Blatt 1"), QStringLiteral("Blatt 2"),
                                     QStringLiteral("Blatt 3")}));
  EXPECT_EQ(names(), captions());
  EXPECT_EQ(CurrSheet, s[0]);
  EXPECT_FALSE(s[2]->Surface()->isVisible());

  // A left click on a tab shows its sheet.
  wt::Press(tabs->Tabs[2], {40, 10});
  wt::Release(tabs->Tabs[2], {40, 10});
  EXPECT_EQ(CurrSheet, s[2]);
  EXPECT_TRUE(s[2]->Surface()->isVisible());
  EXPECT_FALSE(s[0]->Surface()->isVisible());
}

TEST_F(SheetTabsTest, DeletingTheActiveTabActivatesItsLeftNeighbour) {
  const auto s = sheets(3);
  tabs->SetActiveIndex(1);
  ASSERT_EQ(CurrSheet, s[1]);
  tabs->PopupTab = tabs->Tabs[1];
  tabs->DeleteTab();
  EXPECT_EQ(tabs->ActiveIndex, 0);
  EXPECT_EQ(CurrSheet, s[0]);
  EXPECT_EQ(SheetList, (std::vector<TSheet*>{s[0], s[2]}));
  EXPECT_EQ(captions(), (QStringList{QStringLiteral("Blatt 1"), QStringLiteral("Blatt 3")}));
  EXPECT_EQ(names(), captions());
}

// There is no left neighbour here. ActiveIndex is 0 before and after, so only CurrSheet shows that
// the active sheet changed.
TEST_F(SheetTabsTest, DeletingTheActiveFirstTabMakesTheSecondCurrent) {
  const auto s = sheets(2);
  tabs->PopupTab = tabs->Tabs[0];
  tabs->DeleteTab();
  EXPECT_EQ(tabs->ActiveIndex, 0);
  EXPECT_EQ(CurrSheet, s[1]);
  EXPECT_EQ(SheetList, std::vector<TSheet*>{s[1]});
  EXPECT_TRUE(s[1]->Surface()->isVisible());
}

TEST_F(SheetTabsTest, DeletingATabLeftOfTheActiveOneKeepsTheActiveSheet) {
  const auto s = sheets(3);
  tabs->SetActiveIndex(2);
  tabs->PopupTab = tabs->Tabs[0];
  tabs->DeleteTab();
  // The tabs after the deleted one move down a place: index 2 becomes 1 for the same sheet.
  EXPECT_EQ(tabs->ActiveIndex, 1);
  EXPECT_EQ(CurrSheet, s[2]);
  EXPECT_EQ(SheetList, (std::vector<TSheet*>{s[1], s[2]}));
}

TEST_F(SheetTabsTest, MovingSwapsTabsAndSheetsAndKeepsTheActiveTab) {
  const auto s = sheets(3);
  tabs->PopupTab = tabs->Tabs[0];
  tabs->MoveRight();
  EXPECT_EQ(SheetList, (std::vector<TSheet*>{s[1], s[0], s[2]}));
  EXPECT_EQ(captions(), names());
  // The moved tab is the active one, and its index goes with it from 0 to 1.
  EXPECT_EQ(tabs->ActiveIndex, 1);
  EXPECT_EQ(CurrSheet, s[0]);

  // Now the neighbour is moved: tab 2 goes to place 1 and pushes the active tab from 1 to 2.
  tabs->PopupTab = tabs->Tabs[2];
  tabs->MoveLeft();
  EXPECT_EQ(SheetList, (std::vector<TSheet*>{s[1], s[2], s[0]}));
  EXPECT_EQ(tabs->ActiveIndex, 2);
  EXPECT_EQ(captions(), names());
}

TEST_F(SheetTabsTest, OperationsAtTheirLimitsDoNothing) {
  tabs->PopupTab = tabs->Tabs[0];
  tabs->DeleteTab();  // the only tab
  tabs->PopupTab = tabs->Tabs[0];
  tabs->MoveLeft();
  tabs->MoveRight();
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_EQ(tabs->Tabs.size(), 1u);

  const auto s = sheets(2);
  tabs->PopupTab = tabs->Tabs[0];
  tabs->MoveLeft();
  tabs->PopupTab = tabs->Tabs[1];
  tabs->MoveRight();
  // Moving the first tab left and the last one right has changed nothing, so the list still equals
  // the copy.
  EXPECT_EQ(SheetList, s);
  // Indexes outside the bar leave the active tab and sheet where they are.
  const int active = tabs->ActiveIndex;
  TSheet* const shown = CurrSheet;
  for (int i : {-1, 2}) {
    tabs->SetActiveIndex(i);
    EXPECT_EQ(tabs->ActiveIndex, active) << i;
    EXPECT_EQ(CurrSheet, shown) << i;
  }
  // With two tabs, 1 - active is the other one; a valid index still works after the refused ones.
  tabs->SetActiveIndex(1 - active);
  EXPECT_EQ(CurrSheet, s[1 - active]);
  // An index outside the bar reads as "-", and setting a caption there is ignored.
  EXPECT_EQ(tabs->GetTabCaption(5), QStringLiteral("-"));
  tabs->SetTabCaption(5, QStringLiteral("x"));
  EXPECT_EQ(captions(), names());
}

TEST_F(SheetTabsTest, RenameSetsTabAndSheetNameAndEscapeCancels) {
  sheets(2);
  tabs->PopupTab = tabs->Tabs[1];
  tabs->StartRename();
  ASSERT_TRUE(tabs->RenameEdit->isVisible());
  EXPECT_EQ(tabs->RenameEdit->text(), QStringLiteral("Blatt 2"));
  tabs->RenameEdit->setText(QStringLiteral("Anlage"));
  QTest::keyClick(tabs->RenameEdit, Qt::Key_Return);
  EXPECT_FALSE(tabs->RenameEdit->isVisible());
  EXPECT_EQ(tabs->GetTabCaption(1), QStringLiteral("Anlage"));
  EXPECT_EQ(SheetList[1]->Name, "Anlage");

  tabs->PopupTab = tabs->Tabs[1];
  tabs->StartRename();
  tabs->RenameEdit->setText(QStringLiteral("Verworfen"));
  QTest::keyClick(tabs->RenameEdit, Qt::Key_Escape);
  EXPECT_FALSE(tabs->RenameEdit->isVisible());
  // The name from the first rename is still there, so Escape dropped the typed text.
  EXPECT_EQ(SheetList[1]->Name, "Anlage");
}

TEST_F(SheetTabsTest, TabWidthFollowsTheCaptionWithinItsLimits) {
  tabs->SetTabCaption(0, QStringLiteral("ab"));
  // The short caption is held at the lower limit of 80, the sixty letters below at the upper one
  // of 200.
  EXPECT_EQ(tabs->TabWidth(tabs->Tabs[0]), 80);
  // TabWidth leaves out the extra HalfHeight that the active tab gets on top.
  EXPECT_EQ(tabs->Tabs[0]->width(), 80 + tabs->HalfHeight);  // the active tab is wider
  tabs->SetTabCaption(0, QString(60, QLatin1Char('W')));
  EXPECT_EQ(tabs->TabWidth(tabs->Tabs[0]), 200);
}

// Even at 80 px each, fifteen tabs come to 1200 px on a form 800 px wide, so they cannot all be
// shown whatever the font.
TEST_F(SheetTabsTest, ActivatingATabBeyondTheRightEndPagesToIt) {
  sheets(15);
  ASSERT_TRUE(tabs->RightArrow->Active);
  ASSERT_LT(tabs->LastVisible, 14);
  tabs->SetActiveIndex(14);
  EXPECT_EQ(tabs->LastVisible, 14);
  EXPECT_TRUE(tabs->LeftArrow->Active);
  EXPECT_FALSE(tabs->RightArrow->Active);
  EXPECT_TRUE(tabs->Tabs[14]->isVisible());
  EXPECT_FALSE(tabs->Tabs[0]->isVisible());

  tabs->PageLeft();
  EXPECT_LT(tabs->FirstVisible, 14);
  // Tabs lie beyond the right end again, so the bar did page back.
  EXPECT_TRUE(tabs->RightArrow->Active);
}

TEST_F(SheetTabsTest, RightClickOpensTheMenuOnlyWhileEditable) {
  sheets(2);
  tabs->Editable = false;
  wt::Press(tabs->Tabs[1], {40, 10}, Qt::RightButton);
  wt::Release(tabs->Tabs[1], {40, 10}, Qt::RightButton);
  EXPECT_EQ(tabs->PopupTab, nullptr);
  EXPECT_FALSE(tabs->PopupMenu->isVisible());

  tabs->Editable = true;
  // Asks for the menu directly, without a mouse event; the result and PopupTab show that the
  // request was accepted.
  EXPECT_TRUE(tabs->RequestMenu(tabs->Tabs[1], QPoint()));
  EXPECT_EQ(tabs->PopupTab, tabs->Tabs[1]);
}

TEST_F(SheetTabsTest, ResetTabsLeavesTheFirstTab) {
  sheets(3);
  // Makes a sheet active that the reset removes, so the bar has to fall back to index 0.
  tabs->SetActiveIndex(2);
  ResetSheets();  // a new project, driven by the sheet model
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_EQ(captions(), QStringList{QStringLiteral("Blatt 1")});
  EXPECT_EQ(tabs->ActiveIndex, 0);
  EXPECT_TRUE(CurrSheet->Surface()->isVisible());
}

}  // namespace
