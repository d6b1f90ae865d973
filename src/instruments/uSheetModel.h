#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uListingDesc.h"

class TMXElement;
class TSheet;

// The sheets of a project as data: their order, the visible one, each sheet's instruments
// and its background settings. The sheet and tab widgets of the workspace sit on top of this
// through TSheetHooks; without them a sheet is a plain hidden widget (tests, tools).
//
// Main thread only.

// Background of one sheet: colours and an optional picture scaled by one of four rules.
class TSheetBckgnd : public TListingTarget {
  Q_DECLARE_TR_FUNCTIONS(TSheetBckgnd)

 public:
  enum TPicMode { pmStretch = 0, pmFixWidth = 1, pmFixHeight = 2, pmOrig = 3 };

  QImage Picture;    // the loaded picture file; null when none
  QImage PicBitmap;  // the picture at its effective size
  TSheet* Sheet;
  int PicWidth = 0, PicHeight = 0;  // effective size
  int32_t BckColor = 0x00E9DCD1;    // run mode
  int32_t EditColor = 0x00D2EAEC;   // edit mode
  std::string PicFile;
  int FixWidth = 0, FixHeight = 0;  // wanted size; the primary screen's by default
  int PicMode = pmFixWidth;

  explicit TSheetBckgnd(TSheet* sheet);

  // Setters of the sheet section and the background page.
  void SetPicFile(const std::string& name);
  void SetPicMode(int mode);
  void SetFixWidth(int w);   // above 9000 is ignored
  void SetFixHeight(int h);  // above 9000 is ignored
  void SetBckColor(int32_t c);
  void SetEditColor(int32_t c);

  // Loads PicFile; a file that cannot be loaded leaves no picture.
  void LoadPicture();
  // Recomputes the effective size and PicBitmap; only with a picture.
  void ResizePicture();
  // Back to the defaults; the picture is dropped.
  void ResetBckgnd();

  // The size row of the background page: the effective size where the mode fixes it,
  // the wanted size otherwise; which of its two fields can be edited (bit 0 width).
  int ShownWidth() const;
  int ShownHeight() const;
  int SizeFieldsEnabled() const;

  // The background page, shared by every sheet; rebuilt in place after a language switch.
  static TListingDesc* Listing;
  static void BuildClassListing();

 private:
  void changed();
};

// One sheet.
class TSheet {
 public:
  std::vector<TMXElement*> ElementList;  // back to front; the order they are saved in
  TSheetBckgnd Bckgnd;
  std::string Name;  // the caption of the sheet's tab

  TSheet();
  ~TSheet();  // destroys its instruments; leaves SheetList
  TSheet(const TSheet&) = delete;
  TSheet& operator=(const TSheet&) = delete;

  // The widget the instruments lie on (their parent).
  QWidget* Surface() const { return m_surface; }
  int Index() const;  // position in SheetList, or -1

 private:
  QPointer<QWidget> m_surface;
};

// What the workspace adds to the model. Every slot may stay empty.
struct TSheetHooks {
  // The widget that hosts a new sheet's instruments; null: a plain hidden widget.
  std::function<QWidget*(TSheet&)> MakeSurface;
  std::function<void(TSheet&)> SheetAdded;      // a tab for it
  std::function<void(TSheet&)> SheetRemoved;    // before it is destroyed
  std::function<void(TSheet&)> Repaint;         // background settings changed
  std::function<void(TSheet&)> NameChanged;     // its tab caption
  std::function<void()> CurrentChanged;         // CurrSheet is another sheet
  std::function<void()> RefreshBackgroundPage;  // the background page shows new values
  std::function<void(int32_t)> SetTabColor;     // the current sheet's edit colour
  std::function<QSize()> ScreenSize;            // default wanted picture size
};
TSheetHooks& SheetHooks();

class TFLSet;
// A sheet described once: its section's keys (MXSHEET) and, for the background, the rows of
// its page, each property stated once. Runs with the section (the rows go nowhere) or with the
// page (no entries). Main thread.
void DescribeSheet(TFLSet* section, TListingDesc* page);

// The name a new sheet gets, "Blatt" + " " + n, in the language in force; the sheet and its
// tab take it from here.
QString SheetCaption(int n);

extern std::vector<TSheet*> SheetList;  // all sheets in tab order
extern TSheet* CurrSheet;               // the visible sheet; instruments are created on it
// Set by a new project: the first sheet section of a file fills the existing first sheet.
extern bool FirstSheetPending;

// At start-up: the first sheet, current, with first-sheet-pending set.
TSheet* CreateFirstSheet();
// A new sheet after the last; it does not become current.
TSheet* NewSheet();
// Makes SheetList[index] current; out of range is ignored.
void SelectSheet(int index);
// Destroys a sheet and its instruments; the only sheet is kept.
void SheetDelete(int index);
void SheetMove(int a, int b);
// Destroys a sheet's instruments from last to first; attached ones go with their host.
void ClearElements(TSheet& sheet);
int SheetIndexOf(const TMXElement* element);
// For the project loader, once per saved sheet: the pending first sheet, then new ones.
TSheet* NextLoadSheet();
// A new project's sheets: one empty sheet "Blatt 1" with default background, pending.
void ResetSheets();
// Number of instruments on all sheets, attached ones included.
int InstrumentCount();
// The instruments the user placed: without the parts that instruments hold inside them.
int UserInstrumentCount();
