#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "DemoDeviceProcess.h"
#include "DemoProject.h"
#include "EmbeddedModalForm.h"
#include "IconButton.h"
#include "MainFormFixture.h"
#include "SocatPair.h"
#include "uCmdArgs.h"
#include "uComPort.h"
#include "uConsoleSheet.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMXNumericDisp.h"
#include "uMXPorts.h"
#include "uMXTrayIcon.h"
#include "uMain.h"
#include "uPortKinds.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSecretStore.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uSheetTabs.h"
#include "uTabBar.h"
#include "uTermSheet.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uURLPort.h"
#include "uView.h"

namespace {

// The whole window after FirstInit and SecondInit, without command-line arguments.
class MainFormTest : public MainFormFixture {
 protected:
  // An instrument on the current sheet; compiled by the next switch to a compiling mode.
  TMXNumericDisp* display(const char* source) {
    auto* d = new TMXNumericDisp(CurrSheet);
    d->SetSource(source);
    return d;
  }
  void feed(const char* cmd) {
    bool forwarded = false;
    Terminal->ParseCommand(cmd, nullptr, true, forwarded);
  }
  // Connecting with no port at all succeeds and touches no network.
  void connectWithoutPorts() {
    TMXPort::DestroyAll();
    form->Connect();
    ASSERT_TRUE(Terminal->Connected);
  }
  bool receives(int channel, TMXElement* e) {
    for (TMXElement* r : Terminal->Kanaele[channel].Receivers.Items)
      if (r == e) return true;
    return false;
  }
};

TEST_F(MainFormTest, StartsInEditModeDisconnectedWithOneSheetAndOneSerialPort) {
  EXPECT_EQ(form->ActiveView(), form->FindView<TEditView>());
  EXPECT_EQ(form->MenueBar->currentWidget(), form->FindView<TEditView>()->RibbonPage());
  EXPECT_TRUE(InEditMode);
  EXPECT_TRUE(form->Sheets->Tabs->Editable);
  EXPECT_FALSE(Terminal->Connected);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Getrennt"));
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_EQ(TMXPort::Ports().size(), 1u);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Telorin"));
  EXPECT_TRUE(form->FindView<TRunView>()->CheckBoxCompileState->isChecked());
}

// While a project is written or read, the progress display covers the whole window: the
// ribbon cannot be clicked mid-save.
TEST_F(MainFormTest, ProgressOfASaveCoversTheWindow) {
  ILoadSaveProgress& ui = TFileLoad::Instance().ProgressUi();
  ui.Open(true);
  ASSERT_TRUE(form->DialogManager->isVisible());
  for (QWidget* target :
       {static_cast<QWidget*>(form->ModeTabs), static_cast<QWidget*>(form->IconButtonSave)}) {
    QWidget* hit = form->childAt(target->mapTo(form, QPoint(3, 3)));
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == form->DialogManager || form->DialogManager->isAncestorOf(hit))
        << hit->metaObject()->className();
  }
  ui.Finish();
  EXPECT_FALSE(form->DialogManager->isVisible());

  // A real save opens and closes it again.
  struct ShowCounter : QObject {
    int shown = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      shown += e->type() == QEvent::Show;
      return false;
    }
  } counter;
  form->DialogManager->installEventFilter(&counter);
  TFileLoad::Instance().ProjectFile = m_dir.filePath(QStringLiteral("p.telo")).toStdString();
  bool ok = false;
  TFileLoad::Instance().SaveProject(ok);
  form->DialogManager->removeEventFilter(&counter);
  EXPECT_TRUE(ok);
  EXPECT_EQ(counter.shown, 1) << "the save did not show its progress";
  EXPECT_FALSE(form->DialogManager->isVisible());
}

// At the design size every caption of every ribbon page lies inside the window and has room
// for its text.
TEST_F(MainFormTest, RibbonPagesFitTheDesignWidth) {
  form->resize(974, 509);
  for (const auto& v : form->SheetSelect->Views) {
    QWidget* page = v->RibbonPage();
    const int width = form->MenueBar->width();
    ASSERT_EQ(width, 974);
    for (QWidget* w : page->findChildren<QWidget*>()) {
      QString text;
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      if (auto* c = qobject_cast<QCheckBox*>(w)) text = c->text();
      if (text.isEmpty()) continue;
      const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
      EXPECT_LE(r.right(), width) << text.toStdString();
      const int needed = qobject_cast<QCheckBox*>(w) ? w->sizeHint().width()
                                                     : w->fontMetrics().horizontalAdvance(text);
      EXPECT_LE(needed, w->width()) << text.toStdString();
    }
  }
}

