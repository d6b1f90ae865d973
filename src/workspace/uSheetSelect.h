#pragma once

#include <QObject>

#include <functional>

class QStackedWidget;
class QWidget;
class TSheetsHost;
class TTabBar;

enum TMode : int { mdRun = 0, mdEdit = 1, mdConsole = 2, mdTerminal = 3, mdInterface = 4 };

// The mode switch: the one place that shows and hides the four full-area forms, enters and
// leaves edit mode and compiles before the run, terminal and console modes. Its Change is the
// mode tab strip's OnChange. Main thread only.
class TSheetSelect : public QObject {
 public:
  explicit TSheetSelect(QObject* parent = nullptr) : QObject(parent) {}

  // Set once at start-up.
  QStackedWidget* MenueBar = nullptr;  // ribbon pages, in mode order
  QWidget* RunSheet = nullptr;
  QWidget* ConsoleSheet = nullptr;
  QWidget* TermSheet = nullptr;
  QWidget* InterfaceSheet = nullptr;
  TSheetsHost* Sheets = nullptr;
  // Pieces of later editor parts; each may stay empty.
  std::function<void()> HideListing;
  std::function<void()> HideChannelList;
  std::function<void()> ScrollConsoleToEnd;
  std::function<void()> FillPortChoice;
  std::function<void()> PrepareInterfaceSheet;  // clear selection, refresh boxes, addresses
  std::function<void()> ProcessPendingMessages;

  void Change(TTabBar* bar);

 private:
  void showOnly(QWidget* form);
};
