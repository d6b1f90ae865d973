#include "uEditHistory.h"

#include <QPointer>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "uEditMode.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uMXControls.h"
#include "uMXPorts.h"
#include "uMXRegistry.h"
#include "uProjectSections.h"
#include "uPropertyEditor.h"
#include "uSheet.h"
#include "uSheetModel.h"
#include "uSheetTabs.h"
#include "uTerminal.h"

namespace {

TEditHistory* g_history = nullptr;
bool g_replaying = false;  // a step is being undone or redone

bool recording() {
  return g_history && !g_replaying;
}

// ---------------------------------------------------------------------------------------
// Settings as the values of a section's entries

// Every entry that is written, whether or not the file would write it now: a value at its
// default must come back too.
std::vector<std::string> takeValues(const TFLSet& set, TFLRef obj) {
  std::vector<std::string> values;
  values.reserve(set.Entries.size());
  for (const auto& e : set.Entries) values.push_back(e->Written ? e->GetValueText(obj.Ptr) : "");
  return values;
}

// In entry order, as a load sets them.
void putValues(const TFLSet& set, TFLRef obj, const std::vector<std::string>& values) {
  for (size_t i = 0; i < set.Entries.size() && i < values.size(); ++i)
    if (set.Entries[i]->Written) set.Entries[i]->LoadValue(obj.Ptr, values[i]);
}

// Puts back values taken while the project lay in `folder`. A bare file name among them meant
// a file in that folder; after "Speichern unter..." into another folder the live objects'
// names were re-based, so these are too, once put.
void putFromFolder(const std::string& folder, const std::function<void()>& put,
                   const std::function<void(const std::function<void(std::string&)>&)>& names) {
  std::string& path = TFileLoad::Instance().ProjectPath;
  if (folder.empty() || folder == path) {
    put();
    return;
  }
  const std::string now = path;
  path = folder;  // the setters read bare names from there
  put();
  path = now;
  names([&folder](std::string& name) { TFileLoad::RebaseFileName(name, folder); });
}

void putElement(TMXElement* e, const std::vector<std::string>& values, const std::string& folder) {
  if (!e->MXFileLoadSet) return;
  putFromFolder(
      folder, [&] { putValues(*e->MXFileLoadSet, TFLRef(e), values); },
      [e](const auto& f) { e->ForEachFileName(f); });
}

void putSheet(TSheet* s, const std::vector<std::string>& values, const std::string& folder) {
  if (!SheetSection()) return;
  putFromFolder(
      folder, [&] { putValues(*SheetSection(), TFLRef(s), values); },
      [s](const auto& f) { f(s->Bckgnd.PicFile); });
}

// ---------------------------------------------------------------------------------------
// Places

TSheet* sheetAt(int index) {
  return index >= 0 && index < static_cast<int>(SheetList.size())
             ? SheetList[static_cast<size_t>(index)]
             : nullptr;
}

std::vector<TMXElement*> topElements(const TSheet& sheet) {
  std::vector<TMXElement*> list;
  for (TMXElement* e : sheet.ElementList)
    if (!e->Attached) list.push_back(e);
  return list;
}

struct TPlace {
  int Sheet = -1;
  int Place = -1;
  auto operator<=>(const TPlace&) const = default;
};

TPlace placeOf(const TMXElement* e) {
  const TSheet* s = e ? e->OwnerSheet() : nullptr;
  return s ? TPlace{s->Index(), StackPlace(e)} : TPlace{};
}

TMXElement* elementAt(TPlace p) {
  const TSheet* s = sheetAt(p.Sheet);
  if (!s || p.Place < 0) return nullptr;
  const std::vector<TMXElement*> tops = topElements(*s);
  return p.Place < static_cast<int>(tops.size()) ? tops[static_cast<size_t>(p.Place)] : nullptr;
}

// Moves `e` to `place` in its sheet's stacking order.
void moveToPlace(TMXElement* e, int place) {
  TSheet* s = e->OwnerSheet();
  if (!s) return;
  std::erase(s->ElementList, e);
  const std::vector<TMXElement*> tops = topElements(*s);
  auto at = s->ElementList.end();
  if (place >= 0 && place < static_cast<int>(tops.size()))
    at = std::find(s->ElementList.begin(), s->ElementList.end(), tops[static_cast<size_t>(place)]);
  s->ElementList.insert(at, e);
  RestackSheet(s);
}

// An instrument as the project file has it: its class and its entries' values.
struct TElementCopy {
  TPlace Place;
  const TMXClassInfo* Class = nullptr;
  std::vector<std::string> Values;
  std::string Folder;  // the project folder when taken
};

TElementCopy copyOf(TMXElement* e) {
  TElementCopy c;
  c.Place = placeOf(e);
  c.Class = e->Class;
  c.Folder = ProjectFolder();
  if (e->MXFileLoadSet) c.Values = takeValues(*e->MXFileLoadSet, TFLRef(e));
  return c;
}

// The steps show the sheet they act on, as the user would go there to make the edit.
void showSheet(int index) {
  if (index >= 0 && index != (CurrSheet ? CurrSheet->Index() : -1)) SelectSheet(index);
}

TMXElement* rebuild(const TElementCopy& c) {
  if (!sheetAt(c.Place.Sheet) || !c.Class || !c.Class->CreateNew) return nullptr;
  showSheet(c.Place.Sheet);
  TMXElement* e = c.Class->CreateNew();  // on the current sheet
  if (!e) return nullptr;
  putElement(e, c.Values, c.Folder);
  moveToPlace(e, c.Place.Place);
  e->RefreshEditComp();
  return e;
}

void destroyAt(TPlace p) {
  TMXElement* e = elementAt(p);
  if (!e) return;
  showSheet(p.Sheet);
  if (CurrentListingTarget() == e) HideListing();
  delete e;
}

// A target of a change: an instrument, or a sheet (its name and background).
struct TTargetCopy {
  bool IsSheet = false;
  TPlace Place;  // the sheet's index in Sheet for a sheet
  std::vector<std::string> Values;
  std::string Folder;  // the project folder when taken
};

bool sheetValues(TSheet* s, std::vector<std::string>& values) {
  if (!s || !SheetSection()) return false;
  values = takeValues(*SheetSection(), TFLRef(s));
  return true;
}

void putTarget(const TTargetCopy& t) {
  if (t.IsSheet) {
    TSheet* s = sheetAt(t.Place.Sheet);
    if (!s) return;
    putSheet(s, t.Values, t.Folder);
    if (SheetHooks().Repaint) SheetHooks().Repaint(*s);
    return;
  }
  TMXElement* e = elementAt(t.Place);
  if (!e) return;
  showSheet(t.Place.Sheet);
  putElement(e, t.Values, t.Folder);
  e->RefreshEditComp();
}

// ---------------------------------------------------------------------------------------
// Steps

// A step made by the user's own action is pushed already done: its first redo does nothing.
class TStep : public QUndoCommand {
 public:
  explicit TStep(bool done) : m_done(done) {}
  virtual TEditHistory::TStepPlace Place() const { return TEditHistory::TStepPlace::Sheets; }
  void undo() final {
    m_replayed = true;
    g_replaying = true;
    Back();
    g_replaying = false;
    settle();
  }
  void redo() final {
    if (m_done) {
      m_done = false;
      return;
    }
    m_replayed = true;
    g_replaying = true;
    Forth();
    g_replaying = false;
    settle();
  }

