/*
 * Records port traffic to a sink without making port threads wait for the disk. Record and
 * PortConnected put entries into a ring, and a writer thread drains it about every 20 ms, formats
 * the lines and writes them. CaptureRunningFlag and InFlight together decide when the ring may be
 * freed: Stop clears the flag, waits for the count to reach zero, then joins the writer. What does
 * not fit in the ring is dropped and counted. A write error ends recording from the writer's side,
 * but Stop is still needed to join the thread.
 */
#include "uCapture.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "uMXPorts.h"

std::atomic<bool> CaptureRunningFlag{false};

namespace {

using namespace std::chrono_literals;

constexpr auto DrainInterval = 20ms;

std::string tr(const char* text) {
  return QCoreApplication::translate("uCapture", text).toStdString();
}

// %2 first, so a file name that holds "%2" stays as it is.
std::string arg(std::string text, std::string_view a1, std::string_view a2 = {}) {
  // Replaces the first occurrence of each mark; a text without the mark stays unchanged.
  for (auto [mark, value] : {std::pair{std::string_view("%2"), a2}, {"%1", a1}}) {
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), value);
  }
  return text;
}

// Owns the FILE from construction on. After Close no further Write is allowed, as File is then
// null.
class TFileSink final : public ICaptureSink {
 public:
  TFileSink(std::FILE* f, std::string name) : File(f), Name(std::move(name)) {}
  ~TFileSink() override {
    if (File) std::fclose(File);
  }

  // Flushed on every drain: a crash keeps what was captured, and a full disk shows at once.
  bool Write(std::string_view text, std::string& error) override {
    if (std::fwrite(text.data(), 1, text.size(), File) != text.size() || std::fflush(File) != 0)
      return Failed(error);
    return true;
  }

  bool Close(std::string& error) override {
    std::FILE* f = File;
    // Cleared before fclose, which gives up the stream even when it fails, so the destructor does
    // not close it twice.
    File = nullptr;
    // Keeps an old errno out of the message; if fclose sets none, Failed reports EIO.
    errno = 0;
    if (std::fclose(f) != 0) return Failed(error);
    return true;
  }

 private:
  bool Failed(std::string& error) {
    error = arg(tr(QT_TRANSLATE_NOOP("uCapture", "Schreibfehler in \"%1\": %2")), Name,
                std::strerror(errno ? errno : EIO));
    return false;
  }

  std::FILE* File;
  std::string Name;
};

TCapturePortKind kindOf(const TMXPort& port) {
  switch (port.Kind()) {
    case TPortKind::Serial:
      return TCapturePortKind::Serial;
    case TPortKind::Udp:
      return TCapturePortKind::Udp;
    case TPortKind::Url:
      return TCapturePortKind::Url;
    default:
      return TCapturePortKind::Other;
  }
}

// Ports change only while disconnected, so any thread may look at the list while a port of it
// delivers data.
TCapturePort describe(const TMXPort& port) {
  // Index is the one-based place in the port list and keeps its default when the port is not in
  // it.
  TCapturePort p;
  const auto& list = TMXPort::Ports();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == &port) p.Index = static_cast<uint32_t>(i + 1);
  p.Kind = kindOf(port);
  p.Description = port.Description();
  return p;
}

}  // namespace

// --- TCaptureRing ---

TCaptureRing::TCaptureRing(size_t capacityBytes) {
  // The capacity is rounded up to a power of two, at least 4096, so that masking with Cap - 1
  // gives an offset: 5000 becomes 8192.
  size_t c = 4096;
  while (c < capacityBytes) c <<= 1;
  Cap = c;
  // Allocated as 32-bit words so the size words are aligned for atomic_ref, and zeroed by the
  // trailing parentheses.
  Buf.reset(new uint32_t[Cap / 4]());
}

