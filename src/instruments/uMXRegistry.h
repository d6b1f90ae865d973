#pragma once

#include <string>
#include <string_view>
#include <vector>

class TFLSet;
class TMXElement;
struct TListingDesc;

// An instrument class's catalogue row: what it is called, where the edit page offers it, how
// it comes into being, and its property page and project-file section once built. Each class
// states its row in its own unit (see uMXClass.h); the build lists the units.
struct TMXClassInfo {
  std::string_view ClassName;
  std::string_view PageTitle;   // German source text; translated where shown
  std::string_view Marker;      // project-file section marker, case-sensitive
  std::string_view MenuButton;  // German source text: one of the buttons of MXMenus
  std::string_view MenuItem;    // name of the menu entry
  std::string_view MenuCaption;
  int Order = 0;                         // place in the catalogue: the order of pages and sections
  int MenuPos = 0;                       // place within its menu
  TMXElement* (*CreateNew)() = nullptr;  // a new instance on CurrSheet
  void (*BuildClassListing)() = nullptr;
  void (*BuildFileSet)() = nullptr;
  TListingDesc* Listing = nullptr;  // the class's page once built
  TFLSet* FileSet = nullptr;        // its section once built
};

// Every registered class in catalogue order. The first call registers them all.
const std::vector<const TMXClassInfo*>& MXClasses();
// Registration (from MX_CLASS_UNIT): keeps the row and returns the kept one.
TMXClassInfo& AddMXClass(const TMXClassInfo& info);

// A menu button of the edit page and its entries in menu order. A button whose classes are
// not built yet has no entries.
struct TMXMenu {
  std::string_view Button;
  std::string_view Popup;
  std::vector<const TMXClassInfo*> Entries;
};
const std::vector<TMXMenu>& MXMenus();

// What is wrong with a catalogue, naming the class: a menu button that is none of `menus`
// (the class would never be offered), or an Order another class has (pages and sections
// would come in an arbitrary order). Empty when it is sound. The registry checks itself with
// this when it is built and stops the program on an error: a class row is a programming error,
// not a user's.
std::string MXCatalogueError(const std::vector<const TMXClassInfo*>& classes,
                             const std::vector<TMXMenu>& menus);

// The class whose marker is exactly `marker`, or null.
const TMXClassInfo* FindMXClass(std::string_view marker);
// Catalogue order: every class's page (again, after a language switch), and every class's
// section (once).
void BuildAllListings();
void BuildAllFileSets();
