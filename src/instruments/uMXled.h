#pragma once

#include <QCoreApplication>
#include <QLabel>

#include <array>

#include "uMXControls.h"

class TFLEintrag;

// A single lamp: the whole face takes one of up to eleven colours, chosen by the value of its
// input expression (0 the off colour, 1..ColorCount the lit ones; values between round up).
class TMXled : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXled)

 public:
  static constexpr int MaxColors = 10;
  static constexpr std::array<int32_t, MaxColors + 1> DefaultColors = {
      0x001122, 0x07F113, 0x0000FF, 0x00FFFF, 0x0080FF, 0xFF5413,
      0x8000FF, 0xFFFF00, 0x008080, 0x008000, 0xF5F5F5};

  QLabel* NameLabel = nullptr;
  std::array<int32_t, MaxColors + 1> LedColors = DefaultColors;  // [0] off, [1..10] lit
  int ColorCount = 1;                                            // 1..10 lit colours in use
  bool ShowSource = false;
  bool ShowDenom = false;

  explicit TMXled(TSheet* sheet = nullptr);

  void UpdateDisplay() override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;

  // The colour index the value selects now.
  int ShownIndex() const { return m_shown; }

  void SetColorCount(int32_t v);
  int32_t GetLedColor(int index) const;
  void SetLedColor(int32_t c, int index);
  void SetShowSource(bool v);
  void SetShowDenom(bool v);
  TFontDesc GetFont() const { return FontOf(NameLabel); }
  void SetFont(const TFontDesc& f);

  static void Describe(TMXDescriber<TMXled>& d);

 private:
  int m_shown = 0;  // the colour index of the value last shown
};
