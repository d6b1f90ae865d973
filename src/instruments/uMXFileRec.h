#pragma once

#include <QCoreApplication>
#include <QLabel>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "uMXControls.h"
#include "uRecordFile.h"

class TFLEintrag;

// Writes a line to its record file for every value that arrives on its first column, with
// the latest values of up to nine further columns. Recording runs from connect to
// disconnect; the first connection after creation or a reset starts a new file, later ones
// append.
//
// Every row reaches the file, in order, at the rate the ports deliver: rows go from the
// delivering thread to the writer's own thread (TRecordWriter), not through the display
// refresh. Rows that could not be kept (a disk stalled beyond the writer's bound, a file
// that failed) are counted on the instrument and light the receive-loss notice. A file that
// failed is tried again every few seconds; once it opens, recording goes on after a gap
// line, and the label keeps the count of lost rows until the next connection.
//
// Threads: SetValue and SetTextValue (the row to the writer) run in the delivering thread;
// the file is written in the writer's thread; the label shows its state in the main thread.
// Connect and disconnect notices come while no receive thread runs.
class TMXFileRec : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXFileRec)

 public:
  static constexpr int MaxColumns = 10;

  QWidget* Icon;
  QLabel* NameLabel;
  QLabel* FileLabel;
  std::array<TAttachedMXElement*, MaxColumns> Columns{};  // [1..9]: columns 2..10
  int ColumnCount = 1;
  std::string FileName = "record.dat";
  bool ShowDenom = true;
  bool ShowSource = true;
  TRecordWriter File;
  bool AlreadyWritten = false;
  int64_t PausedTime = 0;

  explicit TMXFileRec(TSheet* sheet = nullptr);
  ~TMXFileRec() override;

  void SetValue(double x) override;
  void SetTextValue(std::string_view s) override;
  void UpdateDisplay() override;
  void ResetValue() override;
  void ConnectNotify() override;
  void DisconnectNotify() override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;
  void ShowCompileState() override;
  void ForEachFileName(const std::function<void(std::string& name)>& f) override { f(FileName); }

  // Connected and the file open (again, after a failure that healed).
  bool Recording() const { return File.Started() && !File.Failed(); }
  // The file the next connection writes.
  std::string RecordPath() const;
  // Empty while all is well; else what the file label says: why recording stopped (while it
  // is stopped) and how many rows were lost (also after the file writes again).
  QString Problem() const;

  TMXElement* ColumnInput(int n) const;
  std::string GetColumnSource(int n) const;
  void SetColumnSource(const std::string& s, int n);
  void SetColumnCount(int32_t n);
  void SetFileName(const std::string& s);
  void SetShowDenom(bool v);
  void SetShowSource(bool v);
  TFontDesc GetFont() const { return FontOf(NameLabel); }

  static void Describe(TMXDescriber<TMXFileRec>& d);

 private:
  void recordRow();
  void showProblem();

  std::atomic<int64_t> m_startTick{0};
  bool m_connected = false;  // main thread: between connect and disconnect
  uint64_t m_shownLost = 0;  // main thread: what the label shows
  bool m_shownFailed = false;
  QString m_shownMessage;
};
