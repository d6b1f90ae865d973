#include "uUDPPortPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "uEditHistory.h"
#include "uUDPPort.h"

#define CTX "TInterfaceSheet"

using namespace portpage;

namespace {

QPixmap picture() {
  return DrawPortKindPicture(QStringLiteral("UDP"), QColor(30, 130, 70));
}

}  // namespace

TPBUDP::TPBUDP(QWidget* host, TUDPPort& port) : TPortBox(host, &port, picture()), Udp(&port) {
  TPBUDP::LangUpdate();
  TPBUDP::Refresh();
}

void TPBUDP::Refresh() {
  TPortBox::Refresh();
  setInfo(QString::fromStdString(Udp->LocalIp) + QStringLiteral(" /") +
          QString::fromStdString(Udp->LocalPort) + QStringLiteral(" | ") +
          QString::fromStdString(Udp->ClientIp) + QStringLiteral(" /") +
          QString::fromStdString(Udp->ClientPort));
}

void TPBUDP::LangUpdate() {
  TitleLabel->setText(tr("IP/UDP Socket"));
  TPortBox::LangUpdate();
}

TUDPPortPage::TUDPPortPage(QWidget* page) : TPortPage(page, *FindPortClass(TPortKind::Udp)->Page) {
  LocalIp = FieldOf<QComboBox>("IP-Adresse");
  LocalPort = FieldOf<QLineEdit>("Port");
  RemoteIp = FieldOf<QLineEdit>("IP-Adresse", 1);
  RemotePort = FieldOf<QLineEdit>("Port", 1);
  AddInfoList(List, RefreshButton);
  QObject::connect(RefreshButton, &QPushButton::clicked, Page, [this] { UpdateIPAdresses(); });
  QObject::connect(List, &QListWidget::itemClicked, Page, [this](QListWidgetItem* item) {
    LocalIp->setEditText(item->text());
    Commit();
  });
}

void TUDPPortPage::Commit() {
  CommitAll();
}

void TUDPPortPage::UpdateIPAdresses() {
  List->clear();
  const QString typed = LocalIp->currentText();
  LocalIp->clear();
  for (const std::string& a : ListLocalAddresses()) {
    List->addItem(QString::fromStdString(a));
    LocalIp->addItem(QString::fromStdString(a));
  }
  LocalIp->setEditText(typed);
}

void TUDPPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  RefreshButton->setText(Text(QT_TRANSLATE_NOOP(CTX, "Aktualisieren")));
}

const TPortKindView& UdpPortView() {
  static const TPortKindView view{TPortKind::Udp,
                                  "44x12_UDP",
                                  &picture,
                                  QT_TRANSLATE_NOOP("TInterfaceView", "UDP-Verbindung"),
                                  "port_udp",
                                  100,
                                  [] { return static_cast<TMXPort*>(AddUdpPort()); },
                                  &NewBoxOf<TUDPPort, TPBUDP>,
                                  &NewPageOf<TUDPPortPage>};
  return view;
}

PORT_VIEW_UNIT(uUDPPort, UdpPortView())
