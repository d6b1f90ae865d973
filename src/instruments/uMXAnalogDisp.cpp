#include "uMXAnalogDisp.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "uMXClass.h"
#include "uValueText.h"

// ---------------------------------------------------------------------------------------
// The drawn scale

TAnalogDisp::TAnalogDisp(TMXAnalogDisp* host, QWidget* parent) : QWidget(parent), m_host(host) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {
double fractionIn(double f) {
  if (std::isnan(f)) return 0;
  return std::clamp(f, 0.0, 1.0);
}
}  // namespace

void TAnalogDisp::SetNeedle(double f) {
  f = fractionIn(f);
  if (f == Needle) return;
  Needle = f;
  update();
}

void TAnalogDisp::SetSlider(double f) {
  f = fractionIn(f);
  if (f == Slider) return;
  Slider = f;
  update();
}

double TAnalogDisp::FractionAt(QPoint p) const {
  const int d = HighEnd - LowEnd;
  if (d == 0) return 0;
  return Vertical ? static_cast<double>(HighEnd - p.y()) / d
                  : static_cast<double>(p.x() - LowEnd) / d;
}

bool TAnalogDisp::outsideAcross(QPoint p) const {
  return Vertical ? (p.x() < 0 || p.x() > width()) : (p.y() < 0 || p.y() > height());
}

QImage TAnalogDisp::Render() const {
  const int w = std::max(width(), 1), h = std::max(height(), 1);
  QImage buffer(w, h, QImage::Format_RGB32);
  QPainter p(&buffer);
  p.fillRect(0, 0, w, h, ColorFromValue(BackColor));
  const int along = Vertical ? h : w;   // length of the scale axis
  const int across = Vertical ? w : h;  // its thickness
  // Every mark is a filled rectangle on whole pixels: sharp at any device pixel ratio.
  auto bar = [&](int pos, int width, int from, int to, int32_t c) {
    if (to <= from || width <= 0) return;
    const QColor col = ColorFromValue(c);
    if (Vertical)
      p.fillRect(from, pos, to - from, width, col);
    else
      p.fillRect(pos, from, width, to - from, col);
  };
  const TScaleTicks t = ScaleTicks(along, Divisions, SubDivisions);
  const int d = t.High - t.Low;
  // Pen widths from a file may be anything: a tick is never wider than the scale.
  auto penWidth = [along](double t) {
    if (std::isnan(t)) t = 1;
    return static_cast<int>(RoundHalfEven(std::clamp(t, 1.0, static_cast<double>(along) + 1)));
  };
  const int mainW = penWidth(Thickness);
  const int subW = penWidth(SubThickness);
  for (int x : t.Sub) bar(x - subW / 2, subW, 6, across - 6, ScaleColor);
  for (int x : t.Main) bar(x - mainW / 2, mainW, 4, across - 4, ScaleColor);
  // Vertical scales grow upwards.
  auto at = [&](double f) {
    const int off = static_cast<int>(RoundHalfEven(d * f));
    return Vertical ? t.High - off : t.Low + off;
  };
  if (Mode != TGaugeMode::Out) {
    const int pos = at(Needle);
    const int n = (mainW + 2) / 2;
    bar(pos - n, n, 0, across, NeedleColor);
    bar(pos + 1, n, 0, across, NeedleColor);
    bar(pos, 1, 0, 4, NeedleColor);
    bar(pos, 1, across - 4, across, NeedleColor);
    // The centre lets through what lies below it: a tick, or the scale's background.
    p.end();
    const QPoint middle = Vertical ? QPoint(across / 2, pos) : QPoint(pos, across / 2);
    const int32_t below =
        buffer.rect().contains(middle) ? ColorToValue(buffer.pixelColor(middle)) : BackColor;
    p.begin(&buffer);
    bar(pos, 1, 4, across - 3, MixColor(NeedleColor, below, 0.4));
  }
  if (Mode != TGaugeMode::In) {
    const int s = at(Slider);
    static constexpr int32_t shades[9] = {0xC3C3C3, 0xB4B4B4, 0xA4A4A4, 0xA4A4A4, 0xA4A4A4,
                                          0xA4A4A4, 0xA4A4A4, 0x8C8C8C, 0x818181};
    for (int i = 0; i < 9; ++i) bar(s - 4 + i, 1, 1, across - 1, shades[i]);
    bar(s, 1, 4, across - 4, 0x606060);
    bar(s, 1, 3, 4, 0x8C8C8C);
    bar(s, 1, across - 4, across - 3, 0x8C8C8C);
  }
  p.end();
  return buffer;
}

