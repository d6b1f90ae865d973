#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "WidgetTestSupport.h"
#include "uComPort.h"
#include "uComPortPage.h"
#include "uDialogs.h"
#include "uInterfaceSheet.h"
#include "uMQTTPort.h"
#include "uMQTTPortPage.h"
#include "uMXPorts.h"
#include "uSecretStore.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uUDPPortPage.h"
#include "uURLPort.h"
#include "uURLPortPage.h"

namespace {

void sendDatagram(uint16_t port, const std::string& text) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

// A loopback TCP port nobody listens on.
uint16_t unusedTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

QColor colourOf(QWidget* w) {
  return w->palette().color(QPalette::Window);
}

// The sheet in a window of the design size, with a terminal that connects the real ports.
class InterfaceSheetTest : public testing::Test {
 protected:
  void SetUp() override {
    TMXPort::DestroyAll();
    terminal = std::make_unique<TTerminal>();
    terminal->SetPortList(&TMXPort::ListOps());
    Terminal = terminal.get();
    top = std::make_unique<QWidget>();
    top->resize(974, 389);
    sheet = new TInterfaceSheet(top.get());
    sheet->setGeometry(0, 0, 974, 389);
    top->show();
  }
  void TearDown() override {
    terminal->Disconnect();
    TMXPort::DestroyAll();
    top.reset();
    Terminal = nullptr;
    terminal.reset();
  }
  TPortBox* boxOf(TMXPort* p) { return dynamic_cast<TPortBox*>(p->PortBox.get()); }
  TComPortPage* com() { return static_cast<TComPortPage*>(sheet->Page(TPortKind::Serial)); }
  TUDPPortPage* udp() { return static_cast<TUDPPortPage*>(sheet->Page(TPortKind::Udp)); }
  TURLPortPage* url() { return static_cast<TURLPortPage*>(sheet->Page(TPortKind::Url)); }
  TMQTTPortPage* page() { return static_cast<TMQTTPortPage*>(sheet->Page(TPortKind::Mqtt)); }
  // A UDP port on loopback with a port the system picks.
  TUDPPort* loopbackUdp() {
    TUDPPort* u = AddUdpPort();
    u->LocalIp = "127.0.0.1";
    u->LocalPort = "0";
    u->ClientIp = "127.0.0.1";
    u->ClientPort = "9";
    return u;
  }
  TComPort* missingSerial() {
    TComPort* c = AddComPort();
    c->PortName = "/dev/telorin-no-such-line";
    return c;
  }

  std::unique_ptr<TTerminal> terminal;
  std::unique_ptr<QWidget> top;
  TInterfaceSheet* sheet = nullptr;
};

TEST_F(InterfaceSheetTest, EveryPortGetsAKindBoxStackedInListOrder) {
  TComPort* c = AddComPort();
  TUDPPort* u = AddUdpPort();
  TURLPort* r = AddUrlPort();
  ASSERT_EQ(sheet->PortBoxList.size(), 3u);
  struct Case {
    TMXPort* port;
    TPortKind kind;
    const char* title;
    const char* picture;
  } cases[] = {{c, TPortKind::Serial, "Serielle Schnittstelle", "44x12_COM"},
               {u, TPortKind::Udp, "IP/UDP Socket", "44x12_UDP"},
               {r, TPortKind::Url, "URL-Anfrage", "44x12_URL"}};
  int top = 1;
  for (const Case& k : cases) {
    TPortBox* b = boxOf(k.port);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Kind, k.kind);
    EXPECT_EQ(b->TitleLabel->text(), QString::fromUtf8(k.title));
    EXPECT_EQ(b->y(), top);
    EXPECT_EQ(b->height(), TPortBox::BoxHeight);
    EXPECT_FALSE(b->StatusMark->isVisible());
    EXPECT_EQ(colourOf(b), TPortBox::BoxColor);
    const QPixmap pm = PortKindPicture(QString::fromLatin1(k.picture));
    EXPECT_EQ(pm.size(), QSize(44, 12));
    EXPECT_EQ(b->KindImage->pixmap().toImage(), pm.toImage());
    top += TPortBox::BoxHeight + 1;
  }
  EXPECT_TRUE(PortKindPicture(QStringLiteral("44x12_XYZ")).isNull());
  // The three pictures differ from each other.
  EXPECT_NE(PortKindPicture(QStringLiteral("44x12_COM")).toImage(),
            PortKindPicture(QStringLiteral("44x12_UDP")).toImage());
}

// Ports made while the sheet is hidden (the start-up port, a loaded project) get boxes as
// wide as the list once it shows: nothing of their texts is cut off.
TEST_F(InterfaceSheetTest, BoxesMadeWhileHiddenTakeTheListsWidth) {
  top.reset();
  top = std::make_unique<QWidget>();
  top->resize(974, 389);
  sheet = new TInterfaceSheet(top.get());
  sheet->setGeometry(0, 0, 974, 389);
  sheet->hide();
  TComPort* c = AddComPort();
  top->show();
  sheet->show();
  QApplication::processEvents();
  const int w = sheet->ScrollBoxPB->viewport()->width();
  EXPECT_GE(w, 340);
  EXPECT_EQ(boxOf(c)->width(), w);
  EXPECT_EQ(boxOf(c)->StatusMark->x(), w - 6);
}

