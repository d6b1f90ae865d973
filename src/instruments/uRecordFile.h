#pragma once

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "uRowQueue.h"
#include "uVirtualTickCount64.h"

// The file recorder's record file: where it lies, how its lines look, and a writer that
// keeps what it wrote.

// The file for a stored name: empty gives "record.dat" in the project folder, a bare name
// lies in the project folder, names with a folder and absolute names stay as they are.
// `projectPath` ends with a separator or is empty.
std::string RecordFilePath(std::string_view fileName, std::string_view projectPath);

struct TRecordFormat {
  bool Numbering = true;   // the row counter first
  bool TimeStamp = false;  // then the elapsed seconds with two decimals
  bool Csv = false;        // ";" between cells and "sep=;" on top, else a blank
};

// Appends one line (without line end) to `out`. Cells come from `cell(col, isNumber, number,
// text)` for col = 1 .. columns; numbers take the general float form, texts stay as they
// are. The time stamp is elapsedMs / 1000 with two decimals and the platform separator.
template <class CellFn>
void AppendRecordLine(std::string& out, int64_t row, double elapsedMs, int columns,
                      const TRecordFormat& format, CellFn&& cell);
// "--- ", the date in the locale's short form, the time as hh:mm.ss, " ---".
std::string RecordStartLine(const QDateTime& now);
// Where rows were lost: "--- <n> Zeilen fehlen ---". Like the start line it begins with
// "--- ": a row begins with its number, its time stamp or its first value, and no number is
// written that way (only a text first column without numbering and time stamp could). The
// numbering of the rows after it skips the missing ones.
std::string RecordGapLine(uint64_t rows);
// Two decimals, rounded, with the platform decimal separator.
std::string TimeStampText(double seconds);
std::string RecordNumberText(double v);  // the general float form

// Writes lines to the record file. Lines collect in memory and go to the file in one write
// once the oldest of them has waited WriteMs (at the row that finds it due, or at Poll), when
// 64 KiB are pending, or at Flush: rows reach the kernel within about a tenth of a second,
// so a killed program loses at most that, and a burst of rows is still one write. The data
// is synced to the disk SyncMs after a write, so a power cut loses at most about a second.
//
// Before every write, and at Poll at least once a second, it makes sure that the path still
// names the file it opened and that the file was not made read-only; it does not write
// into a file that was deleted, moved away with its folder, or write-protected meanwhile.
//
// A failure (full disk, file gone, folder not writable, file made read-only) keeps every
// complete line already written (a half-written line is cut off), closes the file and
// stops: later lines are dropped, Failed() is true, Message() says why and LostRows() counts
// the rows that did not reach the file. Nothing throws, so the caller goes on. Reopen tries
// the same path again (a new file where the old one was deleted, nothing while it is still
// write-protected) and, once it opens, goes on after a gap line.
//
// Appending continues the file as it is: a missing or empty file is begun like a new one;
// in a file with content a counter still at 0 (a new process) goes on from the last row
// number in the file. A half line at its end is ended first, so no row is glued to it.
// One thread at a time (the recorder's writer thread while it runs).
class TRecordFile {
 public:
  static constexpr int64_t WriteMs = 80;  // with the writer's 20 ms rounds: 100 ms at most
  static constexpr int64_t SyncMs = 1000;
  static constexpr size_t WriteBytes = 64 * 1024;

  // `writeMs`: how long a line may wait in memory (WriteMs; the benchmark compares others).
  explicit TRecordFile(TVirtualTickcount64& clock = VirtualTickcount64(),
                       int64_t writeMs = WriteMs);
  ~TRecordFile();  // flushes and closes
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;

  TRecordFormat Format;
  // Rows written or lost since the last new file. Kept across appends in one process; a
  // new process appending to a file with content starts at 0 and Open takes it from the file.
  int64_t RowCounter = 0;

  // A new recording: append to `path` or create/truncate it, then the start line. A new,
  // truncated, missing or empty file restarts the row counter and, in csv format, begins
  // with "sep=;". Appending to a file with content with the counter at 0 continues the
  // numbering (with numbering on): the last row line in the file's last 64 KiB gives its
  // number, and the gap lines after it their rows. False, with a Message, when the file
  // cannot be opened or is read-only.
  bool Open(const std::string& path, bool append, const QDateTime& now);
  // After a failure: opens Path() again for appending. A file that is new or empty gets the
  // head of a new file (the row counter goes on all the same); then, when `missingRows` > 0,
  // the gap line for them. On success Failed() is false and Message() empty again; LostRows()
  // stays. While it fails it stays failed quietly with its first message. True when open.
  bool Reopen(uint64_t missingRows, const QDateTime& now);
  bool IsOpen() const { return m_file.isOpen(); }
  void Close();

