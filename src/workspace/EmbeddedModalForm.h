#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QEventLoop;
class QImage;
class QLabel;
class QPushButton;
class QScrollArea;
class TEmbeddedModalFormItem;

// Shows one form at a time inside the main window, centred over a washed-out picture of the
// window, with an optional title bar and OK/Close bar, and waits for the user.
//
// Main thread only. The modal wait is a nested event loop, not a platform modal loop: the
// window's timers and queued events keep running, but the manager covers the whole window,
// so the mouse reaches only the form, its buttons and the background picture.
class TEmbeddedModalFormManager : public QWidget {
  Q_OBJECT

 public:
  // The manager becomes a child of `mainWindow`, fills it and starts hidden.
  explicit TEmbeddedModalFormManager(QWidget* mainWindow);
  ~TEmbeddedModalFormManager() override;

  QLabel* BackgroundImage;  // the washed-out window picture; a click on it cancels
  QScrollArea* Host;        // the shown form lives in it
  QWidget* Outline;         // 1-px grey border around title bar, host and button bar
  QWidget* ButtonBar;
  QWidget* TitleBar;
  QPushButton* OKButton;
  QPushButton* CloseButton;
  QLabel* TitleLabel;
  TEmbeddedModalFormItem* CurrentItem = nullptr;
  bool Done = true;  // false while a modal wait is running
  bool Accepted = false;

  // Gets the keyboard focus when a dialog closes (the work area); the main window if unset.
  QPointer<QWidget> FocusTarget;

  // Ends a running modal wait with false. Also the close handler of every embedded form, and
  // called once more at program end so that a wait still running ends.
  void CancelWait();

  // Halfway toward white and slightly desaturated, on 16-bit components:
  // r' = (6r + g + b + 8 * 65535) / 16, and so on (white stays white); alpha unchanged.
  // Returns an RGBA64 image.
  static QImage WashOut(const QImage& image);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TEmbeddedModalFormItem;
  void Adopt(QWidget* form);
  bool ShowItem(TEmbeddedModalFormItem* item);
  bool ShowModalItem(TEmbeddedModalFormItem* item);
  void CloseItem(TEmbeddedModalFormItem* item);
  void Forget(TEmbeddedModalFormItem* item);
  void Finish(bool accepted);
  void HideManager();

  QEventLoop* Loop = nullptr;  // the running modal wait, if any
};

// One embedded dialog: a form bound to the manager with its buttons and title.
// The item does not own the form; once bound, the form is a child of the manager's host
// (Qt deletes it with the manager unless the caller deletes it first).
class TEmbeddedModalFormItem {
 public:
  // Reports (through the message handler) and stays unbound when either is missing.
  TEmbeddedModalFormItem(TEmbeddedModalFormManager* manager, QWidget* form);
  ~TEmbeddedModalFormItem();
  TEmbeddedModalFormItem(const TEmbeddedModalFormItem&) = delete;
  TEmbeddedModalFormItem& operator=(const TEmbeddedModalFormItem&) = delete;

  QPointer<QWidget> Form;
  QPointer<TEmbeddedModalFormManager> Manager;
  bool ShowOK = true;
  bool ShowClose = false;
  bool ShowTitle = false;
  QString OKCaption = QStringLiteral("OK");
  QString CloseCaption = QStringLiteral("Close");
  QString Title;

  // Shows the form and waits. True when the user accepted with OK. False at once when the
  // item is unbound or another dialog is already waiting (one shared answer could not tell
  // the two apart).
  bool ShowModal();
  // Shows the form without waiting (the progress dialog) and lets pending events run once.
  void Show();
  // Hides the form and everything around it; during its modal wait, ends the wait with false.
  // Nothing when this item is not the one shown.
  void Close();

  bool IsBound() const { return Manager && Form; }
  QSize FormSize() const { return FFormSize; }

 private:
  QSize FFormSize;  // the form's own size when it was bound; the layout centres this
};
