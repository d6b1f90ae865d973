/*
 * Builds the main window in code: the ribbon with its top row, the button strips that replace it
 * in the two other view states, and the work area below. The constructor makes only this frame;
 * FirstInit later adds sheets, views, mode tabs and embedded dialogs, which is why many handlers
 * test a pointer first. Clicks and shortcuts pass through thin handlers to the terminal, the file
 * handling, the edit history or the mode switch. ViewState decides which controls show, and every
 * change of it ends in layoutWork, which computes the geometry afresh. The connection status is
 * worked out from the port list each time it is shown, and closing runs through closeEvent into
 * ShutDown.
 */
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
#include <QShortcut>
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
#include "uEditHistory.h"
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

// Set by the constructor and cleared by the destructor, so it is null before the window is made
// and after it is gone.
TMainForm* MainForm = nullptr;

namespace {

// Sizes in pixels. The page stack starts one pixel below the top row, at y = 30, and the work area
// starts at y = 120 while the ribbon shows.
constexpr int RibbonHeight = 120;
constexpr int TopRowHeight = 29;
constexpr int PageHeight = ribbon::PageHeight;

using ribbon::Silver;

}  // namespace

TMainForm::TMainForm() {
  MainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  // The window is still hidden, so Qt holds the resize event back until it is shown. Were it
  // delivered here, resizeEvent would run layoutWork on widgets that do not exist yet.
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
  PanelProperties = new QWidget(this);
  PanelProperties->hide();
  PanelChannelArea = new QWidget(this);
  PanelChannelArea->hide();

  buildViewMenus();
  buildShortcuts();
  // Has to come last: layoutWork uses the ribbon, the panels and both button strips without
  // testing them. Only ModeTabs and SheetSelect may still be null there; installViews runs the
  // layout again once it has made them.
  layoutWork();
}

TMainForm::~TMainForm() {
  // Cleared only while it still points here, so the end of this window cannot wipe out the pointer
  // to another one.
  if (MainForm == this) MainForm = nullptr;
  // The views go before the widgets they refer to, and the terminal forgets them.
  if (Terminal) {
    // These four undo what installInstruments handed to the terminal, which outlives the window
    // and would otherwise keep dangling pointers.
    Terminal->SetMainWindow(nullptr);
    Terminal->SetLossNotices(nullptr);
    Terminal->SetTermView(nullptr);
    Terminal->SetConsole(nullptr);
  }
  // Child widgets are deleted by the QWidget destructor, which runs after this body; clearing the
  // list here is what puts the views first.
  if (SheetSelect) SheetSelect->Views.clear();
}

// ---------------------------------------------------------------------------------------------
// Building the ribbon

void TMainForm::buildShortcuts() {
  // Wherever the focus is in the window; an edit field keeps its own Ctrl+Z.
  const auto key = [this](QKeySequence seq, void (TMainForm::*handler)()) {
    // The window is the parent and so owns the shortcut; nobody has to keep the returned pointer.
    auto* s = new QShortcut(seq, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, handler);
    return s;
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_S), &TMainForm::SaveProject);
  key(QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::OpenProject);
  key(QKeySequence(Qt::CTRL | Qt::Key_N), &TMainForm::NewProject);
  key(QKeySequence(Qt::CTRL | Qt::Key_Z), &TMainForm::Undo);
  key(QKeySequence(Qt::CTRL | Qt::Key_Y), &TMainForm::Redo);
  key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TMainForm::Redo);
}

