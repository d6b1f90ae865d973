// Arbitrary bytes as a project file: the load report never lies about what was loaded.
//   - Every line is accounted for: a section line, a value taken, the key alone (the writer's
//     form of a value the file cannot hold), a blank line, or a line the report names.
//   - A value the report does not name is in the project exactly: saving writes it back as
//     the writer writes it (checked in the saved file, section by section).
//   - A line the report names was not taken as written: an unknown key or section is unknown,
//     a value called invalid does not parse, and a value called not taken is not what the
//     project holds.
//   - What the program saved loads again without a word, and (unless a text was lost that the
//     file cannot hold) saves the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "LoaderWorld.h"
#include "uMXControls.h"
#include "uProjectSections.h"

namespace {

using K = TLoadProblem::TKind;

[[noreturn]] void Fail(const char* what, size_t line = 0) {
  std::fprintf(stderr, "fuzz_loader_report: %s (line %zu)\n", what, line);
  std::abort();
}

// Whether the file ends inside a line: without a line end, or in the CR of a CR LF.
bool cutOff(std::string_view text) {
  if (text.empty() || text.back() == '\n') return false;
  if (text.back() != '\r') return true;
  return text.find("\r\n") != std::string_view::npos;
}

// The lines as the loader sees them: after a byte-order mark, up to the last line end.
std::vector<std::string_view> linesOf(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (cutOff(text) && text.back() == '\r') text.remove_suffix(1);  // that CR ends no line
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

bool blank(std::string_view line) {
  return flvalue::RightTrim(line).empty();
}

// The value as the writer writes it, read by the entry kind's own rule; false when refused.
bool canonical(const TFLEintrag& e, std::string_view value, std::string& out) {
  if (dynamic_cast<const TFLEInteger*>(&e)) {
    int32_t v = 0;
    if (!flvalue::ReadInteger(value, v)) return false;
    out = flvalue::WriteInteger(v);
  } else if (dynamic_cast<const TFLEReal*>(&e)) {
    double v = 0;
    if (!flvalue::ReadReal(value, v)) return false;
    out = flvalue::WriteReal(v);
  } else if (dynamic_cast<const TFLEBool*>(&e)) {
    bool v = false;
    if (!flvalue::ReadBool(value, v)) return false;
    out = flvalue::WriteBool(v);
  } else if (dynamic_cast<const TFLEColor*>(&e)) {
    int32_t v = 0;
    if (!flvalue::ReadColor(value, v)) return false;
    out = flvalue::WriteColor(v);
  } else if (dynamic_cast<const TFLEString*>(&e)) {
    std::string v;
    if (!flvalue::ReadString(value, v)) return false;
    out = flvalue::WriteString(v);
  } else if (const auto* en = dynamic_cast<const TFLEEnum*>(&e)) {
    int v = 0;
    if (!flvalue::ReadEnum(value, en->Words, v)) return false;
    out = flvalue::WriteEnum(v, en->Words);
  } else if (dynamic_cast<const TFLEIntXY*>(&e)) {
    int32_t x = 0, y = 0;
    if (!flvalue::ReadIntXY(value, x, y)) return false;
    out = flvalue::WriteIntXY(x, y);
  } else if (dynamic_cast<const TFLEFont*>(&e)) {
    if (!flvalue::FontUnderstood(value)) return false;
    out = flvalue::WriteFont(flvalue::ReadFont(value));
  } else {
    Fail("an entry kind this target does not know");
  }
  return true;
}

// Every saved object's section text, found by walking the project in the writer's order.
std::map<void*, std::vector<std::string_view>> savedSections(const std::string& saved) {
  std::vector<void*> order{&TProjectGeneralSettings::Instance()};
  for (TMXPort* p : TMXPort::Ports())
    if (p->MXFileLoadSet) order.push_back(p);
  for (TSheet* s : SheetList) {
    order.push_back(s);
    for (TMXElement* e : s->ElementList)
      if (!e->Attached && e->MXFileLoadSet) order.push_back(e);
  }
  std::map<void*, std::vector<std::string_view>> out;
  size_t next = 0;
  for (std::string_view line : linesOf(saved)) {
    if (IsSectionLine(line)) {
      if (next >= order.size()) Fail("more sections saved than objects");
      out[order[next++]];
      continue;
    }
    if (next == 0) Fail("a saved line before the first section");
    out[order[next - 1]].push_back(line);
  }
  if (next != order.size()) Fail("fewer sections saved than objects");
  return out;
}

// The value of `key` in a saved section: true with "" for the key alone.
bool savedValue(const std::vector<std::string_view>& section, const std::string& key,
                std::string& value) {
  for (std::string_view line : section) {
    if (line == key) {
      value.clear();
      return true;
    }
    if (line.size() > key.size() && line[key.size()] == ' ' && line.starts_with(key)) {
      value.assign(line.substr(key.size() + 1));
      return true;
    }
  }
  return false;
}

bool isSample(void* obj) {
  for (const auto& s : FuzzWorld().Samples)
    if (s.get() == obj) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzWorld("fuzz_loader_report");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzWorld& w = FuzzWorld();
  w.Reset();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TLoadReport report;
  TFileLoad::Instance().LoadText(input, nullptr, &report);
  const std::string saved = TFileLoad::Instance().ProjectText();
  const std::vector<std::string_view> lines = linesOf(input);
  if (cutOff(input) != report.Has(K::CutOff)) Fail("a file cut off, not named as such");

  // Which lines the report names, and which values were taken.
  std::vector<const TLoadProblem*> named(lines.size() + 2, nullptr);
  for (const TLoadProblem& p : report.Problems) {
    if (p.Line == 0 || p.LastLine < p.Line || p.LastLine > lines.size() + 1)
      Fail("a problem outside the file", p.Line);
    if (p.Kind == K::CutOff) {
      if (p.Line != lines.size() + 1 || !cutOff(input))
        Fail("a file called cut off that ends with a line end", p.Line);
      continue;
    }
    if (p.Kind == K::Incomplete) continue;  // the section line: it was read
    for (size_t l = p.Line; l <= p.LastLine; ++l) named[l] = &p;
  }
  std::vector<const TLoadReport::TTaken*> taken(lines.size() + 1, nullptr);
  std::map<std::pair<void*, const TFLEintrag*>, size_t> lastTaken;
  for (const TLoadReport::TTaken& t : report.Taken) {
    if (t.Line == 0 || t.Line > lines.size()) Fail("a value taken outside the file", t.Line);
    taken[t.Line] = &t;
    lastTaken[{t.Obj, t.Entry}] = t.Line;
  }

  const auto sections = savedSections(saved);
  // The value the project holds for an entry now: in the saved file where it is written there,
  // else through the getter (the sample section is not saved; some keys are written only when
  // set).
  const auto holds = [&sections](void* obj, const TFLEintrag& e) {
    std::string v;
    const auto it = sections.find(obj);
    if (it != sections.end() && !isSample(obj) && savedValue(it->second, e.Key, v)) return v;
    return e.GetValueText(obj);
  };
  const auto same = [](const TFLEintrag& e, const std::string& a, const std::string& b) {
    return e.Plain ? e.Plain(a) == e.Plain(b) : a == b;
  };

  for (size_t n = 1; n <= lines.size(); ++n) {
    const std::string_view line = lines[n - 1];
    const TLoadProblem* p = named[n];
    const TLoadReport::TTaken* t = taken[n];
    if (t) {
      // The value as the writer writes it, read again by the entry's own rule.
      const TFLEintrag& e = *t->Entry;
      std::string value;
      if (!line.starts_with(e.Key + ' ') || !canonical(e, line.substr(e.Key.size() + 1), value) ||
          value != t->Value)
        Fail("a value taken is not the line's value", n);
      if (!p) {
        if (t->Value.empty()) Fail("a text the file cannot hold, not named", n);
        // A value the object chooses itself (a picture's size) need not be the line's.
        const bool chosen = e.ObjectChoosesIf && e.ObjectChoosesIf(t->Obj);
        if (!chosen && !same(e, holds(t->Obj, e), t->Value))
          Fail("a value not named is not in the project", n);
        continue;
      }
      if (p->Kind == K::Unstorable) {
        if (!t->Value.empty()) Fail("a storable text named as lost", n);
      } else if (p->Kind == K::NotTaken) {
        if (same(e, holds(t->Obj, e), t->Value))
          Fail("a value named as not taken is in the project", n);
      } else {
        Fail("a value taken and named as something else", n);
      }
      continue;
    }
    if (!p) {
      // Nothing taken, nothing said: only a section line, a blank line or a key alone.
      if (IsSectionLine(line) || blank(line)) continue;
      bool bareKey = false;
      for (const TFLSet* set : ProjectSections().Sets())
        for (const auto& e : set->Entries) bareKey = bareKey || flvalue::RightTrim(line) == e->Key;
      if (!bareKey) Fail("a line neither taken nor named", n);
      continue;
    }
    switch (p->Kind) {
      case K::Invalid: {
        const TFLEintrag& e = *p->Entry;
        std::string value;
        if (!line.starts_with(e.Key + ' ') || canonical(e, line.substr(e.Key.size() + 1), value))
          Fail("a value named invalid parses", n);
        break;
      }
      case K::UnknownKey:
        if (IsSectionLine(line)) Fail("a section line named as a key", n);
        for (const auto& e : ProjectSections().FindSet(p->Section)->Entries)
          if (line.starts_with(e->Key + ' ')) Fail("a known key named unknown", n);
        break;
      case K::UnknownSection:
        if (n == p->Line && !IsSectionLine(line))
          Fail("an unknown section that is no section line", n);
        if (n > p->Line && IsSectionLine(line)) Fail("a section line inside an unknown section", n);
        break;
      case K::OutsideSection:
        if (IsSectionLine(line)) Fail("a section line named as outside a section", n);
        break;
      default:
        Fail("a line named for what it cannot be", n);
    }
  }

  // What the program wrote loads again without a word and saves the same.
  w.Reset();
  TLoadReport again;
  TFileLoad::Instance().LoadText(saved, nullptr, &again);
  if (!again.Empty()) {
    const TLoadProblem& p = again.Problems[0];
    std::fprintf(stderr, "kind %d: %s (now %s)\n", static_cast<int>(p.Kind), p.Text.c_str(),
                 p.Now.c_str());
    Fail("a saved file reports a problem", p.Line);
  }
  if (!report.Has(K::Unstorable) && TFileLoad::Instance().ProjectText() != saved)
    Fail("a saved file saves differently");
  return 0;
}
