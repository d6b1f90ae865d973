// Nothing the window shows is cut off: at the design size, in every language, every text of
// every property page, sub-page, ribbon page and dialog fits its control, and every control
// lies inside its parent. Chinese needs the CJK fonts (fonts-noto-cjk) for its real widths.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "DesignWindow.h"
#include "EmbeddedModalForm.h"
#include "FivePorts.h"
#include "uComPort.h"
#include "uDialogs.h"
#include "uEditMode.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMQTTPort.h"
#include "uMXControls.h"
#include "uMXRegistry.h"
#include "uMain.h"
#include "uPortKinds.h"
#include "uPortPage.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uSheetTabs.h"
#include "uURLPort.h"

namespace {

QString plain(QString text) {
  // A mnemonic "&" takes no room; "&&" shows one.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

int widestLine(const QFontMetrics& fm, const QString& text) {
  int w = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    w = std::max(w, fm.horizontalAdvance(line));
  return w;
}

// The width `w` needs for its text, or -1 when it shows none that could be cut.
int neededWidth(QWidget* w, QString& text) {
  QStyle* st = w->style();
  const QFontMetrics fm = w->fontMetrics();
  if (auto* l = qobject_cast<QLabel*>(w)) {
    text = l->text();
    if (text.isEmpty() || l->wordWrap() || Qt::mightBeRichText(text)) return -1;
    const int extra = 2 * (l->margin() + l->frameWidth()) + std::max(0, l->indent());
    return widestLine(fm, text) + extra;
  }
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    text = plain(c->text());
    if (text.isEmpty()) return st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
    return st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
           st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
           fm.horizontalAdvance(text);
  }
  if (auto* r = qobject_cast<QRadioButton*>(w)) {
    text = plain(r->text());
    return st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
           st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w) +
           fm.horizontalAdvance(text);
  }
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    text = plain(b->text());
    if (text.isEmpty()) return -1;
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    return fm.horizontalAdvance(text) + icon +
           2 * (st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) / 2 +
                st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w));
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // An empty field shows its placeholder, which must not be cut either.
    text = e->text().isEmpty() ? e->placeholderText() : e->text();
    if (text.isEmpty() || (e->echoMode() != QLineEdit::Normal && !e->text().isEmpty())) return -1;
    const QMargins m = e->textMargins();
    // QLineEdit's own inner margin is 2 px a side, inside the frame.
    return fm.horizontalAdvance(text) + m.left() + m.right() + 4 +
           2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    int widest = 0;
    for (int i = 0; i < c->count(); ++i) {
      const int tw = fm.horizontalAdvance(c->itemText(i));
      if (tw > widest) {
        widest = tw;
        text = c->itemText(i);
      }
    }
    if (text.isEmpty()) return -1;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    return st->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(widest, fm.height()), c).width();
  }
  if (auto* b = qobject_cast<TRibbonButton*>(w)) {
    text = b->Caption();
    if (text.isEmpty()) return -1;
    const int tw = QFontMetrics(b->font()).horizontalAdvance(text);
    return b->AlignHorz && !b->TextCentreAligned ? b->TextLeft + tw : tw;
  }
  return -1;
}

// A scroll area's content may be larger than its viewport: that is what it scrolls.
bool scrolledContent(const QWidget* w) {
  const QWidget* p = w->parentWidget();
  auto* area = p ? qobject_cast<const QAbstractScrollArea*>(p->parentWidget()) : nullptr;
  return area && area->viewport() == p;
}

// Qt's own parts of a composite control are laid out by Qt.
bool qtInternal(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QLineEdit*>(p) ||
        (qobject_cast<const QAbstractScrollArea*>(p) && !qobject_cast<const QScrollArea*>(p)))
      return true;
  return w->objectName().startsWith(QStringLiteral("qt_"));
}

QString pathOf(const QWidget* w, const QWidget* root) {
  QStringList parts;
  for (; w && w != root; w = w->parentWidget()) {
    const QString name = w->objectName();
    if (!name.isEmpty()) parts.prepend(name);
  }
  return parts.join(QLatin1Char('/'));
}

