// Component cut and residual clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fit/clipping.h"
#include "fit/threshold.h"
#include "toolkit/stats/window.h"

using namespace vesk::fit;

namespace {
struct Cut {
  std::vector<double> ages, fn, mst, x, aux;
  std::vector<int> work, keep;
  ThresholdResult r;
  void run(int S, int nmets, double thr = 0.06, int verbose = 0) {
    aux.assign(x.size(), 0.0);
    keep.assign(S, -1);
    testing::internal::CaptureStdout();
    threshold_c(x, aux, ages, fn, mst, work, keep, thr, r, 0.0, 1.0, 1.0,
                static_cast<int>(x.size()), S, nmets, verbose);
    testing::internal::GetCapturedStdout();
  }
};
}  // namespace

TEST(Threshold, WindowFallbackAndDegenerateVectors) {
  Cut c;
  // Ten ages, one metallicity; all light in log age 9.0.
  for (int k = 0; k < 10; ++k) c.ages.push_back(std::pow(10.0, 6.0 + 0.5 * k));
  c.fn.assign(10, 1.0);
  c.mst.assign(10, 1.0);
  c.x.assign(18, 0.0);
  c.x[0] = 1.0;
  c.x[1 + 6] = 1.0;  // log age 9.0
  c.run(10, 1);
  EXPECT_NEAR(c.r.meanLage, 9.0, 1e-12);
  EXPECT_EQ(c.r.jstep, 2);
  EXPECT_EQ(c.r.Numfinal, 7);  // log ages 6 .. 9
  for (int k = 0; k < 7; ++k) EXPECT_EQ(c.keep[k], k + 1);
  EXPECT_EQ(c.keep[7], 0);
  EXPECT_NEAR(c.r.meanMage, 9.0, 1e-12);
  // Three metallicities and 8 kept: the fallback of +-2 mindLage.
  c.run(10, 3);
  EXPECT_NEAR(c.r.mindLage, 0.5, 1e-12);
  EXPECT_EQ(c.r.Numfinal, 5);  // 8.0 .. 10.0
  EXPECT_EQ(c.keep[0], 5);
  // Num_mets 0 divides as 1; X = 0 keeps everything.
  c.run(10, 0);
  EXPECT_EQ(c.r.Numfinal, 7);
  std::fill(c.x.begin(), c.x.end(), 0.0);
  c.run(10, 1);
  EXPECT_EQ(c.r.Numfinal, 10);
  EXPECT_EQ(c.keep[9], 10);
  // Zero total mass: -999, never NaN.
  c.x[7] = 1.0;
  c.x[0] = 1.0;
  c.mst.assign(10, 0.0);
  c.run(10, 1);
  EXPECT_EQ(c.r.meanMage, -999.0);
}

namespace {
struct Clip {
  int N;
  std::vector<double> lam, o, w, m, mask, ow, om;
  explicit Clip(int n, unsigned seed = 3) : N(n) {
    std::mt19937 g(seed);
    std::normal_distribution<double> nd(0.0, 1.0);
    for (int i = 0; i < N; ++i) {
      lam.push_back(4000.0 + i);
      m.push_back(1.0 + 0.1 * std::sin(i / 30.0));
      o.push_back(m.back() + 0.01 * nd(g));
      w.push_back(100.0);
      mask.push_back(0.0);
    }
    ow.assign(N, 0.0);
    om.assign(N, 0.0);
  }
  int run(int opt, double sig, int& undo, std::string* out = nullptr) {
    int keep = 1, ntot = 0;
    testing::internal::CaptureStdout();
    clippingmet(lam, o, w, m, mask, ow, om, sig, ntot, opt, N, 1, undo, keep, 1);
    const std::string s = testing::internal::GetCapturedStdout();
    if (out) *out = s;
    return ntot;
  }
};
}  // namespace

TEST(Clipping, ThresholdsAndSafetyLimits) {
  int undo = -1;
  std::string out;
  {
    Clip c(1000);
    EXPECT_EQ(c.run(4, 12.0, undo, &out), 0);
    EXPECT_EQ(undo, 0);
    EXPECT_EQ(c.ow, c.w);
    EXPECT_NE(out.find("... Ntotclip : 0"), std::string::npos);
  }
  {
    // 201 outliers of 1000: the 20 % warning, the clipping stands.
    Clip c(1000);
    for (int i = 0; i < 201; ++i) c.o[i * 4] += 1.0;
    EXPECT_EQ(c.run(1, 12.0, undo, &out), 201);
    EXPECT_EQ(undo, 0);
    EXPECT_NE(out.find("[ClippingMet] WARNING! clipping  >  20% of spectrum"), std::string::npos);
    EXPECT_EQ(c.om[0], 5.0);
    EXPECT_EQ(c.ow[0], 0.0);
    // 200 print nothing.
    c.o[800] -= 1.0;
    EXPECT_EQ(c.run(1, 12.0, undo, &out), 200);
    EXPECT_EQ(out.find("WARNING"), std::string::npos);
    // 301: both warnings, restored.
    for (int i = 0; i < 101; ++i) c.o[i * 4 + 1] += 1.0;
    EXPECT_EQ(c.run(1, 12.0, undo, &out), 0);
    EXPECT_EQ(undo, 1);
    EXPECT_NE(out.find("[ClippingMet] WARNING! clipping  >  30% of spectrum"), std::string::npos);
    EXPECT_EQ(c.ow, c.w);
  }
  {
    // Only 40 weighted points: undone whatever the option.
    Clip c(40);
    c.run(7, 12.0, undo, &out);
    EXPECT_EQ(undo, 1);
    EXPECT_NE(out.find("[ClippingMet] WARNING! # points ==> 40"), std::string::npos);
    EXPECT_EQ(out.find("... sig_clip"), std::string::npos);
  }
}

