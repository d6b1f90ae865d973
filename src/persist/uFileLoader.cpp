#include "uFileLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "uFileSync.h"
#include "uMXPorts.h"
#include "uValueText.h"

Q_LOGGING_CATEGORY(lcFileLoad, "telorin.fileload", QtWarningMsg)

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// The text after `tag` up to the next blank; npos-terminated at the end when `toEnd`.
bool fieldAfter(std::string_view value, std::string_view tag, bool toEnd, std::string_view& out) {
  const size_t p = value.find(tag);
  if (p == std::string_view::npos) return false;
  const size_t start = p + tag.size();
  const size_t blank = value.find(' ', start);
  if (blank == std::string_view::npos) {
    if (!toEnd) return false;
    out = value.substr(start);
  } else {
    out = value.substr(start, blank - start);
  }
  return true;
}

TLoadProblem problemAt(TLoadProblem::TKind kind, size_t line, std::string text,
                       std::string section = {}) {
  TLoadProblem p;
  p.Kind = kind;
  p.Line = p.LastLine = line;
  p.Text = std::move(text);
  p.Section = std::move(section);
  return p;
}

// A key line belongs to an entry when it starts with the key and a blank.
bool startsWithKey(std::string_view line, const std::string& key) {
  return line.size() > key.size() && line[key.size()] == ' ' && line.starts_with(key);
}

