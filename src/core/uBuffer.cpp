/*
 * Carries entries from writer threads to one reader through two halves that trade roles. Each Put
 * stores into the slot at the write half's count and then lets Advance publish it by raising that
 * count. SwapHalves hands the filled half to the reader, and StepRead walks it and sets its count
 * to zero at the end, which returns the half empty for a later swap. The fixed buffers drop
 * entries once a half is full, while the extending ones enlarge the half and shrink it again once
 * it is empty. The derived classes add the typed arrays, and one pair of half flag and index
 * addresses all arrays of an entry.
 */
#include "uBuffer.h"

#include <algorithm>

namespace {

// A half of capacity 0 would have no slot to write into.
int atLeastOne(int n) {
  // Advance then works out 1 >= 1 for every entry, so a half of capacity 1 accepts writes but
  // reports each one as dropped.
  return n > 0 ? n : 1;
}

}  // namespace

// --- TBufferBase ---

TBufferBase::TBufferBase(int capacity) : m_capacity(atLeastOne(capacity)) {}

TBufferBase::~TBufferBase() = default;

void TBufferBase::Clear() {
  std::lock_guard guard(Lock);
  CountA.store(0, std::memory_order_relaxed);
  CountB.store(0, std::memory_order_relaxed);
}

bool TBufferBase::SwapHalves() {
  // Peeks without Lock, which works because the half flag is flipped by the calling reader alone.
  // The acquire pairs with the release store in Advance, so a nonzero count means the entry is
  // stored.
  if (WriteCounter().load(std::memory_order_acquire) == 0) return false;
  std::lock_guard guard(Lock);
  SwapLocked();
  return true;
}

