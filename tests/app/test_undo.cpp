#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "MainFormFixture.h"
#include "UCalculate.h"
#include "uComPort.h"
#include "uDialogs.h"
#include "uEditHistory.h"
#include "uEditMode.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uInterfaceSheet.h"
#include "uMXControls.h"
#include "uMXFileRec.h"
#include "uMXNumericDisp.h"
#include "uMXPorts.h"
#include "uMXRegistry.h"
#include "uMain.h"
#include "uPortPage.h"
#include "uProjectSections.h"
#include "uPropertyEditor.h"
#include "uPropertyRows.h"
#include "uRibbonButton.h"
#include "uRunSheet.h"
#include "uSecretStore.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uUDPPortPage.h"

namespace {

// Where two project texts part, for the failure message.
std::string firstDifference(const QByteArray& a, const QByteArray& b) {
  const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
  for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const QByteArray x = i < la.size() ? la[i].trimmed() : "(end)";
    const QByteArray y = i < lb.size() ? lb[i].trimmed() : "(end)";
    if (x != y)
      return "line " + std::to_string(i + 1) + ": " + x.toStdString() + " | " + y.toStdString();
  }
  return "the same";
}

// The real window, active, so that keys go where the focus really is. Every key of these
// tests is pressed on QApplication::focusWidget(), every click lands through the window on
// whatever lies at that point.
class UndoWindowTest : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form, 10000));
  }

  QUndoStack* stack() const { return form->Sheets->History->Stack; }
  TEditView* editView() const { return form->FindView<TEditView>(); }

  // A real click at `pos` of `w`, delivered through the window.
  void clickAt(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(form->windowHandle(), b, {}, w->mapTo(form, pos));
  }
  void press(int key, Qt::KeyboardModifiers mods = {}) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr) << "nothing has the focus";
    QTest::keyClick(w, static_cast<Qt::Key>(key), mods);
  }
  void type(const QString& text) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr) << "nothing has the focus";
    QTest::keyClicks(w, text);
  }

  // The class's entry of the ribbon: its menu button clicked, the entry clicked in the menu.
  TMXElement* addByRibbon(const TMXClassInfo* c) {
    TEditView* v = editView();
    for (size_t i = 0; i < v->InstrumentMenus.size(); ++i) {
      QMenu* menu = v->InstrumentMenus[i];
      for (QAction* a : menu->actions()) {
        if (a->objectName().toStdString() != c->MenuItem) continue;
        clickAt(v->InstrumentButtons[i], {20, 20});
        if (!menu->isVisible()) return nullptr;
        const size_t before = CurrSheet->ElementList.size();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QApplication::processEvents();
        if (CurrSheet->ElementList.size() <= before) return nullptr;
        for (auto it = CurrSheet->ElementList.rbegin(); it != CurrSheet->ElementList.rend(); ++it)
          if (!(*it)->Attached) return *it;
      }
    }
    return nullptr;
  }
  void clickHandle(TMXElement* e, QPoint at = {5, 5}) {
    TEditComp* h = EditCompOf(e);
    ASSERT_NE(h, nullptr);
    clickAt(h, at);
  }
  // A drag of the handle by `delta`, with the button held through the moves.
  void dragHandle(TMXElement* e, QPoint delta) {
    TEditComp* h = EditCompOf(e);
    ASSERT_NE(h, nullptr);
    const QPoint from = h->mapTo(form, QPoint(5, 5));
    QWindow* w = form->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int k = 1; k <= 4; ++k) QTest::mouseMove(w, from + delta * k / 4);
    QTest::mouseRelease(w, Qt::LeftButton, {}, from + delta);
  }
  // The page scrolled to show the field, as the user would.
  void scrollTo(QWidget* field) {
    if (CurrentListing() && CurrentListing()->Area)
      CurrentListing()->Area->ensureWidgetVisible(field);
  }
  // A click on the row's field, the text typed, Enter.
  void typeInto(QLineEdit* edit, const QString& text) {
    scrollTo(edit);
    clickAt(edit, {5, 5});
    ASSERT_EQ(QApplication::focusWidget(), edit);
    edit->selectAll();
    type(text);
    press(Qt::Key_Return);
  }
  // The first (or last) row of its kind the page shows.
  template <class Row>
  Row* row(bool last = false) {
    Row* found = nullptr;
    if (!CurrentListing()) return nullptr;
    for (TEEEintrag* r : CurrentListing()->Entries)
      if (auto* x = dynamic_cast<Row*>(r); x && x->isVisible()) {
        found = x;
        if (!last) break;
      }
    return found;
  }
  QAction* tabAction(const char* text) {
    for (QAction* a : form->Sheets->Tabs->PopupMenu->actions())
      if (a->text() == QString::fromUtf8(text)) return a;
    return nullptr;
  }
  // The tab's menu by a right click, then its entry.
  void tabMenu(int tab, const char* entry) {
    TSheetTabs* tabs = form->Sheets->Tabs;
    clickAt(tabs->Tabs[static_cast<size_t>(tab)], {30, 8}, Qt::RightButton);
    QMenu* menu = tabs->PopupMenu;
    ASSERT_TRUE(menu->isVisible());
    QAction* a = tabAction(entry);
    ASSERT_NE(a, nullptr) << entry;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
  }
  // A free spot of the sheet: the sheet takes the focus, the selection and the page go.
  void clickSheet() {
    TEditPanel* panel = EditPanelOf(CurrSheet);
    ASSERT_NE(panel, nullptr);
    for (int y = 360; y > 0; y -= 20)
      for (int x = 20; x < 560; x += 20)
        if (form->childAt(panel->mapTo(form, QPoint(x, y))) == panel) {
          clickAt(panel, {x, y});
          return;
        }
    FAIL() << "no free spot on the sheet";
  }
  static const TMXClassInfo* classNamed(std::string_view name) {
    for (const TMXClassInfo* c : MXClasses())
      if (c->ClassName == name) return c;
    return nullptr;
  }
  static const TMXClassInfo* numericDisplay() { return classNamed("TMXNumericDisp"); }

  QByteArray saveTo(const QString& name) {
    const QString file = m_dir.filePath(name);
    TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, file);
    form->SaveProjectAs();
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  bool titleMarked() const { return form->windowTitle().startsWith(QLatin1Char('*')); }
};

