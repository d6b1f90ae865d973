#pragma once

#include <QObject>
#include <QWidget>

class TEditPanel;
class TSheet;
class TSheetTabs;

// The widget of one sheet: the surface its instruments lie on. It paints the sheet's
// background in the run or the edit colour. Main thread only.
class TSheetSurface : public QWidget {
 public:
  TSheetSurface(TSheet* sheet, QWidget* runSheet);
  TSheet* Sheet;
  TEditPanel* EditPanel;  // the edit-mode overlay, a child filling the surface

 protected:
  void paintEvent(QPaintEvent*) override;
  // An instrument made on a shown sheet would stay hidden; it is shown once it is complete.
  void childEvent(QChildEvent* e) override;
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

  // The tab bar's OnChange: the sheet of the active tab becomes current and visible.
  void SheetChange();
  // Called by the mode switch. Entering shows the edit panels and refreshes every handle;
  // leaving hides them and clears the selection.
  void EnterEditMode();
  void LeaveEditMode();

  static TSheetsHost* Instance();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeSheets();
  void showCurrent();
};