// A value with a line break would split its line and could even make the rest read as a
// section of its own; such a value is not stored, like a text with a double quote.
bool storable(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Value texts

namespace flvalue {

std::string_view RightTrim(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 33) line.remove_suffix(1);
  return line;
}

std::string WriteInteger(int32_t v) {
  return std::to_string(v);
}

bool ReadInteger(std::string_view value, int32_t& out) {
  bool ok = false;
  const int32_t v = ::ReadInteger(value, ok);
  if (ok) out = v;
  return ok;
}

std::string WriteReal(double v) {
  return NumberToCommaText(v);
}

bool ReadReal(std::string_view value, double& out) {
  bool ok = false;
  const double v = ReadNumber(value, ok);
  if (ok) {
    out = v;
    return true;
  }
  // Fifteen digits round the largest double up past it; read back, that text is the largest.
  const bool negative = value.starts_with('-');
  if (negative) value.remove_prefix(1);
  if (value != "1,79769313486232E308" && value != "1.79769313486232E308") return false;
  out = negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  return true;
}

std::string WriteBool(bool v) {
  return BoolToText(v);
}

bool ReadBool(std::string_view value, bool& out) {
  bool ok = false;
  const bool v = ::ReadBool(value, ok);
  if (ok) out = v;
  return ok;
}

std::string WriteColor(int32_t v) {
  return IntToHexText(v);
}

bool ReadColor(std::string_view value, int32_t& out) {
  bool ok = false;
  const int32_t v = ReadIntegerValue(value, ok);
  if (ok) out = v;
  return ok;
}

std::string WriteIntXY(int32_t x, int32_t y) {
  return "x=" + std::to_string(x) + " y=" + std::to_string(y);
}

bool ReadIntXY(std::string_view value, int32_t& x, int32_t& y) {
  // "x", one skipped character, a number, one separator, "y", one skipped character, a number.
  // A number is an optional "-" and at least one digit: an instrument dragged past the top or
  // left edge is written with a negative coordinate and must come back there.
  const auto number = [&value](size_t& p) {
    const size_t start = p;
    if (p < value.size() && value[p] == '-') ++p;
    const size_t digits = p;
    while (p < value.size() && isDigit(value[p])) ++p;
    return p == digits ? std::string_view() : value.substr(start, p - start);
  };
  if (value.size() < 3 || value[0] != 'x') return false;
  size_t p = 2;
  const std::string_view xText = number(p);
  if (xText.empty() || p >= value.size()) return false;
  ++p;  // the separator
  if (p >= value.size() || value[p] != 'y') return false;
  p += 2;  // "y" and the character after it
  if (p > value.size()) return false;
  const std::string_view yText = number(p);
  if (yText.empty()) return false;
  int32_t nx = 0, ny = 0;
  if (!ReadInteger(xText, nx) || !ReadInteger(yText, ny)) return false;
  x = nx;
  y = ny;
  return true;
}

std::string WriteString(std::string_view v) {
  v = RightTrim(v);
  if (v.find('"') != std::string_view::npos) return {};
  std::string s;
  s.reserve(v.size() + 2);
  s += '"';
  s += v;
  s += '"';
  return s;
}

bool ReadString(std::string_view value, std::string& out) {
  if (value.empty() || value.front() != '"' || value.back() != '"') return false;
  out.assign(value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view());
  return true;
}

std::string WriteFont(const TFontDesc& f) {
  std::string s =
      "name=\"" + f.Name + "\" size=" + std::to_string(f.Size) + " color=" + IntToHexText(f.Color);
  std::string styles;
  auto add = [&styles](bool on, const char* word) {
    if (!on) return;
    if (!styles.empty()) styles += ',';
    styles += word;
  };
  add(f.Bold, "bold");
  add(f.Italic, "italic");
  add(f.StrikeOut, "strikeout");
  add(f.Underline, "underline");
  if (!styles.empty()) s += " style=" + styles;
  return s;
}

namespace {

// The parts of a font value. The other parts are looked for outside the quoted face, so a face
// such as "size=7" cannot be taken for the size.
struct TFontParts {
  bool HasName = false, NameClosed = false;
  std::string_view Face;
  std::string Rest;  // the value with the quoted face blanked out

  explicit TFontParts(std::string_view value) : Rest(value) {
    const size_t namePos = value.find("name=\"");
    if (namePos == std::string_view::npos) return;
    HasName = true;
    const size_t start = namePos + 6;
    const size_t end = value.find('"', start);
    NameClosed = end != std::string_view::npos;
    Face = value.substr(start, NameClosed ? end - start : std::string_view::npos);
    const size_t stop = NameClosed ? end + 1 : value.size();
    std::fill(Rest.begin() + static_cast<std::ptrdiff_t>(namePos),
              Rest.begin() + static_cast<std::ptrdiff_t>(stop), ' ');
  }
};

}  // namespace

TFontDesc ReadFont(std::string_view value) {
  TFontDesc f;
  const TFontParts parts(value);
  if (!parts.Face.empty()) f.Name.assign(parts.Face);
  const std::string_view rest = parts.Rest;
  std::string_view field;
  if (fieldAfter(rest, "size=", false, field)) {
    int32_t size = 0;
    if (ReadInteger(field, size)) f.Size = size;
  }
  if (fieldAfter(rest, "color=", true, field)) {
    int32_t color = 0;
    if (ReadColor(field, color)) f.Color = color;
  }
  if (fieldAfter(rest, "style=", true, field)) {
    f.Bold = field.find("bold") != std::string_view::npos;
    f.Italic = field.find("italic") != std::string_view::npos;
    f.StrikeOut = field.find("strikeout") != std::string_view::npos;
    f.Underline = field.find("underline") != std::string_view::npos;
  }
  return f;
}

bool FontUnderstood(std::string_view value) {
  const TFontParts parts(value);
  if (parts.HasName && !parts.NameClosed) return false;
  bool any = parts.HasName;
  const std::string_view rest = parts.Rest;
  std::string_view field;
  if (rest.find("size=") != std::string_view::npos) {
    int32_t size = 0;
    // A size that is the last thing in the value is not read.
    if (!fieldAfter(rest, "size=", false, field) || !ReadInteger(field, size)) return false;
    any = true;
  }
  if (rest.find("color=") != std::string_view::npos) {
    int32_t color = 0;
    if (!fieldAfter(rest, "color=", true, field) || !ReadColor(field, color)) return false;
    any = true;
  }
  if (fieldAfter(rest, "style=", true, field)) {
    size_t start = 0;
    while (start <= field.size()) {
      const size_t comma = std::min(field.find(',', start), field.size());
      const std::string_view word = field.substr(start, comma - start);
      if (word != "bold" && word != "italic" && word != "strikeout" && word != "underline")
        return false;
      start = comma + 1;
    }
    any = true;
  }
  return any;
}

std::string WriteEnum(int index, const std::vector<std::string>& words) {
  if (index < 0 || index >= static_cast<int>(words.size())) return {};
  return words[static_cast<size_t>(index)];
}

bool ReadEnum(std::string_view value, const std::vector<std::string>& words, int& index) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (equalsIgnoringCase(value, words[i])) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

}  // namespace flvalue

