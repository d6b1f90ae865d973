#include "udynamicfunctions.h"

#include <algorithm>

#include "UInterpreter.h"
#include "ULexer.h"

namespace {

void CallTable(TInterpreter& in, void* data, int) {
  auto* def = static_cast<TDynaFunctionDefins*>(data);
  double x = in.Stack.Pop();
  in.Stack.Push(def->Table->LookupValue(x));
}

double LookupTable(void* data, const double* args, int) {
  return static_cast<TDynaFunctionDefins*>(data)->Table->LookupValue(args[0]);
}

bool IsNameChar(char c) {
  return IsDigitChar(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string FunctionName(const ILookupTable& t) {
  std::string name = t.TableName();
  for (char& c : name) c = LowerAscii(c);
  if (name.size() > MaxFunctionNameLength) name.resize(MaxFunctionNameLength);
  return name;
}

// The new name is the beginning of a listed one (names are already lower case).
bool Conflicts(const std::string& newName, const std::string& listed) {
  return listed.starts_with(newName);
}

struct TEntry {
  ILookupTable* Table;
  std::string Name;
};

}  // namespace

TDynaFunctionDefins::TDynaFunctionDefins(std::string_view name, ILookupTable* table)
    : TFunctionDefins(name, &CallTable, false, 1), Table(table) {
  Data = this;
  KernelN = &LookupTable;
}

void TDynamicFunctions::RegisterTableFunctions(const std::vector<ILookupTable*>& tables) {
  m_items.clear();
  std::vector<TEntry> candidates;
  std::vector<TEntry> conflicts;
  // Tables that no expression can call; each is shown as not valid.
  std::vector<ILookupTable*> refused;

  for (ILookupTable* t : tables) {
    t->PrepareTable();
    if (!t->OfferedAsFunction()) continue;
    std::string name = FunctionName(*t);
    // An empty name would match everywhere and never advance the lexer.
    if (name.empty()) {
      refused.push_back(t);
      continue;
    }
    auto hit = [&](const TEntry& e) { return Conflicts(name, e.Name); };
    if (std::any_of(conflicts.begin(), conflicts.end(), hit)) {
      refused.push_back(t);
      continue;
    }
    auto firstHit = std::stable_partition(candidates.begin(), candidates.end(),
                                          [&](const TEntry& e) { return !hit(e); });
    if (firstHit != candidates.end()) {
      // Both sides of a clash lose, so which table an expression reaches never depends
      // on load order.
      conflicts.insert(conflicts.end(), firstHit, candidates.end());
      candidates.erase(firstHit, candidates.end());
      conflicts.push_back({t, std::move(name)});
      continue;
    }
    candidates.push_back({t, std::move(name)});
  }

  for (const TEntry& e : candidates) {
    m_items.push_back(std::make_shared<TDynaFunctionDefins>(e.Name, e.Table));
    e.Table->SetInputValid(true);
  }
  for (const TEntry& e : conflicts) e.Table->SetInputValid(false);
  for (ILookupTable* t : refused) t->SetInputValid(false);
}

std::shared_ptr<TDynaFunctionDefins> TDynamicFunctions::Match(std::string_view text) const {
  for (const auto& d : m_items) {
    if (!NameStandsAt(text, d->Name)) continue;
    if (text.size() > d->Name.size() && IsNameChar(text[d->Name.size()])) continue;
    return d;
  }
  return nullptr;
}
