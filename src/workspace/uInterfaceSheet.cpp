#include "uInterfaceSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>

#include "uChannelTable.h"
#include "uEditHistory.h"
#include "uPropertyEditor.h"
#include "uRibbonButton.h"
#include "uTerminal.h"
#include "uValueText.h"

#define CTX "TInterfaceSheet"

using namespace portpage;

namespace {

// A Terminal that does not exist yet counts as not connected.
bool connected() {
  return Terminal && Terminal->Connected;
}

// A field of a page keeps Ctrl+Z and Ctrl+Y for its own typing only: once its edit is applied
// (a step of the history) the keys go to the window, which undoes the step.
class THistoryKeys : public QObject {
 public:
  explicit THistoryKeys(QObject* parent) : QObject(parent) {}

  void Watch(QLineEdit* field) {
    field->installEventFilter(this);
    // Applied: what was typed is the step now, not the field's own to undo.
    QObject::connect(field, &QLineEdit::editingFinished, this, [field] {
      if (field->isUndoAvailable() || field->isRedoAvailable()) {
        const bool modified = field->isModified();
        field->setText(field->text());
        field->setModified(modified);
      }
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride) return false;
    auto* field = qobject_cast<QLineEdit*>(watched);
    auto* k = static_cast<QKeyEvent*>(e);
    const bool undo = k->matches(QKeySequence::Undo);
    const bool redo = k->matches(QKeySequence::Redo) ||
                      (k->key() == Qt::Key_Y && k->modifiers() == Qt::ControlModifier);
    if (!field || !(undo || redo)) return false;
    if ((undo && field->isUndoAvailable()) || (redo && field->isRedoAvailable())) return false;
    e->ignore();  // not the field's: the window's shortcut takes it
    return true;
  }
};

}  // namespace

TInterfaceSheet::TInterfaceSheet(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InterfaceSheet"));
  Background = new QScrollArea(this);
  Background->setFrameShape(QFrame::NoFrame);
  auto* bg = new QWidget;
  bg->resize(880, 490);
  SetColor(bg, QColor(236, 234, 210));
  Background->setWidget(bg);
  Background->setWidgetResizable(true);
  bg->setMinimumSize(884, 372);
  bg->installEventFilter(this);
  Background->viewport()->installEventFilter(this);

  PanelPB = new QWidget(bg);
  PanelPB->setGeometry(16, 16, 352, 470);
  SetColor(PanelPB, QColor(236, 234, 210));
  GreyLine(PanelPB, 0, 0, 352);
  ScrollBoxPB = new QScrollArea(PanelPB);
  ScrollBoxPB->setFrameShape(QFrame::NoFrame);
  ScrollBoxPB->setGeometry(0, 1, 352, 469);
  ScrollBoxPB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A step of the bar or the wheel moves the list by a whole box.
  ScrollBoxPB->verticalScrollBar()->setSingleStep(TPortBox::BoxHeight + 1);
  BoxHost = new QWidget;
  SetColor(BoxHost, QColor(236, 234, 210));
  BoxHost->resize(352, 1);
  ScrollBoxPB->setWidget(BoxHost);
  BoxHost->installEventFilter(this);
  // The boxes take the list's width once it is laid out (ports come before the sheet shows).
  ScrollBoxPB->viewport()->installEventFilter(this);

  Notebook1 = new QStackedWidget(bg);
  Notebook1->setGeometry(376, 16, 504, 352);
  for (const TPortKindView* kind : PortKinds()) {
    auto* page = new QWidget;
    SetColor(page, QColor(236, 234, 210));
    Notebook1->addWidget(page);
    m_pages.push_back({kind->Kind, kind->NewPage(page)});
  }
  buildFilterBlock();
  auto* keys = new THistoryKeys(this);
  for (QLineEdit* field : Notebook1->findChildren<QLineEdit*>()) keys->Watch(field);
  LangUpdate();
  Notebook1->hide();

  TMXPort::PortBoxFactory = [this](TMXPort& port) -> std::unique_ptr<IPortBox> {
    const TPortKindView* kind = FindPortKind(port.Kind());
    if (!kind) return nullptr;
    TPortBox* box = kind->NewBox(BoxHost, port);
    boxAdded(box);
    return std::unique_ptr<IPortBox>(box);
  };
  TMXPort::OnListChanged = [this] {
    ClearSelection();
    RestackBoxes();
  };
  TMXPort::OnOrderChanged = [this] { RestackBoxes(); };
  // Ports made before the sheet (none in the program; tests may) get their boxes now.
  for (TMXPort* p : TMXPort::Ports())
    if (!p->PortBox) p->PortBox = TMXPort::PortBoxFactory(*p);
}

TInterfaceSheet::~TInterfaceSheet() {
  // The boxes go with this widget; the ports must not free them again, and the boxes must not
  // report to a sheet that is going.
  for (TPortBox* box : PortBoxList) {
    QObject::disconnect(box, nullptr, this, nullptr);
    if (box->Port->PortBox.get() == static_cast<IPortBox*>(box)) (void)box->Port->PortBox.release();
  }
  PortBoxList.clear();
  TMXPort::PortBoxFactory = nullptr;
  TMXPort::OnListChanged = nullptr;
  TMXPort::OnOrderChanged = nullptr;
  // The pages' widgets call into the pages: they go first.
  delete Notebook1;
  Notebook1 = nullptr;
}

TPortPage* TInterfaceSheet::Page(TPortKind kind) const {
  for (const TKindPage& p : m_pages)
    if (p.Kind == kind) return p.Page.get();
  return nullptr;
}

void TInterfaceSheet::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Background->setGeometry(rect());
  fitList();
}

