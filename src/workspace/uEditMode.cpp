#include "uEditMode.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "UCalculate.h"
#include "uChannelTable.h"
#include "uCopyPaste.h"
#include "uEditHistory.h"
#include "uIcons.h"
#include "uMXPorts.h"
#include "uMXRegistry.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uSheet.h"
#include "uSheetBckgnd.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"
#include "uTerminal.h"

namespace {

void focusCurrentSheet() {
  if (CurrSheet && CurrSheet->Surface()) CurrSheet->Surface()->setFocus();
}

bool isMarked(const TEditComp* h) {
  const auto& list = EditState().MarkedList;
  return std::find(list.begin(), list.end(), h) != list.end();
}

// Frames stay above the handles, which a raised or newly made handle would otherwise cover.
void raiseFrames(const TEditPanel* panel) {
  for (TMarkFrame* f : EditState().MarkRects)
    if (f->parentWidget() == panel) f->raise();
}

// The grid line at or below v (v / 10 truncates toward zero, which is the same for v >= 0).
int gridBelow(int v) {
  // The negative branch rounds away from zero, so the result is never greater than v: 27 gives 20,
  // -3 gives -(12 / 10 * 10) = -10, and -10 stays -10.
  return v >= 0 ? v / 10 * 10 : -((-v + 9) / 10 * 10);
}

// One arrow-key step: on the grid one 10-px step, off the grid to the neighbouring line in
// the key's direction. Left and up stop at 0; a position left of or above 0 (possible through
// the property page) is not pushed back the wrong way by them.
int stepBack(int v) {
  // Subtracting 1 first makes a position already on the grid move a full step: 20 gives 19 / 10 *
  // 10 = 10, while 23 gives 20 and 5 gives 0.
  return v > 0 ? (v - 1) / 10 * 10 : v;
}
int stepForward(int v) {
  // The line below plus 10 is always past v: 20 and 23 both give 30, and -3 gives -10 + 10 = 0.
  return gridBelow(v) + 10;
}

// The places of the elements whose marked handles a drag has taken away: the panel covers
// them, and an element overlapping one cannot show itself there.
std::vector<QRect> movedAway(const TEditPanel* panel) {
  std::vector<QRect> rects;
  for (const TEditComp* h : EditState().MarkedList)
    if (h->Panel == panel && h->Element && h->geometry() != h->Element->geometry())
      rects.push_back(h->Element->geometry());
  return rects;
}

// A drag starts: the handles that no longer show their elements in place need their pictures
// now, before they are drawn.
void takeDragPictures(const TEditPanel* panel) {
  const std::vector<QRect> moved = [] {
    std::vector<QRect> r;
    for (const TEditComp* h : EditState().MarkedList)
      if (h->Element) r.push_back(h->Element->geometry());
    return r;
  }();
  for (TEditComp* h : panel->EditComponentsList)
    if (h->Element && std::any_of(moved.begin(), moved.end(), [h](const QRect& r) {
          return r.intersects(h->Element->geometry());
        }))
      h->Picture();
}

// Mouse movement while a button is down, from a handle or the panel; `pos` in the coordinates
// of the sheet the panel covers.
void dragMove(QPoint pos, Qt::KeyboardModifiers modifiers) {
  TEditState& s = EditState();
  if (!InEditMode || s.QtyMarked == 0 || !(s.LeftDown || s.RightDown)) return;
  s.DragDelta = pos - s.DragStart;
  const int dx = s.DragDelta.x();
  const int dy = s.DragDelta.y();
  if (!s.Dragging && (std::abs(dx) > 4 || std::abs(dy) > 4)) {
    s.Dragging = true;
    HideListing();
    HideChannelList();
    if (s.LeftDown) takeDragPictures(s.MarkedList.front()->Panel);
  }
  if (!s.LeftDown || !s.Dragging) return;
  for (TMarkFrame* f : s.MarkRects) f->hide();
  const bool snap = modifiers & Qt::ControlModifier;
  for (TEditComp* h : s.MarkedList) {
    int x = h->Element->x() + dx;
    int y = h->Element->y() + dy;
    if (snap) {
      x = x / 10 * 10;  // toward zero
      y = y / 10 * 10;
    }
    h->move(x, y);
  }
}

std::unique_ptr<IEditComp> makeEditComp(TMXElement& e) {
  if (e.Attached) return nullptr;
  TEditPanel* panel = EditPanelOf(e.OwnerSheet());
  // An internal element lies on its host, not on the sheet: it has no handle of its own.
  if (!panel || e.parentWidget() != panel->parentWidget()) return nullptr;
  auto h = std::make_unique<TEditComp>(&e, panel);
  RefreshHandle(h.get());
  // A project being read shows its handles with its instruments once it is complete
  // (TSheetSurface::ShowNewElements), and raises the overlay there: raising looks through
  // all the surface's children.
  if (const TSheetsHost* host = TSheetsHost::Instance(); host && host->Loading()) return h;
  h->show();
  raiseFrames(panel);
  // The new element lies above everything on its surface; the overlay must cover it again.
  panel->raise();
  return h;
}

}  // namespace

