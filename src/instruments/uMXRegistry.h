#pragma once

#include <array>
#include <string_view>
#include <vector>

class TMXElement;
struct TListingSpec;

// The fixed, ordered table of the 23 instrument classes: how each comes into being (its
// creator), how it is described (its property page and its project-file section) and where
// the edit page's menus offer it. A class whose unit does not exist yet has no functions;
// its row is kept so the order, markers and menus stay in one place.
struct TMXClassInfo {
  std::string_view ClassName;
  std::string_view PageTitle;   // German source text; translated where shown
  std::string_view Marker;      // project-file section marker, case-sensitive
  std::string_view MenuButton;  // German source text
  std::string_view MenuItem;    // name of the menu entry
  std::string_view MenuCaption;
  TMXElement* (*CreateNew)() = nullptr;  // a new instance on CurrSheet
  void (*BuildClassListing)() = nullptr;
  const TListingSpec* (*GetListing)() = nullptr;  // the class's page once it is built
  void (*BuildFileSet)() = nullptr;
};

constexpr int MXClassCount = 23;
const std::array<TMXClassInfo, MXClassCount>& MXClasses();

// A menu button of the edit page and its entries in order (indices into MXClasses).
struct TMXMenu {
  std::string_view Button;
  std::string_view Popup;
  std::vector<int> Entries;
};
const std::vector<TMXMenu>& MXMenus();

// The class whose marker is exactly `marker`, or null.
const TMXClassInfo* FindMXClass(std::string_view marker);
// Registry order: every class's page, and every class's section (once).
void BuildAllListings();
void BuildAllFileSets();
