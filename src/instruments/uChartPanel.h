#pragma once

#include <QCoreApplication>
#include <QLabel>
#include <QSharedPointer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "uChartData.h"
#include "uFixedIntervalChartSource.h"
#include "uMXClass.h"
#include "uMXControls.h"
#include "uQCustomPlot.h"

class TFLEintrag;

// What the time chart and the XY chart share: the caption, the plot with one X axis and up
// to six value axes (each drawn on the left or right), up to ten curves bound to an axis,
// the control input and the exports of the run-mode context menu.
//
// Threads: main thread only, apart from the control input's handler, which runs in the
// delivering thread and only queues the command for the main thread's hand-over.
class TChartPanel : public TMXElement {
  Q_DECLARE_TR_FUNCTIONS(TChartPanel)

 public:
  static constexpr int MaxCurves = 10;
  static constexpr int MaxAxes = 6;
  static constexpr int32_t DefaultCurveColors[MaxCurves] = {
      0x001C46F0, 0x00926221, 0x000F8815, 0x004E34A7, 0x0005CCFE,
      0x00000040, 0x006A6A6A, 0x008000FF, 0x00FF8000, 0x00FFFF00};

  // Settings of one axis; Scale is the X scale for the X axis.
  struct TAxis {
    TChartScale Scale{0, 10};
    int Decimals = 20;
    bool FixedDecimal = false;
    bool Left = true;  // value axes only
    std::string Title;
    bool ShowTitle = false;
    int32_t Color = 0;
    TFontDesc ScaleFont;
    TFontDesc TitleFont;
  };

  QLabel* Caption;
  int CaptionHeight = 0;
  QCustomPlot* Plot;
  std::array<QCPAbstractPlottable*, MaxCurves> Curves{};
  std::array<int32_t, MaxCurves> CurveColor{};
  std::array<int, MaxCurves> CurveWidth{};
  std::array<int, MaxCurves> CurveAxis{};          // 1..6 as stored
  std::array<std::string, MaxCurves> CurveName{};  // names the curve's column of an export
  TAttachedMXElement* ControlInput;
  int CurveCount = 1;
  int AxisCount = 1;
  TAxis XAxis;
  std::array<TAxis, MaxAxes> YAxes;
  std::string Unit;  // at most 10 characters
  bool ShowName = false;
  bool ShowUnit = false;
  int32_t CurveBackColor = 0x00FFFFFF;

  // The input element of curve n (1-based).
  virtual TMXElement* CurveInput(int n) const = 0;
  std::string GetCurveSource(int n) const;
  void SetCurveSource(const std::string& s, int n);

  void UpdateCaption() override;
  void SourceChanged() override { UpdateCaption(); }
  void PanelResize() override;
  void ShowCompileState() override;
  int32_t GetBckGndColor() const override;
  void SetBckGndColor(int32_t c) override;

  void SetCurveCount(int32_t n);
  void SetAxisCount(int32_t n);
  void SetCurveColor(int32_t c, int n);
  void SetCurveWidth(int32_t w, int n);
  void SetCurveAxis(int32_t a, int n);
  void SetCurveName(const std::string& s, int n);
  void SetUnit(const std::string& s);
  void SetShowName(bool v);
  void SetShowUnit(bool v);
  std::string GetControlSource() const { return ControlInput->Source; }
  void SetControlSource(const std::string& s);
  TFontDesc GetFont() const { return FontOf(Caption); }
  void SetFont(const TFontDesc& f);
  void SetCurveBackColor(int32_t c);

  // Axis n: 0 the X axis, 1..6 the value axes.
  TAxis& AxisAt(int n) { return n == 0 ? XAxis : YAxes[static_cast<size_t>(n - 1)]; }
  const TAxis& AxisAt(int n) const { return n == 0 ? XAxis : YAxes[static_cast<size_t>(n - 1)]; }
  void SetAxisTitle(const std::string& s, int n);
  void SetAxisShowTitle(bool v, int n);
  void SetAxisLeft(bool v, int n);
  virtual bool SetAxisMin(double v, int n);  // limit rule; false when refused
  virtual bool SetAxisMax(double v, int n);
  void SetAxisSpacing(int32_t v, int n);
  void SetAxisDecimals(int32_t v, int n);
  void SetAxisFixed(bool v, int n);
  void SetAxisColor(int32_t c, int n);
  void SetAxisScaleFont(const TFontDesc& f, int n);
  void SetAxisTitleFont(const TFontDesc& f, int n);
  // The value axis curve n is drawn on (1..AxisCount).
  int EffectiveAxis(int n) const;
  // The plot's axis for value axis n (the side its placement says).
  QCPAxis* ValueAxis(int n) const;
  QCPAxis* TimeAxis() const { return Plot->xAxis; }

