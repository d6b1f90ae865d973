#include "uTabBar.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "WidgetTestSupport.h"

namespace {

const QStringList ModeCaptions{QStringLiteral("Ausführen"), QStringLiteral("Bearbeiten"),
                               QStringLiteral("Konsole"), QStringLiteral("Terminal"),
                               QStringLiteral("Schnittstelle")};

// The strip as the main window sets it up: five tabs of 100 px in a 30-px bar, tab 0 active
// before anyone listens.
struct TabBarTest : ::testing::Test {
  QWidget window;
  TTabBar* bar = new TTabBar(&window, 5);
  std::vector<int> changes;

  TabBarTest() {
    window.resize(900, 60);
    bar->setGeometry(120, 0, 700, 30);
    bar->Captions = ModeCaptions;
    bar->ArrangeTabs();
    bar->SetActiveIndex(0);
    QObject::connect(bar, &TTabBar::OnChange,
                     [this](TTabBar* b) { changes.push_back(b->ActiveIndex()); });
  }

  void ExpectGeometry() {
    for (int i = 0; i < 5; ++i) {
      const QRect expected = i == bar->ActiveIndex() ? QRect(2 + 101 * i - 2, 0, 104, 30)
                                                     : QRect(2 + 101 * i, 4, 100, 26);
      EXPECT_EQ(bar->Elements[i]->geometry(), expected) << "tab " << i;
      EXPECT_EQ(bar->Elements[i]->Active, i == bar->ActiveIndex()) << "tab " << i;
    }
  }
};

TEST_F(TabBarTest, LayoutOfFiveModes) {
  EXPECT_EQ(bar->Lefts(), (std::vector<int>{2, 103, 204, 305, 406}));
  ExpectGeometry();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(bar->Elements[i]->Index, i);
    EXPECT_EQ(bar->Elements[i]->Caption, ModeCaptions[i]);
    EXPECT_EQ(bar->Elements[i]->accessibleName(), ModeCaptions[i]);
  }
}

// Only a real change of tab runs the handler: clicks on the active tab and indexes outside
// the strip do nothing.
TEST_F(TabBarTest, SelectionAndChangeSignal) {
  struct Step {
    const char* name;
    std::function<void()> act;
    int activeAfter;
    std::vector<int> changes;
  } steps[] = {
      {"click tab 2", [&] { wt::Press(bar->Elements[2]); }, 2, {2}},
      {"click the active tab", [&] { wt::Press(bar->Elements[2]); }, 2, {}},
      {"right click tab 3",
       [&] {
         wt::Press(bar->Elements[3], {5, 5}, Qt::RightButton);
       },
       2,
       {}},
      {"set the active index", [&] { bar->SetActiveIndex(2); }, 2, {}},
      {"set -1", [&] { bar->SetActiveIndex(-1); }, 2, {}},
      {"set 5", [&] { bar->SetActiveIndex(5); }, 2, {}},
      {"set 1", [&] { bar->SetActiveIndex(1); }, 1, {1}},
      {"click tab 4", [&] { wt::Press(bar->Elements[4]); }, 4, {4}},
  };
  for (const auto& s : steps) {
    changes.clear();
    s.act();
    EXPECT_EQ(bar->ActiveIndex(), s.activeAfter) << s.name;
    EXPECT_EQ(changes, s.changes) << s.name;
    ExpectGeometry();
  }
}

TEST_F(TabBarTest, NewCaptionsKeepTheActiveTab) {
  bar->SetActiveIndex(3);
  changes.clear();
  bar->Captions =
      QStringList{QStringLiteral("Run"), QStringLiteral("Edit"), QStringLiteral("Console"),
                  QStringLiteral("Terminal"), QStringLiteral("Interface")};
  bar->ArrangeTabs();
  EXPECT_EQ(bar->ActiveIndex(), 3);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(bar->Elements[0]->Caption, QStringLiteral("Run"));
  EXPECT_EQ(bar->Elements[4]->accessibleName(), QStringLiteral("Interface"));
  ExpectGeometry();
}

// Inactive tabs shade from light to darker inside a closed outline; the active tab is white
// and open toward the page below; the bar has a line along its bottom.
TEST_F(TabBarTest, Look) {
  const QImage inactive = bar->Elements[1]->grab().toImage();
  const QColor line = TTabBar::LineColor;
  EXPECT_EQ(inactive.pixelColor(50, 0), line);
  EXPECT_EQ(inactive.pixelColor(0, 10), line);
  EXPECT_EQ(inactive.pixelColor(50, 25), line);
  EXPECT_EQ(inactive.pixelColor(3, 2), QColor(245, 245, 245));
  EXPECT_EQ(inactive.pixelColor(3, 10), QColor(221, 221, 221));
  EXPECT_LT(inactive.pixelColor(3, 23).red(), inactive.pixelColor(3, 11).red());

  const QImage active = bar->Elements[0]->grab().toImage();
  EXPECT_EQ(active.size(), QSize(104, 30));
  EXPECT_EQ(active.pixelColor(0, 10), line);
  EXPECT_EQ(active.pixelColor(50, 0), line);
  EXPECT_EQ(active.pixelColor(103, 10), line);
  EXPECT_EQ(active.pixelColor(50, 29), QColor(Qt::white));
  EXPECT_EQ(active.pixelColor(3, 20), QColor(Qt::white));

  const QImage strip = bar->grab().toImage();
  EXPECT_EQ(strip.pixelColor(650, 29), line);
  EXPECT_EQ(strip.pixelColor(650, 10), TTabBar::BarColor);
}

// A low bar leaves the lower gradient part with a zero or negative divisor.
TEST(TabBarSmall, LowBarsRender) {
  for (int h : {5, 14, 17, 18}) {
    TTabBar bar(nullptr, 2);
    bar.resize(250, h);
    bar.ArrangeTabs();
    bar.SetActiveIndex(1);
    EXPECT_EQ(bar.Elements[0]->height(), h - 4) << h;
    // Both tabs are painted, each in its own state: the inactive one in its outline, a white
    // line under the top and grey shades below it; the active one white inside and open at
    // the bottom.
    const QImage inactive = bar.Elements[0]->grab().toImage();
    const int last = inactive.height() - 1;
    EXPECT_EQ(inactive.pixelColor(3, 0), TTabBar::LineColor) << h;
    EXPECT_EQ(inactive.pixelColor(3, last), TTabBar::LineColor) << h;
    for (int y = 2; y < last; ++y)
      EXPECT_LT(inactive.pixelColor(3, y).red(), 250) << h << " y=" << y;
    const QImage active = bar.Elements[1]->grab().toImage();
    EXPECT_EQ(active.pixelColor(3, 0), TTabBar::LineColor) << h;
    EXPECT_EQ(active.pixelColor(3, active.height() - 1), QColor(Qt::white)) << h;
  }
}

}  // namespace
