/*
 * Draws points of up to MaxCurves Y inputs over one common X input. A value arriving at X makes
 * SetValue read the current Y values and put one row into the Points buffer; UpdateDisplay later
 * swaps the buffer halves, appends the rows to the curves and replots once. Y values must
 * therefore arrive before the X value they belong to. Axis limits, marks and the user's zoom are
 * handled apart from the data, and control commands can change either. SaveCsv writes what the
 * curves hold, not what is still buffered.
 */
#include "uMXXYChart.h"

#include <QFile>

#include <cmath>

#include "uChartRows.h"
#include "uRecordFile.h"
#include "uTerminal.h"

TMXXYChart::TMXXYChart(TSheet* sheet) : TChartPanel(sheet) {
  InputKind = ikExpression;
  InRefreshList = true;
  SetClass(MXClassOf<TMXXYChart>());
  // All inputs are created at once, whatever the curve count, so CurveInput has an element for
  // each valid number and a change of the count needs no new ones.
  for (int n = 1; n <= MaxCurves; ++n) {
    auto* in = new TAttachedMXElement(this);
    in->InputKind = ikExpression;
    in->hide();
    Inputs[static_cast<size_t>(n - 1)] = in;
  }
  XAxis.Scale = TChartScale(0, 20);
  XMarks = QSharedPointer<TFixedIntervalChartSource>::create();
  // The ticker passes ratio before value while ChartMarkText takes them the other way round. The
  // number format is read from XAxis at each call, so a change shows at the next drawing.
  XMarks->OnMarkText = [this](double ratio, double value) {
    return QString::fromStdString(ChartMarkText(value, ratio, XAxis.Decimals, XAxis.FixedDecimal));
  };
  Plot->xAxis->setTicker(XMarks);
  // More points between two refreshes than a half holds are lost: that is data, not a view.
  Points.OnOverflow = [] { NotifyFlags.ReceiveLoss.store(true); };
  // The width includes the X column: 2 means X and one curve. SetValue and UpdateDisplay get the
  // number of Y values back as Width() - 1.
  Points.SetWidth(2);
  InitCurves();
  applyXMarks();
  UpdateCaption();
  CreateEditComp();
}

// Curve numbers start at 1 and the array at 0, so curve 1 uses Inputs[0]. The element's own input
// is X and is not reachable here.
TMXElement* TMXXYChart::CurveInput(int n) const {
  if (n < 1 || n > MaxCurves) return nullptr;
  return Inputs[static_cast<size_t>(n - 1)];
}

QCPAbstractPlottable* TMXXYChart::MakeCurve(int n, QCPAxis* valueAxis) {
  // A QCPCurve keeps its points in order of arrival, so the line may run backwards in X, which a
  // QCPGraph sorted by key could not show. The plot registers the curve and owns it.
  auto* c = new QCPCurve(Plot->xAxis, valueAxis);
  // Crisp 2 by 2 dots: a blended square of that size reads as a dark smudge. The outline
  // has the fill's colour, so none shows.
  c->setAntialiasedScatters(false);
  const QColor color = ColorFromValue(CurveColor[static_cast<size_t>(n - 1)]);
  c->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssSquare, color, color, 2));
  return c;
}

// The ticker works with its own copy of the division, so a change of XAxis.Scale reaches the marks
// only through this call.
void TMXXYChart::applyXMarks() {
  XMarks->Intervals = XAxis.Scale.MarkCount;
  XMarks->SetRange(XAxis.Scale.Min, XAxis.Scale.Max);
}

// Each X value yields one point per curve, even if X repeats. The Y inputs are only read: Y = 5, X
// = 1, Y = 7, X = 2 gives the points (1, 5) and (2, 7), and a Y that changes twice between two X
// values loses the first.
void TMXXYChart::SetValue(double x) {
  TChartPanel::SetValue(x);
  // Sized for X and the largest number of curves, so it fits any width up to MaxCurves + 1 without
  // an allocation.
  std::array<double, MaxCurves + 1> row{};
  const int count = Points.Width() - 1;
  row[0] = x;
  for (int n = 1; n <= count; ++n) row[static_cast<size_t>(n)] = Inputs[n - 1]->GetValue();
  Points.Put(row.data());
}

