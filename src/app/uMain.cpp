#include "uMain.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "EmbeddedModalForm.h"
#include "IconButton.h"
#include "UCalculate.h"
#include "uAbout.h"
#include "uCalcEngine.h"
#include "uChannelTable.h"
#include "uComPort.h"
#include "uConsoleSheet.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uFormGlobalSettings.h"
#include "uGlobalSettings.h"
#include "uIcons.h"
#include "uInterfaceSheet.h"
#include "uLangUpdate.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uMXRegistry.h"
#include "uProjectSections.h"
#include "uPropertyEditor.h"
#include "uReplayPort.h"
#include "uRetranslate.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSettingLoader.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uSheetTabs.h"
#include "uTabBar.h"
#include "uTermSheet.h"
#include "uUDPPort.h"
#include "uURLPort.h"
#include "uView.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int RibbonHeight = 120;
constexpr int TopRowHeight = 29;
constexpr int PageHeight = ribbon::PageHeight;

using ribbon::Silver;

}  // namespace

TMainForm::TMainForm() {
  MainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  resize(974, 509);
  setMinimumSize(640, 360);
  ribbon::SetBackground(this, Silver);

  Menue = new QWidget(this);
  Menue->setObjectName(QStringLiteral("Menue"));
  ribbon::SetBackground(Menue, Silver);
  MenueBar = new QStackedWidget(Menue);
  MenueBar->setGeometry(0, TopRowHeight + 1, width(), PageHeight);
  ribbon::SetBackground(MenueBar, QColor(248, 248, 248));
  buildTopRow();

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  RunSheet = new TRunSheet(Panel1);
  RunSheet->OnSave = [this] { SaveProject(); };
  RunSheet->OnOpen = [this] { OpenProject(); };
  PanelProperties = new QWidget(this);
  PanelProperties->hide();
  PanelChannelArea = new QWidget(this);
  PanelChannelArea->hide();

  buildViewMenus();
  layoutWork();
}

TMainForm::~TMainForm() {
  if (MainForm == this) MainForm = nullptr;
  if (Terminal) Terminal->SetMainWindow(nullptr);
  // The views own no widgets (their forms and pages are children of the window), only
  // themselves; they go before the widgets they refer to.
  if (SheetSelect) SheetSelect->Views.clear();
  OwnedViews.clear();
}

// ---------------------------------------------------------------------------------------------
// Building the ribbon

