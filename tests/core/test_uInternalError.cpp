#include "uInternalError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"

namespace {

int line = 0;

int Lookup(const std::vector<int>& table, size_t i) {
  line = __LINE__ + 1;
  if (i >= table.size()) TELORIN_INTERNAL_ERROR("lookup past the table", return -1);
  return table[i];
}

int SumUpTo(const std::vector<int>& values, int limit) {
  int sum = 0;
  for (int v : values) {
    line = __LINE__ + 1;
    if (v > limit) TELORIN_INTERNAL_ERROR(std::to_string(v) + " above the limit", continue);
    sum += v;
  }
  return sum;
}

TEST(InternalError, LogsThePlaceAndRunsTheRecoveryInTheCallersScope) {
  LogCapture log;
  EXPECT_EQ(Lookup({4, 5}, 1), 5);
  EXPECT_TRUE(log.Lines.empty());

  EXPECT_EQ(Lookup({4, 5}, 2), -1);
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].Type, QtCriticalMsg);
  EXPECT_EQ(log.Lines[0].Category, "telorin.internal");
  EXPECT_EQ(log.Lines[0].Text, "Internal Error: lookup past the table (test_uInternalError.cpp:" +
                                   std::to_string(line) + ")");

  // A recovery that goes on with the next element; the rest is still done.
  log.Lines.clear();
  EXPECT_EQ(SumUpTo({1, 50, 2, 70}, 10), 3);
  ASSERT_EQ(log.Lines.size(), 2u);
  EXPECT_EQ(log.Lines[1].Text, "Internal Error: 70 above the limit (test_uInternalError.cpp:" +
                                   std::to_string(line) + ")");
}

}  // namespace
