#include "UFunctions.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "UInterpreter.h"
#include "uInternalError.h"
#include "uValueText.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Pi = 3.141592653589793;
constexpr double Euler = 2.718281828459045;

using calckernel::B;

// Pops right then left, pushes K(left, right).
template <TKernel2 K>
void CallBinary(TInterpreter& in, void*, int) {
  double r = in.Stack.Pop();
  double l = in.Stack.Pop();
  in.Stack.Push(K(l, r));
}

template <TKernel1 K>
void CallUnary(TInterpreter& in, void*, int) {
  in.Stack.Push(K(in.Stack.Pop()));
}

template <class F>
double BitOp(double l, double r, F f) {
  int64_t a, b;
  if (!TruncInt64(l, a) || !TruncInt64(r, b)) return NaN;
  return static_cast<double>(f(a, b));
}

// Integer conversions keep the lowest bits of trunc(a).
template <class T>
double IntConv(double a) {
  int64_t v;
  if (!TruncInt64(a, v)) return NaN;
  return static_cast<double>(static_cast<T>(v));
}

double KSin(double a) {
  return std::sin(a);
}
double KCos(double a) {
  return std::cos(a);
}
double KTan(double a) {
  return std::tan(a);
}
double KArcSin(double a) {
  return (a >= -1 && a <= 1) ? std::asin(a) : NaN;
}
double KArcCos(double a) {
  return (a >= -1 && a <= 1) ? std::acos(a) : NaN;
}
double KArcTan(double a) {
  return std::atan(a);
}
double KDeg(double a) {
  return a * 180 / Pi;
}
double KRad(double a) {
  return a * Pi / 180;
}
double KSqrt(double a) {
  return a >= 0 ? std::sqrt(a) : NaN;
}
double KLog(double a) {
  return a > 0 ? std::log10(a) : NaN;
}
double KLn(double a) {
  return a > 0 ? std::log(a) : NaN;
}
double KAbs(double a) {
  return std::fabs(a);
}
double KNot(double a) {
  return B(!IsTrue(a));
}

// nroot(n; x) = x^(1/n). A negative radicand and the 0th root are undefined.
double KNRoot(double n, double x) {
  if (!(x >= 0) || n == 0) return NaN;
  return std::pow(x, 1 / n);
}

// bitnot(x; n): the complement of trunc(x) in the lowest n bits, n limited to 1..32.
double KBitNot(double x, double n) {
  int64_t v, bits;
  if (!TruncInt64(x, v) || !TruncInt64(n, bits)) return NaN;
  if (bits < 1) bits = 1;
  if (bits > 32) bits = 32;
  uint64_t mask = (uint64_t{1} << bits) - 1;
  return static_cast<double>(mask & ~static_cast<uint64_t>(v));
}

// The kernels of min, max and if, shared with the interpreter's inline forms.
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

void FnIf(TInterpreter& in, void*, int n) {
  double b = n >= 3 ? in.Stack.Pop() : 0.0;
  double a = in.Stack.Pop();
  double c = in.Stack.Pop();
  in.Stack.Push(IsTrueIf(c) ? a : b);
}

void FnPi(TInterpreter& in, void*, int) {
  in.Stack.Push(Pi);
}
void FnEule(TInterpreter& in, void*, int) {
  in.Stack.Push(Euler);
}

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
void FnDate(TInterpreter& in, void*, int) {
  in.Stack.Push(DateNumber(LocalNow()));
}
void FnTime(TInterpreter& in, void*, int) {
  in.Stack.Push(TimeNumber(LocalNow()));
}

void FnNull(TInterpreter& in, void*, int n) {
  for (int i = 0; i < n; ++i) in.Stack.Pop();
  in.Stack.Push(0);
}

void FnAns(TInterpreter& in, void*, int) {
  in.Stack.Push(in.PreviousValue);
}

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
  int64_t m;
  if (!TruncInt64(std::nearbyint(digits), m)) return in.Stack.Push(NaN);
  in.Stack.Push(RoundTo(x, m));
}

}  // namespace

// Operators.

double calckernel::Power(double l, double r) {
  return std::pow(l, r);
}

double calckernel::Mod(double l, double r) {
  int64_t a, b;
  if (!TruncInt64(l, a) || !TruncInt64(r, b)) return NaN;
  if (std::fabs(r) < 1e-10 || b == 0) {
    CALC_TRACE("Runtime error: Divide by zero");
    return NaN;
  }
  if (b == -1) return 0.0;  // INT64_MIN % -1 would overflow
  return static_cast<double>(a % b);
}

double calckernel::BitAnd(double l, double r) {
  return BitOp(l, r, [](int64_t a, int64_t b) { return a & b; });
}
double calckernel::BitOr(double l, double r) {
  return BitOp(l, r, [](int64_t a, int64_t b) { return a | b; });
}
double calckernel::BitXor(double l, double r) {
  return BitOp(l, r, [](int64_t a, int64_t b) { return a ^ b; });
}

