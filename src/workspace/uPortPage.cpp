#include "uPortPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "uDialogs.h"
#include "uEditHistory.h"
#include "uFileHandling.h"
#include "uTerminal.h"
#include "uValueText.h"
#include "uView.h"

#define CTX "TInterfaceSheet"

namespace portpage {

QString Text(const char* source) {
  return QCoreApplication::translate(CTX, source);
}

void SetColor(QWidget* w, const QColor& c) {
  ribbon::SetBackground(w, c);
}

void SetTextColor(QWidget* w, const QColor& c) {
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
  SetColor(line, QColor(160, 160, 160));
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

// Grouped the way the language of the texts groups counts: "1.234", "1,234".
QString count(uint64_t n) {
  return QString::fromStdString(CountText(n));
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
        .arg(QString::fromStdString(DecimalText(static_cast<double>(ms) / 1000.0, 1)));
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
  SetColor(this, BoxColor);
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
    SetColor(StatusMark, mark == TPortMark::Green ? GreenMark : RedMark);
  setHealth(text, colour);
}

void TPortBox::setHealth(const QString& text, const QColor& colour) {
  if (text.isEmpty()) {
    HealthLabel->hide();
  } else {
    if (HealthLabel->text() != text) HealthLabel->setText(text);
    SetTextColor(HealthLabel, colour);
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
  if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) &&
      e->modifiers() == Qt::ControlModifier) {
    Q_EMIT MovePressed(e->key() == Qt::Key_Up ? -1 : 1);
    return;
  }
  QFrame::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Settings pages

const QColor TPortPage::PanelColor(196, 222, 225);

namespace {

// A panel of a page: grey lines at its top and bottom and a bold caption at its top left.
QWidget* framedPanel(QWidget* parent, const QRect& place, QLabel*& caption) {
  auto* panel = new QWidget(parent);
  panel->setGeometry(place);
  SetColor(panel, TPortPage::PanelColor);
  auto* top = new QWidget(panel);
  top->setObjectName(QStringLiteral("top"));
  SetColor(top, QColor(160, 160, 160));
  auto* bottom = new QWidget(panel);
  bottom->setObjectName(QStringLiteral("bottom"));
  SetColor(bottom, QColor(160, 160, 160));
  caption = NewLabel(panel, QString(), 8, 8, place.width() - 16);
  MakeBold(caption);
  return panel;
}

// The lines and the caption follow the panel's width.
void fitPanel(QWidget* panel, QLabel* caption, int captionRight) {
  if (auto* top = panel->findChild<QWidget*>(QStringLiteral("top"), Qt::FindDirectChildrenOnly))
    top->setGeometry(0, 0, panel->width(), 1);
  if (auto* b = panel->findChild<QWidget*>(QStringLiteral("bottom"), Qt::FindDirectChildrenOnly))
    b->setGeometry(0, panel->height() - 1, panel->width(), 1);
  caption->resize(std::max(20, panel->width() - 8 - captionRight), caption->height());
}

// The rows' grid: captions, then the fields, which take the rest of the width.
QGridLayout* rowGrid(QVBoxLayout* box) {
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  box->addLayout(grid);
  return grid;
}

QString portText(const TPortValue& v) {
  const std::string* s = std::get_if<std::string>(&v);
  return s ? QString::fromStdString(*s) : QString();
}

}  // namespace

// Lays the panels out again whenever the notebook page changes its size.
class TPortPageResize : public QObject {
 public:
  TPortPageResize(TPortPage& page) : QObject(page.Page), m_page(page) {
    page.Page->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == m_page.Page && e->type() == QEvent::Resize) m_page.layoutPanels();
    return false;
  }

 private:
  TPortPage& m_page;
};

TPortPage::TPortPage(QWidget* page, const TPortPageDesc& desc) : Page(page), m_desc(desc) {
  SettingsPanel = framedPanel(page, QRect(8, 0, 240, PanelHeight), Title);
  Enabled = new QCheckBox(SettingsPanel);
  Enabled->resize(20, 20);
  QObject::connect(Enabled, &QCheckBox::clicked, Page, [this](bool on) {
    if (!m_box) return;
    TPortChangeScope change(m_box->Port);
    m_box->Port->SetDisabled(!on);
    SetPanelEnabled(on);
  });
  auto* rows = new QWidget(SettingsPanel);
  rows->setObjectName(QStringLiteral("rows"));
  m_settingsBox = new QVBoxLayout(rows);
  m_settingsBox->setContentsMargins(0, 0, 0, 0);
  m_settingsBox->setSpacing(4);
  QGridLayout* grid = rowGrid(m_settingsBox);
  if (desc.SideCaption) {
    SidePanel = framedPanel(page, QRect(264, 0, 232, SideHeight), SideCaption);
    auto* side = new QWidget(SidePanel);
    side->setObjectName(QStringLiteral("rows"));
    m_sideBox = new QVBoxLayout(side);
    m_sideBox->setContentsMargins(0, 0, 0, 0);
    m_sideBox->setSpacing(4);
  }
  QGridLayout* sideGrid = m_sideBox ? rowGrid(m_sideBox) : nullptr;
  int line = 0, sideLine = 0;
  m_rows.reserve(desc.Rows.size());
  for (const TPortRow& r : desc.Rows) {
    if (r.Side && sideGrid)
      buildRow(r, sideGrid, sideLine++);
    else
      buildRow(r, grid, line++);
  }
  m_settingsBox->addStretch(1);
  if (m_sideBox) m_sideBox->addStretch(1);
  new TPortPageResize(*this);
  layoutPanels();
}

void TPortPage::buildRow(const TPortRow& r, QGridLayout* grid, int line) {
  QWidget* host = grid->parentWidget();
  TRowView v;
  v.Row = &r;
  const size_t index = m_rows.size();
  const auto commit = [this, index] { commitRow(index); };
  switch (r.Kind) {
    case TPortRowKind::Heading: {
      v.Label = Caption(host, r.Caption);
      MakeItalic(v.Label);
      // A group below others keeps some room above it.
      if (line > 0) v.Label->setContentsMargins(0, 8, 0, 0);
      grid->setProperty("grouped", true);
      grid->addWidget(v.Label, line, 0, 1, 3);
      break;
    }
    case TPortRowKind::Note: {
      v.Label = Caption(host, r.Caption);
      v.Label->setTextFormat(Qt::PlainText);
      v.Label->setWordWrap(true);
      v.Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      grid->addWidget(v.Label, line, 0, 1, 3);
      break;
    }
    case TPortRowKind::Check: {
      auto* c = new QCheckBox(host);
      v.Field = c;
      grid->addWidget(c, line, 0, 1, 3);
      QObject::connect(c, &QCheckBox::clicked, Page, commit);
      break;
    }
    default: {
      v.Label = Caption(host, r.Caption);
      // Rows of a group stand in from its heading.
      if (grid->property("grouped").toBool()) v.Label->setContentsMargins(8, 0, 0, 0);
      grid->addWidget(v.Label, line, 0);
      QWidget* field = nullptr;
      if (r.Kind == TPortRowKind::Text || r.Kind == TPortRowKind::Password ||
          r.Kind == TPortRowKind::File) {
        auto* e = new QLineEdit(host);
        if (r.Kind == TPortRowKind::Password) e->setEchoMode(QLineEdit::Password);
        QObject::connect(e, &QLineEdit::editingFinished, Page, commit);
        field = e;
      } else {
        auto* c = new QComboBox(host);
        if (r.Kind == TPortRowKind::Number || r.Kind == TPortRowKind::Offered) {
          c->setEditable(true);
          c->setInsertPolicy(QComboBox::NoInsert);
          c->setCompleter(nullptr);
          QObject::connect(c->lineEdit(), &QLineEdit::editingFinished, Page, commit);
        }
        for (const char* item : r.Items)
          c->addItem(r.Kind == TPortRowKind::Choice ? Text(item) : QString::fromUtf8(item));
        // An offered item may stand for a longer text (a found port for its path).
        QObject::connect(c, &QComboBox::activated, Page, [c, commit, kind = r.Kind](int i) {
          if (kind == TPortRowKind::Offered) {
            const QString data = c->itemData(i).toString();
            if (!data.isEmpty()) c->setEditText(data);
          }
          commit();
        });
        field = c;
      }
      v.Field = field;
      field->setMinimumHeight(22);
      grid->addWidget(field, line, 1, 1, r.Unit || r.Kind == TPortRowKind::File ? 1 : 2);
      if (r.Unit) grid->addWidget(NewLabel(host, QString::fromUtf8(r.Unit), 0, 0, 26, 22), line, 2);
      if (r.Kind == TPortRowKind::File) {
        auto* choose = new QPushButton(QStringLiteral("..."), host);
        choose->setFixedWidth(24);
        grid->addWidget(choose, line, 2);
        auto* e = static_cast<QLineEdit*>(field);
        QObject::connect(choose, &QPushButton::clicked, Page, [e, commit, &r] {
          QString chosen;
          if (!Dialogs().ChooseFile(TDialogs::TFileKind::Open, Text(r.Caption),
                                    QString::fromStdString(ProjectFolder()),
                                    Text(r.Filter ? r.Filter : ""), chosen))
            return;
          e->setText(chosen);
          commit();
        });
      }
      break;
    }
  }
  m_rows.push_back(v);
}

void TPortPage::layoutPanels() {
  const int w = Page->width();
  const int settingsWidth = SidePanel ? std::max(240, (w - 8 - 16) / 2) : std::max(240, w / 2);
  SettingsPanel->setGeometry(8, 0, settingsWidth, PanelHeight);
  fitPanel(SettingsPanel, Title, 36);
  Enabled->move(settingsWidth - 32, 8);
  if (auto* rows =
          SettingsPanel->findChild<QWidget*>(QStringLiteral("rows"), Qt::FindDirectChildrenOnly))
    rows->setGeometry(8, 32, settingsWidth - 16, FilterTop - 2 - 32);
  if (SidePanel) {
    const int x = 8 + settingsWidth + 16;
    SidePanel->setGeometry(x, 0, std::max(232, w - x), SideHeight);
    fitPanel(SidePanel, SideCaption, 0);
    if (auto* rows =
            SidePanel->findChild<QWidget*>(QStringLiteral("rows"), Qt::FindDirectChildrenOnly))
      rows->setGeometry(8, 32, SidePanel->width() - 16, SideHeight - 32 - 8);
  }
}

void TPortPage::AddBelowRows(QWidget* w) {
  w->setParent(m_settingsBox->parentWidget());
  m_settingsBox->insertWidget(m_settingsBox->count() - 1, w);
}

void TPortPage::AddToSide(QWidget* w, int stretch) {
  if (!m_sideBox) return;
  w->setParent(m_sideBox->parentWidget());
  // Before the closing stretch; one that takes the room replaces it.
  m_sideBox->insertWidget(m_sideBox->count() - 1, w, stretch);
  if (stretch > 0) m_sideBox->setStretch(m_sideBox->count() - 1, 0);
}

void TPortPage::AddInfoList(QListWidget*& list, QPushButton*& refresh) {
  list = new QListWidget;
  list->setWordWrap(true);
  AddToSide(list, 1);
  refresh = new QPushButton;
  refresh->setMinimumHeight(28);
  AddToSide(refresh);
}

QWidget* TPortPage::Field(const char* caption, int nth) const {
  for (const TRowView& v : m_rows)
    if (v.Row->Caption && std::string_view(v.Row->Caption) == caption && nth-- == 0)
      return v.Field ? v.Field : v.Label;
  return nullptr;
}

void TPortPage::Show(TPortBox* box) {
  m_box = box;
  m_filling = true;
  Enabled->setChecked(!box->Port->Disabled);
  ShowPort(*box->Port);
  SetPanelEnabled(!box->Port->Disabled);
  m_filling = false;
}

void TPortPage::showRow(const TRowView& v, const TMXPort& port) {
  if (!v.Row->Value || !v.Field) return;
  const TPortValue value = v.Row->Value.Get(port);
  switch (v.Row->Kind) {
    case TPortRowKind::Text:
    case TPortRowKind::File:
    case TPortRowKind::Password: {
      auto* e = static_cast<QLineEdit*>(v.Field);
      e->setText(portText(value));
      e->setModified(false);
      break;
    }
    case TPortRowKind::Number:
      if (const int32_t* n = std::get_if<int32_t>(&value))
        static_cast<QComboBox*>(v.Field)->setEditText(QString::number(*n));
      break;
    case TPortRowKind::Offered:
      static_cast<QComboBox*>(v.Field)->setEditText(portText(value));
      break;
    case TPortRowKind::Choice: {
      auto* c = static_cast<QComboBox*>(v.Field);
      // A value without a matching entry leaves the drop-down as it is.
      if (const int32_t* i = std::get_if<int32_t>(&value); i && *i >= 0 && *i < c->count())
        c->setCurrentIndex(*i);
      break;
    }
    case TPortRowKind::Check:
      if (const bool* b = std::get_if<bool>(&value))
        static_cast<QCheckBox*>(v.Field)->setChecked(*b);
      break;
    default:
      break;
  }
}

void TPortPage::ShowPort(const TMXPort& port) {
  for (const TRowView& v : m_rows) showRow(v, port);
}

void TPortPage::writeRow(const TRowView& v, bool passwordEdited) {
  const TPortRow& r = *v.Row;
  if (!r.Value || !v.Field) return;
  TMXPort& port = *m_box->Port;
  switch (r.Kind) {
    case TPortRowKind::Text:
    case TPortRowKind::File: {
      const QString t = static_cast<QLineEdit*>(v.Field)->text();
      r.Value.Set(port, (r.Trim ? t.trimmed() : t).toStdString());
      break;
    }
    case TPortRowKind::Password: {
      // Only a password the user typed replaces the stored one: one that needs re-entry
      // keeps its stored form until then.
      auto* e = static_cast<QLineEdit*>(v.Field);
      if (!passwordEdited) return;
      r.Value.Set(port, e->text().toStdString());
      e->setModified(false);
      break;
    }
    case TPortRowKind::Number: {
      auto* c = static_cast<QComboBox*>(v.Field);
      int n = 0;
      if (!ReadPositive(c->currentText(), n)) return;  // an invalid text changes nothing
      r.Value.Set(port, static_cast<int32_t>(n));
      c->setEditText(QString::number(n));
      break;
    }
    case TPortRowKind::Offered:
      r.Value.Set(port, static_cast<QComboBox*>(v.Field)->currentText().trimmed().toStdString());
      break;
    case TPortRowKind::Choice:
      if (const int i = static_cast<QComboBox*>(v.Field)->currentIndex(); i >= 0)
        r.Value.Set(port, static_cast<int32_t>(i));
      break;
    case TPortRowKind::Check:
      r.Value.Set(port, static_cast<QCheckBox*>(v.Field)->isChecked());
      break;
    default:
      return;
  }
  // A value the port kept or corrected shows as it is (an emptied id keeps its own).
  if (r.Kind == TPortRowKind::Text) {
    const bool was = m_filling;
    m_filling = true;
    showRow(v, port);
    m_filling = was;
  }
  RowWritten(r);
}

void TPortPage::commitRow(size_t i) {
  if (!Writable() || i >= m_rows.size()) return;
  const TRowView& v = m_rows[i];
  // A row without a value of the port (the USB device's) is written by its page.
  if (!v.Row->Value) return;
  const bool typed =
      v.Row->Kind == TPortRowKind::Password && static_cast<QLineEdit*>(v.Field)->isModified();
  TPortChangeScope change(m_box->Port);
  writeRow(v, typed);
  AfterWrite();
}

void TPortPage::CommitAll(bool passwordEdited) {
  if (!Writable()) return;
  TPortChangeScope change(m_box->Port);
  for (const TRowView& v : m_rows) writeRow(v, passwordEdited);
  AfterWrite();
}

void TPortPage::SetPanelEnabled(bool enabled) {
  // A control switched off on its own stays off when its group is switched on again.
  for (QWidget* w : SettingsPanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w != Enabled) w->setEnabled(enabled);
  // The second panel follows the enable check box like the settings panel.
  if (SidePanel)
    for (QWidget* w : SidePanel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      w->setEnabled(enabled);
}

void TPortPage::LangUpdate() {
  for (const auto& [label, source] : m_captions) label->setText(Text(source));
  Title->setText(m_desc.Title ? Text(m_desc.Title) : QString());
  if (SideCaption) SideCaption->setText(Text(m_desc.SideCaption));
  const bool was = m_filling;
  m_filling = true;
  for (const TRowView& v : m_rows) {
    const TPortRow& r = *v.Row;
    if (!v.Field) continue;
    v.Field->setToolTip(r.Tip ? Text(r.Tip) : QString());
    if (auto* c = qobject_cast<QCheckBox*>(v.Field)) c->setText(Text(r.Caption));
    if (auto* e = qobject_cast<QLineEdit*>(v.Field); e && r.Placeholder)
      e->setPlaceholderText(Text(r.Placeholder));
    if (auto* c = qobject_cast<QComboBox*>(v.Field); c && r.Kind == TPortRowKind::Choice)
      for (int i = 0; i < c->count() && i < static_cast<int>(r.Items.size()); ++i)
        c->setItemText(i, Text(r.Items[static_cast<size_t>(i)]));
  }
  m_filling = was;
}

bool TPortPage::Writable() const {
  return m_box && !m_filling && !connected();
}

void TPortPage::AfterWrite() {
  if (!m_box) return;
  m_box->ShowMark(TPortMark::Hidden);
  m_box->Refresh();
}

QLabel* TPortPage::Caption(QWidget* parent, const char* source) {
  QLabel* l = NewLabel(parent, QString(), 0, 0, 90, 22);
  m_captions.emplace_back(l, source);
  return l;
}
