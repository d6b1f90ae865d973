#include "uIcons.h"

#include <QImage>

#include <gtest/gtest.h>

// Every picture of the set renders, at the sizes the ribbon and the icon buttons use, with
// something drawn and a transparent background.
TEST(Icons, EveryPictureRenders) {
  const QStringList names = IconNames();
  ASSERT_GE(names.size(), 30);
  for (const char* must : {"connect", "disconnect", "new", "open", "save", "save_as", "extras"})
    EXPECT_TRUE(names.contains(QLatin1String(must))) << must;
  for (const QString& name : names) {
    for (int size : {24, 27}) {
      const QImage img = IconPixmap(name, size).toImage();
      ASSERT_EQ(img.size(), QSize(size, size)) << name.toStdString();
      int painted = 0;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) painted += qAlpha(img.pixel(x, y)) > 0;
      EXPECT_GT(painted, size) << name.toStdString();
      EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << name.toStdString();
    }
  }
  EXPECT_TRUE(IconPixmap(QStringLiteral("no_such_icon"), 24).isNull());
}
