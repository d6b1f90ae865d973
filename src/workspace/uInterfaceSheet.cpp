#include "uInterfaceSheet.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>

#include "uChannelTable.h"
#include "uComPort.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uURLPort.h"
#include "uValueText.h"

namespace {

#define CTX "TInterfaceSheet"

QString tsText(const char* source) {
  return QCoreApplication::translate(CTX, source);
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

bool connected() {
  return Terminal && Terminal->Connected;
}

void setColour(QWidget* w, const QColor& c) {
  ribbon::SetBackground(w, c);
}

void setTextColour(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  w->setPalette(pal);
}

QLabel* newLabel(QWidget* parent, const QString& text, int x, int y, int w, int h = 20) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, h);
  return l;
}

void makeBold(QLabel* l) {
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
}

void makeItalic(QLabel* l) {
  QFont f = l->font();
  f.setItalic(true);
  l->setFont(f);
}

QWidget* greyLine(QWidget* parent, int x, int y, int w) {
  auto* line = new QWidget(parent);
  line->setGeometry(x, y, w, 1);
  setColour(line, QColor(160, 160, 160));
  return line;
}

// "1234" as "1.234", the way the rest of the window groups counts.
QString count(uint64_t n) {
  return QString::fromStdString(CountText(n));
}

QString bytes(uint64_t n) {
  if (n < 10000) return count(n) + QStringLiteral(" B");
  if (n < 10000 * 1024ull) return count(n / 1024) + QStringLiteral(" KiB");
  return count(n / (1024 * 1024)) + QStringLiteral(" MiB");
}

QString sinceText(int64_t ms) {
  if (ms < 0) return tsText(QT_TRANSLATE_NOOP(CTX, "noch keiner"));
  if (ms < 60000)
    return tsText(QT_TRANSLATE_NOOP(CTX, "vor %1 s"))
        .arg(QString::number(ms / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')));
  if (ms < 3600000) return tsText(QT_TRANSLATE_NOOP(CTX, "vor %1 min")).arg(ms / 60000);
  return tsText(QT_TRANSLATE_NOOP(CTX, "vor %1 h")).arg(ms / 3600000);
}

const int BaudRates[] = {300,   600,   1200,  2400,   4800,   7200,   9600,  14400,
                         19200, 38400, 57600, 115200, 230400, 460800, 921600};
const char ParityLetters[] = {'N', 'E', 'O', 'M', 'S'};

// Integer of a field for baud rate and timeout: a negative value counts as positive.
bool readPositive(const QString& text, int& value) {
  bool ok = false;
  const int32_t v = ReadInteger(text.trimmed().toStdString(), ok);
  if (!ok) return false;
  value = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Kind pictures

QPixmap PortKindPicture(const QString& name) {
  QString text;
  QColor fill;
  if (name == QStringLiteral("44x12_COM")) {
    text = QStringLiteral("COM");
    fill = QColor(40, 90, 160);
  } else if (name == QStringLiteral("44x12_UDP")) {
    text = QStringLiteral("UDP");
    fill = QColor(30, 130, 70);
  } else if (name == QStringLiteral("44x12_URL")) {
    text = QStringLiteral("URL");
    fill = QColor(170, 90, 20);
  } else {
    return {};
  }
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

TPortBox::TPortBox(TInterfaceSheet* sheet, TMXPort* port, int kind)
    : QFrame(sheet->BoxHost), Kind(kind), Port(port), m_sheet(sheet) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::ClickFocus);
  setColour(this, BoxColor);
  KindImage = new QLabel(this);
  KindImage->setGeometry(5, 20, 44, 12);
  TitleLabel = newLabel(this, QString(), 55, 5, 145, 18);
  makeBold(TitleLabel);
  InfoLabel = newLabel(this, QString(), 55, 30, 280, 18);
  FilterLabel = newLabel(this, QStringLiteral("50 - 999"), 200, 5, 140, 18);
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
  resize(sheet->BoxHost->width(), BoxHeight);
  sheet->BoxAdded(this);
}

TPortBox::~TPortBox() {
  if (m_sheet) m_sheet->BoxGone(this);
}

void TPortBox::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  StatusMark->setGeometry(width() - 6, 0, 6, height());
  InfoLabel->resize(std::max(20, width() - 6 - 55 - 4), InfoLabel->height());
  FilterLabel->move(std::max(55, width() - 6 - 146), FilterLabel->y());
}

void TPortBox::setInfo(const QString& text) {
  InfoLabel->setText(text);
  InfoLabel->setToolTip(text);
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
      tsText(QT_TRANSLATE_NOOP(CTX, "Empfangen: %1, %2 Befehle · Gesendet: %3, %4 Befehle"))
          .arg(bytes(s.BytesIn), count(s.CommandsIn), bytes(s.BytesOut), count(s.CommandsOut));
  t += QLatin1Char('\n');
  t += tsText(QT_TRANSLATE_NOOP(CTX, "Abgelehnt: %1 Befehle (Format %2, Bereich %3, Filter %4)"))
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
  t += tsText(losses).arg(count(s.ReceiveLosses), count(s.SendLosses), count(s.Reconnects));
  t += QLatin1Char('\n');
  t += tsText(QT_TRANSLATE_NOOP(CTX, "Letzter Befehl: %1")).arg(sinceText(s.MsSinceLastCommand));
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
    } else {
      mark = TPortMark::Red;
      colour = RedMark.darker(140);
      text = (err.Failed() ? err.Text() : tr("Verbindung unterbrochen")) + QLatin1Char('\n') +
             (s.State == TLinkState::Reconnecting
                  ? tr("Neuer Verbindungsversuch läuft...")
                  : tr("Neuer Versuch einmal je Sekunde, solange verbunden ist.")) +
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
    setColour(StatusMark, mark == TPortMark::Green ? GreenMark : RedMark);
  setHealth(text, colour);
}

void TPortBox::setHealth(const QString& text, const QColor& colour) {
  const int w = width() - 8 - 10;
  int h = 0;
  if (text.isEmpty()) {
    HealthLabel->hide();
  } else {
    if (HealthLabel->text() != text) HealthLabel->setText(text);
    setTextColour(HealthLabel, colour);
    h = HealthLabel->heightForWidth(w);
    if (h <= 0) h = HealthLabel->sizeHint().height();
    HealthLabel->setGeometry(8, 48, w, h);
    HealthLabel->show();
  }
  const int height = text.isEmpty() ? BoxHeight : std::max(BoxHeight, 48 + h + 5);
  if (height != this->height()) {
    resize(width(), height);
    if (m_sheet) m_sheet->RestackBoxes();
  }
}

void TPortBox::mousePressEvent(QMouseEvent* e) {
  if (m_sheet) m_sheet->SelectBox(this);
  e->accept();  // the list behind would clear the selection again
}

void TPortBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Delete) {
    m_sheet->DeleteMarked();
    return;
  }
  QFrame::keyPressEvent(e);
}

