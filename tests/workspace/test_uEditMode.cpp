#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UCalculate.h"
#include "WidgetTestSupport.h"
#include "uCalcEngine.h"
#include "uChannelTable.h"
#include "uCopyPaste.h"
#include "uEditMode.h"
#include "uInstrumentLayer.h"
#include "uMXClock.h"
#include "uMXNumericDisp.h"
#include "uMXPicture.h"
#include "uPropertyEditor.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"
#include "uTerminal.h"

namespace {

// A run sheet form with its sheets in edit mode, the instrument classes registered, the
// property editor and the channel list.
class EditModeTest : public testing::Test {
 protected:
  void SetUp() override {
    // Sheets left by other tests have no panels.
    while (!SheetList.empty()) delete SheetList.back();
    CurrSheet = nullptr;
    m_form = std::make_unique<QWidget>();
    m_form->resize(800, 500);
    m_host = new TSheetsHost(m_form.get());
    m_terminal = std::make_unique<TTerminal>();
    Terminal = m_terminal.get();
    m_engine = std::make_unique<TCalcEngine>(*m_terminal);
    InstallInstrumentLayer(*m_terminal, *m_engine);
    m_form->show();
    m_host->EnterEditMode();
    auto* properties = new QWidget(m_form.get());
    properties->setGeometry(450, 0, 350, 500);
    properties->hide();
    EEInit(properties);
    m_channelArea = new QWidget(m_form.get());
    m_channelArea->setGeometry(450, 0, 350, 500);
    ChannelList = new TChannelTable(m_channelArea);
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    delete ChannelList;
    ChannelList = nullptr;
    EEInit(nullptr);
    SetEditMode(false);
    m_form.reset();
    while (!SheetList.empty()) delete SheetList.back();
    CurrSheet = nullptr;
    Terminal = nullptr;
    TDynaFunctionManager::SetEngine(nullptr);
    m_engine.reset();
    m_terminal.reset();
  }

  // A numeric display (200 x 40) on the current sheet.
  TMXElement* disp(int x, int y) {
    auto* d = new TMXNumericDisp;
    d->SetPosX(x);
    d->SetPosY(y);
    return d;
  }
  static TEditComp* handle(const TMXElement* e) { return EditCompOf(e); }
  static TEditPanel* panel() { return EditPanelOf(CurrSheet); }
  static std::vector<TMarkFrame*> frames() {
    std::vector<TMarkFrame*> all;
    for (TSheet* s : SheetList)
      for (QObject* child : EditPanelOf(s)->children())
        if (auto* f = dynamic_cast<TMarkFrame*>(child)) all.push_back(f);
    return all;
  }

  // Mouse events straight to a handle or panel; `at` is in sheet coordinates and is made
  // local to the widget where it lies at that moment (a dragged handle follows the mouse).
  static void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton b = Qt::LeftButton,
                    Qt::KeyboardModifiers mods = {}) {
    QWidget* surface = w->parentWidget();
    while (!dynamic_cast<TSheetSurface*>(surface)) surface = surface->parentWidget();
    const QPoint local = at - w->mapTo(surface, QPoint(0, 0));
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b);
    QMouseEvent e(type, QPointF(local), w->mapToGlobal(QPointF(local)),
                  type == QEvent::MouseMove ? Qt::NoButton : b, held, mods);
    QApplication::sendEvent(w, &e);
  }
  static void click(TEditComp* h, Qt::KeyboardModifiers mods = {},
                    Qt::MouseButton b = Qt::LeftButton) {
    const QPoint at = h->pos() + QPoint(10, 10);
    mouse(h, QEvent::MouseButtonPress, at, b, mods);
    mouse(h, QEvent::MouseButtonRelease, at, b, mods);
  }
  static void drag(TEditComp* h, QPoint delta, Qt::KeyboardModifiers mods = {}) {
    const QPoint at = h->pos() + QPoint(10, 10);
    mouse(h, QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
    mouse(h, QEvent::MouseMove, at + delta, Qt::LeftButton, mods);
    mouse(h, QEvent::MouseButtonRelease, at + delta, Qt::LeftButton, mods);
  }
  static bool ctrlKey(int key) { return EditKeyDown(key, Qt::ControlModifier); }
  static bool clipboardNamesAnElement() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(TCopyPaste::Format);
  }
  static void selectSheet(int i) {
    TSheetsHost::Instance()->Tabs->SetActiveIndex(i);
    TSheetsHost::Instance()->SheetChange();
  }

  std::unique_ptr<QWidget> m_form;
  TSheetsHost* m_host = nullptr;
  std::unique_ptr<TTerminal> m_terminal;
  std::unique_ptr<TCalcEngine> m_engine;
  QWidget* m_channelArea = nullptr;

  // The element whose page is shown.
  static TMXElement* page() { return dynamic_cast<TMXElement*>(CurrentListingTarget()); }
  // What the page's position row shows.
  static QString positionShown() {
    for (TEEEintrag* row : CurrentListing()->Entries)
      if (auto* pos = dynamic_cast<TEEEIntPaar*>(row)) return pos->Edit1->text();
    return {};
  }
};

