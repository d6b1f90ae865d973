#include "uMXNumericDisp.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

#include "uValueText.h"

TListingSpec* TMXNumericDisp::Listing = nullptr;
TFLSet* TMXNumericDisp::FileSet = nullptr;

namespace {

QLabel* makeLabel(QWidget* parent, Qt::Alignment align, const QString& text) {
  auto* l = new QLabel(text, parent);
  // Received texts are shown as they are, never as markup.
  l->setTextFormat(Qt::PlainText);
  l->setAlignment(align | Qt::AlignVCenter);
  QFont f = l->font();
  f.setPointSize(12);
  l->setFont(f);
  return l;
}

}  // namespace

TMXNumericDisp::TMXNumericDisp(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpression;
  resize(200, 40);
  FrameShape->setGeometry(rect());
  InRefreshList = true;
  MXFileLoadSet = FileSet;
  ValueLabel = makeLabel(this, Qt::AlignRight, QStringLiteral("0"));
  NameLabel = makeLabel(this, Qt::AlignLeft, QString());
  ValueLabel->setGeometry(8, 8, width() - 16, height() - 16);
  NameLabel->setGeometry(8, 8, width() - 16, height() - 16);
  CreateEditComp();
  ValueIsNumber = true;
  UpdateDisplay();
}

void TMXNumericDisp::UpdateDisplay() {
  TMXElement::UpdateDisplay();
  if (!ValueIsNumber.load(std::memory_order_relaxed)) return;
  std::string t = FormatDecimals(FloatToText(GetValue()), Decimals, FixedDecimal);
  if (ShowUnit) t += UnitText;
  ValueLabel->setText(QString::fromStdString(t));
}

void TMXNumericDisp::ResetValue() {
  SetValueRaw(0);
  UpdateDisplay();
}

void TMXNumericDisp::UpdateCaption() {
  std::string p;
  if (ShowName && !Denom.empty()) p = Denom + "=";
  if (ShowSource && !Source.empty()) p += Source + "=";
  NameLabel->setText(QString::fromStdString(p));
  PanelResize();
}

void TMXNumericDisp::PanelResize() {
  const int fw = FrameWidth;
  const int w = QFontMetrics(NameLabel->font()).horizontalAdvance(NameLabel->text());
  const int h = height() - 2 * fw;
  NameLabel->setGeometry(fw + 3, fw, w, h);
  ValueLabel->setGeometry(fw + w - 3, fw, std::max(width() - 2 * fw - w, 0), h);
}

TMXElement* TMXNumericDisp::Duplicate() { return FinishDuplicate(CreateNew()); }

void TMXNumericDisp::SetDecimals(int32_t v) {
  int d = v;
  Clamp(d, 0, 20);
  Decimals = d;
  SetValue(GetValue());
  UpdateDisplay();
  RefreshEditComp();
}

void TMXNumericDisp::SetFixedDecimal(bool v) {
  FixedDecimal = v;
  UpdateDisplay();
  RefreshEditComp();
}

void TMXNumericDisp::SetUnitText(std::string_view s) {
  UnitText = CutChars(s, 10);
  UpdateDisplay();
  RefreshEditComp();
}