TEditState& EditState() {
  static TEditState state;
  return state;
}

TCopyPaste& EditCopyPaste() {
  static TCopyPaste copyPaste;
  return copyPaste;
}

void InstallEditComps() {
  TMXElement::EditCompFactory = makeEditComp;
}

void UninstallEditComps() {
  TMXElement::EditCompFactory = nullptr;
}

// ---------------------------------------------------------------------------------------
// Panel

TEditPanel::TEditPanel(TSheet* sheet, QWidget* surface)
    : QWidget(surface), Sheet(sheet), Bckgnd(&sheet->Bckgnd) {
  setObjectName(QStringLiteral("TEditPanel"));
  // Not opaque: where a handle lies on its element, the element below shows itself.
  setGeometry(surface->rect());
  surface->installEventFilter(this);

  ElementMenu = new QMenu(this);
  ActFront = ElementMenu->addAction(QString(), this, [] {
    if (TEditComp* h = EditState().PopupComp) BringToFront(h);
  });
  ActBack = ElementMenu->addAction(QString(), this, [] {
    if (TEditComp* h = EditState().PopupComp) SendToBack(h);
  });
  ElementMenu->addSeparator();
  ActCopy = ElementMenu->addAction(QString(), this, [] {
    if (TEditComp* h = EditState().PopupComp) CopyElement(h->Element, true);
  });
  ActPaste = ElementMenu->addAction(QString(), this, [] { PasteElement(); });
  ElementMenu->addSeparator();
  ActDelete = ElementMenu->addAction(QString(), this, [] { DeleteMarkedElements(); });

  BackgroundMenu = new QMenu(this);
  ActBackgroundPaste = BackgroundMenu->addAction(QString(), this, [] { PasteElement(); });
  TranslateMenus();

  setVisible(InEditMode);
}

TEditPanel::~TEditPanel() {
  // A surface that is itself being destroyed is no longer a TSheetSurface here.
  if (auto* s = dynamic_cast<TSheetSurface*>(parentWidget()); s && s->EditPanel == this)
    s->EditPanel = nullptr;
  // Reached before the elements go when the whole surface is destroyed: the elements must not
  // delete these handles a second time.
  // Front to back, as they lie on the panel, so each leaves it at once.
  while (!EditComponentsList.empty()) {
    TEditComp* h = EditComponentsList.front();
    if (h->Element && h->Element->EditComp.get() == h) (void)h->Element->EditComp.release();
    delete h;  // leaves the list and the selection
  }
}

void TEditPanel::TranslateMenus() {
  // Called again before each popup, so a changed language shows the next time a menu opens.
  ActFront->setText(TEditView::tr("Nach Vorne"));
  ActBack->setText(TEditView::tr("Nach Hinten"));
  ActCopy->setText(TEditView::tr("Kopieren"));
  ActPaste->setText(TEditView::tr("Einfügen"));
  ActDelete->setText(TEditView::tr("Löschen"));
  ActBackgroundPaste->setText(TEditView::tr("Einfügen"));
}

void TEditPanel::paintEvent(QPaintEvent* e) {
  // The sheet below paints the same background in edit mode, so an element seen through the
  // panel looks exactly as its picture on the handle would: no picture is needed while the
  // handle lies on it.
  QRegion covered = e->region();
  const std::vector<QRect> moved = movedAway(this);
  for (const TEditComp* h : EditComponentsList)
    if (h->geometry().intersects(e->rect()) && h->ShowsElement(moved)) covered -= h->geometry();
  QPainter p(this);
  p.setClipRegion(covered);
  PaintSheetBackground(p, *Bckgnd, true, e->rect());
}

