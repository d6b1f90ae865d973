#include "uProjectSections.h"

#include "uFileHandling.h"
#include "uMXControls.h"
#include "uSheetModel.h"

std::function<void(bool)> OnCompileStateOptionChanged;
std::function<void()> OnBeforeProjectLoad;
std::function<void()> OnAfterProjectLoad;

namespace {

TFLSet* g_sheetSet = nullptr;
TFLSet* g_generalSet = nullptr;

void consoleChanged() {
  if (ConsoleOptions().OnChanged) ConsoleOptions().OnChanged();
}

// What the project file saves besides the ports: the options and the sheets.
class TSheetContent : public IProjectContent {
 public:
  int InstrumentCount() override { return ::InstrumentCount(); }

  void SaveGeneral(TFLWriter& out) override {
    g_generalSet->SaveSet(TFLRef(&TProjectGeneralSettings::Instance()), out);
  }

  void SaveSheets(TFLWriter& out, TProgressSteps& steps) override {
    for (TSheet* s : SheetList) {
      g_sheetSet->SaveSet(TFLRef(s), out);
      for (TMXElement* e : s->ElementList) {
        steps.Step();
        if (e->Attached) continue;  // its host writes its settings
        if (!e->MXFileLoadSet) {
          TFileLoad::Instance().ProgressUi().ShowMessage(
              "MXFileLoadSet not assigned in Unit uInit!");
          continue;
        }
        e->MXFileLoadSet->SaveSet(TFLRef(e), out);
      }
    }
  }

  void BeforeLoad() override {
    if (OnBeforeProjectLoad) OnBeforeProjectLoad();
  }
  void AfterLoad() override {
    if (OnAfterProjectLoad) OnAfterProjectLoad();
  }

  void ForEachFileName(const std::function<void(std::string&)>& f) override {
    for (TSheet* s : SheetList) {
      f(s->Bckgnd.PicFile);
      for (TMXElement* e : s->ElementList) e->ForEachFileName(f);
    }
  }
};

}  // namespace

TConsoleOptions& ConsoleOptions() {
  static TConsoleOptions options;
  return options;
}

TProjectGeneralSettings& TProjectGeneralSettings::Instance() {
  static TProjectGeneralSettings settings;
  return settings;
}

void SetCompileStateOption(bool on) {
  CompileStateOption = on;
  if (OnCompileStateOptionChanged) {
    OnCompileStateOptionChanged(on);
  } else if (on) {
    TMXElement::ShowCompileStateAll();
  } else {
    TMXElement::HideCompileStateAll();
  }
}

TFLSet* SheetSection() {
  return g_sheetSet;
}
TFLSet* GeneralSection() {
  return g_generalSet;
}

void RegisterProjectSections() {
  static TSheetContent content;
  TFileLoad::Instance().SetContent(&content);
  if (g_sheetSet) return;

  g_sheetSet = new TFLSet("MXSHEET");
  TFLBuilder<TSheet>(*g_sheetSet).Creator([] { return NextLoadSheet(); });
  DescribeSheet(g_sheetSet, nullptr);

  g_generalSet = new TFLSet("MXGENERAL");
  {
    using G = TProjectGeneralSettings;
    TFLBuilder<G> b(*g_generalSet);
    b.Creator([] { return &G::Instance(); });
    b.String(
        "version", [](const G&) { return std::string(G::Version); }, [](G&, const std::string&) {});
    b.Bool(
        "showCompileState", [](const G&) { return CompileStateOption; },
        [](G&, bool v) { SetCompileStateOption(v); });
    b.Bool(
        "consoleActive", [](const G&) { return ConsoleOptions().Active; },
        [](G&, bool v) {
          ConsoleOptions().Active = v;
          consoleChanged();
        });
    b.Bool(
        "consoleRecActive", [](const G&) { return ConsoleOptions().RecActive; },
        [](G&, bool v) {
          ConsoleOptions().RecActive = v;
          consoleChanged();
        });
    b.String(
        "consoleRecFile", [](const G&) { return ConsoleOptions().RecFile; },
        [](G&, const std::string& v) { ConsoleOptions().RecFile = v; });
    FontEntry(
        b, "consoleFont", [](const G&) { return ConsoleOptions().Font; },
        [](G&, const TFontDesc& v) {
          ConsoleOptions().Font = v;
          consoleChanged();
        });
    b.Color(
        "consoleBackColor", [](const G&) { return ConsoleOptions().BackColor; },
        [](G&, int32_t v) {
          ConsoleOptions().BackColor = v;
          consoleChanged();
        });
  }
}
