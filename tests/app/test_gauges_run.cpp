// The slider and the bar graph in the real window, sending to a real UDP peer on 127.0.0.1.
// The program takes no input from outside its window, so the window runs in this process
// and the mouse goes to it through QTest; everything below the window is the real path.
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "UdpProjectRun.h"
#include "uMXAnalogDisp.h"
#include "uMXBargraph.h"
#include "uSheetModel.h"
#include "uValueText.h"

namespace {

std::string projectText(int devicePort) {
  return UdpProjectHead(devicePort) +
         "MXSHEET\nname \"Zeiger\"\n"
         "MXANALOGDISP\noutSource \"#21\"\nmode out\nposition x=10 y=10\nminScale 0\n"
         "maxScale 2\n"
         "MXBarGraph\noutSource \"#22\"\nmode out\nposition x=300 y=10\n";
}

class GaugesRun : public UdpProjectRun {
 protected:
  void SetUp() override {
    UdpProjectRun::SetUp();
    if (HasFatalFailure()) return;
    SetSendDecimalMark(',');
    ASSERT_NO_FATAL_FAILURE(openProject("zeiger.telo", projectText(peer.Port())));
    for (TMXElement* e : CurrSheet->ElementList) {
      if (!slider) slider = dynamic_cast<TMXAnalogDisp*>(e);
      if (!bar) bar = dynamic_cast<TMXBargraph*>(e);
    }
    ASSERT_TRUE(slider && bar);
    ASSERT_NO_FATAL_FAILURE(connectRun());
  }
  void TearDown() override {
    UdpProjectRun::TearDown();
    SetSendDecimalMark(0);
  }

  TMXAnalogDisp* slider = nullptr;
  TMXBargraph* bar = nullptr;
};

TEST_F(GaugesRun, DraggingTheSliderAndClickingTheBarSendTheirCommands) {
  ASSERT_TRUE(slider->OutElement->InputValid);
  ASSERT_TRUE(bar->OutElement->InputValid);
  ASSERT_TRUE(slider->Scale->isVisible());

  // Slider: 20 steps on 0..2; let go at (96 - 23) / 141 = 0.52 of the scale: 0.5 -> 1.
  TAnalogDisp* s = slider->Scale;
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->LowEnd, 14));
  QTest::mouseMove(s, QPoint(60, 14));
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(96, 14));
  // A step off the end: 0.05 of 2 with the send decimal mark.
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->LowEnd, 14));
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->LowEnd + 7, 14));
  EXPECT_EQ(waitOn(21, 2), (Strings{"#21F1;", "#21F0,1;"}));
  // Bar graph: a click at the top of its run sends the end of the range.
  QTest::mouseClick(bar->Bar, Qt::LeftButton, {}, QPoint(19, bar->Bar->RunStart()));
  EXPECT_EQ(waitOn(22, 1), Strings{"#22F100;"});
}

}  // namespace
