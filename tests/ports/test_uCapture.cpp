#include "uCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PortTestSupport.h"

namespace {

using namespace porttest;

// Each writer puts numbered records of varying length; the reader checks that each arrives
// once, in its writer's order, with its bytes intact, while the ring wraps many times.
TEST(CaptureRing, ManyWritersOneReaderKeepEveryRecordIntact) {
  TCaptureRing ring(4096);
  constexpr int Writers = 3;
  constexpr uint32_t PerWriter = 20000;
  std::atomic<int> done{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < Writers; ++w) {
    writers.emplace_back([&, w] {
      std::string payload;
      for (uint32_t i = 0; i < PerWriter; ++i) {
        payload.assign(i % 300, static_cast<char>('a' + w));
        while (!ring.TryPut(static_cast<uint8_t>(w), i, i * 7u, payload.data(), payload.size()))
          std::this_thread::yield();  // the test wants everything; a port would count a loss
      }
      ++done;
    });
  }
  std::vector<uint32_t> next(Writers, 0);
  bool intact = true;
  auto take = [&](const TCaptureRing::TEntry& e) {
    const uint32_t i = e.PortId;
    intact = intact && e.Kind < Writers && i == next[e.Kind] && e.TimeNs == i * 7u &&
             e.Bytes == std::string(i % 300, static_cast<char>('a' + e.Kind));
    ++next[e.Kind];
  };
  while (done < Writers) ring.Take(take);
  ring.Take(take);
  for (auto& t : writers) t.join();
  EXPECT_TRUE(intact);
  for (int w = 0; w < Writers; ++w) EXPECT_EQ(next[w], PerWriter) << w;
}

TEST(CaptureRing, FullRingRefusesAndRecovers) {
  TCaptureRing ring(4096);
  const std::string chunk(100, 'x');
  int stored = 0;
  while (ring.TryPut(0, 1, 0, chunk.data(), chunk.size())) ++stored;
  EXPECT_GT(stored, 10);
  const std::string tooBig(ring.Capacity(), 'y');
  EXPECT_FALSE(ring.TryPut(0, 1, 0, tooBig.data(), tooBig.size()));
  EXPECT_EQ(ring.Take([](const TCaptureRing::TEntry&) {}), static_cast<size_t>(stored));
  EXPECT_TRUE(ring.TryPut(0, 2, 0, chunk.data(), chunk.size()));
  std::string got;
  ring.Take([&](const TCaptureRing::TEntry& e) { got.assign(e.Bytes); });
  EXPECT_EQ(got, chunk);
}

// A sink that collects what is written, can be held shut, and can be made to fail.
struct TTestSink : ICaptureSink {
  struct TShared {
    std::mutex Lock;
    std::condition_variable Opened;
    bool Hold = false;
    bool FailNext = false;
    bool Closed = false;
    std::string Text;
  };
  std::shared_ptr<TShared> S;
  explicit TTestSink(std::shared_ptr<TShared> s) : S(std::move(s)) {}
  bool Write(std::string_view text, std::string& error) override {
    std::unique_lock l(S->Lock);
    S->Opened.wait(l, [this] { return !S->Hold; });
    if (S->FailNext) {
      error = "disk on fire";
      return false;
    }
    S->Text.append(text);
    return true;
  }
  bool Close(std::string&) override {
    std::lock_guard l(S->Lock);
    S->Closed = true;
    return true;
  }
};

// Ports to record from; never connected, so none of them has a thread.
class CaptureTest : public TerminalTest {
 protected:
  struct TFakePort : TMXPort {
    std::string Name;
    explicit TFakePort(std::string name) : Name(std::move(name)) {}
    std::string Description() const override { return Name; }
  };

  void SetUp() override {
    TerminalTest::SetUp();
    shared = std::make_shared<TTestSink::TShared>();
    a = new TFakePort("A");
    b = new TFakePort("B b");
  }
  void TearDown() override {
    {
      std::lock_guard l(shared->Lock);
      shared->Hold = false;
    }
    shared->Opened.notify_all();
    TCapture::Instance().Stop();
    TCapture::Instance().RingBytes = 8u << 20;
    TerminalTest::TearDown();
  }
  bool start() {
    std::string error;
    return TCapture::Instance().Start(std::make_unique<TTestSink>(shared), "test", error);
  }
  TCaptureData parsed() {
    TCaptureData data;
    TCaptureError error;
    std::lock_guard l(shared->Lock);
    EXPECT_TRUE(ParseCapture(shared->Text, data, error)) << CaptureErrorText(error) << "\n"
                                                         << shared->Text;
    return data;
  }

  std::shared_ptr<TTestSink::TShared> shared;
  TFakePort* a = nullptr;
  TFakePort* b = nullptr;
};

TEST_F(CaptureTest, RecordsEachPortAndDirectionInOrder) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(CaptureRunning());
  CaptureRecord(*a, TCaptureDir::Rx, "#1F1;", 5);
  CaptureRecord(*b, TCaptureDir::Tx, "#12F5;", 6);
  CaptureRecord(*a, TCaptureDir::EndOfStream, nullptr, 0);
  CaptureRecord(*b, TCaptureDir::Rx, "\r\n", 2);
  TCapture::Instance().Stop();
  EXPECT_FALSE(CaptureRunning());
  EXPECT_TRUE(shared->Closed);

