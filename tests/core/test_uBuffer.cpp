#include "uBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> drain(TStringExtendBuffer& b) {
  std::vector<std::string> out;
  std::string text;
  while (b.ReadNext(text)) out.push_back(text);
  return out;
}

TEST(Buffer, FullCharHalfKeepsCapacityMinusOneAndCountsEveryLoss) {
  TCharBuffer b(1000);
  int overflows = 0;
  b.OnOverflow = [&] { ++overflows; };
  for (int i = 0; i < 1500; ++i) b.Put(static_cast<char>(i % 251));
  EXPECT_EQ(overflows, 501);

  ASSERT_TRUE(b.SwapHalves());
  int delivered = 0;
  bool ok = false;
  for (char c = b.ReadNext(ok); ok; c = b.ReadNext(ok)) {
    EXPECT_EQ(c, static_cast<char>(delivered % 251));
    ++delivered;
  }
  EXPECT_EQ(delivered, 999);
  EXPECT_FALSE(b.SwapHalves());
}

TEST(Buffer, ExtendHalfStopsAtLimitPlusOneAndShrinksAfterTheNextSwap) {
  TStringIntExtendBuffer b(15);
  b.Limit = 100;
  int overflows = 0;
  b.OnOverflow = [&] { ++overflows; };
  for (int i = 0; i < 150; ++i) b.Put("#" + std::to_string(i), i);
  EXPECT_EQ(overflows, 49);
  EXPECT_EQ(b.SizeA(), 105);
  EXPECT_EQ(b.SizeB(), 15);

  ASSERT_TRUE(b.SwapHalves());
  int number = -1;
  std::string text;
  int delivered = 0;
  while (b.ReadNext(number, text)) {
    EXPECT_EQ(number, delivered);
    EXPECT_EQ(text, "#" + std::to_string(delivered));
    ++delivered;
  }
  EXPECT_EQ(delivered, 101);

  b.Put("next", 7);
  ASSERT_TRUE(b.SwapHalves());
  EXPECT_EQ(b.SizeA(), 15);  // writers are back on A, at its initial size
  ASSERT_TRUE(b.ReadNext(number, text));
  EXPECT_EQ(text, "next");
  EXPECT_FALSE(b.ReadNext(number, text));

  // Clear shrinks a grown half too.
  for (int i = 0; i < 40; ++i) b.Put("x", i);
  EXPECT_GT(b.SizeA(), 15);
  b.Clear();
  EXPECT_EQ(b.SizeA(), 15);
  EXPECT_FALSE(b.SwapHalves());
}

TEST(Buffer, EmptySwapReportsNothingAndLaterEntriesStillArrive) {
  TStringBuffer b(10);
  std::string text = "keep";
  EXPECT_FALSE(b.SwapHalves());
  EXPECT_FALSE(b.ReadNext(text));
  EXPECT_EQ(text, "keep");

  b.Put("a");
  ASSERT_TRUE(b.SwapHalves());
  ASSERT_TRUE(b.ReadNext(text));
  EXPECT_EQ(text, "a");
  EXPECT_FALSE(b.ReadNext(text));
  EXPECT_FALSE(b.SwapHalves());
  EXPECT_FALSE(b.ReadNext(text));  // reading past the end again is harmless
  b.Put("b");
  ASSERT_TRUE(b.SwapHalves());
  ASSERT_TRUE(b.ReadNext(text));
  EXPECT_EQ(text, "b");
}

TEST(Buffer, EntriesWrittenWhileReadingAppearAtTheNextSwapInOrder) {
  TStringExtendBuffer b(4);  // no limit: grows as needed
  std::vector<std::string> got;
  std::string text;
  for (int i = 0; i < 3; ++i) b.Put(std::to_string(i));
  ASSERT_TRUE(b.SwapHalves());
  ASSERT_TRUE(b.ReadNext(text));
  got.push_back(text);
  for (int i = 3; i < 10; ++i) b.Put(std::to_string(i));
  EXPECT_EQ(b.SizeB(), 8);
  for (const std::string& s : drain(b)) got.push_back(s);
  ASSERT_TRUE(b.SwapHalves());
  for (const std::string& s : drain(b)) got.push_back(s);

  ASSERT_EQ(got.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], std::to_string(i));
}

TEST(Buffer, StringBoolBufferKeepsFlagWithText) {
  TStringBoolBuffer b(100);
  b.Put("'#1F1;'", true);
  b.Put("'#2F2;'", false);
  ASSERT_TRUE(b.SwapHalves());
  bool flag = false;
  std::string text;
  ASSERT_TRUE(b.ReadNext(flag, text));
  EXPECT_TRUE(flag);
  EXPECT_EQ(text, "'#1F1;'");
  ASSERT_TRUE(b.ReadNext(flag, text));
  EXPECT_FALSE(flag);
  EXPECT_EQ(text, "'#2F2;'");
  EXPECT_FALSE(b.ReadNext(flag, text));
}

template <class B>
class RowBuffer : public testing::Test {};
using RowBufferTypes = testing::Types<TRealArrayBuffer, TDoubleArrayBuffer>;
TYPED_TEST_SUITE(RowBuffer, RowBufferTypes);

