#pragma once

#include <QWidget>

#include <functional>

// The borderless form that fills the work area and holds the sheets. It is the main-thread
// target of the two requests other threads post (send animation, an instrument's
// PostedEvent). Main thread only.
class TRunSheet : public QWidget {
 public:
  explicit TRunSheet(QWidget* parent);
  ~TRunSheet() override;

  // Ctrl+S and Ctrl+O; the main window sets them.
  std::function<void()> OnSave;
  std::function<void()> OnOpen;
  // The edit mode's key handling; true when it took the key.
  std::function<bool(QKeyEvent*)> OnEditKey;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};
