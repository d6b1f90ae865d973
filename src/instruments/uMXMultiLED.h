#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <atomic>

#include "uMXControls.h"

// A row of lamps showing a number in binary, bit 0 at the right. Main thread only.
class TLEDBar : public QWidget {
 public:
  int32_t FrameColor = 0xC0C0C0;  // separators and the low-bit mark
  int32_t LedColor = 0xFFFFFF;
  int32_t LedOffColor = 0x808080;
  int Bits = 8;  // 2..32
  uint64_t BarValue = 0;

  explicit TLEDBar(QWidget* parent);
  void Paint(QPainter& p) const;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Shows the value of its input expression in binary as a row of 2 to 32 lamps.
class TMXMultiLED : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXMultiLED)

 public:
  QLabel* NameLabel = nullptr;
  QLabel* ValueLabel = nullptr;
  bool ShowSource = false;
  bool ShowDenom = false;
  bool ShowValue = false;
  TLEDBar* LedBar = nullptr;

  explicit TMXMultiLED(TSheet* sheet = nullptr);

  void SetValue(double x) override;  // any thread: asks the main thread for a redraw
  void PostedEvent(int bits) override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;
  void SetFrameColor(int32_t c) override;

  void SetBits(int32_t v);
  void SetLedColor(int32_t c);
  void SetLedOffColor(int32_t c);
  void SetShowFlag(bool TMXMultiLED::*flag, bool v);
  TFontDesc GetFont() const { return FontOf(NameLabel); }
  void SetFont(const TFontDesc& f);

  static void Describe(TMXDescriber<TMXMultiLED>& d);

 private:
  int labelHeight() const;
};
