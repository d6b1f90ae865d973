#include "uRibbonButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

const TRibbonButton::TColorSet TRibbonButton::NormalSet{
    QColor(238, 238, 238), QColor(226, 226, 226), QColor(180, 180, 180)};
const TRibbonButton::TColorSet TRibbonButton::HoverSet{QColor(224, 241, 254), QColor(218, 239, 254),
                                                       QColor(134, 168, 208)};
const TRibbonButton::TColorSet TRibbonButton::PressedSet{
    QColor(189, 226, 253), QColor(176, 220, 253), QColor(134, 168, 208)};
const QColor TRibbonButton::FocusFrame(0, 157, 217);

TRibbonButton::TRibbonButton(QWidget* parent) : QWidget(parent) {
  resize(100, 50);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  UseSet(NormalSet);
}

QColor TRibbonButton::Mix(const QColor& a, const QColor& b, double f) {
  f = std::clamp(f, 0.0, 1.0);
  auto part = [f](int x, int y) { return static_cast<int>(std::trunc(f * x + (1 - f) * y)); };
  return QColor(part(a.red(), b.red()), part(a.green(), b.green()), part(a.blue(), b.blue()));
}

void TRibbonButton::SetPicture(const QPixmap& picture) {
  FPicture = picture;
  RebuildImage();
  update();
}

void TRibbonButton::SetAlpha(const QColor& alpha) {
  FAlpha = alpha;
  RebuildImage();
  update();
}

void TRibbonButton::SetCaption(const QString& caption) {
  FCaption = caption;
  setAccessibleName(caption);
  update();
}

void TRibbonButton::Click() {
  setFocus(Qt::OtherFocusReason);
  Q_EMIT OnClick();
}

void TRibbonButton::UseSet(const TColorSet& set) {
  CurTop = set.Top;
  CurBottom = set.Bottom;
  CurFrame = set.Frame;
}

void TRibbonButton::RebuildImage() {
  Image = FPicture.toImage().convertToFormat(QImage::Format_ARGB32);
  if (FAlpha.isValid() && !Image.isNull()) {
    const QRgb key = FAlpha.rgb() & RGB_MASK;
    for (int y = 0; y < Image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(Image.scanLine(y));
      for (int x = 0; x < Image.width(); ++x)
        if ((line[x] & RGB_MASK) == key && qAlpha(line[x]) == 255) line[x] = 0;
    }
  }
  // Disabled, the picture goes pale grey like the caption, so the button does not look
  // as if it could be pressed.
  DisabledImage = Image;
  for (int y = 0; y < DisabledImage.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(DisabledImage.scanLine(y));
    for (int x = 0; x < DisabledImage.width(); ++x) {
      const int g = 128 + qGray(line[x]) / 2;
      line[x] = qRgba(g, g, g, qAlpha(line[x]));
    }
  }
}

void TRibbonButton::paintEvent(QPaintEvent*) {
  const int w = width();
  const int h = height();
  const QColor top = KeyHeld ? PressedSet.Top : CurTop;
  const QColor bottom = KeyHeld ? PressedSet.Bottom : CurBottom;
  const QColor frame = hasFocus() ? FocusFrame : CurFrame;

  QPainter p(this);
  p.fillRect(rect(), bottom);
  auto row = [&](int y, const QColor& c) {
    p.setPen(c);
    p.drawLine(0, y, w - 1, y);
  };
  row(1, top);
  row(2, Mix(top, bottom, 0.9));
  row(3, Mix(top, bottom, 0.9));
  // Up to eight further steps toward the bottom colour, spread over the remaining rows.
  QColor pen = Mix(top, bottom, 0.8);
  int k = 2;
  for (int y = 4; y <= h - 2; ++y) {
    if (k < (y - 3) * 10.0 / (h - 5)) {
      ++k;
      pen = Mix(top, bottom, 1 - k / 10.0);
    }
    row(y, pen);
  }

  p.setPen(frame);
  p.drawRect(0, 0, w - 1, h - 1);
  if (hasFocus()) {
    p.setPen(Mix(frame, top, 0.3));
    p.drawRect(1, 1, w - 3, h - 3);
  }

  if (!Image.isNull()) {
    const int x = AlignHorz ? PicLeft : (w - Image.width()) / 2;
    p.drawImage(x, PicTop, isEnabled() ? Image : DisabledImage);
  }

  if (!FCaption.isEmpty()) {
    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(FCaption);
    const int th = fm.height();
    int x, y;
    if (AlignHorz) {
      x = TextCentreAligned ? (w - tw) / 2 : TextLeft;
      y = (h - th) / 2;
    } else {
      x = (w - tw) / 2;
      y = TextTop;
    }
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FCaption);
  }
}

void TRibbonButton::mousePressEvent(QMouseEvent* event) {
  Pressed = true;
  UseSet(PressedSet);
  update();
  Q_EMIT OnMouseDown(event->button(), event->position().toPoint());
}

// Each press of a fast series is an ordinary click.
void TRibbonButton::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
}

void TRibbonButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasPressed = Pressed;
  Pressed = false;
  UseSet(Hover ? HoverSet : NormalSet);
  update();
  const QPoint pos = event->position().toPoint();
  Q_EMIT OnMouseUp(event->button(), pos);
  if (wasPressed && event->button() == Qt::LeftButton && rect().contains(pos)) Click();
}

void TRibbonButton::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // While a button is held Qt keeps sending moves here but may hold back enter and leave.
  if (Pressed) {
    const bool inside = rect().contains(pos);
    if (inside && !Hover) MouseEnter();
    if (!inside && Hover) MouseLeave();
  }
  Q_EMIT OnMouseMove(pos);
}

void TRibbonButton::enterEvent(QEnterEvent*) {
  if (!Hover) MouseEnter();
}

void TRibbonButton::leaveEvent(QEvent*) {
  if (Hover) MouseLeave();
}

void TRibbonButton::MouseEnter() {
  Hover = true;
  UseSet(Pressed ? PressedSet : HoverSet);
  update();
}

void TRibbonButton::MouseLeave() {
  Hover = false;
  UseSet(NormalSet);
  update();
}

void TRibbonButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    KeyHeld = true;
    update();
    Click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TRibbonButton::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat() && KeyHeld) {
    KeyHeld = false;
    update();
  }
  QWidget::keyReleaseEvent(event);
}

void TRibbonButton::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void TRibbonButton::focusOutEvent(QFocusEvent* event) {
  KeyHeld = false;
  update();
  QWidget::focusOutEvent(event);
}

// A disabled widget gets no mouse or key events, so a state held at that moment would stick.
void TRibbonButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    Pressed = Hover = KeyHeld = false;
    UseSet(NormalSet);
  }
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}