  const TCaptureData d = parsed();
  ASSERT_EQ(d.Ports.size(), 2u);
  EXPECT_EQ(d.Ports[0].Description, "A");
  EXPECT_EQ(d.Ports[0].Index, 1u);
  EXPECT_EQ(d.Ports[1].Description, "B b");
  EXPECT_EQ(d.Ports[1].Index, 2u);
  ASSERT_EQ(d.Records.size(), 4u);
  const TCaptureDir dirs[] = {TCaptureDir::Rx, TCaptureDir::Tx, TCaptureDir::EndOfStream,
                              TCaptureDir::Rx};
  const char* bytes[] = {"#1F1;", "#12F5;", "", "\r\n"};
  const uint32_t ports[] = {0, 1, 0, 1};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.Records[i].Dir, dirs[i]) << i;
    EXPECT_EQ(d.BytesOf(d.Records[i]), bytes[i]) << i;
    EXPECT_EQ(d.Records[i].Port, ports[i]) << i;
  }
  EXPECT_EQ(d.LostChunks, 0u);
  EXPECT_EQ(TCapture::Instance().WrittenRecords(), 4u + 2u);  // records and port lines
}

// A port that changed between two connections gets a new line; an unchanged one does not.
TEST_F(CaptureTest, ChangedPortIsDeclaredAgain) {
  ASSERT_TRUE(start());
  CaptureRecord(*a, TCaptureDir::Rx, "1", 1);
  CapturePortConnected(*a);
  a->Name = "A2";
  CapturePortConnected(*a);
  CaptureRecord(*a, TCaptureDir::Rx, "2", 1);
  TCapture::Instance().Stop();
  const TCaptureData d = parsed();
  ASSERT_EQ(d.Ports.size(), 2u);
  EXPECT_EQ(d.Ports[1].Description, "A2");
  ASSERT_EQ(d.Records.size(), 2u);
  EXPECT_EQ(d.Records[0].Port, 0u);
  EXPECT_EQ(d.Records[1].Port, 1u);
}

// With the disk held shut the port threads go on at full speed: what does not fit is counted,
// and what was kept is still a sound file once the disk moves again.
TEST_F(CaptureTest, SlowDiskLosesChunksButNeverStallsAPort) {
  TCapture::Instance().RingBytes = 64 * 1024;
  ASSERT_TRUE(start());
  {
    std::lock_guard l(shared->Lock);
    shared->Hold = true;
  }
  constexpr int PerThread = 5000;
  const std::string chunk(200, '#');
  std::vector<std::thread> threads;
  for (TFakePort* p : {a, b})
    threads.emplace_back([&, p] {
      for (int i = 0; i < PerThread; ++i)
        CaptureRecord(*p, TCaptureDir::Rx, chunk.data(), chunk.size());
    });
  for (auto& t : threads) t.join();  // would hang here if a full ring made them wait
  const uint64_t lost = TCapture::Instance().LostChunks();
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(TCapture::Instance().LostBytes(), lost * chunk.size());
  {
    std::lock_guard l(shared->Lock);
    shared->Hold = false;
  }
  shared->Opened.notify_all();
  TCapture::Instance().Stop();
  const TCaptureData d = parsed();
  EXPECT_EQ(d.LostChunks, lost);
  EXPECT_EQ(d.Records.size() + lost, 2u * PerThread);
}

TEST_F(CaptureTest, WriteErrorStopsWithAReason) {
  ASSERT_TRUE(start());
  {
    std::lock_guard l(shared->Lock);
    shared->FailNext = true;
  }
  CaptureRecord(*a, TCaptureDir::Rx, "#1F1;", 5);
  ASSERT_TRUE(waitFor([] { return !TCapture::Instance().Running(); }));
  EXPECT_FALSE(CaptureRunning());
  EXPECT_NE(TCapture::Instance().ErrorText().find("disk on fire"), std::string::npos)
      << TCapture::Instance().ErrorText();
  CaptureRecord(*a, TCaptureDir::Rx, "#1F2;", 5);  // after the stop: ignored, not lost
  EXPECT_EQ(TCapture::Instance().LostChunks(), 0u);
  TCapture::Instance().Stop();
}

// The real file: a full disk and a folder that is not there give readable reasons.
TEST_F(CaptureTest, FileErrorsAreReported) {
  std::string error;
  EXPECT_FALSE(TCapture::Instance().Start("/nonexistent-folder/cap.txt", error));
  EXPECT_NE(error.find("/nonexistent-folder/cap.txt"), std::string::npos) << error;
  EXPECT_FALSE(CaptureRunning());

  if (std::ifstream("/dev/full")) {
    // The header is written at start, so a full disk shows at once.
    error.clear();
    EXPECT_FALSE(TCapture::Instance().Start("/dev/full", error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
    EXPECT_FALSE(CaptureRunning());
  }

  QTemporaryDir dir;
  const std::string name = dir.filePath(QStringLiteral("cap.txt")).toStdString();
  ASSERT_TRUE(TCapture::Instance().Start(name, error)) << error;
  CaptureRecord(*a, TCaptureDir::Rx, "#1F1;", 5);
  TCapture::Instance().Stop();
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  TCaptureData d;
  TCaptureError fault;
  ASSERT_TRUE(ParseCapture(text.str(), d, fault)) << CaptureErrorText(fault);
  ASSERT_EQ(d.Records.size(), 1u);
  EXPECT_EQ(d.BytesOf(d.Records[0]), "#1F1;");
}

}  // namespace
