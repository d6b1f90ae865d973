#include "uFileHandling.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uFileLoader.h"

namespace {

using TAnswer = TFileHandling::TSaveAnswer;

// ---------------------------------------------------------------------------------------
// Path rules

TEST(FilePaths, RelativeAndAbsoluteNames) {
  struct Case {
    const char* projectPath;
    const char* name;
    const char* folder;  // ProjectFolderOf(name)
    const char* relative;
    const char* absolute;
  };
  const Case cases[] = {
      {"C:\\P\\", "C:\\P\\bild.png", "C:\\P\\", "bild.png", "C:\\P\\bild.png"},
      {"C:\\P\\", "C:\\Q\\bild.png", "C:\\Q\\", "C:\\Q\\bild.png", "C:\\Q\\bild.png"},
      {"C:\\P\\", "bild.png", "", "bild.png", "C:\\P\\bild.png"},
      {"C:\\P\\", "c:\\p\\bild.png", "c:\\p\\", "c:\\p\\bild.png", "c:\\p\\bild.png"},
      {"C:\\P\\", "C:\\P\\sub\\bild.png", "C:\\P\\sub\\", "C:\\P\\sub\\bild.png",
       "C:\\P\\sub\\bild.png"},
      // A dot only in a folder, or none at all, or a trailing one: no project folder. An
      // absolute name still stays as it is; a relative one goes into the project folder.
      {"C:\\P\\", "C:\\Ordner.alt\\daten", "", "C:\\Ordner.alt\\daten", "C:\\Ordner.alt\\daten"},
      {"C:\\P\\", "Ordner.alt\\daten", "", "Ordner.alt\\daten", "C:\\P\\Ordner.alt\\daten"},
      {"C:\\P\\", "daten", "", "daten", "C:\\P\\daten"},
      {"C:\\P\\", "C:\\P\\name.", "", "C:\\P\\name.", "C:\\P\\name."},
      {"/home/u/p/", "/home/u/p/bild.png", "/home/u/p/", "bild.png", "/home/u/p/bild.png"},
      {"/home/u/p/", "/home/u/q/bild.png", "/home/u/q/", "/home/u/q/bild.png",
       "/home/u/q/bild.png"},
      {"/home/u/p/", "bild.png", "", "bild.png", "/home/u/p/bild.png"},
      {"/home/u/p/", "/etc/passwd", "", "/etc/passwd", "/etc/passwd"},
      {"/home/user.name/p/", "/home/user.name/p/x.png", "/home/user.name/p/", "x.png",
       "/home/user.name/p/x.png"},
      {"/home/u/p/", "/home/user.name/p/x.png", "/home/user.name/p/", "/home/user.name/p/x.png",
       "/home/user.name/p/x.png"},
      {"/home/u/p/", "", "", "", ""},
      // A new project has no folder: everything stays as it is.
      {"", "bild.png", "", "bild.png", "bild.png"},
  };
  TFileLoad& loader = TFileLoad::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.projectPath) + " | " + c.name);
    loader.ProjectPath = c.projectPath;
    EXPECT_EQ(ProjectFolderOf(c.name), c.folder);
    EXPECT_EQ(MakeRelative(c.name), c.relative);
    EXPECT_EQ(MakeAbsolute(c.name), c.absolute);
  }
  loader.ProjectPath.clear();
}

TEST(FilePaths, ProjectNameInTheTitles) {
  struct Case {
    std::string file, name;
  };
  const Case cases[] = {
      {"C:\\P\\anlage.telo", "anlage"},
      {"/home/u/p/anlage.telo", "anlage"},
      {"/home/user.name/p/anlage.v2.telo", "anlage.v2"},
      {"/home/u/p/" + std::string(40, 'n') + ".telo", std::string(32, 'n')},
      {"/home/user.name/p/anlage", "/home/user.name/p/anlage"},  // the dot is a folder's
      {"", ""},
  };
  TFileLoad& loader = TFileLoad::Instance();
  TFileHandling handling;
  QString shown = QStringLiteral("<none>");
  handling.Callbacks.ShowProjectName = [&](const QString& name) { shown = name; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    loader.ProjectFile = c.file;
    loader.ProjectPath = ProjectFolderOf(c.file);
    handling.ShowProjectName();
    EXPECT_EQ(shown.toStdString(), c.name);
    const QString title =
        c.name.empty() ? QStringLiteral("Telorin") : QString::fromStdString(c.name + " - Telorin");
    EXPECT_EQ(TFileHandling::ApplicationTitle(), title);
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), title);
  }
  loader.ProjectFile.clear();
  loader.ProjectPath.clear();
}

