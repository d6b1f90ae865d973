#pragma once

#include <QCoreApplication>

#include <array>

#include "uBuffer.h"
#include "uChartPanel.h"

// Points whose X comes from the chart's own input and whose Y values come from up to ten
// curve inputs: every number on the X input adds one point to each shown curve, with the
// curves' latest values. No sampling, no cap, no scrolling.
//
// Threads: SetValue (the point into the buffer) runs in the delivering thread; the buffer
// is drained into the curves in the main thread at the display refresh.
class TMXXYChart : public TChartPanel {
  Q_DECLARE_TR_FUNCTIONS(TMXXYChart)

 public:
  std::array<TAttachedMXElement*, MaxCurves> Inputs{};  // Y inputs of curves 1..10
  QSharedPointer<TFixedIntervalChartSource> XMarks;
  TRealArrayBuffer Points{1000};  // a full half drops points and lights the receive-loss notice

  explicit TMXXYChart(TSheet* sheet = nullptr);

  TMXElement* CurveInput(int n) const override;
  void SetValue(double x) override;
  void UpdateDisplay() override;
  void ResetValue() override;
  void ShowCompileState() override;
  bool SetAxisMin(double v, int n) override;
  bool SetAxisMax(double v, int n) override;
  bool SaveCsv(const QString& path) const override;
  void RunCommand(TChartCommand command, double value) override;

  bool LineVisible() const;
  void SetLineVisible(bool v);
  // The points of curve n (1-based) in arrival order.
  int PointCount(int n) const;
  QPointF PointAt(int n, int i) const;

  static void Describe(TMXDescriber<TMXXYChart>& d);

 protected:
  std::pair<double, double> XRange() const override { return {XAxis.Scale.Min, XAxis.Scale.Max}; }
  void CurveCountChanged() override { Points.SetWidth(CurveCount + 1); }
  QCPAbstractPlottable* MakeCurve(int n, QCPAxis* valueAxis) override;

 private:
  void clearPoints();
  void applyXMarks();
};
