#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "UFunctions.h"

class TTerminal;
class TMemFunctions;

// One occurrence of a memory function in an expression, with its own memory.
//
// The token that refers to an instance owns it (through TFunctionToken::Keep), so an
// instance lives exactly as long as the program that can run it; the registry in
// TMemFunctions only lists the live instances for ResetAll. Created and destroyed in the
// main thread; StoreVal and Reset run under the terminal's ChannelLock.
class TMemFunction : public TFunctionDefins {
 public:
  ~TMemFunction() override;
  TMemFunction(const TMemFunction&) = delete;
  TMemFunction& operator=(const TMemFunction&) = delete;

  virtual void StoreVal(TInterpreter& in, int argCount) = 0;
  virtual void Reset() = 0;

 protected:
  TMemFunction() = default;

 private:
  friend class TMemFunctions;
  TMemFunctions* m_registry = nullptr;
  TMemFunction* m_prev = nullptr;
  TMemFunction* m_next = nullptr;
};

// Each class computes one step in Step (arguments in written order), which StoreVal
// and the interpreter's compact form both call.

// "last" and "z": a one-step delay.
class TMemFctLast final : public TMemFunction {
 public:
  double Stored = 0;
  double Step(const double* a) {
    double r = Stored;
    Stored = a[0];
    return r;
  }
  void StoreVal(TInterpreter& in, int argCount) override;
  void Reset() override { Stored = 0; }
};

// "z" is the same delay under its other name.
using TMemFctZ = TMemFctLast;

class TMemFctSeqMin final : public TMemFunction {
 public:
  double Stored;
  TMemFctSeqMin() { Reset(); }
  double Step(const double* a) {
    if (a[0] < Stored) Stored = a[0];
    return Stored;
  }
  void StoreVal(TInterpreter& in, int argCount) override;
  void Reset() override;
};

class TMemFctSeqMax final : public TMemFunction {
 public:
  double Stored;
  TMemFctSeqMax() { Reset(); }
  double Step(const double* a) {
    if (!(Stored >= a[0])) Stored = a[0];
    return Stored;
  }
  void StoreVal(TInterpreter& in, int argCount) override;
  void Reset() override;
};

class TMemFctCount final : public TMemFunction {
 public:
  double Stored = 0;
  double Step(const double*) { return Stored += 1; }
  void StoreVal(TInterpreter& in, int argCount) override;
  void Reset() override { Stored = 0; }
};

// Moving average over the last n values; missing samples count as 0.
//
// The window is allocated when n changes, not on every evaluation. A window above
// MaxWindow (or one that cannot be allocated) gives NaN rather than exhausting memory on a
// receive thread. The running average is recomputed from the samples whenever it is not
// finite, so a NaN or infinite sample stops counting once it has left the window.
class TMemFctFloatAvg final : public TMemFunction {
 public:
  static constexpr int MaxWindow = 100000;

  std::vector<double> Samples;
  int WindowLength = 0;
  int WritePos = 0;
  double Average = 0;

  double Step(const double* a);
  void StoreVal(TInterpreter& in, int argCount) override;
  void Reset() override;

 private:
  double Restart(double x, int len);
  double SampleMean() const;
};

// A memory-function name with the factory for its instances.
class TMemFunctionDefins : public TFunctionDefins {
 public:
  using TFactory = std::shared_ptr<TMemFunction> (*)();
  TFactory Factory;

  TMemFunctionDefins(std::string_view name, int args, TFactory factory)
      : TFunctionDefins(name, nullptr, false, args), Factory(factory) {}
};

// The six definitions and the registry of live instances.
class TMemFunctions {
 public:
  explicit TMemFunctions(TTerminal& terminal);
  ~TMemFunctions();
  TMemFunctions(const TMemFunctions&) = delete;
  TMemFunctions& operator=(const TMemFunctions&) = delete;

  const std::vector<TMemFunctionDefins>& Definitions() const { return m_defs; }

  // A new instance for one occurrence, entered into the registry. Main thread only.
  std::shared_ptr<TMemFunction> Create(const TMemFunctionDefins& def);
  // Resets every live instance. Takes ChannelLock, so it may run while port threads
  // evaluate; it takes effect from the next evaluation on. Main thread only.
  void ResetAll();
  int InstanceCount() const { return m_count; }

 private:
  friend class TMemFunction;
  void Unlink(TMemFunction* f);

  TTerminal& m_terminal;
  std::vector<TMemFunctionDefins> m_defs;
  // Main thread only (instances are made and freed there); ResetAll walks it.
  TMemFunction* m_first = nullptr;
  int m_count = 0;
};
