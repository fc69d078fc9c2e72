#include "redshift/continuum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <cmath>
#include <random>
#include <vector>

#include "synth.h"

namespace vesk {
namespace {

struct Out {
  std::vector<double> smooth, err, weight;
};

Out run(const std::vector<double>& lam, const std::vector<double>& flux, int sclass,
        int nchunks = 50, double resolved = 3.0) {
  const int n = static_cast<int>(lam.size());
  std::vector<double> mask(n, 0.0);
  Out o{std::vector<double>(n, -999.0), std::vector<double>(n, -999.0),
        std::vector<double>(n, 0.0)};
  continuum_g(lam, flux, mask, o.smooth, o.err, o.weight, resolved, n, nchunks, sclass, 1, 0);
  return o;
}

double at(const std::vector<double>& lam, const std::vector<double>& v, double l) {
  const auto it = std::lower_bound(lam.begin(), lam.end(), l);
  return v[static_cast<std::size_t>(it - lam.begin())];
}

TEST(SmoothOk, ThreePointRule) {
  const double x2[] = {1, 2}, y2[] = {1, 5};
  double o2[] = {9, 9};
  smooth_ok(2, x2, y2, o2);
  EXPECT_EQ(o2[0], 9.0);
  EXPECT_EQ(o2[1], 9.0);
  const double x3[] = {1, 2, 3}, y3[] = {1, 2, 1};
  double o3[3];
  smooth_ok(3, x3, y3, o3);
  EXPECT_DOUBLE_EQ(o3[0], 1.25);
  EXPECT_DOUBLE_EQ(o3[1], 1.5);
  EXPECT_DOUBLE_EQ(o3[2], 1.25);
  // Uneven grid: a straight line is kept at the interior points.
  const double xu[] = {0, 1, 3, 3.5}, yu[] = {0, 2, 6, 7};
  double ou[4];
  smooth_ok(4, xu, yu, ou);
  EXPECT_DOUBLE_EQ(ou[1], 2.0);
  EXPECT_DOUBLE_EQ(ou[2], 6.0);
}

// An emission-line spectrum with noise, at several flux levels (the scale
// factor must bring any level into the working range).
TEST(ContinuumG, FollowsTheContinuumAndMarksTheLines) {
  const double noise = 0.02;
  for (double level : {1e-17, 1.0, 3.0e5}) {
    SCOPED_TRACE(level);
    auto [lam, flux] =
        test::make_spectrum(3400, 8900, 1.0, test::emission_lines(), 0.0, noise, 5, level);
    auto [lam0, cont] = test::make_spectrum(3400, 8900, 1.0, {}, 0.0, 0.0, 5, level);
    Out o = run(lam, flux, 1);
    const int n = static_cast<int>(lam.size());
    const double lmin = lam[0], lmax = lam[n - 1];
    const double d = (lam[n - 1] - lam[0]) / 50;
    std::vector<double> ratios;
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isfinite(o.smooth[i]) && std::isfinite(o.err[i])) << lam[i];
      ASSERT_GE(o.err[i], 0.0) << lam[i];
      if (lam[i] <= lmin + d || lam[i] >= lmax - d) {
        EXPECT_EQ(o.smooth[i], 0.0);
        EXPECT_EQ(o.err[i], 0.0);
        continue;
      }
      // Away from the ends (one more chunk for the smoothing) and the lines.
      if (lam[i] < lmin + 2 * d || lam[i] > lmax - 2 * d || o.weight[i] != 0.0) continue;
      EXPECT_NEAR(o.smooth[i] / cont[i], 1.0, noise) << lam[i];
      // Below 3900 Å the high Balmer lines are bridged almost everywhere, and
      // the bridged pixels lower the scatter of their segments.
      if (lam[i] > 3900) ratios.push_back(o.err[i] / (noise * cont[i]));
    }
    ASSERT_GT(ratios.size(), 2000u);
    std::sort(ratios.begin(), ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 2], 1.0, 0.2);
    // Segments next to wide bridged regions see less scatter; most pixels
    // carry the noise within its sampling error.
    EXPECT_GT(ratios[ratios.size() / 20], 0.6);
    EXPECT_LT(ratios[ratios.size() * 19 / 20], 1.5);
    EXPECT_GT(ratios.front(), 0.2);
    EXPECT_LT(ratios.back(), 3.0);
    // Line regions are marked, clean continuum is not.
    for (double l : {3727.0, 4861.0, 5007.0, 6563.0, 6583.0, 6717.0}) EXPECT_EQ(at(lam, o.weight, l), 1.0) << l;
    for (double l : {5300.0, 6200.0, 8000.0}) EXPECT_EQ(at(lam, o.weight, l), 0.0) << l;
    for (double v : o.weight) EXPECT_TRUE(v == 0.0 || v == 1.0);
  }
}

