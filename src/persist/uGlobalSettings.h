#pragma once

#include <memory>
#include <string>
#include <vector>

class TSLSet;

// The preferences of the installation, stored in the settings section "MXGLOBALGENERAL"
// together with the language code (TLanguage) and the project folder and last project
// (TFileLoad), which live elsewhere.
//
// One object, made at start-up; GlobalSettings points to it. Main thread only.
class TGlobalSettings {
 public:
  enum TDecimalSeparator { dsSystem = 0, dsPoint = 1, dsKomma = 2 };

  int DecimalSeparator = dsSystem;  // which mark sent numbers use
  bool AutoLoadProject = false;
  bool StartInRunMode = false;
  std::unique_ptr<TSLSet> Set;  // "MXGLOBALGENERAL"

  // The words of the decimalSeparator key, in choice order.
  static const std::vector<std::string>& DecimalSeparatorWords();

  // Registers the section; sent numbers follow the platform mark until a choice is made.
  TGlobalSettings();
  ~TGlobalSettings();
  TGlobalSettings(const TGlobalSettings&) = delete;
  TGlobalSettings& operator=(const TGlobalSettings&) = delete;

  // Stores the choice and sets the send decimal mark from it; a value outside the choices is
  // ignored. The file key and the settings dialog both go through here.
  void SetDecimalSeparator(int choice);
  char SendDecimalMark() const;
};

extern TGlobalSettings* GlobalSettings;
