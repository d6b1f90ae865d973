#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>

#include "uMXClass.h"
#include "uSendAnim.h"

// Pictures from the user's files: plain files only (a name that points at a device or a pipe
// would block the main thread while the reader waits), a bare name meaning the project folder.
// The size is read from the file's header first: a picture above these bounds is refused
// before anything is decoded, so a hostile file cannot take the memory.
inline constexpr int MaxPictureSide = 9000;
inline constexpr qint64 MaxPicturePixels = 16'000'000;

// Loads `name` into `out`; false, with the reason in `why` and `out` untouched, when the file is
// missing, not a plain file, too large, not a picture or cut short. Main thread.
bool LoadPictureFile(const std::string& name, QImage& out, QString* why = nullptr);
// A built-in picture by name (":/bmp/<name>.svg"), drawn for the screen's pixel ratio, so it
// stays crisp on a 2x screen; PictureSize gives its size in sheet pixels.
QImage BuiltInPicture(const QString& name);
QSize PictureSize(const QImage& picture);

// An image control: one picture at its own size from the top left; the mouse passes through.
// A refused file leaves the picture as it was, drawn faded and crossed out as a placeholder
// of the same size, so the instrument keeps its size and can still be picked.
class TBmpImage : public QWidget {
 public:
  QImage Picture;
  QString RefusedFile;  // not empty: the placeholder is shown
  QString RefusedWhy;

  explicit TBmpImage(QWidget* parent);
  QSize PictureSize() const;
  // `file` or, when empty, the built-in picture `builtIn`. False when the file was refused.
  bool Load(const std::string& file, const QString& builtIn);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The caption over a bitmap instrument's pictures. It lies on top, so it takes every mouse
// event and hands it on. A click is a left press and release within it.
class TBmpCaption : public QLabel {
 public:
  std::function<void(QMouseEvent*)> OnDown, OnMove, OnUp;
  std::function<void()> OnClick, OnEnter, OnLeave;

  explicit TBmpCaption(QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
};

// What the bitmap button, switch and slider share: the caption with its two "zeigen" boxes and
// font, and the size that follows a picture. Main thread only.
class TMXBmpElement : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXBmpElement)

 public:
  TBmpCaption* CaptionLabel;
  bool ShowSource = false;
  bool ShowDenom = false;
  bool PointerOver = false;

  explicit TMXBmpElement(TSheet* sheet);

  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }

  void SetShowDenom(bool v);
  void SetShowSource(bool v);
  TFontDesc GetFont() const { return FontOf(CaptionLabel); }
  void SetFont(const TFontDesc& f);

 protected:
  // The instrument takes `picture`'s size plus the frame on each side; `inside` and the
  // caption cover the area within the frame.
  void FitToPicture(QSize picture, std::initializer_list<QWidget*> inside);
  // The caption's tooltip names the refused picture files, so the placeholder explains itself.
  void ShowRefused(std::initializer_list<const TBmpImage*> images);
};

// The first line of every bitmap instrument's description.
QString BmpIntro();

// "Position" and "Abmaße"; the size follows the pictures, so its fields are shown disabled.
template <class T>
void BmpBoundsRows(TMXDescriber<T>& d, const TRowPair& position) {
  const char* ctx = "TMXElement";
  const TRowAccess w = TMXDescriber<T>::template Access<int32_t>(
      [](const T& e) { return e.width(); }, [](T&, int32_t) {});
  const TRowAccess h = TMXDescriber<T>::template Access<int32_t>(
      [](const T& e) { return e.height(); }, [](T&, int32_t) {});
  d.Row(TRowKind::IntPaar, QCoreApplication::translate(ctx, "Position"), {position.X, position.Y},
        QCoreApplication::translate(ctx, "X ="), QCoreApplication::translate(ctx, "Y ="));
  d.Row(TRowKind::IntPaar, QCoreApplication::translate(ctx, "Abmaße"), {w, h},
        QCoreApplication::translate(ctx, "Breite"), QCoreApplication::translate(ctx, "Höhe"))
      .Enabled = [](const TListingTarget&, int) { return 0; };
}