// Every cut text and every control outside its parent among the visible widgets of `root`.
void collectCuts(QWidget* root, const QString& where, std::set<std::string>& out) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow() || qtInternal(w)) continue;
    const QString at = where + QStringLiteral(" [") +
                       QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" ") +
                       pathOf(w, root) + QStringLiteral("]");
    QString text;
    const int needed = neededWidth(w, text);
    if (needed > w->width())
      out.insert(
          (at + QStringLiteral(" \"%1\" needs %2 px, has %3").arg(text).arg(needed).arg(w->width()))
              .toStdString());
    if (auto* l = qobject_cast<QLabel*>(w);
        l && l->wordWrap() && !l->text().isEmpty() && l->heightForWidth(l->width()) > l->height())
      out.insert((at + QStringLiteral(" \"%1\" needs %2 px high, has %3")
                           .arg(l->text())
                           .arg(l->heightForWidth(l->width()))
                           .arg(l->height()))
                     .toStdString());
    // A text without a scroll bar must show all of its lines.
    if (auto* t = qobject_cast<QPlainTextEdit*>(w);
        t && t->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
        t->verticalScrollBar()->maximum() > 0)
      out.insert(
          (at + QStringLiteral(" \"%1\" shows only %2 of %3 lines")
                    .arg(t->toPlainText().left(40))
                    .arg(t->verticalScrollBar()->pageStep())
                    .arg(t->verticalScrollBar()->maximum() + t->verticalScrollBar()->pageStep()))
              .toStdString());
    const QWidget* p = w->parentWidget();
    if (p && !scrolledContent(w) && !p->rect().contains(w->geometry()))
      out.insert((at + QStringLiteral(" \"%1\" lies outside its parent: %2,%3 %4x%5 in %6x%7")
                           .arg(text)
                           .arg(w->x())
                           .arg(w->y())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(p->width())
                           .arg(p->height()))
                     .toStdString());
  }
}

class LayoutTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    m_window.Open();
    form = m_window.form;
    form->SetLanguage(QString::fromLatin1(GetParam()));
    QApplication::processEvents();
  }
  void TearDown() override { m_window.Close(); }

  // Opens every sub-page of `page` as the user does, by its arrow row, and the sub-pages
  // those open in turn.
  void checkSubPages(TEEListing* page, const QString& where) {
    for (TEEEintrag* row : page->Entries) {
      if (!row->Sub || !row->isVisible()) continue;
      if (auto* r = dynamic_cast<TEEESubLister*>(row)) r->Arrow->Click();
      if (auto* r = dynamic_cast<TEEEEingColSub*>(row)) r->Arrow->Click();
      ASSERT_EQ(CurrentSubListing(), row->Sub) << where.toStdString();
      const QString here = where + QStringLiteral(" > ") + QString::number(row->Index);
      check(here);
      checkSubPages(row->Sub, here);
      Back();
    }
  }

  void check(const QString& where) {
    QApplication::processEvents();
    collectCuts(form, QString::fromLatin1(GetParam()) + QStringLiteral(" ") + where, cuts);
  }

  TDesignWindow m_window;
  TMainForm* form = nullptr;
  std::set<std::string> cuts;
};

std::string report(const std::set<std::string>& cuts) {
  std::string s;
  for (const std::string& c : cuts) s += c + '\n';
  return s;
}

TEST_P(LayoutTest, EveryPropertyPageAndSubPageFits) {
  form->SetMode<TEditView>();
  for (const TMXClassInfo* c : MXClasses()) {
    TMXElement* e = c->CreateNew();
    ASSERT_NE(e, nullptr) << c->ClassName;
    ShowElementListing(e);
    const QString name = QString::fromLatin1(c->ClassName.data(), c->ClassName.size());
    check(name);
    TEEListing* page = CurrentListing();
    ASSERT_NE(page, nullptr) << c->ClassName;
    checkSubPages(page, name);
    HideListing();
    delete e;
  }
  form->FindView<TEditView>()->ButtonHintergrund->Click();
  check(QStringLiteral("Hintergrund"));
  HideListing();
  EXPECT_TRUE(cuts.empty()) << cuts.size() << " cut off:\n" << report(cuts);
}

TEST_P(LayoutTest, EveryRibbonPageAndDialogFits) {
  for (const auto& v : form->SheetSelect->Views) {
    form->SetMode(v.get());
    check(QStringLiteral("ribbon ") + v->Caption());
  }
  form->SetMode<TEditView>();
  QTimer::singleShot(0, form, [this] {
    EXPECT_TRUE(form->DialogManager->isVisible());
    check(QStringLiteral("settings"));
    form->DialogManager->CloseButton->click();
  });
  form->ShowSettings();
  QTimer::singleShot(0, form, [this] {
    EXPECT_TRUE(form->DialogManager->isVisible());
    check(QStringLiteral("about"));
    form->DialogManager->OKButton->click();
  });
  form->ShowAbout();
  ILoadSaveProgress& progress = TFileLoad::Instance().ProgressUi();
  progress.Open(true);
  check(QStringLiteral("progress"));
  progress.Finish();
  EXPECT_TRUE(cuts.empty()) << cuts.size() << " cut off:\n" << report(cuts);
}