TPBCom::TPBCom(TInterfaceSheet* sheet, TComPort* port) : TPortBox(sheet, port, 1), Com(port) {
  KindImage->setPixmap(PortKindPicture(QStringLiteral("44x12_COM")));
  TPBCom::LangUpdate();
  TPBCom::Refresh();
}

void TPBCom::Refresh() {
  TPortBox::Refresh();
  QString info = qs(Com->PortName) + QStringLiteral(" | ") + QString::number(Com->BaudRate) +
                 QStringLiteral(" |");
  if (!Com->UsbId.empty()) info += QStringLiteral(" USB ") + qs(Com->UsbId);
  setInfo(info);
}

void TPBCom::LangUpdate() {
  TitleLabel->setText(tr("Serielle Schnittstelle"));
  TPortBox::LangUpdate();
}

TPBUDP::TPBUDP(TInterfaceSheet* sheet, TUDPPort* port) : TPortBox(sheet, port, 2), Udp(port) {
  KindImage->setPixmap(PortKindPicture(QStringLiteral("44x12_UDP")));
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

TPBURL::TPBURL(TInterfaceSheet* sheet, TURLPort* port) : TPortBox(sheet, port, 3), Url(port) {
  KindImage->setPixmap(PortKindPicture(QStringLiteral("44x12_URL")));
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

// ---------------------------------------------------------------------------------------------
// The sheet

const QColor TInterfaceSheet::PanelColor(196, 222, 225);

TInterfaceSheet::TInterfaceSheet(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InterfaceSheet"));
  Background = new QScrollArea(this);
  Background->setFrameShape(QFrame::NoFrame);
  auto* bg = new QWidget;
  bg->resize(880, 490);
  setColour(bg, QColor(236, 234, 210));
  Background->setWidget(bg);
  Background->setWidgetResizable(true);
  bg->setMinimumSize(884, 372);
  bg->installEventFilter(this);

  PanelPB = new QWidget(bg);
  PanelPB->setGeometry(16, 16, 352, 470);
  setColour(PanelPB, QColor(236, 234, 210));
  greyLine(PanelPB, 0, 0, 352);
  ScrollBoxPB = new QScrollArea(PanelPB);
  ScrollBoxPB->setFrameShape(QFrame::NoFrame);
  ScrollBoxPB->setGeometry(0, 1, 352, 469);
  ScrollBoxPB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BoxHost = new QWidget;
  setColour(BoxHost, QColor(236, 234, 210));
  BoxHost->resize(352, 1);
  ScrollBoxPB->setWidget(BoxHost);
  BoxHost->installEventFilter(this);
  // The boxes take the list's width once it is laid out (ports come before the sheet shows).
  ScrollBoxPB->viewport()->installEventFilter(this);

  Notebook1 = new QStackedWidget(bg);
  Notebook1->setGeometry(376, 16, 504, 352);
  PageComPort = new QWidget;
  PageUDPPort = new QWidget;
  PageURLRequest = new QWidget;
  for (QWidget* p : {PageComPort, PageUDPPort, PageURLRequest}) {
    setColour(p, QColor(236, 234, 210));
    Notebook1->addWidget(p);
  }
  buildComPage();
  buildUdpPage();
  buildUrlPage();
  LangUpdate();
  Notebook1->hide();

  TMXPort::PortBoxFactory = [this](TMXPort& port) -> std::unique_ptr<IPortBox> {
    if (auto* c = dynamic_cast<TComPort*>(&port)) return std::make_unique<TPBCom>(this, c);
    if (auto* u = dynamic_cast<TUDPPort*>(&port)) return std::make_unique<TPBUDP>(this, u);
    if (auto* r = dynamic_cast<TURLPort*>(&port)) return std::make_unique<TPBURL>(this, r);
    return nullptr;
  };
  TMXPort::OnListChanged = [this] {
    ClearSelection();
    RestackBoxes();
  };
  // Ports made before the sheet (none in the program; tests may) get their boxes now.
  for (TMXPort* p : TMXPort::Ports())
    if (!p->PortBox) p->PortBox = TMXPort::PortBoxFactory(*p);
}

TInterfaceSheet::~TInterfaceSheet() {
  // The boxes go with this widget; the ports must not free them again.
  for (TPortBox* box : PortBoxList) {
    if (box->Port->PortBox.get() == static_cast<IPortBox*>(box)) (void)box->Port->PortBox.release();
    box->m_sheet = nullptr;
  }
  PortBoxList.clear();
  TMXPort::PortBoxFactory = nullptr;
  TMXPort::OnListChanged = nullptr;
}

void TInterfaceSheet::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Background->setGeometry(rect());
  // The list keeps its distance to the bottom edge.
  const int h = std::max(120, Background->viewport()->height() - 16 - 4);
  PanelPB->resize(PanelPB->width(), h);
  ScrollBoxPB->resize(ScrollBoxPB->width(), h - 1);
  RestackBoxes();
}

QWidget* TInterfaceSheet::settingsPanel(QWidget* page, QLabel*& title, QCheckBox*& enabled) {
  auto* panel = new QWidget(page);
  panel->setGeometry(8, 0, 240, 344);
  setColour(panel, PanelColor);
  greyLine(panel, 0, 0, 240);
  greyLine(panel, 0, 343, 240);
  title = newLabel(panel, QString(), 8, 8, 196);
  makeBold(title);
  enabled = new QCheckBox(panel);
  enabled->setGeometry(208, 8, 20, 20);
  return panel;
}

QWidget* TInterfaceSheet::infoPanel(QWidget* page, const QString& caption, QListWidget*& list,
                                    QPushButton*& refresh, QLabel*& captionLabel) {
  auto* panel = new QWidget(page);
  panel->setGeometry(264, 0, 232, 312);
  setColour(panel, PanelColor);
  greyLine(panel, 0, 0, 232);
  greyLine(panel, 0, 311, 232);
  captionLabel = newLabel(panel, caption, 8, 8, 216);
  makeBold(captionLabel);
  list = new QListWidget(panel);
  list->setGeometry(8, 32, 216, 236);
  list->setWordWrap(true);
  refresh = new QPushButton(panel);
  refresh->setGeometry(8, 276, 216, 28);
  return panel;
}

void TInterfaceSheet::buildFilterBlock(QWidget* panel, int page) {
  TFilterBlock& f = Filter[page];
  greyLine(panel, 8, 232, 224);
  QLabel* head = newLabel(panel, QString(), 8, 240, 110);
  makeBold(head);
  m_captions.push_back(head);
  m_captionSources.push_back(QT_TRANSLATE_NOOP(CTX, "Kanalfilter"));
  f.Active = new QCheckBox(panel);
  f.Active->setGeometry(120, 240, 110, 20);
  QObject::connect(f.Active, &QCheckBox::clicked, this, [this, page] { CommitFilterActive(page); });
  const char* rows[] = {QT_TRANSLATE_NOOP(CTX, "Bereich 1"), QT_TRANSLATE_NOOP(CTX, "Bereich 2")};
  QLineEdit** fields[2][2] = {{&f.Low1, &f.High1}, {&f.Low2, &f.High2}};
  for (int r = 0; r < 2; ++r) {
    const int y = 266 + r * 28;
    m_captions.push_back(newLabel(panel, QString(), 8, y, 80));
    m_captionSources.push_back(rows[r]);
    for (int c = 0; c < 2; ++c) {
      auto* e = new QLineEdit(panel);
      e->setGeometry(c == 0 ? 92 : 174, y, 54, 22);
      e->setAlignment(Qt::AlignRight);
      *fields[r][c] = e;
    }
    m_captions.push_back(newLabel(panel, QString(), 149, y, 24, 22));
    m_captionSources.push_back(QT_TRANSLATE_NOOP(CTX, "bis"));
  }
  f.Low1->setText(QStringLiteral("#0"));
  f.High1->setText(QStringLiteral("#49"));
  f.Low1->setEnabled(false);
  f.High1->setEnabled(false);
  f.Low2->setText(QStringLiteral("#1"));
  f.High2->setText(QStringLiteral("#999"));
  for (QLineEdit* e : {f.Low2, f.High2}) {
    e->installEventFilter(this);
    QObject::connect(e, &QLineEdit::editingFinished, this, [this, e] { CommitFilterBound(e); });
  }
}

void TInterfaceSheet::buildComPage() {
  QWidget* p = settingsPanel(PageComPort, ComTitle, ComEnabled);
  const char* rows[] = {QT_TRANSLATE_NOOP(CTX, "Port"),     QT_TRANSLATE_NOOP(CTX, "Baudrate"),
                        QT_TRANSLATE_NOOP(CTX, "Datenbit"), QT_TRANSLATE_NOOP(CTX, "Parität"),
                        QT_TRANSLATE_NOOP(CTX, "Stoppbit"), QT_TRANSLATE_NOOP(CTX, "DTR"),
                        QT_TRANSLATE_NOOP(CTX, "RTS"),      QT_TRANSLATE_NOOP(CTX, "USB-Gerät")};
  QComboBox** boxes[] = {&ComPortName, &ComBaud, &ComDataBits, &ComParity,
                         &ComStopBits, &ComDtr,  &ComRts,      &ComUsb};
  for (int i = 0; i < 8; ++i) {
    const int y = 32 + i * 24;
    m_captions.push_back(newLabel(p, QString(), 8, y, 92, 22));
    m_captionSources.push_back(rows[i]);
    auto* c = new QComboBox(p);
    c->setGeometry(100, y, 132, 22);
    *boxes[i] = c;
  }
  ComPortName->setEditable(true);
  ComPortName->setCompleter(nullptr);
  ComPortName->setInsertPolicy(QComboBox::NoInsert);
  ComBaud->setEditable(true);
  ComBaud->setInsertPolicy(QComboBox::NoInsert);
  for (int b : BaudRates) ComBaud->addItem(QString::number(b));
  ComBaud->setCurrentText(QStringLiteral("115200"));
  ComDataBits->addItems({QStringLiteral("7"), QStringLiteral("8")});
  ComDataBits->setCurrentIndex(1);
  ComStopBits->addItems({QStringLiteral("1"), QStringLiteral("2")});
  fillParity();
  fillModemLines();
  ComUsb->view()->setMinimumWidth(300);
  ComPortName->view()->setMinimumWidth(300);

  // A found port chosen from the list stands for its path.
  QObject::connect(ComPortName, &QComboBox::activated, this, [this](int i) {
    const QString path = ComPortName->itemData(i).toString();
    if (!path.isEmpty()) ComPortName->setEditText(path);
    CommitCom();
  });
  QObject::connect(ComPortName->lineEdit(), &QLineEdit::editingFinished, this,
                   [this] { CommitCom(); });
  QObject::connect(ComBaud->lineEdit(), &QLineEdit::editingFinished, this, [this] { CommitCom(); });
  for (QComboBox* c : {ComBaud, ComDataBits, ComParity, ComStopBits, ComDtr, ComRts, ComUsb})
    QObject::connect(c, &QComboBox::activated, this, [this] { CommitCom(); });
  QObject::connect(ComEnabled, &QCheckBox::clicked, this, [this](bool on) {
    if (!SelectedPortBox) return;
    SelectedPortBox->Port->SetDisabled(!on);
    setPanelEnabled(0, on);
  });
  buildFilterBlock(p, 0);

  infoPanel(PageComPort, QString(), ComList, ComRefresh, m_comInfoCaption);
  QObject::connect(ComRefresh, &QPushButton::clicked, this, [this] { UpdateCOMDevices(); });
  QObject::connect(ComList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    const QString path = item->data(Qt::UserRole).toString();
    if (path.isEmpty() || path == QStringLiteral("-")) return;
    ComPortName->setEditText(path);
    CommitCom();
  });
}