void TBufferBase::SwapLocked() {
  // Must come before the flip, because WriteCount follows WritingA and would afterwards give the
  // count of the other half.
  ReadCount = WriteCount();
  WritingA.store(!WritingA.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // StepRead increments before it reads, so -1 makes entry 0 the first one delivered.
  ReadIndex = -1;
}

bool TBufferBase::Advance() {
  std::atomic<int>& count = WriteCounter();
  // With capacity 4 the counts go 1, 2, 3. The fourth entry lands in slot 3, gives n = 4, and the
  // count is set back to 3, so a half delivers at most three entries.
  int n = count.load(std::memory_order_relaxed) + 1;
  bool dropped = false;
  // The last slot is never counted: the entry there is overwritten by the next one.
  if (n >= m_capacity) {
    n = m_capacity - 1;
    dropped = true;
  }
  count.store(n, std::memory_order_release);
  return dropped;
}

bool TBufferBase::StepRead() {
  // With ReadCount 2 the calls give index 0, 1 and then 2, which ends the half. The index stays
  // there, so further calls keep returning false.
  if (ReadIndex < ReadCount) ++ReadIndex;
  if (ReadIndex < ReadCount) return true;
  (ReadingA() ? CountA : CountB).store(0, std::memory_order_release);
  return false;
}

// --- TExtendBufferBase ---

TExtendBufferBase::TExtendBufferBase(int capacity)
    : TBufferBase(capacity), m_sizeA(m_capacity), m_sizeB(m_capacity) {}

void TExtendBufferBase::SetSizeA(int n) {
  // Resizes before recording the size, so if growing throws, the recorded size still describes
  // entries that exist. The caller holds Lock.
  ResizeHalfA(n);
  m_sizeA.store(n, std::memory_order_relaxed);
}

void TExtendBufferBase::SetSizeB(int n) {
  ResizeHalfB(n);
  m_sizeB.store(n, std::memory_order_relaxed);
}

void TExtendBufferBase::Clear() {
  std::lock_guard guard(Lock);
  CountA.store(0, std::memory_order_relaxed);
  CountB.store(0, std::memory_order_relaxed);
  // Drops the extra entries a half gained while growing; the counts are already zero, so nothing
  // unread is lost.
  if (SizeA() > m_capacity) SetSizeA(m_capacity);
  if (SizeB() > m_capacity) SetSizeB(m_capacity);
}

bool TExtendBufferBase::SwapHalves() {
  if (WriteCounter().load(std::memory_order_acquire) == 0) return false;
  std::lock_guard guard(Lock);
  SwapLocked();
  // The half writers take over was read to its end, so it is empty; a reader that broke
  // off early left entries there, and shrinking below them would put writes out of bounds.
  if (WriteCount() == 0) {
    // SwapLocked has already flipped the flag, so it names the half that writers are about to
    // fill.
    if (WritingA.load(std::memory_order_relaxed)) {
      if (SizeA() > m_capacity) SetSizeA(m_capacity);
    } else {
      if (SizeB() > m_capacity) SetSizeB(m_capacity);
    }
  }
  return true;
}

bool TExtendBufferBase::Advance() {
  const bool a = WritingA.load(std::memory_order_relaxed);
  std::atomic<int>& count = a ? CountA : CountB;
  int n = count.load(std::memory_order_relaxed);
  // The entry already sits in slot n but stays uncounted, so the next one overwrites it. With
  // Limit 5 the count can reach 6, and every later entry is dropped until a swap.
  if (Limit > 0 && n > Limit) return true;
  ++n;
  const int size = a ? SizeA() : SizeB();
  // Keeps the slot at the count allocated for the next store. With capacity 4 the fourth entry
  // gives n = 4, and the half grows to 8 before that count is published.
  if (n >= size) {
    if (a)
      SetSizeA(size + m_capacity);
    else
      SetSizeB(size + m_capacity);
  }
  count.store(n, std::memory_order_release);
  return false;
}

// --- TCharBuffer ---

TCharBuffer::TCharBuffer(int capacity) : TBufferBase(capacity), m_a(m_capacity), m_b(m_capacity) {}

bool TCharBuffer::Put(char c) {
  return PutEntry([&](bool a, int i) { (a ? m_a : m_b)[i] = c; });
}

// The end is told by ok, not by the character, since '\0' can also be a stored entry.
char TCharBuffer::ReadNext(bool& ok) {
  ok = StepRead();
  return ok ? (ReadingA() ? m_a : m_b)[ReadIndex] : '\0';
}

// --- TStringBuffer ---

TStringBuffer::TStringBuffer(int capacity)
    : TBufferBase(capacity), m_a(m_capacity), m_b(m_capacity) {}

bool TStringBuffer::Put(std::string_view text) {
  return PutEntry([&](bool a, int i) { (a ? m_a : m_b)[i].assign(text); });
}

bool TStringBuffer::ReadNext(std::string& text) {
  // At the end text keeps its former content, so callers must go by the result.
  if (!StepRead()) return false;
  text = (ReadingA() ? m_a : m_b)[ReadIndex];
  return true;
}

// --- TStringBoolBuffer ---

TStringBoolBuffer::TStringBoolBuffer(int capacity)
    : TBufferBase(capacity),
      m_textA(m_capacity),
      m_textB(m_capacity),
      m_flagA(m_capacity),
      m_flagB(m_capacity) {}

bool TStringBoolBuffer::Put(std::string_view text, bool flag) {
  return PutEntry([&](bool a, int i) {
    (a ? m_textA : m_textB)[i].assign(text);
    (a ? m_flagA : m_flagB)[i] = flag;
  });
}

bool TStringBoolBuffer::ReadNext(bool& flag, std::string& text) {
  if (!StepRead()) {
    flag = false;
    return false;
  }
  const bool a = ReadingA();
  text = (a ? m_textA : m_textB)[ReadIndex];
  flag = (a ? m_flagA : m_flagB)[ReadIndex] != 0;
  return true;
}

// --- TRealArrayBuffer ---

TRealArrayBuffer::TRealArrayBuffer(int capacity)
    : TBufferBase(capacity),
      m_a(static_cast<size_t>(m_capacity) * m_width),
      m_b(static_cast<size_t>(m_capacity) * m_width),
      m_row(m_width) {}

void TRealArrayBuffer::SetWidth(int n) {
  n = std::max(n, 0);
  if (n == m_width) return;
  // Clear takes Lock itself, and a std::mutex must not be locked twice by one thread, so it runs
  // before the guard.
  Clear();
  std::lock_guard guard(Lock);
  m_width = n;
  m_a.assign(static_cast<size_t>(m_capacity) * n, 0.0);
  m_b.assign(static_cast<size_t>(m_capacity) * n, 0.0);
  m_row.assign(n, 0.0);
}

void TRealArrayBuffer::Put(const double* row) {
  PutEntry([&](bool a, int i) {
    // Rows lie end to end: with width 3, entry 2 fills elements 6 to 8.
    std::copy_n(row, m_width, (a ? m_a : m_b).begin() + static_cast<ptrdiff_t>(i) * m_width);
  });
}

bool TRealArrayBuffer::ReadNext(const double*& row) {
  if (!StepRead()) return false;
  const std::vector<double>& half = ReadingA() ? m_a : m_b;
  // Copies the row out of the half, so the pointer given to the caller refers to m_row and not to
  // storage that writers take over later.
  std::copy_n(half.begin() + static_cast<ptrdiff_t>(ReadIndex) * m_width, m_width, m_row.begin());
  row = m_row.data();
  return true;
}

// --- TStringExtendBuffer ---

TStringExtendBuffer::TStringExtendBuffer(int capacity)
    : TExtendBufferBase(capacity), m_a(m_capacity), m_b(m_capacity) {}

void TStringExtendBuffer::Put(std::string_view text) {
  PutEntry([&](bool a, int i) { (a ? m_a : m_b)[i].assign(text); });
}

bool TStringExtendBuffer::ReadNext(std::string& text) {
  if (!StepRead()) return false;
  text = (ReadingA() ? m_a : m_b)[ReadIndex];
  return true;
}

// --- TStringIntExtendBuffer ---

TStringIntExtendBuffer::TStringIntExtendBuffer(int capacity)
    : TExtendBufferBase(capacity),
      m_textA(m_capacity),
      m_textB(m_capacity),
      m_numberA(m_capacity),
      m_numberB(m_capacity) {}

void TStringIntExtendBuffer::ResizeHalfA(int n) {
  // Both arrays must keep the same length, because one index addresses the text and its number.
  m_textA.resize(n);
  m_numberA.resize(n);
}

void TStringIntExtendBuffer::ResizeHalfB(int n) {
  m_textB.resize(n);
  m_numberB.resize(n);
}

void TStringIntExtendBuffer::Put(std::string_view text, int number) {
  PutEntry([&](bool a, int i) {
    (a ? m_textA : m_textB)[i].assign(text);
    (a ? m_numberA : m_numberB)[i] = number;
  });
}

bool TStringIntExtendBuffer::ReadNext(int& number, std::string& text) {
  if (!StepRead()) return false;
  const bool a = ReadingA();
  text = (a ? m_textA : m_textB)[ReadIndex];
  number = (a ? m_numberA : m_numberB)[ReadIndex];
  return true;
}

// --- TKombiArrayExtendBuffer ---

void TKombiArrayExtendBuffer::Half::Resize(size_t cells) {
  Texts.resize(cells);
  Numbers.resize(cells);
  IsNumber.resize(cells);
}

TKombiArrayExtendBuffer::TKombiArrayExtendBuffer(int capacity) : TExtendBufferBase(capacity) {
  // The base constructor sets the sizes but cannot reach these arrays, so the first allocation is
  // made here.
  m_a.Resize(static_cast<size_t>(m_capacity) * m_width);
  m_b.Resize(static_cast<size_t>(m_capacity) * m_width);
}

void TKombiArrayExtendBuffer::SetWidth(int n) {
  n = std::max(n, 0);
  if (n == m_width) return;
  Clear();
  std::lock_guard guard(Lock);
  m_width = n;
  // Fresh cells: a row must not show a text or number from the old layout.
  m_a = Half();
  m_b = Half();
  // Clear has brought both sizes back to the capacity, so these are capacity times the new width.
  m_a.Resize(static_cast<size_t>(SizeA()) * n);
  m_b.Resize(static_cast<size_t>(SizeB()) * n);
}

void TKombiArrayExtendBuffer::BeginRow() {
  // Holding Lock for the whole row keeps the half and the row index fixed between the cell calls,
  // and a swap waits until the row is complete.
  Lock.lock();
}

void TKombiArrayExtendBuffer::SetText(int col, std::string_view text) {
  if (col < 0 || col >= m_width) return;
  // Row 2, column 1 at width 3 is cell 2 * 3 + 1 = 7.
  const size_t cell = static_cast<size_t>(WriteCount()) * m_width + col;
  Half& half = WriteHalf();
  half.Texts[cell].assign(text);
  // The number stored earlier in this cell stays; this flag is what tells the reader which of the
  // two counts.
  half.IsNumber[cell] = 0;
}

void TKombiArrayExtendBuffer::SetNumber(int col, double value) {
  if (col < 0 || col >= m_width) return;
  const size_t cell = static_cast<size_t>(WriteCount()) * m_width + col;
  Half& half = WriteHalf();
  half.Numbers[cell] = value;
  half.IsNumber[cell] = 1;
}

void TKombiArrayExtendBuffer::EndRow() {
  const bool dropped = Advance();
  // Released before the callback runs, so OnOverflow may itself use the buffer without blocking on
  // Lock.
  Lock.unlock();
  if (dropped && OnOverflow) OnOverflow();
}

bool TKombiArrayExtendBuffer::ReadNext() {
  return StepRead();
}

long TKombiArrayExtendBuffer::ReadCell(int col) const {
  // ReadIndex is -1 after a swap until the first ReadNext, and equals ReadCount after the last
  // row; in both states the getters fall back to false, 0.0 or an empty text.
  if (col < 0 || col >= m_width || ReadIndex < 0 || ReadIndex >= ReadCount) return -1;
  return static_cast<long>(ReadIndex) * m_width + col;
}

bool TKombiArrayExtendBuffer::IsNumber(int col) const {
  const long cell = ReadCell(col);
  return cell >= 0 && ReadHalf().IsNumber[cell] != 0;
}

double TKombiArrayExtendBuffer::GetNumber(int col) const {
  const long cell = ReadCell(col);
  return cell >= 0 ? ReadHalf().Numbers[cell] : 0.0;
}

const std::string& TKombiArrayExtendBuffer::GetText(int col) const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::string kEmpty;
  const long cell = ReadCell(col);
  return cell >= 0 ? ReadHalf().Texts[cell] : kEmpty;
}
