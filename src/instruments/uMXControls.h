#pragma once

#include <QColor>
#include <QEvent>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "UParser.h"
#include "uFileLoader.h"
#include "uListingSpec.h"
#include "uLists.h"

class TSheet;
class TFLSet;

// What `Source` holds and what the instrument receives (see UCalculate).
enum TInputKind : int {
  ikNone = 0,              // nothing is compiled
  ikExpression = 1,        // an expression; SetValue with its result
  ikText = 2,              // one channel; SetTextValue with its texts
  ikOutput = 3,            // one channel the instrument sends on; OutChannel
  ikExpressionOrText = 4,  // an expression, or one channel whose texts it also takes
};

// Colours are kept in the project file's form: $00BBGGRR (red in the low byte).
QColor ColorFromValue(int32_t c);
int32_t ColorToValue(const QColor& c);

// A font with its colour, applied to and read from a widget (label, button, edit field).
// The colour $20000000 means the widget's default text colour.
void ApplyFont(QWidget* w, const TFontSpec& f);
TFontSpec FontOf(const QWidget* w);

// Cuts a UTF-8 text to at most `n` characters without splitting one.
std::string CutChars(std::string_view text, size_t n);

// The edit-mode handle of an element; the edit mode installs a factory.
class IEditComp {
 public:
  virtual ~IEditComp() = default;
  // Take over the element's bounds and picture again.
  virtual void Refresh() {}
};

// The rectangle that draws an element's background and frame; it ignores the mouse.
class TFrameShape : public QWidget {
 public:
  explicit TFrameShape(QWidget* parent);
  int32_t BrushColor = 0x00FFFFFF;
  int32_t PenColor = 0x00C0C0C0;
  int PenWidth = 6;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Base of every instrument: a borderless panel on a sheet.
//
// Threads: SetValue, SetTextValue and the Get/Set*Raw accessors run in any thread (receive
// threads under the terminal's ChannelLock); they take only ValueLock, which is never held
// while anything else is locked. Everything else runs in the main thread. Elements are
// created and destroyed only while disconnected, when no receive thread can reach them.
class TMXElement : public QWidget, public TListingTarget {
 public:
  TFLSet* MXFileLoadSet = nullptr;  // null: never saved (internal elements)
  std::string Denom;                // at most 32 characters
  std::string Source;               // at most 255 characters
  TFrameShape* FrameShape;
  int FrameWidth = 6;
  int32_t FrameColor = 0x00C0C0C0;
  std::unique_ptr<IEditComp> EditComp;
  int InputKind = ikNone;
  bool Disabled = false;
  bool InRefreshList = false;  // repainted on the display refresh
  bool Attached = false;       // internal element of another instrument
  bool RegisterDeps = true;    // false: evaluated on the instrument's own clock
  bool HiddenInRun = false;
  bool NotifyConnect = false;
  double InitValue = 0;
  // Compile results, written by the calculation manager in the main thread while no port
  // thread runs; read by receive threads afterwards.
  bool InputValid = false;
  bool SourceEmpty = false;
  int OutChannel = 0;
  bool IsExpression = false;
  TIntList Channels;
  TTokenList Tokens;
  TProgram Program;  // refers to Tokens; cleared first
  // Written after the locked store, read by the main thread's refresh.
  std::atomic<bool> ValueIsNumber{false};
  std::atomic<bool> Changed{false};

  // Created on `sheet` (CurrSheet when null) and appended to its ElementList; the parent
  // widget is the sheet's surface unless given (an internal element lies on its host).
  explicit TMXElement(TSheet* sheet = nullptr, QWidget* parent = nullptr);
  ~TMXElement() override;  // leaves its sheet's list, the refresh list and the channel lists
  TMXElement(const TMXElement&) = delete;
  TMXElement& operator=(const TMXElement&) = delete;

  // Virtual operations, in the documented order.
  virtual void SetValue(double x);
  virtual void SetTextValue(std::string_view s);
  virtual void UpdateDisplay();  // main thread; overrides call the base first
  virtual void ResetValue();
  virtual void PrepareRun() {}
  virtual void ConnectNotify() {}
  virtual void DisconnectNotify() {}
  virtual void UpdateCaption() {}
  virtual void SourceChanged() {}
  virtual void PanelResize() {}
  virtual TMXElement* Duplicate() { return nullptr; }
  virtual const TListingSpec* GetListing() const { return nullptr; }
  virtual void LangUpdate() {}
  virtual void PostedEvent(int param) { (void)param; }
  virtual void ShowCompileState();
  virtual void HideCompileState();
  virtual int32_t GetBckGndColor() const;
  virtual void SetBckGndColor(int32_t c);
  virtual int32_t GetFrameColor() const;
  virtual void SetFrameColor(int32_t c);
  virtual void SetInitValue(double x);

