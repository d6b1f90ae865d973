// Whole-process save and load of a large project: 2000 instruments (numeric displays and
// remote labels, half each) on 10 sheets, and three ports. Run it under /usr/bin/time -v to
// see the process's time and peak memory:
//   bench_projectfile save big.telo    builds the project and saves it
//   bench_projectfile load big.telo    starts empty and loads it
// Each prints the time of the save or load itself.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "uCalcEngine.h"
#include "uComPort.h"
#include "uFileLoader.h"
#include "uInstrumentLayer.h"
#include "uMXNumericDisp.h"
#include "uMXRemoteLabel.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uURLPort.h"

namespace {

constexpr int Sheets = 10;
constexpr int Instruments = 2000;

void buildProject() {
  AddComPort();
  AddUdpPort();
  AddUrlPort()->Url = "http://127.0.0.1:8080/";
  for (int s = 0; s < Sheets; ++s) {
    NextLoadSheet();
    for (int i = 0; i < Instruments / Sheets; ++i) {
      const int n = s * (Instruments / Sheets) + i;
      const std::string src = "#" + std::to_string(n % 999 + 1);
      if (n % 2 == 0) {
        auto* d = new TMXNumericDisp;
        d->SetDenom("Anzeige " + std::to_string(n));
        d->SetSource(src + "*2+1");
        d->SetShowName(true);
        d->SetPosX(n % 40 * 20);
        d->SetPosY(n % 25 * 40);
      } else {
        auto* l = new TMXRemoteLabel;
        l->SetSource(src);
        l->SetInitText("Text " + std::to_string(n));
        l->SetPosX(n % 40 * 20);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "save") != 0 && std::strcmp(argv[1], "load") != 0)) {
    std::fprintf(stderr, "usage: %s save|load FILE\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir keys;
  SecretStore::SetKeyFolder(keys.path().toStdString());
  TTerminal term;
  Terminal = &term;
  TCalcEngine engine(term);
  InstallInstrumentLayer(term, engine);
  TFileLoad::Instance().ProjectFile = argv[2];

  const bool save = std::strcmp(argv[1], "save") == 0;
  if (save) buildProject();
  QElapsedTimer t;
  t.start();
  const std::clock_t cpu0 = std::clock();
  bool ok = false;
  if (save)
    TFileLoad::Instance().SaveProject(ok);
  else
    TFileLoad::Instance().LoadProject(ok);
  const qint64 ms = t.elapsed();
  const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  std::printf("%s: %s in %lld ms (%.0f ms CPU); %d instruments on %zu sheets, %zu ports\n", argv[1],
              ok ? "ok" : "FAILED", static_cast<long long>(ms), cpuMs, InstrumentCount(),
              SheetList.size(), TMXPort::Ports().size());
  t.restart();
  ResetSheets();
  TMXPort::DestroyAll();
  std::printf("closing the project: %lld ms\n", static_cast<long long>(t.elapsed()));
  Terminal = nullptr;
  return ok ? 0 : 1;
}
