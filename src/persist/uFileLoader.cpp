#include "uFileLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QString>

#include <algorithm>

#include "uMXPorts.h"
#include "uValueText.h"

Q_LOGGING_CATEGORY(lcFileLoad, "telorin.fileload", QtWarningMsg)

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::string WriteInteger(int32_t v) { return std::to_string(v); }

bool ReadInteger(std::string_view value, int32_t& out) {
  bool ok = false;
  const int32_t v = ::ReadInteger(value, ok);
  if (ok) out = v;
  return ok;
}

std::string WriteReal(double v) { return NumberToCommaText(v); }

bool ReadReal(std::string_view value, double& out) {
  bool ok = false;
  const double v = ReadNumber(value, ok);
  if (ok) out = v;
  return ok;
}

std::string WriteBool(bool v) { return BoolToText(v); }

bool ReadBool(std::string_view value, bool& out) {
  bool ok = false;
  const bool v = ::ReadBool(value, ok);
  if (ok) out = v;
  return ok;
}

std::string WriteColor(int32_t v) { return IntToHexText(v); }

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
  // "x", one skipped character, digits, one separator, "y", one skipped character, digits.
  if (value.size() < 3 || value[0] != 'x') return false;
  size_t p = 2;
  const size_t xStart = p;
  while (p < value.size() && isDigit(value[p])) ++p;
  if (p == xStart || p >= value.size()) return false;
  const std::string_view xText = value.substr(xStart, p - xStart);
  ++p;  // the separator
  if (p >= value.size() || value[p] != 'y') return false;
  p += 2;  // "y" and the character after it
  if (p > value.size()) return false;
  const size_t yStart = p;
  while (p < value.size() && isDigit(value[p])) ++p;
  if (p == yStart) return false;
  int32_t nx = 0, ny = 0;
  if (!ReadInteger(xText, nx) || !ReadInteger(value.substr(yStart, p - yStart), ny)) return false;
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
  std::string s = "name=\"" + f.Name + "\" size=" + std::to_string(f.Size) +
                  " color=" + IntToHexText(f.Color);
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

TFontDesc ReadFont(std::string_view value) {
  TFontDesc f;
  const size_t namePos = value.find("name=\"");
  if (namePos != std::string_view::npos) {
    const size_t start = namePos + 6;
    const size_t end = value.find('"', start);
    const std::string_view face =
        value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!face.empty()) f.Name.assign(face);
  }
  std::string_view field;
  if (fieldAfter(value, "size=", false, field)) {
    int32_t size = 0;
    if (ReadInteger(field, size)) f.Size = size;
  }
  if (fieldAfter(value, "color=", true, field)) {
    int32_t color = 0;
    if (ReadColor(field, color)) f.Color = color;
  }
  if (fieldAfter(value, "style=", true, field)) {
    f.Bold = field.find("bold") != std::string_view::npos;
    f.Italic = field.find("italic") != std::string_view::npos;
    f.StrikeOut = field.find("strikeout") != std::string_view::npos;
    f.Underline = field.find("underline") != std::string_view::npos;
  }
  return f;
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

std::string TFLEInteger::GetValueText(void* obj) const {
  return flvalue::WriteInteger(Get(obj, Index));
}
void TFLEInteger::LoadValue(void* obj, std::string_view value) const {
  int32_t v = 0;
  if (flvalue::ReadInteger(value, v)) Set(obj, v, Index);
}

std::string TFLEReal::GetValueText(void* obj) const { return flvalue::WriteReal(Get(obj, Index)); }
void TFLEReal::LoadValue(void* obj, std::string_view value) const {
  double v = 0;
  if (flvalue::ReadReal(value, v)) Set(obj, v, Index);
}

std::string TFLEBool::GetValueText(void* obj) const { return flvalue::WriteBool(Get(obj, Index)); }
void TFLEBool::LoadValue(void* obj, std::string_view value) const {
  bool v = false;
  if (flvalue::ReadBool(value, v)) Set(obj, v, Index);
}

std::string TFLEColor::GetValueText(void* obj) const {
  return flvalue::WriteColor(Get(obj, Index));
}
void TFLEColor::LoadValue(void* obj, std::string_view value) const {
  int32_t v = 0;
  if (flvalue::ReadColor(value, v)) Set(obj, v, Index);
}

