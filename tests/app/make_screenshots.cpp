// Pictures of the window for the documentation, taken the way a user gets there:
//   make_screenshots <project.telo> <folder>
// writes property_editor.png (edit mode, one instrument clicked, its page open),
// background_page.png (the sheet background's page), interface_sheet.png (a serial port whose
// board is missing, a UDP port with live counters and a URL port) and channel_list.png,
// console.png and terminal.png (fed with traffic like the demo device's) and gauges.png (live
// from the demo device), all but the first two at the design size.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "uChannelTable.h"
#include "uComPort.h"
#include "uConsoleSheet.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMXControls.h"
#include "uMain.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uSheetTabs.h"
#include "uTermSheet.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uURLPort.h"

namespace {

// The device's side of the UDP link: one datagram to the panel.
void sendDatagram(uint16_t port, const std::string& text) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

// Three ports as a user sets them up; the serial board is not plugged in.
bool shootInterfaceSheet(TMainForm& form, const QDir& out) {
  TMXPort::DestroyAll();
  form.resize(974, 509);
  form.SetMode<TInterfaceView>();
  TComPort* com = AddComPort();
  com->PortName = "/dev/ttyUSB7";
  TUDPPort* udp = AddUdpPort();
  udp->LocalIp = "127.0.0.1";
  udp->LocalPort = "15005";
  udp->ClientIp = "127.0.0.1";
  udp->ClientPort = "15006";
  TURLPort* url = AddUrlPort();
  url->Url = "https://board.example/telorin";
  url->SetDisabled(true);
  TInterfaceSheet* sheet = form.FindView<TInterfaceView>()->Sheet();
  sheet->RefreshAllBoxes();
  sheet->SelectBox(dynamic_cast<TPortBox*>(com->PortBox.get()));
  form.Connect();
  for (int i = 1; i <= 25; ++i) {
    sendDatagram(udp->BoundPort(),
                 "#1F" + std::to_string(i) + ";#3F" + std::to_string(i * 2) + ";#4STemperatur ok;");
    QTest::qWait(40);
  }
  sendDatagram(udp->BoundPort(), "#1234F1;");  // one a device got wrong
  QTest::qWait(900);
  const bool ok = form.grab().save(out.filePath(QStringLiteral("interface_sheet.png")));
  form.Disconnect();
  return ok;
}

// The demo's gauges sheet live from the demo device at the design size; channel 9 never
// comes, so its display shows itself stale.
bool shootGauges(TMainForm& form, const QDir& out, const QString& project) {
  QProcess device;
  device.start(QStringLiteral(DEMO_DEVICE), {});
  if (!device.waitForStarted(5000)) return false;
  form.SetMode<TEditView>();
  if (!FileHandling->OpenFile(project)) return false;
  form.resize(974, 509);
  form.SetMode<TRunView>();
  TSheetsHost::Instance()->Tabs->SetActiveIndex(2);
  TSheetsHost::Instance()->SheetChange();
  form.Connect();
  QTest::qWait(4000);
  const bool ok = form.grab().save(out.filePath(QStringLiteral("gauges.png")));
  form.Disconnect();
  device.kill();
  device.waitForFinished(2000);
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The pictures show the program as installed fresh, not the settings of whoever takes them.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 3) {
    std::fputs("usage: make_screenshots <project.telo> <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  TMainForm form;
  FirstInit(form, {});
  form.resize(1100, 620);
  form.show();
  QApplication::processEvents();
  if (!FileHandling->OpenFile(QString::fromLocal8Bit(argv[1]))) return 1;
  QTest::qWait(200);

  bool ok = false;
  if (CurrSheet && CurrSheet->ElementList.size() > 1) {
    TEditComp* handle = EditCompOf(CurrSheet->ElementList[1]);
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(100);
    ok = form.grab().save(out.filePath(QStringLiteral("property_editor.png")));
  }
  form.FindView<TEditView>()->ButtonHintergrund->Click();
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("background_page.png"))) && ok;
  ok = shootInterfaceSheet(form, out) && ok;

  // The traffic views at the design size.
  form.resize(974, 509);
  QTest::qWait(100);
  form.FindView<TEditView>()->ButtonKanalliste->Click();
  if (ChannelList && !ChannelList->InputSet.Rows.empty()) {
    ChannelList->InputSet.Rows[0]->MouseClick();
    if (ChannelList->InputSet.Rows.size() > 2) {
      QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
      QApplication::sendEvent(ChannelList->InputSet.Rows[2], &enter);
    }
  }
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("channel_list.png"))) && ok;

  form.SetMode<TConsoleView>();
  form.FindView<TConsoleView>()->CheckBoxActive->setChecked(true);
  for (int i = 1; i <= 14; ++i)
    form.FindView<TConsoleView>()->Put(
        QStringLiteral("SDemo-Gerät: Zyklus %1, Zähler %2\\n").arg(i).arg(i * 100).toStdString());
  form.FindView<TConsoleView>()->Put("SMessung l\xC3\xA4uft");
  form.FindView<TConsoleView>()->Drain();
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("console.png"))) && ok;

  form.SetMode<TTermView>();
  form.FindView<TTermView>()->CheckBoxActive->setChecked(true);
  TTermViewFeed& feed = Terminal->TermFeed;
  const std::string rx[] = {"#1F-12.5;",  "#2F40;", "#3F7;",
                            "#4SBereit;", "#22F5;", "#0SDemo-Ger\xC3\xA4t: Zyklus 1\\n;"};
  for (int round = 0; round < 3; ++round)
    for (const std::string& c : rx) {
      for (char ch : c) feed.RxChars.Put(ch);
      feed.RxChars.Put('\r');
      feed.RxChars.Put('\n');
      feed.RxCommands.Put("'" + c + "'", c[1] != '2' || c[2] != '2');
    }
  feed.TxCommands.Put("'#12F5;'");
  feed.TxCommands.Put("'#30SHallo;'");
  form.FindView<TTermView>()->Refresh();
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("terminal.png"))) && ok;
  ok = shootGauges(form, out, QString::fromLocal8Bit(argv[1])) && ok;

  form.CloseWithoutAsking = true;
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
