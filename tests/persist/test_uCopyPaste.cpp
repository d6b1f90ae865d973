/*
 * Checks that a 32-bit reference goes through the system clipboard and back, and that Paste
 * reports false in ok for content it cannot use.
 */
#include "uCopyPaste.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

TEST(CopyPaste, ReferenceRoundTripsAndStaysForFurtherPastes) {
  TCopyPaste cp;
  QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
  cp.Copy(0xA1B2C3D4u);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty()) << "copy clears the text";
  for (int i = 0; i < 2; ++i) {
    bool ok = false;
    EXPECT_EQ(cp.Paste(ok), 0xA1B2C3D4u);
    EXPECT_TRUE(ok);
  }
  // A second program instance sharing the clipboard reads the same bytes.
  TCopyPaste other;
  // This object never copied anything, so the value can only come from the clipboard.
  bool ok = false;
  EXPECT_EQ(other.Paste(ok), 0xA1B2C3D4u);
  EXPECT_TRUE(ok);
}

TEST(CopyPaste, OtherContentOrShortDataIsNoData) {
  TCopyPaste cp;
  cp.Copy(7);
  QGuiApplication::clipboard()->setText(QStringLiteral("Text aus einem anderen Programm"));
  // Starts as true, so a Paste that leaves ok untouched fails the test.
  bool ok = true;
  cp.Paste(ok);
  EXPECT_FALSE(ok);

  auto* shortData = new QMimeData;
  shortData->setData(TCopyPaste::Format, QByteArray("\x01\x02\x03", 3));
  // The clipboard takes ownership of shortData, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(shortData);
  ok = true;
  cp.Paste(ok);
  EXPECT_FALSE(ok);

  QGuiApplication::clipboard()->clear();
  ok = true;
  cp.Paste(ok);
  EXPECT_FALSE(ok);
}
