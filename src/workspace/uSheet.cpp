#include "uSheet.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "uEditHistory.h"
#include "uEditMode.h"
#include "uMXControls.h"
#include "uProjectSections.h"
#include "uPropertyEditor.h"
#include "uSheetBckgnd.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"

namespace {
TSheetsHost* host = nullptr;
constexpr int TabBarHeight = 20;
// One more than the bar's height: in a form 600 high the sheets cover rows 0 to 578, the bar 579
// to 598, and the last row stays free.
constexpr int TabBarGap = 21;  // the sheets end this far above the form's bottom

void setFormColor(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, c);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}
}  // namespace

TSheetSurface::TSheetSurface(TSheet* sheet, QWidget* runSheet)
    : QWidget(nullptr), Sheet(sheet), Area(new QScrollArea(runSheet)), m_area(Area) {
  setObjectName(QStringLiteral("TSheet"));
  // Qt does not erase the surface before painting, so paintEvent must cover the whole exposed
  // area; the colour fill does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  Area->setObjectName(QStringLiteral("SheetArea"));
  Area->setFrameShape(QFrame::NoFrame);
  // FitToContent decides the size; with true the scroll area would resize the surface itself.
  Area->setWidgetResizable(false);
  // Makes the surface a child of the viewport, so destroying the area destroys the surface too.
  Area->setWidget(this);
  m_viewport = Area->viewport();
  m_viewport->installEventFilter(this);
  // Keys reach the area after the surface: the edit mode takes them before it scrolls.
  Area->installEventFilter(this);
  Area->hide();
  EditPanel = new TEditPanel(sheet, this);
}

TSheetSurface::~TSheetSurface() {
  // Deleting the area at once would destroy its viewport and with it this surface a second time,
  // in the middle of its own destructor.
  if (m_area) m_area->deleteLater();
}

void TSheetSurface::FitToContent() {
  // Cleared ahead of the early return, so that a later change can schedule a fit again.
  m_fitPending = false;
  if (!m_area) return;
  QRect extent;
  for (QObject* o : children())
    if (auto* e = dynamic_cast<TMXElement*>(o)) extent |= e->geometry();
  // The whole area without scroll bars; a bar that is needed takes its room from the other
  // direction, so the surface does not make the second bar appear for nothing.
  const QSize view = Area->maximumViewportSize();
  const int bar = Area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Area);
  // With a view of 800 x 600, a bar of 17 and elements reaching 900 x 590, wide is true; the
  // height left is 583, so tall is true as well and the surface becomes 900 x 590. A sheet without
  // elements has an empty extent, whose right() + 1 is 0, and takes the size of the view.
  const bool wide = extent.right() + 1 > view.width();
  const bool tall = extent.bottom() + 1 > view.height() - (wide ? bar : 0);
  const QSize wanted(std::max(view.width() - (tall ? bar : 0), extent.right() + 1),
                     std::max(view.height() - (wide ? bar : 0), extent.bottom() + 1));
  if (wanted != size()) resize(wanted);
}

bool TSheetSurface::OutOfView(const QRect& r) const {
  // The surface lies in the area's viewport, moved by the scroll bars.
  const QWidget* viewport = parentWidget();
  return viewport && !r.intersects(QRect(-pos(), viewport->size()));
}

bool TSheetSurface::eventFilter(QObject* watched, QEvent* e) {
  const auto t = e->type();
  // A shown widget asks to be drawn: Qt notes every such widget and looks at all widgets
  // stacked above it when it paints, so ten thousand instruments shown at once would cost
  // the square of their number. One lying wholly outside the visible part has nothing to
  // draw now; scrolled into view, it is drawn with the place it comes into.
  const bool onSurface = watched != m_viewport && watched != m_area;
  if (t == QEvent::UpdateLater && onSurface) {
    const auto* w = static_cast<QWidget*>(watched);
    if (isAncestorOf(w) && OutOfView(QRect(w->mapTo(this, QPoint()), w->size()))) return true;
  }
  // The parts of an instrument are shown with it, and ask the same (never without a window).
  if (t == QEvent::ChildAdded && onSurface && !(host && host->Windowless))
    if (QObject* part = static_cast<QChildEvent*>(e)->child(); part->isWidgetType())
      part->installEventFilter(this);
  if (t == QEvent::KeyPress && watched == m_area) {
    const auto* k = static_cast<QKeyEvent*>(e);
    if (EditKeyDown(k->key(), k->modifiers())) return true;
    // Ctrl+V pasted even when not taken; passed on, the run sheet would paste again.
    if (InEditMode && (k->modifiers() & Qt::ControlModifier) && k->key() == Qt::Key_V) return true;
  }
  if ((t == QEvent::Move || t == QEvent::Resize) && !m_fitPending &&
      (watched == m_viewport || dynamic_cast<TMXElement*>(watched)))
    requestFit();
  return QWidget::eventFilter(watched, e);
}

