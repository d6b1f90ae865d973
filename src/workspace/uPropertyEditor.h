#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

#include "uListingDesc.h"
#include "uPropertyRows.h"

class QScrollArea;
class TFramePanel;
class TMXElement;
class TRibbonButton;

// The property editor: the settings panel of edit mode. Every class's page (a TListingDesc)
// becomes one stack of row widgets inside the main window's PanelProperties; the page then
// serves every element of that class, its rows reading and writing through the accessors
// of whatever target is shown.
//
// The rows themselves are uPropertyRows; the editor installs what they ask of it (RowHost).
// Main thread only: builds, refreshes, edits, navigation and the accessor calls.
// Values are applied when an edit is done (Enter, focus leaving the field, CommitListing,
// HideListing), never per keystroke, and only to the target that is shown.

class TEESubListing;

class TPropertyEditor {};

// One page. The rows and the Area are widgets owned by PanelProperties.
class TEEListing : public TPropertyEditor {
 public:
  std::vector<TEEEintrag*> Entries;  // creation order; update mode walks it in this order
  QPointer<QScrollArea> Area;
  std::vector<TEESubListing*> SubListings;  // every sub-page whose root this page is

  TEEListing();
  virtual ~TEEListing() = default;
  TEEListing(const TEEListing&) = delete;
  TEEListing& operator=(const TEEListing&) = delete;

  QWidget* Content() const;  // the widget inside Area the rows lie on

 protected:
  explicit TEEListing(bool subPage);
};

// A page opened by an arrow row; "Zurück" returns to ParentListing.
class TEESubListing : public TEEListing {
 public:
  TEEListing* RootListing;
  TEEListing* ParentListing;
  int OpenedIndex = 0;  // the selected index its arrow row set when it was opened

  TEESubListing(TEEListing* root, TEEListing* parent);
  void Show();
};

// Resets the editor; the pages of an earlier panel are forgotten. `fitPanelHeight` re-fits
// the panel below the ribbon after it moved; empty: it keeps its top and reaches the bottom
// of its parent.
void EEInit(QWidget* panelProperties, std::function<void()> fitPanelHeight = {});
// Creates the page for `desc` on the first call, re-captions it on later calls (bindings and
// values stay). A rebuild must add the same row kinds in the same order; otherwise it is an
// internal error (logged), and the page keeps the rows it had.
TEEListing* BuildListing(const TListingDesc& desc);
// Runs every page builder (the instrument classes' and the sheet background's), then creates
// or re-captions the editor pages of the background and of every instrument class, and
// re-captions "Zurück". At start-up and after a language switch. Without `pages`, only the
// builders run; each page is then made when it is first shown.
void BuildAllPages(bool pages = true);
TEEListing* FindListing(const TListingDesc* desc);

// Shows the page of `desc` for `target`; `bounds` is the target's place in the window
// (empty for a sheet background), which decides the panel's side.
void ShowListing(const TListingDesc* desc, TListingTarget* target, QRect bounds);
void ShowElementListing(TMXElement* e);
// Applies a field still being edited, then hides the panel.
void HideListing();
// Applies a field still being edited; the page stays. Harmless when nothing is pending.
void CommitListing();
// Reads the shown page (and an open sub-page) again and re-stacks it.
void RefreshListing();
void ArrangeListing(TEEListing* page);
void ArrangeListing();
// Closes the open sub-page ("Zurück").
void Back();
void TranslateBackButton();

// Null when nothing is shown or the shown element is gone.
TListingTarget* CurrentListingTarget();
TEEListing* CurrentListing();
TEESubListing* CurrentSubListing();
int SelectedIndex();
TFramePanel* BackFrame();
TRibbonButton* BackButton();
