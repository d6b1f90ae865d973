#include "uPortPage.h"

#include <QCheckBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

#include "uQtText.h"
#include "uTerminal.h"
#include "uValueText.h"
#include "uView.h"

#define CTX "TInterfaceSheet"

namespace portpage {

QString Text(const char* source) {
  return QCoreApplication::translate(CTX, source);
}

void SetColour(QWidget* w, const QColor& c) {
  ribbon::SetBackground(w, c);
}

void SetTextColour(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  w->setPalette(pal);
}

QLabel* NewLabel(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, h);
  return l;
}

void MakeBold(QLabel* l) {
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
}

void MakeItalic(QLabel* l) {
  QFont f = l->font();
  f.setItalic(true);
  l->setFont(f);
}

QWidget* GreyLine(QWidget* parent, int x, int y, int w) {
  auto* line = new QWidget(parent);
  line->setGeometry(x, y, w, 1);
  SetColour(line, QColor(160, 160, 160));
  return line;
}

bool ReadPositive(const QString& text, int& value) {
  bool ok = false;
  const int32_t v = ReadInteger(text.trimmed().toStdString(), ok);
  if (!ok) return false;
  value = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
  return true;
}

}  // namespace portpage

using namespace portpage;

namespace {

bool connected() {
  return Terminal && Terminal->Connected;
}

// "1234" as "1.234", the way the rest of the window groups counts.
QString count(uint64_t n) {
  return qs(CountText(n));
}

QString bytes(uint64_t n) {
  if (n < 10000) return count(n) + QStringLiteral(" B");
  if (n < 10000 * 1024ull) return count(n / 1024) + QStringLiteral(" KiB");
  return count(n / (1024 * 1024)) + QStringLiteral(" MiB");
}

QString sinceText(int64_t ms) {
  if (ms < 0) return Text(QT_TRANSLATE_NOOP(CTX, "noch keiner"));
  if (ms < 60000)
    return Text(QT_TRANSLATE_NOOP(CTX, "vor %1 s"))
        .arg(QString::number(ms / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')));
  if (ms < 3600000) return Text(QT_TRANSLATE_NOOP(CTX, "vor %1 min")).arg(ms / 60000);
  return Text(QT_TRANSLATE_NOOP(CTX, "vor %1 h")).arg(ms / 3600000);
}

}  // namespace

QPixmap DrawPortKindPicture(const QString& text, const QColor& fill) {
  QPixmap pm(44, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // A plug: the body with the text and, at its right, the contact.
  p.drawRoundedRect(QRectF(0.5, 0.5, 35, 11), 2, 2);
  p.setBrush(fill.darker(130));
  p.drawRect(QRectF(36, 3, 7.5, 6));
  QFont f;
  f.setPixelSize(9);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, 36, 12), Qt::AlignCenter, text);
  return pm;
}

// ---------------------------------------------------------------------------------------------
// Port boxes

const QColor TPortBox::BoxColor(222, 222, 222);
const QColor TPortBox::MarkedColor(196, 222, 225);
const QColor TPortBox::GreenMark(0, 128, 0);
const QColor TPortBox::RedMark(255, 0, 0);

TPortBox::TPortBox(QWidget* host, TMXPort* port, const QPixmap& picture)
    : QFrame(host), Kind(port->Kind()), Port(port) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::ClickFocus);
  SetColour(this, BoxColor);
  KindImage = new QLabel(this);
  KindImage->setGeometry(5, 20, 44, 12);
  KindImage->setPixmap(picture);
  TitleLabel = NewLabel(this, QString(), 55, 5, 145, 18);
  MakeBold(TitleLabel);
  InfoLabel = NewLabel(this, QString(), 55, 30, 280, 18);
  FilterLabel = NewLabel(this, QStringLiteral("50 - 999"), 200, 5, 140, 18);
  FilterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  HealthLabel = new QLabel(this);
  HealthLabel->setWordWrap(true);
  HealthLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont small = HealthLabel->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  HealthLabel->setFont(small);
  HealthLabel->hide();
  StatusMark = new QWidget(this);
  StatusMark->hide();
  // Clicks on any child select the box.
  for (QWidget* w : {static_cast<QWidget*>(KindImage), static_cast<QWidget*>(TitleLabel),
                     static_cast<QWidget*>(InfoLabel), static_cast<QWidget*>(FilterLabel),
                     static_cast<QWidget*>(HealthLabel), StatusMark})
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(host->width(), BoxHeight);
}

void TPortBox::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  StatusMark->setGeometry(width() - 6, 0, 6, height());
  FilterLabel->move(std::max(55, width() - 6 - 146), FilterLabel->y());
  // A narrower list (its scroll bar came) wraps the status text again.
  if (e->oldSize().width() != width()) layoutTexts();
}

