#include "uInit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "EmbeddedModalForm.h"
#include "UCalculate.h"
#include "uCalcEngine.h"
#include "uChannelTable.h"
#include "uCmdArgs.h"
#include "uComPort.h"
#include "uConsoleSheet.h"
#include "uDialogs.h"
#include "uEditHistory.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uFormGlobalSettings.h"
#include "uGlobalSettings.h"
#include "uInstrumentLayer.h"
#include "uInterfaceSheet.h"
#include "uLangUpdate.h"
#include "uLoadSaveForm.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uMXTrayIcon.h"
#include "uMain.h"
#include "uProjectSections.h"
#include "uPropertyEditor.h"
#include "uReplayPort.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSettingLoader.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTabBar.h"
#include "uTermSheet.h"
#include "uTerminal.h"
#include "uValueText.h"
#include "uVirtualTickCount64.h"

namespace {

// The progress display of a save or a load as an embedded dialog: it covers the window, so
// nothing else can be clicked while the project is written or read.
class TEmbeddedProgress : public ILoadSaveProgress {
 public:
  // `windowless`: no window is ever shown (-headless, --check); nobody sees the bar, and the
  // instruments a load makes need not be polished between its steps.
  TEmbeddedProgress(TEmbeddedModalFormManager* manager, TFormLoadSave* form, bool windowless)
      : m_form(form), m_item(manager, form), m_windowless(windowless) {
    m_item.ShowOK = false;
    m_item.ShowClose = false;
  }
  void Open(bool saving) override {
    m_form->Reset(saving);
    m_item.Show();
  }
  void SetProgress(int percent) override {
    if (!m_windowless) m_form->SetProgress(percent);
  }
  void Finish() override {
    // The full bar stays a moment so the user sees the end; without a window on the screen
    // (-headless, --check) nobody would.
    m_form->SetProgress(100);
    if (m_form->window()->isVisible()) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      QThread::msleep(200);
    }
    m_item.Close();
  }
  void Close() override { m_item.Close(); }
  void ShowMessage(const std::string& text) override { m_form->ShowMessage(text); }

 private:
  TFormLoadSave* m_form;
  TEmbeddedModalFormItem m_item;
  bool m_windowless;
};

// The objects that live as long as the program; freed by FinalFree.
struct TAppObjects {
  std::unique_ptr<TTerminal> Terminal;
  std::unique_ptr<TCalcEngine> Engine;
  std::unique_ptr<TFileHandling> Files;
  std::unique_ptr<TGlobalSettings> Settings;
  TFormLoadSave* Progress = nullptr;
  std::unique_ptr<TEmbeddedProgress> EmbeddedProgress;
  std::string StartSheetName;  // the start-up sheet's name, given before a language was chosen
};
TAppObjects& app() {
  static TAppObjects a;
  return a;
}

// During a replay the replay port alone runs: the project's ports stay in the list, unconnected
// and unchanged, so saving writes them as they were. The replay port goes after the
// disconnect.
class TReplayPortList final : public IPortList {
 public:
  TReplayPort* Port = nullptr;
  std::function<void()> Ended;  // the replay port is gone

  bool Alive() const {
    const auto& ports = TMXPort::Ports();
    return Port && std::find(ports.begin(), ports.end(), Port) != ports.end();
  }
  bool ConnectAll() override {
    if (!Alive()) {
      End();
      return TMXPort::ConnectAll();
    }
    Port->Connect();
    if (!Port->Connected) NotifyFlags.ConnLost = true;
    return Port->Connected;
  }
  void DisconnectAll() override {
    TMXPort::DisconnectAll();
    // Not from inside the terminal's disconnect, which may still walk the list.
    QTimer::singleShot(0, [this] { End(); });
  }
  void StartThreads() override {
    if (Alive() && Port->Connected) Port->StartThread();
  }
  void SendAll(int channel, std::string_view text) override { TMXPort::SendAll(channel, text); }
  bool CanSend(int channel) override { return TMXPort::CanSend(channel); }
  bool CheckLost() override { return TMXPort::CheckLostAll(); }
  bool AnyConnected() override { return TMXPort::AnyConnected(); }
  void ResetMarks() override { TMXPort::ListOps().ResetMarks(); }