void TMainForm::buildTopRow() {
  // The four file buttons stand 28 pixels apart, at x = 4, 32, 60 and 88, and stay left of the
  // mode tabs, which begin at x = 120.
  IconButtonNeu = ribbon::IconButton(Menue, tr("Neu"), QStringLiteral("new"), 4, 2);
  IconButtonOeffnen = ribbon::IconButton(Menue, tr("Öffnen"), QStringLiteral("open"), 32, 2);
  IconButtonSaveAs =
      ribbon::IconButton(Menue, tr("Speichern unter..."), QStringLiteral("save_as"), 60, 2);
  IconButtonSave = ribbon::IconButton(Menue, tr("Speichern"), QStringLiteral("save"), 88, 2);
  connect(IconButtonNeu, &TIconButton::OnClick, this, [this] { NewProject(); });
  connect(IconButtonOeffnen, &TIconButton::OnClick, this, [this] { OpenProject(); });
  connect(IconButtonSaveAs, &TIconButton::OnClick, this, [this] { SaveProjectAs(); });
  connect(IconButtonSave, &TIconButton::OnClick, this, [this] { SaveProject(); });

  // The frame around the status label. Its 100 pixels are the smallest width; ShowConnectState
  // widens frame and label together for longer texts.
  ConnectStatus3 = new QWidget(Menue);
  ConnectStatus3->setObjectName(QStringLiteral("ConnectStatus3"));
  ConnectStatus3->resize(100, 22);
  ribbon::SetBackground(ConnectStatus3, Silver);
  StatusLabel = new QLabel(tr("Getrennt"), ConnectStatus3);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setAlignment(Qt::AlignCenter);
  StatusLabel->setGeometry(0, 0, 100, 22);
  StatusLabel->setFrameShape(QFrame::Box);
  // A QLabel has no click signal, so eventFilter watches for the mouse button being released over
  // it.
  StatusLabel->installEventFilter(this);
  // A small dot that shows only while connected and changes between white and black. It has no
  // fixed home: placeAlive moves it to whichever strip is visible.
  Alive = new QWidget(Menue);
  Alive->setObjectName(QStringLiteral("Alive"));
  Alive->resize(4, 4);
  ribbon::SetBackground(Alive, Qt::white);
  Alive->hide();
  // The x of 0 is provisional; layoutWork ties the button to the right edge of the window.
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
    // The action carries its language code, which markLanguage compares with the code in force.
    a->setData(c);
    group->addAction(a);
    LanguageActions.push_back(a);
  }
  markLanguage();
  ExtrasMenu->addAction(tr("Einstellungen"), this, [this] { ShowSettings(); });
  ExtrasMenu->addAction(tr("Über Telorin"), this, [this] { ShowAbout(); });
  // The menu opens at the lower left corner of the button. popup returns at once, so the event
  // loop is not nested while the menu is open.
  connect(IconButtonExtras, &TIconButton::OnClick, this, [this] {
    ExtrasMenu->popup(IconButtonExtras->mapToGlobal(QPoint(0, IconButtonExtras->height())));
  });
}

// Both strips are children of the window and not of the ribbon, because the ribbon is hidden in
// exactly the view states that need them.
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
  // These positions replace the ones given at creation: three buttons 30 pixels apart fill the 90
  // pixel strip, with the way back at the left as in the full-screen strip.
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
  // Goes through closeEvent like any other close, so unsaved changes are asked about here too.
  connect(ButtonFSClose, &TIconButton::OnClick, this, [this] { close(); });
}

// ---------------------------------------------------------------------------------------------
// Layout

void TMainForm::layoutWork() {
  // Everything is placed by hand from the current window size and ViewState, with no Qt layout
  // involved. Whoever changes ViewState or adds one of the optional parts has to call this again.
  const int w = width();
  const bool ribbon = ViewState == vsNormal;
  Menue->setVisible(ribbon);
  Menue->setGeometry(0, 0, w, RibbonHeight);
  MenueBar->setGeometry(0, TopRowHeight + 1, w, PageHeight);
  // At a width of 974 the tabs run from x = 120 to 839, the status from 832 to 932, and the extras
  // button starts at 944. The lower bound of 100 matters only below a width of 355.
  if (ModeTabs) ModeTabs->setGeometry(120, 0, std::max(w - 255, 100), 30);
  IconButtonExtras->move(w - 30, 2);
  ConnectStatus3->move(w - 42 - ConnectStatus3->width(), 4);
  const int top = ribbon ? RibbonHeight : 0;
  Panel1->setGeometry(0, top, w, height() - top);
  RunSheet->setGeometry(0, 0, Panel1->width(), Panel1->height());
  // The views' forms lie on top of each other in the rectangle of the run sheet, so a change of
  // mode needs no new layout.
  if (SheetSelect)
    for (const auto& v : SheetSelect->Views) v->Form()->setGeometry(RunSheet->geometry());
  // The property panel keeps the side the last page chose.
  const bool leftSide = PanelProperties->isVisible() && PanelProperties->x() == 0;
  // The panel is 400 pixels wide, so at a width of 974 its right-hand place starts at x = 574. A
  // hidden panel goes to the right, since its old position is only trusted while it is visible.
  PanelProperties->setGeometry(leftSide ? 0 : w - 400, top, 400, height() - top);
  PanelChannelArea->setGeometry(PanelProperties->geometry());
  FullWindowMenu->move(w - FullWindowMenu->width(), 0);
  FullScreenMenu->move(w - FullScreenMenu->width(), 0);
  // Without the ribbon Panel1 starts at y = 0 and would cover the strips, which are its siblings;
  // they have to be raised above it.
  FullWindowMenu->raise();
  FullScreenMenu->raise();
  placeAlive();
}