void TSheetSurface::requestFit() {
  // Once for everything that happens before the event loop runs again: the fit walks every
  // instrument of the sheet. A project being read runs the loop between its steps, so it is
  // fitted once at its end (TSheetsHost::finishLoad).
  if (m_fitPending || (host && host->Loading())) return;
  m_fitPending = true;
  QTimer::singleShot(0, this, [this] { FitToContent(); });
}

void TSheetSurface::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  PaintSheetBackground(p, Sheet->Bckgnd, InEditMode, e->rect());
}

void TSheetSurface::childEvent(QChildEvent* e) {
  QWidget::childEvent(e);
  if (e->type() == QEvent::ChildRemoved) requestFit();
  if (e->type() != QEvent::ChildAdded || !e->child()->isWidgetType()) return;
  // A new instrument reports its first place and size only once it is shown: the fit is asked
  // for now, and runs after the code that made it has placed it.
  requestFit();
  if (e->child() != EditPanel) e->child()->installEventFilter(this);
  // A project being read shows all its instruments at its end (ShowNewElements).
  if (host && host->Loading()) return;
  QPointer<QObject> child = e->child();
  QTimer::singleShot(0, this, [child] { showNew(dynamic_cast<TMXElement*>(child.data())); });
}

void TSheetSurface::showNew(TMXElement* el) {
  if (!el || el->Attached || !el->isHidden()) return;
  if (InEditMode || !(el->HiddenInRun || el->Disabled)) el->show();
}

