/*
 * Draws a bar of sheet tabs between two paging arrows and lets the user pick, add, delete, swap
 * and rename them. The tabs, arrows and strip pass their clicks to the bar, which changes Tabs and
 * the indexes and then calls Layout to place and redraw the tabs. Layout also sets FirstVisible
 * and LastVisible, on which paging rests. Menu commands other than adding act on PopupTab, so
 * RequestMenu must have set it before. The On... callbacks may be empty and run once the bar's own
 * step is done.
 */
#include "uSheetTabs.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>

#include <algorithm>

#include "uSheetModel.h"

const QColor TSheetTabs::BarColor(228, 228, 228);
const QColor TSheetTabs::LineColor(128, 128, 128);

namespace {
const QColor SecondLine(160, 160, 160);
const QColor InactiveFill(192, 192, 192);

}  // namespace

// ---------------------------------------------------------------------------------------------
// TTab

TTab::TTab(TSheetTabs* bar, const QString& caption) : QWidget(bar), Bar(bar), FCaption(caption) {
  setAccessibleName(caption);
}

// Neither the picture nor the width follows by itself. Callers run Layout afterwards, which
// measures the new caption and renders the tab.
void TTab::SetCaption(const QString& c) {
  FCaption = c;
  setAccessibleName(c);
}

void TTab::Render() {
  // A QImage without pixels is null and cannot be painted on, so each side is at least 1.
  const int w = std::max(width(), 1);
  const int h = std::max(height(), 1);
  Image = QImage(w, h, QImage::Format_RGB32);
  QPainter p(&Image);
  QFont f = font();
  QPolygon shape;
  if (Active) {
    Image.fill(Bar->TabColor);
    f.setBold(true);
    p.setFont(f);
    const int tw = QFontMetrics(f).horizontalAdvance(FCaption);
    p.setPen(Qt::black);
    // Centres the text in the part right of the slant's middle. With h = 20, w = 100 and a text 40
    // wide, it starts at (10 + 100 - 40 + 3) / 2 = 36.
    p.drawText(QRect((h / 2 + w - tw + 3) / 2, 0, tw + 2, h), Qt::AlignVCenter, FCaption);
    p.setPen(TSheetTabs::LineColor);
    p.drawLine(0, 0, h - 1, h - 1);
    p.setPen(SecondLine);
    p.drawLine(1, 0, h, h - 1);
    p.setPen(TSheetTabs::LineColor);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    // The polygon leaves out the triangle under the slant. Masked-out parts neither show nor take
    // mouse events, so the tab beneath stays visible and clickable there.
    shape << QPoint(0, 0) << QPoint(w, 0) << QPoint(w, h) << QPoint(h, h);
  } else {
    Image.fill(InactiveFill);
    p.setFont(f);
    const int tw = QFontMetrics(f).horizontalAdvance(FCaption);
    p.setPen(Qt::black);
    p.drawText(QRect((h / 6 + w - tw) / 2, 0, tw + 2, h), Qt::AlignVCenter, FCaption);
    p.setPen(Qt::NoPen);
    p.setBrush(TSheetTabs::BarColor);
    // An inactive tab keeps a rectangular mask; its cut corner is just a triangle painted in the
    // bar's colour.
    p.drawPolygon(QPolygon({QPoint(0, h / 2), QPoint(h / 2, h), QPoint(0, h)}));
    p.setPen(TSheetTabs::LineColor);
    p.drawLine(0, h / 2, h / 2, h - 1);
    p.setPen(SecondLine);
    p.drawLine(1, h / 2, h / 2 + 1, h - 1);
    p.setPen(TSheetTabs::LineColor);
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.drawLine(w - 1, 0, w - 1, h - 1);
    shape << QPoint(0, 0) << QPoint(w, 0) << QPoint(w, h) << QPoint(0, h);
  }
  p.end();
  setMask(QRegion(shape));
  update();
}

