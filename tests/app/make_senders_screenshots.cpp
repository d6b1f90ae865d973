// Pictures of the sending instruments for the documentation:
//   make_senders_screenshots <folder>
// writes senders.png (a sheet with each control in run mode, after a few operator actions)
// and switch_page.png (edit mode, the switch bar clicked, its page open).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "SendersProject.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uInit.h"
#include "uMXControls.h"
#include "uMXSwitch.h"
#include "uMain.h"
#include "uRunSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The pictures show the program as installed fresh, not the settings of whoever takes them.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 2) {
    std::fputs("usage: make_senders_screenshots <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("senders.telo"));
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return 1;
  f.write(QByteArray::fromStdString(SendersProjectText(0, 9)));
  f.close();

  TMainForm form;
  FirstInit(form, {});
  form.resize(1100, 620);
  form.show();
  QApplication::processEvents();
  if (!FileHandling->OpenFile(file)) return 1;
  QTest::qWait(200);
  TMXSwitch* sw = nullptr;
  for (TMXElement* e : CurrSheet->ElementList)
    if (auto* s = dynamic_cast<TMXSwitch*>(e)) sw = s;
  if (!sw) return 1;

  form.SetMode<TRunView>();
  sw->SwitchClick(*sw->Switches[1]);
  QTest::qWait(200);
  bool ok = form.grab().save(out.filePath(QStringLiteral("senders.png")));

  form.SetMode<TEditView>();
  QTest::qWait(100);
  QTest::mouseClick(EditCompOf(sw), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("switch_page.png"))) && ok;

  form.CloseWithoutAsking = true;
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
