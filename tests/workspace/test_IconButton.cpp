#include "IconButton.h"

#include <gtest/gtest.h>

#include <functional>

#include "WidgetTestSupport.h"

namespace {

const QColor Rest(240, 240, 240);

struct IconButtonTest : ::testing::Test {
  QWidget window;
  TIconButton* button = new TIconButton(&window);
  int clicks = 0;

  IconButtonTest() {
    button->SetColor(Rest);
    QObject::connect(button, &TIconButton::OnClick, [this] { ++clicks; });
  }
  QColor Centre() { return wt::Pixel(button, 14, 14); }
};

// The panel colour through hover and press; where the press is released decides both the
// colour it returns to and whether it clicks.
TEST_F(IconButtonTest, ColorsAndClicks) {
  struct Case {
    const char* name;
    std::function<void(TIconButton*)> act;
    QColor colour;
    int clicks;
  } cases[] = {
      {"hover", [](auto* b) { wt::Enter(b); }, TIconButton::HoverColor, 0},
      {"held",
       [](auto* b) {
         wt::Enter(b);
         wt::Press(b);
       },
       TIconButton::PressedColor, 0},
      {"released over it",
       [](auto* b) {
         wt::Enter(b);
         wt::Press(b);
         wt::Release(b);
       },
       TIconButton::HoverColor, 1},
      {"released after leaving",
       [](auto* b) {
         wt::Enter(b);
         wt::Press(b);
         wt::Leave(b);
         wt::Release(b, {40, 5});
       },
       Rest, 0},
      {"held moves out",
       [](auto* b) {
         wt::Enter(b);
         wt::Press(b);
         wt::Move(b, {40, 5});
       },
       Rest, 0},
      {"hover and leave",
       [](auto* b) {
         wt::Enter(b);
         wt::Leave(b);
       },
       Rest, 0},
  };
  for (const auto& c : cases) {
    clicks = 0;
    c.act(button);
    EXPECT_EQ(button->Color(), c.colour) << c.name;
    EXPECT_EQ(Centre(), c.colour) << c.name;
    EXPECT_EQ(clicks, c.clicks) << c.name;
    // Back to rest for the next case.
    if (button->IsLowered()) wt::Release(button, {40, 5});
    wt::Leave(button);
    ASSERT_EQ(button->Color(), Rest) << c.name;
  }
}

TEST_F(IconButtonTest, BevelWhileHeld) {
  wt::Enter(button);
  wt::Press(button);
  EXPECT_TRUE(button->IsLowered());
  EXPECT_NE(wt::Pixel(button, 0, 0), TIconButton::PressedColor);
  wt::Release(button);
  EXPECT_FALSE(button->IsLowered());
  EXPECT_EQ(wt::Pixel(button, 0, 0), TIconButton::HoverColor);
}

// The picture is stretched into a 1-px border; silver is drawn as transparent.
TEST_F(IconButtonTest, PictureFillsInsideBorderAndSilverIsTransparent) {
  QImage pic(3, 3, QImage::Format_RGB32);
  pic.fill(Qt::blue);
  pic.setPixelColor(1, 1, QColor(192, 192, 192));
  button->SetPicture(QPixmap::fromImage(pic));
  const QImage img = button->grab().toImage();
  EXPECT_EQ(img.pixelColor(0, 0), Rest);
  EXPECT_EQ(img.pixelColor(28, 28), Rest);
  EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(27, 27), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(14, 14), Rest);  // the silver middle
  button->resize(40, 20);
  EXPECT_EQ(wt::Pixel(button, 38, 18), QColor(Qt::blue));
}

}  // namespace