void TMXXYChart::UpdateDisplay() {
  TChartPanel::UpdateDisplay();
  // Without new rows the curves are unchanged, and the cost of a replot is saved.
  if (!Points.SwapHalves()) return;
  const double* row;
  // The buffer width and the curve count are compared so that neither a row is read past its end
  // nor a curve beyond the count gets points.
  const int count = std::min(Points.Width() - 1, CurveCount);
  bool added = false;
  while (Points.ReadNext(row)) {
    for (int n = 1; n <= count; ++n)
      static_cast<QCPCurve*>(Curves[static_cast<size_t>(n - 1)])
          ->addData(ChartValue(row[0]), ChartValue(row[n]));
    added = true;
  }
  if (added) Replot();
}

// Empties every curve, including those above CurveCount, but leaves the buffer alone: rows waiting
// there would still be drawn at the next refresh.
void TMXXYChart::clearPoints() {
  for (QCPAbstractPlottable* c : Curves) static_cast<QCPCurve*>(c)->data()->clear();
}

void TMXXYChart::ResetValue() {
  TChartPanel::ResetValue();
  clearPoints();
  SetUserZoomed(false);
  ApplyAxes();
}

// X has to be valid, while a Y input may be valid or empty: X and Y1 valid with Y2 empty is in
// order. If all sources are empty, the state is the same as for a disabled element.
void TMXXYChart::ShowCompileState() {
  if (Attached) return;
  bool allEmpty = SourceEmpty, allOk = InputValid;
  for (int n = 1; n <= CurveCount; ++n) {
    const TMXElement* in = CurveInput(n);
    allEmpty = allEmpty && in->SourceEmpty;
    allOk = allOk && (in->InputValid || in->SourceEmpty);
  }
  PaintCompileState(CompileStateOf(Disabled || allEmpty, allOk));
}

bool TMXXYChart::SetAxisMin(double v, int n) {
  // A limit refused by the base class leaves zoom, marks and axes as they are.
  if (!TChartPanel::SetAxisMin(v, n)) return false;
  // Axis 0 is X. A newly set limit ends the user's zoom, which would otherwise go on covering it.
  // SetAxisMax follows the same steps.
  if (n == 0) {
    SetUserZoomed(false);
    applyXMarks();
    ApplyAxes();
  }
  return true;
}

bool TMXXYChart::SetAxisMax(double v, int n) {
  if (!TChartPanel::SetAxisMax(v, n)) return false;
  if (n == 0) {
    SetUserZoomed(false);
    applyXMarks();
    ApplyAxes();
  }
  return true;
}

void TMXXYChart::RunCommand(TChartCommand command, double value) {
  switch (command) {
    case TChartCommand::None:
      return;
    case TChartCommand::Clear:
      // Moves the buffered rows into the curves first, so that they are deleted as well. Without
      // this, points received before the command would reappear at the next refresh.
      UpdateDisplay();
      clearPoints();
      break;
    case TChartCommand::Reset:
      UpdateDisplay();
      clearPoints();
      // Here Reset goes further than Clear, which leaves the user's zoom in place.
      SetUserZoomed(false);
      break;
    case TChartCommand::XMin:
      SetAxisMin(value, 0);
      break;
    case TChartCommand::XMax:
      SetAxisMax(value, 0);
      break;
    case TChartCommand::XSpacing:
      XAxis.Scale.SetMarkCount(value);
      applyXMarks();
      break;
    default:
      // The Y commands leave the function here and skip the X range and the replot below.
      ApplyYCommand(command, value);
      return;
  }
  ApplyXRange();
  Replot();
}

bool TMXXYChart::LineVisible() const {
  // The first curve can speak for all because SetLineVisible gives every curve the same style.
  // MakeCurve leaves QCPCurve's default, a visible line.
  return static_cast<const QCPCurve*>(Curves[0])->lineStyle() == QCPCurve::lsLine;
}

