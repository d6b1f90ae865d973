/*
 * Does the arithmetic behind gauges and lamps: picking an index for a value, converting between
 * values and scale fractions, blending packed colours, placing ticks and judging the compile
 * state. The functions keep no state and can be called in any order. QuantiseFraction() and
 * LedBarValue() both round through RoundHalfEven(), while the colour functions truncate each
 * channel.
 */
#include "uGaugeRules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "uValueText.h"

// With n = 3, 1.2 gives 2, while 1.0000005 still gives 1 because the tolerance absorbs the excess.
int ColorIndexOf(double v, int n) {
  if (std::isnan(v)) return 0;
  for (int k = 0; k < n; ++k)
    if (v - 0.000001 < k) return k;
  return n;
}

double ScaleFraction(double x, double lo, double hi) {
  if (std::isnan(x) || !std::isfinite(lo) || !std::isfinite(hi) || lo == hi) return 0;
  // Halved, a span between two finite ends cannot overflow.
  const double h = 0.5;
  // The span is negative on a reversed scale. For lo 10 and hi 0, +inf therefore gives fraction 0,
  // which is the end at 10.
  const double span = hi * h - lo * h;
  double f;
  if (std::isinf(x))
    f = (x > 0) == (span > 0) ? 1 : 0;
  else
    f = (x * h - lo * h) / span;
  // Halving the smallest subnormal span yields 0, and 0 / 0 is NaN, which std::clamp would pass
  // on.
  if (std::isnan(f)) return 0;
  return std::clamp(f, 0.0, 1.0);
}

double ScaleValue(double f, double lo, double hi) {
  // For ends -1e308 and 1e308 the difference overflows; at f = 0.5 the weighted sum still gives 0.
  const double v = lo + (hi - lo) * f;
  return std::isfinite(v) ? v : lo * (1 - f) + hi * f;  // a span too large for a double
}

double QuantiseFraction(double f, int steps) {
  if (std::isnan(f)) f = 0;
  f = std::clamp(f, 0.0, 1.0);
  if (steps <= 0) return f;
  // With 4 steps, 0.3 becomes 1.2, then 1, then 0.25. A tie goes to the even position: 0.625
  // becomes 2.5, then 2, then 0.5.
  return static_cast<double>(RoundHalfEven(steps * f)) / steps;
}

int64_t RoundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  // The largest int64_t has no exact double, so the test is against 2^63 itself. Casting a value
  // outside the range would be undefined behaviour.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v < -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::nearbyint(v));  // default rounding mode: halves to even
}

namespace {
int channel(int32_t c, int shift) {
  return (static_cast<uint32_t>(c) >> shift) & 0xFF;
}
}  // namespace

int32_t MixColor(int32_t c1, int32_t c2, double t) {
  if (std::isnan(t)) t = 0;
  t = std::clamp(t, 0.0, 1.0);
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    // t is the share of c1: channels 200 and 100 at t = 0.25 give 50 + 75 = 125. The top byte is
    // not visited and stays 0.
    const int v = static_cast<int>(channel(c1, shift) * t + channel(c2, shift) * (1 - t));
    out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
  }
  return static_cast<int32_t>(out);
}

int32_t DarkenColor(int32_t c, double f) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int v = static_cast<int>(channel(c, shift) * f);
    out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
  }
  return static_cast<int32_t>(out);
}

uint32_t LedBarValue(double v) {
  int64_t n = RoundHalfEven(v);
  if (n < 0) n = 0;
  // Keeps the low 32 bits, so 2^32 + 5 shows as 5.
  return static_cast<uint32_t>(static_cast<uint64_t>(n) & 0xFFFFFFFFu);
}

TScaleTicks ScaleTicks(int length, int divisions, int subDivisions) {
  TScaleTicks t;
  t.Low = length / 8;
  t.High = static_cast<int>(static_cast<int64_t>(length) * 7 / 8);
  const int d = t.High - t.Low;
  int div = std::max(divisions, 1);
  // The inner max keeps div at 1 or more even when the scale has no length, so the divisions below
  // never divide by zero.
  div = std::min(div, std::max(d, 1));
  int sub = std::max(subDivisions, 1);
  const int perMain = d / div;
  sub = std::min(sub, std::max(perMain, 1));
  t.Main.reserve(static_cast<size_t>(div) + 1);
  for (int i = 0; i < div; ++i) {
    // Multiplying before dividing spreads the remainder. Length 200 with 4 divisions runs from 25
    // to 175, with main ticks at 25, 62, 100, 137 and 175.
    const int x = t.Low + static_cast<int>(static_cast<int64_t>(d) * i / div);
    t.Main.push_back(x);
    for (int j = 1; j < sub; ++j)
      t.Sub.push_back(x + static_cast<int>((static_cast<int64_t>(d) * j / div) / sub));
  }
  t.Main.push_back(t.High);
  return t;
}

std::string ScaleLabelText(double v, int decimals, bool fixed) {
  return FormatDecimals(FloatToText(v), decimals, fixed);
}

int32_t CompileStateColor(TCompileState s) {
  switch (s) {
    case TCompileState::Valid:
      return 0x0085C47D;
    case TCompileState::Invalid:
      return 0x002222BD;
    case TCompileState::Idle:
      break;
  }
  return 0x00C0C0C0;
}

TCompileState CompileStateOf(bool idle, bool valid) {
  if (idle) return TCompileState::Idle;
  return valid ? TCompileState::Valid : TCompileState::Invalid;
}

TCompileState InOutCompileState(bool disabled, TGaugeMode mode, bool inValid, bool inEmpty,
                                bool outValid, bool outEmpty) {
  switch (mode) {
    case TGaugeMode::In:
      // An empty input that counts as valid is not idle here, whereas an empty output always is in
      // Out mode.
      return CompileStateOf(disabled || (!inValid && inEmpty), inValid);
    case TGaugeMode::Out:
      return CompileStateOf(disabled || outEmpty, outValid);
    case TGaugeMode::InOut:
      break;
  }
  // One empty line does not spoil the result: an empty input with a valid output is Valid, and
  // with a filled but invalid output Invalid.
  return CompileStateOf(disabled || (inEmpty && outEmpty),
                        (inValid || inEmpty) && (outValid || outEmpty));
}
