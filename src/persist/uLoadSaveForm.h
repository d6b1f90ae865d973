#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include "uFileLoader.h"

class QFrame;
class QLabel;

// The progress display of a project save or load: a small panel (500 x 64) laid over its
// parent, with a caption and a bar. Main thread only; every update lets the user interface
// process pending events, so the loader's flags must turn away nested saves and loads.
class TFormLoadSave : public QWidget, public ILoadSaveProgress {
 public:
  explicit TFormLoadSave(QWidget* parent);

  void Open(bool saving) override;
  // Caption and an empty bar for a new save or load, without showing the form (an embedded
  // dialog shows it).
  void Reset(bool saving);
  // Draws the bar and lets pending events run, at most once per EventInterval ms (and at
  // 100 %) however often it is called.
  void SetProgress(int percent) override;
  static constexpr int EventInterval = 16;
  void Finish() override;
  void Close() override;
  void ShowMessage(const std::string& text) override;

  int Percent() const { return m_percent; }
  int ImageWidth() const;  // width of the filled part of the bar
  void LangUpdate();

 private:
  void placeOverParent();

  QLabel* m_caption;
  QFrame* PanelProgressBar;
  QWidget* ImageProgress;
  int m_percent = 0;
  bool m_saving = false;
  QElapsedTimer m_sinceEvents;  // since the events last ran; invalid: not yet in this run
};