// The sliding-window median of option 4 equals the window statistics taken
// point by point, ends and narrow weighted ranges included.
TEST(Clipping, RunningMedianMatchesWindowStatistics) {
  for (int variant = 0; variant < 3; ++variant) {
    Clip c(variant == 2 ? 80 : 600, 11 + variant);
    for (int i = 0; i < c.N; i += 37) c.o[i] += 0.5;  // outliers
    if (variant >= 1)
      for (int i = 0; i < c.N; ++i)
        if (i < 20 || i % 13 == 0) c.w[i] = 0.0;  // unweighted points take part with 0
    int undo = 0;
    c.run(4, 3.0, undo);
    // Reference: the window statistics per point.
    std::vector<double> r(c.N, 0.0), zero(c.N, 0.0);
    double lmin = 1e300, lmax = -1e300, fmin = 1e300;
    for (int i = 0; i < c.N; ++i)
      if (c.w[i] > 0) {
        r[i] = c.o[i] - c.m[i];
        lmin = std::min(lmin, c.lam[i]);
        lmax = std::max(lmax, c.lam[i]);
        fmin = std::min(fmin, c.o[i]);
      }
    const double Sg = -3.0 * std::fabs(fmin);
    std::vector<double> ref_w = c.w, ref_m = c.mask;
    for (int i = 0; i < c.N; ++i) {
      double lo = c.lam[i] - 50.0, hi = c.lam[i] + 50.0;
      if (lo < lmin) {
        hi = c.lam[i] + 50.0 + std::fabs(c.lam[i] - 50.0 - lmin);
        lo = lmin;
      }
      if (hi > lmax) {
        lo = lo - (hi - lmax);
        hi = lmax;
      }
      double a, med, v, s;
      int st = 1;
      vesk::statsvector(c.lam, r, zero, lo, hi, Sg, a, med, v, s, 1, st, 0);
      if (std::fabs(r[i] - med) * c.w[i] > 3.0) {
        ref_w[i] = 0.0;
        ref_m[i] = 5.0;
      }
    }
    if (undo == 0) {
      EXPECT_EQ(c.ow, ref_w) << variant;
      EXPECT_EQ(c.om, ref_m) << variant;
    }
  }
}

// Option 4's window median leaves out residuals at or below -3 |fmin| (fmin:
// the smallest weighted flux; -1 when that flux is 0). Residuals with a
// heavy negative tail of small weight put the threshold inside the window
// values, so the medians and hence the clipped points depend on it. The
// reference medians are taken by sorting each window's values here.
TEST(Clipping, WindowMedianLeavesOutResidualsBelowTheFluxThreshold) {
  struct Case {
    const char* what;
    double fmin;      // smallest weighted flux
    double expect_sg; // threshold of the window medians
  };
  const Case cases[] = {{"fmin 1", 1.0, -3.0}, {"fmin 0.5", 0.5, -1.5}, {"fmin 0", 0.0, -1.0}};
  for (const Case& k : cases) {
    const int N = 600;
    std::mt19937 gen(29);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> lam(N), o(N), w(N), m(N), mask(N, 0.0), ow(N), om(N);
    for (int i = 0; i < N; ++i) {
      lam[i] = 4000.0 + i;
      o[i] = k.fmin + 1.0 + u(gen);  // above fmin
      // 70 % of the residuals in a tail from -2.2 |Sg| to 0 (weight 0.05,
      // never clipped): the window medians fall inside that tail, at a value
      // set by the threshold. The others lie within +-0.5 with weight 1.
      const bool tail = u(gen) < 0.7;
      const double r = tail ? -2.2 * std::fabs(k.expect_sg) * u(gen) : u(gen) - 0.5;
      w[i] = tail ? 0.05 : 1.0;
      m[i] = o[i] - r;
    }
    o[17] = k.fmin;  // the smallest weighted flux
    m[17] = o[17];
    int keep = 1, ntot = 0, undo = 0;
    const double sig = 0.45;
    testing::internal::CaptureStdout();
    clippingmet(lam, o, w, m, mask, ow, om, sig, ntot, 4, N, 1, undo, keep, 1);
    testing::internal::GetCapturedStdout();
    // Reference: the median of the window values above the threshold, or
    // the threshold itself for fewer than two such values.
    std::vector<double> ref_w = w, ref_m = mask;
    int clipped = 0;
    for (int i = 0; i < N; ++i) {
      double lo = lam[i] - 50.0, hi = lam[i] + 50.0;
      if (lo < lam.front()) {
        hi += lam.front() - lo;
        lo = lam.front();
      }
      if (hi > lam.back()) {
        lo -= hi - lam.back();
        hi = lam.back();
      }
      std::vector<double> v;
      for (int j = 0; j < N; ++j)
        if (lam[j] >= lo && lam[j] <= hi && o[j] - m[j] > k.expect_sg) v.push_back(o[j] - m[j]);
      std::sort(v.begin(), v.end());
      const std::size_t n = v.size();
      const double med = n < 2 ? k.expect_sg : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
      if (std::fabs(o[i] - m[i] - med) * w[i] > sig) {
        ref_w[i] = 0.0;
        ref_m[i] = 5.0;
        ++clipped;
      }
    }
    ASSERT_GT(clipped, 0) << k.what;
    ASSERT_LE(clipped, 0.2 * N) << k.what;
    EXPECT_EQ(undo, 0) << k.what;
    EXPECT_EQ(ntot, clipped) << k.what;
    EXPECT_EQ(ow, ref_w) << k.what;
    EXPECT_EQ(om, ref_m) << k.what;
  }
}
