/*
 * Writes recorded rows to a text file from a background thread. TRecordFile collects lines in
 * memory and writes them in blocks, at the latest about a second after the last write while it is
 * being polled, and checks before each block that the path still leads to its own writable file.
 * TRecordWriter owns such a file and a row queue: its thread drains the queue, decodes the rows
 * and passes them on, while Start, Stop and Sync control it from outside. The first failure ends
 * the recording until the next start; rows that did not reach the file are counted as lost.
 */
#include "uRecordFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "uValueText.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcRecord, "telorin.record", QtInfoMsg)

namespace {

// Pending text is written once it reaches this size or once kFlushMs has passed since the last
// write, whichever comes first. kFlushMs also spaces the disk syncs and the checks of the path.
constexpr size_t kFlushBytes = 64 * 1024;
constexpr int64_t kFlushMs = 1000;
// How long the writer thread sleeps when there is nothing to do.
constexpr auto kRound = std::chrono::milliseconds(20);

#ifdef Q_OS_WIN
// The file is opened without Qt's text mode, so nothing translates line ends and the platform's
// own must be written out.
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

// These texts are only marked for translation here. Fail looks them up under the same "TMXFileRec"
// context at run time and fills in %1 with the path and %2 with the system's reason.
const char* const kOpenFailed = QT_TRANSLATE_NOOP(
    "TMXFileRec", "Aufzeichnung nicht möglich: %1 kann nicht geöffnet werden (%2).");
const char* const kOpenReadOnly =
    QT_TRANSLATE_NOOP("TMXFileRec", "Aufzeichnung nicht möglich: %1 ist schreibgeschützt.");
const char* const kWriteFailed =
    QT_TRANSLATE_NOOP("TMXFileRec", "Aufzeichnung angehalten: Schreibfehler in %1 (%2).");
const char* const kGone =
    QT_TRANSLATE_NOOP("TMXFileRec", "Aufzeichnung angehalten: %1 wurde gelöscht oder verschoben.");
const char* const kMadeReadOnly =
    QT_TRANSLATE_NOOP("TMXFileRec", "Aufzeichnung angehalten: %1 ist schreibgeschützt.");

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAbsolutePath(std::string_view name) {
  if (!name.empty() && IsSeparator(name[0])) return true;
  return name.size() >= 2 && name[1] == ':';  // a drive letter
}

// The OS's own sync, so the data survives a power cut and not only a crash of the program.
bool SyncToDisk(QFile& file) {
  const int fd = file.handle();
  if (fd < 0) return false;
#ifdef Q_OS_WIN
  return _commit(fd) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

// A file that exists and has lost its write permission (chmod a-w, the read-only attribute).
// The permission bits, not access(): the user's intent counts, also for a program run as root.
bool IsReadOnly(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && !(info.permissions() & QFileDevice::WriteOwner);
}

// What became of the path of an open file.
enum class TFileFate { Ours, Gone, ReadOnly };

TFileFate FateOf(const QFile& file) {
#ifdef Q_OS_WIN
  // An open file's folder cannot be removed here; a vanished name is all there is to see.
  const QFileInfo info(file.fileName());
  if (!info.exists()) return TFileFate::Gone;
  return info.permissions() & QFileDevice::WriteOwner ? TFileFate::Ours : TFileFate::ReadOnly;
#else
  struct stat opened {};
  struct stat named {};
  // The open handle is compared with whatever the path names now. If the file was deleted and
  // another created under the same name, the path exists but device or inode differ, and the
  // result is Gone.
  if (::fstat(file.handle(), &opened) != 0) return TFileFate::Gone;
  const QByteArray path = QFile::encodeName(file.fileName());
  if (::stat(path.constData(), &named) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino)
    return TFileFate::Gone;
  return opened.st_mode & S_IWUSR ? TFileFate::Ours : TFileFate::ReadOnly;
#endif
}

}  // namespace

// projectPath is put in front as it is, so it must end with a separator: "log.txt" with "/p/"
// gives "/p/log.txt". A name with any folder part, such as "sub/log.txt", is returned unchanged.
std::string RecordFilePath(std::string_view fileName, std::string_view projectPath) {
  if (fileName.empty()) return std::string(projectPath) + "record.dat";
  const bool hasFolder = fileName.find_first_of("/\\") != std::string_view::npos;
  if (hasFolder || IsAbsolutePath(fileName)) return std::string(fileName);
  return std::string(projectPath) + std::string(fileName);
}

std::string TimeStampText(double seconds) {
  char buf[64];
  // Two decimals always, so 3.5 becomes "3.50", or "3,50" where the separator is a comma.
  // Conversion fails only when the text does not fit the buffer, as with 1e70 and its 71 digits
  // before the point.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 2);
  if (ec != std::errc()) return FloatToText(seconds);  // beyond any real elapsed time
  std::string s(buf, end);
  if (const size_t dot = s.find('.'); dot != std::string::npos) s[dot] = PlatformDecimalSeparator();
  return s;
}

std::string RecordNumberText(double v) {
  return FloatToText(v);
}

std::string RecordStartLine(const QDateTime& now) {
  const QString date = QLocale::system().toString(now.date(), QLocale::ShortFormat);
  const QString time = now.time().toString(QStringLiteral("hh:mm.ss"));
  return "--- " + date.toStdString() + " " + time.toStdString() + " ---";
}

std::string RecordGapLine(uint64_t rows) {
  return "--- " + std::to_string(rows) + " Zeilen fehlen ---";
}

// ---------------------------------------------------------------------------------------------

TRecordFile::TRecordFile(TVirtualTickcount64& clock) : m_clock(clock) {}

TRecordFile::~TRecordFile() {
  Close();
}

// Clears what an earlier recording left behind, failure state included, so one object can be
// opened again and again. The start line is flushed at once, so a file that cannot be written is
// reported to the caller here and not a second later.
bool TRecordFile::Open(const std::string& path, bool append, const QDateTime& now) {
  Close();
  m_path = path;
  m_failed = false;
  m_lostRows = 0;
  m_message.clear();
  m_pending.clear();
  m_rowEnds.clear();
  m_file.setFileName(QString::fromStdString(path));
  // Before opening: truncating would already change a write-protected file.
  if (IsReadOnly(m_file.fileName())) {
    Fail(kOpenReadOnly);
    return false;
  }
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  mode |= append ? QIODevice::Append : QIODevice::Truncate;
  if (!m_file.open(mode)) {
    Fail(kOpenFailed, m_file.errorString());
    return false;
  }
  // The length up to which the file is known to hold complete lines. After a broken write Flush
  // cuts back relative to it; when appending, it starts at the existing size.
  m_goodSize = m_file.size();
  m_lastWrite = m_lastSync = m_lastCheck = m_clock.Read();
  if (!append) {
    // Only a new file restarts the row numbers; appending goes on from the current counter.
    RowCounter = 0;
    if (Format.Csv) WriteLine("sep=;");
  }
  WriteLine(RecordStartLine(now));
  return Flush();
}

void TRecordFile::Close() {
  if (!m_file.isOpen()) return;
  Flush();
  // Flush closes the file itself when it fails, so the state has to be asked again before syncing.
  if (m_file.isOpen()) {
    if (m_dirty) SyncToDisk(m_file);
    m_file.close();
  }
  m_dirty = false;
}

bool TRecordFile::WriteLine(std::string_view line) {
  if (m_failed || !m_file.isOpen()) return false;
  m_pending += line;
  AfterAppend();
  return !m_failed;
}

bool TRecordFile::WriteGap(uint64_t rows) {
  if (m_failed || !m_file.isOpen()) return false;
  // The missing rows still use up their numbers: after row 10 and a gap of 5 the counter stands at
  // 15, so the numbering shows the gap too.
  RowCounter += static_cast<int64_t>(rows);
  m_pending += RecordGapLine(rows);
  AfterAppend();
  return !m_failed;
}

void TRecordFile::AfterRow() {
  m_pending += kLineEnd;
  // Stores the offset just past this row's line end. Flush uses these offsets to tell which rows
  // reached the file; start lines and gap lines go through AfterAppend and are not counted as
  // rows.
  m_rowEnds.push_back(m_pending.size());
  if (m_pending.size() >= kFlushBytes || m_clock.Read() - m_lastWrite >= kFlushMs) Flush();
}

void TRecordFile::AfterAppend() {
  m_pending += kLineEnd;
  if (m_pending.size() >= kFlushBytes || m_clock.Read() - m_lastWrite >= kFlushMs) Flush();
}

void TRecordFile::DropPending() {
  m_lostRows += m_rowEnds.size();
  m_pending.clear();
  m_rowEnds.clear();
}

bool TRecordFile::CheckFile() {
  m_lastCheck = m_clock.Read();
  const TFileFate fate = FateOf(m_file);
  if (fate == TFileFate::Ours) return true;
  // Not a byte more into a file nobody can find or that its owner protected.
  m_file.close();
  // Must come before Fail, which empties m_rowEnds without counting the rows.
  DropPending();
  Fail(fate == TFileFate::Gone ? kGone : kMadeReadOnly);
  return false;
}

bool TRecordFile::Flush() {
  if (m_failed || !m_file.isOpen()) return false;
  const int64_t now = m_clock.Read();
  if (!m_pending.empty()) {
    if (!CheckFile()) return false;
    // A short write is tried again for the rest: the retry either goes on or fails with the
    // system's reason (a full disk says so), which a short write alone does not give.
    const auto total = static_cast<qint64>(m_pending.size());
    qint64 n = 0;
    for (qint64 w; n < total && (w = m_file.write(m_pending.data() + n, total - n)) > 0;) n += w;
    if (n != total) {
      // Keep the complete lines that reached the file and nothing of a broken one.
      const QString reason = m_file.errorString();
      const std::string_view part(m_pending.data(), static_cast<size_t>(n));
      const size_t lastEnd = part.rfind('\n');
      // Example: rows end at 10, 20 and 30 and only 25 bytes were written. The last line end in
      // that part is at 19, so 20 bytes are kept, the first two offsets are removed as landed, and
      // DropPending counts one lost row.
      const size_t kept = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
      m_file.resize(m_goodSize + static_cast<int64_t>(kept));
      SyncToDisk(m_file);
      m_file.close();
      const auto landedRows = std::upper_bound(m_rowEnds.begin(), m_rowEnds.end(), kept);
      m_rowEnds.erase(m_rowEnds.begin(), landedRows);
      DropPending();
      Fail(kWriteFailed, reason);
      return false;
    }
    m_goodSize += n;
    m_pending.clear();
    m_rowEnds.clear();
    m_dirty = true;
    m_lastWrite = now;
  }
  // Syncing is slow, so it happens at most once per kFlushMs. Until then m_dirty remembers that
  // written data still waits for it; Poll or Close catches up.
  if (m_dirty && now - m_lastSync >= kFlushMs) {
    SyncToDisk(m_file);
    m_dirty = false;
    m_lastSync = now;
  }
  return true;
}

// Called on each idle round, so text, path check and sync fall due even when no new rows arrive.
// When a write is due, Flush does the check and the sync itself.
bool TRecordFile::Poll() {
  if (m_failed || !m_file.isOpen()) return false;
  const int64_t now = m_clock.Read();
  if (!m_pending.empty() && now - m_lastWrite >= kFlushMs) return Flush();
  if (now - m_lastCheck >= kFlushMs && !CheckFile()) return false;
  if (m_dirty && now - m_lastSync >= kFlushMs) {
    SyncToDisk(m_file);
    m_dirty = false;
    m_lastSync = now;
  }
  return true;
}

// Sets the lasting failure state: later writes return false until the next Open. The pending rows
// must already be counted, since they are discarded here.
void TRecordFile::Fail(const char* text, const QString& reason) {
  m_failed = true;
  m_pending.clear();
  m_rowEnds.clear();
  m_message = QCoreApplication::translate("TMXFileRec", text).arg(QString::fromStdString(m_path));
  if (!reason.isEmpty()) m_message = m_message.arg(reason);
  qCWarning(lcRecord).noquote() << m_message;
}

// ---------------------------------------------------------------------------------------------

TRecordWriter::TRecordWriter(TVirtualTickcount64& clock, size_t maxQueuedBytes)
    : m_file(clock), m_queue(maxQueuedBytes) {}

TRecordWriter::~TRecordWriter() {
  // The thread must be joined before the members go, because it uses them and a std::thread
  // destroyed while joinable ends the program.
  Stop();
}

// The file is opened in the caller's thread, before the writer thread exists, so an open error
// comes back directly as the result. With a failed open no thread is started.
bool TRecordWriter::Start(const std::string& path, bool append, const QDateTime& now) {
  Stop();
  m_queue.Clear();
  m_lostByFile = 0;
  m_rowsWritten = 0;
  m_file.Format = Format;
  const bool ok = m_file.Open(path, append, now);
  {
    QMutexLocker l(&m_messageLock);
    m_message = m_file.Message();
  }
  m_failed = !ok;
  {
    std::lock_guard l(m_wakeLock);
    m_stop = false;
    m_syncWanted = m_syncDone = 0;
    m_writeOut = false;
  }
  if (ok) m_thread = std::thread([this] { Run(); });
  m_accepting.store(true, std::memory_order_release);
  return ok;
}

void TRecordWriter::Stop() {
  m_accepting.store(false, std::memory_order_release);
  if (!m_thread.joinable()) return;
  {
    std::lock_guard l(m_wakeLock);
    m_stop = true;
  }
  m_wake.notify_all();
  // The last round drains the queue and closes the file before the thread ends, so after the join
  // the recording is complete on the file's side.
  m_thread.join();
}

void TRecordWriter::Sync(bool writeOut) {
  std::unique_lock l(m_wakeLock);
  if (!m_thread.joinable() || m_stop) return;
  // Each caller takes a number and waits until a finished round has covered it. If two callers
  // hold 4 and 5, a round that began with m_syncWanted at 5 releases both. Without writeOut the
  // rows are only taken over by the file object and may still be pending there.
  const uint64_t ticket = ++m_syncWanted;
  if (writeOut) m_writeOut = true;
  m_wake.notify_all();
  m_settled.wait(l, [&] { return m_syncDone >= ticket; });
}

QString TRecordWriter::Message() const {
  QMutexLocker l(&m_messageLock);
  return m_message;
}

// Adds two separate counts: rows the queue dropped, and rows that were refused or lost once the
// file had failed.
uint64_t TRecordWriter::LostRows() const {
  return m_queue.Dropped() + m_lostByFile.load(std::memory_order_relaxed);
}

void TRecordWriter::Refused() {
  m_lostByFile.fetch_add(1, std::memory_order_relaxed);
  if (OnTrouble) OnTrouble();
}

void TRecordWriter::Run() {
  TRowQueue::TBatch batch;
  for (;;) {
    bool stop = false;
    bool writeOut = false;
    uint64_t wanted = 0;
    {
      std::unique_lock l(m_wakeLock);
      // Wakes early for a stop or a sync request and otherwise after kRound, so newly queued rows
      // need no wake-up of their own.
      m_wake.wait_for(l, kRound, [this] { return m_stop || m_syncWanted != m_syncDone; });
      stop = m_stop;
      // The request number is read before draining. Rows queued before that request are therefore
      // handled in this round, and a request that arrives during it waits for the next one.
      wanted = m_syncWanted;
      writeOut = m_writeOut;
      m_writeOut = false;
    }
    Drain(batch);
    if (stop)
      m_file.Close();
    else if (writeOut)
      m_file.Flush();
    else
      m_file.Poll();
    // Runs before the waiting callers are released, so after Sync they already see a failure from
    // this round.
    NoteFailure();
    {
      std::lock_guard l(m_wakeLock);
      m_syncDone = wanted;
    }
    m_settled.notify_all();
    if (stop) return;
  }
}

void TRecordWriter::Drain(TRowQueue::TBatch& batch) {
  std::string_view row;
  uint64_t gap = 0;
  while (m_queue.Take(batch)) {
    while (batch.Next(row, gap)) {
      // The queue is emptied even after a failure, so that each remaining row is counted as lost
      // instead of staying there.
      if (m_file.Failed()) {
        // A gap's rows are already counted by the queue.
        if (!gap) m_lostByFile.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      if (gap)
        m_file.WriteGap(gap);
      else
        WriteEncoded(row);
    }
  }
}

// A row is packed as the elapsed time (8 bytes), a value count (1 byte) and then the values, each
// led by a kind byte. Kind 1 is followed by an 8-byte number, the others by a 4-byte length and
// the text. One number makes 8 + 1 + 1 + 8 = 18 bytes; a further text of five characters adds 10.
void TRecordWriter::WriteEncoded(std::string_view row) {
  const char* p = row.data();
  double elapsed = 0;
  std::memcpy(&elapsed, p, sizeof elapsed);
  p += sizeof elapsed;
  const int count = static_cast<unsigned char>(*p++);
  // The callback reads on from p and ignores the index, so WriteRow must ask for each value
  // exactly once and in order. The text views point into the row and are valid only while the
  // batch holds it.
  const bool written = m_file.WriteRow(
      elapsed, count, [&p](int, bool& isNumber, double& number, std::string_view& text) {
        isNumber = *p++ == 1;
        if (isNumber) {
          // Copied with memcpy because values in the packed row are not aligned.
          std::memcpy(&number, p, sizeof number);
          p += sizeof number;
        } else {
          uint32_t n = 0;
          std::memcpy(&n, p, sizeof n);
          p += sizeof n;
          text = std::string_view(p, n);
          p += n;
        }
      });
  if (written)
    m_rowsWritten.store(m_rowsWritten.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
}

void TRecordWriter::NoteFailure() {
  // m_failed lets this pass once per recording, so the file's lost rows are added a single time
  // and OnTrouble is not repeated each round.
  if (!m_file.Failed() || m_failed.load(std::memory_order_relaxed)) return;
  m_lostByFile.fetch_add(m_file.LostRows(), std::memory_order_relaxed);
  {
    QMutexLocker l(&m_messageLock);
    m_message = m_file.Message();
  }
  // Set after the message, so whoever sees the failure also finds its text.
  m_failed.store(true, std::memory_order_release);
  // This runs in the writer thread, so the handler must not call Stop directly: the thread would
  // have to join itself.
  if (OnTrouble) OnTrouble();
}
