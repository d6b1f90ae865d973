/*
 * Checks how the two list types size, fill and empty their storage.
 */
#include "uLists.h"

#include <gtest/gtest.h>

namespace {

TEST(Lists, RealListGrowsInStepsAndTrims) {
  TRealList list(10);
  for (int i = 0; i < 25; ++i) list.Add(i * 0.5);
  EXPECT_EQ(list.Count, 25);
  // Storage grows by 10 slots at a time, so 25 values take three steps.
  EXPECT_EQ(list.Items.size(), 30u);
  list.Trim();
  EXPECT_EQ(list.Items.size(), 25u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(list.Items[i], i * 0.5);
}

TEST(Lists, IntListStartsWithZeros) {
  TIntList list(3);
  EXPECT_EQ(list.Count(), 3);
  list.Add(7);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Items[0], 0);
  EXPECT_EQ(list.Items[3], 7);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