  // Back to the project's ports; the replay port is removed unless a project change did so.
  void End() {
    if (!Port) return;
    if (Terminal && Terminal->Connected) return;
    if (Alive()) {
      delete Port;
      if (TMXPort::OnListChanged) TMXPort::OnListChanged();
    }
    Port = nullptr;
    if (Terminal) Terminal->SetPortList(&TMXPort::ListOps());
    if (Ended) std::exchange(Ended, nullptr)();
  }
};
TReplayPortList& replayList() {
  static TReplayPortList list;
  return list;
}

}  // namespace

bool StartReplay(TMainForm& form, const QString& file, bool max) {
  if (Terminal && Terminal->Connected) form.Disconnect();
  replayList().End();
  TReplayPort* port =
      AddReplayPort(file.toStdString(), max ? TReplaySpeed::Max : TReplaySpeed::Recorded);
  // A faulty file feeds nothing: it is checked whole before the run starts.
  if (!port->Load()) {
    const QString why = QString::fromStdString(port->ErrorText());
    delete port;
    if (TMXPort::OnListChanged) TMXPort::OnListChanged();
    ShowWarning(TMainForm::tr("Wiedergabe von \"%1\" nicht möglich: %2").arg(file, why));
    return false;
  }
  if (TMXPort::OnListChanged) TMXPort::OnListChanged();
  replayList().Port = port;
  Terminal->SetPortList(&replayList());
  // The terminal page shows what plays, from its first byte.
  if (auto* term = form.FindView<TTermView>()) {
    const auto& ports = TMXPort::Ports();
    term->ShowReplayPort(
        static_cast<int>(std::find(ports.begin(), ports.end(), port) - ports.begin()));
    const QPointer<TMainForm> win(&form);
    replayList().Ended = [win] {
      if (win)
        if (auto* t = win->FindView<TTermView>()) t->EndReplayPort();
    };
  }
  form.SetMode<TRunView>();
  form.Connect();
  return true;
}