// The interface page's ribbon holds an add button for every kind of port and its whole help
// text at the design width, in each language.
TEST_F(MainFormTest, InterfaceRibbonHoldsEveryAddButtonAndTheWholeHelp) {
  form->resize(974, 509);
  auto* view = form->FindView<TInterfaceView>();
  QWidget* page = view->RibbonPage();
  for (const char* lang : {"de", "en", "zh"}) {
    SCOPED_TRACE(lang);
    form->SetLanguage(QString::fromLatin1(lang));
    QApplication::processEvents();
    for (const TPortKindView* kind : PortKinds()) {
      TRibbonButton* b = view->AddButton(kind->Kind);
      ASSERT_NE(b, nullptr);
      const QRect r(b->mapTo(page, QPoint(0, 0)), b->size());
      EXPECT_LE(r.right(), 974) << kind->AddIcon;
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->Caption()), b->width()) << kind->AddIcon;
    }
    const auto helps = page->findChildren<ribbon::THelpText*>();
    ASSERT_EQ(helps.size(), 1);
    ribbon::THelpText* help = helps.front();
    help->document()->setTextWidth(help->viewport()->width());
    EXPECT_LE(help->document()->size().height(), help->viewport()->height())
        << help->toPlainText().toStdString();
    EXPECT_LE(help->mapTo(page, QPoint(help->width(), 0)).x(), 974);
  }
  form->SetLanguage(QStringLiteral("de"));
}

TEST_F(MainFormTest, ModeSwitchCompilesBeforeRunTerminalAndConsoleAndEditDisconnects) {
  TMXNumericDisp* d = display("#3 * 2");
  EXPECT_FALSE(d->InputValid);

  for (TView* mode :
       std::initializer_list<TView*>{form->FindView<TTermView>(), form->FindView<TConsoleView>(),
                                     form->FindView<TRunView>()}) {
    form->SetMode<TEditView>();
    d->InputValid = false;
    form->SetMode(mode);
    const std::string caption = mode->Caption().toStdString();
    EXPECT_TRUE(d->InputValid) << "mode " << caption;
    EXPECT_TRUE(receives(3, d)) << "mode " << caption;
    EXPECT_EQ(form->MenueBar->currentWidget(), mode->RibbonPage()) << caption;
    EXPECT_FALSE(Terminal->Connected) << "no mode but edit touches the connection";
  }
  EXPECT_FALSE(InEditMode);
  EXPECT_FALSE(form->Sheets->Tabs->Editable);
  EXPECT_TRUE(form->RunSheet->isVisible());

  connectWithoutPorts();
  form->SetMode<TRunView>();  // the active tab: nothing runs
  form->SetMode<TTermView>();
  EXPECT_TRUE(Terminal->Connected);
  EXPECT_TRUE(form->FindView<TTermView>()->Form()->isVisible());
  EXPECT_FALSE(form->RunSheet->isVisible());
  // No compiling while connected: a changed source stays uncompiled.
  d->SetSource("#4");
  form->SetMode<TConsoleView>();
  EXPECT_TRUE(receives(3, d));
  EXPECT_FALSE(receives(4, d));

  form->SetMode<TEditView>();
  EXPECT_FALSE(Terminal->Connected);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Getrennt"));
  EXPECT_TRUE(InEditMode);
  EXPECT_TRUE(form->Sheets->Tabs->Editable);
  EXPECT_TRUE(form->RunSheet->isVisible());
  EXPECT_FALSE(form->FindView<TConsoleView>()->Form()->isVisible());

  form->SetMode<TInterfaceView>();
  EXPECT_TRUE(form->FindView<TInterfaceView>()->Form()->isVisible());
  EXPECT_FALSE(form->RunSheet->isVisible());
}

TEST_F(MainFormTest, ManualInputStoresAndFlashes) {
  TMXNumericDisp* d = display("#3 * 2");
  form->SetMode<TRunView>();
  struct Case {
    const char* text;
    double channelValue;
    double instrumentValue;
    QColor flash;
  } cases[] = {
      {"x/#3F5;", 5, 0, QColor(255, 0, 0)},  // silent: stored, nobody told, not forwarded
      {"#3F7;", 7, 14, QColor(0, 255, 0)},
      {"kein Befehl", 7, 14, QColor(255, 0, 0)},
  };
  for (const Case& c : cases) {
    form->FindView<TRunView>()->EditIn->setText(QString::fromUtf8(c.text));
    QTest::keyClick(form->FindView<TRunView>()->EditIn, Qt::Key_Return);
    EXPECT_EQ(Terminal->Kanaele[3].Value, c.channelValue) << c.text;
    EXPECT_EQ(d->GetValue(), c.instrumentValue) << c.text;
    EXPECT_EQ(form->FindView<TRunView>()->FlashColor(form->FindView<TRunView>()->FlashIn), c.flash)
        << c.text;
  }
  // Not connected: the display shows the value at once.
  EXPECT_EQ(d->ValueLabel->text(), QStringLiteral("14"));

  // Sending while disconnected flashes yellow.
  form->FindView<TRunView>()->ButtonOut->Click();
  EXPECT_EQ(form->FindView<TRunView>()->FlashColor(form->FindView<TRunView>()->FlashOut),
            QColor(255, 255, 0));
}

