#include "uVirtualTickCount64.h"

#include <QCoreApplication>

#include <chrono>

namespace {

uint32_t osTick() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(ms.count());
}

}  // namespace

TVirtualTickcount64::TVirtualTickcount64(TickSource source)
    : m_source(source ? std::move(source) : TickSource(osTick)) {}

TVirtualTickcount64::~TVirtualTickcount64() {
  // The application usually deletes the timer first; a clock that dies earlier takes it along.
  delete m_watchTimer.data();
}

int64_t TVirtualTickcount64::Read() {
  std::lock_guard guard(m_lock);
  const uint32_t t = m_source();
  if (t < LastTick) ++WrapCount;
  LastTick = t;
  return static_cast<int64_t>((static_cast<uint64_t>(WrapCount) << 32) | t);
}

void TVirtualTickcount64::StartWatchTimer(int intervalMs) {
  if (m_watchTimer || !QCoreApplication::instance()) return;
  // Owned by the application so that the shared clock, destroyed after main returns,
  // never deletes a timer whose event loop is gone.
  m_watchTimer = new QTimer(QCoreApplication::instance());
  m_watchTimer->setInterval(intervalMs);
  m_watchTimer->callOnTimeout([this] { Read(); });
  m_watchTimer->start();
}

TVirtualTickcount64& VirtualTickcount64() {
  static TVirtualTickcount64 clock;
  return clock;
}
