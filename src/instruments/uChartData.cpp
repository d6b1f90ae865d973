/*
 * Samples curve values in a timer thread and keeps them as chart points under a time axis that
 * scrolls page by page. Tick puts one row into the buffer; Refresh, in the main thread, drains it
 * into the store, caps the store and scrolls the view. Two times run side by side: a row's key is
 * the timer's run time or the date, while scrolling follows a running time counted in sample
 * periods. m_tickLock ties Start, Stop and SetRunningTime to whole ticks. Curve count and time
 * mode change only while the sampler is stopped.
 */
#include "uChartData.h"

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ULexer.h"
#include "uTerminal.h"
#include "uValueText.h"

double ChartValue(double v) {
  return std::isfinite(v) ? v : std::nan("");
}

// ---------------------------------------------------------------------------------------------
// Scales, view, commands

bool TChartScale::SetMin(double v) {
  if (!std::isfinite(v)) return false;
  double max = Max;
  if (max <= v) max = v + Span;
  // The last test catches a value so large that adding the span is lost in rounding: 1e300 + 10
  // equals 1e300, which would leave an empty scale.
  if (!std::isfinite(max) || !std::isfinite(max - v) || !(max > v)) return false;
  Min = v;
  Max = max;
  Span = Max - Min;
  return true;
}

bool TChartScale::SetMax(double v) {
  if (!std::isfinite(v)) return false;
  double min = Min;
  if (min >= v) min = v - Span;
  if (!std::isfinite(min) || !std::isfinite(v - min) || !(v > min)) return false;
  Min = min;
  Max = v;
  Span = Max - Min;
  return true;
}

