// The bitmap instruments and the tray icon through the whole window and a real UDP port on
// 127.0.0.1: clicks and drags on the pictures arrive at the test's socket as the exact command
// texts, and the tray icon's picture follows the value the test sends.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "UdpProjectRun.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMXBmpButton.h"
#include "uMXBmpSlider.h"
#include "uMXBmpSwitch.h"
#include "uMXPorts.h"
#include "uMXTrayIcon.h"
#include "uMain.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTerminal.h"
#include "uUDPPort.h"

namespace {

using Strings = std::vector<std::string>;

std::string projectText(int devicePort) {
  return UdpProjectHead(devicePort) +
         "MXSHEET\nname \"Bitmaps\"\n"
         "MXBMPBUTTON\ndenom \"Pumpe\"\nsource \"#5\"\nposition x=10 y=10\nmode doubleNotify\n"
         "MXBmpSwitch\ndenom \"Licht\"\nsource \"#6\"\nposition x=130 y=10\nmode freeText\n"
         "freeText \"L\"\n"
         "MXBmpSlider\ndenom \"Drehzahl\"\nsource \"#7\"\nposition x=200 y=10\n"
         "MXTrayIcon\ndenom \"Zustand\"\nsource \"#1\"\noutSource \"#8\"\nposition x=10 y=300\n"
         "iconQty 2\n";
}

class BitmapRun : public UdpProjectRun {
 protected:
  void SetUp() override {
    UdpProjectRun::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(openProject("bitmaps.telo", projectText(peer.Port())));
    ASSERT_EQ(CurrSheet->ElementList.size(), 5u);  // four instruments, one output line
    ASSERT_NO_FATAL_FAILURE(connectRun());
  }
  template <class T>
  T* find() {
    for (TMXElement* e : CurrSheet->ElementList)
      if (auto* t = dynamic_cast<T*>(e)) return t;
    return nullptr;
  }
  // Through the window: whatever lies on top at that point receives it.
  QPoint at(QWidget* w, QPoint p) { return w->mapTo(form, p); }
};

TEST_F(BitmapRun, OperatingThePicturesPutsTheirCommandsOnTheLine) {
  QWindow* win = form->windowHandle();
  // Button in "Ein-Aus" mode: press and release.
  auto* b = find<TMXBmpButton>();
  ASSERT_NE(b, nullptr);
  QTest::mousePress(win, Qt::LeftButton, {}, at(b, {40, 20}));
  QTest::mouseRelease(win, Qt::LeftButton, {}, at(b, {40, 20}));
  EXPECT_EQ(waitOn(5, 2), (Strings{"#5F1;", "#5F0;"}));

  // Switch with a free text: two clicks.
  auto* s = find<TMXBmpSwitch>();
  ASSERT_NE(s, nullptr);
  QTest::mouseClick(win, Qt::LeftButton, {}, at(s, {20, 40}));
  QTest::mouseClick(win, Qt::LeftButton, {}, at(s, {20, 40}));
  EXPECT_EQ(waitOn(6, 2), (Strings{"#6SL1;", "#6SL0;"}));

  // Slider: pressed at the bottom stop, dragged up past the top stop, released there.
  auto* sl = find<TMXBmpSlider>();
  ASSERT_NE(sl, nullptr);
  QTest::mousePress(win, Qt::LeftButton, {}, at(sl, {36, 169}));
  const QPoint mid = sl->CaptionLabel->mapFrom(sl, QPoint(36, 100));
  QMouseEvent move(QEvent::MouseMove, mid, sl->CaptionLabel->mapToGlobal(mid), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(sl->CaptionLabel, &move);
  QTest::mouseRelease(win, Qt::LeftButton, {}, at(sl, {36, 2}));
  EXPECT_EQ(waitOn(7, 1), Strings{"#7F100;"});

  // The tray icon follows the value the device sends; its click sends 1.
  auto* t = find<TMXTrayIcon>();
  ASSERT_NE(t, nullptr);
  peer.SendTo(panelPort, "#1F1;");
  QDeadlineTimer deadline(30000);
  while (t->CurrentIcon != 1 && !deadline.hasExpired()) QTest::qWait(20);
  EXPECT_EQ(t->CurrentIcon, 1);
  EXPECT_EQ(t->ShownPicture, TMXTrayIcon::BuiltInGreen());
  t->Click();
  EXPECT_EQ(waitOn(8, 1), Strings{"#8F1;"});
}

}  // namespace
