/*
 * Lets the user drag a handle along a track and sends the resulting number when the mouse is
 * released. Pointer positions become Fraction, a share from 0 to 1 of the way from the minimum to
 * the maximum end; PlaceHandle draws from it and MouseUp converts it to the scale. RangeStart and
 * RangeEnd bound the handle's centre in pixels and come from the picture sizes, so ComputeRange
 * has to run before PlaceHandle whenever a picture, the frame or an offset changes. In vertical
 * use the minimum lies at RangeEnd, the bottom.
 */
#include "uMXBmpSlider.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "uMXClass.h"
#include "uValueText.h"

// Stacked in file-key order: track, handle, marked track, marked handle; the marked track is
// raised below the handle.
TMXBmpSlider::TMXBmpSlider(TSheet* sheet)
    : TMXBmpElement(sheet, {"MXBmpSliderBar", "MXBmpSliderHandle", "MXBmpSliderMarked",
                            "MXBmpSliderHandleMarked"}) {
  SetClass(MXClassOf<TMXBmpSlider>());
  Denom = tr("Schieberegler").toStdString();
  BarImage = Image(pcBar);
  HandleImage = Image(pcHandle);
  BarOverImage = Image(pcBarOver);
  HandleOverImage = Image(pcHandleOver);
  BarOverImage->stackUnder(HandleImage);
  for (int k = pcBar; k <= pcHandleOver; ++k) LoadPicture(k);
  // The caption lies at (FrameWidth, FrameWidth); the rules work in the instrument's pixels.
  auto at = [this](QMouseEvent* e) { return e->position().toPoint() + CaptionLabel->pos(); };
  // The callbacks outlive the constructor, so they hold the local helper by copy.
  CaptionLabel->OnDown = [this, at](QMouseEvent* e) {
    const QPoint p = at(e);
    MouseDown(e->button(), p.x(), p.y());
  };
  CaptionLabel->OnMove = [this, at](QMouseEvent* e) {
    const QPoint p = at(e);
    MouseMove(p.x(), p.y());
  };
  CaptionLabel->OnUp = [this, at](QMouseEvent* e) {
    const QPoint p = at(e);
    MouseUp(p.x(), p.y());
  };
  UpdateCaption();
  PanelResize();
  ShowState();
  CreateEditComp();
}

// Centres the handle across the track, then places it along the track. The cross position must be
// set first because PlaceHandle keeps that coordinate as it finds it. For a horizontal track 40
// high, a handle 20 high, a frame of 2 and no offset, top is 20 + 2 - 10 = 12.
void TMXBmpSlider::PanelResize() {
  const QSize bar = BarImage->PictureSize();
  const QSize handle = HandleImage->PictureSize();
  FitToPicture(bar, {BarImage, BarOverImage});
  ComputeRange();
  const int fw = FrameWidth;
  if (Vertical) {
    const int left = bar.width() / 2 + fw + AxialOffset - handle.width() / 2;
    HandleImage->move(left, HandleImage->y());
  } else {
    const int top = bar.height() / 2 + fw + AxialOffset - handle.height() / 2;
    HandleImage->move(HandleImage->x(), top);
  }
  PlaceHandle();
}

// Keeps the whole handle on the track when the offsets are 0: a track of 200, a handle of 20 and a
// frame of 2 give 12..192 for the centre. A positive offset moves its end towards the maximum, so
// a lower offset of 10 gives 22..192 horizontally and 12..182 vertically, while a positive upper
// offset lengthens the range.
void TMXBmpSlider::ComputeRange() {
  const QSize bar = BarImage->PictureSize();
  const QSize handle = HandleImage->PictureSize();
  const int fw = FrameWidth;
  if (Vertical) {
    const int a = handle.height() / 2 + fw;
    RangeEnd = bar.height() + a - handle.height() - EndOffsetLow;
    RangeStart = a - EndOffsetHigh;
  } else {
    const int a = handle.width() / 2 + fw;
    RangeEnd = bar.width() + a - handle.width() + EndOffsetHigh;
    RangeStart = a + EndOffsetLow;
  }
  // A handle as long as the track leaves no range; one pixel keeps FromPointer from dividing by
  // zero.
  if (RangeStart == RangeEnd) ++RangeEnd;
}

// Moves the handle along the track only. With the range 12..192 and Fraction 0.25, along is 45, so
// the centre lies at 57 horizontally but at 147 vertically, where y grows downwards.
void TMXBmpSlider::PlaceHandle() {
  const QSize handle = HandleImage->PictureSize();
  const int along = static_cast<int>(std::nearbyint((RangeEnd - RangeStart) * Fraction));
  QPoint p = HandleImage->pos();
  if (Vertical)
    p.setY(RangeEnd - along - handle.height() / 2);
  else
    p.setX(RangeStart + along - handle.width() / 2);
  HandleImage->setGeometry(QRect(p, handle));
  // The marked handle shares the top left corner but keeps its own picture size.
  HandleOverImage->setGeometry(QRect(p, HandleOverImage->PictureSize()));
}

