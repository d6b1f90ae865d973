#pragma once

// The compact evaluator as it stood before the top of the stack moved into a register: its
// instruction builder and its loop, kept verbatim so the expression fuzz target can hold the
// current evaluator to it bit for bit. Not linked into the program.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "UFunctions.h"
#include "UInterpreter.h"
#include "ULexer.h"
#include "UParser.h"
#include "uTerminal.h"

namespace calcref {

// One step of the reference form (the former TInstr).
struct TRefInstr {
  uint16_t Op = 0;
  int32_t Arg = 0;   // channel number or argument count
  double Value = 0;  // constant operand
  union {
    TEvalProc Proc = nullptr;
    TKernel1 Fn1;
    TKernel2 Fn2;
    TKernelN FnN;
  };
  union {
    void* Data = nullptr;
    const double* Source;  // the channel value an instruction reads
  };
};

// Binary operators the compact form runs inline: operator number, name, kernel.
#define REF_BINARY_OPS(X)         \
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
#define X(number, name) ic##name, ic##name##C, ic##name##Ch,
  REF_BINARY_OPS(X)
#undef X
};

inline bool BinaryOpCode(int number, uint16_t& op) {
  switch (number) {
#define X(num, name) \
  case num:          \
    op = ic##name;   \
    return true;
    REF_BINARY_OPS(X)
#undef X
    default:
      return false;
  }
}

// IEEE select without a branch: conditions on live data are unpredictable.
inline double Select(bool c, double a, double b) {
  const uint64_t mask = -static_cast<uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) |
                               (std::bit_cast<uint64_t>(b) & ~mask));
}

inline void BuildCode(const TProgram& program, TTerminal& terminal, std::vector<TRefInstr>& code) {
  code.clear();
  if (!program.Verified) return;
  code.reserve(program.Items.size() + 1);
  for (const TToken* t : program.Items) {
    TRefInstr in;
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
        in.Source = &terminal.Kanaele[in.Arg].Value;
        break;
      case tkOperator: {
        auto* op = static_cast<const TOperatorToken*>(t);
        if (!op->Proc) continue;  // does nothing, as in the token walk
        if (!BinaryOpCode(op->Number, in.Op) || op->Proc != op->Def->Proc) return code.clear();
        // The right operand a constant or channel just pushed: fold it into the operator.
        if (!code.empty() && (code.back().Op == icConst || code.back().Op == icChannel)) {
          TRefInstr right = code.back();
          code.pop_back();
          in.Op += right.Op == icConst ? 1 : 2;
          in.Value = right.Value;
          in.Arg = right.Arg;
          if (right.Op == icChannel) in.Source = right.Source;
          // A unary minus (-1 * x) on a literal or a channel needs no multiplication;
          // -1 * x and -x are the same IEEE value for every x.
          if (op->Number == opMultiply && !code.empty() && code.back().Op == icConst &&
              code.back().Value == -1) {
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
inline double RunCode(TInterpreter& interp, const std::vector<TRefInstr>& code) {
  TUPNStack& Stack = interp.Stack;
  double* const base = Stack.Items;
  double* sp = base;
  const TRefInstr* ip = code.data();
  for (const TRefInstr* const end = ip + code.size(); ip != end; ++ip) {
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
        REF_BINARY_OPS(X)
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
        for (int i = 2; i <= n; ++i) {
          double v = sp[-i];
          if (std::isnan(v) || (ip->Op == icMin ? v < m : v > m)) m = v;
        }
        sp -= n - 1;
        sp[-1] = m;
        break;
      }
      case icIf2:
        sp[-2] = Select(IsTrueIf(sp[-2]), sp[-1], 0.0);
        --sp;
        break;
      case icIf3:
        sp[-3] = Select(IsTrueIf(sp[-3]), sp[-2], sp[-1]);
        sp -= 2;
        break;
      case icCallN:
        sp -= ip->Arg;
        *sp = ip->FnN(ip->Data, sp, ip->Arg);
        ++sp;
        break;
      case icCall:
        Stack.Count = static_cast<int>(sp - base);
        ip->Proc(interp, ip->Data, ip->Arg);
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

#undef REF_BINARY_OPS

}  // namespace calcref