// The list reaches down to 20 px above the bottom edge, also when the sheet was sized while
// it was hidden (as the program makes it) and learns its height only when it shows.
TEST_F(InterfaceSheetTest, TheListReachesDownToTheBottomEdge) {
  for (const int height : {389, 500, 300}) {
    sheet->hide();
    top->resize(974, height);
    sheet->setGeometry(0, 0, 974, height);
    sheet->show();
    QApplication::processEvents();
    const int room = sheet->Background->viewport()->height();
    EXPECT_GE(room, height - 20) << height;
    EXPECT_EQ(sheet->PanelPB->height(), room - 16 - 4) << height;
  }
}

TEST_F(InterfaceSheetTest, BoxSummaryFollowsThePort) {
  TComPort* c = AddComPort();
  TUDPPort* u = AddUdpPort();
  TURLPort* r = AddUrlPort();
  c->PortName = "COM5";
  c->BaudRate = 9600;
  u->LocalIp = "10.0.0.2";
  u->LocalPort = "4000";
  u->ClientIp = "10.0.0.1";
  u->ClientPort = "4001";
  u->FilterActive = true;
  u->FilterLow = 100;
  u->FilterHigh = 200;
  r->Url = "https://example.org/x";
  sheet->RefreshAllBoxes();
  EXPECT_EQ(boxOf(c)->InfoLabel->text(), QStringLiteral("COM5 | 9600"));
  EXPECT_EQ(boxOf(c)->FilterLabel->text(), QString());
  EXPECT_EQ(boxOf(u)->InfoLabel->text(), QStringLiteral("10.0.0.2 /4000 | 10.0.0.1 /4001"));
  EXPECT_EQ(boxOf(u)->FilterLabel->text(), QStringLiteral("100 - 200"));
  EXPECT_EQ(boxOf(r)->InfoLabel->text(), QStringLiteral("https://example.org/x"));
}

TEST_F(InterfaceSheetTest, SelectingShowsThePageAndColorsOnlyTheChosenBox) {
  TComPort* c = AddComPort();
  TUDPPort* u = AddUdpPort();
  TURLPort* r = AddUrlPort();
  EXPECT_FALSE(sheet->Notebook1->isVisible());
  struct Case {
    TMXPort* port;
    QWidget* page;
  } cases[] = {{c, com()->Page}, {u, udp()->Page}, {r, url()->Page}};
  for (const Case& k : cases) {
    wt::Press(boxOf(k.port));
    EXPECT_EQ(sheet->MarkedBox, boxOf(k.port));
    EXPECT_EQ(sheet->SelectedPortBox, boxOf(k.port));
    EXPECT_TRUE(sheet->Notebook1->isVisible());
    EXPECT_EQ(sheet->Notebook1->currentWidget(), k.page);
    for (const Case& o : cases)
      EXPECT_EQ(colourOf(boxOf(o.port)),
                o.port == k.port ? TPortBox::MarkedColor : TPortBox::BoxColor);
  }
  // The empty background clears the selection.
  wt::Press(sheet->BoxHost, QPoint(10, 300));
  EXPECT_EQ(sheet->MarkedBox, nullptr);
  EXPECT_FALSE(sheet->Notebook1->isVisible());
  EXPECT_EQ(colourOf(boxOf(r)), TPortBox::BoxColor);
}

TEST_F(InterfaceSheetTest, DeleteKeyAndRemoveRestackAndFreeThePort) {
  TComPort* first = AddComPort();
  TComPort* second = AddComPort();
  TUDPPort* third = AddUdpPort();
  wt::Press(boxOf(first));
  QTest::keyClick(boxOf(first), Qt::Key_Delete);
  ASSERT_EQ(TMXPort::Ports().size(), 2u);
  EXPECT_EQ(TMXPort::Ports()[0], second);
  EXPECT_EQ(boxOf(second)->y(), 1);
  EXPECT_EQ(boxOf(third)->y(), 1 + TPortBox::BoxHeight + 1);
  EXPECT_EQ(sheet->MarkedBox, nullptr);
  EXPECT_FALSE(sheet->Notebook1->isVisible());
  // Nothing selected: nothing removed.
  sheet->DeleteMarked();
  EXPECT_EQ(TMXPort::Ports().size(), 2u);
  // Refused while connected.
  TComPort* disabled = second;
  disabled->SetDisabled(true);
  third->LocalIp = "127.0.0.1";
  third->LocalPort = "0";
  third->ClientIp = "127.0.0.1";
  terminal->Connect();
  ASSERT_TRUE(terminal->Connected);
  wt::Press(boxOf(third));
  EXPECT_FALSE(sheet->Notebook1->isVisible()) << "no settings during a run";
  sheet->DeleteMarked();
  EXPECT_EQ(TMXPort::Ports().size(), 2u);
  terminal->Disconnect();
  sheet->DeleteMarked();
  ASSERT_EQ(TMXPort::Ports().size(), 1u);
  EXPECT_EQ(boxOf(second)->y(), 1);
}

