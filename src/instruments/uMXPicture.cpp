/*
 * Loads up to ten image files and shows the one the input value selects. The image controls lie
 * stacked in PicturePanel, and only the one at CurrentIndex is left unhidden. UpdateDisplay turns
 * the value into an index, and ShowPicture swaps the controls. Sizing works in two directions:
 * FitPicture adapts an image control to the panel, while AutoSize adapts the instrument to the
 * current picture in the modes that ask for it. PanelResize runs both and uses m_inResize to stop
 * its own resizing from calling it again.
 */
#include "uMXPicture.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "uFileHandling.h"
#include "uGaugeRules.h"
#include "uMXClass.h"
#include "uValueText.h"

// ---------------------------------------------------------------------------------------
// Image

TPictureImage::TPictureImage(QWidget* parent) : QWidget(parent) {
  // Mouse events pass through to the widgets behind, so the picture does not intercept clicks
  // meant for the instrument.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPictureImage::paintEvent(QPaintEvent*) {
  if (Picture.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QSize s = Picture.size();
  // Stretch takes precedence over Proportional, which only ever shrinks: in a 200 by 200 control a
  // 400 by 200 picture is drawn 200 by 100, while a 100 by 50 one keeps its size.
  if (Stretch)
    s = size();
  else if (Proportional && (s.width() > width() || s.height() > height()))
    s = s.scaled(size(), Qt::KeepAspectRatio);
  p.drawImage(QRect(QPoint(0, 0), s), Picture);
}

// ---------------------------------------------------------------------------------------
// Instrument

TMXPicture::TMXPicture(TSheet* sheet) : TMXElement(sheet) {
  InputKind = ikExpression;
  resize(200, 200);
  FrameShape->setGeometry(rect());
  InRefreshList = true;
  // Index 0 means hidden, so the start value is 1 and an instrument without input shows its first
  // picture.
  InitValue = 1;
  SetValueRaw(1);
  SetClass(MXClassOf<TMXPicture>());
  PicturePanel = new QWidget(this);
  PicturePanel->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Without this the child widget would not paint the background colour set in its palette below.
  PicturePanel->setAutoFillBackground(true);
  QPalette pal = PicturePanel->palette();
  pal.setColor(QPalette::Window, ColorFromValue(0x808080));
  PicturePanel->setPalette(pal);
  PicturePanel->setGeometry(6, 6, width() - 12, height() - 12);
  // Slot 0 stays null so that picture numbers index the arrays directly; loops over them have to
  // start at 1.
  for (int k = 1; k <= MaxPictures; ++k) {
    auto* img = new TPictureImage(PicturePanel);
    img->setVisible(k == CurrentIndex);
    Images[static_cast<size_t>(k)] = img;
  }
  NameLabel = NewPlainLabel(PicturePanel);
  NameLabel->move(4, 2);
  TFontDesc f = FontOf(NameLabel);
  f.Color = 0x0000FF00;
  ApplyFont(NameLabel, f);
  // The caption shares its parent with the image controls and must lie above them to be visible.
  NameLabel->raise();
  PanelResize();
  CreateEditComp();
  ValueIsNumber = true;
}

void TMXPicture::UpdateDisplay() {
  TMXElement::UpdateDisplay();
  const int k = ColorIndexOf(GetValue(), PicCount);
  if (k == 0) {
    // Index 0 was already handled on an earlier call, so repeated zero values do no further work.
    if (HiddenInRun) return;
    HiddenInRun = true;
    // In edit mode the instrument stays visible with picture 1 so that it can still be worked on;
    // HiddenInRun is set in either case.
    if (InEditMode)
      ShowPicture(1);
    else
      hide();
    return;
  }
  // The picture is changed before show(), so the instrument does not reappear with the previous
  // one.
  ShowPicture(k);
  if (HiddenInRun) {
    show();
    HiddenInRun = false;
  }
}

void TMXPicture::ShowPicture(int k) {
  // Checks against the array limit, not PicCount. An unchanged index ends here too, so no sizing
  // is repeated.
  if (k == CurrentIndex || k < 1 || k > MaxPictures) return;
  // The old control has to be hidden before CurrentIndex moves on, as the index is the only record
  // of which one is showing.
  Images[static_cast<size_t>(CurrentIndex)]->hide();
  CurrentIndex = k;
  Images[static_cast<size_t>(k)]->show();
  AutoSize();
}

// Does not check k itself: the caller must pass 1 to MaxPictures, as SetFileName does.
void TMXPicture::LoadPicture(int k) {
  TPictureImage* img = Images[static_cast<size_t>(k)];
  // Cleared first, so an empty name or a file that cannot be read leaves a null image, which
  // HasPicture reports and painting skips, instead of the previous picture.
  img->Picture = QImage();
  // Only plain files: a name that points at a device or a pipe would block the main thread
  // while the image reader waits. A bare name means the project folder.
  const std::string& name = FileNames[static_cast<size_t>(k)];
  const QString path = QString::fromStdString(MakeAbsolute(name));
  if (!name.empty() && QFileInfo(path).isFile()) img->Picture.load(path);
  if (k != CurrentIndex) img->hide();
  img->update();
}

void TMXPicture::FitPicture(int k) {
  if (k < 1 || k > PicCount) return;
  TPictureImage* img = Images[static_cast<size_t>(k)];
  if (!img->HasPicture()) return;
  // In the original size mode both flags are false, and the picture is painted unscaled.
  img->Proportional = ViewMode == vmFit || ViewMode == vmFixWidth || ViewMode == vmFixHeight;
  img->Stretch = ViewMode == vmStretch;
  const QSize panel = PicturePanel->size();
  // The size test keeps the panel's aspect ratio below from dividing by a height of zero.
  if (ViewMode == vmFit && panel.width() > 0 && panel.height() > 0) {
    const double a = static_cast<double>(img->Picture.width()) / img->Picture.height();
    const double t = static_cast<double>(panel.width()) / panel.height();
    if (a > t)
      img->setGeometry(0, 0, static_cast<int>(RoundHalfEven(panel.height() * a)), panel.height());
    else
      img->setGeometry(0, 0, panel.width(), static_cast<int>(RoundHalfEven(panel.width() / a)));
  } else {
    img->setGeometry(0, 0, panel.width(), panel.height());
  }
  img->update();
}

// Works on the current picture only, and does nothing while that has no image. The fit and stretch
// modes leave the instrument's size alone.
void TMXPicture::AutoSize() {
  const TPictureImage* img = Images[static_cast<size_t>(CurrentIndex)];
  if (!img->HasPicture()) return;
  const int fw = FrameWidth;
  const QSize pic = img->Picture.size();
  const double a = static_cast<double>(pic.width()) / pic.height();
  switch (ViewMode) {
    case vmFixWidth: {
      // The ratio applies to the area inside the frame: with width 200, frame 2 and a 400 by 300
      // picture, 196 / 1.333 gives 147, and the height becomes 151.
      const int h = 2 * fw + static_cast<int>(RoundHalfEven((width() - 2 * fw) / a));
      // Setting the size leads back through PanelResize to this method; the comparison ends that
      // cycle once the height is right.
      if (h != height()) SetSizeH(h);
      break;
    }
    case vmFixHeight: {
      const int w = 2 * fw + static_cast<int>(RoundHalfEven(a * (height() - 2 * fw)));
      if (w != width()) SetSizeW(w);
      break;
    }
    case vmOrig:
      if (PicturePanel->size() != pic) {
        SetSizeW(pic.width() + 2 * fw);
        SetSizeH(pic.height() + 2 * fw);
      }
      break;
    default:
      break;
  }
}

int TMXPicture::SizeFieldsEnabled() const {
  switch (ViewMode) {
    case vmFixWidth:
      // Only the width is open for editing, since AutoSize derives the height from it; the fixed
      // height mode is the reverse.
      return 1;
    case vmFixHeight:
      return 2;
    case vmOrig:
      return 0;
    default:
      return 3;
  }
}

void TMXPicture::PanelResize() {
  // The null test covers calls that come before the constructor has created the panel.
  if (!PicturePanel || m_inResize) return;
  m_inResize = true;  // AutoSize resizes, which comes back here
  const int fw = FrameWidth;
  PicturePanel->setGeometry(fw, fw, std::max(width() - 2 * fw, 0), std::max(height() - 2 * fw, 0));
  FitPicture(CurrentIndex);
  AutoSize();
  // AutoSize may have changed the instrument's size while the guard turned the nested call away,
  // so panel and picture are laid out a second time for the final size.
  PicturePanel->setGeometry(fw, fw, std::max(width() - 2 * fw, 0), std::max(height() - 2 * fw, 0));
  FitPicture(CurrentIndex);
  m_inResize = false;
  RefreshEditComp();
}

void TMXPicture::UpdateCaption() {
  std::string t;
  if (ShowDenom) t = Denom;
  // Here the "=" stands before the source: "Cam" and "#5" give "Cam=#5", and with the name
  // switched off "=#5".
  if (ShowSource) t += "=" + Source;
  NameLabel->setText(QString::fromStdString(t));
  NameLabel->adjustSize();
}

void TMXPicture::SetInitValue(double x) {
  TMXElement::SetInitValue(x);
  UpdateDisplay();
  RefreshEditComp();
}

void TMXPicture::SetPicCount(int32_t v) {
  int n = v;
  // At least one picture always remains. Lowering the count leaves file names and loaded images in
  // their arrays, so raising it again finds them.
  Clamp(n, 1, MaxPictures);
  if (n == PicCount) return;
  PicCount = n;
  RefreshShownListing(this);
}

std::string TMXPicture::GetFileName(int k) const {
  if (k < 1 || k > MaxPictures) return {};
  // FileNames keeps the name as it was given; the conversion happens only on reading.
  return MakeRelative(FileNames[static_cast<size_t>(k)]);
}

void TMXPicture::SetFileName(const std::string& name, int k) {
  if (k < 1 || k > MaxPictures) return;
  FileNames[static_cast<size_t>(k)] = name;
  // Loading comes first because FitPicture and AutoSize need the image's dimensions. FitPicture
  // ignores a k above PicCount, and AutoSize follows the current picture, which need not be k.
  LoadPicture(k);
  FitPicture(k);
  AutoSize();
  RefreshEditComp();
}

void TMXPicture::SetViewMode(int32_t m) {
  m = std::clamp(m, 0, 4);
  if (m == ViewMode) return;
  ViewMode = m;
  // The scaling flags live in each image control, so hidden pictures are refitted too; otherwise
  // they would appear later with the former mode's flags.
  for (int k = 1; k <= PicCount; ++k) FitPicture(k);
  AutoSize();
  // The mode decides which size fields can be edited, so the page has to be rebuilt.
  RefreshShownListing(this);
  RefreshEditComp();
}

void TMXPicture::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXPicture::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

// The caption lies over the picture and takes no room from it, so only the label is resized, not
// the panel.
void TMXPicture::SetFont(const TFontDesc& f) {
  ApplyFont(NameLabel, f);
  NameLabel->adjustSize();
  RefreshEditComp();
}

void TMXPicture::Describe(TMXDescriber<TMXPicture>& d) {
  using T = TMXPicture;
  const TRowAccess disabled = d.Disabled();
  const TRowAccess denom = d.Denom();
  const TRowAccess source = d.Source();
  const TRowAccess showDenom = d.Bool("showDenom", &T::ShowDenom, &T::SetShowDenom);
  const TRowAccess showSource = d.Bool("showSource", &T::ShowSource, &T::SetShowSource);
  // The names follow the order of TViewMode, 0 to 4, as do the captions in mode.Items below. A new
  // mode has to be added to all three and to the clamp in SetViewMode.
  const TRowAccess viewMode =
      d.Enum("viewMode", {"fit", "stretch", "fixWidth", "fixHeight", "orig"}, &T::ViewMode,
             &T::SetViewMode);
  const TRowPair position = d.Position();
  const TRowPair size = d.Size();
  // Declared ahead of the file names, whose condition k <= PicCount depends on this count.
  const TRowAccess count = d.Integer("picQty", &T::PicCount, &T::SetPicCount);
  const TRowAccess file =
      d.Indexed(1, MaxPictures, [](const T& e, int k) { return k <= e.PicCount; })
          .String(
              "picFile#", [](const T& e, int i) { return e.GetFileName(i); },
              [](T& e, const std::string& v, int i) { e.SetFileName(v, i); });
  const TRowAccess init = d.Real(
      "init", [](const T& e) { return e.InitValue; }, [](T& e, double v) { e.SetInitValue(v); });
  const TRowAccess font = d.Font("font", &T::GetFont, &T::SetFont);
  const TRowAccess frameColor = d.FrameColor();
  const TRowAccess frameWidth = d.FrameWidth();
  const TRowAccess maxAge = d.MaxAge();  // staleness watch, after the section's keys

  d.Row(TRowKind::TitelActive, tr("Bildanzeige"), {disabled});
  d.Line();
  d.Row(TRowKind::ZeichenUAuswahl, tr("Name"), {denom, showDenom}, tr("zeigen"));
  d.Row(TRowKind::EingangUAuswahl, tr("Eingang"), {source, showSource}, tr("zeigen"));
  d.Line();
  TListingRow& mode = d.Row(TRowKind::Auswahlbox, tr("Bildmodus"), {viewMode});
  mode.Items = {tr("Einpassen").toStdString(), tr("Strecken").toStdString(),
                tr("Feste Breite").toStdString(), tr("Feste Höhe").toStdString(),
                tr("Originalgröße").toStdString()};
  mode.RefreshPage = true;
  d.Line();
  d.BoundsRows(position, size).Enabled = [](const TListingTarget& e, int) {
    return static_cast<const T&>(e).SizeFieldsEnabled();
  };
  d.Line();
  d.Row(TRowKind::IntFeld, tr("Anzahl Bilder"), {count}).RefreshPage = true;
  // Picture 1 always shows; the others while the instrument has that many. The size may follow
  // a picture.
  TDescriber::TIndexedRows pictures{
      .First = 1,
      .Last = 1,
      .Caption = [](int k) { return tr("Bilddatei") + QStringLiteral(" (=%1)").arg(k); },
      .Values = {file},
      .RefreshPage = [](int) { return true; }};
  d.IndexedRows(TRowKind::BildDatei, pictures);
  // The same description is reused for pictures 2 to 10, now with a condition that compares the
  // row's number with PicCount.
  pictures.First = 2;
  pictures.Last = MaxPictures;
  pictures.Shown = [](const TListingTarget& e, int k) {
    return k <= static_cast<const T&>(e).PicCount;
  };
  d.IndexedRows(TRowKind::BildDatei, pictures);
  d.Line();
  d.Row(TRowKind::RealFeld, tr("Anfangswert"), {init});
  d.Line();
  d.Row(TRowKind::Font, tr("Schriftart"), {font});
  d.Row(TRowKind::Farbe, tr("Rahmenfarbe"), {frameColor});
  d.Row(TRowKind::IntFeld, tr("Rahmenbreite"), {frameWidth});
  d.MaxAgeRow(maxAge);
  d.Line();
  d.Description(220, tr("Bildanzeige für die Formate PNG, BMP und JPG. Es können bis zu 10 "
                        "Bilder hinterlegt werden. Jedem Bild ist ein Index zugeordnet über "
                        "welchen es über den Eingang angewählt werden kann. Ein Eingangswert von "
                        "0 blendet das Instrument aus, ein Wert von 1 zeigt Bild 1 usw.. "
                        "Zwischenwerte werden aufgerundet.") +
                         QLatin1Char('\n') +
                         tr("Das Instrument ist genauso zur statischen Anzeige eines Bildes "
                            "geeignet. Der Eingang bleibt in diesem Fall frei."));
  d.Line();
}

MX_CLASS_UNIT(uMXPicture, TMXPicture,
              {.ClassName = "TMXPicture",
               .PageTitle = "Bildanzeige",
               .Marker = "MXPICTURE",
               .MenuButton = "Optisch/Akustisch",
               .MenuItem = "MenuItem_MXPicture",
               .MenuCaption = "Bildanzeige",
               .Order = 10,
               .MenuPos = 3})
