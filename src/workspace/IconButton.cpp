/*
 * Paints a flat picture button and turns mouse events into colour changes and the OnClick signal.
 * FColor is the colour being painted; RestColor and DownColor keep what to return to when the
 * mouse leaves or the button goes up. Enter and leave events, and moves during a press, go through
 * MouseEnter and MouseLeave. The stretched picture is cached in Image and rebuilt when picture,
 * key colour or size changes.
 */
#include "IconButton.h"

#include <QMouseEvent>
#include <QPainter>

const QColor TIconButton::HoverColor(210, 237, 251);
const QColor TIconButton::PressedColor(194, 231, 250);

TIconButton::TIconButton(QWidget* parent) : QWidget(parent) {
  resize(29, 29);
  // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
  // rectangle first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  FColor = palette().color(QPalette::Window);
  RestColor = DownColor = FColor;
}

void TIconButton::SetPicture(const QPixmap& picture) {
  FPicture = picture;
  RebuildImage();
  update();
}

void TIconButton::SetAlpha(const QColor& alpha) {
  FAlpha = alpha;
  RebuildImage();
  update();
}

void TIconButton::SetColor(const QColor& color) {
  FColor = color;
  update();
}

void TIconButton::RebuildImage() {
  // One pixel on each side stays free for the bevel: a 29 x 29 button gets a 27 x 27 picture.
  const QSize size(width() - 2, height() - 2);
  if (FPicture.isNull() || size.isEmpty()) {
    Image = QImage();
    return;
  }
  // Key out Alpha before stretching, so that smoothing cannot blur the key colour.
  QImage source = FPicture.toImage().convertToFormat(QImage::Format_ARGB32);
  if (FAlpha.isValid()) {
    const QRgb key = FAlpha.rgb() & RGB_MASK;
    for (int y = 0; y < source.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
      // Fully opaque pixels of the key colour become transparent; half-transparent ones keep their
      // value.
      for (int x = 0; x < source.width(); ++x)
        if ((line[x] & RGB_MASK) == key && qAlpha(line[x]) == 255) line[x] = 0;
    }
  }
  Image = source.size() == size
              ? source
              : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), FColor);
  // Dark lines at the top and left with light ones at the bottom and right make the button look
  // sunk.
  if (Lowered) {
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(1, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 1, width() - 1, height() - 1);
  }
  if (!Image.isNull()) p.drawImage(1, 1, Image);
}

void TIconButton::resizeEvent(QResizeEvent* event) {
  RebuildImage();
  QWidget::resizeEvent(event);
}

void TIconButton::mousePressEvent(QMouseEvent*) {
  Lowered = true;
  DownColor = FColor;
  FColor = PressedColor;
  update();
}

void TIconButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends a double click in place of the second press, so two fast clicks give two OnClick
  // signals.
  mousePressEvent(event);
}

// A press released over the button returns to the hover colour, one released after leaving
// to the rest colour (the leave set DownColor to it).
void TIconButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasLowered = Lowered;
  Lowered = false;
  FColor = DownColor;
  update();
  // Other mouse buttons lower the panel too but give no click. The signal goes out last, when the
  // button is already raised again.
  if (wasLowered && event->button() == Qt::LeftButton &&
      rect().contains(event->position().toPoint()))
    Q_EMIT OnClick();
}

void TIconButton::mouseMoveEvent(QMouseEvent* event) {
  // While a button is held Qt may hold back enter and leave; follow the mouse here instead.
  if (!Lowered) return;
  const bool inside = rect().contains(event->position().toPoint());
  if (inside && !Hover) MouseEnter();
  if (!inside && Hover) MouseLeave();
}

void TIconButton::enterEvent(QEnterEvent*) {
  if (!Hover) MouseEnter();
}

void TIconButton::leaveEvent(QEvent*) {
  if (Hover) MouseLeave();
}

void TIconButton::MouseEnter() {
  Hover = true;
  RestColor = FColor;
  FColor = HoverColor;
  update();
}

void TIconButton::MouseLeave() {
  Hover = false;
  FColor = RestColor;
  DownColor = RestColor;
  update();
}
