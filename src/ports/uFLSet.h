#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "uAccessorCall.h"

// The description of stored objects, which the ports use as well as everything above them.
// The project file: a text file of section lines (a marker alone, "MX...") each followed by
// key lines ("key value"). Every stored kind of object registers one section kind (TFLSet)
// made of entries, each binding a key to a getter and a setter. One entry serves every
// instance; the instance being written or read is passed in at call time.
//
// Everything here runs in the main thread.

// An object a section reads or writes, with the type its section kind was registered for.
// Getters and setters cast back to that type only after the type has been checked.
struct TFLRef {
  void* Ptr = nullptr;
  const std::type_info* Type = nullptr;

  TFLRef() = default;
  template <class B>
  TFLRef(B* p) : Ptr(p), Type(p ? &typeid(B) : nullptr) {}  // NOLINT: implicit on purpose
  explicit operator bool() const { return Ptr != nullptr; }
};

// Value texts of the entry kinds. Each Read* returns false and leaves `out` alone when the
// value is refused.
namespace flvalue {
std::string WriteInteger(int32_t v);
bool ReadInteger(std::string_view value, int32_t& out);
std::string WriteReal(double v);  // comma as decimal mark, up to 15 significant digits
bool ReadReal(std::string_view value, double& out);  // "," or "." as decimal mark
std::string WriteBool(bool v);
bool ReadBool(std::string_view value, bool& out);
std::string WriteColor(int32_t v);  // "$" and 8 upper-case hexadecimal digits
bool ReadColor(std::string_view value, int32_t& out);
std::string WriteIntXY(int32_t x, int32_t y);  // "x=120 y=48"
bool ReadIntXY(std::string_view value, int32_t& x, int32_t& y);
std::string WriteString(std::string_view v);  // empty when the text cannot be stored
bool ReadString(std::string_view value, std::string& out);
std::string WriteEnum(int index, const std::vector<std::string>& words);
bool ReadEnum(std::string_view value, const std::vector<std::string>& words, int& index);
// Cuts trailing characters below "!" (blanks, tabs, control characters).
std::string_view RightTrim(std::string_view line);
}  // namespace flvalue

// One key of a section kind.
class TFLEintrag {
 public:
  std::string Key;      // at most 16 characters, unique within its section kind
  int Index = 0;        // the sub-item an indexed accessor serves (which curve, which axis)
  bool Written = true;  // false: read but never written
  // Set: the key is written only when this holds for the object (keys added after a
  // section's own keys, written only when not at their default, so older files stay as they
  // were).
  std::function<bool(void* obj)> WrittenIf;
  // Set: when this holds, the object chooses the value itself after the load (a picture takes
  // its image's size), so a load report does not name what it holds instead of the line.
  std::function<bool(void* obj)> ObjectChoosesIf;

  explicit TFLEintrag(std::string key) : Key(std::move(key)) {}
  virtual ~TFLEintrag() = default;
  TFLEintrag(const TFLEintrag&) = delete;
  TFLEintrag& operator=(const TFLEintrag&) = delete;

  // Only for a value whose written text is not unique (a password sealed anew): what a text
  // stands for. A load report compares these instead of the texts, and never shows the value.
  std::function<std::string(std::string_view text)> Plain;

  // The value text for `obj`; empty writes the key alone (then the line is never read back).
  virtual std::string GetValueText(void* obj) const = 0;
  // `value` is the line after the key and its blank. Calls the setter when the value is
  // accepted and says whether it was (a font is always set, but says whether every part of
  // it was understood). `canonical`, when given, receives the value as the writer writes it.
  virtual bool LoadValue(void* obj, std::string_view value,
                         std::string* canonical = nullptr) const = 0;
  virtual void ValueCopy(void* target, void* source) const = 0;
};

// An entry holding one getter and one setter for a value of type V.
template <class V>
class TFLETyped : public TFLEintrag {
 public:
  using Getter = std::function<V(void* obj, int index)>;
  using Setter = std::function<void(void* obj, const V& value, int index)>;
  Getter Get;
  Setter Set;

  using TFLEintrag::TFLEintrag;
  void ValueCopy(void* target, void* source) const override {
    Set(target, Get(source, Index), Index);
  }
};

class TFLEInteger : public TFLETyped<int32_t> {
 public:
  using TFLETyped::TFLETyped;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
};

class TFLEReal : public TFLETyped<double> {
 public:
  using TFLETyped::TFLETyped;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
};

class TFLEBool : public TFLETyped<bool> {
 public:
  using TFLETyped::TFLETyped;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
};

class TFLEColor : public TFLETyped<int32_t> {
 public:
  using TFLETyped::TFLETyped;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
};

class TFLEString : public TFLETyped<std::string> {
 public:
  using TFLETyped::TFLETyped;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
};

