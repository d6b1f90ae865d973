#include "uPortClass.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QTemporaryDir>

#include "uComPort.h"
#include "uFileLoader.h"
#include "uMQTTPort.h"
#include "uSecretStore.h"
#include "uURLPort.h"

namespace {

std::string sectionText(TMXPort* p) {
  TFLWriter out;
  p->MXFileLoadSet->SaveSet(TFLRef(p), out);
  return std::move(out.Text());
}

// The serial section as every project has written it so far.
std::string defaultSerialSection() {
  return std::string("MXCOMPORT\r\ndisabled false\r\nport \"") + DefaultSerialPortName +
         "\"\r\nbaudrate 115200\r\ndatabit 8\r\nparity \"N\"\r\nstopbit 0\r\n"
         "filterActive false\r\nfilterBounds x=50 y=999\r\n";
}

class PortSections : public testing::Test {
 protected:
  void SetUp() override { RegisterPortSections(); }
  void TearDown() override { TMXPort::DestroyAll(); }

  // Reads one section text into a new port, as loading a project does.
  static TComPort* load(const std::string& text) {
    TFLReader in(text);
    in.Next();  // the marker
    TComPort::FileLoadSet->LoadSet(in);
    return dynamic_cast<TComPort*>(TMXPort::Ports().back());
  }
};

TEST_F(PortSections, SerialPortWithoutTheNewSettingsSavesAsBefore) {
  TComPort* p = AddComPort();
  EXPECT_EQ(sectionText(p), defaultSerialSection());
  // Read back and written again: still the same text.
  EXPECT_EQ(sectionText(load(defaultSerialSection())), defaultSerialSection());
}

TEST_F(PortSections, UsbBindingAndModemLinesFollowTheOldKeysAndRoundTrip) {
  struct Case {
    const char* what;
    std::function<void(TComPort&)> set;
    std::string extraLines;
  } cases[] = {
      {"usb id", [](TComPort& p) { p.UsbId = "0403:6001"; }, "usbId \"0403:6001\"\r\n"},
      {"usb serial", [](TComPort& p) { p.UsbSerial = "A50285BI"; }, "usbSerial \"A50285BI\"\r\n"},
      {"dtr cleared", [](TComPort& p) { p.Dtr = TModemLine::Clear; }, "dtr clear\r\n"},
      {"rts set", [](TComPort& p) { p.Rts = TModemLine::Set; }, "rts set\r\n"},
      {"all four",
       [](TComPort& p) {
         p.UsbId = "1a86:7523";
         p.UsbSerial = "X 1";
         p.Dtr = TModemLine::Set;
         p.Rts = TModemLine::Clear;
       },
       "usbId \"1a86:7523\"\r\nusbSerial \"X 1\"\r\ndtr set\r\nrts clear\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TComPort* p = AddComPort();
    c.set(*p);
    const std::string text = sectionText(p);
    EXPECT_EQ(text, defaultSerialSection() + c.extraLines);
    TComPort* back = load(text);
    ASSERT_NE(back, p);
    EXPECT_EQ(back->UsbId, p->UsbId);
    EXPECT_EQ(back->UsbSerial, p->UsbSerial);
    EXPECT_EQ(back->Dtr, p->Dtr);
    EXPECT_EQ(back->Rts, p->Rts);
    EXPECT_EQ(sectionText(back), text);
  }
  // An unknown word leaves the default.
  TComPort* odd = load(defaultSerialSection() + "dtr maybe\r\n");
  EXPECT_EQ(odd->Dtr, TModemLine::Unchanged);
}

// The parity is one printable character: a value the written line could not hold (a blank or
// a control character, trimmed off on writing) is not taken, and the load report names it.
TEST_F(PortSections, ParityIsTakenOnlyAsAPrintableCharacter) {
  struct Case {
    const char* value;
    char parity;
    bool named;
  };
  const Case cases[] = {
      {"\"E\"", 'E', false}, {"\"\"", 'N', true}, {"\"\x01\"", 'N', true}, {"\" \"", 'N', true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TMXPort::DestroyAll();
    std::string text = defaultSerialSection();
    text.replace(text.find("parity \"N\""), 10, std::string("parity ") + c.value);
    TLoadReport report;
    TFileLoad::Instance().LoadText(text, nullptr, &report);
    ASSERT_EQ(TMXPort::Ports().size(), 1u);
    auto* p = dynamic_cast<TComPort*>(TMXPort::Ports().front());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Parity, c.parity);
    EXPECT_EQ(report.Has(TLoadProblem::TKind::NotTaken), c.named);
    // What is held is written so that it comes back.
    std::string expected = defaultSerialSection();
    expected.replace(expected.find("parity \"N\""), 10, std::string("parity \"") + c.parity + '"');
    EXPECT_EQ(sectionText(p), expected);
  }
}

// The MQTT section in its written order, with a port's own client id.
std::string defaultMqttSection(const std::string& clientId) {
  return "MXMQTTPORT\r\ndisabled false\r\nhost \"127.0.0.1\"\r\nport \"1883\"\r\nclientId \"" +
         clientId +
         "\"\r\nuser \"\"\r\npassword \"\"\r\ntls false\r\ncaFile \"\"\r\nmode commands\r\n"
         "subTopic \"telorin/board/out\"\r\npubTopic \"telorin/board/in\"\r\nqos 1\r\n"
         "retain false\r\nbridge false\r\nfilterActive false\r\nfilterBounds x=50 y=999\r\n";
}

TMQTTPort* loadMqtt(const std::string& text) {
  TFLReader in(text);
  in.Next();  // the marker
  TMQTTPort::FileLoadSet->LoadSet(in);
  return dynamic_cast<TMQTTPort*>(TMXPort::Ports().back());
}

TEST_F(PortSections, MqttPortKeepsItsClientIdAndSavesByteForByte) {
  TMQTTPort* fresh = AddMqttPort();
  const std::string text = sectionText(fresh);
  EXPECT_EQ(text, defaultMqttSection(fresh->ClientId));
  TMQTTPort* back = loadMqtt(text);
  ASSERT_NE(back, fresh);
  EXPECT_EQ(back->ClientId, fresh->ClientId);  // the same identity in the next run
  EXPECT_EQ(sectionText(back), text);
  // An id left empty in the file stays empty and saves as it was; the id the broker gets is
  // made from the computer and the settings, the same in every run, so a session survives.
  TMQTTPort* unnamed = loadMqtt(defaultMqttSection(""));
  EXPECT_TRUE(unnamed->ClientId.empty());
  EXPECT_EQ(sectionText(unnamed), defaultMqttSection(""));
  TMQTTPort* again = loadMqtt(defaultMqttSection(""));
  EXPECT_EQ(unnamed->ClientIdInUse(), again->ClientIdInUse());
  EXPECT_EQ(unnamed->ClientIdInUse().rfind("telorin-", 0), 0u) << unnamed->ClientIdInUse();
  again->SubTopic = "halle/2/out";  // another port of the same computer: another id
  EXPECT_NE(unnamed->ClientIdInUse(), again->ClientIdInUse());
  // ... and says nothing about it when the project is opened.
  TLoadReport report;
  TFileLoad::Instance().LoadText(defaultMqttSection(""), nullptr, &report);
  EXPECT_TRUE(report.Problems.empty());
}

TEST_F(PortSections, MqttPortWithEverySettingRoundTripsWithItsPasswordProtected) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString() + "/";
  SecretStore::SetKeyFolder(folder + "keys");
  TFileLoad::Instance().ProjectPath = folder;
  TMQTTPort* p = AddMqttPort();
  p->Disabled = true;
  p->Host = "broker.lan";
  p->PortNumber = "8883";
  p->ClientId = "halle-2";
  p->User = "panel";
  p->SetPassword("geheim 1");
  p->Tls = true;
  p->CaFile = folder + "ca.crt";  // in the project folder: kept relative
  p->Mode = TMQTTMode::Values;
  p->SubTopic = "halle/+/out";
  p->PubTopic = "halle/in";
  p->Qos = 2;
  p->Retain = true;
  p->Bridge = true;
  p->FilterActive = true;
  p->FilterLow = 100;
  p->FilterHigh = 200;
  const std::string text = sectionText(p);
  EXPECT_EQ(text.find("geheim"), std::string::npos);
  const size_t pw = text.find("password \"" + std::string(SecretStore::Prefix));
  ASSERT_NE(pw, std::string::npos) << text;
  std::string expected =
      "MXMQTTPORT\r\ndisabled true\r\nhost \"broker.lan\"\r\nport \"8883\"\r\n"
      "clientId \"halle-2\"\r\nuser \"panel\"\r\n" +
      text.substr(pw, text.find("\r\n", pw) + 2 - pw) +
      "tls true\r\ncaFile \"ca.crt\"\r\nmode values\r\nsubTopic \"halle/+/out\"\r\n"
      "pubTopic \"halle/in\"\r\nqos 2\r\nretain true\r\nbridge true\r\n"
      "filterActive true\r\nfilterBounds x=100 y=200\r\n";
  EXPECT_EQ(text, expected);

  TMQTTPort* back = loadMqtt(text);
  EXPECT_EQ(back->Password, "geheim 1");
  EXPECT_EQ(back->CaFile, folder + "ca.crt");
  EXPECT_EQ(back->Mode, TMQTTMode::Values);
  EXPECT_EQ(back->Qos, 2);
  EXPECT_TRUE(back->Disabled && back->Tls && back->Retain && back->Bridge);
  EXPECT_EQ(sectionText(back), text);

  // The later settings, each written only when not at its default, after the older keys.
  p->KeepSession = false;
  p->StatusOn = false;
  p->StatusTopic = "halle/in/da";
  p->Batch = true;
  const std::string later = sectionText(p);
  EXPECT_EQ(later.substr(later.find("filterBounds")),
            "filterBounds x=100 y=200\r\nkeepSession false\r\nstatus false\r\n"
            "statusTopic \"halle/in/da\"\r\nbatch true\r\n");
  TMQTTPort* laterBack = loadMqtt(later);
  EXPECT_FALSE(laterBack->KeepSession);
  EXPECT_FALSE(laterBack->StatusOn);
  EXPECT_EQ(laterBack->StatusTopic, "halle/in/da");
  EXPECT_TRUE(laterBack->Batch);

  // A quality of service beyond 0..2 is not taken.
  std::string odd = text;
  odd.replace(odd.find("qos 2"), 5, "qos 3");
  EXPECT_EQ(loadMqtt(odd)->Qos, 1);
  TFileLoad::Instance().ProjectPath.clear();
  SecretStore::SetKeyFolder({});
}

// A URL port without a CA file saves as every project has so far; its CA file comes after the
// older keys, relative to the project folder when it lies in it.
TEST_F(PortSections, UrlPortSavesAsBeforeAndKeepsItsCaFileAfterTheOlderKeys) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString() + "/";
  TFileLoad::Instance().ProjectPath = folder;
  const std::string plain =
      "MXURLPORT\r\ndisabled false\r\nurl \"https://dev/x\"\r\ntimeout 60000\r\n"
      "username \"\"\r\npasswort \"\"\r\nfilterActive false\r\nfilterBounds x=50 y=999\r\n";
  TURLPort* p = AddUrlPort();
  p->Url = "https://dev/x";
  EXPECT_EQ(sectionText(p), plain);
  const auto load = [](const std::string& text) {
    TFLReader in(text);
    in.Next();
    TURLPort::FileLoadSet->LoadSet(in);
    return dynamic_cast<TURLPort*>(TMXPort::Ports().back());
  };
  EXPECT_EQ(sectionText(load(plain)), plain);

