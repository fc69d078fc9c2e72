// Kinematic convolution with a reused kernel, and the single-component fits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "fit/fitcomponent.h"
#include "fit/kinconv.h"
#include "fit_fixture.h"
#include "support/testenv.h"
#include "toolkit/smooth/smooth.h"
#include "toolkit/vecmath/vecexp.h"

using namespace vesk::fit;

TEST(KinConv, MatchesLosvdsmoothAndItsChiSquare) {
  fittest::Problem p = fittest::synthetic_base(3600.0, 5000.0, 1.0);
  KinConv k;
  ASSERT_TRUE(k.setup(p.lam, p.N, 83));
  std::vector<double> ref(p.N), out(p.N), vd(p.N);
  int keep = 1;
  for (double v : {0.0, 100.0, -250.0})
    for (double s : {0.0, 60.0, 300.0}) {
      vd.assign(p.N, s);
      k.set_kinematics(v, s);
      for (int j = 0; j < 2; ++j) {
        std::vector<double> col(p.base.col(j), p.base.col(j) + p.N);
        vesk::losvdsmooth(p.lam, col, p.lam, ref, v, vd, 83, p.N, p.N, keep, 0);
        k.apply(p.base.col(j), out.data());
        for (int i = 0; i < p.N; ++i) ASSERT_NEAR(out[i], ref[i], 1e-12 * std::fabs(ref[i]) + 1e-300);
      }
      // chi-square at the weighted pixels only.
      std::vector<double> o(p.N, 1.0), w(p.N, 0.0);
      std::vector<int> idx;
      for (int i = 0; i < p.N; i += 3) {
        w[i] = 4.0;
        idx.push_back(i);
      }
      double chi = 0.0;
      for (int i : idx)
        if (ref[i] > 0) chi += w[i] * (ref[i] - o[i]) * (ref[i] - o[i]);
      EXPECT_NEAR(k.chi2_at(p.base.col(1), v, s, idx, o.data(), w.data()), chi, 1e-10 * chi);
    }
  // Kinematics that are not numbers give no contribution, never an index.
  for (double v : {std::nan(""), 1e308 * 10.0, -299792.5}) {
    k.set_kinematics(v, 150.0);
    k.apply(p.base.col(0), out.data());
    for (int i = 0; i < p.N; ++i) ASSERT_TRUE(std::isfinite(out[i])) << v;
    std::vector<double> o(p.N, 1.0), w(p.N, 1.0);
    std::vector<int> idx = {100, 200, 300};
    EXPECT_TRUE(std::isfinite(k.chi2_at(p.base.col(0), v, 150.0, idx, o.data(), w.data())));
    EXPECT_TRUE(std::isfinite(k.chi2_at(p.base.col(0), 0.0, std::nan(""), idx, o.data(), w.data())));
  }
  std::vector<double> uneven = p.lam;
  uneven[5] += 0.3;
  EXPECT_FALSE(k.setup(uneven, p.N, 83));
}

