#include "uValueText.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

std::atomic<char> g_platformDecimalSeparator{'.'};
// 0 until the settings choose a mark: then the platform separator is used.
std::atomic<char> g_sendDecimalMark{0};
// The text group separator in the high half, the text decimal mark in the low half.
constexpr uint64_t packSeparators(char32_t group, char32_t decimal) {
  return (static_cast<uint64_t>(group) << 32) | decimal;
}
std::atomic<uint64_t> g_textSeparators{packSeparators(U'.', U',')};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The digits with `group` between every three, from the right.
void appendGrouped(std::string& out, std::string_view digits, char32_t group) {
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) appendUtf8(out, group);
    out += digits[i];
  }
}

// The one character of a locale's separator text; `fallback` for none or a longer one.
char32_t singleCharacter(const QString& text, char32_t fallback) {
  const QList<uint> ucs4 = text.toUcs4();
  return ucs4.size() == 1 ? static_cast<char32_t>(ucs4.front()) : fallback;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Trailing blanks and control characters ("below '!'") are not part of a literal.
std::string_view trimTrailingControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) < '!') text.remove_suffix(1);
  return text;
}

std::string replaceFirstMark(std::string text, char mark) {
  for (char& c : text) {
    if (c == ',' || c == '.') {
      c = mark;
      break;
    }
  }
  return text;
}

}  // namespace

char PlatformDecimalSeparator() {
  return g_platformDecimalSeparator.load(std::memory_order_relaxed);
}

void SetPlatformDecimalSeparator(char c) {
  g_platformDecimalSeparator.store(c, std::memory_order_relaxed);
}

char SendDecimalMark() {
  const char c = g_sendDecimalMark.load(std::memory_order_relaxed);
  return c != 0 ? c : PlatformDecimalSeparator();
}

void SetSendDecimalMark(char c) {
  g_sendDecimalMark.store(c, std::memory_order_relaxed);
}

char DecimalSeparatorOf(const QLocale& locale) {
  return locale.decimalPoint() == QStringLiteral(",") ? ',' : '.';
}

char TakePlatformDecimalSeparatorFromSystem() {
  const char c = DecimalSeparatorOf(QLocale::system());
  SetPlatformDecimalSeparator(c);
  return c;
}

int32_t ReadInteger(std::string_view text, bool& ok) {
  ok = false;
  const size_t start = (!text.empty() && text.front() == '-') ? 1 : 0;
  if (text.size() <= start) return 0;
  for (size_t i = start; i < text.size(); ++i)
    if (!isDigit(text[i])) return 0;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  ok = true;
  return value;
}

int32_t ReadIntegerValue(std::string_view text, bool& ok) {
  ok = false;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  int64_t magnitude = 0;
  if (text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty()) return 0;
    for (char c : text) {
      const int d = hexDigitValue(c);
      if (d < 0) return 0;
      magnitude = magnitude * 16 + d;
      if (magnitude > 0xFFFFFFFFLL) return 0;
    }
    // Hexadecimal texts are bit patterns: "$FFFFFFFF" is -1, as colours are stored.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    ok = true;
    return static_cast<int32_t>(bits);
  }
  for (char c : text) {
    if (!isDigit(c)) return 0;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 0x80000000LL) return 0;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  ok = true;
  return static_cast<int32_t>(value);
}

