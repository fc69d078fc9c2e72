/*
 * Checks four table interpolators: linear1_deg, spline1_deg, akimainterp with its success status,
 * and lagrangeint with its order argument. For linear1_deg the tests fix how the hint argument is
 * read and written against a table position saved between calls, and show that sharing that
 * position across tables never changes a result. Points the interpolators cannot serve give 0:
 * outside the table for linear1_deg, above the last knot for spline1_deg, and at the refused
 * points of akimainterp and lagrangeint.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "toolkit/interp/interp.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// lin starts y at -1, so a 0 seen by a test was written by linear1_deg itself; verbose is 0.
double lin(double x, const V& xs, const V& ys, int& hint) {
  double y = -1;
  linear1_deg(x, y, xs, ys, static_cast<int>(xs.size()), hint, 0);
  return y;
}

TEST(Linear1Deg, EndsInsideOutsideZero) {
  const V x{1, 2, 4, 8}, y{10, 20, 40, 80};
  int hint = -999;
  EXPECT_EQ(lin(1, x, y, hint), 10);
  // A negative hint restarts the search and comes back as 1.
  EXPECT_EQ(hint, 1);
  EXPECT_EQ(lin(8, x, y, hint), 80);
  EXPECT_DOUBLE_EQ(lin(3, x, y, hint), 30);
  EXPECT_DOUBLE_EQ(lin(6, x, y, hint), 60);
  // Outside: 0, and the saved position stays where the last success left it.
  EXPECT_EQ(lin(0.999, x, y, hint), 0);
  int probe = 1;
  // A positive hint is overwritten with the saved position, and an out-of-range call does not move
  // it, so probe shows the position left by the call at 6.
  lin(8.001, x, y, probe);
  EXPECT_EQ(probe, 3);  // interval (4, 8) of the call at 6
  EXPECT_EQ(lin(8.001, x, y, hint), 0);
  // NaN is treated like a point outside the table.
  EXPECT_EQ(lin(std::nan(""), x, y, hint), 0);
}

TEST(Linear1Deg, HintReportsSavedPosition) {
  const V x{0, 1, 2, 3, 4, 5}, y{0, 1, 2, 3, 4, 5};
  int hint = -5;
  lin(4.5, x, y, hint);  // restart, then the interval (4, 5) is saved
  EXPECT_EQ(hint, 1);
  int h2 = 1;
  // At this point the saved position is 5, from the interval (4, 5) used at 4.5.
  lin(0.5, x, y, h2);
  EXPECT_EQ(h2, 5);  // the position as the call found it
}

// The saved position is shared by every caller: interleaving tables of
// different lengths, in any order, gives the values of fresh searches.
TEST(Linear1Deg, InterleavedTablesMatchFreshSearches) {
  V xl(200), yl(200);
  for (int i = 0; i < 200; ++i) {
    xl[i] = i * 0.5;
    yl[i] = std::sin(i * 0.1);
  }
  const V xs{0, 1, 2}, ys{5, 7, 3};
  int hl = -999, hs = -999;
  // a = k*37.3 mod 99.5 stays within 0..99.5 and b = k*0.71 mod 2 within 0..2, so both calls fall
  // inside their tables. The f1 and f2 hints of -999 force fresh searches to compare against.
  for (int k = 0; k < 400; ++k) {
    const double a = std::fmod(k * 37.3, 99.5);
    const double b = std::fmod(k * 0.71, 2.0);
    const double va = lin(a, xl, yl, hl);
    const double vb = lin(b, xs, ys, hs);
    int f1 = -999, f2 = -999;
    ASSERT_EQ(va, lin(a, xl, yl, f1));
    ASSERT_EQ(vb, lin(b, xs, ys, f2));
  }
}

TEST(Linear1Deg, ReproducesStraightLineExactlyAtKnots) {
  V x(50), y(50);
  for (int i = 0; i < 50; ++i) {
    x[i] = 3000 + i * 1.7;
    y[i] = 2.0 * x[i] - 5.0;
  }
  int hint = -999;
  // t steps by 0.37 from 3000 to the last knot 3083.3, landing between knots; the line must come
  // back to within 1e-9.
  for (double t = 3000; t <= x.back(); t += 0.37) EXPECT_NEAR(lin(t, x, y, hint), 2 * t - 5, 1e-9);
}

TEST(Spline1Deg, ZeroBasedTable) {
  const V t{0, 1, 2}, y{0, 10, 20};
  // spline1_deg takes the count first and a zero-based table. Below the first knot it extends the
  // end segment (-1 -> -10), but above the last knot it returns 0.
  EXPECT_DOUBLE_EQ(spline1_deg(2, t, y, 1.5), 15);
  EXPECT_DOUBLE_EQ(spline1_deg(2, t, y, -1), -10);
  EXPECT_DOUBLE_EQ(spline1_deg(2, t, y, 2), 20);
  EXPECT_EQ(spline1_deg(2, t, y, 2.5), 0);
  EXPECT_EQ(spline1_deg(5, t, y, 1.5), 15);  // a count beyond the table is cut to it
}

TEST(AkimaInterp, RefusalsAndStraightLine) {
  const V x{-2, -1, 0.5, 1, 3, 4}, y{-3, -1, 2, 3, 7, 9};  // y = 2x + 1
  struct Case {
    double at;
    int status;
  } cases[] = {{0.0, 0}, {-2.0, 1}, {4.0, 0}, {-2.5, 0}, {4.5, 0}};
  for (const auto& c : cases) {
    double v = -1;
    int st = -1;
    akimainterp(6, c.at, v, x, y, st);
    EXPECT_EQ(st, c.status) << c.at;
    if (c.status == 0) {
      EXPECT_EQ(v, 0.0);
    }
  }
  for (double at = -1.9; at < 4.0; at += 0.13) {
    // 0.0 is skipped because the cases table shows it is refused; elsewhere on y = 2x + 1 the
    // result must match the line to 1e-12.
    if (at == 0.0) continue;
    double v;
    int st;
    akimainterp(6, at, v, x, y, st);
    EXPECT_EQ(st, 1);
    EXPECT_NEAR(v, 2 * at + 1, 1e-12) << at;
  }
}

TEST(AkimaInterp, SmoothFunctionIsCloseAndKnotsExact) {
  V x(40), y(40);
  for (int i = 0; i < 40; ++i) {
    x[i] = 1 + i * 0.25;
    y[i] = std::sin(x[i]);
  }
  for (int i = 0; i < 39; ++i) {
    double v;
    int st;
    akimainterp(40, x[i], v, x, y, st);
    // At knots the value must be exact to 1e-14; halfway between knots of the 0.25 grid of sin it
    // must be within 2e-3.
    EXPECT_NEAR(v, y[i], 1e-14);
    akimainterp(40, x[i] + 0.125, v, x, y, st);
    EXPECT_NEAR(v, std::sin(x[i] + 0.125), 2e-3);
  }
}

TEST(LagrangeInt, PolynomialsAndEnds) {
  V x(12), y(12);
  for (int i = 0; i < 12; ++i) {
    x[i] = i * 0.5 + 1;
    y[i] = 2 * x[i] * x[i] * x[i] - x[i] + 4;  // cubic
  }
  for (int order : {4, 6, 10}) {
    for (double at = 1.1; at < 6.5; at += 0.3) {
      int o = order;
      // The table holds a cubic, so orders 4, 6 and 10 all reproduce it to 1e-9 across the table.
      EXPECT_NEAR(lagrangeint(at, x, y, 12, o), 2 * at * at * at - at + 4, 1e-9);
    }
  }
  int o2 = 2;
  // Order 2 at 1.25, halfway between the first two knots, gives their mean.
  EXPECT_NEAR(lagrangeint(1.25, x, y, 12, o2), 0.5 * (y[0] + y[1]), 1e-12);
  int o = 10;
  // With order 10, the first and the last knot both give 0.
  EXPECT_EQ(lagrangeint(x.front(), x, y, 12, o), 0.0);
  EXPECT_EQ(lagrangeint(x.back(), x, y, 12, o), 0.0);
  int big = 50;
  lagrangeint(2.0, x, y, 12, big);
  EXPECT_EQ(big, 12);  // lowered to what the table can hold
  int zero = 0;
  // Order 0 gives 0.
  EXPECT_EQ(lagrangeint(2.0, x, y, 12, zero), 0.0);
}

}  // namespace
}  // namespace vesk
