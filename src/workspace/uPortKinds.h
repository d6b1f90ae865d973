#pragma once

#include <QPixmap>
#include <QString>

#include <string>
#include <vector>

#include "uPortPage.h"

// The kinds of port the interface sheet offers, in the order of its ribbon buttons and
// notebook pages. Checked when first asked for: a list that CheckPortKinds finds fault with
// stops the program.
const std::vector<const TPortKindView*>& PortKinds();
// Null for a kind without a box and a page (TPortKind::Other).
const TPortKindView* FindPortKind(TPortKind kind);
// What is wrong with a list of kinds (a kind twice, Other, a picture name twice, a missing
// picture, button or factory, a kind whose port unit registered no class), or empty.
std::string CheckPortKinds(const std::vector<const TPortKindView*>& kinds);

// The 44 x 12 kind pictures by name ("44x12_COM", "44x12_UDP", "44x12_URL"); a null pixmap
// for any other name.
QPixmap PortKindPicture(const QString& name);
