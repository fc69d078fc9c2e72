#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/testenv.h"
#include "toolkit/smooth/smooth.h"

namespace vesk {
namespace {

using V = std::vector<double>;
constexpr double kC = 299792.5;

V grid(double a, double step, int n) {
  V g(n);
  for (int i = 0; i < n; ++i) g[i] = a + i * step;
  return g;
}

struct Moments {
  double flux = 0, mean = 0, sigma = 0;
};

Moments moments(const V& x, const V& y, double a, double b) {
  Moments m;
  double sx = 0, sxx = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] >= a && x[i] <= b) {
      m.flux += y[i];
      sx += y[i] * x[i];
      sxx += y[i] * x[i] * x[i];
    }
  m.mean = sx / m.flux;
  m.sigma = std::sqrt(sxx / m.flux - m.mean * m.mean);
  return m;
}

// A narrow line broadened by sigma = 100 km/s and shifted by 300 km/s comes
// out at the Doppler position with the quadrature-summed width.
TEST(LosvdSmooth, NarrowLineBroadenedAndShifted) {
  const V x = grid(4000, 0.5, 8001);
  const double l0 = 6000.0, s0 = 0.6;
  V f(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) f[i] = std::exp(-0.5 * std::pow((x[i] - l0) / s0, 2));
  const Moments in = moments(x, f, 5950, 6050);
  for (double v : {0.0, 300.0, -250.0}) {
    const double sig = 100.0;
    V out(x.size()), vd(x.size(), sig);
    losvdsmooth(x, f, x, out, v, vd, 201, 8001, 8001, 1, 0);
    const Moments m = moments(x, out, 5950, 6050);
    // The kernel acts on the wavelength as lambda / (1 + v/c + sigma u / c).
    const double centre = l0 * (1 + v / kC);
    const double width = std::sqrt(std::pow(in.sigma * (1 + v / kC), 2) + std::pow(l0 * sig / kC, 2));
    EXPECT_NEAR(m.mean, centre, 0.02) << v;
    EXPECT_NEAR(m.sigma, width, 0.01 * width) << v;
    EXPECT_NEAR(m.flux / in.flux, 1 + v / kC, 2e-3) << v;
  }
}

TEST(LosvdSmooth, ConstantWindowAndFlag) {
  const V x = grid(3000, 1.0, 3001);
  const V one(x.size(), 2.0), vd(x.size(), 150.0);
  V out(x.size(), 9.0);
  losvdsmooth(x, one, x, out, 0.0, vd, 101, 3001, 3001, 1, 0);
  const double lower = 3000 * (1 + 150 / kC), upper = 6000 * (1 - 150 / kC);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(x[i] > lower && x[i] < upper)) {
      EXPECT_EQ(out[i], 0.0) << x[i];
    } else if (x[i] > 3000 * (1 + 10 * 150 / kC) + 1 && x[i] < 6000 * (1 - 10 * 150 / kC) - 1) {
      EXPECT_NEAR(out[i], 2.0, 1e-9) << x[i];  // whole kernel inside: weights sum to 1
    } else {
      EXPECT_LE(out[i], 2.0 + 1e-9);
    }
  }
  // A positive velocity raises the lower limit only.
  V shifted(x.size());
  losvdsmooth(x, one, x, shifted, 600.0, vd, 101, 3001, 3001, 1, 0);
  EXPECT_EQ(shifted[2], 0.0);
  const int keep = 0;
  losvdsmooth(x, one, x, out, 0.0, vd, 101, 3001, 3001, keep, 0);
  for (double v : out) ASSERT_EQ(v, 0.0);
}

// Smoothing a spectrum in place (output vector = input vector) gives the
// same result as smoothing into another vector.
TEST(LosvdSmooth, InPlaceMatchesCopy) {
  const V x = grid(4000, 1.0, 2001);
  V f(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) f[i] = 1.0 + 0.5 * std::sin(x[i] / 9.0);
  const V vd(x.size(), 120.0);
  V ref(x.size());
  losvdsmooth(x, f, x, ref, 50.0, vd, 101, 2001, 2001, 1, 0);
  V same = f;
  losvdsmooth(x, same, x, same, 50.0, vd, 101, 2001, 2001, 1, 0);
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(same[i], ref[i]) << x[i];
}

TEST(SmoothLamb, GaussianWidthAddsInQuadrature) {
  const V x = grid(5000, 0.25, 8001);
  V f(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) f[i] = std::exp(-0.5 * std::pow((x[i] - 6000.0) / 0.8, 2));
  V out(x.size(), -1.0);
  smooth_lamb(x, f, out, 2.0, 201, 8001, 1, 0);
  const Moments in = moments(x, f, 5960, 6040), m = moments(x, out, 5960, 6040);
  EXPECT_NEAR(m.mean, 6000.0, 0.01);
  EXPECT_NEAR(m.sigma, std::sqrt(in.sigma * in.sigma + 4.0), 0.01);
  EXPECT_NEAR(m.flux, in.flux, 1e-3 * in.flux);
  V untouched(x.size(), -1.0);
  smooth_lamb(x, f, untouched, 2.0, 201, 8001, 0, 0);
  for (double v : untouched) ASSERT_EQ(v, -1.0);
  // sigma = 0: the input back, except the two ends of the open window.
  V same(x.size());
  smooth_lamb(x, f, same, 0.0, 41, 8001, 1, 0);
  EXPECT_EQ(same.front(), 0.0);
  EXPECT_EQ(same.back(), 0.0);
  for (std::size_t i = 1; i + 1 < x.size(); ++i) ASSERT_NEAR(same[i], f[i], 1e-9);
}

