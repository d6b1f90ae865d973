#pragma once

#include <QObject>

class QTimer;
class QWidget;
class TMXElement;

// The short bar that runs along the top edge of a control to show whether a command went
// out: six steps of 25 ms from (width - 80) to the right, then it frees itself. It is a child
// of the control, so it ends with it. Main thread only.
class TAnim : public QObject {
 public:
  enum TKind { akSent = 1, akNotSent = 2, akInvalid = 3 };

  QWidget* Bar;
  QTimer* Timer;
  int Steps = 0;
  int StepWidth;

  TAnim(QWidget* owner, int ownerWidth, int barHeight, int kind);

 private:
  void tick();
};

// Any thread: asks the main thread to start an animation on the element, which then runs
// only if the element is still on the sheet on view.
void PostAnim(const TMXElement* element, int kind);