TEST_F(InterfaceSheetTest, FilterBoundTexts) {
  struct Case {
    const char* text;
    int bound;
  } cases[] = {{"0", 1},     {"1", 1},      {"", 1},       {"x", 1},
               {"-3", 1},    {"7", 7},      {"#7", 7},     {"600", 600},
               {"999", 999}, {"1000", 999}, {"1500", 999}, {"99999999999", 1}};
  for (const Case& k : cases)
    EXPECT_EQ(TInterfaceSheet::FilterBoundOf(QString::fromLatin1(k.text)), k.bound) << k.text;
}

TEST_F(InterfaceSheetTest, FilterFieldsWriteThePortAndShowTheHashWhenLeft) {
  TUDPPort* u = AddUdpPort();
  wt::Press(boxOf(u));
  TFilterBlock& f = sheet->Filter;
  EXPECT_EQ(f.Low1->text(), QStringLiteral("#0"));
  EXPECT_EQ(f.High1->text(), QStringLiteral("#49"));
  EXPECT_FALSE(f.Low1->isEnabled());
  EXPECT_EQ(f.Low2->text(), QStringLiteral("#50"));
  EXPECT_EQ(f.High2->text(), QStringLiteral("#999"));

  QTest::mouseClick(f.Active, Qt::LeftButton, {}, QPoint(8, 10));
  EXPECT_TRUE(u->FilterActive);
  // A click beside the box's caption is not a click on the empty background.
  QTest::mouseClick(f.Active, Qt::LeftButton, {}, QPoint(f.Active->width() - 2, 10));
  EXPECT_TRUE(sheet->Notebook1->isVisible());
  // Only digits are typed.
  f.Low2->setText(QString());
  QTest::keyClicks(f.Low2, QStringLiteral("6a0-0"));
  EXPECT_EQ(f.Low2->text(), QStringLiteral("600"));
  sheet->CommitFilterBound(f.Low2);
  f.High2->setText(QStringLiteral("100"));
  sheet->CommitFilterBound(f.High2);
  // Accepted as typed, even upside down.
  EXPECT_EQ(u->FilterLow, 600);
  EXPECT_EQ(u->FilterHigh, 100);
  EXPECT_EQ(f.Low2->text(), QStringLiteral("#600"));
  EXPECT_EQ(boxOf(u)->FilterLabel->text(), QStringLiteral("600 - 100"));
  f.Low2->setText(QStringLiteral("0"));
  sheet->CommitFilterBound(f.Low2);
  f.High2->setText(QStringLiteral("1500"));
  sheet->CommitFilterBound(f.High2);
  EXPECT_EQ(u->FilterLow, 1);
  EXPECT_EQ(u->FilterHigh, 999);
  EXPECT_EQ(f.Low2->text(), QStringLiteral("#1"));
  EXPECT_EQ(f.High2->text(), QStringLiteral("#999"));

  // Entering a field drops the "#"; leaving it brings it back.
  ASSERT_TRUE(wt::ShowActive(top.get()));
  f.Low2->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(f.Low2->text(), QStringLiteral("1"));
  f.Low2->selectAll();
  QTest::keyClicks(f.Low2, QStringLiteral("42"));
  f.High2->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(u->FilterLow, 42);
  EXPECT_EQ(f.Low2->text(), QStringLiteral("#42"));
}

// The one filter block moves to the page shown; in the tab order it still follows that page's
// own fields and comes before its list of what the computer offers.
TEST_F(InterfaceSheetTest, TabRunsFromThePagesFieldsThroughTheFilter) {
  TComPort* c = AddComPort();
  TUDPPort* u = AddUdpPort();
  TURLPort* r = AddUrlPort();
  ASSERT_TRUE(wt::ShowActive(top.get()));
  struct Case {
    TMXPort* port;
    QWidget* last;   // the page's last own field
    QWidget* after;  // what follows the filter, if anything on the page
  } cases[] = {{c, com()->Usb, com()->List},
               {u, udp()->RemotePort, udp()->List},
               {r, url()->Password, nullptr},
               {c, com()->Usb, com()->List}};
  for (const Case& k : cases) {
    wt::Press(boxOf(k.port));
    k.last->setFocus();
    QApplication::processEvents();
    std::vector<QWidget*> seen;
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(seen[0], sheet->Filter.Active);
    EXPECT_EQ(seen[1], sheet->Filter.Low2) << "the broadcast range takes no focus";
    EXPECT_EQ(seen[2], sheet->Filter.High2);
    if (k.after) {
      EXPECT_EQ(seen[3], k.after);
    }
  }
}

