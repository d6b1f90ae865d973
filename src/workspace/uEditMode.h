#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <QCoreApplication>

#include "uMXControls.h"
#include "uView.h"

class QMenu;
class QAction;
class TCopyPaste;
class TEditComp;
class TSheet;
class TSheetBckgnd;

// Edit mode: the overlay on every sheet, one handle per instrument, the selection, dragging,
// the arrow keys, stacking order, copy, paste and delete.
//
// Main thread only. A handle lives exactly as long as its element; whichever goes first
// (the element, or the panel with its sheet's surface) takes the handle's mark and frame
// with it, so the edit state never points at a destroyed handle.

// The overlay of one sheet: covers the sheet's surface in edit mode, hidden in run mode, and
// kept in front of the instruments. It paints the sheet's edit colour and picture, except on
// the places where a handle lies on its element.
class TEditPanel : public QWidget {
 public:
  TEditPanel(TSheet* sheet, QWidget* surface);
  ~TEditPanel() override;  // detaches its handles from their elements first

  TSheet* Sheet;
  // Creation order. A deque: a sheet's elements go front to back when it is cleared.
  std::deque<TEditComp*> EditComponentsList;
  TSheetBckgnd* Bckgnd;

  // Opened by code at the mouse; their actions work on PopupComp, so a test may trigger them.
  QMenu* ElementMenu;
  QAction* ActFront;   // "Nach Vorne"
  QAction* ActBack;    // "Nach Hinten"
  QAction* ActCopy;    // "Kopieren"
  QAction* ActPaste;   // "Einfügen"
  QAction* ActDelete;  // "Löschen"
  QMenu* BackgroundMenu;
  QAction* ActBackgroundPaste;  // "Einfügen"

  // Applies the menu captions in the current language.
  void TranslateMenus();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // follows the surface's size
};

// The handle of one element: a picture of the element at the element's bounds, lying on the
// edit panel of the element's sheet. The user's mouse acts on it; the element follows when a
// drag ends. While the handle lies on its element, the panel leaves the element's place open
// and the element itself is seen there (it looks as its picture would); only a handle away
// from its element, or on the place of one dragged away, draws the picture.
class TEditComp : public QWidget, public IEditComp {
 public:
  TEditComp(TMXElement* element, TEditPanel* panel);
  ~TEditComp() override;  // leaves the panel's list, the selection and PopupComp

  TMXElement* Element;
  TEditPanel* Panel;

  // The element changed its bounds or looks: RefreshHandle, and re-place the frames if marked.
  void Refresh() override;
  // The picture of the element the handle shows, taken again first if the element changed
  // since (edit mode only; null outside it).
  const QPixmap& Picture();
  // Lies on its shown element, and none of `movedAway` (places of elements whose handles are
  // dragged away) overlaps it: the element is seen through the panel.
  bool ShowsElement(const std::vector<QRect>& movedAway) const;

 protected:
  bool event(QEvent* e) override;  // a handle out of view is not drawn when shown
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  friend void RefreshHandle(TEditComp* handle);
  bool outOfView() const;  // wholly outside the part of the sheet on view
  void takePicture();
  QPixmap m_picture;
  // The element changed since m_picture was taken. Pictures are taken only when a handle is
  // drawn, marked or asked for its picture: a handle nobody sees costs no picture, and a load
  // that sets an element's keys one by one costs one picture at most.
  bool m_stale = true;
  bool m_refreshing = false;
};

// The selection frame around a marked handle: 3 px wide, its interior cut away. It lets the
// mouse through to the handle below.
class TMarkFrame : public QWidget {
 public:
  TMarkFrame(TEditComp* handle, QWidget* parent);
  TEditComp* Handle;
  void Place();  // around the handle, shaped to a 3-px border

 protected:
  void paintEvent(QPaintEvent* e) override;
};

inline constexpr int MaxMarked = 100;
inline constexpr QRgb MarkColor = 0xFF5AC4CF;  // RGB(90,196,207)

