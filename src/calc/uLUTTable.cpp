/*
 * Loads a two-column table from a file or text and evaluates it as a function of x. Both Prepare
 * methods load, check the order of X, then build an index; Ready is set only when load and check
 * succeed. The index cuts the X range into equal steps and records the entry each step starts
 * from, so Lookup begins near its target and walks the rest. Evaluate returns NaN until Ready,
 * then takes the found Y or interpolates towards the next entry.
 */
#include "uLUTTable.h"

#include <QFile>
#include <QtGlobal>

#include <cmath>

#include "uValueText.h"

const char* const LutStatusNoFile = QT_TRANSLATE_NOOP("TMXLUT", "Keine Datei angegeben!");
const char* const LutStatusOpenFailed =
    QT_TRANSLATE_NOOP("TMXLUT", "Fehler beim Öffnen der Datei.");
const char* const LutStatusLoadFailed = QT_TRANSLATE_NOOP("TMXLUT", "Fehler beim Laden der Datei");
const char* const LutStatusEmpty =
    QT_TRANSLATE_NOOP("TMXLUT", "Fehler: Die Datei enthält keine Tabellenwerte.");
const char* const LutStatusNotAscending =
    QT_TRANSLATE_NOOP("TMXLUT", "Fehler: Indexwerte müssen aufsteigend sein.");
const char* const LutStatusOk = QT_TRANSLATE_NOOP("TMXLUT", "Anforderungen erfüllt.");

namespace {

constexpr double kTol = 1e-8;      // an argument this close to an X value counts as on it
constexpr double kGridTol = 1e-6;  // the same for the grid points

}  // namespace

bool TLookupTable::LoadLutFile(const std::string& path) {
  if (path.empty()) {
    X.clear();
    Y.clear();
    Status = LutStatusNoFile;
    return false;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    X.clear();
    Y.clear();
    Status = LutStatusOpenFailed;
    return false;
  }
  const QByteArray data = file.readAll();
  // readAll reports no failure by itself and may return only part of the data, so the error state
  // is checked before the text is used.
  if (file.error() != QFileDevice::NoError) {
    X.clear();
    Y.clear();
    Status = LutStatusOpenFailed;
    return false;
  }
  return LoadLutText(std::string_view(data.constData(), static_cast<size_t>(data.size())));
}

bool TLookupTable::LoadLutText(std::string_view text) {
  std::vector<double> xs, ys;
  xs.reserve(1000);
  ys.reserve(1000);
  bool ok = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) {
      ok = false;
      break;
    }
    bool okX, okY;
    const double x = ReadNumber(line.substr(0, gap), okX);
    const double y = ReadNumber(line.substr(gap + 1), okY);
    if (!okX || !okY) {
      ok = false;
      break;
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  if (!ok) {
    X.clear();
    Y.clear();
    Status = LutStatusLoadFailed;
    return false;
  }
  // Status is left alone here; CheckAscending sets it next. Text that starts with an empty line
  // arrives as an empty table and is refused there.
  X = std::move(xs);
  Y = std::move(ys);
  return true;
}

bool TLookupTable::CheckAscending() {
  if (X.empty()) {
    // Without this a previous load's "fulfilled" would stay on view.
    Status = LutStatusEmpty;
    return false;
  }
  // Pairwise: a first value compared with itself minus a constant fails once X is so large
  // that the constant vanishes.
  for (size_t i = 1; i < X.size(); ++i) {
    // Written as a negation so that a NaN, which compares false either way, is refused along with
    // equal or falling values.
    if (!(X[i] > X[i - 1])) {
      Status = LutStatusNotAscending;
      return false;
    }
  }
  Status = LutStatusOk;
  return true;
}

bool TLookupTable::PrepareLUT(const std::string& path) {
  Ready = LoadLutFile(path) && CheckAscending();
  if (Ready) BuildGrid();
  return Ready;
}

bool TLookupTable::PrepareText(std::string_view text) {
  Ready = LoadLutText(text) && CheckAscending();
  if (Ready) BuildGrid();
  return Ready;
}

void TLookupTable::BuildGrid() {
  const int n = static_cast<int>(X.size());
  m_gridIndex.assign(n, 0);
  m_gridStep = n > 1 ? (X[n - 1] - X[0]) / (n - 1) : 0;
  // A span beyond the double range leaves every grid point at the start: the lookup then
  // walks from there.
  if (n < 2 || !std::isfinite(m_gridStep) || !(m_gridStep > 0)) return;
  // i only moves forward, so one pass fills the index. X = 0, 1, 4, 9 gives a step of 3, grid
  // points 0, 3, 6, 9 and indices 0, 1, 2, 3.
  int i = 0;
  for (int k = 0; k < n; ++k) {
    const double g = X[0] + k * m_gridStep;
    while (i + 1 < n && X[i + 1] <= g + kGridTol) ++i;
    m_gridIndex[k] = i;
  }
}

int TLookupTable::Lookup(double x) const {
  const int n = static_cast<int>(X.size());
  if (x >= X[n - 1] - kTol) return n - 1;
  if (x <= X[0] + kTol) return 0;
  int start = 0;
  if (m_gridStep > 0 && std::isfinite(m_gridStep)) {
    // With X = 0, 1, 4, 9 and x = 5, k is about 1.67, so the walk starts at entry 1 and stops at
    // entry 2, where X is 4.
    const double k = (x - X[0]) / m_gridStep + kGridTol;
    if (k >= 0) start = m_gridIndex[k < n - 1 ? static_cast<int>(k) : n - 1];
  }
  // The grid estimate can land one entry too far when x sits just below a grid point.
  while (start > 0 && X[start] > x + kTol) --start;
  if (std::abs(x - X[start]) <= kTol) return start;
  int i = start;
  while (i + 1 < n && X[i + 1] - kTol <= x) ++i;
  return i;
}

int TLookupTable::GetNextGreater(int i, double x) const {
  const int last = static_cast<int>(X.size()) - 1;
  // Returning i itself tells Evaluate to use Y[i] unblended: at the last entry, or when x lies on
  // or below X[i].
  if (i >= last || x <= X[i] + kTol) return i;
  if (x < X[i + 1]) return i + 1;
  return i;
}

double TLookupTable::Evaluate(double x) const {
  if (!Ready || X.empty() || std::isnan(x)) return std::nan("");
  const int i = Lookup(x);
  if (!Interpolate) return Y[i];
  const int j = GetNextGreater(i, x);
  if (j == i) return Y[i];
  // Between X 4 and 9 with Y 10 and 20, x = 5 gives 10 + 10 * 1 / 5 = 12.
  return Y[i] + (Y[j] - Y[i]) * (x - X[i]) / (X[j] - X[i]);
}

void TLutFunction::PrepareTable() {
  // A reload voids the earlier registration result until SetInputValid brings a new one.
  InputValid = false;
  Table.PrepareLUT(ResolvePath ? ResolvePath(FileName) : FileName);
}
