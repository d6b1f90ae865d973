/*
 * Passes results of an input expression, or texts, on to an output channel of the terminal as
 * command text. The output side is a hidden attached element: its Source names the channel, and
 * its compile result supplies OutChannel and InputValid. SetValue and SetTextValue take the same
 * path: base class first, then the checks for connection, compile results and sendable payload,
 * then Terminal->Send. The numeric path also asks for an animation that tells the outcome. The
 * remaining code lays out three captions and the arrow, paints the compile state and describes the
 * property page.
 */
#include "uMXInOut.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "uMXClass.h"
#include "uSendAnim.h"
#include "uTerminal.h"
#include "uValueText.h"

namespace {

// The built-in picture "forward": an arrow from the input line down to the output line.
// Drawn as vectors, so it is crisp at any pixel ratio.
class TForwardPicture : public QWidget {
 public:
  explicit TForwardPicture(QWidget* parent) : QWidget(parent) {
    // Clicks on the picture go through to the instrument beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Points are fractions of the widget's size. At 20 by 28 the pen is 20 / 8 = 2.5 wide and the
    // shaft runs from (5, 1.4) down to y 20.16 and right to x 14. The floor of 1.5 takes over
    // below a width of 12.
    const qreal w = width(), h = height();
    QPen pen(QColor(40, 90, 160), std::max(1.5, w / 8));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath shaft;
    shaft.moveTo(0.25 * w, 0.05 * h);
    shaft.lineTo(0.25 * w, 0.72 * h);
    shaft.lineTo(0.70 * w, 0.72 * h);
    p.drawPath(shaft);
    p.setBrush(QColor(40, 90, 160));
    QPainterPath head;
    // The head reaches back to 0.62 of the width while the shaft ends at 0.70, so the head covers
    // the shaft's round end.
    head.moveTo(0.98 * w, 0.72 * h);
    head.lineTo(0.62 * w, 0.52 * h);
    head.lineTo(0.62 * w, 0.92 * h);
    head.closeSubpath();
    p.drawPath(head);
  }
};

QLabel* makeLabel(QWidget* parent, int x, int y) {
  QLabel* l = NewPlainLabel(parent);
  l->setGeometry(x, y, 100, 20);
  return l;
}

}  // namespace

TMXInOut::TMXInOut(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpressionOrText;
  NotifyConnect = true;
  resize(160, 60);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXInOut>());
  FrameWidth = 4;
  FrameShape->PenWidth = 4;
  SetBckGndColor(0x00C0C0C0);
  SetFrameColor(0x00C0C0C0);
  Denom = tr("E/A-Kanal").toStdString();
  // The output element and the labels must exist before UpdateCaption below, which reads them
  // without a null check.
  OutElement = new TAttachedMXElement(this);
  OutElement->InputKind = ikOutput;
  OutElement->hide();
  NameLabel = makeLabel(this, 3, 0);
  InLabel = makeLabel(this, 28, 20);
  OutLabel = makeLabel(this, 28, 40);
  ArrowImage = new TForwardPicture(this);
  ArrowImage->setGeometry(6, 27, 20, 28);
  UpdateCaption();
  CreateEditComp();
}

bool TMXInOut::forwarding() const {
  return InputValid && OutElement->InputValid;
}

void TMXInOut::post(TAnimKind kind) const {
  // Only while the output has a text; the main thread drops it when the sheet is not on view.
  if (ShowAnim && !HiddenInRun && !OutElement->SourceEmpty) PostAnim(this, kind);
}

void TMXInOut::SetValue(double x) {
  // The base class gets the value before any check, so a refused send does not withhold it from
  // the instrument.
  TMXElement::SetValue(x);
  if (!Terminal || !Terminal->Connected) {
    post(TAnim::akNotSent);
    return;
  }
  // NaN and infinities have no number text a device reads back: not sent.
  const std::string value = "F" + NumberToSendText(x);
  // CommandSendable judges the payload without the channel prefix and the closing semicolon, which
  // are added only afterwards. For output channel 5 and the number text 2.5 the payload is F2.5
  // and the command #5F2.5;.
  if (!forwarding() || !std::isfinite(x) || !CommandSendable(OutElement->OutChannel, value)) {
    post(TAnim::akInvalid);
    return;
  }
  const std::string cmd = "#" + std::to_string(OutElement->OutChannel) + value + ";";
  // Starts as false, so a Send that leaves it untouched counts as not sent.
  bool accepted = false;
  Terminal->Send(OutElement->OutChannel, cmd, accepted);
  post(accepted ? TAnim::akSent : TAnim::akNotSent);
}

