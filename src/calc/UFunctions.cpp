#include "UFunctions.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "UInterpreter.h"
#include "uCalcTrace.h"
#include "uValueText.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Pi = 3.141592653589793;
constexpr double Euler = 2.718281828459045;

double Bool(bool b) { return b ? 1.0 : 0.0; }

void ReportDivideByZero() { CALC_TRACE("Runtime error: Divide by zero"); }

// Pops right then left, pushes f(left, right).
template <class F>
inline void Binary(TInterpreter& in, F f) {
  double r = in.Stack.Pop();
  double l = in.Stack.Pop();
  in.Stack.Push(f(l, r));
}

template <class F>
inline void Unary(TInterpreter& in, F f) {
  in.Stack.Push(f(in.Stack.Pop()));
}

template <class F>
inline void BitOp(TInterpreter& in, F f) {
  Binary(in, [f](double l, double r) {
    int64_t a, b;
    if (!TruncInt64(l, a) || !TruncInt64(r, b)) return NaN;
    return static_cast<double>(f(a, b));
  });
}

// Integer conversions keep the lowest bits of trunc(a).
template <class T>
void IntConv(TInterpreter& in, void*, int) {
  Unary(in, [](double a) {
    int64_t v;
    if (!TruncInt64(a, v)) return NaN;
    return static_cast<double>(static_cast<T>(v));
  });
}

void FnMin(TInterpreter& in, void*, int n) {
  if (n <= 0) return in.Stack.Push(NaN);
  double m = in.Stack.Pop();
  for (int i = 1; i < n; ++i) {
    double v = in.Stack.Pop();
    if (std::isnan(v) || v < m) m = v;  // a NaN argument stays the result
  }
  in.Stack.Push(m);
}

void FnMax(TInterpreter& in, void*, int n) {
  if (n <= 0) return in.Stack.Push(NaN);
  double m = in.Stack.Pop();
  for (int i = 1; i < n; ++i) {
    double v = in.Stack.Pop();
    if (std::isnan(v) || v > m) m = v;
  }
  in.Stack.Push(m);
}

void FnPi(TInterpreter& in, void*, int) { in.Stack.Push(Pi); }

void FnSheet(TInterpreter& in, void*, int) {
  double a = in.Stack.Pop();
  ISheetSwitcher& s = in.Sheets();
  int64_t n;
  if (TruncInt64(a, n) && n >= 1 && n <= s.SheetCount()) {
    if (n != s.CurrentSheet()) s.RequestSheet(static_cast<int>(n));
    in.Stack.Push(static_cast<double>(n));
  } else {
    in.Stack.Push(s.CurrentSheet());
  }
}

void FnIf(TInterpreter& in, void*, int n) {
  double b = n >= 3 ? in.Stack.Pop() : 0.0;
  double a = in.Stack.Pop();
  double c = in.Stack.Pop();
  in.Stack.Push(IsTrueIf(c) ? a : b);
}

void FnSin(TInterpreter& in, void*, int) { Unary(in, [](double a) { return std::sin(a); }); }
void FnCos(TInterpreter& in, void*, int) { Unary(in, [](double a) { return std::cos(a); }); }
void FnTan(TInterpreter& in, void*, int) { Unary(in, [](double a) { return std::tan(a); }); }
void FnArcSin(TInterpreter& in, void*, int) {
  Unary(in, [](double a) { return (a >= -1 && a <= 1) ? std::asin(a) : NaN; });
}
void FnArcCos(TInterpreter& in, void*, int) {
  Unary(in, [](double a) { return (a >= -1 && a <= 1) ? std::acos(a) : NaN; });
}
void FnArcTan(TInterpreter& in, void*, int) { Unary(in, [](double a) { return std::atan(a); }); }
void FnDeg(TInterpreter& in, void*, int) { Unary(in, [](double a) { return a * 180 / Pi; }); }
void FnRad(TInterpreter& in, void*, int) { Unary(in, [](double a) { return a * Pi / 180; }); }
void FnSqrt(TInterpreter& in, void*, int) {
  Unary(in, [](double a) { return a >= 0 ? std::sqrt(a) : NaN; });
}

// nroot(n; x) = x^(1/n). A negative radicand and the 0th root are undefined.
void FnNRoot(TInterpreter& in, void*, int) {
  Binary(in, [](double n, double x) {
    if (!(x >= 0) || n == 0) return NaN;
    return std::pow(x, 1 / n);
  });
}

