#include "uMXRegistry.h"

#include "uMXNumericDisp.h"
#include "uMXRemoteLabel.h"

namespace {

template <class C>
TMXClassInfo withClass(TMXClassInfo info) {
  info.CreateNew = &C::CreateNew;
  info.BuildClassListing = &C::BuildClassListing;
  info.GetListing = [] { return static_cast<const TListingSpec*>(C::Listing); };
  info.BuildFileSet = &C::BuildFileSet;
  return info;
}

}  // namespace

const std::array<TMXClassInfo, MXClassCount>& MXClasses() {
  static const std::array<TMXClassInfo, MXClassCount> classes = {{
      {"TMXAnalogDisp", "Analoganzeige/-schieber", "MXANALOGDISP", "Analog/Digital",
       "MenuItem_MXAnalog", "Analoganzeige/-schieber"},
      withClass<TMXNumericDisp>({"TMXNumericDisp", "Numerische Digitalanzeige", "MXNUMERICDISP",
                                 "Analog/Digital", "MenuItem_MXNumeric", "Numerische Anzeige"}),
      {"TMXTimeChart", "Zeitdiagramm", "MXTIMECHART", "Diagramme", "MenuItem_MXTimeChart",
       "Zeitdiagramm"},
      {"TMXXYChart", "XY-Diagramm", "MXXYCHART", "Diagramme", "MenuItem_MXXYChart", "XY-Diagramm"},
      withClass<TMXRemoteLabel>({"TMXRemoteLabel", "Fernanzeige", "MXREMOTELABEL",
                                 "Textinstrumente", "MenuItem_MXRemoteLabel", "Fernanzeige"}),
      {"TMXStringSend", "Zeichenausgabe", "MXSTRINGSEND", "Textinstrumente",
       "MenuItem_MXStringSend", "Zeichenausgabe"},
      {"TMXButton", "Taster", "MXBUTTON", "Schaltinstrumente", "MenuItem_MXButton", "Taster"},
      {"TMXled", "LED-Anzeige", "MXLED", "Optisch/Akustisch", "MenuItem_MXLED", "LED-Anzeige"},
      {"TMXBlinkLED", "Blink-LED", "MXBLINKLED", "Optisch/Akustisch", "MenuItem_MXBlinkLED",
       "Blink-LED"},
      {"TMXFileRec", "Dateirekorder", "MXFILEREC", "Erweiterte Instr.", "MenuItem_MXFileRec",
       "Dateirekorder"},
      {"TMXPicture", "Bildanzeige", "MXPICTURE", "Optisch/Akustisch", "MenuItem_MXPicture",
       "Bildanzeige"},
      {"TMXSwitch", "Schalterleiste", "MXSWITCH", "Schaltinstrumente", "MenuItem_MXSwitch",
       "Schaltleiste"},
      {"TMXInOut", "Eingabe/Ausgabe", "MXINOUT", "Erweiterte Instr.", "MenuItem_MXInOut",
       "E/A-Kanal"},
      {"TMXBargraph", "Balkenanzeige", "MXBarGraph", "Analog/Digital", "MenuItem_MXBarGraph",
       "Balkenanzeige"},
      {"TMXNumericOut", "Numerische Ausgabe", "MXNUMERICOUT", "Analog/Digital",
       "MenuItem_MXNumericOut", "Numerische Ausgabe"},
      {"TMXClock", "Getaktete Ausgabe", "MXCLOCK", "Erweiterte Instr.", "MenuItem_MXClock",
       "Getaktete Ausgabe"},
      {"TMXBeep", "Signalton", "MXBEEP", "Optisch/Akustisch", "MenuItem_MXBeep", "Tongeber"},
      {"TMXMultiLED", "LED-Leiste", "MXMultiLED", "Optisch/Akustisch", "MenuItem_MXMultiLED",
       "LED-Leiste"},
      {"TMXLUT", "Lookup-Tabelle", "MXLUT", "Erweiterte Instr.", "MenuItem_MXLUT",
       "Lookup-Tabelle"},
      {"TMXBmpButton", "Bitmap-Taster", "MXBMPBUTTON", "Bitmap-Instr.", "MenuItem_MXBmpButton",
       "Taster"},
      {"TMXBmpSwitch", "Bitmap-Schalter", "MXBmpSwitch", "Bitmap-Instr.", "MenuItem_MXBmpSwitch",
       "Schalter"},
      {"TMXBmpSlider", "Bitmap-Schieberegler", "MXBmpSlider", "Bitmap-Instr.",
       "MenuItem_MXBmpSlider", "Schieberegler"},
      {"TMXTrayIcon", "Taskleistensymbol", "MXTrayIcon", "Erweiterte Instr.",
       "MenuItem_MXTRAYICON", "Taskleistensymbol"},
  }};
  return classes;
}

const std::vector<TMXMenu>& MXMenus() {
  // Entry indices into MXClasses, in menu order.
  static const std::vector<TMXMenu> menus = {
      {"Analog/Digital", "Popup_AnalogDigital", {1, 14, 0, 13}},
      {"Diagramme", "Popup_Diagramme", {2, 3}},
      {"Textinstrumente", "Popup_Textinstrum", {4, 5}},
      {"Schaltinstrumente", "Popup_Schaltinstrum", {6, 11}},
      {"Optisch/Akustisch", "Popup_Optische", {7, 8, 17, 10, 16}},
      {"Erweiterte Instr.", "Popup_Erweitert", {12, 9, 15, 18, 22}},
      {"Bitmap-Instr.", "Popup_BmpInstr", {19, 20, 21}},
  };
  return menus;
}

const TMXClassInfo* FindMXClass(std::string_view marker) {
  for (const TMXClassInfo& c : MXClasses())
    if (c.Marker == marker) return &c;
  return nullptr;
}

void BuildAllListings() {
  for (const TMXClassInfo& c : MXClasses())
    if (c.BuildClassListing) c.BuildClassListing();
}

void BuildAllFileSets() {
  for (const TMXClassInfo& c : MXClasses())
    if (c.BuildFileSet) c.BuildFileSet();
}
