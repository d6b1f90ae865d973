#include "uMXBmpSwitch.h"

#include "uFileHandling.h"
#include "uMXClass.h"
#include "uValueText.h"

namespace {
const char* const kBuiltIn[] = {"MXBmpSwitchOff", "MXBmpSwitchOn", "MXBmpSwitchMarked",
                                "MXBmpSwitchMarked"};
}

TMXBmpSwitch::TMXBmpSwitch(TSheet* sheet) : TMXBmpElement(sheet) {
  SetClass(MXClassOf<TMXBmpSwitch>());
  SetBckGndColor(0x00707070);
  Denom = tr("Schalter").toStdString();
  OffImage = new TBmpImage(this);
  OnImage = new TBmpImage(this);
  OffOverImage = new TBmpImage(this);  // above the two others
  OnOverImage = new TBmpImage(this);
  for (int k = pcOff; k <= pcOnOver; ++k) LoadPicture(k);
  CaptionLabel->OnClick = [this] { Click(); };
  CaptionLabel->OnEnter = [this] {
    PointerOver = true;
    ShowState();
  };
  CaptionLabel->OnLeave = [this] {
    PointerOver = false;
    ShowState();
  };
  UpdateCaption();
  ShowState();
  CreateEditComp();
}

TBmpImage* TMXBmpSwitch::image(int k) const {
  const std::array<TBmpImage*, 4> images{OffImage, OnImage, OffOverImage, OnOverImage};
  return images[static_cast<size_t>(k)];
}

void TMXBmpSwitch::PanelResize() {
  FitToPicture(OffImage->PictureSize(), {OffImage, OnImage, OffOverImage, OnOverImage});
}

void TMXBmpSwitch::ForEachFileName(const std::function<void(std::string& name)>& f) {
  for (std::string& n : FileNames) f(n);
}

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

void TMXBmpSwitch::LoadPicture(int k) {
  if (k < pcOff || k > pcOnOver) return;
  image(k)->Load(FileNames[static_cast<size_t>(k)], QString::fromLatin1(kBuiltIn[k]));
  if (k == pcOff) PanelResize();
  UseOffOver = FileNames[pcOff].empty() || !FileNames[pcOffOver].empty();
  UseOnOver = FileNames[pcOff].empty() || !FileNames[pcOnOver].empty();
  ShowRefused({OffImage, OnImage, OffOverImage, OnOverImage});
}

std::string TMXBmpSwitch::GetFile(int k) const {
  if (k < pcOff || k > pcOnOver) return {};
  return MakeRelative(FileNames[static_cast<size_t>(k)]);
}

void TMXBmpSwitch::SetFile(const std::string& name, int k) {
  if (k < pcOff || k > pcOnOver) return;
  FileNames[static_cast<size_t>(k)] = name;
  LoadPicture(k);
  ShowState();
  RefreshEditComp();
}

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
  std::array<TRowAccess, 4> files;
  for (int k = pcOff; k <= pcOnOver; ++k) {
    const std::string key = "fileImage" + std::to_string(k + 1);
    files[static_cast<size_t>(k)] = d.String(key.c_str(), &T::GetFile, &T::SetFile);
    if (TFLEintrag* e = d.LastEntry(); e && !d.PagePass()) e->Index = k;
  }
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
  d.Row(TRowKind::SubTitel, tr("Bitmapdateien für Instrumentendarstellung"));
  const QString captions[] = {tr("Schaltstellung 0"), tr("Schaltstellung 1"),
                              tr("Stellung 0 markiert"), tr("Stellung 1 markiert")};
  for (int k = pcOff; k <= pcOnOver; ++k) {
    TListingRow& r = d.Row(TRowKind::BildDatei, captions[k], {files[static_cast<size_t>(k)]});
    r.Indexed = true;
    r.Index = k;
    r.RefreshPage = k == pcOff;  // the size follows
  }
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.Line();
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