TEST(FitComponent, ScaleExtinctionAndBestColumn) {
  fittest::Problem p = fittest::synthetic_base(3600.0, 6800.0, 2.0);
  // Observed: 2 x column 3 reddened by A_V = 0.4, no kinematics.
  std::vector<double> o(p.N), w(p.N, 10.0);
  for (int i = 0; i < p.N; ++i) o[i] = 2.0 * p.base(i, 2) * std::pow(10.0, 0.4 * p.red[i]);
  // A zero column among them.
  vesk::ColMatrix b = p.base;
  for (int i = 0; i < p.N; ++i) b(i, 5) = 0.0;
  std::vector<double> best(p.N), popx(8), chi2(8), adev(8), gext(8);
  int keep = 1;
  testing::internal::CaptureStdout();
  fitcomponent(p.lam, b, o, w, p.red, best, popx, chi2, adev, gext, 0.0, 0.0, -1.0, 6.0, p.N,
               p.N - 4, 6, 41, keep, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[FitComponent]"), std::string::npos);
  EXPECT_NEAR(gext[2], 0.4, 2e-3);
  EXPECT_NEAR(popx[2], 2.0, 2e-2);
  for (int j = 0; j < 6; ++j)
    if (j != 2) {
      EXPECT_GT(chi2[j], chi2[2]);
    }
  // Zero column: scale 1, chi-square of the weighted observed flux, deviation 0.
  double c0 = 0.0;
  for (int i = 0; i < p.N; ++i) c0 += (w[i] * o[i]) * (w[i] * o[i]);
  EXPECT_EQ(popx[5], 1.0);
  EXPECT_NEAR(chi2[5], c0, 1e-9 * c0);
  EXPECT_EQ(adev[5], 0.0);
  // The best model is that of column 3 (the convolution of width 0 keeps it but for the ends).
  for (int i = 10; i < p.N - 10; i += 50) EXPECT_NEAR(best[i], o[i], 2e-2 * o[i]);
  EXPECT_EQ(popx[6], 0.0);  // beyond the columns: cleared
  // A minimum outside the limits lands on the nearer limit.
  fitcomponent(p.lam, b, o, w, p.red, best, popx, chi2, adev, gext, 0.0, 0.0, 1.0, 6.0, p.N,
               p.N - 4, 6, 41, keep, 0);
  EXPECT_EQ(gext[2], 1.0);
}

TEST(KinConv, GroupedChiSquareEqualsTheReferenceBitForBitOnEveryPath) {
  fittest::Problem p = fittest::synthetic_base(3600.0, 5000.0, 1.0);
  KinConv k;
  ASSERT_TRUE(k.setup(p.lam, p.N, 47));
  std::mt19937 g(9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int rep = 0; rep < 200; ++rep) {
    // Edge pixels (outside the kernel's reach for large v or sigma), masked
    // and negative fluxes, and index lists of every length modulo eight.
    std::vector<int> idx;
    const int stride = rep % 4 == 0 ? 1 : 1 + static_cast<int>(u(g) * 40);  // runs of neighbours too
    for (int i = static_cast<int>(u(g) * 5); i < p.N; i += stride) idx.push_back(i);
    idx.resize(idx.size() - static_cast<std::size_t>(u(g) * std::min<double>(8, idx.size())));
    std::vector<double> o(p.N), w(p.N);
    for (int i = 0; i < p.N; ++i) {
      o[i] = u(g) < 0.05 ? -1.0 : 0.5 + u(g);
      w[i] = u(g) < 0.05 ? 0.0 : 1.0 + u(g);
    }
    const double v = 2000.0 * u(g) - 1000.0, s = u(g) < 0.1 ? 0.0 : 900.0 * u(g);
    const int col = rep % 2;
    vesk::vecmath::reference_paths() = true;
    const double ref = k.chi2_at(p.base.col(col), v, s, idx, o.data(), w.data());
    vesk::vecmath::reference_paths() = false;
    for (const vesk::vecmath::Path path : vesk::test::processor_paths()) {
      vesk::test::ForcedPath on(path);
      const double fast = k.chi2_at(p.base.col(col), v, s, idx, o.data(), w.data());
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(ref))
          << vesk::vecmath::path_name(path) << " " << rep;
    }
  }
}

// The convolution built kernel point by kernel point along the pixels gives
// every pixel the sum the pixel-by-pixel loop gives, bit for bit: kinematics
// that stretch the grid both ways (segments that repeat or skip between
// neighbouring pixels), wide kernels that leave pixels outside the window
// and reach beyond the grid, no kinematics at all, and a grid whose length
// is not a multiple of four or eight; on every processor path.
TEST(KinConv, ConvolutionAlongThePixelsEqualsThePixelByPixelSumsBitForBitOnEveryPath) {
  for (double step : {1.0, 1.7}) {
    fittest::Problem p = fittest::synthetic_base(3600.0, 5003.0, step);
    KinConv k;
    ASSERT_TRUE(k.setup(p.lam, p.N, 61));
    std::vector<double> fast(p.N), ref(p.N);
    const double kin[][2] = {{0.0, 0.0},    {35.0, 80.0}, {-420.0, 250.0}, {3000.0, 900.0},
                             {-9000.0, 60.0}, {std::nan(""), 100.0}};
    for (const auto& vs : kin) {
      k.set_kinematics(vs[0], vs[1]);
      for (int col = 0; col < 3; ++col) {
        vesk::vecmath::reference_paths() = true;
        k.apply(p.base.col(col), ref.data());
        vesk::vecmath::reference_paths() = false;
        for (const vesk::vecmath::Path path : vesk::test::processor_paths()) {
          vesk::test::ForcedPath on(path);
          k.apply(p.base.col(col), fast.data());
          for (int i = 0; i < p.N; ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(ref[i]))
                << vesk::vecmath::path_name(path) << " v " << vs[0] << " sigma " << vs[1]
                << " column " << col << " pixel " << i;
        }
      }
    }
  }
}
