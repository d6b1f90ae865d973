#include "uRowQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Rows as they come out, a gap written as "<gap N>".
std::vector<std::string> takeAll(TRowQueue& q, TRowQueue::TBatch& batch) {
  std::vector<std::string> out;
  while (q.Take(batch)) {
    std::string_view row;
    uint64_t gap = 0;
    while (batch.Next(row, gap))
      out.push_back(gap ? "<gap " + std::to_string(gap) + ">" : std::string(row));
  }
  return out;
}

// Each row costs its bytes and a 4-byte header.
TEST(RowQueue, FullQueueDropsCountsAndMarksTheGapWhereTheRowsWere) {
  const struct {
    const char* Why;
    std::vector<std::string> Put;    // "take" takes what is queued at that point
    std::vector<std::string> Taken;  // everything taken, in order
    uint64_t Dropped;
  } cases[] = {
      {"room for all", {"aa", "bb"}, {"aa", "bb"}, 0},
      {"two rows fit, two dropped, then room again after a take",
       {"r1xxxx", "r2xxxx", "r3xxxx", "r4xxxx", "take", "r5xxxx"},
       {"r1xxxx", "r2xxxx", "<gap 2>", "r5xxxx"},
       2},
      {"a gap still open at the take closes the batch",
       {"r1xxxx", "r2xxxx", "r3xxxx"},
       {"r1xxxx", "r2xxxx", "<gap 1>"},
       1},
      {"an empty row is a row", {"", "x"}, {"", "x"}, 0},
      {"one row that alone is beyond the bound",
       {"0123456789abcdefghijk", "ok"},
       {"<gap 1>", "ok"},
       1},
  };
  for (const auto& c : cases) {
    TRowQueue q(20);
    TRowQueue::TBatch batch;
    std::vector<std::string> taken;
    for (const std::string& r : c.Put) {
      if (r == "take") {
        for (std::string& t : takeAll(q, batch)) taken.push_back(std::move(t));
        continue;
      }
      q.Put(r);
    }
    for (std::string& t : takeAll(q, batch)) taken.push_back(std::move(t));
    EXPECT_EQ(taken, c.Taken) << c.Why;
    EXPECT_EQ(q.Dropped(), c.Dropped) << c.Why;
    EXPECT_EQ(q.QueuedBytes(), 0u) << c.Why;
  }
}

TEST(RowQueue, TakeEmptiesTheQueueAndChunksAreReused) {
  TRowQueue q(1 << 20);
  TRowQueue::TBatch batch;
  EXPECT_FALSE(q.Take(batch));
  EXPECT_TRUE(batch.Empty());
  // More than one 64 KiB chunk, and one row bigger than a chunk.
  const std::string big(100000, 'b');
  std::vector<std::string> put;
  for (int i = 0; i < 5000; ++i) put.push_back("row " + std::to_string(i));
  put.push_back(big);
  put.push_back("after");
  for (const std::string& r : put) ASSERT_TRUE(q.Put(r));
  EXPECT_EQ(q.QueuedBytes(), [&] {
    size_t n = 0;
    for (const std::string& r : put) n += 4 + r.size();
    return n;
  }());
  EXPECT_EQ(takeAll(q, batch), put);
  EXPECT_EQ(q.QueuedBytes(), 0u);
  q.Put("again");
  EXPECT_EQ(takeAll(q, batch), std::vector<std::string>{"again"});
  q.Put("gone");
  q.Clear();
  EXPECT_FALSE(q.Take(batch));
}

// Several producers and a writer taking all the while: every row arrives once, each
// producer's rows in the order it put them, and what was dropped is exactly what the gaps
// say. Run under ThreadSanitizer by the tsan build.
TEST(RowQueue, ProducersNeverWaitForTheWriterAndNothingGoesUncounted) {
  constexpr int Producers = 3;
  constexpr int Rows = 20000;
  TRowQueue q(4096);  // small, so that drops happen while the writer is busy
  std::atomic<bool> done{false};
  std::vector<std::vector<int>> seen(Producers);
  uint64_t gapRows = 0;
  std::thread writer([&] {
    TRowQueue::TBatch batch;
    auto drain = [&] {
      std::string_view row;
      uint64_t gap = 0;
      while (q.Take(batch))
        while (batch.Next(row, gap)) {
          if (gap) {
            gapRows += gap;
            continue;
          }
          const int p = row[0] - 'a';
          seen[static_cast<size_t>(p)].push_back(std::stoi(std::string(row.substr(1))));
        }
    };
    while (!done.load()) drain();
    drain();
  });
  std::vector<std::thread> producers;
  std::atomic<uint64_t> refused{0};
  for (int p = 0; p < Producers; ++p)
    producers.emplace_back([&, p] {
      const char name = static_cast<char>('a' + p);
      for (int i = 0; i < Rows; ++i)
        if (!q.Put(std::string(1, name) + std::to_string(i))) refused.fetch_add(1);
    });
  for (std::thread& t : producers) t.join();
  done = true;
  writer.join();

  uint64_t arrived = 0;
  for (const std::vector<int>& s : seen) {
    for (size_t i = 1; i < s.size(); ++i) ASSERT_LT(s[i - 1], s[i]) << "out of order";
    arrived += s.size();
  }
  EXPECT_EQ(arrived + gapRows, uint64_t{Producers} * Rows);
  EXPECT_EQ(gapRows, refused.load());
  EXPECT_EQ(q.Dropped(), refused.load());
}

}  // namespace
