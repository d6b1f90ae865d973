#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class TEditHistory;
class TEditPanel;
class TMXElement;
class TSheet;
class TSheetTabs;

// The widget of one sheet: the surface its instruments lie on. It paints the sheet's
// background in the run or the edit colour. Main thread only.
class TSheetSurface : public QWidget {
 public:
  // Lies in its own scroll area on the run sheet: it grows past the visible area when
  // instruments lie beyond it, and the scroll bars move instruments and overlay together.
  TSheetSurface(TSheet* sheet, QWidget* runSheet);
  ~TSheetSurface() override;  // its scroll area goes with it
  TSheet* Sheet;
  TEditPanel* EditPanel;  // the edit-mode overlay, a child filling the surface; null once gone
  QScrollArea* Area;      // the sheet's visible part; may go first (with the run sheet)

  // At least the visible area, and as large as the instruments' extent.
  void FitToContent();
  // `r` (in the surface's coordinates) lies wholly outside the part the area shows.
  bool OutOfView(const QRect& r) const;
  // Shows the instruments made while a project was read (those not hidden in run mode, and
  // all in edit mode) and their edit handles, and keeps the edit panel above them.
  void ShowNewElements();
  // The fit, once the event loop runs again.
  void requestFit();

 protected:
  void paintEvent(QPaintEvent*) override;
  // An instrument made on a shown sheet would stay hidden; it is shown once it is complete.
  void childEvent(QChildEvent* e) override;
  // Instruments moved or resized: the extent may change.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  static void showNew(TMXElement* el);
  bool m_fitPending = false;
  // Watches Area as a plain widget: while the area itself is being destroyed it is no longer
  // a QScrollArea, and the surface dies inside that destruction.
  QPointer<QWidget> m_area;
  QObject* m_viewport;  // compared only
};

// The sheets and their tab bar inside the run sheet form: installs the sheet model's hooks so
// that every sheet gets a surface and a tab, and binds the tab bar's events to the sheets.
// One instance, made at start-up; main thread only.
class TSheetsHost : public QObject {
 public:
  // Creates the tab bar at the bottom of `runSheet` and the first sheet.
  explicit TSheetsHost(QWidget* runSheet);
  ~TSheetsHost() override;  // unhooks the model; the sheets stay

  QWidget* RunSheet;
  TSheetTabs* Tabs;
  TEditHistory* History;  // the project's edit history

  // The tab bar's OnChange: the sheet of the active tab becomes current and visible.
  void SheetChange();
  // Called by the mode switch. Entering shows the edit panels and refreshes every handle;
  // leaving hides them and clears the selection.
  void EnterEditMode();
  void LeaveEditMode();
  // Shows the current sheet (and hides the others), as after "Neu" hid it while clearing.
  void showCurrent();

  static TSheetsHost* Instance();
  // A project is being read: instruments made meanwhile are shown, and their sheets drawn,
  // once it is complete.
  bool Loading() const { return m_loading; }
  // No window will show the sheets (-headless, --check): the instruments a project brings
  // are neither shown nor polished.
  bool Windowless = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeSheets();
  // The load is complete: the instruments made during it are shown, the sheet on view drawn.
  void finishLoad();
  bool m_loading = false;  // a project is being read: the sheet on view stays
};
