// Arbitrary text (cut at 255 bytes, the longest instrument input) through Tokenise, Parse
// and Evaluate. Besides crashes and sanitizer reports it checks that the compact
// instruction form and the checked token walk agree on every compiled program.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "uCalcEngine.h"
#include "uTerminal.h"

namespace {

// A table without data: the result is 2x - 1, so 3 gives 5, and repeated lookups agree.
class FuzzTable : public ILookupTable {
 public:
  explicit FuzzTable(std::string name) : m_name(std::move(name)) {}
  void PrepareTable() override {}
  bool OfferedAsFunction() const override { return true; }
  std::string TableName() const override { return m_name; }
  void SetInputValid(bool) override {}
  double LookupValue(double x) override { return x * 2 - 1; }

 private:
  std::string m_name;
};

void SilentSink(std::string_view) {}

// Term is declared before Engine because the engine is built on it. The engine is handed pointers
// to the elements of Tables, so that vector must not grow afterwards.
struct TWorld {
  TTerminal Term;
  TCalcEngine Engine{Term};
  std::vector<FuzzTable> Tables{FuzzTable("tab"), FuzzTable("Gain"), FuzzTable("gain"),
                                FuzzTable("level_2"), FuzzTable("")};
  TWorld() {
    const double values[] = {0, -0.0, 1, -2.5, 7, 1e-7, 1e300, -1e300, NAN, INFINITY, 0.5};
    // The eleven values repeat over the channels: channel 13 gets values[2], which is 1.
    for (int i = 0; i < ChannelCount; ++i)
      Term.Kanaele[i].Value = values[i % (sizeof values / sizeof values[0])];
    std::vector<ILookupTable*> list;
    for (auto& t : Tables) list.push_back(&t);
    Engine.RegisterTableFunctions(list);
    SetCalcTraceSink(&SilentSink);
  }
};

// Bits are compared, so 0 and -0.0 count as different. NaNs need the separate test, as their bits
// may differ.
bool SameResult(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Two evaluations may fall on different clock readings, so such sources are exempt from the
// comparison. It is a substring search in either case, so a name like "update" is exempt too.
bool ReadsClock(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = LowerAscii(c);
  return lower.find("time") != std::string::npos || lower.find("date") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld* world = new TWorld;
  TCalcEngine& engine = world->Engine;
  std::string_view source(reinterpret_cast<const char*>(data), size < 255 ? size : 255);

  SetCalcTrace(size % 7 == 3);  // now and then through the traced paths too
  TTokenList tokens, tokens2;
  TIntList channels, channels2;
  TProgram program, program2;
  TLexResult lex = engine.Tokenise(source, tokens, channels);
  if (lex.Ok && engine.Parse(tokens, program).Ok) {
    engine.Tokenise(source, tokens2, channels2);
    engine.Parse(tokens2, program2);
    // Without its instructions program2 is left to the token walk, while program keeps the compact
    // form.
    program2.Code.clear();
    // Held over all passes, so that both evaluations see the same channel values.
    std::lock_guard lock(world->Term.ChannelLock);
    double prev = 0;
    for (int i = 0; i < 3; ++i) {
      double a = engine.Evaluate(program, prev);
      double b = engine.Evaluate(program2, prev);
      if (!SameResult(a, b) && !ReadsClock(source)) __builtin_trap();
      // The next pass gives this result to both forms as the previous value.
      prev = a;
    }
  }
  if (size % 13 == 0) engine.ResetAll();
  SetCalcTrace(false);
  return 0;
}
