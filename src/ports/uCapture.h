#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "uCaptureFile.h"

class TMXPort;

// Recording of every port's raw traffic into a capture file (format in uCaptureFile.h).
//
// The receive and transmit threads only copy their bytes into a bounded lock-free ring
// (TCaptureRing); a writer thread of the capture drains it every 20 ms and writes the lines.
// A full ring drops the chunk and counts it, so a slow disk never stalls a port.

// Where the drained lines go. The file sink is the usual one; tests put in slow or failing ones.
// Called by the writer thread only.
class ICaptureSink {
 public:
  virtual ~ICaptureSink() = default;
  // False on failure, with the reason in `error`.
  virtual bool Write(std::string_view text, std::string& error) = 0;
  virtual bool Close(std::string& error) = 0;
};

// A bounded ring of byte records with many writers and one reader. Writers reserve space with
// one compare-and-swap and never wait; the reader takes the records in reservation order.
class TCaptureRing {
 public:
  struct TEntry {
    uint8_t Kind = 0;
    uint32_t PortId = 0;
    uint64_t TimeNs = 0;
    std::string_view Bytes;  // valid during the call of take only
  };

  explicit TCaptureRing(size_t capacityBytes);  // rounded up to a power of two
  TCaptureRing(const TCaptureRing&) = delete;
  TCaptureRing& operator=(const TCaptureRing&) = delete;

  // Any thread. False when the record does not fit now (it is not stored).
  bool TryPut(uint8_t kind, uint32_t portId, uint64_t timeNs, const char* data, size_t n);
  // Reader only. Calls take(const TEntry&) for every record committed in order, stopping at
  // the first one still being written. Returns how many it took.
  template <class F>
  size_t Take(F&& take);
  size_t Capacity() const { return Cap; }

 private:
  // Size and Kind lie in the first 8 bytes, so a padding record fits in the smallest gap.
  struct THeader {
    uint32_t Size;  // whole record, header and padding included; 0 until committed
    uint8_t Kind;
    uint8_t Unused[3];
    uint32_t PortId;
    uint32_t Length;
    uint64_t TimeNs;
  };
  static constexpr size_t HeaderSize = sizeof(THeader);
  static constexpr uint8_t PadKind = 255;

  unsigned char* At(uint64_t pos) {
    return reinterpret_cast<unsigned char*>(Buf.get()) + (pos & (Cap - 1));
  }
  uint32_t& SizeWord(uint64_t pos) { return Buf[(pos & (Cap - 1)) / 4]; }

  size_t Cap;
  // Records start at multiples of 8. Zero wherever no record is reserved, so a Size of 0
  // means "still being written".
  std::unique_ptr<uint32_t[]> Buf;
  alignas(64) std::atomic<uint64_t> Head{0};  // reserved up to here
  alignas(64) std::atomic<uint64_t> Tail{0};  // taken up to here
};

// The program's one capture. Start, Stop and the status calls run in the main thread;
// Record and the port hooks in any thread.
class TCapture {
 public:
  static TCapture& Instance();

  // Bytes of the ring of the next Start. 8 MiB holds many seconds of a flood.
  size_t RingBytes = 8u << 20;

  // Opens `fileName` (truncating it) and starts recording. False with the reason in `error`
  // when the file cannot be opened; a running capture is stopped first.
  bool Start(const std::string& fileName, std::string& error);
  // The same into any sink, which the capture then owns.
  bool Start(std::unique_ptr<ICaptureSink> sink, const std::string& name, std::string& error);
  // Writes the end line and closes the file. Also cleans up after a capture that stopped on
  // a write error.
  void Stop();

  // True from Start until Stop or a write error.
  bool Running() const;
  // Why the last capture stopped on its own (a write error), or empty.
  std::string ErrorText() const;
  const std::string& FileName() const { return Name; }
  // Chunks and bytes that found the ring full (or were too big for it) since Start.
  uint64_t LostChunks() const { return LostChunkCount.load(std::memory_order_relaxed); }
  uint64_t LostBytes() const { return LostByteCount.load(std::memory_order_relaxed); }
  uint64_t WrittenRecords() const { return WrittenCount.load(std::memory_order_relaxed); }