  double GetValue() const;
  std::string GetTextValue() const;
  void SetValueRaw(double x);
  void SetTextRaw(std::string_view s);
  // Any thread: PostedEvent(param) runs later in the main thread, unless the element is gone.
  void PostToMainThread(int param);

  // The sheet whose ElementList holds this element.
  TSheet* OwnerSheet() const { return m_sheet; }
  uint64_t Serial() const { return m_serial; }

  // Shared accessors of the property pages and file sections.
  void SetDisabled(bool d) { Disabled = d; }
  void SetDenom(std::string_view s);
  void SetSource(std::string_view s);
  void SetPosX(int32_t v);  // above 9000 ignored; negative allowed
  void SetPosY(int32_t v);
  void SetSizeW(int32_t v);  // negative becomes 0; above 9000 or unchanged ignored
  void SetSizeH(int32_t v);
  void SetFrameWidth(int32_t v);
  void RefreshEditComp();

  // Class-wide operations; they walk every sheet in tab order.
  static void BuildRefreshList();
  static void RefreshChanged();
  static void NotifyConnectAll();
  static void NotifyDisconnectAll();
  static void ShowCompileStateAll();
  static void HideCompileStateAll();

  // Set by the edit mode; creates an element's handle.
  static std::function<std::unique_ptr<IEditComp>(TMXElement&)> EditCompFactory;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void CreateEditComp();
  // Duplicate's common part: copy every file entry into `copy`, move it to (0, 0).
  TMXElement* FinishDuplicate(TMXElement* copy);

 private:
  class TValueLockGuard;

  TSheet* m_sheet = nullptr;
  uint64_t m_serial;
  double Value = 0;
  std::string TextValue;
  mutable std::atomic<int> ValueLock{0};
};

// Base of every instrument that sends commands.
class TMXAnimElement : public TMXElement {
 public:
  bool ShowAnim = true;  // "Sendeanimation"

  explicit TMXAnimElement(TSheet* sheet = nullptr, QWidget* parent = nullptr)
      : TMXElement(sheet, parent) {}

  // The send rule. `valueText` is "F" + number text or "S" + text. Any thread; the animation
  // is posted to the main thread when called elsewhere.
  void SendValueText(std::string_view valueText);
};

// An input that lives inside another instrument and forwards to its host.
class TAttachedMXElement : public TMXElement {
 public:
  std::function<void(TAttachedMXElement&)> OnValue;  // receive thread; keep it short
  std::function<void(TAttachedMXElement&)> OnText;

  explicit TAttachedMXElement(TMXElement* host);
  void SetValue(double x) override;
  void SetTextValue(std::string_view s) override;
};

// Editor state the instrument layer reads; the edit mode and the main window write it.
extern bool InEditMode;
// The "Kompilierstatus" option (project option "showCompileState").
extern bool CompileStateOption;
// The compile status is currently shown.
extern bool CompileStateShown;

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

// The run sheet passes the two event types to this; false for other events. Main thread.
bool HandleElementEvent(QEvent* e);
// The object the events are posted to: the run sheet once it installs itself, else a hidden
// helper of the main thread. Call SetRunSheet in the main thread before any port connects.
void SetRunSheet(QObject* runSheet);
QObject* RunSheetTarget();
// The element with this address and serial on some sheet, or null.
TMXElement* FindLiveElement(const TMXElement* e, uint64_t serial);

// The common file entries and page accessors of every instrument class.
namespace mxentries {
void Disabled(TFLSet& set);
void Denom(TFLSet& set);
void Source(TFLSet& set);
void Position(TFLSet& set);
void Size(TFLSet& set);
void BckGndColor(TFLSet& set);
void FrameColor(TFLSet& set);
void FrameWidth(TFLSet& set);
void ShowAnim(TFLSet& set);  // TMXAnimElement classes only
}  // namespace mxentries
