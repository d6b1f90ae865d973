/*
 * Implements the functions that remember values between evaluations. Each instance computes in
 * Step, reached either through the value stack (CallStoreVal, StoreVal) or with an argument array
 * (CallStep); both routes change the same stored state. Create makes an instance, copies its
 * definition's name and argument limits and links it at the head of the list that ResetAll walks.
 * The destructor of either side, instance or registry, cuts the link, so they may go in either
 * order.
 */
#include "uMemFunctions.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "UInterpreter.h"
#include "uTerminal.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Pops the arguments (the last one first) and pushes one step's result.
template <class T>
void StoreValBy(T& f, TInterpreter& in, int argCount) {
  double args[2] = {0, 0};
  // Each argument is popped even if not kept, so the stack stays balanced. For floatavg(x; n) n
  // comes off first into args[1], then x into args[0].
  for (int i = argCount - 1; i >= 0; --i) {
    double v = in.Stack.Pop();
    if (i < 2) args[i] = v;
  }
  in.Stack.Push(f.Step(args));
}

// Calls the final class's functions directly: no virtual dispatch per evaluation.
template <class T>
void CallStoreVal(TInterpreter& in, void* data, int argCount) {
  StoreValBy(*static_cast<T*>(data), in, argCount);
}

template <class T>
double CallStep(void* data, const double* args, int) {
  return static_cast<T*>(data)->Step(args);
}

template <class T>
std::shared_ptr<TMemFunction> Make() {
  auto f = std::make_shared<T>();
  f->Proc = &CallStoreVal<T>;
  f->KernelN = &CallStep<T>;
  // Data is the object's own address as a T*, which CallStoreVal and CallStep cast back; it adds
  // no ownership, so the shared_ptr must be kept while they can run.
  f->Data = f.get();
  return f;
}

}  // namespace

TMemFunction::~TMemFunction() {
  if (m_registry) m_registry->Unlink(this);
}

void TMemFctLast::StoreVal(TInterpreter& in, int n) {
  StoreValBy(*this, in, n);
}
void TMemFctSeqMin::StoreVal(TInterpreter& in, int n) {
  StoreValBy(*this, in, n);
}
void TMemFctSeqMax::StoreVal(TInterpreter& in, int n) {
  StoreValBy(*this, in, n);
}
void TMemFctCount::StoreVal(TInterpreter& in, int n) {
  StoreValBy(*this, in, n);
}
void TMemFctFloatAvg::StoreVal(TInterpreter& in, int n) {
  StoreValBy(*this, in, n);
}

void TMemFctSeqMin::Reset() {
  Stored = Inf;
}
void TMemFctSeqMax::Reset() {
  Stored = -Inf;
}

double TMemFctFloatAvg::Step(const double* a) {
  const double x = a[0];
  const double n = a[1];
  if (!(n >= 1)) [[unlikely]]
    return n < 1 ? 0.0 : NaN;  // a window of L <= 0 gives 0, a NaN window NaN
  if (n >= MaxWindow + 1.0) [[unlikely]]
    return NaN;
  // The fraction is cut off: 3.7 means a window of 3. There the inputs 3, 6, 9, 12 give 1, 3, 6,
  // 9, the last by dropping the 3 it overwrites.
  const int len = static_cast<int>(n);
  if (len != WindowLength) [[unlikely]]
    return Restart(x, len);
  double* samples = Samples.data();
  double avg = Average + (x - samples[WritePos]) / len;
  // Stored before the finite check, because SampleMean must sum the new sample instead of the one
  // it replaces.
  samples[WritePos] = x;
  const int next = WritePos + 1;
  WritePos = next >= len ? 0 : next;
  // A non-finite sample would otherwise stick in the running sum after it left.
  if (!std::isfinite(avg)) [[unlikely]]
    avg = SampleMean();
  Average = avg;
  return avg;
}

[[gnu::noinline]] double TMemFctFloatAvg::Restart(double x, int len) {
  try {
    Samples.assign(len, 0.0);
  } catch (...) {
    // Zero matches no valid window, so the next call tries the allocation again.
    WindowLength = 0;
    Samples.clear();
    return NaN;
  }
  WindowLength = len;
  Samples[0] = x;
  Average = x / len;
  WritePos = 1 % len;
  return Average;
}

[[gnu::noinline]] double TMemFctFloatAvg::SampleMean() const {
  double sum = 0;
  for (double s : Samples) sum += s;
  return sum / WindowLength;
}

void TMemFctFloatAvg::Reset() {
  // The window length and write position are kept: with every sample 0, the place to write next
  // makes no difference.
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
