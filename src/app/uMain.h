#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "uSheetSelect.h"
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
class TView;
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
  TSheetSelect* SheetSelect = nullptr;  // holds the views, in mode order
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
  // "Neu", "Öffnen", "Speichern", "Speichern unter..." (and Ctrl+N, Ctrl+O, Ctrl+S) through the
  // file handling; each asks before unsaved changes are dropped.
  void NewProject();
  void OpenProject();
  void SaveProject();
  void SaveProjectAs();
  // One step of the edit history back or forth (Ctrl+Z; Ctrl+Y and Ctrl+Shift+Z), in edit mode.
  void Undo();
  void Redo();
  // The installed view of class V (nullptr before start-up made it).
  template <class V>
  V* FindView() const {
    return SheetSelect ? SheetSelect->Find<V>() : nullptr;
  }
  // Shows `view`'s mode, as a click on its tab would.
  void SetMode(const TView* view);
  template <class V>
  void SetMode() {
    SetMode(FindView<V>());
  }
  TView* ActiveView() const;
  // The project's name, after a "*" while there are unsaved edits.
  void UpdateCaption();

  // Set when a signal ends the program: the window then closes without asking.
  bool CloseWithoutAsking = false;
  // Running without a window (uHeadless.h): the start loads no last project and applies no
  // command line of its own, and the settings file is read but never written.
  bool Headless = false;

  // IMainWindowStatus.
  void ShowConnectState(TConnectState state) override;
  void SetAliveColor(bool white) override;
  void ShowInterfaceMode() override;

  // Places the top row, the pages, the views' forms and the panels for the window's size.
  void layoutWork();

  // Shutdown: disconnect, close any open embedded dialog, write the settings file; runs once.
  void ShutDown();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildTopRow();
  void buildViewMenus();
  // Ctrl+S, Ctrl+O, Ctrl+N, Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z.
  void buildShortcuts();
  void placeAlive();
  void markLanguage();
};

extern TMainForm* MainForm;
