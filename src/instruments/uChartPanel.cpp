/*
 * Keeps a chart's settings in fields and carries them to the plot through ApplyAxes, UpdateCaption
 * and Replot, while the deriving class supplies inputs, plottables and the X range. InitCurves
 * must run before the curve count, colour and width setters, since these work on the plottables it
 * creates. Control text arrives in the delivering thread: onControlText queues a command,
 * PostedEvent drains the queue in the main thread and hands each entry to RunCommand. The flag
 * m_userZoomed is shared by the mouse handlers and ApplyXRange and decides whether the chart may
 * still move its own X axis.
 */
#include "uChartPanel.h"

#include <QFontMetrics>
#include <QMenu>

#include <algorithm>
#include <cmath>

#include "uDialogs.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uMXControls.h"
#include "uSendAnim.h"

namespace {

// A font without a colour of its own takes the fallback, which ApplyAxisLook sets to the axis
// colour, so recolouring an axis also recolours its labels.
QColor fontColor(const TFontDesc& f, int32_t fallback) {
  return ColorFromValue(f.Color == TFontDesc::DefaultColor ? fallback : f.Color);
}

}  // namespace

// Builds everything except the curves: MakeCurve is pure virtual here and cannot be reached until
// the deriving class is constructed, so InitCurves is a separate step.
TChartPanel::TChartPanel(TSheet* sheet) : TMXElement(sheet) {
  resize(300, 200);
  FrameShape->setGeometry(rect());
  Caption = NewPlainLabel(this);
  Caption->hide();
  Plot = new QCustomPlot(this);
  Plot->setNoAntialiasingOnDrag(true);
  Plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  Plot->axisRect()->setRangeDrag(Qt::Horizontal);
  Plot->axisRect()->setRangeZoom(Qt::Horizontal);
  // The null vertical axis keeps dragging and the wheel away from the value axes, whose ranges
  // come from the settings alone.
  Plot->axisRect()->setRangeDragAxes(Plot->xAxis, nullptr);
  Plot->axisRect()->setRangeZoomAxes(Plot->xAxis, nullptr);
  // Ctrl with the left button drags a zoom frame; without it the left button pans.
  QObject::connect(Plot, &QCustomPlot::mousePress, Plot, [this](QMouseEvent* e) {
    Plot->setSelectionRectMode((e->modifiers() & Qt::ControlModifier) ? QCP::srmZoom
                                                                      : QCP::srmNone);
  });
  // The signal fires for the user's changes and for the chart's own setRange alike; m_settingRange
  // tells them apart, so only a change from outside ApplyXRange counts as a zoom.
  QObject::connect(Plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), Plot,
                   [this](const QCPRange&) {
                     if (!m_settingRange) m_userZoomed = true;
                   });
  // The flag has to be cleared first, because ApplyXRange does nothing while it is set.
  QObject::connect(Plot, &QCustomPlot::mouseDoubleClick, Plot, [this](QMouseEvent*) {
    m_userZoomed = false;
    ApplyXRange();
    Replot();
  });
  Plot->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(Plot, &QWidget::customContextMenuRequested, Plot,
                   [this](const QPoint& p) { showContextMenu(p); });

  // Each value axis gets a plot axis on both sides, and ApplyAxes shows at most one of the pair.
  // The first pair is the plot's built-in yAxis and yAxis2, the others are added. Both sides share
  // one ticker, so moving an axis across keeps its marks.
  for (int n = 0; n < MaxAxes; ++n) {
    m_left[n] = n == 0 ? Plot->yAxis : Plot->axisRect()->addAxis(QCPAxis::atLeft);
    m_right[n] = n == 0 ? Plot->yAxis2 : Plot->axisRect()->addAxis(QCPAxis::atRight);
    m_marks[n] = QSharedPointer<TFixedIntervalChartSource>::create();
    // The settings are read when a mark is labelled, not when the handler is set, so a change of
    // decimals needs no new ticker.
    m_marks[n]->OnMarkText = [this, n](double ratio, double value) {
      const TAxis& a = YAxes[static_cast<size_t>(n)];
      return QString::fromStdString(ChartMarkText(value, ratio, a.Decimals, a.FixedDecimal));
    };
    m_left[n]->setTicker(m_marks[n]);
    m_right[n]->setTicker(m_marks[n]);
  }
  CurveColor.fill(0);
  for (int n = 0; n < MaxCurves; ++n) CurveColor[n] = DefaultCurveColors[n];
  CurveWidth.fill(1);
  CurveAxis.fill(1);

  ControlInput = new TAttachedMXElement(this);
  ControlInput->InputKind = ikExpressionOrText;
  ControlInput->hide();
  ControlInput->OnText = [this](TAttachedMXElement& in) { onControlText(in); };

  FrameShape->BrushColor = 0x00F0F0F0;
  Plot->setBackground(ColorFromValue(0x00F0F0F0));
  Plot->axisRect()->setBackground(Qt::white);
}

