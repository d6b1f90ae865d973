/*
 * Loads the pictures of bitmap instruments, draws them and fits the instrument to their size. A
 * picture comes from the user's file or, when no name is set, from a built-in SVG. LoadPicture
 * drives the path: TBmpImage::Load fetches the image or records the refusal, the derived class
 * reacts in PictureLoaded, usually the place for FitToPicture, and ShowRefused rebuilds the
 * tooltip. The caption lies above the images and turns mouse events into callbacks, two of which
 * keep PointerOver current and call ShowState.
 */
#include "uBmpElement.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

#include "uFileHandling.h"
#include "uSendModes.h"

bool LoadPictureFile(const std::string& name, QImage& out, QString* why) {
  auto refuse = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (name.empty()) return refuse(TMXBmpElement::tr("kein Dateiname"));
  const QString path = QString::fromStdString(MakeAbsolute(name));
  const QFileInfo info(path);
  if (!info.exists()) return refuse(TMXBmpElement::tr("Datei nicht gefunden"));
  if (!info.isFile()) return refuse(TMXBmpElement::tr("keine gewöhnliche Datei"));
  QImageReader reader(path);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return refuse(TMXBmpElement::tr("kein lesbares Bild"));
  // Both bounds are needed: 9000 x 9000 passes the side check but has 81,000,000 pixels and is
  // refused, while 4000 x 4000 is exactly 16,000,000 and is accepted.
  if (size.width() > MaxPictureSide || size.height() > MaxPictureSide ||
      static_cast<qint64>(size.width()) * size.height() > MaxPicturePixels)
    return refuse(TMXBmpElement::tr("Bild zu groß (%1 x %2)").arg(size.width()).arg(size.height()));
  QImage img;
  if (!reader.read(&img) || img.isNull())
    return refuse(TMXBmpElement::tr("Bild unvollständig oder fehlerhaft"));
  // Assigned only after the whole picture was decoded, so each refusal above leaves the caller's
  // image as it was.
  out = std::move(img);
  return true;
}

QImage BuiltInPicture(const QString& name) {
  QSvgRenderer svg(QStringLiteral(":/bmp/%1.svg").arg(name));
  if (!svg.isValid()) return {};
  // A ratio below 1 counts as 1, and without an application object the ratio is 1 too.
  const qreal dpr = std::max<qreal>(1.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
  const QSize logical = svg.defaultSize();
  // The image is allocated in device pixels and gets its ratio after drawing: a 40 x 40 picture at
  // ratio 2 has 80 x 80 pixels, and PictureSize reports 40 x 40 again.
  QImage img(logical * dpr, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    svg.render(&p);
  }
  img.setDevicePixelRatio(dpr);
  return img;
}

QSize PictureSize(const QImage& picture) {
  return picture.deviceIndependentSize().toSize();
}

// ---------------------------------------------------------------------------------------
// Image control

TBmpImage::TBmpImage(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TBmpImage::PictureSize() const {
  // A control that never held a picture still gets a size the user can pick.
  return Picture.isNull() ? QSize(40, 40) : ::PictureSize(Picture);
}

bool TBmpImage::Load(const std::string& file, const QString& builtIn) {
  QImage img;
  QString why;
  bool ok = true;
  // This branch leaves ok true, so a refusal always has a file name to record, and paintEvent can
  // take a non-empty RefusedFile as the sign of one.
  if (file.empty())
    img = BuiltInPicture(builtIn);
  else
    ok = LoadPictureFile(file, img, &why);
  if (ok) {
    Picture = std::move(img);
    RefusedFile.clear();
    RefusedWhy.clear();
  } else {
    RefusedFile = QString::fromStdString(file);
    RefusedWhy = why;
  }
  update();
  return ok;
}

void TBmpImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r(QPoint(0, 0), PictureSize());
  if (RefusedFile.isEmpty()) {
    if (!Picture.isNull()) p.drawImage(QPoint(0, 0), Picture);
    return;
  }
  p.setOpacity(0.3);
  if (!Picture.isNull()) p.drawImage(QPoint(0, 0), Picture);
  p.setOpacity(1.0);
  p.fillRect(r, QBrush(QColor(200, 0, 0, 90), Qt::BDiagPattern));
  p.setPen(QPen(QColor(200, 0, 0), 2));
  // The pen is 2 wide and centred on the outline, so the rectangle moves in by 1 to keep the
  // stroke inside the widget.
  p.drawRect(r.adjusted(1, 1, -1, -1));
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

// ---------------------------------------------------------------------------------------
// Caption

TBmpCaption::TBmpCaption(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_TranslucentBackground);
}

void TBmpCaption::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (OnDown) OnDown(e);
}

void TBmpCaption::mouseMoveEvent(QMouseEvent* e) {
  e->accept();
  if (OnMove) OnMove(e);
}

