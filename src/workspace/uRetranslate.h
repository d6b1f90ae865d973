#pragma once

#include <QHash>
#include <QString>

#include <functional>

class QObject;
class QWidget;
class TPoCatalogue;

// Takes the texts of widgets built before a language switch into the new language, for the
// widgets whose owners do not set their texts again themselves: labels, buttons, check boxes,
// group titles, combo box items, tool tips, menu actions, the pages' help texts, ribbon
// buttons and tab strips.
//
// Each text's source (the German text it was built from) is kept on the widget. A text that
// the program has changed since the last switch is traced back through the catalogue that was
// in force (`previous`): a text that is no translation there is its own source. The new text
// is QCoreApplication::translate of the source, so it follows every installed translator.
//
// Main thread only.
class TRetranslator {
 public:
  explicit TRetranslator(const TPoCatalogue* previous);

  // Every widget below `root` and `root` itself. Subtrees for which `skip` is true (user data
  // such as instruments and sheet names) are left alone.
  void Run(QObject* root, const std::function<bool(const QObject*)>& skip = {});

  // One text: its new form, with its source recorded on `owner` under `key`.
  QString Text(QObject* owner, const char* key, const QString& current) const;

  // Whether the walk takes the texts of this kind of object (besides tool tips, which it takes
  // from every widget).
  static bool Handles(const QObject* o);

 private:
  void one(QObject* o) const;
  QString source(const QString& shown) const;

  QHash<QString, QString> m_sourceOf;  // translation in force -> source
};
