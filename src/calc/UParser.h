#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ULexer.h"

// One step of a program in the interpreter's compact form (see TInterpreter::BuildCode).
struct TInstr {
  const void* Handler = nullptr;  // where the interpreter's code for Op starts, if it threads
  uint16_t Op = 0;
  int32_t Arg = 0;   // channel number or argument count
  double Value = 0;  // constant operand
  union {
    TEvalProc Proc = nullptr;
    TKernel1 Fn1;
    TKernel2 Fn2;
    TKernelN FnN;
    const double* Source2;  // the right channel value of an operator reading two channels
  };
  union {
    void* Data = nullptr;
    const double* Source;  // the channel value an instruction reads
  };
};

// A postfix program: references to tokens of one TTokenList, operands before their
// operator and arguments before their function. It does not own the tokens; clear it
// before the token list is released.
class TProgram {
 public:
  std::vector<const TToken*> Items;
  // Set by a successful Parse: the program never pops an empty stack and never needs more
  // than MaxDepth places, so evaluation may skip the stack checks.
  bool Verified = false;
  int MaxDepth = 0;
  // The same program as flat instructions with an unchecked stack, made from a verified
  // program by TInterpreter::BuildCode; empty otherwise. Refers to the same tokens' data.
  std::vector<TInstr> Code;

  int Count() const { return static_cast<int>(Items.size()); }
  void Clear() {
    Items.clear();
    Verified = false;
    MaxDepth = 0;
    Code.clear();
  }
};

struct TParseResult {
  bool Ok = false;
  std::string Error;  // the error text, empty when Ok
  // The token the parse failed at (TTokenList::StartOf gives its place in the source);
  // the token count when the text ended too early; -1 when Ok.
  int ErrorToken = -1;
};

// Recursive descent with precedence climbing for the binary operators. Main thread only,
// while disconnected.
//
// Recursion depth: each bracket or function-call level costs a fixed number of frames, and
// nested operators only climb the six precedence levels. A 255-character source nests at
// most 254 levels; deeper token lists (longer sources) stop at MaxNesting with an error
// instead of exhausting the stack.
class TParser {
 public:
  static constexpr int MaxNesting = 300;

  explicit TParser(const TOperatorTable& ops) : m_ops(ops) {}

  // Reads `tokens` (a unary "-" inserts a -1 token and becomes "*") and writes `program`.
  // A failed parse leaves a partial program that must not be run.
  TParseResult Parse(TTokenList& tokens, TProgram& program);

 private:
  const TOperatorTable& m_ops;

  // State of one run.
  TTokenList* m_tokens = nullptr;
  TProgram* m_program = nullptr;
  int m_pos = 0;
  int m_depth = 0;
  bool m_ok = false;
  std::string m_error;
  int m_errorToken = -1;

  void Fail(std::string_view text);
  TToken* Fetch(int i);
  bool AtOperator(const TToken* t, int number) const;
  void Expression();
  void Operator();
  void Operand();
  void Bracket();
  void FunctionCall();
  void UnaryMinus();
  void Emit(const TToken* t) { m_program->Items.push_back(t); }
  void Verify();
};

// Parser error texts.
inline constexpr std::string_view ParseErrIncomplete = "Parser: Statement incomplete";
inline constexpr std::string_view ParseErrExpectedOperator =
    "Unclassifiable statement, expected operator";
inline constexpr std::string_view ParseErrWrongOperator =
    "Unclassifiable statement, missing or wrong operator";
inline constexpr std::string_view ParseErrExpectedOperand =
    "Unclassifiable statement, expected operand";
inline constexpr std::string_view ParseErrClosingBracket = "Closing bracket expected";
inline constexpr std::string_view ParseErrExpectedOpen = "Parser: Expected '(' ";
inline constexpr std::string_view ParseErrExpectedCloseOrSep = "Parser: expected ')' or ';' found ";
inline constexpr std::string_view ParseErrArgCount = "Parser: Wrong number of arguments!";
inline constexpr std::string_view ParseErrTooDeep = "Parser: Expression nested too deeply";