void TInterfaceSheet::buildUdpPage() {
  QWidget* p = settingsPanel(PageUDPPort, UdpTitle, UdpEnabled);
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
    QLabel* l = newLabel(p, QString(), r.italic ? 8 : 16, r.y, 100, 22);
    if (r.italic) makeItalic(l);
    m_captions.push_back(l);
    m_captionSources.push_back(r.text);
  }
  UdpLocalIp = new QComboBox(p);
  UdpLocalIp->setEditable(true);
  UdpLocalIp->setInsertPolicy(QComboBox::NoInsert);
  UdpLocalIp->setGeometry(100, 60, 132, 22);
  UdpLocalPort = new QLineEdit(p);
  UdpLocalPort->setGeometry(100, 86, 132, 22);
  UdpRemoteIp = new QLineEdit(p);
  UdpRemoteIp->setGeometry(100, 144, 132, 22);
  UdpRemotePort = new QLineEdit(p);
  UdpRemotePort->setGeometry(100, 170, 132, 22);
  QObject::connect(UdpLocalIp->lineEdit(), &QLineEdit::editingFinished, this,
                   [this] { CommitUdp(); });
  QObject::connect(UdpLocalIp, &QComboBox::activated, this, [this] { CommitUdp(); });
  for (QLineEdit* e : {UdpLocalPort, UdpRemoteIp, UdpRemotePort})
    QObject::connect(e, &QLineEdit::editingFinished, this, [this] { CommitUdp(); });
  QObject::connect(UdpEnabled, &QCheckBox::clicked, this, [this](bool on) {
    if (!SelectedPortBox) return;
    SelectedPortBox->Port->SetDisabled(!on);
    setPanelEnabled(1, on);
  });
  buildFilterBlock(p, 1);

  infoPanel(PageUDPPort, QString(), UdpList, UdpRefresh, m_udpInfoCaption);
  QObject::connect(UdpRefresh, &QPushButton::clicked, this, [this] { UpdateIPAdresses(); });
  QObject::connect(UdpList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    UdpLocalIp->setEditText(item->text());
    CommitUdp();
  });
}

