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

// What a new process reads of a file it appends to, for the numbering to go on.
constexpr qint64 kTailBytes = 64 * 1024;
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

// The leading row number of a row line; a line cut off counts only when its number is
// followed by a separator, since it may itself be cut.
bool LeadingRowNumber(std::string_view line, bool complete, int64_t& number) {
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0 || digits > 18) return false;
  if (digits == line.size() ? !complete : line[digits] != ' ' && line[digits] != ';') return false;
  std::from_chars(line.data(), line.data() + digits, number);
  return true;
}

// The rows of a gap line ("--- <n> Zeilen fehlen ---"), 0 for any other line.
uint64_t GapRows(std::string_view line) {
  constexpr std::string_view head = "--- ", tail = " Zeilen fehlen ---";
  if (!line.starts_with(head) || !line.ends_with(tail)) return 0;
  const std::string_view n = line.substr(head.size(), line.size() - head.size() - tail.size());
  uint64_t rows = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), rows);
  return ec == std::errc() && end == n.data() + n.size() ? rows : 0;
}

// The row counter after the last lines of a record file: the number of its last row (0 when
// that row has none) plus the rows of the gap lines after it. `whole`: `text` begins at the
// start of the file, else its first line is cut and skipped. Lines may end in CR LF.
int64_t ContinuedRowCounter(std::string_view text, bool whole) {
  size_t at = 0;
  if (!whole) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return 0;
    at = nl + 1;
  }
  int64_t last = 0;
  uint64_t gaps = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    const bool complete = end != std::string_view::npos;
    if (!complete) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line == "sep=;") continue;
    if (line.starts_with("--- ")) {
      if (complete) gaps += GapRows(line);
      continue;
    }
    int64_t number = 0;
    const bool numbered = LeadingRowNumber(line, complete, number);
    if (!complete && !numbered) continue;
    last = numbered ? number : 0;
    gaps = 0;
  }
  return last + static_cast<int64_t>(gaps);
}

struct TFileTail {
  int64_t RowCounter = 0;
  bool HalfLine = false;  // the file does not end with a line end
};

