#pragma once

#include "uChartPanel.h"
#include "uMXClass.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

// What the time chart's and the XY chart's pages and file sections share.

// One axis's page values; the X axis has no Left.
struct TAxisRows {
  TRowAccess Title, ShowTitle, Left, Min, Max, Spacing, Decimals, Fixed, Color, ScaleFont,
      TitleFont;
};

// One curve's page values, each serving the curve its row's Index names.
struct TCurveRows {
  TRowAccess Source, Name, Color, Width, Axis;
};

namespace chartrows {

// Curve n's sub-page (with `note` under it when not empty), the axis settings page (with
// `xPage` as its first link and one link per value axis to `axisPage`), one value axis's page,
// the X axis's page, and the control page.
std::shared_ptr<TListingDesc> CurvePage(const TCurveRows& curve, const QString& note);
std::shared_ptr<TListingDesc> AxesPage(const QString& xCaption, std::shared_ptr<TListingDesc> xPage,
                                       const TRowAccess& axisCount,
                                       std::shared_ptr<TListingDesc> axisPage);
std::shared_ptr<TListingDesc> AxisPage(const TAxisRows& y);
std::shared_ptr<TListingDesc> XAxisPage(const QString& title, const QString& scaleCaption,
                                        const TAxisRows& x);
std::shared_ptr<TListingDesc> ControlPage(const TRowAccess& control, const QString& text);

// One row per curve (input and colour), each opening `curvePage`; rows beyond the first show
// only while the chart has that many curves.
void CurveRows(TDescriber& d, const std::function<QString(int n)>& caption, const TCurveRows& curve,
               std::shared_ptr<TListingDesc> curvePage);

}  // namespace chartrows

// The file keys both charts write alike, in file order, with their page values. Class T
// derives from TChartPanel. Keys of the second curve or axis on are written only while the
// chart uses that many; curve names only when set.
template <class T>
struct TChartKeys {
  TRowAccess CurveCount;
  TRowAccess AxisCount;
  TCurveRows Curve;
  TAxisRows X;
  TAxisRows Y;  // indexed by the axis number

  // curveQty, then the curves' inputs `prefix`1..10.
  void CurveSources(TMXDescriber<T>& d, const std::string& prefix) {
    CurveCount = d.Integer(
        "curveQty", [](const T& e) { return e.CurveCount; },
        [](T& e, int32_t v) { e.SetCurveCount(v); });
    Curve.Source = curves(d).String(
        (prefix + "#").c_str(), [](const T& e, int i) { return e.GetCurveSource(i); },
        [](T& e, const std::string& v, int i) { e.SetCurveSource(v, i); });
  }

  // curveNColor and curveNStrength for n = 1..10.
  void CurveLook(TMXDescriber<T>& d) {
    Curve.Color = curves(d).Color(
        "curve#Color", [](const T& e, int i) { return e.CurveColor[index(i)]; },
        [](T& e, int32_t v, int i) { e.SetCurveColor(v, i); });
    Curve.Width = curves(d).Integer(
        "curve#Strength", [](const T& e, int i) { return e.CurveWidth[index(i)]; },
        [](T& e, int32_t v, int i) { e.SetCurveWidth(v, i); });
  }

  // xAxisTitle .. axisXFixDecimal, with the scale keys named by the class.
  void XKeys(TMXDescriber<T>& d, const char* minKey, const char* maxKey) {
    X.Title = d.String(
        "xAxisTitle", [](const T& e) { return e.XAxis.Title; },
        [](T& e, const std::string& v) { e.SetAxisTitle(v, 0); });
    X.ShowTitle = d.Bool(
        "showXAchsLabel", [](const T& e) { return e.XAxis.ShowTitle; },
        [](T& e, bool v) { e.SetAxisShowTitle(v, 0); });
    X.Min = d.Real(
        minKey, [](const T& e) { return e.XAxis.Scale.Min; },
        [](T& e, double v) { e.SetAxisMin(v, 0); });
    X.Max = d.Real(
        maxKey, [](const T& e) { return e.XAxis.Scale.Max; },
        [](T& e, double v) { e.SetAxisMax(v, 0); });
    X.Spacing = d.Integer(
        "spacingX", [](const T& e) { return e.XAxis.Scale.MarkCount; },
        [](T& e, int32_t v) { e.SetAxisSpacing(v, 0); });
    X.Decimals = d.Integer(
        "axisXDecimal", [](const T& e) { return e.XAxis.Decimals; },
        [](T& e, int32_t v) { e.SetAxisDecimals(v, 0); });
    X.Fixed = d.Bool(
        "axisXFixDecimal", [](const T& e) { return e.XAxis.FixedDecimal; },
        [](T& e, bool v) { e.SetAxisFixed(v, 0); });
  }

