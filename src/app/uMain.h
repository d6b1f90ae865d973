#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "uTerminal.h"

class QAction;
class QCheckBox;
class QFile;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTimer;
class TEmbeddedModalFormItem;
class TFormGlobalSettings;
class TEmbeddedModalFormManager;
class TIconButton;
class TRibbonButton;
class TRunSheet;
class TRunView;
class TView;
class TEditView;
class TConsoleView;
class TTermView;
class TInterfaceView;
class TSheetSelect;
class TSheetsHost;
class TTabBar;

// The program's only top-level window: the ribbon's top row with the mode tab strip and the
// status area, the views' ribbon pages below it, and the work area below those. It is the
// terminal's status display. Main thread only.
class TMainForm : public QWidget, public IMainWindowStatus {
  Q_DECLARE_TR_FUNCTIONS(TMainForm)

 public:
  enum TViewState { vsNormal, vsFullWindow, vsFullScreen };

  TMainForm();
  ~TMainForm() override;

  // Ribbon: top row and pages.
  QWidget* Menue;
  TIconButton* IconButtonNeu;
  TIconButton* IconButtonOeffnen;
  TIconButton* IconButtonSaveAs;
  TIconButton* IconButtonSave;
  TIconButton* IconButtonExtras;
  QWidget* ConnectStatus3;  // the connection shape
  QLabel* StatusLabel;
  QWidget* Alive;            // 4 x 4, white while the alive signal is lit
  QStackedWidget* MenueBar;  // the views' ribbon pages, in mode order

  // Work area and its forms.
  QWidget* Panel1;
  TRunSheet* RunSheet;
  QWidget* PanelProperties;
  QWidget* PanelChannelArea;

  // The views, made by FirstInit in mode order.
  TRunView* RunView = nullptr;
  TEditView* EditView = nullptr;
  TConsoleView* ConsoleView = nullptr;
  TTermView* TermView = nullptr;
  TInterfaceView* InterfaceView = nullptr;
  std::vector<std::unique_ptr<TView>> OwnedViews;  // the five above

  QWidget* FullWindowMenu;
  TIconButton* ButtonFWConnect;
  TIconButton* ButtonFWDisconnect;
  TIconButton* ButtonStopFullWindow;
  QWidget* FullScreenMenu;
  TIconButton* ButtonFSConnect;
  TIconButton* ButtonFSDisconnect;
  TIconButton* ButtonStopFullScreen;
  TIconButton* ButtonFSClose;
  QMenu* ExtrasMenu;
  std::vector<QAction*> LanguageActions;  // "Sprache": Deutsch, English, 中文

  // Made by FirstInit.
  TTabBar* ModeTabs = nullptr;
  TSheetSelect* SheetSelect = nullptr;
  TSheetsHost* Sheets = nullptr;
  TEmbeddedModalFormManager* DialogManager = nullptr;
  std::unique_ptr<TEmbeddedModalFormItem> AboutItem;
  std::unique_ptr<TEmbeddedModalFormItem> SettingsItem;
  QLabel* AboutText = nullptr;
  TFormGlobalSettings* SettingsForm = nullptr;

  TViewState ViewState = vsNormal;
  bool WasMaximized = false;
  QRect NormalBounds;
  bool TrayMode = false;  // set by a tray-icon instrument, once it exists
  bool ShutDownDone = false;
  // Connected without any port to open: a click on the status shows "Schnittstelle".
  bool StatusLeadsToPorts = false;

  // Handlers.
  void Connect();
  void Disconnect();
  void ConnectFromView();  // full-window and full-screen bars: run mode first
  void FullWindowOn();
  void FullWindowOff();
  void FullScreenOn();
  void FullScreenOff();
  void ShowAbout();
  void ShowSettings();
  // The command line's and the menu's language switch; the menu's also saves the settings.
  void SetLanguage(const QString& lang);
  void ChooseLanguage(const QString& lang);
  // The language code in force ("nn" for the built-in German texts).
  QString Language() const;
  // After a switch: every text of the window, its views, pages and dialogs again.
  void RetranslateUi();
  // The about box's texts in the language in force.
  void FillAboutText();
  // "Neu", "Öffnen", "Speichern", "Speichern unter..." (and Ctrl+S, Ctrl+O) through the
  // file handling; each asks before unsaved changes are dropped.
  void NewProject();
  void OpenProject();
  void SaveProject();
  void SaveProjectAs();
  void SetMode(int mode);  // the mode tab strip's index
  void UpdateCaption();

  // Set when a signal ends the program: the window then closes without asking.
  bool CloseWithoutAsking = false;

  // IMainWindowStatus.
  void ShowConnectState(TConnectState state) override;
  void SetAliveColor(bool white) override;
  void SetNotificationLit(TNotifyKind kind, bool lit) override;
  void ProcessPendingMessages();
  void ShowInterfaceMode() override;

  // Places the top row, the pages, the views' forms and the panels for the window's size.
  void layoutWork();

  // Shutdown: disconnect, close any open embedded dialog, write the settings file; runs once.
  void ShutDown();

  // Debugging aid, off unless TELORIN_DEBUG_DUMP names a file: every second the texts of the
  // current sheet's instruments, the longest main-thread stall and the local ports of the UDP
  // ports are written there.
  void StartDebugDump(const QString& file);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildTopRow();
  void buildViewMenus();
  void placeAlive();
  void markLanguage();
  void writeDump();
  void runDebugCommands();
  void runDebugCommand(const QString& line);

  QTimer* DumpTimer = nullptr;
  QTimer* ProbeTimer = nullptr;
  QString DumpFile;
  qint64 ProbeLast = 0;
  qint64 ProbeMaxGap = 0;  // since the last dump
  qint64 ProbeRunMax = 0;  // while connected
  int ProbeRunSeconds = 0;
};

extern TMainForm* MainForm;
