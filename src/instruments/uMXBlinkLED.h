#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <atomic>

#include "uMXControls.h"

// A lamp that flashes once for OnTime whenever its input yields a value above zero; values
// during a flash give exactly one more flash after the dark phase.
//
// Threads: SetValue runs in receive threads and only asks the main thread for a flash
// (PostToMainThread); the lamp, BlinkState and the timer belong to the main thread.
class TMXBlinkLED : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXBlinkLED)

 public:
  QLabel* NameLabel = nullptr;
  int32_t LedColor = 0x00FF00;
  int32_t LedOffColor = 0x001900;  // LedColor darkened to 0.1 until one is chosen
  double OnTime = 0.5;             // seconds, 0.1..10000: lit time and least dark time
  QTimer* BlinkTimer = nullptr;
  int BlinkState = 0;  // 0 idle, 1 lit, 2 dark after a lit phase
  bool ShowSource = false;
  bool ShowDenom = false;

  explicit TMXBlinkLED(TSheet* sheet = nullptr);

  void SetValue(double x) override;
  void PostedEvent(int bits) override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;

  // One step of the blink timer (also called by tests).
  void Tick();
  int32_t Lamp() const { return GetBckGndColor(); }

  void SetLedColor(int32_t c);
  void SetLedOffColor(int32_t c);
  void SetOnTime(double v);
  void SetShowSource(bool v);
  void SetShowDenom(bool v);
  TFontDesc GetFont() const { return FontOf(NameLabel); }
  void SetFont(const TFontDesc& f);

  static void Describe(TMXDescriber<TMXBlinkLED>& d);

 private:
  void setLamp(int32_t c);
  void flash();
  bool m_flashAgain = false;  // a value came during the flash: one more after the dark phase
};
