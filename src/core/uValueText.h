#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QLocale;

// Number, boolean and colour texts. Every reader reports bad input through `ok` and then
// returns 0 (false); no function throws. Nothing here uses the C or C++ locale: the only
// locale-dependent input is the platform decimal separator below.

// Process-wide settings; any thread may read them, start-up and the settings code set them.
char PlatformDecimalSeparator();  // '.' until start-up takes it from the OS locale
void SetPlatformDecimalSeparator(char c);
char SendDecimalMark();           // the platform decimal separator until set
void SetSendDecimalMark(char c);  // 0 follows the platform separator again
// The decimal mark numbers are written with under `locale`: "," or ".". A locale with any other
// mark (the Arabic one, say) gets ".", since the readers accept only these two.
char DecimalSeparatorOf(const QLocale& locale);
// Start-up, before any number is read or shown: the platform separator from the operating
// system's locale (on Unix LC_ALL, LC_NUMERIC, LANG). Returns the separator taken.
char TakePlatformDecimalSeparatorFromSystem();

// Decimal digits with an optional leading "-"; no blanks, no "+"; must fit 32 bits.
int32_t ReadInteger(std::string_view text, bool& ok);
// Optional sign, then decimal digits or "$" and up to 8 hexadecimal digits ("$FFFFFFFF" is -1).
int32_t ReadIntegerValue(std::string_view text, bool& ok);
// Accepts "," or "." as the decimal mark (the first one; a second mark or an apostrophe
// fails), blanks around the number, an optional exponent. Does not allocate for texts of
// ordinary length: it runs for every received "F" command.
double ReadNumber(std::string_view text, bool& ok);
// Powers of ten a double holds exactly.
inline constexpr double ExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// ReadNumber for a caller on the receive path: the same results, with the usual number
// ("123", "-3,25": a sign, at most 15 digits, one mark, nothing else) read inline in one pass.
// Its digits make an exact integer and the power of ten is exact, so one division rounds
// correctly, to the very double the full reader gives.
inline double ReadNumberFast(std::string_view text, bool& ok) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  bool mark = false;
  for (; p != end; ++p) {
    const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (d <= 9) {
      mantissa = mantissa * 10 + d;
      ++digits;
      decimals += mark;
    } else if ((*p == ',' || *p == '.') && !mark) {
      mark = true;
    } else {
      return ReadNumber(text, ok);
    }
  }
  if (digits == 0 || digits > 15) return ReadNumber(text, ok);
  ok = true;
  const double v = static_cast<double>(mantissa) / ExactPowersOfTen[decimals];
  return negative ? -v : v;
}
// General format with the first decimal mark replaced by the send decimal mark.
std::string NumberToSendText(double v);
// General format with a "," as decimal mark: the form of reals in project files.
std::string NumberToCommaText(double v);
// The general format: shortest text with at most 15 significant digits and the platform
// decimal separator; "E" form without leading exponent zeros when the value has more than
// 15 integer digits or is below 0.0001 (1.25e-5 gives "1.25E-5", 0.000125 "0.000125"). NaN gives
// "NAN", infinities "INF" and "-INF".
std::string FloatToText(double v);
// Cuts (never rounds) a general-format text to `decimals` digits after the mark; `pad`
// fills up with zeros. An exponent part is kept.
std::string FormatDecimals(std::string_view text, int decimals, bool pad);
// The same for a text written with another decimal mark (one for sending): a whole number
// padded gets `decimalMark`, as the fractional ones have it.
std::string FormatDecimals(std::string_view text, int decimals, bool pad, char decimalMark);
std::string Zeros(int n);
// Numbers inside the program's texts (counts, ages in seconds) are written with the separators
// of the language the texts are in: "2.192.051" and "3,0" in German, "2,192,051" and "3.0" in
// English. They are not the marks of values sent to the device or stored in files. German
// until the language switch sets them. Texts may be built on any thread: both separators live
// in one atomic word, so a reader never sees one from before a switch and one from after it.
void SetTextNumberSeparators(char32_t group, char32_t decimal);
// The separators `locale` writes numbers with (the language switch passes its language's).
void SetTextNumberSeparators(const QLocale& locale);
char32_t TextGroupSeparator();
// A count as the texts show counts: digits in groups of three joined by the text group
// separator.
std::string CountText(uint64_t n);
// `v` rounded to `decimals` (0 to 17) digits after the text decimal mark, the whole part
// grouped as CountText groups it ("1.234,5"). NaN and infinities as FloatToText writes them.
std::string DecimalText(double v, int decimals);
// Number of divisions by 10 to bring |v| to at most 1, or minus the number of
// multiplications to bring it to at least 1; at most 100 steps. NaN gives -100.
int DecimalMagnitude(double v);
// Halves round away from zero (2.5 -> 3, -2.5 -> -3). NaN gives 0; +inf and values at or
// above 2^63 give INT64_MAX; -inf and values below -2^63 give INT64_MIN.
int64_t RoundHalfUp(double v);
// "false..." gives false, "true..." gives true; case matters, the rest is ignored.
bool ReadBool(std::string_view text, bool& ok);
std::string BoolToText(bool b);
// "0b" followed by binary digits; trailing blanks and control characters are ignored.
// Only the lowest 32 bits are kept.
int32_t ReadBinary(std::string_view text, bool& ok);
// "0x" (any case) followed by hexadecimal digits; trailing blanks and control characters
// are ignored. Only the lowest 32 bits are kept.
int32_t ReadHex(std::string_view text, bool& ok);
// "$" and 8 upper-case hexadecimal digits, two's complement for negatives.
std::string IntToHexText(int32_t n);
void Clamp(int& v, int lower, int upper);
