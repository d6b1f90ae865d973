#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uListingDesc.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QTableWidget;
class TFramePanel;
class TMXElement;
class TRibbonButton;

// The property editor: the settings panel of edit mode. Every class's page (a TListingDesc)
// becomes one stack of row widgets inside the main window's PanelProperties; the page then
// serves every element of that class, its rows reading and writing through the accessors
// of whatever target is shown.
//
// Main thread only: builds, refreshes, edits, navigation and the accessor calls.
// Values are applied when an edit is done (Enter, focus leaving the field, CommitListing,
// HideListing), never per keystroke, and only to the target that is shown.

class TEEEintrag;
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

// One row: a 380 x 40 panel at the next free place of the page being built.
class TEEEintrag : public QWidget {
 public:
  TEEListing* Listing = nullptr;
  bool Indexed = false;
  int Index = 0;

  TEEEintrag();
  // Loads the row's controls from `element` through its getters.
  virtual void Refresh(TListingTarget* element);

  // Bindings taken from the page description: at creation, and for the kinds that say so
  // again on every rebuild.
  std::vector<TRowAccess> Values;
  std::function<int(const TListingTarget&, int)> Enabled;
  std::function<bool(const TListingTarget&)> VisibleIf;
  bool RefreshPage = false;
  TEESubListing* Sub = nullptr;  // the page an arrow row opens

  virtual void Bind(const TListingRow& r);
  virtual bool RebindOnUpdate() const { return false; }
  virtual void SetCaptions(const TListingRow& r) { (void)r; }

 protected:
  // SelectedIndex := Index when the row is indexed.
  void Activate();
  // Accessor calls on the shown target, with the selected index; a setter only while the
  // row's page is the one shown. After a setter the page is read again when asked for.
  TRowValue GetValue(const TListingTarget* element, size_t i) const;
  bool SetValue(size_t i, const TRowValue& v);
  // Enables the row's fields by its Enabled mask (bit 0 the first).
  void EnableFields(const std::vector<QWidget*>& fields, TListingTarget* element);
  QLabel* NewLabel(const QString& text, int x, int y, int w, int h = 20);
  QLineEdit* NewEdit(int x, int y, int w, std::function<void()> done);
  TRibbonButton* NewArrow(std::function<void()> click);
  void SetRowColour(const QColor& c);
};

// A clickable colour rectangle.
class TEESwatch : public QWidget {
 public:
  explicit TEESwatch(QWidget* parent);
  QColor Fill = QColor(255, 128, 64);
  std::function<void()> OnClick;
  void SetFill(const QColor& c);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
};

class TEEETitel : public TEEEintrag {
 public:
  TEEETitel();
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
};
class TEEEIndexTitel : public TEEETitel {
 public:
  void SetCaptions(const TListingRow& r) override;
  void Refresh(TListingTarget* element) override;
  QString Caption;
};
class TEEESubTitel : public TEEETitel {
 public:
  TEEESubTitel();
};

class TEEETitelActive : public TEEEintrag {
 public:
  TEEETitelActive();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  bool RebindOnUpdate() const override { return true; }
  QLabel* Label;
  QCheckBox* Check;

 private:
  void ShowActive(bool active);
};

class TEEELinie : public TEEEintrag {
 public:
  TEEELinie();
};

class TEEEZeichenfeld : public TEEEintrag {
 public:
  TEEEZeichenfeld();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QLineEdit* Edit;
};

class TEEEZeichenUAuswahl : public TEEEintrag {
 public:
  TEEEZeichenUAuswahl();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QLineEdit* Edit;
  QCheckBox* Check;
};
class TEEEEingangUAuswahl : public TEEEZeichenUAuswahl {
 public:
  TEEEEingangUAuswahl();
  void SetCaptions(const TListingRow& r) override;
};
class TEEEAusgangUAuswahl : public TEEEZeichenUAuswahl {
 public:
  TEEEAusgangUAuswahl();
  void SetCaptions(const TListingRow& r) override;
};

class TEEEEingang : public TEEEintrag {
 public:
  TEEEEingang();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QLabel* Sign;
  QLineEdit* Edit;
};
class TEEEAusgang : public TEEEEingang {
 public:
  TEEEAusgang();
  void SetCaptions(const TListingRow& r) override;
};

// Two numbers side by side, each applied on its own.
class TEEEPaarFeld : public TEEEintrag {
 public:
  TEEEPaarFeld();
  void SetCaptions(const TListingRow& r) override;
  virtual void OnEditDone(int field) = 0;
  QLabel* Label;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
};
class TEEEIntPaar : public TEEEPaarFeld {
 public:
  void Refresh(TListingTarget* element) override;
  void OnEditDone(int field) override;
};
class TEEERealPaar : public TEEEPaarFeld {
 public:
  void Refresh(TListingTarget* element) override;
  void OnEditDone(int field) override;
};