  // One row: counter + 1, then its line. False once stopped.
  template <class CellFn>
  bool WriteRow(double elapsedMs, int columns, CellFn&& cell);
  // `rows` rows that never arrived: the counter moves on by that many, and the gap line.
  bool WriteGap(uint64_t rows);
  bool WriteLine(std::string_view line);
  // Everything pending to the file now. False once stopped.
  bool Flush();
  // What is due by the clock: the write of lines that waited WriteMs, the sync, the check.
  bool Poll();

  bool Failed() const { return m_failed; }
  const QString& Message() const { return m_message; }  // translated; empty when all is well
  const std::string& Path() const { return m_path; }
  // Rows handed over since Open that will never be in the file (counted at each failure).
  uint64_t LostRows() const { return m_lostRows; }
  // Writes into the file since Open, each of everything then pending.
  uint64_t Writes() const { return m_writes; }

 private:
  // Opens m_path, appending or truncating, and writes the head; `recovering`: the file was
  // written in this recording already, so its counter goes on and content gets no start
  // line. False after Fail.
  bool begin(bool append, bool recovering, const QDateTime& now);
  void beforeAppend();
  void afterAppend();
  void afterRow();
  bool due(int64_t now) const;
  // False (after Fail) when the path no longer names the open file or it is read-only.
  bool checkFile();
  void fail(const char* text, const QString& reason = {});
  // The file was given up: the rows still pending are lost.
  void dropPending();

  TVirtualTickcount64& m_clock;
  const int64_t m_writeMs;
  QFile m_file;
  std::string m_path;
  std::string m_pending;          // complete lines not yet written
  std::vector<size_t> m_rowEnds;  // end offsets in m_pending of the lines that are rows
  int64_t m_goodSize = 0;         // file size after the last successful write
  int64_t m_pendingSince = 0;     // when m_pending last became non-empty
  int64_t m_lastSync = 0;
  int64_t m_lastCheck = 0;
  bool m_dirty = false;  // written but not synced
  bool m_failed = false;
  bool m_quiet = false;    // Reopen: a failure again is neither logged nor a new message
  bool m_wasOpen = false;  // opened since Open was called
  uint64_t m_lostRows = 0;
  uint64_t m_writes = 0;
  QString m_message;
};

// The recorder's writer: rows from any thread go through a bounded hand-over to a thread
// of its own that formats them and writes the record file, so a receive thread never waits
// for the disk or for the display refresh, and rows reach the file at the rate they come
// (within about 100 ms: one 20 ms round in the hand-over, then TRecordFile's WriteMs).
//
// Up to MaxQueuedBytes of rows (about a million short rows, many seconds of a stalled disk
// at any rate a port delivers) wait for the writer; rows beyond that are dropped, counted
// in LostRows and marked in the file by a gap line where they were missing.
//
// When the file fails (or did not open at Start), rows still come through the hand-over
// and are counted in LostRows, and every RetryMs the writer tries the path again
// (TRecordFile::Reopen). Once it opens, the gap line tells how many rows are missing there,
// the numbering skips them, recording goes on, Failed() is false and Message() empty again;
// LostRows() keeps counting from Start. OnTrouble is called when rows were lost, when the
// file failed and when it writes again.
//
// Threads: Start, Stop, Sync and the settings in the main thread; PutRow in any thread
// while started; the getters in any thread. OnTrouble runs in the thread that met the
// trouble (a producer or the writer) and must only set flags.
class TRecordWriter {
 public:
  static constexpr size_t MaxQueuedBytes = size_t{32} << 20;
  static constexpr int64_t RetryMs = 2000;

  explicit TRecordWriter(TVirtualTickcount64& clock = VirtualTickcount64(),
                         size_t maxQueuedBytes = MaxQueuedBytes,
                         int64_t writeMs = TRecordFile::WriteMs);
  ~TRecordWriter();  // Stop
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  // Taken over by Start; change only while stopped.
  TRecordFormat Format;
  // Rows were lost, the file failed, or it writes again. Set before Start.
  std::function<void()> OnTrouble;

  // Opens the file as TRecordFile::Open does and starts the writer thread. False (with a
  // Message) when the file cannot be opened; the writer then tries it again as after a
  // failure (appending, so nothing that appeared there meanwhile is truncated).
  bool Start(const std::string& path, bool append, const QDateTime& now);
  // Every row put before is written, the file synced and closed, the thread ended.
  void Stop();
  bool Started() const { return m_accepting.load(std::memory_order_acquire); }

  // One row of `columns` cells and the elapsed time; see AppendRecordLine for `cell`.
  // False when the row was dropped at once (the hand-over was full). Does nothing while
  // stopped.
  template <class CellFn>
  bool PutRow(double elapsedMs, int columns, CellFn&& cell);

  // Waits until the writer has handed every row put before the call to the file (or counted
  // it as lost), and with `writeOut` also written it to the file.
  void Sync(bool writeOut = true);

