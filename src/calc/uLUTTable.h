#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "udynamicfunctions.h"

// The lookup table's data: a two-column text file turned into a function of one argument.
//
// The file holds one pair per line: the X value, one blank or tab, the Y value; "," or "."
// as decimal mark. Reading stops at the end or at the first empty line; a line ending in
// CR LF counts as ending in LF. X values must be strictly ascending.
//
// Threads: loading and checking run in the main thread while no run is active; Evaluate
// runs in any evaluating thread and only reads.

// The status texts, untranslated (context "TMXLUT").
extern const char* const LutStatusNoFile;
extern const char* const LutStatusOpenFailed;
extern const char* const LutStatusLoadFailed;
extern const char* const LutStatusEmpty;
extern const char* const LutStatusNotAscending;
extern const char* const LutStatusOk;

class TLookupTable {
 public:
  std::vector<double> X, Y;  // equal length
  const char* Status = "";   // one of the texts above, or empty before the first load
  bool Interpolate = false;
  bool Ready = false;  // loaded, checked and indexed

  // The file's values into X and Y. An empty path, a file that cannot be read and a line
  // that is not two numbers fail with their status and leave X and Y empty.
  bool LoadLutFile(const std::string& path);
  // The same for the file's text.
  bool LoadLutText(std::string_view text);
  // False for an empty table and for X values that do not ascend.
  bool CheckAscending();
  // Load, check and index; sets Ready.
  bool PrepareLUT(const std::string& path);
  bool PrepareText(std::string_view text);

  // Y for x, interpolated between neighbours when Interpolate is set, else the Y of the
  // largest X not above x. Arguments outside the table give the first or last Y. NaN for
  // NaN and while not Ready. Never throws.
  double Evaluate(double x) const;
  // The largest i with X[i] <= x (within 1e-8), clamped to the table. Needs Ready.
  int Lookup(double x) const;
  int GetNextGreater(int i, double x) const;

 private:
  void BuildGrid();

  double m_gridStep = 0;
  std::vector<int> m_gridIndex;  // per grid point X[0] + k * step: the largest i at or below
};

// A lookup table that expressions call by name. Ready tables are offered; what the
// registration decides is read back from InputValid.
class TLutFunction : public ILookupTable {
 public:
  std::string Name;
  std::string FileName;
  // Turns the stored file name into the one to open (the project folder rules); empty
  // takes the name as it is.
  std::function<std::string(std::string_view)> ResolvePath;
  TLookupTable Table;
  bool InputValid = false;

  void PrepareTable() override;
  bool OfferedAsFunction() const override { return Table.Ready; }
  std::string TableName() const override { return Name; }
  void SetInputValid(bool valid) override { InputValid = valid; }
  double LookupValue(double x) override { return Table.Evaluate(x); }
};