  // Port hooks, through the free functions below.
  void Record(const TMXPort& port, TCaptureDir dir, const char* data, size_t n);
  void PortConnected(const TMXPort& port);

  TCapture(const TCapture&) = delete;
  TCapture& operator=(const TCapture&) = delete;

 private:
  TCapture() = default;
  struct TSlot {
    std::atomic<const TMXPort*> Port{nullptr};
    std::atomic<uint32_t> Id{0};
  };
  static constexpr int SlotCount = 64;
  static constexpr uint8_t DeclareKind = 3;

  uint32_t PortId(const TMXPort& port, uint64_t timeNs);
  uint32_t Declare(const TMXPort& port, uint64_t timeNs);  // under DeclareLock
  void Lose(size_t n);
  uint64_t Now() const;
  void WriterLoop();
  bool Drain(std::string& lines, std::string& error);
  void Fail(const std::string& error);

  std::atomic<int> InFlight{0};  // writers inside Record
  std::unique_ptr<TCaptureRing> Ring;
  std::unique_ptr<ICaptureSink> Sink;
  std::string Name;
  uint64_t StartNs = 0;

  std::mutex DeclareLock;  // port declarations; never taken when the port is known
  std::unordered_map<const TMXPort*, TCapturePort> Known;
  uint32_t NextId = 1;
  TSlot Slots[SlotCount];
  std::atomic<int> SlotsUsed{0};

  std::atomic<uint64_t> LostChunkCount{0};
  std::atomic<uint64_t> LostByteCount{0};
  std::atomic<uint64_t> WrittenCount{0};

  // Writer thread state.
  std::thread Writer;
  std::mutex WakeLock;
  std::condition_variable Wake;
  bool StopWriter = false;  // under WakeLock
  uint64_t LastMs = 0;
  uint64_t ReportedLost = 0;
  mutable std::mutex ErrorLock;
  std::string Error;  // under ErrorLock
};

// The hooks in the ports' common receive and send path: one relaxed load while no capture runs.
extern std::atomic<bool> CaptureRunningFlag;
inline bool CaptureRunning() {
  return CaptureRunningFlag.load(std::memory_order_relaxed);
}
inline void CaptureRecord(const TMXPort& port, TCaptureDir dir, const char* data, size_t n) {
  TCapture::Instance().Record(port, dir, data, n);
}
// Main thread, after a port connected: a port whose settings changed gets a new port line.
inline void CapturePortConnected(const TMXPort& port) {
  TCapture::Instance().PortConnected(port);
}

template <class F>
size_t TCaptureRing::Take(F&& take) {
  size_t count = 0;
  uint64_t tail = Tail.load(std::memory_order_relaxed);
  const uint64_t head = Head.load(std::memory_order_acquire);
  while (tail < head) {
    const uint32_t size = std::atomic_ref<uint32_t>(SizeWord(tail)).load(std::memory_order_acquire);
    if (size == 0) break;  // reserved, not yet written
    unsigned char* p = At(tail);
    if (p[offsetof(THeader, Kind)] != PadKind) {
      THeader h;
      std::memcpy(&h, p, HeaderSize);
      take(TEntry{h.Kind, h.PortId, h.TimeNs,
                  std::string_view(reinterpret_cast<const char*>(p) + HeaderSize, h.Length)});
      ++count;
    }
    // Zeroed before it is handed back, so a header that lands here later reads as unwritten.
    std::memset(p, 0, size);
    tail += size;
    Tail.store(tail, std::memory_order_release);
  }
  return count;
}

// The text of a parse error for the user, "Zeile N: ...", translated.
std::string CaptureErrorText(const TCaptureError& error);