namespace {

// Start-up in steps, one per layer of the program, in the order the window needs them.

// The sheets host, the mode switch with every view and the mode tab strip.
void installViews(TMainForm& form) {
  // The run sheet holds the sheets and their tab bar.
  form.Sheets = new TSheetsHost(form.RunSheet);
  // Without a window nobody edits: the instruments get no edit handles.
  if (form.Headless) {
    UninstallEditComps();
    form.Sheets->Windowless = true;
  }

  // The mode switch and the mode tab strip; the strip starts on its first tab before the
  // switch is bound, so nothing runs yet.
  form.SheetSelect = new TSheetSelect(&form);
  TSheetSelect& sel = *form.SheetSelect;
  sel.MenueBar = form.MenueBar;
  ChannelList = new TChannelTable(form.PanelChannelArea);
  // The views in mode order; each brings its caption, its form and its ribbon page.
  auto run = std::make_unique<TRunView>(form.Sheets, form.RunSheet);
  run->OnConnect = [&form] { form.Connect(); };
  run->OnDisconnect = [&form] { form.Disconnect(); };
  run->OnFullWindow = [&form] { form.FullWindowOn(); };
  run->OnFullScreen = [&form] { form.FullScreenOn(); };
  sel.AddView(std::move(run));
  sel.AddView(std::make_unique<TEditView>(form.Sheets, form.RunSheet, &form));
  sel.AddView(std::make_unique<TConsoleView>(form.Panel1));
  sel.AddView(std::make_unique<TTermView>(form.Panel1));
  sel.AddView(std::make_unique<TInterfaceView>(form.Panel1));
  form.layoutWork();
  form.ModeTabs = sel.BuildStrip(form.Menue);
  form.layoutWork();
  form.PanelProperties->hide();
}

// The embedded about and settings forms.
void installEmbeddedForms(TMainForm& form) {
  // Embedded dialogs: about and settings.
  form.DialogManager = new TEmbeddedModalFormManager(&form);
  form.DialogManager->FocusTarget = form.RunSheet;
  auto* about = new QWidget;
  about->resize(460, 250);
  form.AboutText = new QLabel(about);
  form.AboutText->setObjectName(QStringLiteral("AboutText"));
  form.AboutText->setGeometry(16, 12, 430, 230);
  form.AboutText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  form.AboutText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form.AboutItem = std::make_unique<TEmbeddedModalFormItem>(form.DialogManager, about);
  form.AboutItem->ShowTitle = true;
  form.AboutItem->Title = TMainForm::tr("Über Telorin");
  form.SettingsForm = new TFormGlobalSettings;
  form.SettingsItem =
      std::make_unique<TEmbeddedModalFormItem>(form.DialogManager, form.SettingsForm);
  form.SettingsItem->ShowTitle = true;
  form.SettingsItem->ShowClose = true;
  form.SettingsItem->CloseCaption = TMainForm::tr("Abbrechen");
  form.SettingsItem->Title = TMainForm::tr("Globale Einstellungen");
}

// The progress display of loads and saves, the terminal, the settings and the language.
void installTerminalAndSettings(TMainForm& form) {
  // The terminal comes before the instrument layer, which connects its paths to it.
  app().Progress = new TFormLoadSave(&form);
  app().Progress->hide();
  app().EmbeddedProgress =
      std::make_unique<TEmbeddedProgress>(form.DialogManager, app().Progress, form.Headless);
  TFileLoad::Instance().SetProgressUi(app().EmbeddedProgress.get());
  app().Terminal = std::make_unique<TTerminal>();
  Terminal = app().Terminal.get();
  // The settings with the system's decimal mark; Qt's own dialogs speak German like the
  // window until a language is chosen.
  TakePlatformDecimalSeparatorFromSystem();
  app().Settings = std::make_unique<TGlobalSettings>();
  TLanguage::Instance().Callbacks.HideListing = [] { HideListing(); };
  TLanguage::Instance().Callbacks.Refresh = [&form] { form.RetranslateUi(); };
  if (TLanguage::Instance().LanguageCode == "nn") TLanguage::Instance().LoadQtCatalogue("de");
}

// The expression engine, the instrument layer with the project-file sections in their order
// and its pages, the terminal's sinks and the start-up project's serial port with defaults.
void installInstruments(TMainForm& form) {
  app().Engine = std::make_unique<TCalcEngine>(*app().Terminal);
  app().Engine->SetSheetSwitcher(form.FindView<TRunView>()->Switcher.get());
  InstallInstrumentLayer(*app().Terminal, *app().Engine);
  // Every class's property page and the sheet background's, once the classes are known.
  EEInit(form.PanelProperties);
  // Without a window no page is shown: each is built when first asked for.
  BuildAllPages(!form.Headless);
  SheetHooks().RefreshBackgroundPage = [] {
    if (CurrSheet) RefreshShownListing(&CurrSheet->Bckgnd);
  };
  form.RunSheet->OnEditKey = [](QKeyEvent* e) { return EditKeyDown(e->key(), e->modifiers()); };
  Terminal->SetPortList(&TMXPort::ListOps());
  Terminal->SetMainWindow(&form);
  Terminal->SetLossNotices(form.FindView<TRunView>());
  Terminal->SetTermView(form.FindView<TTermView>());
  Terminal->SetConsole(form.FindView<TConsoleView>());
  form.FindView<TTermView>()->OnReplay = [&form](const QString& file) {
    StartReplay(form, file, false);
  };
  AddComPort();
  // Tray mode, held by a tray-icon instrument: the window hides when the program loses the
  // focus, and the icon brings it back. The instruments may outlive the window at shutdown.
  const QPointer<TMainForm> win(&form);
  TrayModeHooks().Changed = [win](bool on) {
    if (win) win->TrayMode = on;
  };
  TrayModeHooks().Hide = [win] {
    if (win) win->hide();
  };
  TrayModeHooks().Minimize = [win] {
    if (win) win->showMinimized();
  };
  TrayModeHooks().Show = [win] {
    if (!win) return;
    win->showNormal();
    win->raise();
    win->activateWindow();
  };
  TrayModeHooks().Close = [win] {
    if (win) win->close();
  };
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &form,
                   [](Qt::ApplicationState st) {
                     if (st == Qt::ApplicationInactive) HideToTray();
                   });