void TMXXYChart::SetLineVisible(bool v) {
  for (QCPAbstractPlottable* c : Curves)
    static_cast<QCPCurve*>(c)->setLineStyle(v ? QCPCurve::lsLine : QCPCurve::lsNone);
  Replot();
}

// n counts from 1 and is not checked, so callers must stay within 1 to MaxCurves.
int TMXXYChart::PointCount(int n) const {
  return static_cast<const QCPCurve*>(Curves[static_cast<size_t>(n - 1)])->data()->size();
}

QPointF TMXXYChart::PointAt(int n, int i) const {
  const auto* c = static_cast<const QCPCurve*>(Curves[static_cast<size_t>(n - 1)]);
  // QCPCurve numbers added points upwards, so i counts in order of arrival. It must be below
  // PointCount(n), as the iterator is not checked.
  const auto it = c->data()->constBegin() + i;
  return {it->key, it->value};
}

bool TMXXYChart::SaveCsv(const QString& path) const {
  QFile f(path);
  // Opening with Truncate empties an existing file at once, before any row has been put together.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  std::string out = XAxis.Title.empty() ? std::string("X") : XAxis.Title;
  for (int n = 1; n <= CurveCount; ++n) out += ";" + CurveHead(n);
  out += '\n';
  // Curve 1 supplies the X column and the number of rows.
  const int rows = PointCount(1);
  for (int i = 0; i < rows; ++i) {
    const double x = PointAt(1, i).x();
    // An undefined number leaves its cell empty but keeps the semicolons, so the columns stay
    // aligned: with two curves and an undefined second Y the line ends in a semicolon.
    if (!std::isnan(x)) out += RecordNumberText(x);
    for (int n = 1; n <= CurveCount; ++n) {
      out += ';';
      if (i < PointCount(n)) {
        const double y = PointAt(n, i).y();
        if (!std::isnan(y)) out += RecordNumberText(y);
      }
    }
    out += '\n';
  }
  // The text is written in one piece. A short write or a failed flush, as on a full disk, is
  // reported as false.
  return f.write(out.data(), static_cast<qint64>(out.size())) == static_cast<qint64>(out.size()) &&
         f.flush();
}