void TInterfaceSheet::buildUrlPage() {
  QWidget* p = settingsPanel(PageURLRequest, UrlTitle, UrlEnabled);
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
    QLabel* l = newLabel(p, QString(), 8, r.y, r.italic ? 220 : 90, 22);
    if (r.italic) makeItalic(l);
    m_captions.push_back(l);
    m_captionSources.push_back(r.text);
  }
  UrlEdit = new QLineEdit(p);
  UrlEdit->setGeometry(60, 36, 172, 22);
  UrlTimeout = new QComboBox(p);
  UrlTimeout->setEditable(true);
  UrlTimeout->setInsertPolicy(QComboBox::NoInsert);
  UrlTimeout->addItem(QStringLiteral("60000"));
  UrlTimeout->setGeometry(100, 62, 100, 22);
  newLabel(p, QStringLiteral("ms"), 206, 62, 26, 22);
  UrlUser = new QLineEdit(p);
  UrlUser->setGeometry(100, 120, 132, 22);
  UrlPassword = new QLineEdit(p);
  UrlPassword->setEchoMode(QLineEdit::Password);
  UrlPassword->setGeometry(100, 146, 132, 22);
  UrlPasswordNote = newLabel(p, QString(), 8, 172, 224, 54);
  UrlPasswordNote->setWordWrap(true);
  UrlPasswordNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextColour(UrlPasswordNote, QColor(180, 0, 0));
  UrlPasswordNote->hide();
  QObject::connect(UrlEdit, &QLineEdit::editingFinished, this, [this] { CommitUrl(false); });
  QObject::connect(UrlTimeout->lineEdit(), &QLineEdit::editingFinished, this,
                   [this] { CommitUrl(false); });
  QObject::connect(UrlTimeout, &QComboBox::activated, this, [this] { CommitUrl(false); });
  QObject::connect(UrlUser, &QLineEdit::editingFinished, this, [this] { CommitUrl(false); });
  QObject::connect(UrlPassword, &QLineEdit::editingFinished, this,
                   [this] { CommitUrl(UrlPassword->isModified()); });
  QObject::connect(UrlEnabled, &QCheckBox::clicked, this, [this](bool on) {
    if (!SelectedPortBox) return;
    SelectedPortBox->Port->SetDisabled(!on);
    setPanelEnabled(2, on);
  });
  buildFilterBlock(p, 2);
}

