#include "uMXRemoteLabel.h"

#include <QLabel>

TListingSpec* TMXRemoteLabel::Listing = nullptr;
TFLSet* TMXRemoteLabel::FileSet = nullptr;

TMXRemoteLabel::TMXRemoteLabel(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikText;
  resize(200, 40);
  FrameShape->setGeometry(rect());
  InRefreshList = true;
  MXFileLoadSet = FileSet;
  TextLabel = new QLabel(QString::fromStdString(InitText), this);
  // Texts come from the device: shown as they are, never as markup.
  TextLabel->setTextFormat(Qt::PlainText);
  TextLabel->setAlignment(Qt::AlignCenter);
  TextLabel->setWordWrap(true);
  QFont f = TextLabel->font();
  f.setPointSize(12);
  TextLabel->setFont(f);
  TextLabel->setGeometry(8, 8, width() - 16, height() - 16);
  CreateEditComp();
  TMXElement::SetTextValue(InitText);
  // Shown already; a later initial text stays on view until the first text arrives.
  UpdateDisplay();
}

void TMXRemoteLabel::UpdateDisplay() {
  TMXElement::UpdateDisplay();
  if (!ValueIsNumber.load(std::memory_order_relaxed))
    TextLabel->setText(QString::fromStdString(GetTextValue()));
}

void TMXRemoteLabel::ResetValue() {
  TMXElement::SetTextValue(InitText);
  UpdateDisplay();
}

void TMXRemoteLabel::PanelResize() {
  const int fw = FrameWidth;
  TextLabel->setGeometry(fw, fw, width() - 2 * fw, height() - 2 * fw);
}

TMXElement* TMXRemoteLabel::Duplicate() { return FinishDuplicate(CreateNew()); }

void TMXRemoteLabel::SetInitText(std::string_view s) {
  InitText.assign(s);
  TextLabel->setText(QString::fromStdString(InitText));
  RefreshEditComp();
}

void TMXRemoteLabel::SetFont(const TFontSpec& f) {
  ApplyFont(TextLabel, f);
  RefreshEditComp();
}

TMXElement* TMXRemoteLabel::CreateNew() { return new TMXRemoteLabel; }

void TMXRemoteLabel::BuildClassListing() {
  if (!Listing) Listing = new TListingSpec;
  Listing->Rows.clear();
  using B = TListingBuilder<TMXRemoteLabel>;
  B b(*Listing);
  b.Row(TRowKind::TitelActive, TrText("Fernanzeige")).Values = {mxrows::Disabled()};
  b.Line();
  b.Row(TRowKind::Zeichenfeld, TrText("Name")).Values = {mxrows::Denom()};
  b.Row(TRowKind::Eingang, TrText("Eingang")).Values = {mxrows::Source()};
  b.Line();
  mxrows::AddBoundsRows(*Listing);
  b.Line();
  b.Row(TRowKind::Zeichenfeld, TrText("Initialwert")).Values = {B::Access<std::string>(
      &TMXRemoteLabel::InitText, [](TMXRemoteLabel& e, const std::string& v) { e.SetInitText(v); })};
  b.Line();
  b.Row(TRowKind::Font, TrText("Schriftart")).Values = {
      B::Access<TFontSpec>(&TMXRemoteLabel::GetFont, &TMXRemoteLabel::SetFont)};
  mxrows::AddFrameRows(*Listing);
  b.Line();
  b.Description(100, TrText("Zeigt Zeichenfolge (\"S\") an, die über den in Signaleingang "
                            "definierten Kanal eingeht.") +
                         "\n" +
                         TrText("Bsp: Mit Eingang \"#5\" erscheint die Anzeige \"Eins\" beim "
                                "Befehl \"#5SEins;\""));
  b.Line();
}

void TMXRemoteLabel::BuildFileSet() {
  if (FileSet) return;
  FileSet = new TFLSet("MXREMOTELABEL");
  TFLSet& set = *FileSet;
  TFLBuilder<TMXRemoteLabel, TMXElement> b(set);
  b.Creator([] { return CreateNew(); });
  mxentries::Disabled(set);
  mxentries::Denom(set);
  mxentries::Source(set);
  mxentries::Position(set);
  mxentries::Size(set);
  b.String("initVal", &TMXRemoteLabel::InitText,
           [](TMXRemoteLabel& e, const std::string& v) { e.SetInitText(v); });
  b.Font("font", &TMXRemoteLabel::GetFont, &TMXRemoteLabel::SetFont);
  mxentries::BckGndColor(set);
  mxentries::FrameColor(set);
  mxentries::FrameWidth(set);
}
