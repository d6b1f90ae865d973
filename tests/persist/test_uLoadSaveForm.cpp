/*
 * Checks the progress form's size, centred place, caption and bar width as it is opened, advanced,
 * closed and opened again.
 */
#include "uLoadSaveForm.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(FormLoadSave, BarFollowsThePercentage) {
  QWidget window;
  window.resize(800, 600);
  TFormLoadSave form(&window);
  EXPECT_EQ(form.size(), QSize(500, 64));
  form.Open(true);
  EXPECT_FALSE(form.isHidden());
  // Centred in the window: (800 - 500) / 2 = 150 and (600 - 64) / 2 = 268.
  EXPECT_EQ(form.pos(), QPoint(150, 268));
  const auto* caption = form.findChild<QLabel*>();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), QStringLiteral("Speichert Datei"));
  struct Case {
    int percent;
    int shown;
    int width;
  };
  // The bar is 480 pixels wide; the filled part is that times percent / 100 minus 4.
  const Case cases[] = {{50, 50, 236}, {150, 100, 476}, {-3, 0, 0}, {1, 1, 0}, {100, 100, 476}};
  // 50 gives 240 - 4 = 236; 1 gives 4.8 - 4, shown as 0. Percentages are held within 0 to 100.
  for (const Case& c : cases) {
    form.SetProgress(c.percent);
    EXPECT_EQ(form.Percent(), c.shown) << c.percent;
    EXPECT_EQ(form.ImageWidth(), c.width) << c.percent;
  }
  form.Close();
  EXPECT_TRUE(form.isHidden());
  form.Open(false);
  EXPECT_EQ(caption->text(), QStringLiteral("Lädt Datei"));
  // Opening again resets the bar, last at 476.
  EXPECT_EQ(form.ImageWidth(), 0);
}

}  // namespace