// Add a numeric display, click it, Right five times and Down: each arrow moves it to the
// next 10-px grid line, whichever widget of the sheet took the focus with the click; the
// presses are one step, which one undo takes back whole.
TEST_F(UndoWindowTest, ArrowKeysMoveTheClickedInstrumentWhereverTheFocusIs) {
  TMXElement* d = addByRibbon(numericDisplay());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(dynamic_cast<TMXNumericDisp*>(d), nullptr);
  clickHandle(d);
  ASSERT_EQ(EditState().QtyMarked, 1);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused == form->RunSheet || form->RunSheet->isAncestorOf(focused));
  for (int i = 0; i < 5; ++i) press(Qt::Key_Right);
  press(Qt::Key_Down);
  EXPECT_EQ(d->pos(), QPoint(50, 10));
  EXPECT_EQ(EditCompOf(d)->geometry(), d->geometry());
  EXPECT_EQ(stack()->count(), 1 + 1);
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(d->pos(), QPoint(0, 0));
  EXPECT_EQ(stack()->count(), 2);
  press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(d->pos(), QPoint(50, 10));
}

// A run of arrow presses is one step only while nothing else happens: another selection, a
// drag, a save, or an undo and redo start a new one. A run that ends where it began is no step.
TEST_F(UndoWindowTest, ArrowPressesMergeUntilSomethingElseComesBetween) {
  TMXElement* a = addByRibbon(numericDisplay());
  TMXElement* b = addByRibbon(numericDisplay());  // in front of a, both at (0, 0)
  ASSERT_TRUE(a && b);
  clickHandle(b);
  for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
  ASSERT_EQ(b->pos(), QPoint(0, 30));
  clickHandle(a);
  press(Qt::Key_Right);
  press(Qt::Key_Right);
  dragHandle(a, {0, 50});
  ASSERT_EQ(a->pos(), QPoint(20, 50));
  press(Qt::Key_Right);
  press(Qt::Key_Right);
  EXPECT_EQ(stack()->count(), 2 + 4) << "b's run, a's run, the drag, a's run after it";
  saveTo(QStringLiteral("merge.telo"));
  press(Qt::Key_Right);
  EXPECT_EQ(stack()->count(), 2 + 5) << "not merged across the save";
  EXPECT_TRUE(titleMarked());
  press(Qt::Key_Left);
  EXPECT_EQ(a->pos(), QPoint(40, 50));
  EXPECT_EQ(stack()->count(), 2 + 4) << "back where the run began";
  EXPECT_FALSE(titleMarked());

  const std::vector<QPoint> undone{{20, 50}, {20, 0}, {0, 0}};
  for (const QPoint& at : undone) {
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(a->pos(), at);
  }
  EXPECT_EQ(b->pos(), QPoint(0, 30));
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(b->pos(), QPoint(0, 0));

  // Undone and redone, the run is closed: the next press is a step of its own.
  clickHandle(b);
  press(Qt::Key_Down);
  press(Qt::Key_Z, Qt::ControlModifier);
  press(Qt::Key_Y, Qt::ControlModifier);
  press(Qt::Key_Down);
  ASSERT_EQ(b->pos(), QPoint(0, 20));
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(b->pos(), QPoint(0, 10));
}