void TPortBox::showEvent(QShowEvent* e) {
  QFrame::showEvent(e);
  layoutTexts();
}

void TPortBox::setInfo(const QString& text) {
  m_info = text;
  InfoLabel->setToolTip(text);
  layoutTexts();
}

void TPortBox::layoutTexts() {
  const int infoWidth = std::max(20, width() - 6 - 55 - 4);
  InfoLabel->resize(infoWidth, InfoLabel->height());
  // Shortened only for a box that shows, at the width it shows with.
  InfoLabel->setText(isVisible()
                         ? InfoLabel->fontMetrics().elidedText(m_info, Qt::ElideMiddle, infoWidth)
                         : m_info);
  int h = 0;
  if (!HealthLabel->isHidden()) {
    const int w = std::max(20, width() - 8 - 10);
    h = HealthLabel->heightForWidth(w);
    if (h <= 0) h = HealthLabel->sizeHint().height();
    HealthLabel->setGeometry(8, 48, w, h);
  }
  const int height = h == 0 ? BoxHeight : std::max(BoxHeight, 48 + h + 5);
  if (height != this->height()) {
    resize(width(), height);
    Q_EMIT HeightChanged();
  }
}

void TPortBox::Refresh() {
  FilterLabel->setText(Port->FilterActive
                           ? QStringLiteral("%1 - %2").arg(Port->FilterLow).arg(Port->FilterHigh)
                           : QString());
}

void TPortBox::LangUpdate() {
  UpdateStatus();
}

void TPortBox::ShowMark(TPortMark mark) {
  m_mark = mark;
  UpdateStatus();
  repaint();  // now: a connect, or each port of a connection test, blocks the main thread
}

void TPortBox::SetBoxEnabled(bool enabled) {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(enabled);
}

QString TPortBox::HealthText(const TLinkStats& s) {
  const uint64_t rejected = s.RejectedFormat + s.RejectedRange + s.RejectedFilter;
  QString t =
      Text(QT_TRANSLATE_NOOP(CTX, "Empfangen: %1, %2 Befehle · Gesendet: %3, %4 Befehle"))
          .arg(bytes(s.BytesIn), count(s.CommandsIn), bytes(s.BytesOut), count(s.CommandsOut));
  t += QLatin1Char('\n');
  t += Text(QT_TRANSLATE_NOOP(CTX, "Abgelehnt: %1 Befehle (Format %2, Bereich %3, Filter %4)"))
           .arg(count(rejected), count(s.RejectedFormat), count(s.RejectedRange),
                count(s.RejectedFilter));
  t += QLatin1Char('\n');
  // Data the port lost, each in its unit; what the terminal view did not show is not here.
  const char* losses =
      s.ReceiveLossUnit == TDataUnit::Datagrams
          ? QT_TRANSLATE_NOOP(
                CTX, "Verluste: Empfang %1 Datagramme, Senden %2 Befehle · Neu verbunden: %3")
      : s.ReceiveLossUnit == TDataUnit::Bytes
          ? QT_TRANSLATE_NOOP(CTX,
                              "Verluste: Empfang %1 Bytes, Senden %2 Befehle · Neu verbunden: %3")
          : QT_TRANSLATE_NOOP(
                CTX, "Verluste: Empfang %1 Befehle, Senden %2 Befehle · Neu verbunden: %3");
  t += Text(losses).arg(count(s.ReceiveLosses), count(s.SendLosses), count(s.Reconnects));
  t += QLatin1Char('\n');
  t += Text(QT_TRANSLATE_NOOP(CTX, "Letzter Befehl: %1")).arg(sinceText(s.MsSinceLastCommand));
  return t;
}

