/*
 * Tests a dialog form that is shown inside its main window instead of in a window of its own. The
 * fixture builds a window with a work area and a manager; the tests bind forms to that manager
 * through items and then look at the manager's own widgets. Modal cases go through ShowModalAnd,
 * which queues the user's action on the event loop before ShowModal starts waiting in it. Most
 * expected positions follow from the 974 x 509 window, so changing that size changes the numbers
 * below.
 */
#include "EmbeddedModalForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "WidgetTestSupport.h"
#include "uDialogs.h"

namespace {

// A main window of the design size with one dialog form of 300 x 200.
struct EmbeddedFormTest : ::testing::Test {
  // Declared first because the members below need it as their parent; form must likewise come
  // before edit, which is looked up inside it.
  QWidget window;
  QWidget* workArea = new QWidget(&window);
  TEmbeddedModalFormManager* manager = new TEmbeddedModalFormManager(&window);
  QWidget* form = MakeForm(300, 200);
  QLineEdit* edit = form->findChild<QLineEdit*>();

  EmbeddedFormTest() {
    window.resize(974, 509);
    workArea->setGeometry(0, 120, 974, 389);
    workArea->setFocusPolicy(Qt::StrongFocus);
    manager->FocusTarget = workArea;
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::black);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    window.show();
  }

  // Owned by the window until a binding moves it into the manager.
  QWidget* MakeForm(int w, int h) {
    auto* f = new QWidget(&window);
    // The fixture's form is made before the window is shown, and window.show() would show it too
    // were it not hidden explicitly.
    f->hide();
    f->resize(w, h);
    (new QLineEdit(f))->move(10, 10);
    return f;
  }

  // Runs `act` once the modal wait has started, then returns what ShowModal returned.
  bool ShowModalAnd(TEmbeddedModalFormItem& item, std::function<void()> act) {
    // The zero timer fires only once an event loop runs, here the one inside ShowModal. If
    // ShowModal returns without waiting, waited stays false and the check below fails. act has to
    // end the wait itself, as nothing else here does.
    bool waited = false;
    QTimer::singleShot(0, [&] {
      waited = !manager->Done;
      act();
    });
    const bool result = item.ShowModal();
    EXPECT_TRUE(waited);
    return result;
  }

  // isHidden looks at each widget's own state, so a part that merely sits in a hidden parent would
  // not pass.
  void ExpectAllHidden() {
    EXPECT_TRUE(manager->isHidden());
    EXPECT_TRUE(manager->BackgroundImage->isHidden());
    EXPECT_TRUE(manager->Host->isHidden());
    EXPECT_TRUE(manager->ButtonBar->isHidden());
    EXPECT_TRUE(manager->TitleBar->isHidden());
  }
};

TEST_F(EmbeddedFormTest, MissingManagerOrFormIsReportedAndNeverShown) {
  QStringList messages;
  TDialogsOverride answered;
  Dialogs().Message = [&](const QString& m, TDialogs::TLevel) { messages << m; };
  TEmbeddedModalFormItem noManager(nullptr, form);
  TEmbeddedModalFormItem noForm(manager, nullptr);
  // Both errors come from the constructors, as no other call has been made yet. The calls that
  // follow must leave the manager hidden.
  EXPECT_EQ(messages,
            (QStringList{QStringLiteral("EmbeddedModalForm - ERROR: Missing reference to a "
                                        "EmbeddedModalFormManager."),
                         QStringLiteral("EmbeddedModalForm - ERROR: Create instance of embedded "
                                        "form before passing.")}));
  EXPECT_FALSE(noManager.IsBound());
  EXPECT_FALSE(noForm.ShowModal());
  noForm.Show();
  noManager.Close();
  EXPECT_TRUE(manager->isHidden());
}

