#pragma once

#include <QObject>

#include <memory>
#include <vector>

class QStackedWidget;
class TTabBar;
class TView;

// The mode switch: the one place that shows one view and hides the others. It owns the views
// in the order they were installed, which is the order of the mode tab strip it fills with
// their captions. Its Change is the strip's OnChange; what a mode does on entering (compiling
// before the run, terminal and console modes, leaving or entering edit mode) is its view's
// Enter. Main thread only.
class TSheetSelect : public QObject {
 public:
  explicit TSheetSelect(QObject* parent = nullptr);
  ~TSheetSelect() override;

  // Set once at start-up, before the views are added.
  QStackedWidget* MenueBar = nullptr;  // ribbon pages, in mode order
  // The mode tab strip, made by BuildStrip.
  TTabBar* Strip = nullptr;

  // In mode order. The views own no widgets (their forms and pages are children of the
  // window), only themselves.
  std::vector<std::unique_ptr<TView>> Views;

  // Adds the view and its ribbon page.
  void AddView(std::unique_ptr<TView> view);
  // Once the views are added: the mode tab strip on `owner`, a tab for each view, bound to
  // Change. It starts on its first tab before it is bound, so nothing runs yet.
  TTabBar* BuildStrip(QWidget* owner);
  // The strip's captions from the views again (after a language switch).
  void CaptionStrip();
  void Change(TTabBar* bar);
  int Current() const { return m_current; }

  // Shows `view` through the strip, as a click on its tab would.
  void Show(const TView* view);
  TView* Active() const;
  // The installed view of class V, or nullptr.
  template <class V>
  V* Find() const {
    for (const auto& v : Views)
      if (auto* found = dynamic_cast<V*>(v.get())) return found;
    return nullptr;
  }

 private:
  int m_current = -1;
};
