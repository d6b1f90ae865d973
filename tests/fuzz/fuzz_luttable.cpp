// Arbitrary bytes as a lookup-table file. Besides crashes and sanitizer reports it checks
// that a table that comes out ready answers every argument with one of its own Y values
// (without interpolation) or a value between two neighbours (with it).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "uLUTTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TLookupTable t;
  const bool ready = t.PrepareText(text);
  if (ready != (t.Status == LutStatusOk) || t.X.size() != t.Y.size()) __builtin_trap();
  if (!ready) return 0;
  const double args[] = {0,
                         -1,
                         1,
                         0.5,
                         1e300,
                         -1e300,
                         INFINITY,
                         -INFINITY,
                         t.X.front(),
                         t.X.back(),
                         (t.X.front() + t.X.back()) / 2};
  for (double x : args) {
    t.Interpolate = false;
    const double step = t.Evaluate(x);
    if (std::find(t.Y.begin(), t.Y.end(), step) == t.Y.end() && !std::isnan(step)) __builtin_trap();
    const int i = t.Lookup(x);
    if (i < 0 || i >= static_cast<int>(t.X.size())) __builtin_trap();
    t.Interpolate = true;
    const double lin = t.Evaluate(x);
    const int j = t.GetNextGreater(i, x);
    const double lo = std::min(t.Y[i], t.Y[j]), hi = std::max(t.Y[i], t.Y[j]);
    // Rounding may step past an end by a few ulps of the values involved.
    const double slack = 1e-9 * (std::abs(t.Y[i]) + std::abs(t.Y[j]));
    if (std::isfinite(lin) && std::isfinite(slack) && (lin < lo - slack || lin > hi + slack))
      __builtin_trap();
  }
  return 0;
}