// Every kind's settings page in the real window, with what a port of it typically holds (an
// MQTT port's own client id is long): every text whole, every field its full height.
TEST_P(LayoutTest, EveryPortPageFits) {
  TMXPort::DestroyAll();
  form->SetMode<TInterfaceView>();
  for (const TPortKindView* kind : PortKinds()) kind->Add();
  for (TMXPort* p : TMXPort::Ports()) {
    if (auto* c = dynamic_cast<TComPort*>(p)) c->PortName = "/dev/ttyUSB0";
    if (auto* r = dynamic_cast<TURLPort*>(p)) r->Url = "http://192.168.178.40/telorin";
    if (auto* m = dynamic_cast<TMQTTPort*>(p)) m->Host = "broker.halle.lan";
  }
  auto* sheet = dynamic_cast<TInterfaceSheet*>(form->FindView<TInterfaceView>()->Form());
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->PortBoxList.size(), PortKinds().size());
  for (TPortBox* box : sheet->PortBoxList) {
    sheet->SelectBox(box);
    QApplication::processEvents();
    ASSERT_TRUE(sheet->Notebook1->isVisible());
    const QString where = QStringLiteral("port ") + QString::number(static_cast<int>(box->Kind));
    check(where);
    QWidget* page = sheet->Notebook1->currentWidget();
    for (QWidget* f : page->findChildren<QWidget*>()) {
      if (!f->isVisible() || !(qobject_cast<QLineEdit*>(f) || qobject_cast<QComboBox*>(f)) ||
          qobject_cast<QComboBox*>(f->parentWidget()))
        continue;
      EXPECT_GE(f->height(), 20) << GetParam() << " " << where.toStdString() << ": a field "
                                 << "squeezed to " << f->height() << " px";
      // Inside the page as the window shows it.
      const QRect r(f->mapTo(page, QPoint(0, 0)), f->size());
      EXPECT_TRUE(page->rect().contains(r)) << GetParam() << " " << where.toStdString();
      EXPECT_TRUE(form->rect().contains(QRect(f->mapTo(form, QPoint(0, 0)), f->size())))
          << GetParam() << " " << where.toStdString() << ": a field outside the window";
    }
  }
  EXPECT_TRUE(cuts.empty()) << cuts.size() << " cut off:\n" << report(cuts);
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutTest, testing::Values("de", "en", "zh"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param);
                         });

// The interface sheet's port list in the real window at the design size.
class PortListTest : public testing::Test {
 protected:
  void SetUp() override {
    m_window.Open();
    form = m_window.form;
  }
  void TearDown() override { m_window.Close(); }
  TInterfaceSheet* sheet() {
    return dynamic_cast<TInterfaceSheet*>(form->FindView<TInterfaceView>()->Form());
  }
  // Every text of every box, each when the list is scrolled to its box: inside the list's
  // viewport and not cut.
  void expectEveryBoxReadable(const char* where) {
    TInterfaceSheet* s = sheet();
    QWidget* viewport = s->ScrollBoxPB->viewport();
    for (TPortBox* box : s->PortBoxList) {
      s->ScrollBoxPB->ensureWidgetVisible(box, 0, 0);
      QApplication::processEvents();
      const QRect shown = viewport->rect();
      for (QLabel* l : {box->TitleLabel, box->InfoLabel, box->HealthLabel}) {
        if (!l->isVisible()) continue;
        const QRect r(l->mapTo(viewport, QPoint(0, 0)), l->size());
        EXPECT_TRUE(shown.contains(r))
            << where << ": \"" << l->text().toStdString() << "\" is not inside the list";
      }
      std::set<std::string> cuts;
      collectCuts(box, QString::fromLatin1(where), cuts);
      EXPECT_TRUE(cuts.empty()) << report(cuts);
    }
  }

  TDesignWindow m_window;
  TMainForm* form = nullptr;
};

// The port the program starts with: its box is as wide as the list the first time the sheet
// shows, without the window being resized.
TEST_F(PortListTest, TheFirstBoxIsLaidOutAtStart) {
  form->SetMode<TInterfaceView>();
  QApplication::processEvents();
  TInterfaceSheet* s = sheet();
  ASSERT_EQ(s->PortBoxList.size(), 1u);
  TPortBox* box = s->PortBoxList.front();
  EXPECT_EQ(box->width(), s->ScrollBoxPB->viewport()->width());
  EXPECT_GE(box->width(), 340);
  expectEveryBoxReadable("start");
}

// Five ports after a connection test, each saying how it went: every status and reason is
// readable, in a window of the design size and in a lower one where the list scrolls.
TEST_F(PortListTest, FivePortsWithTheirStatusAreReadable) {
  AddFivePorts("/dev/telorin-no-such-line",
               "http://127.0.0.1:9/a/rather/long/path/that/the/box/has/to/wrap/somewhere");
  form->SetMode<TInterfaceView>();
  QApplication::processEvents();
  sheet()->TestConnections();
  QApplication::processEvents();
  for (TPortBox* box : sheet()->PortBoxList) ASSERT_TRUE(box->HealthLabel->isVisible());
  expectEveryBoxReadable("974 x 509");

  form->resize(974, 420);
  QApplication::processEvents();
  TInterfaceSheet* s = sheet();
  // The list scrolls like a list, with its own bar, and lies in the part of the sheet shown.
  EXPECT_TRUE(s->ScrollBoxPB->verticalScrollBar()->isVisible());
  EXPECT_TRUE(s->Background->viewport()->rect().contains(
      QRect(s->PanelPB->mapTo(s->Background->viewport(), QPoint(0, 0)), s->PanelPB->size())));
  expectEveryBoxReadable("974 x 420");
}

}  // namespace
