/*
 * Checks how TSheetSelect installs views, fills its strip and switches from one view to another.
 * The fixture gives it a page stack and three fake views, passes ownership on through AddView and
 * keeps raw pointers for the checks. The fakes write their Enter and Leave calls into one log
 * shared by the fixture, so the order of calls across views can be compared as a single list.
 */
#include "uSheetSelect.h"

#include <QStackedWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uTabBar.h"
#include "uView.h"

namespace {

// A view that records when the switch enters and leaves it.
class FakeView : public TView {
 public:
  FakeView(QWidget* parent, QString caption, std::vector<std::string>& log)
      : CaptionText(std::move(caption)),
        m_form(new QWidget(parent)),
        m_page(new QWidget),
        m_log(log) {}
  QString Caption() const override { return CaptionText; }
  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override { m_log.push_back("enter " + CaptionText.toStdString()); }
  void Leave() override { m_log.push_back("leave " + CaptionText.toStdString()); }

  QString CaptionText;

 private:
  QWidget* m_form;
  QWidget* m_page;  // the stack takes it
  std::vector<std::string>& m_log;
};
class OtherView : public FakeView {
 public:
  using FakeView::FakeView;
};

// The switch as the window sets it up: pages into the stack, views in mode order, the strip.
struct SheetSelectTest : ::testing::Test {
  QWidget window;
  QStackedWidget* pages = new QStackedWidget(&window);
  TSheetSelect select;
  std::vector<std::string> log;
  std::vector<FakeView*> views;

  SheetSelectTest() {
    select.MenueBar = pages;
    for (const char* caption : {"Eins", "Zwei", "Drei"}) {
      // The branches yield different pointer types; the conditional converts the OtherView one to
      // unique_ptr<FakeView>, and the object itself stays an OtherView for Find.
      auto v = std::string(caption) == "Drei"
                   ? std::make_unique<OtherView>(&window, QString::fromUtf8(caption), log)
                   : std::make_unique<FakeView>(&window, QString::fromUtf8(caption), log);
      // Taken before the move, which leaves v null.
      views.push_back(v.get());
      select.AddView(std::move(v));
    }
    select.BuildStrip(&window);
    // isVisible() is true only when the parents are shown too, so the form checks need a shown
    // window.
    window.show();
  }
};

TEST_F(SheetSelectTest, StripHasATabForEachInstalledViewWithItsCaption) {
  ASSERT_NE(select.Strip, nullptr);
  EXPECT_EQ(select.Strip->Count(), 3);
  EXPECT_EQ(select.Strip->Captions,
            QStringList({QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei")}));
  EXPECT_EQ(select.Strip->ActiveIndex(), 0);
  EXPECT_TRUE(log.empty()) << "the strip starts on its first tab before it is bound";
  // A language switch: the captions come from the views again.
  views[1]->CaptionText = QStringLiteral("Two");
  select.CaptionStrip();
  EXPECT_EQ(select.Strip->Captions.value(1), QStringLiteral("Two"));
  // Captioning again adds no pages: still one per view.
  EXPECT_EQ(pages->count(), 3);
}

TEST_F(SheetSelectTest, ShowLeavesTheOldViewAndShowsOnlyTheNewOnesFormAndPage) {
  select.Show(views[1]);
  select.Show(views[2]);
  select.Show(views[2]);  // the active one: nothing happens
  // No "leave Eins" comes first: tab 0 is active on the strip, but no view had been entered yet.
  EXPECT_EQ(log, (std::vector<std::string>{"enter Zwei", "leave Zwei", "enter Drei"}));
  EXPECT_EQ(select.Active(), views[2]);
  EXPECT_EQ(select.Strip->ActiveIndex(), 2);
  EXPECT_EQ(pages->currentWidget(), views[2]->RibbonPage());
  EXPECT_TRUE(views[2]->Form()->isVisible());
  EXPECT_FALSE(views[0]->Form()->isVisible());
  EXPECT_FALSE(views[1]->Form()->isVisible());
}

TEST_F(SheetSelectTest, FindGivesTheInstalledViewOfAClass) {
  EXPECT_EQ(select.Find<OtherView>(), views[2]);
  // OtherView derives from FakeView, so all three views match and the order decides.
  EXPECT_EQ(select.Find<FakeView>(), views[0]) << "the first in mode order";
  struct Missing : FakeView {
    using FakeView::FakeView;
  };
  // The installed views are only bases or siblings of Missing, which is not a match.
  EXPECT_EQ(select.Find<Missing>(), nullptr);
}

}  // namespace