 protected:
  virtual void Forth() = 0;
  virtual void Back() = 0;
  // Undone or redone at least once since it was pushed.
  bool Replayed() const { return m_replayed; }

 private:
  // The page and the frames show what the step left.
  static void settle() {
    if (!CurrentListingTarget())
      HideListing();
    else
      RefreshListing();
    UpdateMarkers();
  }
  bool m_done;
  bool m_replayed = false;
};

class TAddStep : public TStep {
 public:
  explicit TAddStep(TElementCopy c) : TStep(true), m_copy(std::move(c)) {}

 protected:
  void Forth() override { rebuild(m_copy); }
  void Back() override { destroyAt(m_copy.Place); }

 private:
  TElementCopy m_copy;
};

class TDeleteStep : public TStep {
 public:
  explicit TDeleteStep(std::vector<TElementCopy> copies)
      : TStep(false), m_copies(std::move(copies)) {
    std::sort(m_copies.begin(), m_copies.end(),
              [](const TElementCopy& a, const TElementCopy& b) { return a.Place < b.Place; });
  }

 protected:
  // From the top down, so every place still names the same instrument.
  void Forth() override {
    for (auto it = m_copies.rbegin(); it != m_copies.rend(); ++it) destroyAt(it->Place);
  }
  void Back() override {
    for (const TElementCopy& c : m_copies) rebuild(c);
  }

