/*
 * Works out evenly spaced axis marks for a visible range and, for time axes, the text format that
 * suits the step. A drawing pass enters at generate(), which gets its marks from ComputeMarks()
 * through Marks(), drops those outside the view and labels the rest through OnMarkText or the
 * ticker's own number format. The step ratio found with the marks goes to OnMarkText, and
 * ChartMarkText() turns such a ratio into extra decimals. The time ticker sets its format inside
 * getTickStep(), so that call has to come before the labels are made.
 */
#include "uFixedIntervalChartSource.h"

#include <QCoreApplication>

#include <cmath>

#include "uValueText.h"

namespace {

constexpr int kMaxRounds = 1000;
constexpr double kMaxMarks = 1000;

// To 12 decimal places, so that sums of steps print as the grid values they stand for.
double RoundMark(double v) {
  const double scaled = v * 1e12;
  // Reached from a magnitude of 9000 up: the scaled value then nears 2^53, where a double has no
  // fraction bits left to round.
  if (!std::isfinite(scaled) || std::abs(scaled) >= 9e15) return v;  // no digits to drop
  return std::round(scaled) / 1e12;
}

}  // namespace

TFixedIntervalChartSource::TMarks TFixedIntervalChartSource::ComputeMarks(
    double lo, double hi, double rangeLow, double rangeHigh, int intervals, int stepMode) {
  TMarks m;
  const double r = rangeHigh - rangeLow;
  // The comparisons are negated so that NaN fails them too. The early result has Step 0 and no
  // values.
  if (!(lo < hi) || !(r > 0) || !std::isfinite(hi - lo) || !std::isfinite(r)) return m;
  if (intervals < 1) intervals = 1;

  double ratio = (hi - lo) / r;
  const double base = r / intervals;
  double step = base;
  int rounds = 0;
  if (ratio >= 1) {
    // Zooming out. With base step 1 and ratio 10, 10 / 10 is below 1.3 but 10 / 5 is not, so the
    // step grows by 5, then by 2, and ends at 10 with ratio 1.
    while (ratio >= 1.3 && rounds++ < kMaxRounds) {
      double f = 2;
      if (stepMode == 0) f = ratio / 10 >= 1.3 ? 10 : ratio / 5 >= 1.3 ? 5 : 2;
      ratio /= f;
      step *= f;
    }
  } else {
    // Zooming in mirrors this: ratio 0.1 is multiplied by 5, then by 2, so a base step of 1
    // becomes 0.1 and StepRatio 10.
    while (ratio <= 0.7 && rounds++ < kMaxRounds) {
      double f = 2;
      if (stepMode == 0) f = ratio * 10 <= 0.7 ? 10 : ratio * 5 <= 0.7 ? 5 : 2;
      ratio *= f;
      step /= f;
    }
  }
  if (!(step > 0) || !std::isfinite(step)) return m;
  m.Step = step;
  m.StepRatio = base / step;

  // Snaps lo to the nearest grid line counted from rangeLow, so panning at one step width keeps
  // the marks on the same values.
  double first = std::round((lo - rangeLow) / step) * step + rangeLow;
  if (std::abs(first) < 1e-12) first = 0;
  // Rounding can count one mark too many: first 0, step 1 and hi 5.6 give 7, and the loop breaks
  // before adding 6.
  double n = std::round((hi - first) / step) + 1;
  if (!(n <= kMaxMarks)) n = 1;  // also NaN
  // The sum of steps may land a rounding error beyond hi although it stands for hi itself.
  const double slack = step * 1e-9;
  for (int k = 0; k < static_cast<int>(n); ++k) {
    // Multiplying by k, rather than adding step each time, keeps rounding errors from piling up.
    const double v = RoundMark(first + k * step);
    if (v > hi + slack) break;
    m.Values.push_back(v);
  }
  return m;
}

// Replaces the base ticker's whole pass. Sub-ticks always come out empty, and a null subTicks or
// tickLabels is skipped.
void TFixedIntervalChartSource::generate(const QCPRange& range, const QLocale& locale,
                                         QChar formatChar, int precision, QVector<double>& ticks,
                                         QVector<double>* subTicks, QVector<QString>* tickLabels) {
  const TMarks m = Marks(range.lower, range.upper);
  ticks.clear();
  // The grid's first mark may fall just outside the view; a mark drawn beside the axis
  // would be misleading.
  const double slack = m.Step * 1e-9;
  for (double v : m.Values)
    if (v >= range.lower - slack && v <= range.upper + slack) ticks.append(v);
  if (subTicks) subTicks->clear();
  if (!tickLabels) return;
  tickLabels->clear();
  tickLabels->reserve(ticks.size());
  for (double v : ticks)
    tickLabels->append(OnMarkText ? OnMarkText(m.StepRatio, v)
                                  : getTickLabel(v, locale, formatChar, precision));
}

std::string ChartMarkText(double value, double stepRatio, int decimals, bool fixed) {
  const int magnitude = DecimalMagnitude(stepRatio);
  // Only a positive magnitude counts, so zooming out never takes decimals away.
  const int d = magnitude > 0 ? decimals + magnitude : decimals;
  return FormatDecimals(FloatToText(value), d, fixed);
}

// ---------------------------------------------------------------------------------------------

namespace {

// QDateTime::toString forms: milliseconds, seconds, minutes, hours, days and weeks,
// months, years.
const std::array<const char*, TDateTimeChartSource::StepSizeCount> kStepFormats = {
    QT_TRANSLATE_NOOP("TMXTimeChart", "s.zzz"),  QT_TRANSLATE_NOOP("TMXTimeChart", "mm.ss"),
    QT_TRANSLATE_NOOP("TMXTimeChart", "hh:mm"),  QT_TRANSLATE_NOOP("TMXTimeChart", "dd. hh:00"),
    QT_TRANSLATE_NOOP("TMXTimeChart", "dd.MM."), QT_TRANSLATE_NOOP("TMXTimeChart", "MM.yyyy"),
    QT_TRANSLATE_NOOP("TMXTimeChart", "yyyy"),
};

}  // namespace

TDateTimeChartSource::TDateTimeChartSource() {
  UpdateStepFormats();
}

const std::array<const char*, TDateTimeChartSource::StepSizeCount>&
TDateTimeChartSource::DefaultStepFormatKeys() {
  return kStepFormats;
}

// The context string must match the one in the QT_TRANSLATE_NOOP marks, and kStepFormats must keep
// the order of TStepSize, because the index links the two.
void TDateTimeChartSource::UpdateStepFormats() {
  for (int i = 0; i < StepSizeCount; ++i)
    m_formats[i] = QCoreApplication::translate("TMXTimeChart", kStepFormats[i]);
}

// Each limit belongs to the larger class: 60 s is already minutes. The month limit is 28 days, the
// shortest month, while a week of 604800 s stays with days.
TDateTimeChartSource::TStepSize TDateTimeChartSource::StepSizeOf(double s) {
  if (s < 1) return ssMilliseconds;
  if (s < 60) return ssSeconds;
  if (s < 3600) return ssMinutes;
  if (s < 86400) return ssHours;
  if (s < 28 * 86400.0) return ssDays;
  if (s < 365 * 86400.0) return ssMonths;
  return ssYears;
}

double TDateTimeChartSource::getTickStep(const QCPRange& range) {
  const double step = QCPAxisTickerDateTime::getTickStep(range);
  // The base class formats its labels with mDateTimeFormat, so it must be set here, once the step
  // is known.
  mDateTimeFormat = m_formats[StepSizeOf(step)];
  return step;
}