  // Exports of the context menu; false when the file could not be written.
  bool SavePng(const QString& path);
  virtual bool SaveCsv(const QString& path) const = 0;
  // The head of curve n's column in an export: its name, else its input, else "Kurve n".
  std::string CurveHead(int n) const;

  // The user zoomed or panned the X axis; a double click undoes it.
  bool UserZoomed() const { return m_userZoomed; }
  void SetUserZoomed(bool v) { m_userZoomed = v; }

  // Redraws now, or when shown.
  void Replot();

 protected:
  explicit TChartPanel(TSheet* sheet);
  ~TChartPanel() override;

  // A control command's effect in the main thread.
  virtual void RunCommand(TChartCommand command, double value) = 0;
  // The X range to show when the user has not zoomed.
  virtual std::pair<double, double> XRange() const = 0;
  virtual void CurveCountChanged() {}
  // Creates the curve's plottable on the given value axis.
  virtual QCPAbstractPlottable* MakeCurve(int n, QCPAxis* valueAxis) = 0;

  void InitCurves();
  // Axis ranges, marks, sides and curve bindings from the settings.
  void ApplyAxes();
  void ApplyAxisLook(QCPAxis* a, const TAxis& s, int index);
  void ApplyXRange();
  void ApplyYCommand(TChartCommand command, double value);
  void showEvent(QShowEvent* e) override;

 private:
  void onControlText(TAttachedMXElement& in);
  void PostedEvent(int bits) override;  // runs the queued commands in order
  void showContextMenu(const QPoint& pos);

  std::array<QCPAxis*, MaxAxes> m_left{};
  std::array<QCPAxis*, MaxAxes> m_right{};
  std::array<QSharedPointer<TFixedIntervalChartSource>, MaxAxes> m_marks;
  bool m_userZoomed = false;
  bool m_settingRange = false;
  // Control commands with the number sent before each, queued by the delivering thread.
  std::mutex m_commandLock;
  std::vector<std::pair<TChartCommand, double>> m_commands;
};

// The page parts and file keys both charts write alike.
namespace chartrows {

// Curve n's sub-page, the axis settings page (with `xPage` as its first link), one value
// axis's page, and the control page.
std::shared_ptr<TListingDesc> CurvePage(const std::vector<TRowAccess>& input,
                                        const TRowAccess& name, const TRowAccess& color,
                                        const TRowAccess& width, const TRowAccess& axis,
                                        const QString& note);
std::shared_ptr<TListingDesc> AxisPage(const std::array<TRowAccess, 11>& a);
std::shared_ptr<TListingDesc> XAxisPage(const QString& title, const QString& scaleCaption,
                                        const std::array<TRowAccess, 10>& x);
std::shared_ptr<TListingDesc> AxesPage(const QString& xCaption, std::shared_ptr<TListingDesc> xPage,
                                       const TRowAccess& axisCount,
                                       std::shared_ptr<TListingDesc> axisPage);
std::shared_ptr<TListingDesc> ControlPage(const TRowAccess& control, const QString& text);

}  // namespace chartrows

// The file keys both charts write alike, in file order, with their page accessors. Class T
// derives from TChartPanel; Note gives an indexed entry its index and, from the second curve or
// axis on, writes it only while the chart uses that many.
template <class T>
struct TChartKeys {
  std::array<TRowAccess, 10> Colors, Widths;
  std::array<TRowAccess, 11> Axis;  // indexed by the axis number
  TRowAccess CurveAxis;             // indexed by the curve number
  TRowAccess AxisCount;
  TRowAccess XTitle, XShowTitle, XMin, XMax, XSpacing, XDecimals, XFixed, XColor, XScaleFont,
      XTitleFont;

  static void Note(TMXDescriber<T>& d, int n, int TChartPanel::*count) {
    if (TFLEintrag* e = d.LastEntry()) e->Index = n;
    if (n >= 2) d.WrittenWhen([n, count](const T& e) { return n <= e.*count; });
  }

