#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

#include "UInterpreter.h"
#include "uTerminal.h"
#include "uView.h"

class QCheckBox;
class QLineEdit;
class TRunSheetSwitcher;
class TSheetsHost;

// The borderless form that fills the work area and holds the sheets. It is the main-thread
// target of the work other threads hand over (PostToMainThread, PostAnim). Main thread only.
class TRunSheet : public QWidget {
 public:
  explicit TRunSheet(QWidget* parent);
  ~TRunSheet() override;

  // The edit mode's key handling; true when it took the key.
  std::function<bool(QKeyEvent*)> OnEditKey;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

// The run view: the sheets in run mode and the ribbon page with connect, the manual command
// boxes, the compile status, the view buttons and the loss notices, which the terminal lights.
class TRunView : public TView, public ILossNotices {
  Q_DECLARE_TR_FUNCTIONS(TRunView)

 public:
  TRunView(TSheetsHost* sheets, TRunSheet* form);
  ~TRunView() override;

  QString Caption() const override { return tr("Ausführen"); }
  QWidget* Form() override;
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;
  QString DumpText() const override;

  // What the window does for the page's buttons; set by the window.
  std::function<void()> OnConnect;
  std::function<void()> OnDisconnect;
  std::function<void()> OnFullWindow;
  std::function<void()> OnFullScreen;

  // ILossNotices.
  void SetNotificationLit(TNotifyKind kind, bool lit) override;

  TRibbonButton* ButtonConnect;
  TRibbonButton* ButtonDisconnect;
  TRibbonButton* ButtonValReset;
  QLineEdit* EditIn;
  QLineEdit* EditOut;
  TRibbonButton* ButtonIn;
  TRibbonButton* ButtonOut;
  QWidget* FlashIn;  // 125 x 4 above each box
  QWidget* FlashOut;
  QCheckBox* CheckBoxCompileState;
  TRibbonButton* ButtonFullWindow;
  TRibbonButton* ButtonFullScreen;
  QLabel* LabelReceiveLoss;
  QLabel* LabelSendLoss;
  QLabel* LabelConnLost;

  // Handlers of the page.
  void ValuesReset();
  void ManualReceive();
  void ManualSend();
  void CompileStateClicked();

  // The flash bars: green, red or yellow for a moment.
  enum TFlash { flGreen, flRed, flYellow };
  void Flash(QWidget* bar, TFlash colour);
  QColor FlashColor(QWidget* bar) const;

  // What the expression function "sheet" switches; the program gives it to the engine.
  std::unique_ptr<TRunSheetSwitcher> Switcher;

 private:
  TSheetsHost* m_sheets;
  TRunSheet* m_form;
  QWidget* m_page;
};

// The expression function "sheet" on the sheets of the window. Any evaluating thread may ask;
// the switch itself runs in the main thread, and of several requests before it runs only the
// last counts. The number of sheets and the current one are mirrors that the main thread keeps
// up to date, so an evaluating thread never reads the sheet list. Its hand-over to the main
// thread is the one that uMXControls.h (TMXElement) names beside an element's two, and says why.
class TRunSheetSwitcher : public ISheetSwitcher {
 public:
  // Follows the sheet model through its hooks (installed after the sheets host's).
  explicit TRunSheetSwitcher(TSheetsHost* sheets);
  TRunSheetSwitcher(const TRunSheetSwitcher&) = delete;
  TRunSheetSwitcher& operator=(const TRunSheetSwitcher&) = delete;

  // Any thread.
  int SheetCount() const override { return m_count.load(std::memory_order_acquire); }
  int CurrentSheet() const override { return m_current.load(std::memory_order_acquire); }
  void RequestSheet(int number) override;

  // Main thread: the mirrors from the sheet list.
  void Refresh();

 private:
  void apply();

  TSheetsHost* m_sheets;
  QObject m_mainThread;  // the target of the posted switch
  std::atomic<int> m_count{0};
  std::atomic<int> m_current{0};
  std::atomic<int> m_pending{0};  // 0: nothing asked
};
