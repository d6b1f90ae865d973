#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "uVirtualTickCount64.h"

// A thread that raises OnTick every Interval ms while running, on the grid
// Origin + k * Interval, and reports the run time without the paused periods. Ticks missed
// by a slow handler follow one another without waiting until the grid is caught up.
class TCompareTimer {
 public:
  explicit TCompareTimer(TVirtualTickcount64& clock = VirtualTickcount64());
  // Asks the thread to stop and joins it. Never destroy the timer from inside OnTick.
  ~TCompareTimer();
  TCompareTimer(const TCompareTimer&) = delete;
  TCompareTimer& operator=(const TCompareTimer&) = delete;

  // Called in the timer's own thread with the run time in ms; the handler must pass data to
  // the main thread itself. Assign it before the first SetRunning(true): the thread reads
  // it without a lock.
  std::function<void(int64_t runTimeMs)> OnTick;

  // Any thread. Starting begins a new grid at the current time and carries the run time
  // over; stopping keeps the run time so far.
  void SetRunning(bool running);
  bool Running() const;
  // Any thread. Run time back to 0, grid restarted now.
  void ResetRunTime();
  // Any thread. Values below 1 ms are taken as 1.
  void SetInterval(int ms);
  int Interval() const;

 private:
  void Execute();

  TVirtualTickcount64& m_clock;
  // Guards every field below; the timer thread releases it while OnTick runs.
  // Lock order: m_mutex before the clock's lock.
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // stop request, start and pause
  int m_interval = 1000;
  bool m_running = false;
  bool m_terminated = false;
  int64_t Origin = 0;    // time from which the run time counts
  int64_t NextDue = 0;   // grid point of the last event
  int64_t RunTime = 0;   // run time before the last pause
  std::thread m_thread;  // started last, once the fields above exist
};
