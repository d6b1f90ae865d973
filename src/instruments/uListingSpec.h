#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "uFileLoader.h"

class TMXElement;

// A class's property page as data: its rows in order, each with its kind, its captions and
// the accessors it reads and writes through. The property editor builds its widgets from
// this; the instrument classes only describe their pages.

enum class TRowKind {
  Titel,
  TitelActive,
  IndexTitel,
  SubTitel,
  Linie,
  Zeichenfeld,
  ZeichenUAuswahl,
  EingangUAuswahl,
  AusgangUAuswahl,
  Eingang,
  Ausgang,
  IntPaar,
  RealPaar,
  IntFeld,
  RealFeld,
  IntDoppel,
  RealDoppel,
  Farbe,
  Font,
  AuswahlFeld,
  Beschreibung,
  Dateiauswahl,
  DateiOeffnen,
  BildDatei,
  Auswahlbox,
  SubLister,
  EingColSub,
  ArrayViewer,
};

// Colours travel as int32_t in the file's form ($00BBGGRR).
using TRowValue = std::variant<bool, int32_t, double, std::string, TFontSpec>;

// One value a row shows and edits. `index` is the row's Index when the row is indexed.
struct TRowAccess {
  std::function<TRowValue(const TMXElement& e, int index)> Get;
  std::function<void(TMXElement& e, const TRowValue& v, int index)> Set;
};

struct TListingRow {
  TRowKind Kind = TRowKind::Linie;
  std::string Caption;   // translated; the main caption
  std::string Caption2;  // "zeigen", "X =", "Breite" ...
  std::string Caption3;  // "Y =", "Höhe" ...
  int Height = 0;        // descriptions: their height in pixels
  bool Indexed = false;
  int Index = 0;
  // Kind-dependent: [0] the main value; [1] the check box of a "zeigen" row or the second
  // number of a pair.
  std::vector<TRowAccess> Values;
};

struct TListingSpec {
  std::vector<TListingRow> Rows;
};

// Adds rows with typed accessors over class T (a TMXElement descendant).
template <class T>
class TListingBuilder {
 public:
  explicit TListingBuilder(TListingSpec& spec) : m_spec(spec) {}

  TListingRow& Row(TRowKind kind, std::string caption = {}, std::string caption2 = {},
                   std::string caption3 = {}) {
    TListingRow r;
    r.Kind = kind;
    r.Caption = std::move(caption);
    r.Caption2 = std::move(caption2);
    r.Caption3 = std::move(caption3);
    m_spec.Rows.push_back(std::move(r));
    return m_spec.Rows.back();
  }
  TListingRow& Line() { return Row(TRowKind::Linie); }
  TListingRow& Description(int height, std::string text) {
    TListingRow& r = Row(TRowKind::Beschreibung, std::move(text));
    r.Height = height;
    return r;
  }

  // get(const T&) -> V, set(T&, V)
  template <class V, class G, class S>
  static TRowAccess Access(G get, S set) {
    TRowAccess a;
    a.Get = [get](const TMXElement& e, int) -> TRowValue {
      return TRowValue(static_cast<V>(std::invoke(get, static_cast<const T&>(e))));
    };
    a.Set = [set](TMXElement& e, const TRowValue& v, int) {
      if (const V* p = std::get_if<V>(&v)) std::invoke(set, static_cast<T&>(e), *p);
    };
    return a;
  }

 private:
  TListingSpec& m_spec;
};

// The translation of a page or menu text (German source text).
std::string TrText(const char* german);

// Accessors of the rows every instrument page shares.
namespace mxrows {
TRowAccess Disabled();
TRowAccess Denom();
TRowAccess Source();
TRowAccess PosX();
TRowAccess PosY();
TRowAccess SizeW();
TRowAccess SizeH();
TRowAccess BckGndColor();
TRowAccess FrameColor();
TRowAccess FrameWidth();
TRowAccess ShowAnim();  // TMXAnimElement pages only
}  // namespace mxrows