void TMainForm::placeAlive() {
  switch (ViewState) {
    case vsNormal:
      Alive->setParent(Menue);
      // Falls into the gap between status and extras button: at a width of 974 the dot sits at x =
      // 938, after the status ends at 932 and before the button starts at 944.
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
  // Qt hides a widget when its parent changes, so visibility has to be set again after the switch,
  // here from the real connection state.
  Alive->setVisible(Terminal && Terminal->Connected);
  Alive->raise();
}

void TMainForm::resizeEvent(QResizeEvent*) {
  layoutWork();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  // The status that says no port is set up leads to where ports are set up.
  if (watched == StatusLabel && e->type() == QEvent::MouseButtonRelease && StatusLeadsToPorts)
    SetMode<TInterfaceView>();
  // The click is only observed, not consumed: the base class returns false and the label still
  // receives the event.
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
  // Run mode comes first, as in StartReplay and ApplyCmdArgs, so the connection starts with the
  // run view in front.
  SetMode<TRunView>();
  Connect();
}

void TMainForm::SetMode(const TView* view) {
  if (SheetSelect) SheetSelect->Show(view);
}

TView* TMainForm::ActiveView() const {
  return SheetSelect ? SheetSelect->Active() : nullptr;
}

void TMainForm::FullWindowOn() {
  // Only the normal state leads here, so full window and full screen exclude each other, and a
  // second call changes nothing.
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
  // Besides a view state that is not normal, tray mode also rules out full screen.
  if (ViewState != vsNormal || TrayMode) return;
  // State and bounds are noted before the flag and geometry change below, as FullScreenOff
  // restores from them.
  WasMaximized = isMaximized();
  NormalBounds = geometry();
  // Set before the geometry changes, so that a layout run by resizeEvent on the way already
  // follows the new state.
  ViewState = vsFullScreen;
  // Changing a window flag hides the window in Qt, hence the show() further down; the same holds
  // on the way back in FullScreenOff.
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
  // NormalBounds of a maximised window are its maximised bounds, so that case restores the state
  // and not the rectangle.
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
  // The dialog stays shut while connected, and ShowSettings follows the same rule.
  if ((Terminal && Terminal->Connected) || !AboutItem) return;
  AboutItem->ShowModal();
}

void TMainForm::ShowSettings() {
  if ((Terminal && Terminal->Connected) || !SettingsItem || !SettingsForm || !GlobalSettings)
    return;
  // The form works on its own copy of the values; they reach GlobalSettings only when ShowModal
  // reports true, so a cancelled dialog changes nothing.
  SettingsForm->Fill(*GlobalSettings);
  // The file is written at the end of the run, not here.
  if (SettingsItem->ShowModal()) SettingsForm->Apply(*GlobalSettings);
}

void TMainForm::SetLanguage(const QString& lang) {
  // The redraw comes back through the Refresh callback set in installTerminalAndSettings, which
  // calls RetranslateUi.
  TLanguage::Instance().SetLanguage(lang.toStdString());
}

void TMainForm::ChooseLanguage(const QString& lang) {
  SetLanguage(lang);
  // A choice in the menu is saved at once, whereas ApplyCmdArgs calls SetLanguage alone and leaves
  // saving to ShutDown.
  TSettingLoad::Instance().SaveSettings();
}

QString TMainForm::Language() const {
  return QString::fromStdString(TLanguage::Instance().LanguageCode);
}

void TMainForm::markLanguage() {
  // The built-in texts are German; a code without a catalogue marks nothing.
  QString code = Language();
  // With "nn" in force Deutsch is checked, with "en" English; a code that no action carries leaves
  // the whole menu unchecked.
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
  // Titles and captions live in fields of the dialog items, so they are assigned again one by one.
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
  if (SheetSelect) {
    for (const auto& v : SheetSelect->Views) v->Retranslate();
    SheetSelect->CaptionStrip();
  }
  FillAboutText();
  UpdateCaption();
  markLanguage();
  // The status text is put together from port counts, so it is computed anew in the new language
  // instead of being translated.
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
  // The star follows the clean mark of the edit history, the same test HasUnsavedEdits uses, and
  // cleanChanged brings the caption up to date. FirstInit calls this before the sheets exist; that
  // counts as saved.
  const bool unsaved = Sheets && Sheets->History && !Sheets->History->IsClean();
  setWindowTitle((unsaved ? QStringLiteral("*") : QString()) + TFileHandling::ApplicationTitle());
}

void TMainForm::Undo() {
  // The shortcuts exist from the constructor on, before installViews makes the sheets and their
  // history, hence the tests.
  if (Sheets && Sheets->History) Sheets->History->Undo();
}

void TMainForm::Redo() {
  if (Sheets && Sheets->History) Sheets->History->Redo();
}

void TMainForm::NewProject() {
  // Null until FirstInit has made the file handling; the button and the shortcut then do nothing.
  // The same holds for the three handlers below.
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
  // A replay port that is in the list but not connected does not count; the status then goes by
  // the port counts.
  for (const TMXPort* p : TMXPort::Ports())
    if (const auto* r = dynamic_cast<const TReplayPort*>(p); r && r->Connected) return r;
  return nullptr;
}
}  // namespace

