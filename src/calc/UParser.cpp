/*
 * Turns a token list into a postfix program by recursive descent, then simulates that program's
 * stack use. Parse resets the run state and enters Expression, which reads one operand and passes
 * each following operator to Operator; Operand leads back into Expression for brackets and call
 * arguments. The methods advance the shared m_pos and emit operands before the operator that uses
 * them. The first failure clears m_ok, and callers test it after a nested call to unwind. Verify
 * runs last, on a complete program only.
 */
#include "UParser.h"

#include <algorithm>

#include "UInterpreter.h"
#include "uCalcTrace.h"

namespace {

const TOperatorToken* AsOperator(const TToken* t) {
  return t && t->Kind == tkOperator ? static_cast<const TOperatorToken*>(t) : nullptr;
}

// Counts open brackets and function calls, the only way the descent recurses deeper.
class TDepthGuard {
 public:
  // Opening a level counts it and leaving the scope by any return uncounts it, so brackets and
  // calls share one limit: level 300 passes, 301 fails.
  explicit TDepthGuard(int& depth) : m_depth(++depth) {}
  ~TDepthGuard() { --m_depth; }
  bool TooDeep() const { return m_depth > TParser::MaxNesting; }

 private:
  int& m_depth;
};

// Renders the program for the trace in postfix order: "#1 + 2" reads "#1 2 +", and a call shows
// its argument count after a slash.
std::string ProgramText(const TProgram& program) {
  std::string s;
  for (const TToken* t : program.Items) {
    if (!s.empty()) s += ' ';
    switch (t->Kind) {
      case tkInt:
        s += std::to_string(static_cast<const TIntToken*>(t)->Value);
        break;
      case tkReal:
        s += std::to_string(static_cast<const TRealToken*>(t)->Value);
        break;
      case tkChannel:
        s += '#' + std::to_string(static_cast<const TChannelToken*>(t)->Channel);
        break;
      case tkOperator:
        s += static_cast<const TOperatorToken*>(t)->Def->Name;
        break;
      case tkFunction: {
        auto* f = static_cast<const TFunctionToken*>(t);
        s += f->Def->Name + '/' + std::to_string(f->ArgCount);
        break;
      }
      default:
        s += '?';
    }
  }
  return s;
}

}  // namespace

TParseResult TParser::Parse(TTokenList& tokens, TProgram& program) {
  m_tokens = &tokens;
  m_program = &program;
  m_pos = 0;
  m_depth = 0;
  m_ok = true;
  m_error.clear();
  m_errorToken = -1;
  program.Clear();

  Expression();
  // A ")" or ";" that closes nothing would otherwise drop the rest of the text silently
  // ("#1 + 2) * 5" is not "#1 + 2").
  if (m_ok && m_pos < tokens.Count()) Fail(ParseErrWrongOperator);
  if (m_ok) Verify();
  CALC_TRACE("Program: ", ProgramText(program));

  TParseResult r;
  r.Ok = m_ok;
  r.Error = m_error;
  r.ErrorToken = m_ok ? -1 : std::min(m_errorToken, tokens.Count());
  m_tokens = nullptr;
  m_program = nullptr;
  return r;
}

void TParser::Fail(std::string_view text) {
  if (!m_ok) return;
  m_ok = false;
  m_error = std::string(text);
  m_errorToken = m_pos;
  CALC_TRACE(text);
}

TToken* TParser::Fetch(int i) {
  if (i >= m_tokens->Count()) {
    Fail(ParseErrIncomplete);
    return nullptr;
  }
  return (*m_tokens)[i];
}

bool TParser::AtOperator(const TToken* t, int number) const {
  const TOperatorToken* op = AsOperator(t);
  return op && op->Number == number;
}

void TParser::Expression() {
  TToken* t = Fetch(m_pos);
  if (!t) return;
  if (AtOperator(t, opMinus))
    UnaryMinus();
  else
    Operand();

  // A ")" or ";" ends the loop unread, because only the caller knows whether it is expected there.
  while (m_ok) {
    if (m_pos >= m_tokens->Count()) return;
    const TOperatorToken* op = AsOperator(Fetch(m_pos));
    if (!op) return Fail(ParseErrExpectedOperator);
    if (op->Number == opClose || op->Number == opSemicolon) return;
    Operator();
  }
}

void TParser::Operator() {
  // Recursion here only climbs to strictly higher precedence: at most six levels.
  const TOperatorToken* op = AsOperator((*m_tokens)[m_pos]);
  if (!op->Def->Binary) return Fail(ParseErrWrongOperator);
  ++m_pos;
  Operand();
  // "1 + 2 * 3" emits 2, recurses for "*" to emit 3 *, then emits "+". Equal precedence does not
  // recurse, so "8 - 3 - 2" becomes 8 3 - 2 -, grouped from the left.
  while (m_ok) {
    if (m_pos < m_tokens->Count()) {
      const TOperatorToken* next = AsOperator((*m_tokens)[m_pos]);
      if (!next) return Fail(ParseErrExpectedOperator);
      if (next->Def->Precedence > op->Def->Precedence) {
        Operator();
        continue;
      }
    }
    Emit(op);
    return;
  }
}

