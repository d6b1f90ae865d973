#include "uMemFunctions.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "UInterpreter.h"
#include "uTerminal.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Calls the final class's StoreVal directly: no virtual dispatch per evaluation.
template <class T>
void CallStoreVal(TInterpreter& in, void* data, int argCount) {
  static_cast<T*>(data)->T::StoreVal(in, argCount);
}

template <class T>
std::shared_ptr<TMemFunction> Make() {
  auto f = std::make_shared<T>();
  f->Proc = &CallStoreVal<T>;
  f->Data = f.get();
  return f;
}

}  // namespace

TMemFunction::~TMemFunction() {
  if (m_registry) m_registry->Unlink(this);
}

void TMemFctLast::StoreVal(TInterpreter& in, int) {
  double x = in.Stack.Pop();
  in.Stack.Push(Stored);
  Stored = x;
}

void TMemFctZ::StoreVal(TInterpreter& in, int) {
  double x = in.Stack.Pop();
  in.Stack.Push(Stored);
  Stored = x;
}

void TMemFctSeqMin::StoreVal(TInterpreter& in, int) {
  double x = in.Stack.Pop();
  if (x < Stored) Stored = x;
  in.Stack.Push(Stored);
}
void TMemFctSeqMin::Reset() { Stored = Inf; }

void TMemFctSeqMax::StoreVal(TInterpreter& in, int) {
  double x = in.Stack.Pop();
  if (!(Stored >= x)) Stored = x;
  in.Stack.Push(Stored);
}
void TMemFctSeqMax::Reset() { Stored = -Inf; }

void TMemFctCount::StoreVal(TInterpreter& in, int) {
  Stored += 1;
  in.Stack.Push(Stored);
}

void TMemFctFloatAvg::StoreVal(TInterpreter& in, int) {
  double n = in.Stack.Pop();
  double x = in.Stack.Pop();
  if (!(n >= 1)) return in.Stack.Push(n < 1 ? 0.0 : NaN);  // L <= 0 gives 0, NaN gives NaN
  if (n >= MaxWindow + 1.0) return in.Stack.Push(NaN);
  const int len = static_cast<int>(n);
  if (len != WindowLength) {
    try {
      Samples.assign(len, 0.0);
    } catch (...) {
      WindowLength = 0;
      Samples.clear();
      return in.Stack.Push(NaN);
    }
    WindowLength = len;
    Samples[0] = x;
    Average = x / len;
    WritePos = 1 % len;
  } else {
    Average += (x - Samples[WritePos]) / len;
    Samples[WritePos] = x;
    if (++WritePos >= len) WritePos = 0;
    if (!std::isfinite(Average)) [[unlikely]] {
      // A non-finite sample would otherwise stick in the running sum after it left.
      double sum = 0;
      for (double s : Samples) sum += s;
      Average = sum / len;
    }
  }
  in.Stack.Push(Average);
}

void TMemFctFloatAvg::Reset() {
  std::fill(Samples.begin(), Samples.end(), 0.0);
  Average = 0;
}

TMemFunctions::TMemFunctions(TTerminal& terminal) : m_terminal(terminal) {
  m_defs.reserve(6);
  m_defs.emplace_back("last", 1, &Make<TMemFctLast>);
  m_defs.emplace_back("z", 1, &Make<TMemFctZ>);
  m_defs.emplace_back("seqmin", 1, &Make<TMemFctSeqMin>);
  m_defs.emplace_back("seqmax", 1, &Make<TMemFctSeqMax>);
  m_defs.emplace_back("count", 0, &Make<TMemFctCount>);
  m_defs.emplace_back("floatavg", 2, &Make<TMemFctFloatAvg>);
}

TMemFunctions::~TMemFunctions() {
  // Instances may outlive the engine in leftover token lists; they must not reach back.
  for (TMemFunction* f = m_first; f; f = f->m_next) f->m_registry = nullptr;
}

std::shared_ptr<TMemFunction> TMemFunctions::Create(const TMemFunctionDefins& def) {
  std::shared_ptr<TMemFunction> f = def.Factory();
  f->Name = def.Name;
  f->VarArgs = def.VarArgs;
  f->MinArgs = def.MinArgs;
  f->MaxArgs = def.MaxArgs;
  f->m_registry = this;
  f->m_next = m_first;
  if (m_first) m_first->m_prev = f.get();
  m_first = f.get();
  ++m_count;
  return f;
}

void TMemFunctions::Unlink(TMemFunction* f) {
  if (f->m_prev)
    f->m_prev->m_next = f->m_next;
  else
    m_first = f->m_next;
  if (f->m_next) f->m_next->m_prev = f->m_prev;
  f->m_prev = f->m_next = nullptr;
  f->m_registry = nullptr;
  --m_count;
}

void TMemFunctions::ResetAll() {
  std::lock_guard lock(m_terminal.ChannelLock);
  for (TMemFunction* f = m_first; f; f = f->m_next) f->Reset();
}
