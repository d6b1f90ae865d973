#include "uComPortPage.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

#include "uComPort.h"
#include "uEditHistory.h"
#include "uQtText.h"

#define CTX "TInterfaceSheet"

using namespace portpage;

namespace {

const int BaudRates[] = {300,   600,   1200,  2400,   4800,   7200,   9600,  14400,
                         19200, 38400, 57600, 115200, 230400, 460800, 921600};
const char ParityLetters[] = {'N', 'E', 'O', 'M', 'S'};

QPixmap picture() {
  return DrawPortKindPicture(QStringLiteral("COM"), QColor(40, 90, 160));
}

}  // namespace

TPBCom::TPBCom(QWidget* host, TComPort& port) : TPortBox(host, &port, picture()), Com(&port) {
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

TComPortPage::TComPortPage(QWidget* page) : TPortPage(page) {
  QWidget* p = SettingsPanel;
  const char* rows[] = {QT_TRANSLATE_NOOP(CTX, "Port"),     QT_TRANSLATE_NOOP(CTX, "Baudrate"),
                        QT_TRANSLATE_NOOP(CTX, "Datenbit"), QT_TRANSLATE_NOOP(CTX, "Parität"),
                        QT_TRANSLATE_NOOP(CTX, "Stoppbit"), QT_TRANSLATE_NOOP(CTX, "DTR"),
                        QT_TRANSLATE_NOOP(CTX, "RTS"),      QT_TRANSLATE_NOOP(CTX, "USB-Gerät")};
  QComboBox** boxes[] = {&PortName, &Baud, &DataBits, &Parity, &StopBits, &Dtr, &Rts, &Usb};
  for (int i = 0; i < 8; ++i) {
    const int y = 32 + i * 24;
    Caption(p, rows[i], 8, y, 92);
    auto* c = new QComboBox(p);
    c->setGeometry(100, y, 132, 22);
    *boxes[i] = c;
  }
  PortName->setEditable(true);
  PortName->setCompleter(nullptr);
  PortName->setInsertPolicy(QComboBox::NoInsert);
  Baud->setEditable(true);
  Baud->setInsertPolicy(QComboBox::NoInsert);
  for (int b : BaudRates) Baud->addItem(QString::number(b));
  Baud->setCurrentText(QStringLiteral("115200"));
  DataBits->addItems({QStringLiteral("7"), QStringLiteral("8")});
  DataBits->setCurrentIndex(1);
  StopBits->addItems({QStringLiteral("1"), QStringLiteral("2")});
  fillParity();
  fillModemLines();
  Usb->view()->setMinimumWidth(300);
  PortName->view()->setMinimumWidth(300);

  // A found port chosen from the list stands for its path.
  QObject::connect(PortName, &QComboBox::activated, Page, [this](int i) {
    const QString path = PortName->itemData(i).toString();
    if (!path.isEmpty()) PortName->setEditText(path);
    Commit();
  });
  QObject::connect(PortName->lineEdit(), &QLineEdit::editingFinished, Page, [this] { Commit(); });
  QObject::connect(Baud->lineEdit(), &QLineEdit::editingFinished, Page, [this] { Commit(); });
  for (QComboBox* c : {Baud, DataBits, Parity, StopBits, Dtr, Rts, Usb})
    QObject::connect(c, &QComboBox::activated, Page, [this] { Commit(); });

  InfoPanel(m_infoCaption, List, RefreshButton);
  QObject::connect(RefreshButton, &QPushButton::clicked, Page, [this] { UpdateCOMDevices(); });
  QObject::connect(List, &QListWidget::itemClicked, Page, [this](QListWidgetItem* item) {
    const QString path = item->data(Qt::UserRole).toString();
    if (path.isEmpty() || path == QStringLiteral("-")) return;
    PortName->setEditText(path);
    Commit();
  });
}

void TComPortPage::ShowPort(const TMXPort& port) {
  const TComPort& c = static_cast<const TComPort&>(port);
  PortName->setEditText(qs(c.PortName));
  Baud->setEditText(QString::number(c.BaudRate));
  if (c.DataBits == 7 || c.DataBits == 8) DataBits->setCurrentIndex(c.DataBits - 7);
  const char* letter = std::find(std::begin(ParityLetters), std::end(ParityLetters), c.Parity);
  if (letter != std::end(ParityLetters))
    Parity->setCurrentIndex(static_cast<int>(letter - ParityLetters));
  if (c.StopBits == 0) StopBits->setCurrentIndex(0);
  if (c.StopBits == 2) StopBits->setCurrentIndex(1);
  Dtr->setCurrentIndex(static_cast<int>(c.Dtr));
  Rts->setCurrentIndex(static_cast<int>(c.Rts));
  fillUsbChoice(c);
}

void TComPortPage::Commit() {
  if (!Writable()) return;
  TPortChangeScope change(m_box->Port);
  TComPort& c = *static_cast<TPBCom*>(m_box)->Com;
  c.PortName = PortName->currentText().trimmed().toStdString();
  int baud = 0;
  if (ReadPositive(Baud->currentText(), baud)) {
    c.BaudRate = baud;
    Baud->setEditText(QString::number(baud));
  }
  c.DataBits = DataBits->currentIndex() == 0 ? 7 : 8;
  if (const int i = Parity->currentIndex(); i >= 0 && i < 5) c.Parity = ParityLetters[i];
  c.StopBits = StopBits->currentIndex() == 1 ? 2 : 0;
  c.Dtr = static_cast<TModemLine>(std::max(0, Dtr->currentIndex()));
  c.Rts = static_cast<TModemLine>(std::max(0, Rts->currentIndex()));
  const QStringList usb = Usb->currentData().toStringList();
  c.UsbId = usb.size() == 2 ? usb[0].toStdString() : std::string();
  c.UsbSerial = usb.size() == 2 ? usb[1].toStdString() : std::string();
  AfterWrite();
}

void TComPortPage::UpdateCOMDevices() {
  const std::vector<TSerialPortInfo> ports = ListSerialPortInfos();
  List->clear();
  const QString typed = PortName->currentText();
  PortName->clear();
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
    List->addItem(item);
    PortName->addItem(
        detail.isEmpty() ? qs(info.Path) : qs(info.Path) + QStringLiteral("  ") + detail,
        qs(info.Path));
  }
  if (ports.empty()) {
    auto* item = new QListWidgetItem(QStringLiteral("-"));
    item->setData(Qt::UserRole, QStringLiteral("-"));
    List->addItem(item);
  }
#ifdef _WIN32
  for (int i = 1; i <= 20; ++i) {
    const QString name = QStringLiteral("COM%1").arg(i);
    if (PortName->findData(name) < 0) PortName->addItem(name, name);
  }
#endif
  PortName->setEditText(typed);
}

