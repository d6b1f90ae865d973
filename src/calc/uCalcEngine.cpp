/*
 * Wires the engine's tables into the lexer and parser, then fills in the built-in functions.
 */
#include "uCalcEngine.h"

TCalcEngine::TCalcEngine(TTerminal& terminal)
    : MemFunctions(terminal),
      Interpreter(terminal),
      m_lexer(Operators, Functions, MemFunctions, DynFunctions),
      m_parser(Operators) {
  FillBuiltinFunctions(Functions);
}
