#include "Telorin.h"

TelorinLink::TelorinLink(Stream& stream) : m_stream(stream) {
  telorin_init(&m_link, &TelorinLink::write, &m_stream);
}

void TelorinLink::write(void* context, const char* data, size_t length) {
  static_cast<Stream*>(context)->write(reinterpret_cast<const uint8_t*>(data), length);
}

bool TelorinLink::send(int channel, double value) {
  return telorin_send_number(&m_link, channel, value) != 0;
}

bool TelorinLink::send(int channel, long value) {
  return telorin_send_long(&m_link, channel, value) != 0;
}

bool TelorinLink::send(int channel, unsigned long value) {
  return telorin_send_unsigned(&m_link, channel, value) != 0;
}

bool TelorinLink::sendText(int channel, const char* text) {
  return telorin_send_text(&m_link, channel, text) != 0;
}

bool TelorinLink::onNumber(int channel, telorin_number_fn fn) {
  return telorin_on_number(&m_link, channel, fn) != 0;
}

bool TelorinLink::onText(int channel, telorin_text_fn fn) {
  return telorin_on_text(&m_link, channel, fn) != 0;
}

void TelorinLink::onCommand(telorin_command_fn fn) {
  telorin_on_command(&m_link, fn);
}

void TelorinLink::poll() {
  // Only what is there now: a line that never stops sending does not hold up loop().
  for (int n = m_stream.available(); n > 0; --n) {
    const int c = m_stream.read();
    if (c < 0) break;
    telorin_feed_byte(&m_link, static_cast<char>(c));
  }
}
