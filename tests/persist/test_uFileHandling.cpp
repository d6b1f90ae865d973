#include "uFileHandling.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mount.h>
#endif

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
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
    TFileLoad::Instance().LastProjectFile.clear();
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
  ASSERT_EQ(messages.size(), 1u);
  // The message, then the file and the system's reason on a line of their own.
  EXPECT_TRUE(messages[0].starts_with(SaveError + "\n" + saveName + ": ")) << messages[0];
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

// A file that cannot be read or is no project is refused before anything changes: the
// project that is open stays as it was, with its name, and the next save goes there.
TEST_F(FileHandlingTest, OpenRefusesWhatIsNoProjectAndKeepsTheProject) {
  answer = TAnswer::Discard;
  enum TSays { NoProject, CannotOpen };
  struct Case {
    const char* what;
    std::string content;  // "" with `fifo` or `folder`: no plain file
    bool fifo, folder;
    TSays says;
  };
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);
  const Case cases[] = {
      {"a picture", png + std::string(5000, '\x7f'), false, false, NoProject},
      {"an empty file", "", false, false, NoProject},
      {"a text without a known section", "Einkaufsliste\r\nMilch\r\nMXTESTPROJEKT\r\n", false,
       false, NoProject},
      {"binary before the section", std::string("\x01\x02\x03\r\n") + textOf("x", "y"), false,
       false, NoProject},
      {"missing", "", false, false, CannotOpen},
      {"a FIFO, refused at once instead of waiting for a writer", "", true, false, CannotOpen},
      {"a folder", "", false, true, CannotOpen},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string own = path("mine.telo");
    TFileLoad::Instance().ProjectFile = own;
    TFileLoad::Instance().ProjectPath = folder();
    project.sheet = "mine";
    handling->MarkUnchanged();
    project.sheet = "mine, changed";
    log.clear();
    messages.clear();
    openName = path(("other" + std::to_string(++n) + ".telo").c_str());
    if (c.fifo) {
      ASSERT_EQ(mkfifo(openName.c_str(), 0600), 0);
    } else if (c.folder) {
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(openName)));
    } else if (c.says == NoProject) {
      QFile f(QString::fromStdString(openName));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.content.data(), static_cast<qint64>(c.content.size()));
    }
    EXPECT_FALSE(handling->Open());
    const QString name = QString::fromStdString(openName);
    EXPECT_EQ(messages, std::vector<std::string>{
                            c.says == NoProject ? TFileHandling::NotAProjectText(name).toStdString()
                                                : OpenError});
    EXPECT_FALSE(logged("ClearProject"));
    EXPECT_FALSE(logged("Disconnect"));
    EXPECT_EQ(project.sheet, "mine, changed");
    EXPECT_TRUE(handling->IsModified());
    EXPECT_EQ(TFileLoad::Instance().ProjectFile, own);
    // The refused file is untouched, and the project still saves to its own file.
    if (c.says == NoProject) {
      EXPECT_EQ(read(openName), c.content);
    }
    EXPECT_TRUE(handling->Save());
    EXPECT_EQ(read(own), textOf("opts", "mine, changed"));
    // Outside the dialog it says nothing of its own.
    messages.clear();
    EXPECT_FALSE(handling->OpenFile(name, false));
    EXPECT_TRUE(messages.empty());
  }
}