void TAnalogDisp::Paint(QPainter& p) const {
  p.drawImage(0, 0, Render());
}

void TAnalogDisp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p);
}

void TAnalogDisp::mousePressEvent(QMouseEvent* e) {
  if (Mode == TGaugeMode::In) return;
  if (e->button() != Qt::LeftButton) {
    Dragging = false;
    return;
  }
  Dragging = true;
  SetSlider(QuantiseFraction(FractionAt(e->position().toPoint()), SliderSteps));
  m_host->SetOutNumber();
}

void TAnalogDisp::mouseMoveEvent(QMouseEvent* e) {
  if (Mode == TGaugeMode::In || !Dragging) return;
  const QPoint p = e->position().toPoint();
  if (outsideAcross(p))
    SetSlider(m_host->FractionOf(m_host->OutElement->GetValue()));
  else
    SetSlider(QuantiseFraction(FractionAt(p), SliderSteps));
  m_host->SetOutNumber();
}

void TAnalogDisp::mouseReleaseEvent(QMouseEvent* e) {
  if (Mode == TGaugeMode::In || !Dragging) return;
  Dragging = false;
  const QPoint p = e->position().toPoint();
  if (outsideAcross(p)) {
    SetSlider(m_host->FractionOf(m_host->OutElement->GetValue()));
  } else {
    SetSlider(QuantiseFraction(FractionAt(p), SliderSteps));
    m_host->SendSlider();
  }
  m_host->SetOutNumber();
}

// ---------------------------------------------------------------------------------------
// Scale labels

TScaleLabelBand::TScaleLabelBand(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  TextColor = palette().color(QPalette::WindowText);
}

void TScaleLabelBand::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(TextColor);
  const QFontMetrics fm(font());
  for (const TScaleLabel& l : Labels) {
    if (!l.Visible) continue;
    const QString s = QString::fromStdString(l.Text);
    const int tw = fm.horizontalAdvance(s);
    if (Vertical)
      p.drawText(QRect(0, l.Pos - fm.height() / 2, width(), fm.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, s);
    else
      p.drawText(QRect(l.Pos - tw / 2, 0, tw, height()), Qt::AlignCenter, s);
  }
}

// ---------------------------------------------------------------------------------------
// Instrument

namespace {
QLabel* plainLabel(QWidget* parent, Qt::Alignment align, const QString& text) {
  QLabel* l = NewPlainLabel(parent, align | Qt::AlignVCenter);
  l->setText(text);
  l->hide();
  return l;
}
}  // namespace

TMXAnalogDisp::TMXAnalogDisp(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikExpression;
  resize(200, 40);
  FrameShape->setGeometry(rect());
  FrameShape->BrushColor = 0x00F0F0F0;
  InRefreshList = true;
  SetClass(MXClassOf<TMXAnalogDisp>());
  InCaption = plainLabel(this, Qt::AlignLeft, QString());
  OutCaption = plainLabel(this, Qt::AlignLeft, QString());
  InNumeric = plainLabel(this, Qt::AlignRight, QStringLiteral("0"));
  OutNumeric = plainLabel(this, Qt::AlignRight, QStringLiteral("0"));
  ScaleLabels = new TScaleLabelBand(this);
  Scale = new TAnalogDisp(this, this);
  OutElement = new TMXElement(OwnerSheet(), this);
  OutElement->InputKind = ikOutput;
  OutElement->Attached = true;
  OutElement->hide();
  CaptionsAndLabels();
  PanelResize();
  CreateEditComp();
  ValueIsNumber = true;
  UpdateDisplay();
}