std::string TFLEString::GetValueText(void* obj) const {
  return flvalue::WriteString(Get(obj, Index));
}
void TFLEString::LoadValue(void* obj, std::string_view value) const {
  std::string v;
  if (flvalue::ReadString(value, v)) Set(obj, v, Index);
}

std::string TFLEFont::GetValueText(void* obj) const { return flvalue::WriteFont(Get(obj, Index)); }
void TFLEFont::LoadValue(void* obj, std::string_view value) const {
  Set(obj, flvalue::ReadFont(value), Index);
}

std::string TFLEEnum::GetValueText(void* obj) const {
  return flvalue::WriteEnum(Get(obj, Index), Words);
}
void TFLEEnum::LoadValue(void* obj, std::string_view value) const {
  int v = 0;
  if (flvalue::ReadEnum(value, Words, v)) Set(obj, v, Index);
}

std::string TFLEIntXY::GetValueText(void* obj) const {
  return flvalue::WriteIntXY(GetX(obj, Index), GetY(obj, Index));
}
void TFLEIntXY::LoadValue(void* obj, std::string_view value) const {
  int32_t x = 0, y = 0;
  if (!flvalue::ReadIntXY(value, x, y)) return;
  SetX(obj, x, Index);
  SetY(obj, y, Index);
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

TFLSet::~TFLSet() { std::erase(m_registry->m_sets, this); }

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
  size_t expected = 0;
  while (!in.AtEnd()) {
    const std::string_view line = in.Next();
    if (line.empty()) continue;
    if (IsSectionLine(line)) {
      in.PutBack();
      return;
    }
    if (!usable) continue;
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
    if (match == Entries.size()) continue;
    const TFLEintrag& e = *Entries[match];
    e.LoadValue(obj.Ptr, line.substr(e.Key.size() + 1));
    expected = match + 1;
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
  QSaveFile file(QString::fromStdString(ProjectFile));
  if (ProjectFile.empty() || !file.open(QIODevice::WriteOnly)) {
    ok = false;
    m_saving = false;
    return;
  }
  m_ui->Open(true);
  TProgressSteps steps(*m_ui);
  TFLWriter out;
  writeProject(out, steps);
  const std::string& text = out.Text();
  const qint64 written = file.write(text.data(), static_cast<qint64>(text.size()));
  // commit() renames the finished file over the old one; on any failure the old one stays.
  ok = written == static_cast<qint64>(text.size()) && file.commit();
  if (!ok) {
    qCWarning(lcFileLoad, "saving failed: %s", qPrintable(file.errorString()));
    file.cancelWriting();
  }
  steps.SetProgress(100);
  m_ui->Finish();
  m_saving = false;
}

void TFileLoad::LoadText(std::string_view content, TProgressSteps* steps) {
  TFLReader in(content);
  const size_t count = std::max<size_t>(in.LineCount(), 1);
  while (!in.AtEnd()) {
    const std::string_view line = in.Next();
    if (!IsSectionLine(line)) continue;
    if (steps) steps->SetProgress(static_cast<int>(in.LineNumber() * 95 / count) + 5);
    if (const TFLSet* set = ProjectSections().FindSet(line)) set->LoadSet(in);
  }
}

void TFileLoad::RebaseFileNames(const std::string& oldFolder) {
  if (oldFolder.empty() || oldFolder == ProjectPath) return;
  m_content->ForEachFileName([&](std::string& name) {
    // Only a bare name means "in the project folder"; a name with a folder names its file
    // from anywhere.
    const bool bare = !name.empty() && name.find_first_of("/\\") == std::string::npos &&
                      !(name.size() > 1 && name[1] == ':');
    if (bare) name = oldFolder + name;
  });
}

void TFileLoad::LoadProject(bool& ok) {
  if (m_loading || m_saving) return;
  m_loading = true;
  m_ui->Open(false);
  TProgressSteps steps(*m_ui);
  steps.SetProgress(5);
  m_content->BeforeLoad();
  QByteArray content;
  const QString trimmed = QString::fromStdString(ProjectFile).trimmed();
  QFile file(QString::fromStdString(ProjectFile));
  // Only plain files: opening a FIFO or a device would block or read without end.
  if (trimmed.isEmpty() || !QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
    ok = false;
    m_ui->Close();
    m_loading = false;
    return;
  }
  content = file.readAll();
  file.close();
  LoadText(std::string_view(content.constData(), static_cast<size_t>(content.size())), &steps);
  ok = true;
  steps.SetProgress(100);
  m_ui->Finish();
  m_loading = false;
}
