#pragma once

#include <QCoreApplication>
#include <QLabel>

#include "uMXControls.h"

// Shows the result of its input expression as a number, with an optional prefix (name
// and/or source, each followed by "=") and an optional unit. It never sends.
class TMXNumericDisp : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXNumericDisp)

 public:
  QLabel* ValueLabel;
  QLabel* NameLabel;
  int Decimals = 2;           // 0..20, digits kept after the decimal mark
  bool FixedDecimal = false;  // pad with zeros to Decimals digits
  std::string UnitText;       // at most 10 characters
  bool ShowName = false;
  bool ShowUnit = false;
  bool ShowSource = false;

  explicit TMXNumericDisp(TSheet* sheet = nullptr);

  void UpdateDisplay() override;
  void ResetValue() override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;

  // Accessors of the page and the file section.
  void SetDecimals(int32_t v);
  void SetFixedDecimal(bool v);
  void SetUnitText(std::string_view s);
  void SetShowName(bool v);
  void SetShowSource(bool v);
  void SetShowUnit(bool v);
  TFontDesc GetFont() const { return FontOf(ValueLabel); }
  void SetFont(const TFontDesc& f);

  // Its properties, file section and page.
  static void Describe(TMXDescriber<TMXNumericDisp>& d);
};
