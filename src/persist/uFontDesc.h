#pragma once

#include <QColor>
#include <QFont>

#include <cstdint>
#include <string>

class QWidget;

// A font as the file stores it. A fresh font is the platform default: face "default",
// size 0 (the default size) and the default colour.
struct TFontDesc {
  static constexpr int32_t DefaultColor = 0x20000000;

  std::string Name = "default";
  int32_t Size = 0;
  int32_t Color = DefaultColor;
  bool Bold = false;
  bool Italic = false;
  bool StrikeOut = false;
  bool Underline = false;

  bool operator==(const TFontDesc&) const = default;
};

// Colours are kept in the project file's form: $00BBGGRR (red in the low byte).
QColor ColorFromValue(int32_t c);
int32_t ColorToValue(const QColor& c);

// `font` with the face, size and style of `f` (the face "default" and size 0 keep its own).
QFont FontWithDesc(QFont font, const TFontDesc& f);

// A font with its colour, applied to and read from a widget (label, button, edit field).
// The colour $20000000 means the widget's default text colour. Main thread only.
void ApplyFont(QWidget* w, const TFontDesc& f);
TFontDesc FontOf(const QWidget* w);
