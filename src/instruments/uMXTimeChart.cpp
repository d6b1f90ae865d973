/*
 * Records up to MaxCurves values at a fixed period and draws them over a time axis, either as
 * elapsed time or as date and time. The sampler evaluates the inputs in its own thread through
 * SampleCurves; UpdateDisplay takes the samples over with Data.Refresh and redraws when something
 * changed. The time scale exists twice, in XAxis.Scale for the axis and in Data.TimeScale for the
 * recording. Methods that change it copy the axis's scale to Data, let Data apply the change and
 * copy the result back, before the marks and axes are renewed.
 */
#include "uMXTimeChart.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>

#include "uChartRows.h"
#include "uRecordFile.h"
#include "uTerminal.h"

TMXTimeChart::TMXTimeChart(TSheet* sheet) : TChartPanel(sheet) {
  InputKind = ikExpression;
  RegisterDeps = false;
  NotifyConnect = true;
  InRefreshList = true;
  Changed = true;
  SetClass(MXClassOf<TMXTimeChart>());
  // The chart itself is the input of curve 1, so attached elements are needed from curve 2 on.
  // They are hidden children that only evaluate an expression; curve n sits at index n - 1.
  for (int n = 2; n <= MaxCurves; ++n) {
    auto* in = new TAttachedMXElement(this);
    in->InputKind = ikExpression;
    in->RegisterDeps = false;
    in->hide();
    Inputs[static_cast<size_t>(n - 1)] = in;
  }
  TimeMarks = QSharedPointer<TFixedIntervalChartSource>::create();
  TimeMarks->SetRange(0, 10);
  // Reads the axis's decimals each time a mark is written, so a change of format needs no new
  // ticker.
  TimeMarks->OnMarkText = [this](double ratio, double value) {
    return QString::fromStdString(ChartMarkText(value, ratio, XAxis.Decimals, XAxis.FixedDecimal));
  };
  DateMarks = QSharedPointer<TDateTimeChartSource>::create();
  Plot->xAxis->setTicker(TimeMarks);
  // Starts both copies of the time scale with the same values.
  XAxis.Scale = Data.TimeScale;
  // The curve values, in the sampler's thread: each input evaluated under the channel lock.
  Data.Sampler.SampleCurves = [this](double* values, int count) {
    for (int n = 1; n <= count; ++n) {
      TMXElement* in = CurveInput(n);
      if (Terminal && in->InputValid) Terminal->Recalculate(in);
      values[n - 1] = in->GetValue();
    }
  };
  InitCurves();
  applyTimeMarks();
  UpdateCaption();
  CreateEditComp();
}

// The body runs before the members and the child inputs are destroyed, which makes it the place to
// stop the sampler: its callback uses both them and this chart.
TMXTimeChart::~TMXTimeChart() {
  // No tick may read the inputs once they start to go.
  Data.Sampler.Stop();
}

// Curve numbers start at 1, and a number outside 1 to MaxCurves gives null. The cast is needed
// because curve 1 returns this chart from a const method.
TMXElement* TMXTimeChart::CurveInput(int n) const {
  if (n < 1 || n > MaxCurves) return nullptr;
  if (n == 1) return const_cast<TMXTimeChart*>(this);
  return Inputs[static_cast<size_t>(n - 1)];
}

// The graph shares the store's data container instead of copying it, so new samples show at the
// next replot without being handed over. It also means that the store must keep using the same
// container for the curve.
QCPAbstractPlottable* TMXTimeChart::MakeCurve(int n, QCPAxis* valueAxis) {
  QCPGraph* g = Plot->addGraph(Plot->xAxis, valueAxis);
  g->setData(Data.Store.Series(n - 1));
  g->setAdaptiveSampling(true);
  return g;
}

// Chooses the ticker for the mode and gives it the present scale. Has to run after a change of
// mode, view or scale and before the replot, or the marks belong to the old range. The ticker is
// exchanged only if it is not yet the right one.
void TMXTimeChart::applyTimeMarks() {
  if (TimeDateMode()) {
    if (Plot->xAxis->ticker() != DateMarks) Plot->xAxis->setTicker(DateMarks);
    // The date ticker is asked for at least one mark, even if the scale says 0.
    DateMarks->setTickCount(std::max(XAxis.Scale.MarkCount, 1));
  } else {
    if (Plot->xAxis->ticker() != TimeMarks) Plot->xAxis->setTicker(TimeMarks);
    TimeMarks->Intervals = XAxis.Scale.MarkCount;
    TimeMarks->SetRange(Data.View.Start, Data.View.End);
  }
}

