#pragma once

#include <QCoreApplication>
#include <QLabel>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "uBuffer.h"
#include "uMXControls.h"
#include "uRecordFile.h"

class TFLEintrag;

// Writes a line to its record file for every value that arrives on its first column, with
// the latest values of up to nine further columns. Recording runs from connect to
// disconnect; the first connection after creation or a reset starts a new file, later ones
// append.
//
// Threads: SetValue and SetTextValue (the row into the buffer) run in the delivering
// thread; the file is written in the main thread at the display refresh.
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
  TKombiArrayExtendBuffer Rows{10};
  TRecordFile File;
  bool AlreadyWritten = false;
  int64_t PausedTime = 0;

  explicit TMXFileRec(TSheet* sheet = nullptr);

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

  bool Recording() const { return m_recording.load(); }
  // The file the next connection writes.
  std::string RecordPath() const;
  // Empty while all is well; else why recording stopped.
  QString Problem() const { return File.Message(); }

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

  std::atomic<bool> m_recording{false};
  std::atomic<int64_t> m_startTick{0};
};