// Takes the numeric path without animations: a text that cannot go out ends here silently, and the
// answer in accepted is not evaluated. The text abc for channel 5 becomes #5Sabc;.
void TMXInOut::SetTextValue(std::string_view s) {
  TMXElement::SetTextValue(s);
  if (!Terminal || !Terminal->Connected || !forwarding()) return;
  std::string value = "S";
  value += s;
  if (!CommandSendable(OutElement->OutChannel, value)) return;
  const std::string cmd = "#" + std::to_string(OutElement->OutChannel) + value + ";";
  bool accepted = false;
  Terminal->Send(OutElement->OutChannel, cmd, accepted);
}

void TMXInOut::UpdateCaption() {
  NameLabel->setText(ShowDenom ? QString::fromStdString(Denom) : QStringLiteral(" "));
  InLabel->setText(QString::fromStdString(Source));
  OutLabel->setText(QString::fromStdString(OutElement->Source));
}

void TMXInOut::PanelResize() {
  // Leaves 3 pixels free at the right edge: at width 160 the input label, at x 28, gets 129. The
  // lower bound keeps a very narrow instrument from asking for a negative width.
  for (QLabel* l : {NameLabel, InLabel, OutLabel}) l->resize(std::max(width() - l->x() - 3, 0), 20);
}

void TMXInOut::ShowCompileState() {
  if (Attached) return;
  // Without either source the instrument is treated like a disabled one. A valid input with an
  // empty output passes, because it is still calculated; an output text that did not compile fails
  // even then.
  PaintCompileState(
      CompileStateOf(Disabled || (SourceEmpty && OutElement->SourceEmpty),
                     InputValid && (OutElement->InputValid || OutElement->SourceEmpty)));
}

void TMXInOut::SetOutSource(std::string_view s) {
  // The text is assigned directly to the attached element, so this instrument's SourceChanged has
  // to be called here to bring the output label up to date.
  OutElement->Source = CutChars(s, 255);
  SourceChanged();
  RefreshEditComp();
}

void TMXInOut::SetShowDenom(bool v) {
  // Leaving early keeps the present height when nothing changes, because the code below sets a
  // fixed one. Hiding the name line moves the rest up by 20 pixels: input 20 to 0, output 40 to
  // 20, arrow 27 to 7, height 60 to 40.
  if (v == ShowDenom) return;
  ShowDenom = v;
  NameLabel->setVisible(v);
  InLabel->move(InLabel->x(), v ? 20 : 0);
  OutLabel->move(OutLabel->x(), v ? 40 : 20);
  ArrowImage->move(ArrowImage->x(), v ? 27 : 7);
  resize(width(), v ? 60 : 40);
  UpdateCaption();
  RefreshEditComp();
}

void TMXInOut::Describe(TMXDescriber<TMXInOut>& d) {
  using T = TMXInOut;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source =
      d.String("inSource", &T::Source, [](T& e, const std::string& v) { e.SetSource(v); });
  // Bound to the setter and not to the member, so that an edit also cuts the text and refreshes
  // the caption. The plain flags hideInRun and showAnim below are assigned directly.
  const TRowAccess outSource = d.String("outSource", &T::GetOutSource,
                                        [](T& e, const std::string& v) { e.SetOutSource(v); });
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  const TRowAccess hideInRun =
      d.Bool("hideInRun", &T::HiddenInRun, [](T& e, bool v) { e.HiddenInRun = v; });
  const TRowAccess showAnim =
      d.Bool("showAnim", &T::ShowAnim, [](T& e, bool v) { e.ShowAnim = v; });

  d.Row(TRowKind::TitelActive, tr("Eingabe/Ausgabe"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen")).RefreshPage =
      true;  // the height follows it
  d.Row(TRowKind::Eingang, tr("Eingang"), {source});
  d.Row(TRowKind::Ausgang, tr("Ausgang"), {outSource});
  d.Line();
  d.BoundsRows(position, size).Enabled = [](const TListingTarget&, int) {
    return 1;
  };  // the height follows the name line
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Beim Ausführen"), {hideInRun}, tr("ausblenden"));
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Description(160,
                tr("Eingehende Werte werden berechnet und sofort an den Ausgang geleitet. "
                   "Auf diese Weise können von der Gegenstelle ausgelöste Berechungen "
                   "durchgeführt werden oder auch Werte von einer Schnittstelle an die "
                   "nächste weitergeleitet werden.") +
                    QLatin1Char('\n') +
                    tr("Wenn kein Ausgang angegeben ist, wird der Eingang dennoch berechnet."));
  d.Line();
}

MX_CLASS_UNIT(uMXInOut, TMXInOut,
              {.ClassName = "TMXInOut",
               .PageTitle = "Eingabe/Ausgabe",
               .Marker = "MXINOUT",
               .MenuButton = "Erweiterte Instr.",
               .MenuItem = "MenuItem_MXInOut",
               .MenuCaption = "E/A-Kanal",
               .Order = 12,
               .MenuPos = 0})
