// Arbitrary text (cut at 255 bytes, the longest instrument input) through Tokenise, Parse
// and Evaluate. Besides crashes and sanitizer reports it checks that the compact
// instruction form and the checked token walk agree on every compiled program, and that
// the evaluator gives bit for bit what the reference evaluator (ReferenceEvaluator.h) gives
// (see SameBits for NaNs):
// the same result, the same stack left behind and the same trace lines, evaluation after
// evaluation, each in a world of its own (memory functions keep state) with the same
// channel values.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ReferenceEvaluator.h"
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

// The trace lines of one evaluation.
std::vector<std::string> TraceLines;
void CollectingSink(std::string_view line) {
  if (TraceLines.size() < 10000) TraceLines.emplace_back(line);
}

constexpr double ChannelValues[] = {0,    -0.0,     1,         -2.5, 7, 1e-7, 1e300,  -1e300, NAN,
                                    -NAN, INFINITY, -INFINITY, 0.5,  3, -1,   1e-320, 4.5,    255};
constexpr int ValueKinds = sizeof ChannelValues / sizeof ChannelValues[0];

struct TWorld {
  TTerminal Term;
  TCalcEngine Engine{Term};
  std::vector<FuzzTable> Tables{FuzzTable("tab"), FuzzTable("Gain"), FuzzTable("gain"),
                                FuzzTable("level_2"), FuzzTable("")};
  TWorld() {
    SetValues(0);
    std::vector<ILookupTable*> list;
    for (auto& t : Tables) list.push_back(&t);
    Engine.RegisterTableFunctions(list);
    SetCalcTraceSink(&CollectingSink);
  }
  // The same values in every world for the same round.
  void SetValues(unsigned round) {
    for (int i = 0; i < ChannelCount; ++i)
      Term.Kanaele[i].Value = ChannelValues[(i + round * 7) % ValueKinds];
  }
};

// Identical bits, and any NaN equals any NaN: which NaN operand an IEEE operation hands on
// (and so the sign of a NaN result) depends on the order the compiler puts a commutative
// operation's operands in, so neither evaluator fixes it. Whether a result is NaN, and
// every other bit (the sign of a zero included), must agree.
bool SameBits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameStack(const TUPNStack& a, const TUPNStack& b) {
  if (a.Count != b.Count) return false;
  for (int i = 0; i < a.Count; ++i)
    if (!SameBits(a.Items[i], b.Items[i])) return false;
  return true;
}

// The reference evaluator's Evaluate: its compact loop where the evaluator of its day ran
// one, the checked token walk (unchanged since) otherwise. `walk` is the same program
// without compact code.
double ReferenceEvaluate(TCalcEngine& engine, const TProgram& walk,
                         const std::vector<calcref::TRefInstr>& code, double previous) {
  if (code.empty() || CalcTraceOn()) return engine.Evaluate(walk, previous);
  TInterpreter& in = engine.Interpreter;
  in.Program = &walk;
  in.PreviousValue = previous;
  in.Result = calcref::RunCode(in, code);
  return in.Result;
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
  static TWorld* reference = new TWorld;
  TCalcEngine& engine = world->Engine;
  TCalcEngine& refEngine = reference->Engine;
  std::string_view source(reinterpret_cast<const char*>(data), size < 255 ? size : 255);

  SetCalcTrace(size % 7 == 3);  // now and then through the traced paths too
  TTokenList tokens, tokens2, refTokens;
  TIntList channels, channels2, refChannels;
  TProgram program, program2, refProgram;
  TLexResult lex = engine.Tokenise(source, tokens, channels);
  const bool lexOk = refEngine.Tokenise(source, refTokens, refChannels).Ok;
  if (lex.Ok != lexOk) __builtin_trap();
  if (lex.Ok && engine.Parse(tokens, program).Ok) {
    if (!refEngine.Parse(refTokens, refProgram).Ok) __builtin_trap();
    std::vector<calcref::TRefInstr> refCode;
    calcref::BuildCode(refProgram, reference->Term, refCode);
    refProgram.Code.clear();
    // Both forms or neither: a program the reference ran compact must not fall back to the
    // walk, whose NaN signs may differ.
    if (refCode.empty() != program.Code.empty()) __builtin_trap();
    engine.Tokenise(source, tokens2, channels2);
    engine.Parse(tokens2, program2);
    program2.Code.clear();
    const bool clock = ReadsClock(source);
    std::lock_guard lock(world->Term.ChannelLock);
    std::lock_guard refLock(reference->Term.ChannelLock);
    double prev = 0;
    for (unsigned i = 0; i < 3; ++i) {
      const unsigned round = i + static_cast<unsigned>(size);
      world->SetValues(round);
      reference->SetValues(round);
      TraceLines.clear();
      const double a = engine.Evaluate(program, prev);
      const std::vector<std::string> lines = std::move(TraceLines);
      TraceLines.clear();
      const double r = ReferenceEvaluate(refEngine, refProgram, refCode, prev);
      if (!clock) {
        if (!SameBits(a, r) || !SameBits(engine.Interpreter.Result, refEngine.Interpreter.Result))
          __builtin_trap();
        if (lines != TraceLines) __builtin_trap();
      }
      if (clock ? engine.Interpreter.Stack.Count != refEngine.Interpreter.Stack.Count
                : !SameStack(engine.Interpreter.Stack, refEngine.Interpreter.Stack))
        __builtin_trap();
      const double b = engine.Evaluate(program2, prev);
      if (!SameBits(a, b) && !clock) __builtin_trap();
      prev = a;
    }
  }
  if (size % 13 == 0) {
    engine.ResetAll();
    refEngine.ResetAll();
  }
  TraceLines.clear();
  SetCalcTrace(false);
  return 0;
}