TEST_F(InterfaceSheetTest, SerialFieldsWriteThePort) {
  TComPort* c = AddComPort();
  wt::Press(boxOf(c));
  struct Case {
    const char* name;
    const char* baud;
    int dataIndex, parityIndex, stopIndex, dtrIndex;
    // expected
    int baudRate;
    const char* baudShown;
    int dataBits;
    char parity;
    int stopBits;
    TModemLine dtr;
  } cases[] = {
      {"/tmp/ttyV0", "9600", 0, 1, 1, 1, 9600, "9600", 7, 'E', 2, TModemLine::Set},
      {"COM3", "-19200", 1, 2, 0, 2, 19200, "19200", 8, 'O', 0, TModemLine::Clear},
      {"COM3", "abc", 1, 3, 0, 0, 19200, "abc", 8, 'M', 0, TModemLine::Unchanged},
      {"COM3", "115200", 1, 4, 0, 0, 115200, "115200", 8, 'S', 0, TModemLine::Unchanged},
      {"COM3", "300", 1, 0, 0, 0, 300, "300", 8, 'N', 0, TModemLine::Unchanged},
  };
  for (const Case& k : cases) {
    com()->PortName->setEditText(QString::fromLatin1(k.name));
    com()->Baud->setEditText(QString::fromLatin1(k.baud));
    com()->DataBits->setCurrentIndex(k.dataIndex);
    com()->Parity->setCurrentIndex(k.parityIndex);
    com()->StopBits->setCurrentIndex(k.stopIndex);
    com()->Dtr->setCurrentIndex(k.dtrIndex);
    com()->Commit();
    EXPECT_EQ(c->PortName, k.name);
    EXPECT_EQ(c->BaudRate, k.baudRate) << k.baud;
    EXPECT_EQ(com()->Baud->currentText(), QString::fromLatin1(k.baudShown));
    EXPECT_EQ(c->DataBits, k.dataBits);
    EXPECT_EQ(c->Parity, k.parity);
    EXPECT_EQ(c->StopBits, k.stopBits);
    EXPECT_EQ(c->Dtr, k.dtr);
    EXPECT_EQ(c->Rts, TModemLine::Unchanged);
  }
  EXPECT_TRUE(c->UsbId.empty()) << "not bound unless chosen";
  EXPECT_EQ(boxOf(c)->InfoLabel->text(), QStringLiteral("COM3 | 300"));

  // Showing does the reverse.
  c->BaudRate = 57600;
  c->Parity = 'E';
  c->Rts = TModemLine::Clear;
  sheet->ClearSelection();
  wt::Press(boxOf(c));
  EXPECT_EQ(com()->Baud->currentText(), QStringLiteral("57600"));
  EXPECT_EQ(com()->Parity->currentIndex(), 1);
  EXPECT_EQ(com()->Rts->currentIndex(), 2);

  // "-" in the list of found ports changes nothing.
  com()->List->clear();
  auto* dash = new QListWidgetItem(QStringLiteral("-"));
  dash->setData(Qt::UserRole, QStringLiteral("-"));
  com()->List->addItem(dash);
  com()->List->itemClicked(dash);
  EXPECT_EQ(c->PortName, "COM3");
}

// A fake /sys and /dev with one USB adapter, so the found ports are known.
void writeAttr(const QString& path, const char* value) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(value) + '\n');
}

TEST_F(InterfaceSheetTest, FoundPortsComeWithDescriptionAndUsbIdentity) {
  QTemporaryDir root;
  const QString sys = root.filePath(QStringLiteral("sys"));
  const QString dev = root.filePath(QStringLiteral("dev"));
  const QString usb = sys + QStringLiteral("/devices/pci0000:00/usb1/1-2");
  QDir().mkpath(usb + QStringLiteral("/1-2:1.0/ttyUSB0"));
  QDir().mkpath(sys + QStringLiteral("/class/tty/ttyUSB0"));
  QDir().mkpath(dev);
  writeAttr(usb + QStringLiteral("/idVendor"), "0403");
  writeAttr(usb + QStringLiteral("/idProduct"), "6001");
  writeAttr(usb + QStringLiteral("/serial"), "A50285BI");
  writeAttr(usb + QStringLiteral("/product"), "FT232R USB UART");
  ASSERT_TRUE(QFile::link(usb + QStringLiteral("/1-2:1.0/ttyUSB0"),
                          sys + QStringLiteral("/class/tty/ttyUSB0/device")));
  writeAttr(dev + QStringLiteral("/ttyUSB0"), "");
  TComPort::SysRoot = sys.toStdString();
  TComPort::DevRoot = dev.toStdString();
  struct Restore {
    ~Restore() {
      TComPort::SysRoot = "/sys";
      TComPort::DevRoot = "/dev";
    }
  } restore;

  TComPort* c = AddComPort();
  c->PortName = "/tmp/my-pty";
  sheet->UpdateAdresses();
  wt::Press(boxOf(c));
  const QString path = dev + QStringLiteral("/ttyUSB0");
  ASSERT_EQ(com()->List->count(), 1);
  const QString row = com()->List->item(0)->text();
  EXPECT_TRUE(row.startsWith(path)) << row.toStdString();
  EXPECT_TRUE(row.contains(QStringLiteral("0403:6001"))) << row.toStdString();
  EXPECT_TRUE(row.contains(QStringLiteral("A50285BI"))) << row.toStdString();
  // The drop-down offers it and still shows what was typed.
  EXPECT_EQ(com()->PortName->currentText(), QStringLiteral("/tmp/my-pty"));
  const int i = com()->PortName->findData(path);
  ASSERT_GE(i, 0);
  EXPECT_TRUE(com()->PortName->itemText(i).contains(QStringLiteral("0403:6001")));
  com()->PortName->setCurrentIndex(i);
  com()->PortName->activated(i);
  EXPECT_EQ(c->PortName, path.toStdString()) << "the path, not the description";
  EXPECT_EQ(com()->PortName->currentText(), path);
  // The adapter's identity is offered for binding.
  ASSERT_EQ(com()->Usb->count(), 2);
  com()->Usb->setCurrentIndex(1);
  com()->Commit();
  EXPECT_EQ(c->UsbId, "0403:6001");
  EXPECT_EQ(c->UsbSerial, "A50285BI");
  EXPECT_TRUE(boxOf(c)->InfoLabel->text().endsWith(QStringLiteral(" | USB 0403:6001")))
      << boxOf(c)->InfoLabel->text().toStdString();
  EXPECT_FALSE(boxOf(c)->InfoLabel->text().contains(QStringLiteral("| |")));
}

