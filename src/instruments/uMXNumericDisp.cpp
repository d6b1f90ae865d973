#include "uMXNumericDisp.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

#include "uMXClass.h"
#include "uValueText.h"

namespace {

QLabel* makeLabel(QWidget* parent, Qt::Alignment align, const QString& text) {
  QLabel* l = NewPlainLabel(parent, align | Qt::AlignVCenter);
  l->setText(text);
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
  SetClass(MXClassOf<TMXNumericDisp>());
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
  const int w = TextWidth(NameLabel->font(), NameLabel->text());
  const int h = height() - 2 * fw;
  NameLabel->setGeometry(fw + 3, fw, w, h);
  ValueLabel->setGeometry(fw + w - 3, fw, std::max(width() - 2 * fw - w, 0), h);
}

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

void TMXNumericDisp::SetFont(const TFontDesc& f) {
  ApplyFont(ValueLabel, f);
  ApplyFont(NameLabel, f);
  PanelResize();
  RefreshEditComp();
}

void TMXNumericDisp::Describe(TMXDescriber<TMXNumericDisp>& d) {
  using T = TMXNumericDisp;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess unit =
      d.String("unit", &T::UnitText, [](T& e, const std::string& v) { e.SetUnitText(v); });
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess showName = d.Bool("showName", &T::ShowName, &T::SetShowName);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowAccess showUnit = d.Bool("showUnit", &T::ShowUnit, &T::SetShowUnit);
  const TRowAccess decimals = d.Integer("decimal", &T::Decimals, &T::SetDecimals);
  const TRowAccess fixed = d.Bool("fixedDecimal", &T::FixedDecimal, &T::SetFixedDecimal);
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const auto frame = d.Frame();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  d.Row(TRowKind::TitelActive, tr("Numerische Digitalanzeige"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showName}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen"));
  d.Row(TRowKind::ZeichenUAuswahl, tr("Einheit"), {unit, showUnit}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Nachkommastellen"), {decimals});
  d.Row(TRowKind::AuswahlFeld, tr("Feste Kommastellen"), {fixed});
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.FrameRows(frame);
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(140, tr("Zeigt Zahlenwert numerisch an, der sich aus der in Eingang "
                        "definierten Berechnungsvorschrift bestimmt. Eingangswerte müssen "
                        "als Zahlenwert (\"F\") formatiert sein") +
                         QLatin1Char('\n') +
                         tr("Bsp: Eingang \"#5+1\" führt mit Befehl \"#5F12,3;\" zur "
                            "Anzeige \"13,3\""));
  d.Line();
}

MX_CLASS_UNIT(uMXNumericDisp, TMXNumericDisp,
              {.ClassName = "TMXNumericDisp",
               .PageTitle = "Numerische Digitalanzeige",
               .Marker = "MXNUMERICDISP",
               .MenuButton = "Analog/Digital",
               .MenuItem = "MenuItem_MXNumeric",
               .MenuCaption = "Numerische Anzeige",
               .Order = 1,
               .MenuPos = 0})