// "Rückgängig" and "Wiederholen" can be pressed only when there is a step to undo or redo, and
// a click on one that cannot does nothing.
TEST_F(UndoWindowTest, TheUndoButtonsFollowTheHistory) {
  TRibbonButton* undo = editView()->ButtonUndo;
  TRibbonButton* redo = editView()->ButtonRedo;
  ASSERT_TRUE(undo->isVisible());
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  TMXElement* d = addByRibbon(numericDisplay());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  clickAt(redo, {10, 10});
  EXPECT_EQ(stack()->index(), 1);
  clickAt(undo, {10, 10});
  EXPECT_EQ(InstrumentCount(), 0);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  // The button that ran out of steps leaves the focus with the sheet, not with its neighbour.
  const auto focusOnSheet = [this] {
    QWidget* f = QApplication::focusWidget();
    return f && (f == form->RunSheet || form->RunSheet->isAncestorOf(f));
  };
  EXPECT_TRUE(focusOnSheet());
  clickAt(undo, {10, 10});
  EXPECT_EQ(stack()->index(), 0);
  clickAt(redo, {10, 10});
  EXPECT_EQ(InstrumentCount(), 1);
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  EXPECT_TRUE(focusOnSheet());
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(InstrumentCount(), 0) << "Ctrl+Z from where the focus went";
  // "Neu" starts the history again.
  form->NewProject();
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
}

// Ctrl+S is the window's: after "Trennen", and while a property field is being typed in, it
// saves to the file the user chose, with what was typed.
TEST_F(UndoWindowTest, CtrlSSavesWhereverTheFocusIs) {
  const QString file = m_dir.filePath(QStringLiteral("keys.telo"));
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save, file);

  form->SetMode<TRunView>();
  clickAt(form->FindView<TRunView>()->ButtonDisconnect, {10, 10});
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(QFile::exists(file)) << "after Trennen";
  EXPECT_FALSE(titleMarked());

  form->SetMode<TEditView>();
  TMXElement* d = addByRibbon(numericDisplay());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(titleMarked());
  clickHandle(d);
  auto* input = row<TEEEEingangUAuswahl>();
  ASSERT_NE(input, nullptr);
  clickAt(input->Edit, {5, 5});
  ASSERT_EQ(QApplication::focusWidget(), input->Edit);
  input->Edit->selectAll();
  type(QStringLiteral("#7*3"));
  press(Qt::Key_S, Qt::ControlModifier);  // no Enter
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("#7*3"));
  EXPECT_EQ(d->Source, "#7*3");
  EXPECT_FALSE(titleMarked());
  EXPECT_FALSE(FileHandling->IsModified());
}

