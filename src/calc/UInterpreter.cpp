#include "UInterpreter.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "uCalcTrace.h"
#include "uTerminal.h"

void TUPNStack::ReportOverflow() {
  CALC_TRACE("Overflow of UPNStack, max 1000 Items");
}

double TUPNStack::ReportUnderflow() {
  CALC_TRACE("Cant perform pop operation from empty UPNstack!");
  return 0;
}

namespace {

// Binary operators the compact form runs inline: operator number, name, kernel.
#define TELORIN_BINARY_OPS(X)     \
  X(opEqual, Equal)               \
  X(opNotEqual, NotEqual)         \
  X(opLessEqual, LessEqual)       \
  X(opLess, Less)                 \
  X(opGreaterEqual, GreaterEqual) \
  X(opGreater, Greater)           \
  X(opPlus, Add)                  \
  X(opMinus, Subtract)            \
  X(opMultiply, Multiply)         \
  X(opDivide, Divide)             \
  X(opPower, Power)               \
  X(opMod, Mod)                   \
  X(opAnd, And)                   \
  X(opOr, Or)                     \
  X(opXor, Xor)                   \
  X(opBitAnd, BitAnd)             \
  X(opBitOr, BitOr)               \
  X(opBitXor, BitXor)

// Steps of "min" and "max" in the same six forms as the operators (kernels in calckernel).
#define TELORIN_STEP_OPS(X) \
  X(0, MinStep)             \
  X(0, MaxStep)

// The instructions apart from the binary operators, in the order of their numbers.
#define TELORIN_PLAIN_OPS(X)                                                   \
  X(End) /* closes every compact program, so the loop needs no bounds check */ \
  X(Const)                                                                     \
  X(Channel)                                                                   \
  X(NegChannel)                                                                \
  X(Fn1)                                                                       \
  X(Fn2)                                                                       \
  X(If2)                                                                       \
  X(If3)                                                                       \
  X(Call)                                                                      \
  X(CallN)

// Each binary operator comes in eight forms: both operands on the stack; the right one a
// constant or a channel; both read in place (channel and constant, two channels, constant
// and channel), which pushes the result; or the left one a constant or channel read in place
// after the right one was computed by a single pushing step. The in-place forms save pushes
// and dispatches.
#define TELORIN_BINARY_FORMS(X, name) \
  X(name) X(name##C) X(name##Ch) X(name##ChC) X(name##ChCh) X(name##CCh) X(name##LC) X(name##LCh)

enum TOpCode : uint16_t {
#define X(name) ic##name,
  TELORIN_PLAIN_OPS(X)
#define F(number, name) TELORIN_BINARY_FORMS(X, name)
      TELORIN_BINARY_OPS(F) TELORIN_STEP_OPS(F)
#undef F
#undef X
          icCount
};

// With GCC and Clang each instruction carries the address of its code (see RunCode).
#if defined(__GNUC__)
#define TELORIN_THREADED_CODE 1
std::atomic<const void* const*> g_handlers{nullptr};
std::atomic<const void* const*> g_lastHandlers{nullptr};
#endif

// Offsets of the forms from an operator's first form.
constexpr uint16_t FormC = 1, FormCh = 2, FormChC = 3, FormChCh = 4, FormCCh = 5, FormLC = 6,
                   FormLCh = 7, FormCount = 8;
#define X(number, name) +1
static_assert(icCount == icEqual + FormCount * (0 TELORIN_BINARY_OPS(X) TELORIN_STEP_OPS(X)),
              "the forms of each operator follow each other from icEqual on");
#undef X

bool BinaryOpCode(int number, uint16_t& op) {
  switch (number) {
#define X(num, name) \
  case num:          \
    op = ic##name;   \
    return true;
    TELORIN_BINARY_OPS(X)
#undef X
    default:
      return false;
  }
}

template <bool Traced>
void Run(TInterpreter& in, const TProgram& program, const TKanal* channels) {
  for (const TToken* t : program.Items) {
    switch (t->Kind) {
      case tkInt: {
        double v = static_cast<const TIntToken*>(t)->Value;
        if constexpr (Traced) calctrace::Write("Push ", std::to_string(v));
        in.Stack.Push(v);
        break;
      }
      case tkReal: {
        double v = static_cast<const TRealToken*>(t)->Value;
        if constexpr (Traced) calctrace::Write("Push ", std::to_string(v));
        in.Stack.Push(v);
        break;
      }
      case tkChannel: {
        int c = static_cast<const TChannelToken*>(t)->Channel;
        // The cast turns a negative number into a huge one, so one comparison rejects both ends:
        // -1 becomes 4294967295 and gives NaN.
        double v = static_cast<unsigned>(c) < static_cast<unsigned>(ChannelCount)
                       ? channels[c].Value
                       : std::numeric_limits<double>::quiet_NaN();
        if constexpr (Traced)
          calctrace::Write("Push #", std::to_string(c), " = ", std::to_string(v));
        in.Stack.Push(v);
        break;
      }
      case tkOperator: {
        auto* op = static_cast<const TOperatorToken*>(t);
        if (op->Proc) [[likely]] {
          op->Proc(in, nullptr, 2);
          if constexpr (Traced)
            calctrace::Write(
                "Operator ", op->Def->Name, " -> ",
                std::to_string(in.Stack.Count ? in.Stack.Items[in.Stack.Count - 1] : 0.0));
        } else {
          CALC_TRACE("Unknown Operator ", op->Def->Name);
        }
        break;
      }
      case tkFunction: {
        auto* fn = static_cast<const TFunctionToken*>(t);
        if (fn->Proc) [[likely]] {
          fn->Proc(in, fn->Data, fn->ArgCount);
          if constexpr (Traced)
            calctrace::Write(
                "Function ", fn->Def->Name, " -> ",
                std::to_string(in.Stack.Count ? in.Stack.Items[in.Stack.Count - 1] : 0.0));
        } else {
          CALC_TRACE("Unknown Function ", fn->Def->Name);
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

// IEEE select without a branch: conditions on live data are unpredictable.
inline double Select(bool c, double a, double b) {
  // Negating 1 wraps to all ones and 0 stays all zeros, so exactly one of a and b passes the
  // masks, bit for bit, even when the other is NaN.
  const uint64_t mask = -static_cast<uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) |
                               (std::bit_cast<uint64_t>(b) & ~mask));
}

namespace {

bool isPlainPush(const TInstr& in) {
  return in.Op == icConst || in.Op == icChannel;
}

// A step that pushes one value computed from constants and channels alone, reading nothing
// from the stack and calling nothing: an operand read before or after it reads the same.
bool isPurePush(const TInstr& in) {
  if (in.Op == icNegChannel) return true;
  if (in.Op < icEqual) return false;
  const int form = (in.Op - icEqual) % FormCount;
  return form == FormChC || form == FormChCh || form == FormCCh;
}

// Appends a binary operator `op` (its stack form); a constant or channel pushed just before
// becomes its right operand, and one pushed before that its left.
void emitBinary(std::vector<TInstr>& code, uint16_t op, bool multiply) {
  TInstr in;
  in.Op = op;
  // The right operand a constant or channel just pushed: fold it into the operator.
  if (!code.empty() && isPlainPush(code.back())) {
    const TInstr right = code.back();
    code.pop_back();
    in.Op += right.Op == icConst ? FormC : FormCh;
    in.Value = right.Value;
    in.Arg = right.Arg;
    if (right.Op == icChannel) in.Source = right.Source;
    // A unary minus (-1 * x) on a literal or a channel needs no multiplication;
    // -1 * x and -x are the same IEEE value for every x.
    if (multiply && !code.empty() && code.back().Op == icConst && code.back().Value == -1) {
      code.pop_back();
      if (right.Op == icConst) {
        in.Op = icConst;
        in.Value = -right.Value;
      } else {
        in.Op = icNegChannel;
      }
    } else if (!code.empty() && isPlainPush(code.back()) &&
               !(code.back().Op == icConst && right.Op == icConst)) {
      // The left operand was pushed just before: both are read in place.
      const TInstr left = code.back();
      code.pop_back();
      in.Op += (left.Op == icConst    ? FormCCh
                : right.Op == icConst ? FormChC
                                      : FormChCh) -
               (right.Op == icConst ? FormC : FormCh);
      if (left.Op == icConst) {
        in.Value = left.Value;  // the right one is the channel, in Source already
      } else if (right.Op == icConst) {
        in.Source = left.Source;  // Value holds the right constant already
      } else {
        in.Source = left.Source;
        in.Source2 = right.Source;
      }
    }
  } else if (code.size() >= 2 && isPurePush(code.back()) && isPlainPush(code[code.size() - 2])) {
    // The left operand pushed before a single pushing step: read in place after it.
    const TInstr left = code[code.size() - 2];
    code.erase(code.end() - 2);
    in.Op += left.Op == icConst ? FormLC : FormLCh;
    in.Value = left.Value;
    in.Source = left.Source;
  }
  code.push_back(in);
}

}  // namespace

void TInterpreter::BuildCode(TProgram& program) {
  program.Code.clear();
  if (!program.Verified) return;
  std::vector<TInstr>& code = program.Code;
  code.reserve(program.Items.size() + 1);
  for (const TToken* t : program.Items) {
    TInstr in;
    switch (t->Kind) {
      case tkInt:
        in.Op = icConst;
        in.Value = static_cast<const TIntToken*>(t)->Value;
        break;
      case tkReal:
        in.Op = icConst;
        in.Value = static_cast<const TRealToken*>(t)->Value;
        break;
      case tkChannel:
        in.Op = icChannel;
        in.Arg = static_cast<const TChannelToken*>(t)->Channel;
        if (in.Arg < 0 || in.Arg >= ChannelCount) return code.clear();
        in.Source = &m_terminal.Kanaele[in.Arg].Value;
        break;
      case tkOperator: {
        auto* op = static_cast<const TOperatorToken*>(t);
        if (!op->Proc) continue;  // does nothing, as in the token walk
        if (!BinaryOpCode(op->Number, in.Op) || op->Proc != op->Def->Proc) return code.clear();
        emitBinary(code, in.Op, op->Number == opMultiply);
        continue;
      }
      case tkFunction: {
        auto* fn = static_cast<const TFunctionToken*>(t);
        if (!fn->Proc) continue;
        const TFunctionDefins& def = *fn->Def;
        in.Arg = fn->ArgCount;
        if (def.Kernel1 && fn->ArgCount == 1 && fn->Proc == def.Proc) {
          in.Op = icFn1;
          in.Fn1 = def.Kernel1;
        } else if (def.Kernel2 && fn->ArgCount == 2 && fn->Proc == def.Proc) {
          in.Op = icFn2;
          in.Fn2 = def.Kernel2;
        } else if (fn->KernelN() && fn->Proc == def.Proc) {
          in.Op = icCallN;
          in.FnN = fn->KernelN();
          in.Data = fn->Data;
        } else if ((def.Inline == ikMin || def.Inline == ikMax) && fn->ArgCount >= 1) {
          // n - 1 steps from the last argument backwards: each takes the next argument to
          // the left and the result so far.
          for (int i = 1; i < fn->ArgCount; ++i)
            emitBinary(code, def.Inline == ikMin ? icMinStep : icMaxStep, false);
          continue;
        } else if (def.Inline == ikIf && (fn->ArgCount == 2 || fn->ArgCount == 3)) {
          in.Op = fn->ArgCount == 2 ? icIf2 : icIf3;
        } else {
          in.Op = icCall;
          in.Proc = fn->Proc;
          in.Data = fn->Data;
        }
        break;
      }
      default:
        continue;
    }
    code.push_back(in);
  }
  if (code.empty()) return;  // nothing to run: the checked walk reports the empty stack
  code.push_back(TInstr{});  // icEnd
#ifdef TELORIN_THREADED_CODE
  if (!g_handlers.load(std::memory_order_acquire)) RunCode(nullptr);
  const void* const* handlers = g_handlers.load(std::memory_order_acquire);
  for (TInstr& in : code) in.Handler = handlers[in.Op];
  // The last step returns by itself; icEnd stays for the switch form.
  TInstr& last = code[code.size() - 2];
  last.Handler = g_lastHandlers.load(std::memory_order_acquire)[last.Op];
#endif
}

// The compact form of a verified program: the parser has proved that the stack neither
// underflows nor outgrows its 1000 places, so it runs unchecked. The top of the stack lives
// in `tos`, the values below it in Items[0] .. sp[-1]; the top goes to memory (its place
// sp[0]) only when a push buries it or a callback needs the whole stack. The first push
// buries nothing: it spills into the spare place Items[-1]. Each step computes what the
// token walk computes, in the same order.
//
// With GCC and Clang each instruction jumps straight to the next one's code (one indirect
// jump per instruction, predicted per place), and the last one returns itself; elsewhere a
// switch does the same work up to the closing icEnd.
// Threads: the tables of code addresses are handed out once, to BuildCode in the main thread.
#ifdef TELORIN_THREADED_CODE
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
double TInterpreter::RunCode(const TInstr* code) {
  double* const base = Stack.Items;
  double* sp = base - 1;
  double tos = 0;
  const TInstr* ip = code;
#define FINISH                                  \
  {                                             \
    /* The result is popped; what a verified */ \
    /* program leaves below it stays there. */  \
    Stack.Count = static_cast<int>(sp - base);  \
    return tos;                                 \
  }
#ifdef TELORIN_THREADED_CODE
#define X(name) &&L##name,
#define F(number, name) TELORIN_BINARY_FORMS(X, name)
  static const void* const labels[] = {TELORIN_PLAIN_OPS(X) TELORIN_BINARY_OPS(F)
                                           TELORIN_STEP_OPS(F)};
#undef X
#define X(name) &&L##name##Last,
  static const void* const lastLabels[] = {TELORIN_PLAIN_OPS(X) TELORIN_BINARY_OPS(F)
                                               TELORIN_STEP_OPS(F)};
#undef X
#undef F
  static_assert(std::size(labels) == icCount && std::size(lastLabels) == icCount);
  if (!code) [[unlikely]] {  // BuildCode asks for the tables
    g_lastHandlers.store(lastLabels, std::memory_order_release);
    g_handlers.store(labels, std::memory_order_release);
    return 0;
  }
  // Each step twice: going on to the next instruction, and as the program's last.
#define OP(name, ...)     \
  L##name : {             \
    __VA_ARGS__;          \
    goto*(++ip)->Handler; \
  }                       \
  L##name##Last : {       \
    __VA_ARGS__;          \
    FINISH                \
  }
  goto * ip->Handler;
LEnd:
LEndLast:
  FINISH
#else
#define OP(name, ...) \
  case ic##name: {    \
    __VA_ARGS__;      \
    ++ip;             \
    continue;         \
  }
  for (;;) {
    switch (ip->Op) {
      case icEnd:
        FINISH
#endif
  OP(Const, *sp++ = tos; tos = ip->Value)
  OP(Channel, *sp++ = tos; tos = *ip->Source)
  OP(NegChannel, *sp++ = tos; tos = -*ip->Source)
#define X(number, name)                                                          \
  OP(name, --sp; tos = calckernel::name(*sp, tos))                               \
  OP(name##C, tos = calckernel::name(tos, ip->Value))                            \
  OP(name##Ch, tos = calckernel::name(tos, *ip->Source))                         \
  OP(name##ChC, *sp++ = tos; tos = calckernel::name(*ip->Source, ip->Value))     \
  OP(name##ChCh, *sp++ = tos; tos = calckernel::name(*ip->Source, *ip->Source2)) \
  OP(name##CCh, *sp++ = tos; tos = calckernel::name(ip->Value, *ip->Source))     \
  OP(name##LC, tos = calckernel::name(ip->Value, tos))                           \
  OP(name##LCh, tos = calckernel::name(*ip->Source, tos))
  TELORIN_BINARY_OPS(X)
  TELORIN_STEP_OPS(X)
#undef X
  OP(Fn1, tos = ip->Fn1(tos))
  OP(Fn2, --sp; tos = ip->Fn2(*sp, tos))
  OP(If2, --sp; tos = Select(IsTrueIf(*sp), tos, 0.0))
  OP(If3, sp -= 2; tos = Select(IsTrueIf(sp[0]), sp[1], tos))
  // The arguments in written order end with the top, spilled to its place.
  OP(CallN, *sp = tos; sp += 1 - ip->Arg; tos = ip->FnN(ip->Data, sp, ip->Arg))
  OP(Call, *sp = tos; Stack.Count = static_cast<int>(sp - base) + 1;
     ip->Proc(*this, ip->Data, ip->Arg); sp = base + Stack.Count - 1; tos = *sp)
#ifndef TELORIN_THREADED_CODE
  default:
    __builtin_unreachable();  // BuildCode emits no other op
}
}
#endif
#undef OP
#undef FINISH
}
#ifdef TELORIN_THREADED_CODE
#pragma GCC diagnostic pop
#endif

void TInterpreter::EvaluateChecked() {
  const TProgram* p = Program;
  // Values left over from an earlier evaluation must not serve as operands here. With a null
  // Program the stack stays empty and Result becomes 0.
  Stack.Clear();
  if (p) {
    if (CalcTraceOn())
      Run<true>(*this, *p, m_terminal.Kanaele);
    else
      Run<false>(*this, *p, m_terminal.Kanaele);
  }
  Result = Stack.Pop();
  CALC_TRACE("Result ", std::to_string(Result));
}