  TRowAccess CurveCount;
  TRowAccess Source;  // the curves' inputs; rows pick the curve by index

  // curveQty, then the curves' inputs `prefix`1..10.
  void CurveSources(TMXDescriber<T>& d, const char* prefix) {
    CurveCount = d.Integer(
        "curveQty", [](const T& e) { return e.CurveCount; },
        [](T& e, int32_t v) { e.SetCurveCount(v); });
    for (int n = 1; n <= TChartPanel::MaxCurves; ++n) {
      const std::string key = prefix + std::to_string(n);
      Source = d.String(
          key.c_str(), [](const T& e, int i) { return e.GetCurveSource(i); },
          [](T& e, const std::string& v, int i) { e.SetCurveSource(v, i); });
      Note(d, n, &TChartPanel::CurveCount);
    }
  }

  // curveNColor and curveNStrength for n = 1..10.
  void CurveLook(TMXDescriber<T>& d) {
    for (int n = 1; n <= TChartPanel::MaxCurves; ++n) {
      const std::string key = "curve" + std::to_string(n) + "Color";
      Colors[static_cast<size_t>(n - 1)] = d.Color(
          key.c_str(), [](const T& e, int i) { return e.CurveColor[static_cast<size_t>(i - 1)]; },
          [](T& e, int32_t v, int i) { e.SetCurveColor(v, i); });
      Note(d, n, &TChartPanel::CurveCount);
    }
    for (int n = 1; n <= TChartPanel::MaxCurves; ++n) {
      const std::string key = "curve" + std::to_string(n) + "Strength";
      Widths[static_cast<size_t>(n - 1)] = d.Integer(
          key.c_str(), [](const T& e, int i) { return e.CurveWidth[static_cast<size_t>(i - 1)]; },
          [](T& e, int32_t v, int i) { e.SetCurveWidth(v, i); });
      Note(d, n, &TChartPanel::CurveCount);
    }
  }

  // xAxisTitle .. axisXFixDecimal, with the scale keys named by the class.
  void XKeys(TMXDescriber<T>& d, const char* minKey, const char* maxKey) {
    XTitle = d.String(
        "xAxisTitle", [](const T& e) { return e.XAxis.Title; },
        [](T& e, const std::string& v) { e.SetAxisTitle(v, 0); });
    XShowTitle = d.Bool(
        "showXAchsLabel", [](const T& e) { return e.XAxis.ShowTitle; },
        [](T& e, bool v) { e.SetAxisShowTitle(v, 0); });
    XMin = d.Real(
        minKey, [](const T& e) { return e.XAxis.Scale.Min; },
        [](T& e, double v) { e.SetAxisMin(v, 0); });
    XMax = d.Real(
        maxKey, [](const T& e) { return e.XAxis.Scale.Max; },
        [](T& e, double v) { e.SetAxisMax(v, 0); });
    XSpacing = d.Integer(
        "spacingX", [](const T& e) { return e.XAxis.Scale.MarkCount; },
        [](T& e, int32_t v) { e.SetAxisSpacing(v, 0); });
    XDecimals = d.Integer(
        "axisXDecimal", [](const T& e) { return e.XAxis.Decimals; },
        [](T& e, int32_t v) { e.SetAxisDecimals(v, 0); });
    XFixed = d.Bool(
        "axisXFixDecimal", [](const T& e) { return e.XAxis.FixedDecimal; },
        [](T& e, bool v) { e.SetAxisFixed(v, 0); });
  }