void TInterfaceSheet::fillParity() {
  const int i = ComParity->currentIndex();
  ComParity->clear();
  ComParity->addItems(
      {tsText(QT_TRANSLATE_NOOP(CTX, "Keine")), tsText(QT_TRANSLATE_NOOP(CTX, "Gerade")),
       tsText(QT_TRANSLATE_NOOP(CTX, "Ungerade")), tsText(QT_TRANSLATE_NOOP(CTX, "Markierung")),
       tsText(QT_TRANSLATE_NOOP(CTX, "Leerzeichen"))});
  ComParity->setCurrentIndex(i < 0 ? 0 : i);
}

void TInterfaceSheet::fillModemLines() {
  for (QComboBox* c : {ComDtr, ComRts}) {
    const int i = c->currentIndex();
    c->clear();
    // The order of TModemLine.
    c->addItems({tsText(QT_TRANSLATE_NOOP(CTX, "unverändert")),
                 tsText(QT_TRANSLATE_NOOP(CTX, "setzen")),
                 tsText(QT_TRANSLATE_NOOP(CTX, "löschen"))});
    c->setCurrentIndex(i < 0 ? 0 : i);
  }
}

void TInterfaceSheet::fillUsbChoice(const TComPort& port) {
  ComUsb->clear();
  ComUsb->addItem(tsText(QT_TRANSLATE_NOOP(CTX, "nicht gebunden")), QStringList());
  bool boundFound = port.UsbId.empty();
  for (const TSerialPortInfo& info : ListSerialPortInfos()) {
    if (!info.IsUsb()) continue;
    QString text = qs(info.UsbId());
    if (!info.SerialNumber.empty()) text += QStringLiteral(" SN ") + qs(info.SerialNumber);
    text += QStringLiteral(" (") + qs(info.Name) + QLatin1Char(')');
    ComUsb->addItem(text, QStringList{qs(info.UsbId()), qs(info.SerialNumber)});
    if (info.UsbId() == port.UsbId && info.SerialNumber == port.UsbSerial) {
      ComUsb->setCurrentIndex(ComUsb->count() - 1);
      boundFound = true;
    }
  }
  if (!boundFound) {
    QString text = qs(port.UsbId);
    if (!port.UsbSerial.empty()) text += QStringLiteral(" SN ") + qs(port.UsbSerial);
    text += QLatin1Char(' ') + tsText(QT_TRANSLATE_NOOP(CTX, "(nicht angeschlossen)"));
    ComUsb->addItem(text, QStringList{qs(port.UsbId), qs(port.UsbSerial)});
    ComUsb->setCurrentIndex(ComUsb->count() - 1);
  }
}

void TInterfaceSheet::LangUpdate() {
  for (size_t i = 0; i < m_captions.size(); ++i)
    m_captions[i]->setText(tsText(m_captionSources[i]));
  ComTitle->setText(tr("Serielle Schnittstelle"));
  UdpTitle->setText(tr("UDP Socket"));
  UrlTitle->setText(tr("URL Anfrage (HTTP/HTTPS)"));
  UrlTitle->setToolTip(tr("https-Adressen werden mit Zertifikatsprüfung verbunden."));
  for (TFilterBlock& f : Filter) f.Active->setText(tr("aktiv"));
  ComDtr->setToolTip(
      tr("Was das Öffnen mit der DTR-Leitung macht. „unverändert“ startet "
         "eine Platine, die bei DTR neu startet, nicht neu."));
  ComRts->setToolTip(tr("Was das Öffnen mit der RTS-Leitung macht."));
  ComUsb->setToolTip(
      tr("An ein USB-Gerät gebunden findet die Schnittstelle ihre Platine "
         "auch unter einem anderen Namen wieder (ttyUSB0 → ttyUSB1)."));
  m_comInfoCaption->setText(tr("Verfügbare Schnittstellen"));
  m_udpInfoCaption->setText(tr("Eigene Adressen"));
  ComRefresh->setText(tr("Aktualisieren"));
  UdpRefresh->setText(tr("Aktualisieren"));
  UrlPasswordNote->setText(
      tr("Das gespeicherte Passwort ist hier nicht lesbar: bitte neu eingeben."));
  UrlPassword->setPlaceholderText(UrlPasswordNote->isVisible() ? tr("neu eingeben") : QString());
  const bool was = m_filling;
  m_filling = true;
  fillParity();
  fillModemLines();
  m_filling = was;
  if (SelectedPortBox && SelectedPortBox->Kind == 1)
    fillUsbChoice(*static_cast<TPBCom*>(SelectedPortBox)->Com);
  LangUpdateAll();
}

