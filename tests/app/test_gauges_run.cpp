// The slider and the bar graph in the real window, sending to a real UDP peer on 127.0.0.1.
// The program takes no input from outside its window, so the window runs in this process
// and the mouse goes to it through QTest; everything below the window is the real path.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FreeUdpPort.h"
#include "uFileHandling.h"
#include "uFileLoader.h"
#include "uInit.h"
#include "uMXAnalogDisp.h"
#include "uMXBargraph.h"
#include "uMXPorts.h"
#include "uMain.h"
#include "uSecretStore.h"
#include "uSheetModel.h"
#include "uSheetSelect.h"
#include "uTerminal.h"
#include "uUDPPort.h"
#include "uValueText.h"

namespace {

// The device's side: a UDP socket on 127.0.0.1 that collects what arrives.
class Peer {
 public:
  Peer() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      m_port = ntohs(a.sin_port);
  }
  ~Peer() { ::close(m_fd); }
  int Port() const { return m_port; }
  void Collect(std::vector<std::string>& out) {
    char buf[512];
    for (;;) {
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
  }

 private:
  int m_fd = -1;
  int m_port = 0;
};

class GaugesRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    SecretStore::SetKeyFolder(m_dir.filePath(QStringLiteral("keys")).toStdString());
    form = new TMainForm;
    FirstInit(*form, {});
    TDialogsOverride::AnswerSave(TDialogs::TSaveAnswer::Discard);
    form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    form->close();
    FinalFree();
    delete form;
    QApplication::processEvents();
  }
  // Datagrams the peer received, waiting until `n` are there (generous: loaded CI machines).
  std::vector<std::string> received(Peer& peer, size_t n) {
    QDeadlineTimer deadline(20000);
    while (m_got.size() < n && !deadline.hasExpired()) {
      QTest::qWait(20);
      peer.Collect(m_got);
    }
    return m_got;
  }

  QTemporaryDir m_dir;
  TDialogsOverride m_dialogs;  // answered by the tests
  TMainForm* form = nullptr;
  std::vector<std::string> m_got;
};

TEST_F(GaugesRun, DraggingTheSliderAndClickingTheBarSendTheirCommands) {
  SetSendDecimalMark(',');
  Peer peer;
  ASSERT_GT(peer.Port(), 0);
  TMXPort::DestroyAll();
  TUDPPort* port = AddUdpPort();
  port->LocalIp = "127.0.0.1";
  port->LocalPort = std::to_string(FreeUdpPort());
  port->ClientIp = "127.0.0.1";
  port->ClientPort = std::to_string(peer.Port());

  auto* slider = new TMXAnalogDisp(CurrSheet);
  slider->SetMode(1);
  slider->SetOutSource("#21");
  slider->SetMinScale(0);
  slider->SetMaxScale(2);
  slider->SetPosX(10);
  slider->SetPosY(10);
  auto* bar = new TMXBargraph(CurrSheet);
  bar->SetMode(1);
  bar->SetOutSource("#22");
  bar->SetPosX(300);
  bar->SetPosY(10);

  form->SetMode(mdRun);
  form->Connect();
  ASSERT_TRUE(Terminal->Connected);
  ASSERT_TRUE(slider->OutElement->InputValid);
  ASSERT_TRUE(bar->OutElement->InputValid);
  ASSERT_TRUE(slider->Scale->isVisible());

  // Slider: 20 steps on 0..2; let go at (96 - 23) / 141 = 0.52 of the scale: 0.5 -> 1.
  TAnalogDisp* s = slider->Scale;
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->LowEnd, 14));
  QTest::mouseMove(s, QPoint(60, 14));
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(96, 14));
  // A step off the end: 0.05 of 2 with the send decimal mark.
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->LowEnd, 14));
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->LowEnd + 7, 14));
  // Bar graph: a click at the top of its run sends the end of the range.
  QTest::mouseClick(bar->Bar, Qt::LeftButton, {}, QPoint(19, bar->Bar->RunStart()));
  EXPECT_EQ(received(peer, 3), (std::vector<std::string>{"#21F1;", "#21F0,1;", "#22F100;"}));
  form->Disconnect();
  SetSendDecimalMark(0);
}

}  // namespace
