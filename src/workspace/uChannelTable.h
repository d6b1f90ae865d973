#pragma once

#include <QCoreApplication>
#include <QFrame>

#include <vector>

class QLabel;
class QScrollArea;

// A title bar of the channel list.
class TChTitel : public QFrame {
 public:
  TChTitel(QWidget* parent, const QString& caption);
  QLabel* LblTitel;
};

// One listed channel. A click on the row or its label marks the instruments that read
// (Kind 1) or send on (Kind 2) the channel.
class TChannelSet : public QFrame {
 public:
  static inline const QColor RestColor{224, 224, 224};

  TChannelSet(QWidget* parent, int kind, int channel);
  ~TChannelSet() override;

  int Channel;
  QLabel* ChannelLabel;
  QColor HoverColor{231, 239, 254};
  QColor SelectedColor{170, 199, 251};
  int Kind;

  void SetColor(const QColor& c);
  QColor Color() const;
  void MouseClick();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
};

// The rows of one kind, in display order.
class TChSetList {
 public:
  explicit TChSetList(int kind) : Kind(kind) {}
  ~TChSetList() { Clear(); }
  std::vector<TChannelSet*> Rows;
  int Kind;

  void Clear();
  void AddChannel(QWidget* parent, int channel);
  void Sort();
  void Arrange(int top);
};

// The channel list of edit mode: which channels the instruments read and send on, rebuilt
// each time it is shown. Main thread only.
class TChannelTable {
  Q_DECLARE_TR_FUNCTIONS(TChannelTable)

 public:
  // `panel` is the window's channel area; the list fills it. Destroy the table before the
  // panel: it frees its rows.
  explicit TChannelTable(QWidget* panel);

  void ShowChannelList();
  void HideChannelList();
  void TranslateTitles();

  QWidget* Panel;
  QScrollArea* ScrollBox1;
  QWidget* Rows;  // the scroll box's contents
  TChTitel* InputTitle;
  TChTitel* OutputTitle;
  TChSetList InputSet{1};
  TChSetList OutputSet{2};
};

extern TChannelTable* ChannelList;
// Hides the list when the program has one.
inline void HideChannelList() {
  if (ChannelList) ChannelList->HideChannelList();
}
extern TChannelSet* SelectedChannelSet;
