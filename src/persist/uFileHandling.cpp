#include "uFileHandling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

#include "uFileLoader.h"

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAbsolute(std::string_view name) {
  if (!name.empty() && IsSeparator(name[0])) return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

std::string ProjectFolderOf(std::string_view name) {
  const size_t sep = name.find_last_of("/\\");
  if (sep == std::string_view::npos) return {};
  // Only the last part's extension counts: a dot in a folder name ("/home/a.b/p/x.png")
  // must not hide the folder.
  const size_t dot = name.find('.', sep + 1);
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  return std::string(name.substr(0, sep + 1));
}

const std::string& ProjectFolder() {
  return TFileLoad::Instance().ProjectPath;
}

std::string MakeRelative(std::string_view name) {
  const std::string& path = TFileLoad::Instance().ProjectPath;
  if (!path.empty() && ProjectFolderOf(name) == path) return std::string(name.substr(path.size()));
  return std::string(name);
}

std::string MakeAbsolute(std::string_view name) {
  if (name.empty() || !ProjectFolderOf(name).empty() || IsAbsolute(name)) return std::string(name);
  return TFileLoad::Instance().ProjectPath + std::string(name);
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
  MarkUnchanged();
}

TFileHandling::~TFileHandling() {
  if (FileHandling == this) FileHandling = nullptr;
}

bool TFileHandling::busy() const {
  // The progress display lets events through, so a shortcut may arrive mid-save or mid-load;
  // the loader would then skip the work and leave its result untouched.
  const TFileLoad& loader = TFileLoad::Instance();
  return loader.Loading() || loader.Saving();
}

void TFileHandling::clearProject() {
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
  const QString name = chooseFile(false);
  if (name.isEmpty()) return false;
  return OpenFile(name, true);
}

bool TFileHandling::OpenFile(const QString& name, bool showError) {
  if (busy()) return false;
  clearProject();
  TFileLoad& loader = TFileLoad::Instance();
  loader.ProjectFile = name.toStdString();
  loader.ProjectPath = ProjectFolderOf(loader.ProjectFile);
  if (!loader.ProjectPath.empty()) m_dialogFolder = QString::fromStdString(loader.ProjectPath);
  bool ok = true;
  loader.LoadProject(ok);
  if (!ok && showError) ShowWarning(tr("Fehler beim Öffnen der Datei."));
  call(Callbacks.SwitchToEdit);
  call(Callbacks.SelectFirstSheet);
  ShowProjectName();
  // Also after a failed load: the cleared project has nothing to lose.
  MarkUnchanged();
  return ok;
}

bool TFileHandling::saveProject() {
  bool ok = true;
  TFileLoad::Instance().SaveProject(ok);
  if (ok) MarkUnchanged();
  ShowProjectName();
  if (!ok) ShowWarning(saveErrorText());
  return ok;
}

bool TFileHandling::SaveAs() {
  if (busy()) return false;
  call(Callbacks.CommitListing);
  const QString name = chooseFile(true);
  bool ok = false;
  if (!name.isEmpty()) {
    TFileLoad& loader = TFileLoad::Instance();
    // Kept even when the save fails, so the next Save tries the same file.
    const std::string oldFolder = loader.ProjectPath;
    loader.ProjectFile = name.toStdString();
    loader.ProjectPath = ProjectFolderOf(loader.ProjectFile);
    if (!loader.ProjectPath.empty()) m_dialogFolder = QString::fromStdString(loader.ProjectPath);
    // Pictures that lay beside the project stay where they are: name them from the new folder.
    if (loader.ProjectPath != oldFolder) loader.RebaseFileNames(oldFolder);
    ok = saveProject();
  }
  call(Callbacks.HideListing);
  return ok;
}

bool TFileHandling::Save() {
  if (busy()) return false;
  if (TFileLoad::Instance().ProjectFile.empty()) return SaveAs();
  call(Callbacks.CommitListing);
  const bool ok = saveProject();
  call(Callbacks.HideListing);
  return ok;
}

bool TFileHandling::MaybeSave() {
  if (busy()) return false;
  call(Callbacks.CommitListing);
  if (!IsModified()) return true;
  switch (askSave()) {
    case TSaveAnswer::Save:
      return Save();
    case TSaveAnswer::Discard:
      return true;
    case TSaveAnswer::Cancel:
      break;
  }
  return false;
}

bool TFileHandling::IsModified() {
  return TFileLoad::Instance().ProjectText() != m_saved;
}

void TFileHandling::MarkUnchanged() {
  m_saved = TFileLoad::Instance().ProjectText();
}

QString TFileHandling::ProjectName() {
  const TFileLoad& loader = TFileLoad::Instance();
  if (loader.ProjectFile.empty()) return {};
  std::string name = MakeRelative(loader.ProjectFile);
  // The extension only: a dot in a folder name stays.
  const size_t dot = name.rfind('.');
  const size_t sep = name.find_last_of("/\\");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
  QString shown = QString::fromStdString(name);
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
  return path.empty() ? m_dialogFolder : QString::fromStdString(path);
}

QString TFileHandling::chooseFile(bool save) {
  QString chosen;
  // The project file is replaced as the program has always done.
  if (!Dialogs().ChooseFile(save ? TDialogs::TFileKind::SaveReplacing : TDialogs::TFileKind::Open,
                            save ? tr("Speichern unter") : tr("Öffnen"), DialogFolder(),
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
