/*
 * Checks how the settings section is written, read back, located on disk and used to reopen the
 * last project. Values travel between text and three places: a TGlobalSettings object, the
 * TFileLoad singleton for project names and the TLanguage singleton for the language code, with
 * TSettingLoad converting in both directions. Since the singletons outlive a test, they are
 * cleared before a new settings object is made, and table-driven tests that need a clean start
 * repeat that pair of steps per case. The working directory and XDG_CONFIG_HOME decide which file
 * is used, so both point into temporary folders while a test runs.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uGlobalSettings.h"
#include "uLangUpdate.h"
#include "uSettingLoader.h"
#include "uSettings.h"
#include "uValueText.h"

namespace {

QString u(const char* s) {
  return QString::fromUtf8(s);
}

// Puts a CR before every LF, so "a\nb\n" becomes "a\r\nb\r\n". The input must have bare LFs; an
// existing CRLF would come out with two CRs.
std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Replaces any earlier content. A short write counts as failure, and the file is closed when f
// goes out of scope, so the bytes can be read back once this returns.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fresh settings object in a temporary working folder with its own configuration folder;
// puts back everything process-wide the settings touch.
class Settings : public testing::Test {
 protected:
  // The old directory and variable are recorded before they are changed, because TearDown restores
  // from these copies. The globals are cleared before the settings object is constructed, so it
  // starts from the same state in every test.
  void SetUp() override {
    ASSERT_TRUE(m_work.isValid() && m_config.isValid());
    m_oldDir = QDir::currentPath();
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(QDir::setCurrent(m_work.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    resetGlobals();
    m_settings = std::make_unique<TGlobalSettings>();
  }
  // Runs before the temporary folders are deleted as members, so the process has already left
  // m_work when it disappears. A null m_oldConfig means the variable was not set; it is then
  // removed again instead of being left behind as an empty one.
  void TearDown() override {
    m_settings.reset();
    resetGlobals();
    QDir::setCurrent(m_oldDir);
    if (m_oldConfig.isNull())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", m_oldConfig);
  }
  // Dropping the callbacks also matters for lifetime: LanguageKey installs a lambda that refers to
  // a local counter, which is gone by the time TearDown runs. Any test that resets in a loop has
  // to install its callback again afterwards.
  static void resetGlobals() {
    TFileLoad::Instance().ProjectFile.clear();
    TFileLoad::Instance().ProjectPath.clear();
    TFileLoad::Instance().LastProjectFile.clear();
    TLanguage& l = TLanguage::Instance();
    l.ClearCatalogue();
    l.LanguageCode = "nn";
    l.Callbacks = {};
    SetSendDecimalMark(0);
  }
  QString localFile() const { return m_work.filePath(u("telorin.settings")); }
  // The file sits in a subfolder named after the application, not directly in the configuration
  // folder.
  QString configFile() const {
    return QDir(m_config.path())
        .filePath(QCoreApplication::applicationName() + u("/telorin.settings"));
  }
  // Parses the text without touching the disk. m_settings must exist by then, as the tests read
  // the outcome from it.
  void load(const std::string& text) { TSettingLoad::Instance().LoadText(text); }

  QTemporaryDir m_work, m_config;
  std::unique_ptr<TGlobalSettings> m_settings;

 private:
  QString m_oldDir;
  QByteArray m_oldConfig;
};

// Each case goes through a full circle: values to text, text to a new object, and that object to
// text again. The last step would reveal a value that is read correctly but written differently
// afterwards.
TEST_F(Settings, WrittenInTheKeyOrderAndReadBack) {
  TFileLoad& loader = TFileLoad::Instance();
  struct Case {
    const char* what;
    const char* path;
    const char* project;
    // Written as a word: 0 gives system, 1 gives point and 2 gives komma.
    int choice;
    bool autoLoad, runMode;
    const char* file;  // as written, without the CR of each line
  };
  // The project name is shortened by the project folder when it lies inside it:
  // "/home/u/P/anlage.telo" with folder "/home/u/P/" is written as "anlage.telo", while
  // "/srv/Q/anlage.telo" keeps its full name. Reading must restore the full name in both cases.
  const Case cases[] = {
      {"defaults", "", "", 0, false, false,
       "MXGLOBALGENERAL\nmxVersion \"V1.1\"\nlanguage \"nn\"\nprojectPath \"\"\n"
       "lastProjectFile \"\"\ndecimalSeparator system\nautoLoadProject false\n"
       "startInRunMode false\n"},
      {"last project in the project folder: relative", "/home/u/P/", "/home/u/P/anlage.telo", 1,
       true, true,
       "MXGLOBALGENERAL\nmxVersion \"V1.1\"\nlanguage \"nn\"\nprojectPath \"/home/u/P/\"\n"
       "lastProjectFile \"anlage.telo\"\ndecimalSeparator point\nautoLoadProject true\n"
       "startInRunMode true\n"},
      {"last project elsewhere: full name", "/home/u/P/", "/srv/Q/anlage.telo", 2, false, true,
       "MXGLOBALGENERAL\nmxVersion \"V1.1\"\nlanguage \"nn\"\nprojectPath \"/home/u/P/\"\n"
       "lastProjectFile \"/srv/Q/anlage.telo\"\ndecimalSeparator komma\nautoLoadProject false\n"
       "startInRunMode true\n"},
  };
  for (const Case& c : cases) {
    resetGlobals();
    // The new object is constructed while the previous one still exists; the old one is destroyed
    // during the assignment.
    m_settings = std::make_unique<TGlobalSettings>();
    loader.ProjectPath = c.path;
    loader.LastProjectFile = c.project;
    m_settings->SetDecimalSeparator(c.choice);
    m_settings->AutoLoadProject = c.autoLoad;
    m_settings->StartInRunMode = c.runMode;
    const std::string text = TSettingLoad::Instance().SettingsText();
    EXPECT_EQ(text, crlf(c.file)) << c.what;

    // Clearing everything between writing and reading ensures that the values checked below come
    // from the text and are not left over from the setup above.
    resetGlobals();
    m_settings = std::make_unique<TGlobalSettings>();
    load(text);
    EXPECT_EQ(loader.ProjectPath, c.path) << c.what;
    EXPECT_EQ(loader.LastProjectFile, c.project) << c.what;
    // The last project is a suggestion, never the file a save writes to.
    EXPECT_EQ(loader.ProjectFile, "") << c.what;
    EXPECT_EQ(m_settings->DecimalSeparator, c.choice) << c.what;
    EXPECT_EQ(m_settings->AutoLoadProject, c.autoLoad) << c.what;
    EXPECT_EQ(m_settings->StartInRunMode, c.runMode) << c.what;
    EXPECT_EQ(TSettingLoad::Instance().SettingsText(), text) << c.what;
  }
}

// A line that cannot be used leaves its setting at the default and does not stop the reading:
// after "decimalSeparator dot", the following autoLoadProject true still takes effect.
TEST_F(Settings, MalformedContentIsReadAsFarAsItIsSound) {
  TFileLoad& loader = TFileLoad::Instance();
  struct Case {
    const char* what;
    // A std::string and not a char pointer, because one case contains a NUL that would end a C
    // string early.
    std::string file;
    int choice;
    bool autoLoad;
    const char* project;
  };
  // Matching is lenient in some places and strict in others: KOMMA is accepted for komma and a
  // marker with an extra letter still opens the section, but a key needs a blank before its value
  // and a cut "tr" is not true. The length 21 in the control byte case covers 15 marker letters,
  // the LF, four odd bytes and another LF.
  const Case cases[] = {
      {"keys before any section", "autoLoadProject true\nMXGLOBALGENERAL\n", 0, false, ""},
      {"keys of an unknown section", "MXOTHER\nautoLoadProject true\nMXGLOBALGENERAL\n", 0, false,
       ""},
      {"unknown enum word", "MXGLOBALGENERAL\ndecimalSeparator dot\nautoLoadProject true\n", 0,
       true, ""},
      {"enum word in capitals", "MXGLOBALGENERAL\ndecimalSeparator KOMMA\n", 2, false, ""},
      {"bool that is no bool", "MXGLOBALGENERAL\nautoLoadProject yes\ndecimalSeparator point\n", 1,
       false, ""},
      {"key without blank", "MXGLOBALGENERAL\nautoLoadProjecttrue\n", 0, false, ""},
      {"text without closing quote", "MXGLOBALGENERAL\nlastProjectFile \"/p/a.telo\n", 0, false,
       ""},
      {"keys out of order, blank lines, CR only",
       "MXGLOBALGENERAL\r\rautoLoadProject true\rlastProjectFile \"/p/a.telo\"\r"
       "decimalSeparator komma\r",
       2, true, "/p/a.telo"},
      {"marker with more letters", "MXGLOBALGENERALX\nautoLoadProject true\n", 0, true, ""},
      {"file cut in a line", "MXGLOBALGENERAL\ndecimalSeparator point\nautoLoadProject tr", 1,
       false, ""},
      {"control bytes and NULs",
       std::string("MXGLOBALGENERAL\n\x01\x02\0\xff\n", 21) + "decimalSeparator point\n", 1, false,
       ""},
      {"a second section wins",
       "MXGLOBALGENERAL\nautoLoadProject true\nMXGLOBALGENERAL\n"
       "autoLoadProject false\n",
       0, false, ""},
      {"empty file", "", 0, false, ""},
  };
  for (const Case& c : cases) {
    resetGlobals();
    m_settings = std::make_unique<TGlobalSettings>();
    load(c.file);
    EXPECT_EQ(m_settings->DecimalSeparator, c.choice) << c.what;
    EXPECT_EQ(m_settings->AutoLoadProject, c.autoLoad) << c.what;
    EXPECT_EQ(loader.LastProjectFile, c.project) << c.what;
    // No case mentions startInRunMode, so a true here would mean that a damaged line had spilled
    // into another setting.
    EXPECT_FALSE(m_settings->StartInRunMode) << c.what;
  }
}

// The separator is added while reading, before the name is joined; otherwise "/home/u/P" and
// "anlage.telo" would give "/home/u/Panlage.telo".
TEST_F(Settings, ProjectFolderWithoutSeparatorStillJoinsTheName) {
  load("MXGLOBALGENERAL\nprojectPath \"/home/u/P\"\nlastProjectFile \"anlage.telo\"\n");
  EXPECT_EQ(TFileLoad::Instance().ProjectPath, "/home/u/P/");
  EXPECT_EQ(TFileLoad::Instance().LastProjectFile, "/home/u/P/anlage.telo");
}

TEST_F(Settings, LanguageKey) {
  TLanguage& l = TLanguage::Instance();
  int refreshes = 0;
  l.Callbacks.Refresh = [&] { ++refreshes; };
  struct Case {
    const char* value;
    const char* code;
    int refreshes;
    const char* open;  // QCoreApplication::translate("TFileHandling", "Öffnen") afterwards
  };
  // The code is cut to two characters, so "enx" acts as "en", while the single "e" is too short
  // and changes nothing. A code without a catalogue is still stored and still triggers one
  // refresh.
  const Case cases[] = {
      {"nn", "nn", 0, "Öffnen"},  // no language chosen: no switch at all
      {"xx", "xx", 1, "Öffnen"},  // no catalogue: stored, German stays
      {"e", "nn", 0, "Öffnen"},   // no code at all
      {"en", "en", 1, "Open"},    // the catalogue among the resources
      {"enx", "en", 1, "Open"},   // the first two characters
  };
  for (const Case& c : cases) {
    resetGlobals();
    // resetGlobals has just removed the callback. The counter is zeroed after that, right before
    // loading, so it counts the refreshes of this load alone.
    l.Callbacks.Refresh = [&] { ++refreshes; };
    refreshes = 0;
    load(std::string("MXGLOBALGENERAL\nlanguage \"") + c.value + "\"\n");
    EXPECT_EQ(l.LanguageCode, c.code) << c.value;
    EXPECT_EQ(refreshes, c.refreshes) << c.value;
    // The source texts are German, and translate returns the source text when no catalogue
    // supplies another, so "Öffnen" is the expected result without a translation.
    EXPECT_EQ(QCoreApplication::translate("TFileHandling", "Öffnen"), u(c.open)) << c.value;
    // The code in use is what gets saved, not the word that was read: "enx" goes back out as "en".
    EXPECT_NE(TSettingLoad::Instance().SettingsText().find(std::string("language \"") + c.code +
                                                           "\"\r\n"),
              std::string::npos)
        << c.value;
  }
}

// The send mark follows the choice, whatever the platform mark is.
class SettingsDecimalMark : public Settings, public testing::WithParamInterface<char> {
 protected:
  // The platform mark is replaced before the base class creates the settings object, so that
  // object never sees the real mark of the machine. TearDown goes in the opposite order.
  void SetUp() override {
    m_platform = PlatformDecimalSeparator();
    SetPlatformDecimalSeparator(GetParam());
    Settings::SetUp();
  }
  void TearDown() override {
    Settings::TearDown();
    SetPlatformDecimalSeparator(m_platform);
  }

 private:
  char m_platform = '.';
};

INSTANTIATE_TEST_SUITE_P(Platform, SettingsDecimalMark, testing::Values('.', ','),
                         [](const testing::TestParamInfo<char>& info) {
                           // Test names may not contain punctuation such as '.' or ',', so the
                           // parameters are spelled out.
                           return info.param == '.' ? std::string("Point") : std::string("Comma");
                         });

TEST_P(SettingsDecimalMark, SentNumbersFollowTheChoice) {
  const char platform = GetParam();
  EXPECT_EQ(NumberToSendText(0.5), std::string("0") + platform + "5");  // before the file
  const struct {
    // One settings object takes the four loads in turn. The unknown word "dot" follows "system",
    // so the platform mark is expected to stay in force.
    const char* word;
    char mark;
  } cases[] = {{"point", '.'}, {"komma", ','}, {"system", platform}, {"dot", platform}};
  for (const auto& c : cases) {
    load(std::string("MXGLOBALGENERAL\ndecimalSeparator ") + c.word + "\n");
    EXPECT_EQ(m_settings->SendDecimalMark(), c.mark) << c.word;
    EXPECT_EQ(NumberToSendText(-2.25), std::string("-2") + c.mark + "25") << c.word;
    // The project file keeps its comma and reads either mark.
    EXPECT_EQ(NumberToCommaText(-2.25), "-2,25");
    // Starts as false so that ReadNumber has to report success itself. The values can be compared
    // exactly because -2.25 has an exact binary form.
    bool ok = false;
    EXPECT_EQ(ReadNumber(NumberToSendText(-2.25), ok), -2.25);
    EXPECT_TRUE(ok);
  }
  m_settings->SetDecimalSeparator(7);  // not a choice: ignored
  EXPECT_EQ(m_settings->DecimalSeparator, TGlobalSettings::dsSystem);
  EXPECT_EQ(m_settings->SendDecimalMark(), platform);
}

// The steps build on one another: the file saved into the configuration folder must still be there
// later, when a file in the working folder takes precedence over it.
TEST_F(Settings, LocationRule) {
  TSettingLoad& sl = TSettingLoad::Instance();
  // No file in the working folder: the configuration folder, made on the first save.
  EXPECT_EQ(TSettingLoad::SettingsFileName(), configFile());
  EXPECT_FALSE(sl.LoadSettings());
  m_settings->AutoLoadProject = true;
  // Filled beforehand to show that a successful save clears an old message.
  QString error = u("old");
  ASSERT_TRUE(sl.SaveSettings(&error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(readFile(configFile()).toStdString(), sl.SettingsText());
  EXPECT_FALSE(QFile::exists(localFile()));

  // A folder named like the file is no settings file.
  ASSERT_TRUE(QDir(m_work.path()).mkdir(u("telorin.settings")));
  EXPECT_EQ(TSettingLoad::SettingsFileName(), configFile());
  ASSERT_TRUE(QDir(m_work.path()).rmdir(u("telorin.settings")));

  // A file in the working folder wins, for reading and for writing.
  ASSERT_TRUE(writeFile(localFile(), "MXGLOBALGENERAL\r\nstartInRunMode true\r\n"));
  EXPECT_EQ(TSettingLoad::SettingsFileName(), localFile());
  // The previous object still has AutoLoadProject set to true; a new one is needed for the check
  // below to tell which file was read.
  m_settings = std::make_unique<TGlobalSettings>();
  EXPECT_TRUE(sl.LoadSettings());
  EXPECT_TRUE(m_settings->StartInRunMode);
  EXPECT_FALSE(m_settings->AutoLoadProject);  // the configuration folder's file was not read
  m_settings->SetDecimalSeparator(TGlobalSettings::dsKomma);
  ASSERT_TRUE(sl.SaveSettings());
  EXPECT_NE(readFile(localFile()).indexOf("decimalSeparator komma\r\n"), -1);
  EXPECT_EQ(readFile(configFile()).indexOf("komma"), -1);
}

TEST_F(Settings, FailedWriteIsReported) {
  // The configuration folder cannot be made: a file stands where it should be.
  const QString blocker = m_config.filePath(u("blocked"));
  ASSERT_TRUE(writeFile(blocker, "x"));
  // The settings folder would now have to be created beneath a plain file, which the file system
  // refuses. TearDown restores the variable.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
  QString error;
  EXPECT_FALSE(TSettingLoad::Instance().SaveSettings(&error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(readFile(blocker), "x");
}

TEST_F(Settings, LastProject) {
  TFileHandling files;
  // The projects' one section, as the program registers it.
  struct General {
  } general;
  // The creator returns the address of the local general, which is declared first and therefore
  // outlives the set that refers to it.
  TFLSet generalSet("MXGENERAL");
  TFLBuilder<General>(generalSet).Creator([&general] { return &general; });
  const QString existing = m_work.filePath(u("anlage.telo"));
  ASSERT_TRUE(writeFile(existing, "MXGENERAL\r\n"));
  // Has the ending of a project but begins with a PNG signature instead of a section marker, so
  // the content and not the name must decide.
  ASSERT_TRUE(writeFile(m_work.filePath(u("bild.telo")), "\x89PNG\r\n\x1a\n"));
  const std::string folder = (m_work.path() + u("/")).toStdString();
  struct Case {
    const char* what;
    const char* autoLoad;
    const char* last;
    // Also true when nothing had to be loaded; false means that a requested load failed.
    bool ok;
    const char* projectAfter;  // relative to the working folder, "" for none
    const char* lastAfter;     // the suggestion written back at the end
  };
  const Case cases[] = {
      {"loads the last project", "true", "anlage.telo", true, "anlage.telo", "anlage.telo"},
      {"a last project that is gone", "true", "weg.telo", false, "", ""},
      {"a last project that is no project", "true", "bild.telo", false, "", ""},
      // Not loaded, the last project stays a suggestion: an untitled project never saves
      // over it.
      {"not asked to load", "false", "weg.telo", true, "", "weg.telo"},
      {"no last project", "true", "", true, "", ""},
  };
  // A failed load clears the suggestion, so the next start does not try the same file again,
  // whereas a project that was not asked for keeps its entry even if the file is missing.
  for (const Case& c : cases) {
    resetGlobals();
    m_settings = std::make_unique<TGlobalSettings>();
    const std::string settings = "MXGLOBALGENERAL\nprojectPath \"" + folder +
                                 "\"\nlastProjectFile \"" + c.last + "\"\nautoLoadProject " +
                                 c.autoLoad + "\n";
    // Reading the settings merely fills in the names; opening the project is the separate call
    // below.
    load(settings);
    QString failed;
    EXPECT_EQ(AutoLoadLastProject(files, *m_settings, &failed), c.ok) << c.what;
    const std::string expected = *c.projectAfter ? folder + c.projectAfter : std::string();
    EXPECT_EQ(TFileLoad::Instance().ProjectFile, expected) << c.what;
    if (c.ok) {
      EXPECT_TRUE(failed.isEmpty()) << c.what;
    } else {
      // The caller gets the full name, folder included, although the settings text held the short
      // one.
      EXPECT_EQ(failed.toStdString(), folder + c.last) << c.what;
      EXPECT_TRUE(LastProjectFailedText(failed).contains(u(c.last))) << c.what;
    }
    // The saved name is relative again because the project lies in the project folder, so it can
    // be compared with the bare file name.
    EXPECT_NE(TSettingLoad::Instance().SettingsText().find(std::string("lastProjectFile \"") +
                                                           c.lastAfter + "\"\r\n"),
              std::string::npos)
        << c.what;
    // The folder stays, whatever became of the project.
    EXPECT_NE(TSettingLoad::Instance().SettingsText().find("projectPath \"" + folder + "\"\r\n"),
              std::string::npos)
        << c.what;
  }
}

}  // namespace
