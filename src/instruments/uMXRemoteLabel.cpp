/*
 * Shows the latest text held by the element's value in a centred, word-wrapped label. The
 * constructor, ResetValue and UpdateDisplay share one path: the text goes into the value, and
 * UpdateDisplay copies it to the label. SetInitText is the exception, as it writes the label
 * directly.
 */
#include "uMXRemoteLabel.h"

#include <QLabel>

#include "uMXClass.h"

TMXRemoteLabel::TMXRemoteLabel(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikText;
  resize(200, 40);
  FrameShape->setGeometry(rect());
  InRefreshList = true;
  SetClass(MXClassOf<TMXRemoteLabel>());
  TextLabel = NewPlainLabel(this, Qt::AlignCenter);
  TextLabel->setText(QString::fromStdString(InitText));
  TextLabel->setWordWrap(true);
  QFont f = TextLabel->font();
  f.setPointSize(12);
  TextLabel->setFont(f);
  TextLabel->setGeometry(8, 8, width() - 16, height() - 16);
  CreateEditComp();
  // The value needs the initial text too, because UpdateDisplay fills the label from the value and
  // not from InitText.
  TMXElement::SetTextValue(InitText);
  // Shown already; a later initial text stays on view until the first text arrives.
  UpdateDisplay();
}

// A number in the value leaves the label untouched, so the last text stays readable.
void TMXRemoteLabel::UpdateDisplay() {
  TMXElement::UpdateDisplay();
  if (!ValueIsNumber.load(std::memory_order_relaxed))
    TextLabel->setText(QString::fromStdString(GetTextValue()));
}

void TMXRemoteLabel::ResetValue() {
  TMXElement::SetTextValue(InitText);
  UpdateDisplay();
}

// Keeps the label inside the frame: at 200 x 40 with a frame width of 2 it gets 196 x 36.
void TMXRemoteLabel::PanelResize() {
  const int fw = FrameWidth;
  TextLabel->setGeometry(fw, fw, width() - 2 * fw, height() - 2 * fw);
}

// The element's value is not changed here; the new text enters it with the next ResetValue.
void TMXRemoteLabel::SetInitText(std::string_view s) {
  InitText.assign(s);
  TextLabel->setText(QString::fromStdString(InitText));
  RefreshEditComp();
}

void TMXRemoteLabel::SetFont(const TFontDesc& f) {
  ApplyFont(TextLabel, f);
  RefreshEditComp();
}

// Declares the properties first and then lays out the page rows from the returned accessors.
void TMXRemoteLabel::Describe(TMXDescriber<TMXRemoteLabel>& d) {
  using T = TMXRemoteLabel;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess initText =
      d.String("initVal", &T::InitText, [](T& e, const std::string& v) { e.SetInitText(v); });
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const auto frame = d.Frame();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  d.Row(TRowKind::TitelActive, tr("Fernanzeige"), {disabled});
  d.Line();
  d.Row(TRowKind::Zeichenfeld, tr("Name"), {denom});
  d.Row(TRowKind::Eingang, tr("Eingang"), {source});
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::Zeichenfeld, tr("Initialwert"), {initText});
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.FrameRows(frame);
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(100, tr("Zeigt Zeichenfolge (\"S\") an, die über den in Signaleingang "
                        "definierten Kanal eingeht.") +
                         QLatin1Char('\n') +
                         tr("Bsp: Mit Eingang \"#5\" erscheint die Anzeige \"Eins\" beim "
                            "Befehl \"#5SEins;\""));
  d.Line();
}

// Order must be unique in the catalogue and MenuButton must match one of the registry's buttons
// exactly, or the program stops when the catalogue is built.
MX_CLASS_UNIT(uMXRemoteLabel, TMXRemoteLabel,
              {.ClassName = "TMXRemoteLabel",
               .PageTitle = "Fernanzeige",
               .Marker = "MXREMOTELABEL",
               .MenuButton = "Textinstrumente",
               .MenuItem = "MenuItem_MXRemoteLabel",
               .MenuCaption = "Fernanzeige",
               .Order = 4,
               .MenuPos = 0})
