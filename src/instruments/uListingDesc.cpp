/*
 * Builds property pages as lists of rows and passes refresh requests on to an installed hook.
 * Every method that adds rows ends in TDescriber::Row(), which either appends to the page or,
 * without one, hands out a scratch row. Callers can therefore fill in the returned row without
 * asking which pass is running.
 */
#include "uListingDesc.h"

#include <QCoreApplication>

// Callers install a handler by assigning to the returned reference. The static is created on first
// use, so start-up order does not matter.
std::function<void(const TListingTarget*)>& ListingRefreshHook() {
  static std::function<void(const TListingTarget*)> hook;
  return hook;
}

void RefreshShownListing(const TListingTarget* target) {
  // Calling an empty std::function would throw, so without a hook the request is dropped.
  if (ListingRefreshHook()) ListingRefreshHook()(target);
}

namespace {

QString tr(const char* german) {
  return QCoreApplication::translate("TMXElement", german);
}

}  // namespace

// The returned reference holds only until the next row is added, because push_back may move the
// rows and the scratch row is reused.
TListingRow& TDescriber::Row(TRowKind kind, const QString& caption, std::vector<TRowAccess> values,
                             const QString& caption2, const QString& caption3) {
  if (!m_page) {
    // Reset each time, so fields set on an earlier row do not carry over.
    m_scratch = TListingRow();
    return m_scratch;
  }
  TListingRow r;
  r.Kind = kind;
  r.Caption = caption.toStdString();
  r.Caption2 = caption2.toStdString();
  r.Caption3 = caption3.toStdString();
  r.Values = std::move(values);
  m_page->Rows.push_back(std::move(r));
  return m_page->Rows.back();
}

TListingRow& TDescriber::Line() {
  return Row(TRowKind::Linie);
}

TListingRow& TDescriber::Description(int height, const QString& text) {
  TListingRow& r = Row(TRowKind::Beschreibung, text);
  r.Height = height;
  return r;
}

void TDescriber::IndexedRows(TRowKind kind, const TIndexedRows& rows) {
  // Both ends are included; a Last below First adds nothing.
  for (int n = rows.First; n <= rows.Last; ++n) {
    TListingRow& r = Row(kind, rows.Caption(n), rows.Values);
    r.Indexed = true;
    r.Index = n;
    r.Sub = rows.Sub;
    // Captures copies of n and the predicate, since the page can outlive the rows argument.
    if (rows.Shown)
      r.Visible = [n, shown = rows.Shown](const TListingTarget& e) { return shown(e, n); };
    r.RefreshPage = rows.RefreshPage && rows.RefreshPage(n);
  }
}

TListingRow& TDescriber::BoundsRows(const TRowPair& position, const TRowPair& size,
                                    TXYCaptions xy) {
  const bool upper = xy == TXYCaptions::Upper;
  Row(TRowKind::IntPaar, tr(QT_TRANSLATE_NOOP("TMXElement", "Position")), {position.X, position.Y},
      upper ? tr(QT_TRANSLATE_NOOP("TMXElement", "X ="))
            : tr(QT_TRANSLATE_NOOP("TMXElement", "x =")),
      upper ? tr(QT_TRANSLATE_NOOP("TMXElement", "Y ="))
            : tr(QT_TRANSLATE_NOOP("TMXElement", "y =")));
  // Added last, so the reference handed back is still valid for the caller to adjust.
  return Row(TRowKind::IntPaar, tr(QT_TRANSLATE_NOOP("TMXElement", "Abmaße")), {size.X, size.Y},
             tr(QT_TRANSLATE_NOOP("TMXElement", "Breite")),
             tr(QT_TRANSLATE_NOOP("TMXElement", "Höhe")));
}

void TDescriber::FrameRows(const TRowAccess& back, const TRowAccess& frame,
                           const TRowAccess& width) {
  Row(TRowKind::Farbe, tr(QT_TRANSLATE_NOOP("TMXElement", "Hintergrundfarbe")), {back});
  Row(TRowKind::Farbe, tr(QT_TRANSLATE_NOOP("TMXElement", "Rahmenfarbe")), {frame});
  Row(TRowKind::IntFeld, tr(QT_TRANSLATE_NOOP("TMXElement", "Rahmenbreite")), {width});
}
