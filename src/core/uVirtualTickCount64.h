#pragma once

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <mutex>

// A 64-bit millisecond clock built from a 32-bit tick that wraps after about 49.7 days.
// A wrap is noticed by the first reading after it, so readings must come at least once per
// wrap period; the watch timer guarantees that.
class TVirtualTickcount64 {
 public:
  using TickSource = std::function<uint32_t()>;

  // `source` must be cheap and must not read this clock; empty means the OS millisecond
  // tick truncated to 32 bits.
  explicit TVirtualTickcount64(TickSource source = {});
  ~TVirtualTickcount64();
  TVirtualTickcount64(const TVirtualTickcount64&) = delete;
  TVirtualTickcount64& operator=(const TVirtualTickcount64&) = delete;

  // Any thread. Takes the tick and counts a wrap in one step under m_lock, so two threads
  // reading across a wrap count it once.
  int64_t Read();
  // Main thread, once at start-up: reads every 500 s (tests: less) so no wrap can be missed.
  // Needs a QCoreApplication; the timer belongs to it.
  void StartWatchTimer(int intervalMs = 500000);
  bool WatchTimerRunning() const { return m_watchTimer && m_watchTimer->isActive(); }

 private:
  TickSource m_source;
  std::mutex m_lock;              // guards LastTick and WrapCount
  uint32_t LastTick = 0;          // the tick at the previous reading
  uint32_t WrapCount = 0;         // wraps seen so far
  QPointer<QTimer> m_watchTimer;  // main thread
};

// The program's one clock, created on first use.
TVirtualTickcount64& VirtualTickcount64();
