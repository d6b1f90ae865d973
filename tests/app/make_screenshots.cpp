// Pictures of the window for the documentation, taken the way a user gets there:
//   make_screenshots <project.telo> <folder>
// writes property_editor.png (edit mode, one instrument clicked, its page open) and
// background_page.png (the sheet background's page), and at the design size channel_list.png,
// console.png and terminal.png (fed with traffic like the demo device's).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QTest>

#include <cstdio>

#include "uChannelTable.h"
#include "uConsoleSheet.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uInit.h"
#include "uMXControls.h"
#include "uMain.h"
#include "uRibbonButton.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTermSheet.h"
#include "uTerminal.h"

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

  // The traffic views at the design size.
  form.resize(974, 509);
  QTest::qWait(100);
  form.EditView->ButtonKanalliste->Click();
  if (ChannelList && !ChannelList->InputSet.Rows.empty()) {
    ChannelList->InputSet.Rows[0]->MouseClick();
    if (ChannelList->InputSet.Rows.size() > 2) {
      QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
      QApplication::sendEvent(ChannelList->InputSet.Rows[2], &enter);
    }
  }
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("channel_list.png"))) && ok;

  form.SetMode(mdConsole);
  form.ConsoleView->CheckBoxActive->setChecked(true);
  for (int i = 1; i <= 14; ++i)
    form.ConsoleView->Put(
        QStringLiteral("SDemo-Gerät: Zyklus %1, Zähler %2\\n").arg(i).arg(i * 100).toStdString());
  form.ConsoleView->Put("SMessung l\xC3\xA4uft");
  form.ConsoleView->Drain();
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("console.png"))) && ok;

  form.SetMode(mdTerminal);
  form.TermView->CheckBoxActive->setChecked(true);
  TTermViewFeed& feed = Terminal->TermFeed;
  const std::string rx[] = {"#1F-12.5;",  "#2F40;", "#3F7;",
                            "#4SBereit;", "#22F5;", "#0SDemo-Ger\xC3\xA4t: Zyklus 1\\n;"};
  for (int round = 0; round < 3; ++round)
    for (const std::string& c : rx) {
      for (char ch : c) feed.RxChars.Put(ch);
      feed.RxChars.Put('\r');
      feed.RxChars.Put('\n');
      feed.RxCommands.Put("'" + c + "'", c[1] != '2' || c[2] != '2');
    }
  feed.TxCommands.Put("'#12F5;'");
  feed.TxCommands.Put("'#30SHallo;'");
  form.TermView->Refresh();
  QTest::qWait(100);
  ok = form.grab().save(out.filePath(QStringLiteral("terminal.png"))) && ok;

  form.CloseWithoutAsking = true;
  form.close();
  FinalFree();
  return ok ? 0 : 1;
}
