#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

// The hand-over of encoded rows from the threads that deliver values to one writer thread.
//
// Producers (any number of threads) append one whole row per short hold of the lock and never
// wait for the writer. The writer takes everything queued in one step and reads it without
// the lock. Memory is bounded: while MaxBytes of rows wait, further rows are dropped and
// counted, and a gap entry with the number of missing rows takes their place in the order.
//
// Threads: Put from any thread; Take and the batch it fills from the one writer thread;
// Clear only while neither runs.
class TRowQueue {
 public:
  // One taken load of rows and gaps, read in the order they were put.
  class TBatch {
   public:
    TBatch();
    TBatch(const TBatch&) = delete;
    TBatch& operator=(const TBatch&) = delete;
    ~TBatch();

    // The next entry: a row (gapRows 0) or a gap of gapRows missing rows (row empty).
    // False at the end. `row` stays valid until the next Take into this batch.
    bool Next(std::string_view& row, uint64_t& gapRows);
    bool Empty() const { return m_chunks.empty(); }

   private:
    friend class TRowQueue;
    struct TChunk;
    std::vector<std::unique_ptr<TChunk>> m_chunks;
    size_t m_chunk = 0;
    size_t m_offset = 0;
  };

  explicit TRowQueue(size_t maxBytes);
  ~TRowQueue();
  TRowQueue(const TRowQueue&) = delete;
  TRowQueue& operator=(const TRowQueue&) = delete;

  // Any thread. False when the row was dropped because MaxBytes were waiting.
  bool Put(std::string_view row);
  // Writer. Gives the batch's previous chunks back for reuse, then moves everything queued
  // into it, a gap still open included. False when nothing was queued.
  bool Take(TBatch& batch);
  // Rows dropped since construction or the last Clear; any thread.
  uint64_t Dropped() const { return m_dropped.load(std::memory_order_relaxed); }
  // Bytes waiting (rows and their entry headers); any thread.
  size_t QueuedBytes() const { return m_queuedBytes.load(std::memory_order_relaxed); }
  size_t MaxBytes() const { return m_maxBytes; }
  // Drops everything queued and the counts; only while no producer and no writer runs.
  void Clear();

 private:
  using TChunk = TBatch::TChunk;
  // Under m_lock: room for n more bytes at the end of the queue.
  char* Reserve(size_t n);
  void AppendGapLocked();
  void Recycle(std::vector<std::unique_ptr<TChunk>>& chunks);

  const size_t m_maxBytes;
  std::mutex m_lock;
  std::vector<std::unique_ptr<TChunk>> m_queued;  // under m_lock; the last one is filled
  std::vector<std::unique_ptr<TChunk>> m_spare;   // under m_lock
  uint64_t m_openGap = 0;                         // under m_lock: rows dropped since the last entry
  std::atomic<size_t> m_queuedBytes{0};           // written under m_lock
  std::atomic<uint64_t> m_dropped{0};             // written under m_lock
};
