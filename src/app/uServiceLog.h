#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

// How much a line of the headless log matters: the syslog priorities that the journal reads
// from a "<N>" at the start of a line.
enum class TLogLevel : int { Error = 3, Warning = 4, Info = 6 };

// The log of a run without a window, on standard error.
//
// On a terminal or into a file each line starts with the local time (milliseconds). When
// standard error is the journal (systemd names its stream in JOURNAL_STREAM as
// "device:inode"), a line starts with its priority instead ("<3>", "<4>", "<6>") and carries
// no time of its own: the journal stamps it. A child run of the program that is told so
// (ChildEnvironment) writes the journal form too, so that its parent can pass its lines on
// with their priority and one time stamp.
//
// A line that comes again is not written again at once: the first one goes out, repeats within
// the next minute are counted, and then one line says how often it came ("… (37-mal in 60 s)").
// A line whose text changes with every repeat (a count in it) names its kind by a key.
//
// Any thread; the lines of one call stay together.
class TServiceLog {
  Q_DECLARE_TR_FUNCTIONS(TServiceLog)

 public:
  static constexpr int64_t RepeatWindowMs = 60'000;
  // Bounds the remembered lines; the oldest quiet ones go first.
  static constexpr size_t MaxRemembered = 512;

  struct TOptions {
    bool Journal = false;                           // priorities, no time stamps
    std::function<int64_t()> NowMs{};               // a steady clock; empty: the system's
    std::function<QString()> Stamp{};               // the time stamp; empty: local time, ms
    std::function<void(std::string_view)> Write{};  // empty: standard error, flushed
  };

  explicit TServiceLog(TOptions options);

  // `text` may hold several lines: each becomes a log line of that level. `key`: the kind of
  // the line for the repeat rule; empty: the text is the key.
  void Log(TLogLevel level, const QString& text, const QString& key = {});
  // Past the repeat rule: a line that was asked for (a status line) always goes out.
  void LogAlways(TLogLevel level, const QString& text);
  // Writes the summaries of repeats whose minute is over. Call it now and then (the headless
  // poll does); Log does it as well.
  void Flush();
  // At the end: every repeat not yet told is told now, however young its minute.
  void FlushAll();

  bool Journal() const { return m_options.Journal; }

  // The process-wide log, set up from the environment on first use.
  static TServiceLog& Instance();
  // True when standard error is the stream that JOURNAL_STREAM names, or when the parent
  // asked for the journal form (see ChildEnvironment).
  static bool StderrIsJournal();
  // The variable and value that make a child run write the journal form.
  static std::pair<QString, QString> ChildEnvironment();
  // One line of a child's journal form: its level and text (Info and the whole line when it
  // has no priority).
  static std::pair<TLogLevel, QString> ParseLine(const QString& line);

 private:
  struct TSeen {
    int64_t WindowStart = 0;
    uint64_t Repeats = 0;  // since WindowStart, not yet written
    TLogLevel Level = TLogLevel::Info;
    QString Text;  // the latest
  };

  void writeLines(TLogLevel level, const QString& text);
  void flushLocked(int64_t now);
  void summarize(TSeen& seen, int64_t now);
  int64_t now() const;

  TOptions m_options;
  std::mutex m_lock;
  std::map<QString, TSeen> m_seen;  // under m_lock
};

// The process-wide log's Log.
inline void HeadlessLog(TLogLevel level, const QString& text, const QString& key = {}) {
  TServiceLog::Instance().Log(level, text, key);
}
