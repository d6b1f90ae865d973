#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Bounded double-half buffers that carry data between threads.
//
// Writers (any number of threads) fill one half under Lock, one entry per lock hold. The one
// reader calls SwapHalves and then ReadNext until it reports no more entries; it reads the
// other half without the lock, since writers touch only their own half until the next swap.
// A reader must read a swapped half to its end before it swaps again: the final ReadNext
// empties that half for the writers. A full half drops new entries and fires OnOverflow.
class TBufferBase {
 public:
  explicit TBufferBase(int capacity);
  virtual ~TBufferBase();
  TBufferBase(const TBufferBase&) = delete;
  TBufferBase& operator=(const TBufferBase&) = delete;

  // Called once per dropped entry, in the writer's thread, after Lock is released.
  // Set it before any writer runs.
  std::function<void()> OnOverflow;

  int Capacity() const { return m_capacity; }
  // Owner only, while no reader is active.
  virtual void Clear();
  // Reader only. Returns whether entries are available; an empty write half is not swapped.
  virtual bool SwapHalves();

 protected:
  // Under Lock, after an entry was stored at WriteCount(). Returns true when it was dropped.
  virtual bool Advance();

  // Under Lock: the slot index for the next entry of the write half.
  int WriteCount() const { return WriteCounter().load(std::memory_order_relaxed); }
  std::atomic<int>& WriteCounter() {
    return WritingA.load(std::memory_order_relaxed) ? CountA : CountB;
  }
  const std::atomic<int>& WriteCounter() const {
    return WritingA.load(std::memory_order_relaxed) ? CountA : CountB;
  }
  // Reader only: the half being read is the one writers do not use.
  bool ReadingA() const { return !WritingA.load(std::memory_order_relaxed); }
  // Reader only: moves to the next entry; at the end empties the read half and returns false.
  bool StepRead();
  // Under Lock: flips the halves.
  void SwapLocked();

  // Stores one entry through `store(writingA, index)` and advances, then reports a drop.
  // Returns false when the entry was dropped.
  template <class Store>
  bool PutEntry(Store&& store) {
    bool dropped;
    {
      std::lock_guard guard(Lock);
      store(WritingA.load(std::memory_order_relaxed), WriteCount());
      dropped = Advance();
    }
    if (dropped && OnOverflow) OnOverflow();
    return !dropped;
  }

  const int m_capacity;  // entries per half
  // Entries per half. The write half's count changes under Lock; the reader peeks at it
  // without the lock and empties its own half's count without the lock.
  std::atomic<int> CountA{0};
  std::atomic<int> CountB{0};
  int ReadCount = 0;   // reader only
  int ReadIndex = -1;  // reader only
  // Flipped only by the reader, under Lock; writers read it under Lock.
  std::atomic<bool> WritingA{true};
  std::mutex Lock;
};

// Halves that grow by Capacity entries when full and shrink back at the next swap.
// Limit > 0 bounds a half to Limit + 1 entries.
class TExtendBufferBase : public TBufferBase {
 public:
  explicit TExtendBufferBase(int capacity);

  int Limit = 0;  // set before any writer runs

  void Clear() override;
  bool SwapHalves() override;
  // Allocated entries per half.
  int SizeA() const { return m_sizeA.load(std::memory_order_relaxed); }
  int SizeB() const { return m_sizeB.load(std::memory_order_relaxed); }

 protected:
  bool Advance() override;
  // Under Lock (or from the constructor): resize that half's arrays to n entries.
  virtual void ResizeHalfA(int n) = 0;
  virtual void ResizeHalfB(int n) = 0;

 private:
  void SetSizeA(int n);
  void SetSizeB(int n);

  std::atomic<int> m_sizeA;
  std::atomic<int> m_sizeB;
};

class TCharBuffer : public TBufferBase {
 public:
  explicit TCharBuffer(int capacity);
  bool Put(char c);  // false: dropped
  char ReadNext(bool& ok);

