/*
 * Checks the statistics helpers: the thresholded median, windowed and masked mean, median,
 * variance and deviation, and whole-array moments. It also covers the average absolute deviation,
 * tolerance-based duplicate removal and the finiteness test. Undefined results come back as -999
 * or as the caller's threshold. A refused input sets status 0, zeroes the outputs and prints a
 * problem banner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "toolkit/basic/distinct.h"
#include "toolkit/stats/arraystats.h"
#include "toolkit/stats/window.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// Only values above the threshold (0 here) enter the median. {5, -1, 7} gives the median of 5 and
// 7, which is 6, and {0, 0, 1} gives 1. No value above the threshold gives -999, and a NaN is left
// out. Both isort settings must agree.
TEST(Med1Vector, TableOfCases) {
  struct Case {
    V v;
    double expected;
  } cases[] = {{{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5}, {{5, -1, 7}, 6}, {{0, 0, 1}, 1},
               {{0, -1}, -999}, {{}, -999}, {{2, std::nan(""), 4}, 3}};
  for (const auto& c : cases)
    for (int isort : {0, 1}) {
      double m = 0;
      med1_vector(c.v, 0.0, m, static_cast<int>(c.v.size()), isort);
      EXPECT_DOUBLE_EQ(m, c.expected);
    }
  const V v{9, 1, 5};
  V copy = v;
  double m = 0;
  // The median is taken without reordering the caller's vector.
  med1_vector(copy, 0.0, m, 3, 0);
  EXPECT_EQ(copy, v);  // input untouched
}

struct Stats {
  double ave = -1, med = -1, var = -1, sig = -1;
  int status = -1;
};

// Every field starts at -1, so an output the routine leaves unset shows up in the checks.
Stats run(const V& x, const V& y, const V& w, double lo, double hi, double sg, int isort = 1) {
  Stats s;
  statsvector(x, y, w, lo, hi, sg, s.ave, s.med, s.var, s.sig, isort, s.status, 0);
  return s;
}

TEST(StatsVector, WindowMaskAndReverseOrder) {
  const V x{1, 2, 3, 4, 5}, y{10, 20, 30, 40, 50}, w0(5, 0.0);
  for (int isort : {1, 0}) {
    // The window 2 .. 4 picks y = 20, 30, 40. The sample variance is (100 + 0 + 100) / 2 = 100.
    Stats s = run(x, y, w0, 2, 4, 0, isort);
    EXPECT_EQ(s.status, 1);
    EXPECT_DOUBLE_EQ(s.ave, 30);
    EXPECT_DOUBLE_EQ(s.med, 30);
    EXPECT_DOUBLE_EQ(s.var, 100);
    EXPECT_DOUBLE_EQ(s.sig, 10);
    // A decreasing x with the same pairs must give the same statistics.
    Stats r = run({5, 4, 3, 2, 1}, {50, 40, 30, 20, 10}, w0, 2, 4, 0, isort);
    EXPECT_DOUBLE_EQ(r.ave, 30);
    EXPECT_DOUBLE_EQ(r.var, 100);
  }
  // A nonzero weight masks its point: x = 2 drops out, leaving 30 and 40. That gives a mean of 35
  // and a sample variance of 50.
  Stats m = run(x, y, {0, 1, 0, 0, 0}, 2, 4, 0);
  EXPECT_DOUBLE_EQ(m.ave, 35);
  EXPECT_DOUBLE_EQ(m.med, 35);
  EXPECT_DOUBLE_EQ(m.var, 50);
  EXPECT_NEAR(m.sig, 7.0710678118654755, 1e-12);
  Stats eq = run(x, {7, 7, 7, 7, 7}, w0, 1, 5, 0);
  EXPECT_EQ(eq.var, 0.0);
  EXPECT_EQ(eq.sig, 0.0);
}

TEST(StatsVector, TooFewQualifyingGivesThreshold) {
  const V x{1, 2, 3, 4, 5}, y{10, 20, 30, 40, 50}, w0(5, 0.0);
  // Only x = 3 falls in 2.5 .. 3.5. One point is too few, so the mean and deviation take the
  // threshold -5 while status stays 1.
  Stats one = run(x, y, w0, 2.5, 3.5, -5);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.ave, -5);
  EXPECT_EQ(one.sig, -5);
  // A window past every x qualifies nothing, so the outputs take the threshold 0.
  Stats below = run(x, y, w0, 10, 20, 0);
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.med, 0.0);
  EXPECT_EQ(below.var, 0.0);
}

TEST(StatsVector, RefusalsPrintAndClear) {
  struct Case {
    V x, y, w;
    double lo;
    const char* reason;
  } cases[] = {
      {{1, 2, 3, 3, 4}, {1, 2, 3, 4, 5}, V(5, 0.0), 2, "[StatsVector] λ is not increasing @@@@"},
      {{1}, {1}, {0}, 0, "[StatsVector] Nvecsize is less than 02"},
      {{1, 2}, {1}, {0, 0}, 0, "[StatsVector] Nvecsize are not equal @"},
      {{1, 2}, {1, 2}, {0}, 0, "[StatsVector] Nvecsize are not equal @"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    // The upper window edge is 10 for every case, and each case must fail with status 0.
    Stats s = run(c.x, c.y, c.w, c.lo, 10, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.status, 0) << c.reason;
    EXPECT_EQ(s.ave, 0.0);
    EXPECT_EQ(s.sig, 0.0);
    EXPECT_NE(out.find(std::string("    ") + c.reason), std::string::npos) << out;
    EXPECT_NE(out.find("    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@"), std::string::npos);
  }
  // A repeated wavelength below the window is no fault.
  Stats ok = run({1, 2, 3, 3, 4}, {1, 2, 3, 4, 5}, V(5, 0.0), 3.5, 10, 0);
  EXPECT_EQ(ok.status, 1);
}

TEST(StatsArray, MomentsAndDegenerateCounts) {
  double mn, mx, av, sg, var, sum;
  // The variance uses n − 1: deviations 2.25 + 0.25 + 0.25 + 2.25 = 5, divided by 3.
  stats_array(V{1, 2, 3, 4}, mn, mx, av, sg, var, sum, 4, 0);
  EXPECT_EQ(mn, 1);
  EXPECT_EQ(mx, 4);
  EXPECT_EQ(sum, 10);
  EXPECT_EQ(av, 2.5);
  EXPECT_DOUBLE_EQ(var, 1.6666666666666667);
  EXPECT_DOUBLE_EQ(sg, std::sqrt(1.6666666666666667));
  stats_array(V{3}, mn, mx, av, sg, var, sum, 1, 0);
  EXPECT_EQ(av, 3);
  // A single element has no variance, so both spread outputs give -999.
  EXPECT_EQ(var, -999);
  EXPECT_EQ(sg, -999);
  stats_array(V{}, mn, mx, av, sg, var, sum, 0, 0);
  // With no elements, min and max keep their starting extremes and are never updated.
  EXPECT_EQ(mn, std::numeric_limits<double>::max());
  EXPECT_EQ(mx, -std::numeric_limits<double>::max());
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(av, -999);  // no NaN mean for an empty array
  // A constant array whose two-pass variance lands slightly below zero still
  // gives a real deviation.
  V c(1000, 0.1);
  stats_array(c, mn, mx, av, sg, var, sum, 1000, 0);
  EXPECT_FALSE(std::isnan(sg));
  EXPECT_NEAR(sg, 0.0, 1e-12);
}

TEST(AveAbsDev, SumsValidPointsOverCallerCount) {
  // The sum covers only the points the routine accepts, and it is divided by the caller's count
  // (the last argument). In the second call that is 75 over 4. A count of 0 returns 0 rather than
  // dividing.
  EXPECT_DOUBLE_EQ(ave_abs_dev(V{2, 4}, V{1, 5}, V{1, 1}, 2, 2), 37.5);
  EXPECT_DOUBLE_EQ(ave_abs_dev(V{2, 4, -1, 3, 3}, V{1, 5, 1, 0, 1}, V{1, 1, 1, 1, 0}, 5, 4),
                   75.0 / 4.0);
  EXPECT_EQ(ave_abs_dev(V{2}, V{1}, V{1}, 1, 0), 0.0);  // no divisor, no NaN
}

TEST(RemoveDuplo, TableOfCases) {
  struct Case {
    V in;
    double tol;
    V expected;
  } cases[] = {{{5}, 1, {5}},
               {{3, 3, 4, 3}, 0, {3, 4}},
               {{10, 10.5, 11, 11.5, 12}, 1, {10, 11.5}},
               {{1.0, 1.8, 2.6}, 1, {1.0, 2.6}},
               {{1, 2}, 1, {1}}};
  // Each value is compared with the values already kept, not with its neighbour. For {1.0, 1.8,
  // 2.6}, 1.8 lies within 1 of 1.0 and is dropped, while 2.6 lies 1.6 from 1.0 and is kept. A gap
  // equal to the tolerance counts as a duplicate ({1, 2} gives {1}). A tolerance of 0 drops exact
  // repeats even when they are not adjacent.
  for (const auto& c : cases) {
    V out(c.in.size(), -1.0);
    int n = -1;
    removeduplo(c.in, out, n, c.tol, 0);
    ASSERT_EQ(n, static_cast<int>(c.expected.size()));
    for (int k = 0; k < n; ++k) EXPECT_EQ(out[k], c.expected[k]);
    // Slots past the returned count keep their -1 fill.
    for (std::size_t k = n; k < out.size(); ++k) EXPECT_EQ(out[k], -1.0);  // untouched
  }
  V nan_in{std::nan(""), std::nan("")}, out(2);
  int n = 0;
  removeduplo(nan_in, out, n, 1, 0);
  EXPECT_EQ(n, 2);  // a NaN never matches
}

TEST(IsValFinite, Classes) {
  EXPECT_TRUE(isvalfinite(0.0));
  EXPECT_TRUE(isvalfinite(std::numeric_limits<double>::max()));
  // A subnormal value is finite; only infinities and NaN fail.
  EXPECT_TRUE(isvalfinite(std::numeric_limits<double>::denorm_min()));
  EXPECT_FALSE(isvalfinite(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(isvalfinite(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(isvalfinite(std::nan("")));
}

}  // namespace
}  // namespace vesk