std::string TMXAnalogDisp::numberText(double v) const {
  std::string t = FormatDecimals(FloatToText(v), Decimals, FixedDecimal);
  if (ShowUnit && !UnitText.empty()) t += UnitText;
  return t;
}

void TMXAnalogDisp::UpdateDisplay() {
  TMXAnimElement::UpdateDisplay();
  if (!ValueIsNumber.load(std::memory_order_relaxed)) return;
  const double v = GetValue();
  Scale->SetNeedle(FractionOf(v));
  if (ShowNumeric && Scale->Mode != TGaugeMode::Out)
    InNumeric->setText(QString::fromStdString(numberText(v)));
}

void TMXAnalogDisp::ResetValue() {
  SetValueRaw(0);
  UpdateDisplay();
}

void TMXAnalogDisp::SetOutNumber() {
  if (ShowNumeric && Scale->Mode != TGaugeMode::In)
    OutNumeric->setText(QString::fromStdString(numberText(ValueOf(Scale->Slider))));
}

void TMXAnalogDisp::SendSlider() {
  const double v = ValueOf(Scale->Slider);
  OutElement->SetValueRaw(v);
  SendValueText("F" + NumberToSendText(v), OutElement);
}

void TMXAnalogDisp::CaptionsAndLabels() {
  const TGaugeMode mode = Scale->Mode;
  if (ShowNumeric && mode != TGaugeMode::Out)
    InNumeric->setText(QString::fromStdString(numberText(GetValue())));
  if (ShowNumeric && mode != TGaugeMode::In)
    OutNumeric->setText(QString::fromStdString(numberText(OutElement->GetValue())));
  const bool unitInCaption = ShowUnit && !UnitText.empty() && !ShowNumeric;
  if (mode != TGaugeMode::Out) {
    std::string t;
    if (ShowName) t += Denom;
    if (unitInCaption) t += " in " + UnitText;
    if (ShowSource) t += "=" + Source;
    if (ShowNumeric && (ShowName || ShowSource)) t += "=";
    InCaption->setText(QString::fromStdString(t));
  }
  if (mode != TGaugeMode::In) {
    std::string t;
    if (ShowOutName) t += OutElement->Denom;
    if (unitInCaption) t += " in " + UnitText;
    if (ShowOutSource) t += "->" + OutElement->Source;
    if (ShowNumeric && (ShowOutName || ShowOutSource)) t += "=";
    OutCaption->setText(QString::fromStdString(t));
  }
  const int th = QFontMetrics(InCaption->font()).height();
  auto show = [th](QLabel* l, bool on) {
    l->setVisible(on);
    l->resize(l->width(), on ? th : 0);
  };
  const bool inAny = ShowName || ShowUnit || ShowSource || ShowNumeric;
  switch (mode) {
    case TGaugeMode::In:
      show(InCaption, inAny);
      show(OutCaption, false);
      show(InNumeric, ShowNumeric);
      show(OutNumeric, false);
      break;
    case TGaugeMode::Out:
      show(InCaption, false);
      show(OutCaption, ShowOutName || ShowUnit || ShowOutSource || ShowNumeric);
      show(InNumeric, false);
      show(OutNumeric, ShowNumeric);
      break;
    case TGaugeMode::InOut:
      show(InCaption, inAny);
      show(OutCaption, ShowOutName || ShowOutSource || ShowNumeric);
      show(InNumeric, ShowNumeric);
      show(OutNumeric, ShowNumeric);
      break;
  }
  CaptionHeight = InCaption->height() + OutCaption->height();
  LabelsHeight = ScaleLabeling ? QFontMetrics(ScaleLabels->font()).height() : 0;
}

