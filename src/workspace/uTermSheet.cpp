#include "uTermSheet.h"

#include <QCheckBox>

#include "UCalculate.h"
#include "uMXPorts.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uTerminal.h"

TTermView::TTermView(QWidget* workArea) {
  m_form = new QWidget(workArea);
  m_form->setObjectName(QStringLiteral("TermSheet"));
  ribbon::SetBackground(m_form, QColor(236, 234, 210));
  auto* l = new QLabel(tr("Terminal"), m_form);
  l->setGeometry(20, 20, 600, 24);
  m_form->hide();

  m_page = ribbon::NewPage();
  auto* g1 = new ribbon::TRibbonGroup(m_page, tr("Aktion"), 0, 150);
  CheckBoxActive = new QCheckBox(tr("Terminal aktiv"), g1);
  CheckBoxActive->setGeometry(6, 8, 140, 22);
  ButtonClear = ribbon::Button(g1, tr("Anzeige Löschen"), QStringLiteral("clear"), 4, 36, 140);
  auto* g2 = new ribbon::TRibbonGroup(m_page, tr("Schnittstelle"), 150, 130);
  auto* c = ribbon::Button(g2, tr("Verbinden"), QStringLiteral("connect"), 4, 6, 120);
  auto* d = ribbon::Button(g2, tr("Trennen"), QStringLiteral("disconnect"), 4, 38, 120);
  QObject::connect(c, &TRibbonButton::OnClick, m_page, [] {
    if (Terminal) Terminal->Connect();
  });
  QObject::connect(d, &TRibbonButton::OnClick, m_page, [] {
    if (Terminal) Terminal->Disconnect();
  });
  auto* g3 = new ribbon::TRibbonGroup(m_page, tr("Auswahl"), 280, 180);
  auto* choice = new QLabel(tr("Terminalschnittstelle:"), g3);
  choice->setGeometry(6, 8, 160, 18);
}

void TTermView::Enter() {
  HideListing();
  if (ViewHooks().HideChannelList) ViewHooks().HideChannelList();
  if (ViewHooks().ProcessPendingMessages) ViewHooks().ProcessPendingMessages();
  TDynaFunctionManager::Compile();
  TMXPort::ResetMarks();
}
