#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <deque>
#include <functional>

#include "uTerminal.h"
#include "uView.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QScrollBar;
class QTableWidget;
class QTimer;

// One byte of the display: the byte, and for control bytes the picture drawn instead.
struct TTermChar {
  unsigned char Ch = 0;
  char16_t Code = 0;
  bool Special = false;
};

// The byte display: 14-px cells in 30-px lines, at most 200 lines and 35000 cells; the oldest
// line goes first. Main thread only.
class TTermBox : public QWidget {
 public:
  static constexpr int CellWidth = 14;
  static constexpr int LineHeight = 30;
  static constexpr int MaxLines = 200;
  static constexpr int MaxChars = 35000;

  explicit TTermBox(QWidget* parent);

  // The cell a byte becomes: control bytes and 127 as their U+2400 pictures.
  static TTermChar CellOf(unsigned char b);
  // The glyph a plain byte shows: the byte in the Windows single-byte code page 1252.
  static QChar GlyphOf(unsigned char b);

  void AddByte(unsigned char b);
  void Clear();

  int CharCount() const { return static_cast<int>(Chars.size()); }
  int LineCount() const { return Lines; }
  int AreaWidth() const;
  int CharsPerLine() const;
  const std::deque<TTermChar>& Cells() const { return Chars; }
  QScrollBar* ScrollBar;
  QWidget* Area;

  // Paints the visible lines; the area calls it.
  void PaintArea(QPainter& p);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void DropFirstLine();
  void Recount();
  void UpdateScrollBar();

  std::deque<TTermChar> Chars;
  int Lines = 1;
  int UsedWidth = 0;
  int LastWidth = -1;
};

// The terminal view: the raw bytes and the commands received and sent on the terminal port,
// drained from the terminal's feed buffers on its 100-ms tick. Main thread only; the port
// threads write only the feed buffers.
class TTermView : public TView, public ITermView {
  Q_DECLARE_TR_FUNCTIONS(TTermView)

 public:
  static constexpr int MaxListRows = 51;

  explicit TTermView(QWidget* workArea);
  ~TTermView() override;

  QString Caption() const override { return tr("Terminal"); }
  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;

  // ITermView
  void UpdateStatusMark() override { ShowTermState(); }
  void Refresh() override;  // the tick's Flush

  void ClearTerminal();
  void ShowTermState();
  void ApplyPortChoice();
  void FillPortChoice();
  // A replay's port is shown while it plays (index in the port list); the choice made before
  // comes back when it ends.
  void ShowReplayPort(int index);
  void EndReplayPort();
  // The status frame's colour around "Terminal aktiv".
  QColor StateColor() const;

  // Runs a replay of the file; the program installs it.
  std::function<void(const QString&)> OnReplay;
  void ToggleCapture();
  void ChooseAndReplay();
  void ShowCaptureState();
  // For the debug dump: "key=value" lines of what the view shows.
  QString DumpText() const override;
  // The note under the view on what its feed had no room for, hidden while nothing is
  // missing. Not a loss: the commands reached the instruments all the same.
  void ShowNotShown();
  QString NotShownText() const;

  bool Active = false;
  int SelectedPort = 0;
  bool Busy = false;
  int ReceivedCount = 0;
  int SentCount = 0;

  TTermBox* Box;
  QTableWidget* ReceivedList;
  QTableWidget* SentList;
  QCheckBox* CheckBoxActive;
  QFrame* ActiveFrame;
  QComboBox* ComboPortChoice;
  TRibbonButton* ButtonClear;
  TRibbonButton* ButtonCapture;
  TRibbonButton* ButtonReplay;
  QLabel* CaptureState;
  QLabel* NotShownLabel;

 private:
  void LayoutForm();
  static void AddRows(QTableWidget* list, int& count, const std::vector<std::string>& texts,
                      const std::vector<bool>* flags);

  QWidget* m_form;
  QWidget* m_page;
  QLabel* m_recvHeader;
  QLabel* m_recvDone;
  QLabel* m_sentHeader;
  QTimer* m_captureTimer;
  int m_portBeforeReplay = -1;  // -1: no replay shown
};