void TTab::paintEvent(QPaintEvent*) {
  // Catches a resize that was not followed by Render. A changed caption, colour or Active flag
  // leaves the size alone, so those changes need an explicit Render.
  if (Image.size() != size()) Render();
  QPainter p(this);
  p.drawImage(0, 0, Image);
}

// Starts a possible click. The rename field is hidden first, and FinishRename ignores a hidden
// field, so pressing on a tab drops an unfinished rename.
void TTab::mousePressEvent(QMouseEvent* e) {
  DownX = e->position().toPoint().x();
  DownY = e->position().toPoint().y();
  DownButton = e->button();
  Moved = false;
  Bar->RenameEdit->hide();
}

void TTab::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // Up to 10 px of travel on each axis still counts as a click. Once set, Moved stays set until
  // the next press, even if the pointer comes back.
  if (std::abs(pos.x() - DownX) > 10 || std::abs(pos.y() - DownY) > 10) Moved = true;
}

void TTab::mouseReleaseEvent(QMouseEvent* e) {
  // A click needs the button of the last press to be released, without a drag in between.
  if (e->button() != DownButton || Moved) return;
  DownButton = Qt::NoButton;
  Bar->TabClicked(this, e->button(), e->globalPosition().toPoint());
}

// ---------------------------------------------------------------------------------------------
// Arrows and the dummy strip

TTabArrow::TTabArrow(TSheetTabs* bar, int direction)
    : QWidget(bar), Direction(direction), Bar(bar) {
  setFixedWidth(21);
}

void TTabArrow::SetActive(bool a) {
  if (Active == a) return;
  Active = a;
  update();
}

void TTabArrow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TSheetTabs::BarColor);
  p.setPen(TSheetTabs::LineColor);
  p.drawLine(0, 0, width() - 1, 0);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Active ? QColor(64, 64, 64) : QColor(176, 176, 176));
  const int cx = width() / 2;
  const int cy = height() / 2;
  // For a width of 21, cx is 10: the left arrow has its tip at x = 6 and its base at 13, the right
  // arrow its tip at 14 and its base at 7.
  QPolygon tri;
  if (Direction == 0)
    tri << QPoint(cx - 4, cy) << QPoint(cx + 3, cy - 6) << QPoint(cx + 3, cy + 6);
  else
    tri << QPoint(cx + 4, cy) << QPoint(cx - 3, cy - 6) << QPoint(cx - 3, cy + 6);
  p.drawPolygon(tri);
}

void TTabArrow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !Active) return;
  if (Direction == 0)
    Bar->PageLeft();
  else
    Bar->PageRight();
}

TTabDummy::TTabDummy(TSheetTabs* bar) : QWidget(bar), Bar(bar) {}

void TTabDummy::SetAtStart(bool a) {
  if (AtStart == a) return;
  AtStart = a;
  update();
}

void TTabDummy::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  const int h = height();
  // While tabs are hidden on the left, the strip looks like the end of an inactive tab, and a
  // click on it brings back the nearest hidden one.
  if (AtStart) {
    // Continues the first tab's outline to the left edge.
    p.fillRect(rect(), TSheetTabs::BarColor);
    p.setPen(TSheetTabs::LineColor);
    p.drawLine(0, 0, w - 1, 0);
  } else {
    p.fillRect(rect(), InactiveFill);
    p.setPen(TSheetTabs::LineColor);
    p.drawRect(0, 0, w - 1, h - 1);
  }
}

void TTabDummy::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Bar->DummyClicked();
}

// ---------------------------------------------------------------------------------------------
// TSheetTabs

