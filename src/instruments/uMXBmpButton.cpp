/*
 * Shows one of three pictures for the button's state and passes presses, releases and clicks on to
 * the shared send functions. The caption label lies on top and receives the mouse; its callbacks
 * set Pressed, and ShowState then picks the picture through ShownImage. PictureLoaded decides
 * which states have a picture of their own, so a state without one falls back to another.
 */
#include "uMXBmpButton.h"

#include "uMXClass.h"

TMXBmpButton::TMXBmpButton(TSheet* sheet)
    : TMXBmpElement(sheet, {"MXBmpButtonUp", "MXBmpButtonDown", "MXBmpButtonOver"}) {
  SetClass(MXClassOf<TMXBmpButton>());
  ShowDenom = true;
  Denom = tr("Taster").toStdString();
  // Set before the loading loop because PictureLoaded lays out through UpImage for the released
  // picture.
  UpImage = Image(stUp);
  DownImage = Image(stDown);
  OverImage = Image(stOver);
  for (int s = stUp; s <= stOver; ++s) LoadPicture(s);
  DownImage->hide();
  OverImage->hide();
  CaptionLabel->OnDown = [this](QMouseEvent*) { MouseDown(); };
  CaptionLabel->OnUp = [this](QMouseEvent*) { MouseUp(); };
  CaptionLabel->OnClick = [this] { Click(); };
  UpdateCaption();
  PanelResize();
  CreateEditComp();
}

void TMXBmpButton::PanelResize() {
  // Only the released picture sets the size; the other two are fitted to it, so the button does
  // not change size when pressed.
  FitToPicture(UpImage->PictureSize(), {UpImage, DownImage, OverImage});
}

void TMXBmpButton::MouseDown() {
  // Pressed must change before ShowState, which reads it through ShownImage. ButtonMode is handed
  // on without a test here, at the press as at the release.
  Pressed = true;
  ShowState();
  ButtonPressSend(*this, ButtonMode, true);
}

void TMXBmpButton::MouseUp() {
  Pressed = false;
  ShowState();
  ButtonPressSend(*this, ButtonMode, false);
}

void TMXBmpButton::Click() {
  ButtonClickSend(*this, ButtonMode, FreeText, FreeNumber, CaptionLabel);
}

// Pressed goes before pointer-over. If the pressed picture is not in use, a pressed button under
// the pointer still shows the pointer-over picture, and the released one is the last resort.
TBmpImage* TMXBmpButton::ShownImage() const {
  if (Pressed && UseDownImage) return DownImage;
  if (PointerOver && UseOverImage) return OverImage;
  return UpImage;
}

void TMXBmpButton::ShowState() {
  TBmpImage* shown = ShownImage();
  for (TBmpImage* i : {UpImage, DownImage, OverImage}) i->setVisible(i == shown);
  // The label carries the mouse callbacks, so it has to stay above whichever picture was just
  // shown.
  CaptionLabel->raise();
}

void TMXBmpButton::PictureLoaded(int state) {
  if (state == stUp) PanelResize();
  // With no file for the released state, all three states are used. With a released file but no
  // pressed file, UseDownImage is false and a press keeps the user's picture instead of mixing in
  // a foreign one. Both flags depend on the released file, so they are worked out at each load.
  UseDownImage = FileNames[stUp].empty() || !FileNames[stDown].empty();
  UseOverImage = FileNames[stUp].empty() || !FileNames[stOver].empty();
}

void TMXBmpButton::Describe(TMXDescriber<TMXBmpButton>& d) {
  using T = TMXBmpButton;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  // No size key here, since the size comes from the picture.
  const TRowPair position = d.Position();
  // These names and the labels in ModeRows below must stay in the same order, and both calls share
  // s_freeKeys.
  const TModeAccess modes = DescribeModes(
      d, &T::ButtonMode, {"standard", "doubleNotify", "freeText", "freeNumber"}, s_freeKeys);
  // The files are listed in the order of TState, which indexes FileNames.
  const TRowAccess file = BmpFileKeys<T, 3>(d, {"fileImageUp", "fileImageDown", "fileImageOver"});
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess showAnim = d.ShowAnim();
  d.Row(TRowKind::TitelActive, tr("Bitmap-Taster"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showSource}, tr("zeigen"));
  d.Line();
  BmpBoundsRows(d, position);
  d.Line();
  ModeRows(d, modes, &T::ButtonMode,
           {tr("Standard (F1)"), tr("Ein-Aus-Signal (F1+F0)"), tr("Freitext Zeichen (S)"),
            tr("Freitext Zahl (F)")},
           s_freeKeys);
  d.Line();
  BmpFileRows<3>(d, file, {tr("Taster ungedrückt"), tr("Taster gedrückt"), tr("Taster markiert")});
  SenderTailRows(d, showAnim, font, frameColor, frameWidth);
  d.Description(200, BmpIntro() + QLatin1Char('\n') +
                         tr("Sendet beim Drücken des Tasters den Wert 1 als Zahlenwert (\"F\"). "
                            "Im Modus \"Ein-Aus-Signal\" wird beim Durchdrücken des Tasters der "
                            "Wert 1 und beim Loslassen der Wert 0 gesendet.") +
                         QLatin1Char('\n') +
                         tr("Bsp: Mit Ausgang \"#5\" erzeugt ein Drücken den Befehl \"#5F1;\""));
  d.Line();
}

MX_CLASS_UNIT(uMXBmpButton, TMXBmpButton,
              {.ClassName = "TMXBmpButton",
               .PageTitle = "Bitmap-Taster",
               .Marker = "MXBMPBUTTON",
               .MenuButton = "Bitmap-Instr.",
               .MenuItem = "MenuItem_MXBmpButton",
               .MenuCaption = "Taster",
               .Order = 19,
               .MenuPos = 0})
