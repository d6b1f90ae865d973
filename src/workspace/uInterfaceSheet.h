#pragma once

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "uMXPorts.h"
#include "uPortKinds.h"
#include "uPortPage.h"
#include "uView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

// The fields of the channel filter. One block serves every settings page: it lies on the
// settings panel of the page shown.
struct TFilterBlock {
  QWidget* Block = nullptr;  // the fields' parent, at the bottom of the settings panel
  QCheckBox* Active = nullptr;
  QLineEdit* Low1 = nullptr;  // "#0", disabled: the broadcast channels
  QLineEdit* High1 = nullptr;
  QLineEdit* Low2 = nullptr;  // the port's own range
  QLineEdit* High2 = nullptr;
};

// The form of the "Schnittstelle" mode: the port boxes on the left, the selected port's
// settings on the right. Every change goes straight into the port. It installs the port box
// factory, so every port made while it exists gets its box here. The kinds of port come
// from PortKinds(): each brings its box and its settings page. Main thread only.
class TInterfaceSheet : public QWidget {
  Q_DECLARE_TR_FUNCTIONS(TInterfaceSheet)

 public:
  explicit TInterfaceSheet(QWidget* parent);
  ~TInterfaceSheet() override;

  QScrollArea* Background;
  QWidget* PanelPB = nullptr;
  QScrollArea* ScrollBoxPB = nullptr;
  QWidget* BoxHost;  // the boxes' parent inside ScrollBoxPB
  QStackedWidget* Notebook1;
  TFilterBlock Filter;

  std::vector<TPortBox*> PortBoxList;
  TPortBox* MarkedBox = nullptr;
  TPortBox* SelectedPortBox = nullptr;

  // The settings page of a kind; null for a kind without one.
  TPortPage* Page(TPortKind kind) const;

  void SelectBox(TPortBox* box);
  void ClearSelection();
  void DeleteMarked();
  // Moves the box's port `by` places up (negative) or down the list, as one step.
  void MoveBox(TPortBox* box, int by);
  void RestackBoxes();
  void RefreshAllBoxes();
  void LangUpdateAll();
  // Every page's lists of what this computer offers.
  void UpdateAdresses();
  void LangUpdate();
  void TestConnections();
  // Slow tick while connected: every box's strip and counters.
  void UpdateAllStatus();

  // Edit-done handlers of the filter block (the widgets call them; tests may too).
  void CommitFilterActive();
  // A "Bereich 2" field: the text as a bound 1..999, into the port and the field.
  void CommitFilterBound(QLineEdit* field);
  // The bound a "Bereich 2" text stands for: invalid, 0 or less give 1, 1000 or more 999.
  static int FilterBoundOf(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  struct TKindPage {
    TPortKind Kind;
    std::unique_ptr<TPortPage> Page;
  };

  // The list's height from the space below it.
  void fitList();
  void buildFilterBlock();
  // The filter block onto `page`'s settings panel, next in the tab order after its fields.
  void moveFilterBlock(TPortPage& page);
  void showFilter(const TMXPort& port);
  // The box's page and filter, filled from its port.
  void showSettings(TPortBox* box);
  void boxAdded(TPortBox* box);
  void boxGone(TPortBox* box);

  std::vector<TKindPage> m_pages;
  std::vector<std::pair<QLabel*, const char*>> m_captions;  // with their source texts
  bool m_filling = false;  // the filter block is being filled from the port: no writes back
};

// The interface view: the project's ports, added, set up and removed here.
class TInterfaceView : public TView {
  Q_DECLARE_TR_FUNCTIONS(TInterfaceView)

 public:
  explicit TInterfaceView(QWidget* workArea);

  QString Caption() const override { return tr("Schnittstelle"); }
  QWidget* Form() override { return m_form; }
  QWidget* RibbonPage() override { return m_page; }
  void Enter() override;
  void Leave() override;
  void Retranslate() override;

  // Refused while connected.
  void AddPort(TPortKind kind);
  // The ribbon button that adds a port of `kind`; null for a kind without one.
  TRibbonButton* AddButton(TPortKind kind) const;
  // The terminal's slow tick (through the main window): live status of every box.
  void SlowTick();

  TInterfaceSheet* Sheet() { return m_form; }

  TRibbonButton* BitBtnEntf;
  TRibbonButton* ButtonTest;

 private:
  TInterfaceSheet* m_form;
  QWidget* m_page;
  std::vector<std::pair<TPortKind, TRibbonButton*>> m_addButtons;
};