TEST_F(InterfaceSheetTest, UsbBindingIsChosenAndShownEvenWhenTheDeviceIsAway) {
  TComPort* c = AddComPort();
  c->UsbId = "0403:6001";
  c->UsbSerial = "A1B2";
  wt::Press(boxOf(c));
  // This machine has no such device: the binding is offered as not plugged in.
  const QStringList bound = com()->Usb->currentData().toStringList();
  ASSERT_EQ(bound.size(), 2);
  EXPECT_EQ(bound[0], QStringLiteral("0403:6001"));
  EXPECT_TRUE(com()->Usb->currentText().contains(QStringLiteral("nicht angeschlossen")));
  EXPECT_EQ(com()->Usb->itemText(0), QStringLiteral("nicht gebunden"));
  com()->Commit();
  EXPECT_EQ(c->UsbSerial, "A1B2") << "kept while not changed";
  com()->Usb->setCurrentIndex(0);
  com()->Commit();
  EXPECT_TRUE(c->UsbId.empty());
  EXPECT_TRUE(c->UsbSerial.empty());
}

TEST_F(InterfaceSheetTest, UdpAndUrlFieldsWriteThePort) {
  TUDPPort* u = AddUdpPort();
  TURLPort* r = AddUrlPort();
  wt::Press(boxOf(u));
  udp()->LocalIp->setEditText(QStringLiteral("127.0.0.1"));
  udp()->LocalPort->setText(QStringLiteral("4000"));
  udp()->RemoteIp->setText(QStringLiteral("127.0.0.2"));
  udp()->RemotePort->setText(QStringLiteral("4001"));
  udp()->Commit();
  EXPECT_EQ(u->LocalIp, "127.0.0.1");
  EXPECT_EQ(u->LocalPort, "4000");
  EXPECT_EQ(u->ClientIp, "127.0.0.2");
  EXPECT_EQ(u->ClientPort, "4001");
  // A local address from the list goes into "IP-Adresse".
  udp()->List->clear();
  udp()->List->addItem(QStringLiteral("127.0.0.9"));
  udp()->List->itemClicked(udp()->List->item(0));
  EXPECT_EQ(u->LocalIp, "127.0.0.9");

  wt::Press(boxOf(r));
  EXPECT_EQ(url()->Title->text(), QStringLiteral("URL Anfrage (HTTP/HTTPS)"));
  EXPECT_EQ(url()->Password->echoMode(), QLineEdit::Password);
  struct Case {
    const char* url;
    const char* timeout;
    int expected;
    const char* shown;
  } cases[] = {{"http://127.0.0.1:1/", "2000", 2000, "2000"},
               {"https://x.example/", "-5000", 5000, "5000"},
               {"https://x.example/", "soon", 5000, "soon"}};
  for (const Case& k : cases) {
    url()->UrlEdit->setText(QString::fromLatin1(k.url));
    url()->Timeout->setEditText(QString::fromLatin1(k.timeout));
    url()->User->setText(QStringLiteral("anna"));
    url()->Commit(false);
    EXPECT_EQ(r->Url, k.url);
    EXPECT_EQ(r->Timeout, k.expected) << k.timeout;
    EXPECT_EQ(url()->Timeout->currentText(), QString::fromLatin1(k.shown));
    EXPECT_EQ(r->UserName, "anna");
  }
  url()->Password->setText(QStringLiteral("geheim"));
  url()->Commit(true);
  EXPECT_EQ(r->Password, "geheim");

  // The CA file, typed or chosen with "...", as the MQTT page takes it.
  auto* ca = url()->FieldOf<QLineEdit>("CA-Datei");
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ca->placeholderText(), QStringLiteral("Zertifikate des Systems"));
  QPushButton* choose = nullptr;
  for (QPushButton* b : url()->SettingsPanel->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("...")) choose = b;
  ASSERT_NE(choose, nullptr);
  const auto previous = Dialogs().ChooseFile;
  QString filter;
  Dialogs().ChooseFile = [&filter](auto, auto&, auto&, const QString& f, QString& chosen) {
    filter = f;
    chosen = QStringLiteral("/etc/dev-ca.pem");
    return true;
  };
  QTest::mouseClick(choose, Qt::LeftButton);
  Dialogs().ChooseFile = previous;
  EXPECT_EQ(r->CaFile, "/etc/dev-ca.pem");
  EXPECT_EQ(filter, QStringLiteral("Zertifikate (*.crt *.pem)"));
}