void TBmpCaption::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (OnUp) OnUp(e);
  // The widget that took the press also gets the release when the pointer has left it, hence the
  // test against rect(). OnClick runs after OnUp.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    OnClick();
}

void TBmpCaption::enterEvent(QEnterEvent* e) {
  QLabel::enterEvent(e);
  if (OnEnter) OnEnter();
}

void TBmpCaption::leaveEvent(QEvent* e) {
  QLabel::leaveEvent(e);
  if (OnLeave) OnLeave();
}

// ---------------------------------------------------------------------------------------
// Instrument base

TMXBmpElement::TMXBmpElement(TSheet* sheet, std::initializer_list<const char*> builtIn)
    : TMXAnimElement(sheet), m_builtIn(builtIn) {
  InputKind = ikOutput;
  SetBckGndColor(0x00707070);
  // Qt stacks later children above earlier ones, so the caption, created last, lies on top. The
  // list may have at most MaxPictures entries, since an image's index is also used on FileNames.
  // No picture is loaded here, because LoadPicture calls the pure virtual PictureLoaded, which
  // needs the derived object.
  for (size_t k = 0; k < m_builtIn.size(); ++k) m_images.push_back(new TBmpImage(this));
  CaptionLabel = new TBmpCaption(this);
  CaptionLabel->OnEnter = [this] {
    PointerOver = true;
    ShowState();
  };
  CaptionLabel->OnLeave = [this] {
    PointerOver = false;
    ShowState();
  };
}

// Visits all MaxPictures entries, empty ones included, by reference. A name changed by the
// callback does not reload its picture.
void TMXBmpElement::ForEachFileName(const std::function<void(std::string& name)>& f) {
  for (std::string& n : FileNames) f(n);
}

void TMXBmpElement::LoadPicture(int k) {
  if (k < 0 || k >= static_cast<int>(m_images.size())) return;
  const auto i = static_cast<size_t>(k);
  // The result can be dropped: the image control keeps the refusal itself, and ShowRefused reads
  // it from there.
  m_images[i]->Load(FileNames[i], QString::fromLatin1(m_builtIn[i]));
  PictureLoaded(k);
  ShowRefused();
}

std::string TMXBmpElement::GetFile(int k) const {
  if (k < 0 || k >= static_cast<int>(m_images.size())) return {};
  return MakeRelative(FileNames[static_cast<size_t>(k)]);
}

void TMXBmpElement::SetFile(const std::string& name, int k) {
  if (k < 0 || k >= static_cast<int>(m_images.size())) return;
  // The name is stored before it is tried and stays when the file is refused, so GetFile still
  // returns it.
  FileNames[static_cast<size_t>(k)] = name;
  LoadPicture(k);
  ShowState();
  RefreshEditComp();
}

void TMXBmpElement::UpdateCaption() {
  CaptionLabel->setText(
      QString::fromStdString(ButtonCaptionText(Denom, Source, ShowDenom, ShowSource)));
}

void TMXBmpElement::SetShowDenom(bool v) {
  ShowDenom = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXBmpElement::SetShowSource(bool v) {
  ShowSource = v;
  UpdateCaption();
  RefreshEditComp();
}

void TMXBmpElement::SetFont(const TFontDesc& f) {
  ApplyFont(CaptionLabel, f);
  RefreshEditComp();
}

void TMXBmpElement::FitToPicture(QSize picture, std::initializer_list<QWidget*> inside) {
  const int fw = FrameWidth;
  const QSize s(picture.width() + 2 * fw, picture.height() + 2 * fw);
  // The frame is moved only when the size changes. A 100 x 50 picture with a frame of 2 gives 104
  // x 54, and the inner area starts at (2, 2).
  if (size() != s) {
    resize(s);
    FrameShape->setGeometry(rect());
  }
  const QRect in(fw, fw, picture.width(), picture.height());
  for (QWidget* w : inside) w->setGeometry(in);
  CaptionLabel->setGeometry(in);
  CaptionLabel->raise();
}

void TMXBmpElement::ShowRefused() {
  QStringList lines;
  // Collected anew from every image, so a picture that loads again loses its line while the others
  // keep theirs; with no line left the tooltip is empty. The two-argument arg replaces both places
  // in one pass, so a "%2" within a file name stays as it is.
  for (const TBmpImage* i : m_images)
    if (!i->RefusedFile.isEmpty())
      lines << tr("Bilddatei nicht geladen: \"%1\" (%2)").arg(i->RefusedFile, i->RefusedWhy);
  CaptionLabel->setToolTip(lines.join(QLatin1Char('\n')));
}

QString BmpIntro() {
  return TMXBmpElement::tr(
      "Die Bitmap-Instrumente können durch die zugewiesenen Bilddateien eine beliebige Gestalt "
      "annehmen. Die Größe bestimmt sich aus der Bitmap.");
}