// Undo of a delete: the instrument comes back with its settings, at its place in the stacking
// order, and receives its channel again once compiled.
TEST_F(UndoWindowTest, ADeletedInstrumentComesBackWhereItWas) {
  const TMXClassInfo* num = numericDisplay();
  ASSERT_NE(num, nullptr);
  TMXElement* low = addByRibbon(num);
  ASSERT_NE(low, nullptr);
  clickHandle(low);
  typeInto(row<TEEEEingangUAuswahl>()->Edit, QStringLiteral("#4"));
  clickSheet();
  for (int i = 0; i < 3; ++i) {
    TMXElement* above = addByRibbon(num);
    ASSERT_NE(above, nullptr);
    clickHandle(above);
    for (int k = 0; k <= i; ++k) press(Qt::Key_Down);
    for (int k = 0; k <= i; ++k) press(Qt::Key_Right);
  }
  clickSheet();
  const std::string before = TFileLoad::Instance().ProjectText();
  ASSERT_EQ(StackPlace(low), 0);
  clickHandle(low, {2, 2});
  ASSERT_EQ(EditState().MarkedList.front()->Element, low);
  press(Qt::Key_Delete);
  ASSERT_EQ(InstrumentCount(), 3);

  press(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(InstrumentCount(), 4);
  EXPECT_EQ(TFileLoad::Instance().ProjectText(), before);
  TMXElement* back = CurrSheet->ElementList.front();
  EXPECT_EQ(back->Source, "#4");
  EXPECT_EQ(StackPlace(back), 0);
  // Below the others on the screen too.
  const QObjectList& kids = CurrSheet->Surface()->children();
  for (TMXElement* e : CurrSheet->ElementList)
    if (e != back) {
      EXPECT_LT(kids.indexOf(back), kids.indexOf(e));
    }

  form->SetMode<TRunView>();  // compiles
  bool receives = false;
  for (TMXElement* r : Terminal->Kanaele[4].Receivers.Items) receives = receives || r == back;
  EXPECT_TRUE(receives);
}

// Each sheet edit by the tab menu is one step: undone, the project is exactly as before it;
// redone, exactly as after it.
TEST_F(UndoWindowTest, SheetEditsUndoAndRedoExactly) {
  const TMXClassInfo* num = numericDisplay();
  ASSERT_NE(num, nullptr);
  tabMenu(0, "Neues Blatt");
  clickAt(form->Sheets->Tabs->Tabs[1], {30, 8});
  ASSERT_EQ(CurrSheet, SheetList[1]);
  TMXElement* d = addByRibbon(num);
  ASSERT_NE(d, nullptr);
  clickHandle(d);
  typeInto(row<TEEEEingangUAuswahl>()->Edit, QStringLiteral("#2"));
  clickSheet();

  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"rename",
       [&] {
         tabMenu(1, "Umbenennen");
         ASSERT_EQ(QApplication::focusWidget(), form->Sheets->Tabs->RenameEdit);
         type(QStringLiteral("Pumpe"));
         press(Qt::Key_Return);
       }},
      {"move left", [&] { tabMenu(1, "Nach Links"); }},
      {"new sheet", [&] { tabMenu(0, "Neues Blatt"); }},
      {"background colour",
       [&] {
         clickAt(editView()->ButtonHintergrund, {10, 10});
         TEEEFarbe* colour = nullptr;
         for (TEEEintrag* r : CurrentListing()->Entries)
           if (auto* c = dynamic_cast<TEEEFarbe*>(r)) colour = c;  // "Bearbeiten", the last
         ASSERT_NE(colour, nullptr);
         typeInto(colour->Edit, QStringLiteral("$00D0F0D0"));
       }},
      {"delete the sheet with the display", [&] { tabMenu(0, "Blatt Löschen"); }},
  };
  for (const Case& c : cases) {
    const std::string before = TFileLoad::Instance().ProjectText();
    const int steps = stack()->index();
    c.act();
    EXPECT_EQ(stack()->index(), steps + 1) << c.what;
    const std::string after = TFileLoad::Instance().ProjectText();
    EXPECT_NE(after, before) << c.what;
    clickSheet();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(TFileLoad::Instance().ProjectText(), before) << c.what;
    EXPECT_EQ(static_cast<int>(form->Sheets->Tabs->Tabs.size()),
              static_cast<int>(SheetList.size()));
    for (size_t i = 0; i < SheetList.size(); ++i)
      EXPECT_EQ(form->Sheets->Tabs->GetTabCaption(static_cast<int>(i)).toStdString(),
                SheetList[i]->Name)
          << c.what;
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(TFileLoad::Instance().ProjectText(), after) << c.what;
  }
}

