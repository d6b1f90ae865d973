#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "uCalcTrace.h"

class TInterpreter;

// An evaluation callback pops its arguments from the interpreter's stack and pushes one
// result. `data` is the callback data of the definition (a memory-function instance, a
// lookup-table definition, or null for built-ins). Callbacks never throw.
using TEvalProc = void (*)(TInterpreter& in, void* data, int argCount);

// The arithmetic of a function with one or two fixed arguments, so that the interpreter
// can run it without going through the stack.
using TKernel1 = double (*)(double);
using TKernel2 = double (*)(double, double);
// For functions with state or many arguments: `args` holds the n arguments in written order.
using TKernelN = double (*)(void* data, const double* args, int n);

// Functions the interpreter runs inline.
enum TInlineKind : int { ikCall = 0, ikMin, ikMax, ikIf };

constexpr int MaxFunctionNameLength = 20;

// One callable function: built-in, memory-function instance or lookup table.
class TFunctionDefins {
 public:
  TEvalProc Proc = nullptr;
  void* Data = nullptr;
  std::string Name;      // lower case, at most 20 characters
  bool VarArgs = false;  // MinArgs is the minimum, else the exact count
  int MinArgs = 0;
  int MaxArgs = 0;  // with VarArgs: 0 means no upper limit
  // Optional fast forms; when set they compute exactly what Proc computes.
  TKernel1 Kernel1 = nullptr;
  TKernel2 Kernel2 = nullptr;
  TKernelN KernelN = nullptr;  // called with Data
  TInlineKind Inline = ikCall;

  TFunctionDefins() = default;
  TFunctionDefins(std::string_view name, TEvalProc proc, bool varArgs, int minArgs,
                  int maxArgs = 0);
  virtual ~TFunctionDefins() = default;

  bool AcceptsArgCount(int n) const;
};

// The built-in functions, numbered from 1 in the order the lexer searches them.
class TFunctionTable {
 public:
  static constexpr int Capacity = 100;

  // False (and an internal error on the trace and stderr) when the table is full.
  bool Add(std::string_view name, TEvalProc proc, bool varArgs, int minArgs, int maxArgs = 0);
  bool Add(const TFunctionDefins& def);
  int Count() const { return m_count; }
  const TFunctionDefins& operator[](int i) const { return m_items[i]; }  // 0-based

 private:
  std::array<TFunctionDefins, Capacity> m_items;
  int m_count = 0;
};

// Fills the 33 built-in functions in their fixed order.
void FillBuiltinFunctions(TFunctionTable& table);

// Truth for "and", "or", "xor" and "not": at least 1e-6. NaN and negatives are false.
inline bool IsTrue(double v) {
  return v >= 0.000001;
}
// Truth for "if": greater than 1e-6.
inline bool IsTrueIf(double v) {
  return v > 0.000001;
}

// Truncation toward zero to 64 bits. False for NaN, infinities and values outside the
// 64-bit range, where a plain cast would be undefined; callers then give NaN.
inline bool TruncInt64(double x, int64_t& out) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  out = static_cast<int64_t>(x);
  return true;
}

// The binary operators' arithmetic, shared by the callbacks and the interpreter's inline
// forms. Left operand first.
namespace calckernel {
// A conversion rather than a choice, so comparisons on live data compile without a branch.
inline double B(bool b) {
  return static_cast<double>(b);
}
inline double Equal(double l, double r) {
  return B(l == r);
}
inline double NotEqual(double l, double r) {
  return B(!(l == r));
}
inline double LessEqual(double l, double r) {
  return B(l <= r);
}
inline double Less(double l, double r) {
  return B(l < r);
}
inline double GreaterEqual(double l, double r) {
  return B(l >= r);
}
inline double Greater(double l, double r) {
  return B(l > r);
}
inline double Add(double l, double r) {
  return l + r;
}
inline double Subtract(double l, double r) {
  return l - r;
}
inline double Multiply(double l, double r) {
  return l * r;
}
inline double Divide(double l, double r) {
  if (r == 0) [[unlikely]] {
    CALC_TRACE("Runtime error: Divide by zero");
    return std::numeric_limits<double>::quiet_NaN();
  }
  return l / r;
}
// NaN for a negative base with a non-integer exponent, +/-inf on overflow.
double Power(double l, double r);
double Mod(double l, double r);
inline double And(double l, double r) {
  return B(IsTrue(l) && IsTrue(r));
}
inline double Or(double l, double r) {
  return B(IsTrue(l) || IsTrue(r));
}
inline double Xor(double l, double r) {
  return B(IsTrue(l) != IsTrue(r));
}
// One step of "min" and "max", which go from the last argument backwards: `l` is the next
// argument to the left, `r` the result so far. A NaN argument wins; of equal values the later
// one stays. The comparison compiles to a minimum or maximum without a branch.
inline double MinStep(double l, double r) {
  const double m = l < r ? l : r;
  if (std::isnan(l)) [[unlikely]]
    return l;
  return m;
}
inline double MaxStep(double l, double r) {
  const double m = l > r ? l : r;
  if (std::isnan(l)) [[unlikely]]
    return l;
  return m;
}
double BitAnd(double l, double r);
double BitOr(double l, double r);
double BitXor(double l, double r);
}  // namespace calckernel

// Operator callbacks (binary: the right operand is popped first).
void OpEqual(TInterpreter& in, void*, int);
void OpNotEqual(TInterpreter& in, void*, int);
void OpLessEqual(TInterpreter& in, void*, int);
void OpLess(TInterpreter& in, void*, int);
void OpGreaterEqual(TInterpreter& in, void*, int);
void OpGreater(TInterpreter& in, void*, int);
void OpAdd(TInterpreter& in, void*, int);
void OpSubtract(TInterpreter& in, void*, int);
void OpMultiply(TInterpreter& in, void*, int);
void OpDivide(TInterpreter& in, void*, int);
void OpPower(TInterpreter& in, void*, int);
void OpMod(TInterpreter& in, void*, int);
void OpAnd(TInterpreter& in, void*, int);
void OpOr(TInterpreter& in, void*, int);
void OpXor(TInterpreter& in, void*, int);
void OpBitAnd(TInterpreter& in, void*, int);
void OpBitOr(TInterpreter& in, void*, int);
void OpBitXor(TInterpreter& in, void*, int);