TFileTail ReadTail(const QString& path) {
  TFileTail t;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return t;
  const qint64 size = f.size();
  const qint64 from = std::max<qint64>(0, size - kTailBytes);
  if (!f.seek(from)) return t;
  const QByteArray data = f.read(size - from);
  t.HalfLine = !data.isEmpty() && !data.endsWith('\n');
  t.RowCounter = ContinuedRowCounter(
      std::string_view(data.constData(), static_cast<size_t>(data.size())), from == 0);
  return t;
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

TRecordFile::TRecordFile(TVirtualTickcount64& clock, int64_t writeMs)
    : m_clock(clock), m_writeMs(writeMs) {}

TRecordFile::~TRecordFile() {
  Close();
}

bool TRecordFile::Open(const std::string& path, bool append, const QDateTime& now) {
  Close();
  m_path = path;
  m_failed = false;
  m_wasOpen = false;
  m_lostRows = 0;
  m_writes = 0;
  m_message.clear();
  m_pending.clear();
  m_rowEnds.clear();
  // Also when the file does not open: a later Reopen continues a new recording from 0.
  if (!append) RowCounter = 0;
  m_file.setFileName(QString::fromStdString(path));
  return begin(append, false, now);
}

bool TRecordFile::Reopen(uint64_t missingRows, const QDateTime& now) {
  if (!m_failed) return m_file.isOpen();
  const int64_t counter = RowCounter;
  const bool wasOpen = m_wasOpen;
  const QString message = m_message;
  m_quiet = true;
  m_failed = false;
  bool ok = begin(true, m_wasOpen, now);
  if (ok && missingRows > 0) ok = WriteGap(missingRows) && Flush();
  m_quiet = false;
  if (!ok) {
    // The same trouble as before, or another on the way to the same end: the first message
    // stands, and the next try counts the same gap again.
    if (m_file.isOpen()) m_file.close();
    m_failed = true;
    m_message = message;
    RowCounter = counter;
    m_wasOpen = wasOpen;
    return false;
  }
  m_message.clear();
  qCDebug(lcRecord).noquote() << "recording again into" << QString::fromStdString(m_path) << "after"
                              << missingRows << "missing rows";
  return true;
}

bool TRecordFile::begin(bool append, bool recovering, const QDateTime& now) {
  m_pending.clear();
  m_rowEnds.clear();
  // Before opening: truncating would already change a write-protected file.
  if (IsReadOnly(m_file.fileName())) {
    fail(kOpenReadOnly);
    return false;
  }
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  mode |= append ? QIODevice::Append : QIODevice::Truncate;
  if (!m_file.open(mode)) {
    fail(kOpenFailed, m_file.errorString());
    return false;
  }
  m_wasOpen = true;
  m_goodSize = m_file.size();
  m_lastSync = m_lastCheck = m_clock.Read();
  if (m_goodSize == 0) {
    // New, truncated, or left empty: begun like a new file whichever way it was opened.
    if (!recovering) RowCounter = 0;
    if (Format.Csv) WriteLine("sep=;");
    WriteLine(RecordStartLine(now));
    return Flush();
  }
  const TFileTail tail = ReadTail(m_file.fileName());
  if (tail.HalfLine) {
    // A line cut off (a killed writer, a power cut): ended, so no line is glued to it.
    beforeAppend();
    afterAppend();
  }
  if (!recovering) {
    if (RowCounter == 0 && Format.Numbering) RowCounter = tail.RowCounter;
    WriteLine(RecordStartLine(now));
  }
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
  beforeAppend();
  m_pending += line;
  afterAppend();
  return !m_failed;
}

bool TRecordFile::WriteGap(uint64_t rows) {
  if (m_failed || !m_file.isOpen()) return false;
  RowCounter += static_cast<int64_t>(rows);
  beforeAppend();
  m_pending += RecordGapLine(rows);
  afterAppend();
  return !m_failed;
}

void TRecordFile::beforeAppend() {
  if (m_pending.empty()) m_pendingSince = m_clock.Read();
}

bool TRecordFile::due(int64_t now) const {
  return m_pending.size() >= WriteBytes || now - m_pendingSince >= m_writeMs;
}

void TRecordFile::afterRow() {
  m_pending += kLineEnd;
  m_rowEnds.push_back(m_pending.size());
  if (due(m_clock.Read())) Flush();
}

void TRecordFile::afterAppend() {
  m_pending += kLineEnd;
  if (due(m_clock.Read())) Flush();
}

void TRecordFile::dropPending() {
  // Their numbers go to the gap line that marks them when the file writes again.
  RowCounter -= static_cast<int64_t>(m_rowEnds.size());
  m_lostRows += m_rowEnds.size();
  m_pending.clear();
  m_rowEnds.clear();
}

bool TRecordFile::checkFile() {
  m_lastCheck = m_clock.Read();
  const TFileFate fate = FateOf(m_file);
  if (fate == TFileFate::Ours) return true;
  // Not a byte more into a file nobody can find or that its owner protected.
  m_file.close();
  dropPending();
  fail(fate == TFileFate::Gone ? kGone : kMadeReadOnly);
  return false;
}

bool TRecordFile::Flush() {
  if (m_failed || !m_file.isOpen()) return false;
  const int64_t now = m_clock.Read();
  if (!m_pending.empty()) {
    if (!checkFile()) return false;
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
      const size_t kept = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
      m_file.resize(m_goodSize + static_cast<int64_t>(kept));
      SyncToDisk(m_file);
      m_file.close();
      const auto landedRows = std::upper_bound(m_rowEnds.begin(), m_rowEnds.end(), kept);
      m_rowEnds.erase(m_rowEnds.begin(), landedRows);
      dropPending();
      fail(kWriteFailed, reason);
      return false;
    }
    ++m_writes;
    m_goodSize += n;
    m_pending.clear();
    m_rowEnds.clear();
    m_dirty = true;
  }
  if (m_dirty && now - m_lastSync >= SyncMs) {
    SyncToDisk(m_file);
    m_dirty = false;
    m_lastSync = now;
  }
  return true;
}

bool TRecordFile::Poll() {
  if (m_failed || !m_file.isOpen()) return false;
  const int64_t now = m_clock.Read();
  if (!m_pending.empty() && due(now)) return Flush();
  if (now - m_lastCheck >= SyncMs && !checkFile()) return false;
  if (m_dirty && now - m_lastSync >= SyncMs) {
    SyncToDisk(m_file);
    m_dirty = false;
    m_lastSync = now;
  }
  return true;
}

void TRecordFile::fail(const char* text, const QString& reason) {
  m_failed = true;
  m_pending.clear();
  m_rowEnds.clear();
  if (m_quiet) return;
  m_message = QCoreApplication::translate("TMXFileRec", text).arg(QString::fromStdString(m_path));
  if (!reason.isEmpty()) m_message = m_message.arg(reason);
  qCWarning(lcRecord).noquote() << m_message;
}

// ---------------------------------------------------------------------------------------------