// ---------------------------------------------------------------------------------------
// Entry kinds

namespace {

// Reads with `read`, sets on success and hands out the value as the writer writes it.
template <class V, class Entry, class Read, class Write>
bool loadTyped(const Entry& e, void* obj, std::string_view value, std::string* canonical, Read read,
               Write write) {
  V v{};
  if (!read(value, v)) return false;
  e.Set(obj, v, e.Index);
  if (canonical) *canonical = write(v);
  return true;
}

}  // namespace

std::string TFLEInteger::GetValueText(void* obj) const {
  return flvalue::WriteInteger(Get(obj, Index));
}
bool TFLEInteger::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  return loadTyped<int32_t>(*this, obj, value, canonical, flvalue::ReadInteger,
                            flvalue::WriteInteger);
}

std::string TFLEReal::GetValueText(void* obj) const {
  return flvalue::WriteReal(Get(obj, Index));
}
bool TFLEReal::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  return loadTyped<double>(*this, obj, value, canonical, flvalue::ReadReal, flvalue::WriteReal);
}

std::string TFLEBool::GetValueText(void* obj) const {
  return flvalue::WriteBool(Get(obj, Index));
}
bool TFLEBool::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  return loadTyped<bool>(*this, obj, value, canonical, flvalue::ReadBool, flvalue::WriteBool);
}

std::string TFLEColor::GetValueText(void* obj) const {
  return flvalue::WriteColor(Get(obj, Index));
}
bool TFLEColor::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  return loadTyped<int32_t>(*this, obj, value, canonical, flvalue::ReadColor, flvalue::WriteColor);
}

std::string TFLEString::GetValueText(void* obj) const {
  return flvalue::WriteString(Get(obj, Index));
}
bool TFLEString::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  return loadTyped<std::string>(*this, obj, value, canonical, flvalue::ReadString,
                                [](const std::string& v) { return flvalue::WriteString(v); });
}

std::string TFLEFont::GetValueText(void* obj) const {
  return flvalue::WriteFont(Get(obj, Index));
}
bool TFLEFont::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  // Parts that are missing or not understood keep the fresh font's defaults; the font is
  // always set.
  const TFontDesc f = flvalue::ReadFont(value);
  Set(obj, f, Index);
  if (canonical) *canonical = flvalue::WriteFont(f);
  return flvalue::FontUnderstood(value);
}

std::string TFLEEnum::GetValueText(void* obj) const {
  return flvalue::WriteEnum(Get(obj, Index), Words);
}
bool TFLEEnum::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  int v = 0;
  if (!flvalue::ReadEnum(value, Words, v)) return false;
  Set(obj, v, Index);
  if (canonical) *canonical = flvalue::WriteEnum(v, Words);
  return true;
}

std::string TFLEIntXY::GetValueText(void* obj) const {
  return flvalue::WriteIntXY(GetX(obj, Index), GetY(obj, Index));
}
bool TFLEIntXY::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  int32_t x = 0, y = 0;
  if (!flvalue::ReadIntXY(value, x, y)) return false;
  SetX(obj, x, Index);
  SetY(obj, y, Index);
  if (canonical) *canonical = flvalue::WriteIntXY(x, y);
  return true;
}
void TFLEIntXY::ValueCopy(void* target, void* source) const {
  SetX(target, GetX(source, Index), Index);
  SetY(target, GetY(source, Index), Index);
}

// ---------------------------------------------------------------------------------------
// Lines

void TFLWriter::WriteLine(std::string_view line) {
  m_text += flvalue::RightTrim(line);
  m_text += "\r\n";
}