  // The compile status is shown by default.
  OnCompileStateOptionChanged = [&form](bool on) {
    form.FindView<TRunView>()->CheckBoxCompileState->setChecked(on);
    if (on)
      TMXElement::ShowCompileStateAll();
    else
      TMXElement::HideCompileStateAll();
  };
  CompileStateOption = true;
}

// The project operations of the window.
void installFileHandling(TMainForm& form) {
  // The file handling; everything it does to sheets, ports and the editor goes through
  // these.
  TFileHandling::TCallbacks files;
  files.Disconnect = [&form] { form.Disconnect(); };
  files.HideListing = [] { HideListing(); };
  files.CommitListing = [] { CommitListing(); };
  // A project has exactly the ports of its file; only the start-up project gets a default
  // serial port.
  files.ClearProject = [&form] {
    // A new or opened project starts its own history.
    form.Sheets->History->Clear();
    ResetSheets();
    TMXPort::DestroyAll();
    form.Sheets->showCurrent();
  };
  files.HideCurrentSheet = [] {
    if (CurrSheet && CurrSheet->Surface()) CurrSheet->Surface()->hide();
  };
  files.SwitchToEdit = [&form] { form.SetMode<TEditView>(); };
  files.LeaveSelection = [] { UnmarkAll(); };
  files.SelectFirstSheet = [] {
    SelectSheet(0);
    // The loaded instruments' handles show their final looks.
    if (InEditMode)
      for (TSheet* s : SheetList) RefreshHandles(EditPanelOf(s));
  };
  files.ShowProjectName = [&form](const QString&) { form.UpdateCaption(); };
  files.MarkedUnchanged = [&form] { form.Sheets->History->SetClean(); };
  files.HasUnsavedEdits = [&form] { return !form.Sheets->History->IsClean(); };
  QObject::connect(form.Sheets->History->Stack, &QUndoStack::cleanChanged, &form,
                   [&form] { form.UpdateCaption(); });
  // A step is undone where it was made: port steps on the interface sheet, sheet steps in edit
  // mode, options anywhere; from another mode, and during a run, none.
  form.Sheets->History->ShowStepView = [&form](TEditHistory::TStepPlace place) {
    if (Terminal && Terminal->Connected) return false;
    // The options show wherever they were set; undone they show there again.
    if (place == TEditHistory::TStepPlace::Options) return true;
    const bool portStep = place == TEditHistory::TStepPlace::Ports;
    TView* active = form.ActiveView();
    TView* ports = form.FindView<TInterfaceView>();
    TView* edit = form.FindView<TEditView>();
    if (!active || (active != ports && active != edit)) return false;
    TView* wanted = portStep ? ports : edit;
    if (active != wanted) form.SetMode(wanted);
    return form.ActiveView() == wanted;
  };
  app().Files = std::make_unique<TFileHandling>(std::move(files));
  app().Files->KeepsSavedText = !form.Headless;
  Dialogs().Parent = &form;
  app().Files->SetDialogFolder(QDir::currentPath());
}

}  // namespace

void FirstInit(TMainForm& form, const QStringList& args) {
  // Caption and the program-wide clock.
  form.UpdateCaption();
  VirtualTickcount64().StartWatchTimer();
  installViews(form);
  installEmbeddedForms(form);
  installTerminalAndSettings(form);
  installInstruments(form);
  installFileHandling(form);
  if (!SheetList.empty()) app().StartSheetName = SheetList.front()->Name;
  // Edit mode, then the rest once the window is up.
  form.SetMode<TEditView>();
  if (CurrSheet && CurrSheet->Surface()) CurrSheet->Surface()->update();
  QTimer::singleShot(0, &form, [&form, args] { SecondInit(form, args); });
}