// The caller gives only the rough state. For Connected the ports themselves decide colour and
// text, so repeated calls with the same state can show different things as ports drop out or
// return.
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
    // Tested before the counts, so a project without a single enabled port still shows its replay
    // and not the hint to set up ports.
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
      // With 2 of 3 enabled ports up the label is amber and reads "2 von 3 verbunden"; with 3 of 3
      // it is green and reads "Verbunden".
      c = up < enabled ? QColor(255, 200, 0) : QColor(0, 255, 0);
      text = up < enabled ? tr("%1 von %2 verbunden").arg(up).arg(enabled) : tr("Verbunden");
    }
  }
  ribbon::SetBackground(StatusLabel, c);
  StatusLabel->setText(text);
  StatusLabel->setToolTip(tip);
  // Only the branch without an enabled port sets a tip, so the tip doubles as the flag that makes
  // the label clickable in eventFilter.
  StatusLeadsToPorts = !tip.isEmpty();
  StatusLabel->setCursor(StatusLeadsToPorts ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // "n von m verbunden" is wider than the shape: it grows to the left.
  const int w = std::max(100, StatusLabel->fontMetrics().horizontalAdvance(text) + 12);
  // The right edge stays put. In a window 974 wide it lies at 932, so a text 140 pixels wide gives
  // w = 152 and x = 780. A shorter text later shrinks the shape back to 100, and layoutWork keeps
  // the same edge because it reads the current width.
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
  // Outside the test above, so the interface view gets its tick without a connection too.
  if (auto* ports = FindView<TInterfaceView>()) ports->SlowTick();
}

void TMainForm::ShowInterfaceMode() {
  SetMode<TInterfaceView>();
}

// ---------------------------------------------------------------------------------------------
// Shutdown

void TMainForm::ShutDown() {
  // The flag is set before the work starts, so a further call, even one arriving while the
  // disconnect is still running, returns at once.
  if (ShutDownDone) return;
  ShutDownDone = true;
  Disconnect();
  if (DialogManager) DialogManager->CancelWait();
  // A file that cannot be written is logged; nobody is left to tell.
  if (GlobalSettings && !Headless) TSettingLoad::Instance().SaveSettings();
}

void TMainForm::closeEvent(QCloseEvent* e) {
  // The question comes before ShutDown, because a close the user cancels must leave the connection
  // running. After a finished shutdown, or with CloseWithoutAsking, nothing is asked.
  if (!ShutDownDone && !CloseWithoutAsking && FileHandling && !FileHandling->MaybeSave()) {
    e->ignore();
    return;
  }
  ShutDown();
  e->accept();
}
