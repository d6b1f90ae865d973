#pragma once

#include <QCoreApplication>
#include <QLabel>

#include <string>

#include "uLUTTable.h"
#include "uMXControls.h"

// A two-column table file offered to every expression as a function of one argument, under
// the instrument's name. It has no input or output of its own.
//
// Threads: the table is loaded in the main thread before a run (PrepareTable); during the
// run LookupValue only reads it, from whichever thread evaluates.
class TMXLUT : public TMXElement, public ILookupTable {
  Q_DECLARE_TR_FUNCTIONS(TMXLUT)

 public:
  QWidget* Icon;
  QLabel* NameLabel;
  QLabel* FileLabel;
  std::string FileName;
  bool ShowDenom = true;
  TLookupTable Table;
  // What the table view shows: loaded and checked when the view is opened.
  mutable TLookupTable ViewTable;

  explicit TMXLUT(TSheet* sheet = nullptr);

  void UpdateCaption() override;
  void PanelResize() override;
  void ShowCompileState() override;
  void ForEachFileName(const std::function<void(std::string& name)>& f) override { f(FileName); }

  // ILookupTable
  void PrepareTable() override;
  bool OfferedAsFunction() const override { return Table.Ready; }
  std::string TableName() const override { return Denom; }
  void SetInputValid(bool valid) override { InputValid = valid; }
  double LookupValue(double x) override { return Table.Evaluate(x); }

  // The table view's title: "Wertetabelle: " and the status of loading the file now.
  std::string LoadViewTable() const;
  // The status of the last load, translated; empty before the first.
  QString StatusText() const;

  void SetFileName(const std::string& s);
  void SetInterpolate(bool v) { Table.Interpolate = v; }
  void SetShowDenom(bool v);

  static void Describe(TMXDescriber<TMXLUT>& d);
};
