#pragma once

#include "uAccessorCall.h"
#include "uFontDesc.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Whatever a property page reads and writes: an instrument or a sheet background.
class TListingTarget {
 public:
  virtual ~TListingTarget() = default;
};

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

// Colours travel as int32_t in the file's form ($00BBGGRR); item indices as int32_t; the value
// table's columns as vectors.
using TRowValue = std::variant<bool, int32_t, double, std::string, TFontDesc, std::vector<double>>;

// One value a row shows and edits. `index` is the editor's selected index: the Index of the
// last indexed row the user worked in (rows of a sub-page read their parent row's index).
struct TRowAccess {
  std::function<TRowValue(const TListingTarget& e, int index)> Get;
  std::function<void(TListingTarget& e, const TRowValue& v, int index)> Set;
};

struct TListingDesc;

// A property's two page accessors when it is a pair ("x=.. y=.." in the file).
struct TRowPair {
  TRowAccess X;
  TRowAccess Y;
};

struct TListingRow {
  TRowKind Kind = TRowKind::Linie;
  std::string Caption;   // translated; the main caption
  std::string Caption2;  // "zeigen", "X =", "Breite" ...
  std::string Caption3;  // "Y =", "Höhe" ...
  int Height = 0;        // descriptions: their height in pixels
  bool Indexed = false;
  int Index = 0;
  // Kind-dependent: [0] the main value; [1] the check box of a "zeigen" row, the second
  // number of a pair or the colour of an input-with-colour row; a value table has [0] its
  // title, [1] the X and [2] the Y values.
  std::vector<TRowAccess> Values;
  std::vector<std::string> Items;     // a drop-down list's entries
  std::shared_ptr<TListingDesc> Sub;  // the page an arrow row opens
  // Which of the row's edit fields are enabled, bit 0 the first; empty: all of them.
  std::function<int(const TListingTarget& e, int index)> Enabled;
  // Whether the row is shown for this target; empty: always. Hidden rows take no room.
  std::function<bool(const TListingTarget& e)> Visible;
  // The shown page is read again after this row's setter ran (the value changes others).
  bool RefreshPage = false;
};

// A page, or a sub-page when it hangs under an arrow row of another page.
struct TListingDesc {
  std::vector<TListingRow> Rows;
};

// A page value over class T's getter and setter, in either form of uAccessorCall.h; a value
// of another kind than V is not set.
template <class T, class V, class G, class S>
TRowAccess RowAccess(G get, S set) {
  TRowAccess a;
  a.Get = [get](const TListingTarget& e, int i) -> TRowValue {
    return TRowValue(CallGetter<V>(get, static_cast<const T&>(e), i));
  };
  a.Set = [set](TListingTarget& e, const TRowValue& v, int i) {
    if (const V* p = std::get_if<V>(&v)) CallSetter<V>(set, static_cast<T&>(e), *p, i);
  };
  return a;
}

// How positions are captioned: "X =", "Y =" on most pages, "x =", "y =" on the charts'.
enum class TXYCaptions { Upper, Lower };

// Adds a page's rows in page order: a class page (through TMXDescriber), a sub-page, the
// sheet background's page. Without a page (the file pass of a class description) the rows
// go nowhere. Captions come translated.
class TDescriber {
 public:
  explicit TDescriber(TListingDesc* page) : m_page(page) {}

  bool PagePass() const { return m_page != nullptr; }

  TListingRow& Row(TRowKind kind, const QString& caption = {}, std::vector<TRowAccess> values = {},
                   const QString& caption2 = {}, const QString& caption3 = {});
  TListingRow& Line();
  TListingRow& Description(int height, const QString& text);
  // Rows n = First..Last of one indexed value, each with Index n.
  struct TIndexedRows {
    int First = 0;
    int Last = 0;
    std::function<QString(int n)> Caption{};
    std::vector<TRowAccess> Values{};
    std::shared_ptr<TListingDesc> Sub{};                          // the page every row opens
    std::function<bool(const TListingTarget& e, int n)> Shown{};  // empty: always
    std::function<bool(int n)> RefreshPage{};                     // empty: never
  };
  void IndexedRows(TRowKind kind, const TIndexedRows& rows);
  // "Position" (X, Y) and "Abmaße" (width, height); returns the "Abmaße" row.
  TListingRow& BoundsRows(const TRowPair& position, const TRowPair& size,
                          TXYCaptions xy = TXYCaptions::Upper);
  // "Hintergrundfarbe", "Rahmenfarbe", "Rahmenbreite".
  void FrameRows(const TRowAccess& back, const TRowAccess& frame, const TRowAccess& width);

 private:
  TListingDesc* m_page;
  TListingRow m_scratch;
};

// Installed by the property editor: re-reads the shown page and re-stacks its rows when
// `target` is the one it shows (null: whatever it shows). Instruments that change their own
// values outside the editor call RefreshShownListing. Main thread only.
std::function<void(const TListingTarget* target)>& ListingRefreshHook();
void RefreshShownListing(const TListingTarget* target = nullptr);
