#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "uFileLoader.h"

class TSheet;

// The console options a project carries. The console takes them over when it exists;
// until then they are kept here and written back unchanged.
struct TConsoleOptions {
  bool Active = false;
  bool RecActive = false;
  std::string RecFile = "ConsoleLog.txt";
  TFontDesc Font = [] {
    TFontDesc f;
    f.Name = "Lucida Console";
    f.Size = 13;
    f.Color = 0x00ECFFFF;
    return f;
  }();
  int32_t BackColor = 0x00474747;
  // The console applies its state (and the main window its check boxes and swatches).
  std::function<void()> OnChanged;
};
TConsoleOptions& ConsoleOptions();

// The project options object of the "MXGENERAL" section. It stores nothing of its own:
// its keys read and write the compile-status option and the console options.
class TProjectGeneralSettings {
 public:
  static TProjectGeneralSettings& Instance();
  static constexpr const char* Version = "V1.1";
};

// The main window's "Kompilierstatus" check box: it shows or hides the compile status when
// the option changes. Without one the option acts directly.
extern std::function<void(bool)> OnCompileStateOptionChanged;
void SetCompileStateOption(bool on);

// Told when a project starts and ends being read (the sheets show its instruments once, at
// the end).
extern std::function<void()> OnBeforeProjectLoad;
extern std::function<void()> OnAfterProjectLoad;

// Registers "MXSHEET" and then "MXGENERAL" (once) and makes the sheets the content the
// project file saves. Main thread, at start-up, before the port and instrument sections.
void RegisterProjectSections();
TFLSet* SheetSection();
TFLSet* GeneralSection();