// Sets Fraction from a pointer position. Leaving the instrument sideways, across the track, takes
// the drag back; running past an end of the track only clamps to that end.
void TMXBmpSlider::FromPointer(int x, int y) {
  const double span = RangeEnd - RangeStart;
  double c = 0;
  bool outside = false;
  if (Vertical) {
    c = (RangeEnd - y) / span;
    outside = x < 0 || x > width();
  } else {
    c = (x - RangeStart) / span;
    outside = y < 0 || y > height();
  }
  if (outside) {
    // Back to the value sent last; an empty scale has no position but the minimum end.
    const double range = MaxScale - MinScale;
    const double f = range != 0 ? (GetValue() - MinScale) / range : 0;
    // std::clamp would let NaN through, so a result that is not finite becomes the minimum end.
    Fraction = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0;
    return;
  }
  c = std::clamp(c, 0.0, 1.0);
  const int steps = std::max(SlideSteps, 1);  // fewer than one step would divide by zero
  // Rounds down to a whole step: with 10 steps, c = 0.57 gives 5 / 10 = 0.5. The maximum is
  // therefore reached only when c is exactly 1, at or past the end of the range.
  Fraction = std::trunc(steps * c) / steps;
}

void TMXBmpSlider::MouseDown(Qt::MouseButton b, int x, int y) {
  // Any other button makes this false, even in the middle of a drag, and the release then sends
  // nothing.
  Dragging = b == Qt::LeftButton;
  if (!Dragging) return;
  FromPointer(x, y);
  PlaceHandle();
}

// Moves the handle as a preview; the value stays unchanged until the release.
void TMXBmpSlider::MouseMove(int x, int y) {
  if (!Dragging) return;
  FromPointer(x, y);
  PlaceHandle();
}

void TMXBmpSlider::MouseUp(int x, int y) {
  if (!Dragging) return;
  Dragging = false;
  FromPointer(x, y);
  PlaceHandle();
  // With a scale of 0..50 and Fraction 0.5 this is 25. After a release outside, Fraction stands
  // for the earlier value, limited to the scale, and that is sent again. The number is stored
  // unrounded; Decimals affects only the text.
  const double v = MinScale + (MaxScale - MinScale) * Fraction;
  SetValueRaw(v);
  SendValueText("F" +
                FormatDecimals(NumberToSendText(v), Decimals, FixedDecimal, SendDecimalMark()));
}

// The marked pictures are laid over the plain ones, which stay visible. The caption goes back on
// top because it receives the mouse.
void TMXBmpSlider::ShowState() {
  BarOverImage->setVisible(PointerOver && UseBarOver);
  HandleOverImage->setVisible(PointerOver && UseHandleOver);
  CaptionLabel->raise();
}

void TMXBmpSlider::PictureLoaded(int k) {
  // The track file decides for both marked pictures: once the user has chosen a track, a marked
  // picture appears only if it has a file too.
  UseBarOver = FileNames[pcBar].empty() || !FileNames[pcBarOver].empty();
  UseHandleOver = FileNames[pcBar].empty() || !FileNames[pcHandleOver].empty();
  // While constructing, the handle is not made yet; the constructor lays out afterwards.
  if (HandleOverImage == nullptr) return;
  if (k == pcBar || k == pcHandle) PanelResize();  // the range and the handle follow
  // The marked handle affects neither range nor centring, so only its own geometry needs renewing.
  if (k == pcHandleOver) PlaceHandle();
}

// Takes the index of the "orientation" key: 0 horizontal, anything else vertical. Fraction is
// kept, so the handle stays at the same share of the new range.
void TMXBmpSlider::SetVertical(int32_t v) {
  Vertical = v != 0;
  UpdateCaption();
  PanelResize();
  RefreshEditComp();
}

// End offsets act along the track only, so the cross position needs no new layout.
void TMXBmpSlider::SetEndOffsetLow(int32_t v) {
  EndOffsetLow = v;
  ComputeRange();
  PlaceHandle();
  RefreshEditComp();
}

void TMXBmpSlider::SetEndOffsetHigh(int32_t v) {
  EndOffsetHigh = v;
  ComputeRange();
  PlaceHandle();
  RefreshEditComp();
}