 private:
  std::vector<TElementCopy> m_copies;
};

// The merge id of moves by the arrow keys (QUndoCommand ids of the other steps are -1).
constexpr int KeyMoveId = 1;

class TChangeStep : public TStep {
 public:
  TChangeStep(std::vector<TTargetCopy> before, std::vector<TTargetCopy> after,
              std::optional<unsigned> keyMoveSelection)
      : TStep(true),
        m_before(std::move(before)),
        m_after(std::move(after)),
        m_keyMove(keyMoveSelection) {}

  int id() const override { return m_keyMove ? KeyMoveId : -1; }

  // The stack offers only the step on top, and none across the saved state. A step that was
  // undone and redone stays as it is: the user has gone back to it.
  bool mergeWith(const QUndoCommand* other) override {
    const auto* next = dynamic_cast<const TChangeStep*>(other);
    if (!next || Replayed() || !next->m_keyMove || next->m_keyMove != m_keyMove) return false;
    for (size_t i = 0; i < next->m_after.size(); ++i) {
      const TTargetCopy& t = next->m_after[i];
      const auto same = [&t](const TTargetCopy& u) {
        return u.IsSheet == t.IsSheet && u.Place == t.Place;
      };
      const auto at = std::find_if(m_after.begin(), m_after.end(), same);
      if (at != m_after.end()) {
        *at = t;
      } else {
        // Kept still by the earlier presses (at the sheet's edge): its start is the next one's.
        m_before.push_back(next->m_before[i]);
        m_after.push_back(t);
      }
    }
    // Back where the run began: nothing left to undo.
    bool changed = false;
    for (size_t i = 0; i < m_after.size(); ++i)
      changed = changed || m_after[i].Values != m_before[i].Values;
    setObsolete(!changed);
    return true;
  }

 protected:
  void Forth() override {
    for (const TTargetCopy& t : m_after) putTarget(t);
  }
  void Back() override {
    for (const TTargetCopy& t : m_before) putTarget(t);
  }

 private:
  std::vector<TTargetCopy> m_before;
  std::vector<TTargetCopy> m_after;
  std::optional<unsigned> m_keyMove;  // the selection moved by the arrow keys
};

class TRestackStep : public TStep {
 public:
  TRestackStep(int sheet, int from, int to) : TStep(true), m_sheet(sheet), m_from(from), m_to(to) {}

 protected:
  void Forth() override { move(m_from, m_to); }
  void Back() override { move(m_to, m_from); }

 private:
  void move(int from, int to) {
    if (TMXElement* e = elementAt({m_sheet, from})) {
      showSheet(m_sheet);
      moveToPlace(e, to);
    }
  }
  int m_sheet, m_from, m_to;
};

// Swaps two sheets and their tabs; the tab bar may have swapped its own already.
void swapSheets(int a, int b, bool tabsToo) {
  SheetMove(a, b);
  if (!tabsToo) return;
  if (TSheetsHost* host = TSheetsHost::Instance()) host->Tabs->MoveTab(a, b);
}

// Brings a sheet made after the last to `index`.
void sheetToIndex(int index) {
  for (int j = static_cast<int>(SheetList.size()) - 1; j > index; --j) swapSheets(j - 1, j, true);
}

class TSheetAddStep : public TStep {
 public:
  TSheetAddStep() : TStep(true) {}

