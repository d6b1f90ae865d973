#include "uMXBargraph.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "uGaugeRules.h"
#include "uMXClass.h"
#include "uValueText.h"

// ---------------------------------------------------------------------------------------
// The drawn bar

TBargraph::TBargraph(TMXBargraph* host, QWidget* parent) : QWidget(parent), m_host(host) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBargraph::SetFraction(double f) {
  if (std::isnan(f)) f = 0;
  f = std::clamp(f, 0.0, 1.0);
  if (f == Fraction) return;
  Fraction = f;
  update();
}

double TBargraph::FractionAt(QPoint p) const {
  const int span = RunEnd() - RunStart();
  if (span == 0) return 0;
  return Vertical ? static_cast<double>(RunEnd() - p.y()) / span
                  : static_cast<double>(p.x() - RunStart()) / span;
}

bool TBargraph::outsideAcross(QPoint p) const {
  return Vertical ? (p.x() < 0 || p.x() > width()) : (p.y() < 0 || p.y() > height());
}

QImage TBargraph::Render() const {
  const int w = std::max(width(), 1), h = std::max(height(), 1);
  QImage buffer(w, h, QImage::Format_RGB32);
  buffer.fill(ColorFromValue(BackColor));
  // Positions along the bar's axis and across it; everything outside the buffer is cut off.
  // Pixel by pixel, so the buffer is taken once and the colours are converted by hand (the
  // same values ColorFromValue and ColorToValue give).
  uchar* const bits = buffer.bits();
  const qsizetype stride = buffer.bytesPerLine();
  const auto pixel = [&](int along, int across) -> QRgb* {
    const int x = Vertical ? across : along;
    const int y = Vertical ? along : across;
    if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
    return reinterpret_cast<QRgb*>(bits + y * stride) + x;
  };
  const auto rgbOf = [](int32_t c) {
    const auto u = static_cast<uint32_t>(c);
    return qRgb(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                static_cast<int>((u >> 16) & 0xFF));
  };
  const auto valueOf = [](QRgb c) {
    return static_cast<int32_t>(static_cast<uint32_t>(qRed(c)) |
                                (static_cast<uint32_t>(qGreen(c)) << 8) |
                                (static_cast<uint32_t>(qBlue(c)) << 16));
  };
  // A solid block, and a block mixed pixel by pixel with what is there already.
  const auto fill = [&](int along0, int along1, int across0, int across1, int32_t c) {
    const QRgb v = rgbOf(c);
    for (int a = along0; a < along1; ++a)
      for (int b = across0; b < across1; ++b)
        if (QRgb* px = pixel(a, b)) *px = v;
  };
  const auto mix = [&](int along0, int along1, int across0, int across1, int32_t c, double t) {
    for (int a = along0; a < along1; ++a)
      for (int b = across0; b < across1; ++b)
        if (QRgb* px = pixel(a, b)) *px = rgbOf(MixColor(c, valueOf(*px), t));
  };
  // A zero or negative count draws one segment; a huge one no more than the pixels allow.
  const int runStart = RunStart(), runEnd = RunEnd();
  const int n = std::clamp(StepCount, 1, std::max(runEnd - runStart, 1));
  const int lit = static_cast<int>(std::clamp<int64_t>(RoundHalfEven(n * Fraction), 0, n));
  const int len = runEnd - runStart - (n - 1) * StepGap;
  if (len <= 0) return buffer;
  const int stepSize = len / n;
  int extra = len % n;
  // Across the axis every segment covers the same band.
  const int a0 = Vertical ? MarginX : MarginY;
  const int a1 = Vertical ? w - MarginX : h - MarginY;
  // Vertical bars grow upwards: the unlit run comes first from the top.
  const bool litFirst = !Vertical;
  struct TRun {
    int count;
    int32_t color;
    bool glow;
  };
  const TRun runs[2] = {
      litFirst ? TRun{lit, LightColor, GlowLight} : TRun{n - lit, DarkColor, GlowDark},
      litFirst ? TRun{n - lit, DarkColor, GlowDark} : TRun{lit, LightColor, GlowLight}};
  int pos = runStart;
  for (const TRun& run : runs) {
    if (run.count <= 0) continue;
    const int32_t c = run.color;
    if (run.glow) {  // start cap: mixed with what lies there, its corners too
      mix(pos - 1, pos, a0, a1, c, 0.5);
      mix(pos - 2, pos - 1, a0, a1, c, 0.2);
      mix(pos - 1, pos, a0 - 1, a0, c, 0.2);
      mix(pos - 1, pos, a1, a1 + 1, c, 0.2);
    }
    for (int k = 0; k < run.count; ++k) {
      int size = stepSize;
      if (extra > 0) {
        ++size;
        --extra;
      }
      const int s0 = pos, s1 = pos + size;
      if (run.glow) {  // halo: long sides, then the ends when there is room between segments
        mix(s0, s1, a0 - 1, a0, c, 0.5);
        mix(s0, s1, a1, a1 + 1, c, 0.5);
        mix(s0, s1, a0 - 2, a0 - 1, c, 0.2);
        mix(s0, s1, a1 + 1, a1 + 2, c, 0.2);
        if (StepGap > 0) {
          mix(s0 - 1, s0, a0, a1, c, 0.5);
          mix(s1, s1 + 1, a0, a1, c, 0.5);
          mix(s0 - 1, s0, a0 - 1, a0, c, 0.2);
          mix(s0 - 1, s0, a1, a1 + 1, c, 0.2);
          mix(s1, s1 + 1, a0 - 1, a0, c, 0.2);
          mix(s1, s1 + 1, a1, a1 + 1, c, 0.2);
        }
        if (StepGap >= 3) {
          mix(s0 - 2, s0 - 1, a0, a1, c, 0.2);
          mix(s1 + 1, s1 + 2, a0, a1, c, 0.2);
        }
      }
      fill(s0, s1, a0, a1, c);
      pos = s1 + StepGap;
    }
    if (run.glow) {  // end cap: in the colours mixed with the background, its ends too
      const int e = pos - StepGap;
      const int32_t m50 = MixColor(c, BackColor, 0.5);
      const int32_t m20 = MixColor(c, BackColor, 0.2);
      fill(e, e + 1, a0, a1, m50);
      fill(e + 1, e + 2, a0, a1, m20);
      fill(e, e + 1, a0 - 1, a0, m20);
      fill(e, e + 1, a1, a1 + 1, m20);
    }
  }
  return buffer;
}

