#include "uURLPortPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "uEditHistory.h"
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
  setInfo(QString::fromStdString(Url->Url));
}

void TPBURL::LangUpdate() {
  TitleLabel->setText(tr("URL-Anfrage"));
  TPortBox::LangUpdate();
}

TURLPortPage::TURLPortPage(QWidget* page) : TPortPage(page, *FindPortClass(TPortKind::Url)->Page) {
  UrlEdit = FieldOf<QLineEdit>("URL");
  Timeout = FieldOf<QComboBox>("Timeout");
  User = FieldOf<QLineEdit>("Benutzer");
  Password = FieldOf<QLineEdit>("Passwort");
  PasswordNote = new QLabel;
  PasswordNote->setWordWrap(true);
  PasswordNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTextColor(PasswordNote, QColor(180, 0, 0));
  AddBelowRows(PasswordNote);
  PasswordNote->hide();
}

void TURLPortPage::ShowPort(const TMXPort& port) {
  TPortPage::ShowPort(port);
  showReentry(static_cast<const TURLPort&>(port).PasswordNeedsReentry());
}

void TURLPortPage::RowWritten(const TPortRow& row) {
  if (row.Kind == TPortRowKind::Password)
    showReentry(static_cast<TPBURL*>(m_box)->Url->PasswordNeedsReentry());
}

void TURLPortPage::showReentry(bool needed) {
  PasswordNote->setVisible(needed);
  Password->setPlaceholderText(needed ? Text(QT_TRANSLATE_NOOP(CTX, "neu eingeben")) : QString());
}

void TURLPortPage::Commit(bool passwordEdited) {
  CommitAll(passwordEdited);
}

void TURLPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  Title->setToolTip(
      Text(QT_TRANSLATE_NOOP(CTX, "https-Adressen werden mit Zertifikatsprüfung verbunden.")));
  PasswordNote->setText(Text(QT_TRANSLATE_NOOP(
      CTX, "Das gespeicherte Passwort ist hier nicht lesbar: bitte neu eingeben.")));
  showReentry(!PasswordNote->isHidden());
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

PORT_VIEW_UNIT(uURLPort, UrlPortView())
