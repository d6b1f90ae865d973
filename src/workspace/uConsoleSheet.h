#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QFrame>

#include <atomic>
#include <functional>
#include <string>

#include "uBuffer.h"
#include "uTerminal.h"
#include "uView.h"

class QCheckBox;
class QPlainTextEdit;

// The file the console log named `name` writes: beside the project, or in the data folder.
QString ConsoleLogPath(const std::string& name);

// The console engine: channel-0 texts, buffered by Put (any thread, under the terminal's
// ChannelLock), written to the text box and the log file by Flush in the main thread.
class TCons {
  Q_DECLARE_TR_FUNCTIONS(TCons)

 public:
  static constexpr int MaxLines = 201;
  // A line without any break is wrapped here, so an endless line stays bounded.
  static constexpr int MaxLineChars = 4096;

  explicit TCons(QPlainTextEdit* memo);
  ~TCons();

  std::atomic<bool> Active{false};
  std::atomic<bool> Recording{false};
  std::string LogFileName = "ConsoleLog.txt";
  TStringExtendBuffer Pending{32};
  bool AppendNext = false;
  // Why the recording stopped (the file could not be opened or written), or empty.
  QString RecordError;
  // Called whenever RecordError changes or the log opens or closes.
  std::function<void()> OnRecordState;

  bool Put(std::string_view text);  // any thread
  void Flush();
  void Process(std::string_view text);
  void ClearConsole();
  void OpenLog();
  void CloseLog();
  bool FileOpen() const { return LogFile.isOpen(); }
  // The log file the next opening uses.
  QString LogPath() const;

 private:
  void WritePiece(std::string_view piece);
  void NewLine();
  void FailLog(const QString& why);

  QPlainTextEdit* Memo;
  QFile LogFile;
  QString LastPath;  // the file of the last recording period; AppendNext applies to it only
  int LastLineChars = 0;
};

// A colour swatch of the ribbon: a click asks for a new colour.
class TColorSwatch : public QFrame {
 public:
  explicit TColorSwatch(QWidget* parent);
  void SetColor(const QColor& c);
  QColor Color() const { return m_color; }
  std::function<void()> OnClick;
  QColor Outline() const { return m_outline; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QColor m_color;
  QColor m_outline{180, 180, 180};
};

// The console view: the texts the board sends on channel 0, and their recording.
// Main thread only except Put.
class TConsoleView : public TView, public IConsoleSink {
  Q_DECLARE_TR_FUNCTIONS(TConsoleView)

 public:
  explicit TConsoleView(QWidget* workArea);
  ~TConsoleView() override;

  QString Caption() const override { return tr("Konsole"); }
  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;
  void Retranslate() override { ShowConsState(); }

  // IConsoleSink
  bool Put(std::string_view text) override { return Cons->Put(text); }
  void Start() override;  // connect
  void Stop() override;   // disconnect
  void Drain() override { Cons->Flush(); }

  void SetActive(bool b);
  void SetRecording(bool b);
  void ShowConsState();
  // Takes over the project's console options (after a load).
  void ApplyOptions();
  void ChooseLogFile();
  void ChooseFont();
  void ChooseTextColor();
  void ChooseBackColor();
  static QColor StateColor(bool on, bool failed);
  // For the debug dump: "key=value" lines of what the console shows.
  QString DumpText() const override;

  QPlainTextEdit* Memo;
  std::unique_ptr<TCons> Cons;
  QCheckBox* CheckBoxActive;
  QCheckBox* CheckBoxRecord;
  QFrame* ActiveFrame;
  QFrame* RecordFrame;
  TRibbonButton* ButtonClear;
  TRibbonButton* ButtonFont;
  TRibbonButton* ButtonFile;
  TColorSwatch* ConsFontColor;
  TColorSwatch* ConsBackColor;
  QLabel* RecordState;

 private:
  void ApplyLook();

  QWidget* m_form;
  QWidget* m_page;
};
