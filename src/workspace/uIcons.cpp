/*
 * Renders SVG resources into square pixmaps on a transparent ground and lists the names available.
 */
#include "uIcons.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {
const QString IconDir = QStringLiteral(":/icons/");
}

QPixmap IconPixmap(const QString& name, int size) {
  const QString file = IconDir + name + QStringLiteral(".svg");
  // A size of 0 or less gives a null pixmap too.
  if (size <= 0 || !QFile::exists(file)) return {};
  QSvgRenderer renderer(file);
  if (!renderer.isValid()) return {};
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QStringList IconNames() {
  QStringList names;
  const QStringList files =
      QDir(IconDir).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
  // Drops the four characters of ".svg": "save.svg" becomes "save".
  for (const QString& f : files) names << f.chopped(4);
  return names;
}