bool TCaptureRing::TryPut(uint8_t kind, uint32_t portId, uint64_t timeNs, const char* data,
                          size_t n) {
  // Rounded up to a multiple of 8, which keeps every record start aligned: 37 bytes of header and
  // data take (37 + 7) & ~7 = 40.
  const uint64_t need = (HeaderSize + n + 7) & ~uint64_t{7};
  // Half the ring at most, so a record and the padding before it always fit once drained.
  if (need > Cap / 2) return false;
  uint64_t head = Head.load(std::memory_order_relaxed);
  uint64_t pad = 0;
  for (;;) {
    // Head and Tail are running totals, not offsets. With Cap 4096, head 4080 and need 40, room is
    // 16, so 16 bytes become padding, head moves to 4136 and the record starts at offset 0. That
    // requires a tail of at least 40.
    const uint64_t room = Cap - (head & (Cap - 1));
    pad = room < need ? room : 0;  // a record never wraps
    const uint64_t tail = Tail.load(std::memory_order_acquire);
    if (head + pad + need - tail > Cap) return false;
    // On failure head is reloaded with the other thread's reservation, so padding and free space
    // are worked out again. Relaxed order is enough here, because the release store of each size
    // word publishes the data.
    if (Head.compare_exchange_weak(head, head + pad + need, std::memory_order_relaxed,
                                   std::memory_order_relaxed))
      break;
  }
  if (pad != 0) {
    // Kind goes in before the size word, whose release store makes the padding visible to the
    // reader.
    At(head)[offsetof(THeader, Kind)] = PadKind;
    std::atomic_ref<uint32_t>(SizeWord(head))
        .store(static_cast<uint32_t>(pad), std::memory_order_release);
  }
  const uint64_t pos = head + pad;
  THeader h{};
  h.Kind = kind;
  h.PortId = portId;
  h.Length = static_cast<uint32_t>(n);
  h.TimeNs = timeNs;
  unsigned char* p = At(pos);
  // Everything but Size, which is written last and marks the record complete.
  std::memcpy(p + sizeof h.Size, reinterpret_cast<const unsigned char*>(&h) + sizeof h.Size,
              HeaderSize - sizeof h.Size);
  if (n != 0) std::memcpy(p + HeaderSize, data, n);
  // Stores the rounded size including the header, the distance to the next record; Length keeps
  // the exact byte count.
  std::atomic_ref<uint32_t>(SizeWord(pos))
      .store(static_cast<uint32_t>(need), std::memory_order_release);
  return true;
}

// --- TCapture ---

TCapture& TCapture::Instance() {
  static TCapture capture;
  return capture;
}

bool TCapture::Running() const {
  return CaptureRunningFlag.load(std::memory_order_acquire);
}

// Steady clock, so changing the system time does not disturb the record times. The value has
// meaning only relative to StartNs.
uint64_t TCapture::Now() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The file is opened before the other Start stops a running capture, so a name that cannot be
// opened leaves that capture going.
bool TCapture::Start(const std::string& fileName, std::string& error) {
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (!f) {
    error = arg(
        tr(QT_TRANSLATE_NOOP("uCapture", "Die Aufzeichnung \"%1\" kann nicht angelegt werden: %2")),
        fileName, std::strerror(errno));
    return false;
  }
  return Start(std::make_unique<TFileSink>(f, fileName), fileName, error);
}

bool TCapture::Start(std::unique_ptr<ICaptureSink> sink, const std::string& name,
                     std::string& error) {
  // Also joins a writer that ended by itself after an error; assigning to a thread that is still
  // joinable would terminate the program.
  Stop();
  {
    std::lock_guard l(ErrorLock);
    Error.clear();
  }
  LostChunkCount = 0;
  LostByteCount = 0;
  WrittenCount = 0;
  LastMs = 0;
  ReportedLost = 0;
  // Ids begin at 1, since 0 is what Declare returns when the port line did not fit.
  NextId = 1;
  Known.clear();
  // Relaxed stores are enough: the flag is clear and no Record is in flight, so nobody reads the
  // slots now.
  for (TSlot& s : Slots) s.Port.store(nullptr, std::memory_order_relaxed);
  SlotsUsed.store(0, std::memory_order_relaxed);

  std::string header;
  const std::string started =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  AppendCaptureHeader(header, "Telorin, " + started);
  // Written on the caller's thread, so a sink that cannot be written fails here, before ring and
  // thread exist. The close error is ignored to keep the reason of the failed write.
  if (!sink->Write(header, error)) {
    std::string ignored;
    sink->Close(ignored);
    return false;
  }
  Ring = std::make_unique<TCaptureRing>(RingBytes);
  Sink = std::move(sink);
  Name = name;
  StartNs = Now();
  {
    std::lock_guard l(WakeLock);
    // Still true from the last Stop; left so, the new writer would drain once and end.
    StopWriter = false;
  }
  Writer = std::thread([this] { WriterLoop(); });
  // Last, so a port thread that sees it finds the ring in place.
  CaptureRunningFlag.store(true, std::memory_order_seq_cst);
  // Ports already connected appear at the top, in list order.
  for (TMXPort* p : TMXPort::Ports())
    if (p->Connected) PortConnected(*p);
  return true;
}

