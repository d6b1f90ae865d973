// Pictures of the window in other languages, at the design size 974 x 509:
//   make_language_screenshots <project.telo> <folder>
// writes english.png (run mode in English), chinese.png (edit mode in Chinese with an
// instrument's property page open) and settings.png (the settings dialog). Take them under
// xvfb-run with fonts-noto-cjk installed, so the Chinese texts have their real widths.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "EmbeddedModalForm.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uInit.h"
#include "uMain.h"
#include "uRunSheet.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The pictures show the program as installed fresh, not the settings of whoever takes them.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  if (argc != 3) {
    std::fputs("usage: make_language_screenshots <project.telo> <folder>\n", stderr);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  TMainForm form;
  FirstInit(form, {});
  form.resize(974, 509);
  form.show();
  QApplication::processEvents();
  if (!FileHandling->OpenFile(QString::fromLocal8Bit(argv[1]))) return 1;
  QTest::qWait(200);

  form.SetLanguage(QStringLiteral("en"));
  form.SetMode<TRunView>();
  QTest::qWait(200);
  bool ok = form.grab().save(out.filePath(QStringLiteral("english.png")));

  form.SetLanguage(QStringLiteral("zh"));
  form.SetMode<TEditView>();
  QTest::qWait(100);
  if (CurrSheet && CurrSheet->ElementList.size() > 1) {
    QTest::mouseClick(EditCompOf(CurrSheet->ElementList[1]), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(200);
  }
  ok = form.grab().save(out.filePath(QStringLiteral("chinese.png"))) && ok;

  form.SetLanguage(QStringLiteral("de"));
  form.SetMode<TRunView>();
  QTest::qWait(100);
  QTimer::singleShot(300, &form, [&] {
    ok = form.grab().save(out.filePath(QStringLiteral("settings.png"))) && ok;
    form.DialogManager->CloseButton->click();
  });
  form.ShowSettings();
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
