#include "uMXRegistry.h"

#include <algorithm>
#include <deque>

#include "uInternalError.h"

// The registration function of every class unit the build lists.
#define MX_CLASS(unit) void RegisterMXClass_##unit();
#include "uMXClassList.inc"
#undef MX_CLASS

namespace {

// Rows owns the data; Ordered and the menu entries only point into it. A deque keeps the addresses
// of its elements when it grows at the end, which a vector would not.
struct TCatalogue {
  std::deque<TMXClassInfo> Rows;  // stable addresses
  std::vector<const TMXClassInfo*> Ordered;
  std::vector<TMXMenu> Menus;
};

// Never destroyed: the class pages and sections it points to live until the process ends, and
// must stay reachable after static destruction (the leak checker runs then).
TCatalogue& catalogue() {
  static TCatalogue* c = new TCatalogue;
  return *c;
}

void build() {
  TCatalogue& c = catalogue();
#define MX_CLASS(unit) RegisterMXClass_##unit();
#include "uMXClassList.inc"
#undef MX_CLASS
  for (const TMXClassInfo& row : c.Rows) c.Ordered.push_back(&row);
  std::sort(c.Ordered.begin(), c.Ordered.end(),
            [](const TMXClassInfo* a, const TMXClassInfo* b) { return a->Order < b->Order; });
  // The edit page's menu buttons, always all of them, in ribbon order.
  c.Menus = {
      {"Analog/Digital", "Popup_AnalogDigital", {}},
      {"Diagramme", "Popup_Diagramme", {}},
      {"Textinstrumente", "Popup_Textinstrum", {}},
      {"Schaltinstrumente", "Popup_Schaltinstrum", {}},
      {"Optisch/Akustisch", "Popup_Optische", {}},
      {"Erweiterte Instr.", "Popup_Erweitert", {}},
      {"Bitmap-Instr.", "Popup_BmpInstr", {}},
  };
  for (TMXMenu& m : c.Menus) {
    for (const TMXClassInfo* info : c.Ordered)
      if (info->MenuButton == m.Button) m.Entries.push_back(info);
    std::stable_sort(
        m.Entries.begin(), m.Entries.end(),
        [](const TMXClassInfo* a, const TMXClassInfo* b) { return a->MenuPos < b->MenuPos; });
  }
  // Recovery: the catalogue as it stands; a class without its button is only missing from
  // the menus, two of one Order keep the order they were listed in.
  if (const std::string error = MXCatalogueError(c.Ordered, c.Menus); !error.empty())
    TELORIN_INTERNAL_ERROR("Instrument catalogue: " + error, (void)0);
}

TCatalogue& built() {
  // The static's initialiser runs build() exactly once. Registration has to go through catalogue()
  // instead, since calling built() from inside build() would re-enter this initialisation.
  static const bool once = (build(), true);
  (void)once;
  return catalogue();
}

}  // namespace

TMXClassInfo& AddMXClass(const TMXClassInfo& info) {
  catalogue().Rows.push_back(info);
  return catalogue().Rows.back();
}

// Stops at the first error. With Orders 4, 5 and 4 the message names the first class and gives the
// third as the other holder of 4.
std::string MXCatalogueError(const std::vector<const TMXClassInfo*>& classes,
                             const std::vector<TMXMenu>& menus) {
  for (const TMXClassInfo* c : classes) {
    const bool offered = std::any_of(menus.begin(), menus.end(),
                                     [c](const TMXMenu& m) { return m.Button == c->MenuButton; });
    if (!offered)
      return std::string(c->ClassName) + ": no menu button \"" + std::string(c->MenuButton) + "\"";
    for (const TMXClassInfo* other : classes)
      if (other != c && other->Order == c->Order)
        return std::string(c->ClassName) + ": Order " + std::to_string(c->Order) +
               " is also that of " + std::string(other->ClassName);
  }
  return {};
}

const std::vector<const TMXClassInfo*>& MXClasses() {
  return built().Ordered;
}

const std::vector<TMXMenu>& MXMenus() {
  return built().Menus;
}

const TMXClassInfo* FindMXClass(std::string_view marker) {
  for (const TMXClassInfo* c : MXClasses())
    if (c->Marker == marker) return c;
  return nullptr;
}

void BuildAllListings() {
  for (const TMXClassInfo* c : MXClasses()) c->BuildClassListing();
}

void BuildAllFileSets() {
  for (const TMXClassInfo* c : MXClasses()) c->BuildFileSet();
}
