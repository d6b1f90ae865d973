#pragma once

#include <QString>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "uQCustomPlot.h"

// The marks of one chart axis: evenly spaced values on a grid anchored at the source range's
// low end, with a step that keeps about `Intervals` marks in view however far the user zooms.
// The step grows or shrinks from the base step (range / Intervals) by factors of 1, 2, 5 and
// 10 (StepMode 0) or by powers of two (any other StepMode).
//
// It holds no data points. Main thread only (it is called while the axis is drawn).
class TFixedIntervalChartSource : public QCPAxisTicker {
 public:
  struct TMarks {
    double Step = 0;       // distance between two marks
    double StepRatio = 1;  // base step / Step: above 1 when zoomed in
    std::vector<double> Values;
  };

  // Receives (base step / step, value) and returns the mark's text.
  using TMarkTextHandler = std::function<QString(double stepRatio, double value)>;

  int StepMode = 0;
  int Intervals = 5;  // values below 1 count as 1
  double RangeLow = 0;
  double RangeHigh = 5;
  TMarkTextHandler OnMarkText;  // empty: the axis's own number format

  TFixedIntervalChartSource() = default;

  void SetRange(double low, double high) {
    RangeLow = low;
    RangeHigh = high;
  }

  // The marks for the visible range lo .. hi. Empty unless lo < hi, the source range is
  // positive and all four ends are finite. The first mark may lie a little below lo.
  static TMarks ComputeMarks(double lo, double hi, double rangeLow, double rangeHigh, int intervals,
                             int stepMode);
  TMarks Marks(double lo, double hi) const {
    return ComputeMarks(lo, hi, RangeLow, RangeHigh, Intervals, StepMode);
  }

  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                QVector<double>& ticks, QVector<double>* subTicks,
                QVector<QString>* tickLabels) override;
};

// The chart's mark text: the value in the general float form cut (not rounded) to
// `decimals` digits after the mark, padded with zeros when `fixed`. Zoomed in (step ratio
// above 1) the marks get as many more decimals as the ratio has integer digits.
std::string ChartMarkText(double value, double stepRatio, int decimals, bool fixed);

// The time axis in time-and-date mode: keys are seconds since the epoch (local time), and
// the text format follows the step between two marks.
class TDateTimeChartSource : public QCPAxisTickerDateTime {
 public:
  enum TStepSize { ssMilliseconds, ssSeconds, ssMinutes, ssHours, ssDays, ssMonths, ssYears };
  static constexpr int StepSizeCount = 7;

  TDateTimeChartSource();

  // The untranslated texts, one per TStepSize, in QDateTime::toString form.
  static const std::array<const char*, StepSizeCount>& DefaultStepFormatKeys();
  // Takes the translated formats again (after a language switch).
  void UpdateStepFormats();
  const QString& StepFormat(TStepSize size) const { return m_formats[size]; }

  // The size class of a step given in seconds.
  static TStepSize StepSizeOf(double stepSeconds);

 protected:
  // Also picks the text format for the step it returns.
  double getTickStep(const QCPRange& range) override;

 private:
  std::array<QString, StepSizeCount> m_formats;
};
