#include "uFramePanel.h"

#include <gtest/gtest.h>

#include "WidgetTestSupport.h"

TEST(FramePanel, DoubleOutlineAroundColor) {
  TFramePanel panel;
  panel.resize(60, 30);
  panel.SetColor(QColor(10, 20, 30));
  const QImage img = panel.grab().toImage();
  struct Case {
    int x, y;
    QColor c;
  } cases[] = {
      {0, 0, TFramePanel::OuterFrame},
      {59, 29, TFramePanel::OuterFrame},
      {1, 1, Qt::white},
      {58, 28, Qt::white},
      {1, 15, Qt::white},
      {2, 2, QColor(10, 20, 30)},
      {57, 27, QColor(10, 20, 30)},
  };
  for (const auto& c : cases) EXPECT_EQ(img.pixelColor(c.x, c.y), c.c) << c.x << "," << c.y;
}
