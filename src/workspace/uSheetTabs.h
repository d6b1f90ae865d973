#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class TSheetTabs;

// One sheet tab: a trapezoid drawn into Image; its window shape cuts off the slanted edge.
class TTab : public QWidget {
 public:
  explicit TTab(TSheetTabs* bar, const QString& caption);

  QImage Image;
  bool Active = false;
  int DownX = 0;
  int DownY = 0;
  Qt::MouseButton DownButton = Qt::NoButton;
  bool Moved = false;

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& c);
  void Render();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TSheetTabs* Bar;
  QString FCaption;
};

// The paging arrows at both ends of the bar, 21 px wide.
class TTabArrow : public QWidget {
 public:
  TTabArrow(TSheetTabs* bar, int direction);
  QImage Image;
  int Direction;  // 0 left, 1 right
  bool Active = false;
  void SetActive(bool a);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TSheetTabs* Bar;
};

// The strip between the left arrow and the first laid-out tab.
class TTabDummy : public QWidget {
 public:
  explicit TTabDummy(TSheetTabs* bar);
  bool AtStart = true;  // the first tab is laid out
  void SetAtStart(bool a);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TSheetTabs* Bar;
};

// The sheet tab bar below the sheets: one tab per sheet, in sheet order, with scroll arrows
// when they do not fit and a context menu that adds, deletes, moves and renames sheets.
// It only reports through its events; the sheets follow them. Main thread only.
class TSheetTabs : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(TSheetTabs)

 public:
  static const QColor BarColor;   // RGB(228,228,228)
  static const QColor LineColor;  // RGB(128,128,128)

  explicit TSheetTabs(QWidget* parent);

  int ActiveIndex = 0;
  int PrevIndex = 0;
  QColor TabColor{236, 234, 210};
  int HalfHeight = 10;
  bool Editable = true;
  std::vector<TTab*> Tabs;
  QMenu* PopupMenu;
  TTab* PopupTab = nullptr;
  TTabDummy* Dummy;
  TTabArrow* LeftArrow;
  TTabArrow* RightArrow;
  int FirstVisible = 0;
  int LastVisible = 0;
  QLineEdit* RenameEdit;  // shared by all tabs

  std::function<void()> OnChange;
  std::function<void()> OnAdd;
  std::function<void(int)> OnDelete;
  std::function<void(int, int)> OnMove;
  std::function<void(int, const QString&)> OnRename;  // the sheet keeps the name

  // Ignored when i is the active index or out of range.
  void SetActiveIndex(int i);
  // "Neues Blatt": a tab after the last one, then OnAdd. The new sheet does not become current.
  void AddTab();
  // A tab for a sheet made elsewhere (a project load); no OnAdd.
  void AppendTab(const QString& caption);
  // The tab of a sheet removed elsewhere; no OnDelete.
  void RemoveTab(int index);
  // Swaps the tabs of two sheets swapped elsewhere; no OnMove.
  void MoveTab(int a, int b);
  // New project: only the first tab, active, "Blatt 1".
  void ResetTabs();
  QString GetTabCaption(int index) const;  // "-" out of range
  void SetTabCaption(int index, const QString& text);
  void SetTabColor(const QColor& c);
  void TranslateTabMenu();

  // The context menu's entries on PopupTab (the menu calls these).
  void DeleteTab();
  void MoveLeft();
  void MoveRight();
  void StartRename();
  void FinishRename();

  // Opens the context menu for a tab, when Editable. Separate from the click so tests can
  // check the rule without a running menu.
  bool RequestMenu(TTab* tab, const QPoint& globalPos);

  int TabWidth(const TTab* tab) const;  // without the active extra
  void Layout(int first);
  void PageLeft();
  void PageRight();
  void DummyClicked();
  int IndexOf(const TTab* tab) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TTab;
  void TabClicked(TTab* tab, Qt::MouseButton button, const QPoint& globalPos);
  void SetTabActive(TTab* tab, bool active);
  void LayoutEndingAt(int last);
  void Swap(int a, int b);

  QAction* ActNew;
  QAction* ActDelete;
  QAction* ActLeft;
  QAction* ActRight;
  QAction* ActRename;
};
