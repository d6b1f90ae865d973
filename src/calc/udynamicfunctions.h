#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UFunctions.h"

// What the expression engine needs from a lookup-table instrument. The instrument layer
// implements it; the engine never sees the instrument itself.
class ILookupTable {
 public:
  virtual ~ILookupTable() = default;
  // Main thread, while disconnected: load or rebuild the table before the run.
  virtual void PrepareTable() = 0;
  virtual bool OfferedAsFunction() const = 0;
  virtual std::string TableName() const = 0;
  // Main thread: the table's compile status.
  virtual void SetInputValid(bool valid) = 0;
  // The table's conversion of x. Any evaluating thread, under ChannelLock; must not throw.
  virtual double LookupValue(double x) = 0;
};

// A lookup table callable as a function with one argument.
class TDynaFunctionDefins : public TFunctionDefins {
 public:
  ILookupTable* Table;  // must outlive every program compiled against this definition
  TDynaFunctionDefins(std::string_view name, ILookupTable* table);
};

// The lookup-table functions currently callable, in registration order.
// Rebuilt in the main thread while disconnected; read by the lexer in the same thread.
class TDynamicFunctions {
 public:
  const std::vector<std::shared_ptr<TDynaFunctionDefins>>& Items() const { return m_items; }

  // Rebuilds the list from the tables that take part in the run, in sheet order.
  // A name that is empty, or that conflicts with another table's name (the new name,
  // without regard to case, is the beginning of an earlier one), is callable from no
  // expression, and every table left out that way is marked not valid; the callable
  // ones are marked valid. Names are lower case, cut to 20 characters before comparing.
  void RegisterTableFunctions(const std::vector<ILookupTable*>& tables);

  // The first function whose name stands at the start of `text`, compared without regard
  // to case and not followed by a letter, digit or "_"; null if none.
  std::shared_ptr<TDynaFunctionDefins> Match(std::string_view text) const;

  void Clear() { m_items.clear(); }

 private:
  std::vector<std::shared_ptr<TDynaFunctionDefins>> m_items;
};