void TChartScale::SetMarkCount(double v) {
  const int64_t n = RoundHalfUp(v);
  // The upper limit is applied before the cast, as a larger count would not fit an int.
  MarkCount = n <= 0 ? 1 : n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Adds at most one span per call, so a view that lags further behind catches up over several
// calls. With a view of 0..20 and span 20, t = 20.1 moves it to 20..40. When zoomed, the same t
// only raises PendingShift to 20, and the first call after the zoom is undone applies it.
double TChartView::Scroll(bool userZoomed, double t, double span) {
  double s = 0;
  if (!userZoomed) {
    s = PendingShift;
    PendingShift = 0;
    if (End + s < t) s += span;
  } else {
    if (End + PendingShift < t) PendingShift += span;
  }
  if (s > 0) {
    Start += s;
    End += s;
  }
  return s > 0 ? s : 0;
}

TChartCommand ParseChartCommand(std::string_view text) {
  static const std::pair<std::string_view, TChartCommand> words[] = {
      {"clear", TChartCommand::Clear},       {"reset", TChartCommand::Reset},
      {"xmin", TChartCommand::XMin},         {"xmax", TChartCommand::XMax},
      {"ymin", TChartCommand::YMin},         {"ymax", TChartCommand::YMax},
      {"xspacing", TChartCommand::XSpacing}, {"yspacing", TChartCommand::YSpacing},
  };
  // Only the beginning has to match, so "XMIN=5" is xmin, but a leading blank prevents a match. No
  // word is the beginning of another, so the table's order does not affect the result.
  for (const auto& [word, command] : words) {
    if (text.size() < word.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) same = LowerAscii(text[i]) == word[i];
    if (same) return command;
  }
  return TChartCommand::None;
}

// ---------------------------------------------------------------------------------------------
// Series store

TChartSeriesStore::TChartSeriesStore() {
  // The containers are created once and later changed in place, so graphs that share the pointers
  // keep seeing the current points.
  for (auto& s : m_series) s.reset(new QCPGraphDataContainer);
}

void TChartSeriesStore::SetCurveCount(int n) {
  m_curveCount = std::clamp(n, 1, SeriesCount);
}

void TChartSeriesStore::AddRow(const double* row, int width) {
  // A row may be wider or narrower than the curve count: width 4 holds three values, and with two
  // curves the third is ignored.
  const int n = std::min(m_curveCount, width - 1);
  for (int i = 0; i < n; ++i) m_series[i]->add(QCPGraphData(row[0], ChartValue(row[i + 1])));
}

// One call removes one batch per series: 100001 points become 95001, while 110000 become 105000
// and need another call.
void TChartSeriesStore::Cap() {
  for (auto& s : m_series) {
    const int size = s->size();
    if (size <= MaxPoints) continue;
    // Cheap: the container only moves its start. Keys that repeat across the cut would keep
    // more than they should; then the tail is copied instead.
    s->removeBefore((s->constBegin() + DropPoints)->key);
    if (s->size() == size - DropPoints) continue;
    QVector<QCPGraphData> tail(s->constEnd() - (size - DropPoints), s->constEnd());
    s->set(tail, true);
  }
}

void TChartSeriesStore::Clear() {
  for (auto& s : m_series) s->clear();
}

// ---------------------------------------------------------------------------------------------
// Sampler

TChartSampler::TChartSampler(TVirtualTickcount64& clock) : m_timer(clock) {
  Buffer.OnOverflow = [] { NotifyFlags.ReceiveLoss.store(true); };
  Now = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
  SetCurveCount(1);
  m_timer.SetInterval(IntervalMs());
  m_timer.OnTick = [this](int64_t runTimeMs) { Tick(runTimeMs); };
}

TChartSampler::~TChartSampler() {
  Stop();
}

void TChartSampler::SetCurveCount(int n) {
  n = std::clamp(n, 1, TChartSeriesStore::SeriesCount);
  // Put receives a bare pointer, so the buffer's width and the size of m_row must change together;
  // the extra place is for the time.
  Buffer.SetWidth(n + 1);
  m_row.assign(n + 1, 0);
}

void TChartSampler::SetSamplePeriod(double seconds) {
  // Tested first because clamp would let NaN through.
  if (std::isnan(seconds)) seconds = 0.2;
  m_period = std::clamp(seconds, MinPeriod, MaxPeriod);
  m_timer.SetInterval(IntervalMs());
}

int TChartSampler::IntervalMs() const {
  return static_cast<int>(RoundHalfUp(m_period * 1000));
}

void TChartSampler::Start() {
  {
    std::lock_guard guard(m_tickLock);
    // Set before the timer runs; otherwise the first tick could find the flag false and be lost.
    m_active = true;
  }
  m_timer.SetInterval(IntervalMs());
  m_timer.SetRunning(true);
}

void TChartSampler::Stop() {
  m_timer.SetRunning(false);
  // A tick that already left the timer's lock may still be on its way; it finds m_active
  // false, or Stop waits here until it is done.
  std::lock_guard guard(m_tickLock);
  m_active = false;
}

void TChartSampler::SetRunningTime(double t) {
  // Tick reads the time and writes it back in two steps. Without the lock, a tick in between could
  // overwrite the new value with the old one plus a period.
  std::lock_guard guard(m_tickLock);
  m_t.store(t);
}

void TChartSampler::Tick(int64_t runTimeMs) {
  std::lock_guard guard(m_tickLock);
  if (!m_active) return;
  // Advances by the nominal period, not by measured time; this value drives the scrolling and is
  // not the row's key.
  m_t.store(m_t.load() + m_period);
  const int count = static_cast<int>(m_row.size()) - 1;
  m_row[0] = m_timeDate ? Now() : runTimeMs / 1000.0;
  if (SampleCurves)
    SampleCurves(m_row.data() + 1, count);
  else
    std::fill(m_row.begin() + 1, m_row.end(), 0.0);
  Buffer.Put(m_row.data());
}

// ---------------------------------------------------------------------------------------------
// Time chart data

TTimeChartData::TTimeChartData(TVirtualTickcount64& clock) : Sampler(clock) {
  StartTime = Sampler.Now();
  SetViewToScale();
}

void TTimeChartData::SetCurveCount(int n) {
  Sampler.SetCurveCount(n);
  Store.SetCurveCount(n);
}

void TTimeChartData::Connect() {
  // Done before the sampler starts, so the first sample counts from 0. In run-time mode the
  // running time goes on from where it stopped.
  if (Sampler.TimeDateMode()) RestartTimeBase();
  Sampler.Start();
}

void TTimeChartData::Disconnect() {
  Sampler.Stop();
}

double TTimeChartData::Refresh(bool userZoomed) {
  if (Sampler.Buffer.SwapHalves()) {
    const double* row;
    const int width = Sampler.Buffer.Width();
    while (Sampler.Buffer.ReadNext(row)) Store.AddRow(row, width);
  }
  // Runs even when no rows arrived, so a series still over the limit shrinks further with each
  // refresh.
  Store.Cap();
  return View.Scroll(userZoomed, Sampler.RunningTime(), TimeScale.Span);
}

std::pair<double, double> TTimeChartData::XExtent() const {
  // In run-time mode the view's seconds are the keys themselves; in date mode they count from
  // StartTime, so a start of 1000.5 and a view of 0..20 give 1000.5..1020.5.
  if (!Sampler.TimeDateMode()) return {View.Start, View.End};
  return {StartTime + static_cast<double>(RoundHalfUp(View.Start)),
          StartTime + static_cast<double>(RoundHalfUp(View.End))};
}

void TTimeChartData::SetViewToScale() {
  View.Set(TimeScale.Min, TimeScale.Max);
  // A shift collected during a zoom belongs to the old view and would otherwise move the new one.
  View.PendingShift = 0;
}

void TTimeChartData::RestartTimeBase() {
  StartTime = Sampler.Now();
  Sampler.SetRunningTime(0);
  SetViewToScale();
}

bool TTimeChartData::SetTimeMin(double v) {
  if (!TimeScale.SetMin(v)) return false;
  // In run-time mode the running time is kept, so the view pages forward again: with 0..20 and t =
  // 65, three refreshes bring it to 60..80.
  Sampler.TimeDateMode() ? RestartTimeBase() : SetViewToScale();
  return true;
}

bool TTimeChartData::SetTimeMax(double v) {
  if (!TimeScale.SetMax(v)) return false;
  Sampler.TimeDateMode() ? RestartTimeBase() : SetViewToScale();
  return true;
}

void TTimeChartData::SetTimeDateMode(bool on) {
  if (on == Sampler.TimeDateMode()) return;
  // Keys of the two modes do not mix: seconds of run time against seconds since the epoch.
  const bool started = Sampler.Started();
  // The tick reads the mode from a plain bool, so the sampler must stand still while it changes.
  if (started) Sampler.Stop();
  Sampler.SetTimeDateMode(on);
  DiscardBuffered();
  Store.Clear();
  Sampler.ResetRunTime();
  RestartTimeBase();
  if (started) Sampler.Start();
}

void TTimeChartData::DiscardBuffered() {
  if (!Sampler.Buffer.SwapHalves()) return;
  const double* row;
  while (Sampler.Buffer.ReadNext(row)) {
  }
}

void TTimeChartData::ResetValues() {
  Sampler.ResetRunTime();
  // Waiting rows carry the old times; left in the buffer, they would enter the cleared store at
  // the next Refresh.
  DiscardBuffered();
  Store.Clear();
  RestartTimeBase();
}

bool TTimeChartData::Execute(TChartCommand command, double value) {
  switch (command) {
    case TChartCommand::None:
      return false;
    case TChartCommand::Clear:
      Store.Clear();  // the time base goes on
      return true;
    case TChartCommand::Reset:
      ResetValues();
      return true;
    case TChartCommand::XMin:
      return SetTimeMin(value);
    case TChartCommand::XMax:
      return SetTimeMax(value);
    // The value axis commands act on the first of the six scales only.
    case TChartCommand::YMin:
      return YScales[0].SetMin(value);
    case TChartCommand::YMax:
      return YScales[0].SetMax(value);
    case TChartCommand::XSpacing:
      TimeScale.SetMarkCount(value);
      return true;
    case TChartCommand::YSpacing:
      YScales[0].SetMarkCount(value);
      return true;
  }
  return false;
}