// The whole panel: every instrument class added by the ribbon and placed by keys, settings
// changed on their pages, one dragged, one deleted, a sheet added and renamed; saved; undone
// step by step to the empty project; redone to the end; saved again. Both saves are the same
// bytes, and the title carries "*" exactly while the history is away from the saved step.
TEST_F(UndoWindowTest, APanelOfEveryClassUndoesToEmptyAndRedoesToTheSameFile) {
  const std::string empty = TFileLoad::Instance().ProjectText();
  EXPECT_FALSE(titleMarked());
  const auto checkTitle = [&](const char* when) {
    EXPECT_EQ(titleMarked(), !stack()->isClean()) << when;
    EXPECT_EQ(FileHandling->IsModified(), !stack()->isClean()) << when;
  };

  int n = 0;
  std::set<std::string> classes;
  TMXElement* dragged = nullptr;
  TMXElement* doomed = nullptr;
  for (const TMXClassInfo* c : MXClasses()) {
    if (c->MenuItem.empty()) continue;
    const int steps = stack()->index();
    TMXElement* e = addByRibbon(c);
    ASSERT_NE(e, nullptr) << c->ClassName;
    classes.insert(std::string(c->ClassName));
    EXPECT_EQ(stack()->index(), steps + 1) << c->ClassName << ": adding is one step";
    checkTitle("added");
    clickHandle(e, {2, 2});
    ASSERT_EQ(EditState().QtyMarked, 1) << c->ClassName;
    ASSERT_EQ(EditState().MarkedList.front()->Element, e) << c->ClassName;
    // Spread over the sheet: a column of five, each next one further right.
    for (int k = 0; k < n % 5; ++k) press(Qt::Key_Down);
    for (int k = 0; k < n / 5; ++k) press(Qt::Key_Right);
    for (int k = 0; k < n / 5; ++k) press(Qt::Key_Right);
    // A setting on its page: the input on every second one, the last check box on the rest
    // (the first is on some pages a view setting the project file does not keep).
    const int before = stack()->index();
    if (CurrentListing() && CurrentListingTarget() == e) {
      auto* input = row<TEEEEingangUAuswahl>();
      auto* check = row<TEEEAuswahlFeld>(true);
      if (input && n % 2 == 0 && input->Edit->isEnabled()) {
        typeInto(input->Edit, QStringLiteral("#%1").arg(n + 1));
        EXPECT_EQ(stack()->index(), before + 1) << c->ClassName << ": one typed value";
      } else if (check && check->Check->isEnabled()) {
        scrollTo(check->Check);
        clickAt(check->Check, {6, check->Check->height() / 2});
        EXPECT_EQ(stack()->index(), before + 1) << c->ClassName << ": one check box click";
      }
    }
    if (n == 3) dragged = e;
    if (n == 7) doomed = e;
    ++n;
    clickSheet();
  }
  EXPECT_GE(n, 23);
  ASSERT_NE(dragged, nullptr);
  ASSERT_NE(doomed, nullptr);

  // One drag is one step.
  clickHandle(dragged, {2, 2});
  const QPoint was = dragged->pos();
  int steps = stack()->index();
  dragHandle(dragged, {60, 30});
  EXPECT_EQ(dragged->pos(), was + QPoint(60, 30));
  EXPECT_EQ(stack()->index(), steps + 1);
  clickSheet();

  // Delete by key, front and back by the handle's menu.
  clickHandle(doomed, {2, 2});
  press(Qt::Key_Delete);
  EXPECT_EQ(stack()->index(), steps + 2);
  TEditPanel* panel = EditPanelOf(CurrSheet);
  TMXElement* bottom = CurrSheet->ElementList.front();
  clickHandle(bottom, {2, 2});
  clickAt(EditCompOf(bottom), {2, 2}, Qt::RightButton);
  ASSERT_TRUE(panel->ElementMenu->isVisible());
  QTest::mouseClick(panel->ElementMenu, Qt::LeftButton, {},
                    panel->ElementMenu->actionGeometry(panel->ActFront).center());
  const auto onTop = std::count_if(CurrSheet->ElementList.begin(), CurrSheet->ElementList.end(),
                                   [](const TMXElement* e) { return !e->Attached; });
  EXPECT_EQ(StackPlace(bottom), onTop - 1);
  EXPECT_EQ(stack()->index(), steps + 3);
  // Copy and paste by keys: the copy is one step.
  clickHandle(bottom, {2, 2});
  press(Qt::Key_C, Qt::ControlModifier);
  const auto count = CurrSheet->ElementList.size();
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_GT(CurrSheet->ElementList.size(), count);
  EXPECT_EQ(stack()->index(), steps + 4);
  clickSheet();

  // A second sheet, renamed, with one more instrument.
  tabMenu(0, "Neues Blatt");
  tabMenu(1, "Umbenennen");
  type(QStringLiteral("Kessel"));
  press(Qt::Key_Return);
  EXPECT_EQ(SheetList[1]->Name, "Kessel");
  clickAt(form->Sheets->Tabs->Tabs[1], {30, 8});
  ASSERT_EQ(CurrSheet, SheetList[1]);
  ASSERT_NE(addByRibbon(MXClasses().front()), nullptr);
  clickSheet();
  checkTitle("built");

  const QByteArray first = saveTo(QStringLiteral("first.telo"));
  ASSERT_FALSE(first.isEmpty());
  checkTitle("saved");
  EXPECT_FALSE(titleMarked());

  const int total = stack()->index();
  clickSheet();
  for (int i = 0; i < total; ++i) {
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(stack()->index(), total - 1 - i);
    checkTitle("undoing");
  }
  EXPECT_EQ(TFileLoad::Instance().ProjectText(), empty);
  EXPECT_EQ(InstrumentCount(), 0);
  EXPECT_EQ(SheetList.size(), 1u);
  EXPECT_TRUE(titleMarked());

  for (int i = 0; i < total; ++i) {
    press(i % 2 ? Qt::Key_Y : Qt::Key_Z,
          i % 2 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(stack()->index(), i + 1);
    checkTitle("redoing");
  }
  EXPECT_FALSE(titleMarked());
  const QByteArray second = saveTo(QStringLiteral("second.telo"));
  EXPECT_TRUE(second == first) << firstDifference(first, second);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// A recorder deleted before "Speichern unter..." into another folder comes back naming the file
// it named before, as the recorder that stayed does.
TEST_F(UndoWindowTest, AnUndoneDeleteNamesTheSameFileAfterSaveAsElsewhere) {
  QDir root(m_dir.path());
  ASSERT_TRUE(root.mkpath(QStringLiteral("a")) && root.mkpath(QStringLiteral("b")));
  const TMXClassInfo* recorder = classNamed("TMXFileRec");
  ASSERT_NE(recorder, nullptr);
  auto* kept = dynamic_cast<TMXFileRec*>(addByRibbon(recorder));
  TMXElement* gone = addByRibbon(recorder);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(gone, nullptr);
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save,
                               root.filePath(QStringLiteral("a/p.telo")));
  form->SaveProjectAs();
  clickHandle(gone);
  press(Qt::Key_Delete);
  TDialogsOverride::AnswerFile(TDialogs::TFileKind::Save,
                               root.filePath(QStringLiteral("b/p.telo")));
  form->SaveProjectAs();
  ASSERT_EQ(QString::fromStdString(kept->FileName), root.filePath(QStringLiteral("a/record.dat")));

  clickSheet();
  press(Qt::Key_Z, Qt::ControlModifier);
  TMXFileRec* back = nullptr;
  for (TMXElement* e : CurrSheet->ElementList)
    if (e != kept && !e->Attached) back = dynamic_cast<TMXFileRec*>(e);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->FileName, kept->FileName);
}

