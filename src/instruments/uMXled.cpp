/*
 * An LED lamp element: the number from its input expression picks one colour out of a small table,
 * and the whole face is painted in it. UpdateDisplay turns the value into a colour index and
 * repaints the face, while the setters change the table, the number of colours or the caption and
 * then refresh the open editor or listing. The caption is a label laid over the face inside the
 * frame. Describe binds the saved keys to these members and lays out the property page from the
 * same keys.
 */
#include "uMXled.h"

#include "uGaugeRules.h"
#include "uMXClass.h"
#include "uValueText.h"

// The order matters: the label must exist before its font is changed and before PanelResize places
// it. UpdateDisplay comes last, so the new lamp already shows the colour of its initial value.
TMXled::TMXled(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpression;
  resize(50, 50);
  FrameShape->setGeometry(rect());
  InRefreshList = true;
  SetClass(MXClassOf<TMXled>());
  FrameShape->BrushColor = LedColors[0];
  NameLabel = NewPlainLabel(this, Qt::AlignCenter);
  TFontDesc f = FontOf(NameLabel);
  f.Color = 0x00808080;
  ApplyFont(NameLabel, f);
  PanelResize();
  CreateEditComp();
  ValueIsNumber = true;
  UpdateDisplay();
}

void TMXled::UpdateDisplay() {
  TMXElement::UpdateDisplay();
  // The result is used directly as an index into LedColors, so it has to lie within 0..MaxColors.
  m_shown = ColorIndexOf(GetValue(), ColorCount);
  const int32_t c = LedColors[static_cast<size_t>(m_shown)];
  // An unchanged colour causes no repaint, which keeps the periodic refresh cheap even with many
  // lamps on a sheet.
  if (FrameShape->BrushColor != c) {
    FrameShape->BrushColor = c;
    FrameShape->update();
  }
}

void TMXled::UpdateCaption() {
  std::string t;
  if (ShowDenom) t = Denom;
  if (ShowSource) t += "=" + Source;
  NameLabel->setText(QString::fromStdString(t));
}

void TMXled::PanelResize() {
  // The constructor calls resize() before it creates the label, so until then there is nothing to
  // place.
  if (!NameLabel) return;
  const int fw = FrameWidth;
  // The frame takes its width off both sides: 50 pixels with a frame of 2 leave 46 for the label.
  // A frame of 30 would give -10, which is raised to 0.
  NameLabel->setGeometry(fw, fw, std::max(width() - 2 * fw, 0), std::max(height() - 2 * fw, 0));
}

void TMXled::SetColorCount(int32_t v) {
  int n = v;
  // Input outside the range is corrected, not refused: 0 becomes 1 and 15 becomes 10. Colours
  // above the new count stay in LedColors and reappear when the count is raised again.
  Clamp(n, 1, MaxColors);
  if (n == ColorCount) return;
  ColorCount = n;
  RefreshShownListing(this);
}

int32_t TMXled::GetLedColor(int index) const {
  // MaxColors itself is a valid index because slot 0 holds the off colour: 10 returns the last lit
  // colour, 11 returns 0.
  if (index < 0 || index > MaxColors) return 0;
  return LedColors[static_cast<size_t>(index)];
}

void TMXled::SetLedColor(int32_t c, int index) {
  if (index < 0 || index > MaxColors) return;
  LedColors[static_cast<size_t>(index)] = c;
  SetValue(GetValue());  // the lamp takes the new colour at the next refresh
  RefreshEditComp();
}

void TMXled::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXled::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXled::SetFont(const TFontDesc& f) {
  ApplyFont(NameLabel, f);
  RefreshEditComp();
}

void TMXled::Describe(TMXDescriber<TMXled>& d) {
  using T = TMXled;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess count = d.Integer("colorQty", &T::ColorCount, &T::SetColorCount);
  const TRowAccess off = d.Color(
      "ledOff", [](const T& e) { return e.LedColors[0]; },
      [](T& e, int32_t c) { e.SetLedColor(c, 0); });
  // The condition limits the indexed keys to the colours in use: with ColorCount 3 it holds for 1
  // to 3 and fails for 4 to 10.
  const TRowAccess lit =
      d.Indexed(1, MaxColors, [](const T& e, int k) { return k <= e.ColorCount; })
          .Color(
              "ledColor#", [](const T& e, int i) { return e.GetLedColor(i); },
              [](T& e, int32_t c, int i) { e.SetLedColor(c, i); });
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  d.Row(TRowKind::TitelActive, tr("LED-Anzeige"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  // The count decides which colour rows below are visible, so the page has to be rebuilt after an
  // edit.
  d.Row(TRowKind::IntFeld, tr("Anzahl Farben"), {count}).RefreshPage = true;
  d.Row(TRowKind::Farbe, tr("Nachtfarbe") + QStringLiteral(" (=0)"), {off});
  // Colour 1 always shows; the others while the LED has that many.
  TDescriber::TIndexedRows colours{
      .First = 1,
      .Last = 1,
      .Caption = [](int k) { return tr("LeuchtFarbe") + QStringLiteral(" (=%1)").arg(k); },
      .Values = {lit}};
  // The same row description is used twice: first for colour 1 without a condition, then for
  // 2..MaxColors with Shown added.
  d.IndexedRows(TRowKind::Farbe, colours);
  colours.First = 2;
  colours.Last = MaxColors;
  colours.Shown = [](const TListingTarget& e, int k) {
    return k <= static_cast<const T&>(e).ColorCount;
  };
  d.IndexedRows(TRowKind::Farbe, colours);
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(160, tr("Einzelne LED. Die Anzahl der Leuchtfarben kann bis maximal 10 Farben "
                        "eingestellt werden. Jeder Farbe ist ein Index zugeordnet (0;1;2;3...) "
                        "über welchen sie über den Eingang angewählt werden kann. Ein "
                        "Eingangswert von 0 zeigt die Nachtfarbe, ein Wert von 1 die "
                        "Leuchtfarbe 1 usw.. Zwischenwerte werden aufgerundet."));
  d.Line();
}

MX_CLASS_UNIT(uMXled, TMXled,
              {.ClassName = "TMXled",
               .PageTitle = "LED-Anzeige",
               .Marker = "MXLED",
               .MenuButton = "Optisch/Akustisch",
               .MenuItem = "MenuItem_MXLED",
               .MenuCaption = "LED-Anzeige",
               .Order = 7,
               .MenuPos = 0})
