#include "uMXBmpButton.h"

#include "uFileHandling.h"
#include "uMXClass.h"

namespace {
const char* const kBuiltIn[] = {"MXBmpButtonUp", "MXBmpButtonDown", "MXBmpButtonOver"};
}

TMXBmpButton::TMXBmpButton(TSheet* sheet) : TMXBmpElement(sheet) {
  SetClass(MXClassOf<TMXBmpButton>());
  SetBckGndColor(0x00707070);
  ShowDenom = true;
  Denom = tr("Taster").toStdString();
  UpImage = new TBmpImage(this);
  DownImage = new TBmpImage(this);
  OverImage = new TBmpImage(this);
  for (int s = stUp; s <= stOver; ++s) LoadPicture(s);
  DownImage->hide();
  OverImage->hide();
  CaptionLabel->OnDown = [this](QMouseEvent*) { MouseDown(); };
  CaptionLabel->OnUp = [this](QMouseEvent*) { MouseUp(); };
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
  PanelResize();
  CreateEditComp();
}

void TMXBmpButton::PanelResize() {
  FitToPicture(UpImage->PictureSize(), {UpImage, DownImage, OverImage});
}

void TMXBmpButton::ForEachFileName(const std::function<void(std::string& name)>& f) {
  f(FileUp);
  f(FileDown);
  f(FileOver);
}

void TMXBmpButton::MouseDown() {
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

TBmpImage* TMXBmpButton::ShownImage() const {
  if (Pressed && UseDownImage) return DownImage;
  if (PointerOver && UseOverImage) return OverImage;
  return UpImage;
}

void TMXBmpButton::ShowState() {
  TBmpImage* shown = ShownImage();
  for (TBmpImage* i : {UpImage, DownImage, OverImage}) i->setVisible(i == shown);
  CaptionLabel->raise();
}

void TMXBmpButton::LoadPicture(int state) {
  TBmpImage* images[] = {UpImage, DownImage, OverImage};
  const std::string* files[] = {&FileUp, &FileDown, &FileOver};
  if (state < stUp || state > stOver) return;
  images[state]->Load(*files[state], QString::fromLatin1(kBuiltIn[state]));
  if (state == stUp) PanelResize();
  UseDownImage = FileUp.empty() || !FileDown.empty();
  UseOverImage = FileUp.empty() || !FileOver.empty();
  ShowRefused({UpImage, DownImage, OverImage});
}

std::string TMXBmpButton::GetFile(int state) const {
  const std::string* files[] = {&FileUp, &FileDown, &FileOver};
  if (state < stUp || state > stOver) return {};
  return MakeRelative(*files[state]);
}

void TMXBmpButton::SetFile(const std::string& name, int state) {
  std::string* files[] = {&FileUp, &FileDown, &FileOver};
  if (state < stUp || state > stOver) return;
  *files[state] = name;
  LoadPicture(state);
  ShowState();
  RefreshEditComp();
}

void TMXBmpButton::Describe(TMXDescriber<TMXBmpButton>& d) {
  using T = TMXBmpButton;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  const TRowPair position = d.Position();
  const TModeAccess modes = DescribeModes(
      d, &T::ButtonMode, {"standard", "doubleNotify", "freeText", "freeNumber"}, s_freeKeys);
  TRowAccess files[3];
  const char* keys[] = {"fileImageUp", "fileImageDown", "fileImageOver"};
  for (int s = stUp; s <= stOver; ++s) {
    files[s] = d.String(keys[s], &T::GetFile, &T::SetFile);
    if (TFLEintrag* e = d.LastEntry(); e && !d.PagePass()) e->Index = s;
  }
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
  d.Row(TRowKind::SubTitel, tr("Bitmapdateien für Instrumentendarstellung"));
  const QString captions[] = {tr("Taster ungedrückt"), tr("Taster gedrückt"),
                              tr("Taster markiert")};
  for (int s = stUp; s <= stOver; ++s) {
    TListingRow& r = d.Row(TRowKind::BildDatei, captions[s], {files[s]});
    r.Indexed = true;
    r.Index = s;
    r.RefreshPage = s == stUp;  // the size follows
  }
  d.Line();
  d.Row(TRowKind::AuswahlFeld, tr("Sendeanimation"), {showAnim}, tr("zeigen"));
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.Line();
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
