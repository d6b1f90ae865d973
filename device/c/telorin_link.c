#include "telorin_link.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Significant digits of the number text: the panel writes 15; a single-precision double (AVR)
 * holds about 7, and more would only show its rounding noise ("0.1" as "0.100000001"). */
#if DBL_MANT_DIG >= 53
#define TELORIN_DIGITS 15
#else
#define TELORIN_DIGITS 7
#endif

static int is_digit(char c) {
  return c >= '0' && c <= '9';
}

static int is_blank(char c) {
  return c == ' ' || c == '\t';
}

void telorin_init(telorin_link* link, telorin_write_fn write, void* context) {
  size_t i;
  memset(link, 0, sizeof *link);
  link->write = write;
  link->context = context;
  for (i = 0; i < TELORIN_MAX_HANDLERS; ++i) link->handlers[i].channel = -1;
  link->dispatch = 1;
  link->previous = ' '; /* the line starts as if a blank had been received */
}

/* ---------------------------------------------------------------------------------------- */
/* Numbers */

/* Checks the panel's grammar on s[0..n) and converts; s must have room for a NUL at s[n].
 * The text is changed only while converting and given back as it was. */
static int read_number_in_place(char* s, size_t n, double* value) {
  size_t i, start, mark = (size_t)-1, digits = 0;
  char saved_end, saved_mark = 0;
  char* end = NULL;
  double v;

  *value = 0;
  while (n > 0 && is_blank(*s)) {
    ++s;
    --n;
  }
  while (n > 0 && is_blank(s[n - 1])) --n;
  start = 0;
  i = 0;
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  for (; i < n; ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == ',' || s[i] == '.') {
      if (mark != (size_t)-1) return 0;
      mark = i;
    } else {
      break;
    }
  }
  if (digits == 0) return 0;
  if (i < n) {
    if (s[i] != 'e' && s[i] != 'E') return 0;
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    if (i >= n) return 0;
    for (; i < n; ++i)
      if (!is_digit(s[i])) return 0;
  }
  /* The grammar is checked: what strtod would take beyond it (hexadecimal, "inf", "nan",
   * other blanks) never reaches it. */
  if (mark != (size_t)-1) {
    saved_mark = s[mark];
    s[mark] = '.';
  }
  saved_end = s[n];
  s[n] = '\0';
  v = strtod(s + start, &end);
  s[n] = saved_end;
  if (mark != (size_t)-1) s[mark] = saved_mark;
  if (end != s + n) return 0;
  /* Too large is no number; too small underflows to 0 (or a denormal) like any tiny value. */
  if (isinf(v)) return 0;
  *value = v;
  return 1;
}

int telorin_read_number(const char* text, size_t length, double* value) {
  char copy[TELORIN_MAX_COMMAND + 1];
  *value = 0;
  if (length > TELORIN_MAX_COMMAND) return 0;
  memcpy(copy, text, length);
  return read_number_in_place(copy, length, value);
}

/* The digits of |v| rounded to TELORIN_DIGITS significant ones, without trailing zeros, and
 * the decimal exponent of the first. */
static int significant_digits(double v, char* digits, int* exponent) {
  char sci[TELORIN_NUMBER_TEXT];
  const char* p;
  int count = 0, e = 0, negative = 0;
#ifdef __AVR__
  dtostre(v, sci, TELORIN_DIGITS - 1, 0); /* "d.dddddde+dd"; avr-libc has no float printf */
#else
  snprintf(sci, sizeof sci, "%.*e", TELORIN_DIGITS - 1, v);
#endif
  for (p = sci; *p && *p != 'e' && *p != 'E'; ++p)
    if (is_digit(*p) && count < TELORIN_DIGITS) digits[count++] = *p;
  if (*p) ++p;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  for (; is_digit(*p); ++p) e = e * 10 + (*p - '0');
  *exponent = negative ? -e : e;
  while (count > 1 && digits[count - 1] == '0') --count;
  return count;
}

