#include "uMQTTPortPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "uDialogs.h"
#include "uFileHandling.h"
#include "uMQTTPort.h"
#include "uQtText.h"

#define CTX "TInterfaceSheet"

using namespace portpage;

namespace {

QPixmap picture() {
  return DrawPortKindPicture(QStringLiteral("MQTT"), QColor(110, 60, 150));
}

const QColor WarningColour(180, 0, 0);

}  // namespace

TPBMQTT::TPBMQTT(QWidget* host, TMQTTPort& port) : TPortBox(host, &port, picture()), Mqtt(&port) {
  TitleLabel->setGeometry(55, 5, 50, 18);
  Unencrypted = NewLabel(this, QString(), 105, 5, 100, 18);
  SetTextColour(Unencrypted, WarningColour);
  TPBMQTT::LangUpdate();
  TPBMQTT::Refresh();
}

void TPBMQTT::Refresh() {
  TPortBox::Refresh();
  QString info = qs(Mqtt->Host) + QLatin1Char(':') + qs(Mqtt->PortNumber) + QStringLiteral(" | ") +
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

TMQTTPortPage::TMQTTPortPage(QWidget* page) : TPortPage(page) {
  QWidget* p = SettingsPanel;
  const struct {
    const char* text;
    int y;
  } rows[] = {
      {QT_TRANSLATE_NOOP(CTX, "Broker"), 36},      {QT_TRANSLATE_NOOP(CTX, "Port"), 60},
      {QT_TRANSLATE_NOOP(CTX, "Client-ID"), 84},   {QT_TRANSLATE_NOOP(CTX, "Benutzer"), 108},
      {QT_TRANSLATE_NOOP(CTX, "Passwort"), 132},   {QT_TRANSLATE_NOOP(CTX, "CA-Datei"), 182},
      {QT_TRANSLATE_NOOP(CTX, "Statusthema"), 236}};
  for (const auto& r : rows) Caption(p, r.text, 8, r.y, 90);
  auto edit = [](QWidget* parent, int x, int y, int w) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(x, y, w, 22);
    return e;
  };
  Host = edit(p, 100, 36, 132);
  PortNumber = edit(p, 100, 60, 132);
  ClientId = edit(p, 100, 84, 132);
  User = edit(p, 100, 108, 132);
  Password = edit(p, 100, 132, 132);
  Password->setEchoMode(QLineEdit::Password);
  Tls = new QCheckBox(p);
  Tls->setGeometry(8, 157, 224, 22);
  CaFile = edit(p, 100, 182, 104);
  CaChoose = new QPushButton(QStringLiteral("..."), p);
  CaChoose->setGeometry(208, 182, 24, 22);
  PasswordNote = NewLabel(p, QString(), 8, 206, 224, 22);
  SetTextColour(PasswordNote, WarningColour);
  PasswordNote->hide();
  StatusTopic = edit(p, 100, 236, 132);
  StatusOn = new QCheckBox(p);
  StatusOn->setGeometry(8, 262, 224, 22);

  m_side = SidePanel(m_sideCaption);
  const struct {
    const char* text;
    int y;
  } sideRows[] = {{QT_TRANSLATE_NOOP(CTX, "Modus"), 36},
                  {QT_TRANSLATE_NOOP(CTX, "Empfangen"), 62},
                  {QT_TRANSLATE_NOOP(CTX, "Senden"), 88},
                  {QT_TRANSLATE_NOOP(CTX, "QoS"), 114}};
  for (const auto& r : sideRows) Caption(m_side, r.text, 8, r.y, 80);
  Mode = new QComboBox(m_side);
  Mode->setGeometry(92, 36, 132, 22);
  Mode->addItems({QString(), QString()});
  SubTopic = edit(m_side, 92, 62, 132);
  PubTopic = edit(m_side, 92, 88, 132);
  Qos = new QComboBox(m_side);
  Qos->setGeometry(92, 114, 60, 22);
  Qos->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
  Retain = new QCheckBox(m_side);
  Retain->setGeometry(8, 142, 216, 22);
  Bridge = new QCheckBox(m_side);
  Bridge->setGeometry(8, 168, 216, 22);
  KeepSession = new QCheckBox(m_side);
  KeepSession->setGeometry(8, 194, 216, 22);
  Batch = new QCheckBox(m_side);
  Batch->setGeometry(8, 220, 216, 22);
  m_topicHint = NewLabel(m_side, QString(), 8, 248, 216, 60);
  m_topicHint->setTextFormat(Qt::PlainText);
  m_topicHint->setWordWrap(true);
  m_topicHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  for (QLineEdit* e : {Host, PortNumber, ClientId, User, CaFile, SubTopic, PubTopic, StatusTopic})
    QObject::connect(e, &QLineEdit::editingFinished, Page, [this] { Commit(false); });
  QObject::connect(Password, &QLineEdit::editingFinished, Page,
                   [this] { Commit(Password->isModified()); });
  for (QCheckBox* c : {Tls, Retain, Bridge, KeepSession, Batch, StatusOn})
    QObject::connect(c, &QCheckBox::clicked, Page, [this] { Commit(false); });
  for (QComboBox* c : {Mode, Qos})
    QObject::connect(c, &QComboBox::activated, Page, [this] { Commit(false); });
  QObject::connect(CaChoose, &QPushButton::clicked, Page, [this] {
    QString chosen;
    if (!Dialogs().ChooseFile(TDialogs::TFileKind::Open, Text(QT_TRANSLATE_NOOP(CTX, "CA-Datei")),
                              qs(ProjectFolder()),
                              Text(QT_TRANSLATE_NOOP(CTX, "Zertifikate (*.crt *.pem)")), chosen))
      return;
    CaFile->setText(chosen);
    Commit(false);
  });
  // The side panel follows the enable check box like the settings panel.
  QObject::connect(Enabled, &QCheckBox::clicked, Page, [this](bool on) {
    for (QWidget* w : m_side->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(on);
  });
}

void TMQTTPortPage::ShowPort(const TMXPort& port) {
  const TMQTTPort& m = static_cast<const TMQTTPort&>(port);
  Host->setText(qs(m.Host));
  PortNumber->setText(qs(m.PortNumber));
  ClientId->setText(qs(m.ClientId));
  User->setText(qs(m.User));
  Password->setText(qs(m.Password));
  Password->setModified(false);
  PasswordNote->setVisible(m.PasswordNeedsReentry());
  Password->setPlaceholderText(
      m.PasswordNeedsReentry() ? Text(QT_TRANSLATE_NOOP(CTX, "neu eingeben")) : QString());
  Tls->setChecked(m.Tls);
  CaFile->setText(qs(m.CaFile));
  Mode->setCurrentIndex(m.Mode == TMQTTMode::Values ? 1 : 0);
  SubTopic->setText(qs(m.SubTopic));
  PubTopic->setText(qs(m.PubTopic));
  Qos->setCurrentIndex(m.Qos);
  Retain->setChecked(m.Retain);
  Bridge->setChecked(m.Bridge);
  KeepSession->setChecked(m.KeepSession);
  Batch->setChecked(m.Batch);
  StatusOn->setChecked(m.StatusOn);
  StatusTopic->setText(qs(m.StatusTopic));
  for (QWidget* w : m_side->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    w->setEnabled(!m.Disabled);
}

void TMQTTPortPage::Commit(bool passwordEdited) {
  if (!Writable()) return;
  TMQTTPort& m = *static_cast<TPBMQTT*>(m_box)->Mqtt;
  m.Host = Host->text().trimmed().toStdString();
  m.PortNumber = PortNumber->text().trimmed().toStdString();
  // The id names this panel to the broker; an emptied field keeps the one it had.
  const QString id = ClientId->text().trimmed();
  if (!id.isEmpty()) m.ClientId = id.toStdString();
  ClientId->setText(qs(m.ClientId));
  m.User = User->text().toStdString();
  if (passwordEdited) {
    m.SetPassword(Password->text().toStdString());
    Password->setModified(false);
    PasswordNote->setVisible(m.PasswordNeedsReentry());
    Password->setPlaceholderText(QString());
  }
  m.Tls = Tls->isChecked();
  m.CaFile = CaFile->text().trimmed().toStdString();
  m.Mode = Mode->currentIndex() == 1 ? TMQTTMode::Values : TMQTTMode::Commands;
  m.SubTopic = SubTopic->text().trimmed().toStdString();
  m.PubTopic = PubTopic->text().trimmed().toStdString();
  m.Qos = Qos->currentIndex();
  m.Retain = Retain->isChecked();
  m.Bridge = Bridge->isChecked();
  m.KeepSession = KeepSession->isChecked();
  m.Batch = Batch->isChecked();
  m.StatusOn = StatusOn->isChecked();
  m.StatusTopic = StatusTopic->text().trimmed().toStdString();
  AfterWrite();
}

void TMQTTPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  Title->setText(Text(QT_TRANSLATE_NOOP(CTX, "MQTT Broker")));
  Tls->setText(Text(QT_TRANSLATE_NOOP(CTX, "TLS (verschlüsselt)")));
  PasswordNote->setText(Text(QT_TRANSLATE_NOOP(CTX, "Passwort hier nicht lesbar: neu eingeben.")));
  Password->setPlaceholderText(
      PasswordNote->isVisible() ? Text(QT_TRANSLATE_NOOP(CTX, "neu eingeben")) : QString());
  CaFile->setPlaceholderText(Text(QT_TRANSLATE_NOOP(CTX, "Zertifikate des Systems")));
  m_sideCaption->setText(Text(QT_TRANSLATE_NOOP(CTX, "Nachrichten")));
  Mode->setItemText(0, Text(QT_TRANSLATE_NOOP(CTX, "Befehle")));
  Mode->setItemText(1, Text(QT_TRANSLATE_NOOP(CTX, "Werte je Kanal")));
  Retain->setText(Text(QT_TRANSLATE_NOOP(CTX, "Gesendetes behalten (retain)")));
  Bridge->setText(Text(QT_TRANSLATE_NOOP(CTX, "Als Brücke weiterleiten")));
  KeepSession->setText(Text(QT_TRANSLATE_NOOP(CTX, "Sitzung behalten (QoS 1 und 2)")));
  Batch->setText(Text(QT_TRANSLATE_NOOP(CTX, "Eine Nachricht je Sendetakt")));
  StatusOn->setText(Text(QT_TRANSLATE_NOOP(CTX, "Verfügbarkeit melden (online/offline)")));
  StatusTopic->setPlaceholderText(Text(QT_TRANSLATE_NOOP(CTX, "Senden-Thema + /status")));
  Host->setPlaceholderText(Text(QT_TRANSLATE_NOOP(CTX, "Name[:Port], weitere mit Komma")));
  m_topicHint->setText(Text(QT_TRANSLATE_NOOP(
      CTX,
      "Befehle: jede Nachricht trägt Befehle wie ein UDP-Datagramm. Werte je Kanal: "
      "Thema/<n> setzt Kanal n (Zahl oder Text).")));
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
