#include "ULexer.h"

#include "uCalcTrace.h"
#include "uMemFunctions.h"
#include "uValueText.h"
#include "udynamicfunctions.h"

TOperatorToken::TOperatorToken(const TOperatorDef& def)
    : TToken(tkOperator), Number(def.Number), Proc(def.Proc), Def(&def) {}

void TOperatorToken::Become(const TOperatorDef& def) {
  Number = def.Number;
  Proc = def.Proc;
  Def = &def;
}

TToken* TTokenList::Insert(int index, std::unique_ptr<TToken> t) {
  TToken* p = t.get();
  if (Starts.size() == Items.size() && index >= 0 && index < Count())
    Starts.insert(Starts.begin() + index, Starts[index]);
  Items.insert(Items.begin() + index, std::move(t));
  return p;
}

TOperatorTable::TOperatorTable()
    : m_items{{
          {opEqual, "==", OpEqual, 6, true},
          {opAssign, "=", nullptr, 4, false},
          {opOpen, "(", nullptr, 3, false},
          {opClose, ")", nullptr, 3, false},
          {opComma, ",", nullptr, 3, false},
          {opSemicolon, ";", nullptr, 3, false},
          {opNotEqual, "/=", OpNotEqual, 6, true},
          {opLessEqual, "<=", OpLessEqual, 6, true},
          {opLess, "<", OpLess, 6, true},
          {opGreaterEqual, ">=", OpGreaterEqual, 6, true},
          {opGreater, ">", OpGreater, 6, true},
          {opPlus, "+", OpAdd, 8, true},
          {opMinus, "-", OpSubtract, 8, true},
          {opMultiply, "*", OpMultiply, 9, true},
          {opDivide, "/", OpDivide, 9, true},
          {opPower, "^", OpPower, 10, true},
          // Reserved; a digit is always read as a number first, so these never match.
          {opReserved17, "7", nullptr, 10, true},
          {opReserved18, "8", nullptr, 10, true},
          {opMod, "mod", OpMod, 9, true},
          {opAnd, "and", OpAnd, 5, true},
          {opOr, "or", OpOr, 5, true},
          {opXor, "xor", OpXor, 5, true},
          {opBitAnd, "bitand", OpBitAnd, 7, true},
          {opBitOr, "bitor", OpBitOr, 7, true},
          {opBitXor, "bitxor", OpBitXor, 7, true},
      }} {}

const TOperatorDef* TOperatorTable::Match(std::string_view text) const {
  for (const TOperatorDef& d : m_items)
    if (text.starts_with(d.Name)) return &d;
  return nullptr;
}