size_t telorin_format_number(double value, char* out) {
  char digits[TELORIN_DIGITS];
  char* o = out;
  int count, exponent, i;

  out[0] = '\0';
  if (isnan(value) || isinf(value)) return 0;
  if (value == 0) {
    out[0] = '0';
    out[1] = '\0';
    return 1;
  }
  if (value < 0) *o++ = '-';
  count = significant_digits(fabs(value), digits, &exponent);
  if (exponent < -4 || exponent >= 15) {
    char e[8];
    int k = 0;
    unsigned magnitude = (unsigned)(exponent < 0 ? -exponent : exponent);
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      for (i = 1; i < count; ++i) *o++ = digits[i];
    }
    *o++ = 'E';
    if (exponent < 0) *o++ = '-';
    do {
      e[k++] = (char)('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    while (k > 0) *o++ = e[--k];
  } else if (exponent >= 0) {
    const int whole = exponent + 1;
    for (i = 0; i < whole; ++i) *o++ = i < count ? digits[i] : '0';
    if (count > whole) {
      *o++ = '.';
      for (i = whole; i < count; ++i) *o++ = digits[i];
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    for (i = 0; i < -exponent - 1; ++i) *o++ = '0';
    for (i = 0; i < count; ++i) *o++ = digits[i];
  }
  *o = '\0';
  return (size_t)(o - out);
}

/* ---------------------------------------------------------------------------------------- */
/* Receiving */

int telorin_silent(const telorin_link* link) {
  return link->silent;
}

void telorin_on_command(telorin_link* link, telorin_command_fn fn) {
  link->on_command = fn;
}

static telorin_handler* find_handler(telorin_link* link, int channel, uint8_t kind) {
  size_t i;
  for (i = 0; i < TELORIN_MAX_HANDLERS; ++i)
    if (link->handlers[i].channel == channel && link->handlers[i].kind == kind)
      return &link->handlers[i];
  return NULL;
}

static int set_handler(telorin_link* link, int channel, uint8_t kind, telorin_number_fn number,
                       telorin_text_fn text) {
  telorin_handler* h;
  size_t i;
  if (channel < 0 || channel > TELORIN_MAX_CHANNEL) return 0;
  h = find_handler(link, channel, kind);
  if (!number && !text) {
    if (h) h->channel = -1;
    return 1;
  }
  for (i = 0; !h && i < TELORIN_MAX_HANDLERS; ++i)
    if (link->handlers[i].channel < 0) h = &link->handlers[i];
  if (!h) return 0;
  h->channel = (int16_t)channel;
  h->kind = kind;
  if (kind == 'F')
    h->fn.number = number;
  else
    h->fn.text = text;
  return 1;
}

int telorin_on_number(telorin_link* link, int channel, telorin_number_fn fn) {
  return set_handler(link, channel, 'F', fn, NULL);
}

int telorin_on_text(telorin_link* link, int channel, telorin_text_fn fn) {
  return set_handler(link, channel, 'S', NULL, fn);
}

/* One framed command in buf[0..len): "#", one to three digits, "F" or "S", the value, ";". */
static void handle_command(telorin_link* link) {
  char* cmd = link->buf;
  const size_t n = link->len;
  size_t type = 0, p;
  int channel = 0;
  char* value;
  size_t value_len;
  double number = 0;
  telorin_handler* h;

  for (p = 2; p <= 4 && p < n; ++p) {
    if (cmd[p] == 'F' || cmd[p] == 'S') {
      type = p;
      break;
    }
  }
  if (type == 0) {
    ++link->rejected;
    return;
  }
  for (p = 1; p < type; ++p) {
    if (!is_digit(cmd[p])) {
      ++link->rejected;
      return;
    }
    channel = channel * 10 + (cmd[p] - '0');
  }
  value = cmd + type + 1;
  value_len = n - type - 2;
  if (cmd[type] == 'F' && !read_number_in_place(value, value_len, &number)) {
    ++link->rejected;
    return;
  }
  value[value_len] = '\0'; /* the ";" */
  link->silent = !link->dispatch;
  if (link->on_command) link->on_command(channel, cmd[type], value);
  h = find_handler(link, channel, (uint8_t)cmd[type]);
  if (h && cmd[type] == 'F')
    h->fn.number(channel, number);
  else if (h)
    h->fn.text(channel, value);
  link->silent = 0;
}

void telorin_feed_byte(telorin_link* link, char ch) {
  const unsigned char c = (unsigned char)ch;
  const unsigned char before = link->previous;
  link->previous = c;
  if (c == '#') {
    link->in_command = 1;
    link->dispatch = before != '/';
    link->buf[0] = '#';
    link->len = 1;
    return;
  }
  if (!link->in_command) return;
  if (c < 32) {
    /* CR stays, LF stays unless it follows a CR (CR LF collapses to CR), the rest go. */
    const int keep = c == '\r' || (c == '\n' && link->buf[link->len - 1] != '\r');
    if (!keep) return;
  }
  if (link->len >= TELORIN_MAX_COMMAND) { /* this character would make it 256 or longer */
    link->in_command = 0;
    ++link->overlong;
    return;
  }
  link->buf[link->len++] = (char)c;
  if (c == ';') {
    link->in_command = 0;
    handle_command(link);
  }
}

void telorin_feed(telorin_link* link, const char* data, size_t length) {
  size_t i;
  for (i = 0; i < length; ++i) telorin_feed_byte(link, data[i]);
}

/* ---------------------------------------------------------------------------------------- */
/* Sending */

/* "#" and the channel in plain decimal; returns the length. */
static size_t put_channel(char* out, int channel) {
  size_t n = 0;
  out[n++] = '#';
  if (channel >= 100) out[n++] = (char)('0' + channel / 100);
  if (channel >= 10) out[n++] = (char)('0' + channel / 10 % 10);
  out[n++] = (char)('0' + channel % 10);
  return n;
}

static int refuse(telorin_link* link) {
  ++link->refused;
  return 0;
}

static int valid_channel(int channel) {
  return channel >= 0 && channel <= TELORIN_MAX_CHANNEL;
}

/* Writes "#<channel>F<value>;" where value is already text. */
static int send_number_text(telorin_link* link, int channel, const char* value, size_t n) {
  char cmd[8 + TELORIN_NUMBER_TEXT];
  size_t len = put_channel(cmd, channel);
  cmd[len++] = 'F';
  memcpy(cmd + len, value, n);
  len += n;
  cmd[len++] = ';';
  if (link->write) link->write(link->context, cmd, len);
  return 1;
}

int telorin_send_number(telorin_link* link, int channel, double value) {
  char text[TELORIN_NUMBER_TEXT];
  size_t n;
  if (!valid_channel(channel)) return refuse(link);
  n = telorin_format_number(value, text);
  if (n == 0) return refuse(link);
#if DBL_MAX_10_EXP >= 308
  /* Within a rounding step of the largest double, 15 digits round up past it: a text the
   * panel reads as no number. */
  if (fabs(value) > 1.79769313486231e308) {
    double back;
    if (!telorin_read_number(text, n, &back)) return refuse(link);
  }
#endif
  return send_number_text(link, channel, text, n);
}

static size_t unsigned_text(unsigned long v, char* out) {
  char rev[24]; /* 20 digits for a 64-bit long */
  size_t k = 0, n = 0;
  do {
    rev[k++] = (char)('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (k > 0) out[n++] = rev[--k];
  return n;
}

int telorin_send_long(telorin_link* link, int channel, long value) {
  char text[TELORIN_NUMBER_TEXT];
  size_t n = 0;
  if (!valid_channel(channel)) return refuse(link);
  if (value < 0) text[n++] = '-';
  /* The magnitude as unsigned, so LONG_MIN has one too. */
  n += unsigned_text(value < 0 ? 0UL - (unsigned long)value : (unsigned long)value, text + n);
  return send_number_text(link, channel, text, n);
}

int telorin_send_unsigned(telorin_link* link, int channel, unsigned long value) {
  char text[TELORIN_NUMBER_TEXT];
  size_t n;
  if (!valid_channel(channel)) return refuse(link);
  n = unsigned_text(value, text);
  return send_number_text(link, channel, text, n);
}

int telorin_send_text(telorin_link* link, int channel, const char* text) {
  char head[6];
  size_t len, i;
  if (!valid_channel(channel) || !text) return refuse(link);
  len = put_channel(head, channel);
  head[len++] = 'S';
  for (i = 0; text[i]; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c == '#' || c == ';' || c < 32) return refuse(link);
    if (len + i + 1 >= TELORIN_MAX_COMMAND) return refuse(link); /* ";" must still fit */
  }
  if (link->write) {
    link->write(link->context, head, len);
    if (i > 0) link->write(link->context, text, i);
    link->write(link->context, ";", 1);
  }
  return 1;
}
