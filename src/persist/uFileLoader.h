#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "uFLSet.h"
#include "uFontDesc.h"

// The project file's load and save, and the one entry kind that needs the GUI: the font.
// Everything here runs in the main thread.

namespace flvalue {
std::string WriteFont(const TFontDesc& f);
TFontDesc ReadFont(std::string_view value);  // never refuses
// Whether ReadFont understands every part of the value: at least one part, each present part
// readable, only known style words.
bool FontUnderstood(std::string_view value);
}  // namespace flvalue

class TFLEFont : public TFLETyped<TFontDesc> {
 public:
  using TFLETyped::TFLETyped;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
};

// A font entry on a section kind: TFLBuilder knows no fonts, the lower layers link no GUI.
template <class T, class B, class G, class S>
TFLEFont& FontEntry(TFLBuilder<T, B>& b, std::string key, G get, S set) {
  return b.template Typed<TFLEFont, TFontDesc>(std::move(key), get, set);
}

// The progress display of a save or a load. The loader runs without one (tests, tools);
// the program installs the dialog.
class ILoadSaveProgress {
 public:
  virtual ~ILoadSaveProgress() = default;
  virtual void Open(bool saving) { (void)saving; }
  virtual void SetProgress(int percent) { (void)percent; }  // 0..100, already clamped
  // At 100 %: the dialog stays a moment so the user sees the end, then closes.
  virtual void Finish() {}
  virtual void Close() {}  // without the pause (a load that could not start)
  virtual void ShowMessage(const std::string& text) { (void)text; }
};

// Step counting of the progress display: StartSteps(n), then one Step per stored object.
class TProgressSteps {
 public:
  explicit TProgressSteps(ILoadSaveProgress& ui) : m_ui(ui) {}
  void SetProgress(int percent);
  void StartSteps(int count);
  void Step();
  int Percent() const { return m_percent; }

 private:
  ILoadSaveProgress& m_ui;
  int m_percent = 0;
  int m_count = 1;
  int m_number = 1;
};

// What a save writes besides the ports, and what a load needs from the layers above:
// installed by the instrument layer.
class IProjectContent {
 public:
  virtual ~IProjectContent() = default;
  virtual int InstrumentCount() { return 0; }  // on all sheets, attached ones included
  virtual void SaveGeneral(TFLWriter& out) { (void)out; }
  // Each sheet's section, then one Step and one section per instrument of it.
  virtual void SaveSheets(TFLWriter& out, TProgressSteps& steps) {
    (void)out;
    (void)steps;
  }
  virtual void BeforeLoad() {}  // closes the property page
  virtual void AfterLoad() {}   // every section is read
  // Every stored name of a file the project uses (sheet and instrument pictures, tables),
  // handed out for re-basing when the project is saved into another folder.
  virtual void ForEachFileName(const std::function<void(std::string& name)>& f) { (void)f; }
};

// The loader state and the project save and load (one per program).
class TFileLoad {
 public:
  static TFileLoad& Instance();

  // Full name of the project file: where Save writes, so only a file opened or saved under
  // this name in this run. Empty for a new project.
  std::string ProjectFile;
  std::string ProjectPath;  // its folder with a trailing separator, or empty
  // The settings' last project: a suggestion for the next start and the open dialog, never a
  // save target. Follows every project opened or saved.
  std::string LastProjectFile;

  void SetContent(IProjectContent* c) { m_content = c ? c : &m_noContent; }
  void SetProgressUi(ILoadSaveProgress* p) { m_ui = p ? p : &m_noUi; }
  ILoadSaveProgress& ProgressUi() { return *m_ui; }

  bool Loading() const { return m_loading; }
  bool Saving() const { return m_saving; }

  // Writes the project to a temporary file beside ProjectFile and replaces ProjectFile only
  // when that is complete and on the disk. ok := false when the file cannot be written; the
  // old file then stays as it was, and SaveError() says why. A save or load already running
  // leaves ok alone.
  void SaveProject(bool& ok);
  enum class TSaveError {
    None,
    CannotCreate,  // the file (or the temporary file beside it) cannot be made
    CannotWrite,   // writing or putting it in place failed (a full disk)
  };
  TSaveError SaveError() const { return m_saveError; }
  const std::string& SaveErrorText() const { return m_saveErrorText; }  // the system's words

  // Reads ProjectFile into the current (freshly cleared) project. ok := false when the file
  // cannot be read or is no project file (LooksLikeProject). Malformed content never stops a
  // load; what could not be taken as it stands goes into `report` when one is given.
  void LoadProject(bool& ok, TLoadReport* report = nullptr);

  enum class TReadResult { Read, Missing, Unreadable, NotAProject };
  // A whole project file, checked before anything is changed. Only plain files are read.
  static TReadResult ReadProjectFile(const std::string& name, std::string& content);
  // Loads what ReadProjectFile gave into the current (freshly cleared) project, with the
  // progress display. False when a save or load is already running.
  bool LoadContent(std::string_view content, TLoadReport* report = nullptr);

  // After ProjectPath changed from `oldFolder`: names kept relative to the old folder are
  // made to name the same files from the new one.
  void RebaseFileNames(const std::string& oldFolder);
  // The rule RebaseFileNames applies to one stored name.
  static void RebaseFileName(std::string& name, const std::string& oldFolder);

  // The project as file text, and reading file text; the two halves of the above without the
  // file and the progress display.
  // A file that ends inside a line is cut off: the writer ends every line with CR LF, so a
  // last line without a line end, or ending in a lone CR where the file's lines end with
  // CR LF, is not read (a number cut short would read as another number) and the report says
  // so. A file cut exactly at a line end is told by its last section: the report names it when
  // that section lacks keys the writer always writes while every section before it has them
  // all (a project written by hand may leave keys out anywhere).
  std::string ProjectText();
  void LoadText(std::string_view content, TProgressSteps* steps = nullptr,
                TLoadReport* report = nullptr);

 private:
  TFileLoad();
  void writeProject(TFLWriter& out, TProgressSteps& steps);

  IProjectContent m_noContent;
  ILoadSaveProgress m_noUi;
  IProjectContent* m_content = &m_noContent;
  ILoadSaveProgress* m_ui = &m_noUi;
  bool m_loading = false;
  bool m_saving = false;
  TSaveError m_saveError = TSaveError::None;
  std::string m_saveErrorText;
};
