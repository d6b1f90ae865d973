#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

#include "uDialogs.h"

struct TLoadReport;

class QWidget;

// Stored file names (sheet pictures, recorder and table files, the console log) are kept
// relative to the project folder when they lie directly in it, so a project moved together
// with its files still finds them. "/" and "\" both count as folder separators.

// The folder part of a file name, up to and including its last separator; empty when the
// name has no folder or its last part has no extension.
std::string ProjectFolderOf(std::string_view name);
// The current project's folder with a trailing separator; empty for a new project.
const std::string& ProjectFolder();
// `name` without the project folder (ProjectPath) when it lies directly in it.
std::string MakeRelative(std::string_view name);
// A bare file name is taken to lie in the project folder; names with a folder, absolute
// names and the empty name stay as they are.
std::string MakeAbsolute(std::string_view name);

// Where a run without a window writes the files that the project names relatively (recorder
// files, the console log): its --data-dir or the service's state folder, so that a project in
// a read-only place still records. Empty in the window: there they lie beside the project.
// Main thread, set before the project is loaded.
void SetDataFolder(std::string folder);
// With a trailing separator, or empty.
const std::string& DataFolder();
// With a data folder: an absolute name as it is, any other in the data folder (`emptyName`
// for the empty one). Without one: "".
std::string DataFilePath(std::string_view name, std::string_view emptyName);

// The project operations of the main window: new, open, save, save as, with the question
// before unsaved changes are dropped. Persist sits below the sheets, ports and editor, so
// everything it does to them goes through Callbacks, which the app installs; its questions,
// messages and file choices go through Dialogs().
//
// Main thread only. One instance, made at start-up; FileHandling points to it.
class TFileHandling {
  Q_DECLARE_TR_FUNCTIONS(TFileHandling)

 public:
  using TSaveAnswer = TDialogs::TSaveAnswer;

  // Every slot may stay empty.
  struct TCallbacks {
    std::function<void()> Disconnect;
    std::function<void()> LeaveSelection;  // of edit mode
    std::function<void()> HideListing;     // close the property page
    // Apply a property field still being edited, so saving and the unsaved check see it.
    std::function<void()> CommitListing;
    std::function<void()> HideCurrentSheet;
    // Delete all ports, every sheet but the first and the first sheet's instruments; reset
    // the sheet tabs and the first sheet's background; make it current, show it and set the
    // first-sheet flag. Must leave the project options alone.
    std::function<void()> ClearProject;
    std::function<void()> SwitchToEdit;  // mode tab "Bearbeiten"
    std::function<void()> SelectFirstSheet;
    std::function<void(const QString& name)> ShowProjectName;  // empty: no project file
    // The project now is its new, loaded or saved state: the edit history takes it as clean.
    std::function<void()> MarkedUnchanged;
    // True while the edit history holds edits made since that state.
    std::function<bool()> HasUnsavedEdits;
  };

  TCallbacks Callbacks;

  // Takes the current project as the unchanged state.
  explicit TFileHandling(TCallbacks callbacks = {});
  ~TFileHandling();
  TFileHandling(const TFileHandling&) = delete;
  TFileHandling& operator=(const TFileHandling&) = delete;

  // Each returns false when it did not happen: a question or dialog was cancelled, a file
  // could not be read or written, or a save or load is already running.
  // New: after MaybeSave, an empty project (the project options stay).
  bool New();
  // After MaybeSave, the open dialog, then OpenFile.
  bool Open();

  enum class TOpenResult { Opened, Missing, Unreadable, NotAProject, Busy };
  // A project file, named in the open dialog or outside it (command line, last project). The
  // file is read and checked first: one that is missing, cannot be read or is no project
  // leaves the current project exactly as it was. Otherwise a new project, the file loaded
  // into it, and one message that lists what could not be taken as it stands; such a project
  // is marked damaged (Damaged). Asks nothing before and says nothing of a failure. With
  // `problems`, the caller says what could not be taken (ProblemsText) instead of the message.
  TOpenResult OpenProjectFile(const QString& name, TLoadReport* problems = nullptr);
  // OpenProjectFile, saying why it failed when showError.
  bool OpenFile(const QString& name, bool showError = true);
  // A new project to be saved under `name`, which does not exist yet (a project named on the
  // command line): Save then creates it without asking for a name.
  void NewNamed(const QString& name);

  // Save and SaveAs write only to the file opened or saved under that name in this run, or
  // to one the user chooses. Save asks first (overwrite, "Speichern unter...", cancel) when
  // the file was loaded with problems or has changed on the disk since it was opened or
  // last saved (modification time and size).
  bool SaveAs();
  bool Save();  // SaveAs for a project without a file
  // Loaded with problems, and not saved since.
  bool Damaged() const;

  // The texts of the messages, for the dialogs and the tests.
  static QString NotAProjectText(const QString& file);
  static QString LoadReportText(const QString& file, const TLoadReport& report);
  // The same without the words about saving: for a run that saves nothing.
  static QString ProblemsText(const QString& file, const TLoadReport& report);

  // Before the project is dropped (New, Open, closing the window): true when it may go.
  // Asks only when the project differs from its last new, loaded or saved state (its text, or
  // the edit history not at its clean step); Save
  // saves it (false when that is cancelled or fails), Discard drops it, Cancel keeps it.
  bool MaybeSave();
  bool IsModified();
  // Takes the current project as its unchanged state (after start-up settings, say).
  void MarkUnchanged();
  // False for a run without a window (-headless, --check): nobody edits the project or is
  // asked to save it, so its text is not kept at each load; IsModified then answers for the
  // edit history alone.
  bool KeepsSavedText = true;

  // The project file's name without folder and extension, at most 32 characters; empty
  // without a project file.
  static QString ProjectName();
  // "<name> - Telorin", or "Telorin" without a project file.
  static QString ApplicationTitle();
  // Sets the application title and calls ShowProjectName; also after a language switch.
  void ShowProjectName();

  // Where the dialogs start while the project has no folder (the working folder until the
  // settings give the last one).
  void SetDialogFolder(const QString& folder) { m_dialogFolder = folder; }
  QString DialogFolder() const;

 private:
  void clearProject();
  bool saveProject();
  QString chooseFile(bool save);
  TSaveAnswer askSave();
  bool busy() const;
  static void call(const std::function<void()>& f) {
    if (f) f();
  }

  // What the program knows of a file on the disk: it is the one opened or saved last.
  struct TStamp {
    bool Exists = false;
    qint64 Size = 0;
    qint64 Modified = 0;  // ms since the epoch
    bool operator==(const TStamp&) const = default;
  };
  static TStamp stampOf(const std::string& file);
  void knowFile(const std::string& file);
  // Before Save writes over ProjectFile: true to go on. May run SaveAs instead (`done` then
  // holds its result).
  bool mayOverwrite(bool& done);

  std::string m_saved;  // the project text at the last new, load or save
  QString m_dialogFolder;
  std::string m_knownFile;  // the file opened or saved last, with its stamp then
  TStamp m_knownStamp;
  std::string m_damagedFile;  // loaded with problems; empty once saved or replaced
};

extern TFileHandling* FileHandling;