bool NameStandsAt(std::string_view text, std::string_view name) {
  if (name.empty() || text.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (LowerAscii(text[i]) != name[i]) return false;
  return true;
}

namespace {

bool IsBinaryDigit(char c) {
  return c == '0' || c == '1';
}
bool IsHexDigit(char c) {
  return IsDigitChar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsNumberChar(char c) {
  return IsDigitChar(c) || c == '.' || c == ',';
}

size_t RunLength(std::string_view s, size_t from, bool (*pred)(char)) {
  size_t i = from;
  while (i < s.size() && pred(s[i])) ++i;
  return i - from;
}

// Decimal digits only; false beyond 32 bits.
bool DigitsToInt32(std::string_view digits, int32_t& out) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

TLexResult TLexer::Tokenise(std::string_view source, TTokenList& tokens, TIntList& channels) const {
  TLexResult r;
  while (!source.empty() && static_cast<unsigned char>(source.back()) < '!')
    source.remove_suffix(1);
  if (source.empty()) {
    r.Empty = true;
    return r;
  }

  const size_t n = source.size();
  size_t p = 0;
  // Every token made since the last call started at `start`.
  size_t start = 0;
  auto markStarts = [&] {
    while (tokens.Starts.size() < tokens.Items.size())
      tokens.Starts.push_back(static_cast<int>(start));
    start = p;
  };
  auto fail = [&](std::string_view text) {
    markStarts();
    r.Error = std::string(text);
    r.ErrorPos = static_cast<int>(p);
    CALC_TRACE(text);
    CALC_TRACE(source.substr(0, p), " | ", source.substr(p));
    return r;
  };
  // A number that cannot be read: the error names it and stands where it starts.
  auto failNumber = [&](std::string_view text, size_t from, size_t len) {
    p = from;
    TLexResult failed = fail(text);
    failed.Error.append(source.substr(from, len));
    return failed;
  };
  auto at = [&](size_t i) { return i < n ? source[i] : '\0'; };
  // The last decimal number read, so that an exponent written after it can be named.
  size_t numberStart = 0;
  size_t numberEnd = std::string_view::npos;

  for (;;) {
    while (p < n && (source[p] == ' ' || source[p] == '\t')) ++p;
    markStarts();
    if (p >= n) {
      r.Ok = true;
      return r;
    }
    const char c = source[p];
    const std::string_view rest = source.substr(p);

    if (c == '0' && at(p + 1) == 'b' && IsBinaryDigit(at(p + 2))) {
      size_t len = 2 + RunLength(source, p + 2, IsBinaryDigit);
      bool ok = false;
      int32_t v = ReadBinary(source.substr(p, len), ok);
      if (!ok) return fail(LexErrUnclassifiable);
      tokens.Add<TIntToken>(v);
      p += len;
    } else if (c == '0' && at(p + 1) == 'x' && IsHexDigit(at(p + 2))) {
      size_t len = 2 + RunLength(source, p + 2, IsHexDigit);
      bool ok = false;
      int32_t v = ReadHex(source.substr(p, len), ok);
      if (!ok) return fail(LexErrUnclassifiable);
      tokens.Add<TIntToken>(v);
      p += len;
    } else if (IsDigitChar(c)) {
      size_t len = RunLength(source, p, IsNumberChar);
      std::string_view lexeme = source.substr(p, len);
      bool ok = false;
      if (lexeme.find_first_of(".,") != std::string_view::npos) {
        // ReadNumber takes the first "," or "." as the decimal mark and rejects a second.
        double v = ReadNumber(lexeme, ok);
        if (!ok) return failNumber(LexErrMalformedNumber, p, len);
        tokens.Add<TRealToken>(v);
      } else {
        int32_t v = 0;
        if (!DigitsToInt32(lexeme, v)) return failNumber(LexErrIntegerTooBig, p, len);
        tokens.Add<TIntToken>(v);
      }
      numberStart = p;
      p += len;
      numberEnd = p;
    } else if (c == '#') {
      if (!IsDigitChar(at(p + 1))) return fail(LexErrIncompleteChannel);
      size_t len = RunLength(source, p + 1, IsDigitChar);
      int channel = 0;
      for (char d : source.substr(p + 1, len)) {
        channel = channel * 10 + (d - '0');
        if (channel >= 1000) return fail(LexErrHighestChannel);
      }
      tokens.Add<TChannelToken>(channel);
      channels.Add(channel);
      p += 1 + len;
    } else if (c == '\'') {
      // Ends at the next ' or "; a quote right after "/" is part of the text.
      std::string text;
      size_t i = p + 1;
      bool ended = false;
      for (; i < n; ++i) {
        char q = source[i];
        if (q == '\'' || q == '"') {
          if (!text.empty() && source[i - 1] == '/' && i - 1 > p) {
            text.back() = q;
            continue;
          }
          ended = true;
          break;
        }
        text.push_back(q);
      }
      if (!ended) return fail(LexErrStringNotEnded);
      tokens.Add<TStringToken>(std::move(text));
      p = i + 1;
    } else if (const TOperatorDef* op = m_ops.Match(rest)) {
      tokens.Add<TOperatorToken>(*op);
      p += op->Name.size();
    } else {
      const TFunctionDefins* builtin = nullptr;
      for (int i = 0; i < m_builtins.Count() && !builtin; ++i)
        if (NameStandsAt(rest, m_builtins[i].Name)) builtin = &m_builtins[i];
      if (builtin) {
        tokens.Add<TFunctionToken>(*builtin);
        p += builtin->Name.size();
        continue;
      }
      const TMemFunctionDefins* memDef = nullptr;
      for (const TMemFunctionDefins& d : m_mem.Definitions())
        if (NameStandsAt(rest, d.Name)) {
          memDef = &d;
          break;
        }
      if (memDef) {
        std::shared_ptr<TMemFunction> inst = m_mem.Create(*memDef);
        TMemFunction& f = *inst;
        tokens.Add<TFunctionToken>(f, std::move(inst));
        p += memDef->Name.size();
        continue;
      }
      if (std::shared_ptr<TDynaFunctionDefins> dyn = m_dyn.Match(rest)) {
        size_t len = dyn->Name.size();
        TDynaFunctionDefins& d = *dyn;
        tokens.Add<TFunctionToken>(d, std::move(dyn));
        p += len;
        continue;
      }
      // "1e3", "1,5E-2", "1e", "1e+": an exponent, which numbers here do not have. Not "1ex":
      // that is a name the user mistyped.
      if ((c == 'e' || c == 'E') && p == numberEnd) {
        size_t end = p + 1;
        if (at(end) == '+' || at(end) == '-') ++end;
        end += RunLength(source, end, IsDigitChar);
        const char next = at(end);
        const bool nameGoesOn = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                                next == '_' || IsNumberChar(next);
        if (!nameGoesOn) return failNumber(LexErrNumberExponent, numberStart, end - numberStart);
      }
      return fail(LexErrUnclassifiable);
    }
  }
}