// Takes over new samples and moves the time axis if the view has shifted. Refresh is told about a
// user's zoom. The plot is redrawn only if the view moved or the size of the first series changed,
// which spares the cost of a replot when nothing new came in.
void TMXTimeChart::UpdateDisplay() {
  TChartPanel::UpdateDisplay();
  Changed.store(true, std::memory_order_relaxed);  // refreshed every time: it samples itself
  const int before = Data.Store.Series(0)->size();
  const double shift = Data.Refresh(UserZoomed());
  if (shift > 0) {
    applyTimeMarks();
    ApplyXRange();
  }
  if (shift > 0 || Data.Store.Series(0)->size() != before) Replot();
}

// Drops the recorded values and the user's zoom, so the chart returns to its own scales.
void TMXTimeChart::ResetValue() {
  TChartPanel::ResetValue();
  Data.ResetValues();
  SetUserZoomed(false);
  applyTimeMarks();
  ApplyAxes();
}

void TMXTimeChart::ConnectNotify() {
  Data.Connect();
  applyTimeMarks();
  ApplyXRange();
  Replot();
}

void TMXTimeChart::DisconnectNotify() {
  Data.Disconnect();
}

// The date marks carry language-dependent formats, so they are renewed before the redraw.
void TMXTimeChart::LangUpdate() {
  DateMarks->UpdateStepFormats();
  Replot();
}

// Axis 0 is the time axis; other numbers go to the base class as value axes. The axis's scale is
// copied to Data first so that other settings made on it, such as the spacing, are not lost when
// the result is copied back. If Data refuses the value, XAxis.Scale stays as it was and false is
// returned.
bool TMXTimeChart::SetAxisMin(double v, int n) {
  if (n != 0) return TChartPanel::SetAxisMin(v, n);
  Data.TimeScale = XAxis.Scale;
  if (!Data.SetTimeMin(v)) return false;
  XAxis.Scale = Data.TimeScale;
  applyTimeMarks();
  ApplyAxes();
  return true;
}

// Works like SetAxisMin, for the upper limit.
bool TMXTimeChart::SetAxisMax(double v, int n) {
  if (n != 0) return TChartPanel::SetAxisMax(v, n);
  Data.TimeScale = XAxis.Scale;
  if (!Data.SetTimeMax(v)) return false;
  XAxis.Scale = Data.TimeScale;
  applyTimeMarks();
  ApplyAxes();
  return true;
}

void TMXTimeChart::SetSamplePeriod(double v) {
  if (Data.Sampler.Started()) return;  // the timer runs on the old period until disconnected
  Data.Sampler.SetSamplePeriod(v);
}

// Setting the mode it already has does nothing, which keeps the user's zoom. A real change drops
// the zoom, as its range belongs to the other time base.
void TMXTimeChart::SetTimeDateMode(bool on) {
  if (on == TimeDateMode()) return;
  Data.SetTimeDateMode(on);
  SetUserZoomed(false);
  applyTimeMarks();
  ApplyAxes();
}

// Carries out a command from the control channel; "#7F200; #7SXMax;" arrives as XMax with the
// value 200. Y commands are finished in ApplyYCommand. The others go to Data and, if accepted,
// continue to the common end, where the scale is copied back and the axes are renewed.
void TMXTimeChart::RunCommand(TChartCommand command, double value) {
  switch (command) {
    case TChartCommand::YMin:
    case TChartCommand::YMax:
    case TChartCommand::YSpacing:
      ApplyYCommand(command, value);
      return;
    case TChartCommand::Reset:
      // Samples already taken belong to the old time base.
      UpdateDisplay();
      Data.TimeScale = XAxis.Scale;
      Data.Execute(command, value);
      SetUserZoomed(false);
      break;
    default:
      Data.TimeScale = XAxis.Scale;
      // A refused command ends here without touching the axis or the zoom.
      if (!Data.Execute(command, value)) return;
      break;
  }
  XAxis.Scale = Data.TimeScale;
  applyTimeMarks();
  ApplyAxes();
}

