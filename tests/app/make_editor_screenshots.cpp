// Pictures of the editor's explanations for the documentation, at the design size 974 x 509:
//   make_editor_screenshots <folder>
// writes undo_none_<language>.png (the edit ribbon with nothing to undo or redo, in German,
// English and Chinese), formula_error.png (edit mode, a numeric display whose formula does
// not compile, its page saying why), undo_one.png (the same after a move by the arrow keys,
// which can be undone) and interface_five_ports.png (the interface sheet with five ports after
// a connection test, each saying how it went). Take them under xvfb-run with fonts-noto-cjk
// installed, so the Chinese texts have their real widths.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "FivePorts.h"
#include "uDialogs.h"
#include "uEditMode.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMXNumericDisp.h"
#include "uMain.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The pictures show the program as installed fresh, not the settings of whoever takes them.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 2) {
    std::fputs("usage: make_editor_screenshots <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  TMainForm form;
  FirstInit(form, {});
  form.resize(974, 509);
  form.show();
  QApplication::processEvents();

  form.SetMode<TEditView>();
  bool ok = true;
  for (const char* lang : {"en", "zh", "de"}) {
    form.SetLanguage(QString::fromLatin1(lang));
    QTest::qWait(100);
    ok = form.grab().save(
             out.filePath(QStringLiteral("undo_none_%1.png").arg(QLatin1String(lang)))) &&
         ok;
  }

  auto* disp = new TMXNumericDisp;
  disp->SetDenom("Temperatur");
  disp->SetPosX(40);
  disp->SetPosY(40);
  disp->SetSource("#1 * (2 +");
  QTest::qWait(100);
  QTest::mouseClick(EditCompOf(disp), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::qWait(200);
  ok = form.grab().save(out.filePath(QStringLiteral("formula_error.png"))) && ok;
  EditKeyDown(Qt::Key_Right, {});
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("undo_one.png"))) && ok;

  // Five ports: two that cannot open, three that can.
  AddFivePorts("/dev/ttyUSB7", "http://127.0.0.1:9/telorin");
  form.SetMode<TInterfaceView>();
  QTest::qWait(100);
  auto* sheet = dynamic_cast<TInterfaceSheet*>(form.FindView<TInterfaceView>()->Form());
  if (!sheet) return 1;
  sheet->TestConnections();
  QTest::qWait(200);
  ok = form.grab().save(out.filePath(QStringLiteral("interface_five_ports.png"))) && ok;

  // What the pictures built is not kept.
  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