TEST_F(InterfaceSheetTest, PasswordThatNeedsReentryIsShownAndKeptUntilTyped) {
  QTemporaryDir keys;
  SecretStore::SetKeyFolder(keys.path().toStdString() + "/elsewhere");
  const std::string foreign = SecretStore::Protect("pw");
  SecretStore::SetKeyFolder(keys.path().toStdString() + "/here");
  TURLPort* r = AddUrlPort();
  r->Url = "http://127.0.0.1:1/";
  r->SetStoredPassword(foreign);
  ASSERT_TRUE(r->PasswordNeedsReentry());
  wt::Press(boxOf(r));
  EXPECT_TRUE(url()->PasswordNote->isVisible());
  EXPECT_FALSE(url()->Password->placeholderText().isEmpty());
  // Editing the address keeps the stored password as it was.
  url()->UrlEdit->setText(QStringLiteral("http://127.0.0.1:2/"));
  url()->Commit(false);
  EXPECT_TRUE(r->PasswordNeedsReentry());
  EXPECT_EQ(r->StoredPassword(), foreign);
  // The box says so at Connect.
  TMXPort::ConnectionTest();
  EXPECT_EQ(boxOf(r)->Mark(), TPortMark::Red);
  EXPECT_TRUE(boxOf(r)->HealthLabel->text().contains(QStringLiteral("neu eingeben")));
  url()->Password->setText(QStringLiteral("pw"));
  url()->Commit(true);
  EXPECT_FALSE(r->PasswordNeedsReentry());
  EXPECT_FALSE(url()->PasswordNote->isVisible());
}

TEST_F(InterfaceSheetTest, EnableCheckBoxDisablesPortPanelAndBox) {
  TComPort* c = AddComPort();
  wt::Press(boxOf(c));
  EXPECT_TRUE(com()->Enabled->isChecked());
  QTest::mouseClick(com()->Enabled, Qt::LeftButton);
  EXPECT_TRUE(c->Disabled);
  EXPECT_FALSE(com()->Baud->isEnabled());
  EXPECT_FALSE(sheet->Filter.Low2->isEnabled());
  EXPECT_FALSE(boxOf(c)->TitleLabel->isEnabled());
  EXPECT_TRUE(com()->Enabled->isEnabled());
  // A disabled box can still be chosen, so it can be enabled again.
  sheet->ClearSelection();
  wt::Press(boxOf(c));
  EXPECT_EQ(sheet->SelectedPortBox, boxOf(c));
  EXPECT_FALSE(com()->Enabled->isChecked());
  QTest::mouseClick(com()->Enabled, Qt::LeftButton);
  EXPECT_FALSE(c->Disabled);
  EXPECT_TRUE(com()->Baud->isEnabled());
  EXPECT_FALSE(sheet->Filter.Low1->isEnabled()) << "the broadcast range stays fixed";
  EXPECT_TRUE(boxOf(c)->TitleLabel->isEnabled());
}

TEST_F(InterfaceSheetTest, ConnectionTestShowsGreenAndRedWithTheReason) {
  TComPort* c = missingSerial();
  TUDPPort* u = loopbackUdp();
  TUDPPort* bad = AddUdpPort();
  bad->LocalIp = "127.0.0.1";
  bad->LocalPort = "";
  TURLPort* noUrl = AddUrlPort();
  sheet->TestConnections();
  EXPECT_FALSE(terminal->Connected);
  EXPECT_FALSE(u->Connected) << "the test leaves the ports closed";
  struct Case {
    TMXPort* port;
    TPortMark mark;
    const char* says;
  } cases[] = {{c, TPortMark::Red, "/dev/telorin-no-such-line nicht gefunden"},
               {u, TPortMark::Green, "erfolgreich"},
               {bad, TPortMark::Red, "Kein lokaler Port"},
               {noUrl, TPortMark::Red, "Keine URL angegeben"}};
  for (const Case& k : cases) {
    TPortBox* b = boxOf(k.port);
    EXPECT_EQ(b->Mark(), k.mark);
    EXPECT_TRUE(b->StatusMark->isVisible());
    EXPECT_EQ(colourOf(b->StatusMark),
              k.mark == TPortMark::Green ? TPortBox::GreenMark : TPortBox::RedMark);
    EXPECT_TRUE(b->HealthLabel->text().contains(QString::fromUtf8(k.says)))
        << b->HealthLabel->text().toStdString();
    EXPECT_GT(b->height(), TPortBox::BoxHeight);
  }
  // The taller boxes push the ones below down.
  EXPECT_EQ(boxOf(u)->y(), boxOf(c)->y() + boxOf(c)->height() + 1);
  // Editing a port's settings drops its mark; ResetMarks drops all.
  wt::Press(boxOf(c));
  com()->Commit();
  EXPECT_EQ(boxOf(c)->Mark(), TPortMark::Hidden);
  EXPECT_FALSE(boxOf(c)->HealthLabel->isVisible());
  EXPECT_EQ(boxOf(c)->height(), TPortBox::BoxHeight);
  TMXPort::ResetMarks();
  for (const Case& k : cases) EXPECT_FALSE(boxOf(k.port)->StatusMark->isVisible());
  EXPECT_EQ(boxOf(bad)->y(), 1 + 2 * (TPortBox::BoxHeight + 1));
  EXPECT_EQ(boxOf(noUrl)->y(), 1 + 3 * (TPortBox::BoxHeight + 1));
}

