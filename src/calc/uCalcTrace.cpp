/*
 * Keeps the trace switch and the sink in two atomics, so threads can write lines while another
 * changes either; the environment sets the initial switch, and stderr is the default sink.
 */
#include "uCalcTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void StderrSink(std::string_view line) {
  std::fprintf(stderr, "telorin.calc: %.*s\n", static_cast<int>(line.size()), line.data());
}

bool TraceFromEnvironment() {
  const char* v = std::getenv("TELORIN_CALC_TRACE");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

std::atomic<TCalcTraceSink> Sink{&StderrSink};

}  // namespace

namespace calctrace {
std::atomic<bool> Enabled{TraceFromEnvironment()};

void WriteLine(std::string_view line) {
  // Acquire pairs with the release in SetCalcTraceSink: a thread that sees a new sink also sees
  // what was prepared before installing it.
  Sink.load(std::memory_order_acquire)(line);
}
}  // namespace calctrace

void SetCalcTrace(bool on) {
  calctrace::Enabled.store(on, std::memory_order_relaxed);
}

void SetCalcTraceSink(TCalcTraceSink sink) {
  Sink.store(sink ? sink : &StderrSink, std::memory_order_release);
}
