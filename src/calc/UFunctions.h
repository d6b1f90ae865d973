#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TInterpreter;

// An evaluation callback pops its arguments from the interpreter's stack and pushes one
// result. `data` is the callback data of the definition (a memory-function instance, a
// lookup-table definition, or null for built-ins). Callbacks never throw.
using TEvalProc = void (*)(TInterpreter& in, void* data, int argCount);

constexpr int MaxFunctionNameLength = 20;

// One callable function: built-in, memory-function instance or lookup table.
class TFunctionDefins {
 public:
  TEvalProc Proc = nullptr;
  void* Data = nullptr;
  std::string Name;        // lower case, at most 20 characters
  bool VarArgs = false;    // MinArgs is the minimum, else the exact count
  int MinArgs = 0;
  int MaxArgs = 0;         // with VarArgs: 0 means no upper limit

  TFunctionDefins() = default;
  TFunctionDefins(std::string_view name, TEvalProc proc, bool varArgs, int minArgs,
                  int maxArgs = 0);
  virtual ~TFunctionDefins() = default;

  bool AcceptsArgCount(int n) const;
};

// The built-in functions, numbered from 1 in the order the lexer searches them.
class TFunctionTable {
 public:
  static constexpr int Capacity = 100;

  // False (and an internal error on the trace and stderr) when the table is full.
  bool Add(std::string_view name, TEvalProc proc, bool varArgs, int minArgs, int maxArgs = 0);
  int Count() const { return m_count; }
  const TFunctionDefins& operator[](int i) const { return m_items[i]; }  // 0-based

 private:
  std::array<TFunctionDefins, Capacity> m_items;
  int m_count = 0;
};

// Fills the 33 built-in functions in their fixed order.
void FillBuiltinFunctions(TFunctionTable& table);

// Operator callbacks (binary: the right operand is popped first).
void OpEqual(TInterpreter& in, void*, int);
void OpNotEqual(TInterpreter& in, void*, int);
void OpLessEqual(TInterpreter& in, void*, int);
void OpLess(TInterpreter& in, void*, int);
void OpGreaterEqual(TInterpreter& in, void*, int);
void OpGreater(TInterpreter& in, void*, int);
void OpAdd(TInterpreter& in, void*, int);
void OpSubtract(TInterpreter& in, void*, int);
void OpMultiply(TInterpreter& in, void*, int);
void OpDivide(TInterpreter& in, void*, int);
void OpPower(TInterpreter& in, void*, int);
void OpMod(TInterpreter& in, void*, int);
void OpAnd(TInterpreter& in, void*, int);
void OpOr(TInterpreter& in, void*, int);
void OpXor(TInterpreter& in, void*, int);
void OpBitAnd(TInterpreter& in, void*, int);
void OpBitOr(TInterpreter& in, void*, int);
void OpBitXor(TInterpreter& in, void*, int);

// Truth for "and", "or", "xor" and "not": at least 1e-6. NaN and negatives are false.
inline bool IsTrue(double v) { return v >= 0.000001; }
// Truth for "if": greater than 1e-6.
inline bool IsTrueIf(double v) { return v > 0.000001; }

// Truncation toward zero to 64 bits. False for NaN, infinities and values outside the
// 64-bit range, where a plain cast would be undefined; callers then give NaN.
inline bool TruncInt64(double x, int64_t& out) {
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
  out = static_cast<int64_t>(x);
  return true;
}
