#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "uFileLoader.h"

class TFileHandling;
class TGlobalSettings;

// The settings file "telorin.settings": the syntax of the project file with its own sections
// (TSLSet, one per stored object), read and written apart from any project.
//
// Main thread only.
class TSettingLoad {
 public:
  static constexpr const char* FileName = "telorin.settings";

  static TSettingLoad& Instance();

  TFLRegistry Sections;  // the settings sections, in registration order

  // Where the file lives: "telorin.settings" in the working folder when there is one (portable
  // use, and the files users already have); otherwise the per-user configuration folder, which
  // an installed program can always write.
  static QString SettingsFileName();

  // Reads the file into the sections' objects through their setters. False when there is no
  // file or it cannot be read: everything keeps its defaults. Malformed content is read as far
  // as it is sound, like a project file.
  bool LoadSettings();
  // Writes a temporary file beside the settings file and puts it in place only when complete
  // (the folder is made first). False, with the reason in `error`, when that fails; the old
  // file then stays as it was.
  bool SaveSettings(QString* error = nullptr);

  // The two halves of the above without the file.
  std::string SettingsText() const;
  void LoadText(std::string_view content) const;

 private:
  TSettingLoad() = default;
};

// Start-up, after LoadSettings: with autoLoadProject set and a last project named, opens that
// project; one that cannot be read or is no project leaves an empty new project and is no
// longer suggested. False only then, with the project's name in `failedFile`, so the caller
// can say so once (LastProjectFailedText).
bool AutoLoadLastProject(TFileHandling& files, const TGlobalSettings& settings,
                         QString* failedFile = nullptr);
QString LastProjectFailedText(const QString& file);