TEST_F(InterfaceSheetTest, WhileConnectedEachBoxShowsItsLinkHealth) {
  TUDPPort* u = loopbackUdp();
  TComPort* c = missingSerial();
  terminal->Connect();
  ASSERT_TRUE(terminal->Connected);
  ASSERT_TRUE(u->Connected);
  // The failed one says why, the other counts what it gets.
  sendDatagram(u->BoundPort(), "#1F1;#2F2;#1234F1;#3X;");
  QDeadlineTimer deadline(30000);
  while (u->Stats().CommandsIn < 2 && !deadline.hasExpired()) QTest::qWait(10);
  ASSERT_EQ(u->Stats().CommandsIn, 2u);
  sheet->UpdateAllStatus();
  const QString health = boxOf(u)->HealthLabel->text();
  EXPECT_EQ(boxOf(u)->Mark(), TPortMark::Green);
  EXPECT_TRUE(health.contains(QStringLiteral("Empfangen: 22 B, 2 Befehle")))
      << health.toStdString();
  EXPECT_TRUE(
      health.contains(QStringLiteral("Abgelehnt: 2 Befehle (Format 1, Bereich 1, Filter 0)")))
      << health.toStdString();
  // Each count names its unit; a UDP port loses whole datagrams.
  EXPECT_TRUE(health.contains(
      QStringLiteral("Verluste: Empfang 0 Datagramme, Senden 0 Befehle · Neu verbunden: 0")))
      << health.toStdString();
  EXPECT_TRUE(health.contains(QStringLiteral("Letzter Befehl: vor "))) << health.toStdString();
  EXPECT_EQ(boxOf(c)->Mark(), TPortMark::Red);
  EXPECT_TRUE(boxOf(c)->HealthLabel->text().contains(QStringLiteral("nicht gefunden")));
  terminal->Disconnect();
}

TEST_F(InterfaceSheetTest, LanguageUpdateKeepsTheChoices) {
  TComPort* c = AddComPort();
  c->Parity = 'O';
  wt::Press(boxOf(c));
  sheet->LangUpdate();
  EXPECT_EQ(com()->Parity->count(), 5);
  EXPECT_EQ(com()->Parity->currentIndex(), 2);
  EXPECT_EQ(com()->Dtr->count(), 3);
  EXPECT_EQ(boxOf(c)->TitleLabel->text(), QStringLiteral("Serielle Schnittstelle"));
}

