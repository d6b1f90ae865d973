/* telorin_link: the device side of Telorin's command protocol ("#1F10;", "#25STest;").
 *
 * Plain C99 for any microcontroller or host: no dynamic allocation, one fixed buffer per
 * link, no global state. Bytes go in through telorin_feed(); completed commands come out
 * through the callbacks registered per channel. Commands go out through the write function
 * the link was given.
 *
 * A link is not thread-safe: feed it and send on it from one thread (or the main loop and
 * never an interrupt), or guard it with your own lock.
 */
#ifndef TELORIN_LINK_H
#define TELORIN_LINK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A whole command, "#" and ";" included, is at most this long, as the panel frames it. */
#define TELORIN_MAX_COMMAND 255
#define TELORIN_MAX_CHANNEL 999

/* How many channel callbacks (numbers and texts together) one link holds; define it before
 * including this header, on the compiler's command line, to change it. */
#ifndef TELORIN_MAX_HANDLERS
#define TELORIN_MAX_HANDLERS 16
#endif

typedef void (*telorin_number_fn)(int channel, double value);
typedef void (*telorin_text_fn)(int channel, const char* text);
/* Every accepted command, before its channel's own callback: type 'F' or 'S' and the value
 * text as it came (for 'F' a valid number in the panel's form). */
typedef void (*telorin_command_fn)(int channel, char type, const char* value);
/* Puts bytes on the line. A command may come in more than one call. */
typedef void (*telorin_write_fn)(void* context, const char* data, size_t length);

typedef struct telorin_handler {
  int16_t channel; /* -1: free */
  uint8_t kind;    /* 'F' or 'S' */
  union {
    telorin_number_fn number;
    telorin_text_fn text;
  } fn;
} telorin_handler;

typedef struct telorin_link {
  telorin_write_fn write;
  void* context;
  telorin_command_fn on_command;
  telorin_handler handlers[TELORIN_MAX_HANDLERS];
  /* Commands that were lost, for the firmware to show or report. */
  unsigned long refused;  /* sends refused: bad channel, text that would break the command,
                             a number the panel cannot read (NaN, infinity), too long */
  unsigned long overlong; /* received commands thrown away for growing beyond 255 characters */
  unsigned long rejected; /* received commands that were framed but malformed: channel,
                             type letter or number */
  /* Framing state; the buffer keeps room for a closing NUL. */
  char buf[TELORIN_MAX_COMMAND + 1];
  uint8_t len;
  uint8_t in_command;
  uint8_t dispatch;
  uint8_t previous;
  uint8_t silent; /* while a callback runs: the command came as "/#..." */
} telorin_link;

/* write may be NULL: the link then only receives. */
void telorin_init(telorin_link* link, telorin_write_fn write, void* context);

/* Received bytes, in any pieces: text before "#" is skipped, a new "#" restarts the command,
 * ";" completes it, at most 255 characters; "/" right before "#" makes it silent. Of the
 * control characters only CR, and LF not right after a CR, are kept. Calls the callbacks for
 * each completed command. */
void telorin_feed(telorin_link* link, const char* data, size_t length);
void telorin_feed_byte(telorin_link* link, char c);

/* One callback per channel and kind; a second registration replaces the first, NULL removes
 * it. 0 when the channel is outside 0..999 or the table is full. */
int telorin_on_number(telorin_link* link, int channel, telorin_number_fn fn);
int telorin_on_text(telorin_link* link, int channel, telorin_text_fn fn);
void telorin_on_command(telorin_link* link, telorin_command_fn fn);
/* Inside a callback: whether the command was silent ("/#3F1;"). The panel stores such a value
 * without triggering its instruments; a firmware may do the same. */
int telorin_silent(const telorin_link* link);

/* "#" + channel + "F" + number + ";", the number in the panel's text form. 0 (and counted in
 * refused) for a channel outside 0..999 or a value that is not finite. */
int telorin_send_number(telorin_link* link, int channel, double value);
int telorin_send_long(telorin_link* link, int channel, long value);
int telorin_send_unsigned(telorin_link* link, int channel, unsigned long value);
/* "#" + channel + "S" + text + ";". A text with "#", ";" or a control character, or one that
 * would make the command longer than 255 characters, is refused and counted, never sent. */
int telorin_send_text(telorin_link* link, int channel, const char* text);

/* The panel's reading of a number: blanks around it, an optional sign, digits with at most one
 * decimal mark "," or ".", an optional exponent. 0 when the text is no number. */
int telorin_read_number(const char* text, size_t length, double* value);
/* The panel's text form of a number, with "." as decimal mark: the shortest text with at most
 * 15 significant digits (7 where double has single precision, as on AVR), the "E" form with an
 * exponent without leading zeros when the value is below 0.0001 or has more than 15 integer
 * digits. Returns the length written (NUL added), 0 for a value that is not finite. out needs
 * TELORIN_NUMBER_TEXT bytes. */
#define TELORIN_NUMBER_TEXT 32
size_t telorin_format_number(double value, char* out);

#ifdef __cplusplus
}
#endif

#endif
