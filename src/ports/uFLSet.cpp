#include "uFLSet.h"

#include <algorithm>
#include <limits>

#include "uInternalError.h"
#include "uValueText.h"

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

TLoadProblem TLoadProblem::At(TKind kind, size_t line, std::string text, std::string section) {
  TLoadProblem p;
  p.Kind = kind;
  p.Line = p.LastLine = line;
  p.Text = std::move(text);
  p.Section = std::move(section);
  return p;
}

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
  // Recovery: nothing is written for it.
  if (!Accepts(obj))
    TELORIN_INTERNAL_ERROR("section " + Marker + " given an object of another type", return void());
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
  // Recovery: the section is skipped as an unknown one, reported like any.
  if (obj && !usable)
    TELORIN_INTERNAL_ERROR("section " + Marker + " made an object of another type", (void)0);
  TLoadReport* report = in.Report;
  // The section line was the one just taken.
  const size_t sectionLine = in.LineNumber();
  if (report) {
    report->Sections.push_back(
        {sectionLine, usable ? this : nullptr, std::vector<bool>(Entries.size())});
    if (!usable)
      report->Problems.push_back(
          TLoadProblem::At(TLoadProblem::TKind::UnknownSection, sectionLine, Marker, Marker));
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
            TLoadProblem::At(TLoadProblem::TKind::UnknownKey, lineNo, std::string(line), Marker));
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
      TLoadProblem p = TLoadProblem::At(TLoadProblem::TKind::Invalid, lineNo,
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