void TMXXYChart::Describe(TMXDescriber<TMXXYChart>& d) {
  using T = TMXXYChart;
  using D = TMXDescriber<TMXXYChart>;
  TChartKeys<T> k;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  // X is the element's own input, so its key goes to Source directly; the Y sources are declared
  // together through the curve keys.
  const TRowAccess sourceX = d.String(
      "sourceX", [](const T& e) { return e.Source; },
      [](T& e, const std::string& v) { e.SetSource(v); });
  k.CurveSources(d, "sourceY");
  k.CurveLook(d);
  const TRowAccess unit = d.String("unit", &T::Unit, &T::SetUnit);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess showName = d.Bool("showName", &T::ShowName, &T::SetShowName);
  const TRowAccess showUnit = d.Bool("showUnit", &T::ShowUnit, &T::SetShowUnit);
  const TRowAccess control = d.String("controlSource", &T::GetControlSource, &T::SetControlSource);
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess back = d.BckGndColor();
  const TRowAccess curveBack = d.Color("curveBackColor", &T::CurveBackColor, &T::SetCurveBackColor);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  k.XKeys(d, "scaleXMin", "scaleXMax");
  const TRowAccess lines = d.Bool("lineVisible", &T::LineVisible, &T::SetLineVisible);
  k.AxisKeys(d);
  k.CurveNames(d);

  // These three accessors are built without a key name, since the keys of the Y axes are already
  // declared by AxisKeys. They only let the main page edit the first Y axis.
  const TRowAccess y1Min = D::Access<double>([](const T& e) { return e.YAxes[0].Scale.Min; },
                                             [](T& e, double v) { e.SetAxisMin(v, 1); });
  const TRowAccess y1Max = D::Access<double>([](const T& e) { return e.YAxes[0].Scale.Max; },
                                             [](T& e, double v) { e.SetAxisMax(v, 1); });
  const TRowAccess y1Spacing =
      D::Access<int32_t>([](const T& e) { return e.YAxes[0].Scale.MarkCount; },
                         [](T& e, int32_t v) { e.SetAxisSpacing(v, 1); });

  d.Row(TRowKind::TitelActive, tr("XY-Diagramm"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showName}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::Eingang, tr("Eingang") + tr(" X"), {sourceX});
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Anzahl Kurven"), {k.CurveCount}).RefreshPage = true;
  // The keys were declared above without this condition, so they exist in every pass; only the
  // building of rows is limited to the page pass.
  if (d.PagePass())
    chartrows::CurveRows(
        d, [](int n) { return tr("Eingang") + tr(" Y") + QString::number(n); }, k.Curve,
        chartrows::CurvePage(
            k.Curve,
            tr("Im Feld Werteachse erfolgt die Zuordnung zu den Y-Achsen. Es können bis zu 6 "
               "Y-Achsen im Untermenü Achseneinstellungen angelegt werden.")));
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Einheit"), {unit, showUnit}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size, TXYCaptions::Lower);
  d.Line();
  d.Row(TRowKind::RealPaar, tr("X-Achse"), {k.X.Min, k.X.Max}, tr("Min"), tr("Max")).RefreshPage =
      true;
  d.Row(TRowKind::RealPaar, tr("Y-Achse"), {y1Min, y1Max}, tr("Min"), tr("Max")).RefreshPage = true;
  d.Line();
  d.Row(TRowKind::IntPaar, tr("Skalenteilung"), {k.X.Spacing, y1Spacing}, tr("X"), tr("Y"));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Kurvenlinie"), {lines}, tr("zeigen"));
  d.Line();
  // The main page offers the limits of X and the first Y axis only; this subpage takes the number
  // of axes and the settings of the others.
  if (d.PagePass()) {
    auto xPage = chartrows::XAxisPage(tr("Einstellungen X-Achse"), tr("X-Achse"), k.X);
    d.Row(TRowKind::SubLister, tr("Achseneinstellungen")).Sub = chartrows::AxesPage(
        tr("Einstellungen X-Achse"), xPage, k.AxisCount, chartrows::AxisPage(k.Y));
  }
  d.Line();
  if (d.PagePass())
    d.Row(TRowKind::SubLister, tr("Steuerkanal")).Sub = chartrows::ControlPage(
        control,
        tr("Über den Steuerkanal kann das Diagramm von der Gegenstelle aus zurückgesetzt "
           "werden.") +
            QLatin1Char('\n') +
            tr("Die Befehle 'Clear' und 'Reset' löschen alle Werte im Diagramm. Beide Befehle "
               "verhalten sich gleich.") +
            QLatin1Char('\n') +
            tr("'XMin', 'XMax', 'YMin', 'YMax' setzen die Skalengrenzen, 'XSpacing' und "
               "'YSpacing' die Skalenteilung. Der Wert muss vorher als Zahl \"F\" an denselben "
               "Eingang gesendet werden. Bsp: \"#7F200; #7SXMax;\" setzt das Ende der X-Achse "
               "auf 200."));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Kurvenhintergrund"), {curveBack});
  d.Row(TRowKind::Farbe, tr("Hintergrundfarbe"), {back});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.Line();
  d.Description(180, tr("XY-Diagramm zur Anzeige von Punkten.") + QLatin1Char('\n') +
                         tr("Die Koordinaten ergeben sich aus den Eingängen X und Y. Ein Punkt "
                            "wird immer dann eingetragen, wenn im Eingang X ein neuer Wert "
                            "eingeht. Alle Y-Kanäle sind passiv. D.h. es muss zuerst der Y-Wert "
                            "gesendet werden (die Y-Werte) und anschließend der X-Wert. Über den "
                            "Steuerkanal kann die Anzeige gelöscht werden."));
  d.Line();
}

MX_CLASS_UNIT(uMXXYChart, TMXXYChart,
              {.ClassName = "TMXXYChart",
               .PageTitle = "XY-Diagramm",
               .Marker = "MXXYCHART",
               .MenuButton = "Diagramme",
               .MenuItem = "MenuItem_MXXYChart",
               .MenuCaption = "XY-Diagramm",
               .Order = 3,
               .MenuPos = 1})