// The history belongs to the project: leaving edit mode keeps it, "Neu" drops it.
TEST_F(UndoWindowTest, LeavingEditModeKeepsTheHistoryNewDropsIt) {
  TMXElement* d = addByRibbon(MXClasses().front());
  ASSERT_NE(d, nullptr);
  clickHandle(d);
  press(Qt::Key_Right);
  ASSERT_EQ(stack()->count(), 2);
  form->SetMode<TRunView>();
  press(Qt::Key_Z, Qt::ControlModifier);  // nothing in run mode
  EXPECT_EQ(d->pos(), QPoint(10, 0));
  form->SetMode<TEditView>();
  EXPECT_EQ(stack()->count(), 2);
  clickAt(editView()->ButtonUndo, {10, 10});
  EXPECT_EQ(d->pos(), QPoint(0, 0));
  clickAt(editView()->ButtonRedo, {10, 10});
  EXPECT_EQ(d->pos(), QPoint(10, 0));
  EXPECT_TRUE(titleMarked());
  form->NewProject();  // discards, as the fixture answers
  EXPECT_EQ(stack()->count(), 0);
  EXPECT_FALSE(titleMarked());
  EXPECT_EQ(InstrumentCount(), 0);
}

// Ports are edited on the interface sheet, and undone there, with the keys sent to whatever
// has the focus.
class PortUndoTest : public UndoWindowTest {
 protected:
  void SetUp() override {
    UndoWindowTest::SetUp();
    form->SetMode<TInterfaceView>();
    ASSERT_TRUE(form->FindView<TInterfaceView>()->Sheet()->isVisible());
    ASSERT_FALSE(titleMarked());
  }
  TInterfaceView* view() const { return form->FindView<TInterfaceView>(); }
  TInterfaceSheet* sheet() const { return view()->Sheet(); }
  TPortBox* boxOf(TMXPort* p) const { return dynamic_cast<TPortBox*>(p->PortBox.get()); }
  // The project as a save writes it, with the ports in it.
  static std::string projectText() { return TFileLoad::Instance().ProjectText(); }
  // Whether closing now would ask to save: the "*" must say the same.
  void expectTitleFollowsClose() const {
    EXPECT_EQ(titleMarked(), FileHandling->IsModified()) << form->windowTitle().toStdString();
  }
  // A click into the field, its text replaced, Enter.
  void typeInto(QLineEdit* edit, const QString& text) {
    clickAt(edit, {5, 5});
    ASSERT_EQ(QApplication::focusWidget(), edit);
    edit->selectAll();
    type(text);
    press(Qt::Key_Return);
  }
};

TEST_F(PortUndoTest, APortAddedFromTheRibbonGoesWithCtrlZAndComesBackWithCtrlY) {
  const size_t before = TMXPort::Ports().size();
  const std::string clean = projectText();
  clickAt(view()->AddButton(TPortKind::Udp), {20, 20});
  ASSERT_EQ(TMXPort::Ports().size(), before + 1);
  ASSERT_EQ(TMXPort::Ports().back()->Kind(), TPortKind::Udp);
  EXPECT_TRUE(titleMarked());
  expectTitleFollowsClose();
  const std::string added = projectText();

  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(TMXPort::Ports().size(), before);
  EXPECT_EQ(projectText(), clean);
  EXPECT_FALSE(titleMarked());
  expectTitleFollowsClose();

  press(Qt::Key_Y, Qt::ControlModifier);
  ASSERT_EQ(TMXPort::Ports().size(), before + 1);
  EXPECT_EQ(sheet()->PortBoxList.size(), before + 1);
  EXPECT_EQ(projectText(), added);
  EXPECT_TRUE(titleMarked());
  expectTitleFollowsClose();
}

