#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UFunctions.h"
#include "uLists.h"

class TMemFunctions;
class TDynamicFunctions;

// Token kinds. 6 is never produced.
enum TTokenKind : int {
  tkInt = 1,
  tkReal = 2,
  tkString = 3,
  tkOperator = 4,
  tkFunction = 5,
  tkChannel = 7,
};

// Tokens are made once per compile and owned by their TTokenList; evaluation only reads
// them through the program's references and never allocates.
class TToken {
 public:
  const int Kind;
  virtual ~TToken() = default;

 protected:
  explicit TToken(int kind) : Kind(kind) {}
};

class TIntToken final : public TToken {
 public:
  int32_t Value;
  explicit TIntToken(int32_t v) : TToken(tkInt), Value(v) {}
};

class TRealToken final : public TToken {
 public:
  double Value;
  explicit TRealToken(double v) : TToken(tkReal), Value(v) {}
};

class TStringToken final : public TToken {
 public:
  std::string Text;
  explicit TStringToken(std::string text) : TToken(tkString), Text(std::move(text)) {}
};

struct TOperatorDef;

class TOperatorToken final : public TToken {
 public:
  int Number;               // 1-based index into the operator table
  TEvalProc Proc;           // null for brackets and separators
  const TOperatorDef* Def;  // name and precedence
  explicit TOperatorToken(const TOperatorDef& def);
  void Become(const TOperatorDef& def);  // the parser turns a unary "-" into "*"
};

class TFunctionToken final : public TToken {
 public:
  const TFunctionDefins* Def;
  TEvalProc Proc;
  void* Data;
  int ArgCount = 0;  // filled in by the parser
  // Keeps a memory-function instance or a lookup-table definition alive as long as this
  // token can be evaluated; empty for built-ins, which live in the engine.
  std::shared_ptr<TFunctionDefins> Keep;

  explicit TFunctionToken(const TFunctionDefins& def, std::shared_ptr<TFunctionDefins> keep = {})
      : TToken(tkFunction), Def(&def), Proc(def.Proc), Data(def.Data), Keep(std::move(keep)) {}
  TKernelN KernelN() const { return Def->KernelN; }
};

class TChannelToken final : public TToken {
 public:
  int Channel;  // 0..999
  explicit TChannelToken(int channel) : TToken(tkChannel), Channel(channel) {}
};

// The tokens of one expression. Main thread only, while disconnected.
class TTokenList {
 public:
  std::vector<std::unique_ptr<TToken>> Items;
  // Where each token starts in the source (0-based byte offset), as the lexer found it; a
  // token the parser inserts takes the start of the token it stands before.
  std::vector<int> Starts;

  int Count() const { return static_cast<int>(Items.size()); }
  TToken* operator[](int i) const { return Items[i].get(); }
  template <class T, class... Args>
  T* Add(Args&&... args) {
    auto t = std::make_unique<T>(std::forward<Args>(args)...);
    T* p = t.get();
    Items.push_back(std::move(t));
    return p;
  }
  // Pointers to the other tokens stay valid.
  TToken* Insert(int index, std::unique_ptr<TToken> t);
  // The source offset of token `i`; -1 when the lexer did not make the list.
  int StartOf(int i) const {
    return i >= 0 && i < static_cast<int>(Starts.size()) ? Starts[i] : -1;
  }
  void Clear() {  // releases the tokens (and memory-function instances)
    Items.clear();
    Starts.clear();
  }
};

// Operator numbers of the table below.
enum TOperatorNumber : int {
  opEqual = 1,
  opAssign = 2,
  opOpen = 3,
  opClose = 4,
  opComma = 5,
  opSemicolon = 6,
  opNotEqual = 7,
  opLessEqual = 8,
  opLess = 9,
  opGreaterEqual = 10,
  opGreater = 11,
  opPlus = 12,
  opMinus = 13,
  opMultiply = 14,
  opDivide = 15,
  opPower = 16,
  opReserved17 = 17,
  opReserved18 = 18,
  opMod = 19,
  opAnd = 20,
  opOr = 21,
  opXor = 22,
  opBitAnd = 23,
  opBitOr = 24,
  opBitXor = 25,
};

struct TOperatorDef {
  int Number;
  std::string_view Name;  // at most 20 characters
  TEvalProc Proc;         // null: not evaluated (brackets, separators, "=", ",")
  int Precedence;
  bool Binary;
};

constexpr int OperatorCount = 25;

// The 25 operators in lookup order; filled once, never changed.
class TOperatorTable {
 public:
  TOperatorTable();
  const TOperatorDef& operator[](int number) const { return m_items[number - 1]; }  // 1-based
  // The first operator whose name stands at the start of `text` (case matters), or null.
  const TOperatorDef* Match(std::string_view text) const;

 private:
  std::array<TOperatorDef, OperatorCount> m_items;
};

struct TLexResult {
  bool Ok = false;     // the whole text was read
  bool Empty = false;  // nothing but blanks and control characters
  std::string Error;   // the error text, empty when Ok or Empty
  int ErrorPos = -1;   // 0-based position of the error in the source
};

// Turns an expression text into tokens and collects the channels it names.
// Main thread only, while disconnected (memory-function instances are made here).
class TLexer {
 public:
  TLexer(const TOperatorTable& ops, const TFunctionTable& builtins, TMemFunctions& mem,
         const TDynamicFunctions& dyn)
      : m_ops(ops), m_builtins(builtins), m_mem(mem), m_dyn(dyn) {}

  // Appends to `tokens` and `channels`; on an error the tokens made so far stay.
  TLexResult Tokenise(std::string_view source, TTokenList& tokens, TIntList& channels) const;

 private:
  const TOperatorTable& m_ops;
  const TFunctionTable& m_builtins;
  TMemFunctions& m_mem;
  const TDynamicFunctions& m_dyn;
};

// Lexer error texts.
inline constexpr std::string_view LexErrIncompleteChannel =
    "Lexer: Unclassifiable statement, Incomplete Source identifier, ";
inline constexpr std::string_view LexErrHighestChannel =
    "Lexer: Highest allowed Channel number #999";
inline constexpr std::string_view LexErrStringNotEnded =
    "Lexer: Character string started but not ended, ";
inline constexpr std::string_view LexErrUnclassifiable = "Lexer: Unclassifiable statement, ";
// A number the lexer cannot read; each is followed by the number's text as the source has it,
// and the error's position is where the number starts.
inline constexpr std::string_view LexErrMalformedNumber = "Lexer: Malformed number, ";     // 1..2
inline constexpr std::string_view LexErrNumberExponent = "Lexer: Number with exponent, ";  // 1e3
inline constexpr std::string_view LexErrIntegerTooBig = "Lexer: Integer beyond 32 bits, ";

// ASCII helpers that are safe for any byte (no locale, no negative char).
inline bool IsDigitChar(char c) {
  return c >= '0' && c <= '9';
}
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// True when `name` (lower case) stands at the start of `text`, letters compared without case.
bool NameStandsAt(std::string_view text, std::string_view name);
