#include "uRowQueue.h"

#include <algorithm>
#include <cstring>

namespace {

// An entry is a 32-bit header and its bytes: a row's length and the row, or GapTag and the
// 64-bit number of missing rows. Copied with memcpy, so no alignment is needed.
constexpr uint32_t GapTag = 0xFFFFFFFFu;
constexpr size_t HeaderBytes = sizeof(uint32_t);
constexpr size_t GapBytes = HeaderBytes + sizeof(uint64_t);
constexpr size_t ChunkBytes = 64 * 1024;
// Chunks kept for reuse once a burst is over; the rest go back to the system.
constexpr size_t SpareChunks = 8;

}  // namespace

struct TRowQueue::TBatch::TChunk {
  explicit TChunk(size_t size) : Data(new char[size]), Size(size) {}
  std::unique_ptr<char[]> Data;
  size_t Size;
  size_t Used = 0;
};

TRowQueue::TBatch::TBatch() = default;
TRowQueue::TBatch::~TBatch() = default;

bool TRowQueue::TBatch::Next(std::string_view& row, uint64_t& gapRows) {
  while (m_chunk < m_chunks.size()) {
    const TChunk& c = *m_chunks[m_chunk];
    if (m_offset + HeaderBytes > c.Used) {
      ++m_chunk;
      m_offset = 0;
      continue;
    }
    uint32_t header = 0;
    std::memcpy(&header, c.Data.get() + m_offset, HeaderBytes);
    m_offset += HeaderBytes;
    if (header == GapTag) {
      std::memcpy(&gapRows, c.Data.get() + m_offset, sizeof gapRows);
      m_offset += sizeof gapRows;
      row = {};
    } else {
      row = std::string_view(c.Data.get() + m_offset, header);
      m_offset += header;
      gapRows = 0;
    }
    return true;
  }
  return false;
}

TRowQueue::TRowQueue(size_t maxBytes) : m_maxBytes(maxBytes) {}

TRowQueue::~TRowQueue() = default;

char* TRowQueue::Reserve(size_t n) {
  if (m_queued.empty() || m_queued.back()->Size - m_queued.back()->Used < n) {
    std::unique_ptr<TChunk> c;
    if (!m_spare.empty() && n <= ChunkBytes) {
      c = std::move(m_spare.back());
      m_spare.pop_back();
      c->Used = 0;
    } else {
      c = std::make_unique<TChunk>(std::max(n, ChunkBytes));
    }
    m_queued.push_back(std::move(c));
  }
  TChunk& c = *m_queued.back();
  char* at = c.Data.get() + c.Used;
  c.Used += n;
  m_queuedBytes.store(m_queuedBytes.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  return at;
}

void TRowQueue::AppendGapLocked() {
  // A gap always gets its entry, over the bound if need be: it is what makes the loss visible.
  char* at = Reserve(GapBytes);
  std::memcpy(at, &GapTag, HeaderBytes);
  std::memcpy(at + HeaderBytes, &m_openGap, sizeof m_openGap);
  m_openGap = 0;
}

bool TRowQueue::Put(std::string_view row) {
  const size_t n = HeaderBytes + row.size();
  std::lock_guard guard(m_lock);
  if (row.size() >= GapTag || m_queuedBytes.load(std::memory_order_relaxed) + n > m_maxBytes) {
    ++m_openGap;
    m_dropped.store(m_dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return false;
  }
  if (m_openGap > 0) AppendGapLocked();
  const auto length = static_cast<uint32_t>(row.size());
  char* at = Reserve(n);
  std::memcpy(at, &length, HeaderBytes);
  if (!row.empty()) std::memcpy(at + HeaderBytes, row.data(), row.size());
  return true;
}

void TRowQueue::Recycle(std::vector<std::unique_ptr<TChunk>>& chunks) {
  for (auto& c : chunks)
    if (c->Size == ChunkBytes && m_spare.size() < SpareChunks) m_spare.push_back(std::move(c));
  chunks.clear();
}

bool TRowQueue::Take(TBatch& batch) {
  std::lock_guard guard(m_lock);
  Recycle(batch.m_chunks);
  batch.m_chunk = 0;
  batch.m_offset = 0;
  if (m_openGap > 0) AppendGapLocked();
  if (m_queued.empty()) return false;
  batch.m_chunks.swap(m_queued);
  m_queuedBytes.store(0, std::memory_order_relaxed);
  return true;
}

void TRowQueue::Clear() {
  std::lock_guard guard(m_lock);
  Recycle(m_queued);
  m_openGap = 0;
  m_queuedBytes.store(0, std::memory_order_relaxed);
  m_dropped.store(0, std::memory_order_relaxed);
}