// A setting typed into the page, Enter: one step; Ctrl+Z in the same field takes it back, in
// the port, the page and the file; Ctrl+Y puts it again.
TEST_F(PortUndoTest, AChangedSettingUndoesAndRedoesFromTheFieldThatHasTheFocus) {
  clickAt(view()->AddButton(TPortKind::Udp), {20, 20});
  auto* udp = dynamic_cast<TUDPPort*>(TMXPort::Ports().back());
  ASSERT_NE(udp, nullptr);
  clickAt(boxOf(udp), {10, 10});
  auto* page = dynamic_cast<TUDPPortPage*>(sheet()->Page(TPortKind::Udp));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->RemotePort->isVisible());
  const std::string was = udp->ClientPort;
  const std::string added = projectText();
  const int steps = stack()->count();

  typeInto(page->RemotePort, QStringLiteral("16016"));
  EXPECT_EQ(udp->ClientPort, "16016");
  EXPECT_EQ(stack()->count(), steps + 1);
  EXPECT_TRUE(titleMarked());
  const std::string changed = projectText();

  ASSERT_EQ(QApplication::focusWidget(), page->RemotePort);
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(udp->ClientPort, was);
  EXPECT_EQ(page->RemotePort->text().toStdString(), was);
  EXPECT_EQ(projectText(), added);
  EXPECT_TRUE(titleMarked());  // the port added is still there
  expectTitleFollowsClose();

  press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(udp->ClientPort, "16016");
  EXPECT_EQ(page->RemotePort->text(), QStringLiteral("16016"));
  EXPECT_EQ(projectText(), changed);

  // Back to the start: both steps undone, nothing to save.
  press(Qt::Key_Z, Qt::ControlModifier);
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(titleMarked());
  expectTitleFollowsClose();
}

// While the field is still being typed in, Ctrl+Z is the field's own: the port is untouched.
TEST_F(PortUndoTest, TypingNotYetAppliedIsTheFieldsOwnToUndo) {
  TMXPort* com = TMXPort::Ports().front();
  clickAt(boxOf(com), {10, 10});
  QLineEdit* low = sheet()->Filter.Low2;
  clickAt(low, {5, 5});
  ASSERT_EQ(QApplication::focusWidget(), low);
  low->selectAll();
  type(QStringLiteral("120"));
  ASSERT_EQ(low->text(), QStringLiteral("120"));
  const int steps = stack()->count();
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(stack()->count(), steps);
  EXPECT_NE(low->text(), QStringLiteral("120"));
  EXPECT_EQ(com->FilterLow, 50);
}

// Deleting, moving and every kind of setting (enable box, filter) are steps too; undone they
// leave the file as it was, byte for byte, and redone as it became.
TEST_F(PortUndoTest, DeleteMoveEnableAndFilterUndoToTheSameFile) {
  clickAt(view()->AddButton(TPortKind::Udp), {20, 20});
  clickAt(view()->AddButton(TPortKind::Url), {20, 20});
  ASSERT_EQ(TMXPort::Ports().size(), 3u);
  const std::string start = projectText();
  const int steps = stack()->count();
  TMXPort* udp = TMXPort::Ports()[1];

  clickAt(boxOf(udp), {10, 10});
  TPortPage* page = sheet()->Page(TPortKind::Udp);
  clickAt(sheet()->Filter.Active, {5, 5});
  EXPECT_TRUE(udp->FilterActive);
  typeInto(sheet()->Filter.High2, QStringLiteral("300"));
  EXPECT_EQ(udp->FilterHigh, 300);
  clickAt(page->Enabled, {5, 5});  // off
  EXPECT_TRUE(udp->Disabled);
  clickAt(boxOf(udp), {10, 10});
  press(Qt::Key_Down, Qt::ControlModifier);  // below the URL port
  EXPECT_EQ(TMXPort::PlaceOf(udp), 2);
  EXPECT_EQ(sheet()->PortBoxList.back(), boxOf(udp));
  clickAt(boxOf(udp), {10, 10});
  press(Qt::Key_Delete);
  ASSERT_EQ(TMXPort::Ports().size(), 2u);
  const std::string end = projectText();
  EXPECT_EQ(stack()->count(), steps + 5);

  for (int i = 0; i < 5; ++i) press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(projectText(), start);
  for (int i = 0; i < 5; ++i) press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(projectText(), end);
  expectTitleFollowsClose();
}

// A port step undone from edit mode shows the interface sheet, where it was made.
TEST_F(PortUndoTest, APortStepUndoneElsewhereShowsTheInterfaceSheet) {
  clickAt(view()->AddButton(TPortKind::Udp), {20, 20});
  form->SetMode<TEditView>();
  clickAt(editView()->ButtonUndo, {10, 10});
  EXPECT_EQ(form->ActiveView(), view());
  EXPECT_EQ(TMXPort::Ports().size(), 1u);
  form->SetMode<TRunView>();
  press(Qt::Key_Y, Qt::ControlModifier);  // nothing in run mode
  EXPECT_EQ(TMXPort::Ports().size(), 1u);
}

