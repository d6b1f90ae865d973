#pragma once

#include <QColor>
#include <QRect>

class QPainter;
class TSheetBckgnd;

// The workspace side of a sheet background (the data lives in the sheet model): how a sheet
// paints it. Main thread only.

// The run sheet form behind the sheets: RGB(209,220,233) in run mode, RGB(236,234,210) in edit.
QColor RunSheetColor(bool editMode);

// Fills `area` with the run or edit colour, then copies the scaled picture unscaled into the
// top-left corner, clipped to `area`.
void PaintSheetBackground(QPainter& p, const TSheetBckgnd& b, bool editMode, const QRect& area);