 protected:
  void Forth() override { NewSheet(); }
  void Back() override {
    HideListing();
    SheetDelete(static_cast<int>(SheetList.size()) - 1);
  }
};

class TSheetDeleteStep : public TStep {
 public:
  explicit TSheetDeleteStep(int index) : TStep(false), m_index(index), m_folder(ProjectFolder()) {
    TSheet* s = sheetAt(index);
    sheetValues(s, m_values);
    if (s)
      for (TMXElement* e : topElements(*s)) m_elements.push_back(copyOf(e));
  }

 protected:
  void Forth() override {
    HideListing();
    SheetDelete(m_index);
  }
  void Back() override {
    TSheet* s = NewSheet();
    sheetToIndex(m_index);
    putSheet(s, m_values, m_folder);
    showSheet(m_index);
    for (const TElementCopy& c : m_elements) rebuild(c);
  }

 private:
  int m_index;
  std::string m_folder;
  std::vector<std::string> m_values;
  std::vector<TElementCopy> m_elements;
};

class TSheetMoveStep : public TStep {
 public:
  TSheetMoveStep(int a, int b) : TStep(false), m_a(a), m_b(b) {}

 protected:
  void Forth() override {
    swapSheets(m_a, m_b, !m_first);
    m_first = false;
  }
  void Back() override { swapSheets(m_a, m_b, true); }

 private:
  int m_a, m_b;
  bool m_first = true;  // the tab bar moved its tabs itself
};

// ---------------------------------------------------------------------------------------
// Port steps

TMXPort* portAt(int place) {
  const auto& ports = TMXPort::Ports();
  return place >= 0 && place < static_cast<int>(ports.size()) ? ports[static_cast<size_t>(place)]
                                                              : nullptr;
}

// A port as the project file has it: its kind's section and its entries' values.
struct TPortCopy {
  int Place = -1;
  const TFLSet* Set = nullptr;
  std::vector<std::string> Values;
  std::string Folder;  // the project folder when taken
};

TPortCopy portCopy(TMXPort* p) {
  TPortCopy c;
  c.Place = TMXPort::PlaceOf(p);
  c.Set = p->MXFileLoadSet;
  c.Folder = ProjectFolder();
  if (c.Set) c.Values = takeValues(*c.Set, TFLRef(p));
  return c;
}

void putPort(TMXPort* p, const TFLSet& set, const std::vector<std::string>& values,
             const std::string& folder) {
  // A stored file name (a certificate) is kept absolute by the port: nothing to re-base.
  putFromFolder(
      folder, [&] { putValues(set, TFLRef(p), values); }, [](const auto&) {});
  if (p->PortBox) p->PortBox->SettingsChanged();
}

void rebuildPort(const TPortCopy& c) {
  if (!c.Set || !c.Set->OnGetObject) return;
  const TFLRef made = c.Set->OnGetObject();  // a new port at the end of the list
  if (!made) return;
  auto* p = static_cast<TMXPort*>(made.Ptr);
  putPort(p, *c.Set, c.Values, c.Folder);
  TMXPort::MovePort(p, c.Place);
}

void destroyPortAt(int place) {
  delete portAt(place);  // frees its box, which leaves the list
}

class TPortStep : public TStep {
 public:
  using TStep::TStep;
  TEditHistory::TStepPlace Place() const override { return TEditHistory::TStepPlace::Ports; }
};

class TPortAddStep : public TPortStep {
 public:
  explicit TPortAddStep(TPortCopy c) : TPortStep(true), m_copy(std::move(c)) {}

