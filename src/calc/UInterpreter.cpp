/*
 * Evaluates postfix programs on a shared stack of doubles, along one of two routes. BuildCode
 * turns the tokens of a verified program into a flat instruction list, folding a constant or
 * channel on the right into the operator that uses it, and RunCode executes that list without
 * bounds checks. EvaluateChecked walks the tokens themselves through the checked Push and Pop;
 * Evaluate takes it when tracing is on or Code is empty. Both routes must give the same result, so
 * BuildCode clears Code when an operator or channel does not fit the compact form.
 */
#include "UInterpreter.h"

#include <bit>
#include <cmath>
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

// Each binary operator comes in three forms: both operands on the stack, the right one a
// constant, or the right one a channel. The last two save a push and a dispatch.
enum TOpCode : uint16_t {
  icConst,
  icChannel,
  icNegChannel,
  icFn1,
  icFn2,
  icMin,
  icMax,
  icIf2,
  icIf3,
  icCall,
  icCallN,
// BuildCode reaches the other forms by arithmetic: plain op + 1 is the constant form, + 2 the
// channel form. The three must stay adjacent and in this order.
#define X(number, name) ic##name, ic##name##C, ic##name##Ch,
  TELORIN_BINARY_OPS(X)
#undef X
};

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

void TInterpreter::BuildCode(TProgram& program) const {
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
        // The address is stored, not the value, so each run sees the channel's present reading;
        // the terminal must keep Kanaele in place as long as the code is used.
        in.Source = &m_terminal.Kanaele[in.Arg].Value;
        break;
      case tkOperator: {
        auto* op = static_cast<const TOperatorToken*>(t);
        if (!op->Proc) continue;  // does nothing, as in the token walk
        // A token whose Proc is not its definition's could compute something other than the
        // kernel, so the whole program is left to the token walk.
        if (!BinaryOpCode(op->Number, in.Op) || op->Proc != op->Def->Proc) return code.clear();
        // The right operand a constant or channel just pushed: fold it into the operator.
        if (!code.empty() && (code.back().Op == icConst || code.back().Op == icChannel)) {
          // For "#5 2 +" the list ends in icChannel, icConst when the plus arrives; the constant
          // is taken off again and icAdd + 1, that is icAddC with Value 2, takes its place.
          TInstr right = code.back();
          code.pop_back();
          in.Op += right.Op == icConst ? 1 : 2;
          in.Value = right.Value;
          in.Arg = right.Arg;
          if (right.Op == icChannel) in.Source = right.Source;
          // A unary minus (-1 * x) on a literal or a channel needs no multiplication;
          // -1 * x and -x are the same IEEE value for every x.
          if (op->Number == opMultiply && !code.empty() && code.back().Op == icConst &&
              code.back().Value == -1) {
            // With "-1 3 *" the 3 is already off, so this removes the -1 and a single icConst -3
            // remains, which the next operator can fold in turn. An icNegChannel is not folded
            // further.
            code.pop_back();
            if (right.Op == icConst) {
              in.Op = icConst;
              in.Value = -right.Value;
            } else {
              in.Op = icNegChannel;
            }
          }
        }
        break;
      }
      case tkFunction: {
        auto* fn = static_cast<const TFunctionToken*>(t);
        if (!fn->Proc) continue;
        const TFunctionDefins& def = *fn->Def;
        in.Arg = fn->ArgCount;
        // A kernel replaces Proc, so it is used only when the argument count fits its signature
        // and the token still carries its definition's Proc. Calls that fit no special form end as
        // icCall.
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
        } else if (def.Inline == ikMin && fn->ArgCount >= 1) {
          in.Op = icMin;
        } else if (def.Inline == ikMax && fn->ArgCount >= 1) {
          in.Op = icMax;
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
}

// The compact form of a verified program: the parser has proved that the stack neither
// underflows nor outgrows its 1000 places, so the stack pointer lives in a register.
double TInterpreter::RunCode(const TProgram& program) {
  // sp points one past the top, so sp[-1] is the top value. Stack.Count is not kept up to date on
  // the way, only before a callback and at the end.
  double* const base = Stack.Items;
  double* sp = base;
  const TInstr* ip = program.Code.data();
  for (const TInstr* const end = ip + program.Code.size(); ip != end; ++ip) {
    switch (ip->Op) {
      case icConst:
        *sp++ = ip->Value;
        break;
      case icChannel:
        *sp++ = *ip->Source;
        break;
      case icNegChannel:
        *sp++ = -*ip->Source;
        break;
// The plain form turns two values into one: for 7 - 2 the 5 overwrites the 7 and sp drops by one.
// The C and Ch forms have only the left operand on the stack and leave sp alone.
#define X(number, name)                             \
  case ic##name:                                    \
    sp[-2] = calckernel::name(sp[-2], sp[-1]);      \
    --sp;                                           \
    break;                                          \
  case ic##name##C:                                 \
    sp[-1] = calckernel::name(sp[-1], ip->Value);   \
    break;                                          \
  case ic##name##Ch:                                \
    sp[-1] = calckernel::name(sp[-1], *ip->Source); \
    break;
        TELORIN_BINARY_OPS(X)
#undef X
      case icFn1:
        sp[-1] = ip->Fn1(sp[-1]);
        break;
      case icFn2:
        sp[-2] = ip->Fn2(sp[-2], sp[-1]);
        --sp;
        break;
      case icMin:
      case icMax: {
        // The same order and NaN rule as the callbacks: from the last argument backwards.
        const int n = ip->Arg;
        double m = sp[-1];
        // Once m is NaN both comparisons are false, so no later number can displace it and the
        // result is NaN.
        for (int i = 2; i <= n; ++i) {
          double v = sp[-i];
          if (std::isnan(v) || (ip->Op == icMin ? v < m : v > m)) m = v;
        }
        // The n arguments shrink to one value: with n = 3, sp drops by 2 and the result lands
        // where the first argument was.
        sp -= n - 1;
        sp[-1] = m;
        break;
      }
      case icIf2:
        sp[-2] = Select(IsTrueIf(sp[-2]), sp[-1], 0.0);
        --sp;
        break;
      case icIf3:
        // Both branches were computed before this point, so a function with state in the branch
        // not chosen has run too. A NaN condition picks the third argument.
        sp[-3] = Select(IsTrueIf(sp[-3]), sp[-2], sp[-1]);
        sp -= 2;
        break;
      case icCallN:
        // sp now points at the first argument, so the stack itself serves as the args array and
        // the result overwrites that place.
        sp -= ip->Arg;
        *sp = ip->FnN(ip->Data, sp, ip->Arg);
        ++sp;
        break;
      case icCall:
        // A callback works through Stack.Push and Stack.Pop, so Count must be right before the
        // call and sp read back after it. With three values and two arguments, Count goes from 3
        // to 2.
        Stack.Count = static_cast<int>(sp - base);
        ip->Proc(*this, ip->Data, ip->Arg);
        sp = base + Stack.Count;
        break;
      default:
        __builtin_unreachable();  // BuildCode emits no other op
    }
  }
  // The result is popped; what a verified program leaves below it is dropped.
  Stack.Count = static_cast<int>(sp - base) - 1;
  return sp[-1];
}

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
