// One display refresh of a sheet whose values all changed since the last one, offscreen, in
// the main thread: new values are handed over, SlowTick runs the refresh, and the sheet is
// painted. A sheet of 100 analog displays and 100 bar graphs beside
// a sheet of 200 numeric displays, in the same run. The figure is main-thread time per
// refresh; the refresh runs every 400 ms. "--dpr2" repeats at device pixel ratio 2.
#include <QApplication>
#include <QImage>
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

int Dpr = 1;  // device pixel ratio of the painted image: 1, or 2 with "--dpr2"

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
  QImage Image;
};

void run(benchmark::State& state, const std::function<void()>& build) {
  TSheetRun r(build);
  int n = 0;
  for (auto _ : state) r.refresh(++n);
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
      Dpr = 2;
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