// ---------------------------------------------------------------------------------------------
// Selection, removal, layout

void TInterfaceSheet::BoxAdded(TPortBox* box) {
  PortBoxList.push_back(box);
  RestackBoxes();
  box->show();
}

void TInterfaceSheet::BoxGone(TPortBox* box) {
  PortBoxList.erase(std::remove(PortBoxList.begin(), PortBoxList.end(), box), PortBoxList.end());
  if (MarkedBox == box) MarkedBox = nullptr;
  if (SelectedPortBox == box) {
    SelectedPortBox = nullptr;
    Notebook1->hide();
  }
  RestackBoxes();
}

void TInterfaceSheet::RestackBoxes() {
  int top = 1;
  for (TPortBox* b : PortBoxList) {
    b->move(0, top);
    top += b->height() + 1;
  }
  const int w = ScrollBoxPB->viewport()->width();
  for (TPortBox* b : PortBoxList)
    if (b->width() != w) b->resize(w, b->height());
  BoxHost->resize(w, std::max(top, 1));
}

void TInterfaceSheet::SelectBox(TPortBox* box) {
  if (MarkedBox && MarkedBox != box) setColour(MarkedBox, TPortBox::BoxColor);
  MarkedBox = box;
  setColour(box, TPortBox::MarkedColor);
  box->setFocus(Qt::MouseFocusReason);
  if (connected()) return;  // settings cannot change during a run
  Notebook1->setCurrentIndex(box->Kind - 1);
  SelectedPortBox = box;
  showPort(box);
  Notebook1->show();
}

void TInterfaceSheet::ClearSelection() {
  if (MarkedBox) setColour(MarkedBox, TPortBox::BoxColor);
  MarkedBox = nullptr;
  SelectedPortBox = nullptr;
  Notebook1->hide();
}

void TInterfaceSheet::DeleteMarked() {
  if (connected() || !MarkedBox) return;
  Notebook1->hide();
  TMXPort* port = MarkedBox->Port;
  MarkedBox = nullptr;
  SelectedPortBox = nullptr;
  delete port;  // frees the box, which leaves the list
  RestackBoxes();
}

void TInterfaceSheet::RefreshAllBoxes() {
  for (TPortBox* b : PortBoxList) b->Refresh();
}

void TInterfaceSheet::LangUpdateAll() {
  for (TPortBox* b : PortBoxList) b->LangUpdate();
}

void TInterfaceSheet::UpdateAllStatus() {
  // Settings shown before the run stay visible but cannot be changed during it.
  Notebook1->setEnabled(!connected());
  for (TPortBox* b : PortBoxList) b->UpdateStatus();
}

void TInterfaceSheet::UpdateAdresses() {
  UpdateCOMDevices();
  UpdateIPAdresses();
}

void TInterfaceSheet::UpdateCOMDevices() {
  const std::vector<TSerialPortInfo> ports = ListSerialPortInfos();
  ComList->clear();
  const QString typed = ComPortName->currentText();
  ComPortName->clear();
  for (const TSerialPortInfo& info : ports) {
    QString detail = qs(info.Description);
    if (info.IsUsb()) {
      if (!detail.isEmpty()) detail += QStringLiteral(" · ");
      detail += qs(info.UsbId());
      if (!info.SerialNumber.empty()) detail += QStringLiteral(" SN ") + qs(info.SerialNumber);
    }
    auto* item = new QListWidgetItem(
        detail.isEmpty() ? qs(info.Path) : qs(info.Path) + QStringLiteral("\n  ") + detail);
    item->setData(Qt::UserRole, qs(info.Path));
    ComList->addItem(item);
    ComPortName->addItem(
        detail.isEmpty() ? qs(info.Path) : qs(info.Path) + QStringLiteral("  ") + detail,
        qs(info.Path));
  }
  if (ports.empty()) {
    auto* item = new QListWidgetItem(QStringLiteral("-"));
    item->setData(Qt::UserRole, QStringLiteral("-"));
    ComList->addItem(item);
  }
#ifdef _WIN32
  for (int i = 1; i <= 20; ++i) {
    const QString name = QStringLiteral("COM%1").arg(i);
    if (ComPortName->findData(name) < 0) ComPortName->addItem(name, name);
  }
#endif
  ComPortName->setEditText(typed);
}

void TInterfaceSheet::UpdateIPAdresses() {
  UdpList->clear();
  const QString typed = UdpLocalIp->currentText();
  UdpLocalIp->clear();
  for (const std::string& a : ListLocalAddresses()) {
    UdpList->addItem(qs(a));
    UdpLocalIp->addItem(qs(a));
  }
  UdpLocalIp->setEditText(typed);
}

void TInterfaceSheet::TestConnections() {
  TMXPort::ConnectionTest();
}

// ---------------------------------------------------------------------------------------------
// Showing and editing settings

void TInterfaceSheet::showFilter(int page, const TMXPort& port) {
  TFilterBlock& f = Filter[page];
  f.Active->setChecked(port.FilterActive);
  f.Low2->setText(QStringLiteral("#%1").arg(port.FilterLow));
  f.High2->setText(QStringLiteral("#%1").arg(port.FilterHigh));
}

void TInterfaceSheet::setPanelEnabled(int page, bool enabled) {
  QCheckBox* checks[] = {ComEnabled, UdpEnabled, UrlEnabled};
  QWidget* panel = checks[page]->parentWidget();
  for (QWidget* w : panel->findChildren<QWidget*>()) {
    if (w == checks[page]) continue;
    if (w == Filter[page].Low1 || w == Filter[page].High1) continue;  // always disabled
    w->setEnabled(enabled);
  }
}

