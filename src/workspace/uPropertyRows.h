#pragma once

#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uFontDesc.h"
#include "uListingDesc.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;
class QTimer;
class TEEEintrag;
class TEEListing;
class TEESubListing;
class TRibbonButton;

// The row widgets of the property editor's pages, one class per row kind. The editor
// (uPropertyEditor) builds its pages from them and tells them, through RowHost(), which
// target is shown. Main thread only.

// A row's size; a description row is as high as its text asks.
constexpr int EERowWidth = 380;
constexpr int EERowHeight = 40;
// The colour behind the rows.
inline const QColor EEAreaColor{240, 240, 240};

// What rows ask of the editor that shows them. The editor fills it in (EEInit); rows only
// call it.
struct TRowHost {
  // The target the rows read and write; null when none is shown or it is gone.
  std::function<TListingTarget*()> ShownTarget;
  // Whether rows of `page` may write now: the panel is shown and `page` belongs to the page
  // shown.
  std::function<bool(const TEEListing* page)> MayWrite;
  // Applies a field still being edited (before a dialog opens).
  std::function<void()> ApplyPending;
  // Reads the shown page again (after a setter that changes other rows).
  std::function<void()> ReadAgain;
  // Shows the sub-page an arrow row opens.
  std::function<void(TEESubListing* sub)> OpenSub;
  // The rows of `page` in creation order.
  std::function<const std::vector<TEEEintrag*>&(const TEEListing* page)> RowsOf;
  // Re-stacks `page` after a row changed its height.
  std::function<void(TEEListing* page)> Arrange;
};
TRowHost& RowHost();

// Where the next row goes while a page is built: the page, the widget its rows lie on and the
// top of the next row. The editor sets it; each new row takes its place and moves it on.
struct TRowBuild {
  TEEListing* Page = nullptr;
  QWidget* Parent = nullptr;
  int NextTop = 0;
};
TRowBuild& RowBuild();

// The shared current index: an indexed row selects its index before it calls an accessor,
// so one accessor serves the n-th curve, axis or caption.
int& CurrentRowIndex();

// An edit field that applies once per edit: when the user changed it, or on Enter.
class TEEEdit : public QLineEdit {
 public:
  std::function<void()> Done;

  explicit TEEEdit(QWidget* parent);
  // Applies the edit if there is one.
  void Finish();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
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
  void SetRowColor(const QColor& c);

  // A formula field: while the user types (after a short pause) and whenever the row is
  // read, the row says below the field why the text does not compile, and grows for it.
  // `output`: the field names the one channel the instrument sends on.
  void WatchFormula(QLineEdit* edit, bool output);
  void CheckFormula();

 public:
  // The explanation below a formula field; null for other rows, hidden while it compiles.
  QLabel* Problem = nullptr;

 private:
  QLineEdit* m_formula = nullptr;
  QTimer* m_formulaPause = nullptr;
  bool m_formulaOutput = false;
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
  void PickColor();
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
  void PickColor();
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