  bool Failed() const { return m_failed.load(std::memory_order_acquire); }
  // The file was open at some time since Start (at Start or after a retry).
  bool FileOpened() const { return m_opened.load(std::memory_order_acquire); }
  QString Message() const;    // why the file failed or could not be opened; empty otherwise
  uint64_t LostRows() const;  // since the last Start, through failures and recoveries
  // Rows handed to the file since the last Start (the writer's thread counts).
  uint64_t RowsWritten() const { return m_rowsWritten.load(std::memory_order_relaxed); }
  // Writes into the file since the last Start.
  uint64_t Writes() const { return m_writes.load(std::memory_order_relaxed); }
  int64_t RowCounter() const { return m_file.RowCounter; }  // while stopped

  // The encoded row PutRow hands over; public for the benchmarks.
  template <class CellFn>
  static void EncodeRow(std::string& out, double elapsedMs, int columns, CellFn&& cell);

 private:
  void run();
  void drain(TRowQueue::TBatch& batch);
  void writeEncoded(std::string_view row);
  void tryReopen();
  // The file's losses into the counts, its state to the getters, OnTrouble when it changed.
  void publish();

  TVirtualTickcount64& m_clock;
  TRecordFile m_file;  // the writer thread's while it runs, else the main thread's
  TRowQueue m_queue;
  std::thread m_thread;
  std::atomic<bool> m_accepting{false};  // rows are taken (queued or counted as lost)
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_opened{false};
  std::atomic<uint64_t> m_lostByFile{0};   // not written because the file failed
  std::atomic<uint64_t> m_rowsWritten{0};  // the writer's thread stores, anyone reads
  std::atomic<uint64_t> m_writes{0};       // the writer's thread stores, anyone reads
  // The writer thread's (the main thread's while stopped):
  uint64_t m_fileLostSeen = 0;  // m_file.LostRows() already counted
  uint64_t m_missing = 0;       // rows lost since the last row that reached the file
  uint64_t m_lostNoticed = 0;   // m_lostByFile when OnTrouble was last called
  int64_t m_retryAt = 0;
  mutable QMutex m_messageLock;
  QString m_message;
  std::mutex m_wakeLock;
  std::condition_variable m_wake;     // the writer waits on it between rounds
  std::condition_variable m_settled;  // Sync waits on it
  bool m_stop = false;                // under m_wakeLock
  uint64_t m_syncWanted = 0;          // under m_wakeLock
  uint64_t m_syncDone = 0;            // under m_wakeLock
  bool m_writeOut = false;            // under m_wakeLock
};

// ---------------------------------------------------------------------------------------------

template <class CellFn>
void AppendRecordLine(std::string& out, int64_t row, double elapsedMs, int columns,
                      const TRecordFormat& format, CellFn&& cell) {
  const char sep = format.Csv ? ';' : ' ';
  const size_t start = out.size();
  if (format.Numbering) {
    out += std::to_string(row);
    out += sep;
  }
  if (format.TimeStamp) {
    out += TimeStampText(elapsedMs / 1000);
    out += sep;
  }
  for (int col = 1; col <= columns; ++col) {
    bool isNumber = false;
    double number = 0;
    std::string_view text;
    cell(col, isNumber, number, text);
    if (isNumber)
      out += RecordNumberText(number);
    else
      out += text;
    out += sep;
  }
  if (out.size() > start) out.pop_back();  // the last separator
}

template <class CellFn>
bool TRecordFile::WriteRow(double elapsedMs, int columns, CellFn&& cell) {
  if (m_failed || !m_file.isOpen()) return false;
  beforeAppend();
  AppendRecordLine(m_pending, ++RowCounter, elapsedMs, columns, Format, cell);
  afterRow();
  return !m_failed;
}

// The encoding: the elapsed time (double), the column count (byte), then per cell a kind
// byte and a double (number) or a 32-bit length and the bytes (text).
template <class CellFn>
void TRecordWriter::EncodeRow(std::string& out, double elapsedMs, int columns, CellFn&& cell) {
  const auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  out.clear();
  put(&elapsedMs, sizeof elapsedMs);
  const auto count = static_cast<unsigned char>(columns);
  put(&count, 1);
  for (int col = 1; col <= count; ++col) {
    bool isNumber = false;
    double number = 0;
    std::string_view text;
    cell(col, isNumber, number, text);
    const unsigned char kind = isNumber ? 1 : 0;
    put(&kind, 1);
    if (isNumber) {
      put(&number, sizeof number);
    } else {
      const auto n = static_cast<uint32_t>(text.size());
      put(&n, sizeof n);
      put(text.data(), n);
    }
  }
}

template <class CellFn>
bool TRecordWriter::PutRow(double elapsedMs, int columns, CellFn&& cell) {
  if (!m_accepting.load(std::memory_order_acquire)) return false;
  thread_local std::string row;
  EncodeRow(row, elapsedMs, columns, cell);
  if (m_queue.Put(row)) return true;
  if (OnTrouble) OnTrouble();
  return false;
}