void TEditPanel::mousePressEvent(QMouseEvent*) {
  if (!InEditMode) return;
  // A press that arrives here missed every handle, so any button clears the selection, including
  // the right one that opens the background menu on release.
  UnmarkAll();
  HideListing();
  HideChannelList();
  focusCurrentSheet();
}

void TEditPanel::mouseMoveEvent(QMouseEvent* e) {
  dragMove(e->position().toPoint(), e->modifiers());
}

void TEditPanel::mouseReleaseEvent(QMouseEvent* e) {
  if (!InEditMode || e->button() != Qt::RightButton) return;
  TranslateMenus();
  BackgroundMenu->popup(e->globalPosition().toPoint());
}

bool TEditPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  // The event is only observed, not consumed; the surface still has to handle its own resize.
  return QWidget::eventFilter(watched, event);
}

TEditPanel* EditPanelOf(const TSheet* sheet) {
  QWidget* surface = sheet ? sheet->Surface() : nullptr;
  if (!surface) return nullptr;
  if (auto* s = dynamic_cast<TSheetSurface*>(surface)) return s->EditPanel;
  // The panel is kept in front, so it is found at once from the back.
  const QObjectList& children = surface->children();
  for (auto it = children.crbegin(); it != children.crend(); ++it)
    if (auto* panel = dynamic_cast<TEditPanel*>(*it)) return panel;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Handle

TEditComp::TEditComp(TMXElement* element, TEditPanel* panel)
    : QWidget(panel), Element(element), Panel(panel) {
  setObjectName(QStringLiteral("TEditComp"));
  Panel->EditComponentsList.push_back(this);
}

TEditComp::~TEditComp() {
  TEditState& s = EditState();
  const auto it = std::find(s.MarkedList.begin(), s.MarkedList.end(), this);
  if (it != s.MarkedList.end()) {
    const auto i = it - s.MarkedList.begin();
    delete s.MarkRects[static_cast<size_t>(i)];
    s.MarkRects.erase(s.MarkRects.begin() + i);
    s.MarkedList.erase(it);
    s.QtyMarked = static_cast<int>(s.MarkedList.size());
    ++s.SelectionSerial;
  }
  auto& list = Panel->EditComponentsList;
  if (const auto it = std::find(list.begin(), list.end(), this); it != list.end()) list.erase(it);
}

void TEditComp::Refresh() {
  RefreshHandle(this);
  if (isMarked(this)) UpdateMarkers();
}

void TEditComp::takePicture() {
  // Grabbing a widget that was never shown lays it out first; an element that sizes itself
  // then asks for its handle again. That inner call only notes it: the bounds are taken again
  // once the picture is.
  m_refreshing = true;
  m_picture = Element->grab();
  m_refreshing = false;
  setGeometry(Element->geometry());
  m_stale = false;
}

const QPixmap& TEditComp::Picture() {
  if (m_stale && InEditMode && Element) takePicture();
  return m_picture;
}

bool TEditComp::ShowsElement(const std::vector<QRect>& movedAway) const {
  if (!Element || Element->isHidden() || isHidden() || geometry() != Element->geometry())
    return false;
  const QRect place = geometry();
  return std::none_of(movedAway.begin(), movedAway.end(),
                      [&place](const QRect& r) { return r.intersects(place); });
}

bool TEditComp::event(QEvent* e) {
  // As the sheet does for its instruments (TSheetSurface::OutOfView): a handle shown outside
  // the visible part has nothing to draw, and noting it would make showing many cost the
  // square of their number. The panel covers the surface exactly.
  if (e->type() == QEvent::UpdateLater && outOfView()) return true;
  return QWidget::event(e);
}

bool TEditComp::outOfView() const {
  const auto* surface = dynamic_cast<const TSheetSurface*>(Panel->parentWidget());
  return surface && surface->OutOfView(geometry());
}

void TEditComp::paintEvent(QPaintEvent*) {
  if (ShowsElement(movedAway(Panel))) return;
  const QPixmap& picture = Picture();
  if (picture.isNull()) return;
  QPainter p(this);
  p.drawPixmap(0, 0, picture);
}

void TEditComp::mousePressEvent(QMouseEvent* e) {
  if (!InEditMode) return;
  TEditState& s = EditState();
  focusCurrentSheet();
  // Without Ctrl a press reduces the selection to this handle, even if it belonged to a marked
  // group, so dragging several needs Ctrl held at the press. Ctrl is read again on each move,
  // where it means snapping; letting go of it in mid-drag turns the snapping off but keeps the
  // group.
  if (!(e->modifiers() & Qt::ControlModifier)) UnmarkAll();
  MarkElement(this);
  if (e->button() == Qt::LeftButton) s.LeftDown = true;
  if (e->button() == Qt::RightButton) s.RightDown = true;
  // Taken in panel coordinates because the handle itself moves under the mouse during the drag,
  // which would shift positions measured inside it.
  s.DragStart = mapTo(Panel, e->position().toPoint());
  s.StartLeft = x();
  s.StartTop = y();
  s.Dragging = false;
  s.DragDelta = QPoint();
}

void TEditComp::mouseMoveEvent(QMouseEvent* e) {
  dragMove(mapTo(Panel, e->position().toPoint()), e->modifiers());
}

void TEditComp::mouseReleaseEvent(QMouseEvent* e) {
  if (!InEditMode) return;
  TEditState& s = EditState();
  UpdateMarkers();
  if (e->button() == Qt::LeftButton && s.LeftDown) {
    if (s.Dragging) {
      std::vector<TListingTarget*> moved;
      for (TEditComp* h : s.MarkedList) moved.push_back(h->Element);
      // Opened before the first setGeometry so that it takes the old bounds; it closes with this
      // block, after the last element has moved.
      TChangeScope change(moved);  // the whole drag is one step
      for (TEditComp* h : s.MarkedList) h->Element->setGeometry(h->geometry());
    } else {
      HideChannelList();
      // A plain click opens the property page for a single marked element; with several marked
      // there is no one element to show.
      if (s.QtyMarked == 1) {
        ShowElementListing(s.MarkedList.front()->Element);
      } else {
        HideListing();
      }
    }
  } else if (e->button() == Qt::RightButton && s.RightDown && !s.Dragging) {
    HideListing();
    HideChannelList();
    // Set before popup(), which returns at once; the chosen action runs later and reads it then.
    s.PopupComp = this;
    Panel->TranslateMenus();
    Panel->ElementMenu->popup(e->globalPosition().toPoint());
  }
  s.LeftDown = false;
  s.RightDown = false;
  focusCurrentSheet();
}

void RefreshHandle(TEditComp* handle) {
  if (!handle || !handle->Element || handle->m_refreshing) return;
  const QRect before = handle->geometry();
  handle->setGeometry(handle->Element->geometry());  // moved or resized, it is drawn again
  handle->m_stale = true;
  // Outside edit mode nobody sees a handle: its picture is only memory.
  if (!InEditMode) handle->m_picture = QPixmap();
  // A handle on its element draws nothing: the element draws itself when it changes. One
  // out of view has nothing to draw (see event()).
  if (handle->geometry() == before && !handle->ShowsElement(movedAway(handle->Panel)) &&
      !handle->outOfView())
    handle->update();
}

void RefreshHandles(TEditPanel* panel) {
  if (!panel) return;
  // Frames are placed once after the loop, and only if one of this panel's handles is marked,
  // because UpdateMarkers goes through all the frames anyway.
  bool marked = false;
  for (TEditComp* h : panel->EditComponentsList) {
    RefreshHandle(h);
    marked = marked || isMarked(h);
  }
  if (marked) UpdateMarkers();
}

TEditComp* EditCompOf(const TMXElement* element) {
  // The element holds its handle through the IEditComp interface; the cast gives null for an empty
  // pointer or another implementation.
  return element ? dynamic_cast<TEditComp*>(element->EditComp.get()) : nullptr;
}

// ---------------------------------------------------------------------------------------
// Selection frames

TMarkFrame::TMarkFrame(TEditComp* handle, QWidget* parent) : QWidget(parent), Handle(handle) {
  setObjectName(QStringLiteral("TMarkFrame"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMarkFrame::Place() {
  // For a handle at (20, 30) sized 100 x 50 the frame lies at (17, 27) and is 106 x 56. The mask
  // cuts out the inner 100 x 50, so paintEvent can fill the whole rectangle and still leave just
  // the border.
  setGeometry(Handle->x() - 3, Handle->y() - 3, Handle->width() + 6, Handle->height() + 6);
  setMask(QRegion(rect()) - QRegion(rect().adjusted(3, 3, -3, -3)));
}

void TMarkFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgb(MarkColor));
}

void MarkElement(TEditComp* handle) {
  TEditState& s = EditState();
  if (!handle || s.QtyMarked >= MaxMarked || isMarked(handle)) return;
  handle->Picture();  // dragged, it shows its picture wherever it goes
  s.MarkedList.push_back(handle);
  s.QtyMarked = static_cast<int>(s.MarkedList.size());
  ++s.SelectionSerial;
  auto* f = new TMarkFrame(handle, handle->Panel);
  f->Place();
  f->show();
  f->raise();
  s.MarkRects.push_back(f);
}

void UnmarkAll() {
  TEditState& s = EditState();
  for (TMarkFrame* f : s.MarkRects) delete f;
  s.MarkRects.clear();
  s.MarkedList.clear();
  s.QtyMarked = 0;
  ++s.SelectionSerial;
}

void UpdateMarkers() {
  for (TMarkFrame* f : EditState().MarkRects) {
    f->Place();
    f->show();
    f->raise();
  }
}

// ---------------------------------------------------------------------------------------
// Mode, keys and actions

void SetEditMode(bool on) {
  // This switches the mode and the panels but takes no pictures. RefreshHandles does that, and it
  // needs InEditMode to be on already.
  InEditMode = on;
  for (TSheet* s : SheetList) {
    TEditPanel* panel = EditPanelOf(s);
    if (!panel) continue;
    panel->setVisible(on);
    if (on) panel->raise();
  }
  if (!on) {
    UnmarkAll();
    TEditState& s = EditState();
    // A drag cut short by leaving the mode must not carry on when it is entered again.
    s.LeftDown = s.RightDown = s.Dragging = false;
  }
}

void EditSheetChanged() {
  HideListing();
  UnmarkAll();
  // No sheet, or a sheet without a panel, gives null here, which RefreshHandles accepts.
  RefreshHandles(EditPanelOf(CurrSheet));
}

void DeleteMarkedElements() {
  TEditState& s = EditState();
  if (s.QtyMarked == 0) return;
  HideListing();
  // The elements are copied out first: UnmarkAll empties MarkedList, and every handle that dies
  // with its element would also remove itself from that list during a loop over it.
  std::vector<TMXElement*> doomed;
  for (TEditComp* h : s.MarkedList) doomed.push_back(h->Element);
  UnmarkAll();
  DeleteElementsRecorded(doomed);
}

bool EditKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (!InEditMode) return false;
  const bool ctrl = modifiers & Qt::ControlModifier;
  if (ctrl && key == Qt::Key_V) PasteElement();
  TEditState& s = EditState();
  if (s.QtyMarked == 0) return false;
  switch (key) {
    case Qt::Key_C:
      if (ctrl) CopyElement(s.MarkedList.front()->Element, false);
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      std::vector<TListingTarget*> moved;
      for (TEditComp* h : s.MarkedList) moved.push_back(h->Element);
      TChangeScope change(moved, TChangeScope::TKeyMove{s.SelectionSerial});
      for (TEditComp* h : s.MarkedList) {
        int x = h->x();
        int y = h->y();
        if (key == Qt::Key_Left) x = stepBack(x);
        if (key == Qt::Key_Right) x = stepForward(x);
        if (key == Qt::Key_Up) y = stepBack(y);
        if (key == Qt::Key_Down) y = stepForward(y);
        h->move(x, y);
      }
      UpdateMarkers();
      for (TEditComp* h : s.MarkedList) h->Element->move(h->pos());
      RefreshListing();
      break;
    }
    case Qt::Key_Delete:
      DeleteMarkedElements();
      break;
    default:
      break;
  }
  return true;
}

