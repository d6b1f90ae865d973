#include "uInterfaceSheet.h"

#include <QPlainTextEdit>

#include "uComPort.h"
#include "uMXPorts.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uURLPort.h"

TInterfaceView::TInterfaceView(QWidget* workArea) {
  m_form = new QWidget(workArea);
  m_form->setObjectName(QStringLiteral("InterfaceSheet"));
  ribbon::SetBackground(m_form, QColor(236, 234, 210));
  auto* l = new QLabel(tr("Schnittstelle"), m_form);
  l->setGeometry(20, 20, 600, 24);
  m_form->hide();

  m_page = ribbon::NewPage();
  auto* g1 = new ribbon::TRibbonGroup(m_page, tr("Bearbeiten"), 0, 100);
  ribbon::BigButton(g1, tr("Entfernen"), QStringLiteral("delete"), 4, 90);
  auto* g2 = new ribbon::TRibbonGroup(m_page, tr("Schnittstelle Hinzufügen"), 100, 300);
  BitBtnCom = ribbon::BigButton(g2, tr("Serielle"), QStringLiteral("port_serial"), 4, 92);
  BitBtnUDP = ribbon::BigButton(g2, tr("UDP-Verbindung"), QStringLiteral("port_udp"), 100, 100);
  BitBtnURL = ribbon::BigButton(g2, tr("URL-Anfrage"), QStringLiteral("port_url"), 204, 92);
  QObject::connect(BitBtnCom, &TRibbonButton::OnClick, m_page, [this] { AddPort(0); });
  QObject::connect(BitBtnUDP, &TRibbonButton::OnClick, m_page, [this] { AddPort(1); });
  QObject::connect(BitBtnURL, &TRibbonButton::OnClick, m_page, [this] { AddPort(2); });
  auto* g3 = new ribbon::TRibbonGroup(m_page, tr("Hilfsmittel"), 400, 150);
  auto* test =
      ribbon::BigButton(g3, tr("Verbindungstest"), QStringLiteral("connection_test"), 4, 140);
  QObject::connect(test, &TRibbonButton::OnClick, m_page, [] { TMXPort::ConnectionTest(); });
  auto* g4 = new ribbon::TRibbonGroup(m_page, tr("Hilfe"), 550, 420);
  auto* help = new QPlainTextEdit(g4);
  help->setReadOnly(true);
  help->setPlainText(
      tr("Es können mehrere Schnittstellen eingerichtet werden. Bei aktiviertem Kanalfilter "
         "werden nur Befehle mit Kanälen innerhalb der angegebenen Bereiche entgegengenommen "
         "(Eingang) und gesendet (Ausgang). Kanal #0 bis #49 sind Broadcast-Kanäle (nicht "
         "filterbar)."));
  help->setGeometry(4, 4, 410, 66);
}

void TInterfaceView::Enter() {
  HideListing();
  if (ViewHooks().HideChannelList) ViewHooks().HideChannelList();
}

void TInterfaceView::AddPort(int kind) {
  if (Terminal && Terminal->Connected) return;
  switch (kind) {
    case 0:
      AddComPort();
      break;
    case 1:
      AddUdpPort();
      break;
    case 2:
      AddUrlPort();
      break;
    default:
      break;
  }
}
