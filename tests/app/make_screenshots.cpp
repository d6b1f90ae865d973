// Pictures of the window for the documentation, taken the way a user gets there:
//   make_screenshots <project.telo> <folder>
// writes property_editor.png (edit mode, one instrument clicked, its page open) and
// background_page.png (the sheet background's page).
#include <QApplication>
#include <QDir>
#include <QTest>

#include <cstdio>

#include "uEditMode.h"
#include "uFileHandling.h"
#include "uInit.h"
#include "uMain.h"
#include "uMXControls.h"
#include "uRibbonButton.h"
#include "uSheetModel.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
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
  form.EditView->ButtonHintergrund->Click();
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("background_page.png"))) && ok;

  form.CloseWithoutAsking = true;
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
