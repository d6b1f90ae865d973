/*
 * Turns expression text into a result for the calculation tests and renders tokens, programs and
 * numbers as text. CalcTest owns a terminal and an engine. Compile runs the lexer and then the
 * parser into one TCompiled, Eval runs its program on the current channel values, and Calc does
 * both in one call. SameValue compares results where plain equality is too strict.
 */
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "uCalcEngine.h"
#include "uTerminal.h"

// One compiled expression, as the calculation manager will keep it per instrument.
struct TCompiled {
  // Program.Items holds plain token pointers while this list holds the tokens through smart
  // pointers, so the two stay together in one object.
  TTokenList Tokens;
  TIntList Channels;
  TProgram Program;
  TLexResult Lex;
  TParseResult Parse;
  bool Ok() const { return Lex.Ok && Parse.Ok; }
  std::string Error() const { return Lex.Ok ? Parse.Error : Lex.Error; }
};

inline std::string NumberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// "#3 * 2 + #4" -> "#3 * 2 + #4"; reals get an "r" ("r1.5"), strings "'text'",
// functions their name with the argument count once parsed ("min/3").
inline std::string Describe(const TToken* t) {
  // Kind decides the static_cast below it, which checks nothing itself, so each case must name the
  // token type belonging to its kind.
  switch (t->Kind) {
    case tkInt:
      return std::to_string(static_cast<const TIntToken*>(t)->Value);
    case tkReal:
      return "r" + NumberText(static_cast<const TRealToken*>(t)->Value);
    case tkString:
      return "'" + static_cast<const TStringToken*>(t)->Text + "'";
    case tkChannel:
      return "#" + std::to_string(static_cast<const TChannelToken*>(t)->Channel);
    case tkOperator:
      return std::string(static_cast<const TOperatorToken*>(t)->Def->Name);
    case tkFunction: {
      auto* f = static_cast<const TFunctionToken*>(t);
      // An argument count of 0 leaves out the slash, so a function not yet parsed and one called
      // without arguments look the same.
      return f->ArgCount ? f->Def->Name + "/" + std::to_string(f->ArgCount) : f->Def->Name;
    }
  }
  return "?";
}

inline std::string DescribeTokens(const TTokenList& tokens) {
  std::string s;
  for (const auto& t : tokens.Items) s += (s.empty() ? "" : " ") + Describe(t.get());
  return s;
}

inline std::string DescribeProgram(const TProgram& program) {
  std::string s;
  for (const TToken* t : program.Items) s += (s.empty() ? "" : " ") + Describe(t);
  return s;
}

inline std::string ChannelText(const TIntList& channels) {
  std::string s;
  for (int c : channels.Items) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

// A fresh terminal and engine per test.
class CalcTest : public ::testing::Test {
 protected:
  TTerminal Term;
  // Built from Term, so it must stay declared after it: members are constructed in this order and
  // destroyed in reverse.
  TCalcEngine Engine{Term};

  std::unique_ptr<TCompiled> Compile(std::string_view source) {
    auto c = std::make_unique<TCompiled>();
    c->Lex = Engine.Tokenise(source, c->Tokens, c->Channels);
    // After a lexer error Parse keeps its default value; Ok() and Error() look at Lex first, so it
    // is not consulted.
    if (c->Lex.Ok) c->Parse = Engine.Parse(c->Tokens, c->Program);
    return c;
  }

  double Eval(const TCompiled& c, double previous = 0) {
    std::lock_guard lock(Term.ChannelLock);
    return Engine.Evaluate(c.Program, previous);
  }

  // Compiles and evaluates once; a compile error fails the test and gives NaN.
  double Calc(std::string_view source, double previous = 0) {
    auto c = Compile(source);
    EXPECT_TRUE(c->Ok()) << source << ": " << c->Error();
    // The failure is already recorded above, so a case that expects NaN cannot pass through a
    // compile error.
    if (!c->Ok()) return std::nan("");
    return Eval(*c, previous);
  }

  void SetChannel(int channel, double value) {
    std::lock_guard lock(Term.ChannelLock);
    Term.Kanaele[channel].Value = value;
  }
};

// Equal, or both NaN, or within a few ulps for results of library functions.
inline ::testing::AssertionResult SameValue(double expected, double actual) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  if (expected == actual) return ::testing::AssertionSuccess();
  // An infinite expected value would make the tolerance infinite and accept any finite result, so
  // it must match exactly above. The tolerance is 1e-12 up to magnitude 1 and grows beyond it:
  // 1e-9 for an expected 1000.
  if (std::isfinite(expected) &&
      std::fabs(expected - actual) <= 1e-12 * std::fmax(1, std::fabs(expected)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << NumberText(expected) << ", got " << NumberText(actual);
}