void TPortBox::UpdateStatus() {
  const TLinkStats s = Port->Stats();
  const TConnectError err = Port->ConnectError();
  TPortMark mark = m_mark;
  QString text;
  QColor colour(0, 0, 0);
  if (connected() && !Port->Disabled && (Port->Connected || err.Failed())) {
    // The run shows what is true now, whatever the last mark said.
    if (!Port->Connected) {
      mark = TPortMark::Red;
      colour = RedMark.darker(140);
      text = err.Text();
    } else if (s.State == TLinkState::Connected) {
      mark = TPortMark::Green;
      text = HealthText(s);
      // A port that knows several peers says which one it uses.
      const std::string peer = Port->LinkPeer();
      if (!peer.empty())
        text = tr("Verbunden mit %1").arg(QString::fromStdString(peer)) + QLatin1Char('\n') + text;
    } else {
      mark = TPortMark::Red;
      colour = RedMark.darker(140);
      // Serial lines and MQTT brokers both try again once a second (MQTT: the next broker of
      // its list at once); the other kinds never reach this state.
      const QString retry =
          Port->Kind() == TPortKind::Mqtt
              ? tr("Neuer Versuch einmal je Sekunde, reihum bei jedem Broker der Liste; bis "
                   "dahin wartet Gesendetes (QoS 1 und 2).")
              : tr("Neuer Versuch einmal je Sekunde, solange verbunden ist.");
      text =
          (err.Failed() ? err.Text() : tr("Verbindung unterbrochen")) + QLatin1Char('\n') +
          (s.State == TLinkState::Reconnecting ? tr("Neuer Verbindungsversuch läuft...") : retry) +
          QLatin1Char('\n') + HealthText(s);
    }
  } else if (mark == TPortMark::Red) {
    colour = RedMark.darker(140);
    text = err.Failed() ? err.Text() : tr("Verbindung fehlgeschlagen");
  } else if (mark == TPortMark::Green && !connected()) {
    text = tr("Verbindungstest erfolgreich");
    colour = GreenMark;
  }
  m_mark = mark;
  StatusMark->setVisible(mark != TPortMark::Hidden);
  if (mark != TPortMark::Hidden)
    SetColour(StatusMark, mark == TPortMark::Green ? GreenMark : RedMark);
  setHealth(text, colour);
}

void TPortBox::setHealth(const QString& text, const QColor& colour) {
  if (text.isEmpty()) {
    HealthLabel->hide();
  } else {
    if (HealthLabel->text() != text) HealthLabel->setText(text);
    SetTextColour(HealthLabel, colour);
    HealthLabel->show();
  }
  layoutTexts();
}

void TPortBox::mousePressEvent(QMouseEvent* e) {
  Q_EMIT Pressed();
  e->accept();  // the list behind would clear the selection again
}

void TPortBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Delete) {
    Q_EMIT DeletePressed();
    return;
  }
  QFrame::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Settings pages

const QColor TPortPage::PanelColor(196, 222, 225);

namespace {

// A panel of a page: grey lines at its top and bottom and a bold caption at its top left.
QWidget* framedPanel(QWidget* parent, const QRect& place, int captionWidth, QLabel*& caption) {
  auto* panel = new QWidget(parent);
  panel->setGeometry(place);
  SetColour(panel, TPortPage::PanelColor);
  GreyLine(panel, 0, 0, place.width());
  GreyLine(panel, 0, place.height() - 1, place.width());
  caption = NewLabel(panel, QString(), 8, 8, captionWidth);
  MakeBold(caption);
  return panel;
}

}  // namespace

TPortPage::TPortPage(QWidget* page) : Page(page) {
  SettingsPanel = framedPanel(page, QRect(8, 0, 240, 344), 196, Title);
  Enabled = new QCheckBox(SettingsPanel);
  Enabled->setGeometry(208, 8, 20, 20);
  QObject::connect(Enabled, &QCheckBox::clicked, Page, [this](bool on) {
    if (!m_box) return;
    m_box->Port->SetDisabled(!on);
    SetPanelEnabled(on);
  });
}

void TPortPage::Show(TPortBox* box) {
  m_box = box;
  m_filling = true;
  Enabled->setChecked(!box->Port->Disabled);
  ShowPort(*box->Port);
  SetPanelEnabled(!box->Port->Disabled);
  m_filling = false;
}

void TPortPage::SetPanelEnabled(bool enabled) {
  // A control switched off on its own stays off when its group is switched on again.
  for (QWidget* w : SettingsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w != Enabled) w->setEnabled(enabled);
}

void TPortPage::LangUpdate() {
  for (const auto& [label, source] : m_captions) label->setText(Text(source));
}

bool TPortPage::Writable() const {
  return m_box && !m_filling && !connected();
}

void TPortPage::AfterWrite() {
  if (!m_box) return;
  m_box->ShowMark(TPortMark::Hidden);
  m_box->Refresh();
}

QLabel* TPortPage::Caption(QWidget* parent, const char* source, int x, int y, int w, int h) {
  QLabel* l = NewLabel(parent, QString(), x, y, w, h);
  m_captions.emplace_back(l, source);
  return l;
}

QWidget* TPortPage::SidePanel(QLabel*& caption) {
  return framedPanel(Page, QRect(264, 0, 232, 312), 216, caption);
}

QWidget* TPortPage::InfoPanel(QLabel*& caption, QListWidget*& list, QPushButton*& refresh) {
  QWidget* panel = SidePanel(caption);
  list = new QListWidget(panel);
  list->setGeometry(8, 32, 216, 236);
  list->setWordWrap(true);
  refresh = new QPushButton(panel);
  refresh->setGeometry(8, 276, 216, 28);
  return panel;
}
