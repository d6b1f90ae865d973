#pragma once

#include <QCoreApplication>
#include <QPushButton>

#include <functional>

#include "uSendAnim.h"
#include "uSendModes.h"

// The visible push button: reports every mouse press and release of any mouse button, so that
// each press gives exactly one down and one up even when the pointer leaves while pressed.
class TMXPushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  std::function<void()> OnDown;
  std::function<void()> OnUp;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// A push button that sends a command when used; what it sends depends on its mode.
class TMXButton : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXButton)

 public:
  using enum TButtonMode;

  TMXPushButton* PushButton;
  bool ShowSource = false;
  bool ShowDenom = true;
  int ButtonMode = bmStandard;
  std::string FreeText;   // sent in mode 2
  double FreeNumber = 0;  // sent in mode 3

  explicit TMXButton(TSheet* sheet = nullptr);

  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;

  // The button's events. Main thread.
  void Click();
  void MouseDown();
  void MouseUp();

  void SetShowDenom(bool v);
  void SetShowSource(bool v);
  TFontDesc GetFont() const { return FontOf(PushButton); }
  void SetFont(const TFontDesc& f);

  static void Describe(TMXDescriber<TMXButton>& d);

 private:
  static inline TFreeKeys s_freeKeys{bmFreeText, bmFreeNumber};
};
