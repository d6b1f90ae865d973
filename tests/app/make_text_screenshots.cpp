// Pictures of texts that carry numbers or reasons, at the design size 974 x 509, in German,
// English and Chinese:
//   make_text_screenshots <folder>
// writes, for each language:
//   text_port_counts_<lang>.png   a UDP port in a run, with its counts and the age of the last
//                                 command;
//   text_formula_number_<lang>.png, text_formula_exponent_<lang>.png  the property page of
//                                 a display whose formula has a malformed number;
//   text_mqtt_tls_hint_<lang>.png a connection test of an MQTT port that logs in without TLS
//                                 on a TLS listener (needs mosquitto and openssl).
// Take them under xvfb-run with fonts-noto-cjk installed, so the Chinese texts have their real
// widths.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "MosquittoBroker.h"
#include "UdpPeer.h"
#include "uDialogs.h"
#include "uEditMode.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMQTTPort.h"
#include "uMXNumericDisp.h"
#include "uMain.h"
#include "uPortPage.h"
#include "uTerminal.h"
#include "uUDPPort.h"

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  for (int waited = 0; !done(); waited += 20) {
    if (waited > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

TPortBox* boxOf(TMXPort* port) {
  return dynamic_cast<TPortBox*>(port->PortBox.get());
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 2) {
    std::fputs("usage: make_text_screenshots <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const auto save = [&](TMainForm& form, const char* what, const char* lang) {
    return form.grab().save(out.filePath(
        QStringLiteral("text_%1_%2.png").arg(QLatin1String(what), QLatin1String(lang))));
  };

  mqtttest::Broker broker;
  mqtttest::TlsFiles files;
  const bool haveBroker = mqtttest::Available() && files.Make(broker.Dir);
  if (haveBroker) broker.UseTls(files);
  const bool brokerUp = haveBroker && broker.Start();
  if (!brokerUp) std::fputs("mosquitto not started: no MQTT pictures\n", stderr);

  TMainForm form;
  FirstInit(form, {});
  form.resize(974, 509);
  form.show();
  QApplication::processEvents();
  bool ok = true;

  auto* disp = new TMXNumericDisp;
  disp->SetDenom("Durchfluss");
  disp->SetPosX(40);
  disp->SetPosY(40);
  disp->SetSource("#1 + 1..2");
  auto* power = new TMXNumericDisp;  // the longest of these texts
  power->SetDenom("Leistung");
  power->SetPosX(40);
  power->SetPosY(120);
  power->SetSource("#2 * 1e3");

  for (const char* lang : {"de", "en", "zh"}) {
    form.SetLanguage(QString::fromLatin1(lang));
    QTest::qWait(100);

    // The formula: its row says what is wrong with the number.
    form.SetMode<TEditView>();
    QTest::qWait(100);
    QTest::mouseClick(EditCompOf(disp), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(300);
    ok = save(form, "formula_number", lang) && ok;
    QTest::mouseClick(EditCompOf(power), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(300);
    ok = save(form, "formula_exponent", lang) && ok;

    // A plain login on the TLS listener, from the connection test.
    auto* sheet = dynamic_cast<TInterfaceSheet*>(form.FindView<TInterfaceView>()->Form());
    if (!sheet) return 1;
    if (brokerUp) {
      TMXPort::DestroyAll();
      TMQTTPort* mqtt = AddMqttPort();
      mqtt->Host = "127.0.0.1";
      mqtt->PortNumber = std::to_string(broker.TlsPort);
      form.SetMode<TInterfaceView>();
      sheet->RefreshAllBoxes();
      QTest::qWait(100);
      sheet->TestConnections();
      QTest::qWait(200);
      sheet->SelectBox(boxOf(mqtt));
      QTest::qWait(100);
      ok = save(form, "mqtt_tls_hint", lang) && ok;
    }

    // A run with a UDP peer that sends 26,652 commands and gets 5,599.
    TMXPort::DestroyAll();
    UdpPeer peer;
    TUDPPort* udp = AddUdpPort();
    udp->LocalIp = "127.0.0.1";
    udp->LocalPort = "0";
    udp->ClientIp = "127.0.0.1";
    udp->ClientPort = std::to_string(peer.Port());
    form.SetMode<TInterfaceView>();
    sheet->RefreshAllBoxes();
    form.Connect();
    if (!waitUntil([&] { return udp->Connected.load(); })) return 1;
    // Sent first, in rounds the bounded send queue takes whole, each waited for.
    for (int n = 0; n < 5599;) {
      const int round = std::min(100, 5599 - n);
      for (int i = 0; i < round; ++i) {
        bool sent = false;
        Terminal->Send(50 + i, "#" + std::to_string(50 + i) + "F1;", sent);
      }
      n += round;
      waitUntil([&] { return udp->Stats().CommandsOut >= static_cast<uint64_t>(n); }, 5000);
      peer.Receive(0);
    }
    std::string batch;
    for (int i = 0; i < 111; ++i) batch += "#5F1;";
    for (int n = 0; n < 26652; n += 111) {
      peer.SendTo(udp->BoundPort(), batch.substr(0, 5 * std::min(111, 26652 - n)));
      if (n % 2220 == 0) QTest::qWait(5);
    }
    QTest::qWait(3000);  // the age of the last command shows
    form.SetMode<TInterfaceView>();
    sheet->SelectBox(boxOf(udp));
    boxOf(udp)->UpdateStatus();
    QTest::qWait(100);
    ok = save(form, "port_counts", lang) && ok;
    form.Disconnect();
    QTest::qWait(100);
  }

  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
