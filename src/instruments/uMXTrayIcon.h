#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include <array>
#include <functional>
#include <string>

#include "uBmpElement.h"

class QMenu;
class QSystemTrayIcon;
class TBmpImage;

// The program-wide tray mode: held by at most one tray icon, it hides the main window when the
// program loses the focus and the icon's click brings it back. The instruments sit below the
// main window, so the window installs what the operations do to it. Main thread only.
struct TTrayModeHooks {
  std::function<void(bool active)> Changed;  // tray mode on or off
  std::function<void()> Hide;                // hidden, no task-bar button
  std::function<void()> Minimize;            // where no notification area could bring it back
  std::function<void()> Show;                // visible and in front
  std::function<void()> Close;               // the icon menu's "Schließen"
};
TTrayModeHooks& TrayModeHooks();
// Whether the desktop has a notification area; QSystemTrayIcon's answer unless a test sets it.
std::function<bool()>& TrayAvailable();
bool TrayModeActive();
void TrayModeOn();
void TrayModeOff();
// Only when active. Without a notification area the window is minimised instead of hidden, so
// it always has a way back; the return value says whether it was hidden.
bool HideToTray();
void ShowFromTray();

// An icon in the desktop's notification area: while connected one of up to ten pictures chosen
// by the value of its input, else the offline picture; a click sends 1 on its output, or in
// tray mode brings the main window back. Its panel on the sheet names it.
class TMXTrayIcon : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXTrayIcon)

 public:
  static constexpr int MaxIcons = 10;
  // The index of no picture: chosen by an undefined (NaN) input.
  static constexpr int NoIcon = -1;

  TAttachedMXElement* OutElement;  // its Source is the click's output channel
  QLabel* NameLabel;
  QLabel* SourceLabel;
  TBmpImage* PictureBox;
  QSystemTrayIcon* TrayIcon;
  QMenu* TrayMenu;
  QImage OfflinePicture;
  std::string OfflineIconFile;
  std::array<QImage, MaxIcons> Pictures;
  std::array<std::string, MaxIcons> IconFiles;
  int CurrentIcon = 0;
  int IconQty = 1;
  bool ShowSource = true;
  bool ShowDenom = true;
  bool TrayMode = false;
  QImage ShownPicture;  // what the notification-area icon shows now

  explicit TMXTrayIcon(TSheet* sheet = nullptr);
  ~TMXTrayIcon() override;

  void UpdateDisplay() override;
  void ConnectNotify() override { ShowTrayIcon(CurrentIcon); }
  void DisconnectNotify() override { ShowTrayIcon(CurrentIcon); }
  void UpdateCaption() override;
  void SourceChanged() override;
  void PanelResize() override;
  void ShowCompileState() override;
  void ForEachFileName(const std::function<void(std::string& name)>& f) override;

  // The built-in pictures: connected without a picture of its own, and not connected.
  static const QImage& BuiltInGreen();
  static const QImage& BuiltInBlack();
  // A transparent picture of the built-in pictures' size.
  static const QImage& Blank();
  // The index of the picture for input value v among `count` pictures; NoIcon for NaN.
  static int IconIndexOf(double v, int count);

  void ShowTrayIcon(int index);
  void LoadPicture(int index);
  void LoadOfflinePicture();
  void SetPicQty(int32_t n);
  int GetPicQty() const;  // also sets which icon-file keys a save writes
  void Click();           // a click on the notification-area icon

  std::string GetIconFile(int n) const;
  void SetIconFile(const std::string& name, int n);
  std::string GetOfflineIconFile() const;
  void SetOfflineIconFile(const std::string& name);
  std::string GetOutSource() const { return OutElement->Source; }
  void SetOutSource(const std::string& s);
  void SetTrayMode(bool v);
  void SetShowDenom(bool v);
  void SetShowSource(bool v);

  static void Describe(TMXDescriber<TMXTrayIcon>& d);

 private:
  void sayWhenNoTray();
  void showPicture(const QImage& picture);
};
