#pragma once

#include <QSharedPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "uBuffer.h"
#include "uCompareTimer.h"
#include "uQCustomPlot.h"

// The data side of the time chart (and the parts the XY chart shares): sampling in a thread
// of its own, the curves' point store, the page-wise scrolling and the control commands.
// Nothing here draws; the chart widget shares the point containers with its graphs.

// A value that cannot be drawn (NaN, +inf, -inf) is stored as NaN, which the graphs draw as a
// gap in the line. Finite values are kept as they are, however large: the value axes have
// fixed ranges, so an outlier never changes the scaling, and the graph clips it.
double ChartValue(double v);

// One end pair of an axis scale with the rule for setting either end: an end set beyond the
// other pushes the other one along by the current span. Values that are not finite, or that
// would make an end or the span not finite, are ignored (setters return false).
struct TChartScale {
  double Min = 0;
  double Max = 10;
  double Span = 10;
  int MarkCount = 5;

  TChartScale() = default;
  TChartScale(double min, double max) : Min(min), Max(max), Span(max - min) {}
  bool SetMin(double v);
  bool SetMax(double v);
  // Rounded to an integer; values of 0 or below (and NaN) become 1.
  void SetMarkCount(double v);
};

// The page-wise scrolling of the time axis. The view moves by whole spans once the running
// time passes its end; while the user has zoomed or panned, the shifts are collected and
// applied in one step after the zoom is undone.
struct TChartView {
  double Start = 0;
  double End = 20;
  double PendingShift = 0;

  void Set(double start, double end) {
    Start = start;
    End = end;
  }
  // `t` is the running time, `span` the time scale's span. Returns the shift applied to the
  // view now (0: the view stays).
  double Scroll(bool userZoomed, double t, double span);
};

// The words of the control input, compared without regard to case with the beginning of
// the received text, in this order.
enum class TChartCommand { None, Clear, Reset, XMin, XMax, YMin, YMax, XSpacing, YSpacing };
TChartCommand ParseChartCommand(std::string_view text);

// The points of up to 10 curves, each in a QCustomPlot data container that the chart's
// graph shares (QCPGraph::setData with the pointer). Main thread only.
class TChartSeriesStore {
 public:
  static constexpr int SeriesCount = 10;
  static constexpr int MaxPoints = 100000;  // past this the oldest DropPoints go
  static constexpr int DropPoints = 5000;

  TChartSeriesStore();

  const QSharedPointer<QCPGraphDataContainer>& Series(int n) const { return m_series[n]; }
  int CurveCount() const { return m_curveCount; }
  void SetCurveCount(int n);  // limited to 1..10

  // A row is (key, value 1, ..., value width-1); curves up to the curve count take a point.
  void AddRow(const double* row, int width);
  // Drops the oldest DropPoints of every series that holds more than MaxPoints.
  void Cap();
  void Clear();

 private:
  std::array<QSharedPointer<QCPGraphDataContainer>, SeriesCount> m_series;
  int m_curveCount = 1;
};

// Sampling on a compare timer: every sample period the timer thread asks for the curve
// values and puts one row (time, values) into Buffer, which the main thread drains at the
// display refresh. A full buffer drops rows and sets the receive-loss notice.
//
// Threads: SampleCurves and Now run in the timer thread, one tick at a time, while started.
// Everything else is main-thread only. Lock order: the tick lock (held around a whole tick,
// so also around SampleCurves) before whatever SampleCurves takes (ChannelLock).
class TChartSampler {
 public:
  static constexpr int BufferCapacity = 100;
  static constexpr double MinPeriod = 0.01;
  static constexpr double MaxPeriod = 60;

  explicit TChartSampler(TVirtualTickcount64& clock = VirtualTickcount64());
  ~TChartSampler();  // stops and joins the timer thread first
  TChartSampler(const TChartSampler&) = delete;
  TChartSampler& operator=(const TChartSampler&) = delete;

  // Fills values[0 .. count-1] with the curves' current values. Set while stopped.
  std::function<void(double* values, int count)> SampleCurves;
  // The current date-time as a chart key (seconds since the epoch); set while stopped.
  std::function<double()> Now;

  TDoubleArrayBuffer Buffer{BufferCapacity};

  // While stopped: resizes the rows to count + 1 (clears the buffer).
  void SetCurveCount(int n);
  int CurveCount() const { return Buffer.Width() - 1; }
  // While stopped. Limited to MinPeriod .. MaxPeriod (NaN gives the default 0.2); the
  // timer interval is the period in whole milliseconds.
  void SetSamplePeriod(double seconds);
  double SamplePeriod() const { return m_period; }
  int IntervalMs() const;
  // While stopped. On: a row's time is Now(); off: the timer's run time in seconds.
  void SetTimeDateMode(bool on) { m_timeDate = on; }
  bool TimeDateMode() const { return m_timeDate; }

  // Connect and disconnect. The timer's run time pauses while stopped. When Stop returns
  // no tick is running and none will start until the next Start.
  void Start();
  void Stop();
  bool Started() const { return m_active.load(); }

  // The timer's run time back to 0.
  void ResetRunTime() { m_timer.ResetRunTime(); }
  // The running time t: seconds advanced by one sample period per sample.
  double RunningTime() const { return m_t.load(); }
  void SetRunningTime(double t);  // waits for a tick in flight

 private:
  void Tick(int64_t runTimeMs);

  double m_period = 0.2;
  bool m_timeDate = false;
  std::atomic<double> m_t{0};
  std::mutex m_tickLock;  // held for a whole tick; Stop takes it to wait for one in flight
  std::atomic<bool> m_active{false};
  std::vector<double> m_row;  // timer thread while started, else main
  TCompareTimer m_timer;      // last: its thread stops before the members above go
};

// The time chart's data: sampler, points, view, scales and the effect of the commands. The
// widget draws Store's containers in the XExtent, with the marks of TimeScale and YScales.
// Main thread only, apart from what TChartSampler allows.
class TTimeChartData {
 public:
  explicit TTimeChartData(TVirtualTickcount64& clock = VirtualTickcount64());

  TChartSampler Sampler;
  TChartSeriesStore Store;
  TChartView View;
  TChartScale TimeScale{0, 20};
  std::array<TChartScale, 6> YScales;
  double StartTime = 0;  // chart key of the last restart of the time base

  void SetCurveCount(int n);  // while stopped
  // Connect: starts sampling; in time-and-date mode the time base restarts.
  void Connect();
  void Disconnect();

  // The display refresh: moves the sampled rows into the store, caps it and scrolls.
  // Returns the shift of the view (0: none).
  double Refresh(bool userZoomed);
  // The X range to show for the view.
  std::pair<double, double> XExtent() const;

  // Time base: start time now, running time 0, view = time scale.
  void RestartTimeBase();
  // Low and high end of the time scale; the view follows (time-and-date mode: the time
  // base restarts instead). False when the value was refused.
  bool SetTimeMin(double v);
  bool SetTimeMax(double v);
  // Switching clears the points and restarts the run time and the time base.
  void SetTimeDateMode(bool on);
  // "Werte löschen".
  void ResetValues();

  // A command from the control input, with the number last received on that input.
  // Returns false for None and for a refused value.
  bool Execute(TChartCommand command, double value);

 private:
  void SetViewToScale();
  void DiscardBuffered();
};