void TComPortPage::fillParity() {
  const int i = Parity->currentIndex();
  Parity->clear();
  Parity->addItems({Text(QT_TRANSLATE_NOOP(CTX, "Keine")), Text(QT_TRANSLATE_NOOP(CTX, "Gerade")),
                    Text(QT_TRANSLATE_NOOP(CTX, "Ungerade")),
                    Text(QT_TRANSLATE_NOOP(CTX, "Markierung")),
                    Text(QT_TRANSLATE_NOOP(CTX, "Leerzeichen"))});
  Parity->setCurrentIndex(i < 0 ? 0 : i);
}

void TComPortPage::fillModemLines() {
  for (QComboBox* c : {Dtr, Rts}) {
    const int i = c->currentIndex();
    c->clear();
    // The order of TModemLine.
    c->addItems({Text(QT_TRANSLATE_NOOP(CTX, "unverändert")),
                 Text(QT_TRANSLATE_NOOP(CTX, "setzen")), Text(QT_TRANSLATE_NOOP(CTX, "löschen"))});
    c->setCurrentIndex(i < 0 ? 0 : i);
  }
}

void TComPortPage::fillUsbChoice(const TComPort& port) {
  Usb->clear();
  Usb->addItem(Text(QT_TRANSLATE_NOOP(CTX, "nicht gebunden")), QStringList());
  bool boundFound = port.UsbId.empty();
  for (const TSerialPortInfo& info : ListSerialPortInfos()) {
    if (!info.IsUsb()) continue;
    QString text = qs(info.UsbId());
    if (!info.SerialNumber.empty()) text += QStringLiteral(" SN ") + qs(info.SerialNumber);
    text += QStringLiteral(" (") + qs(info.Name) + QLatin1Char(')');
    Usb->addItem(text, QStringList{qs(info.UsbId()), qs(info.SerialNumber)});
    if (info.UsbId() == port.UsbId && info.SerialNumber == port.UsbSerial) {
      Usb->setCurrentIndex(Usb->count() - 1);
      boundFound = true;
    }
  }
  if (!boundFound) {
    QString text = qs(port.UsbId);
    if (!port.UsbSerial.empty()) text += QStringLiteral(" SN ") + qs(port.UsbSerial);
    text += QLatin1Char(' ') + Text(QT_TRANSLATE_NOOP(CTX, "(nicht angeschlossen)"));
    Usb->addItem(text, QStringList{qs(port.UsbId), qs(port.UsbSerial)});
    Usb->setCurrentIndex(Usb->count() - 1);
  }
}

void TComPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  Title->setText(Text(QT_TRANSLATE_NOOP(CTX, "Serielle Schnittstelle")));
  Dtr->setToolTip(
      Text(QT_TRANSLATE_NOOP(CTX,
                             "Was das Öffnen mit der DTR-Leitung macht. „unverändert“ startet "
                             "eine Platine, die bei DTR neu startet, nicht neu.")));
  Rts->setToolTip(Text(QT_TRANSLATE_NOOP(CTX, "Was das Öffnen mit der RTS-Leitung macht.")));
  Usb->setToolTip(
      Text(QT_TRANSLATE_NOOP(CTX,
                             "An ein USB-Gerät gebunden findet die Schnittstelle ihre Platine "
                             "auch unter einem anderen Namen wieder (ttyUSB0 → ttyUSB1).")));
  m_infoCaption->setText(Text(QT_TRANSLATE_NOOP(CTX, "Verfügbare Schnittstellen")));
  RefreshButton->setText(Text(QT_TRANSLATE_NOOP(CTX, "Aktualisieren")));
  const bool was = m_filling;
  m_filling = true;
  fillParity();
  fillModemLines();
  m_filling = was;
  if (m_box) fillUsbChoice(*static_cast<TPBCom*>(m_box)->Com);
}

const TPortKindView& ComPortView() {
  static const TPortKindView view{TPortKind::Serial,
                                  "44x12_COM",
                                  &picture,
                                  QT_TRANSLATE_NOOP("TInterfaceView", "Serielle"),
                                  "port_serial",
                                  92,
                                  [] { return static_cast<TMXPort*>(AddComPort()); },
                                  &NewBoxOf<TComPort, TPBCom>,
                                  &NewPageOf<TComPortPage>};
  return view;
}
