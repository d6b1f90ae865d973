#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class TTabBar;

// One tab of the mode strip. Paints ActiveImage while Active, else InactiveImage.
class TTabElement : public QWidget {
  Q_OBJECT

 public:
  explicit TTabElement(TTabBar* bar);

  int Index = 0;
  bool Active = false;
  QString Caption;
  QImage InactiveImage;  // w x h: grey gradient, closed outline
  QImage ActiveImage;    // (w + 4) x (h + 4): white, open toward the page below

  // Draws both pictures for an inactive size of w x h.
  void Render(int w, int h);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TTabBar* Bar;
};

// The mode tab strip at the top of the ribbon: Count tabs side by side, one of them active.
// Choosing another tab emits OnChange; main thread only.
class TTabBar : public QWidget {
  Q_OBJECT

 public:
  static const QColor LineColor;
  static const QColor BarColor;  // silver

  TTabBar(QWidget* owner, int count);

  // Set Widths and Captions (Count entries each), then ArrangeTabs; again after a language
  // switch.
  std::vector<TTabElement*> Elements;
  std::vector<int> Widths;
  QStringList Captions;

  // Places and renders the tabs from Widths and Captions; the active tab keeps its index.
  void ArrangeTabs();
  // Ignored when i is the active index or outside 0..Count-1; otherwise activates tab i and
  // emits OnChange.
  void SetActiveIndex(int i);

  int ActiveIndex() const { return FActiveIndex; }
  int Count() const { return FCount; }
  const std::vector<int>& Lefts() const { return FLefts; }

 Q_SIGNALS:
  void OnChange(TTabBar* bar);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceElement(int i);

  int FActiveIndex = -1;
  int FCount;
  std::vector<int> FLefts;
};
