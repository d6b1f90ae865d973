// Arbitrary topics and payloads through the MQTT port's receive side into the channel table,
// in both modes. Besides crashes and sanitizer reports it checks that every values-mode
// message is counted exactly once (stored or rejected; another port's "<topic>/status" is
// neither), that a stored value is the one the payload names, and that the command a payload
// makes goes out again as a payload that makes the same command. The topic and the payload
// also go through the topic rules (a topic taken has no empty level, fits the limit, and has
// no wildcard where none may stand) and the broker list rules (each broker taken has a name
// and a port, and its address reads back as the same broker).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

  // The topic rules, for each use.
  for (int use = 0; use < 3; ++use) {
    const bool subscribe = use > 0;
    const bool appended = use == 2;
    const size_t extra = appended ? 2 : (mode >> 4) % 5;
    const TConnectFault f = CheckTopic(topic, subscribe, appended, extra);
    if (f != TConnectFault::None) continue;
    if (topic.empty() || topic.size() + extra > TMQTTPort::MaxTopic) __builtin_trap();
    if (topic.front() == '/' || topic.back() == '/' || topic.find("//") != std::string_view::npos)
      __builtin_trap();
    if (!subscribe && topic.find_first_of("+#") != std::string_view::npos) __builtin_trap();
    if (appended && topic.find('#') != std::string_view::npos) __builtin_trap();
  }
  // The broker list rules, on the payload as a host list.
  {
    std::vector<TMQTTBroker> brokers;
    std::string bad;
    if (ParseBrokers(payload, 1883, brokers, bad)) {
      if (brokers.empty()) __builtin_trap();
      for (const TMQTTBroker& b : brokers) {
        if (b.Host.empty() || b.Port < 1 || b.Port > 65535) __builtin_trap();
        std::vector<TMQTTBroker> again;
        if (!ParseBrokers(b.Address(), 1, again, bad) || again.size() != 1 ||
            again[0].Host != b.Host || again[0].Port != b.Port)
          __builtin_trap();
      }
    }
  }

  const uint64_t before = counted(port);
  const uint64_t acceptedBefore = port.Stats().CommandsIn;
  port.ReceiveMessage(topic, payload);
  if (port.Mode != TMQTTMode::Values) return 0;
  const size_t slash = topic.rfind('/');
  const std::string last(slash == std::string_view::npos ? topic : topic.substr(slash + 1));
  const bool status = last == "status" && slash != std::string_view::npos;
  if (counted(port) != before + (status ? 0 : 1)) __builtin_trap();
  if (port.Stats().CommandsIn == acceptedBefore) return 0;

  // Stored: the topic's last level names the channel, the payload its value.
  const int channel = std::atoi(last.c_str());
  if (last.empty() || last.size() > 3 || channel < 0 || channel >= ChannelCount) __builtin_trap();
  if (channel == 0) return 0;  // the console's
  TCommandResult why = TCommandResult::Accepted;
  const std::string command = ValueCommand(channel, payload, why);
  if (command.empty()) __builtin_trap();
  // Sent back out, the command is a payload that makes the same command.
  int sentChannel = -1;
  std::string sent;
  if (!CommandValue(command, sentChannel, sent) || sentChannel != channel) __builtin_trap();
  if (ValueCommand(channel, sent, why) != command) __builtin_trap();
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
