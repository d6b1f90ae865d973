#include "uMXMultiLED.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "uGaugeRules.h"
#include "uMXClass.h"
#include "uValueText.h"

// ---------------------------------------------------------------------------------------
// Lamps

TLEDBar::TLEDBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TLEDBar::Paint(QPainter& p) const {
  const int w = width(), h = height();
  const int m = std::clamp(Bits, 2, 32);
  const int room = std::max(w - 2 * m + 2, 0);
  const int s = room / m;
  int r = room % m;
  const QColor frame = ColorFromValue(FrameColor);
  p.fillRect(0, 0, w, h, frame);
  int x = w - 1;  // the next column to fill, going left
  for (int k = 0; k < m; ++k) {
    int len = s;
    if (r > 0) {  // the rightmost segments take the left-over pixels
      ++len;
      --r;
    }
    const bool on = (BarValue >> k) & 1u;
    p.fillRect(x - len + 1, 0, len, h, ColorFromValue(on ? LedColor : LedOffColor));
    x -= len;
    if (k != m - 1) x -= 2;  // the separator keeps the frame colour
  }
  p.fillRect(w - 4, h - 4, 4, 4, frame);  // marks the low bit
}

void TLEDBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  Paint(p);
}

// ---------------------------------------------------------------------------------------
// Instrument

TMXMultiLED::TMXMultiLED(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpression;
  resize(200, 40);
  FrameShape->setGeometry(rect());
  FrameShape->BrushColor = 0x00C0C0C0;
  SetClass(MXClassOf<TMXMultiLED>());
  NameLabel = NewPlainLabel(this, Qt::AlignLeft | Qt::AlignVCenter);
  ValueLabel = NewPlainLabel(this, Qt::AlignRight | Qt::AlignVCenter);
  LedBar = new TLEDBar(this);
  LedBar->LedColor = 0x11BCEE;
  LedBar->LedOffColor = 0x064B5F;
  LedBar->FrameColor = FrameColor;
  PanelResize();
  CreateEditComp();
  ValueIsNumber = true;
}

int TMXMultiLED::labelHeight() const {
  return QFontMetrics(NameLabel->font()).height();
}

void TMXMultiLED::SetValue(double x) {
  TMXElement::SetValue(x);
  PostToMainThread(this, 1);  // values arriving before the redraw ride on it
}

void TMXMultiLED::PostedEvent(int) {
  Changed.store(false, std::memory_order_relaxed);
  LedBar->BarValue = LedBarValue(GetValue());
  LedBar->update();
  ValueLabel->setText(ShowValue ? QString::number(LedBar->BarValue) : QString());
}

void TMXMultiLED::UpdateCaption() {
  std::string t;
  if (ShowDenom) t = Denom;
  if (ShowSource) t += "=" + Source;
  if (ShowValue && (ShowDenom || ShowSource)) t += "=";
  NameLabel->setText(QString::fromStdString(t));
  ValueLabel->setText(ShowValue ? QString::number(RoundHalfEven(GetValue())) : QString());
  PanelResize();
}

void TMXMultiLED::PanelResize() {
  if (!LedBar) return;
  const int fw = FrameWidth, w = width(), h = height();
  const int lh = labelHeight();
  const int top = ShowDenom || ShowSource || ShowValue ? lh + fw : fw;
  LedBar->setGeometry(fw, top, std::max(w - 2 * fw, 0), std::max(h - top - fw, 0));
  const int b = TextWidth(NameLabel->font(), NameLabel->text());
  NameLabel->setGeometry(fw, fw, b, lh);
  ValueLabel->setGeometry(fw + b, fw, std::max(w - b - 2 * fw - 3, 0), lh);
}

void TMXMultiLED::SetFrameColor(int32_t c) {
  TMXElement::SetFrameColor(c);
  if (LedBar->FrameColor != c) {
    LedBar->FrameColor = c;
    LedBar->update();
  }
}

