#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testenv.h"
#include "toolkit/interp/rebin.h"

namespace vesk {
namespace {

using V = std::vector<double>;

V grid(double a, double b, double step) {
  V g;
  const int n = static_cast<int>(std::llround((b - a) / step)) + 1;
  for (int i = 0; i < n; ++i) g.push_back(a + i * step);
  return g;
}

V rebin(const V& xl, const V& f, const V& out, int* keep_out = nullptr) {
  V r(out.size(), -12345.0);
  int keep = 1;
  rebin1_spec(xl, f, out, r, 1, 1, "", keep, 0);
  if (keep_out) *keep_out = keep;
  return r;
}

// Trapezoid integral of (x, y) over [a, b] restricted to grid points.
double trapz(const V& x, const V& y, double a, double b) {
  double s = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i)
    if (x[i] >= a && x[i + 1] <= b) s += 0.5 * (y[i] + y[i + 1]) * (x[i + 1] - x[i]);
  return s;
}

double centroid(const V& x, const V& y, double a, double b) {
  double s = 0, sx = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] >= a && x[i] <= b) {
      s += y[i];
      sx += y[i] * x[i];
    }
  return sx / s;
}

TEST(Rebin, ConstantOnFinerGridAndOntoItself) {
  const V in = grid(1, 100, 1);
  const V flat(in.size(), 1.0);
  const V out = grid(0.25, 101, 0.25);
  const V r = rebin(in, flat, out);
  for (std::size_t j = 0; j < out.size(); ++j) {
    if (out[j] < 1 || out[j] >= 99)
      EXPECT_EQ(r[j], 0.0) << out[j];  // outside, and at/above the cut below the last point
    else
      EXPECT_NEAR(r[j], 1.0, 1e-12) << out[j];
  }
  V ramp(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) ramp[i] = 3 + 0.1 * in[i] * in[i];
  const V same = rebin(in, ramp, in);
  for (std::size_t i = 0; i + 2 < in.size(); ++i) EXPECT_NEAR(same[i], ramp[i], 1e-9 * ramp[i]);
}

// A coarser output grid must not invent flux past the last input edge.
TEST(Rebin, CoarserOutputNeverGoesNegative) {
  const V in = grid(1, 100, 1);
  const V flat(in.size(), 1.0);
  const V out = grid(2.5, 98.5, 3);
  const V r = rebin(in, flat, out);
  ASSERT_EQ(out.back(), 98.5);
  EXPECT_NEAR(r.back(), 1.0, 1e-12);
  for (double v : r) EXPECT_GE(v, 0.0);
  // An output grid running past the input: bins reaching beyond it are empty.
  const V wide = grid(0.5, 110.5, 3);
  const V r2 = rebin(in, flat, wide);
  for (std::size_t j = 0; j < wide.size(); ++j) {
    EXPECT_GE(r2[j], 0.0) << wide[j];
    EXPECT_LE(r2[j], 1.0 + 1e-12) << wide[j];
  }
}

