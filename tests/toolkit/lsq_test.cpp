#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "toolkit/lsq/fitfunction.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// Residuals of a sum of Gaussians (amplitude, centre, sigma per triple),
// as the redshift step supplies them.
LmResidual gaussians(const V& x, const V& y) {
  return [&x, &y](int m, int n, const double* p, double* fvec, double* fjac, int ld, int iflag) {
    for (int i = 0; i < m; ++i) {
      double model = 0;
      for (int k = 0; k + 2 < n; k += 3) {
        const double d = (x[i] - p[k + 1]) / p[k + 2];
        const double g = std::exp(-0.5 * d * d);
        model += p[k] * g;
        if (iflag == 2) {
          fjac[i + k * ld] = g;
          fjac[i + (k + 1) * ld] = p[k] * g * d / p[k + 2];
          fjac[i + (k + 2) * ld] = p[k] * g * d * d / p[k + 2];
        }
      }
      if (iflag == 1) fvec[i] = model - y[i];
    }
    return 0;
  };
}

TEST(FitFunction, RecoversGaussianFromNoisyCurve) {
  std::mt19937 gen(11);
  std::normal_distribution<double> noise(0.0, 0.02);
  V x, y;
  for (double t = -50; t <= 50; t += 0.5) {
    x.push_back(t);
    y.push_back(3.0 * std::exp(-0.5 * std::pow((t - 4.2) / 6.5, 2)) + noise(gen));
  }
  V p{1.0, 0.0, 3.0};
  int status = 0;
  fitfunction(gaussians(x, y), x, y, static_cast<int>(x.size()), p, 3, 1, status, 0);
  EXPECT_NEAR(p[0], 3.0, 0.02);
  EXPECT_NEAR(p[1], 4.2, 0.03);
  EXPECT_NEAR(std::fabs(p[2]), 6.5, 0.03);
}

TEST(FitFunction, StartValueRepairAndStatus) {
  const V x{0, 1, 2, 3, 4}, y{1, 3, 9, 3, 1};
  // A routine that stops at once leaves the repaired start values visible.
  V seen;
  LmResidual stop = [&](int, int n, const double* p, double*, double*, int, int) {
    seen.assign(p, p + n);
    return -1;
  };
  V p{0.0, 10.0, 1.0, 0.5};
  int status = 7;
  const int info = fitfunction(stop, x, y, 5, p, 4, 1, status, 0);
  EXPECT_EQ(info, -1);
  EXPECT_EQ(status, 7);  // only info 1 sets it
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], 5.0);  // middle of the ordinate range
  EXPECT_EQ(seen[1], 2.0);  // middle of the abscissa range
  EXPECT_EQ(seen[2], 1.0);
  EXPECT_EQ(seen[3], 0.5);  // beyond the last whole Gaussian: untouched
  V q{2.0, 1.5, 1.0};
  fitfunction(stop, x, y, 5, q, 3, 1, status, 0);
  EXPECT_EQ(seen[1], 1.5);  // a centre inside the range stays
}

TEST(FitFunction, TwoTriesChainAndExactDataSetsStatus) {
  V x, y;
  for (double t = -10; t <= 10; t += 0.25) {
    x.push_back(t);
    y.push_back(2.0 * std::exp(-0.5 * std::pow((t - 1.0) / 2.0, 2)));
  }
  V p{1.5, 0.5, 1.5};
  int status = 0;
  const int info = fitfunction(gaussians(x, y), x, y, static_cast<int>(x.size()), p, 3, 2, status, 0);
  EXPECT_NEAR(p[0], 2.0, 1e-8);
  EXPECT_NEAR(p[1], 1.0, 1e-8);
  EXPECT_EQ(status, info == 1 ? 1 : 0);
  // Fewer points than parameters: the solver refuses and the start stands.
  V few{1.0, 0.5, 1.0};
  int st = 0;
  EXPECT_EQ(fitfunction(gaussians(x, y), x, y, 2, few, 3, 1, st, 0), 0);
  EXPECT_EQ(st, 0);
}

}  // namespace
}  // namespace vesk
