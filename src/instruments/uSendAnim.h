#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <string_view>

#include "uMXControls.h"

class QIcon;
class QTimer;
class QWidget;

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

// Base of every instrument that sends commands.
class TMXAnimElement : public TMXElement {
 public:
  bool ShowAnim = true;  // "Sendeanimation"

  explicit TMXAnimElement(TSheet* sheet = nullptr, QWidget* parent = nullptr)
      : TMXElement(sheet, parent) {}

  // The send rule. `valueText` is "F" + number text or "S" + text. Any thread; the animation
  // is posted to the main thread when called elsewhere. A command that would not arrive as
  // one command (see CommandSendable) is not sent and shows the red bar. `line` is the element
  // whose output channel is used (an internal output line); null: this one. The animation runs
  // on this. Returns the animation kind that applied (shown or not).
  int SendValueText(std::string_view valueText, const TMXElement* line = nullptr);
  // The send rule's first two steps: true when connected with a valid output channel; else
  // false, and the yellow or red bar runs. Main thread.
  bool SendReady();
  // Starts (or posts) a send animation of `kind` when ShowAnim is on. Any thread.
  void Animate(int kind);
};

// Whether "#" + channel + valueText + ";" travels as one well-formed command: at most 255
// characters, and no ";" or "#" in the value, which would end or restart it at the receiver.
bool CommandSendable(int channel, std::string_view valueText);
// The operator's input was refused: the field flashes red for a moment. Main thread.
void FlashRefused(QWidget* field);

// The two requests other threads post to the main thread's run sheet.
inline constexpr QEvent::Type AnimEventType = static_cast<QEvent::Type>(QEvent::User + 101);
inline constexpr QEvent::Type ElementEventType = static_cast<QEvent::Type>(QEvent::User + 102);

class TElementEvent : public QEvent {
 public:
  TElementEvent(QEvent::Type type, const TMXElement* element, int param)
      : QEvent(type), Element(element), Serial(element->Serial()), Param(param) {}
  const TMXElement* Element;  // compared only; dereferenced once it is found on a sheet
  uint64_t Serial;            // tells a new element at the same address from the old one
  int Param;                  // PostedEvent's parameter, or the animation kind
};

// Any thread: e's PostedEvent(param) runs later in the main thread, unless e is gone by then.
void PostToMainThread(const TMXElement* e, int param);

// The run sheet passes the two event types to this; false for other events. Main thread.
bool HandleElementEvent(QEvent* e);
// The object the events are posted to: the run sheet once it installs itself, else a hidden
// helper of the main thread. Call SetRunSheet in the main thread before any port connects.
void SetRunSheet(QObject* runSheet);
QObject* RunSheetTarget();
// The element with this address and serial on some sheet, or null.
TMXElement* FindLiveElement(const TMXElement* e, uint64_t serial);

// The built-in picture "ausgang4" of the send buttons (the text sender's and the numeric output's):
// drawn for `size` × `size` logical pixels at 1× and 2×, so it stays crisp on either screen.
QIcon SendArrowIcon(int size);