// Writes one line per sample, separated by semicolons: the time first, then one column per curve.
// Returns false if the file cannot be opened or written in full.
bool TMXTimeChart::SaveCsv(const QString& path) const {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  std::string out;
  out += XAxis.Title.empty() ? tr("Zeit").toStdString() : XAxis.Title;
  for (int n = 1; n <= CurveCount; ++n) out += ";" + CurveHead(n);
  out += "\n";
  // The first series sets the number of rows and supplies their times.
  const int rows = Data.Store.Series(0)->size();
  for (int i = 0; i < rows; ++i) {
    const double key = (Data.Store.Series(0)->constBegin() + i)->key;
    // Keys are seconds since the epoch in this mode, while Qt wants milliseconds; rounding keeps
    // the nearest one, so 12.3456 becomes 12346 and not 12345. The time is written as local time.
    if (TimeDateMode())
      out += QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(key * 1000)))
                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                 .toStdString();
    else
      out += RecordNumberText(key);
    for (int n = 1; n <= CurveCount; ++n) {
      out += ';';
      const auto& s = Data.Store.Series(n - 1);
      // The separator is already written, so a curve with fewer samples or a NaN leaves an empty
      // field and the later columns stay in place.
      if (i < s->size()) {
        const double v = (s->constBegin() + i)->value;
        if (!std::isnan(v)) out += RecordNumberText(v);
      }
    }
    out += '\n';
  }
  // Comparing the written length and flushing catches a write that fails late, for example on a
  // full disk, which would otherwise pass as success.
  return f.write(out.data(), static_cast<qint64>(out.size())) == static_cast<qint64>(out.size()) &&
         f.flush();
}

