#include "uServiceLog.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Set by a parent for its --check child, whose standard error is a pipe to the parent.
const char* const kChildJournalVariable = "TELORIN_LOG_JOURNAL_FORM";

bool journalStreamIsStderr() {
#ifdef Q_OS_UNIX
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream) return false;
  unsigned long long dev = 0, ino = 0;
  if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == dev &&
         static_cast<unsigned long long>(st.st_ino) == ino;
#else
  return false;
#endif
}

void writeStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

TServiceLog::TServiceLog(TOptions options) : m_options(std::move(options)) {
  if (!m_options.Write) m_options.Write = writeStderr;
  if (!m_options.Stamp)
    m_options.Stamp = [] {
      return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
}

TServiceLog& TServiceLog::Instance() {
  static TServiceLog log({.Journal = StderrIsJournal()});
  return log;
}

bool TServiceLog::StderrIsJournal() {
  if (const char* v = std::getenv(kChildJournalVariable); v && std::string_view(v) == "1")
    return true;
  return journalStreamIsStderr();
}

std::pair<QString, QString> TServiceLog::ChildEnvironment() {
  return {QString::fromLatin1(kChildJournalVariable), QStringLiteral("1")};
}

std::pair<TLogLevel, QString> TServiceLog::ParseLine(const QString& line) {
  if (line.size() >= 3 && line[0] == QLatin1Char('<') && line[2] == QLatin1Char('>')) {
    switch (line[1].unicode()) {
      case '0':
      case '1':
      case '2':
      case '3':
        return {TLogLevel::Error, line.mid(3)};
      case '4':
        return {TLogLevel::Warning, line.mid(3)};
      case '5':
      case '6':
      case '7':
        return {TLogLevel::Info, line.mid(3)};
      default:
        break;
    }
  }
  return {TLogLevel::Info, line};
}

int64_t TServiceLog::now() const {
  if (m_options.NowMs) return m_options.NowMs();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TServiceLog::writeLines(TLogLevel level, const QString& text) {
  QByteArray head;
  if (m_options.Journal)
    head = '<' + QByteArray::number(static_cast<int>(level)) + '>';
  else
    head = m_options.Stamp().toUtf8() + ' ';
  QByteArray out;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    out += head + line.toUtf8() + '\n';
  if (!out.isEmpty()) m_options.Write(std::string_view(out.constData(), out.size()));
}

void TServiceLog::flushLocked(int64_t t) {
  for (auto it = m_seen.begin(); it != m_seen.end();) {
    TSeen& s = it->second;
    if (t - s.WindowStart < RepeatWindowMs) {
      ++it;
      continue;
    }
    if (s.Repeats == 0) {
      it = m_seen.erase(it);
      continue;
    }
    summarize(s, t);
    ++it;
  }
}

void TServiceLog::summarize(TSeen& s, int64_t t) {
  const int64_t seconds = (t - s.WindowStart + 500) / 1000;
  writeLines(s.Level, tr("%1 (%2-mal in %3 s)").arg(s.Text).arg(s.Repeats).arg(seconds));
  // The next minute counts anew, so a steady repeat gives one line a minute.
  s.WindowStart = t;
  s.Repeats = 0;
}

void TServiceLog::Log(TLogLevel level, const QString& text, const QString& key) {
  const QString& k = key.isEmpty() ? text : key;
  std::lock_guard l(m_lock);
  const int64_t t = now();
  flushLocked(t);
  if (auto it = m_seen.find(k); it != m_seen.end()) {
    ++it->second.Repeats;
    it->second.Text = text;
    it->second.Level = level;
    return;
  }
  if (m_seen.size() >= MaxRemembered) {
    // Many different lines at once: say what was held back and start remembering afresh.
    for (auto& [_, seen] : m_seen)
      if (seen.Repeats > 0) summarize(seen, t);
    m_seen.clear();
  }
  m_seen.emplace(k, TSeen{t, 0, level, text});
  writeLines(level, text);
}

void TServiceLog::LogAlways(TLogLevel level, const QString& text) {
  std::lock_guard l(m_lock);
  flushLocked(now());
  writeLines(level, text);
}

void TServiceLog::Flush() {
  std::lock_guard l(m_lock);
  flushLocked(now());
}

void TServiceLog::FlushAll() {
  std::lock_guard l(m_lock);
  const int64_t t = now();
  for (auto& [_, seen] : m_seen)
    if (seen.Repeats > 0) summarize(seen, t);
  m_seen.clear();
}
