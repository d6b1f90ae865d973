#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include "uSendAnim.h"

// Sends the result of its formula on its output channel at a fixed interval while connected.
// The formula is computed at the moment of sending, not when its channels change. Main thread.
class TMXClock : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXClock)

 public:
  TAttachedMXElement* FormulaElement;  // its Source is the formula; in no receiver list
  QWidget* ClockImage;                 // the built-in picture "Taktausgabe"
  QLabel* NameLabel;
  QLabel* InLabel;
  QLabel* ValueLabel;
  QLabel* OutLabel;
  bool ShowDenom = true;
  bool ShowInSource = true;
  bool ShowOutSource = true;
  static constexpr int DefaultDecimals = 20;
  bool ShowValue = false;
  int Decimals = DefaultDecimals;
  bool FixedDecimal = false;
  double Interval = 1;  // seconds, 0.1 .. 2592000
  QTimer* ClockTimer;

  explicit TMXClock(TSheet* sheet = nullptr);

  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override { layout(); }
  void ConnectNotify() override;
  void DisconnectNotify() override;
  void ShowCompileState() override;

  // One clock tick: compute the formula and send its value.
  void Tick();

  std::string GetFormula() const { return FormulaElement->Source; }
  void SetFormula(std::string_view s);
  void SetInterval(double v);
  void SetShowDenom(bool v);
  void SetShowInSource(bool v);
  void SetShowOutSource(bool v);
  void SetShowValue(bool v);
  void SetDecimals(int32_t v);
  void SetFixedDecimal(bool v);

  static void Describe(TMXDescriber<TMXClock>& d);

 private:
  void layout();
  void adjustHeight();
  void showValueText();
};