TChartPanel::~TChartPanel() = default;

// Creates all MaxCurves plottables at once and hides those beyond CurveCount; a later change of
// the count only switches visibility. ApplyAxes and ApplyXRange come last because both return
// early while Curves[0] is null.
void TChartPanel::InitCurves() {
  for (int n = 1; n <= MaxCurves; ++n) {
    QCPAbstractPlottable* c = MakeCurve(n, ValueAxis(1));
    Curves[static_cast<size_t>(n - 1)] = c;
    c->setPen(QPen(ColorFromValue(CurveColor[n - 1]), 1));
    c->setVisible(n <= CurveCount);
  }
  ApplyAxes();
  ApplyXRange();
}

// A curve without an input element reads as an empty source, which CurveHead treats like an input
// left blank.
std::string TChartPanel::GetCurveSource(int n) const {
  const TMXElement* in = CurveInput(n);
  return in ? in->Source : std::string();
}

// Ignored when curve n has no input element. The text is cut to 255 characters before it is
// stored, and SourceChanged then rebuilds the caption unless a deriving class overrides it.
void TChartPanel::SetCurveSource(const std::string& s, int n) {
  TMXElement* in = CurveInput(n);
  if (!in) return;
  in->Source = CutChars(s, 255);
  SourceChanged();
  RefreshEditComp();
}

// Text that is no chart command is dropped here and never reaches the queue.
void TChartPanel::onControlText(TAttachedMXElement& in) {
  const TChartCommand c = ParseChartCommand(in.GetTextValue());
  if (c == TChartCommand::None) return;
  // The number sent before the command, taken now: a later number must not change it.
  const double v = in.GetValue();
  {
    // The lock covers the append alone and is released before the post, so the main thread can
    // take the queue as soon as it is notified.
    std::lock_guard lock(m_commandLock);
    m_commands.emplace_back(c, v);
  }
  PostToMainThread(this, 1);
}

// Swapping the queue out under the lock lets the commands run without it, so the delivering thread
// is not held up by a redraw. One call drains everything queued so far; a further call that finds
// the queue empty does nothing.
void TChartPanel::PostedEvent(int) {
  std::vector<std::pair<TChartCommand, double>> commands;
  {
    std::lock_guard lock(m_commandLock);
    commands.swap(m_commands);
  }
  for (const auto& [command, value] : commands) RunCommand(command, value);
}

// The Y commands act on value axis 1 whatever AxisCount is. Min and max go through the virtual
// setters and so obey a deriving class's limit rule; commands of other kinds are ignored.
void TChartPanel::ApplyYCommand(TChartCommand command, double value) {
  switch (command) {
    case TChartCommand::YMin:
      SetAxisMin(value, 1);
      break;
    case TChartCommand::YMax:
      SetAxisMax(value, 1);
      break;
    case TChartCommand::YSpacing:
      YAxes[0].Scale.SetMarkCount(value);
      ApplyAxes();
      break;
    default:
      break;
  }
}

// With both switches on, Denom "Druck" and Unit "bar" give "Druck in bar". CaptionHeight must be
// settled before PanelResize, which places the plot below it.
void TChartPanel::UpdateCaption() {
  std::string t;
  if (ShowName) t = Denom;
  if (ShowUnit && !Unit.empty()) t += " in " + Unit;
  if (ShowName || ShowUnit) {
    Caption->setText(QString::fromStdString(t));
    CaptionHeight = QFontMetrics(Caption->font()).height();
    Caption->show();
  } else {
    Caption->hide();
    CaptionHeight = 0;
  }
  PanelResize();
}

