// The sheet background page in the real window: every change shows on the whole sheet at once.
#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "DesignWindow.h"
#include "uDialogs.h"
#include "uEditMode.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMain.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uSheetModel.h"
#include "uValueText.h"

namespace {

class BackgroundPageTest : public testing::Test {
 protected:
  void SetUp() override {
    m_window.Open();
    form = m_window.form;
  }
  void TearDown() override { m_window.Close(); }

  // The colour field of the page's row captioned `caption`.
  static QLineEdit* colourField(TEEListing* page, const char* caption) {
    for (TEEEintrag* row : page->Entries)
      if (auto* r = dynamic_cast<TEEEFarbe*>(row);
          r && r->Label->text() == QString::fromUtf8(caption))
        return r->Edit;
    return nullptr;
  }

  TDesignWindow m_window;
  TMainForm* form = nullptr;
};

// The edit colour typed on the page fills the whole visible sheet, not only what was painted
// again for another reason; grabbed from the screen as the user sees it.
TEST_F(BackgroundPageTest, AColorChangeRepaintsTheWholeSheet) {
  form->SetMode<TEditView>();
  form->FindView<TEditView>()->ButtonHintergrund->Click();
  QApplication::processEvents();
  TEEListing* page = CurrentListing();
  ASSERT_NE(page, nullptr);
  QWidget* surface = CurrSheet->Surface();
  ASSERT_NE(surface, nullptr);
  struct Case {
    const char* Row;
    const char* Text;
    bool InEdit;
  } cases[] = {{"Bearbeiten", "$00D0F0D0", true}, {"Bearbeiten", "$00F0D0D0", true}};
  for (const Case& c : cases) {
    QLineEdit* field = colourField(page, c.Row);
    ASSERT_NE(field, nullptr) << c.Row;
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromUtf8(c.Text));
    QTest::keyClick(field, Qt::Key_Return);
    const QColor want = ColorFromValue(CurrSheet->Bckgnd.EditColor);
    ASSERT_EQ(want, ColorFromValue(static_cast<int32_t>(std::stoul(c.Text + 1, nullptr, 16))));
    // What the screen shows, not a fresh paint of the sheet; the screen follows once the
    // event loop has run.
    QWidget* view = surface->parentWidget();
    const QPoint places[] = {{5, 5}, {200, 150}, {5, view->height() - 5}};
    auto shownAt = [&](const QImage& screen, const QPoint& p) {
      return QColor(screen.pixel(view->mapTo(form, p) * screen.devicePixelRatio()));
    };
    QImage screen;
    QDeadlineTimer deadline(5000);
    for (bool all = false; !all && !deadline.hasExpired();) {
      QTest::qWait(20);
      screen = form->screen()->grabWindow(form->winId()).toImage();
      all = true;
      for (const QPoint& p : places) all = all && shownAt(screen, p) == want;
    }
    for (const QPoint& p : places)
      EXPECT_EQ(shownAt(screen, p).name().toStdString(), want.name().toStdString())
          << c.Text << " at " << p.x() << "," << p.y();
  }
}

}  // namespace
