#pragma once

#include <QCoreApplication>

#include <array>

#include "uChartPanel.h"

// Up to ten curves of sampled values over time on up to six value axes. While connected a
// sampling thread evaluates every curve's input once per sample period; the display refresh
// moves the samples into the curves, caps them and scrolls the time axis page by page.
//
// Threads: the sampler's thread evaluates the curve inputs (through the terminal, under
// its ChannelLock) and only writes the sample buffer; everything else is main thread.
class TMXTimeChart : public TChartPanel {
  Q_DECLARE_TR_FUNCTIONS(TMXTimeChart)

 public:
  TTimeChartData Data;
  std::array<TAttachedMXElement*, MaxCurves> Inputs{};  // [1..9]: curves 2..10
  QSharedPointer<TFixedIntervalChartSource> TimeMarks;
  QSharedPointer<TDateTimeChartSource> DateMarks;

  explicit TMXTimeChart(TSheet* sheet = nullptr);
  ~TMXTimeChart() override;

  TMXElement* CurveInput(int n) const override;
  void UpdateDisplay() override;
  void ResetValue() override;
  void ConnectNotify() override;
  void DisconnectNotify() override;
  void LangUpdate() override;
  bool SetAxisMin(double v, int n) override;
  bool SetAxisMax(double v, int n) override;
  bool SaveCsv(const QString& path) const override;

  double SamplePeriod() const { return Data.Sampler.SamplePeriod(); }
  void SetSamplePeriod(double v);
  bool TimeDateMode() const { return Data.Sampler.TimeDateMode(); }
  void SetTimeDateMode(bool on);
  // A control command, as the queued handler runs it.
  void RunCommand(TChartCommand command, double value) override;

  static void Describe(TMXDescriber<TMXTimeChart>& d);

 protected:
  std::pair<double, double> XRange() const override { return Data.XExtent(); }
  void CurveCountChanged() override { Data.SetCurveCount(CurveCount); }
  QCPAbstractPlottable* MakeCurve(int n, QCPAxis* valueAxis) override;

 private:
  void applyTimeMarks();
};