void TInterfaceSheet::fitList() {
  if (!PanelPB) return;  // not built yet
  // The list keeps its distance to the bottom edge.
  const int h = std::max(120, Background->viewport()->height() - 16 - 4);
  PanelPB->resize(PanelPB->width(), h);
  ScrollBoxPB->resize(ScrollBoxPB->width(), h - 1);
  RestackBoxes();
}

// The y values are those of the settings panel with FilterTop taken off, since the block itself
// starts at FilterTop. The heading made for y 240 thus appears at 240 on the panel.
void TInterfaceSheet::buildFilterBlock() {
  TFilterBlock& f = Filter;
  // Until a port is shown it lies on the first page.
  f.Block = new QWidget(m_pages.empty() ? this : m_pages.front().Page->SettingsPanel);
  f.Block->setGeometry(0, TPortPage::FilterTop, 240, 344 - 1 - TPortPage::FilterTop);
  QWidget* b = f.Block;
  const int top = TPortPage::FilterTop;
  GreyLine(b, 8, 232 - top, 224);
  QLabel* head = NewLabel(b, QString(), 8, 240 - top, 110);
  MakeBold(head);
  // m_captions keeps the untranslated source next to the label, so LangUpdate can set the text
  // again in another language.
  m_captions.emplace_back(head, QT_TRANSLATE_NOOP(CTX, "Kanalfilter"));
  f.Active = new QCheckBox(b);
  f.Active->setGeometry(120, 240 - top, 110, 20);
  // clicked comes from the user alone; the setChecked in showFilter does not trigger it.
  QObject::connect(f.Active, &QCheckBox::clicked, this, [this] { CommitFilterActive(); });
  const char* rows[] = {QT_TRANSLATE_NOOP(CTX, "Bereich 1"), QT_TRANSLATE_NOOP(CTX, "Bereich 2")};
  QLineEdit** fields[2][2] = {{&f.Low1, &f.High1}, {&f.Low2, &f.High2}};
  for (int r = 0; r < 2; ++r) {
    // The two rows lie at 266 and 294 on the settings panel.
    const int y = 266 + r * 28 - top;
    m_captions.emplace_back(NewLabel(b, QString(), 8, y, 80), rows[r]);
    for (int c = 0; c < 2; ++c) {
      auto* e = new QLineEdit(b);
      e->setGeometry(c == 0 ? 92 : 174, y, 54, 22);
      e->setAlignment(Qt::AlignRight);
      *fields[r][c] = e;
    }
    m_captions.emplace_back(NewLabel(b, QString(), 149, y, 24, 22), QT_TRANSLATE_NOOP(CTX, "bis"));
  }
  f.Low1->setText(QStringLiteral("#0"));
  f.High1->setText(QStringLiteral("#49"));
  f.Low1->setEnabled(false);
  f.High1->setEnabled(false);
  f.Low2->setText(QStringLiteral("#1"));
  f.High2->setText(QStringLiteral("#999"));
  // The first range is fixed and stays disabled, so only the second one gets handlers.
  for (QLineEdit* e : {f.Low2, f.High2}) {
    e->installEventFilter(this);
    QObject::connect(e, &QLineEdit::editingFinished, this, [this, e] { CommitFilterBound(e); });
  }
}

