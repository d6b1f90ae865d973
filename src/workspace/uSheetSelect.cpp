#include "uSheetSelect.h"

#include <QStackedWidget>

#include "uTabBar.h"
#include "uView.h"

void TSheetSelect::AddView(TView* view) {
  Views.push_back(view);
  if (MenueBar) MenueBar->addWidget(view->RibbonPage());
}

void TSheetSelect::Change(TTabBar* bar) {
  const int index = bar->ActiveIndex();
  if (index < 0 || index >= static_cast<int>(Views.size())) return;
  if (m_current >= 0 && m_current < static_cast<int>(Views.size()) && m_current != index)
    Views[static_cast<size_t>(m_current)]->Leave();
  m_current = index;
  TView* view = Views[static_cast<size_t>(index)];
  if (MenueBar) MenueBar->setCurrentWidget(view->RibbonPage());
  for (TView* v : Views)
    if (v->Form() != view->Form()) v->Form()->hide();
  view->Form()->show();
  view->Enter();
}