// With a port step on top, text typed into an instrument's field is a step of its own: the
// undo button takes it back and stays in edit mode, and the port step waits for the next.
TEST_F(PortUndoTest, TypedTextIsUndoneBeforeAPortStepBelowIt) {
  form->SetMode<TEditView>();
  TMXElement* d = addByRibbon(numericDisplay());
  ASSERT_NE(d, nullptr);
  form->SetMode<TInterfaceView>();
  clickAt(view()->AddButton(TPortKind::Udp), {20, 20});
  ASSERT_EQ(TMXPort::Ports().size(), 2u);
  form->SetMode<TEditView>();
  clickHandle(d);
  QLineEdit* input = row<TEEEEingangUAuswahl>()->Edit;
  scrollTo(input);
  clickAt(input, {5, 5});
  ASSERT_EQ(QApplication::focusWidget(), input);
  input->selectAll();
  type(QStringLiteral("#9"));  // no Enter
  const std::string before = d->Source;
  clickAt(editView()->ButtonUndo, {10, 10});
  EXPECT_EQ(form->ActiveView(), editView());
  EXPECT_EQ(d->Source, before);
  EXPECT_EQ(TMXPort::Ports().size(), 2u);
  clickAt(editView()->ButtonUndo, {10, 10});
  EXPECT_EQ(form->ActiveView(), view());
  EXPECT_EQ(TMXPort::Ports().size(), 1u);
}

// The project options are saved with the project: a change of one is a step, so the "*" and the
// question on closing agree, and Ctrl+Z takes it back where it was made.
TEST_F(UndoWindowTest, AProjectOptionIsAStepAndTheTitleSaysSo) {
  form->SetMode<TRunView>();
  QCheckBox* box = form->FindView<TRunView>()->CheckBoxCompileState;
  ASSERT_TRUE(box->isVisible());
  const bool was = CompileStateOption;
  ASSERT_FALSE(titleMarked());
  clickAt(box, {5, 5});
  EXPECT_NE(CompileStateOption, was);
  EXPECT_TRUE(titleMarked());
  EXPECT_EQ(titleMarked(), FileHandling->IsModified());
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(CompileStateOption, was);
  EXPECT_EQ(box->isChecked(), was);
  EXPECT_FALSE(titleMarked());
  EXPECT_FALSE(FileHandling->IsModified());
  press(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_NE(CompileStateOption, was);
  EXPECT_TRUE(FileHandling->IsModified());
}

}  // namespace

namespace {

// The page's rows that lie wholly inside its visible part.
bool rowInView(const TEEEintrag* row) {
  const TEEListing* page = CurrentListing();
  if (!page || !page->Area || !row) return false;
  const QRect shown = page->Area->viewport()->rect();
  const QRect at(row->mapTo(page->Area->viewport(), QPoint()), row->size());
  return shown.contains(at);
}

}  // namespace

// At 1400 x 900 the time chart's page is taller than the window. Scrolled down and closed, it
// opens at its top again, with "Name" and the first curve's "Eingang" in view; so it does for
// another chart. A click on the chart whose page is open leaves the page where it is.
TEST_F(UndoWindowTest, APropertyPageOpensAtItsTop) {
  form->showNormal();
  form->resize(1400, 900);
  QApplication::processEvents();
  TMXElement* chart = addByRibbon(classNamed("TMXTimeChart"));
  ASSERT_NE(chart, nullptr);
  clickHandle(chart);
  const auto captioned = [](const QString& caption) -> TEEEintrag* {
    for (TEEEintrag* r : CurrentListing()->Entries)
      for (const QLabel* l : r->findChildren<QLabel*>())
        if (r->isVisible() && l->text().startsWith(caption)) return r;
    return nullptr;
  };
  TEEEintrag* name = captioned(QStringLiteral("Name"));
  TEEEintrag* input = captioned(QStringLiteral("Eingang"));
  ASSERT_TRUE(name && input);
  QScrollBar* bar = CurrentListing()->Area->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible()) << "the page fits: nothing to scroll";
  // Down by clicks on the scroll bar below its handle, as far as it goes.
  const auto scrollDown = [&] {
    for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i)
      clickAt(bar, {bar->width() / 2, bar->height() - 30});
    return bar->value() == bar->maximum() && !rowInView(name);
  };
  const auto atTop = [&] { return bar->value() == 0 && rowInView(name) && rowInView(input); };
  EXPECT_TRUE(atTop());
  ASSERT_TRUE(scrollDown());
  clickHandle(chart);
  EXPECT_EQ(bar->value(), bar->maximum());

  clickSheet();
  clickHandle(chart);
  EXPECT_TRUE(atTop());

  ASSERT_TRUE(scrollDown());
  TMXElement* other = addByRibbon(classNamed("TMXTimeChart"));  // in front of the first
  ASSERT_NE(other, nullptr);
  clickHandle(other);
  ASSERT_EQ(CurrentListingTarget(), other);
  EXPECT_TRUE(atTop());
}