void TMXAnalogDisp::placeLabels() {
  const int fw = FrameWidth;
  const int divisions = std::clamp(Scale->Divisions, 1, 1000);
  if (!Scale->Vertical) {
    const int x0 = Scale->LowEnd + fw;
    const int span = Scale->HighEnd + fw - x0;
    ScaleLabels->Labels =
        PlaceScaleLabels(x0, span, divisions, MinScale, MaxScale, Decimals, FixedDecimal, false,
                         [this](const std::string& s) {
                           return TextWidth(ScaleLabels->font(), QString::fromStdString(s));
                         });
  } else {
    const int y0 = Scale->y() + Scale->HighEnd;
    const int span = y0 - (Scale->y() + Scale->LowEnd);
    const int h = QFontMetrics(ScaleLabels->font()).height();
    ScaleLabels->Labels =
        PlaceScaleLabels(y0, -span, divisions, MinScale, MaxScale, Decimals, FixedDecimal, true,
                         [h](const std::string&) { return h; });
  }
  ScaleLabels->Vertical = Scale->Vertical;
}

void TMXAnalogDisp::PanelResize() {
  if (!Scale) return;
  const int fw = FrameWidth, w = width(), h = height();
  const int maxCaption = std::max(w - 2 * fw - 5, 0);
  auto line = [&](QLabel* cap, QLabel* num, int top) {
    const int cw = std::min(TextWidth(cap->font(), cap->text()), maxCaption);
    cap->setGeometry(fw + 5, top, cw, cap->height());
    const int left = fw + 5 + cw;
    num->setGeometry(left, top, std::max(w - left - fw - 5, 0), num->height());
  };
  line(InCaption, InNumeric, fw + 3);
  line(OutCaption, OutNumeric, fw + 3 + InCaption->height());
  const int top = CaptionHeight != 0 ? fw + CaptionHeight + 5 : fw;
  if (!Scale->Vertical) {
    const int sw = std::max(w - 2 * fw, 0);
    Scale->LowEnd = sw / 8;
    Scale->HighEnd = sw * 7 / 8;
    Scale->setGeometry(fw, top, sw, std::max(h - top - fw - LabelsHeight, 0));
    placeLabels();
    // Too low for captions, scale and labels: the labels stay inside the frame, over the
    // scale, rather than being cut off at the bottom.
    LabelsTop = std::max(std::min(top + Scale->height(), h - fw - LabelsHeight), 0);
    ScaleLabels->setGeometry(0, LabelsTop, w, LabelsHeight);
    // The band starts at the instrument's left edge: positions are already in its frame.
  } else {
    const int sh = std::max(h - top - fw, 0);
    Scale->LowEnd = sh / 8;
    Scale->HighEnd = sh * 7 / 8;
    Scale->move(fw, top);
    Scale->resize(Scale->width(), sh);
    placeLabels();
    const QFontMetrics fm(ScaleLabels->font());
    LabelsWidth = 0;
    for (size_t i = 0; i < ScaleLabels->Labels.size(); ++i) {
      const TScaleLabel& l = ScaleLabels->Labels[i];
      if (i == 0 || l.Visible)
        LabelsWidth =
            std::max(LabelsWidth, TextWidth(ScaleLabels->font(), QString::fromStdString(l.Text)));
    }
    const int sw = std::max(ScaleLabeling ? w - 2 * fw - LabelsWidth - 5 : w - 2 * fw, 0);
    Scale->resize(sw, sh);
    LabelsLeft = sw + fw + 2;
    ScaleLabels->setGeometry(LabelsLeft, 0, ScaleLabeling ? LabelsWidth + 2 : 0, h);
  }
  ScaleLabels->setVisible(ScaleLabeling);
  ScaleLabels->update();
  Scale->update();
}

void TMXAnalogDisp::UpdateCaption() {
  CaptionsAndLabels();
  PanelResize();
}

