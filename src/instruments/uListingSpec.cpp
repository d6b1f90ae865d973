/*
 * Supplies ready-made accessors for properties common to TMXElement classes, and adds the standard
 * position, size and frame rows from them. Each accessor joins a getter and a setter, and the row
 * functions put these into the rows that a builder creates on the given spec.
 */
#include "uListingSpec.h"

#include <QCoreApplication>

#include "uMXControls.h"

std::string TrText(const char* german) {
  // Qt returns the source text itself when no translation is loaded, so captions then appear in
  // German.
  return QCoreApplication::translate("Telorin", german).toStdString();
}

std::function<void(const TListingTarget*)>& ListingRefreshHook() {
  static std::function<void(const TListingTarget*)> hook;
  return hook;
}

void RefreshShownListing(const TListingTarget* target) {
  if (ListingRefreshHook()) ListingRefreshHook()(target);
}

namespace mxrows {

using B = TListingBuilder<TMXElement>;

TRowAccess Disabled() { return B::Access<bool>(&TMXElement::Disabled, &TMXElement::SetDisabled); }

TRowAccess Denom() {
  // The lambda fixes the parameter as a const std::string&, whatever type SetDenom() itself takes.
  return B::Access<std::string>(&TMXElement::Denom,
                                [](TMXElement& e, const std::string& v) { e.SetDenom(v); });
}

TRowAccess Source() {
  return B::Access<std::string>(&TMXElement::Source,
                                [](TMXElement& e, const std::string& v) { e.SetSource(v); });
}

TRowAccess PosX() {
  // Reads the element's current position through x(), but writes through SetPosX(), so an edit
  // takes the element's own path.
  return B::Access<int32_t>([](const TMXElement& e) { return e.x(); }, &TMXElement::SetPosX);
}

TRowAccess PosY() {
  return B::Access<int32_t>([](const TMXElement& e) { return e.y(); }, &TMXElement::SetPosY);
}

TRowAccess SizeW() {
  return B::Access<int32_t>([](const TMXElement& e) { return e.width(); }, &TMXElement::SetSizeW);
}

TRowAccess SizeH() {
  return B::Access<int32_t>([](const TMXElement& e) { return e.height(); },
                            &TMXElement::SetSizeH);
}

TRowAccess BckGndColor() {
  return B::Access<int32_t>(&TMXElement::GetBckGndColor, &TMXElement::SetBckGndColor);
}

TRowAccess FrameColor() {
  return B::Access<int32_t>(&TMXElement::GetFrameColor, &TMXElement::SetFrameColor);
}

TRowAccess FrameWidth() {
  return B::Access<int32_t>(&TMXElement::FrameWidth, &TMXElement::SetFrameWidth);
}

// Typed on TMXAnimElement, so it belongs only on pages of classes derived from it. It writes the
// field directly, with no setter to react to the change.
TRowAccess ShowAnim() {
  return TListingBuilder<TMXAnimElement>::Access<bool>(
      &TMXAnimElement::ShowAnim, [](TMXAnimElement& e, bool v) { e.ShowAnim = v; });
}

void AddBoundsRows(TListingSpec& spec) {
  B b(spec);
  // The order of the values must follow the captions: X before Y here, and width before height in
  // the next row.
  b.Row(TRowKind::IntPaar, TrText("Position"), TrText("X ="), TrText("Y =")).Values = {PosX(),
                                                                                       PosY()};
  b.Row(TRowKind::IntPaar, TrText("Abmaße"), TrText("Breite"), TrText("Höhe")).Values = {SizeW(),
                                                                                         SizeH()};
}

void AddFrameRows(TListingSpec& spec) {
  B b(spec);
  // Colours and the frame width both travel as int32_t, so only the row kind tells a colour from a
  // plain number.
  b.Row(TRowKind::Farbe, TrText("Hintergrundfarbe")).Values = {BckGndColor()};
  b.Row(TRowKind::Farbe, TrText("Rahmenfarbe")).Values = {FrameColor()};
  b.Row(TRowKind::IntFeld, TrText("Rahmenbreite")).Values = {FrameWidth()};
}

}  // namespace mxrows
