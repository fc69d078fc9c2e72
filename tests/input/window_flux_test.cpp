#include "input/window_flux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesk {
namespace {

std::vector<double> ramp(int n, double x0, double dx) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = x0 + dx * i;
  return v;
}

TEST(StatsReNorm, InterpolatesInsideAndAtBothEnds) {
  const std::vector<double> x = {1, 2, 3, 4};
  const std::vector<double> y = {10, 20, 40, 80};
  int st = 7;  // left unchanged on success
  double r = 0;
  statsrenorm(x, y, 2.5, r, 4, st);
  EXPECT_DOUBLE_EQ(r, 30.0);
  statsrenorm(x, y, 1.0, r, 4, st);
  EXPECT_DOUBLE_EQ(r, 10.0);
  statsrenorm(x, y, 4.0, r, 4, st);
  EXPECT_DOUBLE_EQ(r, 80.0);
  EXPECT_EQ(st, 7);
}

TEST(StatsReNorm, FailuresGiveMissingValueAndStatusZero) {
  const std::vector<double> x = {1, 2, 2, 4};
  const std::vector<double> y = {1, 2, 3, 4};
  const std::vector<double> ok = {1, 2, 3, 4};
  struct Case { const std::vector<double>* xs; double at; int n; };
  const Case cases[] = {
      {&x, 1.5, 4},                 // equal neighbours anywhere fail
      {&ok, 4.0001, 4},             // just outside
      {&ok, 0.9999, 4},
      {&ok, std::nan(""), 4},       // not a number is never inside
      {&ok, 2.0, 1},                // fewer than two points
      {&ok, 2.0, 5},                // more points than the vectors hold
  };
  for (const auto& c : cases) {
    int st = 1;
    double r = 5;
    testing::internal::CaptureStdout();
    statsrenorm(*c.xs, y, c.at, r, c.n, st);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, -999.0);
    EXPECT_EQ(st, 0);
    EXPECT_NE(out.find("[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@"), std::string::npos);
  }
  int st = 1;
  double r = 0;
  testing::internal::CaptureStdout();
  statsrenorm(x, y, 3.0, r, 4, st);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[StatsReNorm] λ is not in increasing @"),
            std::string::npos);
}

TEST(EvalCFluxes, SameWindowGivesItsMedianAnywhere) {
  const auto x = ramp(200, 3900, 1.0);
  std::vector<double> y(200, 0.0), m(200, 0.0);
  for (int i = 0; i < 200; ++i) y[i] = 1.0 + (i % 7);
  int st = 0;
  const double a = evalcfluxes(x, y, m, 1000.0, 4000, 4040, 4000, 4040, 0.0, 200, 1, st);
  EXPECT_EQ(st, 1);
  // Median of the values in 4000..4040 (indices 100..140).
  std::vector<double> w(y.begin() + 100, y.begin() + 141);
  std::sort(w.begin(), w.end());
  EXPECT_DOUBLE_EQ(a, w[20]);
  const double b = evalcfluxes(x, y, m, 9000.0, 4000, 4040, 4000, 4040, 0.0, 200, 1, st);
  EXPECT_DOUBLE_EQ(a, b);
}

TEST(EvalCFluxes, LineThroughBothWindowCentres) {
  // Blue window 4000..4040 at level 1, red 5000..5100 at level 2.
  const auto x = ramp(1201, 3950, 1.0);
  std::vector<double> y(x.size()), m(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = x[i] < 4500 ? 1.0 : 2.0;
  int st = 0;
  const double c = evalcfluxes(x, y, m, 4500, 4000, 4040, 5000, 5100, 0.0,
                               static_cast<int>(x.size()), 1, st);
  EXPECT_EQ(st, 1);
  EXPECT_NEAR(c, 1.0 + (4500.0 - 4020.0) / 1030.0, 1e-12);
  // The line passes through the red median at the red centre.
  const double r = evalcfluxes(x, y, m, 5050, 4000, 4040, 5000, 5100, 0.0,
                               static_cast<int>(x.size()), 1, st);
  EXPECT_NEAR(r, 2.0, 1e-12);
}

TEST(EvalCFluxes, TooFewUsablePointsFail) {
  const auto x = ramp(100, 4000, 1.0);
  std::vector<double> y(100, 1.0), m(100, 0.0);
  // Masked out or at the threshold: the blue window has one usable point.
  for (int i = 0; i < 20; ++i) m[i] = 1.0;
  m[5] = 0.0;
  int st = 1;
  testing::internal::CaptureStdout();
  double v = evalcfluxes(x, y, m, 4010, 4000, 4019, 4050, 4060, 0.0, 100, 1, st);
  // A missing level is the caller's to report: nothing printed here.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(v, -999.0);
  EXPECT_EQ(st, 0);
  // A window beyond the data.
  st = 1;
  testing::internal::CaptureStdout();
  v = evalcfluxes(x, y, m, 4010, 5000, 5010, 5000, 5010, 0.0, 100, 1, st);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(v, -999.0);
  EXPECT_EQ(st, 0);
  // Fewer than two points in all.
  st = 1;
  testing::internal::CaptureStdout();
  v = evalcfluxes(x, y, m, 4000, 3990, 4010, 3990, 4010, 0.0, 1, 1, st);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(v, -999.0);
  EXPECT_EQ(st, 0);
}

}  // namespace
}  // namespace vesk
