#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <atomic>

#include "uGaugeRules.h"
#include "uSendAnim.h"

class TMXBargraph;

// The drawn bar: equal segments, the lower (left) ones lit by the fraction. Knows only a
// fraction in 0..1; the mouse goes to its host. Main thread only.
class TBargraph : public QWidget {
 public:
  std::atomic<TGaugeMode> Mode{TGaugeMode::InOut};  // read by receive threads
  bool Vertical = true;
  int MarginX = 5, MarginY = 5;
  int StepGap = 2;
  int StepCount = 10;
  double Fraction = 0.5;
  int32_t BackColor = 0x707070;
  int32_t LightColor = 0x0080FF;
  int32_t DarkColor = 0xE9E9E9;
  bool GlowLight = true;
  bool GlowDark = false;
  bool Dragging = false;

  TBargraph(TMXBargraph* host, QWidget* parent);
  // Ignores an equal value; NaN becomes 0; clamped into 0..1; repaints.
  void SetFraction(double f);
  // The pixel range of the bar along its axis.
  int RunStart() const { return Vertical ? MarginY : MarginX; }
  int RunEnd() const { return Vertical ? height() - MarginY : width() - MarginX; }
  // The fraction at a point, not clamped.
  double FractionAt(QPoint p) const;
  // Draws the bar at the widget's size into a buffer, where the glow mixes with the colours it
  // finds; Paint copies it (also into images for tests and benchmarks).
  QImage Render() const;
  void Paint(QPainter& p) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  bool outsideAcross(QPoint p) const;
  TMXBargraph* m_host;
};

// Shows a number as a bar of segments, and lets the user drag it to send a number.
class TMXBargraph : public TMXAnimElement {
  Q_DECLARE_TR_FUNCTIONS(TMXBargraph)

 public:
  TBargraph* Bar = nullptr;
  double MinScale = 0;
  double MaxScale = 100;
  QLabel* NameLabel = nullptr;
  int CaptionHeight = 0;
  std::string UnitText;  // at most 10 characters
  bool ShowName = false;
  bool ShowSource = false;
  bool ShowUnit = false;
  bool ShowMarks = false;
  QLabel* MinMark = nullptr;
  QLabel* MaxMark = nullptr;
  int MarkWidth = 0, MarkHeight = 0;
  int MarkSpaceX = 0, MarkSpaceY = 0;
  TMXElement* OutElement = nullptr;  // internal output line

  explicit TMXBargraph(TSheet* sheet = nullptr);

  void SetValue(double x) override;
  void UpdateDisplay() override;
  void ResetValue() override;
  void UpdateCaption() override { CaptionLayout(); }
  void SourceChanged() override { CaptionLayout(); }
  void PanelResize() override;
  void ShowCompileState() override;

  void CaptionLayout();
  void PlaceMarks();
  // The value `f` stands for: MinScale + (MaxScale - MinScale) * f.
  double ValueOf(double f) const;
  double FractionOf(double v) const;
  // The user let go inside the bar at this fraction: keep and send it.
  void SendFraction(double f);

  void SetShowName(bool v);
  void SetShowSource(bool v);
  void SetShowUnit(bool v);
  void SetShowMarks(bool v);
  void SetUnitText(std::string_view s);
  void SetMode(int32_t m);
  void SetVertical(bool v);
  void SetMinScale(double v);
  void SetMaxScale(double v);
  void SetOutSource(std::string_view s);
  // The bar's own settings: store and repaint.
  template <class V>
  void SetBarField(V TBargraph::*field, V v) {
    Bar->*field = v;
    Bar->update();
    RefreshEditComp();
  }

  static void Describe(TMXDescriber<TMXBargraph>& d);

 private:
  void growBy(int dw, int dh);
  int captionRoom() const;
};
