// Pictures of the charts for the documentation, live from the demo device:
//   make_chart_screenshots <demo_device> <demo.telo> <folder>
// writes time_chart.png (the demo project's chart sheet at the design size, after the
// device has fed it for a while) and xy_chart.png (its XY chart alone).
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <cstdio>

#include "uFileHandling.h"
#include "uInit.h"
#include "uMXControls.h"
#include "uMXXYChart.h"
#include "uMain.h"
#include "uRunSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fputs("usage: make_chart_screenshots <demo_device> <demo.telo> <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[3]));
  // The demo project talks to the device on 4001 and listens on 4000.
  QProcess device;
  device.start(QString::fromLocal8Bit(argv[1]),
               {QStringLiteral("--listen-port"), QStringLiteral("4001"),
                QStringLiteral("--send-port"), QStringLiteral("4000")});
  if (!device.waitForStarted(10000)) return 1;

  TMainForm form;
  FirstInit(form, {});
  form.resize(974, 509);
  form.show();
  QApplication::processEvents();
  if (!FileHandling->OpenFile(QString::fromLocal8Bit(argv[2]))) return 1;
  SelectSheet(static_cast<int>(SheetList.size()) - 1);  // the chart sheet
  form.SetMode<TRunView>();
  form.Connect();
  QTest::qWait(14000);  // a page and a half of the time axis
  bool ok = form.grab().save(out.filePath(QStringLiteral("time_chart.png")));
  for (TMXElement* e : CurrSheet->ElementList)
    if (auto* xy = dynamic_cast<TMXXYChart*>(e))
      ok = xy->grab().save(out.filePath(QStringLiteral("xy_chart.png"))) && ok;
  form.Disconnect();
  device.kill();
  device.waitForFinished(5000);

  form.CloseWithoutAsking = true;
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