TEST_F(MainFormTest, ValuesResetClearsChannelsInstrumentsMemoryAndNotices) {
  TMXNumericDisp* avg = display("floatavg(#1; 10)");
  TMXNumericDisp* plain = display("#3");
  form->SetMode<TRunView>();
  connectWithoutPorts();
  feed("#1F4;");
  feed("#3F9;");
  ASSERT_EQ(plain->GetValue(), 9);
  NotifyFlags.ReceiveLoss = true;
  NotifyFlags.ConnLost = true;
  Terminal->SlowTick();
  ASSERT_TRUE(form->FindView<TRunView>()->LabelReceiveLoss->isEnabled());
  ASSERT_TRUE(form->FindView<TRunView>()->LabelConnLost->isEnabled());

  form->FindView<TRunView>()->ButtonValReset->Click();
  EXPECT_TRUE(Terminal->Connected);
  EXPECT_EQ(Terminal->Kanaele[1].Value, 0);
  EXPECT_EQ(Terminal->Kanaele[3].Value, 0);
  EXPECT_EQ(plain->GetValue(), 0);
  EXPECT_EQ(avg->GetValue(), 0);
  EXPECT_FALSE(form->FindView<TRunView>()->LabelReceiveLoss->isEnabled());
  EXPECT_FALSE(form->FindView<TRunView>()->LabelConnLost->isEnabled());
  EXPECT_FALSE(form->FindView<TRunView>()->LabelSendLoss->isEnabled());
  // The window starts empty again: the 4 before the reset no longer counts (1.4 otherwise).
  feed("#1F10;");
  EXPECT_DOUBLE_EQ(avg->GetValue(), 1.0);
}

TEST_F(MainFormTest, EachViewIsLeftOnlyByItsOwnStopButton) {
  form->FullWindowOn();
  EXPECT_EQ(form->ViewState, TMainForm::vsFullWindow);
  EXPECT_FALSE(form->Menue->isVisible());
  EXPECT_TRUE(form->FullWindowMenu->isVisible());
  EXPECT_EQ(form->Panel1->geometry().top(), 0);
  EXPECT_EQ(form->Alive->parentWidget(), form->FullWindowMenu);
  form->FullScreenOn();
  form->FullScreenOff();
  EXPECT_EQ(form->ViewState, TMainForm::vsFullWindow);
  form->FullWindowOff();
  EXPECT_EQ(form->ViewState, TMainForm::vsNormal);
  EXPECT_TRUE(form->Menue->isVisible());
  EXPECT_FALSE(form->FullWindowMenu->isVisible());
  EXPECT_EQ(form->Panel1->geometry().top(), 120);
  EXPECT_EQ(form->Alive->parentWidget(), form->Menue);

  const QRect before = form->geometry();
  form->FullScreenOn();
  EXPECT_EQ(form->ViewState, TMainForm::vsFullScreen);
  EXPECT_TRUE(form->FullScreenMenu->isVisible());
  form->FullWindowOn();
  EXPECT_EQ(form->ViewState, TMainForm::vsFullScreen);
  form->FullScreenOff();
  EXPECT_EQ(form->ViewState, TMainForm::vsNormal);
  EXPECT_EQ(form->geometry().size(), before.size());
}

TEST_F(MainFormTest, DialogsAndNewPortsAreRefusedWhileConnected) {
  // A dialog that opens is seen and closed by a timer inside its wait.
  auto opens = [this](const std::function<void()>& show) {
    bool opened = false;
    QTimer::singleShot(0, form, [this, &opened] {
      opened = form->DialogManager->isVisible();
      form->DialogManager->CancelWait();
    });
    show();
    QCoreApplication::processEvents();
    return opened;
  };
  connectWithoutPorts();
  EXPECT_FALSE(opens([this] { form->ShowAbout(); }));
  EXPECT_FALSE(opens([this] { form->ShowSettings(); }));
  for (TPortKind kind : {TPortKind::Serial, TPortKind::Udp, TPortKind::Url})
    form->FindView<TInterfaceView>()->AddPort(kind);
  EXPECT_TRUE(TMXPort::Ports().empty());
  form->Disconnect();
  form->FindView<TInterfaceView>()->AddPort(TPortKind::Udp);
  EXPECT_EQ(TMXPort::Ports().size(), 1u);
  EXPECT_TRUE(opens([this] { form->ShowAbout(); }));
}

