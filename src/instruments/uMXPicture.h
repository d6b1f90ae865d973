#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <array>

#include "uMXControls.h"

class TFLEintrag;

// One picture, drawn from the top left: scaled to the control (Stretch), scaled down to fit
// keeping its aspect ratio when larger (Proportional), or at its own size.
class TPictureImage : public QWidget {
 public:
  QImage Picture;
  bool Proportional = true;
  bool Stretch = false;

  explicit TPictureImage(QWidget* parent);
  bool HasPicture() const { return !Picture.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Shows one of up to ten picture files, chosen by the value of its input (0 hides the
// instrument in the run, 1 the first picture; values between round up), or one fixed picture.
class TMXPicture : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TMXPicture)

 public:
  static constexpr int MaxPictures = 10;
  enum TViewMode { vmFit = 0, vmStretch = 1, vmFixWidth = 2, vmFixHeight = 3, vmOrig = 4 };

  QWidget* PicturePanel = nullptr;
  std::array<TPictureImage*, MaxPictures + 1> Images{};  // [1..10]
  std::array<std::string, MaxPictures + 1> FileNames;    // [1..10]
  int PicCount = 1;
  int ViewMode = vmFixWidth;
  int CurrentIndex = 1;
  QLabel* NameLabel = nullptr;
  bool ShowSource = false;
  bool ShowDenom = false;

  explicit TMXPicture(TSheet* sheet = nullptr);

  void UpdateDisplay() override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;
  void SetInitValue(double x) override;

  void ShowPicture(int k);
  void LoadPicture(int k);
  void FitPicture(int k);
  void AutoSize();
  // Which fields of the "Abmaße" row the view mode leaves editable (bit 0 width, bit 1 height).
  int SizeFieldsEnabled() const;

  void SetPicCount(int32_t v);
  std::string GetFileName(int k) const;
  void SetFileName(const std::string& name, int k);
  void SetViewMode(int32_t m);
  bool SizeFollowsPicture() const override { return ViewMode != vmFit && ViewMode != vmStretch; }
  void SetShowSource(bool v);
  void SetShowDenom(bool v);
  TFontDesc GetFont() const { return FontOf(NameLabel); }
  void SetFont(const TFontDesc& f);

  static void Describe(TMXDescriber<TMXPicture>& d);

 private:
  bool m_inResize = false;
};