TFLReader::TFLReader(std::string_view content) {
  size_t start = 0;
  const size_t n = content.size();
  m_lines.reserve(n / 16 + 1);
  for (size_t i = 0; i < n; ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    m_lines.push_back(content.substr(start, i - start));
    if (c == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) m_lines.push_back(content.substr(start));
}

// ---------------------------------------------------------------------------------------
// Section kinds

TFLSet* TFLRegistry::FindSet(std::string_view line) const {
  for (TFLSet* s : m_sets)
    if (!s->Marker.empty() && line.starts_with(s->Marker)) return s;
  return nullptr;
}

TFLSet* TFLRegistry::FindMarker(std::string_view marker) const {
  for (TFLSet* s : m_sets)
    if (s->Marker == marker) return s;
  return nullptr;
}

TFLRegistry& ProjectSections() {
  static TFLRegistry registry;
  return registry;
}

TFLSet::TFLSet(std::string marker, TFLRegistry& registry)
    : Marker(std::move(marker)), m_registry(&registry) {
  m_registry->m_sets.push_back(this);
}

TFLSet::~TFLSet() {
  std::erase(m_registry->m_sets, this);
}

bool TFLSet::Accepts(const TFLRef& obj) const {
  return obj.Ptr && obj.Type && ObjectType && *obj.Type == *ObjectType;
}

void TFLSet::SaveSet(TFLRef obj, TFLWriter& out) const {
  if (!Accepts(obj)) {
    qCWarning(lcFileLoad, "Internal Error: section %s given an object of another type",
              Marker.c_str());
    return;
  }
  out.WriteLine(Marker);
  std::string line;
  for (const auto& e : Entries) {
    if (!e->Written || (e->WrittenIf && !e->WrittenIf(obj.Ptr))) continue;
    const std::string value = e->GetValueText(obj.Ptr);
    line.assign(e->Key);
    if (storable(value)) {
      line += ' ';
      line += value;
    }
    out.WriteLine(line);
  }
}

void TFLSet::LoadSet(TFLReader& in) const {
  TFLRef obj = OnGetObject ? OnGetObject() : TFLRef();
  LoadInto(obj, in);
}

void TFLSet::LoadInto(TFLRef obj, TFLReader& in) const {
  const bool usable = Accepts(obj);
  if (obj && !usable)
    qCWarning(lcFileLoad, "Internal Error: section %s made an object of another type",
              Marker.c_str());
  TLoadReport* report = in.Report;
  // The section line was the one just taken.
  const size_t sectionLine = in.LineNumber();
  if (report) {
    report->Sections.push_back(
        {sectionLine, usable ? this : nullptr, std::vector<bool>(Entries.size())});
    if (!usable)
      report->Problems.push_back(
          problemAt(TLoadProblem::TKind::UnknownSection, sectionLine, Marker, Marker));
  }
  size_t expected = 0;
  while (!in.AtEnd()) {
    const std::string_view line = in.Next();
    if (line.empty()) continue;
    if (IsSectionLine(line)) {
      in.PutBack();
      return;
    }
    const size_t lineNo = in.LineNumber();
    if (!usable) {
      if (report && !flvalue::RightTrim(line).empty()) report->Problems.back().LastLine = lineNo;
      continue;
    }
    size_t match = Entries.size();
    if (expected < Entries.size() && startsWithKey(line, Entries[expected]->Key)) {
      match = expected;
    } else {
      for (size_t i = 0; i < Entries.size(); ++i) {
        if (startsWithKey(line, Entries[i]->Key)) {
          match = i;
          break;
        }
      }
    }
    if (match == Entries.size()) {
      if (!report) continue;
      const std::string_view trimmed = flvalue::RightTrim(line);
      // Blank lines, and a key alone: the writer's form of a value the file cannot hold.
      const bool bareKey = std::any_of(Entries.begin(), Entries.end(),
                                       [&](const auto& e) { return trimmed == e->Key; });
      if (bareKey) {
        for (size_t i = 0; i < Entries.size(); ++i)
          if (trimmed == Entries[i]->Key) report->Sections.back().Present[i] = true;
      } else if (!trimmed.empty()) {
        report->Problems.push_back(
            problemAt(TLoadProblem::TKind::UnknownKey, lineNo, std::string(line), Marker));
      }
      continue;
    }
    const TFLEintrag& e = *Entries[match];
    const std::string_view value = line.substr(e.Key.size() + 1);
    expected = match + 1;
    if (!report) {
      e.LoadValue(obj.Ptr, value);
      continue;
    }
    report->Sections.back().Present[match] = true;
    std::string canonical;
    if (e.LoadValue(obj.Ptr, value, &canonical)) {
      report->Taken.push_back({lineNo, obj.Ptr, &e, std::move(canonical)});
    } else {
      TLoadProblem p = problemAt(TLoadProblem::TKind::Invalid, lineNo,
                                 e.Plain ? e.Key : std::string(line), Marker);
      p.Entry = &e;
      p.Obj = obj.Ptr;
      report->Problems.push_back(std::move(p));
    }
  }
}

void TFLSet::ValueCopy(TFLRef target, TFLRef source) const {
  if (!Accepts(target) || !Accepts(source) || target.Ptr == source.Ptr) return;
  for (const auto& e : Entries) e->ValueCopy(target.Ptr, source.Ptr);
}

// ---------------------------------------------------------------------------------------
// Progress

void TProgressSteps::SetProgress(int percent) {
  m_percent = std::clamp(percent, 0, 100);
  m_ui.SetProgress(m_percent);
}

void TProgressSteps::StartSteps(int count) {
  m_count = std::max(count, 1);
  m_number = 1;
  Step();
}

void TProgressSteps::Step() {
  SetProgress(m_number * 100 / m_count + 1);
  ++m_number;
}

// ---------------------------------------------------------------------------------------
// Project save and load

TFileLoad::TFileLoad() = default;

TFileLoad& TFileLoad::Instance() {
  static TFileLoad instance;
  return instance;
}

void TFileLoad::writeProject(TFLWriter& out, TProgressSteps& steps) {
  steps.StartSteps(static_cast<int>(TMXPort::Ports().size()) + m_content->InstrumentCount() + 1);
  m_content->SaveGeneral(out);
  steps.Step();
  for (TMXPort* port : TMXPort::Ports()) {
    if (port->MXFileLoadSet) port->MXFileLoadSet->SaveSet(TFLRef(port), out);
    steps.Step();
  }
  m_content->SaveSheets(out, steps);
}

std::string TFileLoad::ProjectText() {
  ILoadSaveProgress quiet;
  TProgressSteps steps(quiet);
  TFLWriter out;
  writeProject(out, steps);
  return std::move(out.Text());
}

void TFileLoad::SaveProject(bool& ok) {
  if (m_loading || m_saving) return;
  m_saving = true;
  m_saveError = TSaveError::None;
  m_saveErrorText.clear();
  QSaveFile file(QString::fromStdString(ProjectFile));
  if (ProjectFile.empty() || !file.open(QIODevice::WriteOnly)) {
    ok = false;
    m_saveError = TSaveError::CannotCreate;
    m_saveErrorText = ProjectFile.empty() ? std::string() : file.errorString().toStdString();
    m_saving = false;
    return;
  }
  m_ui->Open(true);
  TProgressSteps steps(*m_ui);
  TFLWriter out;
  writeProject(out, steps);
  const std::string& text = out.Text();
  errno = 0;
  const qint64 written = file.write(text.data(), static_cast<qint64>(text.size()));
  // A full disk gives a short write that QSaveFile does not count as an error (it would even
  // commit the cut file): the system's reason is all there is.
  QString why;
  if (written != static_cast<qint64>(text.size()))
    why = errno != 0 ? qt_error_string(errno) : file.errorString();
  // commit() writes the file to the disk and only then renames it over the old one; on any
  // failure the old one stays.
  ok = why.isEmpty() && file.commit();
  if (ok) {
    // The rename itself is durable only once the folder is on the disk too.
    SyncFolderOf(ProjectFile);
  } else {
    m_saveError = TSaveError::CannotWrite;
    if (why.isEmpty()) why = file.errorString();
    m_saveErrorText = why.toStdString();
    qCWarning(lcFileLoad, "saving failed: %s", qPrintable(file.errorString()));
    file.cancelWriting();
  }
  steps.SetProgress(100);
  m_ui->Finish();
  m_saving = false;
}

bool TLoadReport::Has(TLoadProblem::TKind kind) const {
  return std::any_of(Problems.begin(), Problems.end(),
                     [kind](const TLoadProblem& p) { return p.Kind == kind; });
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlankLine(std::string_view line) {
  return flvalue::RightTrim(line).empty();
}

// After the load: each value taken is compared with what its object holds now, so a value a
// setter clamped or ignored, or a later line overrode, is named; a field that kept its value
// shows it; a last section without keys the writer always writes tells a file cut at a line
// end.
void finishReport(TLoadReport& r) {
  using K = TLoadProblem::TKind;
  for (const TLoadReport::TTaken& t : r.Taken) {
    const TFLEintrag& e = *t.Entry;
    if (t.Value.empty()) {
      r.Problems.push_back(problemAt(K::Unstorable, t.Line, e.Key));
      continue;
    }
    const std::string now = e.GetValueText(t.Obj);
    const bool same = e.Plain ? e.Plain(now) == e.Plain(t.Value) : now == t.Value;
    if (same || (e.ObjectChoosesIf && e.ObjectChoosesIf(t.Obj))) continue;
    TLoadProblem p = problemAt(K::NotTaken, t.Line, e.Plain ? e.Key : e.Key + ' ' + t.Value);
    p.Entry = &e;
    p.Obj = t.Obj;
    if (!e.Plain) p.Now = now;
    r.Problems.push_back(std::move(p));
  }
  for (TLoadProblem& p : r.Problems)
    if (p.Kind == K::Invalid && p.Entry && !p.Entry->Plain) p.Now = p.Entry->GetValueText(p.Obj);
  // The keys the writer always writes that a section lacks.
  const auto missingIn = [](const TLoadReport::TSection& s) {
    std::vector<std::string> missing;
    for (size_t i = 0; i < s.Set->Entries.size(); ++i) {
      const TFLEintrag& e = *s.Set->Entries[i];
      if (e.Written && !e.WrittenIf && !s.Present[i]) missing.push_back(e.Key);
    }
    return missing;
  };
  if (!r.Has(K::CutOff) && r.Sections.size() > 1 && r.Sections.back().Set) {
    const bool restComplete =
        std::all_of(r.Sections.begin(), r.Sections.end() - 1,
                    [&](const auto& s) { return !s.Set || missingIn(s).empty(); });
    std::vector<std::string> missing = missingIn(r.Sections.back());
    if (restComplete && !missing.empty()) {
      const std::string& marker = r.Sections.back().Set->Marker;
      TLoadProblem p = problemAt(K::Incomplete, r.Sections.back().Line, marker, marker);
      p.Missing = std::move(missing);
      r.Problems.push_back(std::move(p));
    }
  }
  std::stable_sort(r.Problems.begin(), r.Problems.end(),
                   [](const TLoadProblem& a, const TLoadProblem& b) { return a.Line < b.Line; });
}

}  // namespace

bool LooksLikeProject(std::string_view content) {
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(start, end - start);
    if (!isBlankLine(line)) return line.starts_with("MX");
    start = end + 1;
  }
  return false;
}