TRecordWriter::TRecordWriter(TVirtualTickcount64& clock, size_t maxQueuedBytes, int64_t writeMs)
    : m_clock(clock), m_file(clock, writeMs), m_queue(maxQueuedBytes) {}

TRecordWriter::~TRecordWriter() {
  // The thread must be joined before the members go, because it uses them and a std::thread
  // destroyed while joinable ends the program.
  Stop();
}

bool TRecordWriter::Start(const std::string& path, bool append, const QDateTime& now) {
  Stop();
  m_queue.Clear();
  m_lostByFile = 0;
  m_rowsWritten = 0;
  m_fileLostSeen = m_missing = m_lostNoticed = 0;
  m_file.Format = Format;
  const bool ok = m_file.Open(path, append, now);
  m_writes.store(m_file.Writes(), std::memory_order_relaxed);
  {
    QMutexLocker l(&m_messageLock);
    m_message = m_file.Message();
  }
  m_failed = !ok;
  m_opened = ok;
  m_retryAt = m_clock.Read() + RetryMs;
  {
    std::lock_guard l(m_wakeLock);
    m_stop = false;
    m_syncWanted = m_syncDone = 0;
    m_writeOut = false;
  }
  m_thread = std::thread([this] { run(); });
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

void TRecordWriter::run() {
  TRowQueue::TBatch batch;
  for (;;) {
    bool stop = false;
    bool writeOut = false;
    uint64_t wanted = 0;
    {
      std::unique_lock l(m_wakeLock);
      m_wake.wait_for(l, kRound, [this] { return m_stop || m_syncWanted != m_syncDone; });
      stop = m_stop;
      wanted = m_syncWanted;
      writeOut = m_writeOut;
      m_writeOut = false;
    }
    // Before the rows: those that waited in the hand-over meanwhile follow the gap line.
    if (!stop) tryReopen();
    drain(batch);
    if (stop)
      m_file.Close();
    else if (writeOut)
      m_file.Flush();
    else
      m_file.Poll();
    publish();
    {
      std::lock_guard l(m_wakeLock);
      m_syncDone = wanted;
    }
    m_settled.notify_all();
    if (stop) return;
  }
}

void TRecordWriter::tryReopen() {
  if (!m_file.Failed()) return;
  const int64_t now = m_clock.Read();
  if (now < m_retryAt) return;
  m_retryAt = now + RetryMs;
  if (!m_file.Reopen(m_missing, QDateTime::currentDateTime())) return;
  m_missing = 0;
  m_opened.store(true, std::memory_order_release);
}

void TRecordWriter::drain(TRowQueue::TBatch& batch) {
  std::string_view row;
  uint64_t gap = 0;
  while (m_queue.Take(batch)) {
    while (batch.Next(row, gap)) {
      if (m_file.Failed()) {
        // A gap's rows are counted by the queue already; both are missing from the file.
        if (!gap) m_lostByFile.fetch_add(1, std::memory_order_relaxed);
        m_missing += gap ? gap : 1;
        continue;
      }
      if (gap)
        m_file.WriteGap(gap);
      else
        writeEncoded(row);
    }
  }
}

void TRecordWriter::writeEncoded(std::string_view row) {
  const char* p = row.data();
  double elapsed = 0;
  std::memcpy(&elapsed, p, sizeof elapsed);
  p += sizeof elapsed;
  const int count = static_cast<unsigned char>(*p++);
  const bool written = m_file.WriteRow(
      elapsed, count, [&p](int, bool& isNumber, double& number, std::string_view& text) {
        isNumber = *p++ == 1;
        if (isNumber) {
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

void TRecordWriter::publish() {
  m_writes.store(m_file.Writes(), std::memory_order_relaxed);
  // Rows the file dropped when it failed: lost, and missing where the gap line will go.
  if (const uint64_t fileLost = m_file.LostRows(); fileLost != m_fileLostSeen) {
    m_lostByFile.fetch_add(fileLost - m_fileLostSeen, std::memory_order_relaxed);
    m_missing += fileLost - m_fileLostSeen;
    m_fileLostSeen = fileLost;
  }
  const bool failed = m_file.Failed();
  const bool changed = failed != m_failed.load(std::memory_order_relaxed);
  if (changed) {
    {
      QMutexLocker l(&m_messageLock);
      m_message = m_file.Message();
    }
    if (failed) m_retryAt = m_clock.Read() + RetryMs;
    m_failed.store(failed, std::memory_order_release);
  }
  const uint64_t lost = m_lostByFile.load(std::memory_order_relaxed);
  if ((changed || lost != m_lostNoticed) && OnTrouble) OnTrouble();
  m_lostNoticed = lost;
}
