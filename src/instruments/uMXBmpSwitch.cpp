/*
 * Keeps a stack of four pictures and a caption in step with one latched bit, SwitchOn. A click on
 * the caption label reaches Click, which turns the bit over, redraws through ShowState and then
 * sends the new position. A change of SwitchOn, PointerOver or the two Use flags becomes visible
 * only when ShowState runs. PictureLoaded derives those flags from the file names and lets the
 * first picture set the size of the instrument.
 */
#include "uMXBmpSwitch.h"

#include "uMXClass.h"
#include "uValueText.h"

// The marked pictures lie above the two others.
TMXBmpSwitch::TMXBmpSwitch(TSheet* sheet)
    : TMXBmpElement(sheet,
                    {"MXBmpSwitchOff", "MXBmpSwitchOn", "MXBmpSwitchMarked", "MXBmpSwitchMarked"}) {
  SetClass(MXClassOf<TMXBmpSwitch>());
  Denom = tr("Schalter").toStdString();
  OffImage = Image(pcOff);
  OnImage = Image(pcOn);
  OffOverImage = Image(pcOffOver);
  OnOverImage = Image(pcOnOver);
  // The four pointers must be set before loading starts: PictureLoaded leads to PanelResize, which
  // uses all of them.
  for (int k = pcOff; k <= pcOnOver; ++k) LoadPicture(k);
  CaptionLabel->OnClick = [this] { Click(); };
  UpdateCaption();
  ShowState();
  CreateEditComp();
}

void TMXBmpSwitch::PanelResize() {
  FitToPicture(OffImage->PictureSize(), {OffImage, OnImage, OffOverImage, OnOverImage});
}

// The plain picture stays visible beneath its marked one. With SwitchOn and PointerOver true but
// UseOnOver false, OnImage alone is seen. The caption is raised last so that no picture covers it.
void TMXBmpSwitch::ShowState() {
  OffImage->setVisible(!SwitchOn);
  OnImage->setVisible(SwitchOn);
  OffOverImage->setVisible(!SwitchOn && PointerOver && UseOffOver);
  OnOverImage->setVisible(SwitchOn && PointerOver && UseOnOver);
  CaptionLabel->raise();
}

void TMXBmpSwitch::Click() {
  SwitchOn = !SwitchOn;
  ShowState();
  const std::string d = SwitchOn ? "1" : "0";
  // The digit follows the free part without a separator: FreeText "A" with the switch now on gives
  // "SA1". A mode value other than the two free ones sends the plain digit.
  switch (SwitchMode) {
    case smFreeText:
      SendOrRefuse(*this, "S" + FreeText + d, CaptionLabel);
      break;
    case smFreeNumber:
      SendValueText("F" + NumberToSendText(FreeNumber) + d);
      break;
    default:
      SendValueText("F" + d);
      break;
  }
}

void TMXBmpSwitch::PictureLoaded(int k) {
  // Only the first picture is measured by PanelResize, so loading another one leaves the size
  // alone.
  if (k == pcOff) PanelResize();
  UseOffOver = FileNames[pcOff].empty() || !FileNames[pcOffOver].empty();
  UseOnOver = FileNames[pcOff].empty() || !FileNames[pcOnOver].empty();
}

// No size key is declared, because the size follows the picture. The mode words and the mode
// captions must stay in the order of TMode, since the page handles a mode as an item index.
void TMXBmpSwitch::Describe(TMXDescriber<TMXBmpSwitch>& d) {
  using T = TMXBmpSwitch;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TModeAccess modes =
      DescribeModes(d, &T::SwitchMode, {"standard", "freeText", "freeNumber"}, s_freeKeys);
  const TRowAccess file =
      BmpFileKeys<T, 4>(d, {"fileImage1", "fileImage2", "fileImage3", "fileImage4"});
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess showAnim = d.ShowAnim();

  d.Row(TRowKind::TitelActive, tr("Bitmap-Schalter"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::AusgangUAuswahl, tr("Ausgang"), {source, showSource}, tr("zeigen"));
  d.Line();
  BmpBoundsRows(d, position);
  d.Line();
  ModeRows(d, modes, &T::SwitchMode,
           {tr("Standard (F)"), tr("Freitext Zeichen (S)"), tr("Freitext Zahl (F)")}, s_freeKeys);
  d.Line();
  BmpFileRows<4>(d, file,
                 {tr("Schaltstellung 0"), tr("Schaltstellung 1"), tr("Stellung 0 markiert"),
                  tr("Stellung 1 markiert")});
  SenderTailRows(d, showAnim, font, frameColor, frameWidth);
  d.Description(180,
                BmpIntro() + QLatin1Char('\n') +
                    tr("Wechselt beim Drücken die Schalterstellung und sendet entsprechend den "
                       "Wert 0 oder 1 als Zahlenwert (\"F\"). Im Modus Freitext und Freizahl "
                       "kann dem Wert der Schaltstellung ein beliebiger Text vorangestellt "
                       "werden"));
  d.Line();
}

MX_CLASS_UNIT(uMXBmpSwitch, TMXBmpSwitch,
              {.ClassName = "TMXBmpSwitch",
               .PageTitle = "Bitmap-Schalter",
               .Marker = "MXBmpSwitch",
               .MenuButton = "Bitmap-Instr.",
               .MenuItem = "MenuItem_MXBmpSwitch",
               .MenuCaption = "Schalter",
               .Order = 20,
               .MenuPos = 1})
