#pragma once

#include "uListingSpec.h"
#include "uMXControls.h"

#include <QLabel>

// Shows the last text that arrived on one channel. Sends nothing, ignores numbers.
class TMXRemoteLabel : public TMXElement {
 public:
  QLabel* TextLabel;
  std::string InitText = "leer";  // shown at creation and after a reset

  explicit TMXRemoteLabel(TSheet* sheet = nullptr);

  void UpdateDisplay() override;
  void ResetValue() override;
  void PanelResize() override;
  TMXElement* Duplicate() override;
  const TListingSpec* GetListing() const override { return Listing; }

  void SetInitText(std::string_view s);
  TFontSpec GetFont() const { return FontOf(TextLabel); }
  void SetFont(const TFontSpec& f);

  static TMXElement* CreateNew();
  static void BuildClassListing();
  static void BuildFileSet();
  static TListingSpec* Listing;
  static TFLSet* FileSet;
};
