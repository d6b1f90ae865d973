#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <string_view>

#include "uMXControls.h"

class QIcon;
class QTimer;
class QWidget;

// What a send animation shows: green, yellow or red.
enum class TAnimKind { akSent = 1, akNotSent = 2, akInvalid = 3 };

// The short bar that runs along the top edge of a control to show whether a command went
// out: six steps of 25 ms from (width - 80) to the right, then it frees itself. It is a child
// of the control, so it ends with it. Main thread only.
class TAnim : public QObject {
 public:
  using enum TAnimKind;

  QWidget* Bar;  // null once the sixth step is done
  QTimer* Timer;
  int Steps = 0;
  int StepWidth;

  TAnim(QWidget* owner, int ownerWidth, int barHeight, TAnimKind kind);
  void SetKind(TAnimKind kind);  // the bar's colour

 private:
  void tick();
};

// Any thread: asks the main thread to show an animation on the element, which then runs only
// if the element is still on the sheet on view. Requests that meet there merge: a bar already
// running on the element takes the worst kind asked for, and no second bar starts.
void PostAnim(const TMXElement* element, TAnimKind kind);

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
  TAnimKind SendValueText(std::string_view valueText, const TMXElement* line = nullptr);
  // The send rule's first two steps: true when connected with a valid output channel; else
  // false, and the yellow or red bar runs. Main thread.
  bool SendReady();
  // Starts (or posts) a send animation of `kind` when ShowAnim is on. Any thread.
  void Animate(TAnimKind kind);
};

// Whether "#" + channel + valueText + ";" travels as one well-formed command: at most 255
// characters, and no ";" or "#" in the value, which would end or restart it at the receiver.
bool CommandSendable(int channel, std::string_view valueText);
// The operator's input was refused: the field flashes red for a moment. Main thread.
void FlashRefused(QWidget* field);

// The one way other threads hand work to the main thread: a thread sets bits in the element's
// PostedBits. The first bit after a hand-over enters the element into a waiting list, and one
// event posted for the whole list makes the main thread call each element's PostedEvent once
// with all its bits, and show its animation. Values that come meanwhile ride on the same call.
inline constexpr QEvent::Type PostedWorkEventType = static_cast<QEvent::Type>(QEvent::User + 102);

// Any thread: e's PostedEvent runs later in the main thread with `bits` among its bits, unless
// e is gone by then. `bits` lie within TMXElement::OwnBits. Returns the bits that were already
// waiting (a caller can tell a second request from the first).
int PostToMainThread(const TMXElement* e, int bits);
// Main thread: takes the waiting bits of `mask` now, for a timer step that looks for work
// before the hand-over gets to the element; PostedEvent then no longer sees them.
int TakePosted(TMXElement* e, int mask);

// The run sheet passes its events to this; false for other events. Main thread.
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