TEST_F(EditModeTest, HandlesCoverTheElementsOnTheirSheetsPanel) {
  TMXElement* d = disp(50, 60);
  TEditComp* h = handle(d);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->parentWidget(), panel());
  EXPECT_EQ(h->geometry(), QRect(50, 60, 200, 40));
  EXPECT_EQ(h->Picture().size(), QSize(200, 40));
  EXPECT_EQ(h->Picture().toImage().pixelColor(1, 1), QColor(192, 192, 192));  // its frame
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(panel()->geometry(), CurrSheet->Surface()->rect());
  EXPECT_EQ(CurrSheet->Surface()->children().constLast(), panel());  // above the element
  EXPECT_EQ(wt::Pixel(panel(), 600, 300), QColor(236, 234, 210));    // the sheet's edit colour

  // A marked element's handle and frame follow a change made on its page.
  click(h);
  d->SetSizeW(120);
  d->SetPosX(300);
  EXPECT_EQ(h->geometry(), QRect(300, 60, 120, 40));
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0]->geometry(), QRect(297, 57, 126, 46));
  EXPECT_TRUE(frames()[0]->isVisible());
}

// An instrument beyond the visible area makes the sheet scroll; the overlay and the handle
// scroll with it, and the sheet shrinks back when it is gone.
TEST_F(EditModeTest, SheetScrollsToInstrumentsBeyondItsVisibleArea) {
  auto* surface = dynamic_cast<TSheetSurface*>(CurrSheet->Surface());
  ASSERT_NE(surface, nullptr);
  QScrollArea* area = surface->Area;
  QCoreApplication::processEvents();
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);

  TMXElement* far = disp(1500, 900);
  QCoreApplication::processEvents();
  EXPECT_GE(surface->width(), 1700);
  EXPECT_GE(surface->height(), 940);
  EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(panel()->geometry(), surface->rect());
  // Scrolled to the end, the far instrument is whole in view.
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  const QRect shown(far->mapTo(area->viewport(), QPoint(0, 0)), far->size());
  EXPECT_TRUE(area->viewport()->rect().contains(shown));
  const QRect handleShown(handle(far)->mapTo(area->viewport(), QPoint(0, 0)), far->size());
  EXPECT_EQ(handleShown, shown);

  delete far;
  QCoreApplication::processEvents();
  EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
}

TEST_F(EditModeTest, ClickMarksAndShowsThePageAndFivePixelsStartADrag) {
  TMXElement* d = disp(50, 60);
  TEditComp* h = handle(d);
  const QPoint at(60, 70);

  // Four pixels on both axes is still a click.
  mouse(h, QEvent::MouseButtonPress, at);
  mouse(h, QEvent::MouseMove, at + QPoint(4, -4));
  mouse(h, QEvent::MouseButtonRelease, at + QPoint(4, -4));
  EXPECT_EQ(EditState().QtyMarked, 1);
  EXPECT_EQ(page(), d);
  EXPECT_EQ(d->pos(), QPoint(50, 60));
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0]->geometry(), QRect(47, 57, 206, 46));

  // Five pixels is a drag: the page goes, the handle follows, the element waits for the release.
  ChannelList->ShowChannelList();
  ASSERT_FALSE(m_channelArea->isHidden());
  mouse(h, QEvent::MouseButtonPress, at);
  mouse(h, QEvent::MouseMove, at + QPoint(5, 0));
  EXPECT_EQ(page(), nullptr);
  EXPECT_TRUE(m_channelArea->isHidden());
  EXPECT_EQ(h->pos(), QPoint(55, 60));
  EXPECT_EQ(d->pos(), QPoint(50, 60));
  EXPECT_FALSE(frames()[0]->isVisible());
  mouse(h, QEvent::MouseButtonRelease, at + QPoint(5, 0));
  EXPECT_EQ(d->pos(), QPoint(55, 60));
  EXPECT_TRUE(frames()[0]->isVisible());
  EXPECT_EQ(frames()[0]->pos(), QPoint(52, 57));
  EXPECT_EQ(page(), nullptr);  // a drag does not open the page
}