// ---------------------------------------------------------------------------------------
// Project operations

// A project whose text the test sets, with a section of its own so a load fills it again.
struct FakeProject : IProjectContent {
  std::string options = "opts";  // stands for the project options, which New keeps
  std::string sheet = "sheet";   // stands for sheets, instruments and ports
  std::function<void()> whileSaving;

  void SaveGeneral(TFLWriter& out) override {
    if (whileSaving && TFileLoad::Instance().Saving()) std::exchange(whileSaving, {})();
    out.WriteLine("MXTESTPROJECT");
    out.WriteLine("options " + flvalue::WriteString(options));
    out.WriteLine("sheet " + flvalue::WriteString(sheet));
  }
};

class FileHandlingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    TFLBuilder<FakeProject> b(m_set);
    b.Creator([this] { return &project; });
    b.String("options", &FakeProject::options,
             [](FakeProject& p, const std::string& v) { p.options = v; });
    b.String("sheet", &FakeProject::sheet,
             [](FakeProject& p, const std::string& v) { p.sheet = v; });
    TFileLoad::Instance().SetContent(&project);
    TFileLoad::Instance().ProjectFile.clear();
    TFileLoad::Instance().ProjectPath.clear();
    Dialogs().Message = [this](const QString& text, TDialogs::TLevel) {
      messages.push_back(text.toStdString());
    };
    Dialogs().ChooseFile = [this](TDialogs::TFileKind kind, const QString&, const QString&,
                                  const QString&, QString& chosen) {
      const bool save = kind == TDialogs::TFileKind::SaveReplacing;
      ++(save ? saveChooser : openChooser);
      chosen = QString::fromStdString(save ? saveName : openName);
      return !chosen.isEmpty();
    };
    Dialogs().AskSave = [this](const QString&) {
      ++questions;
      return answer;
    };
    handling = std::make_unique<TFileHandling>(callbacks());
  }
  void TearDown() override {
    handling.reset();
    TFileLoad::Instance().SetContent(nullptr);
    TFileLoad::Instance().ProjectFile.clear();
    TFileLoad::Instance().ProjectPath.clear();
  }

  TFileHandling::TCallbacks callbacks() {
    auto note = [this](const char* what) { return [this, what] { log.emplace_back(what); }; };
    TFileHandling::TCallbacks c;
    c.Disconnect = note("Disconnect");
    c.LeaveSelection = note("LeaveSelection");
    c.HideListing = note("HideListing");
    c.CommitListing = [this] {
      log.emplace_back("CommitListing");
      if (!pendingEdit.empty()) project.sheet = std::exchange(pendingEdit, {});
    };
    c.HideCurrentSheet = note("HideCurrentSheet");
    c.ClearProject = [this] {
      log.emplace_back("ClearProject");
      project.sheet.clear();
    };
    c.SwitchToEdit = note("SwitchToEdit");
    c.SelectFirstSheet = note("SelectFirstSheet");
    c.ShowProjectName = [this](const QString& name) {
      log.push_back("ShowProjectName " + name.toStdString());
    };
    return c;
  }

  std::string path(const char* name) const {
    return QDir(m_dir.path()).filePath(QString::fromUtf8(name)).toStdString();
  }
  std::string folder() const { return QDir(m_dir.path()).path().toStdString() + "/"; }
  static std::string read(const std::string& file) {
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
  }
  static std::string textOf(const std::string& options, const std::string& sheet) {
    return "MXTESTPROJECT\r\noptions \"" + options + "\"\r\nsheet \"" + sheet + "\"\r\n";
  }
  bool logged(const std::string& what) const {
    return std::find(log.begin(), log.end(), what) != log.end();
  }

  QTemporaryDir m_dir;
  TFLSet m_set{"MXTESTPROJECT"};
  FakeProject project;
  TDialogsOverride dialogs;  // answered by the test
  std::unique_ptr<TFileHandling> handling;
  std::vector<std::string> log, messages;
  std::string openName, saveName, pendingEdit;
  int openChooser = 0, saveChooser = 0, questions = 0;
  TAnswer answer = TAnswer::Cancel;
};

const std::string SaveError = "Fehler beim Speichern: Datei kann nicht geöffnet werden.";
const std::string OpenError = "Fehler beim Öffnen der Datei.";