class TFLEEnum : public TFLETyped<int> {
 public:
  std::vector<std::string> Words;  // index 0 is the first word

  using TFLETyped::TFLETyped;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
};

// Two integers with their own accessors; on reading both are set or neither.
class TFLEIntXY : public TFLEintrag {
 public:
  using Getter = std::function<int32_t(void* obj, int index)>;
  using Setter = std::function<void(void* obj, int32_t value, int index)>;
  Getter GetX, GetY;
  Setter SetX, SetY;

  using TFLEintrag::TFLEintrag;
  std::string GetValueText(void* obj) const override;
  bool LoadValue(void* obj, std::string_view value, std::string* canonical) const override;
  void ValueCopy(void* target, void* source) const override;
};

class TFLSet;

// Lines going out to a project file. Each line is right-trimmed and ends with CR LF.
class TFLWriter {
 public:
  void WriteLine(std::string_view line);
  std::string& Text() { return m_text; }

 private:
  std::string m_text;
};

// What a load could not take from a file as it stands, line by line. Lines are numbered from
// 1, as an editor shows them.
struct TLoadProblem {
  enum class TKind {
    CutOff,          // the file ends inside a line: that line was not read
    Incomplete,      // the last section lacks keys the writer always writes, while every one
                     // before it is complete: the file was cut at a line end
    OutsideSection,  // lines before the first section, skipped
    UnknownSection,  // a section no kind claims, skipped with its lines up to LastLine
    UnknownKey,      // a key line its section does not know, skipped
    Invalid,         // a value that does not parse; the field keeps Now
    NotTaken,        // a value that parsed, but the object holds Now (clamped, ignored, overridden)
    Unstorable,      // a text the file cannot hold (a double quote): taken, but lost on saving
  };
  TKind Kind = TKind::UnknownKey;
  size_t Line = 0;
  size_t LastLine = 0;  // the last line it covers; the same as Line for a single line
  std::string Text;     // the line as read; only the key for a value that is never shown
  std::string Section;  // the marker of the section it lies in, if any
  std::string Now;      // Invalid, NotTaken: the value in force afterwards, as written
  std::vector<std::string> Missing;  // Incomplete: the keys that are not there

  // Where the value went (Invalid), for Now.
  const TFLEintrag* Entry = nullptr;
  void* Obj = nullptr;

  static TLoadProblem At(TKind kind, size_t line, std::string text, std::string section = {});
};

struct TLoadReport {
  std::vector<TLoadProblem> Problems;  // in line order
  // Every key line whose value was accepted: where it went and its value as the writer writes
  // it. A line that is not among the problems holds exactly that value after the load.
  struct TTaken {
    size_t Line = 0;
    void* Obj = nullptr;
    const TFLEintrag* Entry = nullptr;
    std::string Value;
  };
  std::vector<TTaken> Taken;

  bool Empty() const { return Problems.empty(); }
  bool Has(TLoadProblem::TKind kind) const;

  // Filled while loading: the sections read, to tell a file cut at a line end.
  struct TSection {
    size_t Line = 0;
    const TFLSet* Set = nullptr;  // null: skipped
    std::vector<bool> Present;    // per entry
  };
  std::vector<TSection> Sections;
};

// Lines of a file being read, with the position of the next one.
class TFLReader {
 public:
  // CR LF, LF and CR each end a line.
  explicit TFLReader(std::string_view content);
  bool AtEnd() const { return m_next >= m_lines.size(); }
  std::string_view Next() { return m_lines[m_next++]; }
  void PutBack() { --m_next; }
  size_t LineNumber() const { return m_next; }  // index of the next line to take
  size_t LineCount() const { return m_lines.size(); }

  // Set: what cannot be taken as it stands is noted here.
  TLoadReport* Report = nullptr;

 private:
  std::vector<std::string_view> m_lines;
  size_t m_next = 0;
};

// The section kinds of one file format, in registration order. The project file has one
// (ProjectSections); the settings file keeps its own.
class TFLRegistry {
 public:
  const std::vector<TFLSet*>& Sets() const { return m_sets; }
  // The first set whose marker is a prefix of the line, or null.
  TFLSet* FindSet(std::string_view line) const;
  // The set registered for this marker exactly, or null.
  TFLSet* FindMarker(std::string_view marker) const;

 private:
  friend class TFLSet;
  std::vector<TFLSet*> m_sets;
};

TFLRegistry& ProjectSections();

// Whether `content` is a project file at all: it holds a section of a kind that `sections`
// knows, and only text comes before it. Lines before the first section (a comment added in an
// editor) are the loader's to report; so is damage after it. A picture, an archive or a text
// without any known section is not a project, nor is a file that starts in binary (control
// characters other than tab and line ends), whatever section it holds further on.
bool LooksLikeProject(std::string_view content, const TFLRegistry& sections = ProjectSections());