void TMainForm::buildTopRow() {
  IconButtonNeu = ribbon::IconButton(Menue, tr("Neu"), QStringLiteral("new"), 4, 2);
  IconButtonOeffnen = ribbon::IconButton(Menue, tr("Öffnen"), QStringLiteral("open"), 32, 2);
  IconButtonSaveAs =
      ribbon::IconButton(Menue, tr("Speichern unter..."), QStringLiteral("save_as"), 60, 2);
  IconButtonSave = ribbon::IconButton(Menue, tr("Speichern"), QStringLiteral("save"), 88, 2);
  connect(IconButtonNeu, &TIconButton::OnClick, this, [this] { NewProject(); });
  connect(IconButtonOeffnen, &TIconButton::OnClick, this, [this] { OpenProject(); });
  connect(IconButtonSaveAs, &TIconButton::OnClick, this, [this] { SaveProjectAs(); });
  connect(IconButtonSave, &TIconButton::OnClick, this, [this] { SaveProject(); });

  ConnectStatus3 = new QWidget(Menue);
  ConnectStatus3->setObjectName(QStringLiteral("ConnectStatus3"));
  ConnectStatus3->resize(100, 22);
  ribbon::SetBackground(ConnectStatus3, Silver);
  StatusLabel = new QLabel(tr("Getrennt"), ConnectStatus3);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setAlignment(Qt::AlignCenter);
  StatusLabel->setGeometry(0, 0, 100, 22);
  StatusLabel->setFrameShape(QFrame::Box);
  StatusLabel->installEventFilter(this);
  Alive = new QWidget(Menue);
  Alive->setObjectName(QStringLiteral("Alive"));
  Alive->resize(4, 4);
  ribbon::SetBackground(Alive, Qt::white);
  Alive->hide();
  IconButtonExtras = ribbon::IconButton(Menue, tr("Extras"), QStringLiteral("extras"), 0, 2);

  ExtrasMenu = new QMenu(this);
  QMenu* lang = ExtrasMenu->addMenu(tr("Sprache"));
  // Each language in its own name, in every language; the one in force is checked.
  auto* group = new QActionGroup(lang);
  const std::pair<const char*, QString> languages[] = {{"de", QStringLiteral("Deutsch")},
                                                       {"en", QStringLiteral("English")},
                                                       {"zh", QStringLiteral("中文")}};
  for (const auto& [code, name] : languages) {
    const QString c = QString::fromLatin1(code);
    QAction* a = lang->addAction(name, this, [this, c] { ChooseLanguage(c); });
    a->setCheckable(true);
    a->setData(c);
    group->addAction(a);
    LanguageActions.push_back(a);
  }
  markLanguage();
  ExtrasMenu->addAction(tr("Einstellungen"), this, [this] { ShowSettings(); });
  ExtrasMenu->addAction(tr("Über Telorin"), this, [this] { ShowAbout(); });
  connect(IconButtonExtras, &TIconButton::OnClick, this, [this] {
    ExtrasMenu->popup(IconButtonExtras->mapToGlobal(QPoint(0, IconButtonExtras->height())));
  });
}

void TMainForm::buildViewMenus() {
  FullWindowMenu = new QWidget(this);
  FullWindowMenu->setObjectName(QStringLiteral("FullWindowMenu"));
  FullWindowMenu->resize(90, 29);
  ribbon::SetBackground(FullWindowMenu, Silver);
  ButtonFWConnect =
      ribbon::IconButton(FullWindowMenu, tr("Verbinden"), QStringLiteral("connect"), 28, 2);
  ButtonFWDisconnect =
      ribbon::IconButton(FullWindowMenu, tr("Trennen"), QStringLiteral("disconnect"), 56, 2);
  ButtonStopFullWindow =
      ribbon::IconButton(FullWindowMenu, tr("Zurück"), QStringLiteral("back"), 0, 2);
  ButtonStopFullWindow->move(0, 2);
  ButtonFWConnect->move(30, 2);
  ButtonFWDisconnect->move(60, 2);
  FullWindowMenu->hide();

  FullScreenMenu = new QWidget(this);
  FullScreenMenu->setObjectName(QStringLiteral("FullScreenMenu"));
  FullScreenMenu->resize(119, 29);
  ribbon::SetBackground(FullScreenMenu, Silver);
  ButtonStopFullScreen =
      ribbon::IconButton(FullScreenMenu, tr("Zurück"), QStringLiteral("back"), 0, 2);
  ButtonFSConnect =
      ribbon::IconButton(FullScreenMenu, tr("Verbinden"), QStringLiteral("connect"), 30, 2);
  ButtonFSDisconnect =
      ribbon::IconButton(FullScreenMenu, tr("Trennen"), QStringLiteral("disconnect"), 60, 2);
  ButtonFSClose = ribbon::IconButton(FullScreenMenu, tr("Beenden"), QStringLiteral("close"), 90, 2);
  FullScreenMenu->hide();

  connect(ButtonFWConnect, &TIconButton::OnClick, this, [this] { ConnectFromView(); });
  connect(ButtonFSConnect, &TIconButton::OnClick, this, [this] { ConnectFromView(); });
  connect(ButtonFWDisconnect, &TIconButton::OnClick, this, [this] { Disconnect(); });
  connect(ButtonFSDisconnect, &TIconButton::OnClick, this, [this] { Disconnect(); });
  connect(ButtonStopFullWindow, &TIconButton::OnClick, this, [this] { FullWindowOff(); });
  connect(ButtonStopFullScreen, &TIconButton::OnClick, this, [this] { FullScreenOff(); });
  connect(ButtonFSClose, &TIconButton::OnClick, this, [this] { close(); });
}

