/*
 * Moves a font description onto a widget and back. ApplyFont merges it into the widget's current
 * font, recolours three text roles of the palette and records the raw colour number in a dynamic
 * property, which FontOf reads instead of the palette.
 */
#include "uFontDesc.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// The font colour a widget was given, kept beside its palette so FontOf can tell the
// default colour from an explicit one.
constexpr const char* FontColorProperty = "telorinFontColor";

}  // namespace

QColor ColorFromValue(int32_t c) {
  // The top byte is dropped: 0x000080FF gives red 255, green 128, blue 0.
  const auto u = static_cast<uint32_t>(c);
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                static_cast<int>((u >> 16) & 0xFF));
}

int32_t ColorToValue(const QColor& c) {
  return static_cast<int32_t>(static_cast<uint32_t>(c.red()) |
                              (static_cast<uint32_t>(c.green()) << 8) |
                              (static_cast<uint32_t>(c.blue()) << 16));
}

QFont FontWithDesc(QFont font, const TFontDesc& f) {
  if (!f.Name.empty() && f.Name != "default") font.setFamily(QString::fromStdString(f.Name));
  if (f.Size > 0) font.setPointSize(std::min(f.Size, 1000));
  font.setBold(f.Bold);
  font.setItalic(f.Italic);
  font.setStrikeOut(f.StrikeOut);
  font.setUnderline(f.Underline);
  return font;
}

void ApplyFont(QWidget* w, const TFontDesc& f) {
  w->setFont(FontWithDesc(w->font(), f));
  QPalette pal = w->palette();
  // The default colour is taken from the application's palette for this widget, since `pal` may
  // still hold a colour set by an earlier call.
  const QPalette base = QApplication::palette(w);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    pal.setColor(role,
                 f.Color == TFontDesc::DefaultColor ? base.color(role) : ColorFromValue(f.Color));
  }
  w->setPalette(pal);
  w->setProperty(FontColorProperty, f.Color);
}

TFontDesc FontOf(const QWidget* w) {
  TFontDesc f;
  const QFont& font = w->font();
  f.Name = font.family().toStdString();
  // A font sized in pixels reports -1 here; it becomes 0, which FontWithDesc takes as keeping the
  // existing size.
  f.Size = std::max(font.pointSize(), 0);
  const QVariant c = w->property(FontColorProperty);
  f.Color = c.isValid() ? c.toInt() : TFontDesc::DefaultColor;
  f.Bold = font.bold();
  f.Italic = font.italic();
  f.StrikeOut = font.strikeOut();
  f.Underline = font.underline();
  return f;
}
