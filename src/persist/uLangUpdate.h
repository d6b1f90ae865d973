#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTranslator>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A translation catalogue in GNU gettext PO form, read with GNU gettext's own PO reader
// (libgettextpo). Each entry answers to identifiers: its msgctxt and every "#:" reference that
// carries no line number ("usheettabs.stlblatt"), all compared without regard to letter case.
// Entries that must not be used (flagged fuzzy, a translation whose format directives do not
// match its msgid, an empty translation) are kept as well, so that finding one by its
// identifier still leaves the text as it was instead of falling through to another entry.
// The header entry, obsolete entries and plural entries are not taken.
//
// The reader keeps global state while it reads: main thread only.
class TPoCatalogue {
 public:
  struct TEntry {
    QString MsgCtxt;
    QString MsgId;
    QString MsgStr;
    bool Fuzzy = false;
    bool BadFormat = false;
    bool Usable() const { return !Fuzzy && !BadFormat && !MsgStr.isEmpty(); }
  };

  // A catalogue file. One that cannot be opened gives an empty catalogue with Opened() false;
  // one with syntax errors keeps every entry that could be read and lists the errors.
  static TPoCatalogue ReadFile(const QString& path);
  // Bytes held in memory (catalogues carried as Qt resources): the reader only reads files,
  // so they go through a temporary file.
  static TPoCatalogue ReadBytes(QByteArrayView bytes);

  bool Opened() const { return m_opened; }
  // What the reader reported (syntax errors and the like), at most the first 50.
  const QStringList& Errors() const { return m_errors; }
  int ErrorCount() const { return m_errorCount; }
  const std::vector<TEntry>& Entries() const { return m_entries; }
  bool IsEmpty() const { return m_entries.empty(); }

  // The first entry answering to the identifier, or null.
  const TEntry* FindById(QStringView identifier) const;
  // The first entry with this msgid, or null.
  const TEntry* FindByMsgId(QStringView msgid) const;
  // The first entry answering to `identifier` that has this msgid, or null.
  const TEntry* FindByIdAndMsgId(QStringView identifier, QStringView msgid) const;
  // The lookup of a named text: the entry with this identifier, else the one whose msgid is the
  // current text; its translation when usable, else `current` unchanged.
  QString Translate(QStringView identifier, const QString& current) const;

 private:
  void add(TEntry entry, const QStringList& identifiers);

  std::vector<TEntry> m_entries;
  QHash<QString, int> m_byId;       // lower-case identifier -> first entry
  QHash<QString, int> m_byMsgId;    // msgid -> first entry
  QHash<QString, int> m_byIdMsgId;  // lower-case identifier, U+0004, msgid -> first entry
  QStringList m_errors;
  int m_errorCount = 0;
  bool m_opened = false;
};

// Answers Qt's tr() and QCoreApplication::translate() from a catalogue, so the widgets take
// their texts through Qt's own translation route. For (context, source, disambiguation):
//   1. a disambiguation is taken as the identifier;
//   2. else an entry answering to the context (the class name, "TFileHandling") with the source
//      as msgid, as catalogues made from Qt's own sources carry it;
//   3. else the first entry whose msgid is the source.
// An entry found that is not usable, or none, gives a null text: Qt then asks the next
// translator and finally keeps the source.
class TCatalogueTranslator : public QTranslator {
 public:
  void SetCatalogue(std::shared_ptr<const TPoCatalogue> catalogue) {
    m_catalogue = std::move(catalogue);
  }
  const TPoCatalogue* Catalogue() const { return m_catalogue.get(); }
  std::shared_ptr<const TPoCatalogue> Shared() const { return m_catalogue; }

  QString translate(const char* context, const char* sourceText,
                    const char* disambiguation = nullptr, int n = -1) const override;
  bool isEmpty() const override { return !m_catalogue || m_catalogue->IsEmpty(); }

 private:
  std::shared_ptr<const TPoCatalogue> m_catalogue;
};

// The language switch. The code is program-wide, "nn" until a language has been chosen. The
// catalogues "Telorin.de", "Telorin.en", "Telorin.zh" are looked up under CataloguePrefix
// (the Qt resources by default). Unlike a one-off replacement of texts, the catalogue taken
// stays in the translator after the switch: the widgets ask it whenever they (re)translate.
//
// Main thread only.
class TLanguage {
 public:
  // Filled in by the program; either may stay empty.
  struct TCallbacks {
    std::function<void()> HideListing;  // close the property page before texts change
    std::function<void()> Refresh;      // every view takes up the new texts, in its order
  };

  static TLanguage& Instance();

  std::string LanguageCode = "nn";
  QString CataloguePrefix = QStringLiteral(":/po/");
  TCallbacks Callbacks;

  // Stores the first two characters of `code` as the language code, closes the property page,
  // takes the catalogue "Telorin.<code>" with the language's separators for numbers in texts
  // (SetTextNumberSeparators) and refreshes the views, also when there is no such catalogue
  // (the texts and their numbers then stay as they are). True when the catalogue was taken.
  bool SetLanguage(std::string_view code);
  // Reads the named catalogue and gives it to the translator, installed in the application
  // once there is one. False, with nothing changed, when there is no such catalogue; a
  // catalogue with errors is taken with the entries that could be read.
  bool LoadCatalogue(const QString& name);

  // Drops the catalogue and takes the translator out of the application: the built-in texts,
  // with German numbers.
  void ClearCatalogue();

  // The named texts of the program: the current catalogue's translation, or `current`.
  QString Translate(QStringView identifier, const QString& current) const;
  const TPoCatalogue* Catalogue() const { return m_translator.Catalogue(); }
  TCatalogueTranslator& Translator() { return m_translator; }
  // During the refresh of a switch: the catalogue in force before it (null for the built-in
  // texts), so that texts shown in the old language can be traced back to their source.
  const TPoCatalogue* PreviousCatalogue() const { return m_previous.get(); }

  // Qt's own texts (standard dialogs, their buttons) in the language `code`, from Qt's
  // installed catalogues (QLibraryInfo::TranslationsPath, "qtbase_<code>"). False, with Qt's
  // built-in English texts, when there is none.
  bool LoadQtCatalogue(std::string_view code);

 private:
  TLanguage() = default;

  TCatalogueTranslator m_translator;
  std::shared_ptr<const TPoCatalogue> m_previous;
  QTranslator m_qtTranslator;
  bool m_installed = false;
  bool m_qtInstalled = false;
};
