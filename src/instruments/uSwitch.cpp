#include "uSwitch.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

QColor grey(int level) {
  return QColor(level, level, level);
}

// $00BBGGRR as used throughout the instruments.
QColor bgr(unsigned v) {
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

}  // namespace

TSwitch::TSwitch(QWidget* parent) : QWidget(parent) {}

void TSwitch::SetPressed(bool b) {
  Pressed = b;
  State = b ? swPressed : swReleased;
  update();
}

void TSwitch::SetCaption(const QString& c) {
  m_caption = c;
  update();
}

void TSwitch::mousePressEvent(QMouseEvent* e) {
  m_down = e->button() == Qt::LeftButton;
}

void TSwitch::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = m_down && e->button() == Qt::LeftButton && rect().contains(e->pos());
  m_down = false;
  if (click && OnClick) OnClick(*this);
}

void TSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  const int h = height();
  // A line from its start towards its end point, which it leaves out (the looks are drawn
  // with such lines, so the next line's start is not overwritten). Only horizontal and
  // vertical lines; whole pixels, at any device pixel ratio.
  auto line = [&p](int x1, int y1, int x2, int y2, const QColor& c) {
    if (x1 == x2 && y1 == y2) return;
    if (y1 == y2)
      x2 += x2 > x1 ? -1 : 1;
    else
      y2 += y2 > y1 ? -1 : 1;
    p.fillRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                     QPoint(std::max(x1, x2), std::max(y1, y2))),
               c);
  };
  if (State == swPressed) {
    p.fillRect(rect(), bgr(0xFAB387));
    line(0, 0, w - 1, 0, bgr(0xB09C82));
    line(0, 0, 0, h - 1, bgr(0xB09C82));
    line(w - 1, 0, w - 1, h - 1, bgr(0xF5EDE2));
    line(w - 1, h - 1, -1, h - 1, bgr(0xF5EDE2));
    line(1, 1, w - 2, 1, bgr(0xB8A78F));
    line(1, 1, 1, h - 2, bgr(0xB8A78F));
    line(w - 2, 1, w - 2, h - 2, bgr(0xEBDBC7));
    line(w - 2, h - 2, 0, h - 2, bgr(0xEBDBC7));
  } else {
    line(0, 0, w - 1, 0, Qt::white);
    line(0, 0, 0, h - 1, Qt::white);
    line(w - 1, 0, w - 1, h - 1, grey(0xA0));
    line(w - 1, h - 1, -1, h - 1, grey(0xA0));
    const int g = std::max(static_cast<int>((h - 2) * 0.4), 2);
    const int r = std::max(h - g - 2, 2);
    for (int i = 0; i < g; ++i) line(1, i + 1, w - 1, i + 1, grey(245 - (24 * i) / (g - 1)));
    for (int y = g + 1; y <= h - 2; ++y)
      line(1, y, w - 1, y, grey(220 - (15 * (y - 1 - g)) / (r - 1)));
  }
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  const QFontMetrics fm(font());
  const int tw = fm.horizontalAdvance(m_caption);
  const int th = fm.height();
  p.drawText((w - tw) / 2, (h - th) / 2 + fm.ascent(), m_caption);
}