// Example with a caption: 300 x 200, frame 1 and caption height 15 put the plot at y = 21 with
// height 177, so it ends at 198, one pixel above the bottom frame. The max calls keep sizes from
// going negative on a very small panel.
void TChartPanel::PanelResize() {
  const int fw = FrameWidth;
  const int w = width(), h = height();
  const int ch = CaptionHeight;
  Caption->setGeometry(fw + 6, fw + 3, std::max(w - 2 * fw - 6, 0), std::max(ch, 1));
  // isVisibleTo asks whether the caption would show along with the panel, so the layout is also
  // right while the panel itself is still hidden.
  if (Caption->isVisibleTo(this))
    Plot->setGeometry(fw, fw + ch + 5, std::max(w - 2 * fw, 0), std::max(h - 2 * fw - ch - 6, 0));
  else
    Plot->setGeometry(fw, fw, std::max(w - 2 * fw, 0), std::max(h - 2 * fw, 0));
}

// Curves without a source are not errors: one valid and one empty input count as OK, and only when
// all shown curves are empty is the state the same as for a disabled element. CurveInput must
// return an element for every n up to CurveCount.
void TChartPanel::ShowCompileState() {
  if (Attached) return;
  bool allEmpty = true, allOk = true;
  for (int n = 1; n <= CurveCount; ++n) {
    const TMXElement* in = CurveInput(n);
    if (!in->SourceEmpty) allEmpty = false;
    if (!in->InputValid && !in->SourceEmpty) allOk = false;
  }
  PaintCompileState(CompileStateOf(Disabled || allEmpty, allOk));
}

int32_t TChartPanel::GetBckGndColor() const {
  return FrameShape->BrushColor;
}

void TChartPanel::SetBckGndColor(int32_t c) {
  FrameShape->BrushColor = c;
  FrameShape->update();
  Plot->setBackground(ColorFromValue(c));
  Replot();
}

void TChartPanel::SetCurveBackColor(int32_t c) {
  CurveBackColor = c;
  Plot->axisRect()->setBackground(ColorFromValue(c));
  Replot();
}

// Clamped to 1..10, so 0 becomes 1 and 25 becomes 10. Curves that drop out keep their colour,
// width and axis for when the count rises again.
void TChartPanel::SetCurveCount(int32_t v) {
  const int n = std::clamp(v, 1, MaxCurves);
  if (n == CurveCount) return;
  CurveCount = n;
  for (int k = 1; k <= MaxCurves; ++k) Curves[static_cast<size_t>(k - 1)]->setVisible(k <= n);
  CurveCountChanged();
  RefreshShownListing(this);
  Replot();
}

// ApplyAxes is needed beyond showing the axes, because curves stored on an axis that vanishes or
// returns have to be bound anew.
void TChartPanel::SetAxisCount(int32_t v) {
  const int n = std::clamp(v, 1, MaxAxes);
  if (n == AxisCount) return;
  AxisCount = n;
  ApplyAxes();
  RefreshShownListing(this);
  Replot();
}

void TChartPanel::SetCurveColor(int32_t c, int n) {
  if (n < 1 || n > MaxCurves) return;
  CurveColor[static_cast<size_t>(n - 1)] = c;
  QPen pen = Curves[static_cast<size_t>(n - 1)]->pen();
  pen.setColor(ColorFromValue(c));
  Curves[static_cast<size_t>(n - 1)]->setPen(pen);
  // A QCPCurve draws its points with the scatter style's own pen and brush, which do not follow
  // the curve's pen.
  if (auto* g = dynamic_cast<QCPCurve*>(Curves[static_cast<size_t>(n - 1)])) {
    QCPScatterStyle s = g->scatterStyle();
    s.setPen(QPen(ColorFromValue(c)));
    s.setBrush(ColorFromValue(c));
    g->setScatterStyle(s);
  }
  Replot();
}

void TChartPanel::SetCurveWidth(int32_t w, int n) {
  if (n < 1 || n > MaxCurves) return;
  w = std::clamp(w, 1, 50);
  CurveWidth[static_cast<size_t>(n - 1)] = w;
  QPen pen = Curves[static_cast<size_t>(n - 1)]->pen();
  pen.setWidth(w);
  Curves[static_cast<size_t>(n - 1)]->setPen(pen);
  Replot();
}

