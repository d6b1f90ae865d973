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

#define CTX "TInterfaceSheet"

using namespace portpage;

namespace {

QPixmap picture() {
  return DrawPortKindPicture(QStringLiteral("COM"), QColor(40, 90, 160));
}

}  // namespace

TPBCom::TPBCom(QWidget* host, TComPort& port) : TPortBox(host, &port, picture()), Com(&port) {
  // The base constructor cannot reach this class's versions, so texts and info line are filled
  // here, once Com is set.
  TPBCom::LangUpdate();
  TPBCom::Refresh();
}

void TPBCom::Refresh() {
  TPortBox::Refresh();
  QString info = QString::fromStdString(Com->PortName) + QStringLiteral(" | ") +
                 QString::number(Com->BaudRate);
  if (!Com->UsbId.empty()) info += QStringLiteral(" | USB ") + QString::fromStdString(Com->UsbId);
  setInfo(info);
}

void TPBCom::LangUpdate() {
  TitleLabel->setText(tr("Serielle Schnittstelle"));
  TPortBox::LangUpdate();
}

TComPortPage::TComPortPage(QWidget* page)
    : TPortPage(page, *FindPortClass(TPortKind::Serial)->Page) {
  PortName = FieldOf<QComboBox>("Port");
  Baud = FieldOf<QComboBox>("Baudrate");
  DataBits = FieldOf<QComboBox>("Datenbit");
  Parity = FieldOf<QComboBox>("Parität");
  StopBits = FieldOf<QComboBox>("Stoppbit");
  Dtr = FieldOf<QComboBox>("DTR");
  Rts = FieldOf<QComboBox>("RTS");
  Usb = FieldOf<QComboBox>("USB-Gerät");
  Baud->setCurrentText(QStringLiteral("115200"));
  DataBits->setCurrentIndex(1);
  // The found ports' and devices' descriptions are longer than the field.
  Usb->view()->setMinimumWidth(300);
  PortName->view()->setMinimumWidth(300);
  QObject::connect(Usb, &QComboBox::activated, Page, [this] {
    if (!Writable()) return;
    TPortChangeScope change(m_box->Port);
    writeUsb();
    AfterWrite();
  });

  AddInfoList(List, RefreshButton);
  QObject::connect(RefreshButton, &QPushButton::clicked, Page, [this] { UpdateCOMDevices(); });
  QObject::connect(List, &QListWidget::itemClicked, Page, [this](QListWidgetItem* item) {
    const QString path = item->data(Qt::UserRole).toString();
    if (path.isEmpty() || path == QStringLiteral("-")) return;
    PortName->setEditText(path);
    Commit();
  });
}

void TComPortPage::ShowPort(const TMXPort& port) {
  TPortPage::ShowPort(port);
  fillUsbChoice(static_cast<const TComPort&>(port));
}

void TComPortPage::Commit() {
  if (!Writable()) return;
  TPortChangeScope change(m_box->Port);
  CommitAll();
  writeUsb();
  AfterWrite();
}

void TComPortPage::writeUsb() {
  TComPort& c = *static_cast<TPBCom*>(m_box)->Com;
  const QStringList usb = Usb->currentData().toStringList();
  c.UsbId = usb.size() == 2 ? usb[0].toStdString() : std::string();
  c.UsbSerial = usb.size() == 2 ? usb[1].toStdString() : std::string();
}

void TComPortPage::UpdateCOMDevices() {
  const std::vector<TSerialPortInfo> ports = ListSerialPortInfos();
  List->clear();
  const QString typed = PortName->currentText();
  PortName->clear();
  for (const TSerialPortInfo& info : ports) {
    QString detail = QString::fromStdString(info.Description);
    if (info.IsUsb()) {
      if (!detail.isEmpty()) detail += QStringLiteral(" · ");
      detail += QString::fromStdString(info.UsbId());
      if (!info.SerialNumber.empty())
        detail += QStringLiteral(" SN ") + QString::fromStdString(info.SerialNumber);
    }
    auto* item = new QListWidgetItem(detail.isEmpty() ? QString::fromStdString(info.Path)
                                                      : QString::fromStdString(info.Path) +
                                                            QStringLiteral("\n  ") + detail);
    item->setData(Qt::UserRole, QString::fromStdString(info.Path));
    List->addItem(item);
    PortName->addItem(detail.isEmpty()
                          ? QString::fromStdString(info.Path)
                          : QString::fromStdString(info.Path) + QStringLiteral("  ") + detail,
                      QString::fromStdString(info.Path));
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

void TComPortPage::fillUsbChoice(const TComPort& port) {
  Usb->clear();
  Usb->addItem(Text(QT_TRANSLATE_NOOP(CTX, "nicht gebunden")), QStringList());
  bool boundFound = port.UsbId.empty();
  for (const TSerialPortInfo& info : ListSerialPortInfos()) {
    if (!info.IsUsb()) continue;
    QString text = QString::fromStdString(info.UsbId());
    if (!info.SerialNumber.empty())
      text += QStringLiteral(" SN ") + QString::fromStdString(info.SerialNumber);
    text += QStringLiteral(" (") + QString::fromStdString(info.Name) + QLatin1Char(')');
    Usb->addItem(text, QStringList{QString::fromStdString(info.UsbId()),
                                   QString::fromStdString(info.SerialNumber)});
    if (info.UsbId() == port.UsbId && info.SerialNumber == port.UsbSerial) {
      Usb->setCurrentIndex(Usb->count() - 1);
      boundFound = true;
    }
  }
  if (!boundFound) {
    QString text = QString::fromStdString(port.UsbId);
    if (!port.UsbSerial.empty())
      text += QStringLiteral(" SN ") + QString::fromStdString(port.UsbSerial);
    text += QLatin1Char(' ') + Text(QT_TRANSLATE_NOOP(CTX, "(nicht angeschlossen)"));
    Usb->addItem(text, QStringList{QString::fromStdString(port.UsbId),
                                   QString::fromStdString(port.UsbSerial)});
    Usb->setCurrentIndex(Usb->count() - 1);
  }
}

void TComPortPage::LangUpdate() {
  TPortPage::LangUpdate();
  RefreshButton->setText(Text(QT_TRANSLATE_NOOP(CTX, "Aktualisieren")));
  const bool was = m_filling;
  m_filling = true;
  if (m_box) fillUsbChoice(*static_cast<TPBCom*>(m_box)->Com);
  m_filling = was;
}

const TPortKindView& ComPortView() {
  // Built at the first call; later calls return the same object, so callers may keep the
  // reference.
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

PORT_VIEW_UNIT(uComPort, ComPortView())