void TInterfaceSheet::moveFilterBlock(TPortPage& page) {
  QWidget* panel = page.SettingsPanel;
  if (Filter.Block->parentWidget() != panel) {
    Filter.Block->setParent(panel);
    Filter.Block->move(0, TPortPage::FilterTop);
    Filter.Block->show();
  }
  // In the tab order the filter follows the page's own fields, before its info panel.
  QWidget* last = nullptr;
  for (QWidget* w : panel->findChildren<QWidget*>()) {
    const QWidget* p = w->parentWidget();
    const bool own = p == panel || (p && p->parentWidget() == panel && p != Filter.Block);
    if (own && w->focusPolicy() != Qt::NoFocus) last = w;
  }
  QWidget* chain[] = {last, Filter.Active, Filter.Low1, Filter.High1, Filter.Low2, Filter.High2};
  for (size_t i = 1; i < std::size(chain); ++i)
    if (chain[i - 1]) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TInterfaceSheet::LangUpdate() {
  for (const auto& [label, source] : m_captions) label->setText(Text(source));
  Filter.Active->setText(tr("aktiv"));
  for (const TKindPage& p : m_pages) p.Page->LangUpdate();
  LangUpdateAll();
}

// ---------------------------------------------------------------------------------------------
// Selection, removal, layout

void TInterfaceSheet::boxAdded(TPortBox* box) {
  PortBoxList.push_back(box);
  QObject::connect(box, &TPortBox::Pressed, this, [this, box] { SelectBox(box); });
  QObject::connect(box, &TPortBox::DeletePressed, this, [this] { DeleteMarked(); });
  QObject::connect(box, &TPortBox::HeightChanged, this, [this] { RestackBoxes(); });
  QObject::connect(box, &TPortBox::MovePressed, this, [this, box](int by) { MoveBox(box, by); });
  // Settings changed from outside the page (an undo): the page shows them.
  QObject::connect(box, &TPortBox::Changed, this, [this, box] {
    if (box == SelectedPortBox) showSettings(box);
  });
  QObject::connect(box, &QObject::destroyed, this, [this, box] { boxGone(box); });
  RestackBoxes();
  box->show();
}

void TInterfaceSheet::boxGone(TPortBox* box) {
  PortBoxList.erase(std::remove(PortBoxList.begin(), PortBoxList.end(), box), PortBoxList.end());
  if (MarkedBox == box) MarkedBox = nullptr;
  // The page lets go first: hiding it moves the focus, and a field that loses it would write
  // into the port that is going.
  for (const TKindPage& p : m_pages)
    if (p.Page->Shown() == box) p.Page->Release();
  if (SelectedPortBox == box) {
    SelectedPortBox = nullptr;
    Notebook1->hide();
  }
  // The keys go on to the list, not nowhere (Ctrl+Z after Delete).
  if (QWidget* f = QApplication::focusWidget(); (!f || f == box) && isVisible())
    ScrollBoxPB->setFocus(Qt::OtherFocusReason);
  RestackBoxes();
}

void TInterfaceSheet::RestackBoxes() {
  // In the order of the port list.
  const auto place = [](const TPortBox* b) { return TMXPort::PlaceOf(b->Port); };
  std::stable_sort(PortBoxList.begin(), PortBoxList.end(),
                   [&](const TPortBox* a, const TPortBox* b) { return place(a) < place(b); });
  int top = 1;
  for (TPortBox* b : PortBoxList) {
    b->move(0, top);
    top += b->height() + 1;
  }
  const int w = ScrollBoxPB->viewport()->width();
  for (TPortBox* b : PortBoxList)
    if (b->width() != w) b->resize(w, b->height());
  BoxHost->resize(w, std::max(top, 1));
}

void TInterfaceSheet::SelectBox(TPortBox* box) {
  if (MarkedBox && MarkedBox != box) SetColor(MarkedBox, TPortBox::BoxColor);
  MarkedBox = box;
  SetColor(box, TPortBox::MarkedColor);
  box->setFocus(Qt::MouseFocusReason);
  if (connected()) return;  // settings cannot change during a run
  TPortPage* page = Page(box->Kind);
  if (!page) return;
  for (const TKindPage& p : m_pages) p.Page->Release();
  showSettings(box);
}

void TInterfaceSheet::showSettings(TPortBox* box) {
  TPortPage* page = Page(box->Kind);
  if (!page) return;
  Notebook1->setCurrentWidget(page->Page);
  SelectedPortBox = box;
  moveFilterBlock(*page);
  m_filling = true;
  showFilter(*box->Port);
  m_filling = false;
  page->Show(box);
  Notebook1->show();
}

void TInterfaceSheet::MoveBox(TPortBox* box, int by) {
  if (connected() || !box) return;
  const int from = TMXPort::PlaceOf(box->Port);
  const int to = from + by;
  if (from < 0 || to < 0 || to >= static_cast<int>(TMXPort::Ports().size())) return;
  TMXPort::MovePort(box->Port, to);
  RecordPortMoved(from, to);
  if (ScrollBoxPB) ScrollBoxPB->ensureWidgetVisible(box, 0, 0);
}

void TInterfaceSheet::ClearSelection() {
  if (MarkedBox) SetColor(MarkedBox, TPortBox::BoxColor);
  MarkedBox = nullptr;
  SelectedPortBox = nullptr;
  for (const TKindPage& p : m_pages) p.Page->Release();
  Notebook1->hide();
}

void TInterfaceSheet::DeleteMarked() {
  if (connected() || !MarkedBox) return;
  Notebook1->hide();
  TMXPort* port = MarkedBox->Port;
  MarkedBox = nullptr;
  SelectedPortBox = nullptr;
  DeletePortRecorded(port);  // frees the box, which leaves the list
  RestackBoxes();
}

void TInterfaceSheet::RefreshAllBoxes() {
  for (TPortBox* b : PortBoxList) b->Refresh();
}

void TInterfaceSheet::LangUpdateAll() {
  for (TPortBox* b : PortBoxList) b->LangUpdate();
}

void TInterfaceSheet::UpdateAllStatus() {
  // Settings shown before the run stay visible but cannot be changed during it.
  Notebook1->setEnabled(!connected());
  for (TPortBox* b : PortBoxList) b->UpdateStatus();
}

void TInterfaceSheet::UpdateAdresses() {
  for (const TKindPage& p : m_pages) p.Page->UpdateAdresses();
}

void TInterfaceSheet::TestConnections() {
  TMXPort::ConnectionTest();
}

// ---------------------------------------------------------------------------------------------
// The channel filter

void TInterfaceSheet::showFilter(const TMXPort& port) {
  Filter.Active->setChecked(port.FilterActive);
  // The "#" is how a bound looks without the focus; eventFilter takes it off for editing.
  Filter.Low2->setText(QStringLiteral("#%1").arg(port.FilterLow));
  Filter.High2->setText(QStringLiteral("#%1").arg(port.FilterHigh));
}

void TInterfaceSheet::CommitFilterActive() {
  if (m_filling || !SelectedPortBox || connected()) return;
  TPortChangeScope change(SelectedPortBox->Port);
  SelectedPortBox->Port->FilterActive = Filter.Active->isChecked();
  SelectedPortBox->Refresh();
}

int TInterfaceSheet::FilterBoundOf(const QString& text) {
  QString t = text.trimmed();
  // One leading "#" is dropped: " #250 " gives 250, "#0" gives 1 and "1500" gives 999.
  if (t.startsWith(QLatin1Char('#'))) t.remove(0, 1);
  bool ok = false;
  const int32_t v = ReadInteger(t.toStdString(), ok);
  if (!ok || v < 1) return 1;
  return v >= 1000 ? 999 : v;
}

void TInterfaceSheet::CommitFilterBound(QLineEdit* field) {
  if ((field != Filter.Low2 && field != Filter.High2) || m_filling) return;
  const int v = FilterBoundOf(field->text());
  const bool hasFocus = field->hasFocus();
  field->setText(hasFocus ? QString::number(v) : QStringLiteral("#%1").arg(v));
  if (!SelectedPortBox || connected()) return;
  TMXPort& port = *SelectedPortBox->Port;
  TPortChangeScope change(&port);
  // No check that lower <= upper: an empty range is the user's to set.
  if (field == Filter.Low2)
    port.FilterLow = v;
  else
    port.FilterHigh = v;
  SelectedPortBox->Refresh();
}

bool TInterfaceSheet::eventFilter(QObject* watched, QEvent* e) {
  // A sheet sized while hidden learns its viewport's height only when it shows.
  if (watched == Background->viewport()) {
    if (e->type() == QEvent::Resize) fitList();
    return false;
  }
  if (ScrollBoxPB && watched == ScrollBoxPB->viewport()) {
    if (e->type() == QEvent::Resize) RestackBoxes();
    return false;
  }
  // The settings take the width the window gives, right of the list.
  if (watched == Background->widget() && e->type() == QEvent::Resize && Notebook1)
    Notebook1->resize(std::max(504, Background->widget()->width() - Notebook1->x() - 16),
                      Notebook1->height());
  if (watched == BoxHost || watched == Background->widget()) {
    // Only a press on the empty background itself: a press a child ignored comes up here too.
    if (e->type() == QEvent::MouseButtonPress &&
        !static_cast<QWidget*>(watched)->childAt(
            static_cast<QMouseEvent*>(e)->position().toPoint()))
      ClearSelection();
    return false;
  }
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field) return false;
  switch (e->type()) {
    case QEvent::FocusIn:
      if (field->text().startsWith(QLatin1Char('#'))) field->setText(field->text().mid(1));
      break;
    case QEvent::FocusOut:
      CommitFilterBound(field);
      break;
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(e);
      const QString t = k->text();
      // Only digits and backspace are typed; navigation and editing keys pass, and so do
      // shortcuts (Ctrl+Z).
      if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) break;
      if (!t.isEmpty() && t[0].isPrint() && !(t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9')))
        return true;
      break;
    }
    default:
      break;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The view

TInterfaceView::TInterfaceView(QWidget* workArea) {
  m_form = new TInterfaceSheet(workArea);
  m_form->hide();

  m_page = ribbon::NewPage();
  auto* g1 = new ribbon::TRibbonGroup(m_page, tr("Bearbeiten"), 0, 100);
  BitBtnEntf = ribbon::BigButton(g1, tr("Entfernen"), QStringLiteral("delete"), 4, 90);
  QObject::connect(BitBtnEntf, &TRibbonButton::OnClick, m_page, [this] { m_form->DeleteMarked(); });
  // One button per kind of port, side by side; the groups after them move along.
  int width = 4;
  // The group needs its full width when it is made, so the widths are summed before any button
  // exists. Kinds of 88 and 70 give 4 + 92 + 74 = 170, buttons at 4 and 96, and the next group at
  // 270.
  for (const TPortKindView* kind : PortKinds()) width += kind->AddWidth + 4;
  auto* g2 = new ribbon::TRibbonGroup(m_page, tr("Schnittstelle Hinzufügen"), 100, width);
  int x = 4;
  for (const TPortKindView* kind : PortKinds()) {
    // AddCaption is a source text looked up in the context "TInterfaceView", so a kind must mark
    // it for translation under that name, as MqttPortView does.
    TRibbonButton* b =
        ribbon::BigButton(g2, QCoreApplication::translate("TInterfaceView", kind->AddCaption),
                          QString::fromLatin1(kind->AddIcon), x, kind->AddWidth);
    const TPortKind k = kind->Kind;
    QObject::connect(b, &TRibbonButton::OnClick, m_page, [this, k] { AddPort(k); });
    m_addButtons.emplace_back(k, b);
    x += kind->AddWidth + 4;
  }
  auto* g3 = new ribbon::TRibbonGroup(m_page, tr("Hilfsmittel"), 100 + width, 150);
  ButtonTest =
      ribbon::BigButton(g3, tr("Verbindungstest"), QStringLiteral("connection_test"), 4, 140);
  QObject::connect(ButtonTest, &TRibbonButton::OnClick, m_page,
                   [this] { m_form->TestConnections(); });
  auto* g4 = new ribbon::TRibbonGroup(m_page, tr("Hilfe"), 100 + width + 150, 328);
  // Smaller: the whole text without scrolling.
  ribbon::HelpText(
      g4,
      tr("Es können mehrere Schnittstellen eingerichtet werden. Bei aktiviertem Kanalfilter "
         "werden nur Befehle mit Kanälen innerhalb der angegebenen Bereiche entgegengenommen "
         "(Eingang) und gesendet (Ausgang). Kanal #0 bis #49 sind Broadcast-Kanäle (nicht "
         "filterbar)."),
      QRect(4, 4, 318, 66), 0.75);
}

void TInterfaceView::Enter() {
  HideListing();
  HideChannelList();
  // The mode starts with nothing selected. SlowTick skips the sheet while it is hidden, so the
  // status is brought up to date here.
  m_form->ClearSelection();
  m_form->RefreshAllBoxes();
  m_form->UpdateAllStatus();
  m_form->UpdateAdresses();
}

void TInterfaceView::Leave() {
  // A test's marks go with the mode; during a run the boxes keep showing the live state.
  if (!connected()) TMXPort::ResetMarks();
}

void TInterfaceView::Retranslate() {
  m_form->LangUpdate();
}

void TInterfaceView::SlowTick() {
  if (m_form->isVisible()) m_form->UpdateAllStatus();
}

void TInterfaceView::AddPort(TPortKind kind) {
  if (connected()) return;
  if (const TPortKindView* k = FindPortKind(kind)) RecordPortAdded(k->Add());
}

TRibbonButton* TInterfaceView::AddButton(TPortKind kind) const {
  for (const auto& [k, button] : m_addButtons)
    if (k == kind) return button;
  return nullptr;
}