void TInterfaceSheet::showPort(TPortBox* box) {
  m_filling = true;
  TMXPort& port = *box->Port;
  const int page = box->Kind - 1;
  if (box->Kind == 1) {
    const TComPort& c = *static_cast<TPBCom*>(box)->Com;
    ComEnabled->setChecked(!c.Disabled);
    ComPortName->setEditText(qs(c.PortName));
    ComBaud->setEditText(QString::number(c.BaudRate));
    if (c.DataBits == 7 || c.DataBits == 8) ComDataBits->setCurrentIndex(c.DataBits - 7);
    const char* letter = std::find(std::begin(ParityLetters), std::end(ParityLetters), c.Parity);
    if (letter != std::end(ParityLetters))
      ComParity->setCurrentIndex(static_cast<int>(letter - ParityLetters));
    if (c.StopBits == 0) ComStopBits->setCurrentIndex(0);
    if (c.StopBits == 2) ComStopBits->setCurrentIndex(1);
    ComDtr->setCurrentIndex(static_cast<int>(c.Dtr));
    ComRts->setCurrentIndex(static_cast<int>(c.Rts));
    fillUsbChoice(c);
  } else if (box->Kind == 2) {
    const TUDPPort& u = *static_cast<TPBUDP*>(box)->Udp;
    UdpEnabled->setChecked(!u.Disabled);
    UdpLocalIp->setEditText(qs(u.LocalIp));
    UdpLocalPort->setText(qs(u.LocalPort));
    UdpRemoteIp->setText(qs(u.ClientIp));
    UdpRemotePort->setText(qs(u.ClientPort));
  } else {
    const TURLPort& r = *static_cast<TPBURL*>(box)->Url;
    UrlEnabled->setChecked(!r.Disabled);
    UrlEdit->setText(qs(r.Url));
    UrlTimeout->setEditText(QString::number(r.Timeout));
    UrlUser->setText(qs(r.UserName));
    UrlPassword->setText(qs(r.Password));
    UrlPassword->setModified(false);
    UrlPasswordNote->setVisible(r.PasswordNeedsReentry());
    UrlPassword->setPlaceholderText(r.PasswordNeedsReentry() ? tr("neu eingeben") : QString());
  }
  showFilter(page, port);
  setPanelEnabled(page, !port.Disabled);
  m_filling = false;
}

void TInterfaceSheet::afterWrite() {
  if (!SelectedPortBox) return;
  SelectedPortBox->ShowMark(TPortMark::Hidden);
  SelectedPortBox->Refresh();
}

void TInterfaceSheet::CommitCom() {
  if (m_filling || !SelectedPortBox || SelectedPortBox->Kind != 1 || connected()) return;
  TComPort& c = *static_cast<TPBCom*>(SelectedPortBox)->Com;
  c.PortName = ComPortName->currentText().trimmed().toStdString();
  int baud = 0;
  if (readPositive(ComBaud->currentText(), baud)) {
    c.BaudRate = baud;
    ComBaud->setEditText(QString::number(baud));
  }
  c.DataBits = ComDataBits->currentIndex() == 0 ? 7 : 8;
  if (const int i = ComParity->currentIndex(); i >= 0 && i < 5) c.Parity = ParityLetters[i];
  c.StopBits = ComStopBits->currentIndex() == 1 ? 2 : 0;
  c.Dtr = static_cast<TModemLine>(std::max(0, ComDtr->currentIndex()));
  c.Rts = static_cast<TModemLine>(std::max(0, ComRts->currentIndex()));
  const QStringList usb = ComUsb->currentData().toStringList();
  c.UsbId = usb.size() == 2 ? usb[0].toStdString() : std::string();
  c.UsbSerial = usb.size() == 2 ? usb[1].toStdString() : std::string();
  afterWrite();
}

void TInterfaceSheet::CommitUdp() {
  if (m_filling || !SelectedPortBox || SelectedPortBox->Kind != 2 || connected()) return;
  TUDPPort& u = *static_cast<TPBUDP*>(SelectedPortBox)->Udp;
  u.LocalIp = UdpLocalIp->currentText().trimmed().toStdString();
  u.LocalPort = UdpLocalPort->text().trimmed().toStdString();
  u.ClientIp = UdpRemoteIp->text().trimmed().toStdString();
  u.ClientPort = UdpRemotePort->text().trimmed().toStdString();
  afterWrite();
}

void TInterfaceSheet::CommitUrl(bool passwordEdited) {
  if (m_filling || !SelectedPortBox || SelectedPortBox->Kind != 3 || connected()) return;
  TURLPort& r = *static_cast<TPBURL*>(SelectedPortBox)->Url;
  r.Url = UrlEdit->text().toStdString();
  int timeout = 0;
  if (readPositive(UrlTimeout->currentText(), timeout)) {
    r.Timeout = timeout;
    UrlTimeout->setEditText(QString::number(timeout));
  }
  r.UserName = UrlUser->text().toStdString();
  // Only a password the user typed replaces the stored one: one that needs re-entry keeps
  // its stored form until then.
  if (passwordEdited) {
    r.SetPassword(UrlPassword->text().toStdString());
    UrlPassword->setModified(false);
    UrlPasswordNote->setVisible(r.PasswordNeedsReentry());
    UrlPassword->setPlaceholderText(QString());
  }
  afterWrite();
}

