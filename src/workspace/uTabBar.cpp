/*
 * Shows a strip of tabs that are drawn in advance, each as an active and an inactive picture.
 * ArrangeTabs copies widths and captions into the elements, renders them and places them. A mouse
 * press goes to SetActiveIndex, which merely switches flags and geometry and then emits OnChange.
 */
#include "uTabBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

const QColor TTabBar::LineColor(143, 143, 143);
const QColor TTabBar::BarColor(192, 192, 192);

TTabElement::TTabElement(TTabBar* bar) : QWidget(bar), Bar(bar) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTabElement::Render(int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  setAccessibleName(Caption);

  InactiveImage = QImage(w, h, QImage::Format_RGB32);
  InactiveImage.fill(Qt::white);
  {
    QPainter p(&InactiveImage);
    p.setPen(TTabBar::LineColor);
    p.drawRect(0, 0, w - 1, h - 1);
    auto line = [&](int y, int grey) {
      // Keeps the shading inside the outline when the tab is low.
      if (y < 1 || y > h - 2) return;
      p.setPen(QColor(grey, grey, grey));
      p.drawLine(1, y, w - 2, y);
    };
    // Rows 2 to 10 go from grey 245 down to 221 in steps of 3.
    for (int i = 1; i <= 9; ++i) line(i + 1, 245 - 3 * (i - 1));
    // A bar lower than 14 px has no room for this part; the divisor stays positive.
    const int span = std::max(h - 13, 1);
    // Continues from 220 at j = 10 to 205 at j = h - 3. For h = 26 the divisor is 13 and the last
    // step is 220 + (150 - 345) / 13 = 205.
    for (int j = 10; j <= h - 3; ++j) line(j + 1, std::clamp(220 + (150 - 15 * j) / span, 0, 255));
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, Caption);
  }

  // The active picture is 4 px larger both ways, matching the geometry PlaceElement gives it, and
  // has no bottom line.
  const int aw = w + 4;
  const int ah = h + 4;
  ActiveImage = QImage(aw, ah, QImage::Format_RGB32);
  ActiveImage.fill(Qt::white);
  {
    QPainter p(&ActiveImage);
    p.setPen(TTabBar::LineColor);
    p.drawLine(0, ah - 1, 0, 0);
    p.drawLine(0, 0, aw - 1, 0);
    p.drawLine(aw - 1, 0, aw - 1, ah - 1);
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(QRect(0, 0, aw, ah), Qt::AlignCenter, Caption);
  }
  update();
}

void TTabElement::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Active ? ActiveImage : InactiveImage);
}

void TTabElement::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && Index != Bar->ActiveIndex()) Bar->SetActiveIndex(Index);
}

TTabBar::TTabBar(QWidget* owner, int count) : QWidget(owner), FCount(std::max(count, 0)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, BarColor);
  setPalette(pal);
  Widths.assign(FCount, 100);
  FLefts.assign(FCount, 0);
  for (int i = 0; i < FCount; ++i) {
    Captions << QString();
    auto* e = new TTabElement(this);
    e->Index = i;
    e->show();
    Elements.push_back(e);
  }
  ArrangeTabs();
}

void TTabBar::ArrangeTabs() {
  update();
  // Other units may have changed the lists' lengths; work with what matches Count.
  Widths.resize(FCount, 100);
  while (Captions.size() < FCount) Captions << QString();
  for (int i = 0; i < FCount; ++i) {
    // The first tab starts at 2 to leave room for the active one's overhang. Widths of 100 give 2,
    // 103 and 204, with 1 px between tabs.
    FLefts[i] = i == 0 ? 2 : FLefts[i - 1] + Widths[i - 1] + 1;
    Elements[i]->Index = i;
    Elements[i]->Caption = Captions[i];
    Elements[i]->Active = i == FActiveIndex;
    Elements[i]->Render(Widths[i], height() - 4);
    PlaceElement(i);
  }
}

void TTabBar::PlaceElement(int i) {
  TTabElement* e = Elements[i];
  if (e->Active) {
    e->setGeometry(FLefts[i] - 2, 0, Widths[i] + 4, height());
    e->raise();  // overlaps its neighbours by 2 px
  } else {
    e->setGeometry(FLefts[i], 4, Widths[i], height() - 4);
  }
  e->update();
}

void TTabBar::SetActiveIndex(int i) {
  if (i == FActiveIndex || i < 0 || i >= FCount) return;
  // Nothing is active at the start (-1). The old tab shrinks back before the new one is raised;
  // both pictures exist already, so no rendering is needed.
  if (FActiveIndex >= 0) {
    Elements[FActiveIndex]->Active = false;
    PlaceElement(FActiveIndex);
  }
  FActiveIndex = i;
  Elements[i]->Active = true;
  PlaceElement(i);
  Q_EMIT OnChange(this);
}

void TTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(LineColor);
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// The tabs take their height from the bar.
void TTabBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The pictures depend on the height but not on the strip's width, so a change of width alone
  // needs no rendering.
  if (event->oldSize().height() != height()) ArrangeTabs();
}