void TMXNumericDisp::SetShowName(bool v) {
  ShowName = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXNumericDisp::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXNumericDisp::SetShowUnit(bool v) {
  ShowUnit = v;
  UpdateDisplay();
  RefreshEditComp();
}

void TMXNumericDisp::SetFont(const TFontSpec& f) {
  ApplyFont(ValueLabel, f);
  ApplyFont(NameLabel, f);
  PanelResize();
  RefreshEditComp();
}

TMXElement* TMXNumericDisp::CreateNew() { return new TMXNumericDisp; }

void TMXNumericDisp::BuildClassListing() {
  if (!Listing) Listing = new TListingSpec;
  Listing->Rows.clear();
  using B = TListingBuilder<TMXNumericDisp>;
  B b(*Listing);
  b.Row(TRowKind::TitelActive, TrText("Numerische Digitalanzeige")).Values = {mxrows::Disabled()};
  b.Line();
  b.Row(TRowKind::ZeichenUAuswahl, TrText("Name"), TrText("zeigen")).Values = {
      mxrows::Denom(), B::Access<bool>(&TMXNumericDisp::ShowName, &TMXNumericDisp::SetShowName)};
  b.Row(TRowKind::EingangUAuswahl, TrText("Eingang"), TrText("zeigen")).Values = {
      mxrows::Source(),
      B::Access<bool>(&TMXNumericDisp::ShowSource, &TMXNumericDisp::SetShowSource)};
  b.Row(TRowKind::ZeichenUAuswahl, TrText("Einheit"), TrText("zeigen")).Values = {
      B::Access<std::string>(&TMXNumericDisp::UnitText,
                             [](TMXNumericDisp& e, const std::string& v) { e.SetUnitText(v); }),
      B::Access<bool>(&TMXNumericDisp::ShowUnit, &TMXNumericDisp::SetShowUnit)};
  b.Line();
  mxrows::AddBoundsRows(*Listing);
  b.Line();
  b.Row(TRowKind::IntFeld, TrText("Nachkommastellen")).Values = {
      B::Access<int32_t>(&TMXNumericDisp::Decimals, &TMXNumericDisp::SetDecimals)};
  b.Row(TRowKind::AuswahlFeld, TrText("Feste Kommastellen")).Values = {
      B::Access<bool>(&TMXNumericDisp::FixedDecimal, &TMXNumericDisp::SetFixedDecimal)};
  b.Line();
  b.Row(TRowKind::Font, TrText("Schriftart")).Values = {
      B::Access<TFontSpec>(&TMXNumericDisp::GetFont, &TMXNumericDisp::SetFont)};
  mxrows::AddFrameRows(*Listing);
  b.Line();
  b.Description(140, TrText("Zeigt Zahlenwert numerisch an, der sich aus der in Eingang "
                            "definierten Berechnungsvorschrift bestimmt. Eingangswerte müssen "
                            "als Zahlenwert (\"F\") formatiert sein") +
                         "\n" +
                         TrText("Bsp: Eingang \"#5+1\" führt mit Befehl \"#5F12,3;\" zur "
                                "Anzeige \"13,3\""));
  b.Line();
}

void TMXNumericDisp::BuildFileSet() {
  if (FileSet) return;
  FileSet = new TFLSet("MXNUMERICDISP");
  TFLSet& set = *FileSet;
  TFLBuilder<TMXNumericDisp, TMXElement> b(set);
  b.Creator([] { return CreateNew(); });
  mxentries::Disabled(set);
  mxentries::Denom(set);
  mxentries::Source(set);
  b.String("unit", &TMXNumericDisp::UnitText,
           [](TMXNumericDisp& e, const std::string& v) { e.SetUnitText(v); });
  mxentries::Position(set);
  mxentries::Size(set);
  b.Bool("showName", &TMXNumericDisp::ShowName, &TMXNumericDisp::SetShowName);
  b.Bool("showSource", &TMXNumericDisp::ShowSource, &TMXNumericDisp::SetShowSource);
  b.Bool("showUnit", &TMXNumericDisp::ShowUnit, &TMXNumericDisp::SetShowUnit);
  b.Integer("decimal", &TMXNumericDisp::Decimals, &TMXNumericDisp::SetDecimals);
  b.Bool("fixedDecimal", &TMXNumericDisp::FixedDecimal, &TMXNumericDisp::SetFixedDecimal);
  b.Font("font", &TMXNumericDisp::GetFont, &TMXNumericDisp::SetFont);
  mxentries::BckGndColor(set);
  mxentries::FrameColor(set);
  mxentries::FrameWidth(set);
}