void TMXBmpSlider::SetAxialOffset(int32_t v) {
  AxialOffset = v;
  // The cross position is worked out only in PanelResize.
  PanelResize();
  RefreshEditComp();
}

// Fraction and the stored value stay as they are; the new limit counts from the next release, or
// when the pointer leaves the track sideways.
void TMXBmpSlider::SetMinScale(double v) {
  MinScale = v;
  PlaceHandle();
  RefreshEditComp();
}

void TMXBmpSlider::SetMaxScale(double v) {
  MaxScale = v;
  PlaceHandle();
  RefreshEditComp();
}

void TMXBmpSlider::SetSlideSteps(int32_t v) {
  // Stored as given, since FromPointer raises anything below 1 to one step. The handle snaps to
  // the new steps at the next pointer event.
  SlideSteps = v;
  PlaceHandle();
  RefreshEditComp();
}

void TMXBmpSlider::SetDecimals(int32_t v) {
  Decimals = std::clamp(v, 0, 20);
}

void TMXBmpSlider::Describe(TMXDescriber<TMXBmpSlider>& d) {
  using T = TMXBmpSlider;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TRowAccess orientation = d.Enum(
      "orientation", {"horz", "vert"}, [](const T& e) { return e.Vertical ? 1 : 0; },
      &T::SetVertical);
  // The four keys follow the picture order of the constructor, and so do the labels in
  // BmpFileRows.
  const TRowAccess file =
      BmpFileKeys<T, 4>(d, {"fileImage1", "fileImage2", "fileImage3", "fileImage4"});
  const TRowAccess endLow = d.Integer("endOffset1", &T::EndOffsetLow, &T::SetEndOffsetLow);
  const TRowAccess endHigh = d.Integer("endOffset2", &T::EndOffsetHigh, &T::SetEndOffsetHigh);
  const TRowAccess axial = d.Integer("axialOffset", &T::AxialOffset, &T::SetAxialOffset);
  const TRowAccess steps = d.Integer("slideSteps", &T::SlideSteps, &T::SetSlideSteps);
  const TRowAccess minScale = d.Real("minScale", &T::MinScale, &T::SetMinScale);
  const TRowAccess maxScale = d.Real("maxScale", &T::MaxScale, &T::SetMaxScale);
  const TRowAccess decimals = d.Integer("decimal", &T::Decimals, &T::SetDecimals);
  const TRowAccess fixed =
      d.Bool("fixedDecimal", &T::FixedDecimal, [](T& e, bool v) { e.FixedDecimal = v; });
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess showAnim = d.ShowAnim();

  d.Row(TRowKind::TitelActive, tr("Bitmap-Schieberegler"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showSource}, tr("zeigen"));
  d.Line();
  BmpBoundsRows(d, position);
  d.Line();
  TListingRow& orient = d.Row(TRowKind::Auswahlbox, tr("Ausrichtung"), {orientation});
  // Same order as the names of the "orientation" key, because both are chosen by index.
  orient.Items = {tr("Horizontal").toStdString(), tr("Vertikal").toStdString()};
  orient.RefreshPage = true;
  d.Line();
  BmpFileRows<4>(
      d, file,
      {tr("Hintergrund"), tr("Schieber"), tr("Hintergr. markiert"), tr("Schieber markiert")});
  d.Line();
  d.Row(TRowKind::IntPaar, tr("Versatz Anschlag"), {endLow, endHigh}, tr("unterer"), tr("oberer"));
  d.Row(TRowKind::IntFeld, tr("Achsenversatz"), {axial});
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Schritte Schieber"), {steps});
  d.Row(TRowKind::RealPaar, tr("Skalenbereich"), {minScale, maxScale}, tr("Min"), tr("Max"));
  d.Row(TRowKind::IntFeld, tr("Nachkommastellen"), {decimals});
  d.Row(TRowKind::AuswahlFeld, tr("Feste Kommastellen"), {fixed}, QString());
  SenderTailRows(d, showAnim, font, frameColor, frameWidth);
  d.Description(120, BmpIntro() + QLatin1Char('\n') +
                         tr("Schieberegler sendet beim Loslassen der Maus die aktuelle Stellung "
                            "als Zahlenwert (\"F\")."));
  d.Line();
}

MX_CLASS_UNIT(uMXBmpSlider, TMXBmpSlider,
              {.ClassName = "TMXBmpSlider",
               .PageTitle = "Bitmap-Schieberegler",
               .Marker = "MXBmpSlider",
               .MenuButton = "Bitmap-Instr.",
               .MenuItem = "MenuItem_MXBmpSlider",
               .MenuCaption = "Schieberegler",
               .Order = 21,
               .MenuPos = 2})