TEST(ContinuumG, AbsorptionRowsDependOnThePseudoColour) {
  // A red spectrum (pseudo-colour below 1.2) bridges the metal rows only; a
  // blue one (above 1.2) also the Balmer and nebular rows.
  const int n = 5501;
  std::vector<double> lam(n), red(n), blue(n);
  for (int i = 0; i < n; ++i) {
    lam[i] = 3400.0 + i;
    red[i] = 1.0 + 0.0002 * (lam[i] - 3400.0);
    blue[i] = 3.0 - 0.0004 * (lam[i] - 3400.0);
  }
  Out r = run(lam, red, 0);
  Out b = run(lam, blue, 0);
  EXPECT_EQ(at(lam, r.weight, 5176.0), 1.0);
  EXPECT_EQ(at(lam, r.weight, 4861.0), 0.0);
  EXPECT_EQ(at(lam, b.weight, 5176.0), 1.0);
  EXPECT_EQ(at(lam, b.weight, 4861.0), 1.0);
  // A class other than 0 and 1 bridges nothing.
  Out p = run(lam, red, -1);
  for (double v : p.weight) EXPECT_EQ(v, 0.0);
}

TEST(ContinuumG, VerboseReportAndAnUndefinedPseudoColour) {
  // Flux only in the second half of the pixels: the pseudo-colour cannot be
  // formed and is reported as the missing value, never as NaN.
  const int n = 6001;
  std::vector<double> lam(n), flux(n);
  for (int i = 0; i < n; ++i) {
    lam[i] = 3000.0 + i;
    flux[i] = i > n / 2 ? 1.0 + 0.1 * std::sin(0.3 * i) : 0.0;
  }
  std::vector<double> mask(n, 0.0), sm(n), err(n), w(n, 0.0);
  testing::internal::CaptureStdout();
  continuum_g(lam, flux, mask, sm, err, w, 3.0, n, 50, 0, 1, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\n    [Continuum_G]\n    ... pseudocolor: -999.00000\n    [Continuum_G]\n");
  // Metal rows only (the Balmer rows need a pseudo-colour above 1.2).
  EXPECT_EQ(at(lam, w, 6567.5), 1.0);
  EXPECT_EQ(at(lam, w, 6725.0), 0.0);
}

TEST(ContinuumG, CalciumTripletPatchOfEmissionLineSpectra) {
  // Slight excesses in the two side bands give residual sums that are small
  // and positive against the continuum: the triplet region takes the flat
  // side-band levels, for class 1 only.
  const int n = 5501;
  std::vector<double> lam(n), flux(n);
  for (int i = 0; i < n; ++i) {
    lam[i] = 3600.0 + i;
    flux[i] = 1.0 + 0.0001 * (lam[i] - 3600.0);
    if ((lam[i] >= 8147 && lam[i] <= 8172) || (lam[i] >= 8279 && lam[i] <= 8314)) flux[i] += 0.03;
  }
  Out e = run(lam, flux, 1);
  Out a = run(lam, flux, 0);
  const auto flat = [&](const Out& o, double lo, double hi) {
    const double v = at(lam, o.smooth, lo);
    for (int i = 0; i < n; ++i)
      if (lam[i] >= lo && lam[i] <= hi && o.smooth[i] != v) return false;
    return true;
  };
  EXPECT_TRUE(flat(e, 8175, 8206));
  EXPECT_TRUE(flat(e, 8208, 8270));
  EXPECT_FALSE(flat(a, 8175, 8206));
  double lb = 0;
  int m = 0;
  for (int i = 0; i < n; ++i)
    if (lam[i] >= 8147 && lam[i] <= 8172) { lb += e.smooth[i]; ++m; }
  EXPECT_NEAR(at(lam, e.smooth, 8190), lb / m, 1e-12);
}

// Balmer-jump patch of an emission-line spectrum: with the blue band A
// brighter than band B (band means compared) the region 3580-3644 Å becomes a
// straight line and 3647-3720 Å the line through the means of bands C
// (3730-3750) and D (3766-3781). A continuum that rises to the red is left
// alone, although band A's sum over the 28 pixels of 3580-3607 would exceed
// band B's sum over the 74 pixels of 3690-3763.
TEST(ContinuumG, BalmerJumpPatchOfEmissionLineSpectra) {
  const int n = 5701;
  std::vector<double> lam(n), falling(n), rising(n);
  for (int i = 0; i < n; ++i) {
    lam[i] = 3200.0 + i;
    const double e = 0.6 * std::exp(-(lam[i] - 3200.0) / 300.0);
    // Slight excesses in bands A and B keep their residual sums small and positive.
    const double bump =
        ((lam[i] >= 3417 && lam[i] <= 3480) || (lam[i] >= 3511 && lam[i] <= 3590)) ? 0.03 : 0.0;
    falling[i] = 1.0 + e + bump;
    rising[i] = 1.0 - e + bump;
  }
  const auto band_mean = [&](const std::vector<double>& v, double lo, double hi) {
    double s = 0;
    int m = 0;
    for (int i = 0; i < n; ++i)
      if (lam[i] >= lo && lam[i] <= hi) { s += v[i]; ++m; }
    return s / m;
  };
  // Largest distance of the output over 3647-3720 Å from the C-D line.
  const auto off_cd_line = [&](const std::vector<double>& v) {
    const double mC = band_mean(v, 3730, 3750), mD = band_mean(v, 3766, 3781);
    double worst = 0;
    for (int i = 0; i < n; ++i)
      if (lam[i] >= 3647 && lam[i] <= 3720)
        worst = std::max(worst, std::fabs(v[i] - (mC + (mD - mC) * (lam[i] - 3740.0) / 33.5)));
    return worst;
  };
  // Largest second difference over 3580-3644 Å (0 on a straight line).
  const auto curvature = [&](const std::vector<double>& v) {
    double worst = 0;
    for (int i = 1; i + 1 < n; ++i)
      if (lam[i - 1] >= 3580 && lam[i + 1] <= 3644)
        worst = std::max(worst, std::fabs(v[i + 1] - 2 * v[i] + v[i - 1]));
    return worst;
  };
  Out f1 = run(lam, falling, 1);
  EXPECT_LT(off_cd_line(f1.smooth), 1e-9);
  EXPECT_LT(curvature(f1.smooth), 1e-9);
  Out f0 = run(lam, falling, 0);  // class 0: no patch
  EXPECT_GT(off_cd_line(f0.smooth), 1e-4);
  Out r1 = run(lam, rising, 1);  // band A fainter than band B: no patch
  EXPECT_GT(off_cd_line(r1.smooth), 1e-4);
  EXPECT_GT(curvature(r1.smooth), 1e-6);
}

// Line pixels take the mean error of the continuum pixels beside them: for a
// line region of pixels 1001..1010 (0-based) between continuum pixels 1000
// and 1011, the run 961..1011 and the run 1000..1050, each over its
// continuum pixels only. A class that bridges nothing keeps the marks given
// on entry, so the region is set directly.
TEST(ContinuumG, LinePixelsTakeTheErrorsOfTheContinuumBesideThem) {
  const int n = 3001;
  std::vector<double> lam(n), flux(n), mask(n, 0.0), sm(n), err(n), w(n, 0.0);
  std::mt19937 gen(21);
  std::normal_distribution<double> nd(0.0, 1.0);
  for (int i = 0; i < n; ++i) {
    lam[i] = 4000.0 + i;
    flux[i] = 1.0 + (lam[i] < 5000 ? 0.01 : 0.05) * nd(gen);
  }
  for (int i = 1001; i <= 1010; ++i) {
    flux[i] += 1.0;  // a strong line whose own scatter must not become its error
    w[i] = 1.0;
  }
  continuum_g(lam, flux, mask, sm, err, w, 3.0, n, 50, -1, 1, 0);
  double s1 = 0, s2 = 0;
  int m1 = 0, m2 = 0;
  for (int k = 961; k <= 1011; ++k)
    if (w[k] == 0.0) { s1 += err[k]; ++m1; }
  for (int k = 1000; k <= 1050; ++k)
    if (w[k] == 0.0) { s2 += err[k]; ++m2; }
  ASSERT_EQ(m1, 41);
  ASSERT_EQ(m2, 41);
  const double expected = (s1 / m1 + s2 / m2) / 2;
  for (int i = 1001; i <= 1010; ++i) EXPECT_NEAR(err[i], expected, 1e-12 * expected) << i;
  // The weights keep exactly the marks given.
  for (int i = 0; i < n; ++i) EXPECT_EQ(w[i], (i >= 1001 && i <= 1010) ? 1.0 : 0.0);
}

TEST(ContinuumG, ChunkCountsOutsideTheLimitsAreTreatedAsTheDefault) {
  auto [lam, flux] = test::make_spectrum(3400, 8900, 1.0, test::emission_lines(), 0.0, 0.02, 9);
  Out ref = run(lam, flux, 1, 50);
  for (int nc : {0, 1, 2, -5, 501, 2147483647}) {
    Out o = run(lam, flux, 1, nc);
    EXPECT_EQ(o.smooth, ref.smooth) << nc;
    EXPECT_EQ(o.err, ref.err) << nc;
  }
  // Three chunks work as such.
  Out three = run(lam, flux, 1, 3);
  for (double e : three.err) EXPECT_TRUE(std::isfinite(e) && e >= 0);
}

TEST(ContinuumG, NoUsablePixelReturnsTheCopy) {
  std::vector<double> lam(1000), flux(1000, 0.0);
  for (int i = 0; i < 1000; ++i) lam[i] = 4000.0 + i;
  flux[10] = -3.0;
  Out o = run(lam, flux, 1);
  EXPECT_EQ(o.smooth, flux);
  for (double e : o.err) EXPECT_EQ(e, -999.0);
  for (double w : o.weight) EXPECT_EQ(w, 0.0);
}

TEST(ContinuumG, ErrorsArePositiveWhereTheContinuumIsAndNeverNegative) {
  // A noiseless continuum (no scatter anywhere) and one with a gap of zero
  // flux: errors are never negative or -999, and positive wherever the
  // pseudo-continuum is positive.
  const int n = 5501;
  std::vector<double> lam(n), clean(n), gap(n);
  for (int i = 0; i < n; ++i) {
    lam[i] = 3400.0 + i;
    clean[i] = 2.0 + 0.0001 * (lam[i] - 3400.0);
    gap[i] = (lam[i] > 6000 && lam[i] < 6400) ? 0.0 : clean[i] * (1 + 0.01 * std::sin(i * 1.7));
  }
  std::vector<double> bad = gap;
  bad[1000] = NAN;
  bad[3000] = INFINITY;
  for (const auto* f : {&clean, &gap, &bad}) {
    Out o = run(lam, *f, 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isfinite(o.err[i]) && std::isfinite(o.smooth[i]));
      ASSERT_GE(o.err[i], 0.0);
      if (o.smooth[i] > 0) {
        EXPECT_GT(o.err[i], 0.0) << lam[i];
      }
    }
  }
}

}  // namespace
}  // namespace vesk