// The command line against a saved demo project with a UDP port on a free local port.
class CommandLineTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    TMXPort::DestroyAll();
    BuildDemoProject(0, 9);  // local port chosen by the system; the discard port as device
    project = m_dir.filePath(QStringLiteral("anlage.telo"));
    TFileLoad::Instance().ProjectFile = project.toStdString();
    bool ok = true;
    TFileLoad::Instance().SaveProject(ok);
    ASSERT_TRUE(ok);
    form->NewProject();
    ASSERT_EQ(SheetList.size(), 1u);
    ASSERT_TRUE(TMXPort::Ports().empty()) << "a new project has no ports";
    // "Neu" hid the sheet while it cleared the project; the new one is on view.
    ASSERT_TRUE(CurrSheet->Surface()->isVisible());
    QDir::setCurrent(m_dir.path());
  }
  void run(const QStringList& args) {
    ApplyCmdArgs(*form, ParseCmdArgs(args, QDir::currentPath()));
  }
  QString project;
};

TEST_F(CommandLineTest, ProjectAndConnectLoadRunAndConnect) {
  run({QStringLiteral("anlage.telo"), QStringLiteral("-connect")});
  EXPECT_EQ(SheetList.size(), 4u);
  EXPECT_EQ(CurrSheet, SheetList[0]);
  EXPECT_EQ(form->Sheets->Tabs->GetTabCaption(1), QStringLiteral("Echo"));
  EXPECT_EQ(form->Sheets->Tabs->GetTabCaption(3), QStringLiteral("Diagramme"));
  EXPECT_EQ(form->ActiveView(), form->FindView<TRunView>());
  EXPECT_TRUE(Terminal->Connected);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Verbunden"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("anlage - Telorin"));
  EXPECT_TRUE(messages.isEmpty());
  // Exactly the ports of the file, however often it is opened.
  ASSERT_EQ(TMXPort::Ports().size(), 1u);
  EXPECT_NE(dynamic_cast<TUDPPort*>(TMXPort::Ports()[0]), nullptr);
  form->Disconnect();
  ASSERT_TRUE(FileHandling->OpenFile(project));
  EXPECT_EQ(TMXPort::Ports().size(), 1u);
}

TEST_F(CommandLineTest, OptionFirstLoadsNothingAndDoesNotConnect) {
  run({QStringLiteral("-connect"), QStringLiteral("anlage.telo")});
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_FALSE(Terminal->Connected);
  EXPECT_EQ(form->ActiveView(), form->FindView<TEditView>());
}

TEST_F(CommandLineTest, MissingProjectShowsTheMessageAndStaysInEditMode) {
  run({QStringLiteral("fehlt.telo")});
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Fehler beim Öffnen der Datei \"")));
  EXPECT_TRUE(messages[0].endsWith(QStringLiteral("fehlt.telo\"")));
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_EQ(form->ActiveView(), form->FindView<TEditView>());
  // The name is kept and shown, so "Speichern" creates the project the user named.
  EXPECT_TRUE(QString::fromStdString(TFileLoad::Instance().ProjectFile)
                  .endsWith(QStringLiteral("fehlt.telo")));
  EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("fehlt")));
}

TEST_F(CommandLineTest, CapitalExtensionIsNoProjectButRunModeStillApplies) {
  run({QStringLiteral("ANLAGE.TELO"), QStringLiteral("-RUNMODE"), QStringLiteral("-fullwindow"),
       QStringLiteral("-lang=en")});
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_EQ(form->ActiveView(), form->FindView<TRunView>());
  EXPECT_FALSE(Terminal->Connected);
  EXPECT_EQ(form->ViewState, TMainForm::vsFullWindow);
  EXPECT_EQ(form->Language(), QStringLiteral("en"));
}