class TEEEEinfachFeld : public TEEEintrag {
 public:
  TEEEEinfachFeld();
  void SetCaptions(const TListingRow& r) override;
  virtual void OnEditDone() = 0;
  QLabel* Label;
  QLineEdit* Edit;
};
class TEEEIntFeld : public TEEEEinfachFeld {
 public:
  void Refresh(TListingTarget* element) override;
  void OnEditDone() override;
};
class TEEERealFeld : public TEEEEinfachFeld {
 public:
  void Refresh(TListingTarget* element) override;
  void OnEditDone() override;
};

// Two numbers with two captions, both applied together.
class TEEEDoppelFeld : public TEEEintrag {
 public:
  TEEEDoppelFeld();
  void SetCaptions(const TListingRow& r) override;
  virtual void OnEditDone() = 0;
  QLabel* Label;
  QLabel* Label2;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
};
class TEEEIntDoppel : public TEEEDoppelFeld {
 public:
  void Refresh(TListingTarget* element) override;
  void OnEditDone() override;
};
class TEEERealDoppel : public TEEEDoppelFeld {
 public:
  void Refresh(TListingTarget* element) override;
  void OnEditDone() override;
};

class TEEEFarbe : public TEEEintrag {
 public:
  TEEEFarbe();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QLineEdit* Edit;
  TEESwatch* Swatch;
  TRibbonButton* Arrow;
  int32_t DialogColor = 0;

 private:
  void OnEditDone();
  void PickColour();
};

class TEEEFont : public TEEEintrag {
 public:
  TEEEFont();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QLineEdit* NameEdit;
  QLineEdit* SizeEdit;
  TEESwatch* Swatch;
  TRibbonButton* Arrow;
  TFontDesc Font;
  int32_t LastDialogColor = 0;

 private:
  void OnEditDone();
  void PickFont();
  void PickColour();
  void ShowFont();
};

class TEEEAuswahlFeld : public TEEEintrag {
 public:
  TEEEAuswahlFeld();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  bool RebindOnUpdate() const override { return true; }
  virtual void OnEditDone();
  QLabel* Label;
  QCheckBox* Check;
};

class TEEEBeschreibung : public TEEEintrag {
 public:
  TEEEBeschreibung();
  void SetCaptions(const TListingRow& r) override;
  QPlainTextEdit* Text;
};

// The three file-name rows; the dialog kind tells them apart.
class TEEEDateiauswahl : public TEEEintrag {
 public:
  enum TDialogKind { dkSave, dkOpen, dkImage };

  TEEEDateiauswahl();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QLineEdit* Edit;
  TRibbonButton* Arrow;
  TDialogKind DialogKind = dkSave;
  QString DialogTitle;
  QString DialogFilter;
  QString StartDir;  // the working folder when the row was made

 private:
  void OnEditDone();
  void Choose();
};
class TEEEDateiOeffnen : public TEEEDateiauswahl {
 public:
  TEEEDateiOeffnen();
  void SetCaptions(const TListingRow& r) override;
};
class TEEEBildDatei : public TEEEDateiauswahl {
 public:
  TEEEBildDatei();
  void SetCaptions(const TListingRow& r) override;
};

class TEEEAuswahlbox : public TEEEintrag {
 public:
  TEEEAuswahlbox();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QComboBox* Box;
};

class TEEESubLister : public TEEEintrag {
 public:
  TEEESubLister();
  void SetCaptions(const TListingRow& r) override;
  void Open();  // activate, then show the bound sub-page
  QLabel* Label;
  TRibbonButton* Arrow;
};

class TEEEEingColSub : public TEEEintrag {
 public:
  TEEEEingColSub();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  void Open();
  QLabel* Label;
  QLabel* Sign;
  QLineEdit* Edit;
  TEESwatch* Swatch;
  TRibbonButton* Arrow;
  int32_t DialogColor = 0;
};

class TEEEArrayViewer : public TEEEintrag {
 public:
  TEEEArrayViewer();
  void Refresh(TListingTarget* element) override;
  void SetCaptions(const TListingRow& r) override;
  QLabel* Label;
  QTableWidget* Grid;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;
};

// Resets the editor; the pages of an earlier panel are forgotten. `fitPanelHeight` re-fits
// the panel below the ribbon after it moved; empty: it keeps its top and reaches the bottom
// of its parent.
void EEInit(QWidget* panelProperties, std::function<void()> fitPanelHeight = {});
// Creates the page for `desc` on the first call, re-captions it on later calls (bindings and
// values stay). A rebuild must add the same row kinds in the same order: std::bad_cast
// otherwise.
TEEListing* BuildListing(const TListingDesc& desc);
// Runs every page builder (the instrument classes' and the sheet background's), then creates
// or re-captions the editor pages of the background and of every instrument class, and
// re-captions "Zurück". At start-up and after a language switch.
void BuildAllPages();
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
