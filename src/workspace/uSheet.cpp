#include "uSheet.h"

#include <QChildEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "uEditMode.h"
#include "uMXControls.h"
#include "uPropertyEditor.h"
#include "uSheetBckgnd.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"

namespace {
TSheetsHost* host = nullptr;
constexpr int TabBarHeight = 20;
constexpr int TabBarGap = 21;  // the sheets end this far above the form's bottom

void setFormColor(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}
}  // namespace

TSheetSurface::TSheetSurface(TSheet* sheet, QWidget* runSheet) : QWidget(runSheet), Sheet(sheet) {
  setObjectName(QStringLiteral("TSheet"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  hide();
  EditPanel = new TEditPanel(sheet, this);
}

void TSheetSurface::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  PaintSheetBackground(p, Sheet->Bckgnd, InEditMode, e->rect());
}

void TSheetSurface::childEvent(QChildEvent* e) {
  QWidget::childEvent(e);
  if (e->type() != QEvent::ChildAdded || !e->child()->isWidgetType()) return;
  QPointer<QObject> child = e->child();
  QTimer::singleShot(0, this, [child] {
    auto* el = dynamic_cast<TMXElement*>(child.data());
    if (!el || el->Attached || !el->isHidden()) return;
    if (InEditMode || !(el->HiddenInRun || el->Disabled)) el->show();
  });
}

TSheetsHost::TSheetsHost(QWidget* runSheet) : QObject(runSheet), RunSheet(runSheet) {
  host = this;
  Tabs = new TSheetTabs(runSheet);
  Tabs->setGeometry(0, runSheet->height() - TabBarGap, runSheet->width(), TabBarHeight);
  runSheet->installEventFilter(this);
  InstallEditComps();

  TSheetHooks& h = SheetHooks();
  h.MakeSurface = [this](TSheet& s) -> QWidget* {
    auto* w = new TSheetSurface(&s, RunSheet);
    w->setGeometry(0, 0, RunSheet->width(), std::max(RunSheet->height() - TabBarGap, 0));
    return w;
  };
  h.SheetAdded = [this](TSheet& s) {
    if (static_cast<int>(Tabs->Tabs.size()) < static_cast<int>(SheetList.size()))
      Tabs->AppendTab(QString::fromStdString(s.Name));
    Tabs->raise();
  };
  h.SheetRemoved = [this](TSheet& s) {
    // A tab the bar removed itself is gone already.
    if (Tabs->Tabs.size() == SheetList.size()) Tabs->RemoveTab(s.Index());
  };
  h.Repaint = [](TSheet& s) {
    if (s.Surface()) s.Surface()->update();
  };
  h.NameChanged = [this](TSheet& s) {
    Tabs->SetTabCaption(s.Index(), QString::fromStdString(s.Name));
  };
  h.CurrentChanged = [this] { showCurrent(); };
  h.SetTabColor = [this](int32_t c) { Tabs->SetTabColor(ColorFromValue(c)); };
  h.ScreenSize = [] {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->size() : QSize(1024, 768);
  };

  Tabs->OnChange = [this] { SheetChange(); };
  Tabs->OnAdd = [] { NewSheet(); };
  Tabs->OnDelete = [](int i) {
    // The page may show an instrument of the sheet that goes.
    HideListing();
    SheetDelete(i);
  };
  Tabs->OnMove = [](int a, int b) { SheetMove(a, b); };
  Tabs->OnRename = [](int i, const QString& text) {
    if (i >= 0 && i < static_cast<int>(SheetList.size()))
      SheetList[static_cast<size_t>(i)]->Name = text.toStdString();
  };

  if (SheetList.empty()) CreateFirstSheet();
  setFormColor(RunSheet, RunSheetColor(InEditMode));
  showCurrent();
}

TSheetsHost::~TSheetsHost() {
  if (host == this) host = nullptr;
  SheetHooks() = TSheetHooks();
  UninstallEditComps();
}

TSheetsHost* TSheetsHost::Instance() {
  return host;
}

void TSheetsHost::SheetChange() {
  SelectSheet(Tabs->ActiveIndex);
  showCurrent();
  EditSheetChanged();
  if (CurrSheet)
    Tabs->SetTabColor(
        ColorFromValue(InEditMode ? CurrSheet->Bckgnd.EditColor : CurrSheet->Bckgnd.BckColor));
}

void TSheetsHost::EnterEditMode() {
  SetEditMode(true);
  for (TSheet* s : SheetList) RefreshHandles(EditPanelOf(s));
  setFormColor(RunSheet, RunSheetColor(true));
  if (CurrSheet) {
    if (CurrSheet->Surface()) CurrSheet->Surface()->setFocus();
    Tabs->SetTabColor(ColorFromValue(CurrSheet->Bckgnd.EditColor));
  }
  for (TSheet* s : SheetList)
    if (s->Surface()) s->Surface()->update();
}

void TSheetsHost::LeaveEditMode() {
  SetEditMode(false);
  setFormColor(RunSheet, RunSheetColor(false));
  if (CurrSheet) Tabs->SetTabColor(ColorFromValue(CurrSheet->Bckgnd.BckColor));
  for (TSheet* s : SheetList)
    if (s->Surface()) s->Surface()->update();
}

void TSheetsHost::showCurrent() {
  for (TSheet* s : SheetList) {
    if (!s->Surface()) continue;
    s->Surface()->setVisible(s == CurrSheet);
  }
  if (CurrSheet) Tabs->SetActiveIndex(CurrSheet->Index());
  Tabs->raise();
}

void TSheetsHost::placeSheets() {
  const int h = std::max(RunSheet->height() - TabBarGap, 0);
  for (TSheet* s : SheetList)
    if (s->Surface() && s->Surface()->parentWidget() == RunSheet)
      s->Surface()->setGeometry(0, 0, RunSheet->width(), h);
  Tabs->setGeometry(0, RunSheet->height() - TabBarGap, RunSheet->width(), TabBarHeight);
}

bool TSheetsHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == RunSheet && event->type() == QEvent::Resize) placeSheets();
  return QObject::eventFilter(watched, event);
}
