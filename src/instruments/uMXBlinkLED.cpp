#include "uMXBlinkLED.h"

#include <cmath>
#include <utility>

#include "uGaugeRules.h"
#include "uMXClass.h"
#include "uTerminal.h"

TMXBlinkLED::TMXBlinkLED(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpression;
  resize(50, 50);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXBlinkLED>());
  FrameShape->BrushColor = LedOffColor;
  NameLabel = NewPlainLabel(this, Qt::AlignCenter);
  TFontDesc f = FontOf(NameLabel);
  f.Color = 0x00808080;
  ApplyFont(NameLabel, f);
  BlinkTimer = new QTimer(this);
  BlinkTimer->setInterval(500);
  BlinkTimer->callOnTimeout(this, [this] { Tick(); });
  PanelResize();
  CreateEditComp();
}

void TMXBlinkLED::setLamp(int32_t c) {
  FrameShape->BrushColor = c;
  FrameShape->update();
}

void TMXBlinkLED::SetValue(double x) {
  TMXElement::SetValue(x);
  if (!Terminal || !Terminal->Connected.load()) return;
  if (!(GetValue() > 0.000001)) return;
  PostToMainThread(this, 1);
}

void TMXBlinkLED::flash() {
  setLamp(LedColor);
  BlinkState = 1;
}

void TMXBlinkLED::PostedEvent(int) {
  if (BlinkState != 0) {
    m_flashAgain = true;
    return;
  }
  flash();
  BlinkTimer->start();
}

void TMXBlinkLED::Tick() {
  if (BlinkState == 1) {
    setLamp(LedOffColor);
    BlinkState = 2;
  } else if (const bool posted = TakePosted(this, 1) != 0;
             std::exchange(m_flashAgain, false) || posted) {
    flash();
  } else {
    BlinkTimer->stop();
    BlinkState = 0;
  }
}

void TMXBlinkLED::UpdateCaption() {
  std::string t;
  if (ShowDenom) t = Denom;
  if (ShowSource) t += "=" + Source;
  NameLabel->setText(QString::fromStdString(t));
}

void TMXBlinkLED::PanelResize() {
  if (!NameLabel) return;
  const int fw = FrameWidth;
  NameLabel->setGeometry(fw, fw, std::max(width() - 2 * fw, 0), std::max(height() - 2 * fw, 0));
}

void TMXBlinkLED::SetLedColor(int32_t c) {
  // An off colour that followed the lit colour follows it again; one the user chose stays,
  // also when a project is loaded or an instrument copied (the off colour comes first there).
  const bool followed = LedOffColor == DarkenColor(LedColor, 0.1);
  LedColor = c;
  if (followed) LedOffColor = DarkenColor(c, 0.1);
  setLamp(LedOffColor);
  RefreshShownListing(this);
  RefreshEditComp();
}

void TMXBlinkLED::SetLedOffColor(int32_t c) {
  LedOffColor = c;
  SetValue(GetValue());
  RefreshEditComp();
}

void TMXBlinkLED::SetOnTime(double v) {
  if (std::isnan(v)) return;
  v = std::clamp(v, 0.1, 10000.0);
  if (std::abs(v - OnTime) < 0.000001) return;
  OnTime = v;
  BlinkTimer->setInterval(static_cast<int>(RoundHalfEven(OnTime * 1000)));
}

void TMXBlinkLED::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXBlinkLED::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXBlinkLED::SetFont(const TFontDesc& f) {
  ApplyFont(NameLabel, f);
  RefreshEditComp();
}

void TMXBlinkLED::Describe(TMXDescriber<TMXBlinkLED>& d) {
  using T = TMXBlinkLED;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  // The off colour comes first; the lit colour that follows keeps it when it was chosen.
  const TRowAccess off = d.Color("ledOffColor", &T::LedOffColor, &T::SetLedOffColor);
  const TRowAccess lit = d.Color("ledColor", &T::LedColor, &T::SetLedColor);
  const TRowAccess onTime = d.Real("onTime", &T::OnTime, &T::SetOnTime);
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  d.Row(TRowKind::TitelActive, tr("Blink-LED"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::Farbe, tr("Nachtfarbe") + QStringLiteral("  (=0)"), {off});
  d.Row(TRowKind::Farbe, tr("LeuchtFarbe") + QStringLiteral(" (=1)"), {lit}).RefreshPage = true;
  d.Line();
  d.Row(TRowKind::RealFeld, tr("Einschaltdauer/Sek."), {onTime});
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(180, tr("Blink-LED. Löst immer dann ein Blinkvorgang mit eingestellter "
                        "Leuchtdauer aus, wenn ein Wert größer 0 eingeht. Die Pausenzeit ist "
                        "mindestens so lange wie die Leuchtdauer. Der erste während einem "
                        "aktiven Blinkvorgang eingehende Wert wird gespeichert und löst sofort "
                        "nach der Pausenzeit ein neues Blinken aus. So wird ein gleichmäßiges "
                        "Blinken erreicht, wenn viele Befehle schnell hintereinander eingehen."));
  d.Line();
}

MX_CLASS_UNIT(uMXBlinkLED, TMXBlinkLED,
              {.ClassName = "TMXBlinkLED",
               .PageTitle = "Blink-LED",
               .Marker = "MXBLINKLED",
               .MenuButton = "Optisch/Akustisch",
               .MenuItem = "MenuItem_MXBlinkLED",
               .MenuCaption = "Blink-LED",
               .Order = 8,
               .MenuPos = 1})
