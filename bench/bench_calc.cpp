// Nanoseconds per evaluation of a compiled expression, with the channel values changing
// between evaluations: our engine, muparser (the reference to beat) and hand-written C++
// (the floor). Build with -DTELORIN_BENCH=ON -DCMAKE_BUILD_TYPE=Release.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <muParser.h>

#include "uCalcEngine.h"
#include "uTerminal.h"

namespace {

constexpr int ValueCount = 1024;  // a power of two, walked cyclically

struct TInputs {
  std::array<double, ValueCount> A, B;
  TInputs() {
    for (int i = 0; i < ValueCount; ++i) {
      A[i] = std::sin(i * 0.37) * 50 + (i % 7) - 3;  // both signs, so "if" takes both ways
      B[i] = std::cos(i * 0.11) * 20 + i % 13;
    }
  }
};
const TInputs Inputs;

// Moving average as our floatavg computes it, for muparser and the floor.
struct TMovingAverage {
  std::vector<double> Samples;
  int Pos = 0;
  double Average = 0;
  double Next(double x, double n) {
    const int len = static_cast<int>(n);
    if (len <= 0) return 0;
    if (len != static_cast<int>(Samples.size())) {
      Samples.assign(len, 0.0);
      Samples[0] = x;
      Average = x / len;
      Pos = 1 % len;
      return Average;
    }
    Average += (x - Samples[Pos]) / len;
    Samples[Pos] = x;
    if (++Pos >= len) Pos = 0;
    return Average;
  }
};

TMovingAverage MuAverage;
double MuFloatAvg(double x, double n) {
  return MuAverage.Next(x, n);
}

struct TFormula {
  const char* Name;
  const char* Ours;
  const char* MuParser;
  std::function<double(double, double)> Floor;
};

TMovingAverage FloorAverage;

const TFormula Formulas[] = {
    {"mul_add", "#1*2+#2", "a*2+b", [](double a, double b) { return a * 2 + b; }},
    {"min3", "min(#1; #2; 5)", "min(a, b, 5)",
     [](double a, double b) { return std::min(std::min(a, b), 5.0); }},
    {"if", "if(#1 > 0; #2; -#2)", "a > 0 ? b : -b",
     [](double a, double b) { return a > 0 ? b : -b; }},
    {"poly_sin", "(#1+#2)*(#1-#2)/2+sin(#1)", "(a+b)*(a-b)/2+sin(a)",
     [](double a, double b) { return (a + b) * (a - b) / 2 + std::sin(a); }},
    {"floatavg", "floatavg(#1; 10)", "floatavg(a, 10)",
     [](double a, double) { return FloorAverage.Next(a, 10); }},
};

void BM_Telorin(benchmark::State& state, const TFormula* f) {
  auto term = std::make_unique<TTerminal>();
  TCalcEngine engine(*term);
  TTokenList tokens;
  TIntList channels;
  TProgram program;
  if (!engine.Tokenise(f->Ours, tokens, channels).Ok || !engine.Parse(tokens, program).Ok) {
    state.SkipWithError("does not compile");
    return;
  }
  // The receive path holds ChannelLock around a whole command's dispatch, not per
  // evaluation; take it once here.
  std::lock_guard lock(term->ChannelLock);
  TKanal* k = term->Kanaele;
  unsigned i = 0;
  for (auto _ : state) {
    k[1].Value = Inputs.A[i & (ValueCount - 1)];
    k[2].Value = Inputs.B[i & (ValueCount - 1)];
    ++i;
    benchmark::DoNotOptimize(engine.Evaluate(program, 0));
  }
}

void BM_MuParser(benchmark::State& state, const TFormula* f) {
  mu::Parser p;
  double a = 0, b = 0;
  p.DefineVar("a", &a);
  p.DefineVar("b", &b);
  p.DefineFun("floatavg", &MuFloatAvg, false);  // has state: must not be folded
  p.SetExpr(f->MuParser);
  try {
    p.Eval();  // compiles to bytecode
  } catch (const mu::Parser::exception_type& e) {
    state.SkipWithError(e.GetMsg().c_str());
    return;
  }
  unsigned i = 0;
  for (auto _ : state) {
    a = Inputs.A[i & (ValueCount - 1)];
    b = Inputs.B[i & (ValueCount - 1)];
    ++i;
    benchmark::DoNotOptimize(p.Eval());
  }
}

void BM_Floor(benchmark::State& state, const TFormula* f) {
  // Through std::function, as a compiled formula cannot be inlined into its caller either.
  const std::function<double(double, double)>& fn = f->Floor;
  unsigned i = 0;
  for (auto _ : state) {
    double a = Inputs.A[i & (ValueCount - 1)];
    double b = Inputs.B[i & (ValueCount - 1)];
    ++i;
    benchmark::DoNotOptimize(fn(a, b));
  }
}

// A long sum, "#1+#2+...+#64": what each term costs, beside muparser and a plain loop.
constexpr int SumTerms = 64;

std::string sumText(const char* prefix, const char* suffix) {
  std::string s;
  for (int i = 1; i <= SumTerms; ++i) {
    if (i > 1) s += '+';
    s.append(prefix).append(std::to_string(i)).append(suffix);
  }
  return s;
}

// Per term: the time of one evaluation divided by the number of terms.
void reportPerTerm(benchmark::State& state) {
  state.counters["per_term"] = benchmark::Counter(
      SumTerms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TelorinSum(benchmark::State& state) {
  auto term = std::make_unique<TTerminal>();
  TCalcEngine engine(*term);
  TTokenList tokens;
  TIntList channels;
  TProgram program;
  if (!engine.Tokenise(sumText("#", ""), tokens, channels).Ok ||
      !engine.Parse(tokens, program).Ok) {
    state.SkipWithError("does not compile");
    return;
  }
  std::lock_guard lock(term->ChannelLock);
  TKanal* k = term->Kanaele;
  for (int i = 1; i <= SumTerms; ++i) k[i].Value = i;
  double expected = 0;
  for (int i = 1; i <= SumTerms; ++i) expected += k[i].Value;
  if (engine.Evaluate(program, 0) != expected) {
    state.SkipWithError("wrong sum");
    return;
  }
  unsigned i = 0;
  for (auto _ : state) {
    k[1].Value = Inputs.A[i & (ValueCount - 1)];
    k[2].Value = Inputs.B[i & (ValueCount - 1)];
    ++i;
    benchmark::DoNotOptimize(engine.Evaluate(program, 0));
  }
  reportPerTerm(state);
}
BENCHMARK(BM_TelorinSum)->Name("Telorin/sum64");

void BM_MuParserSum(benchmark::State& state) {
  mu::Parser p;
  std::array<double, SumTerms + 1> v{};
  for (int i = 1; i <= SumTerms; ++i) {
    v[i] = i;
    p.DefineVar(std::string("a").append(std::to_string(i)), &v[i]);
  }
  p.SetExpr(sumText("a", ""));
  try {
    p.Eval();
  } catch (const mu::Parser::exception_type& e) {
    state.SkipWithError(e.GetMsg().c_str());
    return;
  }
  unsigned i = 0;
  for (auto _ : state) {
    v[1] = Inputs.A[i & (ValueCount - 1)];
    v[2] = Inputs.B[i & (ValueCount - 1)];
    ++i;
    benchmark::DoNotOptimize(p.Eval());
  }
  reportPerTerm(state);
}
BENCHMARK(BM_MuParserSum)->Name("muparser/sum64");

void BM_FloorSum(benchmark::State& state) {
  // In written order, one addition after the other, as the formula asks.
  const std::function<double(const double*)> fn = [](const double* v) {
    double s = v[1];
    for (int i = 2; i <= SumTerms; ++i) s += v[i];
    return s;
  };
  std::array<double, SumTerms + 1> v{};
  for (int i = 1; i <= SumTerms; ++i) v[i] = i;
  unsigned i = 0;
  for (auto _ : state) {
    v[1] = Inputs.A[i & (ValueCount - 1)];
    v[2] = Inputs.B[i & (ValueCount - 1)];
    ++i;
    benchmark::DoNotOptimize(fn(v.data()));
  }
  reportPerTerm(state);
}
BENCHMARK(BM_FloorSum)->Name("floor/sum64");

const bool Registered = [] {
  for (const TFormula& f : Formulas) {
    benchmark::RegisterBenchmark((std::string("Telorin/") + f.Name).c_str(), BM_Telorin, &f);
    benchmark::RegisterBenchmark((std::string("muparser/") + f.Name).c_str(), BM_MuParser, &f);
    benchmark::RegisterBenchmark((std::string("floor/") + f.Name).c_str(), BM_Floor, &f);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
