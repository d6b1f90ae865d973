#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

#include "uBuffer.h"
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
// The same for the current row of a record buffer (cell 0 is the elapsed time in ms).
void AppendRecordLine(std::string& out, int64_t row, const TRecordFormat& format,
                      const TKombiArrayExtendBuffer& buffer);
// "--- ", the date in the locale's short form, the time as hh:mm.ss, " ---".
std::string RecordStartLine(const QDateTime& now);
// Two decimals, rounded, with the platform decimal separator.
std::string TimeStampText(double seconds);
std::string RecordNumberText(double v);  // the general float form

// Writes lines to the record file. Every line handed over is written: lines collect in
// memory and go to the file at Flush, when 64 KiB are pending, or when a second has passed
// since the last write; a second after a write the data is also synced to the disk, so a
// crash or power cut loses at most about the last second.
//
// A write that fails (full disk, file gone, folder not writable) cuts the file back to the
// end of the last complete line written, closes it and stops: later lines are dropped
// without further error, Failed() is true and Message() says why. Nothing throws, so the
// caller goes on. Main thread only (one writer per recorder).
class TRecordFile {
 public:
  explicit TRecordFile(TVirtualTickcount64& clock = VirtualTickcount64());
  ~TRecordFile();  // flushes and closes
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;

  TRecordFormat Format;
  int64_t RowCounter = 0;  // rows written since the last new file

  // A new recording: append to `path` or create/truncate it (a new file also restarts the row
  // counter and, in csv format, begins with "sep=;"), then the start line. False, with a
  // Message, when the file cannot be opened.
  bool Open(const std::string& path, bool append, const QDateTime& now);
  bool IsOpen() const { return m_file.isOpen(); }
  void Close();

  // One row: counter + 1, then its line. False once stopped.
  template <class CellFn>
  bool WriteRow(double elapsedMs, int columns, CellFn&& cell);
  // Every row of a swapped record buffer.
  bool WriteRows(TKombiArrayExtendBuffer& buffer);
  bool WriteLine(std::string_view line);
  // Everything pending to the file. False once stopped.
  bool Flush();

  bool Failed() const { return m_failed; }
  const QString& Message() const { return m_message; }  // translated; empty when all is well
  const std::string& Path() const { return m_path; }

 private:
  void AfterAppend();
  void Fail(const char* text, const QString& reason);

  TVirtualTickcount64& m_clock;
  QFile m_file;
  std::string m_path;
  std::string m_pending;   // complete lines not yet written
  int64_t m_goodSize = 0;  // file size after the last successful write
  int64_t m_lastWrite = 0;
  int64_t m_lastSync = 0;
  bool m_dirty = false;  // written but not synced
  bool m_failed = false;
  QString m_message;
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
  AppendRecordLine(m_pending, ++RowCounter, elapsedMs, columns, Format, cell);
  AfterAppend();
  return !m_failed;
}
