/*
 * Paints a flat rectangle inside two nested one-pixel outlines; changing the colour only schedules
 * a repaint.
 */
#include "uFramePanel.h"

#include <QPainter>

const QColor TFramePanel::OuterFrame(171, 173, 179);

TFramePanel::TFramePanel(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rect, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FColor = palette().color(QPalette::Window);
}

void TFramePanel::SetColor(const QColor& color) {
  FColor = color;
  update();
}

void TFramePanel::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  QPainter p(this);
  p.fillRect(rect(), FColor);
  p.setPen(OuterFrame);
  p.drawRect(0, 0, w - 1, h - 1);
  p.setPen(Qt::white);
  p.drawRect(1, 1, w - 3, h - 3);
}