double ReadNumber(std::string_view text, bool& ok) {
  ok = false;
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);

  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  // Check the whole grammar first: from_chars alone would accept "inf", "nan" and stop
  // at a second mark instead of failing.
  const size_t n = text.size();
  size_t i = 0;
  size_t markPos = std::string_view::npos;
  size_t mantissaDigits = 0;
  size_t firstNonZero = std::string_view::npos;  // position of the first significant digit
  for (; i < n; ++i) {
    const char c = text[i];
    if (isDigit(c)) {
      ++mantissaDigits;
      if (c != '0' && firstNonZero == std::string_view::npos) firstNonZero = i;
    } else if (c == ',' || c == '.') {
      if (markPos != std::string_view::npos) return 0;
      markPos = i;
    } else {
      break;
    }
  }
  if (mantissaDigits == 0) return 0;
  int64_t exponent = 0;
  if (i < n) {
    if (text[i] != 'e' && text[i] != 'E') return 0;
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i >= n) return 0;
    for (; i < n; ++i) {
      if (!isDigit(text[i])) return 0;
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (expNegative) exponent = -exponent;
  }

  double value = 0;
  std::from_chars_result res{};
  if (markPos == std::string_view::npos || text[markPos] == '.') {
    res = std::from_chars(text.data(), text.data() + n, value);
  } else {
    // A "," mark needs a copy with "."; a stack buffer keeps the usual case free of
    // allocations.
    char local[128];
    std::string heap;
    char* buf = local;
    if (n > sizeof(local)) {
      heap.resize(n);
      buf = heap.data();
    }
    std::copy(text.begin(), text.end(), buf);
    buf[markPos] = '.';
    res = std::from_chars(buf, buf + n, value);
    res.ptr = text.data() + (res.ptr - buf);
  }
  if (res.ec == std::errc::result_out_of_range) {
    // Too small underflows to 0 like any other tiny value; too large is no number.
    if (firstNonZero == std::string_view::npos) {
      value = 0;
    } else {
      const size_t intEnd = markPos == std::string_view::npos ? mantissaDigits : markPos;
      const int64_t leading = firstNonZero < intEnd
                                  ? static_cast<int64_t>(intEnd - firstNonZero)
                                  : -static_cast<int64_t>(firstNonZero - intEnd - 1);
      if (leading + exponent > 0) return 0;
      value = 0;
    }
  } else if (res.ec != std::errc() || res.ptr != text.data() + n) {
    return 0;
  }
  ok = true;
  return negative ? -value : value;
}

void SetTextNumberSeparators(char32_t group, char32_t decimal) {
  g_textSeparators.store(packSeparators(group, decimal), std::memory_order_relaxed);
}

void SetTextNumberSeparators(const QLocale& locale) {
  SetTextNumberSeparators(singleCharacter(locale.groupSeparator(), U','),
                          singleCharacter(locale.decimalPoint(), U'.'));
}

char32_t TextGroupSeparator() {
  return static_cast<char32_t>(g_textSeparators.load(std::memory_order_relaxed) >> 32);
}

std::string CountText(uint64_t n) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof(digits), n);
  std::string out;
  appendGrouped(out, std::string_view(digits, static_cast<size_t>(res.ptr - digits)),
                TextGroupSeparator());
  return out;
}

