#include "uMQTTPortPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "uDialogs.h"
#include "uEditHistory.h"
#include "uFileHandling.h"
#include "uMQTTPort.h"

#define CTX "TInterfaceSheet"

using namespace portpage;

namespace {

QPixmap picture() {
  return DrawPortKindPicture(QStringLiteral("MQTT"), QColor(110, 60, 150));
}

const QColor WarningColor(180, 0, 0);

}  // namespace

TPBMQTT::TPBMQTT(QWidget* host, TMQTTPort& port) : TPortBox(host, &port, picture()), Mqtt(&port) {
  TitleLabel->setGeometry(55, 5, 50, 18);
  Unencrypted = NewLabel(this, QString(), 105, 5, 100, 18);
  SetTextColor(Unencrypted, WarningColor);
  TPBMQTT::LangUpdate();
  TPBMQTT::Refresh();
}

void TPBMQTT::Refresh() {
  TPortBox::Refresh();
  QString info = QString::fromStdString(Mqtt->Host) + QLatin1Char(':') +
                 QString::fromStdString(Mqtt->PortNumber) + QStringLiteral(" | ") +
                 Text(Mqtt->Mode == TMQTTMode::Values ? QT_TRANSLATE_NOOP(CTX, "Werte je Kanal")
                                                      : QT_TRANSLATE_NOOP(CTX, "Befehle"));
  if (Mqtt->Bridge) info += QStringLiteral(" | ") + Text(QT_TRANSLATE_NOOP(CTX, "Brücke"));
  setInfo(info);
  Unencrypted->setVisible(Mqtt->Unencrypted());
}

void TPBMQTT::LangUpdate() {
  TitleLabel->setText(QStringLiteral("MQTT"));
  Unencrypted->setText(tr("unverschlüsselt"));
  TPortBox::LangUpdate();
  Refresh();
}

TMQTTPortPage::TMQTTPortPage(QWidget* page)
    : TPortPage(page, *FindPortClass(TPortKind::Mqtt)->Page) {
  Host = FieldOf<QLineEdit>("Broker");
  PortNumber = FieldOf<QLineEdit>("Port");
  ClientId = FieldOf<QLineEdit>("Client-ID");
  User = FieldOf<QLineEdit>("Benutzer");
  Password = FieldOf<QLineEdit>("Passwort");
  Tls = FieldOf<QCheckBox>("TLS (verschlüsselt)");
  CaFile = FieldOf<QLineEdit>("CA-Datei");
  Mode = FieldOf<QComboBox>("Modus");
  SubTopic = FieldOf<QLineEdit>("Empfangen");
  PubTopic = FieldOf<QLineEdit>("Senden");
  Qos = FieldOf<QComboBox>("QoS");
  Retain = FieldOf<QCheckBox>("Gesendetes behalten (retain)");
  Bridge = FieldOf<QCheckBox>("Als Brücke weiterleiten");
  PasswordNote = new QLabel;
  PasswordNote->setWordWrap(true);
  SetTextColor(PasswordNote, WarningColor);
  AddBelowRows(PasswordNote);
  PasswordNote->hide();
}

void TMQTTPortPage::ShowPort(const TMXPort& port) {
  TPortPage::ShowPort(port);
  showReentry(static_cast<const TMQTTPort&>(port).PasswordNeedsReentry());
}

void TMQTTPortPage::RowWritten(const TPortRow& row) {
  if (row.Kind == TPortRowKind::Password)
    showReentry(static_cast<TPBMQTT*>(m_box)->Mqtt->PasswordNeedsReentry());
}

void TMQTTPortPage::showReentry(bool needed) {
  PasswordNote->setVisible(needed);
  Password->setPlaceholderText(needed ? Text(QT_TRANSLATE_NOOP(CTX, "neu eingeben")) : QString());
}

void TMQTTPortPage::Commit(bool passwordEdited) {
  CommitAll(passwordEdited);
}

void TMQTTPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  PasswordNote->setText(Text(QT_TRANSLATE_NOOP(CTX, "Passwort hier nicht lesbar: neu eingeben.")));
  showReentry(!PasswordNote->isHidden());
}

const TPortKindView& MqttPortView() {
  static const TPortKindView view{TPortKind::Mqtt,
                                  "44x12_MQTT",
                                  &picture,
                                  QT_TRANSLATE_NOOP("TInterfaceView", "MQTT"),
                                  "port_mqtt",
                                  88,
                                  [] { return static_cast<TMXPort*>(AddMqttPort()); },
                                  &NewBoxOf<TMQTTPort, TPBMQTT>,
                                  &NewPageOf<TMQTTPortPage>};
  return view;
}

PORT_VIEW_UNIT(uMQTTPort, MqttPortView())
