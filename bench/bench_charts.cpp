// Charts and recording. Chart refresh: a time chart's refresh (a new batch of samples into
// 10 curves of 100 000 points, the cap, the scroll, the replot) beside a bare QCustomPlot
// replot of the same data. Recorder: rows per second into the record file with 10 columns,
// straight and through the recorder's writer.
#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "uChartData.h"
#include "uFixedIntervalChartSource.h"
#include "uRecordFile.h"

namespace {

constexpr int kCurves = 10;
constexpr int kPoints = 100000;
constexpr int kBatch = 40;  // 0.4 s of samples at the fastest period, 0.01 s
constexpr double kPeriod = 0.01;

double Wave(int curve, int i) {
  return 5 + 4 * std::sin(i * 0.001 * (curve + 1)) + (i % 7) * 0.05;
}

std::unique_ptr<QCustomPlot> MakePlot() {
  auto plot = std::make_unique<QCustomPlot>();
  plot->resize(800, 500);
  plot->show();
  return plot;
}

// The time chart's way: shared containers, own mark sources, two value axes.
struct TChartSetup {
  TTimeChartData Data;
  std::unique_ptr<QCustomPlot> Plot = MakePlot();
  int Next = 0;

  TChartSetup() {
    Data.SetCurveCount(kCurves);
    Data.TimeScale = TChartScale(0, kPoints * kPeriod);
    Data.RestartTimeBase();
    std::vector<double> row(kCurves + 1);
    for (; Next < kPoints; ++Next) AddRow(row);
    Data.Sampler.SetRunningTime(Next * kPeriod);
    auto x = QSharedPointer<TFixedIntervalChartSource>::create();
    Plot->xAxis->setTicker(x);
    auto y1 = QSharedPointer<TFixedIntervalChartSource>::create();
    y1->SetRange(0, 10);
    Plot->yAxis->setTicker(y1);
    Plot->yAxis->setRange(0, 10);
    Plot->yAxis2->setVisible(true);
    Plot->yAxis2->setRange(-10, 20);
    for (int c = 0; c < kCurves; ++c) {
      QCPGraph* g = Plot->addGraph(Plot->xAxis, c < 5 ? Plot->yAxis : Plot->yAxis2);
      g->setData(Data.Store.Series(c));
      g->setPen(QPen(QColor::fromHsv(c * 36, 255, 200)));
    }
  }
  void AddRow(std::vector<double>& row) {
    row[0] = Next * kPeriod;
    for (int c = 0; c < kCurves; ++c) row[c + 1] = Wave(c, Next);
    Data.Store.AddRow(row.data(), kCurves + 1);
  }
  void Refresh() {
    std::vector<double> row(kCurves + 1);
    for (int k = 0; k < kBatch; ++k, ++Next) {
      row[0] = Next * kPeriod;
      for (int c = 0; c < kCurves; ++c) row[c + 1] = Wave(c, Next);
      Data.Sampler.Buffer.Put(row.data());
    }
    Data.Sampler.SetRunningTime(Next * kPeriod);
    Data.Refresh(false);
    const auto [a, b] = Data.XExtent();
    // Show the whole stored history, as after the first page has filled.
    const double first = Data.Store.Series(0)->constBegin()->key;
    Plot->xAxis->setRange(std::min(a, first), std::max(b, Next * kPeriod));
    static_cast<TFixedIntervalChartSource*>(Plot->xAxis->ticker().data())
        ->SetRange(Plot->xAxis->range().lower, Plot->xAxis->range().upper);
    Plot->replot(QCustomPlot::rpImmediateRefresh);
  }
};

void BM_TimeChartRefresh(benchmark::State& state) {
  TChartSetup s;
  for (auto _ : state) s.Refresh();
  state.counters["points"] = s.Data.Store.Series(0)->size() * kCurves;
}
BENCHMARK(BM_TimeChartRefresh)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same data, axes and pens, drawn by QCustomPlot alone: no new batch, no own marks.
void BM_BareQCustomPlotReplot(benchmark::State& state) {
  auto plot = MakePlot();
  plot->yAxis->setRange(0, 10);
  plot->yAxis2->setVisible(true);
  plot->yAxis2->setRange(-10, 20);
  for (int c = 0; c < kCurves; ++c) {
    QVector<double> keys(kPoints), values(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      keys[i] = i * kPeriod;
      values[i] = Wave(c, i);
    }
    QCPGraph* g = plot->addGraph(plot->xAxis, c < 5 ? plot->yAxis : plot->yAxis2);
    g->setData(keys, values, true);
    g->setPen(QPen(QColor::fromHsv(c * 36, 255, 200)));
  }
  plot->xAxis->setRange(0, kPoints * kPeriod);
  for (auto _ : state) plot->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_BareQCustomPlotReplot)->Unit(benchmark::kMillisecond)->MinTime(3);

// Rows of 10 number columns straight into the writer, flushed every 100 rows (a refresh).
void BM_RecorderRows(benchmark::State& state) {
  const std::string path =
      QDir::temp().filePath(QStringLiteral("telorin_bench_rec.dat")).toStdString();
  TRecordFile f;
  f.Format = {true, true, true};
  f.Open(path, false, QDateTime::currentDateTime());
  int64_t rows = 0;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k, ++rows) {
      f.WriteRow(rows * 10.0, 10, [&](int col, bool& isNumber, double& number, std::string_view&) {
        isNumber = true;
        number = Wave(col, static_cast<int>(rows));
      });
    }
    f.Flush();
  }
  f.Close();
  QFile::remove(QString::fromStdString(path));
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_RecorderRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same rows through the recorder's writer, as the instrument feeds it: the time is what
// the delivering thread pays per row (the writer thread formats and writes meanwhile); the
// last iteration waits until every row is in the file.
void BM_RecorderRowsThroughWriter(benchmark::State& state) {
  const std::string path =
      QDir::temp().filePath(QStringLiteral("telorin_bench_rec2.dat")).toStdString();
  TRecordWriter w;
  w.Format = {true, true, true};
  w.Start(path, false, QDateTime::currentDateTime());
  int64_t rows = 0;
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k, ++rows) {
      w.PutRow(rows * 10.0, 10, [&](int col, bool& isNumber, double& number, std::string_view&) {
        isNumber = true;
        number = Wave(col, static_cast<int>(rows));
      });
    }
  }
  w.Stop();
  state.counters["lost_rows"] = static_cast<double>(w.LostRows());
  QFile::remove(QString::fromStdString(path));
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_RecorderRowsThroughWriter)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Sustained sampling: 10 curves at the fastest period for N minutes (the argument) of a clock the
// loop moves by one display refresh (100 ms) at a time; the sampler's own timer thread takes the
// ten due samples of each step. Reports the largest point count a curve reached (the cap
// allows 100 000 plus one batch), the process's peak memory and the main thread's time per
// refresh (moving the batch in, the cap, the scroll and the replot). Ten minutes at 0.01 s
// are 60 000 samples, below the cap; twenty minutes run into it.
void BM_SustainedSampling(benchmark::State& state) {
  std::atomic<uint32_t> tick{1000};
  TVirtualTickcount64 clock([&tick] { return tick.load(); });
  constexpr int kRefreshMs = 100;
  const int kSteps = static_cast<int>(state.range(0)) * 60 * 1000 / kRefreshMs;
  for (auto _ : state) {
    TTimeChartData data(clock);
    data.SetCurveCount(kCurves);
    data.Sampler.SetSamplePeriod(kPeriod);
    std::atomic<int64_t> samples{0};
    data.Sampler.SampleCurves = [&samples](double* v, int n) {
      const int64_t k = ++samples;
      for (int c = 0; c < n; ++c) v[c] = Wave(c, static_cast<int>(k));
    };
    auto plot = MakePlot();
    for (int c = 0; c < kCurves; ++c)
      plot->addGraph(plot->xAxis, plot->yAxis)->setData(data.Store.Series(c));
    plot->yAxis->setRange(0, 10);
    data.Connect();
    int maxPoints = 0;
    double mainSeconds = 0;
    for (int step = 1; step <= kSteps; ++step) {
      tick += kRefreshMs;
      const int64_t due = int64_t{step} * kRefreshMs / 10;
      while (samples.load() < due) std::this_thread::yield();
      const auto t0 = std::chrono::steady_clock::now();
      data.Refresh(false);
      const auto [a, b] = data.XExtent();
      plot->xAxis->setRange(a, b);
      plot->replot(QCustomPlot::rpImmediateRefresh);
      mainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      maxPoints = std::max(maxPoints, data.Store.Series(0)->size());
    }
    data.Disconnect();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["samples"] = static_cast<double>(samples.load());
    state.counters["max_points_per_curve"] = maxPoints;
    state.counters["peak_rss_MiB"] = ru.ru_maxrss / 1024.0;
    state.counters["main_ms_per_refresh"] = mainSeconds * 1000 / kSteps;
  }
}
BENCHMARK(BM_SustainedSampling)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
