// The shared growable array: growth rule, fallback, order of entries.
#include <gtest/gtest.h>

#include <vector>

#include "core/growable.h"
#include "core/runtime/fault.h"

namespace {

TEST(GrowableArray, CapacityRunsEightTwelveEighteenTwentySeven) {
  GrowableArray<uint32_t> a;
  std::vector<size_t> capacities;
  for (uint32_t i = 0; i < 60; ++i) {
    ASSERT_TRUE(a.Append(i));
    if (capacities.empty() || capacities.back() != a.capacity()) capacities.push_back(a.capacity());
  }
  // Each step adds half, rounded down: 27 + 13 = 40, then 40 + 20 = 60, which the sixty entries
  // fill exactly.
  EXPECT_EQ(capacities, (std::vector<size_t>{8, 12, 18, 27, 40, 60}));
  for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(a[i], i);
}

TEST(GrowableArray, NewCapacityRule) {
  // A negative step adds a fraction of the used count, as in 100 + 100 / 4 = 125. Where that falls
  // short of n, the result is a multiple of 4: 30 gives 32. A positive step rounds n up to its
  // multiple, so 6 gives 10.
  struct Case {
    size_t used, n;
    int32_t step;
    size_t expected;
  } cases[] = {
      {0, 1, -2, 8},    {7, 8, -2, 8},     {8, 9, -2, 12},   {12, 13, -2, 18},
      {18, 19, -2, 27}, {0, 9, -2, 12},    {0, 13, -2, 16},  {8, 30, -2, 32},
      {3, 4, -1, 4},    {4, 5, -1, 8},     {100, 101, -4, 125},
      {0, 1, 5, 5},     {5, 6, 5, 10},     {0, 10, 5, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GrowableNewCapacity(c.used, c.n, c.step), c.expected)
        << c.used << " " << c.n << " " << c.step;
  // Zero means that no capacity can be given for such a request.
  EXPECT_EQ(GrowableNewCapacity(0, SIZE_MAX, -2), 0u);
}

TEST(GrowableArray, InsertEraseKeepOrder) {
  GrowableArray<int> a;
  ASSERT_TRUE(a.Append(1));
  ASSERT_TRUE(a.Append(3));
  ASSERT_TRUE(a.Insert(1, 2));
  ASSERT_TRUE(a.Insert(0, 0));
  // With four entries, index 4 would append; 5 leaves a gap and is refused.
  EXPECT_FALSE(a.Insert(5, 9));
  EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 2, 3}));
  a.Erase(0);
  // Index 1 now holds the 2, because the first erase moved everything down.
  a.Erase(1);
  a.Erase(7);
  EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 3}));
}

// The resize fails: a new block takes the entries.  Both fail: the array
// stays as it was.
TEST(GrowableArray, ReservationFailure) {
  GrowableArray<int> a;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(a.Append(i));
  // The eight entries fill the capacity, so the next append must grow and meets the fault.
  VkrFaultArm(1);
  EXPECT_TRUE(a.Append(8));
  VkrFaultArm(0);
  EXPECT_EQ(a.capacity(), 12u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], i);

  EXPECT_FALSE(a.Reserve(SIZE_MAX / 2));
  EXPECT_EQ(a.size(), 9u);
  EXPECT_EQ(a.capacity(), 12u);
}

}  // namespace
