#pragma once

#include "UParser.h"
#include "uCalcTrace.h"

class TTerminal;

constexpr int UPNStackSize = 1000;

// The value stack. A push onto a full stack is dropped, a pop from an empty one gives 0;
// both only leave a trace line, so a malformed program cannot stop the thread.
class TUPNStack {
 public:
  // Items[-1] is a spare place below the stack, which the compact evaluator's first push
  // spills its empty top into.
  double* const Items = m_places + 1;
  int Count = 0;

  TUPNStack() = default;
  TUPNStack(const TUPNStack&) = delete;
  TUPNStack& operator=(const TUPNStack&) = delete;

  void Push(double v) {
    if (Count >= UPNStackSize) [[unlikely]] {
      ReportOverflow();
      return;
    }
    Items[Count++] = v;
  }
  double Pop() {
    if (Count <= 0) [[unlikely]]
      return ReportUnderflow();
    return Items[--Count];
  }
  void Clear() { Count = 0; }

 private:
  static void ReportOverflow();
  static double ReportUnderflow();

  double m_places[UPNStackSize + 1];
};

// Shows another sheet on behalf of the function "sheet". The run sheet installs it at
// start-up. Called under ChannelLock from whichever thread evaluates (receive threads,
// time-chart sampling threads, the main thread): it must not block, must not touch a
// widget, and hands the switch itself to the main thread. RequestSheet may come many
// times before the main thread acts; only the last request matters.
class ISheetSwitcher {
 public:
  virtual ~ISheetSwitcher() = default;
  virtual int SheetCount() const { return 0; }
  virtual int CurrentSheet() const { return 0; }  // counted from 1; 0: no sheet
  virtual void RequestSheet(int /*number*/) {}
};

// Runs postfix programs on the value stack.
//
// Every member is shared by all instruments: Evaluate, and every callback it runs, must be
// called with the terminal's ChannelLock held. Evaluate never throws and never allocates.
//
// Results: undefined arithmetic gives NaN (division by zero, "mod" by zero, domain errors,
// a negative base with a non-integer exponent, integer conversions of NaN, infinities or
// values outside 64 bits). A result beyond the double range is +/-infinity, as IEEE
// arithmetic gives it ("10^400" is +inf); it is shown like any number.
class TInterpreter {
 public:
  TUPNStack Stack;
  const TProgram* Program = nullptr;  // guarded by ChannelLock
  double PreviousValue = 0;           // the instrument's current value, for "ans"
  double Result = 0;

  explicit TInterpreter(TTerminal& terminal) : m_terminal(terminal) {}

  void Evaluate() {
    // One trace check per evaluation; with the trace on, the checked walk reports each step.
    if (Program && !Program->Code.empty() && !CalcTraceOn()) [[likely]]
      Result = RunCode(Program->Code.data());
    else
      EvaluateChecked();
  }
  // Fills program.Code from a verified program (clears it otherwise). The code reads this
  // interpreter's terminal, so a program runs on the engine that compiled it. Main thread,
  // at compile time; TCalcEngine::Parse calls it.
  void BuildCode(TProgram& program);

  ISheetSwitcher& Sheets() const { return *m_sheets; }
  // Start-up, before any evaluation; null restores the default, which has no sheets.
  void SetSheetSwitcher(ISheetSwitcher* s) { m_sheets = s ? s : &m_noSheets; }
  TTerminal& Terminal() const { return m_terminal; }

 private:
  double RunCode(const TInstr* code);
  void EvaluateChecked();

  TTerminal& m_terminal;
  ISheetSwitcher m_noSheets;
  ISheetSwitcher* m_sheets = &m_noSheets;
};