// ---------------------------------------------------------------------------------------------
// Layout

void TMainForm::layoutWork() {
  const int w = width();
  const bool ribbon = ViewState == vsNormal;
  Menue->setVisible(ribbon);
  Menue->setGeometry(0, 0, w, RibbonHeight);
  MenueBar->setGeometry(0, TopRowHeight + 1, w, PageHeight);
  if (ModeTabs) ModeTabs->setGeometry(120, 0, std::max(w - 255, 100), 30);
  IconButtonExtras->move(w - 30, 2);
  ConnectStatus3->move(w - 42 - ConnectStatus3->width(), 4);
  const int top = ribbon ? RibbonHeight : 0;
  Panel1->setGeometry(0, top, w, height() - top);
  RunSheet->setGeometry(0, 0, Panel1->width(), Panel1->height());
  if (SheetSelect)
    for (TView* v : SheetSelect->Views) v->Form()->setGeometry(RunSheet->geometry());
  // The property panel keeps the side the last page chose.
  const bool leftSide = PanelProperties->isVisible() && PanelProperties->x() == 0;
  PanelProperties->setGeometry(leftSide ? 0 : w - 400, top, 400, height() - top);
  PanelChannelArea->setGeometry(PanelProperties->geometry());
  FullWindowMenu->move(w - FullWindowMenu->width(), 0);
  FullScreenMenu->move(w - FullScreenMenu->width(), 0);
  FullWindowMenu->raise();
  FullScreenMenu->raise();
  placeAlive();
}

void TMainForm::placeAlive() {
  switch (ViewState) {
    case vsNormal:
      Alive->setParent(Menue);
      Alive->move(Menue->width() - 36, 6);
      break;
    case vsFullWindow:
      Alive->setParent(FullWindowMenu);
      Alive->move(22, 2);
      break;
    case vsFullScreen:
      Alive->setParent(FullScreenMenu);
      Alive->move(22, 2);
      break;
  }
  Alive->setVisible(Terminal && Terminal->Connected);
  Alive->raise();
}

void TMainForm::resizeEvent(QResizeEvent*) {
  layoutWork();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  // The status that says no port is set up leads to where ports are set up.
  if (watched == StatusLabel && e->type() == QEvent::MouseButtonRelease && StatusLeadsToPorts)
    SetMode(mdInterface);
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TMainForm::Connect() {
  if (Terminal) Terminal->Connect();
}

void TMainForm::Disconnect() {
  if (Terminal) Terminal->Disconnect();
}

void TMainForm::ConnectFromView() {
  SetMode(mdRun);
  Connect();
}

void TMainForm::SetMode(int mode) {
  if (ModeTabs) ModeTabs->SetActiveIndex(mode);
}

void TMainForm::FullWindowOn() {
  if (ViewState != vsNormal) return;
  ViewState = vsFullWindow;
  FullWindowMenu->show();
  layoutWork();
}

void TMainForm::FullWindowOff() {
  if (ViewState != vsFullWindow) return;
  ViewState = vsNormal;
  FullWindowMenu->hide();
  layoutWork();
}

void TMainForm::FullScreenOn() {
  if (ViewState != vsNormal || TrayMode) return;
  WasMaximized = isMaximized();
  NormalBounds = geometry();
  ViewState = vsFullScreen;
  setWindowFlag(Qt::FramelessWindowHint, true);
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) setGeometry(screen->geometry());
  show();
  FullScreenMenu->show();
  layoutWork();
}

void TMainForm::FullScreenOff() {
  if (ViewState != vsFullScreen) return;
  ViewState = vsNormal;
  setWindowFlag(Qt::FramelessWindowHint, false);
  if (WasMaximized) {
    showMaximized();
  } else {
    setGeometry(NormalBounds);
    show();
  }
  FullScreenMenu->hide();
  layoutWork();
}