TSheetTabs::TSheetTabs(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SheetTabs"));
  setAutoFillBackground(false);
  // The arrows and the strip must exist before AppendTab below, because Layout reads their widths.
  LeftArrow = new TTabArrow(this, 0);
  Dummy = new TTabDummy(this);
  RightArrow = new TTabArrow(this, 1);
  RenameEdit = new QLineEdit(this);
  RenameEdit->setFrame(false);
  RenameEdit->setAlignment(Qt::AlignCenter);
  RenameEdit->hide();
  RenameEdit->installEventFilter(this);
  // QLineEdit emits this on Return and also when it loses the focus, so FinishRename has to cope
  // with a second call.
  connect(RenameEdit, &QLineEdit::editingFinished, this, [this] { FinishRename(); });

  // The entries start without text; TranslateTabMenu fills them in, so it can be called again
  // after a language switch.
  PopupMenu = new QMenu(this);
  ActNew = PopupMenu->addAction(QString(), this, [this] { AddTab(); });
  ActDelete = PopupMenu->addAction(QString(), this, [this] { DeleteTab(); });
  PopupMenu->addSeparator();
  ActLeft = PopupMenu->addAction(QString(), this, [this] { MoveLeft(); });
  ActRight = PopupMenu->addAction(QString(), this, [this] { MoveRight(); });
  PopupMenu->addSeparator();
  ActRename = PopupMenu->addAction(QString(), this, [this] { StartRename(); });
  TranslateTabMenu();

  // Comes before the first tab because TabWidth uses the bar's height.
  resize(400, 20);
  AppendTab(SheetCaption(1));
  // ActiveIndex is already 0, so SetActiveIndex(0) would return at once. Setting the flag directly
  // also avoids OnChange.
  SetTabActive(Tabs.front(), true);
}

void TSheetTabs::TranslateTabMenu() {
  ActNew->setText(tr("Neues Blatt"));
  ActDelete->setText(tr("Blatt Löschen"));
  ActLeft->setText(tr("Nach Links"));
  ActRight->setText(tr("Nach Rechts"));
  ActRename->setText(tr("Umbenennen"));
}

// Compares addresses without following them. A null PopupTab therefore gives -1, which the menu
// commands treat as nothing to do.
int TSheetTabs::IndexOf(const TTab* tab) const {
  const auto it = std::find(Tabs.begin(), Tabs.end(), tab);
  return it == Tabs.end() ? -1 : static_cast<int>(it - Tabs.begin());
}

int TSheetTabs::TabWidth(const TTab* tab) const {
  QFont f = font();
  // Measured in bold even for an inactive tab, so activating a tab does not shift the ones after
  // it. At height 20 a text 100 wide gives 100 + 10 + 6 = 116; one of 50 gives 66 and is raised to
  // 80.
  f.setBold(true);
  const int w = QFontMetrics(f).horizontalAdvance(tab->Caption()) + height() / 2 + 6;
  return std::clamp(w, 80, 200);
}

// Changes the flag and the stacking order but draws nothing; the new look appears with the next
// Render, which Layout runs.
void TSheetTabs::SetTabActive(TTab* tab, bool active) {
  tab->Active = active;
  if (active) tab->raise();
}

// Lays out the tabs from index first and hides those before it. Example with a width of 400, a
// height of 20 and tabs of 100: x starts at 21 + 20 = 41 and the limit is 400 - 21 + 10 = 389.
// Three tabs bring x to 341; the fourth would end at 441, so LastVisible is the third one.
void TSheetTabs::Layout(int first) {
  const int n = static_cast<int>(Tabs.size());
  first = std::clamp(first, 0, std::max(n - 1, 0));
  const int h = height();
  for (int i = 0; i < first; ++i) Tabs[static_cast<size_t>(i)]->hide();
  int x = LeftArrow->width() + Dummy->width();
  const int limit = width() - RightArrow->width() + 10;
  LastVisible = n - 1;
  bool overflow = false;
  for (int i = first; i < n; ++i) {
    TTab* t = Tabs[static_cast<size_t>(i)];
    if (overflow) {
      t->hide();
      continue;
    }
    // The active tab grows to the left by its slant and overlaps its neighbour. Its right edge
    // stays put, so x for the next tab is the same either way.
    const int extra = t->Active ? HalfHeight : 0;
    t->setGeometry(x - extra, 0, TabWidth(t) + extra, h);
    t->Render();
    t->show();
    // QRect::right() is the last column inside the rectangle, hence the + 1.
    x = t->geometry().right() + 1;
    // The limit lets a tab reach up to 10 px under the right arrow and still count as visible. The
    // first one beyond it stays shown but cut off, and all later ones are hidden.
    if (x > limit) {
      LastVisible = i - 1;
      overflow = true;  // this one stays under the right arrow
    }
  }
  FirstVisible = first;
  LeftArrow->SetActive(FirstVisible > 0);
  Dummy->SetAtStart(FirstVisible == 0);
  RightArrow->SetActive(LastVisible < n - 1);
  // The order matters: the active tab goes above its neighbours, then the right arrow above
  // everything, so that it covers the cut-off tab.
  if (ActiveIndex >= 0 && ActiveIndex < n) Tabs[static_cast<size_t>(ActiveIndex)]->raise();
  RightArrow->raise();
  update();
}

