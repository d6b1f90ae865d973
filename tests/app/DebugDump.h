/*
 * Reads the dump into a sorted map, splitting each line at its first "="; a repeated key keeps its
 * last value, and an unreadable file gives an empty map.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <map>

// The real program's debug dump (TELORIN_DEBUG_DUMP): "key=value" lines; the instruments as
// "element=<name>" -> "<texts>".
inline std::map<QString, QString> readDump(const QString& file) {
  std::map<QString, QString> out;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    QString key = line.left(eq);
    QString value = line.mid(eq + 1);
    if (key == QStringLiteral("element")) {
      // "element=A|1.5" becomes "element:A" with "1.5"; without a bar, both parts hold the whole
      // text.
      const qsizetype bar = value.indexOf(QLatin1Char('|'));
      key = QStringLiteral("element:") + value.left(bar);
      value = value.mid(bar + 1);
    }
    out[key] = value;
  }
  return out;
}
