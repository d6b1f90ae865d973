// Pictures of every kind's settings page on the interface sheet, at the design size 974 x 509,
// in German, English and Chinese:
//   make_port_screenshots <folder>
// writes port_<kind>_<language>.png (kind: serial, udp, url, mqtt). Take them under xvfb-run
// with fonts-noto-cjk installed, so the Chinese texts have their real widths.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "uComPort.h"
#include "uDialogs.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMQTTPort.h"
#include "uMain.h"
#include "uPortPage.h"
#include "uUDPPort.h"
#include "uURLPort.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 2) {
    std::fputs("usage: make_port_screenshots <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  TMainForm form;
  FirstInit(form, {});
  form.resize(974, 509);
  form.show();
  QApplication::processEvents();
  TMXPort::DestroyAll();
  form.SetMode<TInterfaceView>();
  TComPort* com = AddComPort();
  com->PortName = "/dev/ttyUSB0";
  TUDPPort* udp = AddUdpPort();
  TURLPort* url = AddUrlPort();
  url->Url = "http://192.168.178.40/telorin";
  url->UserName = "panel";
  TMQTTPort* mqtt = AddMqttPort();
  mqtt->Host = "broker.halle.lan";
  mqtt->User = "panel";
  mqtt->Bridge = true;
  TInterfaceSheet* sheet = form.FindView<TInterfaceView>()->Sheet();
  sheet->RefreshAllBoxes();
  const std::pair<const char*, TMXPort*> kinds[] = {
      {"serial", com}, {"udp", udp}, {"url", url}, {"mqtt", mqtt}};
  bool ok = true;
  for (const char* lang : {"de", "en", "zh"}) {
    form.SetLanguage(QString::fromLatin1(lang));
    QTest::qWait(100);
    for (const auto& [name, port] : kinds) {
      sheet->SelectBox(dynamic_cast<TPortBox*>(port->PortBox.get()));
      QTest::qWait(100);
      ok = form.grab().save(out.filePath(
               QStringLiteral("port_%1_%2.png").arg(QLatin1String(name), QLatin1String(lang)))) &&
           ok;
    }
  }
  // The ports made here are no project to save.
  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
