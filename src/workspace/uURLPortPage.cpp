#include "uURLPortPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "uEditHistory.h"
#include "uQtText.h"
#include "uURLPort.h"

#define CTX "TInterfaceSheet"

using namespace portpage;

namespace {

QPixmap picture() {
  return DrawPortKindPicture(QStringLiteral("URL"), QColor(170, 90, 20));
}

}  // namespace

TPBURL::TPBURL(QWidget* host, TURLPort& port) : TPortBox(host, &port, picture()), Url(&port) {
  TPBURL::LangUpdate();
  TPBURL::Refresh();
}

void TPBURL::Refresh() {
  TPortBox::Refresh();
  setInfo(qs(Url->Url));
}

void TPBURL::LangUpdate() {
  TitleLabel->setText(tr("URL-Anfrage"));
  TPortBox::LangUpdate();
}

TURLPortPage::TURLPortPage(QWidget* page) : TPortPage(page) {
  QWidget* p = SettingsPanel;
  struct Row {
    const char* text;
    int y;
    bool italic;
  };
  const Row rows[] = {{QT_TRANSLATE_NOOP(CTX, "URL"), 36, false},
                      {QT_TRANSLATE_NOOP(CTX, "Timeout"), 62, false},
                      {QT_TRANSLATE_NOOP(CTX, "Benutzerkennung (optional)"), 96, true},
                      {QT_TRANSLATE_NOOP(CTX, "Benutzer"), 120, false},
                      {QT_TRANSLATE_NOOP(CTX, "Passwort"), 146, false}};
  for (const Row& r : rows) {
    QLabel* l = Caption(p, r.text, 8, r.y, r.italic ? 220 : 90);
    if (r.italic) MakeItalic(l);
  }
  UrlEdit = new QLineEdit(p);
  UrlEdit->setGeometry(60, 36, 172, 22);
  Timeout = new QComboBox(p);
  Timeout->setEditable(true);
  Timeout->setInsertPolicy(QComboBox::NoInsert);
  Timeout->addItem(QStringLiteral("60000"));
  Timeout->setGeometry(100, 62, 100, 22);
  NewLabel(p, QStringLiteral("ms"), 206, 62, 26, 22);
  User = new QLineEdit(p);
  User->setGeometry(100, 120, 132, 22);
  Password = new QLineEdit(p);
  Password->setEchoMode(QLineEdit::Password);
  Password->setGeometry(100, 146, 132, 22);
  PasswordNote = NewLabel(p, QString(), 8, 172, 224, 54);
  PasswordNote->setWordWrap(true);
  PasswordNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTextColour(PasswordNote, QColor(180, 0, 0));
  PasswordNote->hide();
  QObject::connect(UrlEdit, &QLineEdit::editingFinished, Page, [this] { Commit(false); });
  QObject::connect(Timeout->lineEdit(), &QLineEdit::editingFinished, Page,
                   [this] { Commit(false); });
  QObject::connect(Timeout, &QComboBox::activated, Page, [this] { Commit(false); });
  QObject::connect(User, &QLineEdit::editingFinished, Page, [this] { Commit(false); });
  QObject::connect(Password, &QLineEdit::editingFinished, Page,
                   [this] { Commit(Password->isModified()); });
}

void TURLPortPage::ShowPort(const TMXPort& port) {
  const TURLPort& r = static_cast<const TURLPort&>(port);
  UrlEdit->setText(qs(r.Url));
  Timeout->setEditText(QString::number(r.Timeout));
  User->setText(qs(r.UserName));
  Password->setText(qs(r.Password));
  Password->setModified(false);
  PasswordNote->setVisible(r.PasswordNeedsReentry());
  Password->setPlaceholderText(
      r.PasswordNeedsReentry() ? Text(QT_TRANSLATE_NOOP(CTX, "neu eingeben")) : QString());
}

void TURLPortPage::Commit(bool passwordEdited) {
  if (!Writable()) return;
  TPortChangeScope change(m_box->Port);
  TURLPort& r = *static_cast<TPBURL*>(m_box)->Url;
  r.Url = UrlEdit->text().toStdString();
  int timeout = 0;
  if (ReadPositive(Timeout->currentText(), timeout)) {
    r.Timeout = timeout;
    Timeout->setEditText(QString::number(timeout));
  }
  r.UserName = User->text().toStdString();
  // Only a password the user typed replaces the stored one: one that needs re-entry keeps
  // its stored form until then.
  if (passwordEdited) {
    r.SetPassword(Password->text().toStdString());
    Password->setModified(false);
    PasswordNote->setVisible(r.PasswordNeedsReentry());
    Password->setPlaceholderText(QString());
  }
  AfterWrite();
}

void TURLPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  Title->setText(Text(QT_TRANSLATE_NOOP(CTX, "URL Anfrage (HTTP/HTTPS)")));
  Title->setToolTip(
      Text(QT_TRANSLATE_NOOP(CTX, "https-Adressen werden mit Zertifikatsprüfung verbunden.")));
  PasswordNote->setText(Text(QT_TRANSLATE_NOOP(
      CTX, "Das gespeicherte Passwort ist hier nicht lesbar: bitte neu eingeben.")));
  Password->setPlaceholderText(
      PasswordNote->isVisible() ? Text(QT_TRANSLATE_NOOP(CTX, "neu eingeben")) : QString());
}

const TPortKindView& UrlPortView() {
  static const TPortKindView view{TPortKind::Url,
                                  "44x12_URL",
                                  &picture,
                                  QT_TRANSLATE_NOOP("TInterfaceView", "URL-Anfrage"),
                                  "port_url",
                                  92,
                                  [] { return static_cast<TMXPort*>(AddUrlPort()); },
                                  &NewBoxOf<TURLPort, TPBURL>,
                                  &NewPageOf<TURLPortPage>};
  return view;
}
