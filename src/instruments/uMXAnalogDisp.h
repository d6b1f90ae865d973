#pragma once

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <vector>

#include "uGaugeRules.h"
#include "uSendAnim.h"

class TMXAnalogDisp;

// The drawn scale with its needle and slider knob. Knows only fractions in 0..1; the mouse
// goes to its host. Main thread only.
class TAnalogDisp : public QWidget {
 public:
  TGaugeMode Mode = TGaugeMode::In;  // the needle, the slider, or both
  bool Vertical = false;
  int Divisions = 4;
  int SubDivisions = 5;
  double Thickness = 3.0;
  double SubThickness = 2.0;
  int32_t BackColor = 0xFFFFFF;
  int32_t ScaleColor = 0x000000;
  int32_t NeedleColor = 0x0000FF;
  double Needle = 0;
  double Slider = 0;
  int LowEnd = 0, HighEnd = 0;  // the scale ends along its axis, set by the layout
  int SliderSteps = 20;
  bool Dragging = false;

  TAnalogDisp(TMXAnalogDisp* host, QWidget* parent);
  // Ignore an equal value; NaN becomes 0; clamped into 0..1; repaint.
  void SetNeedle(double f);
  void SetSlider(double f);
  // The fraction at a point along the axis, not clamped; 0 on a scale without length.
  double FractionAt(QPoint p) const;
  // Everything is drawn into a buffer first, where the needle's centre finds the colour it
  // mixes with; Paint copies it.
  QImage Render() const;
  void Paint(QPainter& p) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool outsideAcross(QPoint p) const;
  TMXAnalogDisp* m_host;
};

// The numbers beside the scale, drawn in one piece.
class TScaleLabelBand : public QWidget {
 public:
  std::vector<TScaleLabel> Labels;  // Pos in the band's own coordinates along the axis
  bool Vertical = false;
  QColor TextColor;

  explicit TScaleLabelBand(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A number on a linear scale with a needle, or a slider on the same scale that sends, or both.
class TMXAnalogDisp : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXAnalogDisp)

 public:
  TAnalogDisp* Scale = nullptr;
  double MinScale = 0;
  double MaxScale = 100;
  QLabel* InCaption = nullptr;
  QLabel* OutCaption = nullptr;
  QLabel* InNumeric = nullptr;
  QLabel* OutNumeric = nullptr;
  int CaptionHeight = 0;
  std::string UnitText;  // at most 10 characters
  bool ShowName = false;
  bool ShowUnit = false;
  bool ShowSource = false;
  bool ScaleLabeling = false;
  bool ShowNumeric = false;
  bool ShowOutName = false;
  bool ShowOutSource = false;
  TScaleLabelBand* ScaleLabels = nullptr;
  int LabelsTop = 0, LabelsLeft = 0;
  int LabelsWidth = 0, LabelsHeight = 0;
  int Decimals = 2;  // 0..20
  bool FixedDecimal = false;
  TMXElement* OutElement = nullptr;  // internal output line; its value is the last one sent
  int KeptScaleWidth = 0, KeptScaleHeight = 0;

  explicit TMXAnalogDisp(TSheet* sheet = nullptr);

  void UpdateDisplay() override;
  void ResetValue() override;
  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;
  void ShowCompileState() override;

  double FractionOf(double v) const { return ScaleFraction(v, MinScale, MaxScale); }
  double ValueOf(double f) const { return ScaleValue(f, MinScale, MaxScale); }
  // The input and output number texts, then the captions and which labels show.
  void CaptionsAndLabels();
  void SetOutNumber();
  // The user let go inside the scale: keep the slider's value and send it.
  void SendSlider();

  void SetShowFlag(bool TMXAnalogDisp::*flag, bool v);
  void SetScaleLabeling(bool v);
  void SetMode(int32_t m);
  void SetVertical(bool v);
  void SetUnitText(std::string_view s);
  void SetDecimals(int32_t v);
  void SetFixedDecimal(bool v);
  void SetMinScale(double v);
  void SetMaxScale(double v);
  void SetDivisions(int32_t v);
  void SetOutDenom(std::string_view s);
  void SetOutSource(std::string_view s);
  TFontDesc GetFont() const { return FontOf(InCaption); }
  void SetFont(const TFontDesc& f);
  template <class V>
  void SetScaleField(V TAnalogDisp::*field, V v) {
    Scale->*field = v;
    Scale->update();
    RefreshEditComp();
  }

  static void Describe(TMXDescriber<TMXAnalogDisp>& d);

 private:
  std::string numberText(double v) const;
  void placeLabels();
  // Applies a change of the texts around the scale by resizing the instrument, so the
  // scale keeps its size (not while a project loads).
  void keepSize();
  void keepSizeCheck();
};
