// One display refresh of a sheet whose values all changed since the last one, offscreen, in
// the main thread: new values are handed over, SlowTick runs the refresh, and the paint
// requests it left are carried out. A sheet of 100 analog displays and 100 bar graphs beside
// a sheet of 200 numeric displays, in the same run. The figure is main-thread time per
// refresh; the refresh runs every 400 ms. "--dpr2" repeats at device pixel ratio 2.
#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>

#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uInstrumentLayer.h"
#include "uMXAnalogDisp.h"
#include "uMXBargraph.h"
#include "uMXNumericDisp.h"
#include "uSheetModel.h"
#include "uTerminal.h"

namespace {

struct TSheetRun {
  TTerminal Term;
  TCalcEngine Engine{Term};

  explicit TSheetRun(const std::function<void()>& build) {
    Terminal = &Term;
    InstallInstrumentLayer(Term, Engine);
    ResetSheets();
    QWidget* window = CurrSheet->Surface();  // a top-level window here
    window->resize(2200, 1100);
    build();
    TDynaFunctionManager::Compile();
    Term.Connected = true;
    window->show();
    flush();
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
  // One refresh: every instrument gets a new value, then the tick paints them.
  void refresh(int n) {
    for (TMXElement* e : CurrSheet->ElementList)
      if (!e->Attached) e->SetValue(n % 97 + 1.5);
    Term.SlowTick();
    flush();
  }
};

void run(benchmark::State& state, const std::function<void()>& build) {
  TSheetRun r(build);
  int n = 0;
  for (auto _ : state) r.refresh(++n);
  state.counters["share_of_400ms_%"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 100.0 / 0.4,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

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
      qputenv("QT_SCALE_FACTOR", "2");
      argv[i] = argv[argc - 1];
      --argc;
      break;
    }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
