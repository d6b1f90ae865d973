// The sending instruments through the whole window and a real UDP port on 127.0.0.1: what the
// operator does with each control arrives at the test's socket as the exact command text,
// and a command the test sends back reaches the in/out channel and the display.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "SendersProject.h"
#include "UdpProjectRun.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMXButton.h"
#include "uMXClock.h"
#include "uMXNumericDisp.h"
#include "uMXNumericOut.h"
#include "uMXPorts.h"
#include "uMXStringSend.h"
#include "uMXSwitch.h"
#include "uMain.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uValueText.h"

namespace {

using Strings = std::vector<std::string>;

class SendersRun : public UdpProjectRun {
 protected:
  void SetUp() override {
    UdpProjectRun::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(openProject("senders.telo", SendersProjectText(0, peer.Port())));
    ASSERT_EQ(CurrSheet->ElementList.size(), 11u);  // 8 instruments, 3 internal elements
    ASSERT_NO_FATAL_FAILURE(connectRun());
  }

  template <class T>
  T* find(const char* denom) {
    for (TMXElement* e : CurrSheet->ElementList)
      if (e->Denom == denom)
        if (auto* t = dynamic_cast<T*>(e)) return t;
    return nullptr;
  }
  // A click through the window: whatever lies on top at that point receives it.
  void click(QWidget* w, QPoint at = {5, 5}) {
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, w->mapTo(form, at));
  }
};

TEST_F(SendersRun, OperatingEachControlPutsItsCommandOnTheLine) {
  const std::string mark(1, SendDecimalMark());
  // The clocked output starts with the connection and keeps sending.
  EXPECT_EQ(waitOn(2, 3).at(2), "#2F5;");

  // Numeric output: letters are not typed, Enter sends; a refused text sends nothing.
  auto* out = find<TMXNumericOut>("Sollwert");
  ASSERT_NE(out, nullptr);
  click(out->ValueEdit);
  out->ValueEdit->selectAll();
  QTest::keyClicks(out->ValueEdit, QStringLiteral("-12a,5x"));
  QTest::keyClick(out->ValueEdit, Qt::Key_Return);
  EXPECT_EQ(waitOn(10, 1), Strings{"#10F-12" + mark + "5;"});
  out->ValueEdit->setText(QStringLiteral("1e"));
  click(out->SendButton);
  out->ValueEdit->setText(QStringLiteral("3"));
  click(out->SendButton);
  EXPECT_EQ(waitOn(10, 2), (Strings{"#10F-12" + mark + "5;", "#10F3;"}));

  // String send: typed text, then the button.
  auto* text = find<TMXStringSend>("Meldung");
  ASSERT_NE(text, nullptr);
  click(text->TextEdit);
  QTest::keyClicks(text->TextEdit, QStringLiteral("Hallo Welt"));
  click(text->SendButton);
  EXPECT_EQ(waitOn(30, 1), Strings{"#30SHallo Welt;"});

  // Button: a click.
  auto* button = find<TMXButton>("Start");
  ASSERT_NE(button, nullptr);
  click(button->PushButton, {20, 20});
  EXPECT_EQ(waitOn(11, 1), Strings{"#11F1;"});

  // Switch bar: the third switch, then the third again (already pressed: nothing).
  auto* sw = find<TMXSwitch>("Wahl");
  ASSERT_NE(sw, nullptr);
  click(sw->Switches[2], {10, 10});
  click(sw->Switches[2], {10, 10});
  click(sw->Switches[1], {10, 10});
  EXPECT_EQ(waitOn(13, 2), (Strings{"#13F2;", "#13F1;"}));

  // Sent back by the test: through the in/out channels to the test again, and on the display.
  peer.SendTo(panelPort, "#1F3;#3SHallo;");
  EXPECT_EQ(waitOn(7, 1), Strings{"#7F6;"});
  EXPECT_EQ(waitOn(8, 1), Strings{"#8SHallo;"});
  auto* shown = find<TMXNumericDisp>("Anzeige");
  ASSERT_NE(shown, nullptr);
  QDeadlineTimer deadline(30000);
  while (!shown->ValueLabel->text().startsWith(QLatin1Char('6')) && !deadline.hasExpired())
    QTest::qWait(50);
  EXPECT_TRUE(shown->ValueLabel->text().startsWith(QLatin1Char('6')));

  settle(300);
  EXPECT_EQ(peer.OnChannel(10).size(), 2u) << "the refused text went out";
  EXPECT_EQ(peer.OnChannel(13).size(), 2u);
  EXPECT_EQ(peer.OnChannel(11).size(), 1u);
}

}  // namespace