void TMXMultiLED::SetBits(int32_t v) {
  int b = v;
  Clamp(b, 2, 32);
  if (b == LedBar->Bits) return;
  LedBar->Bits = b;
  LedBar->update();
  RefreshEditComp();
}

void TMXMultiLED::SetLedColor(int32_t c) {
  LedBar->LedColor = c;
  LedBar->LedOffColor = DarkenColor(c, 0.4);
  LedBar->update();
  RefreshShownListing(this);
  RefreshEditComp();
}

void TMXMultiLED::SetLedOffColor(int32_t c) {
  LedBar->LedOffColor = c;
  SetValue(GetValue());  // redraws
  RefreshEditComp();
}

void TMXMultiLED::SetShowFlag(bool TMXMultiLED::*flag, bool v) {
  this->*flag = v;
  const bool any = ShowDenom || ShowSource || ShowValue;
  const int fw = FrameWidth;
  // The labels take room above the lamps by growing the instrument.
  if (any && LedBar->y() == fw)
    SetSizeH(height() + labelHeight());
  else if (!any && LedBar->y() > fw)
    SetSizeH(height() - labelHeight());
  RefreshShownListing(this);
  UpdateCaption();
  RefreshEditComp();
}

void TMXMultiLED::SetFont(const TFontDesc& f) {
  ApplyFont(NameLabel, f);
  ApplyFont(ValueLabel, f);
  PanelResize();
  RefreshEditComp();
}

void TMXMultiLED::Describe(TMXDescriber<TMXMultiLED>& d) {
  using T = TMXMultiLED;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  auto flag = [&d](const char* key, bool T::*f) {
    return d.Bool(key, f, [f](T& e, bool v) { e.SetShowFlag(f, v); });
  };
  const TRowAccess showDenom = flag("showDenom", &T::ShowDenom);
  const TRowAccess showSource = flag("showSource", &T::ShowSource);
  const TRowAccess showValue = flag("showValue", &T::ShowValue);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess bits = d.Integer(
      "bits", [](const T& e) { return e.LedBar->Bits; }, &T::SetBits);
  const TRowAccess led = d.Color(
      "ledColor", [](const T& e) { return e.LedBar->LedColor; }, &T::SetLedColor);
  const TRowAccess ledOff = d.Color(
      "ledOffColor", [](const T& e) { return e.LedBar->LedOffColor; }, &T::SetLedOffColor);
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  // Spelled so in this section only.
  const TRowAccess back = d.Color(
      "backGndColor", [](const T& e) { return e.GetBckGndColor(); },
      [](T& e, int32_t v) { e.SetBckGndColor(v); });
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  d.Row(TRowKind::TitelActive, tr("LED-Leiste"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Numerischen Wert"), {showValue}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Bitbreite"), {bits});
  d.Row(TRowKind::Farbe, tr("Nachtfarbe"), {ledOff});
  d.Row(TRowKind::Farbe, tr("Leuchtfarbe"), {led}).RefreshPage = true;
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.FrameRows({back, frameColor, frameWidth});
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(200, tr("LED-Leiste zur binären Anzeige von Zahlen. Die über den Eingang "
                        "empfangene Zahl wird auf ganze Zahlen gerundet und setzt oder löscht "
                        "das Bit entsprechend ihrer Binärdarstellung. Zahlen die den "
                        "Wertebereich übersteigen, werden innerhalb des gültigen Bereiches "
                        "berücksichtigt. Die Bitbreite und damit die Anzahl der LEDs kann "
                        "eingestellt werden.") +
                         QLatin1Char('\n') +
                         tr("Beispiel: Ein Eingangswert von 5 setzt die 1. und 3. LED von "
                            "rechts."));
  d.Line();
}

MX_CLASS_UNIT(uMXMultiLED, TMXMultiLED,
              {.ClassName = "TMXMultiLED",
               .PageTitle = "LED-Leiste",
               .Marker = "MXMultiLED",
               .MenuButton = "Optisch/Akustisch",
               .MenuItem = "MenuItem_MXMultiLED",
               .MenuCaption = "LED-Leiste",
               .Order = 17,
               .MenuPos = 2})