void RestackSheet(TSheet* sheet) {
  if (!sheet) return;
  TEditPanel* panel = EditPanelOf(sheet);
  // Raising each element in list order leaves the last one on top, so the end of ElementList is
  // the front of the sheet.
  for (TMXElement* e : sheet->ElementList) {
    if (e->Attached) continue;
    e->raise();
    if (TEditComp* h = EditCompOf(e)) h->raise();
  }
  // A sheet without a panel has its elements restacked all the same. Where there is one, it has to
  // be raised last, because the raised elements are its siblings and now lie above it.
  if (!panel) return;
  raiseFrames(panel);
  panel->raise();
}

void BringToFront(TEditComp* handle) {
  if (!handle || !handle->Element) return;
  TMXElement* e = handle->Element;
  // Has to be read before ElementList changes below; undo needs the old place.
  const int before = StackPlace(e);
  e->raise();
  handle->raise();
  if (TSheet* sheet = e->OwnerSheet()) {
    // ElementList is kept in stacking order, back to front, so the element moves to its end to
    // match the raise.
    std::erase(sheet->ElementList, e);
    sheet->ElementList.push_back(e);
  }
  raiseFrames(handle->Panel);
  handle->Panel->raise();
  RecordRestacked(e, before);
}

void SendToBack(TEditComp* handle) {
  if (!handle || !handle->Element) return;
  TMXElement* e = handle->Element;
  const int before = StackPlace(e);
  e->lower();
  // A lowered handle cannot cover a frame, so the frames need no raising here, unlike in
  // BringToFront.
  handle->lower();
  if (TSheet* sheet = e->OwnerSheet()) {
    std::erase(sheet->ElementList, e);
    sheet->ElementList.insert(sheet->ElementList.begin(), e);
  }
  handle->Panel->raise();
  RecordRestacked(e, before);
}

