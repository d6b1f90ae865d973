/*
 * Builds the settings pages and curve rows that the charts have in common, as descriptions made of
 * row kinds, captions and value accessors. Each page function fills a fresh TListingDesc through a
 * TDescriber and returns it; the caller links the sub-pages by passing them to AxesPage or
 * CurveRows. One curve page and one axis page serve all indexes, so nothing in them may depend on
 * a particular curve or axis. The accessors are copied into the rows, so they must be filled
 * before a page is built.
 */
#include "uChartRows.h"

namespace chartrows {

namespace {

// Looks texts up in TChartPanel's translation context, since free functions have none of their
// own.
QString tr(const char* german) {
  return TChartPanel::tr(german);
}

// The rows of `rows`: the first always shown, the others as `rows.Shown` says.
void linksFromTheSecond(TDescriber& d, TRowKind kind, TDescriber::TIndexedRows rows) {
  // Last and Shown are set aside so one description can serve both calls: First 1 and Last 10 give
  // the range 1..1 without the condition, then 2..10 with it.
  const int last = rows.Last;
  auto shown = std::move(rows.Shown);
  rows.Last = rows.First;
  d.IndexedRows(kind, rows);
  rows.First = rows.First + 1;
  rows.Last = last;
  rows.Shown = std::move(shown);
  d.IndexedRows(kind, rows);
}

}  // namespace

std::shared_ptr<TListingDesc> CurvePage(const TCurveRows& curve, const QString& note) {
  auto p = std::make_shared<TListingDesc>();
  TDescriber b(p.get());
  b.Row(TRowKind::IndexTitel, tr("Einstellungen Kurve "));
  b.Line();
  b.Row(TRowKind::Eingang, {}, {curve.Source});
  b.Row(TRowKind::Zeichenfeld, tr("Kurvenname"), {curve.Name});
  b.Row(TRowKind::Farbe, tr("Kurvenfabe"), {curve.Color});
  b.Row(TRowKind::IntFeld, tr("Linienstärke"), {curve.Width});
  b.Line();
  b.Row(TRowKind::IntFeld, tr("Y-Achse"), {curve.Axis});
  b.Line();
  // Without a note the page ends after the axis row, with no blank description left behind.
  if (!note.isEmpty()) {
    b.Description(140, note);
    b.Line();
  }
  return p;
}

namespace {

// The rows an axis page has below its title; the X axis has no "Anordnung".
void axisRows(TDescriber& b, const QString& scaleCaption, const TAxisRows& a, bool valueAxis) {
  b.Row(TRowKind::ZeichenUAuswahl, tr("Achsentitel"), {a.Title, a.ShowTitle}, tr("zeigen"));
  b.Line();
  // The X axis's Left accessor is never filled, so this row must stay out of its page.
  if (valueAxis) b.Row(TRowKind::AuswahlFeld, tr("Anordnung"), {a.Left}, tr("linksseitig"));
  b.Row(TRowKind::RealPaar, scaleCaption, {a.Min, a.Max}, tr("Min"), tr("Max")).RefreshPage =
      true;  // one end may push the other
  b.Row(TRowKind::IntFeld, tr("Skalenteilung"), {a.Spacing});
  b.Line();
  b.Row(TRowKind::IntFeld, tr("Nachkommastellen"), {a.Decimals});
  b.Row(TRowKind::AuswahlFeld, tr("Feste Kommastellen"), {a.Fixed});
  b.Line();
  b.Row(TRowKind::Farbe, tr("Achsfarbe"), {a.Color});
  b.Row(TRowKind::Font, tr("Skalenbeschriftung"), {a.ScaleFont});
  b.Row(TRowKind::Font, tr("Titelschriftart"), {a.TitleFont});
  b.Line();
}

}  // namespace

// The accessors in y take the axis number from the row's index, which is why a single page can be
// the target of every axis link.
std::shared_ptr<TListingDesc> AxisPage(const TAxisRows& y) {
  auto p = std::make_shared<TListingDesc>();
  TDescriber b(p.get());
  b.Row(TRowKind::IndexTitel, tr("Einstellungen Y-Achse "));
  b.Line();
  axisRows(b, tr("Werteskala Y"), y, true);
  return p;
}

// Title and scale caption come from the caller because the charts name their X axis differently;
// the rows below match those of a value axis apart from the side.
std::shared_ptr<TListingDesc> XAxisPage(const QString& title, const QString& scaleCaption,
                                        const TAxisRows& x) {
  auto p = std::make_shared<TListingDesc>();
  TDescriber b(p.get());
  b.Row(TRowKind::Titel, title);
  b.Line();
  axisRows(b, scaleCaption, x, false);
  return p;
}

// Both sub-pages are taken over by the new page. The link captions count from 1, matching AxisAt,
// where 0 is the X axis.
std::shared_ptr<TListingDesc> AxesPage(const QString& xCaption, std::shared_ptr<TListingDesc> xPage,
                                       const TRowAccess& axisCount,
                                       std::shared_ptr<TListingDesc> axisPage) {
  auto p = std::make_shared<TListingDesc>();
  TDescriber b(p.get());
  b.Row(TRowKind::Titel, tr("Achseneinstellungen"));
  b.Line();
  b.Row(TRowKind::SubLister, xCaption).Sub = std::move(xPage);
  b.Line();
  // The page is rebuilt after a change because the count decides which links below are shown: with
  // 3, those for axes 1 to 3.
  b.Row(TRowKind::IntFeld, tr("Anzahl Y-Achsen"), {axisCount}).RefreshPage = true;
  // The cast in Shown holds only for charts, so this page must be attached to classes derived from
  // TChartPanel.
  linksFromTheSecond(
      b, TRowKind::SubLister,
      {.First = 1,
       .Last = TChartPanel::MaxAxes,
       .Caption = [](int n) { return tr("Einstellungen Y-Achse ") + QString::number(n); },
       .Sub = std::move(axisPage),
       .Shown = [](const TListingTarget& e,
                   int n) { return n <= static_cast<const TChartPanel&>(e).AxisCount; }});
  b.Line();
  return p;
}

// The caller supplies the explanation under the input, as each chart describes its own commands.
std::shared_ptr<TListingDesc> ControlPage(const TRowAccess& control, const QString& text) {
  auto p = std::make_shared<TListingDesc>();
  TDescriber b(p.get());
  b.Row(TRowKind::Titel, tr("Steuerkanal"));
  b.Line();
  b.Row(TRowKind::Eingang, {}, {control});
  b.Line();
  b.Description(300, text);
  return p;
}

void CurveRows(TDescriber& d, const std::function<QString(int n)>& caption, const TCurveRows& curve,
               std::shared_ptr<TListingDesc> curvePage) {
  // Each row edits the source and colour of its curve directly and leads to the shared page for
  // the rest. The target must be a TChartPanel here too.
  linksFromTheSecond(d, TRowKind::EingColSub,
                     {.First = 1,
                      .Last = TChartPanel::MaxCurves,
                      .Caption = caption,
                      .Values = {curve.Source, curve.Color},
                      .Sub = std::move(curvePage),
                      .Shown = [](const TListingTarget& e, int n) {
                        // Read from the chart each time, not fixed when the rows are built: with
                        // CurveCount 3, rows 4 to 10 stay hidden until the count rises.
                        return n <= static_cast<const TChartPanel&>(e).CurveCount;
                      }});
}

}  // namespace chartrows