std::string DecimalText(double v, int decimals) {
  if (!std::isfinite(v)) return FloatToText(v);
  decimals = std::clamp(decimals, 0, 17);
  // Both separators from one load: a switch in between cannot mix two languages.
  const uint64_t separators = g_textSeparators.load(std::memory_order_relaxed);
  const auto group = static_cast<char32_t>(separators >> 32);
  const auto mark = static_cast<char32_t>(separators & 0xFFFFFFFFu);
  char fixed[400];  // the largest double has 309 whole digits
  const auto res =
      std::to_chars(fixed, fixed + sizeof(fixed), v, std::chars_format::fixed, decimals);
  std::string_view text(fixed, static_cast<size_t>(res.ptr - fixed));
  std::string out;
  if (text.front() == '-') {
    // No "-0,0" for a value that rounds to zero.
    if (text.find_first_not_of("-0.") != std::string_view::npos) out += '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  appendGrouped(out, text.substr(0, point), group);
  if (point != std::string_view::npos) {
    appendUtf8(out, mark);
    out.append(text.substr(point + 1));
  }
  return out;
}

std::string FloatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";

  // 15 significant digits, rounded, as "d.dddddddddddddde+XX".
  char sci[32];
  const auto res =
      std::to_chars(sci, sci + sizeof(sci), std::fabs(v), std::chars_format::scientific, 14);
  const char* ePos = std::find(sci, res.ptr, 'e');
  int exponent = 0;
  {
    const char* p = ePos + 1;
    if (*p == '+') ++p;
    std::from_chars(p, res.ptr, exponent);
  }
  char digits[16];
  int count = 0;
  for (const char* p = sci; p < ePos; ++p)
    if (isDigit(*p)) digits[count++] = *p;
  while (count > 1 && digits[count - 1] == '0') --count;

  const char sep = PlatformDecimalSeparator();
  std::string out;
  out.reserve(24);
  if (v < 0) out += '-';
  if (exponent < -4 || exponent >= 15) {
    out += digits[0];
    if (count > 1) {
      out += sep;
      out.append(digits + 1, count - 1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    const int intDigits = exponent + 1;
    if (count <= intDigits) {
      out.append(digits, count);
      out.append(intDigits - count, '0');
    } else {
      out.append(digits, intDigits);
      out += sep;
      out.append(digits + intDigits, count - intDigits);
    }
  } else {
    out += '0';
    out += sep;
    out.append(-exponent - 1, '0');
    out.append(digits, count);
  }
  return out;
}

std::string NumberToSendText(double v) {
  return replaceFirstMark(FloatToText(v), SendDecimalMark());
}

std::string NumberToCommaText(double v) {
  return replaceFirstMark(FloatToText(v), ',');
}

std::string FormatDecimals(std::string_view text, int decimals, bool pad) {
  return FormatDecimals(text, decimals, pad, PlatformDecimalSeparator());
}

std::string FormatDecimals(std::string_view text, int decimals, bool pad, char decimalMark) {
  const size_t mark = text.find_first_of(",.");
  std::string_view mantissa = text;
  std::string_view exponentPart;
  const size_t e = text.find_first_of("Ee");
  if (e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    exponentPart = text.substr(e);
  }

  std::string out;
  if (mark == std::string_view::npos || mark >= mantissa.size()) {
    out.assign(mantissa);
    if (pad && decimals > 0) {
      out += decimalMark;
      out += Zeros(decimals);
    }
  } else {
    const size_t after = mantissa.size() - mark - 1;
    if (decimals >= 0 && after <= static_cast<size_t>(decimals)) {
      out.assign(mantissa);
      if (pad) out += Zeros(decimals - static_cast<int>(after));
    } else if (decimals > 0) {
      out.assign(mantissa.substr(0, mark + 1 + decimals));
    } else {
      out.assign(mantissa.substr(0, mark));
    }
  }
  out.append(exponentPart);
  return out;
}

std::string Zeros(int n) {
  return n > 0 ? std::string(static_cast<size_t>(n), '0') : std::string();
}

int DecimalMagnitude(double v) {
  if (std::isnan(v)) return -100;
  double a = std::fabs(v);
  int count = 0;
  if (a > 1) {
    while (a > 1 && count < 100) {
      a /= 10;
      ++count;
    }
    return count;
  }
  while (a < 1 && count < 100) {
    a *= 10;
    ++count;
  }
  return -count;
}

int64_t RoundHalfUp(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v < -kLimit) return std::numeric_limits<int64_t>::min();
  const double whole = std::trunc(v);
  const double frac = v - whole;  // exact for doubles
  int64_t result = static_cast<int64_t>(whole);
  if (frac >= 0.5)
    ++result;
  else if (frac <= -0.5)
    --result;  // cannot leave the range: -2^63 itself has no fraction
  return result;
}

bool ReadBool(std::string_view text, bool& ok) {
  ok = true;
  if (text.starts_with("false")) return false;
  if (text.starts_with("true")) return true;
  ok = false;
  return false;
}

std::string BoolToText(bool b) {
  return b ? "true" : "false";
}

int32_t ReadBinary(std::string_view text, bool& ok) {
  ok = false;
  text = trimTrailingControls(text);
  if (text.size() < 3 || text[0] != '0' || text[1] != 'b') return 0;
  uint32_t bits = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    if (text[i] != '0' && text[i] != '1') return 0;
    bits = (bits << 1) | static_cast<uint32_t>(text[i] - '0');
  }
  ok = true;
  return static_cast<int32_t>(bits);
}

int32_t ReadHex(std::string_view text, bool& ok) {
  ok = false;
  text = trimTrailingControls(text);
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return 0;
  uint32_t bits = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const int d = hexDigitValue(text[i]);
    if (d < 0) return 0;
    bits = (bits << 4) | static_cast<uint32_t>(d);
  }
  ok = true;
  return static_cast<int32_t>(bits);
}

std::string IntToHexText(int32_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint32_t bits = static_cast<uint32_t>(n);
  std::string out(9, '0');
  out[0] = '$';
  for (int i = 0; i < 8; ++i) out[8 - i] = kHex[(bits >> (4 * i)) & 0xF];
  return out;
}

void Clamp(int& v, int lower, int upper) {
  if (v < lower) v = lower;
  if (v > upper) v = upper;
}
