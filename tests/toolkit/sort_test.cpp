/*
 * Checks the quicksort and Shell sort entry points of the toolkit. Single-array forms sort in
 * place, and two-array forms sort a key while moving a companion array through the same swaps. The
 * tests also cover the tie order each algorithm gives, refusal of arrays whose lengths differ, the
 * sortedness checks with their status and message, and large reversed or tie-heavy inputs. A NaN
 * must not stop quicksort from returning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "toolkit/sort/sort.h"

namespace vesk {
namespace {

using V = std::vector<double>;

TEST(Sort, BothEntryRoutinesSortAndCarry) {
  for (bool quick : {true, false}) {
    V a{2, 1};
    quick ? quicknsort1(a) : shellnsort1(a);
    EXPECT_EQ(a, (V{1, 2}));
    V k{3, 1, 2}, b{30, 10, 20};
    quick ? quicknsort2(k, b) : shellnsort2(k, b);
    EXPECT_EQ(k, (V{1, 2, 3}));
    EXPECT_EQ(b, (V{10, 20, 30}));
  }
}

// With equal keys, quicksort moves the first 2 (companion 1) to the end, giving companions 2, 3,
// 1. Shell sort keeps the two 2s in their input order, giving 2, 1, 3.
TEST(Sort, EqualKeysFollowEachAlgorithm) {
  V a{2, 1, 2}, b{1, 2, 3};
  quicknsort2(a, b);
  EXPECT_EQ(a, (V{1, 2, 2}));
  EXPECT_EQ(b, (V{2, 3, 1}));
  V a2{2, 1, 2}, b2{1, 2, 3};
  shellnsort2(a2, b2);
  EXPECT_EQ(b2, (V{2, 1, 3}));
}

TEST(Sort, SortedKeyLeavesCompanionAndDifferentLengthsRefused) {
  V a{1, 2, 3}, b{3, 2, 1};
  // An already sorted key must leave the companion exactly as it was.
  quicknsort2(a, b);
  EXPECT_EQ(b, (V{3, 2, 1}));
  V a5{5, 4, 3, 2, 1}, b4{1, 2, 3, 4};
  testing::internal::CaptureStdout();
  // Lengths 5 and 4 differ: the key stays unsorted, and the size message is printed even though
  // the last argument is 0.
  quicknsort2(a5, b4, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(a5, (V{5, 4, 3, 2, 1}));
  EXPECT_NE(out.find("    [Quick_Sort2] A & B ==> sizes are diff"), std::string::npos);
}

TEST(Sort, ChecksReportOrder) {
  int s = -1;
  V empty, one{1};
  // An empty array and a one-element array both count as sorted (status 1).
  quickcheck1(empty, s);
  EXPECT_EQ(s, 1);
  shellcheck1(one, s);
  EXPECT_EQ(s, 1);
  testing::internal::CaptureStdout();
  // An unsorted array sets status 0 and prints a two-line problem banner.
  quickcheck1(V{1, 3, 2}, s, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, 0);
  EXPECT_EQ(out,
            "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n"
            "    [QuickCheck1] A not sorted @@@@@@@@@@@\n");
}

// 20000 points in reverse order (the deepest case of a first-element pivot)
// and random data with many ties, both algorithms, with a carried index.
TEST(Sort, LargeInputsSortCorrectlyAndKeepPairs) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> dist(0, 50);
  std::vector<V> inputs;
  V rev(20000);
  for (int i = 0; i < 20000; ++i) rev[i] = 20000 - i;
  inputs.push_back(rev);
  V rnd(5000);
  for (double& v : rnd) v = dist(gen);
  inputs.push_back(rnd);
  for (const V& in : inputs)
    for (bool quick : {true, false}) {
      V a = in, idx(in.size());
      // idx holds each element's original position, so a[i] == in[idx[i]] shows that every key
      // kept its companion.
      for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<double>(i);
      quick ? quicknsort2(a, idx) : shellnsort2(a, idx);
      EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
      for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], in[static_cast<std::size_t>(idx[i])]);
    }
}

TEST(Sort, NaNNeverHangsQuicksort) {
  V a{std::nan(""), 3, std::nan(""), 1, 2};
  // The explicit count 5 covers all elements, both NaNs included.
  quick_sort1(a, 5);  // must return; the order around NaN is unspecified
  SUCCEED();
}

}  // namespace
}  // namespace vesk
