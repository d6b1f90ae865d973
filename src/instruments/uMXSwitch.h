#pragma once

#include <QCoreApplication>
#include <QLabel>

#include <array>

#include "uSendAnim.h"
#include "uSwitch.h"

class TFLEintrag;

// A row or column of one to ten latching switches; a click on one sends a number whose
// meaning depends on the mode. The pressed states are run-time state: never saved or copied.
class TMXSwitch : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXSwitch)

 public:
  enum TMode { smXor = 0, smSwitchBar = 1, smDip = 2 };
  static constexpr int MaxSwitches = 10;

  int SwitchCount = 2;
  std::array<TSwitch*, MaxSwitches> Switches{};
  int PressedIndex = 0;
  bool Vertical = false;
  int SwitchMode = smXor;
  QLabel* NameLabel;
  bool ShowSource = false;
  bool ShowDenom = false;
  int LabelHeight = 0;  // height of the label block PanelResize used last

  explicit TMXSwitch(TSheet* sheet = nullptr);

  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;

  // A click on a switch. Main thread.
  void SwitchClick(TSwitch& sender);

  int GetSwitchCount() const;  // also sets the written flags of the caption entries
  void SetSwitchCount(int32_t n);
  std::string GetCaption(int k) const;
  void SetCaption(const std::string& s, int k);
  void SetVertical(int32_t v);
  void SetShowDenom(bool v);
  void SetShowSource(bool v);
  TFontDesc GetFont() const { return FontOf(Switches[0]); }
  void SetFont(const TFontDesc& f);

  static void Describe(TMXDescriber<TMXSwitch>& d);

 private:
};