TEST_F(EditModeTest, DragMovesByTheDeltaAndCtrlDragSnapsTowardZero) {
  struct Case {
    QPoint start, delta;
    bool ctrl;
    QPoint end;
  };
  const Case cases[] = {
      {{53, 47}, {18, 7}, false, {71, 54}},
      {{53, 47}, {18, 7}, true, {70, 50}},
      {{5, 5}, {-12, -9}, false, {-7, -4}},
      {{5, 5}, {-12, -9}, true, {0, 0}},  // -7 and -4 truncate to 0
      {{5, 5}, {-27, 30}, true, {-20, 30}},
  };
  for (const Case& c : cases) {
    TMXElement* d = disp(c.start.x(), c.start.y());
    drag(handle(d), c.delta, c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_EQ(d->pos(), c.end) << c.start.x() << "," << c.start.y() << " ctrl " << c.ctrl;
    EXPECT_EQ(handle(d)->pos(), c.end);
    delete d;
  }
}

TEST_F(EditModeTest, ArrowKeysStepOnTheTenPixelGrid) {
  struct Case {
    int key;
    int from, to;
  };
  const Case cases[] = {
      {Qt::Key_Left, 25, 20},
      {Qt::Key_Left, 20, 10},
      {Qt::Key_Left, 0, 0},
      {Qt::Key_Right, 25, 30},
      {Qt::Key_Right, 30, 40},
      {Qt::Key_Up, 25, 20},
      {Qt::Key_Up, 20, 10},
      {Qt::Key_Up, 0, 0},
      {Qt::Key_Down, 25, 30},
      {Qt::Key_Down, 30, 40},
      // Left of the sheet's edge: never pushed back against the key's direction.
      {Qt::Key_Left, -5, -5},
      {Qt::Key_Right, -5, 0},
      {Qt::Key_Right, -20, -10},
  };
  TMXElement* d = disp(0, 0);
  click(handle(d));
  for (const Case& c : cases) {
    const bool vertical = c.key == Qt::Key_Up || c.key == Qt::Key_Down;
    const QPoint from = vertical ? QPoint(7, c.from) : QPoint(c.from, 7);
    const QPoint to = vertical ? QPoint(7, c.to) : QPoint(c.to, 7);
    d->move(from);
    d->RefreshEditComp();
    EXPECT_TRUE(EditKeyDown(c.key, Qt::NoModifier));
    EXPECT_EQ(d->pos(), to) << "key " << c.key << " from " << c.from;
    EXPECT_EQ(handle(d)->pos(), to);
    EXPECT_EQ(frames()[0]->pos(), to - QPoint(3, 3));
    EXPECT_EQ(positionShown(), QString::number(to.x()));
  }
}

TEST_F(EditModeTest, CtrlClicksMarkSeveralThatMoveTogether) {
  TMXElement* a = disp(10, 10);
  TMXElement* b = disp(20, 100);
  TMXElement* c = disp(30, 200);
  click(handle(a));
  EXPECT_EQ(page(), a);
  click(handle(b), Qt::ControlModifier);
  click(handle(c), Qt::ControlModifier);
  EXPECT_EQ(EditState().QtyMarked, 3);
  EXPECT_EQ(frames().size(), 3u);
  EXPECT_EQ(page(), nullptr);  // more than one marked: no page

  EXPECT_TRUE(EditKeyDown(Qt::Key_Right, Qt::NoModifier));
  EXPECT_EQ(a->pos(), QPoint(20, 10));
  EXPECT_EQ(b->pos(), QPoint(30, 100));
  EXPECT_EQ(c->pos(), QPoint(40, 200));

  // A Ctrl-click on a marked one keeps all three and does not bring the page back.
  click(handle(b), Qt::ControlModifier);
  EXPECT_EQ(EditState().QtyMarked, 3);
  EXPECT_EQ(page(), nullptr);

  // Ctrl-dragging one moves all of them.
  drag(handle(a), {30, 0}, Qt::ControlModifier);
  EXPECT_EQ(a->pos(), QPoint(50, 10));
  EXPECT_EQ(b->pos(), QPoint(60, 100));
  EXPECT_EQ(c->pos(), QPoint(70, 200));

  // A click without Ctrl selects only that one.
  click(handle(c));
  EXPECT_EQ(EditState().QtyMarked, 1);
  EXPECT_EQ(page(), c);
  // So does a press on the empty sheet clear it.
  mouse(panel(), QEvent::MouseButtonPress, {700, 400});
  EXPECT_EQ(EditState().QtyMarked, 0);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(page(), nullptr);
}

TEST_F(EditModeTest, TheHundredAndFirstMarkIsIgnored) {
  std::vector<TMXElement*> all;
  for (int i = 0; i <= MaxMarked; ++i) all.push_back(disp(i, i));
  for (TMXElement* e : all) MarkElement(handle(e));
  MarkElement(handle(all[0]));  // already marked
  EXPECT_EQ(EditState().QtyMarked, MaxMarked);
  EXPECT_EQ(EditState().MarkedList.size(), static_cast<size_t>(MaxMarked));
  EXPECT_EQ(EditState().MarkedList.back(), handle(all[MaxMarked - 1]));
  EXPECT_EQ(frames().size(), static_cast<size_t>(MaxMarked));
}

TEST_F(EditModeTest, DeleteRemovesMarkedElementsWithTheirHandlesAndFrames) {
  QPointer<TMXElement> a = disp(10, 10);
  QPointer<TMXElement> b = disp(10, 100);
  QPointer<TMXElement> c = disp(10, 200);
  QPointer<TEditComp> ha = handle(a);
  click(ha);
  ASSERT_EQ(page(), a);
  EXPECT_TRUE(EditKeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(ha.isNull());
  EXPECT_EQ(page(), nullptr);
  EXPECT_EQ(EditState().QtyMarked, 0);
  EXPECT_TRUE(frames().empty());

  // Through the element menu, two at once; the third stays.
  click(handle(b));
  click(handle(c), Qt::ControlModifier, Qt::RightButton);
  ASSERT_EQ(EditState().QtyMarked, 2);
  panel()->ActDelete->trigger();
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(c.isNull());
  EXPECT_TRUE(CurrSheet->ElementList.empty());
  EXPECT_TRUE(panel()->EditComponentsList.empty());
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(EditState().PopupComp, nullptr);
  panel()->ElementMenu->hide();

  DeleteMarkedElements();  // nothing marked: nothing happens
  EXPECT_FALSE(EditKeyDown(Qt::Key_Delete, Qt::NoModifier));
}

TEST_F(EditModeTest, MenusAndStackingOrder) {
  TMXElement* a = disp(10, 10);
  TMXElement* b = disp(20, 20);
  TMXElement* c = disp(30, 30);
  QWidget* surface = CurrSheet->Surface();
  TEditPanel* p = panel();

  click(handle(c), {}, Qt::RightButton);
  ASSERT_TRUE(p->ElementMenu->isVisible());
  EXPECT_EQ(EditState().PopupComp, handle(c));
  QStringList captions;
  for (QAction* act : p->ElementMenu->actions()) captions << act->text();
  EXPECT_EQ(captions,
            (QStringList{QStringLiteral("Nach Vorne"), QStringLiteral("Nach Hinten"), QString(),
                         QStringLiteral("Kopieren"), QStringLiteral("Einfügen"), QString(),
                         QStringLiteral("Löschen")}));
  p->ActBack->trigger();
  p->ElementMenu->hide();
  EXPECT_EQ(CurrSheet->ElementList, (std::vector<TMXElement*>{c, a, b}));
  EXPECT_LT(surface->children().indexOf(c), surface->children().indexOf(a));
  EXPECT_LT(p->children().indexOf(handle(c)), p->children().indexOf(handle(a)));
  EXPECT_EQ(surface->children().constLast(), p);

  click(handle(a), {}, Qt::RightButton);
  p->ActFront->trigger();
  p->ElementMenu->hide();
  EXPECT_EQ(CurrSheet->ElementList, (std::vector<TMXElement*>{c, b, a}));
  EXPECT_GT(surface->children().indexOf(a), surface->children().indexOf(b));
  EXPECT_EQ(surface->children().constLast(), p);
  // The frame of the raised handle stays above it.
  EXPECT_GT(p->children().indexOf(frames()[0]), p->children().indexOf(handle(a)));

  // A right click on the empty sheet opens the background menu.
  mouse(p, QEvent::MouseButtonPress, {700, 400}, Qt::RightButton);
  mouse(p, QEvent::MouseButtonRelease, {700, 400}, Qt::RightButton);
  ASSERT_TRUE(p->BackgroundMenu->isVisible());
  ASSERT_EQ(p->BackgroundMenu->actions().size(), 1);
  EXPECT_EQ(p->BackgroundMenu->actions()[0]->text(), QStringLiteral("Einfügen"));
  p->BackgroundMenu->hide();
}

TEST_F(EditModeTest, PasteCopiesTheElementAsItIsNow) {
  TMXElement* a = disp(40, 50);
  click(handle(a));
  EXPECT_TRUE(ctrlKey(Qt::Key_C));
  a->SetDenom("Neu");
  EXPECT_TRUE(ctrlKey(Qt::Key_V));
  ASSERT_EQ(CurrSheet->ElementList.size(), 2u);
  TMXElement* copy = CurrSheet->ElementList.back();
  EXPECT_EQ(copy->Denom, "Neu");
  EXPECT_EQ(copy->pos(), QPoint(0, 0));
  ASSERT_NE(handle(copy), nullptr);
  EXPECT_EQ(handle(copy)->geometry(), copy->geometry());
  EXPECT_EQ(CurrSheet->Surface()->children().constLast(), panel());  // still above the copy

  // The entry stays: every paste makes another copy, also with nothing marked and from the
  // background menu.
  UnmarkAll();
  EXPECT_FALSE(ctrlKey(Qt::Key_V));
  panel()->ActBackgroundPaste->trigger();
  EXPECT_EQ(CurrSheet->ElementList.size(), 4u);
}

// A copy carries every setting the page shows, including those the file keeps beyond the
// original keys.
TEST_F(EditModeTest, PasteCarriesWhatThePageSet) {
  auto* clock = new TMXClock;
  clock->SetPosX(40);
  clock->SetShowValue(true);
  clock->SetDecimals(3);
  clock->SetFixedDecimal(true);
  click(handle(clock));
  EXPECT_TRUE(ctrlKey(Qt::Key_C));
  EXPECT_TRUE(ctrlKey(Qt::Key_V));
  TMXClock* copy = nullptr;
  for (TMXElement* e : CurrSheet->ElementList)
    if (auto* c = dynamic_cast<TMXClock*>(e); c && c != clock) copy = c;
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->ShowValue);
  EXPECT_EQ(copy->Decimals, 3);
  EXPECT_TRUE(copy->FixedDecimal);
}

TEST_F(EditModeTest, PasteDoesNothingWithoutALiveElementOfOurs) {
  TMXElement* a = disp(40, 50);
  const uint32_t ref = ElementRef(a);
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"empty clipboard", [] { QGuiApplication::clipboard()->clear(); }},
      {"text copied over it",
       [ref] {
         EditCopyPaste().Copy(ref);
         QGuiApplication::clipboard()->setText(QStringLiteral("#1F10;"));
       }},
      {"too short",
       [] {
         auto* data = new QMimeData;
         data->setData(TCopyPaste::Format, QByteArray("\x01\x02", 2));
         QGuiApplication::clipboard()->setMimeData(data);
       }},
      {"another instance's reference", [ref] { EditCopyPaste().Copy(ref ^ 0x5A5A5A5Au); }},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_EQ(PasteElement(), nullptr) << c.what;
    EXPECT_EQ(CurrSheet->ElementList.size(), 1u) << c.what;
  }

  // Copied, then deleted: the entry names nothing any more.
  click(handle(a));
  ctrlKey(Qt::Key_C);
  DeleteMarkedElements();
  EXPECT_FALSE(ctrlKey(Qt::Key_V));
  EXPECT_TRUE(CurrSheet->ElementList.empty());
}