void OpEqual(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Equal>(in, d, n);
}
void OpNotEqual(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::NotEqual>(in, d, n);
}
void OpLessEqual(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::LessEqual>(in, d, n);
}
void OpLess(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Less>(in, d, n);
}
void OpGreaterEqual(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::GreaterEqual>(in, d, n);
}
void OpGreater(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Greater>(in, d, n);
}
void OpAdd(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Add>(in, d, n);
}
void OpSubtract(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Subtract>(in, d, n);
}
void OpMultiply(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Multiply>(in, d, n);
}
void OpDivide(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Divide>(in, d, n);
}
void OpPower(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Power>(in, d, n);
}
void OpMod(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Mod>(in, d, n);
}
void OpAnd(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::And>(in, d, n);
}
void OpOr(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Or>(in, d, n);
}
void OpXor(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::Xor>(in, d, n);
}
void OpBitAnd(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::BitAnd>(in, d, n);
}
void OpBitOr(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::BitOr>(in, d, n);
}
void OpBitXor(TInterpreter& in, void* d, int n) {
  CallBinary<calckernel::BitXor>(in, d, n);
}

// Definitions.

TFunctionDefins::TFunctionDefins(std::string_view name, TEvalProc proc, bool varArgs, int minArgs,
                                 int maxArgs)
    : Proc(proc),
      Name(name.substr(0, MaxFunctionNameLength)),
      VarArgs(varArgs),
      MinArgs(minArgs),
      MaxArgs(maxArgs) {}

bool TFunctionDefins::AcceptsArgCount(int n) const {
  if (!VarArgs) return n == MinArgs;
  return n >= MinArgs && (MaxArgs == 0 || n <= MaxArgs);
}

bool TFunctionTable::Add(const TFunctionDefins& def) {
  if (m_count >= Capacity) {
    TELORIN_INTERNAL_ERROR("Functions-Array too small", return false);
  }
  m_items[m_count++] = def;
  return true;
}

bool TFunctionTable::Add(std::string_view name, TEvalProc proc, bool varArgs, int minArgs,
                         int maxArgs) {
  return Add(TFunctionDefins(name, proc, varArgs, minArgs, maxArgs));
}

namespace {

template <TKernel1 K>
TFunctionDefins Unary(std::string_view name) {
  TFunctionDefins d(name, &CallUnary<K>, false, 1);
  d.Kernel1 = K;
  return d;
}

template <TKernel2 K>
TFunctionDefins Binary(std::string_view name) {
  TFunctionDefins d(name, &CallBinary<K>, false, 2);
  d.Kernel2 = K;
  return d;
}

TFunctionDefins Inline(TFunctionDefins d, TInlineKind kind) {
  d.Inline = kind;
  return d;
}

}  // namespace

void FillBuiltinFunctions(TFunctionTable& t) {
  // The lexer takes the first name that matches, so the order matters ("datetime" before
  // "date").
  t.Add(Inline({"min", FnMin, true, 1}, ikMin));
  t.Add(Inline({"max", FnMax, true, 1}, ikMax));
  t.Add("pi", FnPi, false, 0);
  t.Add("sheet", FnSheet, false, 1);
  t.Add(Inline({"if", FnIf, true, 2, 3}, ikIf));
  t.Add(Unary<KSin>("sin"));
  t.Add(Unary<KCos>("cos"));
  t.Add(Unary<KTan>("tan"));
  t.Add(Unary<KArcSin>("arcsin"));
  t.Add(Unary<KArcCos>("arccos"));
  t.Add(Unary<KArcTan>("arctan"));
  t.Add(Unary<KDeg>("deg"));
  t.Add(Unary<KRad>("rad"));
  t.Add(Unary<KSqrt>("sqrt"));
  t.Add(Binary<KNRoot>("nroot"));
  t.Add("eule", FnEule, false, 0);
  t.Add(Unary<KLog>("log"));
  t.Add(Unary<KLn>("ln"));
  t.Add(Unary<KAbs>("abs"));
  t.Add("datetime", FnDateTime, false, 0);
  t.Add("date", FnDate, false, 0);
  t.Add("time", FnTime, false, 0);
  t.Add("null", FnNull, true, 1);
  t.Add("ans", FnAns, false, 0);
  t.Add("round", FnRound, true, 1, 2);
  t.Add(Unary<KNot>("not"));
  t.Add(Binary<KBitNot>("bitnot"));
  t.Add(Unary<IntConv<int8_t>>("int8"));
  t.Add(Unary<IntConv<int16_t>>("int16"));
  t.Add(Unary<IntConv<int32_t>>("int32"));
  t.Add(Unary<IntConv<uint8_t>>("uint8"));
  t.Add(Unary<IntConv<uint16_t>>("uint16"));
  t.Add(Unary<IntConv<uint32_t>>("uint32"));
}
