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

namespace {

QByteArray sourceKey(const char* key) {
  return QByteArrayLiteral("_trSource_") + key;
}
QByteArray shownKey(const char* key) {
  return QByteArrayLiteral("_trShown_") + key;
}

}  // namespace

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
  const QString src = shown.isValid() && shown.toString() == current
                          ? owner->property(sourceKey(key).constData()).toString()
                          : source(current);
  const QByteArray utf8 = src.toUtf8();
  const QString next = QCoreApplication::translate("", utf8.constData());
  owner->setProperty(sourceKey(key).constData(), src);
  owner->setProperty(shownKey(key).constData(), next);
  return next;
}

void TRetranslator::one(QObject* o) const {
  if (auto* a = qobject_cast<QAction*>(o)) {
    // Separators and actions without text have nothing to translate.
    if (!a->text().isEmpty()) a->setText(Text(a, "text", a->text()));
    return;
  }
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return;
  if (!w->toolTip().isEmpty()) w->setToolTip(Text(w, "tip", w->toolTip()));
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (!l->text().isEmpty()) l->setText(Text(l, "text", l->text()));
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (!b->text().isEmpty()) b->setText(Text(b, "text", b->text()));
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(Text(g, "title", g->title()));
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // Editable boxes hold what the user typed.
    if (c->isEditable()) return;
    for (int i = 0; i < c->count(); ++i) {
      const QByteArray key = "item" + QByteArray::number(i);
      c->setItemText(i, Text(c, key.constData(), c->itemText(i)));
    }
  } else if (auto* m = qobject_cast<QMenu*>(w)) {
    m->setTitle(Text(m, "title", m->title()));
  } else if (auto* r = dynamic_cast<TRibbonButton*>(w)) {
    r->SetCaption(Text(r, "caption", r->Caption()));
  } else if (auto* t = dynamic_cast<TTabBar*>(w)) {
    for (int i = 0; i < t->Captions.size(); ++i) {
      const QByteArray key = "tab" + QByteArray::number(i);
      t->Captions[i] = Text(t, key.constData(), t->Captions[i]);
    }
    t->ArrangeTabs();
  }
}

void TRetranslator::Run(QObject* root, const std::function<bool(const QObject*)>& skip) {
  if (!root || (skip && skip(root))) return;
  one(root);
  for (QObject* child : root->children()) Run(child, skip);
}
