#include "UInterpreter.h"

#include <limits>
#include <string>

#include "uCalcTrace.h"
#include "uTerminal.h"

void TUPNStack::ReportOverflow() { CALC_TRACE("Overflow of UPNStack, max 1000 Items"); }

double TUPNStack::ReportUnderflow() {
  CALC_TRACE("Cant perform pop operation from empty UPNstack!");
  return 0;
}

namespace {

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
            calctrace::Write("Operator ", op->Def->Name, " -> ",
                             std::to_string(in.Stack.Count ? in.Stack.Items[in.Stack.Count - 1]
                                                           : 0.0));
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
            calctrace::Write("Function ", fn->Def->Name, " -> ",
                             std::to_string(in.Stack.Count ? in.Stack.Items[in.Stack.Count - 1]
                                                           : 0.0));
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

void TInterpreter::Evaluate() {
  Stack.Clear();
  if (Program) {
    if (CalcTraceOn()) [[unlikely]]
      Run<true>(*this, *Program, m_terminal.Kanaele);
    else
      Run<false>(*this, *Program, m_terminal.Kanaele);
  }
  Result = Stack.Pop();
  CALC_TRACE("Result ", std::to_string(Result));
}
