// Arbitrary bytes as a translation catalogue, read through a temporary file by GNU gettext's PO
// reader, as the program reads the catalogues it carries. Besides crashes, sanitizer reports
// and the reader ending the process, it checks what the lookups promise: no entry without a
// msgid (the header), every entry found again by its msgid and identifiers, no translation that
// blanks a text, and no unusable entry handing out its translation.
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "uLangUpdate.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_catalogue: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cat = std::make_shared<TPoCatalogue>(
      TPoCatalogue::ReadBytes(QByteArrayView(data, static_cast<qsizetype>(size))));
  if (!cat->Opened()) Fail("a catalogue in a temporary file was not read");
  TCatalogueTranslator translator;
  translator.SetCatalogue(cat);
  for (const TPoCatalogue::TEntry& e : cat->Entries()) {
    if (e.MsgId.isEmpty()) Fail("an entry without msgid");
    const TPoCatalogue::TEntry* first = cat->FindByMsgId(e.MsgId);
    if (!first) Fail("an entry not found by its msgid");
    if (!e.MsgCtxt.isEmpty() && !cat->FindById(e.MsgCtxt)) Fail("an entry not found by msgctxt");
    if (!e.MsgCtxt.isEmpty() && !cat->FindById(e.MsgCtxt.toUpper()))
      Fail("an identifier that depends on letter case");
    const QString t = cat->Translate({}, e.MsgId);
    if (t.isEmpty()) Fail("a translation that blanks the text");
    if (!first->Usable() && t != e.MsgId) Fail("an unusable entry translated a text");
    const QByteArray id = e.MsgId.toUtf8();
    const QByteArray ctx = e.MsgCtxt.toUtf8();
    const QString q = translator.translate(ctx.constData(), id.constData());
    if (!q.isNull() && q.isEmpty()) Fail("the translator gave an empty text");
  }
  return 0;
}