void TParser::Operand() {
  TToken* t = Fetch(m_pos);
  if (!t) return;
  switch (t->Kind) {
    case tkInt:
    case tkReal:
    case tkChannel:
      Emit(t);
      ++m_pos;
      return;
    case tkFunction:
      return FunctionCall();
    // A minus is accepted only at the start of an Expression, so "2 * -3" fails here while "2 *
    // (-3)" parses.
    default:
      if (AtOperator(t, opOpen)) return Bracket();
      return Fail(ParseErrExpectedOperand);
  }
}

void TParser::Bracket() {
  TDepthGuard guard(m_depth);
  if (guard.TooDeep()) return Fail(ParseErrTooDeep);
  ++m_pos;
  Expression();
  if (!m_ok) return;
  if (m_pos < m_tokens->Count() && AtOperator((*m_tokens)[m_pos], opClose)) {
    ++m_pos;
    return;
  }
  Fail(ParseErrClosingBracket);
}

void TParser::FunctionCall() {
  TDepthGuard guard(m_depth);
  if (guard.TooDeep()) return Fail(ParseErrTooDeep);

  const int fnPos = m_pos;
  auto* fn = static_cast<TFunctionToken*>((*m_tokens)[m_pos]);
  ++m_pos;
  TToken* t = Fetch(m_pos);
  if (!t) return;
  if (!AtOperator(t, opOpen)) return Fail(ParseErrExpectedOpen);
  ++m_pos;

  t = Fetch(m_pos);
  if (!t) return;
  int n = 0;
  // n is the number of separators plus one, or 0 for "f()"; "f(1; 2)" gives 2. After a ";"
  // Expression must find an operand, so "f(1;)" fails.
  if (!AtOperator(t, opClose)) {
    n = 1;
    for (;;) {
      Expression();
      if (!m_ok) return;
      t = Fetch(m_pos);
      if (!t) return;
      const TOperatorToken* op = AsOperator(t);
      if (op && op->Number == opSemicolon) {
        ++m_pos;
        ++n;
        continue;
      }
      if (op && op->Number == opClose) break;
      return Fail(std::string(ParseErrExpectedCloseOrSep) +
                  std::string(op ? op->Def->Name : std::string_view()));
    }
  }
  ++m_pos;  // past ")"
  if (!fn->Def->AcceptsArgCount(n)) {
    m_pos = fnPos;  // the error points at the function's name
    return Fail(ParseErrArgCount);
  }
  fn->ArgCount = n;
  Emit(fn);
}

void TParser::UnaryMinus() {
  // "-x" becomes -1 x *, so the minus binds to the first operand only: "-2^2" is 4.
  auto* minus = static_cast<TOperatorToken*>((*m_tokens)[m_pos]);
  minus->Become(m_ops[opMultiply]);
  TToken* one = m_tokens->Insert(m_pos, std::make_unique<TIntToken>(-1));
  Emit(one);
  // The insertion pushed the former minus to m_pos + 1, so the operand starts two places on. "-3 +
  // 4" comes out as -1 3 * 4 +.
  m_pos += 2;
  Operand();
  if (m_ok) Emit(minus);
}

// Returning early leaves Verified false, as Clear set it, without failing the parse. For 1 2 3 * +
// the depth runs 1 2 3 2 1, so MaxDepth is 3.
void TParser::Verify() {
  // Stack effect of each token; any function pops its arguments and pushes one result,
  // a token without callback does nothing.
  int depth = 0;
  int maxDepth = 0;
  for (const TToken* t : m_program->Items) {
    switch (t->Kind) {
      case tkInt:
      case tkReal:
      case tkChannel:
        ++depth;
        break;
      case tkOperator:
        if (static_cast<const TOperatorToken*>(t)->Proc) {
          if (depth < 2) return;
          --depth;
        }
        break;
      case tkFunction: {
        auto* f = static_cast<const TFunctionToken*>(t);
        if (f->Proc) {
          if (depth < f->ArgCount) return;
          depth += 1 - f->ArgCount;
        }
        break;
      }
      default:
        break;
    }
    if (depth > maxDepth) maxDepth = depth;
  }
  // Depth may end above 1, since an operator without callback leaves both operands in place; one
  // value is enough for a result.
  if (depth < 1 || maxDepth > UPNStackSize) return;
  m_program->Verified = true;
  m_program->MaxDepth = maxDepth;
}