TEST(GaussSmooth, MatchesLosvdInsideAndHoldsEnds) {
  // A 0.3 A grid built by repeated addition: steps differ in the last bits.
  V x(4001);
  x[0] = 4000;
  for (int i = 1; i < 4001; ++i) x[i] = x[i - 1] + 0.3;
  V f(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) f[i] = 1.0 + 0.5 * std::sin(x[i] / 7.0);
  V vd(x.size(), 80.0), a(x.size()), b(x.size());
  int keep = 1;
  gausssmooth(x, f, x, a, 0.0, vd, 101, 4001, 4001, keep, 0);
  EXPECT_EQ(keep, 1);
  losvdsmooth(x, f, x, b, 0.0, vd, 101, 4001, 4001, 1, 0);
  for (std::size_t i = 500; i < 3500; ++i) ASSERT_NEAR(a[i], b[i], 1e-9);
  EXPECT_NEAR(a[0], f[0], 0.05);  // held end value, not a lost kernel half
  EXPECT_GT(a[0], 0.9 * f[0]);
}

// Every processor path gives each output point the reference loop's bits:
// output points beyond both ends of the input grid (held end values), zero
// and wide dispersions, a systemic velocity, a grid with last-bit steps and
// counts of points that leave every remainder of the eight-point groups.
TEST(GaussSmooth, EveryPathGivesTheReferenceBits) {
  std::mt19937 g(21);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int rep = 0; rep < 24; ++rep) {
    const int no = 50 + static_cast<int>(300 * u(g)), ns = 1 + rep * 5 % 67 + rep;
    V xo(no), fo(no), xs(ns), vd(ns);
    xo[0] = 4000.0;
    for (int i = 1; i < no; ++i) xo[i] = xo[i - 1] + 0.7;
    for (double& f : fo) f = u(g) - 0.1;
    for (int i = 0; i < ns; ++i) {
      xs[i] = 3990.0 + (xo[no - 1] - 3980.0) * u(g);
      vd[i] = u(g) < 0.15 ? 0.0 : 400.0 * u(g);
    }
    const double vc0 = 600.0 * u(g) - 300.0;
    V ref(ns), fast(ns);
    int keep = 1;  // dispersions below 5 x 81 km/s: no message
    vecmath::reference_paths() = true;
    gausssmooth(xo, fo, xs, ref, vc0, vd, 81, ns, no, keep, 0);
    vecmath::reference_paths() = false;
    for (const vecmath::Path path : test::processor_paths()) {
      test::ForcedPath on(path);
      gausssmooth(xo, fo, xs, fast, vc0, vd, 81, ns, no, keep, 0);
      for (int i = 0; i < ns; ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(ref[i]))
            << vecmath::path_name(path) << " " << rep << " " << i;
    }
    EXPECT_EQ(keep, 1);
  }
}

TEST(GaussSmooth, FailuresAndWarning) {
  const V even = grid(1000, 1.0, 100);
  V uneven = even;
  uneven[50] += 0.3;
  const V f(100, 1.0);
  struct Case {
    V x;
    double sigma;
    const char* reason;
  } cases[] = {{uneven, 50, "[GaussSmooth] λ is not equaly spaced @"},
               {even, -1, "[GaussSmooth] σ is not positive @@@@@@"},
               {even, NAN, "[GaussSmooth] σ is not positive @@@@@@"}};
  for (const auto& c : cases) {
    V vd(100, 50.0);
    vd[7] = c.sigma;
    V out(100, 5.0);
    int keep = 1;
    testing::internal::CaptureStdout();
    gausssmooth(c.x, f, c.x, out, 0.0, vd, 41, 100, 100, keep, 0);
    const std::string s = testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(s, std::string("[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n") + c.reason +
                     "\n[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n");
    for (double v : out) ASSERT_EQ(v, 5.0);
  }
  V vd(100, 210.0), out(100);
  int keep = 1;
  testing::internal::CaptureStdout();
  gausssmooth(even, f, even, out, 0.0, vd, 41, 100, 100, keep, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [GaussSmooth] Ni_Gauss too small ===>   41\n");
  V vd0(100, 0.0);
  gausssmooth(even, f, even, out, 0.0, vd0, 41, 100, 100, keep, 0);
  EXPECT_EQ(keep, 1);  // a zero dispersion passes
}

}  // namespace
}  // namespace vesk