  // xAxisColor .. xAxisTitleFont, axisQty, the eleven keys of each value axis, curveNaxis.
  void AxisKeys(TMXDescriber<T>& d) {
    X.Color = d.Color(
        "xAxisColor", [](const T& e) { return e.XAxis.Color; },
        [](T& e, int32_t v) { e.SetAxisColor(v, 0); });
    X.ScaleFont = d.Font(
        "xAxisLabelFont", [](const T& e) { return e.XAxis.ScaleFont; },
        [](T& e, const TFontDesc& v) { e.SetAxisScaleFont(v, 0); });
    X.TitleFont = d.Font(
        "xAxisTitleFont", [](const T& e) { return e.XAxis.TitleFont; },
        [](T& e, const TFontDesc& v) { e.SetAxisTitleFont(v, 0); });
    AxisCount = d.Integer(
        "axisQty", [](const T& e) { return e.AxisCount; },
        [](T& e, int32_t v) { e.SetAxisCount(v); });
    // Axis by axis: all keys of axis 1, then of axis 2 ...
    for (int n = 1; n <= TChartPanel::MaxAxes; ++n) {
      const auto axis = d.Indexed(
          n, n, [](const T& e, int i) { return i <= e.AxisCount; }, 1);
      Y.Title = axis.String(
          "axis#Titel", [](const T& e, int i) { return e.AxisAt(i).Title; },
          [](T& e, const std::string& v, int i) { e.SetAxisTitle(v, i); });
      Y.ShowTitle = axis.Bool(
          "axis#ShowLabel", [](const T& e, int i) { return e.AxisAt(i).ShowTitle; },
          [](T& e, bool v, int i) { e.SetAxisShowTitle(v, i); });
      Y.Left = axis.Bool(
          "axis#Left", [](const T& e, int i) { return e.AxisAt(i).Left; },
          [](T& e, bool v, int i) { e.SetAxisLeft(v, i); });
      Y.Min = axis.Real(
          "axis#YMin", [](const T& e, int i) { return e.AxisAt(i).Scale.Min; },
          [](T& e, double v, int i) { e.SetAxisMin(v, i); });
      Y.Max = axis.Real(
          "axis#YMax", [](const T& e, int i) { return e.AxisAt(i).Scale.Max; },
          [](T& e, double v, int i) { e.SetAxisMax(v, i); });
      Y.Spacing = axis.Integer(
          "axis#YSpacing", [](const T& e, int i) { return e.AxisAt(i).Scale.MarkCount; },
          [](T& e, int32_t v, int i) { e.SetAxisSpacing(v, i); });
      Y.Decimals = axis.Integer(
          "axis#Decimal", [](const T& e, int i) { return e.AxisAt(i).Decimals; },
          [](T& e, int32_t v, int i) { e.SetAxisDecimals(v, i); });
      Y.Fixed = axis.Bool(
          "axis#FixDecimal", [](const T& e, int i) { return e.AxisAt(i).FixedDecimal; },
          [](T& e, bool v, int i) { e.SetAxisFixed(v, i); });
      Y.Color = axis.Color(
          "axis#color", [](const T& e, int i) { return e.AxisAt(i).Color; },
          [](T& e, int32_t v, int i) { e.SetAxisColor(v, i); });
      Y.ScaleFont = axis.Font(
          "axis#ScaleFont", [](const T& e, int i) { return e.AxisAt(i).ScaleFont; },
          [](T& e, const TFontDesc& v, int i) { e.SetAxisScaleFont(v, i); });
      Y.TitleFont = axis.Font(
          "axis#TitelFont", [](const T& e, int i) { return e.AxisAt(i).TitleFont; },
          [](T& e, const TFontDesc& v, int i) { e.SetAxisTitleFont(v, i); });
    }
    Curve.Axis = curves(d).Integer(
        "curve#axis", [](const T& e, int i) { return e.CurveAxis[index(i)]; },
        [](T& e, int32_t v, int i) { e.SetCurveAxis(v, i); });
  }

  // curveNName for n = 1..10: after the section's other keys, written only when set.
  void CurveNames(TMXDescriber<T>& d) {
    Curve.Name = d.Indexed(1, TChartPanel::MaxCurves,
                           [](const T& e, int n) {
                             return n <= e.CurveCount && !e.CurveName[index(n)].empty();
                           })
                     .String(
                         "curve#Name", [](const T& e, int i) { return e.CurveName[index(i)]; },
                         [](T& e, const std::string& v, int i) { e.SetCurveName(v, i); });
  }

 private:
  static size_t index(int n) { return static_cast<size_t>(n - 1); }
  // Keys of curves 1..10; the first curve's are in every section.
  static typename TMXDescriber<T>::TIndexed curves(TMXDescriber<T>& d) {
    return d.Indexed(
        1, TChartPanel::MaxCurves, [](const T& e, int n) { return n <= e.CurveCount; }, 1);
  }
};