// A file with problems opens with one message naming each line; its first save asks before it
// overwrites the file, and the file stays as it was until the user agrees.
TEST_F(FileHandlingTest, AProjectWithProblemsAsksBeforeItsFileIsOverwritten) {
  using TOver = TDialogs::TOverwriteAnswer;
  answer = TAnswer::Discard;
  const std::string file = path("hand.telo");
  const std::string damaged =
      "MXTESTPROJECT\r\noptions \"hand\"\r\nbogus 1\r\nMXSTRANGE\r\nsheet \"edited by hand\"\r\n";
  struct Case {
    TOver answer;
    bool saved;        // Save reports success
    bool overwritten;  // the damaged file is replaced
    bool savedElsewhere;
  };
  const Case cases[] = {
      {TOver::Cancel, false, false, false},
      {TOver::SaveAs, true, false, true},
      {TOver::Overwrite, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    {
      QFile f(QString::fromStdString(file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(damaged.c_str());
    }
    QFile::remove(QString::fromStdString(path("copy.telo")));
    messages.clear();
    openName = file;
    ASSERT_TRUE(handling->Open());
    ASSERT_EQ(messages.size(), 1u);
    const std::string& m = messages[0];
    EXPECT_NE(m.find("Zeile 3: Unbekannter Eintrag \"bogus 1\""), std::string::npos) << m;
    EXPECT_NE(m.find("Zeilen 4-5: Unbekannter Abschnitt \"MXSTRANGE\""), std::string::npos) << m;
    EXPECT_TRUE(handling->Damaged());
    EXPECT_EQ(project.options, "hand");

    int asked = 0;
    Dialogs().AskOverwrite = [&](const QString& q) {
      ++asked;
      EXPECT_TRUE(q.contains(QString::fromStdString(file))) << q.toStdString();
      return c.answer;
    };
    saveName = path("copy.telo");
    project.sheet = "changed";
    EXPECT_EQ(handling->Save(), c.saved);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(read(file), c.overwritten ? textOf("hand", "changed") : damaged);
    EXPECT_EQ(read(path("copy.telo")), c.savedElsewhere ? textOf("hand", "changed") : "<missing>");
    // Once saved, the project is sound: the next save asks nothing.
    if (c.saved) {
      EXPECT_FALSE(handling->Damaged());
      EXPECT_TRUE(handling->Save());
      EXPECT_EQ(asked, 1);
    } else {
      EXPECT_TRUE(handling->Damaged());
    }
  }
}

// A line an editor put above the first section does not make the file foreign: it opens, the
// line is named like every other problem, and the file counts as damaged until it is saved.
TEST_F(FileHandlingTest, ALineBeforeTheFirstSectionOpensTheProjectAsDamaged) {
  const std::string file = path("commented.telo");
  const std::string text = "; my rig, edited 2027-01-03\r\n\r\n" + textOf("hand", "rig");
  {
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.c_str());
  }
  openName = file;
  ASSERT_TRUE(handling->Open());
  EXPECT_EQ(project.options, "hand");
  EXPECT_EQ(project.sheet, "rig");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Zeile 1: \"; my rig, edited 2027-01-03\" steht vor dem ersten "
                             "Abschnitt und wurde übersprungen."),
            std::string::npos)
      << messages[0];
  EXPECT_TRUE(handling->Damaged());
  EXPECT_EQ(read(file), text);
}

// The settings' last project is a suggestion: an untitled project asks for its name, and the
// open dialog starts at the last project.
TEST_F(FileHandlingTest, AnUntitledProjectNeverSavesToTheLastProject) {
  const std::string keep = path("keep.telo");
  {
    QFile f(QString::fromStdString(keep));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep this");
  }
  TFileLoad::Instance().LastProjectFile = keep;
  answer = TAnswer::Discard;  // before the open dialog
  QString openStart;
  Dialogs().ChooseFile = [&](TDialogs::TFileKind kind, const QString&, const QString& start,
                             const QString&, QString& chosen) {
    if (kind == TDialogs::TFileKind::Open) {
      openStart = start;
      return false;
    }
    ++saveChooser;
    chosen = QString::fromStdString(saveName);
    return !chosen.isEmpty();
  };
  project.sheet = "new work";
  EXPECT_FALSE(handling->Save());  // the dialog is cancelled
  EXPECT_EQ(saveChooser, 1);
  EXPECT_EQ(read(keep), "keep this");
  EXPECT_FALSE(handling->Open());
  EXPECT_EQ(openStart.toStdString(), keep);

  saveName = path("new.telo");
  EXPECT_TRUE(handling->Save());
  EXPECT_EQ(saveChooser, 2);
  EXPECT_EQ(read(keep), "keep this");
  EXPECT_EQ(read(saveName), textOf("opts", "new work"));
  // What was saved is the next suggestion.
  EXPECT_EQ(TFileLoad::Instance().LastProjectFile, saveName);
}

