// Writes examples/demo.telo through the program's own save, so the file is what the program
// itself would write:  make_demo_project <file>
#include <QApplication>
#include <QFileInfo>

#include <cstdio>

#include "DemoProject.h"
#include "uCalcEngine.h"
#include "uFileLoader.h"
#include "uInstrumentLayer.h"
#include "uMXPorts.h"
#include "uSheetModel.h"
#include "uTerminal.h"

int main(int argc, char* argv[]) {
  // Must come before QApplication, which picks its platform plugin when constructed; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: make_demo_project <file.telo>\n", stderr);
    return 2;
  }
  TTerminal terminal;
  Terminal = &terminal;
  TCalcEngine engine(terminal);
  InstallInstrumentLayer(terminal, engine);
  ResetSheets();
  TMXPort::DestroyAll();
  const QString file = QString::fromLocal8Bit(argv[1]);
  // The pictures go beside the project file; absolutePath also resolves a bare name like demo.telo
  // against the working folder.
  if (!WriteDemoPictures(QFileInfo(file).absolutePath().toStdString())) return 1;
  BuildDemoProject();
  TFileLoad::Instance().ProjectFile = argv[1];
  bool ok = true;
  TFileLoad::Instance().SaveProject(ok);
  TMXPort::DestroyAll();
  while (!SheetList.empty()) delete SheetList.back();
  // The global points at a local of main, so it is cleared before that object goes.
  Terminal = nullptr;
  return ok ? 0 : 1;
}