// Host centred on the form's size, title bar above, button bar below, the outline 1 px
// around all three; OK 110 px from the right end, or 220 with Close beside it. A form taller
// than the window less 160 px scrolls in a host widened by the scroll bar.
TEST_F(EmbeddedFormTest, Layout) {
  // The scroll bar's width depends on the style, so the tall case is computed from it.
  const int sb = manager->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, manager->Host);
  struct Case {
    const char* name;
    int formHeight;
    bool ok, close, title;
    // Centred: (974 - 300) / 2 = 337 and (509 - 200) / 2 = 154. The 400 px form is cut to 509 -
    // 160 = 349, which puts its top at (509 - 349) / 2 = 80.
    QRect host;
    int okLeft;
    // With OK only the height is 200 + 50 + 2 = 252. A title adds 35 to make 287 and moves the top
    // to 154 - 35 - 1 = 118; without buttons the 50 drop out, leaving 237.
    QRect outline;
  } cases[] = {
      {"OK only", 200, true, false, false, {337, 154, 300, 200}, 190, {336, 153, 302, 252}},
      {"OK, Close and title",
       200,
       true,
       true,
       true,
       {337, 154, 300, 200},
       80,
       {336, 118, 302, 287}},
      {"no buttons, title",
       200,
       false,
       false,
       true,
       {337, 154, 300, 200},
       190,
       {336, 118, 302, 237}},
      {"tall form",
       400,
       true,
       false,
       false,
       {(974 - 300 - sb) / 2, 80, 300 + sb, 349},
       190 + sb,
       {(974 - 300 - sb) / 2 - 1, 79, 302 + sb, 401}},
  };
  for (const auto& c : cases) {
    QWidget* f = MakeForm(300, c.formHeight);
    TEmbeddedModalFormItem item(manager, f);
    item.ShowOK = c.ok;
    item.ShowClose = c.close;
    item.ShowTitle = c.title;
    item.Title = QStringLiteral("Über Telorin");
    item.Show();
    EXPECT_EQ(manager->Host->geometry(), c.host) << c.name;
    // QRect::bottom() is the last row inside, for the short forms 154 + 200 - 1 = 353, so the bar
    // starts one below it.
    EXPECT_EQ(manager->ButtonBar->geometry(),
              QRect(c.host.left(), c.host.bottom() + 1, c.host.width(), 50))
        << c.name;
    EXPECT_EQ(manager->TitleBar->geometry(),
              QRect(c.host.left(), c.host.top() - 35, c.host.width(), 35))
        << c.name;
    EXPECT_EQ(manager->OKButton->geometry(), QRect(c.okLeft, 9, 100, 32)) << c.name;
    EXPECT_EQ(manager->CloseButton->geometry(), QRect(c.host.width() - 110, 9, 100, 32)) << c.name;
    EXPECT_EQ(manager->Outline->geometry(), c.outline) << c.name;
    EXPECT_EQ(manager->OKButton->isVisible(), c.ok) << c.name;
    EXPECT_EQ(manager->CloseButton->isVisible(), c.close) << c.name;
    EXPECT_EQ(manager->ButtonBar->isVisible(), c.ok || c.close) << c.name;
    EXPECT_EQ(manager->TitleBar->isVisible(), c.title) << c.name;
    EXPECT_EQ(manager->TitleLabel->text(), QStringLiteral("Über Telorin")) << c.name;
    EXPECT_EQ(manager->Host->verticalScrollBar()->isVisible(), c.formHeight == 400) << c.name;
    EXPECT_TRUE(f->isVisible()) << c.name;
    EXPECT_EQ(manager->geometry(), window.rect()) << c.name;
    item.Close();
    ExpectAllHidden();
    EXPECT_FALSE(f->isVisible()) << c.name;
  }
}

// Every way out of the wait, and its answer; afterwards everything is hidden.
TEST_F(EmbeddedFormTest, ModalWaitOutcomes) {
  ASSERT_TRUE(wt::ShowActive(&window));  // so the focus is real
  // One item serves all cases, so each way out must also leave it fit to be shown again.
  TEmbeddedModalFormItem item(manager, form);
  item.ShowClose = true;
  item.CloseCaption = QStringLiteral("Abbrechen");
  struct Case {
    const char* name;
    std::function<void()> act;
    bool accepted;
  } cases[] = {
      {"OK", [&] { manager->OKButton->click(); }, true},
      {"Close button", [&] { manager->CloseButton->click(); }, false},
      {"Escape in the form", [&] { wt::Key(edit, QEvent::KeyPress, Qt::Key_Escape); }, false},
      {"Escape on OK", [&] { wt::Key(manager->OKButton, QEvent::KeyPress, Qt::Key_Escape); },
       false},
      {"click on the background",
       [&] {
         // The press alone has to end the wait, as no release follows; the point is well clear of
         // the host, whose left edge is at 337.
         wt::Press(manager->BackgroundImage, {3, 3});
       },
       false},
      {"form closes itself", [&] { form->close(); }, false},
      {"item closed", [&] { item.Close(); }, false},
      {"program end", [&] { manager->CancelWait(); }, false},
  };
  for (const auto& c : cases) {
    bool focusOnOK = false;
    EXPECT_EQ(ShowModalAnd(item,
                           [&] {
                             // Noted during the wait, because OK is hidden by the time ShowModal
                             // has returned.
                             focusOnOK = manager->OKButton->hasFocus();
                             EXPECT_EQ(manager->CloseButton->text(), QStringLiteral("Abbrechen"));
                             c.act();
                           }),
              c.accepted)
        << c.name;
    EXPECT_TRUE(focusOnOK) << c.name;
    EXPECT_TRUE(manager->Done) << c.name;
    ExpectAllHidden();
    EXPECT_FALSE(form->isVisible()) << c.name;
  }
}

