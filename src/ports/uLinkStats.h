#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "uTerminal.h"

// A counter that one thread writes and any thread reads. Counting is a relaxed load and
// store, no read-modify-write, so the receive path pays a plain store per count.
class TSoloCounter {
 public:
  void Add(uint64_t n = 1) {
    V.store(V.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }
  uint64_t Get() const { return V.load(std::memory_order_relaxed); }
  // Only while no writer runs (Connect, before the threads start).
  void Reset() { V.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> V{0};
};

// Milliseconds of the steady clock, the time base of TLinkCounters::LastCommandMs.
inline int64_t LinkClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What one port counts while it runs. Reset by Connect; the counts cover one run.
//
// Writers: the receive side (bytes and commands in, the parse results, LastCommandMs) is
// written by the port's receive thread only; the send side (bytes and commands out) by the
// thread that writes to the line (the transmit thread, or the URL port's request thread).
// Losses and reconnects may come from several threads and use fetch_add.
struct TLinkCounters {
  TSoloCounter BytesIn;
  TSoloCounter BytesOut;
  TSoloCounter CommandsOut;
  // Framed commands by what ParseCommand made of them; [Accepted] are the commands in.
  // Commands the framer threw away for their length count as BadFormat.
  std::array<TSoloCounter, ParseResultCount> Parsed;
  // Data the port lost, in the unit of its kind (TMXPort::ReceiveLossUnit): what arrived at
  // the line or socket but never reached the parser, such as datagrams the system dropped
  // because the socket's queue was full. What a view did not show is not counted here.
  std::atomic<uint64_t> ReceiveLosses{0};
  std::atomic<uint64_t> SendLosses{0};     // commands that could not be written or queued
  std::atomic<uint64_t> Reconnects{0};     // lines re-opened by the port itself after a loss
  std::atomic<int64_t> LastCommandMs{-1};  // LinkClockMs of the last accepted command; -1 none

  void Count(TCommandResult r) { Parsed[static_cast<size_t>(r)].Add(); }
  void Reset() {
    BytesIn.Reset();
    BytesOut.Reset();
    CommandsOut.Reset();
    for (TSoloCounter& c : Parsed) c.Reset();
    ReceiveLosses = 0;
    SendLosses = 0;
    Reconnects = 0;
    LastCommandMs = -1;
  }
};

// What a loss count counts.
enum class TDataUnit : uint8_t { Commands, Datagrams, Bytes };

// The state of a port's line as the interface sheet shows it (poll it on SlowTick).
enum class TLinkState : uint8_t {
  Closed,        // not connected (also after a failed Connect)
  Connected,     // open and in use
  Lost,          // broke during the run; the port waits before it tries again
  Reconnecting,  // the port is trying to re-open its line right now
};

// A copy of a port's counters and state taken at one moment, for the main thread.
struct TLinkStats {
  TLinkState State = TLinkState::Closed;
  uint64_t BytesIn = 0;
  uint64_t BytesOut = 0;
  uint64_t CommandsIn = 0;
  uint64_t CommandsOut = 0;
  uint64_t RejectedFormat = 0;
  uint64_t RejectedRange = 0;
  uint64_t RejectedFilter = 0;
  uint64_t ReceiveLosses = 0;
  TDataUnit ReceiveLossUnit = TDataUnit::Commands;
  uint64_t SendLosses = 0;  // commands
  uint64_t Reconnects = 0;
  int64_t MsSinceLastCommand = -1;  // -1: none received in this run
};
