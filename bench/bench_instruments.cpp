// The receive path up to the instruments: a stream of "F" commands for 100 channels through
// the framing and ParseCommand, each dispatched to the two compiled numeric displays of its
// channel (200 in all) through CalculateNumber, which evaluates "#n*2" and hands the result
// over. Beside it, on the same stream: the terminal alone (no receivers) and the bare loop
// of bench_receive's floor. Needs a display-less QApplication for the widgets.
#include <QApplication>

#include <benchmark/benchmark.h>

#include "BenchFloor.h"

#include <memory>
#include <random>
#include <string>

#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uCommandFramer.h"
#include "uInstrumentLayer.h"
#include "uMXNumericDisp.h"
#include "uSheetModel.h"
#include "uTerminal.h"

namespace {

constexpr int Channels = 100;
constexpr size_t StreamBytes = 4 * 1000 * 1000;

const std::string& numberStream() {
  static const std::string s = [] {
    std::mt19937 rng(7);
    std::string out;
    out.reserve(StreamBytes + 64);
    while (out.size() < StreamBytes) {
      const int ch = static_cast<int>(rng() % Channels) + 1;
      out += "#" + std::to_string(ch) + "F" + std::to_string(rng() % 1000) + "," +
             std::to_string(rng() % 100) + ";";
    }
    return out;
  }();
  return s;
}

struct TProject {
  TTerminal Term;
  TCalcEngine Engine{Term};

  explicit TProject(bool withDisplays) {
    Terminal = &Term;
    InstallInstrumentLayer(Term, Engine);
    ResetSheets();
    if (withDisplays) {
      for (int i = 0; i < 2 * Channels; ++i) {
        auto* d = new TMXNumericDisp;
        d->SetSource("#" + std::to_string(i % Channels + 1) + "*2");
      }
    }
    TDynaFunctionManager::Compile();
  }
  ~TProject() {
    ResetSheets();
    Terminal = nullptr;
  }
};

void runStream(benchmark::State& state, TTerminal& term) {
  const std::string& s = numberStream();
  size_t commands = 0;
  for (auto _ : state) commands += ReceiveStream(term, s).Commands;
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}

void BM_InstrumentReceive(benchmark::State& state) {
  TProject p(true);
  runStream(state, p.Term);
  // One display refresh paints what arrived last.
  p.Term.SlowTick();
  benchmark::DoNotOptimize(SheetList.front()->ElementList.front()->GetValue());
}
BENCHMARK(BM_InstrumentReceive)->Unit(benchmark::kMillisecond);

void BM_TerminalOnly(benchmark::State& state) {
  TProject p(false);
  runStream(state, p.Term);
  benchmark::DoNotOptimize(p.Term.Kanaele[1].Value);
}
BENCHMARK(BM_TerminalOnly)->Unit(benchmark::kMillisecond);

// bench_receive's floor on this stream: find "#", read digits, a type letter and a number.
void BM_Floor(benchmark::State& state) {
  static double values[1000];
  const std::string& s = numberStream();
  size_t commands = 0;
  for (auto _ : state) commands += FloorScan(s, values);
  benchmark::DoNotOptimize(values[1]);
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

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
