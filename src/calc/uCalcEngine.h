#pragma once

#include <string_view>
#include <vector>

#include "UFunctions.h"
#include "UInterpreter.h"
#include "ULexer.h"
#include "UParser.h"
#include "uLists.h"
#include "uMemFunctions.h"
#include "udynamicfunctions.h"

class TTerminal;

// The expression engine: the operator and function tables, the value stack, the
// memory-function instances and the lookup-table functions, in one object. The program
// keeps one for its lifetime; tests and benchmarks make fresh ones.
//
// Threads: Tokenise, Parse, RegisterTableFunctions and ResetAll run in the main thread
// while no expression is compiled elsewhere. Evaluate runs in any thread with the
// terminal's ChannelLock held by the caller; that lock is what serialises the shared
// stack and the memory-function state. A compiled program runs only while the engine that
// compiled it lives; its token list may be released before or after the engine.
class TCalcEngine {
 public:
  explicit TCalcEngine(TTerminal& terminal);
  TCalcEngine(const TCalcEngine&) = delete;
  TCalcEngine& operator=(const TCalcEngine&) = delete;

  const TOperatorTable Operators;
  TFunctionTable Functions;
  TMemFunctions MemFunctions;
  TDynamicFunctions DynFunctions;
  TInterpreter Interpreter;

  // Main thread.
  TLexResult Tokenise(std::string_view source, TTokenList& tokens, TIntList& channels) {
    return m_lexer.Tokenise(source, tokens, channels);
  }
  TParseResult Parse(TTokenList& tokens, TProgram& program) {
    TParseResult r = m_parser.Parse(tokens, program);
    if (r.Ok) Interpreter.BuildCode(program);
    return r;
  }
  void RegisterTableFunctions(const std::vector<ILookupTable*>& tables) {
    DynFunctions.RegisterTableFunctions(tables);
  }
  void ResetAll() { MemFunctions.ResetAll(); }  // takes ChannelLock

  // Caller holds ChannelLock. `previous` is the instrument's current value, for "ans".
  double Evaluate(const TProgram& program, double previous) {
    Interpreter.Program = &program;
    Interpreter.PreviousValue = previous;
    Interpreter.Evaluate();
    return Interpreter.Result;
  }

  void SetSheetSwitcher(ISheetSwitcher* s) { Interpreter.SetSheetSwitcher(s); }

 private:
  TLexer m_lexer;
  TParser m_parser;
};
