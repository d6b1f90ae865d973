#include "uLangUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <gettext-po.h>

#include <utility>

#include "uValueText.h"

Q_LOGGING_CATEGORY(lcLanguage, "telorin.language", QtWarningMsg)

namespace {

// What the reader reports goes here instead of to stderr. The reader's handler takes no user
// data, so the sink is a global; the reader is not reentrant anyway.
struct TPoSink {
  QStringList* Messages = nullptr;
  int Errors = 0;
};
TPoSink* g_sink = nullptr;

constexpr int kMaxKeptMessages = 50;

void record(int severity, const char* filename, size_t lineno, const char* text) {
  if (!g_sink) return;
  if (severity >= PO_SEVERITY_ERROR) ++g_sink->Errors;
  if (!g_sink->Messages || g_sink->Messages->size() >= kMaxKeptMessages) return;
  QString line;
  if (filename && lineno != static_cast<size_t>(-1))
    line = QStringLiteral("line %1: ").arg(static_cast<qulonglong>(lineno));
  line += QString::fromUtf8(text ? text : "").trimmed();
  g_sink->Messages->push_back(line);
}

// Also for fatal errors: the reader reports its one fatal error ("found n fatal errors") after
// it has read all it could, and returning hands back what it read.
void quietError(int severity, po_message_t, const char* filename, size_t lineno, size_t, int,
                const char* text) {
  record(severity, filename, lineno, text);
}

void quietError2(int severity, po_message_t, const char* filename1, size_t lineno1, size_t, int,
                 const char* text1, po_message_t, const char*, size_t, size_t, int,
                 const char* text2) {
  record(severity, filename1, lineno1, text1);
  if (g_sink && g_sink->Messages && !g_sink->Messages->isEmpty())
    g_sink->Messages->back() += QLatin1Char(' ') + QString::fromUtf8(text2 ? text2 : "");
}

const po_xerror_handler kQuietHandler = {quietError, quietError2};

class TSinkScope {
 public:
  explicit TSinkScope(TPoSink& sink) : m_previous(g_sink) { g_sink = &sink; }
  ~TSinkScope() { g_sink = m_previous; }
  TSinkScope(const TSinkScope&) = delete;
  TSinkScope& operator=(const TSinkScope&) = delete;

