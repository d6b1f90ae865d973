#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "uFileLoader.h"
#include "uListingDesc.h"
#include "uMXControls.h"
#include "uMXRegistry.h"
#include "uSendAnim.h"

// How an instrument class states itself, once. Its unit holds:
//  - its catalogue row and registration: MX_CLASS_UNIT(unit, class, {row});
//  - `static void Describe(TMXDescriber<class>& d)`: its properties in the order its file
//    section writes them (file key, kind, getter, setter), then its page rows, which name
//    those properties.
// Describe runs twice: once with the section, where each property adds its file entry and
// rows do nothing, and once per (re)build of the page, where properties only hand out their
// accessors and rows are added. So a property that is both a key and a row is bound once.
//
// Getters and setters take either form of uAccessorCall.h; the index serves the n-th curve,
// axis or column. Main thread only.

template <class T>
class TMXDescriber : public TDescriber {
 public:
  // Exactly one of the two is non-null.
  TMXDescriber(TFLSet* set, TListingDesc* page) : TDescriber(page), m_set(set) {}

  // Properties, in file order.
  template <class G, class S>
  TRowAccess Bool(const std::string& key, G get, S set) {
    return prop<bool>(key, get, set, [&](auto& b, auto k) { return &b.Bool(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Integer(const std::string& key, G get, S set) {
    return prop<int32_t>(key, get, set, [&](auto& b, auto k) { return &b.Integer(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Real(const std::string& key, G get, S set) {
    return prop<double>(key, get, set, [&](auto& b, auto k) { return &b.Real(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Color(const std::string& key, G get, S set) {
    return prop<int32_t>(key, get, set, [&](auto& b, auto k) { return &b.Color(k, get, set); });
  }
  template <class G, class S>
  TRowAccess String(const std::string& key, G get, S set) {
    return prop<std::string>(key, get, set,
                             [&](auto& b, auto k) { return &b.String(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Font(const std::string& key, G get, S set) {
    return prop<TFontDesc>(key, get, set,
                           [&](auto& b, auto k) { return &FontEntry(b, k, get, set); });
  }
  // Stored as one of `words`; the page shows it as an item index.
  template <class G, class S>
  TRowAccess Enum(const std::string& key, std::vector<std::string> words, G get, S set) {
    return prop<int32_t>(key, get, set,
                         [&](auto& b, auto k) { return &b.Enum(k, std::move(words), get, set); });
  }
  template <class GX, class SX, class GY, class SY>
  TRowPair IntXY(const std::string& key, GX getX, SX setX, GY getY, SY setY) {
    if (m_set) {
      TFLBuilder<T, TMXElement> b(*m_set);
      m_entry = &b.IntXY(key, getX, setX, getY, setY);
    }
    return {Access<int32_t>(getX, setX), Access<int32_t>(getY, setY)};
  }
  // The entry just declared is always read, but written only for an instrument where `cond`
  // holds: keys beyond the original ones, keys of a mode not chosen.
  template <class C>
  void WrittenWhen(C cond) {
    if (m_set && m_entry)
      m_entry->WrittenIf = [cond](void* p) { return cond(TFLBuilder<T, TMXElement>::Obj(p)); };
  }

  // The properties every instrument has; their keys are the same in every class.
  TRowAccess Disabled() {
    return Bool("disabled", &TMXElement::Disabled,
                [](T& e, bool v) { static_cast<TMXElement&>(e).SetDisabled(v); });
  }
  TRowAccess Denom() {
    return String("denom", &TMXElement::Denom,
                  [](T& e, const std::string& v) { static_cast<TMXElement&>(e).SetDenom(v); });
  }
  TRowAccess Source() {
    return String("source", &TMXElement::Source,
                  [](T& e, const std::string& v) { static_cast<TMXElement&>(e).SetSource(v); });
  }
  TRowPair Position() {
    return IntXY(
        "position", [](const T& e) { return e.x(); },
        [](T& e, int32_t v) { static_cast<TMXElement&>(e).SetPosX(v); },
        [](const T& e) { return e.y(); },
        [](T& e, int32_t v) { static_cast<TMXElement&>(e).SetPosY(v); });
  }
  TRowPair Size() {
    const TRowPair pair = IntXY(
        "size", [](const T& e) { return e.width(); },
        [](T& e, int32_t v) { static_cast<TMXElement&>(e).SetSizeW(v); },
        [](const T& e) { return e.height(); },
        [](T& e, int32_t v) { static_cast<TMXElement&>(e).SetSizeH(v); });
    if (m_set && m_entry)
      m_entry->ObjectChoosesIf = [](void* p) {
        return static_cast<const TMXElement&>(TFLBuilder<T, TMXElement>::Obj(p))
            .SizeFollowsPicture();
      };
    return pair;
  }
  TRowAccess BckGndColor() {
    return Color(
        "bckGndColor", [](const T& e) { return e.GetBckGndColor(); },
        [](T& e, int32_t v) { e.SetBckGndColor(v); });
  }
  TRowAccess FrameColor() {
    return Color(
        "frameColor", [](const T& e) { return e.GetFrameColor(); },
        [](T& e, int32_t v) { e.SetFrameColor(v); });
  }
  TRowAccess FrameWidth() {
    return Integer("framewidth", &TMXElement::FrameWidth,
                   [](T& e, int32_t v) { static_cast<TMXElement&>(e).SetFrameWidth(v); });
  }
  // The three frame keys in their usual order: background, frame colour, frame width.
  struct TFrameProps {
    TRowAccess Back, Color, Width;
  };
  TFrameProps Frame() { return {BckGndColor(), FrameColor(), FrameWidth()}; }

  // "max. Alter" of the staleness watch: after the class's own keys, written only when set.
  TRowAccess MaxAge() {
    TRowAccess a = Integer(
        "maxAge", [](const T& e) { return e.MaxAge; },
        [](T& e, int32_t v) { static_cast<TMXElement&>(e).SetMaxAge(v); });
    WrittenWhen([](const T& e) { return e.MaxAge != 0; });
    return a;
  }
  void MaxAgeRow(const TRowAccess& maxAge) {
    Row(TRowKind::IntFeld, QCoreApplication::translate("TMXElement", "max. Alter"), {maxAge},
        QCoreApplication::translate("TMXElement", "ms"));
  }

  // "Sendeanimation" of the classes that send (TMXAnimElement descendants).
  TRowAccess ShowAnim() {
    return Bool(
        "showAnim", [](const T& e) { return e.ShowAnim; }, [](T& e, bool v) { e.ShowAnim = v; });
  }

  // A page value with no file key.
  template <class V, class G, class S>
  static TRowAccess Access(G get, S set) {
    return RowAccess<T, V>(get, set);
  }

  class TIndexed {
   public:
    TIndexed(TMXDescriber& d, int first, int last, std::function<bool(const T&, int)> written,
             int alwaysThrough)
        : m_d(d),
          m_first(first),
          m_lastIndex(last),
          m_written(std::move(written)),
          m_alwaysThrough(alwaysThrough) {}
    template <class G, class S>
    TRowAccess Bool(const char* pattern, G get, S set) const {
      return each(pattern, [&](const std::string& k) { return m_d.Bool(k, get, set); });
    }
    template <class G, class S>
    TRowAccess Integer(const char* pattern, G get, S set) const {
      return each(pattern, [&](const std::string& k) { return m_d.Integer(k, get, set); });
    }
    template <class G, class S>
    TRowAccess Real(const char* pattern, G get, S set) const {
      return each(pattern, [&](const std::string& k) { return m_d.Real(k, get, set); });
    }
    template <class G, class S>
    TRowAccess Color(const char* pattern, G get, S set) const {
      return each(pattern, [&](const std::string& k) { return m_d.Color(k, get, set); });
    }
    template <class G, class S>
    TRowAccess String(const char* pattern, G get, S set) const {
      return each(pattern, [&](const std::string& k) { return m_d.String(k, get, set); });
    }
    template <class G, class S>
    TRowAccess Font(const char* pattern, G get, S set) const {
      return each(pattern, [&](const std::string& k) { return m_d.Font(k, get, set); });
    }

   private:
    template <class Declare>
    TRowAccess each(const std::string& pattern, Declare declare) const {
      const size_t at = pattern.find('#');
      TRowAccess a;
      for (int n = m_first; n <= m_lastIndex; ++n) {
        std::string key = pattern;
        if (at != std::string::npos) key.replace(at, 1, std::to_string(n));
        a = declare(key);
        if (m_d.m_set && m_d.m_entry) {
          m_d.m_entry->Index = n;
          if (m_written && n > m_alwaysThrough)
            m_d.m_entry->WrittenIf = [w = m_written, n](void* p) {
              return w(TFLBuilder<T, TMXElement>::Obj(p), n);
            };
        }
      }
      return a;
    }

    TMXDescriber& m_d;
    int m_first;
    int m_lastIndex;
    std::function<bool(const T&, int)> m_written;
    int m_alwaysThrough;
  };
  // Indexed keys: one key per index n = first..last, named by `pattern` with "#" standing for
  // n, all bound to the same indexed getter and setter; entry n carries n as its Index. Keys
  // beyond `alwaysThrough` are written only where written(e, n) holds (always read); the keys
  // up to it belong in every section. The accessor returned serves every n: a row picks n by
  // its Index.
  TIndexed Indexed(int first, int last, std::function<bool(const T& e, int n)> written = {},
                   int alwaysThrough = std::numeric_limits<int>::min()) {
    return TIndexed(*this, first, last, std::move(written), alwaysThrough);
  }

  using TDescriber::FrameRows;
  // "Hintergrundfarbe", "Rahmenfarbe", "Rahmenbreite".
  void FrameRows(const TFrameProps& f) { FrameRows(f.Back, f.Color, f.Width); }

 private:
  template <class V, class G, class S, class Add>
  TRowAccess prop(const std::string& key, G get, S set, Add add) {
    if (m_set) {
      TFLBuilder<T, TMXElement> b(*m_set);
      m_entry = add(b, key);
    }
    return Access<V>(get, set);
  }

  TFLSet* m_set;
  TFLEintrag* m_entry = nullptr;  // the entry the last property added (file pass only)
};

// The class's catalogue entry once registered (registering every class on first use).
template <class T>
TMXClassInfo*& MXClassSlot() {
  static TMXClassInfo* slot = nullptr;
  return slot;
}
template <class T>
const TMXClassInfo* MXClassOf() {
  MXClasses();
  return MXClassSlot<T>();
}

// Fills in what the row does not say: the creator, the page and section builders.
template <class T>
void RegisterMXClass(TMXClassInfo info) {
  info.CreateNew = [] { return static_cast<TMXElement*>(new T); };
  info.BuildClassListing = [] {
    TMXClassInfo& c = *MXClassSlot<T>();
    if (!c.Listing) c.Listing = new TListingDesc;
    // Rebuilt in place: the property editor keeps its widgets bound to this page.
    c.Listing->Rows.clear();
    TMXDescriber<T> d(nullptr, c.Listing);
    T::Describe(d);
  };
  info.BuildFileSet = [] {
    TMXClassInfo& c = *MXClassSlot<T>();
    if (c.FileSet) return;
    c.FileSet = new TFLSet(std::string(c.Marker));
    TFLBuilder<T, TMXElement>(*c.FileSet).Creator([] { return static_cast<TMXElement*>(new T); });
    TMXDescriber<T> d(c.FileSet, nullptr);
    T::Describe(d);
  };
  MXClassSlot<T>() = &AddMXClass(info);
}

// The registration function a class unit defines; the build lists every unit once and the
// registry calls them all.
#define MX_CLASS_UNIT(unit, Class, ...)               \
  void RegisterMXClass_##unit() {                     \
    RegisterMXClass<Class>(TMXClassInfo __VA_ARGS__); \
  }
