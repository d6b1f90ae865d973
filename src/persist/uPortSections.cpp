#include "uPortSections.h"

#include <string>
#include <unordered_map>

#include "uComPort.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uMQTTPort.h"
#include "uSecretStore.h"
#include "uUDPPort.h"
#include "uURLPort.h"

namespace {

// Every port section starts with "disabled"; setting it also enables or disables the box.
void disabledEntry(TFLSet& set) {
  TFLBuilder<TMXPort> b(set);
  b.Bool("disabled", &TMXPort::Disabled, &TMXPort::SetDisabled);
}

// ... and ends with the channel filter.
void filterEntries(TFLSet& set) {
  TFLBuilder<TMXPort> b(set);
  b.Bool("filterActive", &TMXPort::FilterActive, [](TMXPort& p, bool v) { p.FilterActive = v; });
  b.IntXY(
      "filterBounds", &TMXPort::FilterLow, [](TMXPort& p, int32_t v) { p.FilterLow = v; },
      &TMXPort::FilterHigh, [](TMXPort& p, int32_t v) { p.FilterHigh = v; });
}

// The protected form of a password is sealed with a fresh nonce each time. To keep a saved
// project byte for byte the same when nothing changed, a port reuses the stored form it was
// loaded with (or last saved) as long as that still opens to its password.
std::unordered_map<const TPortPassword*, std::string>& storedForms() {
  static std::unordered_map<const TPortPassword*, std::string> forms;
  return forms;
}

std::string storedPassword(const TPortPassword& p) {
  auto& forms = storedForms();
  if (auto it = forms.find(&p); it != forms.end()) {
    bool ok = false;
    if (SecretStore::Reveal(it->second, &ok) == p.Password && ok) return it->second;
  }
  std::string stored = p.StoredPassword();
  if (!stored.empty()) forms[&p] = stored;
  return stored;
}

void setStoredPassword(TPortPassword& p, const std::string& stored) {
  p.SetStoredPassword(stored);
  // An older plain value is not kept: the next save writes it protected.
  if (std::string_view(stored).starts_with(SecretStore::Prefix))
    storedForms()[&p] = stored;
  else
    storedForms().erase(&p);
}

// Sealed anew where the stored form cannot be kept: compared, and never shown, as the
// password it stands for.
template <class B>
void passwordEntry(B& b, std::string key) {
  b.String(std::move(key), &storedPassword, &setStoredPassword).Plain = [](std::string_view text) {
    std::string stored;
    return flvalue::ReadString(text, stored) ? SecretStore::Reveal(stored) : std::string();
  };
}

}  // namespace

