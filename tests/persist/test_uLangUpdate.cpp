#include "uLangUpdate.h"

#include "uValueText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fixture beside this file; the build also carries it as the resource ":/testpo/Telorin.en".
QString fixturePath() {
  // The macro must expand to a quoted string literal, because the file name is joined to it at
  // compile time.
  return QStringLiteral(TELORIN_TEST_PO_DIR "/Telorin.en");
}

// Decodes UTF-8, so the umlauts and Chinese characters in the literals compare as characters and
// not as single bytes.
QString u(const char* s) {
  return QString::fromUtf8(s);
}

// A miss hands back the text passed in, so a row whose result equals its current text expects no
// translation. "Blatt" shows the order of lookup: with umain.stlblatt2 it gives "Page", without an
// identifier it gives "Sheet".
TEST(PoCatalogue, LookupByIdentifierThenMsgId) {
  const TPoCatalogue cat = TPoCatalogue::ReadFile(fixturePath());
  // Stops here if the file did not open; the rows below would otherwise fail one by one for the
  // same reason.
  ASSERT_TRUE(cat.Opened());
  EXPECT_EQ(cat.ErrorCount(), 0) << cat.Errors().join(u("\n")).toStdString();
  struct Case {
    const char* id;
    const char* current;
    const char* result;
  };
  const Case cases[] = {
      {"usheettabs.stlblatt", "Blatt", "Sheet"},
      {"USHEETTABS.StlBlatt", "anything", "Sheet"},  // identifier first, letter case ignored
      {"tformglobalsettings.label1.caption", "Dezimaltrenner",
       "Decimal separator"},            // ctx in capitals
      {"umain.stlneu", "Neu", "New"},   // identifier from the "#:" line alone
      {"umain.unknown", "Neu", "New"},  // no such identifier: by msgid
      {"", "Neu", "New"},
      {"umain.stlblatt2", "Blatt", "Page"},  // same msgid, own identifier
      {"", "Blatt", "Sheet"},                // by msgid the first entry wins
      {"umain.stlalt", "Alt", "Alt"},        // fuzzy
      {"", "Alt", "Alt"},
      {"umain.stlalt", "Neu", "Neu"},  // a fuzzy entry found by identifier keeps the text
      {"ufilehandling.stlkanal", "Kanal %1 von %2", "Kanal %1 von %2"},  // %2 lost: bad format
      {"ufilehandling.stlwert", "Wert %1", "Value %1"},
      {"umain.stlgeraete", "%d Geräte", "%d Geräte"},  // c-format %d against %s
      {"umain.stlleer", "Leer", "Leer"},               // an empty translation is no translation
      {"umain.stlmehrzeilig", "x", "Line one\nLine two"},
      {"umain.stlschliessen", "Schließen", "关闭"},
      {"", "Veraltet", "Veraltet"},  // obsolete
      {"", "Datei", "Datei"},        // plural entries are not taken
      {"", "", ""},                  // the header is no entry
      {"", "Content-Type: text/plain; charset=UTF-8\n",
       "Content-Type: text/plain; charset=UTF-8\n"},
      {"umain.nothing", "Nichts", "Nichts"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cat.Translate(u(c.id), u(c.current)), u(c.result)) << c.id << " / " << c.current;
}

// Here the disambiguation can carry the identifier: "Blatt" with umain.stlblatt2 gives "Page",
// with an empty one "Sheet". A miss is a null string, not the source text as with Translate.
TEST(PoCatalogue, TranslatorAnswersQtContexts) {
  auto cat = std::make_shared<TPoCatalogue>(TPoCatalogue::ReadFile(fixturePath()));
  TCatalogueTranslator tr;
  // Before a catalogue is set, the translator has to report itself empty and answer null.
  EXPECT_TRUE(tr.isEmpty());
  EXPECT_TRUE(tr.translate("TFileHandling", "Öffnen").isNull());
  tr.SetCatalogue(cat);
  EXPECT_FALSE(tr.isEmpty());
  struct Case {
    const char* context;
    const char* source;
    const char* disambiguation;
    const char* result;  // null: not translated, Qt keeps the source
  };
  const Case cases[] = {
      {"TFileHandling", "Öffnen", nullptr, "Open"},
      {"TOther", "Öffnen", nullptr, "Open up"},
      {"TThird", "Öffnen", nullptr, "Open"},  // no entry for this context: by msgid
      {"TMainForm", "Blatt", "umain.stlblatt2", "Page"},
      {"TMainForm", "Blatt", "", "Sheet"},
      {"TMainForm", "Alt", nullptr, nullptr},
      {"TMainForm", "Leer", nullptr, nullptr},
      {"TMainForm", "Unbekannt", nullptr, nullptr},
      {nullptr, "Neu", nullptr, "New"},
  };
  for (const Case& c : cases) {
    const QString got = tr.translate(c.context, c.source, c.disambiguation);
    // A null QString compares equal to an empty one, so a miss is checked with isNull; EXPECT_EQ
    // could not tell the two apart.
    if (c.result)
      EXPECT_EQ(got, u(c.result)) << c.source;
    else
      EXPECT_TRUE(got.isNull()) << c.source << " gave " << got.toStdString();
  }
}

// Whatever is wrong with a catalogue, what could be read is taken and nothing crashes.
TEST(PoCatalogue, BrokenCataloguesKeepWhatCanBeRead) {
  // Ends in a blank line so that another entry can follow it directly in the contents put together
  // below.
  const QByteArray good1 = "#: a.one\nmsgid \"Eins\"\nmsgstr \"One\"\n\n";
  const QByteArray good2 = "#: a.two\nmsgid \"Zwei\"\nmsgstr \"Two\"\n";
  struct Case {
    const char* what;
    QByteArray content;
    bool errors;
    // Lists only what must survive. After an unknown keyword or binary junk the entry "Zwei" is
    // left out, so its fate is not checked.
    std::vector<const char*> translated;  // msgids that must come out translated
  };
  // The junk row passes its length, 14, because its fourth byte is zero and a plain C string would
  // end there.
  const Case cases[] = {
      {"clean", good1 + good2, false, {"Eins", "Zwei"}},
      {"CR LF line ends", QByteArray(good1 + good2).replace("\n", "\r\n"), false, {"Eins", "Zwei"}},
      {"unterminated string between",
       good1 + "msgid \"Kaputt\nmsgstr \"x\"\n\n" + good2,
       true,
       {"Eins", "Zwei"}},
      {"msgstr without msgid", "msgstr \"lonely\"\n\n" + good1 + good2, true, {"Eins", "Zwei"}},
      {"unknown keyword", good1 + "msgfoo \"bar\"\n\n" + good2, true, {"Eins"}},
      {"binary junk",
       good1 + QByteArray("\x01\xff\xfe\x00garbage\"\"\n", 14) + good2,
       true,
       {"Eins"}},
      {"invalid UTF-8 in a string",
       good1 + "msgid \"A\xc3\"\nmsgstr \"B\"\n\n" + good2,
       false,
       {"Eins", "Zwei"}},
      {"duplicate entry", good1 + good1 + good2, true, {"Eins", "Zwei"}},
      {"bad escape", good1 + "msgid \"a\\qb\"\nmsgstr \"c\"\n\n" + good2, true, {"Eins", "Zwei"}},
      {"truncated at the end", good1 + "msgid \"Drei\"\nmsgstr \"Thr", true, {"Eins"}},
      {"empty file", "", false, {}},
      {"only a header",
       "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n",
       false,
       {}},
  };
  for (const Case& c : cases) {
    const TPoCatalogue cat = TPoCatalogue::ReadBytes(c.content);
    // Opened says that there was content to read, not that it was valid: it holds for damaged and
    // even empty bytes.
    EXPECT_TRUE(cat.Opened()) << c.what;
    if (c.errors)
      EXPECT_GT(cat.ErrorCount(), 0) << c.what;
    else
      EXPECT_EQ(cat.ErrorCount(), 0) << c.what << ": " << cat.Errors().join(u("; ")).toStdString();
    // Works because each listed msgid differs from its translation, such as "Eins" and "One"; an
    // equal pair would look like a miss.
    for (const char* msgid : c.translated)
      EXPECT_NE(cat.Translate({}, u(msgid)), u(msgid)) << c.what << ": " << msgid;
  }
}

TEST(PoCatalogue, MissingOrUnreadableFile) {
  QTemporaryDir dir;
  // A name that does not exist, a folder in place of a file, and no name at all.
  const QString paths[] = {dir.filePath(u("nothing.po")), dir.path(), QString()};
  for (const QString& p : paths) {
    const TPoCatalogue cat = TPoCatalogue::ReadFile(p);
    EXPECT_FALSE(cat.Opened()) << p.toStdString();
    EXPECT_TRUE(cat.IsEmpty());
    EXPECT_EQ(cat.Translate(u("usheettabs.stlblatt"), u("Blatt")), u("Blatt"));
  }
}

TEST(PoCatalogue, ResourceBytesReadLikeTheFile) {
  QFile res(u(":/testpo/Telorin.en"));
  ASSERT_TRUE(res.open(QIODevice::ReadOnly));
  const TPoCatalogue fromResource = TPoCatalogue::ReadBytes(res.readAll());
  const TPoCatalogue fromFile = TPoCatalogue::ReadFile(fixturePath());
  // Must stop on a difference, since the loop uses one index for both lists.
  ASSERT_EQ(fromResource.Entries().size(), fromFile.Entries().size());
  // Two empty catalogues would pass the loop without comparing anything.
  ASSERT_FALSE(fromFile.IsEmpty());
  for (size_t i = 0; i < fromFile.Entries().size(); ++i)
    EXPECT_EQ(fromResource.Entries()[i].MsgStr, fromFile.Entries()[i].MsgStr);
}

// The language switch, with the catalogues in a folder or among the resources.
class LanguageSwitch : public testing::Test {
 protected:
  void SetUp() override {
    TLanguage& l = TLanguage::Instance();
    m_prefix = l.CataloguePrefix;
    l.CataloguePrefix = u(":/testpo/");
    // Both callbacks capture this fixture and record their order; TearDown must drop them before
    // the fixture is destroyed.
    l.Callbacks.HideListing = [this] { m_calls.push_back("hide"); };
    l.Callbacks.Refresh = [this] { m_calls.push_back("refresh"); };
  }
  // Clearing the catalogue brings the source texts back for later tests. The prefix returns to its
  // saved value, the code to a fixed "nn".
  void TearDown() override {
    TLanguage& l = TLanguage::Instance();
    l.ClearCatalogue();
    l.Callbacks = {};
    l.CataloguePrefix = m_prefix;
    l.LanguageCode = "nn";
  }
  // Asks Qt itself, so the result shows whether the switch reaches ordinary translate calls and
  // not just TLanguage::Translate.
  static QString tr(const char* context, const char* text) {
    return QCoreApplication::translate(context, text);
  }

  std::vector<std::string> m_calls;

 private:
  QString m_prefix;
};

TEST_F(LanguageSwitch, TakesTheResourceCatalogueAndRefreshes) {
  TLanguage& l = TLanguage::Instance();
  // The starting state: without it, "Open" further down would not prove that SetLanguage made the
  // change.
  EXPECT_EQ(tr("TFileHandling", "Öffnen"), u("Öffnen"));
  EXPECT_TRUE(l.SetLanguage("en"));
  EXPECT_EQ(l.LanguageCode, "en");
  EXPECT_EQ(m_calls, (std::vector<std::string>{"hide", "refresh"}));
  EXPECT_EQ(tr("TFileHandling", "Öffnen"), u("Open"));
  EXPECT_EQ(tr("TMainForm", "Alt"), u("Alt"));  // fuzzy: Qt keeps the source
  EXPECT_EQ(l.Translate(u("usheettabs.stlblatt"), u("Blatt")), u("Sheet"));

  // No catalogue for the code: it is stored, the refresh still runs, the texts stay.
  m_calls.clear();
  EXPECT_FALSE(l.SetLanguage("xx"));
  EXPECT_EQ(l.LanguageCode, "xx");
  EXPECT_EQ(m_calls, (std::vector<std::string>{"hide", "refresh"}));
  EXPECT_EQ(tr("TFileHandling", "Öffnen"), u("Open"));

  // Clearing has to undo both ways of asking, through Qt and through TLanguage.
  l.ClearCatalogue();
  EXPECT_EQ(tr("TFileHandling", "Öffnen"), u("Öffnen"));
  EXPECT_EQ(l.Translate(u("usheettabs.stlblatt"), u("Blatt")), u("Blatt"));
}

TEST_F(LanguageSwitch, UnknownCodeFromTheStartKeepsGerman) {
  TLanguage& l = TLanguage::Instance();
  EXPECT_FALSE(l.SetLanguage("fr"));
  EXPECT_EQ(l.LanguageCode, "fr");
  EXPECT_EQ(tr("TFileHandling", "Öffnen"), u("Öffnen"));
  // A failed first switch leaves no catalogue behind, not an empty one.
  EXPECT_EQ(l.Catalogue(), nullptr);
  // Only the first two characters count.
  EXPECT_TRUE(l.SetLanguage("english"));
  EXPECT_EQ(l.LanguageCode, "en");
}

// Numbers inside texts follow the language taken, from the program's own catalogues.
TEST_F(LanguageSwitch, NumbersInTextsFollowTheLanguageTaken) {
  TLanguage& l = TLanguage::Instance();
  l.CataloguePrefix = u(":/po/");
  const struct {
    const char* code;
    const char* count;
    const char* seconds;
  } cases[] = {
      {"en", "26,652", "3.0"},
      {"xx", "26,652", "3.0"},  // no catalogue: the texts and their numbers stay English
      {"de", "26.652", "3,0"},
      {"zh", "26,652", "3.0"},
  };
  for (const auto& c : cases) {
    l.SetLanguage(c.code);
    EXPECT_EQ(CountText(26652), c.count) << c.code;
    EXPECT_EQ(DecimalText(3.0, 1), c.seconds) << c.code;
  }
  l.ClearCatalogue();
  EXPECT_EQ(CountText(26652), "26.652");
}

TEST_F(LanguageSwitch, BrokenCatalogueInAFolderGivesWhatItCould) {
  QTemporaryDir dir;
  QFile f(dir.filePath(u("Telorin.zh")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      "msgctxt \"TFileHandling\"\nmsgid \"Öffnen\"\nmsgstr \"打开\"\n\n"
      "msgid \"Speichern\"\nmsgstr 保存\n\n"  // translation not in quotes
      "msgid \"Schließen\"\nmsgstr \"关闭\"\n");
  // Closing writes out the buffered bytes; SetLanguage opens the file by name and could otherwise
  // find it incomplete.
  f.close();
  TLanguage& l = TLanguage::Instance();
  // The file name is appended to the prefix as it stands, so the slash has to be part of it.
  l.CataloguePrefix = dir.path() + u("/");
  // Errors in the catalogue do not make the switch fail; only the damaged entry, "Speichern",
  // falls back to its source text.
  EXPECT_TRUE(l.SetLanguage("zh"));
  ASSERT_NE(l.Catalogue(), nullptr);
  EXPECT_GT(l.Catalogue()->ErrorCount(), 0);
  EXPECT_EQ(tr("TFileHandling", "Öffnen"), u("打开"));
  EXPECT_EQ(tr("TFileHandling", "Speichern"), u("Speichern"));
  EXPECT_EQ(tr("TFileHandling", "Schließen"), u("关闭"));
  // A folder where the catalogue should be is no catalogue.
  ASSERT_TRUE(QDir(dir.path()).mkdir(u("Telorin.de")));
  // The failed switch leaves the Chinese catalogue in use, as the next line shows.
  EXPECT_FALSE(l.SetLanguage("de"));
  EXPECT_EQ(tr("TFileHandling", "Öffnen"), u("打开"));
}

}  // namespace

// The catalogues the program carries: each read whole by the PO reader, every entry usable,
// and the three holding the same texts.
TEST(ProgramCatalogues, ReadWithoutErrorsAndHoldTheSameTexts) {
  // A lambda that returns a value cannot use ASSERT. If opening fails, the empty catalogue is
  // caught by the checks after it.
  const auto read = [](const char* lang) {
    QFile res(u(":/po/Telorin.") + QString::fromLatin1(lang));
    EXPECT_TRUE(res.open(QIODevice::ReadOnly)) << lang;
    return TPoCatalogue::ReadBytes(res.readAll());
  };
  const TPoCatalogue german = read("de");
  ASSERT_FALSE(german.IsEmpty());
  // Sets ignore order and repeats, so a msgid used in several contexts counts once.
  QSet<QString> germanIds;
  for (const auto& e : german.Entries()) {
    germanIds.insert(e.MsgId);
    EXPECT_EQ(e.MsgStr, e.MsgId) << "German maps every text to itself";
  }
  // German is read again so that it also passes the error and usability checks.
  for (const char* lang : {"de", "en", "zh"}) {
    const TPoCatalogue cat = read(lang);
    EXPECT_TRUE(cat.Opened()) << lang;
    EXPECT_EQ(cat.ErrorCount(), 0) << lang << ": " << cat.Errors().join(u("; ")).toStdString();
    QSet<QString> ids;
    for (const auto& e : cat.Entries()) {
      ids.insert(e.MsgId);
      EXPECT_TRUE(e.Usable()) << lang << ": " << e.MsgId.toStdString();
    }
    EXPECT_EQ(ids, germanIds) << lang;
  }
}