void TMXAnalogDisp::ShowCompileState() {
  if (Attached) return;
  PaintCompileState(InOutCompileState(Disabled, Scale->Mode, InputValid, SourceEmpty,
                                      OutElement->InputValid, OutElement->SourceEmpty));
}

void TMXAnalogDisp::keepSizeCheck() {
  if (TFileLoad::Instance().Loading()) return;
  const QSize before = size();
  for (int i = 0; i < 2; ++i) {
    const int dw = KeptScaleWidth - Scale->width();
    const int dh = KeptScaleHeight - Scale->height();
    if (dw == 0 && dh == 0) break;
    resize(width() + dw, height() + dh);
    FrameShape->setGeometry(rect());
    PanelResize();
  }
  RefreshEditComp();
  // The page shows the new size at once, not after the next selection.
  if (size() != before) RefreshShownListing(this);
}

void TMXAnalogDisp::keepSize() {
  KeptScaleWidth = Scale->width();
  KeptScaleHeight = Scale->height();
  CaptionsAndLabels();
  PanelResize();
  keepSizeCheck();
}

void TMXAnalogDisp::SetShowFlag(bool TMXAnalogDisp::*flag, bool v) {
  this->*flag = v;
  keepSize();
  RefreshEditComp();
}

void TMXAnalogDisp::SetScaleLabeling(bool v) {
  ScaleLabeling = v;
  keepSize();
  RefreshEditComp();
}

void TMXAnalogDisp::SetMode(int32_t m) {
  Scale->Mode = static_cast<TGaugeMode>(std::clamp(m, 0, 2));
  keepSize();
  RefreshEditComp();
  RefreshShownListing(this);
}

void TMXAnalogDisp::SetVertical(bool v) {
  if (v == Scale->Vertical) return;
  const int fw = FrameWidth;
  KeptScaleWidth = Scale->height();
  KeptScaleHeight = Scale->width();
  Scale->Vertical = v;
  if (!TFileLoad::Instance().Loading()) {
    if (!v)
      resize(2 * fw + KeptScaleWidth, 2 * fw + CaptionHeight + KeptScaleHeight + LabelsHeight);
    else
      resize(2 * fw + KeptScaleWidth + LabelsWidth, 2 * fw + CaptionHeight + KeptScaleHeight);
    FrameShape->setGeometry(rect());
  }
  CaptionsAndLabels();
  PanelResize();
  keepSizeCheck();
  RefreshShownListing(this);
}

void TMXAnalogDisp::SetUnitText(std::string_view s) {
  UnitText = CutChars(s, 10);
  UpdateCaption();
  RefreshEditComp();
}

void TMXAnalogDisp::SetDecimals(int32_t v) {
  int d = v;
  Clamp(d, 0, 20);
  Decimals = d;
  UpdateCaption();
  RefreshEditComp();
}