void FnEule(TInterpreter& in, void*, int) { in.Stack.Push(Euler); }
void FnLog(TInterpreter& in, void*, int) {
  Unary(in, [](double a) { return a > 0 ? std::log10(a) : NaN; });
}
void FnLn(TInterpreter& in, void*, int) {
  Unary(in, [](double a) { return a > 0 ? std::log(a) : NaN; });
}
void FnAbs(TInterpreter& in, void*, int) { Unary(in, [](double a) { return std::fabs(a); }); }

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);  // localtime is not safe across threads
  return tm;
}

double DateNumber(const std::tm& tm) {
  return (tm.tm_year + 1900) * 10000.0 + (tm.tm_mon + 1) * 100.0 + tm.tm_mday;
}
double TimeNumber(const std::tm& tm) {
  return tm.tm_hour * 10000.0 + tm.tm_min * 100.0 + tm.tm_sec;
}

void FnDateTime(TInterpreter& in, void*, int) {
  std::tm tm = LocalNow();
  in.Stack.Push(DateNumber(tm) * 1000000.0 + TimeNumber(tm));
}
void FnDate(TInterpreter& in, void*, int) { in.Stack.Push(DateNumber(LocalNow())); }
void FnTime(TInterpreter& in, void*, int) { in.Stack.Push(TimeNumber(LocalNow())); }

void FnNull(TInterpreter& in, void*, int n) {
  for (int i = 0; i < n; ++i) in.Stack.Pop();
  in.Stack.Push(0);
}

void FnAns(TInterpreter& in, void*, int) { in.Stack.Push(in.PreviousValue); }

// Rounds x to m decimals (m < 0: to tens, hundreds, ...). Values too large to carry
// decimals at that position are already as rounded as a double can be.
double RoundTo(double x, int64_t m) {
  constexpr double exact = 4503599627370496.0;  // 2^52: every double beyond is an integer
  if (!std::isfinite(x)) return x;
  if (m == 0) {
    if (std::fabs(x) >= exact) return x;
    return static_cast<double>(RoundHalfUp(x));
  }
  if (m > 0) {
    if (m > 400) return x;
    double p = std::pow(10.0, static_cast<double>(m));
    double v = x * p;
    if (!std::isfinite(v) || std::fabs(v) >= exact) return x;
    return static_cast<double>(RoundHalfUp(v)) / p;
  }
  if (m < -400) return 0;
  double p = std::pow(10.0, static_cast<double>(-m));  // divide rather than multiply by 10^m
  if (!std::isfinite(p)) return 0;
  double v = x / p;
  if (std::fabs(v) >= exact) return x;
  return static_cast<double>(RoundHalfUp(v)) * p;
}

void FnRound(TInterpreter& in, void*, int n) {
  double digits = n >= 2 ? in.Stack.Pop() : 0.0;
  double x = in.Stack.Pop();
  // The digit count itself rounds half to even.
  double m = std::nearbyint(digits);
  int64_t mi;
  if (!TruncInt64(m, mi)) return in.Stack.Push(NaN);
  in.Stack.Push(RoundTo(x, mi));
}

void FnNot(TInterpreter& in, void*, int) { Unary(in, [](double a) { return Bool(!IsTrue(a)); }); }

// bitnot(x; n): the complement of trunc(x) in the lowest n bits, n limited to 1..32.
void FnBitNot(TInterpreter& in, void*, int) {
  Binary(in, [](double x, double n) {
    int64_t v, bits;
    if (!TruncInt64(x, v) || !TruncInt64(n, bits)) return NaN;
    if (bits < 1) bits = 1;
    if (bits > 32) bits = 32;
    uint64_t mask = (uint64_t{1} << bits) - 1;
    return static_cast<double>(mask & ~static_cast<uint64_t>(v));
  });
}

}  // namespace

// Operators.

