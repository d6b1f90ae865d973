#include "uUDPPortPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "uEditHistory.h"
#include "uQtText.h"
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
  setInfo(qs(Udp->LocalIp) + QStringLiteral(" /") + qs(Udp->LocalPort) + QStringLiteral(" | ") +
          qs(Udp->ClientIp) + QStringLiteral(" /") + qs(Udp->ClientPort) + QStringLiteral(" |"));
}

void TPBUDP::LangUpdate() {
  TitleLabel->setText(tr("IP/UDP Socket"));
  TPortBox::LangUpdate();
}

TUDPPortPage::TUDPPortPage(QWidget* page) : TPortPage(page) {
  QWidget* p = SettingsPanel;
  struct Row {
    const char* text;
    int y;
    bool italic;
  };
  const Row rows[] = {{QT_TRANSLATE_NOOP(CTX, "Eigene Adresse"), 36, true},
                      {QT_TRANSLATE_NOOP(CTX, "IP-Adresse"), 60, false},
                      {QT_TRANSLATE_NOOP(CTX, "Port"), 86, false},
                      {QT_TRANSLATE_NOOP(CTX, "Gegenstelle"), 120, true},
                      {QT_TRANSLATE_NOOP(CTX, "IP-Adresse"), 144, false},
                      {QT_TRANSLATE_NOOP(CTX, "Port"), 170, false}};
  for (const Row& r : rows) {
    QLabel* l = Caption(p, r.text, r.italic ? 8 : 16, r.y, 100);
    if (r.italic) MakeItalic(l);
  }
  LocalIp = new QComboBox(p);
  LocalIp->setEditable(true);
  LocalIp->setInsertPolicy(QComboBox::NoInsert);
  LocalIp->setGeometry(100, 60, 132, 22);
  LocalPort = new QLineEdit(p);
  LocalPort->setGeometry(100, 86, 132, 22);
  RemoteIp = new QLineEdit(p);
  RemoteIp->setGeometry(100, 144, 132, 22);
  RemotePort = new QLineEdit(p);
  RemotePort->setGeometry(100, 170, 132, 22);
  QObject::connect(LocalIp->lineEdit(), &QLineEdit::editingFinished, Page, [this] { Commit(); });
  QObject::connect(LocalIp, &QComboBox::activated, Page, [this] { Commit(); });
  for (QLineEdit* e : {LocalPort, RemoteIp, RemotePort})
    QObject::connect(e, &QLineEdit::editingFinished, Page, [this] { Commit(); });

  InfoPanel(m_infoCaption, List, RefreshButton);
  QObject::connect(RefreshButton, &QPushButton::clicked, Page, [this] { UpdateIPAdresses(); });
  QObject::connect(List, &QListWidget::itemClicked, Page, [this](QListWidgetItem* item) {
    LocalIp->setEditText(item->text());
    Commit();
  });
}

void TUDPPortPage::ShowPort(const TMXPort& port) {
  const TUDPPort& u = static_cast<const TUDPPort&>(port);
  LocalIp->setEditText(qs(u.LocalIp));
  LocalPort->setText(qs(u.LocalPort));
  RemoteIp->setText(qs(u.ClientIp));
  RemotePort->setText(qs(u.ClientPort));
}

void TUDPPortPage::Commit() {
  if (!Writable()) return;
  TPortChangeScope change(m_box->Port);
  TUDPPort& u = *static_cast<TPBUDP*>(m_box)->Udp;
  u.LocalIp = LocalIp->currentText().trimmed().toStdString();
  u.LocalPort = LocalPort->text().trimmed().toStdString();
  u.ClientIp = RemoteIp->text().trimmed().toStdString();
  u.ClientPort = RemotePort->text().trimmed().toStdString();
  AfterWrite();
}

void TUDPPortPage::UpdateIPAdresses() {
  List->clear();
  const QString typed = LocalIp->currentText();
  LocalIp->clear();
  for (const std::string& a : ListLocalAddresses()) {
    List->addItem(qs(a));
    LocalIp->addItem(qs(a));
  }
  LocalIp->setEditText(typed);
}

void TUDPPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  Title->setText(Text(QT_TRANSLATE_NOOP(CTX, "UDP Socket")));
  m_infoCaption->setText(Text(QT_TRANSLATE_NOOP(CTX, "Eigene Adressen")));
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