TEST(Rebin, FluxAndCentroidConservedOnCoarserGrid) {
  const V in = grid(4000, 6000, 0.7);
  V f(in.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    f[i] = 1.0 + 5.0 * std::exp(-0.5 * std::pow((in[i] - 5003.3) / 4.0, 2));
  const V out = grid(4100, 5900, 2.3);
  const V r = rebin(in, f, out);
  const double fin = trapz(in, f, 4900, 5100) - trapz(in, V(in.size(), 1.0), 4900, 5100);
  V rl(r);
  for (double& v : rl) v -= 1.0;
  const double fout = trapz(out, rl, 4900, 5100);
  EXPECT_NEAR(fout / fin, 1.0, 2e-3);
  EXPECT_NEAR(centroid(out, rl, 4950, 5050), 5003.3, 0.02);
}

// Real bases step 20 A, then 12 A, then 1 A: flux and every feature stay in
// place across the change of step.
TEST(Rebin, UnevenInputGridKeepsFluxAndFeatures) {
  V in;
  for (double l = 2500; l <= 3290; l += 20) in.push_back(l);
  in.push_back(3310);
  for (double l = 3322; l <= 4000; l += 1) in.push_back(l);
  auto model = [](double l) {
    return 1.0 + 3.0 * std::exp(-0.5 * std::pow((l - 3000.0) / 60.0, 2)) +
           4.0 * std::exp(-0.5 * std::pow((l - 3345.25) / 3.0, 2));
  };
  V f;
  for (double l : in) f.push_back(model(l));
  for (double step : {0.5, 1.0, 2.0}) {
    const V out = grid(2700, 3900, step);
    const V r = rebin(in, f, out);
    V line(r.size()), broad(r.size());
    for (std::size_t j = 0; j < out.size(); ++j) {
      line[j] = r[j] - 1.0 - 3.0 * std::exp(-0.5 * std::pow((out[j] - 3000.0) / 60.0, 2));
      broad[j] = r[j] - 1.0;
    }
    EXPECT_NEAR(centroid(out, line, 3325, 3365), 3345.25, 0.01) << step;
    EXPECT_NEAR(centroid(out, broad, 2760, 3240), 3000.0, 0.05) << step;
    EXPECT_NEAR(trapz(out, r, 2800, 3800) / trapz(in, f, 2800, 3800), 1.0, 1e-3) << step;
  }
}

TEST(Rebin, FailuresReportAndKeepOutput) {
  const V good = grid(1, 10, 1), flux(good.size(), 1.0);
  struct Case {
    V x, f, out;
    std::size_t nout;
    const char* reason;
  } cases[] = {
      {good, V(5, 1.0), good, good.size(), "[ReBin1_Spec] N_fluxes !== N_lambda @@"},
      {good, flux, good, 4, "[ReBin1_Spec] Nrfluxes !== Nrlambda @@"},
      {{5}, {1}, good, good.size(), "[ReBin1_Spec] not sufficient points @@"},
      {good, flux, {3}, 1, "[ReBin1_Spec] not sufficient points @@"},
      {{1, 2, 2, 3}, {1, 1, 1, 1}, good, good.size(), "[ReBin1_Spec] λ->Is not equally spaced"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    V r(c.nout, 7.0);
    int keep = 1;
    testing::internal::CaptureStdout();
    rebin1_spec(c.x, c.f, c.out, r, 1, 1, "spec.LOG", keep, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, 0) << c.reason;
    for (double v : r) EXPECT_EQ(v, 7.0);
    EXPECT_NE(out.find(std::string("    ") + c.reason), std::string::npos) << out;
    EXPECT_EQ(out.find("[Re-sampling]"), std::string::npos);  // no opening report
  }
  // An output grid that does not rise has no bins: refused after the opening
  // report, output untouched.
  V r(4, 7.0);
  int keep = 1;
  testing::internal::CaptureStdout();
  rebin1_spec(good, flux, V{2, 4, 3, 5}, r, 1, 1, "spec.LOG", keep, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(r, V(4, 7.0));
  EXPECT_NE(out.find("    [ReBin1_Spec] λ is not monotonical @@@"), std::string::npos) << out;
  const std::string log = test::read_file("spec.LOG");
  EXPECT_NE(log.find("[ReBin1_Spec] not sufficient points @@"), std::string::npos);
  EXPECT_NE(log.find("VESK - "), std::string::npos);
}

TEST(Rebin, ZeroInputAndOtherMethods) {
  const V in = grid(1, 50, 1), out = grid(5, 40, 0.5);
  const V z = rebin(in, V(in.size(), 0.0), out);
  for (double v : z) EXPECT_EQ(v, 0.0);
  V f(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) f[i] = 2.0 + 0.01 * in[i];
  for (int method : {0, 2, 3, 4}) {
    V r(out.size());
    int keep = 1;
    rebin1_spec(in, f, out, r, 1, method, "", keep, 0);
    EXPECT_EQ(keep, 1);
    for (std::size_t j = 0; j < out.size(); ++j)
      if (out[j] > 6 && out[j] < 45) {
        EXPECT_NEAR(r[j], 2.0 + 0.01 * out[j], 0.01) << method;
      }
  }
}

// The real base onto the default synthesis grid (2750 .. 9750 A at 1 A):
// every column keeps its flux over 3400 .. 8900 A within 0.1 %.
TEST(Rebin, RealBaseKeepsFluxOnDefaultGrid) {
  const std::string list = test::data_path("bases/bc03/Base.BC03.N");
  if (list.empty()) GTEST_SKIP() << "real base bc03 not available";
  const std::string dir = list.substr(0, list.rfind('/') + 1);
  std::ifstream lf(list);
  std::string line;
  std::getline(lf, line);
  const int nbase = std::stoi(line);
  const V out = grid(2750, 9750, 1);
  int checked = 0;
  for (int k = 0; k < nbase && std::getline(lf, line); ++k) {
    std::istringstream ls(line);
    std::string file;
    ls >> file;
    std::ifstream sf(dir + file);
    ASSERT_TRUE(sf) << file;
    V x, f;
    while (std::getline(sf, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream vs(line);
      double a, b;
      if (vs >> a >> b) {
        x.push_back(a);
        f.push_back(b);
      }
    }
    int keep = 1;
    const V r = rebin(x, f, out, &keep);
    ASSERT_EQ(keep, 1) << file;
    const double fin = trapz(x, f, 3400, 8900), fout = trapz(out, r, 3400, 8900);
    EXPECT_NEAR(fout / fin, 1.0, 1e-3) << file;
    ++checked;
  }
  EXPECT_EQ(checked, nbase);
}

// Gaps of a sampled spectrum: which grid points no observed point supports,
// and the straight bridge laid across them.

// The points of v outside [lo, hi].
V without(const V& v, double lo, double hi) {
  V out;
  for (double x : v)
    if (x < lo || x > hi) out.push_back(x);
  return out;
}

int count_flags(const V& obs, const V& g) {
  std::vector<unsigned char> flags;
  return unsupported_points(obs, g, flags);
}

TEST(SamplingGaps, ContinuousSamplingHasNone) {
  // log-lambda over 1000 .. 25000 Å (steps change by a factor 25), a model
  // spectrum whose step jumps from 1 Å to 20 Å, steps alternating 1 and 3 Å,
  // and two or three rows missing here and there.
  V loglam;
  for (double l = std::log10(1000.0); l < std::log10(25000.0); l += 1e-4) loglam.push_back(std::pow(10.0, l));
  V model = grid(1000, 3300, 20);
  for (double l = 3301; l <= 9300; l += 1) model.push_back(l);
  for (double l = 9320; l <= 12000; l += 20) model.push_back(l);
  V alternating;
  for (double l = 3500; l < 7500; l += 4) {
    alternating.push_back(l);
    alternating.push_back(l + 1);
  }
  V missing = without(without(grid(3500, 7500, 1), 4000, 4002), 5000, 5001);
  struct Case {
    const char* what;
    const V& obs;
  };
  const Case cases[] = {{"log-lambda", loglam}, {"model steps", model},
                        {"alternating", alternating}, {"rows missing", missing}};
  for (const Case& c : cases) {
    EXPECT_TRUE(sampling_gaps(c.obs).empty()) << c.what;
    for (double step : {0.5, 1.0, 2.0, 10.0})
      EXPECT_EQ(count_flags(c.obs, grid(900, 13000, step)), 0) << c.what << " grid step " << step;
  }
}

TEST(SamplingGaps, GridPointsInsideAHoleAreUnsupported) {
  // No rows from 4200 to 6199 Å in a 1 Å spectrum: the hole runs from the
  // point at 4199 to the one at 6200.
  const V obs = without(grid(3500, 7499, 1), 4200, 6199);
  double median = 0.0;
  const std::vector<SamplingGap> gaps = sampling_gaps(obs, &median);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].lo, 4199.0);
  EXPECT_EQ(gaps[0].hi, 6200.0);
  EXPECT_EQ(median, 1.0);

  struct Case {
    double step;
    int count;
    double first, last;  // first and last unsupported grid point
  };
  // A grid point is supported when an observed point lies within half a grid
  // step or half an observed step of it: on a 2 Å grid 4200 (bin 4199 ..
  // 4201) still holds the point at 4199.
  const Case cases[] = {{2.0, 999, 4202, 6198}, {1.0, 2000, 4200, 6199}, {0.5, 3999, 4200, 6199},
                        {10.0, 199, 4210, 6190}};
  for (const Case& c : cases) {
    const V g = grid(3000, 8000, c.step);
    std::vector<unsigned char> flags;
    EXPECT_EQ(unsupported_points(obs, g, flags), c.count) << c.step;
    ASSERT_EQ(flags.size(), g.size());
    double first = 0, last = 0;
    int n = 0;
    for (std::size_t j = 0; j < g.size(); ++j)
      if (flags[j]) {
        if (n++ == 0) first = g[j];
        last = g[j];
      }
    EXPECT_EQ(n, c.count) << c.step;
    EXPECT_EQ(first, c.first) << c.step;
    EXPECT_EQ(last, c.last) << c.step;
  }
}

TEST(SamplingGaps, ThresholdIsFourTypicalSteps) {
  // A step of 4 Å in a 1 Å spectrum is sampling (three rows missing); one of
  // 5 Å is a gap, as is a hole in a 2 Å spectrum measured in its own steps.
  const V four = without(grid(3500, 4500, 1), 4001, 4003);
  const V five = without(grid(3500, 4500, 1), 4001, 4004);
  const V coarse = without(grid(3500, 4500, 2), 4002, 4008);
  EXPECT_TRUE(sampling_gaps(four).empty());
  ASSERT_EQ(sampling_gaps(five).size(), 1u);
  EXPECT_EQ(sampling_gaps(five)[0].lo, 4000.0);
  EXPECT_EQ(sampling_gaps(five)[0].hi, 4005.0);
  EXPECT_EQ(count_flags(five, grid(3500, 4500, 1)), 4);  // 4001 .. 4004
  ASSERT_EQ(sampling_gaps(coarse).size(), 1u);
  EXPECT_EQ(count_flags(coarse, grid(3500, 4500, 1)), 7);  // farther than 1 Å (half a 2 Å step) from both sides
  // A grid coarser than the gap keeps every point: each bin holds data.
  EXPECT_EQ(count_flags(five, grid(3500, 4500, 10)), 0);
}

TEST(SamplingGaps, PointBetweenTwoHolesAndHolesAtTheEdges) {
  // An isolated point between two holes: both are gaps and the point keeps
  // the grid points next to it.
  V obs = without(grid(3500, 6000, 1), 4000, 4999);
  obs.push_back(4500);
  std::sort(obs.begin(), obs.end());
  const std::vector<SamplingGap> gaps = sampling_gaps(obs);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_EQ(gaps[0].hi, 4500.0);
  EXPECT_EQ(gaps[1].lo, 4500.0);
  std::vector<unsigned char> flags;
  const V g = grid(3000, 7000, 1);
  EXPECT_EQ(unsupported_points(obs, g, flags), 999);  // 4000 .. 4999 but 4500
  EXPECT_EQ(flags[4500 - 3000], 0);
  EXPECT_EQ(flags[4499 - 3000], 1);
  // Beyond the observed range nothing is a gap (the rebinning clears it).
  EXPECT_EQ(flags[3499 - 3000], 0);
  EXPECT_EQ(flags[6001 - 3000], 0);
  // Too few points: no gap.
  EXPECT_TRUE(sampling_gaps(V{4000}).empty());
  EXPECT_TRUE(sampling_gaps(V{}).empty());
  EXPECT_EQ(count_flags(V{4000, 4001}, g), 0);
}

TEST(SamplingGaps, BridgeIsTheStraightLineBetweenTheSides) {
  const V x = grid(0, 9, 1);
  V y = {1, 2, -5, -5, -5, 10, 4, -5, -5, 7};
  const std::vector<unsigned char> flags = {0, 0, 1, 1, 1, 0, 0, 1, 1, 0};
  bridge_points(x, y, flags);
  const V want = {1, 2, 4, 6, 8, 10, 4, 5, 6, 7};
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_DOUBLE_EQ(y[i], want[i]) << i;
  // Runs at the ends take their one neighbour; with nothing unflagged nothing changes.
  V e = {-1, -1, 3, 4, -1};
  bridge_points(grid(0, 4, 1), e, std::vector<unsigned char>{1, 1, 0, 0, 1});
  EXPECT_EQ(e, (V{3, 3, 3, 4, 4}));
  V all = {9, 9};
  bridge_points(grid(0, 1, 1), all, std::vector<unsigned char>{1, 1});
  EXPECT_EQ(all, (V{9, 9}));
}

}  // namespace
}  // namespace vesk