void TMXTimeChart::Describe(TMXDescriber<TMXTimeChart>& d) {
  using T = TMXTimeChart;
  using D = TMXDescriber<TMXTimeChart>;
  // Collects the accessors of the curve and axis properties as the calls below declare them, for
  // use in the page rows further down.
  TChartKeys<T> k;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  k.CurveSources(d, "source");
  k.CurveLook(d);
  const TRowAccess unit = d.String("unit", &T::Unit, &T::SetUnit);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess showName = d.Bool("showName", &T::ShowName, &T::SetShowName);
  const TRowAccess showUnit = d.Bool("showUnit", &T::ShowUnit, &T::SetShowUnit);
  const TRowAccess period = d.Real("dutycycle", &T::SamplePeriod, &T::SetSamplePeriod);
  const TRowAccess timeDate = d.Bool("useTimeDate", &T::TimeDateMode, &T::SetTimeDateMode);
  const TRowAccess control = d.String("controlSource", &T::GetControlSource, &T::SetControlSource);
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess back = d.BckGndColor();
  const TRowAccess curveBack = d.Color("curveBackColor", &T::CurveBackColor, &T::SetCurveBackColor);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  k.XKeys(d, "scaleTMin", "scaleTMax");
  k.AxisKeys(d);
  k.CurveNames(d);

  // These three accessors have no key and serve the main page only; the section's axis keys come
  // from AxisKeys. Axis number 1 in the setters is YAxes[0], because 0 means the time axis.
  const TRowAccess y1Min = D::Access<double>([](const T& e) { return e.YAxes[0].Scale.Min; },
                                             [](T& e, double v) { e.SetAxisMin(v, 1); });
  const TRowAccess y1Max = D::Access<double>([](const T& e) { return e.YAxes[0].Scale.Max; },
                                             [](T& e, double v) { e.SetAxisMax(v, 1); });
  const TRowAccess y1Spacing =
      D::Access<int32_t>([](const T& e) { return e.YAxes[0].Scale.MarkCount; },
                         [](T& e, int32_t v) { e.SetAxisSpacing(v, 1); });

  d.Row(TRowKind::TitelActive, tr("Zeitdiagramm"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showName}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Anzahl Kurven"), {k.CurveCount}).RefreshPage = true;
  // Sub-pages and curve rows are put together only in the pass that builds a page; other passes
  // need just the properties declared above.
  if (d.PagePass())
    chartrows::CurveRows(
        d, [](int n) { return tr("Eingang Kurve") + QStringLiteral(" %1").arg(n); }, k.Curve,
        chartrows::CurvePage(k.Curve, {}));
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Einheit"), {unit, showUnit}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size, TXYCaptions::Lower);
  d.Line();
  d.Row(TRowKind::RealFeld, tr("Abtastperiode/Sek"), {period});
  d.Line();
  d.Row(TRowKind::RealPaar, tr("Zeitskala X"), {k.X.Min, k.X.Max}, tr("Min"), tr("Max"))
      .RefreshPage = true;
  // SetAxisMin and SetAxisMax may refuse a value, and the accessors drop that result; the
  // refreshed page shows the limit really in force.
  d.Row(TRowKind::RealPaar, tr("Werteskala Y"), {y1Min, y1Max}, tr("Min"), tr("Max")).RefreshPage =
      true;
  d.Line();
  d.Row(TRowKind::IntPaar, tr("Skalenteilung"), {k.X.Spacing, y1Spacing}, tr("Zeit X"),
        tr("Wert Y"));
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Uhrzeit und Datum"), {timeDate}, tr("zeigen"));
  d.Line();
  if (d.PagePass()) {
    auto xPage = chartrows::XAxisPage(tr("Einstellungen Zeitachse"), tr("Zeitskala X"), k.X);
    d.Row(TRowKind::SubLister, tr("Achseneinstellungen")).Sub = chartrows::AxesPage(
        tr("Einstellungen Zeitachse"), xPage, k.AxisCount, chartrows::AxisPage(k.Y));
  }
  d.Line();
  if (d.PagePass())
    d.Row(TRowKind::SubLister, tr("Steuerkanal")).Sub = chartrows::ControlPage(
        control,
        tr("Über den Steuerkanal kann das Diagramm von der Gegenstelle aus zurückgesetzt "
           "werden.") +
            QLatin1Char('\n') +
            tr("Befehle (als Text \"S\"): 'Clear' löscht alle Werte, die Zeitachse läuft "
               "weiter. 'Reset' löscht alle Werte und beginnt die Zeitachse neu. 'XMin', "
               "'XMax', 'YMin', 'YMax' setzen die Skalengrenzen, 'XSpacing' und 'YSpacing' "
               "die Skalenteilung. Der Wert muss vorher als Zahl \"F\" an denselben Eingang "
               "gesendet werden.") +
            QLatin1Char('\n') +
            tr("Bsp: \"#7F200; #7SXMax;\" setzt das Ende der Zeitskala auf 200."));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Kurvenhintergrund"), {curveBack});
  d.Row(TRowKind::Farbe, tr("Hintergrundfarbe"), {back});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.Line();
  d.Description(200, tr("Zeichnet Zahlenwerte (\"F\") auf, die sich aus der in Eingang "
                        "definierten Berechnungsvorschrift bestimmen. Die Aufzeichnung erfolgt "
                        "in Intervallen definiert in \"Abtastperiode\" (in Sekunden) aus dem "
                        "internen Speicher, es ist keine Aktualisierung über den Eingang in "
                        "gleichem Maße erforderlich. Es sind bis zu 10 Kurven mit mit bis zu 6 "
                        "Y-Achsen möglich.") +
                         QLatin1Char('\n') +
                         tr("Bsp: Eingang \"#5\" führt mit Befehl \"#5F12,3;\" zur Aufzeichnung "
                            "von \"12,3\""));
  d.Line();
}

// Order 2 places its page and section before those of the remote label with 4 and the text sender
// with 5.
MX_CLASS_UNIT(uMXTimeChart, TMXTimeChart,
              {.ClassName = "TMXTimeChart",
               .PageTitle = "Zeitdiagramm",
               .Marker = "MXTIMECHART",
               .MenuButton = "Diagramme",
               .MenuItem = "MenuItem_MXTimeChart",
               .MenuCaption = "Zeitdiagramm",
               .Order = 2,
               .MenuPos = 0})
