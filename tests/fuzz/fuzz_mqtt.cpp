// Arbitrary topics and payloads through the MQTT port's receive side into the channel table,
// in both modes. Besides crashes and sanitizer reports it checks that every values-mode
// message is counted exactly once (stored or rejected), and that a stored value is the one
// the payload names.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "uMQTTPort.h"
#include "uTerminal.h"
#include "uValueText.h"

namespace {

struct TWorld {
  TTerminal Term;
  TMQTTPort* Port;
  TWorld() {
    Terminal = &Term;
    Port = AddMqttPort();
  }
};

uint64_t counted(const TMQTTPort& p) {
  const TLinkStats s = p.Stats();
  return s.CommandsIn + s.RejectedFormat + s.RejectedRange + s.RejectedFilter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld* world = new TWorld;
  if (size < 1) return 0;
  // First byte: mode and filter; then the topic up to a 0xFF byte, the rest is the payload.
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\xff');
  const std::string_view topic =
      cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
  const std::string_view payload = cut == std::string_view::npos ? rest : rest.substr(cut + 1);

  TMQTTPort& port = *world->Port;
  port.Mode = (mode & 1) ? TMQTTMode::Values : TMQTTMode::Commands;
  port.FilterActive = mode & 2;
  port.FilterLow = 50 + (mode >> 2) * 7;
  port.FilterHigh = port.FilterLow + 300;

  const uint64_t before = counted(port);
  const uint64_t acceptedBefore = port.Stats().CommandsIn;
  port.ReceiveMessage(topic, payload);
  if (port.Mode != TMQTTMode::Values) return 0;
  if (counted(port) != before + 1) __builtin_trap();
  if (port.Stats().CommandsIn == acceptedBefore) return 0;

  // Stored: the topic's last level names the channel, the payload its value.
  const size_t slash = topic.rfind('/');
  const std::string last(slash == std::string_view::npos ? topic : topic.substr(slash + 1));
  const int channel = std::atoi(last.c_str());
  if (last.empty() || last.size() > 3 || channel < 0 || channel >= ChannelCount) __builtin_trap();
  if (channel == 0) return 0;  // the console's
  TCommandResult why = TCommandResult::Accepted;
  const std::string command = ValueCommand(channel, payload, why);
  if (command.empty()) __builtin_trap();
  const TKanal& k = world->Term.Kanaele[channel];
  const size_t digits = std::to_string(channel).size();
  const char type = command[1 + digits];
  const std::string_view value(command.data() + 2 + digits, command.size() - 3 - digits);
  if (type == 'S') {
    if (k.Text != value) __builtin_trap();
  } else {
    bool ok = false;
    const double v = ReadNumber(value, ok);
    if (!ok || !(k.Value == v || (std::isnan(v) && std::isnan(k.Value)))) __builtin_trap();
  }
  return 0;
}
