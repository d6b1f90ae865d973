#pragma once

#include <string>

#include "uFileLoader.h"
#include "uSettingLoader.h"

// A section of the settings file. It stores one fixed object, so it needs no object function:
// writing and reading always go to that object.
class TSLSet : public TFLSet {
 public:
  TFLRef Object;

  // Registers with the settings sections, not with the project's.
  TSLSet(std::string marker, TFLRef object,
         TFLRegistry& sections = TSettingLoad::Instance().Sections);

  using TFLSet::SaveSet;
  void SaveSet(TFLWriter& out) const { TFLSet::SaveSet(Object, out); }
  void LoadSet(TFLReader& in) const override { LoadInto(Object, in); }
};