void TBargraph::Paint(QPainter& p) const {
  p.drawImage(0, 0, Render());
}

void TBargraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p);
}

void TBargraph::mousePressEvent(QMouseEvent* e) {
  if (Mode == TGaugeMode::In) return;
  if (e->button() != Qt::LeftButton) {
    Dragging = false;
    return;
  }
  Dragging = true;
  SetFraction(QuantiseFraction(FractionAt(e->position().toPoint()), StepCount));
}

void TBargraph::mouseMoveEvent(QMouseEvent* e) {
  if (Mode == TGaugeMode::In || !Dragging) return;
  const QPoint p = e->position().toPoint();
  if (outsideAcross(p))
    SetFraction(m_host->FractionOf(m_host->GetValue()));
  else
    SetFraction(QuantiseFraction(FractionAt(p), StepCount));
}

void TBargraph::mouseReleaseEvent(QMouseEvent* e) {
  if (Mode == TGaugeMode::In || !Dragging) return;
  Dragging = false;
  const QPoint p = e->position().toPoint();
  if (outsideAcross(p)) {
    SetFraction(m_host->FractionOf(m_host->GetValue()));
    return;
  }
  const double f = QuantiseFraction(FractionAt(p), StepCount);
  SetFraction(f);
  m_host->SendFraction(f);
}