 protected:
  void Forth() override { rebuildPort(m_copy); }
  void Back() override { destroyPortAt(m_copy.Place); }

 private:
  TPortCopy m_copy;
};

class TPortDeleteStep : public TPortStep {
 public:
  explicit TPortDeleteStep(TPortCopy c) : TPortStep(false), m_copy(std::move(c)) {}

 protected:
  void Forth() override { destroyPortAt(m_copy.Place); }
  void Back() override { rebuildPort(m_copy); }

 private:
  TPortCopy m_copy;
};

class TPortChangeStep : public TPortStep {
 public:
  TPortChangeStep(TPortCopy before, std::vector<std::string> after)
      : TPortStep(true), m_before(std::move(before)), m_after(std::move(after)) {}

 protected:
  void Forth() override { put(m_after); }
  void Back() override { put(m_before.Values); }

 private:
  void put(const std::vector<std::string>& values) {
    if (TMXPort* p = portAt(m_before.Place); p && m_before.Set)
      putPort(p, *m_before.Set, values, m_before.Folder);
  }
  TPortCopy m_before;
  std::vector<std::string> m_after;
};

class TPortMoveStep : public TPortStep {
 public:
  TPortMoveStep(int from, int to) : TPortStep(true), m_from(from), m_to(to) {}

 protected:
  void Forth() override { move(m_from, m_to); }
  void Back() override { move(m_to, m_from); }

 private:
  static void move(int from, int to) {
    if (TMXPort* p = portAt(from)) TMXPort::MovePort(p, to);
  }
  int m_from, m_to;
};

bool portsLocked() {
  return Terminal && Terminal->Connected;
}

// ---------------------------------------------------------------------------------------
// Project options steps

TFLRef optionsRef() {
  return TFLRef(&TProjectGeneralSettings::Instance());
}

class TOptionsStep : public TStep {
 public:
  TOptionsStep(std::vector<std::string> before, std::vector<std::string> after)
      : TStep(true), m_before(std::move(before)), m_after(std::move(after)) {}
  TEditHistory::TStepPlace Place() const override { return TEditHistory::TStepPlace::Options; }

 protected:
  void Forth() override { put(m_after); }
  void Back() override { put(m_before); }

