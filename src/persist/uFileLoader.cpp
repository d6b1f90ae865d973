#include "uFileLoader.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "uFileHandling.h"
#include "uFileSync.h"
#include "uMXPorts.h"
#include "uPortClass.h"
#include "uValueText.h"

Q_LOGGING_CATEGORY(lcFileLoad, "telorin.fileload", QtWarningMsg)

namespace {

// The text after `tag` up to the next blank; npos-terminated at the end when `toEnd`.
bool fieldAfter(std::string_view value, std::string_view tag, bool toEnd, std::string_view& out) {
  // The first occurrence of the tag counts. In "size=12 color=0" the tag "size=" gives "12". With
  // `toEnd` false, "size=12" alone fails because no blank ends the field.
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

}  // namespace

// ---------------------------------------------------------------------------------------
// The font's value text: the one entry kind that needs the GUI's font

namespace flvalue {

// The order of the parts matters: ReadFont takes a size only when a blank follows it, and the
// color written after it provides that. The style part is left out when no style is set.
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

  // Face is a view into `value`, so the caller's text must outlive this object; Rest is a copy of
  // its own with the same length.
  explicit TFontParts(std::string_view value) : Rest(value) {
    const size_t namePos = value.find("name=\"");
    if (namePos == std::string_view::npos) return;
    HasName = true;
    // The 6 is the length of the tag with its opening quote. When the closing quote is missing,
    // the face runs to the end and nothing remains in Rest after it.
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

// Takes whatever it can and leaves the defaults of a fresh TFontDesc for the rest, without saying
// what failed. FontUnderstood gives that verdict separately.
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
    // The words are searched for anywhere in the field, so unknown words beside them do no harm
    // here; FontUnderstood is the one that rejects them.
    f.Bold = field.find("bold") != std::string_view::npos;
    f.Italic = field.find("italic") != std::string_view::npos;
    f.StrikeOut = field.find("strikeout") != std::string_view::npos;
    f.Underline = field.find("underline") != std::string_view::npos;
  }
  return f;
}

// True when at least one part is there and each part that is present can be read. Missing parts
// are accepted, so a value with only a color passes.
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
    // The <= also checks the empty word after a trailing comma. For "bold," the second round
    // starts at 5, the size of the field, finds an empty word and fails; for "bold" the start
    // moves to 5, past the size of 4, and the loop ends.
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

}  // namespace flvalue

std::string TFLEFont::GetValueText(void* obj) const {
  return flvalue::WriteFont(Get(obj, Index));
}
bool TFLEFont::LoadValue(void* obj, std::string_view value, std::string* canonical) const {
  // Parts that are missing or not understood keep the fresh font's defaults; the font is
  // always set.
  const TFontDesc f = flvalue::ReadFont(value);
  // Unlike the other kinds, the object is changed even when the result is false. The report then
  // calls the value invalid and shows the font now in force.
  Set(obj, f, Index);
  if (canonical) *canonical = flvalue::WriteFont(f);
  return flvalue::FontUnderstood(value);
}

// ---------------------------------------------------------------------------------------
// Progress

void TProgressSteps::SetProgress(int percent) {
  m_percent = std::clamp(percent, 0, 100);
  m_ui.SetProgress(m_percent);
}

void TProgressSteps::StartSteps(int count) {
  // At least 1, so that Step does not divide by zero in an empty project. The first step is taken
  // here and not left to the caller.
  m_count = std::max(count, 1);
  m_number = 1;
  Step();
}

void TProgressSteps::Step() {
  // With a count of 4 the steps show 26, 51, 76 and 101, and SetProgress clamps the last to 100.
  // Further steps also stay at 100.
  SetProgress(m_number * 100 / m_count + 1);
  ++m_number;
}

// ---------------------------------------------------------------------------------------
// Project save and load

TFileLoad::TFileLoad() {
  // The ports store file names by the project folder's rule too.
  TStoredNames::Relative = [](std::string_view name) { return MakeRelative(name); };
  TStoredNames::Absolute = [](std::string_view name) { return MakeAbsolute(name); };
}

TFileLoad& TFileLoad::Instance() {
  static TFileLoad instance;
  return instance;
}

// Shared by SaveProject and ProjectText, so the text compared for changes has the same form as the
// text that goes to the disk.
void TFileLoad::writeProject(TFLWriter& out, TProgressSteps& steps) {
  steps.StartSteps(static_cast<int>(TMXPort::Ports().size()) + m_content->InstrumentCount() + 1);
  m_content->SaveGeneral(out);
  steps.Step();
  for (TMXPort* port : TMXPort::Ports()) {
    // A port without a section kind is not written, but it still takes its step because the count
    // includes all ports.
    if (port->MXFileLoadSet) port->MXFileLoadSet->SaveSet(TFLRef(port), out);
    steps.Step();
  }
  m_content->SaveSheets(out, steps);
}

std::string TFileLoad::ProjectText() {
  // A progress object of its own takes the place of m_ui, so checking for changes does not touch
  // the display.
  ILoadSaveProgress quiet;
  TProgressSteps steps(quiet);
  TFLWriter out;
  writeProject(out, steps);
  return std::move(out.Text());
}

