// The receive path: a byte stream of mixed commands through the framing and ParseCommand
// into the channel table, beside a floor that only pulls channel and value out of the same
// bytes with a bare loop. The port's own path, with its link counters, shows what the
// port adds, beside the floor of the same run.
#include <benchmark/benchmark.h>

#include "BenchFloor.h"

#include <algorithm>
#include <random>
#include <string>

#include "uCommandFramer.h"
#include "uMXPorts.h"
#include "uTerminal.h"

namespace {

constexpr size_t StreamBytes = 10 * 1000 * 1000;

// "#12F3,25;", "#7STest;", noise and silent commands, repeated to 10 MB.
const std::string& mixedStream() {
  static const std::string s = [] {
    std::mt19937 rng(42);
    std::string out;
    out.reserve(StreamBytes + 64);
    while (out.size() < StreamBytes) {
      const int ch = static_cast<int>(rng() % 999) + 1;
      // Appended piece by piece: GCC 12 warns falsely about "literal" + std::string.
      switch (rng() % 8) {
        case 0:
          out.append("#").append(std::to_string(ch)).append("STest;");
          break;
        case 1:
          out += "noise\r\n";
          break;
        case 2:
          out.append("/#").append(std::to_string(ch)).append("F7;");
          break;
        default:
          out.append("#").append(std::to_string(ch)).append("F");
          out.append(std::to_string(rng() % 1000)).append(",25;");
      }
    }
    return out;
  }();
  return s;
}

// The floor's reading of the stream, once: its command count and the channel values.
struct TFloorResult {
  size_t Commands = 0;
  double Values[1000] = {};
};
const TFloorResult& floorResult() {
  static const TFloorResult r = [] {
    TFloorResult f;
    f.Commands = FloorScan(mixedStream(), f.Values);
    return f;
  }();
  return r;
}

void BM_ReceivePath(benchmark::State& state) {
  TTerminal terminal;
  const std::string& s = mixedStream();
  const std::string wrong = CheckReceiveWork(terminal, ReceiveStream(terminal, s),
                                             floorResult().Commands, floorResult().Values);
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    return;
  }
  size_t commands = 0;
  for (auto _ : state) commands += ReceiveStream(terminal, s).Commands;
  benchmark::DoNotOptimize(terminal.Kanaele[1].Value);
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMillisecond);

// A port that only receives: the bytes go through TMXPort's own receive path, the one the
// serial port's thread runs, with its link counters.
class TBenchPort : public TMXPort {
 public:
  using TMXPort::ReceiveStream;
  std::string Description() const override { return "bench"; }
};

// The port's path in 64-byte reads, as ReceiveStream does it.
void BM_PortPath(benchmark::State& state) {
  TTerminal terminal;
  Terminal = &terminal;
  TBenchPort port;
  const std::string& s = mixedStream();
  const auto feed = [&] {
    for (size_t off = 0; off < s.size(); off += 64)
      port.ReceiveStream(s.data() + off, std::min<size_t>(64, s.size() - off));
  };
  feed();
  const TLinkStats first = port.Stats();
  TReceiveCounts counts;
  counts.Commands =
      first.CommandsIn + first.RejectedFormat + first.RejectedRange + first.RejectedFilter;
  counts.Accepted = first.CommandsIn;
  const std::string wrong =
      CheckReceiveWork(terminal, counts, floorResult().Commands, floorResult().Values);
  if (!wrong.empty()) {
    state.SkipWithError(wrong.c_str());
    Terminal = nullptr;
    return;
  }
  for (auto _ : state) feed();
  benchmark::DoNotOptimize(terminal.Kanaele[1].Value);
  const TLinkStats st = port.Stats();
  // Less the checking pass before the timed ones.
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(st.CommandsIn + st.RejectedFormat + st.RejectedRange +
                                             st.RejectedFilter - counts.Commands),
                         benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  Terminal = nullptr;
}
BENCHMARK(BM_PortPath)->Unit(benchmark::kMillisecond);

// The floor: find "#", read digits, a type letter and a number up to ";".
void BM_Floor(benchmark::State& state) {
  static double values[1000];
  const std::string& s = mixedStream();
  size_t commands = 0;
  for (auto _ : state) commands += FloorScan(s, values);
  benchmark::DoNotOptimize(values[1]);
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