// The edit state; one for the program.
struct TEditState {
  std::vector<TEditComp*> MarkedList;  // marking order, at most MaxMarked
  int QtyMarked = 0;
  std::vector<TMarkFrame*> MarkRects;  // one per marked handle, same order
  bool LeftDown = false;
  bool RightDown = false;
  QPoint DragStart;  // sheet coordinates at button-down
  int StartLeft = 0;
  int StartTop = 0;
  bool Dragging = false;  // moved more than 4 px since button-down
  QPoint DragDelta;
  QPointer<TEditComp> PopupComp;  // the handle whose element menu is open
  // Changes whenever the selection does: moves by the arrow keys merge into one step only
  // while it stays the same.
  unsigned SelectionSerial = 0;
};
TEditState& EditState();

// The program's clipboard side of copy and paste.
TCopyPaste& EditCopyPaste();

// Installs the handle factory of the instruments (TSheetsHost does it; tests may too).
void InstallEditComps();
void UninstallEditComps();

// The edit panel of a sheet's surface, or null (a sheet without the workspace).
TEditPanel* EditPanelOf(const TSheet* sheet);
// The handle of an element, or null.
TEditComp* EditCompOf(const TMXElement* element);

// Shows or hides every panel and brings it to the front; leaving clears the selection.
void SetEditMode(bool on);
void RefreshHandles(TEditPanel* panel);
// Bounds of the element; its picture is taken again when the handle is next drawn or marked.
void RefreshHandle(TEditComp* handle);
// The 101st handle, or one already marked, is ignored. A marked handle has its picture.
void MarkElement(TEditComp* handle);
void UnmarkAll();
void UpdateMarkers();
// Destroys the marked elements (no confirmation). Delete key, "Löschen", ribbon "Entfernen".
void DeleteMarkedElements();
// The run sheet's key handler and the sheet's scroll area (which would scroll with the arrow
// keys) call this first; true when the key was taken (edit mode on and something marked,
// whatever the key). Every arrow key, delete and paste is one step of the edit history.
bool EditKeyDown(int key, Qt::KeyboardModifiers modifiers);
// The tab bar chose another sheet: hide the page, clear the selection, refresh its handles.
void EditSheetChanged();

// Menu actions, also callable directly.
void BringToFront(TEditComp* handle);
// Puts the sheet's instruments and their handles in the order of its ElementList, the
// selection frames and the overlay above them.
void RestackSheet(TSheet* sheet);
void SendToBack(TEditComp* handle);
// Puts the element's reference on the clipboard if it lies on a sheet (the current one only,
// when `currentSheetOnly`).
void CopyElement(TMXElement* element, bool currentSheetOnly);
// Duplicates the live element named on the clipboard onto the current sheet at (0, 0);
// returns the copy, or null when the clipboard names none of ours.
TMXElement* PasteElement();

// The element's clipboard reference: its serial mixed with a per-process salt, so an entry
// from another running instance almost never names one of ours.
uint32_t ElementRef(const TMXElement* element);
// The element with this reference on some sheet (sheet order), or null.
TMXElement* FindElementByRef(uint32_t ref);

class TRibbonButton;
class TSheetsHost;

// The edit view: the sheets with their overlays, and the ribbon page that adds and removes
// instruments and opens the channel list and the background page.
class TEditView : public TView {
  Q_DECLARE_TR_FUNCTIONS(TEditView)

 public:
  // The sheets are shared with the run view; `window` owns the instrument menus.
  TEditView(TSheetsHost* sheets, QWidget* sheetForm, QWidget* window);

  QString Caption() const override { return tr("Bearbeiten"); }
  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;

  TRibbonButton* ButtonDelete;
  TRibbonButton* ButtonUndo;                      // "Rückgängig"
  TRibbonButton* ButtonRedo;                      // "Wiederholen"
  std::vector<TRibbonButton*> InstrumentButtons;  // in menu order
  std::vector<QMenu*> InstrumentMenus;
  TRibbonButton* ButtonKanalliste;
  TRibbonButton* ButtonHintergrund;

 private:
  TSheetsHost* m_sheets;
  QWidget* m_form;
  QWidget* m_page;
};