void CopyElement(TMXElement* element, bool currentSheetOnly) {
  if (!element) return;
  bool onSheet = false;
  if (currentSheetOnly)
    onSheet = CurrSheet && std::find(CurrSheet->ElementList.begin(), CurrSheet->ElementList.end(),
                                     element) != CurrSheet->ElementList.end();
  else
    onSheet = SheetIndexOf(element) >= 0;
  // Only a reference goes on the clipboard, no settings. A later paste therefore duplicates the
  // element as it is at that moment, and yields nothing once the element is gone.
  if (onSheet) EditCopyPaste().Copy(ElementRef(element));
}

TMXElement* PasteElement() {
  bool ok = false;
  const uint32_t ref = EditCopyPaste().Paste(ok);
  if (!ok) return nullptr;
  // The reference may be stale or foreign, so it is looked up among the live elements; without a
  // match the result is null.
  TMXElement* e = FindElementByRef(ref);
  TMXElement* copy = e ? e->Duplicate() : nullptr;
  RecordAdded(copy);
  return copy;
}

uint32_t ElementRef(const TMXElement* element) {
  // Drawn once per process, so a reference has no meaning after a restart. With serials 1 and 2
  // the products are 0x9E3779B1 and, after wrapping at 32 bits, 0x3C6EF362; the salt shifts both
  // equally.
  static const uint32_t salt = [] {
    std::random_device rd;
    return static_cast<uint32_t>(rd());
  }();
  // Multiplying by an odd constant and adding the salt are both one-to-one on 32 bits, so
  // two of our elements never share a reference.
  return static_cast<uint32_t>(element->Serial()) * 0x9E3779B1u + salt;
}