// The demo device floods 50 000 commands per second at the window's UDP port; the main thread
// still repaints the instruments and a click on a ribbon button still gets through.
TEST_F(MainFormTest, UnderAFloodRepaintsAndClicksStillWork) {
  // The device sends from its listen port, which the window's port takes as its peer; it
  // sends to the port the window's first command comes from.
  DemoDeviceProcess device;
  ASSERT_TRUE(device.Start({"--listen-port", "0", "--send-port", "0", "--flood", "50000"}))
      << device.Output;
  TMXPort::DestroyAll();
  BuildDemoProject(0, device.Port());
  form->SetMode<TRunView>();
  form->Connect();
  ASSERT_TRUE(Terminal->Connected);
  auto* port = static_cast<TUDPPort*>(TMXPort::Ports().front());
  ASSERT_GT(port->BoundPort(), 0);

  auto* counter = static_cast<TMXNumericDisp*>(SheetList[0]->ElementList[2]);
  const auto shown = [counter] { return counter->ValueLabel->text().toLong(); };
  QDeadlineTimer deadline(60000);
  while (shown() < 5 && !deadline.hasExpired()) {
    bool ok = false;
    Terminal->Send(12, "#12F1;", ok);
    QTest::qWait(50);
  }
  EXPECT_GE(shown(), 5) << "the counter did not move on screen";

  const long before = shown();
  while (shown() <= before && !deadline.hasExpired()) QTest::qWait(50);
  EXPECT_GT(shown(), before);
  form->FindView<TRunView>()->EditIn->setText(QStringLiteral("#3F-1;"));
  QTest::mouseClick(form->FindView<TRunView>()->ButtonIn, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(form->FindView<TRunView>()->FlashColor(form->FindView<TRunView>()->FlashIn),
            QColor(0, 255, 0))
      << "the click was lost";

  device.Stop();
  form->Disconnect();
  EXPECT_FALSE(port->Connected);
}

// What a user does with the real window: add a display from the menu, click it, type its input
// into the property page, move it with the keyboard, save, start over, open the file again and
// see the display work in run mode.
TEST_F(MainFormTest, BuildSaveReopenAndRunAPanel) {
  QAction* add = nullptr;
  for (QMenu* m : form->FindView<TEditView>()->InstrumentMenus)
    for (QAction* a : m->actions())
      if (a->text() == QStringLiteral("Numerische Anzeige")) add = a;
  ASSERT_NE(add, nullptr);
  add->trigger();
  ASSERT_EQ(CurrSheet->ElementList.size(), 1u);
  auto* d = dynamic_cast<TMXNumericDisp*>(CurrSheet->ElementList[0]);
  ASSERT_NE(d, nullptr);

  TEditComp* handle = EditCompOf(d);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(handle->isVisible());
  EXPECT_EQ(handle->geometry(), d->geometry());
  // Through the window, as a real click: whatever lies on top at that point receives it.
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, d->mapTo(form, QPoint(5, 5)));
  ASSERT_TRUE(form->PanelProperties->isVisible());
  TEEEEingangUAuswahl* inputRow = nullptr;
  for (TEEEintrag* row : CurrentListing()->Entries)
    if (auto* r = dynamic_cast<TEEEEingangUAuswahl*>(row)) inputRow = r;
  ASSERT_NE(inputRow, nullptr);
  inputRow->Edit->setFocus();
  inputRow->Edit->selectAll();
  QTest::keyClicks(inputRow->Edit, QStringLiteral("#5*2"));
  // No Enter: saving must still take what was typed.

  const QString file = m_dir.filePath(QStringLiteral("panel.telo"));
  int questions = 0;
  Dialogs().AskSave = [&questions](const QString&) {
    ++questions;
    return TDialogs::TSaveAnswer::Cancel;
  };
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, file);
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Open, file);
  QTest::mouseClick(form->IconButtonSave, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(d->Source, "#5*2");
  EXPECT_FALSE(form->PanelProperties->isVisible());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("panel - Telorin"));

  // Moving it by keyboard is a change the window asks about.
  form->RunSheet->setFocus();
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(form->RunSheet, Qt::Key_Right);
  QTest::keyClick(form->RunSheet, Qt::Key_Down);
  EXPECT_EQ(d->pos(), QPoint(10, 10));
  EXPECT_EQ(handle->geometry(), d->geometry());
  form->NewProject();
  EXPECT_EQ(questions, 1);
  ASSERT_EQ(CurrSheet->ElementList.size(), 1u) << "cancelled: the project stays";
  TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Save);
  form->NewProject();
  EXPECT_TRUE(CurrSheet->ElementList.empty());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Telorin"));

  form->OpenProject();
  ASSERT_EQ(CurrSheet->ElementList.size(), 1u);
  d = dynamic_cast<TMXNumericDisp*>(CurrSheet->ElementList[0]);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pos(), QPoint(10, 10));
  EXPECT_FALSE(FileHandling->IsModified());

  form->SetMode<TRunView>();
  form->FindView<TRunView>()->EditIn->setText(QStringLiteral("#5F3;"));
  QTest::keyClick(form->FindView<TRunView>()->EditIn, Qt::Key_Return);
  EXPECT_EQ(d->GetValue(), 6);
  EXPECT_TRUE(d->ValueLabel->text().startsWith(QStringLiteral("6")))
      << d->ValueLabel->text().toStdString();
}

