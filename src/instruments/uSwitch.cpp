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
  // Lines are drawn on pixel centres, so they stay one device pixel wide lines at 1x and fill
  // their logical pixel at 2x.
  auto line = [&p](int x1, int y1, int x2, int y2) { p.drawLine(x1, y1, x2, y2); };
  if (State == swPressed) {
    p.fillRect(rect(), bgr(0xFAB387));
    p.setPen(bgr(0xB09C82));
    line(0, 0, w - 1, 0);
    line(0, 0, 0, h - 1);
    p.setPen(bgr(0xF5EDE2));
    line(w - 1, 0, w - 1, h - 1);
    line(w - 1, h - 1, -1, h - 1);
    p.setPen(bgr(0xB8A78F));
    line(1, 1, w - 2, 1);
    line(1, 1, 1, h - 2);
    p.setPen(bgr(0xEBDBC7));
    line(w - 2, 1, w - 2, h - 2);
    line(w - 2, h - 2, 0, h - 2);
  } else {
    p.setPen(Qt::white);
    line(0, 0, w - 1, 0);
    line(0, 0, 0, h - 1);
    p.setPen(grey(0xA0));
    line(w - 1, 0, w - 1, h - 1);
    line(w - 1, h - 1, -1, h - 1);
    const int g = std::max(static_cast<int>((h - 2) * 0.4), 2);
    const int r = std::max(h - g - 2, 2);
    for (int i = 0; i < g; ++i) {
      p.setPen(grey(245 - (24 * i) / (g - 1)));
      line(1, i + 1, w - 1, i + 1);
    }
    for (int y = g + 1; y <= h - 2; ++y) {
      p.setPen(grey(220 - (15 * (y - 1 - g)) / (r - 1)));
      line(1, y, w - 1, y);
    }
  }
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  const QFontMetrics fm(font());
  const int tw = fm.horizontalAdvance(m_caption);
  const int th = fm.height();
  p.drawText((w - tw) / 2, (h - th) / 2 + fm.ascent(), m_caption);
}
