/*
 * Compares the clock with the last grid point in a thread of its own and calls the handler once a
 * full interval has passed. SetRunning and ResetRunTime move the grid and the run time's origin
 * under the mutex, and Execute picks them up on its next pass. The short waits let it see a
 * changed interval without being woken.
 */
#include "uCompareTimer.h"

#include <chrono>

namespace {

constexpr auto kIdleWait = std::chrono::milliseconds(100);
constexpr auto kPollWait = std::chrono::milliseconds(5);

}  // namespace

TCompareTimer::TCompareTimer(TVirtualTickcount64& clock) : m_clock(clock) {
  m_thread = std::thread([this] { Execute(); });
}

TCompareTimer::~TCompareTimer() {
  {
    std::lock_guard guard(m_mutex);
    m_terminated = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

// The start and pause bookkeeping happens here rather than when the thread notices, so the
// run time does not depend on how late the thread wakes up.
void TCompareTimer::SetRunning(bool running) {
  {
    std::lock_guard guard(m_mutex);
    if (running == m_running) return;
    const int64_t now = m_clock.Read();
    if (running) {
      NextDue = now;
      // Started at 5000 with 2000 ms already run, Origin becomes 3000, so a tick at 6000 reports
      // 3000.
      Origin = NextDue - RunTime;
    } else {
      RunTime = now - Origin;
    }
    m_running = running;
  }
  m_wake.notify_all();
}

bool TCompareTimer::Running() const {
  std::lock_guard guard(m_mutex);
  return m_running;
}

void TCompareTimer::ResetRunTime() {
  std::lock_guard guard(m_mutex);
  RunTime = 0;
  Origin = NextDue = m_clock.Read();
}

void TCompareTimer::SetInterval(int ms) {
  std::lock_guard guard(m_mutex);
  m_interval = ms > 0 ? ms : 1;
}

int TCompareTimer::Interval() const {
  std::lock_guard guard(m_mutex);
  return m_interval;
}

void TCompareTimer::Execute() {
  std::unique_lock lock(m_mutex);
  while (!m_terminated) {
    if (!m_running) {
      m_wake.wait_for(lock, kIdleWait, [this] { return m_terminated || m_running; });
      continue;
    }
    const int64_t now = m_clock.Read();
    if (now - NextDue >= m_interval) {
      // One interval on, not to now: with interval 100, NextDue 0 and now 350, three ticks follow
      // at once.
      NextDue += m_interval;
      const int64_t runTime = now - Origin;
      // Lets the handler call SetRunning or SetInterval, which lock this non-recursive mutex.
      lock.unlock();
      if (OnTick) OnTick(runTime);
      lock.lock();
    } else {
      m_wake.wait_for(lock, kPollWait, [this] { return m_terminated || !m_running; });
    }
  }
}