void TMainForm::ShowAbout() {
  if ((Terminal && Terminal->Connected) || !AboutItem) return;
  AboutItem->ShowModal();
}

void TMainForm::ShowSettings() {
  if ((Terminal && Terminal->Connected) || !SettingsItem || !SettingsForm || !GlobalSettings)
    return;
  SettingsForm->Fill(*GlobalSettings);
  // The file is written at the end of the run, not here.
  if (SettingsItem->ShowModal()) SettingsForm->Apply(*GlobalSettings);
}

void TMainForm::SetLanguage(const QString& lang) {
  TLanguage::Instance().SetLanguage(lang.toStdString());
}

void TMainForm::ChooseLanguage(const QString& lang) {
  SetLanguage(lang);
  TSettingLoad::Instance().SaveSettings();
}

QString TMainForm::Language() const {
  return QString::fromStdString(TLanguage::Instance().LanguageCode);
}

void TMainForm::markLanguage() {
  // The built-in texts are German; a code without a catalogue marks nothing.
  QString code = Language();
  if (code == QStringLiteral("nn")) code = QStringLiteral("de");
  for (QAction* a : LanguageActions) a->setChecked(a->data().toString() == code);
}

void TMainForm::FillAboutText() {
  if (AboutText) AboutText->setText(AboutBoxText());
}

void TMainForm::RetranslateUi() {
  // What was built in the old language, except the user's own texts: instruments and sheet
  // names stay in the language they were given in.
  TRetranslator texts(TLanguage::Instance().PreviousCatalogue());
  texts.Run(this, [](const QObject* o) {
    return dynamic_cast<const TSheetSurface*>(o) || dynamic_cast<const TSheetTabs*>(o);
  });
  if (AboutItem) {
    AboutItem->Title = tr("Über Telorin");
    AboutItem->OKCaption = tr("OK");
  }
  if (SettingsItem) {
    SettingsItem->Title = tr("Globale Einstellungen");
    SettingsItem->OKCaption = tr("OK");
    SettingsItem->CloseCaption = tr("Abbrechen");
  }
  if (Sheets && Sheets->Tabs) Sheets->Tabs->TranslateTabMenu();
  BuildAllPages();
  for (const auto& v : OwnedViews) v->Retranslate();
  FillAboutText();
  UpdateCaption();
  markLanguage();
  ShowConnectState(Terminal && Terminal->Connected ? TConnectState::Connected
                                                   : TConnectState::Disconnected);
  for (TSheet* sheet : SheetList)
    for (TMXElement* e : sheet->ElementList) e->LangUpdate();
  if (SettingsForm) SettingsForm->LangUpdate();
  update();
}

// ---------------------------------------------------------------------------------------------
// Project files

void TMainForm::UpdateCaption() {
  setWindowTitle(TFileHandling::ApplicationTitle());
}

void TMainForm::NewProject() {
  if (FileHandling) FileHandling->New();
}

void TMainForm::OpenProject() {
  if (FileHandling) FileHandling->Open();
}

void TMainForm::SaveProject() {
  if (FileHandling) FileHandling->Save();
}

void TMainForm::SaveProjectAs() {
  if (FileHandling) FileHandling->SaveAs();
}

// ---------------------------------------------------------------------------------------------
// Status display

namespace {
// The replay port while a capture plays in place of the project's ports.
const TReplayPort* runningReplay() {
  for (const TMXPort* p : TMXPort::Ports())
    if (const auto* r = dynamic_cast<const TReplayPort*>(p); r && r->Connected) return r;
  return nullptr;
}
}  // namespace

