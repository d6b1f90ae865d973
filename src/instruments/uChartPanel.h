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
#include "uMXControls.h"
#include "uQCustomPlot.h"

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
