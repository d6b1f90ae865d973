#include "uListingDesc.h"

#include <QCoreApplication>

std::function<void(const TListingTarget*)>& ListingRefreshHook() {
  static std::function<void(const TListingTarget*)> hook;
  return hook;
}

void RefreshShownListing(const TListingTarget* target) {
  if (ListingRefreshHook()) ListingRefreshHook()(target);
}

namespace mxrows {

namespace {

std::string tr(const char* german) {
  return QCoreApplication::translate("TMXElement", german).toStdString();
}

TListingRow& add(TListingDesc& page, TRowKind kind, std::string caption,
                 std::vector<TRowAccess> values, std::string caption2 = {},
                 std::string caption3 = {}) {
  TListingRow r;
  r.Kind = kind;
  r.Caption = std::move(caption);
  r.Caption2 = std::move(caption2);
  r.Caption3 = std::move(caption3);
  r.Values = std::move(values);
  page.Rows.push_back(std::move(r));
  return page.Rows.back();
}

}  // namespace

void AddBoundsRows(TListingDesc& page, const TRowPair& position, const TRowPair& size) {
  add(page, TRowKind::IntPaar, tr(QT_TRANSLATE_NOOP("TMXElement", "Position")),
      {position.X, position.Y}, tr(QT_TRANSLATE_NOOP("TMXElement", "X =")),
      tr(QT_TRANSLATE_NOOP("TMXElement", "Y =")));
  add(page, TRowKind::IntPaar, tr(QT_TRANSLATE_NOOP("TMXElement", "Abmaße")), {size.X, size.Y},
      tr(QT_TRANSLATE_NOOP("TMXElement", "Breite")), tr(QT_TRANSLATE_NOOP("TMXElement", "Höhe")));
}

void AddFrameRows(TListingDesc& page, const TRowAccess& back, const TRowAccess& frame,
                  const TRowAccess& width) {
  add(page, TRowKind::Farbe, tr(QT_TRANSLATE_NOOP("TMXElement", "Hintergrundfarbe")), {back});
  add(page, TRowKind::Farbe, tr(QT_TRANSLATE_NOOP("TMXElement", "Rahmenfarbe")), {frame});
  add(page, TRowKind::IntFeld, tr(QT_TRANSLATE_NOOP("TMXElement", "Rahmenbreite")), {width});
}

}  // namespace mxrows
