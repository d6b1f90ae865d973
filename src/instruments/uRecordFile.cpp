#include "uRecordFile.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>

#include <charconv>
#include <cmath>

#include "uValueText.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcRecord, "telorin.record", QtInfoMsg)

namespace {

constexpr size_t kFlushBytes = 64 * 1024;
constexpr int64_t kFlushMs = 1000;

#ifdef Q_OS_WIN
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

const char* const kOpenFailed = QT_TRANSLATE_NOOP(
    "TMXFileRec", "Aufzeichnung nicht möglich: %1 kann nicht geöffnet werden (%2).");
const char* const kWriteFailed =
    QT_TRANSLATE_NOOP("TMXFileRec", "Aufzeichnung angehalten: Schreibfehler in %1 (%2).");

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

}  // namespace

std::string RecordFilePath(std::string_view fileName, std::string_view projectPath) {
  if (fileName.empty()) return std::string(projectPath) + "record.dat";
  const bool hasFolder = fileName.find_first_of("/\\") != std::string_view::npos;
  if (hasFolder || IsAbsolutePath(fileName)) return std::string(fileName);
  return std::string(projectPath) + std::string(fileName);
}

std::string TimeStampText(double seconds) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 2);
  if (ec != std::errc()) return FloatToText(seconds);  // beyond any real elapsed time
  std::string s(buf, end);
  if (const size_t dot = s.find('.'); dot != std::string::npos) s[dot] = PlatformDecimalSeparator();
  return s;
}

std::string RecordNumberText(double v) {
  return FloatToText(v);
}

void AppendRecordLine(std::string& out, int64_t row, const TRecordFormat& format,
                      const TKombiArrayExtendBuffer& buffer) {
  AppendRecordLine(out, row, buffer.GetNumber(0), buffer.Width() - 1, format,
                   [&](int col, bool& isNumber, double& number, std::string_view& text) {
                     isNumber = buffer.IsNumber(col);
                     if (isNumber)
                       number = buffer.GetNumber(col);
                     else
                       text = buffer.GetText(col);
                   });
}

std::string RecordStartLine(const QDateTime& now) {
  const QString date = QLocale::system().toString(now.date(), QLocale::ShortFormat);
  const QString time = now.time().toString(QStringLiteral("hh:mm.ss"));
  return "--- " + date.toStdString() + " " + time.toStdString() + " ---";
}

// ---------------------------------------------------------------------------------------------

TRecordFile::TRecordFile(TVirtualTickcount64& clock) : m_clock(clock) {}

TRecordFile::~TRecordFile() {
  Close();
}

bool TRecordFile::Open(const std::string& path, bool append, const QDateTime& now) {
  Close();
  m_path = path;
  m_failed = false;
  m_message.clear();
  m_pending.clear();
  m_file.setFileName(QString::fromStdString(path));
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
  mode |= append ? QIODevice::Append : QIODevice::Truncate;
  if (!m_file.open(mode)) {
    Fail(kOpenFailed, m_file.errorString());
    return false;
  }
  m_goodSize = m_file.size();
  m_lastWrite = m_lastSync = m_clock.Read();
  if (!append) {
    RowCounter = 0;
    if (Format.Csv) WriteLine("sep=;");
  }
  WriteLine(RecordStartLine(now));
  return Flush();
}

void TRecordFile::Close() {
  if (!m_file.isOpen()) return;
  Flush();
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

bool TRecordFile::WriteRows(TKombiArrayExtendBuffer& buffer) {
  while (buffer.ReadNext()) {
    if (m_failed || !m_file.isOpen()) continue;  // the half must still be read to its end
    AppendRecordLine(m_pending, ++RowCounter, Format, buffer);
    AfterAppend();
  }
  return !m_failed;
}

void TRecordFile::AfterAppend() {
  m_pending += kLineEnd;
  if (m_pending.size() >= kFlushBytes || m_clock.Read() - m_lastWrite >= kFlushMs) Flush();
}

bool TRecordFile::Flush() {
  if (m_failed || !m_file.isOpen()) return false;
  const int64_t now = m_clock.Read();
  if (!m_pending.empty()) {
    const qint64 n = m_file.write(m_pending.data(), static_cast<qint64>(m_pending.size()));
    if (n != static_cast<qint64>(m_pending.size())) {
      // Keep the complete lines that reached the file and nothing of a broken one.
      const QString reason = m_file.errorString();
      const int64_t landed = std::max<int64_t>(0, m_file.size() - m_goodSize);
      const std::string_view part(m_pending.data(), std::min<size_t>(landed, m_pending.size()));
      const size_t lastEnd = part.rfind('\n');
      const int64_t keep = m_goodSize + (lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
      m_file.resize(keep);
      SyncToDisk(m_file);
      m_file.close();
      Fail(kWriteFailed, reason);
      return false;
    }
    m_goodSize += n;
    m_pending.clear();
    m_dirty = true;
    m_lastWrite = now;
  }
  if (m_dirty && now - m_lastSync >= kFlushMs) {
    SyncToDisk(m_file);
    m_dirty = false;
    m_lastSync = now;
  }
  return true;
}

void TRecordFile::Fail(const char* text, const QString& reason) {
  m_failed = true;
  m_pending.clear();
  m_message =
      QCoreApplication::translate("TMXFileRec", text).arg(QString::fromStdString(m_path), reason);
  qCWarning(lcRecord).noquote() << m_message;
}
