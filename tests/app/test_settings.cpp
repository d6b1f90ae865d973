#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextObject>
#include <QTimer>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "EmbeddedModalForm.h"
#include "uComPort.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uFormGlobalSettings.h"
#include "uGlobalSettings.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uLangUpdate.h"
#include "uListingDesc.h"
#include "uMXNumericDisp.h"
#include "uMXPorts.h"
#include "uMXRegistry.h"
#include "uMain.h"
#include "uRetranslate.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSecretStore.h"
#include "uSettingLoader.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uSheetTabs.h"
#include "uTabBar.h"
#include "uTerminal.h"
#include "uValueText.h"
#include "uView.h"

namespace {

QString u(const char* s) {
  return QString::fromUtf8(s);
}

// The whole window, started with a settings file of the test's choosing (none by default).
class SettingsWindow : public testing::Test {
 protected:
  void TearDown() override {
    if (!form) return;
    form->close();
    FinalFree();
    delete form;
    TFileLoad::Instance().ProjectFile.clear();
    TFileLoad::Instance().ProjectPath.clear();
    QApplication::processEvents();
  }
  void start(const QByteArray& settings = {}, const QStringList& args = {}) {
    ASSERT_TRUE(m_dir.isValid());
    SecretStore::SetKeyFolder(m_dir.filePath(u("keys")).toStdString());
    if (!settings.isEmpty()) writeSettings(settings);
    form = new TMainForm;
    TDialogsOverride::CollectMessages(messages);
    FirstInit(*form, args);
    TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
    form->show();
    QApplication::processEvents();  // SecondInit
  }
  static void writeSettings(const QByteArray& text) {
    const QString name = TSettingLoad::SettingsFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  static QByteArray settingsFile() {
    QFile f(TSettingLoad::SettingsFileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Opens the settings dialog, lets `fill` change it and leaves it with OK or Abbrechen.
  void runDialog(const std::function<void(TFormGlobalSettings&)>& fill, bool ok) {
    QTimer::singleShot(0, form, [this, fill, ok] {
      ASSERT_TRUE(form->SettingsForm->isVisible());
      fill(*form->SettingsForm);
      (ok ? form->DialogManager->OKButton : form->DialogManager->CloseButton)->click();
    });
    form->ShowSettings();
  }
  QAction* menuAction(const QString& path) {
    QMenu* menu = form->ExtrasMenu;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
      for (QAction* a : menu->actions()) {
        if (a->text() != parts[i]) continue;
        if (i == parts.size() - 1) return a;
        menu = a->menu();
        break;
      }
    }
    return nullptr;
  }
  // Every text the window shows outside the sheets, by the object that shows it.
  std::map<QString, QString> shownTexts() {
    std::map<QString, QString> out;
    int n = 0;
    const auto key = [&n](const QObject* o) {
      return QStringLiteral("%1#%2")
          .arg(QString::fromLatin1(o->metaObject()->className()))
          .arg(n++);
    };
    std::function<void(QObject*)> walk = [&](QObject* o) {
      // Sheets hold the user's texts; the dialog buttons take their captions from the item
      // shown (checked through the items).
      if (dynamic_cast<TSheetSurface*>(o) || dynamic_cast<TSheetTabs*>(o) ||
          o == form->DialogManager->ButtonBar)
        return;
      if (auto* l = qobject_cast<QLabel*>(o)) out[key(o)] = l->text();
      if (auto* b = qobject_cast<QAbstractButton*>(o)) out[key(o)] = b->text();
      if (auto* a = qobject_cast<QAction*>(o)) out[key(o)] = a->text();
      if (auto* r = dynamic_cast<TRibbonButton*>(o)) out[key(o)] = r->Caption();
      if (auto* t = dynamic_cast<TTabBar*>(o)) out[key(o)] = t->Captions.join(u("|"));
      if (auto* c = qobject_cast<QComboBox*>(o); c && !c->isEditable())
        for (int i = 0; i < c->count(); ++i) out[key(o)] = c->itemText(i);
      // The pages' help texts; the console's text box holds what the board sent.
      if (auto* t = qobject_cast<QPlainTextEdit*>(o); t && o->objectName() != u("ConsoleMemo"))
        out[key(o)] = t->toPlainText();
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->toolTip().isEmpty())
        out[key(o)] = w->toolTip();
      for (QObject* child : o->children()) walk(child);
    };
    walk(form);
    return out;
  }

  QTemporaryDir m_dir;
  TDialogsOverride m_dialogs;  // answered by the tests
  TMainForm* form = nullptr;
  QStringList messages;
};

TEST_F(SettingsWindow, DialogAppliesOnOkOnly) {
  start();
  for (const bool ok : {false, true}) {
    runDialog(
        [](TFormGlobalSettings& f) {
          f.ComboBoxDecSep->setCurrentIndex(TGlobalSettings::dsKomma);
          f.CheckBoxLoadLastProject->setChecked(true);
          f.ComboBoxModeOnStart->setCurrentIndex(1);
        },
        ok);
    EXPECT_EQ(GlobalSettings->DecimalSeparator, ok ? TGlobalSettings::dsKomma : 0) << ok;
    EXPECT_EQ(GlobalSettings->AutoLoadProject, ok) << ok;
    EXPECT_EQ(GlobalSettings->StartInRunMode, ok) << ok;
    EXPECT_EQ(SendDecimalMark(), ok ? ',' : PlatformDecimalSeparator()) << ok;
    // The dialog itself writes nothing; the file comes at the end of the run.
    EXPECT_TRUE(settingsFile().isEmpty()) << ok;
  }
  // Opened again, it shows what is in force.
  runDialog(
      [](TFormGlobalSettings& f) {
        EXPECT_EQ(f.ComboBoxDecSep->currentIndex(), TGlobalSettings::dsKomma);
        EXPECT_TRUE(f.CheckBoxLoadLastProject->isChecked());
        EXPECT_EQ(f.ComboBoxModeOnStart->currentIndex(), 1);
      },
      false);
  form->close();
  const QByteArray written = settingsFile();
  EXPECT_TRUE(written.contains("decimalSeparator komma")) << written.constData();
  EXPECT_TRUE(written.contains("autoLoadProject true")) << written.constData();
  EXPECT_TRUE(written.contains("startInRunMode true")) << written.constData();
}

TEST_F(SettingsWindow, SettingsAndAboutDoNothingWhileConnected) {
  start();
  TMXPort::DestroyAll();  // connecting without ports touches no line
  form->Connect();
  ASSERT_TRUE(Terminal->Connected);
  int shown = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, form, [&] {
    if (!form->DialogManager->isVisible()) return;
    ++shown;
    form->DialogManager->CancelWait();
  });
  closer.start(10);
  form->ShowSettings();
  form->ShowAbout();
  QApplication::processEvents();
  EXPECT_EQ(shown, 0);
  form->Disconnect();
  // Disconnected, both open.
  form->ShowSettings();
  form->ShowAbout();
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(form->AboutText->text().contains(u("GPL-3.0-or-later")));
  for (const char* lib : {"Qt ", "QCustomPlot ", "libcurl ", "libsodium ", "libmosquitto ",
                          "OpenSSL ", "libgettextpo ", "EPL-2.0", "Apache-2.0"})
    EXPECT_TRUE(form->AboutText->text().contains(u(lib))) << lib;
}

// Through the menu: English, Chinese, then German again restores every text exactly; each
// choice writes the settings file with the language then in force.
TEST_F(SettingsWindow, LanguageMenuSwitchesEveryTextAndBack) {
  start();
  const std::map<QString, QString> german = shownTexts();
  struct Step {
    const char* menu;
    const char* code;
    const char* runTab;
    const char* status;
    const char* newSheet;  // the sheet tabs' menu, outside the walk over the window
  };
  const Step steps[] = {{"Sprache/English", "en", "Run", "Disconnected", "New sheet"},
                        {"Language/中文", "zh", "运行", "未连接", "新建页面"},
                        {"语言/Deutsch", "de", "Ausführen", "Getrennt", "Neues Blatt"}};
  for (const Step& s : steps) {
    QAction* a = menuAction(u(s.menu));
    ASSERT_NE(a, nullptr) << s.menu;
    a->trigger();
    EXPECT_EQ(form->Language(), u(s.code));
    EXPECT_EQ(form->ModeTabs->Captions.value(0), u(s.runTab)) << s.code;
    EXPECT_EQ(form->StatusLabel->text(), u(s.status)) << s.code;
    QStringList tabMenu;
    for (const QAction* a : form->Sheets->Tabs->findChildren<QAction*>()) tabMenu << a->text();
    EXPECT_TRUE(tabMenu.contains(u(s.newSheet)))
        << s.code << ": " << tabMenu.join(u(", ")).toStdString();
    EXPECT_TRUE(settingsFile().contains(QByteArray("language \"") + s.code + '"')) << s.code;
  }
  const std::map<QString, QString> back = shownTexts();
  ASSERT_EQ(back.size(), german.size());
  for (const auto& [k, v] : german) EXPECT_EQ(back.at(k), v) << k.toStdString();
}

// Any text still German after the switch to English was not marked for translation (or has no
// entry): the English catalogue keeps only texts that read the same in both languages.
TEST_F(SettingsWindow, EveryShownTextFollowsTheSwitchToEnglish) {
  start();
  const std::map<QString, QString> german = shownTexts();
  form->SetLanguage(u("en"));
  EXPECT_EQ(form->SettingsItem->CloseCaption, u("Cancel"));
  EXPECT_EQ(form->AboutItem->Title, u("About Telorin"));
  const TPoCatalogue* english = TLanguage::Instance().Catalogue();
  ASSERT_NE(english, nullptr);
  const std::map<QString, QString> shown = shownTexts();
  static const std::set<QString> names{u("Deutsch"), u("English"), u("中文"), u("Telorin")};
  for (const auto& [k, v] : shown) {
    const bool hasLetters = std::any_of(v.begin(), v.end(), [](QChar c) { return c.isLetter(); });
    // Port names and file names are data.
    const bool data = v.startsWith(u("/dev/"));
    if (v != german.at(k) || !hasLetters || names.count(v) || data) continue;
    const TPoCatalogue::TEntry* e = english->FindByMsgId(v);
    EXPECT_TRUE(e && e->MsgStr == v) << k.toStdString() << ": \"" << v.toStdString() << '"';
  }
}

TEST_F(SettingsWindow, StartFollowsTheSettingsFile) {
  // A project to find again.
  const QString project = m_dir.filePath(u("anlage.telo"));
  {
    start();
    auto* d = new TMXNumericDisp(CurrSheet);
    d->SetSource("#5");
    TFileLoad::Instance().ProjectFile = project.toStdString();
    bool ok = false;
    TFileLoad::Instance().SaveProject(ok);
    ASSERT_TRUE(ok);
    TearDown();
    form = nullptr;
    messages.clear();
  }
  struct Case {
    const char* what;
    QString lastProject;
    bool runMode;
    const char* language;
    size_t elements;
    int messages;
    const char* editTab;
  };
  const Case cases[] = {
      {"last project loaded in run mode, English", project, true, "en", 1, 0, "Edit"},
      {"a project that is gone: empty, said once", m_dir.filePath(u("weg.telo")), false, "zh", 0, 1,
       "编辑"},
      {"unknown language keeps German", project, false, "xx", 1, 0, "Bearbeiten"},
      {"nn keeps German", project, false, "nn", 1, 0, "Bearbeiten"},
  };
  for (const Case& c : cases) {
    start(QByteArray("MXGLOBALGENERAL\nmxVersion \"V1.1\"\nlanguage \"") + c.language +
          "\"\nprojectPath \"\"\nlastProjectFile \"" + c.lastProject.toUtf8() +
          "\"\ndecimalSeparator point\nautoLoadProject true\nstartInRunMode " +
          (c.runMode ? "true" : "false") + "\n");
    EXPECT_EQ(form->ActiveView(), c.runMode ? static_cast<TView*>(form->FindView<TRunView>())
                                            : form->FindView<TEditView>())
        << c.what;
    ASSERT_EQ(SheetList.size(), 1u) << c.what;
    EXPECT_EQ(SheetList[0]->ElementList.size(), c.elements) << c.what;
    EXPECT_EQ(messages.size(), c.messages) << c.what;
    EXPECT_EQ(form->ModeTabs->Captions.value(1), u(c.editTab)) << c.what;
    EXPECT_EQ(SendDecimalMark(), '.') << c.what;
    TearDown();
    form = nullptr;
    messages.clear();
    QFile::remove(TSettingLoad::SettingsFileName());
  }
}

// A last project that fails to load at the start leaves the project folder of the settings as
// it was: the file written at the end still names it, and only the last project is dropped.
TEST_F(SettingsWindow, AFailedLastProjectKeepsTheProjectFolder) {
  const QString folder = m_dir.path() + u("/");
  {
    QFile f(m_dir.filePath(u("bild.telo")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n");
  }
  for (const char* last : {"weg.telo", "bild.telo"}) {
    SCOPED_TRACE(last);
    start("MXGLOBALGENERAL\nprojectPath \"" + folder.toUtf8() + "\"\nlastProjectFile \"" + last +
          "\"\nautoLoadProject true\n");
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(TFileLoad::Instance().ProjectFile.empty());
    form->close();
    const QByteArray written = settingsFile();
    EXPECT_TRUE(written.contains("projectPath \"" + folder.toUtf8() + "\"\r\n")) << written.data();
    EXPECT_TRUE(written.contains("lastProjectFile \"\"\r\n")) << written.data();
    TearDown();
    form = nullptr;
    messages.clear();
    QFile::remove(TSettingLoad::SettingsFileName());
  }
}

// A language option on the command line is in force at the end and reaches the file then.
TEST_F(SettingsWindow, CommandLineLanguageIsWrittenAtShutdown) {
  start({}, {u("-lang=zh")});
  EXPECT_EQ(form->ModeTabs->Captions.value(0), u("运行"));
  EXPECT_TRUE(settingsFile().isEmpty());
  form->close();
  EXPECT_TRUE(settingsFile().contains("language \"zh\""));
}

// ---------------------------------------------------------------------------------------------
// Texts of every kind in every language

// The C++ type of an object as written in the sources ("TRibbonButton"), also for classes
// without a meta-object of their own.
std::string typeOf(const QObject* o) {
  const char* raw = typeid(*o).name();
#if defined(__GNUG__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                              std::free);
  if (status == 0 && name) return name.get();
#endif
  return raw;
}

// The texts a widget or an action shows through Qt's own properties.
QStringList propertyTexts(const QObject* o) {
  QStringList out;
  for (const char* p : {"text", "title", "plainText", "placeholderText", "currentText"}) {
    const QVariant v = o->property(p);
    if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) out << v.toString();
  }
  return out;
}

// Every kind of object in the real window is known here: either the language walk takes its
// texts, or it shows the user's or the board's data, or it shows no text at all. A kind added
// to the window without being one of these fails, as does a widget that shows a text through
// Qt's properties while the walk leaves it out.
TEST_F(SettingsWindow, EveryKindOfTextInTheWindowIsTakenByTheLanguageWalk) {
  start();
  form->SetMode<TInterfaceView>();  // the port boxes with their settings pages
  // Data, not program texts: typed by the user, received from the board, found on this
  // computer (ports, addresses). Not walked into.
  const auto isData = [](const QObject* o) {
    const auto* combo = qobject_cast<const QComboBox*>(o);
    return qobject_cast<const QLineEdit*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QAbstractItemView*>(o) || (combo && combo->isEditable()) ||
           o->objectName() == u("ConsoleMemo") || typeOf(o) == "TTermBox";
  };
  // Qt's own parts that hold no text: layouts, models, timers, scroll bars, text engines.
  const auto isPart = [](const QObject* o) {
    static const std::set<std::string> parts{"QWidgetTextControl",
                                             "QPlainTextEditControl",
                                             "QWidgetLineControl",
                                             "QTextImageHandler",
                                             "QAbstractScrollAreaScrollBarContainer",
                                             "QComboBoxPrivateContainer",
                                             "QComboBoxPrivateScroller",
                                             "QTableCornerButton",
                                             "QSocketNotifier",
                                             "QActionGroup",
                                             "QPropertyAnimation",
                                             "QShortcut",
                                             "QUndoStack",
                                             "TEditHistory",
                                             "(anonymous namespace)::THistoryKeys",
                                             "TPortPageResize",
                                             "QObject"};
    return qobject_cast<const QLayout*>(o) || qobject_cast<const QAbstractItemModel*>(o) ||
           qobject_cast<const QAbstractItemDelegate*>(o) ||
           qobject_cast<const QItemSelectionModel*>(o) || qobject_cast<const QTimer*>(o) ||
           qobject_cast<const QAbstractSlider*>(o) || qobject_cast<const QTextDocument*>(o) ||
           qobject_cast<const QAbstractTextDocumentLayout*>(o) ||
           qobject_cast<const QTextObject*>(o) || parts.count(typeOf(o));
  };
  // The program's own containers: their texts are labels and buttons inside them, or they
  // paint one that another object keeps (a mode tab's caption is its strip's).
  static const std::set<std::string> containers{"QWidget",
                                                "QFrame",
                                                "QStackedWidget",
                                                "QScrollArea",
                                                "TMainForm",
                                                "TRunSheet",
                                                "TSheetsHost",
                                                "TSheetSelect",
                                                "TInterfaceSheet",
                                                "(anonymous namespace)::TTerminalSheet",
                                                "TEmbeddedModalFormManager",
                                                "TFormGlobalSettings",
                                                "TFormLoadSave",
                                                "TFramePanel",
                                                "ribbon::TRibbonGroup",
                                                "TIconButton",
                                                "TColorSwatch",
                                                "TEESwatch",
                                                "TChTitel",
                                                "TPBCom",
                                                "TPBUDP",
                                                "TPBURL",
                                                "TTabElement",
                                                "(anonymous namespace)::TPanelWatcher"};
  std::set<std::string> unknown;
  std::function<void(QObject*)> walk = [&](QObject* o) {
    // The sheets hold the user's instruments and sheet names (their own language rules).
    if (dynamic_cast<TSheetSurface*>(o) || dynamic_cast<TSheetTabs*>(o) || isData(o)) return;
    const std::string type = typeOf(o);
    // The rows of a property page are built again, in the new language, after a switch.
    if (type.starts_with("TEEE")) return;
    if (!TRetranslator::Handles(o)) {
      if (!isPart(o) && !containers.count(type)) unknown.insert(type);
      const QStringList texts = propertyTexts(o);
      EXPECT_TRUE(texts.isEmpty()) << type << " shows \"" << texts.join(u("|")).toStdString()
                                   << "\" outside the language walk";
    }
    for (QObject* child : o->children()) walk(child);
  };
  walk(form);
  for (const std::string& t : unknown)
    ADD_FAILURE() << "a kind of object the language walk does not know: " << t;
}

// The help texts of "Konsole", "Terminal" and "Schnittstelle" in English, whichever way
// English was chosen: the menu, the command line or the settings file.
TEST_F(SettingsWindow, HelpTextsFollowEveryWayTheLanguageIsChosen) {
  enum TRoute { Menu, CommandLine, SettingsFile };
  for (const TRoute route : {Menu, CommandLine, SettingsFile}) {
    if (route == SettingsFile)
      start("MXGLOBALGENERAL\nmxVersion \"V1.1\"\nlanguage \"en\"\n");
    else
      start({}, route == CommandLine ? QStringList{u("-lang=en")} : QStringList{});
    if (route == Menu) menuAction(u("Sprache/English"))->trigger();
    ASSERT_EQ(form->Language(), u("en")) << route;
    // The start-up sheet takes the language the start chose; a later switch leaves the name.
    EXPECT_EQ(form->Sheets->Tabs->GetTabCaption(0), u(route == Menu ? "Blatt 1" : "Sheet 1"))
        << route;
    EXPECT_EQ(QString::fromStdString(SheetList[0]->Name), form->Sheets->Tabs->GetTabCaption(0));
    EXPECT_FALSE(FileHandling->IsModified()) << route << ": nothing to save after the start";
    const TPoCatalogue* english = TLanguage::Instance().Catalogue();
    ASSERT_NE(english, nullptr);
    std::vector<const ribbon::THelpText*> helps;
    for (const QObject* o : form->findChildren<QObject*>())
      if (const auto* h = dynamic_cast<const ribbon::THelpText*>(o)) helps.push_back(h);
    EXPECT_EQ(helps.size(), 3u) << route;
    for (const ribbon::THelpText* h : helps) {
      const QString shown = h->toPlainText();
      const bool translated = std::any_of(
          english->Entries().begin(), english->Entries().end(),
          [&](const auto& e) { return e.Usable() && e.MsgStr == shown && e.MsgId != shown; });
      EXPECT_TRUE(translated) << route << ": " << shown.toStdString();
    }
    TearDown();
    form = nullptr;
    QFile::remove(TSettingLoad::SettingsFileName());
  }
}

// "Sprache" marks the language in force, however it came.
TEST_F(SettingsWindow, LanguageMenuMarksTheLanguageInForce) {
  const auto marked = [this] {
    QStringList out;
    for (QAction* a : form->LanguageActions)
      if (a->isChecked()) out << a->text();
    return out.join(u(","));
  };
  start({}, {u("-lang=zh")});
  EXPECT_EQ(marked(), u("中文"));
  menuAction(u("语言/English"))->trigger();
  EXPECT_EQ(marked(), u("English"));
  menuAction(u("Language/Deutsch"))->trigger();
  EXPECT_EQ(marked(), u("Deutsch"));
  TearDown();
  form = nullptr;
  QFile::remove(TSettingLoad::SettingsFileName());
  start();  // the built-in texts are German
  EXPECT_EQ(marked(), u("Deutsch"));
}

// A new sheet is named in the language in force, in the model, on its tab and in the file;
// after "Neu" the first sheet is too.
TEST_F(SettingsWindow, NewSheetsAreNamedInTheLanguageInForce) {
  struct Case {
    const char* code;
    const char* second;
    const char* first;
  };
  const Case cases[] = {
      {"en", "Sheet 2", "Sheet 1"}, {"zh", "页面 2", "页面 1"}, {"de", "Blatt 2", "Blatt 1"}};
  start();
  const QString file = m_dir.filePath(u("blaetter.telo"));
  for (const Case& c : cases) {
    form->SetLanguage(u(c.code));
    form->Sheets->Tabs->AddTab();
    ASSERT_EQ(SheetList.size(), 2u) << c.code;
    EXPECT_EQ(SheetList[1]->Name, c.second) << c.code;
    EXPECT_EQ(form->Sheets->Tabs->GetTabCaption(1), u(c.second)) << c.code;
    TFileLoad::Instance().ProjectFile = file.toStdString();
    bool ok = false;
    TFileLoad::Instance().SaveProject(ok);
    ASSERT_TRUE(ok);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains(QByteArray("name \"") + c.second + '"')) << c.code;
    form->NewProject();
    ASSERT_EQ(SheetList.size(), 1u) << c.code;
    EXPECT_EQ(SheetList[0]->Name, c.first) << c.code;
    EXPECT_EQ(form->Sheets->Tabs->GetTabCaption(0), u(c.first)) << c.code;
  }
}

// What a page's help says holds where the program runs: no function is said to work only
// under Windows, in any language.
TEST_F(SettingsWindow, NoPageSaysItsFunctionWorksOnlyUnderWindows) {
  start();
  for (const char* code : {"de", "en", "zh"}) {
    form->SetLanguage(u(code));
    for (const TMXClassInfo* c : MXClasses()) {
      ASSERT_NE(c->Listing, nullptr) << c->ClassName;
      for (const TListingRow& r : c->Listing->Rows) {
        if (r.Kind != TRowKind::Beschreibung) continue;
        EXPECT_EQ(r.Caption.find("Windows"), std::string::npos)
            << code << " " << c->ClassName << ": " << r.Caption;
      }
    }
  }
}

}  // namespace