void TFileLoad::SaveProject(bool& ok) {
  // Returns without setting `ok`, so the caller's value stays; callers have to rule this case out
  // beforehand.
  if (m_loading || m_saving) return;
  m_saving = true;
  m_saveError = TSaveError::None;
  m_saveErrorText.clear();
  QSaveFile file(QString::fromStdString(ProjectFile));
  // An empty name is caught before open() and leaves the error text empty, which the caller uses
  // to choose its message. Returning here, before the display opens, keeps its Open and Finish
  // paired.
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
  // Cleared so that a value left by some earlier call is not taken for the reason of a short
  // write.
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
    // Only a failed commit() gets here without a reason, since a short write has set one above.
    if (why.isEmpty()) why = file.errorString();
    m_saveErrorText = why.toStdString();
    qCWarning(lcFileLoad, "saving failed: %s", qPrintable(file.errorString()));
    file.cancelWriting();
  }
  steps.SetProgress(100);
  // m_saving is reset only after the display has finished, so an event let through by it still
  // meets a busy loader.
  m_ui->Finish();
  m_saving = false;
}

bool TLoadReport::Has(TLoadProblem::TKind kind) const {
  return std::any_of(Problems.begin(), Problems.end(),
                     [kind](const TLoadProblem& p) { return p.Kind == kind; });
}

namespace {

// The mark may stand at the start of a UTF-8 file. Unless it is removed, the first section line
// does not begin with its marker and is not recognised.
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
      r.Problems.push_back(TLoadProblem::At(K::Unstorable, t.Line, e.Key));
      continue;
    }
    const std::string now = e.GetValueText(t.Obj);
    const bool same = e.Plain ? e.Plain(now) == e.Plain(t.Value) : now == t.Value;
    if (same || (e.ObjectChoosesIf && e.ObjectChoosesIf(t.Obj))) continue;
    TLoadProblem p = TLoadProblem::At(K::NotTaken, t.Line, e.Plain ? e.Key : e.Key + ' ' + t.Value);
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
      TLoadProblem p = TLoadProblem::At(K::Incomplete, r.Sections.back().Line, marker, marker);
      p.Missing = std::move(missing);
      r.Problems.push_back(std::move(p));
    }
  }
  std::stable_sort(r.Problems.begin(), r.Problems.end(),
                   [](const TLoadProblem& a, const TLoadProblem& b) { return a.Line < b.Line; });
}

}  // namespace

bool LooksLikeProject(std::string_view content, const TFLRegistry& sections) {
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  const auto binary = [](std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\t') || u == 0x7F;
    });
  };
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view line = content.substr(start, end - start);
    if (sections.FindSet(line)) return true;
    if (binary(line)) return false;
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
    report->Problems.push_back(TLoadProblem::At(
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
            TLoadProblem::At(K::OutsideSection, in.LineNumber(), std::string(line.substr(0, 80))));
        skipped = &report->Problems.back();
      }
      continue;
    }
    if (steps) steps->SetProgress(static_cast<int>(in.LineNumber() * 95 / count) + 5);
    skipped = nullptr;
    if (const TFLSet* set = ProjectSections().FindSet(line)) {
      set->LoadSet(in);
    } else if (report) {
      report->Problems.push_back(
          TLoadProblem::At(K::UnknownSection, in.LineNumber(), std::string(line.substr(0, 80)),
                           std::string(flvalue::RightTrim(line.substr(0, 80)))));
      skipped = &report->Problems.back();
      report->Sections.push_back({in.LineNumber(), nullptr, {}});
    }
  }
  if (report) finishReport(*report);
}

// ProjectPath must already hold the new folder, because it is compared with the old one here.
void TFileLoad::RebaseFileNames(const std::string& oldFolder) {
  if (oldFolder.empty() || oldFolder == ProjectPath) return;
  m_content->ForEachFileName([&](std::string& name) { RebaseFileName(name, oldFolder); });
}

// With the old folder "/a/", "pic.png" becomes "/a/pic.png"; "sub/pic.png" and "C:pic.png" stay as
// they are.
void TFileLoad::RebaseFileName(std::string& name, const std::string& oldFolder) {
  // Only a bare name means "in the project folder"; a name with a folder names its file from
  // anywhere.
  const bool bare = !name.empty() && name.find_first_of("/\\") == std::string::npos &&
                    !(name.size() > 1 && name[1] == ':');
  if (bare) name = oldFolder + name;
}

TFileLoad::TReadResult TFileLoad::ReadProjectFile(const std::string& name, std::string& content) {
  // Emptied first and filled only after both reads have succeeded, so a failure does not hand over
  // part of a file.
  content.clear();
  const QString path = QString::fromStdString(name);
  if (path.trimmed().isEmpty()) return TReadResult::Missing;
  QFile file(path);
  const QFileInfo info(file);
  if (!info.exists()) return TReadResult::Missing;
  // Only plain files: opening a FIFO or a device would block or read without end.
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return TReadResult::Unreadable;
  // The beginning first: a picture or a film under a project's name is not read whole. A
  // project's first section lies within it: lines written above it by hand are short.
  const QByteArray head = file.read(64 * 1024);
  if (!LooksLikeProject(std::string_view(head.constData(), static_cast<size_t>(head.size()))))
    return file.error() == QFileDevice::NoError ? TReadResult::NotAProject
                                                : TReadResult::Unreadable;
  // Continues where the first read stopped; the two pieces are joined below.
  const QByteArray rest = file.readAll();
  // readAll returns what it got even after a failure, so only the error state shows that the file
  // was not read to its end.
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

// While the loader is busy `ok` stays untouched. The file is read completely before LoadContent
// runs, so an unreadable one leaves the objects as they were.
void TFileLoad::LoadProject(bool& ok, TLoadReport* report) {
  if (m_loading || m_saving) return;
  std::string content;
  if (ReadProjectFile(ProjectFile, content) != TReadResult::Read) {
    ok = false;
    return;
  }
  ok = LoadContent(content, report);
}