 private:
  TPoSink* m_previous;
};

QString text(const char* s) {
  return s ? QString::fromUtf8(s) : QString();
}

bool hasFormatFlag(po_message_t m) {
  for (const char* const* f = po_format_list(); f && *f; ++f)
    if (po_message_is_format(m, *f)) return true;
  return false;
}

// "%1", "%L1": a directive of QString::arg.
bool hasQtDirective(const char* s) {
  if (!s) return false;
  for (; *s; ++s) {
    if (*s != '%') continue;
    const char* d = s[1] == 'L' ? s + 2 : s + 1;
    if (*d >= '0' && *d <= '9') return true;
  }
  return false;
}

// A translation whose directives do not fit its msgid would show "%2" or lose a value. Entries
// flagged with a format are checked by the reader; unflagged ones that use QString::arg
// directives are checked as Qt format strings, the way the program uses them.
bool formatFails(po_message_t m) {
  if (!hasFormatFlag(m)) {
    if (!hasQtDirective(po_message_msgid(m)) && !hasQtDirective(po_message_msgstr(m))) return false;
    po_message_set_format(m, "qt-format", 1);
  }
  TPoSink sink;
  TSinkScope scope(sink);
  po_message_check_format(m, &kQuietHandler);
  return sink.Errors > 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Catalogue

TPoCatalogue TPoCatalogue::ReadFile(const QString& path) {
  TPoCatalogue cat;
  // Only regular files: the reader gives up the whole process on a read error (a folder).
  if (!QFileInfo(path).isFile()) return cat;
  TPoSink sink{&cat.m_errors, 0};
  po_file_t file = nullptr;
  {
    TSinkScope scope(sink);
    file = po_file_read(QFile::encodeName(path).constData(), &kQuietHandler);
  }
  cat.m_errorCount = sink.Errors;
  if (!file) return cat;
  cat.m_opened = true;

  const char* const* domains = po_file_domains(file);
  for (const char* const* d = domains; d && *d; ++d) {
    po_message_iterator_t it = po_message_iterator(file, *d);
    while (po_message_t m = po_next_message(it)) {
      const char* msgid = po_message_msgid(m);
      // The header, obsolete and plural entries are not texts of the program.
      if (!msgid || !*msgid || po_message_is_obsolete(m) || po_message_msgid_plural(m)) continue;
      TEntry e;
      e.MsgCtxt = text(po_message_msgctxt(m));
      e.MsgId = text(msgid);
      e.MsgStr = text(po_message_msgstr(m));
      e.Fuzzy = po_message_is_fuzzy(m) != 0;
      e.BadFormat = !e.Fuzzy && !e.MsgStr.isEmpty() && formatFails(m);
      QStringList ids;
      if (!e.MsgCtxt.isEmpty()) ids.push_back(e.MsgCtxt.toLower());
      // "#: name" without a line number is an identifier; "#: file.cpp:12" is a place in a source.
      for (int i = 0;; ++i) {
        po_filepos_t pos = po_message_filepos(m, i);
        if (!pos) break;
        if (po_filepos_start_line(pos) != static_cast<size_t>(-1)) continue;
        const QString id = text(po_filepos_file(pos)).toLower();
        if (!id.isEmpty()) ids.push_back(id);
      }
      cat.add(std::move(e), ids);
    }
    po_message_iterator_free(it);
  }
  po_file_free(file);
  if (cat.m_errorCount > 0)
    qCInfo(lcLanguage, "%s: %d errors, %d entries taken", qPrintable(path), cat.m_errorCount,
           static_cast<int>(cat.m_entries.size()));
  return cat;
}

TPoCatalogue TPoCatalogue::ReadBytes(QByteArrayView bytes) {
  QTemporaryFile file;
  if (!file.open() || file.write(bytes.data(), bytes.size()) != bytes.size()) return {};
  file.close();  // kept until `file` goes: the reader opens it by name
  return ReadFile(file.fileName());
}

void TPoCatalogue::add(TEntry entry, const QStringList& identifiers) {
  const int index = static_cast<int>(m_entries.size());
  // The first entry wins, as a lookup in file order would find it.
  const auto keepFirst = [index](QHash<QString, int>& hash, const QString& key) {
    if (!hash.contains(key)) hash.insert(key, index);
  };
  for (const QString& id : identifiers) {
    keepFirst(m_byId, id);
    keepFirst(m_byIdMsgId, id + QChar(4) + entry.MsgId);
  }
  keepFirst(m_byMsgId, entry.MsgId);
  m_entries.push_back(std::move(entry));
}

const TPoCatalogue::TEntry* TPoCatalogue::FindById(QStringView identifier) const {
  if (identifier.isEmpty()) return nullptr;
  const auto it = m_byId.constFind(identifier.toString().toLower());
  return it == m_byId.cend() ? nullptr : &m_entries[static_cast<size_t>(*it)];
}

const TPoCatalogue::TEntry* TPoCatalogue::FindByMsgId(QStringView msgid) const {
  if (msgid.isEmpty()) return nullptr;
  const auto it = m_byMsgId.constFind(msgid.toString());
  return it == m_byMsgId.cend() ? nullptr : &m_entries[static_cast<size_t>(*it)];
}

const TPoCatalogue::TEntry* TPoCatalogue::FindByIdAndMsgId(QStringView identifier,
                                                           QStringView msgid) const {
  if (identifier.isEmpty() || msgid.isEmpty()) return nullptr;
  const auto it =
      m_byIdMsgId.constFind(identifier.toString().toLower() + QChar(4) + msgid.toString());
  return it == m_byIdMsgId.cend() ? nullptr : &m_entries[static_cast<size_t>(*it)];
}

QString TPoCatalogue::Translate(QStringView identifier, const QString& current) const {
  const TEntry* e = FindById(identifier);
  if (!e) e = FindByMsgId(current);
  return e && e->Usable() ? e->MsgStr : current;
}

// ---------------------------------------------------------------------------------------
// Translator

QString TCatalogueTranslator::translate(const char* context, const char* sourceText,
                                        const char* disambiguation, int) const {
  if (!m_catalogue || !sourceText) return {};
  const QString source = QString::fromUtf8(sourceText);
  const TPoCatalogue::TEntry* e = nullptr;
  if (disambiguation && *disambiguation) e = m_catalogue->FindById(text(disambiguation));
  if (!e && context && *context) e = m_catalogue->FindByIdAndMsgId(text(context), source);
  if (!e) e = m_catalogue->FindByMsgId(source);
  return e && e->Usable() ? e->MsgStr : QString();
}

// ---------------------------------------------------------------------------------------
// Language switch

namespace {

// Catalogues inside the program are resources; the reader wants a file.
TPoCatalogue readCatalogue(const QString& path) {
  if (!path.startsWith(QLatin1Char(':'))) return TPoCatalogue::ReadFile(path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return TPoCatalogue::ReadBytes(file.readAll());
}

}  // namespace

TLanguage& TLanguage::Instance() {
  static TLanguage language;
  return language;
}

bool TLanguage::SetLanguage(std::string_view code) {
  LanguageCode = std::string(code.substr(0, 2));
  if (Callbacks.HideListing) Callbacks.HideListing();
  m_previous = m_translator.Shared();
  const bool ok = LoadCatalogue(QStringLiteral("Telorin.") + QString::fromStdString(LanguageCode));
  // Qt's dialogs and the numbers inside texts follow only a language the program has: an
  // unknown code changes nothing.
  if (ok) {
    LoadQtCatalogue(LanguageCode);
    SetTextNumberSeparators(QLocale(QString::fromStdString(LanguageCode)));
  }
  if (Callbacks.Refresh) Callbacks.Refresh();
  m_previous.reset();
  return ok;
}

bool TLanguage::LoadQtCatalogue(std::string_view code) {
  if (!QCoreApplication::instance()) return false;
  if (m_qtInstalled) QCoreApplication::removeTranslator(&m_qtTranslator);
  m_qtInstalled = false;
  // Through the locale: "zh" finds qtbase_zh_CN.
  const QLocale locale(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())));
  const bool ok = locale.language() != QLocale::C &&
                  m_qtTranslator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // Installed before the program's catalogue is asked again: the last installed is asked
  // first, and the program's own translator must stay in front.
  if (ok) {
    m_qtInstalled = QCoreApplication::installTranslator(&m_qtTranslator);
    if (m_installed) {
      QCoreApplication::removeTranslator(&m_translator);
      m_installed = QCoreApplication::installTranslator(&m_translator);
    }
  }
  return ok;
}

bool TLanguage::LoadCatalogue(const QString& name) {
  const QString path = CataloguePrefix + name;
  if (!QFileInfo(path).isFile()) return false;
  auto catalogue = std::make_shared<TPoCatalogue>(readCatalogue(path));
  if (!catalogue->Opened()) return false;
  m_translator.SetCatalogue(std::move(catalogue));
  if (QCoreApplication::instance()) {
    // Installing again sends the LanguageChange event the widgets retranslate on.
    if (m_installed) QCoreApplication::removeTranslator(&m_translator);
    m_installed = QCoreApplication::installTranslator(&m_translator);
  }
  return true;
}

void TLanguage::ClearCatalogue() {
  if (m_installed && QCoreApplication::instance())
    QCoreApplication::removeTranslator(&m_translator);
  if (m_qtInstalled && QCoreApplication::instance())
    QCoreApplication::removeTranslator(&m_qtTranslator);
  m_installed = m_qtInstalled = false;
  m_translator.SetCatalogue(nullptr);
  SetTextNumberSeparators(QLocale(QLocale::German));  // the built-in texts are German
}

QString TLanguage::Translate(QStringView identifier, const QString& current) const {
  const TPoCatalogue* cat = Catalogue();
  return cat ? cat->Translate(identifier, current) : current;
}