// The stored axis may exceed AxisCount; EffectiveAxis resolves that when the curves are bound.
void TChartPanel::SetCurveAxis(int32_t a, int n) {
  if (n < 1 || n > MaxCurves) return;
  CurveAxis[static_cast<size_t>(n - 1)] = std::clamp(a, 1, MaxAxes);
  ApplyAxes();
  Replot();
}

void TChartPanel::SetCurveName(const std::string& s, int n) {
  if (n < 1 || n > MaxCurves) return;
  CurveName[static_cast<size_t>(n - 1)] = s;
  RefreshEditComp();
}

// With AxisCount 2 a curve stored on axis 4 is drawn on axis 1; once the count reaches 4 it
// returns to axis 4, since CurveAxis is left as it was.
int TChartPanel::EffectiveAxis(int n) const {
  const int a = CurveAxis[static_cast<size_t>(n - 1)];
  return a > AxisCount ? 1 : a;
}

QCPAxis* TChartPanel::ValueAxis(int n) const {
  const size_t i = static_cast<size_t>(n - 1);
  return YAxes[i].Left ? m_left[i] : m_right[i];
}

void TChartPanel::SetUnit(const std::string& s) {
  Unit = CutChars(s, 10);
  UpdateCaption();
  RefreshEditComp();
}

void TChartPanel::SetShowName(bool v) {
  ShowName = v;
  UpdateCaption();
  RefreshEditComp();
}

void TChartPanel::SetShowUnit(bool v) {
  ShowUnit = v;
  UpdateCaption();
  RefreshEditComp();
}

void TChartPanel::SetControlSource(const std::string& s) {
  ControlInput->Source = CutChars(s, 255);
  RefreshEditComp();
}

// Reaches the caption and the scales of the X axis and value axis 1; the other value axes keep
// their fonts. UpdateCaption must follow ApplyFont, as it measures the caption's height with the
// new font.
void TChartPanel::SetFont(const TFontDesc& f) {
  ApplyFont(Caption, f);
  XAxis.ScaleFont = f;
  YAxes[0].ScaleFont = f;
  ApplyAxes();
  UpdateCaption();
  RefreshEditComp();
}

void TChartPanel::SetAxisTitle(const std::string& s, int n) {
  AxisAt(n).Title = s;
  ApplyAxes();
}
void TChartPanel::SetAxisShowTitle(bool v, int n) {
  AxisAt(n).ShowTitle = v;
  ApplyAxes();
}
// Index 0 would address the X axis, which has no side to choose.
void TChartPanel::SetAxisLeft(bool v, int n) {
  if (n < 1) return;
  AxisAt(n).Left = v;
  ApplyAxes();
}

// When the scale refuses the value, the plot is left alone and the caller gets false.
bool TChartPanel::SetAxisMin(double v, int n) {
  if (!AxisAt(n).Scale.SetMin(v)) return false;
  ApplyAxes();
  return true;
}

bool TChartPanel::SetAxisMax(double v, int n) {
  if (!AxisAt(n).Scale.SetMax(v)) return false;
  ApplyAxes();
  return true;
}

void TChartPanel::SetAxisSpacing(int32_t v, int n) {
  AxisAt(n).Scale.SetMarkCount(v);
  ApplyAxes();
}
void TChartPanel::SetAxisDecimals(int32_t v, int n) {
  AxisAt(n).Decimals = std::clamp(v, 0, 20);
  ApplyAxes();
}
void TChartPanel::SetAxisFixed(bool v, int n) {
  AxisAt(n).FixedDecimal = v;
  ApplyAxes();
}
void TChartPanel::SetAxisColor(int32_t c, int n) {
  AxisAt(n).Color = c;
  ApplyAxes();
}
void TChartPanel::SetAxisScaleFont(const TFontDesc& f, int n) {
  AxisAt(n).ScaleFont = f;
  ApplyAxes();
}
void TChartPanel::SetAxisTitleFont(const TFontDesc& f, int n) {
  AxisAt(n).TitleFont = f;
  ApplyAxes();
}

