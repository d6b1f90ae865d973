#include "uGlobalSettings.h"

#include <QString>

#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uLangUpdate.h"
#include "uSettings.h"
#include "uValueText.h"

TGlobalSettings* GlobalSettings = nullptr;

const std::vector<std::string>& TGlobalSettings::DecimalSeparatorWords() {
  static const std::vector<std::string> words{"system", "point", "komma"};
  return words;
}

TGlobalSettings::TGlobalSettings()
    : Set(std::make_unique<TSLSet>("MXGLOBALGENERAL", TFLRef(this))) {
  using G = TGlobalSettings;
  TFLBuilder<G> b(*Set);
  b.String(
      "mxVersion", [](const G&) { return std::string("V1.1"); }, [](G&, const std::string&) {});
  b.String(
      "language", [](const G&) { return TLanguage::Instance().LanguageCode; },
      [](G&, const std::string& v) {
        // A code has two characters; a shorter value would leave no code at all.
        if (v.size() < 2) return;
        const std::string code = v.substr(0, 2);
        if (code == "nn")
          TLanguage::Instance().LanguageCode = code;
        else
          TLanguage::Instance().SetLanguage(code);
      });
  // Before lastProjectFile, so that a relative last project is made absolute with this folder.
  b.String(
      "projectPath", [](const G&) { return TFileLoad::Instance().ProjectPath; },
      [](G&, const std::string& v) {
        if (v.empty()) return;
        std::string path = v;
        // A folder edited by hand without its separator would glue the folder to the name.
        if (path.back() != '/' && path.back() != '\\') path += '/';
        TFileLoad::Instance().ProjectPath = path;
        if (FileHandling) FileHandling->SetDialogFolder(QString::fromStdString(path));
      });
  // Only a suggestion (the automatic load, the open dialog): never the name a save writes to.
  b.String(
      "lastProjectFile",
      [](const G&) { return MakeRelative(TFileLoad::Instance().LastProjectFile); },
      [](G&, const std::string& v) {
        if (!v.empty()) TFileLoad::Instance().LastProjectFile = MakeAbsolute(v);
      });
  b.Enum("decimalSeparator", DecimalSeparatorWords(), &G::DecimalSeparator,
         [](G& g, int v) { g.SetDecimalSeparator(v); });
  b.Bool("autoLoadProject", &G::AutoLoadProject, [](G& g, bool v) { g.AutoLoadProject = v; });
  b.Bool("startInRunMode", &G::StartInRunMode, [](G& g, bool v) { g.StartInRunMode = v; });

  SetDecimalSeparator(dsSystem);
  GlobalSettings = this;
}

TGlobalSettings::~TGlobalSettings() {
  if (GlobalSettings == this) GlobalSettings = nullptr;
}

void TGlobalSettings::SetDecimalSeparator(int choice) {
  switch (choice) {
    case dsSystem:
      ::SetSendDecimalMark(0);  // follows the platform mark
      break;
    case dsPoint:
      ::SetSendDecimalMark('.');
      break;
    case dsKomma:
      ::SetSendDecimalMark(',');
      break;
    default:
      return;
  }
  DecimalSeparator = choice;
}

char TGlobalSettings::SendDecimalMark() const {
  return ::SendDecimalMark();
}