  // xAxisColor .. xAxisTitleFont, axisQty, the eleven keys per axis, curveNaxis.
  void AxisKeys(TMXDescriber<T>& d) {
    XColor = d.Color(
        "xAxisColor", [](const T& e) { return e.XAxis.Color; },
        [](T& e, int32_t v) { e.SetAxisColor(v, 0); });
    XScaleFont = d.Font(
        "xAxisLabelFont", [](const T& e) { return e.XAxis.ScaleFont; },
        [](T& e, const TFontDesc& v) { e.SetAxisScaleFont(v, 0); });
    XTitleFont = d.Font(
        "xAxisTitleFont", [](const T& e) { return e.XAxis.TitleFont; },
        [](T& e, const TFontDesc& v) { e.SetAxisTitleFont(v, 0); });
    AxisCount = d.Integer(
        "axisQty", [](const T& e) { return e.AxisCount; },
        [](T& e, int32_t v) { e.SetAxisCount(v); });
    for (int n = 1; n <= TChartPanel::MaxAxes; ++n) {
      const std::string p = "axis" + std::to_string(n);
      auto key = [&](const char* k) { return p + k; };
      Axis[0] = d.String(
          key("Titel").c_str(), [](const T& e, int i) { return e.AxisAt(i).Title; },
          [](T& e, const std::string& v, int i) { e.SetAxisTitle(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[1] = d.Bool(
          key("ShowLabel").c_str(), [](const T& e, int i) { return e.AxisAt(i).ShowTitle; },
          [](T& e, bool v, int i) { e.SetAxisShowTitle(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[2] = d.Bool(
          key("Left").c_str(), [](const T& e, int i) { return e.AxisAt(i).Left; },
          [](T& e, bool v, int i) { e.SetAxisLeft(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[3] = d.Real(
          key("YMin").c_str(), [](const T& e, int i) { return e.AxisAt(i).Scale.Min; },
          [](T& e, double v, int i) { e.SetAxisMin(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[4] = d.Real(
          key("YMax").c_str(), [](const T& e, int i) { return e.AxisAt(i).Scale.Max; },
          [](T& e, double v, int i) { e.SetAxisMax(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[5] = d.Integer(
          key("YSpacing").c_str(), [](const T& e, int i) { return e.AxisAt(i).Scale.MarkCount; },
          [](T& e, int32_t v, int i) { e.SetAxisSpacing(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[6] = d.Integer(
          key("Decimal").c_str(), [](const T& e, int i) { return e.AxisAt(i).Decimals; },
          [](T& e, int32_t v, int i) { e.SetAxisDecimals(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[7] = d.Bool(
          key("FixDecimal").c_str(), [](const T& e, int i) { return e.AxisAt(i).FixedDecimal; },
          [](T& e, bool v, int i) { e.SetAxisFixed(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[8] = d.Color(
          key("color").c_str(), [](const T& e, int i) { return e.AxisAt(i).Color; },
          [](T& e, int32_t v, int i) { e.SetAxisColor(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[9] = d.Font(
          key("ScaleFont").c_str(), [](const T& e, int i) { return e.AxisAt(i).ScaleFont; },
          [](T& e, const TFontDesc& v, int i) { e.SetAxisScaleFont(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
      Axis[10] = d.Font(
          key("TitelFont").c_str(), [](const T& e, int i) { return e.AxisAt(i).TitleFont; },
          [](T& e, const TFontDesc& v, int i) { e.SetAxisTitleFont(v, i); });
      Note(d, n, &TChartPanel::AxisCount);
    }
    for (int n = 1; n <= TChartPanel::MaxCurves; ++n) {
      const std::string key = "curve" + std::to_string(n) + "axis";
      CurveAxis = d.Integer(
          key.c_str(), [](const T& e, int i) { return e.CurveAxis[static_cast<size_t>(i - 1)]; },
          [](T& e, int32_t v, int i) { e.SetCurveAxis(v, i); });
      Note(d, n, &TChartPanel::CurveCount);
    }
  }

  // curveNName for n = 1..10: after the section's other keys, written only when set.
  TRowAccess CurveName;
  void CurveNames(TMXDescriber<T>& d) {
    for (int n = 1; n <= TChartPanel::MaxCurves; ++n) {
      const std::string key = "curve" + std::to_string(n) + "Name";
      CurveName = d.String(
          key.c_str(), [](const T& e, int i) { return e.CurveName[static_cast<size_t>(i - 1)]; },
          [](T& e, const std::string& v, int i) { e.SetCurveName(v, i); });
      if (TFLEintrag* entry = d.LastEntry()) entry->Index = n;
      d.WrittenWhen([n](const T& e) {
        return n <= e.CurveCount && !e.CurveName[static_cast<size_t>(n - 1)].empty();
      });
    }
  }

  std::array<TRowAccess, 10> XPageValues() const {
    return {XTitle,    XShowTitle, XMin,   XMax,       XSpacing,
            XDecimals, XFixed,     XColor, XScaleFont, XTitleFont};
  }
};
