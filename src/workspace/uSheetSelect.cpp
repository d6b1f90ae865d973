/*
 * Switches between the program's views: a tab change hides the other forms, shows the chosen one
 * with its ribbon page and runs its entry code. Views are added before the strip is built with one
 * tab for each, so a tab's index is also its view's index.
 */
#include "uSheetSelect.h"

#include <QStackedWidget>

#include <algorithm>

#include "uTabBar.h"
#include "uView.h"

TSheetSelect::TSheetSelect(QObject* parent) : QObject(parent) {}

TSheetSelect::~TSheetSelect() = default;

void TSheetSelect::AddView(std::unique_ptr<TView> view) {
  // Must come before the move, which leaves the pointer empty.
  if (MenueBar) MenueBar->addWidget(view->RibbonPage());
  Views.push_back(std::move(view));
}

TTabBar* TSheetSelect::BuildStrip(QWidget* owner) {
  Strip = new TTabBar(owner, static_cast<int>(Views.size()));
  Strip->setObjectName(QStringLiteral("ModeTabs"));
  Strip->Widths = std::vector<int>(Views.size(), 100);
  CaptionStrip();
  Strip->SetActiveIndex(0);
  connect(Strip, &TTabBar::OnChange, this, [this](TTabBar* bar) { Change(bar); });
  return Strip;
}

void TSheetSelect::CaptionStrip() {
  if (!Strip) return;
  QStringList captions;
  for (const auto& v : Views) captions << v->Caption();
  Strip->Captions = captions;
  Strip->ArrangeTabs();
}

void TSheetSelect::Change(TTabBar* bar) {
  const int index = bar->ActiveIndex();
  if (index < 0 || index >= static_cast<int>(Views.size())) return;
  // The first change finds -1 and leaves nothing; choosing the current tab again runs Enter
  // without Leave.
  if (m_current >= 0 && m_current < static_cast<int>(Views.size()) && m_current != index)
    Views[static_cast<size_t>(m_current)]->Leave();
  m_current = index;
  TView* view = Views[static_cast<size_t>(index)].get();
  if (MenueBar) MenueBar->setCurrentWidget(view->RibbonPage());
  // Compares forms, not views, so a form that two views share is not hidden.
  for (const auto& v : Views)
    if (v->Form() != view->Form()) v->Form()->hide();
  view->Form()->show();
  view->Enter();
}

void TSheetSelect::Show(const TView* view) {
  const auto it =
      std::find_if(Views.begin(), Views.end(), [view](const auto& v) { return v.get() == view; });
  if (Strip && it != Views.end()) Strip->SetActiveIndex(static_cast<int>(it - Views.begin()));
}

TView* TSheetSelect::Active() const {
  return m_current >= 0 && m_current < static_cast<int>(Views.size())
             ? Views[static_cast<size_t>(m_current)].get()
             : nullptr;
}
