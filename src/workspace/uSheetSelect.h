#pragma once

#include <QObject>

#include <vector>

class QStackedWidget;
class TTabBar;
class TView;

enum TMode : int { mdRun = 0, mdEdit = 1, mdConsole = 2, mdTerminal = 3, mdInterface = 4 };

// The mode switch: the one place that shows one view and hides the others. Its Change is the
// mode tab strip's OnChange; what a mode does on entering (compiling before the run, terminal
// and console modes, leaving or entering edit mode) is its view's Enter. Main thread only.
class TSheetSelect : public QObject {
 public:
  explicit TSheetSelect(QObject* parent = nullptr) : QObject(parent) {}

  // Set once at start-up.
  QStackedWidget* MenueBar = nullptr;  // ribbon pages, in mode order
  std::vector<TView*> Views;           // in mode order; the switch adds their pages

  // Adds the view's ribbon page; views are added in mode order.
  void AddView(TView* view);
  void Change(TTabBar* bar);
  int Current() const { return m_current; }

 private:
  int m_current = -1;
};
