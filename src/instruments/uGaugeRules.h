#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pure rules the gauges, lamps and pictures share: which colour or picture a value selects,
// how values map onto a scale, colour mixing. No widgets; any thread.

// The lamp and picture rule: the smallest k in 0..n-1 with v - 0.000001 < k, else n. So
// values between two indices round up, negative values give 0, values above the range n.
// NaN gives 0 (off, or the hidden picture): an undefined result must not light a lamp.
int ColorIndexOf(double v, int n);

// Where x lies between lo and hi as a fraction, clamped into 0..1. NaN, a zero span and a
// span that is not finite give 0 (the low end); ±inf go to the nearest end.
double ScaleFraction(double x, double lo, double hi);
// lo + (hi - lo) * f.
double ScaleValue(double f, double lo, double hi);
// Clamps f into 0..1 and rounds it to one of steps + 1 positions; steps <= 0: no steps.
double QuantiseFraction(double f, int steps);

// Round to nearest with halves to even; NaN gives 0, beyond the range saturates.
int64_t RoundHalfEven(double v);

// Per channel of $00BBGGRR: truncate(c1 * t + c2 * (1 - t)), t clamped into 0..1.
int32_t MixColor(int32_t c1, int32_t c2, double t);
// Each channel multiplied by f (0 <= f < 1) and truncated.
int32_t DarkenColor(int32_t c, double f);

// The LED bar's number: v rounded (halves to even); negative becomes 0; the low 32 bits.
uint32_t LedBarValue(double v);

// The ticks of a scale of `length` pixels (the scale axis): the ends at length / 8 and
// length * 7 / 8, then `divisions` main intervals of `subDivisions` sub-intervals each.
// Divisions below 1 count as 1 and are capped so that ticks stay at least 1 pixel apart.
struct TScaleTicks {
  int Low = 0, High = 0;
  std::vector<int> Main;  // positions along the axis, Main.front() == Low, back() == High
  std::vector<int> Sub;
};
TScaleTicks ScaleTicks(int length, int divisions, int subDivisions);

// The scale labels along an axis of span pixels starting at x0 (horizontal) or growing
// upwards (vertical, where the caller mirrors): which of the divisions + 1 labels show,
// where, and their texts. `width` gives the extent of a text along the axis.
struct TScaleLabel {
  std::string Text;
  int Pos = 0;  // centre along the axis
  bool Visible = false;
};
template <class W>
std::vector<TScaleLabel> PlaceScaleLabels(int x0, int span, int divisions, double lo, double hi,
                                          int decimals, bool fixed, bool vertical, W width);
std::string ScaleLabelText(double v, int decimals, bool fixed);

template <class W>
std::vector<TScaleLabel> PlaceScaleLabels(int x0, int span, int divisions, double lo, double hi,
                                          int decimals, bool fixed, bool vertical, W width) {
  divisions = divisions < 1 ? 1 : divisions;
  std::vector<TScaleLabel> out(static_cast<size_t>(divisions) + 1);
  const double step = (hi - lo) / divisions;
  double v = lo;
  out[0].Text = ScaleLabelText(v, decimals, fixed);
  out[0].Pos = x0;
  out[0].Visible = true;
  int lastPos = x0, lastW = width(out[0].Text), last = 0;
  for (int i = 1; i <= divisions; ++i) {
    v = (i == divisions) ? hi : v + step;
    TScaleLabel& l = out[static_cast<size_t>(i)];
    l.Text = ScaleLabelText(v, decimals, fixed);
    l.Pos = x0 + static_cast<int>(static_cast<int64_t>(i) * span / divisions);
    const int w = width(l.Text);
    const int gap = l.Pos > lastPos ? l.Pos - lastPos : lastPos - l.Pos;
    const bool fits = vertical ? w < gap : (lastW + w + 10) / 2 < gap;
    if (fits) {
      l.Visible = true;
      lastPos = l.Pos;
      lastW = w;
      last = i;
    } else if (i == divisions && last != 0) {
      // The end value is always labelled: it takes the place of the last one shown.
      out[static_cast<size_t>(last)].Visible = false;
      l.Visible = true;
    }
  }
  return out;
}

// What a gauge does with its lines; the project file stores the number.
enum class TGaugeMode { In = 0, Out = 1, InOut = 2 };

// What the compile-status frame shows: nothing to compile (an instrument switched off or with
// no formula), every formula compiled, or one that does not.
enum class TCompileState { Idle, Valid, Invalid };
// Its frame colour ($00BBGGRR): silver, green, red.
int32_t CompileStateColor(TCompileState s);
// Idle when `idle`, else valid or not.
TCompileState CompileStateOf(bool idle, bool valid);
// For an instrument with an input and an output line, by which lines its mode uses.
TCompileState InOutCompileState(bool disabled, TGaugeMode mode, bool inValid, bool inEmpty,
                                bool outValid, bool outEmpty);