// A sheet picture chosen through the background page travels with the project: the file
// names it relative to the project folder, and a copy of both in another folder shows it.
TEST_F(MainFormTest, MovedProjectFindsItsSheetPicture) {
  QDir root(m_dir.path());
  ASSERT_TRUE(root.mkpath(QStringLiteral("a")) && root.mkpath(QStringLiteral("b")));
  const QString picture = root.filePath(QStringLiteral("a/bild.png"));
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture));

  // Chosen while the project has no folder yet, then saved next to the picture.
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Open, picture);
  form->FindView<TEditView>()->ButtonHintergrund->Click();
  TEEEBildDatei* row = nullptr;
  for (TEEEintrag* r : CurrentListing()->Entries)
    if (auto* b = dynamic_cast<TEEEBildDatei*>(r)) row = b;
  ASSERT_NE(row, nullptr);
  row->Arrow->Click();
  EXPECT_FALSE(CurrSheet->Bckgnd.Picture.isNull());
  const QString a = root.filePath(QStringLiteral("a/anlage.telo"));
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, a);
  form->SaveProject();

  QFile project(a);
  ASSERT_TRUE(project.open(QIODevice::ReadOnly));
  EXPECT_TRUE(project.readAll().contains("picFile \"bild.png\""));
  project.close();

  // "Speichern unter..." into another folder: the picture stays where it is and the new
  // project still names it.
  ASSERT_TRUE(root.mkpath(QStringLiteral("c")));
  const QString c = root.filePath(QStringLiteral("c/kopie.telo"));
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, c);
  form->SaveProjectAs();
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Open, c);
  form->OpenProject();
  EXPECT_EQ(QString::fromStdString(CurrSheet->Bckgnd.PicFile), picture);
  EXPECT_EQ(CurrSheet->Bckgnd.Picture.size(), QSize(16, 8));
  const QString b = root.filePath(QStringLiteral("b/anlage.telo"));
  ASSERT_TRUE(QFile::copy(a, b));
  ASSERT_TRUE(QFile::copy(picture, root.filePath(QStringLiteral("b/bild.png"))));
  ASSERT_TRUE(QDir(root.filePath(QStringLiteral("a"))).removeRecursively());

  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Open, b);
  form->OpenProject();
  EXPECT_EQ(CurrSheet->Bckgnd.PicFile, "bild.png");
  EXPECT_EQ(CurrSheet->Bckgnd.Picture.size(), QSize(16, 8));
}

// Polls with the event loop running until `ready` holds; generous for loaded machines.
template <class F>
bool eventually(F ready, int ms = 20000) {
  QDeadlineTimer deadline(ms);
  while (!ready()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(20);
  }
  return true;
}

QByteArray fileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(MainFormTest, RemovedPortLeavesTheSavedProject) {
  TMXPort::DestroyAll();
  form->SetMode<TInterfaceView>();
  form->FindView<TInterfaceView>()->AddButton(TPortKind::Udp)->Click();
  form->FindView<TInterfaceView>()->AddButton(TPortKind::Url)->Click();
  ASSERT_EQ(TMXPort::Ports().size(), 2u);
  TInterfaceSheet* sheet = form->FindView<TInterfaceView>()->Sheet();
  ASSERT_EQ(sheet->PortBoxList.size(), 2u);
  const QString file = m_dir.filePath(QStringLiteral("ports.telo"));
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, file);
  form->SaveProject();
  EXPECT_EQ(fileText(file).count("MXUDPPORT"), 1);
  EXPECT_EQ(fileText(file).count("MXURLPORT"), 1);

  QTest::mouseClick(sheet->PortBoxList[0], Qt::LeftButton, {}, QPoint(5, 5));
  form->FindView<TInterfaceView>()->BitBtnEntf->Click();
  ASSERT_EQ(TMXPort::Ports().size(), 1u);
  ASSERT_EQ(sheet->PortBoxList.size(), 1u);
  EXPECT_EQ(sheet->PortBoxList[0]->y(), 1);
  form->SaveProject();
  EXPECT_EQ(fileText(file).count("MXUDPPORT"), 0);
  EXPECT_EQ(fileText(file).count("MXURLPORT"), 1);
}

TEST_F(MainFormTest, StatusCountsTheEnabledPortsThatAreUp) {
  TMXPort::DestroyAll();
  TUDPPort* u = AddUdpPort();
  u->LocalIp = "127.0.0.1";
  u->LocalPort = "0";
  u->ClientIp = "127.0.0.1";
  TComPort* c = AddComPort();
  c->PortName = m_dir.filePath(QStringLiteral("no-board")).toStdString();
  form->Connect();
  ASSERT_TRUE(Terminal->Connected);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("1 von 2 verbunden"));
  auto* box = dynamic_cast<TPortBox*>(c->PortBox.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Mark(), TPortMark::Red);
  EXPECT_TRUE(box->HealthLabel->text().contains(QStringLiteral("nicht gefunden")));
  form->Disconnect();
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Getrennt"));
  c->SetDisabled(true);
  form->Connect();
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Verbunden"));
  form->Disconnect();
}

// Connecting with no port to open is no success: the status says so and leads to the page
// where ports are set up.
TEST_F(MainFormTest, ConnectingWithoutAnEnabledPortSaysNoPortIsSetUp) {
  struct Case {
    const char* what;
    bool disabledPort;
  };
  for (const Case c : {Case{"no port", false}, Case{"only a disabled one", true}}) {
    TMXPort::DestroyAll();
    if (c.disabledPort) AddComPort()->SetDisabled(true);
    form->SetMode<TRunView>();
    form->Connect();
    ASSERT_TRUE(Terminal->Connected) << c.what;
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Keine Schnittstelle eingerichtet"))
        << c.what;
    EXPECT_TRUE(form->StatusLabel->toolTip().contains(QStringLiteral("„Schnittstelle“"))) << c.what;
    Terminal->SlowTick();  // the status is refreshed on the tick: it stays
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Keine Schnittstelle eingerichtet"))
        << c.what;
    QTest::mouseClick(form->StatusLabel, Qt::LeftButton);
    EXPECT_EQ(form->ActiveView(), form->FindView<TInterfaceView>())
        << c.what;  // disconnects nothing
    form->Disconnect();
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Getrennt")) << c.what;
    EXPECT_TRUE(form->StatusLabel->toolTip().isEmpty()) << c.what;
    // A click on the plain status leads nowhere.
    form->SetMode<TRunView>();
    QTest::mouseClick(form->StatusLabel, Qt::LeftButton);
    EXPECT_EQ(form->ActiveView(), form->FindView<TRunView>()) << c.what;
  }
}