void TInterfaceSheet::CommitFilterActive(int page) {
  if (m_filling || !SelectedPortBox || SelectedPortBox->Kind != page + 1 || connected()) return;
  SelectedPortBox->Port->FilterActive = Filter[page].Active->isChecked();
  SelectedPortBox->Refresh();
}

int TInterfaceSheet::FilterBoundOf(const QString& text) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('#'))) t.remove(0, 1);
  bool ok = false;
  const int32_t v = ReadInteger(t.toStdString(), ok);
  if (!ok || v < 1) return 1;
  return v >= 1000 ? 999 : v;
}

void TInterfaceSheet::CommitFilterBound(QLineEdit* field) {
  int page = -1;
  for (int i = 0; i < 3; ++i)
    if (field == Filter[i].Low2 || field == Filter[i].High2) page = i;
  if (page < 0 || m_filling) return;
  const int v = FilterBoundOf(field->text());
  const bool hasFocus = field->hasFocus();
  field->setText(hasFocus ? QString::number(v) : QStringLiteral("#%1").arg(v));
  if (!SelectedPortBox || SelectedPortBox->Kind != page + 1 || connected()) return;
  TMXPort& port = *SelectedPortBox->Port;
  // No check that lower <= upper: an empty range is the user's to set.
  if (field == Filter[page].Low2)
    port.FilterLow = v;
  else
    port.FilterHigh = v;
  SelectedPortBox->Refresh();
}

bool TInterfaceSheet::eventFilter(QObject* watched, QEvent* e) {
  if (ScrollBoxPB && watched == ScrollBoxPB->viewport()) {
    if (e->type() == QEvent::Resize) RestackBoxes();
    return false;
  }
  if (watched == BoxHost || watched == Background->widget()) {
    // Only a press on the empty background itself: a press a child ignored comes up here too.
    if (e->type() == QEvent::MouseButtonPress &&
        !static_cast<QWidget*>(watched)->childAt(
            static_cast<QMouseEvent*>(e)->position().toPoint()))
      ClearSelection();
    return false;
  }
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field) return false;
  switch (e->type()) {
    case QEvent::FocusIn:
      if (field->text().startsWith(QLatin1Char('#'))) field->setText(field->text().mid(1));
      break;
    case QEvent::FocusOut:
      CommitFilterBound(field);
      break;
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(e);
      const QString t = k->text();
      // Only digits and backspace are typed; navigation and editing keys pass.
      if (!t.isEmpty() && t[0].isPrint() && !(t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9')))
        return true;
      break;
    }
    default:
      break;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The view

TInterfaceView::TInterfaceView(QWidget* workArea) {
  m_form = new TInterfaceSheet(workArea);
  m_form->hide();

  m_page = ribbon::NewPage();
  auto* g1 = new ribbon::TRibbonGroup(m_page, tr("Bearbeiten"), 0, 100);
  BitBtnEntf = ribbon::BigButton(g1, tr("Entfernen"), QStringLiteral("delete"), 4, 90);
  QObject::connect(BitBtnEntf, &TRibbonButton::OnClick, m_page, [this] { m_form->DeleteMarked(); });
  auto* g2 = new ribbon::TRibbonGroup(m_page, tr("Schnittstelle Hinzufügen"), 100, 300);
  BitBtnCom = ribbon::BigButton(g2, tr("Serielle"), QStringLiteral("port_serial"), 4, 92);
  BitBtnUDP = ribbon::BigButton(g2, tr("UDP-Verbindung"), QStringLiteral("port_udp"), 100, 100);
  BitBtnURL = ribbon::BigButton(g2, tr("URL-Anfrage"), QStringLiteral("port_url"), 204, 92);
  QObject::connect(BitBtnCom, &TRibbonButton::OnClick, m_page, [this] { AddPort(0); });
  QObject::connect(BitBtnUDP, &TRibbonButton::OnClick, m_page, [this] { AddPort(1); });
  QObject::connect(BitBtnURL, &TRibbonButton::OnClick, m_page, [this] { AddPort(2); });
  auto* g3 = new ribbon::TRibbonGroup(m_page, tr("Hilfsmittel"), 400, 150);
  ButtonTest =
      ribbon::BigButton(g3, tr("Verbindungstest"), QStringLiteral("connection_test"), 4, 140);
  QObject::connect(ButtonTest, &TRibbonButton::OnClick, m_page,
                   [this] { m_form->TestConnections(); });
  auto* g4 = new ribbon::TRibbonGroup(m_page, tr("Hilfe"), 550, 420);
  // Smaller: the whole text without scrolling.
  ribbon::HelpText(
      g4,
      tr("Es können mehrere Schnittstellen eingerichtet werden. Bei aktiviertem Kanalfilter "
         "werden nur Befehle mit Kanälen innerhalb der angegebenen Bereiche entgegengenommen "
         "(Eingang) und gesendet (Ausgang). Kanal #0 bis #49 sind Broadcast-Kanäle (nicht "
         "filterbar)."),
      QRect(4, 4, 410, 66), 0.85);
}

void TInterfaceView::Enter() {
  HideListing();
  HideChannelList();
  m_form->ClearSelection();
  m_form->RefreshAllBoxes();
  m_form->UpdateAllStatus();
  m_form->UpdateAdresses();
}

void TInterfaceView::Leave() {
  // A test's marks go with the mode; during a run the boxes keep showing the live state.
  if (!connected()) TMXPort::ResetMarks();
}

void TInterfaceView::Retranslate() {
  m_form->LangUpdate();
}

void TInterfaceView::SlowTick() {
  if (m_form->isVisible()) m_form->UpdateAllStatus();
}

void TInterfaceView::AddPort(int kind) {
  if (connected()) return;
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
