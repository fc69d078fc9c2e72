#include <gtest/gtest.h>

#include <vector>

#include "toolkit/smooth/median.h"

namespace vesk {
namespace {

using V = std::vector<double>;

TEST(MedianArray, WindowPlacementTable) {
  const V x{5, 1, 9, 3, 7, 2, 8, 6, 4, 10};
  int status = 0;
  V r = medianarray(x, 6, status, 0);
  EXPECT_EQ(status, 1);
  // half = 3: positions 3 .. 7 (1-based) filled; position 3 takes the 3rd
  // smallest of x(1..6) = {1,2,3,5,7,9} -> 3.
  EXPECT_EQ(r[2], 3);
  for (int p : {0, 1, 7, 8, 9}) EXPECT_EQ(r[p], 0.0) << p;
  // W = 7: window for position p is p-2 .. p+4; the last repeats x(n).
  r = medianarray(x, 7, status, 0);
  EXPECT_EQ(r[2], 3);  // 3rd smallest of {5,1,9,3,7,2,8}
  EXPECT_EQ(r[6], 6);  // window x(5..10) + x(10): {7,2,8,6,4,10,10} -> 6
  // Too short: zeros.
  r = medianarray(V{1, 2, 3, 4, 5}, 6, status, 0);
  EXPECT_EQ(r, V(5, 0.0));
  EXPECT_EQ(status, 1);
  // W = 3: the window ends at its target and its smallest value is taken.
  r = medianarray(x, 3, status, 0);
  EXPECT_EQ(r[2], 1);  // min of x(1..3)
}

TEST(SmoothMedia, ConstantUnchangedAndLineEnds) {
  int status;
  for (int W : {2, 3, 4}) {
    const V c(15, 4.0);
    EXPECT_EQ(smoothmedia(c, W, status, 0), c) << W;
  }
  V line(20);
  for (int i = 0; i < 20; ++i) line[i] = i + 1;
  const int W = 4;
  const V r = smoothmedia(line, W, status, 0);
  for (int i = 2; i <= W; ++i) EXPECT_EQ(r[i - 1], line[i]) << i;        // one to the right
  for (int i = 1; i <= W; ++i) EXPECT_EQ(r[20 - i - 1], line[20 - i - 1]) << i;
  // Short data never reads past the vector.
  const V shortv{1, 2, 3};
  EXPECT_EQ(smoothmedia(shortv, 5, status, 0).size(), 3u);
  EXPECT_EQ(smoothmedia(shortv, 2147483647, status, 0).size(), 3u);  // no overflow of W + 2
}

}  // namespace
}  // namespace vesk
