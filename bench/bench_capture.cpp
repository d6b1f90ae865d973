// What a capture costs a port thread: one chunk into the ring (the writer thread drains into
// a sink that throws the text away), beside the hook's cost while no capture runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "uCapture.h"
#include "uMXPorts.h"

namespace {

struct TBenchPort : TMXPort {
  std::string Description() const override { return "bench"; }
};

struct TDiscard : ICaptureSink {
  bool Write(std::string_view, std::string&) override { return true; }
  bool Close(std::string&) override { return true; }
};

TBenchPort& port() {
  static TBenchPort* p = new TBenchPort;
  return *p;
}

void BM_HookIdle(benchmark::State& state) {
  const std::string chunk(64, '#');
  for (auto _ : state) {
    if (CaptureRunning()) CaptureRecord(port(), TCaptureDir::Rx, chunk.data(), chunk.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HookIdle);

void BM_RecordChunk(benchmark::State& state) {
  if (state.thread_index() == 0) {
    std::string error;
    TCapture::Instance().Start(std::make_unique<TDiscard>(), "bench", error);
  }
  const std::string chunk(static_cast<size_t>(state.range(0)), '#');
  for (auto _ : state) CaptureRecord(port(), TCaptureDir::Rx, chunk.data(), chunk.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
  if (state.thread_index() == 0) {
    TCapture::Instance().Stop();
    // What the writer thread turned into lines meanwhile: its sustained rate.
    state.counters["written/s"] = benchmark::Counter(
        static_cast<double>(TCapture::Instance().WrittenRecords()), benchmark::Counter::kIsRate);
    state.counters["lost %"] = 100.0 * static_cast<double>(TCapture::Instance().LostChunks()) /
                               static_cast<double>(TCapture::Instance().LostChunks() +
                                                   TCapture::Instance().WrittenRecords());
  }
}
BENCHMARK(BM_RecordChunk)->Arg(16)->Arg(64)->Arg(1400)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