void TChartPanel::ApplyAxisLook(QCPAxis* a, const TAxis& s, int index) {
  const QColor c = ColorFromValue(s.Color);
  a->setBasePen(QPen(c));
  a->setTickPen(QPen(c));
  a->setSubTickPen(QPen(c));
  a->setSubTicks(false);
  a->setTickLabelFont(FontWithDesc(Plot->font(), s.ScaleFont));
  a->setTickLabelColor(fontColor(s.ScaleFont, s.Color));
  a->setLabelFont(FontWithDesc(Plot->font(), s.TitleFont));
  a->setLabelColor(fontColor(s.TitleFont, s.Color));
  a->setLabel(s.ShowTitle ? QString::fromStdString(s.Title) : QString());
  (void)index;
}

// Brings all six axes and ten curves up to date, hidden ones included, so a setter needs no
// knowledge of what its change affects. It returns early before InitCurves, which applies the
// stored settings itself.
void TChartPanel::ApplyAxes() {
  if (!Curves[0]) return;  // still being built
  for (int n = 1; n <= MaxAxes; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    const TAxis& s = YAxes[i];
    const bool shown = n <= AxisCount;
    m_left[i]->setVisible(shown && s.Left);
    m_right[i]->setVisible(shown && !s.Left);
    m_marks[i]->Intervals = s.Scale.MarkCount;
    m_marks[i]->SetRange(s.Scale.Min, s.Scale.Max);
    // Both sides get the range and look, so the side not in use is ready when Left changes.
    for (QCPAxis* a : {m_left[i], m_right[i]}) {
      a->setRange(s.Scale.Min, s.Scale.Max);
      ApplyAxisLook(a, s, n);
    }
  }
  ApplyAxisLook(Plot->xAxis, XAxis, 0);
  // Changing Left selects a different plot axis object, so curves must be bound again even if
  // their axis number stayed the same.
  for (int n = 1; n <= MaxCurves; ++n)
    Curves[static_cast<size_t>(n - 1)]->setValueAxis(ValueAxis(EffectiveAxis(n)));
  ApplyXRange();
  Replot();
}

void TChartPanel::ApplyXRange() {
  if (m_userZoomed || !Curves[0]) return;
  const auto [a, b] = XRange();
  // setRange emits rangeChanged before it returns; without the flag the chart's own update would
  // pass for a user zoom and block every later one.
  m_settingRange = true;
  Plot->xAxis->setRange(a, b);
  m_settingRange = false;
}

// A hidden chart skips the work and showEvent catches up. Queued replots are merged, so several
// setters in a row cost one redraw.
void TChartPanel::Replot() {
  if (isVisible()) Plot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartPanel::showEvent(QShowEvent* e) {
  TMXElement::showEvent(e);
  Plot->replot(QCustomPlot::rpQueuedReplot);
}

// Replots at once, and unlike Replot also while hidden, so the picture does not wait for a queued
// redraw.
bool TChartPanel::SavePng(const QString& path) {
  Plot->replot(QCustomPlot::rpImmediateRefresh);
  return Plot->savePng(path);
}

std::string TChartPanel::CurveHead(int n) const {
  // One column per curve: an axis title may stand for several curves.
  if (const std::string& name = CurveName[static_cast<size_t>(n - 1)]; !name.empty()) return name;
  if (const std::string source = GetCurveSource(n); !source.empty()) return source;
  return QCoreApplication::translate("TChartPanel", "Kurve %1").arg(n).toStdString();
}

// The menu belongs to run mode. A dismissed menu, a cancelled dialog or an empty path ends the
// export before anything is written.
void TChartPanel::showContextMenu(const QPoint& pos) {
  if (InEditMode) return;
  QMenu menu(Plot);
  QAction* png = menu.addAction(tr("Als PNG speichern"));
  QAction* csv = menu.addAction(tr("Als CSV speichern"));
  QAction* chosen = menu.exec(Plot->mapToGlobal(pos));
  if (!chosen) return;
  const bool isPng = chosen == png;
  const QString title = isPng ? tr("Als PNG speichern") : tr("Als CSV speichern");
  const QString filter = isPng ? QStringLiteral("PNG (*.png)") : QStringLiteral("CSV (*.csv)");
  QString path;
  if (!Dialogs().ChooseFile(TDialogs::TFileKind::Save, title,
                            QString::fromStdString(ProjectFolder()), filter, path) ||
      path.isEmpty())
    return;
  (void)csv;
  if (isPng)
    SavePng(path);
  else
    SaveCsv(path);
}