TEST_F(EmbeddedFormTest, ResizingTheWindowCancelsAndHidesAtOnce) {
  TEmbeddedModalFormItem item(manager, form);
  EXPECT_FALSE(ShowModalAnd(item, [&] {
    window.resize(800, 480);
    // Checked inside the callback, so the hiding has to happen during the resize and not when
    // ShowModal returns.
    EXPECT_TRUE(manager->isHidden());
  }));
  EXPECT_EQ(manager->geometry(), QRect(0, 0, 800, 480));
  // The next dialog is laid out for the new size.
  EXPECT_TRUE(ShowModalAnd(item, [&] {
    EXPECT_EQ(manager->Host->geometry(), QRect(250, 140, 300, 200));
    manager->OKButton->click();
  }));
}

// The background is the window's picture, washed halfway toward white.
TEST_F(EmbeddedFormTest, BackgroundIsTheWashedOutWindow) {
  TEmbeddedModalFormItem item(manager, form);
  item.Show();
  const QImage bg = manager->BackgroundImage->pixmap().toImage();
  ASSERT_EQ(bg.size(), window.size());
  const QColor c = bg.pixelColor(5, 5);  // the window is black there
  // Halfway from 0 to 255 is 127.5, hence the tolerance of 1. The point lies above the work area,
  // which starts at y 120.
  EXPECT_NEAR(c.red(), 127, 1);
  EXPECT_NEAR(c.green(), 127, 1);
  item.Close();

  // This format does not premultiply, so the third pixel holds full red in spite of its low alpha.
  QImage px(3, 1, QImage::Format_RGBA64);
  px.setPixelColor(0, 0, Qt::black);
  px.setPixelColor(1, 0, Qt::white);
  px.setPixelColor(2, 0, QColor::fromRgba64(65535, 0, 0, 1000));
  const QImage out = TEmbeddedModalFormManager::WashOut(px);
  auto at = [&](int x) { return reinterpret_cast<const QRgba64*>(out.constScanLine(0))[x]; };
  EXPECT_EQ(at(0).red(), 32767);
  EXPECT_EQ(at(1).red(), 65535);  // white stays white
  EXPECT_EQ(at(1).green(), 65535);
  EXPECT_EQ(at(1).blue(), 65535);
  // Pure red also loses saturation: half white gives 8/16 and red keeps 6/16 of itself, together
  // 14/16 (57343), while 1/16 of it turns up in green for 9/16 (36863).
  EXPECT_EQ(at(2).red(), 14 * 65535 / 16);
  EXPECT_EQ(at(2).green(), 9 * 65535 / 16);
  EXPECT_EQ(at(2).alpha(), 1000);
}

// One dialog at a time: showing another swaps the form; a second modal wait is refused while
// one runs; Close of an item that is not shown does nothing.
TEST_F(EmbeddedFormTest, OneDialogAtATime) {
  QWidget* other = MakeForm(200, 100);
  TEmbeddedModalFormItem a(manager, form);
  TEmbeddedModalFormItem b(manager, other);

  b.Close();
  EXPECT_TRUE(manager->isHidden());

  a.Show();
  b.Show();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(other->isVisible());
  EXPECT_EQ(manager->CurrentItem, &b);
  // b has replaced a as the current item, so closing a must not take b's dialog down.
  a.Close();
  EXPECT_FALSE(manager->isHidden());
  b.Close();
  ExpectAllHidden();

  // Starts true, so that only the refused call can make it false.
  bool nestedResult = true;
  EXPECT_TRUE(ShowModalAnd(a, [&] {
    nestedResult = b.ShowModal();
    // A plain Show is ignored during the wait as well: a's form stays up and its wait goes on
    // until OK.
    b.Show();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(other->isVisible());
    EXPECT_FALSE(manager->Done);
    manager->OKButton->click();
  }));
  EXPECT_FALSE(nestedResult);
  ExpectAllHidden();
}

TEST_F(EmbeddedFormTest, FocusReturnsToTheWorkArea) {
  ASSERT_TRUE(wt::ShowActive(&window));
  TEmbeddedModalFormItem item(manager, form);
  EXPECT_TRUE(ShowModalAnd(item, [&] {
    EXPECT_TRUE(manager->OKButton->hasFocus());
    manager->OKButton->click();
  }));
  EXPECT_TRUE(workArea->hasFocus());
}

}  // namespace
