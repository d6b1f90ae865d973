#pragma once

#include <QCoreApplication>
#include <QLabel>

#include "uMXControls.h"

// Shows the last text that arrived on one channel. Sends nothing, ignores numbers.
class TMXRemoteLabel : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXRemoteLabel)

 public:
  QLabel* TextLabel;
  std::string InitText = "leer";  // shown at creation and after a reset

  explicit TMXRemoteLabel(TSheet* sheet = nullptr);

  void UpdateDisplay() override;
  void ResetValue() override;
  void PanelResize() override;

  void SetInitText(std::string_view s);
  TFontDesc GetFont() const { return FontOf(TextLabel); }
  void SetFont(const TFontDesc& f);

  // Its properties, file section and page.
  static void Describe(TMXDescriber<TMXRemoteLabel>& d);
};
