#pragma once

#include <atomic>
#include <string>
#include <string_view>

// Diagnostic trace of the expression engine ("telorin.calc"). Silent by default. When off,
// a trace point costs one relaxed atomic load and a predicted branch; its text is never
// built. Switch it on with SetCalcTrace(true) or the environment variable
// TELORIN_CALC_TRACE=1. Any thread may write; each line reaches the sink in one call.

using TCalcTraceSink = void (*)(std::string_view line);

namespace calctrace {
extern std::atomic<bool> Enabled;
void WriteLine(std::string_view line);

template <class... Parts>
void Write(const Parts&... parts) {
  std::string line;
  (line.append(std::string_view(parts)), ...);
  WriteLine(line);
}
}  // namespace calctrace

inline bool CalcTraceOn() {
  return calctrace::Enabled.load(std::memory_order_relaxed);
}
void SetCalcTrace(bool on);
// Installed at start-up; null restores the default, which writes to stderr.
void SetCalcTraceSink(TCalcTraceSink sink);

// Arguments are evaluated only while the trace is on.
#define CALC_TRACE(...)              \
  do {                               \
    if (CalcTraceOn()) [[unlikely]]  \
      calctrace::Write(__VA_ARGS__); \
  } while (0)