// ---------------------------------------------------------------------------------------
// Instrument

namespace {
QLabel* plainLabel(QWidget* parent, Qt::Alignment align) {
  QLabel* l = NewPlainLabel(parent, align | Qt::AlignVCenter);
  l->hide();
  return l;
}
}  // namespace

TMXBargraph::TMXBargraph(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikExpression;
  resize(50, 100);
  FrameShape->setGeometry(rect());
  FrameShape->BrushColor = 0x00A6A6A6;
  InRefreshList = true;
  SetClass(MXClassOf<TMXBargraph>());
  Bar = new TBargraph(this, this);
  NameLabel = plainLabel(this, Qt::AlignLeft);
  NameLabel->setText(QStringLiteral("name"));
  MinMark = plainLabel(this, Qt::AlignLeft);
  MaxMark = plainLabel(this, Qt::AlignRight);
  OutElement = new TMXElement(OwnerSheet(), this);
  OutElement->InputKind = ikOutput;
  OutElement->Attached = true;
  OutElement->hide();
  CaptionLayout();
  CreateEditComp();
  ValueIsNumber = true;
}

void TMXBargraph::SetValue(double x) {
  if (Bar->Mode == TGaugeMode::Out) return;  // an output only: the input is not shown
  TMXAnimElement::SetValue(x);
}

void TMXBargraph::UpdateDisplay() {
  TMXAnimElement::UpdateDisplay();
  if (ValueIsNumber.load(std::memory_order_relaxed)) Bar->SetFraction(FractionOf(GetValue()));
}

void TMXBargraph::ResetValue() {
  SetValueRaw(0);
  UpdateDisplay();
}

double TMXBargraph::ValueOf(double f) const {
  return ScaleValue(f, MinScale, MaxScale);
}

double TMXBargraph::FractionOf(double v) const {
  return ScaleFraction(v, MinScale, MaxScale);
}

void TMXBargraph::SendFraction(double f) {
  const double v = ValueOf(f);
  SetValueRaw(v);  // the bar keeps what was sent
  SendValueText("F" + NumberToSendText(v), OutElement);
}

void TMXBargraph::CaptionLayout() {
  std::string p;
  if (ShowName) p = Denom;
  if (ShowSource) p += " =" + Source;
  if (ShowName || ShowSource) {
    NameLabel->setText(QString::fromStdString(p));
    CaptionHeight = QFontMetrics(NameLabel->font()).height();
    NameLabel->show();
  } else {
    CaptionHeight = 0;
    NameLabel->hide();
  }
  PanelResize();
}

void TMXBargraph::PlaceMarks() {
  auto markText = [this](double v) {
    std::string t = FloatToText(v);
    if (ShowUnit) t += UnitText;
    return QString::fromStdString(t);
  };
  MinMark->setText(markText(MinScale));
  MaxMark->setText(markText(MaxScale));
  const int minW = TextWidth(MinMark->font(), MinMark->text());
  const int maxW = TextWidth(MinMark->font(), MaxMark->text());
  MarkHeight = QFontMetrics(MinMark->font()).height();
  MarkWidth = std::max(minW, maxW) + 6;
  MinMark->resize(minW, MarkHeight);
  MaxMark->resize(maxW, MarkHeight);
  const bool vertical = Bar->Vertical;
  MarkSpaceX = ShowMarks && vertical ? MarkWidth : 0;
  MarkSpaceY = ShowMarks && !vertical ? MarkHeight : 0;
  if (!ShowMarks) {
    MinMark->hide();
    MaxMark->hide();
    return;
  }
  const int fw = FrameWidth;
  if (vertical) {
    const int left = Bar->width() + fw + 2;
    MinMark->move(left, height() - fw - Bar->MarginY - MarkHeight + 4);
    MaxMark->move(left, Bar->y() + Bar->MarginY - 4);
    MinMark->show();
    MaxMark->setVisible(Bar->height() - 2 * Bar->MarginY - 2 * MarkHeight - 2 >= 0);
  } else {
    MinMark->move(Bar->MarginX + fw, Bar->y() + Bar->height());
    MaxMark->move(width() - fw - Bar->MarginX - maxW, Bar->y() + Bar->height());
    MinMark->show();
    MaxMark->setVisible(width() - 2 * Bar->MarginX - 2 * fw - minW - maxW - 4 >= 0);
  }
}

