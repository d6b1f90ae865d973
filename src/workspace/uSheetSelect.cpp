#include "uSheetSelect.h"

#include <QStackedWidget>

#include "UCalculate.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uSheet.h"
#include "uSheetTabs.h"
#include "uTabBar.h"
#include "uTerminal.h"

namespace {
void call(const std::function<void()>& f) {
  if (f) f();
}
}  // namespace

void TSheetSelect::showOnly(QWidget* form) {
  for (QWidget* w : {RunSheet, ConsoleSheet, TermSheet, InterfaceSheet})
    if (w && w != form) w->hide();
  if (form) form->show();
}

void TSheetSelect::Change(TTabBar* bar) {
  const int index = bar->ActiveIndex();
  if (MenueBar && index >= 0 && index < MenueBar->count()) MenueBar->setCurrentIndex(index);
  switch (index) {
    case mdRun:
      call(HideListing);
      call(HideChannelList);
      showOnly(RunSheet);
      if (Sheets) Sheets->LeaveEditMode();
      TMXElement::SetRunVisibilityAll(false);
      TDynaFunctionManager::Compile();
      TMXElement::ShowCompileStateAll();
      TMXPort::ResetMarks();
      if (Sheets) Sheets->Tabs->Editable = false;
      break;
    case mdEdit:
      if (Terminal) Terminal->Disconnect();
      TMXElement::HideCompileStateAll();
      showOnly(RunSheet);
      TMXElement::SetRunVisibilityAll(true);
      if (Sheets) Sheets->EnterEditMode();
      TMXPort::ResetMarks();
      if (Sheets) Sheets->Tabs->Editable = true;
      break;
    case mdConsole:
      call(HideListing);
      call(HideChannelList);
      showOnly(ConsoleSheet);
      call(ScrollConsoleToEnd);
      TDynaFunctionManager::Compile();
      TMXPort::ResetMarks();
      break;
    case mdTerminal:
      call(HideListing);
      call(HideChannelList);
      showOnly(TermSheet);
      call(ProcessPendingMessages);
      TDynaFunctionManager::Compile();
      TMXPort::ResetMarks();
      call(FillPortChoice);
      break;
    case mdInterface:
      call(HideListing);
      call(HideChannelList);
      for (QWidget* w : {RunSheet, TermSheet, ConsoleSheet})
        if (w) w->hide();
      call(PrepareInterfaceSheet);
      if (InterfaceSheet) InterfaceSheet->show();
      break;
    default:
      break;
  }
}
