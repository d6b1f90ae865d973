#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QtGlobal>

#include "uFLSet.h"
#include "uMXPorts.h"

// How a port kind states itself, once, as an instrument class does. Its unit holds:
//  - its registration: PORT_KIND_UNIT(unit, class, TPortKind::X, "MXMARKER", AddFunction);
//  - `static void Describe(TPortDescriber<class>& d)`: its properties in the order its file
//    section writes them (file key, kind, getter, setter), each handing back the accessor its
//    page row uses, then its page rows, which name those accessors.
// Describe runs twice: once with the section, where each property adds its file entry and rows
// go nowhere, and once for the page, where properties only hand out their accessors. So a
// property that is both a key and a row is bound once.
//
// Getters and setters take either form of uAccessorCall.h. Main thread only.

// A value a port page shows and edits: a check box's, an item index or a number, a text.
using TPortValue = std::variant<bool, int32_t, std::string>;

struct TPortAccess {
  std::function<TPortValue(const TMXPort& p)> Get;
  std::function<void(TMXPort& p, const TPortValue& v)> Set;
  explicit operator bool() const { return static_cast<bool>(Get); }
};

enum class TPortRowKind {
  Heading,   // an italic caption alone: a group of the rows below
  Text,      // an edit field
  Password,  // an edit field that shows masking characters; written only when typed in
  Number,    // an editable drop-down of offered numbers; a negative number counts as positive
  Choice,    // a drop-down of translated words; the value is the item index
  Offered,   // an editable drop-down whose items the page fills (addresses, found ports)
  Check,     // a check box with the caption as its text
  File,      // an edit field and a "..." button that chooses a file
  Note,      // a text in several lines, at the bottom of its panel
};

// One row of a port page. Captions are source texts of the context "TInterfaceSheet",
// translated when shown.
struct TPortRow {
  TPortRowKind Kind = TPortRowKind::Text;
  const char* Caption = nullptr;
  TPortAccess Value;
  std::vector<const char*> Items;  // Choice: translated words; Number: offered values as written
  const char* Unit = nullptr;      // after the field ("ms")
  const char* Placeholder = nullptr;
  const char* Filter = nullptr;  // File: the dialog's filter
  const char* Tip = nullptr;     // tooltip
  bool Side = false;             // on the page's second panel, beside the settings
  bool Trim = true;              // Text: blanks at both ends are not taken
};

struct TPortPageDesc {
  const char* Title = nullptr;        // the settings panel's caption
  const char* SideCaption = nullptr;  // the second panel's caption; null: no second panel
  std::vector<TPortRow> Rows;
};

// The password of a port as its section keeps it: sealed, and the same sealed text again as
// long as the password did not change (so a project saved unchanged is the same file).
class TPortPassword;
std::string StoredPasswordOf(const TPortPassword& p);
void SetStoredPasswordOf(TPortPassword& p, const std::string& stored);
// What a stored password text stands for, to compare two of them.
std::string PlainPasswordOf(std::string_view text);

// How a stored file name is written and read back (relative to the project folder when it
// lies in it); installed by the project file's layer, unchanged until then.
struct TStoredNames {
  static inline std::function<std::string(std::string_view)> Relative;
  static inline std::function<std::string(std::string_view)> Absolute;
};

template <class T>
class TPortDescriber {
 public:
  // Exactly one of the two is non-null.
  TPortDescriber(TFLSet* set, TPortPageDesc* page) : m_set(set), m_page(page) {}

  bool PagePass() const { return m_page != nullptr; }

  // Properties, in file order.
  template <class G, class S>
  TPortAccess Bool(const std::string& key, G get, S set) {
    return prop<bool>(get, set, [&](auto& b) { return &b.Bool(key, get, set); });
  }
  template <class G, class S>
  TPortAccess Integer(const std::string& key, G get, S set) {
    return prop<int32_t>(get, set, [&](auto& b) { return &b.Integer(key, get, set); });
  }
  template <class G, class S>
  TPortAccess String(const std::string& key, G get, S set) {
    return prop<std::string>(get, set, [&](auto& b) { return &b.String(key, get, set); });
  }
  // Stored as one of `words`; the page shows it as an item index.
  template <class G, class S>
  TPortAccess Enum(const std::string& key, std::vector<std::string> words, G get, S set) {
    return prop<int32_t>(get, set,
                         [&](auto& b) { return &b.Enum(key, std::move(words), get, set); });
  }
  // A file name: stored relative to the project folder when it lies in it.
  template <class G, class S>
  TPortAccess FileName(const std::string& key, G get, S set) {
    if (m_set) {
      TFLBuilder<T, TMXPort> b(*m_set);
      m_entry = &b.String(
          key,
          [get](const T& p) {
            const std::string name = CallGetter<std::string>(get, p, 0);
            return TStoredNames::Relative ? TStoredNames::Relative(name) : name;
          },
          [set](T& p, const std::string& v) {
            CallSetter<std::string>(set, p, TStoredNames::Absolute ? TStoredNames::Absolute(v) : v,
                                    0);
          });
    }
    return Access<std::string>(get, set);
  }
  // The port's password (T derives from TPortPassword), sealed in the file.
  TPortAccess Password(const std::string& key) {
    if (m_set) {
      TFLBuilder<T, TMXPort> b(*m_set);
      m_entry = &b.String(
          key, [](const T& p) { return StoredPasswordOf(p); },
          [](T& p, const std::string& v) { SetStoredPasswordOf(p, v); });
      // Sealed anew where the stored form cannot be kept: compared, and never shown, as the
      // password it stands for.
      m_entry->Plain = [](std::string_view text) { return PlainPasswordOf(text); };
    }
    return Access<std::string>([](const T& p) { return p.Password; },
                               [](T& p, const std::string& v) { p.SetPassword(v); });
  }