// A project named on the command line that does not exist yet is created by Save; should a
// file of that name appear meanwhile, Save asks first.
TEST_F(FileHandlingTest, ANewProjectUnderAGivenNameAsksWhenTheFileAppears) {
  const std::string file = path("neu.telo");
  handling->NewNamed(QString::fromStdString(file));
  EXPECT_TRUE(logged("ClearProject"));
  EXPECT_EQ(TFileLoad::Instance().ProjectFile, file);
  int asked = 0;
  Dialogs().AskOverwrite = [&](const QString&) {
    ++asked;
    return TDialogs::TOverwriteAnswer::Cancel;
  };
  EXPECT_TRUE(handling->Save());
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(saveChooser, 0);
  EXPECT_EQ(read(file), textOf("opts", ""));

  handling->NewNamed(QString::fromStdString(file));  // the file is there now
  project.sheet = "other";
  EXPECT_FALSE(handling->Save());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(read(file), textOf("opts", ""));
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

// ---------------------------------------------------------------------------------------
// Save fault drills, on real files

// A folder for a drill: a small filesystem of its own where the system lets the test mount
// one (root outside a restricted container), otherwise a plain folder.
class TDrillFolder {
 public:
  TDrillFolder(const QString& path, bool mount) : m_path(path) {
    QDir().mkpath(path);
#ifdef __linux__
    if (mount) m_mounted = ::mount("tmpfs", local(), "tmpfs", 0, "size=4m") == 0;
#else
    (void)mount;
#endif
  }
  ~TDrillFolder() {
    SetReadOnly(false);
#ifdef __linux__
    if (m_mounted) ::umount2(local(), MNT_DETACH);
#endif
  }
  TDrillFolder(const TDrillFolder&) = delete;
  TDrillFolder& operator=(const TDrillFolder&) = delete;

  bool Mounted() const {
    return m_mounted;
  }
  std::string File(const char* name) const {
    return QDir(m_path).filePath(QString::fromUtf8(name)).toStdString();
  }
  QStringList Files() const {
    return QDir(m_path).entryList(QDir::Files | QDir::Hidden);
  }
  // False when this machine cannot make it read-only: root writes through a mode, and only a
  // filesystem mounted read-only stops it.
  bool SetReadOnly(bool on) {
#ifdef __linux__
    if (m_mounted)
      return ::mount("tmpfs", local(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), "size=4m") == 0;
#endif
    if (on && ::geteuid() == 0) return false;
    return ::chmod(local(), on ? 0555 : 0755) == 0;
  }

 private:
  const char* local() {
    m_local = QFile::encodeName(m_path);
    return m_local.constData();
  }

  QString m_path;
  QByteArray m_local;
  bool m_mounted = false;
};

// The program killed while it saves, again and again at random moments: a child process
// saves the project by turns with another large one until it is killed. Returns false (no save
// completes here) and leaves in `seen` what the file held after each kill.
bool saveInAChildAndKillIt(const std::string& otherSheet, std::string& sheet,
                           std::vector<std::string>& seen) {
  const unsigned seed = std::random_device()();
  std::printf("killed saves, seed %u\n", seed);
  std::mt19937 random(seed);
  const std::string mine = sheet;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      for (unsigned i = 0;; ++i) {
        sheet = i % 2 ? mine : otherSheet;
        bool ok = true;
        TFileLoad::Instance().SaveProject(ok);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    QFile f(QString::fromStdString(TFileLoad::Instance().ProjectFile));
    seen.push_back(f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>");
  }
  return false;
}

// Each drill: a project opened from its file, then changed; the save meets the fault. It ends
// with a clear message or question (none when the program itself is killed), the file whole
// and as it was or as saved, the change still in the program, and saved once the fault is
// mended.
TEST_F(FileHandlingTest, SaveFaultDrills) {
  using TOver = TDialogs::TOverwriteAnswer;
  const std::string old = textOf("opts", "old");
  const std::string big(1 << 20, 'n');
  const std::string other((1 << 20) + 7, 'o');
  const std::string external = textOf("someone else", "wrote this file meanwhile");
  TOver overwrite = TOver::Cancel;
  int asked = 0;
  Dialogs().AskOverwrite = [&](const QString&) {
    ++asked;
    return overwrite;
  };
  std::vector<std::string> seen;  // the file's contents after each attempt
  const auto save = [&] {
    const bool ok = handling->Save();
    seen.push_back(read(TFileLoad::Instance().ProjectFile));
    return ok;
  };
  struct Drill {
    const char* what;
    bool mount;
    // Brings the fault about; false when this machine cannot.
    std::function<bool(TDrillFolder&)> breakIt;
    std::function<bool()> save;
    std::function<void(TDrillFolder&)> mendIt;
    // What the file may hold after each attempt.
    std::vector<std::string> allowed;
    const char* message;  // how the one message begins; null: none
    int questions;
  };
  const Drill drills[] = {
      {"a full disk",
       true,
       [&](TDrillFolder& f) {
         if (!f.Mounted()) return false;
         QFile filler(QString::fromStdString(f.File("filler")));
         return filler.open(QIODevice::WriteOnly) &&
                filler.write(QByteArray(3584 * 1024, 'f')) == 3584 * 1024;
       },
       save,
       [](TDrillFolder& f) { QFile::remove(QString::fromStdString(f.File("filler"))); },
       {old},
       "Fehler beim Speichern: \"",
       0},
      {"a read-only folder",
       true,
       [](TDrillFolder& f) { return f.SetReadOnly(true); },
       save,
       [](TDrillFolder& f) { f.SetReadOnly(false); },
       {old},
       "Fehler beim Speichern: Datei kann nicht",
       0},
      {"a file changed on the disk",
       false,
       [&](TDrillFolder& f) {
         QFile file(QString::fromStdString(f.File("p.telo")));
         overwrite = TOver::Cancel;
         return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(external.c_str()) > 0;
       },
       save,
       [&](TDrillFolder&) { overwrite = TOver::Overwrite; },
       {external},
       nullptr,
       1},
      {"the program killed while it saves",
       false,
       [](TDrillFolder&) { return true; },
       [&] { return saveInAChildAndKillIt(other, project.sheet, seen); },
       // The file was written by another process meanwhile: the next save asks first.
       [&](TDrillFolder&) { overwrite = TOver::Overwrite; },
       {textOf("opts", big), textOf("opts", other), old},
       nullptr,
       0},
  };
  int n = 0;
  for (const Drill& d : drills) {
    SCOPED_TRACE(d.what);
    TDrillFolder place(QDir(m_dir.path()).filePath(QStringLiteral("drill%1").arg(++n)), d.mount);
    const std::string file = place.File("p.telo");
    {
      QFile f(QString::fromStdString(file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(old.c_str());
    }
    ASSERT_TRUE(handling->OpenFile(QString::fromStdString(file)));
    project.sheet = big;
    if (!d.breakIt(place)) {
      std::printf("[ SKIPPED  ] drill \"%s\": this machine cannot bring it about\n", d.what);
      continue;
    }
    messages.clear();
    asked = 0;
    seen.clear();
    EXPECT_FALSE(d.save());
    ASSERT_FALSE(seen.empty());
    for (const std::string& s : seen)
      EXPECT_NE(std::find(d.allowed.begin(), d.allowed.end(), s), d.allowed.end())
          << "the file holds " << s.size() << " bytes of something else";
    if (d.message) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_TRUE(messages[0].starts_with(d.message)) << messages[0];
    } else {
      EXPECT_TRUE(messages.empty());
    }
    EXPECT_EQ(asked, d.questions);
    EXPECT_TRUE(handling->IsModified());
    d.mendIt(place);
    messages.clear();
    EXPECT_TRUE(handling->Save());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(read(file), textOf("opts", big));
    // No half-written file is left beside it, except by a program that was killed.
    if (std::string(d.what).find("killed") == std::string::npos) {
      EXPECT_EQ(place.Files(), QStringList{QStringLiteral("p.telo")});
    }
  }
}

}  // namespace