void OpEqual(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(l == r); });
}
void OpNotEqual(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(!(l == r)); });
}
void OpLessEqual(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(l <= r); });
}
void OpLess(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(l < r); });
}
void OpGreaterEqual(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(l >= r); });
}
void OpGreater(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(l > r); });
}
void OpAdd(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return l + r; });
}
void OpSubtract(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return l - r; });
}
void OpMultiply(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return l * r; });
}
void OpDivide(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) {
    if (r == 0) {
      ReportDivideByZero();
      return NaN;
    }
    return l / r;
  });
}
// pow gives NaN for a negative base with a non-integer exponent and +/-inf on overflow.
void OpPower(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return std::pow(l, r); });
}
void OpMod(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) {
    int64_t a, b;
    if (!TruncInt64(l, a) || !TruncInt64(r, b)) return NaN;
    if (std::fabs(r) < 1e-10 || b == 0) {
      ReportDivideByZero();
      return NaN;
    }
    if (b == -1) return 0.0;  // INT64_MIN % -1 would overflow
    return static_cast<double>(a % b);
  });
}
void OpAnd(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(IsTrue(l) && IsTrue(r)); });
}
void OpOr(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(IsTrue(l) || IsTrue(r)); });
}
void OpXor(TInterpreter& in, void*, int) {
  Binary(in, [](double l, double r) { return Bool(IsTrue(l) != IsTrue(r)); });
}
void OpBitAnd(TInterpreter& in, void*, int) {
  BitOp(in, [](int64_t a, int64_t b) { return a & b; });
}
void OpBitOr(TInterpreter& in, void*, int) {
  BitOp(in, [](int64_t a, int64_t b) { return a | b; });
}
void OpBitXor(TInterpreter& in, void*, int) {
  BitOp(in, [](int64_t a, int64_t b) { return a ^ b; });
}

// Definitions.

TFunctionDefins::TFunctionDefins(std::string_view name, TEvalProc proc, bool varArgs,
                                 int minArgs, int maxArgs)
    : Proc(proc),
      Name(name.substr(0, MaxFunctionNameLength)),
      VarArgs(varArgs),
      MinArgs(minArgs),
      MaxArgs(maxArgs) {}

bool TFunctionDefins::AcceptsArgCount(int n) const {
  if (!VarArgs) return n == MinArgs;
  return n >= MinArgs && (MaxArgs == 0 || n <= MaxArgs);
}

bool TFunctionTable::Add(std::string_view name, TEvalProc proc, bool varArgs, int minArgs,
                         int maxArgs) {
  if (m_count >= Capacity) {
    std::fputs("Internal Error: Functions-Array too small\n", stderr);
    CALC_TRACE("Internal Error: Functions-Array too small");
    return false;
  }
  m_items[m_count++] = TFunctionDefins(name, proc, varArgs, minArgs, maxArgs);
  return true;
}

void FillBuiltinFunctions(TFunctionTable& t) {
  // The lexer takes the first name that matches, so the order matters ("datetime" before
  // "date").
  t.Add("min", FnMin, true, 1);
  t.Add("max", FnMax, true, 1);
  t.Add("pi", FnPi, false, 0);
  t.Add("sheet", FnSheet, false, 1);
  t.Add("if", FnIf, true, 2, 3);
  t.Add("sin", FnSin, false, 1);
  t.Add("cos", FnCos, false, 1);
  t.Add("tan", FnTan, false, 1);
  t.Add("arcsin", FnArcSin, false, 1);
  t.Add("arccos", FnArcCos, false, 1);
  t.Add("arctan", FnArcTan, false, 1);
  t.Add("deg", FnDeg, false, 1);
  t.Add("rad", FnRad, false, 1);
  t.Add("sqrt", FnSqrt, false, 1);
  t.Add("nroot", FnNRoot, false, 2);
  t.Add("eule", FnEule, false, 0);
  t.Add("log", FnLog, false, 1);
  t.Add("ln", FnLn, false, 1);
  t.Add("abs", FnAbs, false, 1);
  t.Add("datetime", FnDateTime, false, 0);
  t.Add("date", FnDate, false, 0);
  t.Add("time", FnTime, false, 0);
  t.Add("null", FnNull, true, 1);
  t.Add("ans", FnAns, false, 0);
  t.Add("round", FnRound, true, 1, 2);
  t.Add("not", FnNot, false, 1);
  t.Add("bitnot", FnBitNot, false, 2);
  t.Add("int8", IntConv<int8_t>, false, 1);
  t.Add("int16", IntConv<int16_t>, false, 1);
  t.Add("int32", IntConv<int32_t>, false, 1);
  t.Add("uint8", IntConv<uint8_t>, false, 1);
  t.Add("uint16", IntConv<uint16_t>, false, 1);
  t.Add("uint32", IntConv<uint32_t>, false, 1);
}