void TMXAnalogDisp::SetFixedDecimal(bool v) {
  FixedDecimal = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXAnalogDisp::SetMinScale(double v) {
  MinScale = v;
  PanelResize();
  SetValue(GetValue());  // the needle is placed again at the next refresh
  RefreshEditComp();
}

void TMXAnalogDisp::SetMaxScale(double v) {
  MaxScale = v;
  PanelResize();
  SetValue(GetValue());
  RefreshEditComp();
}

void TMXAnalogDisp::SetDivisions(int32_t v) {
  Scale->Divisions = v;
  PanelResize();
  RefreshEditComp();
}

void TMXAnalogDisp::SetOutDenom(std::string_view s) {
  OutElement->Denom = CutChars(s, 32);
  UpdateCaption();
  RefreshEditComp();
}

void TMXAnalogDisp::SetOutSource(std::string_view s) {
  OutElement->Source = CutChars(s, 255);
  SourceChanged();
  RefreshEditComp();
}

void TMXAnalogDisp::SetFont(const TFontDesc& f) {
  ApplyFont(InCaption, f);
  for (QWidget* w : {static_cast<QWidget*>(OutCaption), static_cast<QWidget*>(InNumeric),
                     static_cast<QWidget*>(OutNumeric), static_cast<QWidget*>(ScaleLabels)})
    ApplyFont(w, f);
  ScaleLabels->TextColor = InCaption->palette().color(QPalette::WindowText);
  UpdateCaption();
  RefreshEditComp();
}

void TMXAnalogDisp::Describe(TMXDescriber<TMXAnalogDisp>& d) {
  using T = TMXAnalogDisp;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess outDenom = d.String(
      "outDenom", [](const T& e) { return e.OutElement->Denom; },
      [](T& e, const std::string& v) { e.SetOutDenom(v); });
  const TRowAccess source = d.Source();
  const TRowAccess outSource = d.String(
      "outSource", [](const T& e) { return e.OutElement->Source; },
      [](T& e, const std::string& v) { e.SetOutSource(v); });
  const TRowAccess unit =
      d.String("unit", &T::UnitText, [](T& e, const std::string& v) { e.SetUnitText(v); });
  auto flag = [&d](const char* key, bool T::*f) {
    return d.Bool(key, f, [f](T& e, bool v) { e.SetShowFlag(f, v); });
  };
  const TRowAccess showName = flag("showName", &T::ShowName);
  const TRowAccess showOutName = flag("showOutName", &T::ShowOutName);
  const TRowAccess showSource = flag("showSource", &T::ShowSource);
  const TRowAccess showOutSource = flag("showOutSource", &T::ShowOutSource);
  const TRowAccess showUnit = flag("showUnit", &T::ShowUnit);
  const TRowAccess mode = d.Enum(
      "mode", {"in", "out", "inOut"},
      [](const T& e) { return static_cast<int32_t>(e.Scale->Mode); }, &T::SetMode);
  const TRowAccess orientation = d.Enum(
      "orientation", {"horz", "vert"}, [](const T& e) { return e.Scale->Vertical ? 1 : 0; },
      [](T& e, int32_t v) { e.SetVertical(v == 1); });
  const TRowAccess showNumeric = flag("showNumeric", &T::ShowNumeric);
  const TRowAccess labeling = d.Bool("scaleLabeling", &T::ScaleLabeling, &T::SetScaleLabeling);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess decimals = d.Integer("decimal", &T::Decimals, &T::SetDecimals);
  const TRowAccess fixed = d.Bool("fixedDecimal", &T::FixedDecimal, &T::SetFixedDecimal);
  const TRowAccess minScale = d.Real("minScale", &T::MinScale, &T::SetMinScale);
  const TRowAccess maxScale = d.Real("maxScale", &T::MaxScale, &T::SetMaxScale);
  const TRowAccess spacing = d.Integer(
      "spacing", [](const T& e) { return e.Scale->Divisions; }, &T::SetDivisions);
  const TRowAccess subspacing = d.Integer(
      "subspacing", [](const T& e) { return e.Scale->SubDivisions; },
      [](T& e, int32_t v) { e.SetScaleField(&TAnalogDisp::SubDivisions, static_cast<int>(v)); });
  const TRowAccess thickness = d.Real(
      "thickness", [](const T& e) { return e.Scale->Thickness; },
      [](T& e, double v) { e.SetScaleField(&TAnalogDisp::Thickness, v); });
  const TRowAccess subThickness = d.Real(
      "subThickness", [](const T& e) { return e.Scale->SubThickness; },
      [](T& e, double v) { e.SetScaleField(&TAnalogDisp::SubThickness, v); });
  const TRowAccess slideSpacing = d.Integer(
      "slideSpacing", [](const T& e) { return e.Scale->SliderSteps; },
      [](T& e, int32_t v) { e.Scale->SliderSteps = v; });
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess back = d.BckGndColor();
  const TRowAccess scaleBack = d.Color(
      "scaleBckGndColor", [](const T& e) { return e.Scale->BackColor; },
      [](T& e, int32_t v) { e.SetScaleField(&TAnalogDisp::BackColor, v); });
  const TRowAccess needle = d.Color(
      "needleColor", [](const T& e) { return e.Scale->NeedleColor; },
      [](T& e, int32_t v) { e.SetScaleField(&TAnalogDisp::NeedleColor, v); });
  const TRowAccess scaleColor = d.Color(
      "scaleColor", [](const T& e) { return e.Scale->ScaleColor; },
      [](T& e, int32_t v) { e.SetScaleField(&TAnalogDisp::ScaleColor, v); });
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess showAnim = d.ShowAnim();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  auto inVisible = [](const TListingTarget& e) {
    return static_cast<const T&>(e).Scale->Mode != TGaugeMode::Out;
  };
  auto outVisible = [](const TListingTarget& e) {
    return static_cast<const T&>(e).Scale->Mode != TGaugeMode::In;
  };
  d.Row(TRowKind::TitelActive, tr("Analoganzeige/-schieber"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showName}, tr("zeigen")).Visible = inVisible;
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name Ausgang"), {outDenom, showOutName}, tr("zeigen"))
      .Visible = outVisible;
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen")).Visible =
      inVisible;
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {outSource, showOutSource}, tr("zeigen"))
      .Visible = outVisible;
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
  d.Row(TRowKind::AuswahlFeld, tr("Numerischen Wert"), {showNumeric}, tr("zeigen"));
  d.Row(TRowKind::AuswahlFeld, tr("Skalenbeschriftung"), {labeling}, tr("zeigen"));
  d.Row(TRowKind::IntFeld, tr("Nachkommastellen"), {decimals});
  d.Row(TRowKind::AuswahlFeld, tr("Feste Kommastellen"), {fixed});
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  d.Row(TRowKind::RealPaar, tr("Skalenbereich"), {minScale, maxScale}, tr("Min"), tr("Max"));
  d.Line();
  d.Row(TRowKind::IntDoppel, tr("Teilung"), {spacing, subspacing}, tr("Feinteilung"));
  d.Row(TRowKind::RealDoppel, tr("Skalenstärke"), {thickness, subThickness}, tr("Fein"));
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Schritte Schieber"), {slideSpacing}).Enabled =
      [outVisible](const TListingTarget& e, int) { return outVisible(e) ? 1 : 0; };
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Zeigerfarbe"), {needle});
  d.Row(TRowKind::Farbe, tr("Skalenfarbe"), {scaleColor});
  d.Row(TRowKind::Farbe, tr("Hintergrundfarbe"), {back});
  d.Row(TRowKind::Farbe, tr("Skalenhintergrund"), {scaleBack});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(200, tr("Zeigt Zahlenwert, der sich aus der in Eingang definierten "
                        "Berechnungsvorschrift bestimmt, auf einer Analogskala an (Modus "
                        "Eingang). Alternativ kann das Instrument als Schieberegler konfiguriert "
                        "werden (Modus Augang) oder beides gemischt (Modus Ein- und Ausgang). "
                        "Eingangswerte müssen als Zahlenwert (\"F\") formatiert sein. ") +
                         QLatin1Char('\n') +
                         tr("Bsp: Eingang \"#5\" führt mit Befehl \"#5F12;\" zur Darstellung des "
                            "Wertes \"12\" auf der Skala."));
  d.Line();
}

MX_CLASS_UNIT(uMXAnalogDisp, TMXAnalogDisp,
              {.ClassName = "TMXAnalogDisp",
               .PageTitle = "Analoganzeige/-schieber",
               .Marker = "MXANALOGDISP",
               .MenuButton = "Analog/Digital",
               .MenuItem = "MenuItem_MXAnalog",
               .MenuCaption = "Analoganzeige/-schieber",
               .Order = 0,
               .MenuPos = 2})
