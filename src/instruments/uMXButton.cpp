/*
 * Turns the events of a Qt push button into commands. The clicked signal goes through Click to
 * ButtonClickSend, while raw presses and releases go through OnDown and OnUp to ButtonPressSend;
 * both receive ButtonMode, so the mode decides which of the events has an effect. The caption and
 * the frame width determine how the button looks inside the instrument, and UpdateCaption ends in
 * PanelResize to bring both up to date.
 */
#include "uMXButton.h"

#include <QMouseEvent>

#include "uMXClass.h"
#include "uValueText.h"

// The base class runs first, so the button is already drawn as pressed when OnDown sends. Qt's
// default double-click handler calls this method too, so the second press of a double click also
// reports a down.
void TMXPushButton::mousePressEvent(QMouseEvent* e) {
  QPushButton::mousePressEvent(e);
  // Accepted for every mouse button, so its release comes back here too.
  e->accept();
  if (OnDown) OnDown();
}

// For a left release over the button the base call emits clicked, so the order is OnDown, Click,
// OnUp. A click made with the space key gives Click alone, without a down or an up.
void TMXPushButton::mouseReleaseEvent(QMouseEvent* e) {
  QPushButton::mouseReleaseEvent(e);
  e->accept();
  if (OnUp) OnUp();
}

// PushButton has no initial value, so nothing before its creation may reach UpdateCaption or
// PanelResize. The closing UpdateCaption gives the button its first text and geometry.
TMXButton::TMXButton(TSheet* sheet) : TMXAnimElement(sheet) {
  InputKind = ikOutput;
  resize(100, 50);
  FrameShape->setGeometry(rect());
  SetClass(MXClassOf<TMXButton>());
  SetBckGndColor(0x00707070);
  Denom = tr("Taster").toStdString();
  PushButton = new TMXPushButton(this);
  QObject::connect(PushButton, &QPushButton::clicked, PushButton, [this] { Click(); });
  PushButton->OnDown = [this] { MouseDown(); };
  PushButton->OnUp = [this] { MouseUp(); };
  UpdateCaption();
  CreateEditComp();
}

void TMXButton::Click() {
  ButtonClickSend(*this, ButtonMode, FreeText, FreeNumber, PushButton);
}

void TMXButton::MouseDown() {
  ButtonPressSend(*this, ButtonMode, true);
}

void TMXButton::MouseUp() {
  ButtonPressSend(*this, ButtonMode, false);
}

void TMXButton::UpdateCaption() {
  const std::string c = ButtonCaptionText(Denom, Source, ShowDenom, ShowSource);
  // A "&" in a name is shown as it is, not as a shortcut mark.
  PushButton->setText(QString::fromStdString(c).replace(QLatin1Char('&'), QStringLiteral("&&")));
  PanelResize();
}

// The button overlaps the innermost frame pixel on every side, leaving no gap. At 100 x 50 with a
// frame of 4 it starts at 3, 3 and measures 94 x 44. A frame too wide for the instrument gives
// size 0 instead of a negative one.
void TMXButton::PanelResize() {
  const int fw = FrameWidth;
  PushButton->setGeometry(fw - 1, fw - 1, std::max(width() - 2 * fw + 2, 0),
                          std::max(height() - 2 * fw + 2, 0));
}

void TMXButton::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXButton::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXButton::SetFont(const TFontDesc& f) {
  ApplyFont(PushButton, f);
  RefreshEditComp();
}

void TMXButton::Describe(TMXDescriber<TMXButton>& d) {
  using T = TMXButton;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  // These words and the captions in ModeRows below must keep the same order, as both stand for the
  // same ButtonMode index.
  const TModeAccess modes = DescribeModes(
      d, &T::ButtonMode, {"standard", "doubleNotify", "freeText", "freeNumber"}, s_freeKeys);
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess showAnim = d.ShowAnim();

  d.Row(TRowKind::TitelActive, tr("Taster"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showSource}, tr("zeigen"));
  d.Line();
  d.BoundsRows(position, size);
  d.Line();
  ModeRows(d, modes, &T::ButtonMode,
           {tr("Standard (F1)"), tr("Ein-Aus-Signal (F1+F0)"), tr("Freitext Zeichen (S)"),
            tr("Freitext Zahl (F)")},
           s_freeKeys);
  SenderTailRows(d, showAnim, font, frameColor, frameWidth);
  d.Description(140, tr("Sendet beim Drücken des Tasters den Wert 1 als Zahlenwert (\"F\"). Im "
                        "Modus \"Ein-Aus-Signal\" wird beim Durchdrücken des Tasters der Wert 1 "
                        "und beim Loslassen der Wert 0 gesendet.") +
                         QLatin1Char('\n') +
                         tr("Bsp: Mit Ausgang \"#5\" erzeugt ein Drücken den Befehl \"#5F1;\""));
  d.Line();
}

MX_CLASS_UNIT(uMXButton, TMXButton,
              {.ClassName = "TMXButton",
               .PageTitle = "Taster",
               .Marker = "MXBUTTON",
               .MenuButton = "Schaltinstrumente",
               .MenuItem = "MenuItem_MXButton",
               .MenuCaption = "Taster",
               .Order = 6,
               .MenuPos = 0})