// A line that starts with "M" is a section line; keys begin with a lower-case letter.
inline bool IsSectionLine(std::string_view line) {
  return !line.empty() && line.front() == 'M';
}

// One section kind. Created once at start-up; registers itself on construction and leaves
// its registry on destruction.
class TFLSet {
 public:
  std::string Marker;  // at most 16 characters, case-sensitive
  std::vector<std::unique_ptr<TFLEintrag>> Entries;
  // The object a section being read goes into (a new instrument, the sheet to fill, the
  // one options object). A null result skips the section.
  std::function<TFLRef()> OnGetObject;
  const std::type_info* ObjectType = nullptr;  // the type every TFLRef must carry

  explicit TFLSet(std::string marker, TFLRegistry& registry = ProjectSections());
  virtual ~TFLSet();
  TFLSet(const TFLSet&) = delete;
  TFLSet& operator=(const TFLSet&) = delete;

  // The marker line and one key line per written entry.
  virtual void SaveSet(TFLRef obj, TFLWriter& out) const;
  // Takes the object from OnGetObject and reads key lines up to the next section line.
  virtual void LoadSet(TFLReader& in) const;
  // Reads key lines into `obj`; stops before the next section line.
  void LoadInto(TFLRef obj, TFLReader& in) const;
  // Copies every entry's value, written or not (Duplicate and paste).
  void ValueCopy(TFLRef target, TFLRef source) const;

  bool Accepts(const TFLRef& obj) const;
  template <class E>
  E& Add(std::unique_ptr<E> entry) {
    E& e = *entry;
    Entries.push_back(std::move(entry));
    return e;
  }

 private:
  TFLRegistry* m_registry;
};

// Binds entries to a class with typed accessors. T is the stored class; B is the type the
// objects are handed over as (an instrument class's objects travel as TMXElement*).
// Getters and setters take either form of uAccessorCall.h.
template <class T, class B = T>
class TFLBuilder {
 public:
  explicit TFLBuilder(TFLSet& set) : m_set(set) { m_set.ObjectType = &typeid(B); }

  static T& Obj(void* p) { return static_cast<T&>(*static_cast<B*>(p)); }

  template <class F>
  void Creator(F make) {
    m_set.OnGetObject = [make]() -> TFLRef {
      B* p = make();
      return TFLRef(p);
    };
  }

  template <class G, class S>
  TFLEInteger& Integer(std::string key, G get, S set) {
    return Typed<TFLEInteger, int32_t>(std::move(key), get, set);
  }
  template <class G, class S>
  TFLEReal& Real(std::string key, G get, S set) {
    return Typed<TFLEReal, double>(std::move(key), get, set);
  }
  template <class G, class S>
  TFLEBool& Bool(std::string key, G get, S set) {
    return Typed<TFLEBool, bool>(std::move(key), get, set);
  }
  template <class G, class S>
  TFLEColor& Color(std::string key, G get, S set) {
    return Typed<TFLEColor, int32_t>(std::move(key), get, set);
  }
  template <class G, class S>
  TFLEString& String(std::string key, G get, S set) {
    return Typed<TFLEString, std::string>(std::move(key), get, set);
  }
  template <class G, class S>
  TFLEEnum& Enum(std::string key, std::vector<std::string> words, G get, S set) {
    TFLEEnum& e = Typed<TFLEEnum, int>(std::move(key), get, set);
    e.Words = std::move(words);
    return e;
  }
  template <class GX, class SX, class GY, class SY>
  TFLEIntXY& IntXY(std::string key, GX getX, SX setX, GY getY, SY setY) {
    auto e = std::make_unique<TFLEIntXY>(std::move(key));
    e->GetX = getter<int32_t>(getX);
    e->SetX = setter<int32_t>(setX);
    e->GetY = getter<int32_t>(getY);
    e->SetY = setter<int32_t>(setY);
    return m_set.Add(std::move(e));
  }

  // An entry of a kind defined elsewhere (the font's, which needs the GUI) over a value V.
  template <class E, class V, class G, class S>
  E& Typed(std::string key, G get, S set) {
    auto e = std::make_unique<E>(std::move(key));
    e->Get = getter<V>(get);
    e->Set = setter<V>(set);
    return m_set.Add(std::move(e));
  }

 private:
  template <class V, class G>
  static std::function<V(void*, int)> getter(G get) {
    return [get](void* p, int index) -> V { return CallGetter<V>(get, Obj(p), index); };
  }
  template <class V, class S>
  static std::function<void(void*, const V&, int)> setter(S set) {
    return [set](void* p, const V& v, int index) { CallSetter<V>(set, Obj(p), v, index); };
  }

  TFLSet& m_set;
};