TYPED_TEST(RowBuffer, RowsKeepTheirWidthAndANewWidthClears) {
  TypeParam b(10);
  EXPECT_EQ(b.Width(), 2);
  const double pending[2] = {9, 9};
  b.Put(pending);
  b.SetWidth(3);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_FALSE(b.SwapHalves());

  for (int r = 0; r < 4; ++r) {
    const double row[3] = {r * 1.0, r + 0.5, -r * 1.0};
    b.Put(row);
  }
  ASSERT_TRUE(b.SwapHalves());
  const double* row = nullptr;
  int r = 0;
  while (b.ReadNext(row)) {
    EXPECT_EQ(row[0], r * 1.0);
    EXPECT_EQ(row[1], r + 0.5);
    EXPECT_EQ(row[2], -r * 1.0);
    ++r;
  }
  EXPECT_EQ(r, 4);
}

TEST(Buffer, KombiIgnoresColumnsOutsideTheRow) {
  TKombiArrayExtendBuffer b(10);
  b.SetWidth(3);
  b.BeginRow();
  b.SetText(0, "a");
  b.SetNumber(1, 2.5);
  b.SetText(3, "x");  // column == Width would land in the next row's first cell
  b.SetNumber(-1, 1);
  b.EndRow();
  b.BeginRow();
  b.SetNumber(2, 9);
  b.EndRow();

  ASSERT_TRUE(b.SwapHalves());
  ASSERT_TRUE(b.ReadNext());
  EXPECT_FALSE(b.IsNumber(0));
  EXPECT_EQ(b.GetText(0), "a");
  EXPECT_TRUE(b.IsNumber(1));
  EXPECT_EQ(b.GetNumber(1), 2.5);
  EXPECT_EQ(b.GetText(3), "");
  ASSERT_TRUE(b.ReadNext());
  EXPECT_FALSE(b.IsNumber(0));
  EXPECT_EQ(b.GetText(0), "");
  EXPECT_TRUE(b.IsNumber(2));
  EXPECT_EQ(b.GetNumber(2), 9);
  EXPECT_FALSE(b.ReadNext());
  EXPECT_EQ(b.GetText(0), "");  // no current row after the end
}

TEST(Buffer, KombiDroppedRowReleasesTheLock) {
  TKombiArrayExtendBuffer b(10);
  b.Limit = 100;
  int overflows = 0;
  b.OnOverflow = [&] { ++overflows; };
  for (int i = 0; i < 150; ++i) {
    b.BeginRow();
    b.SetNumber(0, i);
    b.SetText(1, std::to_string(i));
    b.EndRow();
  }
  EXPECT_EQ(overflows, 49);
  ASSERT_TRUE(b.SwapHalves());
  int rows = 0;
  while (b.ReadNext()) {
    EXPECT_EQ(b.GetNumber(0), rows);
    EXPECT_EQ(b.GetText(1), std::to_string(rows));
    ++rows;
  }
  EXPECT_EQ(rows, 101);
}

// Several writers against one reader that drains while they write. Halves are big enough,
// or grow, so nothing may be lost, and each writer's entries must arrive in order.
constexpr int kWriters = 4;
constexpr int kPerWriter = 5000;

template <class Put, class Drain>
void runWritersAgainstReader(TBufferBase& buffer, Put put, Drain drainInto) {
  std::atomic<int> overflows{0};
  buffer.OnOverflow = [&] { ++overflows; };
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) put(w, i);
    });

  std::vector<int> next(kWriters, 0);
  int total = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (total < kWriters * kPerWriter && std::chrono::steady_clock::now() < deadline) {
    if (!buffer.SwapHalves()) {
      std::this_thread::yield();
      continue;
    }
    drainInto([&](int w, int i) {
      ASSERT_GE(w, 0);
      ASSERT_LT(w, kWriters);
      EXPECT_EQ(i, next[w]) << "writer " << w;
      next[w] = i + 1;
      ++total;
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(total, kWriters * kPerWriter);
  EXPECT_EQ(overflows.load(), 0);
}

TEST(BufferThreads, StringBufferLosesNothingBelowCapacity) {
  TStringBuffer b(kWriters * kPerWriter + 1);
  runWritersAgainstReader(
      b, [&](int w, int i) { b.Put(std::to_string(w) + ":" + std::to_string(i)); },
      [&](auto&& take) {
        std::string text;
        while (b.ReadNext(text)) {
          const size_t colon = text.find(':');
          take(std::stoi(text.substr(0, colon)), std::stoi(text.substr(colon + 1)));
        }
      });
}

TEST(BufferThreads, GrowingExtendBufferLosesNothing) {
  TStringIntExtendBuffer b(16);
  runWritersAgainstReader(
      b, [&](int w, int i) { b.Put(std::to_string(w), i); },
      [&](auto&& take) {
        int number = 0;
        std::string text;
        while (b.ReadNext(number, text)) take(std::stoi(text), number);
      });
}

TEST(BufferThreads, KombiRowsStayWhole) {
  TKombiArrayExtendBuffer b(16);
  b.SetWidth(3);
  runWritersAgainstReader(
      b,
      [&](int w, int i) {
        b.BeginRow();
        b.SetText(0, std::to_string(w));
        b.SetNumber(1, i);
        b.SetNumber(2, w * 100000 + i);
        b.EndRow();
      },
      [&](auto&& take) {
        while (b.ReadNext()) {
          const int w = std::stoi(b.GetText(0));
          const int i = static_cast<int>(b.GetNumber(1));
          EXPECT_EQ(b.GetNumber(2), w * 100000 + i);
          take(w, i);
        }
      });
}

}  // namespace