void TCapture::Stop() {
  // Tests the thread rather than the flag, since Fail clears the flag but leaves the thread to be
  // joined. A second Stop does nothing.
  if (!Writer.joinable()) return;
  // Record raises InFlight and then reads the flag; here the flag is cleared and then InFlight is
  // read. With sequential consistency at least one side sees the other, so no thread can enter the
  // ring unnoticed.
  CaptureRunningFlag.store(false, std::memory_order_seq_cst);
  // A port thread that saw the flag still set finishes its record before the final drain.
  while (InFlight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  {
    std::lock_guard l(WakeLock);
    StopWriter = true;
  }
  Wake.notify_all();
  Writer.join();
  // Only after the join, as the writer uses ring and sink up to its last line.
  Ring.reset();
  Sink.reset();
}

std::string TCapture::ErrorText() const {
  std::lock_guard l(ErrorLock);
  return Error;
}

// Called on port threads. The bytes are copied into the ring, so the caller may reuse its buffer
// on return. A chunk that does not fit is dropped whole.
void TCapture::Record(const TMXPort& port, TCaptureDir dir, const char* data, size_t n) {
  InFlight.fetch_add(1, std::memory_order_seq_cst);
  if (CaptureRunningFlag.load(std::memory_order_seq_cst)) {
    const uint64_t now = Now();
    const uint32_t id = PortId(port, now);
    // Without an id the chunk is lost too, since its record would name a port the file never
    // declared. The next Record tries the declaration again.
    if (id == 0 || !Ring->TryPut(static_cast<uint8_t>(dir), id, now, data, n)) Lose(n);
  }
  InFlight.fetch_sub(1, std::memory_order_release);
}

void TCapture::PortConnected(const TMXPort& port) {
  InFlight.fetch_add(1, std::memory_order_seq_cst);
  if (CaptureRunningFlag.load(std::memory_order_seq_cst)) {
    std::lock_guard l(DeclareLock);
    // A port whose index, kind or description has changed is declared again under a new id; an
    // unchanged reconnect adds no line.
    const auto it = Known.find(&port);
    const TCapturePort now = describe(port);
    if (it == Known.end() || it->second.Index != now.Index || it->second.Kind != now.Kind ||
        it->second.Description != now.Description)
      Declare(port, Now());
  }
  InFlight.fetch_sub(1, std::memory_order_release);
}

// Known ports are found in the slots without a lock. The others take the lock and look in Known
// again, because another thread may have declared the port meanwhile or the slots may be full.
uint32_t TCapture::PortId(const TMXPort& port, uint64_t timeNs) {
  const int used = SlotsUsed.load(std::memory_order_acquire);
  for (int i = 0; i < used; ++i)
    if (Slots[i].Port.load(std::memory_order_acquire) == &port)
      return Slots[i].Id.load(std::memory_order_acquire);
  // First record of this port, or one of more ports than the slots hold.
  std::lock_guard l(DeclareLock);
  if (const auto it = Known.find(&port); it != Known.end()) return it->second.Id;
  return Declare(port, timeNs);
}

// The caller holds DeclareLock, which guards NextId, Known and the adding of slots.
uint32_t TCapture::Declare(const TMXPort& port, uint64_t timeNs) {
  TCapturePort p = describe(port);
  p.Id = NextId;
  std::string line;
  AppendCapturePort(line, p);
  // The port line goes through the ring, so it is written before the port's first record.
  if (!Ring->TryPut(DeclareKind, p.Id, timeNs, line.data(), line.size())) return 0;
  // Advanced only once the line is in the ring, so a failed attempt uses up no id.
  ++NextId;
  Known[&port] = p;
  const int used = SlotsUsed.load(std::memory_order_relaxed);
  for (int i = 0; i < used; ++i) {
    if (Slots[i].Port.load(std::memory_order_relaxed) == &port) {
      // A port declared again keeps its slot and only the id changes, so later lookups yield the
      // new one.
      Slots[i].Id.store(p.Id, std::memory_order_release);
      return p.Id;
    }
  }
  if (used < SlotCount) {
    // Id first, then Port, then the count: a reader that sees the larger count finds both fields
    // filled.
    Slots[used].Id.store(p.Id, std::memory_order_relaxed);
    Slots[used].Port.store(&port, std::memory_order_release);
    SlotsUsed.store(used + 1, std::memory_order_release);
  }
  return p.Id;
}

void TCapture::Lose(size_t n) {
  LostChunkCount.fetch_add(1, std::memory_order_relaxed);
  LostByteCount.fetch_add(n, std::memory_order_relaxed);
}

void TCapture::WriterLoop() {
  std::string lines;
  std::string error;
  for (;;) {
    bool stop = false;
    {
      std::unique_lock l(WakeLock);
      Wake.wait_for(l, DrainInterval, [this] { return StopWriter; });
      // Read before the drain, so the pass that sees the stop still empties the ring before the
      // loop ends.
      stop = StopWriter;
    }
    // On stop no port thread is inside Record any more, so this drains everything.
    if (!Drain(lines, error)) return Fail(error);
    if (stop) break;
  }
  // Not below the last record's time, so the end line does not run backwards either.
  const uint64_t endMs = std::max(LastMs, (Now() - StartNs) / 1000000);
  lines.clear();
  AppendCaptureEnd(lines, endMs, LostChunks(), LostBytes());
  if (!Sink->Write(lines, error) || !Sink->Close(error)) Fail(error);
}

bool TCapture::Drain(std::string& lines, std::string& error) {
  lines.clear();
  const size_t taken = Ring->Take([this, &lines](const TCaptureRing::TEntry& e) {
    if (e.Kind == DeclareKind) {
      lines.append(e.Bytes);
      return;
    }
    // Threads take their time stamps before they reserve, so neighbours may be a little out
    // of order; the file keeps time from running backwards.
    const uint64_t ms = e.TimeNs > StartNs ? (e.TimeNs - StartNs) / 1000000 : 0;
    // Stamps of 12 ms and then 11 ms are both written as 12.
    LastMs = std::max(LastMs, ms);
    AppendCaptureRecord(lines, LastMs, e.PortId, static_cast<TCaptureDir>(e.Kind), e.Bytes);
  });
  const uint64_t lost = LostChunks();
  // The running totals are written only when more was lost since the last drain.
  if (lost != ReportedLost) {
    ReportedLost = lost;
    AppendCaptureComment(lines, "lost so far: " + std::to_string(lost) + " chunks, " +
                                    std::to_string(LostBytes()) + " bytes");
  }
  WrittenCount.fetch_add(taken, std::memory_order_relaxed);
  // With nothing to write the sink is left alone, which spares an idle capture a flush on every
  // pass.
  return lines.empty() || Sink->Write(lines, error);
}

// Runs on the writer thread, so it cannot join itself; ring and sink stay until Stop, and a Record
// still in flight can finish. The text is set before the flag is cleared, so whoever sees the
// capture ended finds the reason.
void TCapture::Fail(const std::string& error) {
  {
    std::lock_guard l(ErrorLock);
    Error = arg(tr(QT_TRANSLATE_NOOP("uCapture", "Aufzeichnung abgebrochen: %1")), error);
  }
  CaptureRunningFlag.store(false, std::memory_order_seq_cst);
}

std::string CaptureErrorText(const TCaptureError& error) {
  // Stands for a fault value without a case below. The texts are only marked here and translated
  // at the end, giving for example "Zeile 7: ungültige Zahl".
  const char* text = QT_TRANSLATE_NOOP("uCapture", "unbekannter Fehler");
  switch (error.Fault) {
    case TCaptureFault::None:
      return {};
    case TCaptureFault::NotACapture:
      text = QT_TRANSLATE_NOOP("uCapture", "keine Telorin-Aufzeichnung");
      break;
    case TCaptureFault::UnknownLine:
      text = QT_TRANSLATE_NOOP("uCapture", "unbekannte Zeile");
      break;
    case TCaptureFault::BadNumber:
      text = QT_TRANSLATE_NOOP("uCapture", "ungültige Zahl");
      break;
    case TCaptureFault::BadPortKind:
      text = QT_TRANSLATE_NOOP("uCapture", "unbekannte Schnittstellenart");
      break;
    case TCaptureFault::DuplicatePort:
      text = QT_TRANSLATE_NOOP("uCapture", "Schnittstelle doppelt angemeldet");
      break;
    case TCaptureFault::UnknownPort:
      text = QT_TRANSLATE_NOOP("uCapture", "Schnittstelle nicht angemeldet");
      break;
    case TCaptureFault::BadDirection:
      text = QT_TRANSLATE_NOOP("uCapture", "unbekannte Richtung");
      break;
    case TCaptureFault::BadBytes:
      text = QT_TRANSLATE_NOOP("uCapture", "ungültige Zeichenfolge");
      break;
    case TCaptureFault::TimeBackwards:
      text = QT_TRANSLATE_NOOP("uCapture", "Zeit läuft rückwärts");
      break;
    case TCaptureFault::MissingEnd:
      text = QT_TRANSLATE_NOOP("uCapture", "Aufzeichnung unvollständig, die Endzeile fehlt");
      break;
    case TCaptureFault::AfterEnd:
      text = QT_TRANSLATE_NOOP("uCapture", "Text nach der Endzeile");
      break;
  }
  return arg(tr(QT_TRANSLATE_NOOP("uCapture", "Zeile %1: %2")), std::to_string(error.Line),
             tr(text));
}
