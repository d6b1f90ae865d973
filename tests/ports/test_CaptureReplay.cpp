// A live session with the demo device, captured, then replayed into a cleared channel table:
// the table and the instruments' evaluations must come out the same.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DemoDeviceProcess.h"
#include "PortTestSupport.h"
#include "uCapture.h"
#include "uReplayPort.h"
#include "uUDPPort.h"

namespace {

using namespace porttest;

// What a session leaves behind, copied out so that the live result survives clearTable(): the
// channel table's values and texts, and the per-channel counters kept by `calc`.
struct TSnapshot {
  std::vector<double> Values;
  std::vector<std::string> Texts;
  std::array<int, ChannelCount> Numbers{};
  std::array<int, ChannelCount> TextDeliveries{};
};

class CaptureReplayTest : public TerminalTest {
 protected:
  void TearDown() override {
    // Also reached when an ASSERT leaves the test early, so the shared capture never runs on into
    // the next test.
    TCapture::Instance().Stop();
    TerminalTest::TearDown();
  }

  // Table and counters are read under one hold of ChannelLock, so they belong to the same moment.
  TSnapshot snapshot() {
    std::lock_guard l(terminal.ChannelLock);
    TSnapshot s;
    for (const TKanal& k : terminal.Kanaele) {
      s.Values.push_back(k.Value);
      s.Texts.push_back(k.Text);
    }
    s.Numbers = calc.Numbers;
    s.TextDeliveries = calc.Texts;
    return s;
  }

  // The counters must go back to zero with the table: after 120 live evaluations of a channel, an
  // equal replay would otherwise end at 240 and fail the comparison.
  void clearTable() {
    std::lock_guard l(terminal.ChannelLock);
    for (TKanal& k : terminal.Kanaele) {
      k.Value = 0;
      k.Text.clear();
    }
    calc.Numbers.fill(0);
    calc.Texts.fill(0);
  }
};

TEST_F(CaptureReplayTest, ReplayGivesTheChannelTableOfTheLiveSession) {
  QTemporaryDir dir;
  const std::string file = dir.filePath(QStringLiteral("session.txt")).toStdString();

  // Live: the device on loopback, the capture running from before the connection. The device
  // takes the panel's port from the first command the panel sends it.
  DemoDeviceProcess device;
  // Port 0 leaves the choice to the system; device.Port() supplies the number the panel needs
  // below.
  ASSERT_TRUE(device.Start({"--listen-port", "0", "--send-port", "0", "--rate", "200"}))
      << device.Output;
  TUDPPort* udp = AddUdpPort();
  udp->LocalIp = "127.0.0.1";
  udp->LocalPort = "0";
  udp->ClientIp = "127.0.0.1";
  udp->ClientPort = std::to_string(device.Port());
  std::string error;
  // Started before Connect(), because anything received earlier would count in the live table but
  // be absent from the replay.
  ASSERT_TRUE(TCapture::Instance().Start(file, error)) << error;
  terminal.Connect();
  ASSERT_TRUE(udp->Connected);
  // UDP may drop a datagram, and the device sends nothing to the panel before it hears from it, so
  // the command is repeated whenever 500 ms pass without enough data.
  ASSERT_TRUE(waitFor(
      [&] {
        bool sent = false;
        terminal.Send(13, "#13F1;", sent);
        return waitFor([&] { return numbers(3) > 100 && !text(4).empty(); }, 500ms);
      },
      60s));
  // Answers to what the panel sends travel through the capture too.
  bool ok = false;
  ASSERT_TRUE(waitFor(
      [&] {
        terminal.Send(12, "#12F5;", ok);
        terminal.Send(30, "#30SHallo Welt;", ok);
        return waitFor([&] { return value(22) == 5 && text(31) == "Hallo Welt"; }, 500ms);
      },
      30s));
  // The port is closed while the capture still runs, so the last data handled is recorded too; the
  // snapshot follows once the table no longer changes.
  terminal.Disconnect();
  TCapture::Instance().Stop();
  // With even one chunk lost the file would hold less than the table saw, and comparing the two
  // would prove nothing.
  ASSERT_EQ(TCapture::Instance().LostChunks(), 0u);
  ASSERT_TRUE(TCapture::Instance().ErrorText().empty()) << TCapture::Instance().ErrorText();
  const TSnapshot live = snapshot();
  ASSERT_GT(live.Numbers[3], 100);

  TCaptureData data;
  {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    TCaptureError fault;
    ASSERT_TRUE(ParseCapture(text.str(), data, fault)) << CaptureErrorText(fault);
  }
  ASSERT_EQ(data.Ports.size(), 1u);
  EXPECT_EQ(data.Ports[0].Kind, TCapturePortKind::Udp);
  EXPECT_EQ(data.Ports[0].Description, udp->Description());
  bool sentSeen = false;
  // The command may have been sent several times by the retry loop above, so one matching Tx
  // record is enough.
  for (const TCaptureRecord& r : data.Records)
    sentSeen = sentSeen || (r.Dir == TCaptureDir::Tx && data.BytesOf(r) == "#12F5;");
  EXPECT_TRUE(sentSeen);

  // Replay, with no device, into a cleared table.
  TMXPort::DestroyAll();
  clearTable();
  TReplayPort* replay = AddReplayPort(file, TReplaySpeed::Max);
  terminal.Connect();
  ASSERT_TRUE(replay->Connected) << replay->ErrorText();
  // Disconnecting before the replay has finished could cut off the tail of the recording and leave
  // the counts short.
  ASSERT_TRUE(waitFor([&] { return replay->Finished(); }, 60s));
  terminal.Disconnect();
  const TSnapshot replayed = snapshot();

  for (int c = 0; c < ChannelCount; ++c) {
    // Exact equality is right even for doubles, as both runs evaluate the same recorded bytes.
    EXPECT_EQ(replayed.Values[c], live.Values[c]) << "channel " << c;
    EXPECT_EQ(replayed.Texts[c], live.Texts[c]) << "channel " << c;
    // Equal values alone would not reveal a command that was dropped or evaluated twice; the
    // counts do.
    EXPECT_EQ(replayed.Numbers[c], live.Numbers[c]) << "evaluations of channel " << c;
    EXPECT_EQ(replayed.TextDeliveries[c], live.TextDeliveries[c]) << "texts of channel " << c;
  }
}

}  // namespace