// A board on a pseudo-terminal: values in, a command out, the cable pulled and put back.
TEST_F(MainFormTest, SerialBoardValuesCommandsUnplugAndReplug) {
  if (!SocatPair::Available()) GTEST_SKIP() << "socat is not installed";
  SocatPair board;
  ASSERT_TRUE(board.Start(m_dir.path().toStdString()));
  TMXPort::DestroyAll();
  TComPort* c = AddComPort();
  c->PortName = board.Near;
  auto* box = dynamic_cast<TPortBox*>(c->PortBox.get());
  ASSERT_NE(box, nullptr);
  display("#3");
  form->SetMode<TRunView>();
  form->Connect();
  ASSERT_TRUE(Terminal->Connected);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Verbunden"));

  board.Write("#3F42;");
  EXPECT_TRUE(eventually([] { return Terminal->Kanaele[3].Value == 42; }));
  form->FindView<TRunView>()->EditOut->setText(QStringLiteral("#25STest;"));
  QTest::keyClick(form->FindView<TRunView>()->EditOut, Qt::Key_Return);
  EXPECT_EQ(board.Read(9), "#25STest;");
  form->SetMode<TInterfaceView>();
  EXPECT_TRUE(eventually([box] {
    return box->HealthLabel->text().contains(QStringLiteral("Empfangen: 6 B, 1 Befehle")) &&
           box->HealthLabel->text().contains(QStringLiteral("Gesendet: 9 B, 1 Befehle"));
  })) << box->HealthLabel->text().toStdString();
  EXPECT_EQ(box->Mark(), TPortMark::Green);

  board.Stop();
  EXPECT_TRUE(eventually([&] {
    return box->Mark() == TPortMark::Red &&
           form->StatusLabel->text() == QStringLiteral("0 von 1 verbunden");
  })) << form->StatusLabel->text().toStdString();
  EXPECT_TRUE(box->HealthLabel->text().contains(QStringLiteral("unterbrochen")))
      << box->HealthLabel->text().toStdString();
  EXPECT_TRUE(form->FindView<TRunView>()->LabelConnLost->isEnabled());
  EXPECT_TRUE(Terminal->Connected) << "the run goes on while the port waits for its board";

  ASSERT_TRUE(board.Start(m_dir.path().toStdString()));
  EXPECT_TRUE(eventually([c] { return c->LinkUp(); }));
  board.Write("#3F43;");
  EXPECT_TRUE(eventually([] { return Terminal->Kanaele[3].Value == 43; }));
  EXPECT_TRUE(eventually([&] {
    return box->Mark() == TPortMark::Green &&
           form->StatusLabel->text() == QStringLiteral("Verbunden");
  }));
  EXPECT_EQ(c->Stats().Reconnects, 1u);
  EXPECT_TRUE(box->HealthLabel->text().contains(QStringLiteral("Neu verbunden: 1")));
  form->Disconnect();
}

// ---------------------------------------------------------------------------------------------
// The window options of the command line, applied at start: the window runs FirstInit with
// the arguments, is shown as main shows it, and the first idle moment applies them.