// The caption with its 5-px gap above the bar, or nothing while hidden.
int TMXBargraph::captionRoom() const {
  return CaptionHeight != 0 ? CaptionHeight + 5 : 0;
}

void TMXBargraph::PanelResize() {
  if (!Bar) return;
  const int fw = FrameWidth, w = width(), h = height();
  PlaceMarks();  // the room the marks take
  const int top = fw + captionRoom();
  NameLabel->setGeometry(fw + 6, fw + 3, std::max(w - 2 * fw - 6, 0), CaptionHeight);
  if (Bar->Vertical)
    Bar->setGeometry(fw, top, std::max(w - 2 * fw - MarkSpaceX, 0), std::max(h - top - fw, 0));
  else
    Bar->setGeometry(fw, top, std::max(w - 2 * fw, 0), std::max(h - top - fw - MarkSpaceY, 0));
  PlaceMarks();
}

void TMXBargraph::ShowCompileState() {
  if (Attached) return;
  PaintCompileState(InOutCompileState(Disabled, Bar->Mode, InputValid, SourceEmpty,
                                      OutElement->InputValid, OutElement->SourceEmpty));
}

void TMXBargraph::growBy(int dw, int dh) {
  if (dw) SetSizeW(width() + dw);
  if (dh) SetSizeH(height() + dh);
}

void TMXBargraph::SetShowName(bool v) {
  if (v == ShowName) return;
  const bool was = ShowName || ShowSource;
  ShowName = v;
  const bool now = ShowName || ShowSource;
  // The bar keeps its size: the caption and its gap are added to the instrument.
  const int th = QFontMetrics(NameLabel->font()).height() + 5;
  if (!was && now) growBy(0, th);
  if (was && !now) growBy(0, -th);
  CaptionLayout();
  RefreshEditComp();
  RefreshShownListing(this);
}

void TMXBargraph::SetShowSource(bool v) {
  if (v == ShowSource) return;
  const bool was = ShowName || ShowSource;
  ShowSource = v;
  const bool now = ShowName || ShowSource;
  // The bar keeps its size: the caption and its gap are added to the instrument.
  const int th = QFontMetrics(NameLabel->font()).height() + 5;
  if (!was && now) growBy(0, th);
  if (was && !now) growBy(0, -th);
  CaptionLayout();
  RefreshEditComp();
  RefreshShownListing(this);
}

void TMXBargraph::SetShowMarks(bool v) {
  if (v == ShowMarks) return;
  ShowMarks = v;
  PlaceMarks();  // measures the marks
  const int sign = v ? 1 : -1;
  if (Bar->Vertical)
    growBy(sign * MarkWidth, 0);
  else
    growBy(0, sign * MarkHeight);
  CaptionLayout();
  RefreshEditComp();
  RefreshShownListing(this);
}

void TMXBargraph::SetShowUnit(bool v) {
  ShowUnit = v;
  CaptionLayout();
  RefreshEditComp();
}

void TMXBargraph::SetUnitText(std::string_view s) {
  UnitText = CutChars(s, 10);
  CaptionLayout();
  RefreshEditComp();
}

void TMXBargraph::SetMode(int32_t m) {
  Bar->Mode = static_cast<TGaugeMode>(std::clamp(m, 0, 2));
  RefreshShownListing(this);
}

