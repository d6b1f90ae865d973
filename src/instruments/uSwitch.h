#pragma once

#include <QWidget>

#include <functional>

// One latching switch of a switch bar, drawn in a released or a pressed look. It does not
// change its own state: a click goes to OnClick, and the owner decides. Main thread only.
class TSwitch : public QWidget {
 public:
  enum TState { swPressed = 1, swReleased = 2 };

  bool Pressed = false;
  int State = swReleased;
  std::function<void(TSwitch&)> OnClick;

  explicit TSwitch(QWidget* parent);

  void SetPressed(bool b);
  QString Caption() const { return m_caption; }
  void SetCaption(const QString& c);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QString m_caption;
  bool m_down = false;  // the left button went down on this switch
};
