/*
 * Switches the program between projects and decides when a project may be dropped or its file
 * overwritten, and turns file names into their stored form and back. The current file and folder
 * are kept in the TFileLoad singleton, which also does the reading and writing; this code adds the
 * questions, the messages and the bookkeeping around it. New and Open pass through MaybeSave
 * first, while OpenProjectFile and NewNamed replace the project without asking. Save goes through
 * mayOverwrite, which compares the file on the disk with the stamp taken when it was last opened
 * or saved.
 */
#include "uFileHandling.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

#include "uFileLoader.h"

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// A drive letter with a colon is enough, so "C:x.png" counts as absolute even without a separator
// after it.
bool IsAbsolute(std::string_view name) {
  if (!name.empty() && IsSeparator(name[0])) return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

std::string ProjectFolderOf(std::string_view name) {
  const size_t sep = name.find_last_of("/\\");
  // A bare name such as "x.png" has no folder.
  if (sep == std::string_view::npos) return {};
  // Only the last part's extension counts: a dot in a folder name ("/home/a.b/p/x.png")
  // must not hide the folder.
  const size_t dot = name.find('.', sep + 1);
  // "/p/x.png" gives "/p/", but "/p/x" and "/p/x." give nothing: a last part without an extension
  // may itself be a folder.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return std::string(name.substr(0, sep + 1));
}

const std::string& ProjectFolder() {
  return TFileLoad::Instance().ProjectPath;
}

// The folders are compared as exact text. With the project in "/p/", "/p/x.png" becomes "x.png",
// while "/p/sub/x.png" has the folder "/p/sub/" and stays whole.
std::string MakeRelative(std::string_view name) {
  const std::string& path = TFileLoad::Instance().ProjectPath;
  if (!path.empty() && ProjectFolderOf(name) == path) return std::string(name.substr(path.size()));
  return std::string(name);
}

std::string MakeAbsolute(std::string_view name) {
  if (name.empty() || !ProjectFolderOf(name).empty() || IsAbsolute(name)) return std::string(name);
  // While the project has no folder, ProjectPath is empty and the name comes back unchanged.
  return TFileLoad::Instance().ProjectPath + std::string(name);
}

namespace {
std::string dataFolder;
}

void SetDataFolder(std::string folder) {
  // DataFilePath joins folder and name without adding a separator, so one is ensured here. An
  // empty folder stays empty, which means that there is no data folder.
  if (!folder.empty() && !IsSeparator(folder.back())) folder += '/';
  dataFolder = std::move(folder);
}

const std::string& DataFolder() {
  return dataFolder;
}

// With the data folder "/d/", "log.txt" gives "/d/log.txt" and "/x/log.txt" stays as it is. An
// empty name is not absolute, so it reaches the last line and is replaced by `emptyName`.
std::string DataFilePath(std::string_view name, std::string_view emptyName) {
  if (dataFolder.empty()) return {};
  if (IsAbsolute(name)) return std::string(name);
  return dataFolder + std::string(name.empty() ? emptyName : name);
}

// ---------------------------------------------------------------------------------------------
// Project operations

TFileHandling* FileHandling = nullptr;

namespace {

QString saveErrorText() {
  return TFileHandling::tr("Fehler beim Speichern: Datei kann nicht geöffnet werden.");
}

}  // namespace

TFileHandling::TFileHandling(TCallbacks callbacks)
    : Callbacks(std::move(callbacks)), m_dialogFolder(QDir::currentPath()) {
  FileHandling = this;
  // Writes the whole project to text once, as KeepsSavedText is still at its default here; the
  // loader must be able to do that before this object is made.
  MarkUnchanged();
}

TFileHandling::~TFileHandling() {
  // A pointer that meanwhile names another instance is left alone.
  if (FileHandling == this) FileHandling = nullptr;
}

bool TFileHandling::busy() const {
  // The progress display lets events through, so a shortcut may arrive mid-save or mid-load;
  // the loader would then skip the work and leave its result untouched.
  const TFileLoad& loader = TFileLoad::Instance();
  return loader.Loading() || loader.Saving();
}

// Shared start of New, NewNamed and OpenProjectFile. It asks nothing and leaves the saved text
// alone, so each of them calls MarkUnchanged when its project is complete. m_damagedFile may stay
// set: Damaged compares it with the current file name, which is empty after this.
void TFileHandling::clearProject() {
  // The connection ends and the selection, property page and sheet are put away before
  // ClearProject deletes the ports and instruments they may refer to.
  call(Callbacks.Disconnect);
  call(Callbacks.LeaveSelection);
  call(Callbacks.HideListing);
  call(Callbacks.HideCurrentSheet);
  call(Callbacks.ClearProject);
  TFileLoad& loader = TFileLoad::Instance();
  loader.ProjectFile.clear();
  // No folder either: names chosen in the new project must not be taken relative to the old one.
  loader.ProjectPath.clear();
  call(Callbacks.SwitchToEdit);
  ShowProjectName();
}

bool TFileHandling::New() {
  if (busy() || !MaybeSave()) return false;
  clearProject();
  MarkUnchanged();
  return true;
}

bool TFileHandling::Open() {
  if (busy() || !MaybeSave()) return false;
  // The unsaved changes are dealt with before the dialog; cancelling the dialog still leaves the
  // current project in place.
  const QString name = chooseFile(false);
  if (name.isEmpty()) return false;
  return OpenFile(name, true);
}

TFileHandling::TOpenResult TFileHandling::OpenProjectFile(const QString& name,
                                                          TLoadReport* problems) {
  if (busy()) return TOpenResult::Busy;
  TFileLoad& loader = TFileLoad::Instance();
  // A copy of its own, as clearProject empties the loader's file name before this one is stored
  // there.
  const std::string file = name.toStdString();
  // Read and checked before anything changes: a file that is no project must not cost the
  // project that is open.
  std::string content;
  switch (TFileLoad::ReadProjectFile(file, content)) {
    case TFileLoad::TReadResult::Read:
      break;
    case TFileLoad::TReadResult::Missing:
      return TOpenResult::Missing;
    case TFileLoad::TReadResult::Unreadable:
      return TOpenResult::Unreadable;
    case TFileLoad::TReadResult::NotAProject:
      return TOpenResult::NotAProject;
  }
  // The stamp of what was read: a change after this is a change on the disk.
  const TStamp stamp = stampOf(file);
  clearProject();
  loader.ProjectFile = file;
  // Set before LoadContent, because bare file names met during the load are resolved against this
  // folder.
  loader.ProjectPath = ProjectFolderOf(loader.ProjectFile);
  if (!loader.ProjectPath.empty()) m_dialogFolder = QString::fromStdString(loader.ProjectPath);
  // Collected even when the caller passes no `problems`, since the damaged mark depends on it.
  TLoadReport report;
  loader.LoadContent(content, &report);
  m_knownFile = file;
  m_knownStamp = stamp;
  // Must come before the report is moved out to the caller below, which would leave nothing
  // reliable to test.
  m_damagedFile = report.Empty() ? std::string() : file;
  loader.LastProjectFile = file;
  call(Callbacks.SwitchToEdit);
  call(Callbacks.SelectFirstSheet);
  ShowProjectName();
  // Last, after the load and the sheet callbacks, so that what they changed belongs to the
  // unchanged state.
  MarkUnchanged();
  if (problems)
    *problems = std::move(report);
  else if (!report.Empty())
    ShowWarning(LoadReportText(name, report));
  return TOpenResult::Opened;
}

bool TFileHandling::OpenFile(const QString& name, bool showError) {
  const TOpenResult r = OpenProjectFile(name);
  // Busy gets no message: the result is just false.
  if (showError) {
    if (r == TOpenResult::NotAProject)
      ShowWarning(NotAProjectText(name));
    else if (r == TOpenResult::Missing || r == TOpenResult::Unreadable)
      ShowWarning(tr("Fehler beim Öffnen der Datei."));
  }
  return r == TOpenResult::Opened;
}

// The file is neither created nor looked at here. The first Save finds it missing and writes it
// without a question; if it has appeared by then, the empty m_knownFile makes mayOverwrite ask.
void TFileHandling::NewNamed(const QString& name) {
  if (busy()) return;
  clearProject();
  TFileLoad& loader = TFileLoad::Instance();
  loader.ProjectFile = name.toStdString();
  loader.ProjectPath = ProjectFolderOf(loader.ProjectFile);
  if (!loader.ProjectPath.empty()) m_dialogFolder = QString::fromStdString(loader.ProjectPath);
  // Nothing is known of the file: should it appear meanwhile, Save asks before replacing it.
  m_knownFile.clear();
  m_damagedFile.clear();
  call(Callbacks.SwitchToEdit);
  call(Callbacks.SelectFirstSheet);
  ShowProjectName();
  MarkUnchanged();
}

bool TFileHandling::Damaged() const {
  // The mark belongs to a file name, so it stops counting as soon as the project has another one.
  return !m_damagedFile.empty() && m_damagedFile == TFileLoad::Instance().ProjectFile;
}

TFileHandling::TStamp TFileHandling::stampOf(const std::string& file) {
  const QFileInfo info(QString::fromStdString(file));
  // A missing file gives the default stamp, with Exists false.
  if (!info.exists()) return {};
  return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void TFileHandling::knowFile(const std::string& file) {
  m_knownFile = file;
  m_knownStamp = stampOf(file);
}

// Writes to ProjectFile without asking; the callers have settled that. On failure the saved text,
// the stamp and LastProjectFile stay, so the project still counts as modified.
bool TFileHandling::saveProject() {
  TFileLoad& loader = TFileLoad::Instance();
  // The loader returns without touching `ok` when a load or save is running, so the callers must
  // check busy() first, or a skipped save would pass for a finished one.
  bool ok = true;
  loader.SaveProject(ok);
  if (ok) {
    MarkUnchanged();
    // Stamped after the write, so that our own save is not taken for a foreign change by the next
    // Save.
    knowFile(loader.ProjectFile);
    m_damagedFile.clear();
    loader.LastProjectFile = loader.ProjectFile;
  }
  ShowProjectName();
  if (!ok) {
    const QString file = QDir::toNativeSeparators(QString::fromStdString(loader.ProjectFile));
    const QString why = QString::fromStdString(loader.SaveErrorText());
    // With CannotWrite the loader had begun a new file but never put it in place of the old one,
    // hence the promise that the old one is unchanged. Otherwise the file could not even be
    // created, and the reason is empty when there is no file name.
    if (loader.SaveError() == TFileLoad::TSaveError::CannotWrite)
      ShowWarning(tr("Fehler beim Speichern: \"%1\" konnte nicht geschrieben werden (%2). Die "
                     "Datei ist unverändert, das Projekt ist nicht gespeichert.")
                      .arg(file, why));
    else
      ShowWarning(why.isEmpty()
                      ? saveErrorText()
                      : saveErrorText() + QStringLiteral("\n") + file + QStringLiteral(": ") + why);
  }
  return ok;
}

bool TFileHandling::SaveAs() {
  if (busy()) return false;
  // Before the dialog, so that a field still being edited is in the project when it is written.
  call(Callbacks.CommitListing);
  const QString name = chooseFile(true);
  bool ok = false;
  if (!name.isEmpty()) {
    TFileLoad& loader = TFileLoad::Instance();
    // Kept even when the save fails, so the next Save tries the same file.
    const std::string oldFolder = loader.ProjectPath;
    // The new folder must be in place before RebaseFileNames, which compares it with the old one.
    // Going from "/a/" to "/b/", the bare name "x.png" becomes "/a/x.png"; without that it would
    // be looked for in "/b/".
    loader.ProjectFile = name.toStdString();
    loader.ProjectPath = ProjectFolderOf(loader.ProjectFile);
    if (!loader.ProjectPath.empty()) m_dialogFolder = QString::fromStdString(loader.ProjectPath);
    // Pictures that lay beside the project stay where they are: name them from the new folder.
    if (loader.ProjectPath != oldFolder) loader.RebaseFileNames(oldFolder);
    // The user chose this file: it is written without a further question.
    knowFile(loader.ProjectFile);
    // Choosing the file also answers the question about a damaged one: if this save fails, a later
    // Save does not ask for that reason again.
    m_damagedFile.clear();
    ok = saveProject();
  }
  call(Callbacks.HideListing);
  return ok;
}

// True lets Save go on and leaves `done` untouched. False means that Save must stop and return
// `done`: the result of SaveAs, or false after Cancel.
bool TFileHandling::mayOverwrite(bool& done) {
  const std::string& file = TFileLoad::Instance().ProjectFile;
  const QString shown = QDir::toNativeSeparators(QString::fromStdString(file));
  QString question;
  if (Damaged()) {
    question = tr("Das Projekt wurde aus \"%1\" mit Problemen geladen; nicht alles in der Datei "
                  "ist im Projekt. Soll die Datei trotzdem überschrieben werden?")
                   .arg(shown);
  } else {
    // If the file had 5000 bytes when it was opened and has 5200 now, the stamps differ and the
    // user is asked. A file under a name other than m_knownFile is asked about whatever its stamp.
    const TStamp now = stampOf(file);
    // A file that is not there any more holds nothing to lose.
    if (!now.Exists || (m_knownFile == file && now == m_knownStamp)) return true;
    question = tr("Die Datei \"%1\" wurde geändert, seit das Projekt sie geöffnet oder "
                  "gespeichert hat. Soll sie überschrieben werden?")
                   .arg(shown);
  }
  switch (Dialogs().AskOverwrite(question)) {
    case TDialogs::TOverwriteAnswer::Overwrite:
      return true;
    case TDialogs::TOverwriteAnswer::SaveAs:
      done = SaveAs();
      return false;
    case TDialogs::TOverwriteAnswer::Cancel:
      break;
  }
  done = false;
  return false;
}

bool TFileHandling::Save() {
  if (busy()) return false;
  // SaveAs commits and hides the property page itself, so nothing needs doing before this.
  if (TFileLoad::Instance().ProjectFile.empty()) return SaveAs();
  call(Callbacks.CommitListing);
  bool done = false;
  // After Cancel the property page stays open, as nothing was saved.
  if (!mayOverwrite(done)) return done;
  const bool ok = saveProject();
  call(Callbacks.HideListing);
  return ok;
}

bool TFileHandling::MaybeSave() {
  if (busy()) return false;
  // Without this, a value typed but not yet applied would be missed by IsModified and lost with
  // the project.
  call(Callbacks.CommitListing);
  if (!IsModified()) return true;
  switch (askSave()) {
    case TSaveAnswer::Save:
      // A save that fails or is cancelled returns false here, which keeps the project open.
      return Save();
    case TSaveAnswer::Discard:
      return true;
    case TSaveAnswer::Cancel:
      break;
  }
  return false;
}

bool TFileHandling::IsModified() {
  // Asked first because it can spare writing out the whole project for the comparison below.
  if (Callbacks.HasUnsavedEdits && Callbacks.HasUnsavedEdits()) return true;
  // Compares content, not actions: a value changed and set back gives the same text and is no
  // modification by this test.
  return KeepsSavedText && TFileLoad::Instance().ProjectText() != m_saved;
}

void TFileHandling::MarkUnchanged() {
  // Without KeepsSavedText the text is emptied, and IsModified then skips the comparison.
  m_saved = KeepsSavedText ? TFileLoad::Instance().ProjectText() : std::string();
  call(Callbacks.MarkedUnchanged);
}

QString TFileHandling::ProjectName() {
  const TFileLoad& loader = TFileLoad::Instance();
  if (loader.ProjectFile.empty()) return {};
  std::string name = MakeRelative(loader.ProjectFile);
  // The extension only: a dot in a folder name stays.
  const size_t dot = name.rfind('.');
  const size_t sep = name.find_last_of("/\\");
  // The last dot counts: "plan.v2.telo" is shown as "plan.v2".
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
  QString shown = QString::fromStdString(name);
  // The length is in UTF-16 units. If the 32nd unit is the first half of a surrogate pair, the cut
  // goes before it, leaving 31 units rather than half a character.
  if (shown.size() > 32) shown.truncate(shown.at(31).isHighSurrogate() ? 31 : 32);
  return shown;
}

QString TFileHandling::ApplicationTitle() {
  const QString product = QStringLiteral("Telorin");
  const QString name = ProjectName();
  return name.isEmpty() ? product : name + QStringLiteral(" - ") + product;
}

void TFileHandling::ShowProjectName() {
  QGuiApplication::setApplicationDisplayName(ApplicationTitle());
  if (Callbacks.ShowProjectName) Callbacks.ShowProjectName(ProjectName());
}

QString TFileHandling::DialogFolder() const {
  const std::string& path = TFileLoad::Instance().ProjectPath;
  // The project's own folder comes first; m_dialogFolder serves only while there is none.
  return path.empty() ? m_dialogFolder : QString::fromStdString(path);
}

// Returns an empty name when the dialog is cancelled. For saving, "plan" becomes "plan.telo",
// while "plan.v2" already has a suffix and stays. The extension matters beyond the name:
// ProjectFolderOf finds no folder for a file without one.
QString TFileHandling::chooseFile(bool save) {
  QString chosen;
  // The project file is replaced as the program has always done.
  // The open dialog offers the last project; the save dialog only its folder, so that a new
  // project is never written over it by a quick Enter.
  const TFileLoad& loader = TFileLoad::Instance();
  // The last project is offered only while no project file is set; otherwise the open dialog
  // starts in the folder too.
  const QString start = !save && loader.ProjectFile.empty() && !loader.LastProjectFile.empty()
                            ? QString::fromStdString(loader.LastProjectFile)
                            : DialogFolder();
  if (!Dialogs().ChooseFile(save ? TDialogs::TFileKind::SaveReplacing : TDialogs::TFileKind::Open,
                            save ? tr("Speichern unter") : tr("Öffnen"), start,
                            tr("Telorin Projekt (*.telo)"), chosen))
    return {};
  // A name typed without its extension is a project all the same.
  if (save && !chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
    chosen += QStringLiteral(".telo");
  return chosen;
}

TFileHandling::TSaveAnswer TFileHandling::askSave() {
  return Dialogs().AskSave(
      tr("Das Projekt wurde geändert. Sollen die Änderungen gespeichert werden?"));
}

namespace {

// At most three keys are named: five missing ones give the first three and "...".
QString missingKeys(const std::vector<std::string>& keys) {
  QStringList shown;
  for (size_t i = 0; i < keys.size() && i < 3; ++i) shown << QString::fromStdString(keys[i]);
  if (keys.size() > 3) shown << QStringLiteral("...");
  return shown.join(QStringLiteral(", "));
}

}  // namespace

QString TFileHandling::NotAProjectText(const QString& file) {
  return tr("\"%1\" ist keine Telorin-Projektdatei und wird nicht geöffnet. Das geöffnete "
            "Projekt bleibt, wie es ist.")
      .arg(QDir::toNativeSeparators(file));
}

QString TFileHandling::LoadReportText(const QString& file, const TLoadReport& report) {
  // The promise added here is kept by mayOverwrite, which asks as long as Damaged is true.
  return ProblemsText(file, report) + QStringLiteral("\n\n") +
         tr("Bevor die Datei beim Speichern überschrieben wird, wird nachgefragt.");
}

// Builds one line per problem in the order of the report, which the loader has sorted by line
// number.
QString TFileHandling::ProblemsText(const QString& file, const TLoadReport& report) {
  using K = TLoadProblem::TKind;
  // A damaged file may have a problem on every line: the first ones tell what happened.
  constexpr size_t kShown = 30;
  const auto quoted = [](const std::string& s) {
    QString t = QString::fromStdString(s);
    // A text of 61 or more units is cut to 59 plus the ellipsis, so the result is at most 60 long.
    if (t.size() > 60) t = t.left(59) + QChar(0x2026);
    return t;
  };
  QStringList lines;
  for (const TLoadProblem& p : report.Problems) {
    if (lines.size() == static_cast<qsizetype>(kShown)) break;
    // A range appears where the loader has merged a run of skipped lines into one problem.
    const QString where = p.LastLine > p.Line ? tr("Zeilen %1-%2").arg(p.Line).arg(p.LastLine)
                                              : tr("Zeile %1").arg(p.Line);
    QString what;
    switch (p.Kind) {
      case K::CutOff:
        what =
            tr("Die Datei endet mitten in der Zeile, sie ist abgeschnitten. Die Zeile wurde "
               "nicht gelesen.");
        break;
      case K::Incomplete:
        what = tr("Der Abschnitt %1 ist unvollständig (es fehlt %2); die Datei ist vermutlich "
                  "abgeschnitten.")
                   .arg(quoted(p.Section), missingKeys(p.Missing));
        break;
      case K::OutsideSection:
        what =
            tr("\"%1\" steht vor dem ersten Abschnitt und wurde übersprungen.").arg(quoted(p.Text));
        break;
      case K::UnknownSection:
        what = tr("Unbekannter Abschnitt \"%1\" wurde übersprungen.").arg(quoted(p.Section));
        break;
      case K::UnknownKey:
        what = tr("Unbekannter Eintrag \"%1\" wurde übersprungen.").arg(quoted(p.Text));
        break;
      case K::Invalid:
        // For an entry with Plain the loader leaves Now empty, so the message names no current
        // value. Both texts go into one arg call: with two chained calls, a "%2" inside the file's
        // own text would be taken for a placeholder.
        what = p.Now.empty() && p.Entry && p.Entry->Plain
                   ? tr("\"%1\": ungültiger Wert, nicht übernommen.").arg(quoted(p.Text))
                   : tr("\"%1\": ungültiger Wert, es gilt %2.").arg(quoted(p.Text), quoted(p.Now));
        break;
      case K::NotTaken:
        what = p.Now.empty() ? tr("\"%1\" wurde nicht so übernommen.").arg(quoted(p.Text))
                             : tr("\"%1\" wurde nicht so übernommen, es gilt %2.")
                                   .arg(quoted(p.Text), quoted(p.Now));
        break;
      case K::Unstorable:
        what = tr("\"%1\": ein Text mit Anführungszeichen geht beim Speichern verloren.")
                   .arg(quoted(p.Text));
        break;
    }
    lines << where + QStringLiteral(": ") + what;
  }
  // With 45 problems, 30 are listed and this line counts the other 15.
  if (report.Problems.size() > kShown)
    lines << tr("... und %1 weitere Stellen.").arg(report.Problems.size() - kShown);
  return tr("Das Projekt \"%1\" wurde geöffnet, aber nicht alles in der Datei konnte übernommen "
            "werden:")
             .arg(QDir::toNativeSeparators(file)) +
         QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}