void TSheetSurface::ShowNewElements() {
  // On a sheet on view, every widget shown would ask to be drawn on its own, and Qt looks at
  // every widget stacked above each one that asks. Hidden first, the area's whole place is
  // to be drawn again, which every request then lies in; and widgets shown inside a hidden
  // area only take note of it.
  const bool onView = m_area && Area->isVisible();
  QPointer<QWidget> focus = QApplication::focusWidget();
  const bool focusInside = focus && onView && Area->isAncestorOf(focus);
  if (onView) Area->hide();
  for (QObject* o : children()) showNew(dynamic_cast<TMXElement*>(o));
  if (EditPanel) {
    EditPanel->raise();
    for (TEditComp* h : EditPanel->EditComponentsList)
      if (h->isHidden()) h->show();
  }
  if (!onView) return;
  Area->show();
  if (focusInside && focus) focus->setFocus();
  // Answered now, while the place is still to be drawn: a drawing in between (the load's
  // progress draws itself at once) would leave each request to be noted on its own.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

TSheetsHost::TSheetsHost(QWidget* runSheet)
    : QObject(runSheet), RunSheet(runSheet), History(new TEditHistory(this)) {
  host = this;
  Tabs = new TSheetTabs(runSheet);
  Tabs->setGeometry(0, runSheet->height() - TabBarGap, runSheet->width(), TabBarHeight);
  runSheet->installEventFilter(this);
  InstallEditComps();

  TSheetHooks& h = SheetHooks();
  h.MakeSurface = [this](TSheet& s) -> QWidget* {
    auto* w = new TSheetSurface(&s, RunSheet);
    w->Area->setGeometry(0, 0, RunSheet->width(), std::max(RunSheet->height() - TabBarGap, 0));
    w->FitToContent();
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
    if (!s.Surface()) return;
    s.Surface()->update();
    // In edit mode the edit panel lies over the whole sheet and paints the background itself.
    if (auto* surface = dynamic_cast<TSheetSurface*>(s.Surface()); surface && surface->EditPanel)
      surface->EditPanel->update();
  };
  h.NameChanged = [this](TSheet& s) {
    Tabs->SetTabCaption(s.Index(), QString::fromStdString(s.Name));
  };
  h.CurrentChanged = [this] { showCurrent(); };
  // A project loads each further sheet as the current one; the sheet on view stays so until
  // the end. Shown, each would have every instrument shown, polished and drawn one by one,
  // only to be hidden again for the next.
  OnBeforeProjectLoad = [this] { m_loading = true; };
  OnAfterProjectLoad = [this] { finishLoad(); };
  h.SetTabColor = [this](int32_t c) { Tabs->SetTabColor(ColorFromValue(c)); };
  h.ScreenSize = [] {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->size() : QSize(1024, 768);
  };

  Tabs->OnChange = [this] { SheetChange(); };
  Tabs->OnAdd = [] {
    NewSheet();
    RecordSheetAdded();
  };
  Tabs->OnDelete = [](int i) {
    // The page may show an instrument of the sheet that goes.
    HideListing();
    DeleteSheetRecorded(i);
  };
  Tabs->OnMove = [](int a, int b) { MoveSheetsRecorded(a, b); };
  Tabs->OnRename = [](int i, const QString& text) {
    if (i < 0 || i >= static_cast<int>(SheetList.size())) return;
    TSheet* s = SheetList[static_cast<size_t>(i)];
    TChangeScope change(&s->Bckgnd);
    s->Name = text.toStdString();
  };

  if (SheetList.empty()) CreateFirstSheet();
  setFormColor(RunSheet, RunSheetColor(InEditMode));
  showCurrent();
}

TSheetsHost::~TSheetsHost() {
  if (host == this) host = nullptr;
  SheetHooks() = TSheetHooks();
  OnBeforeProjectLoad = nullptr;
  OnAfterProjectLoad = nullptr;
  UninstallEditComps();
}

TSheetsHost* TSheetsHost::Instance() {
  return host;
}

void TSheetsHost::SheetChange() {
  // First, because the steps below read CurrSheet.
  SelectSheet(Tabs->ActiveIndex);
  showCurrent();
  EditSheetChanged();
  if (CurrSheet)
    Tabs->SetTabColor(
        ColorFromValue(InEditMode ? CurrSheet->Bckgnd.EditColor : CurrSheet->Bckgnd.BckColor));
}

void TSheetsHost::EnterEditMode() {
  // The mode is set before the repaints, since painting chooses the colour by InEditMode.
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

// Also runs when edit mode is already off, as on each entry to the run view; it then sets the same
// colours again.
void TSheetsHost::LeaveEditMode() {
  SetEditMode(false);
  setFormColor(RunSheet, RunSheetColor(false));
  if (CurrSheet) Tabs->SetTabColor(ColorFromValue(CurrSheet->Bckgnd.BckColor));
  for (TSheet* s : SheetList)
    if (s->Surface()) s->Surface()->update();
}

void TSheetsHost::showCurrent() {
  if (m_loading) return;
  for (TSheet* s : SheetList) {
    auto* surface = dynamic_cast<TSheetSurface*>(s->Surface());
    if (!surface) continue;
    surface->Area->setVisible(s == CurrSheet);
    if (s == CurrSheet) surface->show();  // "Neu" hides it while the project is cleared
  }
  if (CurrSheet) Tabs->SetActiveIndex(CurrSheet->Index());
  Tabs->raise();
}

void TSheetsHost::finishLoad() {
  m_loading = false;
  for (TSheet* s : SheetList)
    if (auto* surface = dynamic_cast<TSheetSurface*>(s->Surface())) surface->requestFit();
  if (Windowless) {
    // Every widget made has asked to be polished; nothing of it will be drawn.
    QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    showCurrent();
    return;
  }
  for (TSheet* s : SheetList)
    if (auto* surface = dynamic_cast<TSheetSurface*>(s->Surface())) surface->ShowNewElements();
  showCurrent();
}

void TSheetsHost::placeSheets() {
  const int h = std::max(RunSheet->height() - TabBarGap, 0);
  // An area that has been given another parent keeps its geometry; the rest are placed first and
  // then fitted to the new view.
  for (TSheet* s : SheetList)
    if (auto* surface = dynamic_cast<TSheetSurface*>(s->Surface());
        surface && surface->Area->parentWidget() == RunSheet) {
      surface->Area->setGeometry(0, 0, RunSheet->width(), h);
      surface->FitToContent();
    }
  Tabs->setGeometry(0, RunSheet->height() - TabBarGap, RunSheet->width(), TabBarHeight);
}

bool TSheetsHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == RunSheet && event->type() == QEvent::Resize) placeSheets();
  return QObject::eventFilter(watched, event);
}
