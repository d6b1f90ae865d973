/*
 * Picks the form's colour by mode and paints a sheet's colour, then its picture.
 */
#include "uSheetBckgnd.h"

#include <QPainter>

#include "uMXControls.h"
#include "uSheetModel.h"

QColor RunSheetColor(bool editMode) {
  return editMode ? QColor(236, 234, 210) : QColor(209, 220, 233);
}

void PaintSheetBackground(QPainter& p, const TSheetBckgnd& b, bool editMode, const QRect& area) {
  p.fillRect(area, ColorFromValue(editMode ? b.EditColor : b.BckColor));
  if (b.PicBitmap.isNull()) return;
  // Save and restore keep the clip out of the caller's later painting.
  p.save();
  p.setClipRect(area);
  p.drawImage(0, 0, b.PicBitmap);
  p.restore();
}
