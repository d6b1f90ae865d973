// The device library's C core against the panel on the same bytes: the panel's framer and
// number reader say which commands there are and what they hold, and the C core must agree.
// The bytes are also tried as a number text, as a text to send and as the bits of a double.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "telorin_link.h"
#include "uCommandFramer.h"
#include "uValueText.h"

namespace {

struct Command {
  int channel;
  char type;
  std::string value;
  bool silent;
  bool operator==(const Command&) const = default;
};

std::vector<Command> g_device;
telorin_link* g_link = nullptr;

// The panel's reading of one framed command ("#", 1 to 3 digits, "F" or "S", value, ";").
bool panelParse(std::string_view cmd, bool dispatch, Command& out) {
  const size_t n = cmd.size();
  size_t type = 0;
  for (size_t p = 2; p <= 4 && p < n; ++p)
    if (cmd[p] == 'F' || cmd[p] == 'S') {
      type = p;
      break;
    }
  if (type == 0) return false;
  int channel = 0;
  for (size_t p = 1; p < type; ++p) {
    if (cmd[p] < '0' || cmd[p] > '9') return false;
    channel = channel * 10 + (cmd[p] - '0');
  }
  const std::string_view value = cmd.substr(type + 1, n - type - 2);
  bool ok = true;
  if (cmd[type] == 'F') ReadNumber(value, ok);
  if (!ok) return false;
  out = {channel, cmd[type], std::string(value), !dispatch};
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);

  // Framing and parsing.
  telorin_link link;
  telorin_init(&link, nullptr, nullptr);
  g_link = &link;
  g_device.clear();
  telorin_on_command(&link, [](int ch, char type, const char* value) {
    g_device.push_back({ch, type, value, telorin_silent(g_link) != 0});
  });
  telorin_feed(&link, text, size);

  TCommandFramer framer;
  std::vector<Command> panel;
  size_t framed = 0;
  framer.FeedStream(text, size, [&](std::string_view cmd, bool dispatch) {
    ++framed;
    Command c;
    if (panelParse(cmd, dispatch, c)) panel.push_back(c);
  });
  check(g_device.size() == panel.size());
  for (size_t i = 0; i < panel.size(); ++i) {
    check(g_device[i] == panel[i]);
  }
  check(link.overlong == framer.Overlong);
  check(link.rejected == framed - panel.size());

  // The bytes as a number text.
  if (size <= TELORIN_MAX_COMMAND) {
    bool ok = false;
    const double expected = ReadNumber(std::string_view(text, size), ok);
    double got = -1;
    const int deviceOk = telorin_read_number(text, size, &got);
    check((deviceOk != 0) == ok);
    check(!ok || got == expected);
  }

  // The bytes as a text to send: refused, or one command the panel frames back unchanged.
  const std::string s(text, size);
  std::string written;
  telorin_init(
      &link,
      [](void* out, const char* d, size_t n) { static_cast<std::string*>(out)->append(d, n); },
      &written);
  const size_t channel = size > 0 ? data[0] * 4u % 1000u : 0;
  if (telorin_send_text(&link, static_cast<int>(channel), s.c_str())) {
    std::vector<std::string> back;
    TCommandFramer f;
    f.FeedStream(written.data(), written.size(),
                 [&](std::string_view cmd, bool) { back.emplace_back(cmd); });
    check(back.size() == 1 && back[0] == written);
  } else {
    check(written.empty() && link.refused == 1);
  }

  // The bytes as a double: the panel's text form, read back by both.
  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    char out[TELORIN_NUMBER_TEXT];
    const size_t n = telorin_format_number(v, out);
    if (std::isfinite(v)) {
      SetPlatformDecimalSeparator('.');
      check(std::string(out, n) == FloatToText(v));
    } else {
      check(n == 0);
    }
  }
  return 0;
}
