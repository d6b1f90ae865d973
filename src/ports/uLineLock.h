#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// The lock word that keeps the reader and the writer of one line apart: 0 free, 1 held by
// the receive thread, 2 held by the transmit thread. The reader holds it around one short
// read, the writer around one whole command. A waiting writer makes the reader step aside;
// otherwise a reader that takes the word again right after each read would leave the writer,
// which retries only every 4 ms, waiting for a gap that almost never comes.
class TLineLock {
 public:
  static constexpr int Free = 0;
  static constexpr int Reader = 1;
  static constexpr int Writer = 2;

  // Receive thread. False while held or while a writer waits: sleep 5 ms and try again.
  bool TryLockRead() {
    if (WritersWaiting.load(std::memory_order_acquire) != 0) return false;
    int expected = Free;
    return Word.compare_exchange_strong(expected, Reader, std::memory_order_acquire);
  }

  // Transmit thread. Waits for the word, trying every 4 ms, until stop() turns true.
  // True when taken; the caller then writes and calls Unlock.
  template <class Stop>
  bool LockWrite(Stop&& stop) {
    WritersWaiting.fetch_add(1, std::memory_order_acq_rel);
    bool taken = false;
    while (!stop()) {
      int expected = Free;
      if (Word.compare_exchange_strong(expected, Writer, std::memory_order_acquire)) {
        taken = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    WritersWaiting.fetch_sub(1, std::memory_order_acq_rel);
    return taken;
  }

  void Unlock() { Word.exchange(Free, std::memory_order_release); }
  int State() const { return Word.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> Word{Free};
  std::atomic<int> WritersWaiting{0};
};
