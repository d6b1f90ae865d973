/*
 * Builds the two stacks of channel rows, inputs above outputs, from the elements of all sheets,
 * and marks the elements behind a clicked row. ShowChannelList discards the old rows, collects the
 * channels without duplicates, sorts them and places everything by hand from top to bottom. A
 * click ends in MouseClick, which moves the selection and looks the channel up in Terminal. The
 * selected row is held in the global SelectedChannelSet, which is reset when that row is
 * destroyed.
 */
#include "uChannelTable.h"

#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "UCalculate.h"
#include "uEditMode.h"
#include "uMXControls.h"
#include "uSheetModel.h"
#include "uTerminal.h"
#include "uView.h"

TChannelTable* ChannelList = nullptr;
TChannelSet* SelectedChannelSet = nullptr;

namespace {
constexpr int RowWidth = 400;
constexpr int RowHeight = 25;
}  // namespace

// ---------------------------------------------------------------------------------------------
// TChTitel

TChTitel::TChTitel(QWidget* parent, const QString& caption) : QFrame(parent) {
  setGeometry(0, 0, RowWidth, RowHeight);
  ribbon::SetBackground(this, QColor(224, 224, 224));
  LblTitel = new QLabel(caption, this);
  LblTitel->setGeometry(10, 2, 350, 20);
  QFont f = LblTitel->font();
  f.setBold(true);
  LblTitel->setFont(f);
}

// ---------------------------------------------------------------------------------------------
// TChannelSet

TChannelSet::TChannelSet(QWidget* parent, int kind, int channel)
    : QFrame(parent), Channel(channel), Kind(kind) {
  setGeometry(0, 0, RowWidth, RowHeight);
  SetColor(RestColor);
  ChannelLabel = new QLabel(QStringLiteral("#%1").arg(channel), this);
  ChannelLabel->setGeometry(10, 2, 150, 20);
  ChannelLabel->installEventFilter(this);
  setCursor(Qt::PointingHandCursor);
}

TChannelSet::~TChannelSet() {
  // Without this the next click would recolour a row that no longer exists.
  if (SelectedChannelSet == this) SelectedChannelSet = nullptr;
}

void TChannelSet::SetColor(const QColor& c) {
  ribbon::SetBackground(this, c);
}

QColor TChannelSet::Color() const {
  return palette().color(QPalette::Window);
}

bool TChannelSet::eventFilter(QObject* o, QEvent* e) {
  // The label passes enter, leave and release on to the row; a press starts nothing there.
  if (o == ChannelLabel && e->type() == QEvent::MouseButtonRelease) {
    MouseClick();
    // Ending the event here keeps the release from also travelling up to the row, which would run
    // MouseClick a second time.
    return true;
  }
  return QFrame::eventFilter(o, e);
}

void TChannelSet::enterEvent(QEnterEvent*) {
  // The selected row keeps its own colour while the mouse passes over it.
  if (SelectedChannelSet != this) SetColor(HoverColor);
}

void TChannelSet::leaveEvent(QEvent*) {
  if (SelectedChannelSet != this) SetColor(RestColor);
}

void TChannelSet::mouseReleaseEvent(QMouseEvent*) {
  MouseClick();
}

void TChannelSet::MouseClick() {
  // The old row is reset before the new one is coloured, so a second click on the selected row
  // leaves it selected.
  if (SelectedChannelSet) SelectedChannelSet->SetColor(RestColor);
  SelectedChannelSet = this;
  SetColor(SelectedColor);
  const TPtrList<TMXElement>* list = nullptr;
  // Channel indexes Kanaele directly, so a number outside 0 to ChannelCount - 1 must not get
  // through; it leaves the list null.
  if (Terminal && Channel >= 0 && Channel < ChannelCount) {
    if (Kind == 1) list = &Terminal->Kanaele[Channel].Receivers;
    if (Kind == 2) list = &Terminal->Kanaele[Channel].Senders;
  }
  // Old marks go even when there is no list to mark from, so they cannot be taken for the new
  // row's elements.
  UnmarkAll();
  if (!list) return;
  for (TMXElement* e : list->Items) {
    // An attached sub-element stands for its host.
    if (e && e->Attached)
      if (auto* host = dynamic_cast<TMXElement*>(e->parentWidget())) e = host;
    if (TEditComp* h = e ? EditCompOf(e) : nullptr) MarkElement(h);
  }
}