TEST_F(FileHandlingTest, NewClearsInOrderAndKeepsTheOptions) {
  TFileLoad::Instance().ProjectFile = path("alt.telo");
  TFileLoad::Instance().ProjectPath = folder();
  handling->MarkUnchanged();
  project.options = "compile state shown";
  answer = TAnswer::Discard;
  EXPECT_TRUE(handling->New());
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"CommitListing", "Disconnect", "LeaveSelection",
                                           "HideListing", "HideCurrentSheet", "ClearProject",
                                           "SwitchToEdit", "ShowProjectName "}));
  EXPECT_EQ(project.options, "compile state shown");
  EXPECT_EQ(TFileLoad::Instance().ProjectFile, "");
  EXPECT_EQ(TFileLoad::Instance().ProjectPath, "");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Telorin"));
  // The new project is the unchanged state.
  EXPECT_FALSE(handling->IsModified());
  EXPECT_TRUE(handling->New());
  EXPECT_EQ(questions, 1);
}

TEST_F(FileHandlingTest, SaveOfANewProjectAsksForTheFileThenSavesThere) {
  saveName = path("anlage");  // typed without its extension
  EXPECT_TRUE(handling->Save());
  saveName = path("anlage.telo");
  EXPECT_EQ(saveChooser, 1);
  EXPECT_EQ(TFileLoad::Instance().ProjectFile, saveName);
  EXPECT_EQ(TFileLoad::Instance().ProjectPath, folder());
  EXPECT_EQ(read(saveName), textOf("opts", "sheet"));
  EXPECT_TRUE(logged("ShowProjectName anlage"));
  EXPECT_EQ(log.back(), "HideListing");
  EXPECT_FALSE(handling->IsModified());

  // A field still being edited is applied before saving.
  pendingEdit = "edited";
  EXPECT_TRUE(handling->Save());
  EXPECT_EQ(saveChooser, 1);
  EXPECT_EQ(read(saveName), textOf("opts", "edited"));
  EXPECT_FALSE(handling->IsModified());
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileHandlingTest, CancelledDialogsChangeNothing) {
  TFileLoad::Instance().ProjectFile = path("alt.telo");
  TFileLoad::Instance().ProjectPath = folder();
  handling->MarkUnchanged();
  EXPECT_FALSE(handling->Open());
  EXPECT_EQ(openChooser, 1);
  EXPECT_FALSE(handling->SaveAs());
  EXPECT_EQ(saveChooser, 1);
  EXPECT_FALSE(logged("ClearProject"));
  EXPECT_EQ(project.sheet, "sheet");
  EXPECT_EQ(TFileLoad::Instance().ProjectFile, path("alt.telo"));
  EXPECT_EQ(read(path("alt.telo")), "<missing>");
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileHandlingTest, FailedSaveShowsTheMessageAndKeepsTheNewName) {
  project.sheet = "changed";
  saveName = path("missing/anlage.telo");
  EXPECT_FALSE(handling->SaveAs());
  EXPECT_EQ(messages, std::vector<std::string>{SaveError});
  EXPECT_EQ(TFileLoad::Instance().ProjectFile, saveName);
  EXPECT_EQ(TFileLoad::Instance().ProjectPath, folder() + "missing/");
  EXPECT_TRUE(handling->IsModified());
  // Save tries the same file again without asking for one.
  EXPECT_FALSE(handling->Save());
  EXPECT_EQ(saveChooser, 1);
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(FileHandlingTest, OpenLoadsTheFileAndTakesItAsUnchanged) {
  const std::string file = path("anlage.telo");
  {
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(textOf("from file", "loaded").c_str());
  }
  openName = file;
  EXPECT_TRUE(handling->Open());
  EXPECT_EQ(project.options, "from file");
  EXPECT_EQ(project.sheet, "loaded");
  EXPECT_EQ(TFileLoad::Instance().ProjectFile, file);
  EXPECT_EQ(TFileLoad::Instance().ProjectPath, folder());
  EXPECT_EQ(log.back(), "ShowProjectName anlage");
  EXPECT_TRUE(logged("ClearProject"));
  EXPECT_TRUE(logged("SelectFirstSheet"));
  EXPECT_FALSE(handling->IsModified());
  EXPECT_TRUE(messages.empty());
}

TEST_F(FileHandlingTest, UnreadableFileLeavesTheClearedProjectWithItsName) {
  openName = path("nope.telo");
  EXPECT_FALSE(handling->Open());
  EXPECT_EQ(messages, std::vector<std::string>{OpenError});
  EXPECT_TRUE(logged("ClearProject"));
  EXPECT_EQ(project.sheet, "");
  EXPECT_EQ(TFileLoad::Instance().ProjectFile, openName);
  EXPECT_EQ(TFileLoad::Instance().ProjectPath, folder());
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"SwitchToEdit", "SelectFirstSheet", "ShowProjectName nope"}));
  EXPECT_FALSE(handling->IsModified());
  // The command line reports on its own.
  EXPECT_FALSE(handling->OpenFile(QString::fromStdString(openName), false));
  EXPECT_EQ(messages.size(), 1u);

  // A FIFO under a project's name is refused at once instead of waiting for a writer.
  openName = path("fifo.telo");
  ASSERT_EQ(mkfifo(openName.c_str(), 0600), 0);
  EXPECT_FALSE(handling->Open());
  EXPECT_EQ(messages, (std::vector<std::string>{OpenError, OpenError}));
}

