#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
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
// A getter is callable as get(const T&) or get(const T&, int index), a setter as set(T&, V) or
// set(T&, V, int index): the index serves the n-th curve, axis or column. Main thread only.

template <class T>
class TMXDescriber {
 public:
  // Exactly one of the two is non-null.
  TMXDescriber(TFLSet* set, TListingDesc* page) : m_set(set), m_page(page) {}

  bool PagePass() const { return m_page != nullptr; }

  // Properties, in file order.
  template <class G, class S>
  TRowAccess Bool(const char* key, G get, S set) {
    return prop<bool>(key, get, set, [&](auto& b, auto k) { return &b.Bool(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Integer(const char* key, G get, S set) {
    return prop<int32_t>(key, get, set, [&](auto& b, auto k) { return &b.Integer(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Real(const char* key, G get, S set) {
    return prop<double>(key, get, set, [&](auto& b, auto k) { return &b.Real(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Color(const char* key, G get, S set) {
    return prop<int32_t>(key, get, set, [&](auto& b, auto k) { return &b.Color(k, get, set); });
  }
  template <class G, class S>
  TRowAccess String(const char* key, G get, S set) {
    return prop<std::string>(key, get, set,
                             [&](auto& b, auto k) { return &b.String(k, get, set); });
  }
  template <class G, class S>
  TRowAccess Font(const char* key, G get, S set) {
    return prop<TFontDesc>(key, get, set, [&](auto& b, auto k) { return &b.Font(k, get, set); });
  }
  // Stored as one of `words`; the page shows it as an item index.
  template <class G, class S>
  TRowAccess Enum(const char* key, std::vector<std::string> words, G get, S set) {
    return prop<int32_t>(key, get, set,
                         [&](auto& b, auto k) { return &b.Enum(k, std::move(words), get, set); });
  }
  template <class GX, class SX, class GY, class SY>
  TRowPair IntXY(const char* key, GX getX, SX setX, GY getY, SY setY) {
    if (m_set) {
      TFLBuilder<T, TMXElement> b(*m_set);
      m_last = &b.IntXY(key, getX, setX, getY, setY);
    }
    return {Access<int32_t>(getX, setX), Access<int32_t>(getY, setY)};
  }
  // The entry the last property added (file pass only; null on the page pass), for its
  // Index or Written flag.
  TFLEintrag* LastEntry() const { return m_last; }
  // The entry just declared is always read, but written only for an instrument where `cond`
  // holds: keys beyond a count the instrument uses, keys beyond the original ones.
  template <class C>
  void WrittenWhen(C cond) {
    if (m_set && m_last)
      m_last->WrittenIf = [cond](void* p) { return cond(TFLBuilder<T, TMXElement>::Obj(p)); };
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
    if (m_set && m_last)
      m_last->ObjectChoosesIf = [](void* p) {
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
    TRowAccess a;
    a.Get = [get](const TListingTarget& e, int i) -> TRowValue {
      const T& o = static_cast<const T&>(e);
      if constexpr (std::is_invocable_v<G, const T&, int>)
        return TRowValue(static_cast<V>(std::invoke(get, o, i)));
      else
        return TRowValue(static_cast<V>(std::invoke(get, o)));
    };
    a.Set = [set](TListingTarget& e, const TRowValue& v, int i) {
      const V* p = std::get_if<V>(&v);
      if (!p) return;
      T& o = static_cast<T&>(e);
      if constexpr (std::is_invocable_v<S, T&, V, int>)
        std::invoke(set, o, *p, i);
      else
        std::invoke(set, o, *p);
    };
    return a;
  }

  // Page rows, in page order; on the file pass they do nothing. Captions are translated by
  // the caller (the class's tr()).
  TListingRow& Row(TRowKind kind, const QString& caption, std::vector<TRowAccess> values = {},
                   const QString& caption2 = {}, const QString& caption3 = {}) {
    if (!m_page) {
      m_scratch = TListingRow();
      return m_scratch;
    }
    TListingRow r;
    r.Kind = kind;
    r.Caption = caption.toStdString();
    r.Caption2 = caption2.toStdString();
    r.Caption3 = caption3.toStdString();
    r.Values = std::move(values);
    m_page->Rows.push_back(std::move(r));
    return m_page->Rows.back();
  }
  TListingRow& Line() { return Row(TRowKind::Linie, QString()); }
  TListingRow& Description(int height, const QString& text) {
    TListingRow& r = Row(TRowKind::Beschreibung, text);
    r.Height = height;
    return r;
  }
  // "Position" (X, Y) and "Abmaße" (width, height).
  void BoundsRows(const TRowPair& position, const TRowPair& size) {
    if (!m_page) return;
    mxrows::AddBoundsRows(*m_page, position, size);
  }
  // "Hintergrundfarbe", "Rahmenfarbe", "Rahmenbreite".
  void FrameRows(const TFrameProps& f) {
    if (!m_page) return;
    mxrows::AddFrameRows(*m_page, f.Back, f.Color, f.Width);
  }

 private:
  template <class V, class G, class S, class Add>
  TRowAccess prop(const char* key, G get, S set, Add add) {
    if (m_set) {
      TFLBuilder<T, TMXElement> b(*m_set);
      m_last = add(b, std::string(key));
    }
    return Access<V>(get, set);
  }

  TFLSet* m_set;
  TListingDesc* m_page;
  TFLEintrag* m_last = nullptr;
  TListingRow m_scratch;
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