void TFileLoad::LoadText(std::string_view content, TProgressSteps* steps, TLoadReport* report) {
  using K = TLoadProblem::TKind;
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  // The writer ends every line with CR LF: a file that ends inside a line is cut off, and
  // that line is not read. So is one that ends in the CR of a CR LF.
  size_t lastEnd = content.find_last_of("\r\n");
  if (lastEnd != std::string_view::npos && lastEnd + 1 == content.size() &&
      content[lastEnd] == '\r' && content.find("\r\n") != std::string_view::npos)
    lastEnd = lastEnd == 0 ? std::string_view::npos : content.find_last_of("\r\n", lastEnd - 1);
  const size_t kept = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
  const bool cut = kept < content.size();
  TFLReader in(content.substr(0, kept));
  in.Report = report;
  if (report && cut)
    report->Problems.push_back(problemAt(
        K::CutOff, in.LineCount() + 1, std::string(flvalue::RightTrim(content.substr(kept, 80)))));
  const size_t count = std::max<size_t>(in.LineCount(), 1);
  // Lines no section reads: before the first section, or in one no kind claims.
  TLoadProblem* skipped = nullptr;
  while (!in.AtEnd()) {
    const std::string_view line = in.Next();
    if (!IsSectionLine(line)) {
      if (!report || isBlankLine(line)) continue;
      if (skipped) {
        skipped->LastLine = in.LineNumber();
      } else {
        report->Problems.push_back(
            problemAt(K::OutsideSection, in.LineNumber(), std::string(line.substr(0, 80))));
        skipped = &report->Problems.back();
      }
      continue;
    }
    if (steps) steps->SetProgress(static_cast<int>(in.LineNumber() * 95 / count) + 5);
    skipped = nullptr;
    if (const TFLSet* set = ProjectSections().FindSet(line)) {
      set->LoadSet(in);
    } else if (report) {
      report->Problems.push_back(problemAt(K::UnknownSection, in.LineNumber(),
                                           std::string(line.substr(0, 80)),
                                           std::string(flvalue::RightTrim(line.substr(0, 80)))));
      skipped = &report->Problems.back();
      report->Sections.push_back({in.LineNumber(), nullptr, {}});
    }
  }
  if (report) finishReport(*report);
}