struct StartCase {
  const char* name;
  QStringList args;     // "@" stands for the project file
  const char* project;  // text of the project file, or null
  bool trayArea;        // the desktop has a notification area
  bool maximized, minimized, visible;
  TMainForm::TViewState view;
  const char* mode;  // the caption of the mode it starts in
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

const char* const TrayProject =
    "MXGENERAL\nversion \"V1.1\"\nMXSHEET\nname \"Tray\"\nMXTrayIcon\ntrayMode true\n";
const char* const PlainProject = "MXGENERAL\nversion \"V1.1\"\nMXSHEET\nname \"Plain\"\n";

class StartOptionsTest : public MainFormTest, public testing::WithParamInterface<StartCase> {
 protected:
  void SetUp() override {
    m_savedTray = TrayAvailable();
    TrayAvailable() = [tray = GetParam().trayArea] { return tray; };
    ASSERT_TRUE(m_files.isValid());
    m_project = m_files.filePath(QStringLiteral("start.telo"));
    if (const char* text = GetParam().project) {
      QFile f(m_project);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
    MainFormTest::SetUp();
  }
  void TearDown() override {
    MainFormTest::TearDown();
    TrayAvailable() = m_savedTray;
  }
  QStringList startArgs() const override {
    QStringList args = GetParam().args;
    args.replaceInStrings(QStringLiteral("@"), m_project);
    return args;
  }

  QTemporaryDir m_files;
  QString m_project;
  std::function<bool()> m_savedTray;
};

TEST_P(StartOptionsTest, TheWindowStartsAsAsked) {
  const StartCase& c = GetParam();
  EXPECT_EQ(form->isMaximized(), c.maximized);
  EXPECT_EQ(form->isMinimized(), c.minimized);
  EXPECT_EQ(form->isVisible(), c.visible);
  EXPECT_EQ(form->ViewState, c.view);
  EXPECT_EQ(form->ActiveView()->Caption().toStdString(), c.mode);
  if (c.view == TMainForm::vsFullScreen) {
    EXPECT_EQ(form->geometry(), form->screen()->geometry());
    EXPECT_TRUE(form->FullScreenMenu->isVisible());
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, StartOptionsTest,
    testing::Values(StartCase{"Maximized",
                              {QStringLiteral("-windowmaximized")},
                              nullptr,
                              true,
                              true,
                              false,
                              true,
                              TMainForm::vsNormal,
                              "Bearbeiten"},
                    StartCase{"Minimized",
                              {QStringLiteral("-windowminimized")},
                              nullptr,
                              true,
                              false,
                              true,
                              true,
                              TMainForm::vsNormal,
                              "Bearbeiten"},
                    StartCase{"FullScreen",
                              {QStringLiteral("-fullscreen")},
                              nullptr,
                              true,
                              false,
                              false,
                              true,
                              TMainForm::vsFullScreen,
                              "Bearbeiten"},
                    // With a project, minimised means run mode; in tray mode only the icon is left.
                    StartCase{"MinimizedWithAProject",
                              {QStringLiteral("@"), QStringLiteral("-windowminimized")},
                              PlainProject,
                              true,
                              false,
                              true,
                              true,
                              TMainForm::vsNormal,
                              "Ausführen"},
                    StartCase{"MinimizedInTrayMode",
                              {QStringLiteral("@"), QStringLiteral("-windowminimized")},
                              TrayProject,
                              true,
                              false,
                              true,
                              false,
                              TMainForm::vsNormal,
                              "Ausführen"},
                    StartCase{"MinimizedInTrayModeWithoutANotificationArea",
                              {QStringLiteral("@"), QStringLiteral("-windowminimized")},
                              TrayProject,
                              false,
                              false,
                              true,
                              true,
                              TMainForm::vsNormal,
                              "Ausführen"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Tray mode through the hooks the window installs at start-up

class TrayModeTest : public MainFormTest {
 protected:
  void SetUp() override {
    m_savedTray = TrayAvailable();
    MainFormTest::SetUp();
  }
  void TearDown() override {
    MainFormTest::TearDown();
    TrayAvailable() = m_savedTray;
  }
  std::function<bool()> m_savedTray;
};

TEST_F(TrayModeTest, LosingTheFocusHidesTheWindowAndTheIconBringsItBack) {
  TrayAvailable() = [] { return true; };
  auto* icon = new TMXTrayIcon(CurrSheet);
  icon->SetTrayMode(true);
  ASSERT_TRUE(form->TrayMode) << "the window was not told";

  // The program loses the focus. The offscreen platform keeps no application state, so the
  // test gives the signal a desktop would; what the program does with it is its own.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(form->isVisible()) << "the window stayed when the program lost the focus";

  // A click on the icon brings it back, in front.
  Q_EMIT icon->TrayIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(QTest::qWaitForWindowActive(form, 10000));

  // No full screen in tray mode: it could not be left through the icon.
  form->FullScreenOn();
  EXPECT_EQ(form->ViewState, TMainForm::vsNormal);

  // Without tray mode the window stays when the focus goes.
  icon->SetTrayMode(false);
  EXPECT_FALSE(form->TrayMode);
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(TrayModeTest, WithoutANotificationAreaTheWindowIsMinimisedAndTheMenuCloses) {
  TrayAvailable() = [] { return false; };
  auto* icon = new TMXTrayIcon(CurrSheet);
  icon->SetTrayMode(true);
  ASSERT_TRUE(form->TrayMode);
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(form->isMinimized());
  EXPECT_TRUE(form->isVisible()) << "hidden with no icon to bring it back";
  Q_EMIT icon->TrayIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(form->isMinimized());

  // The icon's menu "Schließen" closes the window.
  ASSERT_EQ(icon->TrayMenu->actions().size(), 1);
  EXPECT_EQ(icon->TrayMenu->actions()[0]->text(), QStringLiteral("Schließen"));
  icon->TrayMenu->actions()[0]->trigger();
  EXPECT_FALSE(form->isVisible());
  // Deleting the icon gives tray mode up.
  delete icon;
  EXPECT_FALSE(form->TrayMode);
}

}  // namespace
