#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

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
  static constexpr int MaxPictures = 4;

  TBmpCaption* CaptionLabel;
  bool ShowSource = false;
  bool ShowDenom = false;
  bool PointerOver = false;  // set and cleared as the pointer enters and leaves the caption
  // The picture files in the order of their file keys; empty: the built-in picture.
  std::array<std::string, MaxPictures> FileNames;

  // `builtIn`: the built-in picture of each image control, in file-key order; the controls
  // are stacked in that order.
  TMXBmpElement(TSheet* sheet, std::initializer_list<const char*> builtIn);

  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void ForEachFileName(const std::function<void(std::string& name)>& f) override;
  // Its own file's picture or the built-in one: there is always one to fit.
  bool SizeFollowsPicture() const override { return true; }
  // Shows the image controls for the state, after every mouse event and file change.
  virtual void ShowState() {}

  TBmpImage* Image(int k) const { return m_images[static_cast<size_t>(k)]; }
  // Loads picture k from its file or the built-in one, then PictureLoaded(k).
  void LoadPicture(int k);
  std::string GetFile(int k) const;
  void SetFile(const std::string& name, int k);

  void SetShowDenom(bool v);
  void SetShowSource(bool v);
  TFontDesc GetFont() const { return FontOf(CaptionLabel); }
  void SetFont(const TFontDesc& f);

 protected:
  // After picture k was loaded: the use flags, and the size where it follows that picture.
  virtual void PictureLoaded(int k) = 0;
  // The instrument takes `picture`'s size plus the frame on each side; `inside` and the
  // caption cover the area within the frame.
  void FitToPicture(QSize picture, std::initializer_list<QWidget*> inside);
  // The caption's tooltip names the refused picture files, so the placeholder explains itself.
  void ShowRefused();

 private:
  std::vector<TBmpImage*> m_images;
  std::vector<const char*> m_builtIn;
};

// The first line of every bitmap instrument's description.
QString BmpIntro();

// "Position" and "Abmaße"; the size follows the pictures, so its fields are shown disabled.
template <class T>
void BmpBoundsRows(TMXDescriber<T>& d, const TRowPair& position) {
  const TRowAccess w = TMXDescriber<T>::template Access<int32_t>(
      [](const T& e) { return e.width(); }, [](T&, int32_t) {});
  const TRowAccess h = TMXDescriber<T>::template Access<int32_t>(
      [](const T& e) { return e.height(); }, [](T&, int32_t) {});
  d.BoundsRows(position, {w, h}).Enabled = [](const TListingTarget&, int) { return 0; };
}

// The picture file keys `keys` (in order; the entry index is the picture number, from 0). The
// accessor serves every picture.
template <class T, size_t N>
TRowAccess BmpFileKeys(TMXDescriber<T>& d, const std::array<const char*, N>& keys) {
  TRowAccess file;
  for (size_t k = 0; k < N; ++k) {
    const int n = static_cast<int>(k);
    file = d.Indexed(n, n).String(keys[k], &T::GetFile, &T::SetFile);
  }
  return file;
}

// The sub-title and one picture-file row per key; the first picture sets the size.
template <size_t N, class T>
void BmpFileRows(TMXDescriber<T>& d, const TRowAccess& file,
                 const std::array<QString, N>& captions) {
  d.Row(TRowKind::SubTitel, TMXBmpElement::tr("Bitmapdateien für Instrumentendarstellung"));
  d.IndexedRows(TRowKind::BildDatei,
                {.First = 0,
                 .Last = static_cast<int>(N) - 1,
                 .Caption = [&captions](int n) { return captions[static_cast<size_t>(n)]; },
                 .Values = {file},
                 .RefreshPage = [](int n) { return n == 0; }});  // the size follows
}
