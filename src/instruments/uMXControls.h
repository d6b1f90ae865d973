#pragma once

#include <QColor>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "UParser.h"
#include "uFontDesc.h"
#include "uGaugeRules.h"
#include "uListingDesc.h"
#include "uLists.h"

class TSheet;
class TFLSet;
struct TMXClassInfo;
template <class T>
class TMXDescriber;

// What `Source` holds and what the instrument receives (see UCalculate).
enum TInputKind : int {
  ikNone = 0,              // nothing is compiled
  ikExpression = 1,        // an expression; SetValue with its result
  ikText = 2,              // one channel; SetTextValue with its texts
  ikOutput = 3,            // one channel the instrument sends on; OutChannel
  ikExpressionOrText = 4,  // an expression, or one channel whose texts it also takes
};

// QFontMetrics(font).horizontalAdvance(text), remembered: instruments lay out the same
// captions and scale labels again and again (every key of a loaded instrument places them
// anew), and measuring a text shapes it each time. Main thread only.
int TextWidth(const QFont& font, const QString& text);

// Cuts a UTF-8 text to at most `n` characters without splitting one.
std::string CutChars(std::string_view text, size_t n);

class QLabel;
// A label for names, units and texts from the device: shown as they are, never read as
// markup. The default alignment is a new label's own.
QLabel* NewPlainLabel(QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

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
// threads under the terminal's ChannelLock); the number is a lock-free atomic, the text is
// guarded by TextLock, which is never held while anything else is locked. Everything else
// runs in the main thread. Elements are created and destroyed only while disconnected, when
// no receive thread can reach them.
//
// Other threads hand work to the main thread in one of two ways, both a flag set by any
// thread and one merged call in the main thread: Changed asks for UpdateDisplay at the next
// display refresh (the refresh list's elements), PostToMainThread and PostAnim (uSendAnim)
// ask for PostedEvent and the send animation as soon as the main thread is free.
// These two are the ways for an element's work. The one other hand-over is no element's: the
// sheet switch of the expression function "sheet" (TRunSheetSwitcher, uRunSheet) has the same
// shape (a number set by any thread, one posted call for all requests before it runs) on the
// switcher itself. It cannot ride on either of the two: PostedBits belong to an element, and
// the switch is the engine's, asked for by any element's formula; and the refresh that reads
// Changed runs in this layer, below the workspace whose sheets it would have to switch.
class TMXElement : public QWidget, public TListingTarget {
 public:
  TFLSet* MXFileLoadSet = nullptr;      // null: never saved (internal elements)
  const TMXClassInfo* Class = nullptr;  // its catalogue row; null for internal elements
  std::string Denom;                    // at most 32 characters
  std::string Source;                   // at most 255 characters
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
  // Why Source did not compile (the compiler's text and its byte offset); empty when it did.
  std::string CompileError;
  int CompileErrorPos = -1;
  // Written after the value, read by the main thread's refresh.
  std::atomic<bool> ValueIsNumber{false};
  std::atomic<bool> Changed{false};
  // Staleness watch (main thread): above 0, the element shows itself stale while connected
  // and none of its input channels has been received for MaxAge ms.
  int32_t MaxAge = 0;
  bool Stale = false;
  // Main-thread work other threads asked for and the main thread has not yet done: the class's
  // own bits (within OwnBits) and the send animation's. Set and taken only through
  // PostToMainThread, PostAnim and the hand-over (uSendAnim).
  mutable std::atomic<int> PostedBits{0};
  static constexpr int OwnBits = 0x00FFFFFF;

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
  virtual TMXElement* Duplicate();  // a new instance of its class with the same settings
  virtual const TListingDesc* GetListing() const;  // its class's page
  virtual void LangUpdate() {}
  // Main thread: the bits asked for with PostToMainThread (uSendAnim) since the last call, all
  // in one call; never none.
  virtual void PostedEvent(int bits) { (void)bits; }
  virtual void ShowCompileState();
  // The frame in the colour of `s`; every ShowCompileState ends here. Red also puts why into
  // the tooltip (CompileProblemTip).
  void PaintCompileState(TCompileState s);
  // Why its input, and the inputs attached to it, do not compile, one line each; empty
  // when all compile.
  QString CompileProblemTip() const;
  // Its input was given but does not compile.
  bool InputInvalid() const { return !Attached && !Disabled && !InputValid && !SourceEmpty; }
  virtual void HideCompileState();
  virtual int32_t GetBckGndColor() const;
  virtual void SetBckGndColor(int32_t c);
  virtual int32_t GetFrameColor() const;
  virtual void SetFrameColor(int32_t c);
  virtual void SetInitValue(double x);
  // Every stored file name the element uses (pictures, tables), for re-basing on "Speichern
  // unter..." into another folder.
  virtual void ForEachFileName(const std::function<void(std::string& name)>& f) { (void)f; }
  // The instrument takes its size from its picture, whatever size the project file gives.
  virtual bool SizeFollowsPicture() const { return false; }

  double GetValue() const;
  std::string GetTextValue() const;
  void SetValueRaw(double x);
  void SetTextRaw(std::string_view s);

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
  void SetMaxAge(int32_t v);  // negative becomes 0 (off)
  void RefreshEditComp();
  // Stale or fresh again: greys the face, marks the corner with a clock and says the age in
  // the tooltip; called on every check while stale, so the age stays current.
  virtual void ShowStale(bool stale, int64_t ageMs);
  // The age of the newest of the element's input channels at `now` (ReceiveClockMs), counted
  // from `since` at the most; -1 when it reads no channel. Receive stamps come from a clock
  // the display refresh advances, so they are up to StampResolutionMs early; the age allows
  // for that.
  int64_t InputAge(int64_t now, int64_t since) const;
  static constexpr int64_t StampResolutionMs = 400;

  // Destroys every element of the sheet (attached ones included) and empties its list, at a
  // cost linear in their number.
  static void DestroyAllOf(TSheet& sheet);

  // Class-wide operations; they walk every sheet in tab order.
  static void BuildRefreshList();
  static void RefreshChanged();
  static void NotifyConnectAll();     // also starts the staleness watch's clock
  static void NotifyDisconnectAll();  // also clears every stale mark
  // The staleness watch, on every display refresh while connected; `now` in ReceiveClockMs.
  static void CheckStaleAll();
  static void CheckStaleAll(int64_t now);
  static void ShowCompileStateAll();
  // keepInvalid: instruments whose input does not compile keep their red frame (the run
  // starts with the option on), until a plain call hides them too.
  static void HideCompileStateAll(bool keepInvalid = false);
  // Shows or hides the instruments that are disabled or hidden in run mode.
  static void SetRunVisibilityAll(bool visible);

  // Set by the edit mode; creates an element's handle.
  static std::function<std::unique_ptr<IEditComp>(TMXElement&)> EditCompFactory;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void CreateEditComp();
  // The class's row: its section (MXFileLoadSet), page and creator.
  void SetClass(const TMXClassInfo* c);
  // Duplicate's common part: copy every file entry into `copy`, move it to (0, 0).
  TMXElement* FinishDuplicate(TMXElement* copy);

 private:
  QWidget* m_staleMark = nullptr;  // made on first need
  bool m_compileTip = false;       // the tooltip is CompileProblemTip's
  QString m_tipBefore;             // the tooltip it covers
  void ShowCompileTip(const QString& tip);
  TSheet* m_sheet = nullptr;
  bool m_listsLeft = false;  // DestroyAllOf has taken it out of the refresh and channel lists
  uint64_t m_serial;
  std::atomic<double> Value{0};
  mutable std::mutex TextLock;  // guards TextValue
  std::string TextValue;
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
