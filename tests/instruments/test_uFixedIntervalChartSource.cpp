/*
 * Checks the chart axis tick sources: where marks fall, how far apart they stand and what text
 * they carry. The fixed-interval source is tested in layers: ComputeMarks alone through a table,
 * then generate, which passes the marks in view on to the axis with their labels, then
 * ChartMarkText, which formats a single value. The date-time source is tested by the unit it picks
 * for a step and by the label format that results.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <vector>

#include "uFixedIntervalChartSource.h"

namespace {

// StepRatio is the unzoomed step divided by Step. Range 0..10 in 5 intervals gives 2; a view of
// 0..20 widens the step to 4, so the ratio is 2 / 4 = 0.5.
struct TMarkCase {
  const char* Why;
  double Lo, Hi;  // visible range
  double RangeLow, RangeHigh;
  // Mode 0 scales the step by factors of 2 and 5, mode 1 by powers of two: at zoom x10 the step 2
  // becomes 2 / 8 = 0.25.
  int Intervals, Mode;
  double Step, StepRatio;
  // The first mark is the grid point nearest Lo, so it may lie outside the view: on a grid of 5
  // from -10, Lo = -8 is 0.4 steps along and rounds back to -10.
  std::vector<double> Marks;
};

TEST(FixedIntervalChartSource, MarksForRangesAndZoom) {
  const TMarkCase cases[] = {
      {"view = range", 0, 10, 0, 10, 5, 0, 2, 1, {0, 2, 4, 6, 8, 10}},
      {"zoomed out x2", 0, 20, 0, 10, 5, 0, 4, 0.5, {0, 4, 8, 12, 16, 20}},
      {"zoomed out x10: 5 then 2", 0, 100, 0, 10, 5, 0, 20, 0.1, {0, 20, 40, 60, 80, 100}},
      {"zoomed in x10: 5 then 2", 0, 1, 0, 10, 5, 0, 0.2, 10, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {"zoomed in a little: 2", 3, 9, 0, 10, 5, 0, 1, 2, {3, 4, 5, 6, 7, 8, 9}},
      {"fine steps stay on the decimal grid",
       0.1,
       0.3,
       0,
       1,
       10,
       0,
       0.025,
       4,
       {0.1, 0.125, 0.15, 0.175, 0.2, 0.225, 0.25, 0.275, 0.3}},
      {"powers of two", 0, 100, 0, 10, 5, 1, 16, 0.125, {0, 16, 32, 48, 64, 80, 96}},
      {"powers of two, zoomed in", 0, 1, 0, 10, 5, 1, 0.25, 8, {0, 0.25, 0.5, 0.75, 1}},
      {"grid anchored at the range's low end", 0, 10, 1, 11, 5, 0, 2, 1, {-1, 1, 3, 5, 7, 9}},
      {"off-grid view: first mark rounds", 0.9, 5, 0, 10, 5, 0, 1, 2, {1, 2, 3, 4, 5}},
      {"negative range", -8, 8, -10, 10, 4, 0, 5, 1, {-10, -5, 0, 5}},
      {"ratio 0.7 counts as zoomed in", -7, 7, -10, 10, 4, 0, 2.5, 2, {-7.5, -5, -2.5, 0, 2.5, 5}},
      {"count 0 counts as 1", 0, 10, 0, 10, 0, 0, 10, 1, {0, 10}},
      {"more than 1000 marks: one", 0, 5000, 0, 5000, 5000, 0, 1, 1, {0}},
      {"empty view", 5, 5, 0, 10, 5, 0, 0, 1, {}},
      {"reversed view", 6, 5, 0, 10, 5, 0, 0, 1, {}},
      {"empty source range", 0, 10, 3, 3, 5, 0, 0, 1, {}},
      {"NaN view", NAN, 10, 0, 10, 5, 0, 0, 1, {}},
      {"infinite view", 0, INFINITY, 0, 10, 5, 0, 0, 1, {}},
      {"huge view", -1e308, 1e308, 0, 10, 5, 0, 0, 1, {}},
  };
  for (const auto& c : cases) {
    const auto m = TFixedIntervalChartSource::ComputeMarks(c.Lo, c.Hi, c.RangeLow, c.RangeHigh,
                                                           c.Intervals, c.Mode);
    // Unusable ranges expect step 0 with ratio 1 and no marks.
    EXPECT_DOUBLE_EQ(m.Step, c.Step) << c.Why;
    EXPECT_DOUBLE_EQ(m.StepRatio, c.StepRatio) << c.Why;
    EXPECT_EQ(m.Values, c.Marks) << c.Why;  // exact: rounded to 12 places
  }
}

TEST(FixedIntervalChartSource, GenerateKeepsMarksInViewAndUsesTheHandler) {
  TFixedIntervalChartSource src;
  src.SetRange(0, 10);
  src.Intervals = 5;
  // Filled beforehand, so the isEmpty check proves that generate clears the sub ticks.
  QVector<double> ticks, sub{1, 2};
  QVector<QString> labels;
  // Without a handler the axis's own format.
  src.generate(QCPRange(0.9, 5), QLocale::c(), QLatin1Char('g'), 6, ticks, &sub, &labels);
  EXPECT_EQ(ticks, (QVector<double>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(sub.isEmpty());
  EXPECT_EQ(labels.first(), QStringLiteral("1"));
  // The first grid mark 0 lies left of the view and is left out.
  src.OnMarkText = [](double ratio, double v) {
    // Joining both arguments shows their order: ratio first, then value.
    return QString::number(ratio) + QLatin1Char('|') + QString::number(v);
  };
  // The vectors still hold the first call's results, so this also proves they are replaced, not
  // appended to. Sub ticks may be null.
  src.generate(QCPRange(0.4, 10), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
  EXPECT_EQ(ticks, (QVector<double>{2, 4, 6, 8, 10}));
  EXPECT_EQ(labels.first(), QStringLiteral("1|2"));
}

// Zooming in adds decimals to the set count: ratio 200 adds three to 1, and 1.23456 is cut to
// 1.2345, where rounding would give 1.2346.
TEST(FixedIntervalChartSource, ChartMarkText) {
  const struct {
    double Value, Ratio;
    int Decimals;
    bool Fixed;
    const char* Text;
  } cases[] = {
      {1.23456, 1, 2, false, "1.23"},  // cut, not rounded
      {1.999, 1, 2, false, "1.99"},
      {1.5, 1, 3, true, "1.500"},  // padded
      {1.5, 1, 0, false, "1"},
      {1.23456, 10, 1, false, "1.23"},  // zoomed in x10: one more decimal
      {1.23456, 200, 1, false, "1.2345"},
      {1.23456, 0.1, 1, false, "1.2"},  // zoomed out: as set
      {0.1, 1, 20, false, "0.1"},       // the default: general form
      {-2.5, 1, 20, true, "-2.50000000000000000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChartMarkText(c.Value, c.Ratio, c.Decimals, c.Fixed), c.Text)
        << c.Value << " ratio " << c.Ratio;
}

TEST(DateTimeChartSource, FormatFollowsTheStep) {
  const struct {
    // In seconds. A unit starts at its exact length: 59 is still seconds, 60 already minutes.
    double Step;
    TDateTimeChartSource::TStepSize Size;
  } cases[] = {
      {0.05, TDateTimeChartSource::ssMilliseconds}, {1, TDateTimeChartSource::ssSeconds},
      {59, TDateTimeChartSource::ssSeconds},        {60, TDateTimeChartSource::ssMinutes},
      {3600, TDateTimeChartSource::ssHours},        {86400, TDateTimeChartSource::ssDays},
      {7 * 86400, TDateTimeChartSource::ssDays},    {30 * 86400, TDateTimeChartSource::ssMonths},
      {400 * 86400, TDateTimeChartSource::ssYears},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateTimeChartSource::StepSizeOf(c.Step), c.Size) << c.Step;

  TDateTimeChartSource src;
  EXPECT_EQ(src.StepFormat(TDateTimeChartSource::ssMinutes), QStringLiteral("hh:mm"));
  const QDateTime start(QDate(2024, 3, 1), QTime(10, 0, 0));
  // Keys count seconds, so key + 10 is ten seconds later.
  const double key = QCPAxisTickerDateTime::dateTimeToKey(start);
  QVector<double> ticks;
  QVector<QString> labels;
  // Ten seconds in view: second steps, minutes and seconds on the marks.
  src.generate(QCPRange(key, key + 10), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
  // Stops here when empty, since first() needs an element.
  ASSERT_FALSE(ticks.isEmpty());
  // The expected text is built from the tick itself, because the ticker chooses where the first
  // one falls.
  EXPECT_EQ(labels.first(),
            QCPAxisTickerDateTime::keyToDateTime(ticks.first()).toString(QStringLiteral("mm.ss")));
  // Two days in view: day and month.
  src.generate(QCPRange(key, key + 2 * 86400), QLocale::c(), QLatin1Char('g'), 6, ticks, nullptr,
               &labels);
  EXPECT_EQ(
      labels.first(),
      QCPAxisTickerDateTime::keyToDateTime(ticks.first()).toString(QStringLiteral("dd. hh:00")));
}

}  // namespace