void TFileLoad::RebaseFileNames(const std::string& oldFolder) {
  if (oldFolder.empty() || oldFolder == ProjectPath) return;
  m_content->ForEachFileName([&](std::string& name) { RebaseFileName(name, oldFolder); });
}

void TFileLoad::RebaseFileName(std::string& name, const std::string& oldFolder) {
  // Only a bare name means "in the project folder"; a name with a folder names its file from
  // anywhere.
  const bool bare = !name.empty() && name.find_first_of("/\\") == std::string::npos &&
                    !(name.size() > 1 && name[1] == ':');
  if (bare) name = oldFolder + name;
}

TFileLoad::TReadResult TFileLoad::ReadProjectFile(const std::string& name, std::string& content) {
  content.clear();
  const QString path = QString::fromStdString(name);
  if (path.trimmed().isEmpty()) return TReadResult::Missing;
  QFile file(path);
  const QFileInfo info(file);
  if (!info.exists()) return TReadResult::Missing;
  // Only plain files: opening a FIFO or a device would block or read without end.
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return TReadResult::Unreadable;
  // The beginning first: a picture or a film under a project's name is not read whole.
  const QByteArray head = file.read(64 * 1024);
  if (!LooksLikeProject(std::string_view(head.constData(), static_cast<size_t>(head.size()))))
    return file.error() == QFileDevice::NoError ? TReadResult::NotAProject
                                                : TReadResult::Unreadable;
  const QByteArray rest = file.readAll();
  if (file.error() != QFileDevice::NoError) return TReadResult::Unreadable;
  content.reserve(static_cast<size_t>(head.size() + rest.size()));
  content.append(head.constData(), static_cast<size_t>(head.size()));
  content.append(rest.constData(), static_cast<size_t>(rest.size()));
  return TReadResult::Read;
}

bool TFileLoad::LoadContent(std::string_view content, TLoadReport* report) {
  if (m_loading || m_saving) return false;
  m_loading = true;
  m_ui->Open(false);
  TProgressSteps steps(*m_ui);
  steps.SetProgress(5);
  m_content->BeforeLoad();
  LoadText(content, &steps, report);
  m_content->AfterLoad();
  steps.SetProgress(100);
  m_ui->Finish();
  m_loading = false;
  return true;
}

void TFileLoad::LoadProject(bool& ok, TLoadReport* report) {
  if (m_loading || m_saving) return;
  std::string content;
  if (ReadProjectFile(ProjectFile, content) != TReadResult::Read) {
    ok = false;
    return;
  }
  ok = LoadContent(content, report);
}
