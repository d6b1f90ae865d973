// Telorin for Arduino: the command protocol of the Telorin operator panel over any Stream.
//
//   #include <Telorin.h>
//   TelorinLink link(Serial);
//   link.send(1, 23.5);          // "#1F23.5;"
//   link.sendText(4, "Pumpe an"); // "#4SPumpe an;"
//   link.onNumber(10, [](int ch, double v) { ... });
//   link.poll();                 // in loop()
//
// Callbacks are plain function pointers (a lambda without captures is one); they run inside
// poll(). Nothing here allocates; one link costs about 360 bytes of RAM on an ATmega328P (its
// 256-byte command buffer and a table of TELORIN_MAX_HANDLERS callbacks) and about 3 KB of
// flash, 2 KB more once doubles are sent.
#pragma once

#include <Arduino.h>

#include "telorin_link.h"

class TelorinLink {
 public:
  // The stream must outlive the link; begin() it (baud rate) as usual.
  explicit TelorinLink(Stream& stream);

  // "#<channel>F<value>;". False, and counted in refused(), for a channel outside 0..999 or a
  // value that is not finite.
  bool send(int channel, double value);
  bool send(int channel, long value);
  bool send(int channel, unsigned long value);
  bool send(int channel, int value) { return send(channel, static_cast<long>(value)); }
  bool send(int channel, unsigned int value) {
    return send(channel, static_cast<unsigned long>(value));
  }
  // "#<channel>S<text>;". A text with "#", ";" or a control character, or too long for one
  // command, is refused and counted, never sent.
  bool sendText(int channel, const char* text);
  // A line for the panel's console (channel 0).
  bool console(const char* text) { return sendText(0, text); }

  // One callback per channel and kind; false when the table is full (TELORIN_MAX_HANDLERS).
  bool onNumber(int channel, telorin_number_fn fn);
  bool onText(int channel, telorin_text_fn fn);
  // Every accepted command, before its channel's own callback.
  void onCommand(telorin_command_fn fn);

  // Reads what has arrived and calls the callbacks; call it from loop().
  void poll();
  // Inside a callback: the command came as "/#..." (the panel's silent form).
  bool silent() const { return telorin_silent(&m_link) != 0; }

  // Commands lost on the way: sends refused, received ones too long or malformed.
  unsigned long refused() const { return m_link.refused; }
  unsigned long overlong() const { return m_link.overlong; }
  unsigned long rejected() const { return m_link.rejected; }

 private:
  static void write(void* context, const char* data, size_t length);

  Stream& m_stream;
  telorin_link m_link;
};