void RegisterSections() {
  if (!TComPort::FileLoadSet) {
    auto* set = new TFLSet("MXCOMPORT");
    TFLBuilder<TComPort, TMXPort> b(*set);
    b.Creator([] { return AddComPort(); });
    disabledEntry(*set);
    b.String("port", &TComPort::PortName,
             [](TComPort& p, const std::string& v) { p.PortName = v; });
    b.Integer("baudrate", &TComPort::BaudRate, [](TComPort& p, int32_t v) { p.BaudRate = v; });
    b.Integer("databit", &TComPort::DataBits, [](TComPort& p, int32_t v) { p.DataBits = v; });
    b.String(
        "parity", [](const TComPort& p) { return std::string(1, p.Parity); },
        [](TComPort& p, const std::string& v) {
          // A blank or control character would be trimmed off the written line and not come
          // back: it is not taken.
          if (!v.empty() && static_cast<unsigned char>(v.front()) > ' ') p.Parity = v.front();
        });
    b.Integer("stopbit", &TComPort::StopBits, [](TComPort& p, int32_t v) { p.StopBits = v; });
    filterEntries(*set);
    // Beyond the original keys, each written only when set, so older readers see what they
    // always saw.
    auto com = [](void* obj) -> const TComPort& { return TFLBuilder<TComPort, TMXPort>::Obj(obj); };
    b.String("usbId", &TComPort::UsbId, [](TComPort& p, const std::string& v) {
       p.UsbId = v;
     }).WrittenIf = [com](void* o) { return !com(o).UsbId.empty(); };
    b.String("usbSerial", &TComPort::UsbSerial, [](TComPort& p, const std::string& v) {
       p.UsbSerial = v;
     }).WrittenIf = [com](void* o) { return !com(o).UsbSerial.empty(); };
    const std::vector<std::string> lineWords = {"unchanged", "set", "clear"};
    b.Enum(
         "dtr", lineWords, [](const TComPort& p) { return static_cast<int>(p.Dtr); },
         [](TComPort& p, int v) { p.Dtr = static_cast<TModemLine>(v); })
        .WrittenIf = [com](void* o) { return com(o).Dtr != TModemLine::Unchanged; };
    b.Enum(
         "rts", lineWords, [](const TComPort& p) { return static_cast<int>(p.Rts); },
         [](TComPort& p, int v) { p.Rts = static_cast<TModemLine>(v); })
        .WrittenIf = [com](void* o) { return com(o).Rts != TModemLine::Unchanged; };
    TComPort::FileLoadSet = set;
  }
  if (!TUDPPort::FileLoadSet) {
    auto* set = new TFLSet("MXUDPPORT");
    TFLBuilder<TUDPPort, TMXPort> b(*set);
    b.Creator([] { return AddUdpPort(); });
    disabledEntry(*set);
    b.String("ip", &TUDPPort::LocalIp, [](TUDPPort& p, const std::string& v) { p.LocalIp = v; });
    b.String("port", &TUDPPort::LocalPort,
             [](TUDPPort& p, const std::string& v) { p.LocalPort = v; });
    b.String("clientIp", &TUDPPort::ClientIp,
             [](TUDPPort& p, const std::string& v) { p.ClientIp = v; });
    b.String("clientPort", &TUDPPort::ClientPort,
             [](TUDPPort& p, const std::string& v) { p.ClientPort = v; });
    filterEntries(*set);
    TUDPPort::FileLoadSet = set;
  }
  if (!TURLPort::FileLoadSet) {
    auto* set = new TFLSet("MXURLPORT");
    TFLBuilder<TURLPort, TMXPort> b(*set);
    b.Creator([] { return AddUrlPort(); });
    disabledEntry(*set);
    b.String("url", &TURLPort::Url, [](TURLPort& p, const std::string& v) { p.Url = v; });
    b.Integer("timeout", &TURLPort::Timeout, [](TURLPort& p, int32_t v) { p.Timeout = v; });
    b.String("username", &TURLPort::UserName,
             [](TURLPort& p, const std::string& v) { p.UserName = v; });
    passwordEntry(b, "passwort");
    filterEntries(*set);
    TURLPort::FileLoadSet = set;
  }
  if (!TMQTTPort::FileLoadSet) {
    auto* set = new TFLSet("MXMQTTPORT");
    using P = TMQTTPort;
    TFLBuilder<P, TMXPort> b(*set);
    b.Creator([] { return AddMqttPort(); });
    disabledEntry(*set);
    b.String("host", &P::Host, [](P& p, const std::string& v) { p.Host = v; });
    b.String("port", &P::PortNumber, [](P& p, const std::string& v) { p.PortNumber = v; });
    // An empty id stays empty: the port then gives the broker an id made from this computer
    // and its settings, the same on every run, which a persistent session needs.
    b.String("clientId", &P::ClientId, [](P& p, const std::string& v) { p.ClientId = v; });
    b.String("user", &P::User, [](P& p, const std::string& v) { p.User = v; });
    passwordEntry(b, "password");
    b.Bool("tls", &P::Tls, [](P& p, bool v) { p.Tls = v; });
    b.String(
        "caFile", [](const P& p) { return MakeRelative(p.CaFile); },
        [](P& p, const std::string& v) { p.CaFile = MakeAbsolute(v); });
    b.Enum(
        "mode", {"commands", "values"}, [](const P& p) { return static_cast<int>(p.Mode); },
        [](P& p, int v) { p.Mode = static_cast<TMQTTMode>(v); });
    b.String("subTopic", &P::SubTopic, [](P& p, const std::string& v) { p.SubTopic = v; });
    b.String("pubTopic", &P::PubTopic, [](P& p, const std::string& v) { p.PubTopic = v; });
    b.Integer("qos", &P::Qos, [](P& p, int32_t v) {
      if (v >= 0 && v <= 2) p.Qos = v;
    });
    b.Bool("retain", &P::Retain, [](P& p, bool v) { p.Retain = v; });
    b.Bool("bridge", &P::Bridge, [](P& p, bool v) { p.Bridge = v; });
    filterEntries(*set);
    // Beyond the original keys, each written only when not at its default, so older readers
    // see what they always saw.
    auto mqtt = [](void* obj) -> const P& { return TFLBuilder<P, TMXPort>::Obj(obj); };
    b.Bool("keepSession", &P::KeepSession, [](P& p, bool v) { p.KeepSession = v; }).WrittenIf =
        [mqtt](void* o) { return !mqtt(o).KeepSession; };
    b.Bool("status", &P::StatusOn, [](P& p, bool v) { p.StatusOn = v; }).WrittenIf =
        [mqtt](void* o) { return !mqtt(o).StatusOn; };
    b.String("statusTopic", &P::StatusTopic, [](P& p, const std::string& v) {
       p.StatusTopic = v;
     }).WrittenIf = [mqtt](void* o) { return !mqtt(o).StatusTopic.empty(); };
    b.Bool("batch", &P::Batch, [](P& p, bool v) { p.Batch = v; }).WrittenIf = [mqtt](void* o) {
      return mqtt(o).Batch;
    };
    TMQTTPort::FileLoadSet = set;
  }
}
