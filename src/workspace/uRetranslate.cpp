/*
 * Takes the texts of an already built object tree into another language. Run visits the tree from
 * the root down and passes each object to one(), which handles the tool tip and then applies the
 * first matching entry of a table of widget kinds. Those entries go through Text, which finds a
 * text's source, translates it and leaves both on the owner as dynamic properties. The properties
 * carry the source over to the next switch. The new translators must be installed before Run is
 * called.
 */
#include "uRetranslate.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "uLangUpdate.h"
#include "uRibbonButton.h"
#include "uTabBar.h"
#include "uView.h"

namespace {

QByteArray sourceKey(const char* key) {
  return QByteArrayLiteral("_trSource_") + key;
}
QByteArray shownKey(const char* key) {
  return QByteArrayLiteral("_trShown_") + key;
}

}  // namespace

// Builds the way back from translation to source. If several entries share one translation, the
// first wins. With no previous catalogue the map stays empty, and a text without a record on its
// widget counts as its own source.
TRetranslator::TRetranslator(const TPoCatalogue* previous) {
  if (!previous) return;
  for (const TPoCatalogue::TEntry& e : previous->Entries())
    if (e.Usable() && !m_sourceOf.contains(e.MsgStr)) m_sourceOf.insert(e.MsgStr, e.MsgId);
}

QString TRetranslator::source(const QString& shown) const {
  return m_sourceOf.value(shown, shown);
}

QString TRetranslator::Text(QObject* owner, const char* key, const QString& current) const {
  if (current.isEmpty()) return current;
  const QVariant shown = owner->property(shownKey(key).constData());
  // The recorded source holds only while the widget still shows what was last written here. For
  // example, "File" without a record is traced through the catalogue to "Datei" and becomes
  // "Fichier"; at the next switch "Fichier" matches the record, so "Datei" is read from the
  // widget. If the program has set another text meanwhile, the record is ignored and then
  // overwritten.
  const QString src = shown.isValid() && shown.toString() == current
                          ? owner->property(sourceKey(key).constData()).toString()
                          : source(current);
  const QByteArray utf8 = src.toUtf8();
  // Without a matching translation, translate returns the source itself, so switching back to the
  // source language needs no special case.
  const QString next = QCoreApplication::translate("", utf8.constData());
  owner->setProperty(sourceKey(key).constData(), src);
  owner->setProperty(shownKey(key).constData(), next);
  return next;
}

namespace {

// The kinds of text the walk takes into the new language, one entry per widget kind; a widget
// takes the first entry that matches. Tool tips are taken from every widget.
struct TTextKind {
  bool (*Match)(const QObject* o);
  void (*Apply)(const TRetranslator& r, QObject* o);
};

template <class W>
bool is(const QObject* o) {
  // Needs no Q_OBJECT in W, and a match is what makes the static_cast in the same entry's Apply
  // valid.
  return dynamic_cast<const W*>(o) != nullptr;
}

const TTextKind kKinds[] = {
    {is<QAction>,
     [](const TRetranslator& r, QObject* o) {
       auto* a = static_cast<QAction*>(o);
       // Separators and actions without text have nothing to translate.
       if (!a->text().isEmpty()) a->setText(r.Text(a, "text", a->text()));
     }},
    {is<QLabel>,
     [](const TRetranslator& r, QObject* o) {
       auto* l = static_cast<QLabel*>(o);
       if (!l->text().isEmpty()) l->setText(r.Text(l, "text", l->text()));
     }},
    {is<QAbstractButton>,
     [](const TRetranslator& r, QObject* o) {
       auto* b = static_cast<QAbstractButton*>(o);
       if (!b->text().isEmpty()) b->setText(r.Text(b, "text", b->text()));
     }},
    {is<QGroupBox>,
     [](const TRetranslator& r, QObject* o) {
       auto* g = static_cast<QGroupBox*>(o);
       g->setTitle(r.Text(g, "title", g->title()));
     }},
    // Editable boxes hold what the user typed.
    {[](const QObject* o) {
       const auto* c = dynamic_cast<const QComboBox*>(o);
       return c && !c->isEditable();
     },
     [](const TRetranslator& r, QObject* o) {
       auto* c = static_cast<QComboBox*>(o);
       for (int i = 0; i < c->count(); ++i) {
         // One key per item, item0, item1 and so on, because a shared key would keep only the last
         // item's source.
         const QByteArray key = "item" + QByteArray::number(i);
         c->setItemText(i, r.Text(c, key.constData(), c->itemText(i)));
       }
     }},
    {is<QMenu>,
     [](const TRetranslator& r, QObject* o) {
       auto* m = static_cast<QMenu*>(o);
       m->setTitle(r.Text(m, "title", m->title()));
     }},
    {is<ribbon::THelpText>,
     [](const TRetranslator& r, QObject* o) {
       auto* h = static_cast<ribbon::THelpText*>(o);
       h->setPlainText(r.Text(h, "text", h->toPlainText()));
     }},
    {is<TRibbonButton>,
     [](const TRetranslator& r, QObject* o) {
       auto* b = static_cast<TRibbonButton*>(o);
       b->SetCaption(r.Text(b, "caption", b->Caption()));
     }},
    {is<TTabBar>,
     [](const TRetranslator& r, QObject* o) {
       auto* t = static_cast<TTabBar*>(o);
       for (int i = 0; i < t->Captions.size(); ++i) {
         const QByteArray key = "tab" + QByteArray::number(i);
         t->Captions[i] = r.Text(t, key.constData(), t->Captions[i]);
       }
       t->ArrangeTabs();
     }},
};

const TTextKind* kindOf(const QObject* o) {
  for (const TTextKind& k : kKinds)
    if (k.Match(o)) return &k;
  return nullptr;
}

}  // namespace

bool TRetranslator::Handles(const QObject* o) {
  return kindOf(o) != nullptr;
}

void TRetranslator::one(QObject* o) const {
  if (auto* w = qobject_cast<QWidget*>(o); w && !w->toolTip().isEmpty())
    w->setToolTip(Text(w, "tip", w->toolTip()));
  if (const TTextKind* k = kindOf(o)) k->Apply(*this, o);
}

void TRetranslator::Run(QObject* root, const std::function<bool(const QObject*)>& skip) {
  // Tested again at every level of the recursion, so a skipped object keeps its tool tip and its
  // whole subtree as they are.
  if (!root || (skip && skip(root))) return;
  one(root);
  for (QObject* child : root->children()) Run(child, skip);
}