void SecondInit(TMainForm& form, const QStringList& args) {
  if (CurrSheet && CurrSheet->Surface()) CurrSheet->Surface()->update();
  form.FillAboutText();
  TSettingLoad::Instance().LoadSettings();
  if (form.Headless) return;  // it loads its project itself
  // A last project that is gone is said once; the empty project stands in for it.
  QString failed;
  if (!AutoLoadLastProject(*FileHandling, *app().Settings, &failed))
    ShowWarning(LastProjectFailedText(failed));
  if (app().Settings->StartInRunMode) form.SetMode<TRunView>();
  ApplyCmdArgs(form, ParseCmdArgs(args, QDir::currentPath()));
  // The start-up sheet, still as it was made, takes its name in the language the start chose.
  if (TFileLoad::Instance().ProjectFile.empty() && SheetList.size() == 1 &&
      InstrumentCount() == 0 && SheetList.front()->Name == app().StartSheetName) {
    const bool unchanged = !FileHandling->IsModified();
    SheetList.front()->Name = SheetCaption(1).toStdString();
    if (SheetHooks().NameChanged) SheetHooks().NameChanged(*SheetList.front());
    if (unchanged) FileHandling->MarkUnchanged();  // the user changed nothing
  }
}

namespace {

// The project named on the command line replaces whatever the start-up loaded. One that is
// missing leaves a new project under its name, which "Speichern" then creates; one that exists
// but cannot be read or is no project is never taken as the name to save to.
void openFromCommandLine(const QString& file) {
  using R = TFileHandling::TOpenResult;
  const R r = FileHandling->OpenProjectFile(file);
  if (r == R::Opened) return;
  if (r == R::NotAProject)
    ShowWarning(TFileHandling::NotAProjectText(file));
  else
    ShowWarning(TMainForm::tr("Fehler beim Öffnen der Datei") + QStringLiteral(" \"") + file +
                QLatin1Char('"'));
  if (r == R::Missing)
    FileHandling->NewNamed(file);
  else
    FileHandling->New();
}

}  // namespace

void ApplyCmdArgs(TMainForm& form, const TCmdArgs& a) {
  if (!a.Language.isEmpty()) form.SetLanguage(a.Language);
  if (a.WindowMaximized) form.showMaximized();
  if (a.WindowMinimized) form.showMinimized();
  if (a.FullScreen) form.FullScreenOn();
  if (a.FullWindow) form.FullWindowOn();
  if (a.FirstIsProjectArg) {
    if (!a.ProjectFile.isEmpty()) openFromCommandLine(a.ProjectFile);
    if (a.WindowMinimized) {
      form.SetMode<TRunView>();
      if (form.TrayMode) HideToTray();  // minimised instead where no tray can bring it back
    }
    if (a.RunMode) form.SetMode<TRunView>();
  }
  // A replay stands in for the connection the command line may ask for.
  if (a.Replay) {
    if (a.ReplayFile.isEmpty())
      ShowWarning(TMainForm::tr("Wiedergabe: keine Mitschnittdatei angegeben"));
    else
      StartReplay(form, a.ReplayFile, a.ReplayMax);
    return;
  }
  if (a.FirstIsProjectArg && a.Connect) {
    form.SetMode<TRunView>();
    form.Connect();
  }
}

void FinalFree() {
  if (Terminal) Terminal->Disconnect();
  replayList().End();
  delete ChannelList;
  ChannelList = nullptr;
  // The views outlive nothing of the window: the options no longer reach the console.
  ConsoleOptions().OnChanged = nullptr;
  TMXPort::DestroyAll();
  SheetHooks() = TSheetHooks();
  while (!SheetList.empty()) delete SheetList.back();
  CurrSheet = nullptr;
  OnCompileStateOptionChanged = nullptr;
  TFileLoad::Instance().SetProgressUi(nullptr);
  app().EmbeddedProgress.reset();
  if (app().Terminal) {
    app().Terminal->SetMainWindow(nullptr);
    app().Terminal->SetLossNotices(nullptr);
    app().Terminal->SetPortList(nullptr);
  }
  Terminal = nullptr;
  app().Files.reset();
  // Back to the built-in texts, as at the start of a run.
  TLanguage::Instance().Callbacks = {};
  TLanguage::Instance().ClearCatalogue();
  TLanguage::Instance().LanguageCode = "nn";
  app().Settings.reset();
  TDynaFunctionManager::SetEngine(nullptr);  // the pages check formulas with it
  app().Engine.reset();
  app().Terminal.reset();
}