// Finds the lowest first index for which the tab last still fits, then lays out from there. For a
// width of 400 and tabs of 100 the sum starts at 21 + 21 + 20 - 10 = 52 and reaches 352 after
// three tabs; a fourth would make 452. The - 10 is the same allowance as in Layout, so both agree
// on what fits. If last alone is too wide, it still becomes the first.
void TSheetTabs::LayoutEndingAt(int last) {
  const int n = static_cast<int>(Tabs.size());
  if (n == 0) return;
  last = std::clamp(last, 0, n - 1);
  int sum = LeftArrow->width() + RightArrow->width() + Dummy->width() - 10;
  int first = last;
  for (int i = last; i >= 0; --i) {
    sum += TabWidth(Tabs[static_cast<size_t>(i)]);
    if (sum > width()) break;
    first = i;
  }
  Layout(first);
}

void TSheetTabs::PageLeft() {
  if (LeftArrow->Active) LayoutEndingAt(FirstVisible - 1);
}

// If all tabs after LastVisible fit on one page, the page is aligned to the last tab and thus
// filled from the left. With five tabs of 100, LastVisible = 2 and a width of 400, x is 41 + 200 =
// 241, below 389, so tabs 2 to 4 are shown. Otherwise the next page starts at the first tab not
// fully visible.
void TSheetTabs::PageRight() {
  if (!RightArrow->Active) return;
  const int n = static_cast<int>(Tabs.size());
  int x = LeftArrow->width() + Dummy->width();
  for (int i = LastVisible + 1; i < n; ++i) x += TabWidth(Tabs[static_cast<size_t>(i)]);
  if (x <= width() - RightArrow->width() + 10)
    LayoutEndingAt(n - 1);
  else
    Layout(LastVisible + 1);
}

void TSheetTabs::DummyClicked() {
  if (Dummy->AtStart || FirstVisible <= 0) return;
  const int i = FirstVisible - 1;
  // Needed in addition to SetActiveIndex, which returns early when the hidden tab is already the
  // active one and would then not scroll.
  Layout(i);
  SetActiveIndex(i);
}

void TSheetTabs::SetActiveIndex(int i) {
  const int n = static_cast<int>(Tabs.size());
  if (i == ActiveIndex || i < 0 || i >= n) return;
  const bool wasVisible = isVisible();
  // Holds back painting while flags and positions change, so the steps in between do not show.
  if (wasVisible) setUpdatesEnabled(false);
  PrevIndex = ActiveIndex;
  ActiveIndex = i;
  if (PrevIndex >= 0 && PrevIndex < n) SetTabActive(Tabs[static_cast<size_t>(PrevIndex)], false);
  SetTabActive(Tabs[static_cast<size_t>(i)], true);
  // A tab outside the view is scrolled in from its side. Even a visible one needs a Layout,
  // because the extra width for the slant moves from the old active tab to the new one.
  if (i > LastVisible)
    LayoutEndingAt(i);
  else if (i < FirstVisible)
    Layout(i);
  else
    Layout(FirstVisible);
  if (wasVisible) setUpdatesEnabled(true);
  if (OnChange) OnChange();
}