// Removing the sheet first leaves ports that no longer have a box, and no dangling one.
TEST_F(InterfaceSheetTest, MqttFieldsWriteThePortAndTheBoxShowsThem) {
  TMQTTPort* port = AddMqttPort();
  wt::Press(boxOf(port));
  auto box = [&] { return dynamic_cast<TPBMQTT*>(boxOf(port)); };
  ASSERT_NE(box(), nullptr);
  EXPECT_EQ(sheet->SelectedPortBox, box());
  EXPECT_EQ(page()->Password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page()->ClientId->text().toStdString(), port->ClientId);
  const std::string id = port->ClientId;
  TMQTTPortPage& p = *page();
  p.Host->setText(QStringLiteral(" broker.lan "));
  p.PortNumber->setText(QStringLiteral("8883"));
  p.ClientId->setText(QString());  // emptied: the port keeps its identity
  p.User->setText(QStringLiteral("panel"));
  p.Password->setText(QStringLiteral("geheim"));
  p.Tls->setChecked(true);
  p.CaFile->setText(QStringLiteral("/etc/ca.crt"));
  p.Mode->setCurrentIndex(1);
  p.SubTopic->setText(QStringLiteral("halle/out"));
  p.PubTopic->setText(QStringLiteral("halle/in"));
  p.Qos->setCurrentIndex(2);
  p.Retain->setChecked(true);
  p.Bridge->setChecked(true);
  p.Commit(false);
  EXPECT_EQ(port->Host, "broker.lan");
  EXPECT_EQ(port->PortNumber, "8883");
  EXPECT_EQ(port->ClientId, id);
  EXPECT_EQ(p.ClientId->text().toStdString(), id);
  EXPECT_EQ(port->User, "panel");
  EXPECT_EQ(port->Password, "") << "taken only when typed";
  EXPECT_TRUE(port->Tls);
  EXPECT_EQ(port->CaFile, "/etc/ca.crt");
  EXPECT_EQ(port->Mode, TMQTTMode::Values);
  EXPECT_EQ(port->SubTopic, "halle/out");
  EXPECT_EQ(port->PubTopic, "halle/in");
  EXPECT_EQ(port->Qos, 2);
  EXPECT_TRUE(port->Retain && port->Bridge);
  p.Commit(true);
  EXPECT_EQ(port->Password, "geheim");
  const QString info = box()->InfoLabel->text();
  EXPECT_TRUE(info.contains(QStringLiteral("broker.lan:8883"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Werte je Kanal | Brücke"))) << info.toStdString();
  EXPECT_FALSE(info.contains(QStringLiteral("geheim")));

  // "unverschlüsselt" only without TLS to another computer.
  struct Case {
    const char* host;
    bool tls;
    bool warned;
  } cases[] = {{"broker.lan", false, true},
               {"broker.lan", true, false},
               {"127.0.0.1", false, false},
               {"localhost", false, false}};
  for (const Case& c : cases) {
    p.Host->setText(QString::fromLatin1(c.host));
    p.Tls->setChecked(c.tls);
    p.Commit(false);
    EXPECT_EQ(box()->Unencrypted->isVisible(), c.warned) << c.host << " " << c.tls;
  }
  EXPECT_EQ(box()->Unencrypted->text(), QStringLiteral("unverschlüsselt"));
}

TEST_F(InterfaceSheetTest, MqttEnableCheckBoxAlsoSwitchesTheMessageSettings) {
  TMQTTPort* port = AddMqttPort();
  wt::Press(boxOf(port));
  auto box = [&] { return boxOf(port); };
  QTest::mouseClick(page()->Enabled, Qt::LeftButton);
  EXPECT_TRUE(port->Disabled);
  EXPECT_FALSE(page()->Host->isEnabled());
  EXPECT_FALSE(page()->SubTopic->isEnabled());
  EXPECT_FALSE(page()->Bridge->isEnabled());
  sheet->ClearSelection();
  wt::Press(box());
  EXPECT_FALSE(page()->Mode->isEnabled()) << "a disabled port shown again";
  QTest::mouseClick(page()->Enabled, Qt::LeftButton);
  EXPECT_FALSE(port->Disabled);
  EXPECT_TRUE(page()->SubTopic->isEnabled());
  EXPECT_TRUE(page()->Host->isEnabled());
}

TEST_F(InterfaceSheetTest, MqttConnectionTestShowsRedWithTheReason) {
  TMQTTPort* port = AddMqttPort();
  auto box = [&] { return boxOf(port); };
  port->Host = "127.0.0.1";
  port->PortNumber = std::to_string(unusedTcpPort());
  TMXPort::ConnectionTest();
  EXPECT_EQ(box()->Mark(), TPortMark::Red);
  const QString why = box()->HealthLabel->text();
  EXPECT_TRUE(why.contains(QStringLiteral("Keine Antwort von 127.0.0.1:") +
                           QString::fromStdString(port->PortNumber)))
      << why.toStdString();
}

TEST(InterfaceSheetLifetime, PortsOutliveTheSheet) {
  TMXPort::DestroyAll();
  auto* sheet = new TInterfaceSheet(nullptr);
  TComPort* c = AddComPort();
  EXPECT_NE(c->PortBox, nullptr);
  delete sheet;
  EXPECT_EQ(c->PortBox, nullptr);
  TUDPPort* u = AddUdpPort();
  EXPECT_EQ(u->PortBox, nullptr);
  TMXPort::DestroyAll();
}

}  // namespace

// A broken list of kinds is found when the list is built, each fault by name.
TEST(PortKinds, TheListIsCheckedWhenBuilt) {
  EXPECT_EQ(CheckPortKinds(PortKinds()), "");
  for (const TPortKindView* k : PortKinds()) EXPECT_EQ(FindPortKind(k->Kind), k);
  EXPECT_EQ(FindPortKind(TPortKind::Other), nullptr);

  struct Case {
    const char* fault;
    void (*Break)(TPortKindView& udp);
    bool twice;  // the serial kind listed a second time
    const char* says;
  } cases[] = {
      {"a kind twice", [](TPortKindView&) {}, true, "kind 4: registered twice"},
      {"Other", [](TPortKindView& k) { k.Kind = TPortKind::Other; }, false, "kind 2: Other"},
      {"a picture name twice", [](TPortKindView& k) { k.PictureName = "44x12_COM"; }, false,
       "kind 2: picture 44x12_COM named twice"},
      {"no picture", [](TPortKindView& k) { k.Picture = nullptr; }, false, "kind 2: no picture"},
      {"no button", [](TPortKindView& k) { k.AddWidth = 0; }, false, "kind 2: no ribbon button"},
      {"no way to add", [](TPortKindView& k) { k.Add = nullptr; }, false,
       "kind 2: no ribbon button"},
      {"no page", [](TPortKindView& k) { k.NewPage = nullptr; }, false,
       "kind 2: no box or no page"},
      {"no box", [](TPortKindView& k) { k.NewBox = nullptr; }, false, "kind 2: no box or no page"},
      // A page unit listed without its port unit: no section, no rows.
      {"no port class", [](TPortKindView& k) { k.Kind = static_cast<TPortKind>(99); }, false,
       "kind 2: no port class"},
  };
  for (const Case& c : cases) {
    TPortKindView udp = UdpPortView();
    c.Break(udp);
    std::vector<const TPortKindView*> kinds{&ComPortView(), &udp, &UrlPortView()};
    if (c.twice) kinds.push_back(&ComPortView());
    const std::string fault = CheckPortKinds(kinds);
    EXPECT_EQ(fault.rfind(c.says, 0), 0u) << c.fault << ": " << fault;
  }
  EXPECT_EQ(CheckPortKinds({&ComPortView(), nullptr}), "kind 2: missing");
}