 private:
  // The setters tell the console and the run sheet, which show the options.
  static void put(const std::vector<std::string>& values) {
    if (const TFLSet* set = GeneralSection()) putValues(*set, optionsRef(), values);
  }
  std::vector<std::string> m_before;
  std::vector<std::string> m_after;
};

// The open change: its targets and their settings when it began.
struct TOpenChange {
  int Depth = 0;
  std::optional<unsigned> KeyMove;  // the selection serial of a move by the arrow keys
  std::vector<TListingTarget*> Targets;
  std::vector<QPointer<QObject>> Alive;  // instruments: null once destroyed
  std::vector<TTargetCopy> Before;
};
TOpenChange& openChange() {
  static TOpenChange change;
  return change;
}

bool copyTarget(TListingTarget* t, TTargetCopy& out) {
  out.Folder = ProjectFolder();
  if (auto* e = dynamic_cast<TMXElement*>(t)) {
    if (e->Attached || !e->MXFileLoadSet || !e->OwnerSheet()) return false;
    out.IsSheet = false;
    out.Place = placeOf(e);
    out.Values = takeValues(*e->MXFileLoadSet, TFLRef(e));
    return true;
  }
  if (auto* b = dynamic_cast<TSheetBckgnd*>(t)) {
    out.IsSheet = true;
    out.Place = {b->Sheet ? b->Sheet->Index() : -1, -1};
    return out.Place.Sheet >= 0 && sheetValues(b->Sheet, out.Values);
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The history

TEditHistory::TEditHistory(QObject* parent) : QObject(parent), Stack(new QUndoStack(this)) {
  g_history = this;
}

TEditHistory::~TEditHistory() {
  if (g_history == this) g_history = nullptr;
  // The stack says "clean" again as it goes; whoever listens may be half destroyed by now
  // (the window, while it deletes its children).
  Stack->blockSignals(true);
}

TEditHistory* TEditHistory::Instance() {
  return g_history;
}

void TEditHistory::Undo() {
  step(true);
}

void TEditHistory::Redo() {
  step(false);
}

void TEditHistory::step(bool back) {
  // A drag in progress finishes first.
  if (InEditMode && EditState().LeftDown) return;
  // Text typed into a property field becomes a step of its own before anything is chosen:
  // showing another step's view would leave edit mode and commit it on top of that step.
  CommitListing();
  const auto* next = dynamic_cast<const TStep*>(Stack->command(Stack->index() - (back ? 1 : 0)));
  if (!next) return;
  const TStepPlace place = next->Place();
  // Instruments are made and destroyed only in edit mode, ports only while disconnected.
  if (ShowStepView                  ? !ShowStepView(place)
      : place == TStepPlace::Sheets ? !InEditMode
                                    : portsLocked())
    return;
  if (back)
    Stack->undo();
  else
    Stack->redo();
}

void TEditHistory::Clear() {
  Stack->clear();
}

void TEditHistory::SetClean() {
  Stack->setClean();
}

bool TEditHistory::IsClean() const {
  return Stack->isClean();
}

// ---------------------------------------------------------------------------------------
// Recording

int StackPlace(const TMXElement* element) {
  const TSheet* s = element ? element->OwnerSheet() : nullptr;
  if (!s) return -1;
  int place = 0;
  for (const TMXElement* e : s->ElementList) {
    if (e == element) return place;
    if (!e->Attached) ++place;
  }
  return -1;
}

void RecordAdded(TMXElement* element) {
  if (!recording() || !element || element->Attached || !element->OwnerSheet()) return;
  g_history->Stack->push(new TAddStep(copyOf(element)));
}

void DeleteElementsRecorded(const std::vector<TMXElement*>& elements) {
  if (!recording()) {
    // An instrument may take another with it: each is looked at only while it lives.
    std::vector<QPointer<TMXElement>> doomed(elements.begin(), elements.end());
    for (const QPointer<TMXElement>& e : doomed) delete e.data();
    return;
  }
  std::vector<TElementCopy> copies;
  for (TMXElement* e : elements)
    if (e && !e->Attached && e->OwnerSheet()) copies.push_back(copyOf(e));
  if (!copies.empty()) g_history->Stack->push(new TDeleteStep(std::move(copies)));
}

void RecordRestacked(TMXElement* element, int placeBefore) {
  if (!recording() || !element || !element->OwnerSheet()) return;
  const int now = StackPlace(element);
  if (now == placeBefore || now < 0 || placeBefore < 0) return;
  g_history->Stack->push(new TRestackStep(element->OwnerSheet()->Index(), placeBefore, now));
}

TChangeScope::TChangeScope(TListingTarget* target)
    : TChangeScope(std::vector<TListingTarget*>{target}) {}

TChangeScope::TChangeScope(const std::vector<TListingTarget*>& targets, TKeyMove keyMove)
    : TChangeScope(targets) {
  if (m_outer) openChange().KeyMove = keyMove.Selection;
}

TChangeScope::TChangeScope(const std::vector<TListingTarget*>& targets) {
  if (!recording()) return;
  TOpenChange& c = openChange();
  m_counted = true;
  m_outer = c.Depth++ == 0;
  if (!m_outer) return;
  c.KeyMove.reset();
  c.Targets.clear();
  c.Alive.clear();
  c.Before.clear();
  for (TListingTarget* t : targets) {
    TTargetCopy copy;
    if (!t || !copyTarget(t, copy)) continue;
    c.Targets.push_back(t);
    c.Alive.emplace_back(dynamic_cast<QObject*>(t));
    c.Before.push_back(std::move(copy));
  }
}

TChangeScope::~TChangeScope() {
  if (!m_counted) return;
  TOpenChange& c = openChange();
  --c.Depth;
  if (!m_outer || !recording()) return;
  std::vector<TTargetCopy> before, after;
  for (size_t i = 0; i < c.Targets.size(); ++i) {
    if (!c.Before[i].IsSheet && !c.Alive[i]) continue;
    TTargetCopy now;
    if (!copyTarget(c.Targets[i], now) || now.Values == c.Before[i].Values) continue;
    before.push_back(c.Before[i]);
    after.push_back(std::move(now));
  }
  c.Targets.clear();
  c.Alive.clear();
  c.Before.clear();
  if (!after.empty())
    g_history->Stack->push(new TChangeStep(std::move(before), std::move(after), c.KeyMove));
}

void RecordSheetAdded() {
  if (recording()) g_history->Stack->push(new TSheetAddStep);
}

void DeleteSheetRecorded(int index) {
  if (!recording()) {
    SheetDelete(index);
    return;
  }
  if (SheetList.size() <= 1 || !sheetAt(index)) return;
  g_history->Stack->push(new TSheetDeleteStep(index));
}

void MoveSheetsRecorded(int a, int b) {
  if (!recording()) {
    SheetMove(a, b);
    return;
  }
  if (!sheetAt(a) || !sheetAt(b)) return;
  g_history->Stack->push(new TSheetMoveStep(a, b));
}

void RecordPortAdded(TMXPort* port) {
  if (!recording() || !port || TMXPort::PlaceOf(port) < 0 || !port->MXFileLoadSet) return;
  g_history->Stack->push(new TPortAddStep(portCopy(port)));
}

void DeletePortRecorded(TMXPort* port) {
  if (!port) return;
  if (!recording() || TMXPort::PlaceOf(port) < 0 || !port->MXFileLoadSet) {
    delete port;
    return;
  }
  g_history->Stack->push(new TPortDeleteStep(portCopy(port)));
}

void RecordPortMoved(int from, int to) {
  if (!recording() || from == to || !portAt(from) || !portAt(to)) return;
  g_history->Stack->push(new TPortMoveStep(from, to));
}

namespace {
int g_portScopes = 0;  // open port change scopes: only the outermost records
}  // namespace

TPortChangeScope::TPortChangeScope(TMXPort* port) {
  if (g_portScopes++ > 0) return;
  if (!recording() || !port || !port->MXFileLoadSet) return;
  m_port = port;
  m_folder = ProjectFolder();
  m_before = takeValues(*port->MXFileLoadSet, TFLRef(port));
}

TPortChangeScope::~TPortChangeScope() {
  --g_portScopes;
  if (!m_port || !recording() || TMXPort::PlaceOf(m_port) < 0) return;
  std::vector<std::string> now = takeValues(*m_port->MXFileLoadSet, TFLRef(m_port));
  if (now == m_before) return;
  TPortCopy before;
  before.Place = TMXPort::PlaceOf(m_port);
  before.Set = m_port->MXFileLoadSet;
  before.Values = std::move(m_before);
  before.Folder = m_folder;
  g_history->Stack->push(new TPortChangeStep(std::move(before), std::move(now)));
}

namespace {
int g_optionScopes = 0;  // open options scopes: only the outermost records
}  // namespace

TOptionsChangeScope::TOptionsChangeScope() {
  if (g_optionScopes++ > 0 || !recording() || !GeneralSection()) return;
  m_outer = true;
  m_before = takeValues(*GeneralSection(), optionsRef());
}

TOptionsChangeScope::~TOptionsChangeScope() {
  --g_optionScopes;
  if (!m_outer || !recording() || !GeneralSection()) return;
  std::vector<std::string> now = takeValues(*GeneralSection(), optionsRef());
  if (now != m_before)
    g_history->Stack->push(new TOptionsStep(std::move(m_before), std::move(now)));
}
