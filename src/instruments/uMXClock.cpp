/*
 * Runs an instrument that computes a formula and sends the number as a command on an output
 * channel, once on connecting and then at each timer timeout. ConnectNotify starts the timer and
 * DisconnectNotify stops it; in between, Tick recalculates the attached formula element, refreshes
 * the shown value and hands the command to the terminal. The setters that show or hide a text line
 * run adjustHeight first and layout second, since layout fits the labels into the current width.
 * Describe ties the same properties and setters to the rows of the property page.
 */
#include "uMXClock.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "uMXClass.h"
#include "uTerminal.h"
#include "uValueText.h"

namespace {

// The built-in picture "Taktausgabe": a small clock face with a send arrow, drawn as vectors
// so that it stays crisp at any pixel ratio.
class TClockPicture : public QWidget {
 public:
  explicit TClockPicture(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through the picture, so a click on it reaches the instrument underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  // All sizes derive from the height, and the 1.5 margin keeps the pen inside the widget. At the
  // 24 x 20 given by the constructor the radius is 8.5, the centre (10, 10), and the arrow runs
  // from x = 20 to x = 23.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    const qreal r = h / 2 - 1.5;
    const QPointF c(r + 1.5, h / 2);
    p.setPen(QPen(QColor(50, 50, 50), 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(c, r, r);
    p.drawLine(c, c + QPointF(0, -r * 0.7));
    p.drawLine(c, c + QPointF(r * 0.5, 0));
    const qreal x = 2 * r + 3;
    p.setPen(QPen(QColor(50, 120, 210), 1.5));
    p.drawLine(QPointF(x, h / 2), QPointF(width() - 1.0, h / 2));
    p.drawLine(QPointF(width() - 1.0, h / 2), QPointF(width() - 4.0, h / 2 - 3));
    p.drawLine(QPointF(width() - 1.0, h / 2), QPointF(width() - 4.0, h / 2 + 3));
  }
};

// The width of 100 is only a start value: layout sets the real one. The y values used are 0, 20
// and 40, one text line of 20 pixels each.
QLabel* makeLabel(QWidget* parent, int x, int y, Qt::Alignment align = Qt::AlignLeft) {
  QLabel* l = NewPlainLabel(parent, align | Qt::AlignVCenter);
  l->setGeometry(x, y, 100, 20);
  return l;
}

}  // namespace

TMXClock::TMXClock(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikOutput;
  NotifyConnect = true;
  resize(160, 60);
  // Qt holds back the resize event of a widget that is not shown yet, so the frame is fitted by
  // hand here.
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXClock>());
  FrameWidth = 4;
  FrameShape->PenWidth = 4;
  SetBckGndColor(0x00C0C0C0);
  SetFrameColor(0x00C0C0C0);
  Denom = tr("Taktausgabe").toStdString();
  // The formula lives in a hidden child element, because the instrument's own Source already names
  // the output channel. With RegisterDeps off, incoming channel values do not trigger it; Tick is
  // what recalculates it. As a child widget it is deleted together with the instrument.
  FormulaElement = new TAttachedMXElement(this);
  FormulaElement->InputKind = ikExpression;
  FormulaElement->RegisterDeps = false;
  FormulaElement->hide();
  ClockImage = new TClockPicture(this);
  ClockImage->setGeometry(1, 0, 24, 20);
  NameLabel = makeLabel(this, 28, 0);
  InLabel = makeLabel(this, 3, 20);
  ValueLabel = makeLabel(this, 3, 20, Qt::AlignRight);
  OutLabel = makeLabel(this, 3, 40);
  // Precise: the next tick is due one interval after the last due time, not after the last
  // tick ran, so a busy moment does not shift all later sends.
  ClockTimer = new QTimer(this);
  ClockTimer->setTimerType(Qt::PreciseTimer);
  ClockTimer->setInterval(1000);
  QObject::connect(ClockTimer, &QTimer::timeout, ClockTimer, [this] { Tick(); });
  // Runs layout, which touches all four labels and the formula element, so it must come after they
  // are created.
  UpdateCaption();
  CreateEditComp();
}

// Both the output channel and the formula must have compiled, otherwise the timer never starts for
// this run. The direct Tick sends the first value at once instead of one interval later; it does
// nothing unless the terminal already reports Connected.
void TMXClock::ConnectNotify() {
  if (!InputValid || !FormulaElement->InputValid) return;
  ClockTimer->start();
  Tick();
}

void TMXClock::DisconnectNotify() {
  ClockTimer->stop();
}

// Recalculate comes before GetValue, so the value sent is the one of this moment. The display is
// updated before the send checks, so a result that cannot be sent, such as NaN, still shows up in
// the value label.
void TMXClock::Tick() {
  if (!Terminal || !Terminal->Connected) return;
  Terminal->Recalculate(FormulaElement);
  const double v = FormulaElement->GetValue();
  if (ShowValue) showValueText();
  // An instrument hidden during the run gets no animation, but it sends all the same.
  const bool animate = ShowAnim && !HiddenInRun;
  // NaN and infinities have no number text a device reads back: not sent.
  const std::string value = "F" + NumberToSendText(v);
  if (!std::isfinite(v) || !CommandSendable(OutChannel, value)) {
    if (animate) Animate(TAnim::akInvalid);
    return;
  }
  // With OutChannel 5 and a number text of 2.5 the command reads #5F2.5; and the semicolon ends
  // it.
  const std::string cmd = "#" + std::to_string(OutChannel) + value + ";";
  // Starts as false, so the animation reports a success only if Send sets it.
  bool accepted = false;
  Terminal->Send(OutChannel, cmd, accepted);
  if (animate) Animate(accepted ? TAnim::akSent : TAnim::akInvalid);
}

void TMXClock::UpdateCaption() {
  NameLabel->setText(ShowDenom ? QString::fromStdString(Denom) : QStringLiteral(" "));
  layout();
}

// Fits texts and widths to the current width, leaving 3 pixels free at the right. With a width of
// 160 and an input text 40 pixels wide, the value label starts at 45 and is 112 wide, so it ends
// at 157, as do the name and output labels. In a very narrow instrument the widths stop at 0
// instead of going negative.
void TMXClock::layout() {
  const int w = width();
  OutLabel->setText(ShowOutSource ? QStringLiteral("=> ") + QString::fromStdString(Source)
                                  : QString());
  QString in;
  if (ShowInSource) in = QString::fromStdString(FormulaElement->Source);
  // The equals sign joins the formula to the value label on the same line, and is left out when
  // either one is hidden.
  if (ShowInSource && ShowValue) in += QLatin1Char('=');
  InLabel->setText(in);
  NameLabel->resize(std::max(w - 31, 0), 20);
  const int iw = QFontMetrics(InLabel->font()).horizontalAdvance(in);
  InLabel->resize(iw, 20);
  ValueLabel->setGeometry(iw + 5, InLabel->y(), std::max(w - iw - 8, 0), 20);
  OutLabel->resize(std::max(w - 6, 0), 20);
  if (ShowValue)
    showValueText();
  else
    ValueLabel->clear();
}

// Formula and value share the second line. Without them the output line moves up from y = 40 to y
// = 20. Three lines need 60 pixels; with fewer the height stays at 40, even if only the name line
// is left.
void TMXClock::adjustHeight() {
  const bool second = ShowInSource || ShowValue;
  resize(width(), ShowOutSource && second ? 60 : 40);
  OutLabel->move(OutLabel->x(), second ? 40 : 20);
}

void TMXClock::showValueText() {
  if (!ShowValue) return;
  ValueLabel->setText(QString::fromStdString(
      FormatDecimals(FloatToText(FormulaElement->GetValue()), Decimals, FixedDecimal)));
}

// Two sources count here, the output channel and the formula: the instrument is treated as unused
// only when it is disabled or both are empty, and as valid only when both compiled.
void TMXClock::ShowCompileState() {
  if (Attached) return;
  PaintCompileState(CompileStateOf(Disabled || (SourceEmpty && FormulaElement->SourceEmpty),
                                   InputValid && FormulaElement->InputValid));
}

// Writes the child's Source directly, because the caption and the editor to refresh are those of
// this instrument. Only the text changes here; the formula's InputValid keeps the result of the
// last compile.
void TMXClock::SetFormula(std::string_view s) {
  FormulaElement->Source = CutChars(s, 255);
  SourceChanged();
  RefreshEditComp();
}

void TMXClock::SetInterval(double v) {
  // NaN compares false with both limits, so clamp would pass it on and it would be stored.
  if (std::isnan(v)) return;
  v = std::clamp(v, 0.1, 2592000.0);
  if (v == Interval) return;
  Interval = v;
  if (!ClockTimer->isActive()) ClockTimer->setInterval(static_cast<int>(std::lround(v * 1000)));
}

void TMXClock::SetShowDenom(bool v) {
  if (v == ShowDenom) return;
  ShowDenom = v;
  NameLabel->setVisible(v);
  UpdateCaption();
  RefreshEditComp();
}

void TMXClock::SetShowInSource(bool v) {
  if (v == ShowInSource) return;
  ShowInSource = v;
  adjustHeight();
  layout();
  RefreshEditComp();
}

void TMXClock::SetShowOutSource(bool v) {
  if (v == ShowOutSource) return;
  ShowOutSource = v;
  adjustHeight();
  layout();
  RefreshEditComp();
}

void TMXClock::SetShowValue(bool v) {
  if (v == ShowValue) return;
  ShowValue = v;
  adjustHeight();
  layout();
  RefreshEditComp();
}

// Out-of-range input is clamped before the comparison: 25 becomes 20, and if that is already set
// nothing is refreshed.
void TMXClock::SetDecimals(int32_t v) {
  int d = v;
  Clamp(d, 0, 20);
  if (d == Decimals) return;
  Decimals = d;
  showValueText();
  RefreshEditComp();
}

void TMXClock::SetFixedDecimal(bool v) {
  FixedDecimal = v;
  showValueText();
  RefreshEditComp();
}

// The accessors are declared first and then placed in rows, so the order of keys and the order on
// the page are independent. Most values pass through the setters, so cuts and limits such as the
// 255 characters of the formula apply here too.
void TMXClock::Describe(TMXDescriber<TMXClock>& d) {
  using T = TMXClock;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess formula =
      d.String("inSource", &T::GetFormula, [](T& e, const std::string& v) { e.SetFormula(v); });
  const TRowAccess source =
      d.String("outSource", &T::Source, [](T& e, const std::string& v) { e.SetSource(v); });
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showIn = d.Bool("showInSource", &T::ShowInSource, &T::SetShowInSource);
  const TRowAccess showOut = d.Bool("showOutSource", &T::ShowOutSource, &T::SetShowOutSource);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess interval = d.Real("interval", &T::Interval, &T::SetInterval);
  const TRowAccess hideInRun =
      d.Bool("hideInRun", &T::HiddenInRun, [](T& e, bool v) { e.HiddenInRun = v; });
  const TRowAccess showAnim = d.ShowAnim();
  // The value display, after the original keys and only where it differs from the default,
  // so that a project without it is written as it always was.
  const TRowAccess showValue = d.Bool("showValue", &T::ShowValue, &T::SetShowValue);
  // The condition names no key: it belongs to the one declared just before it, so keep the two
  // lines together.
  d.WrittenWhen([](const T& e) { return e.ShowValue; });
  const TRowAccess decimals = d.Integer("decimal", &T::Decimals, &T::SetDecimals);
  d.WrittenWhen([](const T& e) { return e.Decimals != DefaultDecimals; });
  const TRowAccess fixed = d.Bool("fixedDecimal", &T::FixedDecimal, &T::SetFixedDecimal);
  d.WrittenWhen([](const T& e) { return e.FixedDecimal; });
  // The cast relies on the target being a TMXClock, the class these rows are built for.
  auto valueShown = [](const TListingTarget& e) { return static_cast<const T&>(e).ShowValue; };

  d.Row(TRowKind::TitelActive, tr("Getaktete Ausgabe"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Wert"), {formula, showIn}, tr("zeigen")).RefreshPage = true;
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showOut}, tr("zeigen")).RefreshPage =
      true;
  d.Line();
  d.BoundsRows(position, size).Enabled = [](const TListingTarget&, int) {
    return 1;
  };  // the height follows the shown lines
  d.Line();
  d.Row(TRowKind::RealFeld, tr("Takt in Sekunden"), {interval});
  d.Line();
  // The page is rebuilt after a change, because the two decimal rows below are visible only while
  // the value is shown.
  d.Row(TRowKind::AuswahlFeld, tr("Ausgabewert"), {showValue}, tr("zeigen")).RefreshPage = true;
  d.Row(TRowKind::IntFeld, tr("Nachkommastellen"), {decimals}).Visible = valueShown;
  d.Row(TRowKind::AuswahlFeld, tr("Feste Kommastellen"), {fixed}, QString()).Visible = valueShown;
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Beim Ausführen"), {hideInRun}, tr("ausblenden"));
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Description(180, tr("Sendet Zahlenwert zyklisch an angegebenen Ausgang, das Interval wird in "
                        "Sekunden angegeben. Der Ausgabewert kann konstant oder eine "
                        "Berechnungsformel sein. Die Berechnung erfolgt immer im Zeitpunkt der "
                        "Ausgabe und nicht eingangsgetriggert wie in anderen Instrumenten.") +
                         QLatin1Char('\n') +
                         tr("So ist es bspw. möglich mit der Funktion time() die jeweils aktuelle "
                            "Uhrzeit zu übermitteln."));
  d.Line();
}

MX_CLASS_UNIT(uMXClock, TMXClock,
              {.ClassName = "TMXClock",
               .PageTitle = "Getaktete Ausgabe",
               .Marker = "MXCLOCK",
               .MenuButton = "Erweiterte Instr.",
               .MenuItem = "MenuItem_MXClock",
               .MenuCaption = "Getaktete Ausgabe",
               .Order = 15,
               .MenuPos = 2})