void TMXBargraph::SetVertical(bool v) {
  if (v == Bar->Vertical) return;
  const int fw = FrameWidth;
  const int barW = Bar->width(), barH = Bar->height();
  Bar->Vertical = v;
  PlaceMarks();  // the mark room of the new orientation
  if (v)
    resize(2 * fw + barH + MarkSpaceX, 2 * fw + captionRoom() + barW);
  else
    resize(2 * fw + barH, 2 * fw + captionRoom() + barW + MarkSpaceY);
  FrameShape->setGeometry(rect());
  CaptionLayout();
  Bar->update();
  RefreshEditComp();
  RefreshShownListing(this);
}

void TMXBargraph::SetMinScale(double v) {
  MinScale = v;
  PanelResize();
  Bar->update();
  RefreshEditComp();
}

void TMXBargraph::SetMaxScale(double v) {
  MaxScale = v;
  PanelResize();
  Bar->update();
  RefreshEditComp();
}

void TMXBargraph::SetOutSource(std::string_view s) {
  OutElement->SetSource(s);
  RefreshEditComp();
}

void TMXBargraph::Describe(TMXDescriber<TMXBargraph>& d) {
  using T = TMXBargraph;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.String(
      "inSource", [](const T& e) { return e.Source; },
      [](T& e, const std::string& v) { e.SetSource(v); });
  const TRowAccess outSource = d.String(
      "outSource", [](const T& e) { return e.OutElement->Source; },
      [](T& e, const std::string& v) { e.SetOutSource(v); });
  const TRowAccess unit =
      d.String("unit", &T::UnitText, [](T& e, const std::string& v) { e.SetUnitText(v); });
  const TRowAccess showName = d.Bool("showName", &T::ShowName, &T::SetShowName);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowAccess showUnit = d.Bool("showUnit", &T::ShowUnit, &T::SetShowUnit);
  const TRowAccess mode = d.Enum(
      "mode", {"in", "out", "inOut"},
      [](const T& e) { return static_cast<int32_t>(e.Bar->Mode.load()); }, &T::SetMode);
  const TRowAccess orientation = d.Enum(
      "orientation", {"horz", "vert"}, [](const T& e) { return e.Bar->Vertical ? 1 : 0; },
      [](T& e, int32_t v) { e.SetVertical(v == 1); });
  const TRowAccess showMarks = d.Bool("showMarks", &T::ShowMarks, &T::SetShowMarks);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess minScale = d.Real("minScale", &T::MinScale, &T::SetMinScale);
  const TRowAccess maxScale = d.Real("maxScale", &T::MaxScale, &T::SetMaxScale);
  const TRowAccess stepQty = d.Integer(
      "stepQty", [](const T& e) { return e.Bar->StepCount; },
      [](T& e, int32_t v) { e.SetBarField(&TBargraph::StepCount, static_cast<int>(v)); });
  const TRowAccess stepGap = d.Integer(
      "stepClearance", [](const T& e) { return e.Bar->StepGap; },
      [](T& e, int32_t v) { e.SetBarField(&TBargraph::StepGap, static_cast<int>(v)); });
  const TRowPair margin = d.IntXY(
      "clearance", [](const T& e) { return e.Bar->MarginX; },
      [](T& e, int32_t v) { e.SetBarField(&TBargraph::MarginX, static_cast<int>(v)); },
      [](const T& e) { return e.Bar->MarginY; },
      [](T& e, int32_t v) { e.SetBarField(&TBargraph::MarginY, static_cast<int>(v)); });
  const TRowAccess glowA = d.Bool(
      "effectA", [](const T& e) { return e.Bar->GlowLight; },
      [](T& e, bool v) { e.SetBarField(&TBargraph::GlowLight, v); });
  const TRowAccess glowB = d.Bool(
      "effectB", [](const T& e) { return e.Bar->GlowDark; },
      [](T& e, bool v) { e.SetBarField(&TBargraph::GlowDark, v); });
  const TRowAccess back = d.BckGndColor();
  const TRowAccess barBack = d.Color(
      "scaleBckGndColor", [](const T& e) { return e.Bar->BackColor; },
      [](T& e, int32_t v) { e.SetBarField(&TBargraph::BackColor, v); });
  const TRowAccess light = d.Color(
      "lightColor", [](const T& e) { return e.Bar->LightColor; },
      [](T& e, int32_t v) { e.SetBarField(&TBargraph::LightColor, v); });
  const TRowAccess dark = d.Color(
      "darkColor", [](const T& e) { return e.Bar->DarkColor; },
      [](T& e, int32_t v) { e.SetBarField(&TBargraph::DarkColor, v); });
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess showAnim = d.ShowAnim();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  auto modeOf = [](const TListingTarget& e) { return static_cast<const T&>(e).Bar->Mode.load(); };
  d.Row(TRowKind::TitelActive, tr("Balkenanzeige"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showName}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen")).Visible =
      [modeOf](const TListingTarget& e) { return modeOf(e) != TGaugeMode::Out; };
  d.Row(TRowKind::Ausgang, tr("Ausgang"), {outSource}).Visible = [modeOf](const TListingTarget& e) {
    return modeOf(e) != TGaugeMode::In;
  };
  d.Row(TRowKind::ZeichenUAuswahl, tr("Einheit"), {unit, showUnit}, tr("zeigen"));
  d.Line();
  TListingRow& modeRow = d.Row(TRowKind::Auswahlbox, tr("Modus"), {mode});
  modeRow.Items = {tr("Eingang").toStdString(), tr("Ausgang").toStdString(),
                   tr("Ein- und Ausgang").toStdString()};
  modeRow.RefreshPage = true;
  TListingRow& orient = d.Row(TRowKind::Auswahlbox, tr("Ausrichtung"), {orientation});
  orient.Items = {tr("Horizontal").toStdString(), tr("Vertikal").toStdString()};
  orient.RefreshPage = true;
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Skalenbeschriftung"), {showMarks}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::RealPaar, tr("Skalenbereich"), {minScale, maxScale}, tr("Min"), tr("Max"));
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Anzahl Stufen"), {stepQty});
  d.Row(TRowKind::IntFeld, tr("Stufenabstand"), {stepGap});
  d.Row(TRowKind::IntPaar, tr("Randabstand"), {margin.X, margin.Y}, tr("X="), tr("Y="));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Leuchteffekt"), {glowA}, tr("Leuchtfarbe"));
  d.Row(TRowKind::AuswahlFeld, tr("Leuchteffekt"), {glowB}, tr("Schattenfarbe"));
  d.Line();
  d.Row(TRowKind::Farbe, tr("Leuchtfarbe"), {light});
  d.Row(TRowKind::Farbe, tr("Schattenfarbe"), {dark});
  d.Row(TRowKind::Farbe, tr("Balkenhintergrund"), {barBack});
  d.FrameRows({back, frameColor, frameWidth});
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(140, tr("Die Balkenanzeige kann als Anzeigeinstrument oder zur Ausgabe verwendet "
                        "werden (entsprechend Modus einstellen). Bei Verwendung als Ausgabe wird "
                        "der Wert bei Loslassen der Maustaste gesendet.") +
                         QLatin1Char('\n') +
                         tr("Dieses Instrument verarbeitet und sendet als Zahlenwert (\"F\") "
                            "formatierte Werte. "));
  d.Line();
}

MX_CLASS_UNIT(uMXBargraph, TMXBargraph,
              {.ClassName = "TMXBargraph",
               .PageTitle = "Balkenanzeige",
               .Marker = "MXBarGraph",
               .MenuButton = "Analog/Digital",
               .MenuItem = "MenuItem_MXBarGraph",
               .MenuCaption = "Balkenanzeige",
               .Order = 13,
               .MenuPos = 3})