TMXElement* FindElementByRef(uint32_t ref) {
  // The reference is compared as a plain value; only a listed element is ever used.
  for (TSheet* s : SheetList)
    for (TMXElement* e : s->ElementList)
      if (!e->Attached && ElementRef(e) == ref) return e;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The edit view

TEditView::TEditView(TSheetsHost* sheets, QWidget* sheetForm, QWidget* window)
    : m_sheets(sheets), m_form(sheetForm) {
  m_page = ribbon::NewPage();
  // Three rows of small buttons: the page holds the seven instrument menus and the tools too.
  auto* g1 = new ribbon::TRibbonGroup(m_page, tr("Bearbeiten"), 0, 106);
  const auto small = [g1](const QString& caption, const char* icon, int row) {
    TRibbonButton* b =
        ribbon::Button(g1, caption, QString::fromLatin1(icon), 4, 4 + row * 22, 98, 22);
    b->SetPicture(IconPixmap(QString::fromLatin1(icon), 16));
    b->PicLeft = 3;
    b->TextLeft = 22;
    return b;
  };
  ButtonDelete = small(tr("Entfernen"), "delete", 0);
  ButtonUndo = small(tr("Rückgängig"), "undo", 1);
  ButtonRedo = small(tr("Wiederholen"), "redo", 2);
  QObject::connect(ButtonDelete, &TRibbonButton::OnClick, m_page, [] { DeleteMarkedElements(); });
  QObject::connect(ButtonUndo, &TRibbonButton::OnClick, m_page, [] {
    if (TEditHistory* h = TEditHistory::Instance()) h->Undo();
  });
  QObject::connect(ButtonRedo, &TRibbonButton::OnClick, m_page, [] {
    if (TEditHistory* h = TEditHistory::Instance()) h->Redo();
  });
  // They offer only what the history holds.
  QUndoStack* stack = m_sheets && m_sheets->History ? m_sheets->History->Stack : nullptr;
  ButtonUndo->setEnabled(stack && stack->canUndo());
  ButtonRedo->setEnabled(stack && stack->canRedo());
  // A button that runs out of steps while it has the focus hands it to the sheet, where the
  // arrow keys and the next Ctrl+Z belong, not to its neighbour in the ribbon.
  const auto follow = [](TRibbonButton* b) {
    return [b](bool can) {
      const bool hadFocus = b->hasFocus();
      b->setEnabled(can);
      if (hadFocus && !can) focusCurrentSheet();
    };
  };
  if (stack) {
    QObject::connect(stack, &QUndoStack::canUndoChanged, ButtonUndo, follow(ButtonUndo));
    QObject::connect(stack, &QUndoStack::canRedoChanged, ButtonRedo, follow(ButtonRedo));
  }

  static const char* const icons[] = {"inst_ad",    "inst_chart", "inst_text",  "inst_switch",
                                      "inst_optic", "inst_ext",   "inst_bitmap"};
  const auto& menus = MXMenus();
  auto* g2 = new ribbon::TRibbonGroup(m_page, tr("Instrumente Hinzufügen"), 106,
                                      static_cast<int>(menus.size()) * 106 + 8);
  for (size_t i = 0; i < menus.size(); ++i) {
    const QString caption = tr(std::string(menus[i].Button).c_str());
    auto* b = ribbon::BigButton(g2, caption, QString::fromLatin1(icons[std::min<size_t>(i, 6)]),
                                4 + static_cast<int>(i) * 106, 104);
    auto* menu = new QMenu(window);
    menu->setObjectName(
        QString::fromLatin1(menus[i].Popup.data(), static_cast<qsizetype>(menus[i].Popup.size())));
    for (const TMXClassInfo* info : menus[i].Entries) {
      QAction* a = menu->addAction(tr(std::string(info->MenuCaption).c_str()));
      a->setObjectName(QString::fromLatin1(info->MenuItem.data(),
                                           static_cast<qsizetype>(info->MenuItem.size())));
      auto create = info->CreateNew;
      QObject::connect(a, &QAction::triggered, menu, [create] {
        TMXElement* e = create();
        if (!e) return;
        e->show();
        RecordAdded(e);
      });
    }
    // A button whose classes are not built yet offers nothing.
    b->setEnabled(!menus[i].Entries.empty());
    QObject::connect(b, &TRibbonButton::OnClick, m_page,
                     [b, menu] { menu->popup(b->mapToGlobal(QPoint(0, b->height()))); });
    InstrumentButtons.push_back(b);
    InstrumentMenus.push_back(menu);
  }
  const int x = g2->geometry().right() + 1;
  auto* g3 = new ribbon::TRibbonGroup(m_page, tr("Hilfsmittel"), x, 118);
  ButtonKanalliste =
      ribbon::Button(g3, tr("Kanalliste"), QStringLiteral("channel_list"), 4, 6, 110);
  ButtonHintergrund =
      ribbon::Button(g3, tr("Hintergrund"), QStringLiteral("background"), 4, 38, 110);
  QObject::connect(ButtonKanalliste, &TRibbonButton::OnClick, m_page, [] {
    HideListing();
    if (ChannelList) ChannelList->ShowChannelList();
  });
  QObject::connect(ButtonHintergrund, &TRibbonButton::OnClick, m_page, [] {
    HideChannelList();
    HideListing();
    if (CurrSheet) ShowListing(TSheetBckgnd::Listing, &CurrSheet->Bckgnd, QRect());
  });
}

void TEditView::Enter() {
  // Terminal and m_sheets may each be null; their steps are then skipped, while the resets of
  // elements and ports still run.
  if (Terminal) Terminal->Disconnect();
  TMXElement::HideCompileStateAll();
  TMXElement::SetRunVisibilityAll(true);
  if (m_sheets) m_sheets->EnterEditMode();
  TMXPort::ResetMarks();
  if (m_sheets) m_sheets->Tabs->Editable = true;
}