// A picture whose height follows its image, on a sheet that is not shown: taking its handle's
// picture makes it lay itself out, which must not come back to take the picture again.
TEST_F(EditModeTest, AnElementThatResizesItselfOnAHiddenSheetGetsItsHandle) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("wide.png"));
  QImage img(40, 20, QImage::Format_RGB32);
  img.fill(Qt::green);
  ASSERT_TRUE(img.save(file));
  TSheet* second = NewSheet();
  ASSERT_NE(second, CurrSheet);
  auto* p = new TMXPicture(second);
  p->SetSizeW(112);
  p->SetFileName(file.toStdString(), 1);
  RefreshHandles(EditPanelOf(second));
  ASSERT_NE(EditCompOf(p), nullptr);
  EXPECT_EQ(EditCompOf(p)->geometry(), p->geometry());
  EXPECT_EQ(p->height(), 2 * p->FrameWidth + (112 - 2 * p->FrameWidth) / 2);
  selectSheet(1);
  EXPECT_FALSE(EditCompOf(p)->Picture().isNull());
}

TEST_F(EditModeTest, CopyOnOneSheetPastesOntoTheSheetOnView) {
  NewSheet();
  selectSheet(1);
  TSheet* second = CurrSheet;
  TMXElement* a = disp(40, 50);
  click(handle(a), {}, Qt::RightButton);
  panel()->ActCopy->trigger();
  panel()->ElementMenu->hide();

  selectSheet(0);
  TSheet* first = CurrSheet;
  ASSERT_NE(first, second);
  EXPECT_EQ(EditState().QtyMarked, 0);  // a sheet change clears the selection
  EXPECT_FALSE(ctrlKey(Qt::Key_V));
  ASSERT_EQ(first->ElementList.size(), 1u);
  TMXElement* copy = first->ElementList[0];
  EXPECT_EQ(copy->pos(), QPoint(0, 0));
  EXPECT_EQ(copy->parentWidget(), first->Surface());
  EXPECT_EQ(handle(copy)->Panel, EditPanelOf(first));
  EXPECT_EQ(second->ElementList.size(), 1u);

  // The menu copies only an element of the sheet on view.
  QGuiApplication::clipboard()->clear();
  CopyElement(a, true);
  EXPECT_FALSE(clipboardNamesAnElement());
  CopyElement(a, false);
  EXPECT_TRUE(clipboardNamesAnElement());
}