// Every way an unsaved change can meet New or Open.
TEST_F(FileHandlingTest, UnsavedChangesAreSavedDroppedOrKept) {
  enum TFile { None, Writable, Unwritable };
  struct Case {
    const char* what;
    bool changed;
    TFile file;
    TAnswer answer;
    bool saveChooserCancels;
    bool goesOn;
    bool saved;
  };
  const Case cases[] = {
      {"unchanged: no question", false, Writable, TAnswer::Cancel, false, true, false},
      {"discard", true, Writable, TAnswer::Discard, false, true, false},
      {"cancel", true, Writable, TAnswer::Cancel, false, false, false},
      {"save", true, Writable, TAnswer::Save, false, true, true},
      {"save a new project", true, None, TAnswer::Save, false, true, true},
      {"save a new project, chooser cancelled", true, None, TAnswer::Save, true, false, false},
      {"save fails", true, Unwritable, TAnswer::Save, false, false, false},
  };
  for (const bool viaOpen : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (viaOpen ? " (Open)" : " (New)"));
      const std::string file = c.file == Writable     ? path("p.telo")
                               : c.file == Unwritable ? path("missing/p.telo")
                                                      : std::string();
      QFile::remove(QString::fromStdString(path("p.telo")));
      QFile::remove(QString::fromStdString(path("new.telo")));
      TFileLoad::Instance().ProjectFile = file;
      TFileLoad::Instance().ProjectPath = ProjectFolderOf(file);
      project.sheet = "sheet";
      handling->MarkUnchanged();
      if (c.changed) pendingEdit = "unsaved";  // only the listing holds the change yet
      saveName = c.saveChooserCancels ? std::string() : path("new.telo");
      answer = c.answer;
      questions = openChooser = 0;
      log.clear();
      messages.clear();

      const bool done = viaOpen ? handling->Open() : handling->New();
      EXPECT_EQ(questions, c.changed ? 1 : 0);
      const bool wentOn = viaOpen ? openChooser == 1 : logged("ClearProject");
      EXPECT_EQ(wentOn, c.goesOn);
      if (!viaOpen) {
        EXPECT_EQ(done, c.goesOn);
      }
      if (!c.goesOn) {
        EXPECT_EQ(project.sheet, "unsaved");
        EXPECT_TRUE(handling->IsModified());
      }
      const std::string target = c.file == None ? path("new.telo") : file;
      EXPECT_EQ(read(target), c.saved ? textOf("opts", "unsaved") : "<missing>");
      EXPECT_EQ(messages.size(), c.file == Unwritable ? 1u : 0u);
      pendingEdit.clear();
    }
  }
}

// The progress display lets events in: a save or load asked for meanwhile must not be
// reported as done.
TEST_F(FileHandlingTest, OperationsDuringASaveDoNothing) {
  saveName = path("p.telo");
  bool innerSave = true, innerNew = true, innerMaybe = true;
  project.whileSaving = [&] {
    innerSave = handling->Save();
    innerNew = handling->New();
    innerMaybe = handling->MaybeSave();
  };
  EXPECT_TRUE(handling->SaveAs());
  EXPECT_FALSE(innerSave);
  EXPECT_FALSE(innerNew);
  EXPECT_FALSE(innerMaybe);
  EXPECT_FALSE(logged("ClearProject"));
  EXPECT_EQ(read(saveName), textOf("opts", "sheet"));
}

}  // namespace
