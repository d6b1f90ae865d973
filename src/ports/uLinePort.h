#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "uMXPorts.h"

// What the serial and the UDP port share: a receive thread that owns the line, and the gate
// that keeps a command being written from racing with Disconnect. T provides Start,
// Terminate, Terminated, WaitFor and a LineLock.
//
// Threads: InstallThread, RemoveThread and StartThread in the main thread; WriteLine in the
// transmit thread.
template <class T>
class TLinePort : public TMXPort {
 public:
  std::unique_ptr<T> Thread;  // replaced only under SendGate

  void StartThread() override {
    if (Thread) Thread->Start();
  }

 protected:
  // Puts a new, not yet running thread in place and marks the port connected when `ok`.
  void InstallThread(std::unique_ptr<T> thread, bool ok) {
    std::lock_guard gate(SendGate);
    Thread = std::move(thread);
    Connected = ok;
  }

  // Stops and joins the thread; the caller closes its line afterwards, when no thread can
  // use it any more. Null when there was none.
  std::unique_ptr<T> RemoveThread() {
    std::unique_ptr<T> thread;
    {
      // The flag first: a writer still waiting for the line gives up, the one writing
      // finishes its command, and only then does the gate open.
      if (Thread) Thread->Terminate();
      std::lock_guard gate(SendGate);
      Connected = false;
      thread = std::move(Thread);
    }
    if (thread) thread->WaitFor();
    SetLinkState(TLinkState::Closed);
    return thread;
  }

  // write(thread) with the line to itself, unless the port is closed or closing.
  template <class F>
  void WriteLine(F&& write) {
    std::lock_guard gate(SendGate);
    if (!Connected || !Thread) return;
    T& t = *Thread;
    if (!t.LineLock.LockWrite([&t] { return t.Terminated(); })) return;
    std::forward<F>(write)(t);
    t.LineLock.Unlock();
  }

 private:
  // Held by WriteLine for a whole command and by RemoveThread while it marks the port closed,
  // so the line is never closed under a writer and nothing is written after Connected turns
  // false.
  std::mutex SendGate;
};