TEST_F(EditModeTest, ElementsGoneByAnyRouteLeaveNoMarks) {
  disp(10, 10);
  disp(10, 100);
  click(handle(CurrSheet->ElementList[0]));
  click(handle(CurrSheet->ElementList[1]), Qt::ControlModifier);
  ClearElements(*CurrSheet);
  EXPECT_EQ(EditState().QtyMarked, 0);
  EXPECT_TRUE(EditState().MarkRects.empty());
  EXPECT_TRUE(frames().empty());
  EXPECT_FALSE(EditKeyDown(Qt::Key_Left, Qt::NoModifier));
  UpdateMarkers();

  // A deleted sheet takes its marked elements along.
  NewSheet();
  selectSheet(1);
  click(handle(disp(10, 10)), {}, Qt::RightButton);
  panel()->ElementMenu->hide();
  SheetDelete(1);
  EXPECT_EQ(EditState().QtyMarked, 0);
  EXPECT_EQ(EditState().PopupComp, nullptr);

  // A panel that goes before its elements leaves them without a handle.
  TMXElement* kept = disp(10, 10);
  click(handle(kept));
  delete EditPanelOf(CurrSheet);
  EXPECT_EQ(kept->EditComp, nullptr);
  EXPECT_EQ(EditState().QtyMarked, 0);
  EXPECT_TRUE(EditState().MarkRects.empty());
  delete kept;

  // Closing the form takes the sheets' surfaces with their elements.
  m_host = nullptr;
  m_form.reset();
  EXPECT_EQ(EditState().QtyMarked, 0);
  EXPECT_TRUE(EditState().MarkRects.empty());
  EXPECT_TRUE(CurrSheet->ElementList.empty());
}