  // The entry just declared is always read, but written only for a port where `cond` holds:
  // keys beyond the original ones, written only when set.
  template <class C>
  void WrittenWhen(C cond) {
    if (m_set && m_entry)
      m_entry->WrittenIf = [cond](void* p) { return cond(TFLBuilder<T, TMXPort>::Obj(p)); };
  }
  // The port chooses the entry's value itself after a load (an empty id keeps its own), so a
  // load report does not name it.
  void ObjectChooses() {
    if (m_set && m_entry) m_entry->ObjectChoosesIf = [](void*) { return true; };
  }

  // The properties every port has; every section begins with "disabled" and ends with the
  // filter.
  TPortAccess Disabled() {
    return Bool("disabled", &TMXPort::Disabled,
                [](T& p, bool v) { static_cast<TMXPort&>(p).SetDisabled(v); });
  }
  void Filter() {
    Bool("filterActive", &TMXPort::FilterActive,
         [](T& p, bool v) { static_cast<TMXPort&>(p).FilterActive = v; });
    if (m_set) {
      TFLBuilder<T, TMXPort> b(*m_set);
      m_entry = &b.IntXY(
          "filterBounds", &TMXPort::FilterLow,
          [](T& p, int32_t v) { static_cast<TMXPort&>(p).FilterLow = v; }, &TMXPort::FilterHigh,
          [](T& p, int32_t v) { static_cast<TMXPort&>(p).FilterHigh = v; });
    }
  }

  // A page value with no file key of its own (a mapping of one that has).
  template <class V, class G, class S>
  static TPortAccess Access(G get, S set) {
    TPortAccess a;
    a.Get = [get](const TMXPort& p) -> TPortValue {
      return TPortValue(CallGetter<V>(get, static_cast<const T&>(p), 0));
    };
    a.Set = [set](TMXPort& p, const TPortValue& v) {
      if (const V* x = std::get_if<V>(&v)) CallSetter<V>(set, static_cast<T&>(p), *x, 0);
    };
    return a;
  }

  // Page rows, in page order; nothing on the file pass.
  void Page(const char* title, const char* sideCaption = nullptr) {
    if (m_page) {
      m_page->Title = title;
      m_page->SideCaption = sideCaption;
    }
  }
  TPortRow& Row(TPortRowKind kind, const char* caption, TPortAccess value = {}) {
    if (!m_page) {
      m_scratch = {};
      return m_scratch;
    }
    TPortRow& r = m_page->Rows.emplace_back();
    r.Kind = kind;
    r.Caption = caption;
    r.Value = std::move(value);
    return r;
  }

 private:
  template <class V, class G, class S, class Add>
  TPortAccess prop(G get, S set, Add add) {
    if (m_set) {
      TFLBuilder<T, TMXPort> b(*m_set);
      m_entry = add(b);
    }
    return Access<V>(get, set);
  }

  TFLSet* m_set;
  TPortPageDesc* m_page;
  TFLEintrag* m_entry = nullptr;  // the entry the last property added (file pass only)
  TPortRow m_scratch;             // where rows go on the file pass
};

// A registered port kind: its section and its page.
struct TPortClassInfo {
  TPortKind Kind = TPortKind::Other;
  TFLSet* FileSet = nullptr;
  const TPortPageDesc* Page = nullptr;
};

// Every kind the build lists, registered (sections created) on first use, in list order.
const std::vector<TPortClassInfo>& PortClasses();
const TPortClassInfo* FindPortClass(TPortKind kind);

// The project-file sections of every port kind. Each section read from a file adds a port
// with default settings, which its keys then change. Start-up calls this once, after the
// sheet and project sections. Main thread.
void RegisterPortSections();

void AddPortClass(TPortClassInfo info);

// Registers T: its section (marker, a new port of T with defaults for each section read) and
// its page, both from T::Describe.
template <class T, class Make>
void RegisterPortClass(TPortKind kind, const char* marker, Make make) {
  TPortClassInfo info;
  info.Kind = kind;
  if (!T::FileLoadSet) {
    auto* set = new TFLSet(marker);
    TFLBuilder<T, TMXPort> b(*set);
    b.Creator([make] { return static_cast<TMXPort*>(make()); });
    TPortDescriber<T> d(set, nullptr);
    T::Describe(d);
    T::FileLoadSet = set;
  }
  info.FileSet = T::FileLoadSet;
  auto* page = new TPortPageDesc;
  TPortDescriber<T> d(nullptr, page);
  T::Describe(d);
  info.Page = page;
  AddPortClass(std::move(info));
}

// The registration function a port unit defines; the build lists every unit once.
#define PORT_KIND_UNIT(unit, Class, kind, marker, add)            \
  void RegisterPortKind_##unit() {                                \
    RegisterPortClass<Class>(kind, marker, [] { return add(); }); \
  }
