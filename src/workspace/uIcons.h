#pragma once

#include <QPixmap>
#include <QString>

// The program's own pictures for ribbon and icon buttons, drawn from the SVGs in icons/.
// `name` is the file name without ".svg" ("connect", "save", ...). An unknown name gives a
// null pixmap. Main thread only (QPixmap).
QPixmap IconPixmap(const QString& name, int size);

// Every name IconPixmap knows, in file order (for the pictures' own test and the contact sheet).
QStringList IconNames();