void TMainForm::ShowConnectState(TConnectState state) {
  QColor c = Silver;
  QString text = tr("Getrennt");
  QString tip;
  if (state == TConnectState::Connecting) {
    c = QColor(255, 255, 0);
    text = tr("Verbinden...");
  } else if (state == TConnectState::Connected) {
    // Never "Verbunden" for ports that are not open.
    const int up = TMXPort::ConnectedCount();
    const int enabled = TMXPort::EnabledCount();
    const TReplayPort* replay = runningReplay();
    if (replay) {
      // The project's ports wait while a capture plays: the status speaks of the replay alone.
      c = replay->Finished() ? QColor(176, 196, 222) : QColor(135, 206, 250);
      text = replay->Finished() ? tr("Wiedergabe beendet") : tr("Wiedergabe läuft");
    } else if (enabled == 0) {
      c = QColor(255, 200, 0);
      text = tr("Keine Schnittstelle eingerichtet");
      tip =
          tr("Nichts wird gesendet oder empfangen. Schnittstellen werden im Modus "
             "„Schnittstelle“ hinzugefügt; ein Klick hier zeigt ihn.");
    } else {
      c = up < enabled ? QColor(255, 200, 0) : QColor(0, 255, 0);
      text = up < enabled ? tr("%1 von %2 verbunden").arg(up).arg(enabled) : tr("Verbunden");
    }
  }
  ribbon::SetBackground(StatusLabel, c);
  StatusLabel->setText(text);
  StatusLabel->setToolTip(tip);
  StatusLeadsToPorts = !tip.isEmpty();
  StatusLabel->setCursor(StatusLeadsToPorts ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // "n von m verbunden" is wider than the shape: it grows to the left.
  const int w = std::max(100, StatusLabel->fontMetrics().horizontalAdvance(text) + 12);
  if (w != ConnectStatus3->width()) {
    const int right = ConnectStatus3->x() + ConnectStatus3->width();
    ConnectStatus3->setGeometry(right - w, ConnectStatus3->y(), w, 22);
    StatusLabel->setGeometry(0, 0, w, 22);
    ConnectStatus3->raise();  // over the empty right end of the mode tab strip
  }
  Alive->setVisible(state == TConnectState::Connected);
  // Connecting blocks the main thread: the window shows what it says before that.
  if (state == TConnectState::Connecting) repaint();
}

void TMainForm::SetAliveColor(bool white) {
  ribbon::SetBackground(Alive, white ? Qt::white : Qt::black);
  // The slow tick: a port lost or back changes the count, the boxes show their link health.
  if (Terminal && Terminal->Connected) ShowConnectState(TConnectState::Connected);
  if (InterfaceView) InterfaceView->SlowTick();
}

void TMainForm::SetNotificationLit(TNotifyKind kind, bool lit) {
  if (!RunView) return;
  QLabel* l = kind == TNotifyKind::SendLoss      ? RunView->LabelSendLoss
              : kind == TNotifyKind::ReceiveLoss ? RunView->LabelReceiveLoss
                                                 : RunView->LabelConnLost;
  l->setEnabled(lit);
}

void TMainForm::ProcessPendingMessages() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::ShowInterfaceMode() {
  SetMode(mdInterface);
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void TMainForm::ShutDown() {
  if (ShutDownDone) return;
  ShutDownDone = true;
  Disconnect();
  if (DialogManager) DialogManager->CancelWait();
  // A file that cannot be written is logged; nobody is left to tell.
  if (GlobalSettings) TSettingLoad::Instance().SaveSettings();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (!ShutDownDone && !CloseWithoutAsking && FileHandling && !FileHandling->MaybeSave()) {
    e->ignore();
    return;
  }
  ShutDown();
  e->accept();
}

// ---------------------------------------------------------------------------------------------
// Debugging aid

void TMainForm::StartDebugDump(const QString& file) {
  DumpFile = file;
  ProbeTimer = new QTimer(this);
  ProbeTimer->setTimerType(Qt::PreciseTimer);
  ProbeTimer->setInterval(10);
  auto* clock = new QElapsedTimer;
  clock->start();
  connect(ProbeTimer, &QTimer::destroyed, [clock] { delete clock; });
  connect(ProbeTimer, &QTimer::timeout, this, [this, clock] {
    const qint64 now = clock->elapsed();
    if (ProbeLast > 0) ProbeMaxGap = std::max(ProbeMaxGap, now - ProbeLast);
    ProbeLast = now;
  });
  ProbeTimer->start();
  DumpTimer = new QTimer(this);
  DumpTimer->setInterval(1000);
  // Test aids: TELORIN_DEBUG_VIEW=terminal shows the active terminal view once connected;
  // TELORIN_DEBUG_SEND sends its command every second while connected.
  const bool showTerminal = qgetenv("TELORIN_DEBUG_VIEW") == "terminal";
  const std::string send = qgetenv("TELORIN_DEBUG_SEND").toStdString();
  connect(DumpTimer, &QTimer::timeout, this, [this, showTerminal, send] {
    if (Terminal && Terminal->Connected) {
      if (showTerminal && ModeTabs->ActiveIndex() != mdTerminal) {
        TermView->CheckBoxActive->setChecked(true);
        SetMode(mdTerminal);
      }
      bool ok = false;
      if (!send.empty()) Terminal->Send(1, send, ok);
    }
    runDebugCommands();
    writeDump();
  });
  DumpTimer->start();
}

// Test aid: "<dump>.cmd" holds lines, read once, then removed:
//   menu Extras-path   triggers that item of the Extras menu as a click would (texts as shown,
//                      parts split by "/");
//   click NAME         presses and releases the left mouse button on the widget NAME;
//   action NAME        triggers the menu item NAME (an instrument of the edit page's menus);
//   answer TEXT        clicks the button TEXT of the open dialog;
//   file PATH          chooses PATH in the open file dialog; "file" alone cancels it.
// Each runs from the event loop, so one that opens a dialog does not hold up the next.
void TMainForm::runDebugCommands() {
  QFile f(DumpFile + QStringLiteral(".cmd"));
  if (!f.open(QIODevice::ReadOnly)) return;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  f.close();
  f.remove();
  for (const QString& line : lines)
    if (!line.startsWith(QStringLiteral("menu ")) && !line.trimmed().isEmpty())
      QTimer::singleShot(0, this, [this, line] { runDebugCommand(line); });
  for (const QString& line : lines) {
    if (!line.startsWith(QStringLiteral("menu "))) continue;
    QMenu* menu = ExtrasMenu;
    QAction* found = nullptr;
    for (const QString& part : line.mid(5).trimmed().split(QLatin1Char('/'))) {
      found = nullptr;
      for (QAction* a : menu ? menu->actions() : QList<QAction*>())
        if (a->text() == part) found = a;
      if (!found) break;
      menu = found->menu();
    }
    if (found && !found->menu()) found->trigger();
  }
}

void TMainForm::runDebugCommand(const QString& line) {
  const qsizetype blank = line.indexOf(QLatin1Char(' '));
  const QString verb = blank < 0 ? line.trimmed() : line.left(blank);
  const QString arg = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
  QWidget* dialog = QApplication::activeModalWidget();
  if (verb == QStringLiteral("click")) {
    auto* w = findChild<QWidget*>(arg);
    if (!w) return;
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  } else if (verb == QStringLiteral("action")) {
    if (auto* a = findChild<QAction*>(arg)) a->trigger();
  } else if (verb == QStringLiteral("answer") && dialog) {
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
      if (b->text().remove(QLatin1Char('&')) == arg) {
        b->click();
        return;
      }
  } else if (verb == QStringLiteral("file")) {
    auto* chooser = qobject_cast<QFileDialog*>(dialog);
    if (!chooser) return;
    if (arg.isEmpty()) {
      chooser->reject();
    } else {
      // Typed into the name field as a user would (selectFile leaves a focused field alone),
      // then the dialog's own accept, which checks the name as its button does.
      const QFileInfo info(arg);
      chooser->setDirectory(info.absolutePath());
      if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(info.fileName());
      else
        chooser->selectFile(arg);
      static_cast<QDialog*>(chooser)->accept();
    }
  }
}

void TMainForm::writeDump() {
  QFile f(DumpFile + QStringLiteral(".tmp"));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  QString out;
  out += QStringLiteral("connected=%1\n").arg(Terminal && Terminal->Connected ? 1 : 0);
  out += QStringLiteral("mode=%1\n").arg(ModeTabs ? ModeTabs->ActiveIndex() : -1);
  out += QStringLiteral("status=%1\n").arg(StatusLabel->text());
  out += QStringLiteral("lang=%1\n").arg(Language());
  out += QStringLiteral("title=%1\n").arg(windowTitle());
  // An open dialog: its title and, for a message, its text with line breaks as "\n".
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    out += QStringLiteral("dialog=%1\n").arg(dialog->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
      out += QStringLiteral("dialog_text=%1\n")
                 .arg(box->text().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
  }
  if (ModeTabs) out += QStringLiteral("tabs=%1\n").arg(ModeTabs->Captions.join(QLatin1Char('|')));
  // Where the UDP ports listen, so a test can give port 0 and learn what the system chose.
  QStringList udp;
  for (const TMXPort* p : TMXPort::Ports())
    if (const auto* u = dynamic_cast<const TUDPPort*>(p); u && u->BoundPort() != 0)
      udp << QString::number(u->BoundPort());
  out += QStringLiteral("udp_ports=%1\n").arg(udp.join(QLatin1Char(',')));
  out += QStringLiteral("sheet=%1\n").arg(CurrSheet ? CurrSheet->Index() + 1 : 0);
  // The window as the desktop has it, and where the run page's connect buttons are on the
  // screen (for tests that click with the desktop's pointer).
  out += QStringLiteral("visible=%1\n").arg(isVisible() && !isMinimized() ? 1 : 0);
  out += QStringLiteral("active=%1\n")
             .arg(QGuiApplication::applicationState() == Qt::ApplicationActive ? 1 : 0);
  if (RunView)
    for (const auto& [key, button] : {std::pair{"at_connect", RunView->ButtonConnect},
                                      std::pair{"at_disconnect", RunView->ButtonDisconnect}}) {
      const QPoint at = button->mapToGlobal(button->rect().center());
      out += QStringLiteral("%1=%2,%3\n").arg(QLatin1String(key)).arg(at.x()).arg(at.y());
    }
  // The longest gap of the last second, and the longest since the first second connected
  // (start-up and the project load are not counted).
  const bool connected = Terminal && Terminal->Connected;
  if (connected && ProbeRunSeconds++ > 0) ProbeRunMax = std::max(ProbeRunMax, ProbeMaxGap);
  out += QStringLiteral("gap_ms=%1\n").arg(ProbeMaxGap);
  out += QStringLiteral("stall_ms=%1\n").arg(ProbeRunMax);
  ProbeMaxGap = 0;
  if (RunView) out += RunView->DumpText();
  if (TermView) out += TermView->DumpText();
  if (ConsoleView) out += ConsoleView->DumpText();
  if (CurrSheet) {
    for (TMXElement* e : CurrSheet->ElementList) {
      QStringList texts;
      for (const QLabel* l : e->findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
      out += QStringLiteral("element=%1|%2\n")
                 .arg(QString::fromStdString(e->Denom), texts.join(QLatin1Char('|')));
    }
  }
  f.write(out.toUtf8());
  f.close();
  QFile::remove(DumpFile);
  f.rename(DumpFile);
  // A picture of the window beside it, when asked for (screenshots for the documentation).
  if (const QByteArray shot = qgetenv("TELORIN_DEBUG_SHOT"); !shot.isEmpty())
    grab().save(QString::fromLocal8Bit(shot));
}
