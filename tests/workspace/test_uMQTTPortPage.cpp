/*
 * Checks the MQTT settings page and the port's box on the interface sheet against a real port
 * object. The fixture makes a terminal, a sheet in a shown window and one MQTT port, then presses
 * the port's box so that the page shows that port. The tests change the page's widgets or the
 * port, and compare the port's fields with what the page and the box display. Page and box are
 * looked up afresh through the sheet and the port, and the global terminal pointer is valid from
 * set-up to tear-down.
 */
#include "uMQTTPortPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "WidgetTestSupport.h"
#include "uInterfaceSheet.h"
#include "uMQTTPort.h"
#include "uTerminal.h"

namespace {

// A loopback port nobody listens on.
uint16_t closedPort() {
  // The address keeps port 0, so bind lets the system pick a free port and getsockname reads its
  // number back. Closing the socket without listen leaves a number on which a connection is
  // refused, as long as no other process takes it meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class MQTTPageTest : public testing::Test {
 protected:
  void SetUp() override {
    // Ports live outside the fixture, so leftovers of an earlier test go before the new terminal
    // gets the port list.
    TMXPort::DestroyAll();
    terminal = std::make_unique<TTerminal>();
    terminal->SetPortList(&TMXPort::ListOps());
    Terminal = terminal.get();
    top = std::make_unique<QWidget>();
    top->resize(974, 389);
    sheet = new TInterfaceSheet(top.get());
    sheet->setGeometry(0, 0, 974, 389);
    top->show();
    port = AddMqttPort();
    wt::Press(box());
  }
  // Ports are destroyed while window and terminal still exist. The window takes the sheet with it
  // as its child, and the global pointer is cleared before the terminal it points to is freed.
  void TearDown() override {
    terminal->Disconnect();
    TMXPort::DestroyAll();
    top.reset();
    Terminal = nullptr;
    terminal.reset();
  }
  // Gives null when the port has no box or one of another type, which the first test asserts
  // against.
  TPBMQTT* box() { return dynamic_cast<TPBMQTT*>(port->PortBox.get()); }
  TMQTTPortPage* page() { return static_cast<TMQTTPortPage*>(sheet->Page(TPortKind::Mqtt)); }

  std::unique_ptr<TTerminal> terminal;
  std::unique_ptr<QWidget> top;
  TInterfaceSheet* sheet = nullptr;
  TMQTTPort* port = nullptr;
};

TEST_F(MQTTPageTest, FieldsWriteThePortAndTheBoxShowsThem) {
  ASSERT_NE(box(), nullptr);
  EXPECT_EQ(sheet->SelectedPortBox, box());
  EXPECT_EQ(page()->Password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page()->ClientId->text().toStdString(), port->ClientId);
  const std::string id = port->ClientId;
  TMQTTPortPage& p = *page();
  // The blanks around the name are dropped on commit, so the port gets "broker.lan".
  p.Host->setText(QStringLiteral(" broker.lan "));
  p.PortNumber->setText(QStringLiteral("8883"));
  p.ClientId->setText(QString());  // emptied: the port keeps its identity
  p.User->setText(QStringLiteral("panel"));
  p.Password->setText(QStringLiteral("geheim"));
  p.Tls->setChecked(true);
  p.CaFile->setText(QStringLiteral("/etc/ca.crt"));
  p.Mode->setCurrentIndex(1);
  p.SubTopic->setText(QStringLiteral("halle/out"));
  p.PubTopic->setText(QStringLiteral("halle/in"));
  p.Qos->setCurrentIndex(2);
  p.Retain->setChecked(true);
  p.Bridge->setChecked(true);
  // With false, the other fields reach the port but the password stays empty; Commit(true) below
  // takes it as well.
  p.Commit(false);
  EXPECT_EQ(port->Host, "broker.lan");
  EXPECT_EQ(port->PortNumber, "8883");
  EXPECT_EQ(port->ClientId, id);
  EXPECT_EQ(p.ClientId->text().toStdString(), id);
  EXPECT_EQ(port->User, "panel");
  EXPECT_EQ(port->Password, "") << "taken only when typed";
  EXPECT_TRUE(port->Tls);
  EXPECT_EQ(port->CaFile, "/etc/ca.crt");
  EXPECT_EQ(port->Mode, TMQTTMode::Values);
  EXPECT_EQ(port->SubTopic, "halle/out");
  EXPECT_EQ(port->PubTopic, "halle/in");
  EXPECT_EQ(port->Qos, 2);
  EXPECT_TRUE(port->Retain && port->Bridge);
  p.Commit(true);
  EXPECT_EQ(port->Password, "geheim");
  const QString info = box()->InfoLabel->text();
  EXPECT_TRUE(info.contains(QStringLiteral("broker.lan:8883"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("halle/out"))) << info.toStdString();
  EXPECT_FALSE(info.contains(QStringLiteral("geheim")));

  // "unverschlüsselt" only without TLS to another computer.
  struct Case {
    const char* host;
    bool tls;
    bool warned;
  } cases[] = {{"broker.lan", false, true},
               {"broker.lan", true, false},
               {"127.0.0.1", false, false},
               {"localhost", false, false}};
  for (const Case& c : cases) {
    p.Host->setText(QString::fromLatin1(c.host));
    p.Tls->setChecked(c.tls);
    p.Commit(false);
    // isVisible is true just when the parents are shown too, hence the show() in SetUp.
    EXPECT_EQ(box()->Unencrypted->isVisible(), c.warned) << c.host << " " << c.tls;
  }
  EXPECT_EQ(box()->Unencrypted->text(), QStringLiteral("unverschlüsselt"));
}

TEST_F(MQTTPageTest, EnableCheckBoxAlsoSwitchesTheMessageSettings) {
  QTest::mouseClick(page()->Enabled, Qt::LeftButton);
  EXPECT_TRUE(port->Disabled);
  EXPECT_FALSE(page()->Host->isEnabled());
  EXPECT_FALSE(page()->SubTopic->isEnabled());
  EXPECT_FALSE(page()->Bridge->isEnabled());
  // Deselecting and pressing the box again refills the page from the port, so the disabled state
  // must come from the port and not from the earlier click.
  sheet->ClearSelection();
  wt::Press(box());
  EXPECT_FALSE(page()->Mode->isEnabled()) << "a disabled port shown again";
  QTest::mouseClick(page()->Enabled, Qt::LeftButton);
  EXPECT_FALSE(port->Disabled);
  EXPECT_TRUE(page()->SubTopic->isEnabled());
  EXPECT_TRUE(page()->Host->isEnabled());
}

TEST_F(MQTTPageTest, ConnectionTestShowsRedWithTheReason) {
  port->Host = "127.0.0.1";
  port->PortNumber = std::to_string(closedPort());
  TMXPort::ConnectionTest();
  EXPECT_EQ(box()->Mark(), TPortMark::Red);
  const QString why = box()->HealthLabel->text();
  EXPECT_TRUE(why.contains(QStringLiteral("Keine Antwort von 127.0.0.1:") +
                           QString::fromStdString(port->PortNumber)))
      << why.toStdString();
}

}  // namespace
