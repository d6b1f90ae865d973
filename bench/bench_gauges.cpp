// One display refresh of a sheet whose values all changed since the last one, offscreen, in
// the main thread: new values are handed over, SlowTick runs the refresh, and the sheet is
// painted. A sheet of 100 analog displays and 100 bar graphs beside
// a sheet of 200 numeric displays, in the same run. The figure is main-thread time per
// refresh; the refresh runs every 400 ms. "--dpr2" repeats at device pixel ratio 2.
// Each run fails unless every instrument is shown and in the painted image (its frame's corner
// in the frame colour) after the first and the last refresh; the gauge sheet is reported
// beside the numeric one, and the run fails when it costs more than twice as much.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uFontDesc.h"
#include "uInstrumentLayer.h"
#include "uMXAnalogDisp.h"
#include "uMXBargraph.h"
#include "uMXNumericDisp.h"
#include "uSheetModel.h"
#include "uTerminal.h"

namespace {

int Dpr = 1;  // device pixel ratio of the painted image: 1, or 2 with "--dpr2"

struct TSheetRun {
  TTerminal Term;
  TCalcEngine Engine{Term};

  explicit TSheetRun(const std::function<void()>& build) {
    Terminal = &Term;
    InstallInstrumentLayer(Term, Engine);
    ResetSheets();
    QWidget* window = CurrSheet->Surface();  // a top-level window here
    // Shown again below, with the new instruments: a window still shown from the last run
    // would leave instruments made on it hidden.
    window->hide();
    window->resize(2200, 1100);
    build();
    TDynaFunctionManager::Compile();
    Term.Connected = true;
    window->show();
    flush();
    Image = QImage(window->size() * Dpr, QImage::Format_ARGB32_Premultiplied);
    Image.setDevicePixelRatio(Dpr);
  }
  ~TSheetRun() {
    Term.Connected = false;
    ResetSheets();
    Terminal = nullptr;
  }
  static void flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  // One refresh: every instrument gets a new value, the tick updates them, and the whole
  // sheet is painted (every instrument changed, so the whole sheet is what the window paints;
  // the offscreen platform would paint only what fits its small screen, and only at its next
  // frame).
  void refresh(int n) {
    for (TMXElement* e : CurrSheet->ElementList)
      if (!e->Attached) e->SetValue(n % 97 + 1.5);
    Term.SlowTick();
    flush();
    CurrSheet->Surface()->render(&Image);
  }
  // Instruments not shown, or missing from the painted image; empty when all are there.
  std::string missing() const {
    QWidget* window = CurrSheet->Surface();
    int hidden = 0, unpainted = 0, all = 0;
    for (const TMXElement* e : CurrSheet->ElementList) {
      if (e->Attached) continue;
      ++all;
      if (!e->isVisible()) ++hidden;
      const QPoint corner = e->mapTo(window, QPoint(1, 1)) * Dpr;
      if (Image.pixelColor(corner) != ColorFromValue(e->GetFrameColor())) ++unpainted;
    }
    if (all == 0) return "no instruments";
    if (hidden == 0 && unpainted == 0) return {};
    return std::to_string(hidden) + " of " + std::to_string(all) + " instruments hidden, " +
           std::to_string(unpainted) + " not in the painted image";
  }
  QImage Image;
};

bool Failed = false;
std::map<std::string, double> MsPerRefresh;  // by benchmark name

void run(benchmark::State& state, const std::function<void()>& build) {
  TSheetRun r(build);
  int n = 0;
  r.refresh(++n);
  std::string missing = r.missing();
  for (auto _ : state) r.refresh(++n);
  if (missing.empty()) missing = r.missing();
  if (!missing.empty()) {
    Failed = true;
    state.SkipWithError(missing.c_str());
    return;
  }
  int painted = 0;
  for (const TMXElement* e : CurrSheet->ElementList) painted += e->Attached ? 0 : 1;
  state.counters["instruments_painted"] = painted;
}

// Remembers each benchmark's time per refresh for the comparison at the end.
class TRecorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        MsPerRefresh[r.run_name.function_name] =
            r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
  }
};

void BM_GaugeSheetRefresh(benchmark::State& state) {
  run(state, [] {
    for (int i = 0; i < 100; ++i) {
      auto* a = new TMXAnalogDisp;
      a->SetSource("#" + std::to_string(i + 1));
      a->SetShowFlag(&TMXAnalogDisp::ShowNumeric, true);
      a->SetPosX(i % 10 * 210);
      a->SetPosY(i / 10 * 55);
      auto* b = new TMXBargraph;
      b->SetSource("#" + std::to_string(i + 101));
      b->SetPosX(i % 20 * 55);
      b->SetPosY(560 + i / 20 * 105);
    }
  });
}
BENCHMARK(BM_GaugeSheetRefresh)->Unit(benchmark::kMillisecond);

void BM_NumericSheetRefresh(benchmark::State& state) {
  run(state, [] {
    for (int i = 0; i < 200; ++i) {
      auto* d = new TMXNumericDisp;
      d->SetSource("#" + std::to_string(i + 1));
      d->SetPosX(i % 10 * 210);
      d->SetPosY(i / 10 * 45);
    }
  });
}
BENCHMARK(BM_NumericSheetRefresh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--dpr2") == 0) {
      Dpr = 2;
      argv[i] = argv[argc - 1];
      --argc;
      break;
    }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRecorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  const auto gauge = MsPerRefresh.find("BM_GaugeSheetRefresh");
  const auto numeric = MsPerRefresh.find("BM_NumericSheetRefresh");
  if (gauge != MsPerRefresh.end() && numeric != MsPerRefresh.end()) {
    const double ratio = gauge->second / numeric->second;
    std::printf(
        "gauge sheet %.2f ms beside numeric sheet %.2f ms per refresh: %.2f x (at most 2)\n",
        gauge->second, numeric->second, ratio);
    if (ratio > 2) Failed = true;
  }
  if (Failed) std::printf("FAILED\n");
  return Failed ? 1 : 0;
}