// ---------------------------------------------------------------------------------------------
// TChSetList

void TChSetList::Clear() {
  for (TChannelSet* r : Rows) {
    if (SelectedChannelSet == r) SelectedChannelSet = nullptr;
    // Deleting a child widget also takes it out of its Qt parent, so the parent will not free the
    // row again.
    delete r;
  }
  Rows.clear();
}

void TChSetList::AddChannel(QWidget* parent, int channel) {
  // A channel used by several elements gets one row.
  for (const TChannelSet* r : Rows)
    if (r->Channel == channel) return;
  auto* r = new TChannelSet(parent, Kind, channel);
  Rows.push_back(r);
  // A child created under a parent that is already visible stays hidden until it is shown itself.
  r->show();
}

void TChSetList::Sort() {
  std::sort(Rows.begin(), Rows.end(),
            [](const TChannelSet* a, const TChannelSet* b) { return a->Channel < b->Channel; });
}

// Rows are 25 high with a gap of one pixel, so from top 26 they sit at 26, 52, 78 and so on.
void TChSetList::Arrange(int top) {
  for (TChannelSet* r : Rows) {
    r->move(0, top);
    top += r->height() + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// TChannelTable

TChannelTable::TChannelTable(QWidget* panel) : Panel(panel) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  ScrollBox1 = new QScrollArea(panel);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(ScrollBox1);
  Rows = new QWidget;
  ribbon::SetBackground(Rows, QColor(240, 240, 240));
  ribbon::SetBackground(ScrollBox1->viewport(), QColor(240, 240, 240));
  Rows->resize(RowWidth, RowHeight);
  // The scroll area takes ownership of Rows but does not resize it, so ShowChannelList has to set
  // its height.
  ScrollBox1->setWidget(Rows);
  InputTitle = new TChTitel(Rows, tr("Verwendete Eingangskanäle"));
  OutputTitle = new TChTitel(Rows, tr("Verwendete Ausgangskanäle"));
}

void TChannelTable::ShowChannelList() {
  InputSet.Clear();
  OutputSet.Clear();
  SelectedChannelSet = nullptr;
  // Compile runs before the two passes below read InputValid, Channels and OutChannel.
  TDynaFunctionManager::Compile();
  for (const TSheet* s : SheetList)
    for (const TMXElement* e : s->ElementList) {
      if (!e->InputValid) continue;
      for (int ch : e->Channels.Items) InputSet.AddChannel(Rows, ch);
    }
  // An OutChannel of 0 gets no row.
  for (const TSheet* s : SheetList)
    for (const TMXElement* e : s->ElementList)
      if (e->InputValid && e->OutChannel != 0) OutputSet.AddChannel(Rows, e->OutChannel);
  InputSet.Sort();
  InputSet.Arrange(26);
  // With two input rows, at 26 and 52, bottom is 77: the output title goes to 79 and the first
  // output row to 105. With none, bottom is the input title's height, 25, giving 27 and 53.
  const int bottom = InputSet.Rows.empty()
                         ? RowHeight
                         : InputSet.Rows.back()->y() + InputSet.Rows.back()->height();
  OutputTitle->move(0, bottom + 2);
  OutputSet.Sort();
  OutputSet.Arrange(bottom + 28);
  const int end = OutputSet.Rows.empty()
                      ? OutputTitle->y() + RowHeight
                      : OutputSet.Rows.back()->y() + OutputSet.Rows.back()->height();
  Rows->resize(RowWidth, end);
  Panel->show();
  Panel->raise();
}

void TChannelTable::HideChannelList() {
  Panel->hide();
  // The rows stay in place while hidden, so the selected one has to be recoloured before the
  // pointer is dropped.
  if (SelectedChannelSet) SelectedChannelSet->SetColor(TChannelSet::RestColor);
  SelectedChannelSet = nullptr;
}

void TChannelTable::TranslateTitles() {
  InputTitle->LblTitel->setText(tr("Verwendete Eingangskanäle"));
  OutputTitle->LblTitel->setText(tr("Verwendete Ausgangskanäle"));
}
