// Pictures of the interface sheet with an MQTT port beside a serial one, at the design size
// 974 x 509, in German, English and Chinese:
//   make_mqtt_screenshots <folder>
// writes mqtt_de.png, mqtt_en.png and mqtt_zh.png. Take them under xvfb-run with
// fonts-noto-cjk installed, so the Chinese texts have their real widths.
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

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 2) {
    std::fputs("usage: make_mqtt_screenshots <folder>\n", stderr);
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
  TMQTTPort* mqtt = AddMqttPort();
  mqtt->Host = "broker.halle.lan";  // no TLS to another computer: the box warns
  mqtt->User = "panel";
  mqtt->Bridge = true;
  TInterfaceSheet* sheet = form.FindView<TInterfaceView>()->Sheet();
  sheet->RefreshAllBoxes();
  sheet->SelectBox(dynamic_cast<TPortBox*>(mqtt->PortBox.get()));
  bool ok = true;
  for (const char* lang : {"de", "en", "zh"}) {
    form.SetLanguage(QString::fromLatin1(lang));
    QTest::qWait(200);
    ok = form.grab().save(out.filePath(QStringLiteral("mqtt_%1.png").arg(QLatin1String(lang)))) &&
         ok;
  }
  // The ports made here are no project to save.
  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