// The view stays at FirstVisible, so a tab added beyond the right edge is not scrolled into view.
// The bar is the tab's Qt parent; Tabs holds plain pointers that must be erased along with the
// widget.
void TSheetTabs::AppendTab(const QString& caption) {
  auto* t = new TTab(this, caption);
  t->resize(TabWidth(t), height());
  Tabs.push_back(t);
  Layout(FirstVisible);
}

void TSheetTabs::AddTab() {
  // The number is the count including the new tab, so with three tabs it is 4.
  AppendTab(SheetCaption(static_cast<int>(Tabs.size()) + 1));
  if (OnAdd) OnAdd();
}

void TSheetTabs::RemoveTab(int index) {
  const int n = static_cast<int>(Tabs.size());
  // The last remaining tab cannot be removed; the rest of the class relies on Tabs.front()
  // existing.
  if (n <= 1 || index < 0 || index >= n) return;
  TTab* t = Tabs[static_cast<size_t>(index)];
  // PopupTab must not outlive its widget, as the menu commands use it later.
  if (PopupTab == t) PopupTab = nullptr;
  Tabs.erase(Tabs.begin() + index);
  delete t;
  // The active sheet keeps its tab: removing tab 1 while 3 is active makes that 2. If the active
  // tab itself goes, the one after it takes over, or the new last one. n is still the old count,
  // so n - 2 is the last index now. OnChange is not called.
  if (index < ActiveIndex) {
    --ActiveIndex;
  } else if (index == ActiveIndex) {
    ActiveIndex = std::min(index, n - 2);
    SetTabActive(Tabs[static_cast<size_t>(ActiveIndex)], true);
  }
  PrevIndex = std::min(PrevIndex, n - 2);
  Layout(std::min(FirstVisible, n - 2));
}

// Keeps the first widget and deletes the others from the back, without calling any callback.
void TSheetTabs::ResetTabs() {
  RenameEdit->hide();
  while (Tabs.size() > 1) {
    delete Tabs.back();
    Tabs.pop_back();
  }
  PopupTab = nullptr;
  TTab* first = Tabs.front();
  first->SetCaption(SheetCaption(1));
  SetTabActive(first, true);
  ActiveIndex = 0;
  PrevIndex = 0;
  Layout(0);
}

QString TSheetTabs::GetTabCaption(int index) const {
  if (index < 0 || index >= static_cast<int>(Tabs.size())) return QStringLiteral("-");
  return Tabs[static_cast<size_t>(index)]->Caption();
}

void TSheetTabs::SetTabCaption(int index, const QString& text) {
  if (index < 0 || index >= static_cast<int>(Tabs.size())) return;
  Tabs[static_cast<size_t>(index)]->SetCaption(text);
  // The width depends on the caption, so all tabs are placed again.
  Layout(FirstVisible);
}

void TSheetTabs::SetTabColor(const QColor& c) {
  TabColor = c;
  // TabColor is used for the active tab alone, so no other tab needs drawing.
  if (ActiveIndex >= 0 && ActiveIndex < static_cast<int>(Tabs.size()))
    Tabs[static_cast<size_t>(ActiveIndex)]->Render();
}

// Sets the target of the menu commands. A position of (0, 0) counts as null for QPoint: the target
// is set and true returned, but no menu opens. popup() returns at once, so the commands run later.
bool TSheetTabs::RequestMenu(TTab* tab, const QPoint& globalPos) {
  if (!Editable) return false;
  PopupTab = tab;
  if (!globalPos.isNull()) PopupMenu->popup(globalPos);
  return true;
}

void TSheetTabs::TabClicked(TTab* tab, Qt::MouseButton button, const QPoint& globalPos) {
  if (button == Qt::LeftButton)
    SetActiveIndex(IndexOf(tab));
  else if (button == Qt::RightButton)
    RequestMenu(tab, globalPos);
}

