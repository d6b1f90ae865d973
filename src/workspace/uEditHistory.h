#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QUndoStack;
class TListingTarget;
class TMXElement;
class TMXPort;

// The edit history: every edit of the project's instruments, sheets and ports is one step on a
// QUndoStack, so it can be undone and redone.
//
// Steps name an instrument by its sheet's place in the tab order and its place in the sheet's
// stacking order (internal elements not counted), never by pointer: undoing a delete builds a
// new instrument, and the steps before and after it find that one at the same place. A step
// keeps an instrument's or a sheet's settings as the values of its project-file entries, so
// what comes back is what a save writes. Ports are named by their place in the port list and
// kept the same way.
//
// One history for the program, owned by the sheets host; the functions below do nothing while
// there is none (tests of single units) and record nothing while a step is being undone or
// redone. Main thread only.
class TEditHistory : public QObject {
 public:
  explicit TEditHistory(QObject* parent);
  ~TEditHistory() override;

  QUndoStack* Stack;

  static TEditHistory* Instance();

  // The user undoes or redoes one step; a field still being typed in is applied first.
  void Undo();
  void Redo();
  // Where a step's edit was made: the sheets (instruments, sheets), the interface sheet
  // (ports), or the project options (the console's, the compile state display), which any
  // view may undo.
  enum class TStepPlace { Sheets, Ports, Options };
  // Set by the window: brings up the view a step belongs to and says whether the step may run
  // now (not during a run). Unset: sheet steps only in edit mode, the others only while
  // disconnected.
  std::function<bool(TStepPlace place)> ShowStepView;
  // "Neu" and "Öffnen": the history starts again, clean.
  void Clear();
  // Saved or loaded: the project now is the one on the disk.
  void SetClean();
  bool IsClean() const;

 private:
  void step(bool back);
};

// Recording, called where the user's edits happen.

// An instrument was made by the user (a menu entry, paste). Call once it is complete.
void RecordAdded(TMXElement* element);
// Deletes the instruments as one step that can bring them back.
void DeleteElementsRecorded(const std::vector<TMXElement*>& elements);
// An instrument went to the front or the back of its sheet: its place before.
void RecordRestacked(TMXElement* element, int placeBefore);
// The place of an instrument in its sheet's stacking order, internal elements not counted; -1
// for one on no sheet.
int StackPlace(const TMXElement* element);

// One change of settings (a property field applied, a move by keys or mouse, a rename):
// the targets' settings are taken when the first scope opens and compared when it closes; what
// changed is one step. Scopes nest; only the outermost one records. A target is an instrument
// or a sheet's background (which stands for its sheet).
class TChangeScope {
 public:
  // A move by the arrow keys of the selection with this serial (TEditState::SelectionSerial):
  // it merges with the step before it when that is a key move of the same selection and
  // nothing was undone, redone or saved in between, so one undo takes back a run of presses.
  struct TKeyMove {
    unsigned Selection;
  };
  explicit TChangeScope(const std::vector<TListingTarget*>& targets);
  TChangeScope(const std::vector<TListingTarget*>& targets, TKeyMove keyMove);
  explicit TChangeScope(TListingTarget* target);
  ~TChangeScope();
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;

 private:
  bool m_counted = false;
  bool m_outer = false;
};

// Sheets: the user added one after the last (it exists already), deletes one, swapped two
// (the tab bar did, the sheets follow here).
void RecordSheetAdded();
void DeleteSheetRecorded(int index);
void MoveSheetsRecorded(int a, int b);

// Ports: the user added one (it exists already, at the end of the list), deletes one, moved one
// from place `from` to place `to` of the port list (it is there already).
void RecordPortAdded(TMXPort* port);
void DeletePortRecorded(TMXPort* port);
void RecordPortMoved(int from, int to);

// One change of a port's settings (a field of its page, the enable box, the filter): taken
// when the scope opens, compared when it closes; what changed is one step. Scopes nest; only
// the outermost one records.
class TPortChangeScope {
 public:
  explicit TPortChangeScope(TMXPort* port);
  ~TPortChangeScope();
  TPortChangeScope(const TPortChangeScope&) = delete;
  TPortChangeScope& operator=(const TPortChangeScope&) = delete;

 private:
  TMXPort* m_port = nullptr;
  std::vector<std::string> m_before;
  std::string m_folder;
};

// One change of the project options (what the console and the run sheet set): taken when the
// scope opens, compared when it closes; what changed is one step. Scopes nest.
class TOptionsChangeScope {
 public:
  TOptionsChangeScope();
  ~TOptionsChangeScope();
  TOptionsChangeScope(const TOptionsChangeScope&) = delete;
  TOptionsChangeScope& operator=(const TOptionsChangeScope&) = delete;

 private:
  bool m_outer = false;
  std::vector<std::string> m_before;
};
