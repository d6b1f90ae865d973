#pragma once

// Mouse and focus helpers for widget tests. Events go straight to the widget, so a test sees
// exactly the sequence it names, whatever the platform plugin would synthesise around it.

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace wt {

inline void Mouse(QWidget* w, QEvent::Type type, QPoint pos,
                  Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void Press(QWidget* w, QPoint pos = {5, 5}, Qt::MouseButton b = Qt::LeftButton) {
  Mouse(w, QEvent::MouseButtonPress, pos, b);
}
inline void Release(QWidget* w, QPoint pos = {5, 5}, Qt::MouseButton b = Qt::LeftButton) {
  Mouse(w, QEvent::MouseButtonRelease, pos, b);
}
inline void Move(QWidget* w, QPoint pos) {
  Mouse(w, QEvent::MouseMove, pos);
}

inline void Enter(QWidget* w) {
  QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &e);
}
inline void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

inline void Key(QWidget* w, QEvent::Type type, int key) {
  QKeyEvent e(type, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
  QApplication::sendEvent(w, &e);
}

// Shows a top-level widget and waits (generously) until it is the active window, so that
// setFocus takes effect.
inline bool ShowActive(QWidget* top) {
  top->show();
  top->activateWindow();
  return QTest::qWaitForWindowActive(top, 10000);
}

inline QColor Pixel(QWidget* w, int x, int y) {
  return w->grab().toImage().pixelColor(x, y);
}

}  // namespace wt