 private:
  std::vector<char> m_a, m_b;
};

class TStringBuffer : public TBufferBase {
 public:
  explicit TStringBuffer(int capacity);
  bool Put(std::string_view text);  // false: dropped
  bool ReadNext(std::string& text);

 private:
  std::vector<std::string> m_a, m_b;  // slots keep their capacity between uses
};

class TStringBoolBuffer : public TBufferBase {
 public:
  explicit TStringBoolBuffer(int capacity);
  bool Put(std::string_view text, bool flag);  // false: dropped
  bool ReadNext(bool& flag, std::string& text);

 private:
  std::vector<std::string> m_textA, m_textB;
  std::vector<uint8_t> m_flagA, m_flagB;
};

// Rows of Width doubles.
class TRealArrayBuffer : public TBufferBase {
 public:
  explicit TRealArrayBuffer(int capacity);
  // Owner only, while no writer or reader is active. A new width clears the buffer.
  void SetWidth(int n);
  int Width() const { return m_width; }
  // Copies Width() values from row.
  void Put(const double* row);
  // row points to Width() values owned by the buffer, valid until the next ReadNext.
  bool ReadNext(const double*& row);

 private:
  int m_width = 2;
  std::vector<double> m_a, m_b, m_row;
};

class TDoubleArrayBuffer : public TRealArrayBuffer {
 public:
  using TRealArrayBuffer::TRealArrayBuffer;
};

class TStringExtendBuffer : public TExtendBufferBase {
 public:
  explicit TStringExtendBuffer(int capacity);
  void Put(std::string_view text);
  bool ReadNext(std::string& text);

 protected:
  void ResizeHalfA(int n) override { m_a.resize(n); }
  void ResizeHalfB(int n) override { m_b.resize(n); }

 private:
  std::vector<std::string> m_a, m_b;
};

class TStringIntExtendBuffer : public TExtendBufferBase {
 public:
  explicit TStringIntExtendBuffer(int capacity);
  void Put(std::string_view text, int number);
  bool ReadNext(int& number, std::string& text);

 protected:
  void ResizeHalfA(int n) override;
  void ResizeHalfB(int n) override;

 private:
  std::vector<std::string> m_textA, m_textB;
  std::vector<int32_t> m_numberA, m_numberB;
};

// Rows of Width cells, each a text or a number. A writer fills a row between BeginRow and
// EndRow, holding Lock all the while; cells it leaves out keep what an earlier row put there.
class TKombiArrayExtendBuffer : public TExtendBufferBase {
 public:
  explicit TKombiArrayExtendBuffer(int capacity);
  // Owner only, while no writer or reader is active. A new width clears the buffer.
  void SetWidth(int n);
  int Width() const { return m_width; }

  void BeginRow();  // takes Lock; every BeginRow must be followed by EndRow in the same thread
  void SetText(int col, std::string_view text);  // columns outside 0..Width-1 are ignored
  void SetNumber(int col, double value);
  void EndRow();  // releases Lock

  // Reader: moves to the next row; the getters then address its cells.
  bool ReadNext();
  bool IsNumber(int col) const;
  double GetNumber(int col) const;
  const std::string& GetText(int col) const;  // valid until the next ReadNext

 protected:
  void ResizeHalfA(int n) override { m_a.Resize(static_cast<size_t>(n) * m_width); }
  void ResizeHalfB(int n) override { m_b.Resize(static_cast<size_t>(n) * m_width); }

 private:
  struct Half {
    std::vector<std::string> Texts;
    std::vector<double> Numbers;
    std::vector<uint8_t> IsNumber;
    void Resize(size_t cells);
  };
  Half& WriteHalf() { return WritingA.load(std::memory_order_relaxed) ? m_a : m_b; }
  const Half& ReadHalf() const { return ReadingA() ? m_a : m_b; }
  // Cell of the current read row, or -1.
  long ReadCell(int col) const;

  int m_width = 2;
  Half m_a, m_b;
};