  p->CaFile = folder + "dev.pem";
  const std::string withCa = sectionText(p);
  EXPECT_EQ(withCa, plain + "caFile \"dev.pem\"\r\n");
  TURLPort* back = load(withCa);
  EXPECT_EQ(back->CaFile, folder + "dev.pem");
  EXPECT_EQ(sectionText(back), withCa);
  TFileLoad::Instance().ProjectPath.clear();
}

}  // namespace

// What a port page edits is what the file keeps: every row of every kind, set to another value
// through its accessor, comes back through that accessor from the section a save writes.
TEST_F(PortSections, EveryPageRowOfEveryKindIsKeptByTheFile) {
  QTemporaryDir keys;
  ASSERT_TRUE(keys.isValid());
  SecretStore::SetKeyFolder(keys.path().toStdString());
  ASSERT_FALSE(PortClasses().empty());
  for (const TPortClassInfo& c : PortClasses()) {
    ASSERT_NE(c.Page, nullptr);
    ASSERT_NE(c.FileSet, nullptr);
    auto* p = static_cast<TMXPort*>(c.FileSet->OnGetObject().Ptr);
    ASSERT_NE(p, nullptr) << c.FileSet->Marker;
    int rows = 0;
    for (const TPortRow& r : c.Page->Rows) {
      if (!r.Value) continue;
      ++rows;
      const TPortValue was = r.Value.Get(*p);
      TPortValue other = was;
      if (auto* b = std::get_if<bool>(&other)) *b = !*b;
      if (auto* n = std::get_if<int32_t>(&other))
        *n = r.Kind == TPortRowKind::Choice ? (*n + 1) % static_cast<int32_t>(r.Items.size())
                                            : *n + 1;
      if (auto* s = std::get_if<std::string>(&other)) *s += "7";
      r.Value.Set(*p, other);
      ASSERT_EQ(r.Value.Get(*p), other) << c.FileSet->Marker << " " << r.Caption;
    }
    EXPECT_GT(rows, 0) << c.FileSet->Marker;
    const std::string text = sectionText(p);
    TFLReader in(text);
    in.Next();
    c.FileSet->LoadSet(in);
    TMXPort* back = TMXPort::Ports().back();
    ASSERT_NE(back, p);
    for (const TPortRow& r : c.Page->Rows)
      if (r.Value) {
        EXPECT_EQ(r.Value.Get(*back), r.Value.Get(*p)) << c.FileSet->Marker << " " << r.Caption;
      }
    EXPECT_EQ(sectionText(back), text) << c.FileSet->Marker;
  }
  SecretStore::SetKeyFolder({});
}