// Deletes the tab the menu was opened on, unless it is the last one.
void TSheetTabs::DeleteTab() {
  const int n = static_cast<int>(Tabs.size());
  const int i = IndexOf(PopupTab);
  if (n <= 1 || i < 0) return;
  if (i == ActiveIndex) {
    // A neighbour becomes active first, so OnChange runs before OnDelete, while the tab still
    // exists and the indexes are the old ones. Deleting active tab 0 activates 1, which drops to 0
    // further down.
    SetActiveIndex(i == 0 ? 1 : i - 1);
  }
  TTab* t = Tabs[static_cast<size_t>(i)];
  Tabs.erase(Tabs.begin() + i);
  delete t;
  PopupTab = nullptr;
  if (i < ActiveIndex) --ActiveIndex;
  PrevIndex = std::min(PrevIndex, n - 2);
  Layout(std::min(FirstVisible, n - 2));
  // Passes the index the tab had before the deletion.
  if (OnDelete) OnDelete(i);
}

// Exchanges two tabs, which need not be neighbours. The active mark follows its sheet to the new
// position.
void TSheetTabs::MoveTab(int a, int b) {
  const int n = static_cast<int>(Tabs.size());
  if (a < 0 || b < 0 || a >= n || b >= n || a == b) return;
  std::swap(Tabs[static_cast<size_t>(a)], Tabs[static_cast<size_t>(b)]);
  if (ActiveIndex == a)
    ActiveIndex = b;
  else if (ActiveIndex == b)
    ActiveIndex = a;
  Layout(FirstVisible);
}

// Reports to OnMove without checking the indexes again; MoveLeft and MoveRight pass valid
// neighbours.
void TSheetTabs::Swap(int a, int b) {
  MoveTab(a, b);
  if (OnMove) OnMove(a, b);
}

void TSheetTabs::MoveLeft() {
  const int i = IndexOf(PopupTab);
  if (Tabs.size() <= 1 || i <= 0) return;
  Swap(i - 1, i);
}

void TSheetTabs::MoveRight() {
  const int i = IndexOf(PopupTab);
  if (Tabs.size() <= 1 || i < 0 || i >= static_cast<int>(Tabs.size()) - 1) return;
  Swap(i, i + 1);
}

void TSheetTabs::StartRename() {
  if (IndexOf(PopupTab) < 0) return;
  // The left margin keeps the field clear of the active tab's slant.
  RenameEdit->setGeometry(PopupTab->geometry().adjusted(HalfHeight, 2, -2, -2));
  RenameEdit->setText(PopupTab->Caption());
  RenameEdit->show();
  RenameEdit->raise();
  RenameEdit->setFocus();
  RenameEdit->selectAll();
}

void TSheetTabs::FinishRename() {
  // Hiding the field takes the focus away, which can signal the end of editing again. The check
  // makes that second call, and one after Escape, do nothing.
  if (RenameEdit->isHidden()) return;
  RenameEdit->hide();
  const int i = IndexOf(PopupTab);
  if (i < 0) return;
  PopupTab->SetCaption(RenameEdit->text());
  // The new caption may need another width, so the bar is laid out before OnRename hears of it.
  Layout(FirstVisible);
  if (OnRename) OnRename(i, RenameEdit->text());
}

bool TSheetTabs::eventFilter(QObject* watched, QEvent* event) {
  // Escape leaves the name as it was.
  if (watched == RenameEdit && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Hidden without taking over the text; returning true keeps the key from the field and its
    // parents.
    RenameEdit->hide();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TSheetTabs::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), BarColor);
  p.setPen(LineColor);
  p.drawLine(0, 0, width() - 1, 0);
}

void TSheetTabs::resizeEvent(QResizeEvent*) {
  // Must be set before Layout, which widens the active tab by it.
  HalfHeight = height() / 2;
  LeftArrow->setGeometry(0, 0, 21, height());
  RightArrow->setGeometry(width() - 21, 0, 21, height());
  // The strip is half the height plus 10 wide, so 20 at a height of 20, and starts where the left
  // arrow ends.
  Dummy->setGeometry(21, 0, height() / 2 + 10, height());
  Layout(FirstVisible);
}
