#include "uRibbonButton.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "WidgetTestSupport.h"

namespace {

using Set = TRibbonButton::TColorSet;

struct RibbonButtonTest : ::testing::Test {
  QWidget window;
  TRibbonButton* button = new TRibbonButton(&window);
  int clicks = 0;

  RibbonButtonTest() {
    window.resize(200, 100);
    button->setGeometry(10, 10, 100, 30);
    QObject::connect(button, &TRibbonButton::OnClick, [this] { ++clicks; });
  }

  // Row 1 carries the gradient's top colour, the left edge the outline.
  QColor Top() { return wt::Pixel(button, 90, 1); }
  QColor Frame() { return wt::Pixel(button, 0, 15); }
  void ExpectSet(const Set& s, const char* step) {
    EXPECT_EQ(Top(), s.Top) << step;
    EXPECT_EQ(Frame(), s.Frame) << step;
  }
};

TEST(RibbonButtonMix, ClampsAndTruncates) {
  const QColor a(200, 100, 0), b(0, 51, 255);
  struct Case {
    double f;
    QColor expected;
  } cases[] = {
      {1.0, a},
      {0.0, b},
      {1.7, a},
      {-0.5, b},
      {0.5, QColor(100, 75, 127)},  // 127.5 truncates to 127
      {0.9, QColor(180, 95, 25)},   // 25.5 truncates to 25
  };
  for (const auto& c : cases) EXPECT_EQ(TRibbonButton::Mix(a, b, c.f), c.expected) << "f = " << c.f;
}

// A 30-px button: outline in rows 0 and 29, top colour in row 1, the 0.9 mix in rows 2 and 3,
// the 0.8 mix from row 4, one step less at rows 9, 11, 14, 16, 19, 21, 24 and 26.
TEST_F(RibbonButtonTest, GradientOf30PxButton) {
  const Set& s = TRibbonButton::NormalSet;
  const QImage img = button->grab().toImage();
  auto mix = [&](double f) { return TRibbonButton::Mix(s.Top, s.Bottom, f); };
  std::vector<QColor> expected(30);
  expected[0] = expected[29] = s.Frame;
  expected[1] = s.Top;
  expected[2] = expected[3] = mix(0.9);
  double f = 0.8;
  const std::set<int> steps{9, 11, 14, 16, 19, 21, 24, 26};
  for (int y = 4; y <= 28; ++y) {
    if (steps.count(y)) f -= 0.1;
    expected[y] = mix(f);
  }
  EXPECT_EQ(expected[26], s.Bottom);
  for (int y = 0; y < 30; ++y) EXPECT_EQ(img.pixelColor(50, y), expected[y]) << "row " << y;
  EXPECT_EQ(img.pixelColor(0, 15), s.Frame);
  EXPECT_EQ(img.pixelColor(99, 15), s.Frame);
}

// Press, drag out, drag back in, release: the colours follow the mouse; the release over the
// button shows the hover colours and clicks.
TEST_F(RibbonButtonTest, PressLeaveReenterRelease) {
  wt::Enter(button);
  ExpectSet(TRibbonButton::HoverSet, "enter");
  wt::Press(button);
  ExpectSet(TRibbonButton::PressedSet, "press");
  wt::Leave(button);
  ExpectSet(TRibbonButton::NormalSet, "leave while held");
  wt::Enter(button);
  ExpectSet(TRibbonButton::PressedSet, "back in while held");
  wt::Release(button);
  ExpectSet(TRibbonButton::HoverSet, "release over it");
  EXPECT_EQ(clicks, 1);
  wt::Leave(button);
  ExpectSet(TRibbonButton::NormalSet, "leave");
}

// While the mouse button is held the platform may send only moves; they count as leave/enter.
TEST_F(RibbonButtonTest, HeldMovesOutsideAndBackFollowTheMouse) {
  wt::Enter(button);
  wt::Press(button);
  wt::Move(button, {150, 5});
  ExpectSet(TRibbonButton::NormalSet, "moved out");
  EXPECT_FALSE(button->IsHover());
  wt::Move(button, {20, 5});
  ExpectSet(TRibbonButton::PressedSet, "moved back");
  wt::Move(button, {150, 5});
  wt::Release(button, {150, 5});
  ExpectSet(TRibbonButton::NormalSet, "released outside");
  EXPECT_EQ(clicks, 0);
}

TEST_F(RibbonButtonTest, ClickRules) {
  struct Case {
    const char* name;
    std::function<void(TRibbonButton*)> act;
    int clicks;
  } cases[] = {
      {"left press and release",
       [](auto* b) {
         wt::Press(b);
         wt::Release(b);
       },
       1},
      {"right button",
       [](auto* b) {
         wt::Press(b, {5, 5}, Qt::RightButton);
         wt::Release(b, {5, 5}, Qt::RightButton);
       },
       0},
      {"released outside",
       [](auto* b) {
         wt::Press(b);
         wt::Release(b, {-20, 5});
       },
       0},
      {"fast double click",
       [](auto* b) {
         wt::Press(b);
         wt::Release(b);
         wt::Mouse(b, QEvent::MouseButtonDblClick, {5, 5});
         wt::Release(b);
       },
       2},
      {"release without press", [](auto* b) { wt::Release(b); }, 0},
  };
  for (const auto& c : cases) {
    clicks = 0;
    c.act(button);
    EXPECT_EQ(clicks, c.clicks) << c.name;
    EXPECT_FALSE(button->IsPressed()) << c.name;
  }
}

// Enter held on the focused button: pressed gradient inside the focus outline, the click on
// the key press; the key release restores the gradient.
TEST_F(RibbonButtonTest, EnterKeyWithFocus) {
  ASSERT_TRUE(wt::ShowActive(&window));
  button->setFocus();
  ASSERT_TRUE(button->hasFocus());
  const QColor inner =
      TRibbonButton::Mix(TRibbonButton::FocusFrame, TRibbonButton::NormalSet.Top, 0.3);
  EXPECT_EQ(Frame(), TRibbonButton::FocusFrame);
  EXPECT_EQ(wt::Pixel(button, 1, 15), inner);

  // Row 1 holds the inner focus line now; row 2 shows which gradient is drawn.
  auto row2 = [](const Set& s) { return TRibbonButton::Mix(s.Top, s.Bottom, 0.9); };
  EXPECT_EQ(wt::Pixel(button, 50, 2), row2(TRibbonButton::NormalSet));

  wt::Key(button, QEvent::KeyPress, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button->IsKeyHeld());
  EXPECT_EQ(wt::Pixel(button, 50, 2), row2(TRibbonButton::PressedSet));
  EXPECT_EQ(Frame(), TRibbonButton::FocusFrame);

  wt::Key(button, QEvent::KeyRelease, Qt::Key_Return);
  EXPECT_FALSE(button->IsKeyHeld());
  EXPECT_EQ(wt::Pixel(button, 50, 2), row2(TRibbonButton::NormalSet));

  // A mouse click takes the focus.
  auto* other = new TRibbonButton(&window);
  other->move(10, 50);
  other->show();
  wt::Press(other);
  wt::Release(other);
  EXPECT_TRUE(other->hasFocus());
  EXPECT_EQ(Frame(), TRibbonButton::NormalSet.Frame);

  // Losing the focus while Enter is held drops the held look.
  button->setFocus();
  wt::Key(button, QEvent::KeyPress, Qt::Key_Return);
  other->setFocus();
  EXPECT_FALSE(button->IsKeyHeld());
}

TEST_F(RibbonButtonTest, DisabledButtonIgnoresInputAndDropsHeldState) {
  wt::Enter(button);
  wt::Press(button);
  button->setEnabled(false);
  EXPECT_FALSE(button->IsPressed());
  EXPECT_FALSE(button->IsHover());
  ExpectSet(TRibbonButton::NormalSet, "disabled while held");
  wt::Press(button);
  wt::Release(button);
  wt::Key(button, QEvent::KeyPress, Qt::Key_Return);
  EXPECT_EQ(clicks, 0);
  button->setEnabled(true);
  wt::Press(button);
  wt::Release(button);
  EXPECT_EQ(clicks, 1);
}

// Picture placement by AlignHorz, and the Alpha colour keyed out of the picture.
TEST_F(RibbonButtonTest, PicturePlacementAndAlpha) {
  QImage pic(10, 10, QImage::Format_RGB32);
  pic.fill(Qt::red);
  for (int y = 3; y < 6; ++y)
    for (int x = 3; x < 6; ++x) pic.setPixelColor(x, y, QColor(255, 0, 255));
  button->SetPicture(QPixmap::fromImage(pic));

  button->PicLeft = 4;
  button->PicTop = 6;
  EXPECT_EQ(wt::Pixel(button, 4 + 1, 6 + 1), QColor(Qt::red));
  EXPECT_EQ(wt::Pixel(button, 4 + 4, 6 + 4), QColor(255, 0, 255));
  button->SetAlpha(QColor(255, 0, 255));
  EXPECT_NE(wt::Pixel(button, 4 + 4, 6 + 4), QColor(255, 0, 255));
  EXPECT_EQ(wt::Pixel(button, 4 + 1, 6 + 1), QColor(Qt::red));

  button->resize(100, 64);
  button->AlignHorz = false;
  button->PicTop = 7;
  button->update();
  EXPECT_EQ(wt::Pixel(button, 45, 7), QColor(Qt::red));  // (100 - 10) / 2
  EXPECT_NE(wt::Pixel(button, 44, 7), QColor(Qt::red));
}

// Disabled, the picture is drawn grey, its keyed-out parts still show the button; enabled
// again, it has its colours back.
TEST_F(RibbonButtonTest, ADisabledButtonGreysItsPicture) {
  QImage pic(10, 10, QImage::Format_RGB32);
  pic.fill(Qt::red);
  pic.setPixelColor(5, 5, QColor(255, 0, 255));
  button->SetPicture(QPixmap::fromImage(pic));
  button->SetAlpha(QColor(255, 0, 255));
  button->PicLeft = 4;
  button->PicTop = 6;
  const QColor keyed = wt::Pixel(button, 4 + 5, 6 + 5);
  button->setEnabled(false);
  const QColor grey = wt::Pixel(button, 4 + 1, 6 + 1);
  EXPECT_NE(grey, QColor(Qt::red));
  EXPECT_TRUE(grey.red() == grey.green() && grey.green() == grey.blue())
      << grey.name().toStdString();
  EXPECT_EQ(wt::Pixel(button, 4 + 5, 6 + 5), keyed);
  button->setEnabled(true);
  EXPECT_EQ(wt::Pixel(button, 4 + 1, 6 + 1), QColor(Qt::red));
}

}  // namespace