TEST_F(EditModeTest, NothingHappensOutsideEditMode) {
  TMXElement* a = disp(25, 25);
  click(handle(a));
  m_host->LeaveEditMode();
  HideListing();  // as the window does on leaving the mode
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_EQ(EditState().QtyMarked, 0);  // leaving clears the selection
  EXPECT_TRUE(frames().empty());

  MarkElement(handle(a));  // as the channel list might
  for (int key : {int(Qt::Key_Left), int(Qt::Key_Delete), int(Qt::Key_V)})
    EXPECT_FALSE(EditKeyDown(key, Qt::ControlModifier));
  EXPECT_EQ(a->pos(), QPoint(25, 25));
  EXPECT_EQ(CurrSheet->ElementList.size(), 1u);
  UnmarkAll();

  click(handle(a));
  drag(handle(a), {30, 30});
  mouse(panel(), QEvent::MouseButtonRelease, {700, 400}, Qt::RightButton);
  EXPECT_EQ(EditState().QtyMarked, 0);
  EXPECT_EQ(a->pos(), QPoint(25, 25));
  EXPECT_EQ(page(), nullptr);
  EXPECT_FALSE(panel()->BackgroundMenu->isVisible());

  m_host->EnterEditMode();
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(CurrSheet->Surface()->children().constLast(), panel());
}

}  // namespace
