// Line list, Gaussian model, optimiser, group set-up and line statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "elines/elines.h"
#include "platform/random.h"
#include "support/testenv.h"
#include "toolkit/vecmath/vecexp.h"

namespace vesk {
namespace {

constexpr double kC = 299792.458;
constexpr double kSqrt2Pi = 2.5066282746310002;

TEST(LineList, PositionsGroupsAndNames) {
  LineFitContext ctx;
  ctx.res.em_lines[3] = "leftover from an earlier call";
  fill_line_list(ctx);
  for (int L = 1; L <= kNumLines; ++L) EXPECT_EQ(ctx.res.em_lines[L - 1].size(), 300u) << L;
  EXPECT_EQ(ctx.res.em_lines[3].substr(0, 4), "H12 ");
  EXPECT_EQ(ctx.res.em_lines[10].substr(0, 8), "Hepsilon");
  // Balmer positions used across the system.
  EXPECT_STREQ(line_name(15), "Hdelta");
  EXPECT_STREQ(line_name(16), "Hgamma");
  EXPECT_STREQ(line_name(24), "Hbeta");
  EXPECT_STREQ(line_name(41), "Halpha");
  EXPECT_DOUBLE_EQ(ctx.lbd(41), 6562.8);
  EXPECT_DOUBLE_EQ(ctx.lbd(28), 5006.8);
  // Groups: 30 groups 0..29, never-fitted lines in 100, at most three lines
  // per group, each group in increasing wavelength.
  std::vector<int> count(30, 0);
  int n100 = 0;
  double last[30];
  std::fill(last, last + 30, 0.0);
  for (int L = 1; L <= kNumLines; ++L) {
    const int g = ctx.hier(L);
    if (g == 100) {
      ++n100;
      continue;
    }
    ASSERT_GE(g, 0);
    ASSERT_LE(g, 29);
    ++count[g];
    EXPECT_GT(ctx.lbd(L), last[g]);
    last[g] = ctx.lbd(L);
  }
  EXPECT_EQ(n100, 10);
  for (int g = 0; g < 30; ++g) {
    EXPECT_GE(count[g], 1) << g;
    EXPECT_LE(count[g], 3) << g;
  }
  EXPECT_EQ(count[29], 3);
  const int flagged = std::accumulate(ctx.par_flag.begin(), ctx.par_flag.end(), 0);
  EXPECT_EQ(flagged, 4);
  for (int L : {26, 28, 40, 42}) EXPECT_EQ(ctx.par_flag[L - 1], 1);
  EXPECT_EQ(ctx.hier(17), 13);
  EXPECT_EQ(ctx.hier(13), 15);
  EXPECT_EQ(ctx.hier(14), 15);
}

TEST(GaussianModel, ShapeCutoffsWeightsAndVelocity) {
  // One line at 6563 A, amplitude 2, sigma 1.5, offset 0.25.
  std::vector<double> x = {6563.0, 6563.0 + 9.0, 6563.0 + 9.0001, 6565.0, 6563.0};
  std::vector<double> y(5, 0.0), w = {1.0, 1.0, 1.0, 1.0, 0.0}, z(5);
  double v[5] = {6563.0, 2.0, 1.5, 0.25, 0.0};
  double chi2 = 0.0;
  gaussian(v, x.data(), y.data(), w.data(), z.data(), 5, 5, chi2);
  EXPECT_DOUBLE_EQ(z[0], 2.25);
  EXPECT_NEAR(z[1], 0.25 + 2.0 * std::exp(-18.0), 1e-15);  // exactly 6 sigma: included
  EXPECT_DOUBLE_EQ(z[2], 0.25);                              // beyond 6 sigma
  EXPECT_NEAR(z[3], 0.25 + 2.0 * std::exp(-0.5 * (2.0 / 1.5) * (2.0 / 1.5)), 1e-14);
  EXPECT_EQ(z[4], 0.0);  // weight 0: no model, no chi-square
  double expect = 0.0;
  for (int i = 0; i < 4; ++i) expect += z[i] * z[i];
  EXPECT_NEAR(chi2, expect, 1e-12);

  // +300 km/s moves a 6563 A line red-wards by about 6.57 A.
  double vs[5] = {6563.0, 1.0, 1.0, 0.0, 300.0};
  std::vector<double> xs(2001);
  for (int i = 0; i < 2001; ++i) xs[i] = 6560.0 + 0.005 * i;
  std::vector<double> ys(xs.size(), 0.0), ws(xs.size(), 1.0), zs(xs.size());
  gaussian(vs, xs.data(), ys.data(), ws.data(), zs.data(), 2001, 5, chi2);
  const auto peak = std::max_element(zs.begin(), zs.end()) - zs.begin();
  EXPECT_NEAR(xs[peak] - 6563.0, 6563.0 * 300.0 / kC, 0.005);

  // Negative sigma contributes nothing; D = 2 is the offset alone.
  double vn[5] = {6563.0, 5.0, -1.0, 0.5, 0.0};
  gaussian(vn, x.data(), y.data(), w.data(), z.data(), 4, 5, chi2);
  EXPECT_DOUBLE_EQ(z[0], 0.5);
  double v2[2] = {0.75, 0.0};
  gaussian(v2, x.data(), y.data(), w.data(), z.data(), 4, 2, chi2);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(z[i], 0.75);
}

TEST(GaussianModel, RisingAndUnorderedWavelengthsGiveTheSameCurve) {
  // Three lines (one with a negative sigma, one sitting exactly 6 sigma from
  // grid points) on a rising grid with masked points, and the same points
  // in scrambled order: every model value agrees to the bit.
  const double v[11] = {4700.0, 1.5, 2.0, 4712.0, 0.7, 0.5, 4730.0, 3.0, -1.0, 0.125, 80.0};
  std::vector<double> x, y, w;
  for (int i = 0; i <= 400; ++i) {
    x.push_back(4680.0 + 0.25 * i);
    y.push_back(0.01 * (i % 7));
    w.push_back(i % 13 == 0 ? 0.0 : 2.0);
  }
  const double fcen = 4712.0 * (1.0 + 3.335640952e-6 * 80.0);
  x.push_back(fcen + 3.0);  // keeps the grid rising only when sorted below
  y.push_back(0.0);
  w.push_back(1.0);
  std::vector<int> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
  std::vector<double> xs, ys, ws;
  for (int k : order) {
    xs.push_back(x[k]);
    ys.push_back(y[k]);
    ws.push_back(w[k]);
  }
  const int n = static_cast<int>(x.size());
  std::vector<double> zs(n), zu(n);
  double cs = 0.0, cu = 0.0;
  gaussian(v, xs.data(), ys.data(), ws.data(), zs.data(), n, 11, cs);  // rising
  gaussian(v, x.data(), y.data(), w.data(), zu.data(), n, 11, cu);     // last point out of order
  for (int p = 0; p < n; ++p) ASSERT_EQ(zs[p], zu[order[p]]) << p;
  EXPECT_NEAR(cs, cu, 1e-12 * cs);
  // The point 3 A (exactly 6 sigma) from the second line's shifted centre
  // takes its term; the negative-sigma line adds nothing.
  const auto at = static_cast<std::size_t>(std::find(xs.begin(), xs.end(), fcen + 3.0) - xs.begin());
  EXPECT_GT(zs[at], 0.125 + 0.7 * std::exp(-18.0) * 0.999);
  EXPECT_EQ(zs[0], 0.0);  // first point is masked (weight 0)
}

TEST(LineOptimiser, MudarindIsAPermutation) {
  rng::seed_from(7);
  for (int n : {1, 4, 30}) {
    std::vector<int> p(n);
    for (int rep = 0; rep < 20; ++rep) {
      mudarind(n, p.data());
      std::vector<int> s = p;
      std::sort(s.begin(), s.end());
      for (int i = 0; i < n; ++i) ASSERT_EQ(s[i], i + 1);
    }
  }
}

TEST(LineStats, MedianArray) {
  std::vector<double> v(30);
  std::iota(v.begin(), v.end(), 1.0);
  std::reverse(v.begin(), v.end());
  EXPECT_DOUBLE_EQ(medianarray(v, -1e15, 1), 15.5);
  EXPECT_DOUBLE_EQ(medianarray(v, -1e15, 0), 15.5);
  EXPECT_DOUBLE_EQ(medianarray(v, 10.0, 1), 20.5);  // 11..30 take part
  EXPECT_DOUBLE_EQ(medianarray(v, 11.0, 1), 21.0);  // 12..30, odd count
  EXPECT_DOUBLE_EQ(medianarray(v, 100.0, 1), -999.0);
  std::vector<double> eq(30, 3.25);
  EXPECT_DOUBLE_EQ(medianarray(eq, -1e15, 1), 3.25);
}

// A noise-free single Gaussian on a 1 A grid.
struct OneLine {
  std::vector<double> x, y, w;
  OneLine(double c, double A, double s, double Y, double V) {
    for (double xi = c - 25.0; xi <= c + 25.0; xi += 1.0) {
      x.push_back(xi);
      const double e = xi - c * (1.0 + V / kC);
      y.push_back(Y + A * std::exp(-0.5 * e * e / (s * s)));
      w.push_back(100.0);
    }
  }
};

TEST(LineOptimiser, StopRulesAndRepeatability) {
  OneLine d(6563.0, 3.0, 2.0, 0.0, 0.0);
  const int n = static_cast<int>(d.x.size());
  double lo[5] = {6561.0, 0.0, 0.75, -12.0, -300.0};
  double hi[5] = {6565.0, 60.0, 10.0, 12.0, 300.0};
  std::vector<double> curves(30 * n), pop(30 * 5);
  double best[5] = {6563.0, 1.0, 1.0, 0.0, 0.0};
  double K = 0.0, bf = 0.0;
  int ne = 0, ng = 0;

  // Seeded start: member 1 is the given vector; at least 400 generations.
  rng::seed_from(11);
  de_optimized(gaussian, 5, lo, hi, 30, 200, 0.9, 0.5, K, best, bf, ne, 0.01, d.x.data(),
               d.y.data(), d.w.data(), n, curves.data(), pop.data(), 0, ng, 1.05);
  EXPECT_GE(ng, 400);
  EXPECT_EQ(ng % 200, 0);
  EXPECT_EQ(ne, 30 * (ng + 1));
  // The returned curves are those of the final members.
  std::vector<double> z(n);
  double f = 0.0;
  gaussian(pop.data() + 5 * 7, d.x.data(), d.y.data(), d.w.data(), z.data(), n, 5, f);
  for (int i = 0; i < n; ++i) ASSERT_DOUBLE_EQ(curves[7 * n + i], z[i]);

  // Same seed and input: same result.
  auto run_once = [&](int seed, std::vector<double>& out) {
    double b[5] = {0, 0, 0, 0, 0};
    double k2 = 0.0, bf2 = 0.0;
    int ne2 = 0, ng2 = 0;
    rng::seed_from(seed);
    de_optimized(gaussian, 5, lo, hi, 30, 200, 0.9, 0.5, k2, b, bf2, ne2, 1.0, d.x.data(),
                 d.y.data(), d.w.data(), n, curves.data(), pop.data(), 1, ng2, 1.2);
    out.assign(b, b + 5);
    out.push_back(ng2);
  };
  std::vector<double> r1, r2;
  run_once(5, r1);
  run_once(5, r2);
  EXPECT_EQ(r1, r2);

  // A slot without spread never converges: the run goes to 10000 generations.
  double lo0[5] = {6561.0, 0.0, 0.75, 0.0, -300.0};
  double hi0[5] = {6565.0, 60.0, 10.0, 0.0, 300.0};
  OneLine s(6563.0, 3.0, 2.0, 0.0, 0.0);
  s.x.resize(12);
  s.y.resize(12);
  s.w.resize(12);
  std::vector<double> c12(30 * 12);
  rng::seed_from(3);
  de_optimized(gaussian, 5, lo0, hi0, 30, 200, 0.9, 0.5, K, best, bf, ne, 0.01, s.x.data(),
               s.y.data(), s.w.data(), 12, c12.data(), pop.data(), 1, ng, 1.2);
  EXPECT_EQ(ng, 10000);
}

// Context over a spectrum given by its points.
struct Spec {
  std::vector<double> x, y, w, c;
  void bind(LineFitContext& ctx) const {
    ctx.x_vector = x;
    ctx.y_vector = y;
    ctx.w_vector = w;
    ctx.cont_vec = c;
    ctx.n = static_cast<int>(x.size());
  }
};

Spec flat(double a, double b, double step = 1.0) {
  Spec s;
  for (double xi = a; xi <= b + 1e-9; xi += step) {
    s.x.push_back(xi);
    s.y.push_back(0.0);
    s.w.push_back(1.0);
    s.c.push_back(1.0);
  }
  return s;
}

TEST(GroupSetup, RangeSelectionWindowAndBounds) {
  LineFitContext ctx;
  fill_line_list(ctx);

  // No weighted point: no group has a line.
  Spec z = flat(3000, 9000);
  std::fill(z.w.begin(), z.w.end(), 0.0);
  z.bind(ctx);
  usable_range(ctx);
  for (ctx.g = 0; ctx.g <= 29; ++ctx.g) {
    ctx.islinefitok = 1;
    EXPECT_FALSE(setup_group(ctx));
    EXPECT_EQ(ctx.m, 0);
    EXPECT_EQ(ctx.islinefitok, 1);
  }

  // Range ending between Halpha and [NII]6583: group 0 is fitted with two
  // lines; its window starts 600 km/s + 5 A blue of [NII]6548.
  Spec s = flat(6400, 6585);
  s.bind(ctx);
  usable_range(ctx);
  EXPECT_DOUBLE_EQ(ctx.lbd_upp, 6585.0 * (1.0 - 600.0 / kC));
  ctx.g = 0;
  ASSERT_TRUE(setup_group(ctx));
  EXPECT_EQ(ctx.m, 2);
  EXPECT_EQ(ctx.nhier, 3);
  EXPECT_EQ(ctx.indexvec[0], 40);
  EXPECT_EQ(ctx.indexvec[1], 41);
  EXPECT_EQ(ctx.D, 8);
  EXPECT_DOUBLE_EQ(ctx.x_fitted.front(), std::ceil(6548.0 * 0.9979986154288111 - 5.0));
  EXPECT_DOUBLE_EQ(ctx.x_fitted.back(), std::floor(6562.8 * 1.0020013845711888 + 5.0));
  EXPECT_DOUBLE_EQ(ctx.parv_max[ctx.D - 1], 300.0);

  // A masked pixel shortens the window instead of entering it.
  Spec wide = flat(3500, 8000);
  wide.y[4861 - 3500] = 2.0;
  wide.w[4862 - 3500] = 0.0;
  wide.bind(ctx);
  usable_range(ctx);
  ctx.g = 4;
  ASSERT_TRUE(setup_group(ctx));
  EXPECT_EQ(std::count(ctx.x_fitted.begin(), ctx.x_fitted.end(), 4862.0), 0);
  EXPECT_DOUBLE_EQ(ctx.ymax, 2.0);
  EXPECT_DOUBLE_EQ(ctx.delta, 1.0);
  const double lb = 4861.3;
  EXPECT_DOUBLE_EQ(ctx.parv_min[0], lb - 2.0);
  EXPECT_DOUBLE_EQ(ctx.parv_max[0], lb + 2.0);
  EXPECT_DOUBLE_EQ(ctx.parv_max[1], 40.0);
  EXPECT_DOUBLE_EQ(ctx.parv_min[2], 0.75);
  EXPECT_DOUBLE_EQ(ctx.parv_max[2], 10.0);
  EXPECT_DOUBLE_EQ(ctx.parv_min[3], -8.0);

  // Velocity bounds: +-300 km/s up to group 12, +-100 from group 13.
  ctx.g = 12;
  ASSERT_TRUE(setup_group(ctx));
  EXPECT_DOUBLE_EQ(ctx.parv_max[ctx.D - 1], 300.0);
  ctx.g = 13;
  ASSERT_TRUE(setup_group(ctx));
  EXPECT_DOUBLE_EQ(ctx.parv_min[ctx.D - 1], -100.0);
  ctx.g = 29;
  ASSERT_TRUE(setup_group(ctx));
  EXPECT_EQ(ctx.D, 11);
}

TEST(GroupSetup, TenPointWindowIsNotFitted) {
  // Weighted points far on both sides set the range; k points inside the
  // Hbeta window.
  for (int k : {10, 11}) {
    Spec s = flat(4800, 4920);
    std::fill(s.w.begin(), s.w.end(), 0.0);
    s.w.front() = s.w.back() = 1.0;
    for (int i = 0; i < k; ++i) s.w[4855 - 4800 + i] = 1.0;
    LineFitContext ctx;
    fill_line_list(ctx);
    s.bind(ctx);
    usable_range(ctx);
    ctx.g = 4;
    ctx.islinefitok = 1;
    EXPECT_EQ(setup_group(ctx), k == 11);
    EXPECT_EQ(ctx.npix, k);
    EXPECT_EQ(ctx.islinefitok, k == 11 ? 1 : 0);
  }
}

TEST(GroupFit, DoubletRecoveryAndWidthTie) {
  // [OIII] doublet with equal widths, ratio 3, shifted by +40 km/s.
  Spec s = flat(4800, 5100);
  const double V = 40.0, sig = 2.2;
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    for (auto [c, A] : {std::pair{4958.9, 1.0}, std::pair{5006.8, 3.0}}) {
      const double e = s.x[i] - c * (1.0 + V / kC);
      s.y[i] += A * std::exp(-0.5 * e * e / (sig * sig));
    }
    s.w[i] = 400.0;
  }
  LineFitContext ctx;
  fill_line_list(ctx);
  s.bind(ctx);
  usable_range(ctx);
  ctx.g = 1;
  ctx.islinefitok = 1;
  ASSERT_TRUE(setup_group(ctx));
  rng::seed_from(21);
  executionfit(ctx);
  EXPECT_EQ(ctx.islinefitok, 1);
  const double f = 1.0 + 3.335640952e-6 * ctx.best_ind[7];
  EXPECT_NEAR(ctx.best_ind[0] * f, 4958.9 * (1 + V / kC), 0.05);
  EXPECT_NEAR(ctx.best_ind[3] * f, 5006.8 * (1 + V / kC), 0.02);
  EXPECT_NEAR(ctx.best_ind[1], 1.0, 0.02);
  EXPECT_NEAR(ctx.best_ind[4], 3.0, 0.02);
  EXPECT_NEAR(ctx.best_ind[5], sig, 0.02);
  // Both sigmas were tied to the stronger line's for the last pass.
  const double S = ctx.parv_min[5] / 0.8;
  EXPECT_NEAR(ctx.parv_max[5], 1.2 * S, 1e-12);
  EXPECT_NEAR(ctx.parv_min[2], 0.8 * S, 1e-12);
  for (int m = 0; m < kLineNP; ++m) {
    EXPECT_GE(ctx.popxbest[m][2], 0.8 * S - 1e-12);
    EXPECT_LE(ctx.popxbest[m][2], 1.2 * S + 1e-12);
    for (int j = ctx.D; j < kLineMaxD; ++j) EXPECT_EQ(ctx.popxbest[m][j], -999.0);
  }
}

TEST(LineStatistics, BlocksFluxesWidthsAndErrors) {
  Spec s = flat(6500, 6630);
  std::fill(s.c.begin(), s.c.end(), 2.0);
  // Residual noise and weights that the error terms can see.
  for (std::size_t i = 0; i < s.x.size(); ++i) {
    s.y[i] = 0.03 * std::cos(0.7 * s.x[i]);
    s.w[i] = 4.0 + (i % 3);
  }
  LineFitContext ctx;
  fill_line_list(ctx);
  s.bind(ctx);
  ctx.resolution_el = 3.0;
  ctx.resolution_kind = 1;
  ctx.D = 5;
  ctx.npix = 41;
  for (int i = 0; i < ctx.npix; ++i) {
    ctx.x_fitted.push_back(6543.0 + i);
    ctx.y_fitted.push_back(0.0);
    ctx.w_fitted.push_back(1.0);
  }
  ctx.curves_f.assign(static_cast<std::size_t>(30 * ctx.npix), 0.01);
  ctx.best_ind = {6563.0, 1.2, 1.6, 0.1, 25.0};
  for (int m = 0; m < 30; ++m) {
    const double t = m / 29.0;
    ctx.popxbest[m] = {};
    ctx.popxbest[m][0] = 6563.0;
    ctx.popxbest[m][1] = 1.0 + t * t;
    ctx.popxbest[m][2] = 1.5 + 0.01 * (m % 3);
    ctx.popxbest[m][3] = 0.1;
    ctx.popxbest[m][4] = 25.0;
  }
  calculastats(ctx, 41, 1);
  const auto& r = ctx.res;
  // Block 1: the best member.
  EXPECT_DOUBLE_EQ(r.pf(41, 1, 2), 1.2);
  EXPECT_DOUBLE_EQ(r.pf(41, 1, 4), 25.0);  // velocity is slot D
  EXPECT_DOUBLE_EQ(r.pf(41, 1, 5), 0.1);   // offset is slot D-1
  EXPECT_NEAR(r.pf(41, 1, 6), 1.2 * 1.6 * kSqrt2Pi, 1e-12);
  EXPECT_NEAR(r.pf(41, 1, 7), 1.2 * 1.6 * kSqrt2Pi / 2.0, 1e-12);
  // Block 2: flux from the mean amplitude and mean sigma.
  double sa = 0, ss = 0, sp = 0;
  for (int m = 0; m < 30; ++m) {
    sa += ctx.popxbest[m][1];
    ss += ctx.popxbest[m][2];
    sp += ctx.popxbest[m][1] * ctx.popxbest[m][2];
  }
  EXPECT_NEAR(r.pf(41, 2, 2), sa / 30, 1e-12);
  EXPECT_NEAR(r.pf(41, 2, 6), sa / 30 * ss / 30 * kSqrt2Pi, 1e-12);
  EXPECT_GT(std::fabs(r.pf(41, 2, 6) - sp / 30 * kSqrt2Pi), 1e-6);
  // Block 3: product of the medians.
  const double medA = 1.0 + (196.0 + 225.0) / (2.0 * 841.0);
  EXPECT_NEAR(r.pf(41, 3, 2), medA, 1e-12);
  EXPECT_NEAR(r.pf(41, 3, 3), 1.51, 1e-12);  // ten each of 1.50, 1.51, 1.52
  EXPECT_NEAR(r.pf(41, 3, 6), medA * 1.51 * kSqrt2Pi, 1e-12);
  // Spread of the population about the block value, divisor 29.
  double v = 0;
  for (int m = 0; m < 30; ++m) v += (ctx.popxbest[m][1] - sa / 30) * (ctx.popxbest[m][1] - sa / 30);
  EXPECT_NEAR(r.pe(41, 2, 2), std::sqrt(v / 29), 1e-12);
  EXPECT_DOUBLE_EQ(r.pe(41, 1, 1), 0.0);
  // Flux and EW errors of every block from their definition: side noise,
  // resolution term, population term and model scatter in quadrature. The
  // population term is the largest of three estimates; the populations below
  // make each of them the largest for some block.
  bool won[3] = {false, false, false};  // dispersion, propagated, relative
  auto check_errors = [&](const char* what) {
    calculastats(ctx, 41, 1);
    for (int b = 1; b <= 3; ++b) {
      const double lam = r.pf(41, b, 1), A = r.pf(41, b, 2), sg = r.pf(41, b, 3);
      const double F = r.pf(41, b, 6), E = r.pf(41, b, 7);
      ASSERT_GT(E, 0.0) << what << b;
      EXPECT_NEAR(E, F / 2.0, 1e-12) << what << b;  // continuum 2
      int ncore = 0, nblue = 0, nred = 0;
      double inv_w = 0.0, yb = 0.0, yr = 0.0;
      for (std::size_t i = 0; i < s.x.size(); ++i) {
        if (!(s.w[i] > 0.0)) continue;
        const double x = s.x[i];
        if (x >= lam - 3 * sg && x <= lam + 3 * sg) ++ncore, inv_w += 1.0 / s.w[i];
        if (x >= lam - 6 * sg && x <= lam - 3 * sg) ++nblue, yb += s.y[i] * s.y[i];
        if (x >= lam + 3 * sg && x <= lam + 6 * sg) ++nred, yr += s.y[i] * s.y[i];
      }
      ASSERT_GT(nblue, 1);
      ASSERT_GT(nred, 1);
      const double Nc = std::sqrt(inv_w);
      const double Ns = 0.5 * (std::sqrt(yb / (nblue - 1)) + std::sqrt(yr / (nred - 1)));
      double msum = 0.0;
      for (int i = 0; i < ctx.npix; ++i)
        if (ctx.x_fitted[i] >= lam - 3 * sg && ctx.x_fitted[i] <= lam + 3 * sg && ctx.w_fitted[i] > 0.0)
          msum += 30 * (0.01 - ctx.y_fitted[i]) * (0.01 - ctx.y_fitted[i]);
      const double M = std::sqrt(msum / (30.0 * (ncore - 1)));
      const double H = std::sqrt(E / (3.0 / 2.3548200450309493) + ncore) * Nc;
      double vA = 0, vS = 0, C = 0, DF = 0;
      for (int m = 0; m < 30; ++m) {
        const double Am = ctx.popxbest[m][1], Sm = ctx.popxbest[m][2];
        vA += (Am - A) * (Am - A) / 29;
        vS += (Sm - sg) * (Sm - sg) / 29;
        C += (Am - A) * (Sm - sg) / 29;
        DF += (Am * Sm * kSqrt2Pi - F) * (Am * Sm * kSqrt2Pi - F) / 29;
      }
      DF = std::sqrt(DF);
      EXPECT_NEAR(r.pe(41, b, 2), std::sqrt(vA), 1e-12) << what << b;
      EXPECT_NEAR(r.pe(41, b, 3), std::sqrt(vS), 1e-12) << what << b;
      const double PF = kSqrt2Pi * std::sqrt(A * A * vS + sg * sg * vA + 2 * A * sg * std::fabs(C));
      const double RF = F * std::sqrt(vA / A + vS / sg);
      const double T = std::max({DF, PF, RF});
      won[0] |= T == DF;
      won[1] |= T == PF;
      won[2] |= T == RF;
      const double fe = std::sqrt(Ns * Ns + H * H + T * T + M * M);
      EXPECT_NEAR(r.pe(41, b, 6), fe, 1e-9 * fe) << what << b;
      const double ee = E * std::sqrt(fe * fe / (F * F) + std::pow(Nc / (2.0 * ncore), 2));
      EXPECT_NEAR(r.pe(41, b, 7), ee, 1e-9 * ee) << what << b;
    }
  };
  check_errors("spread amplitudes, block ");
  // Small amplitudes: the relative estimate (variances over |A| and |sigma|)
  // falls below the propagated one.
  ctx.best_ind[1] = 0.06;
  for (int m = 0; m < 30; ++m) ctx.popxbest[m][1] *= 0.05;
  check_errors("small amplitudes, block ");
  // Amplitude and sigma both wide and tied together: the products spread
  // more than their linear propagation.
  ctx.best_ind[1] = 1.0;
  ctx.best_ind[2] = 1.0;
  for (int m = 0; m < 30; ++m) {
    ctx.popxbest[m][1] = m % 2 ? 2.0 : 0.4;
    ctx.popxbest[m][2] = m % 2 ? 2.0 : 0.4;
  }
  check_errors("wide tied population, block ");
  EXPECT_TRUE(won[0] && won[1] && won[2]) << won[0] << won[1] << won[2];
  EXPECT_EQ(ctx.IsKeepOn, 1);

  // Zero best amplitude: flux 0, no EW, flux/EW errors missing, the rest kept.
  ctx.best_ind[1] = 0.0;
  calculastats(ctx, 41, 1);
  EXPECT_DOUBLE_EQ(ctx.res.pf(41, 1, 6), 0.0);
  EXPECT_DOUBLE_EQ(ctx.res.pf(41, 1, 7), -999.0);
  EXPECT_DOUBLE_EQ(ctx.res.pe(41, 1, 6), -999.0);
  EXPECT_DOUBLE_EQ(ctx.res.pe(41, 1, 7), -999.0);
  EXPECT_GT(ctx.res.pe(41, 1, 2), 0.0);
  EXPECT_GT(ctx.res.pf(41, 2, 7), 0.0);

  // A continuum window between two grid points: no EW for that block.
  ctx.best_ind = {6563.0, 1.2, 0.2, 0.1, 25.0};  // windows 6562.4..6562.8, 6563.2..6563.6
  calculastats(ctx, 41, 1);
  EXPECT_DOUBLE_EQ(ctx.res.pf(41, 1, 7), -999.0);
  EXPECT_GT(ctx.res.pf(41, 1, 6), 0.0);

  // A resolution that is not positive leaves the errors unavailable, never NaN.
  ctx.best_ind = {6563.0, 1.2, 1.6, 0.1, 25.0};
  for (double R : {0.0, -1e-4}) {
    ctx.resolution_el = R;
    calculastats(ctx, 41, 1);
    EXPECT_GT(ctx.res.pf(41, 1, 7), 0.0);
    EXPECT_DOUBLE_EQ(ctx.res.pe(41, 1, 6), -999.0);
    EXPECT_DOUBLE_EQ(ctx.res.pe(41, 1, 7), -999.0);
    for (double e : ctx.res.paramerr) EXPECT_TRUE(std::isfinite(e));
  }
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// Restores the fast paths however a test ends.
struct ReferencePaths {
  explicit ReferencePaths(bool on) { vecmath::reference_paths() = on; }
  ~ReferencePaths() { vecmath::reference_paths() = false; }
};

TEST(GaussianModel, EveryVectorPathEqualsReferenceAndTheDefinition) {
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int rep = 0; rep < 300; ++rep) {
    // 0 .. 4 lines on a rising grid of 1 .. 400 points with masked points
    // and repeated wavelengths; windows of every length hit the vector tails.
    // Every third grid has a gap (points left out) and one in five a crowded
    // stretch, so the windows lie far from where an even grid puts them.
    const int m = rep % 5, D = 3 * m + 2;
    const int n = 1 + static_cast<int>(u(g) * 400);
    const double step = 0.1 + u(g);
    const double gap = rep % 3 == 1 ? 60.0 * step : 0.0;
    const bool crowd = rep % 5 == 2;
    std::vector<double> x(n), y(n), w(n);
    for (int i = 0; i < n; ++i) {
      const double at = crowd && i > n / 4 ? n / 4 + 0.1 * (i - n / 4) : i;
      x[i] = i % 17 == 3 ? x[i - 1] : 5000.0 + step * at + (i > n / 3 ? gap : 0.0);
      y[i] = u(g) - 0.2;
      w[i] = u(g) < 0.1 ? 0.0 : 1.0 + u(g);
    }
    std::vector<double> v(D);
    for (int k = 0; k < m; ++k) {
      v[3 * k] = 5000.0 + u(g) * (x[n - 1] - 5000.0 + 10.0 * step);
      v[3 * k + 1] = 3.0 * u(g);
      v[3 * k + 2] = (u(g) < 0.1 ? -1.0 : 0.05 + 3.0 * u(g)) * step;
    }
    v[D - 2] = u(g) - 0.5;
    v[D - 1] = 600.0 * u(g) - 300.0;
    std::vector<double> zf(n), zr(n), zg(n);
    double cf = 0.0, cr = 0.0, cg = 0.0;
    gaussian(v.data(), x.data(), y.data(), w.data(), zg.data(), n, D, cg);
    {
      ReferencePaths ref(true);
      gaussian_rising(v.data(), x.data(), y.data(), w.data(), zr.data(), n, D, cr);
    }
    ASSERT_EQ(std::bit_cast<std::uint64_t>(cg), std::bit_cast<std::uint64_t>(cr)) << rep;
    for (const vecmath::Path path : test::processor_paths()) {
      test::ForcedPath on(path);
      gaussian_rising(v.data(), x.data(), y.data(), w.data(), zf.data(), n, D, cf);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(cf), std::bit_cast<std::uint64_t>(cr))
          << vecmath::path_name(path) << " " << rep;
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(zf[i]), std::bit_cast<std::uint64_t>(zr[i]))
            << vecmath::path_name(path) << " " << rep << " " << i;
    }
    const double f = 1.0 + 3.335640952e-6 * v[D - 1];
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(zr[i]), std::bit_cast<std::uint64_t>(zg[i])) << rep << " " << i;
      // The definition, with the C library's exp.
      double z = 0.0;
      if (w[i] > 0.0) {
        for (int k = 0; k < m; ++k) {
          const double e = x[i] - f * v[3 * k], s = v[3 * k + 2];
          if (6.0 * s >= std::fabs(e)) z += v[3 * k + 1] * std::exp(-(e * e) / (2.0 * s * s));
        }
        z += v[D - 2];
      }
      ASSERT_NEAR(zr[i], z, 1e-14 * (1.0 + std::fabs(z))) << rep << " " << i;
    }
  }
}

// Ranks by the definition (stable ascending sort) on draws with ties, on
// both sides of the 32 draws the vector counting takes: every path agrees.
TEST(LineOptimiser, RanksOfDrawsWithTiesFollowPosition) {
  auto definition = [](const std::vector<double>& r) {
    std::vector<int> p(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
      int below = 0;
      for (std::size_t k = 0; k < r.size(); ++k) below += r[k] < r[i] || (r[k] == r[i] && k < i);
      p[i] = below + 1;
    }
    return p;
  };
  std::vector<std::vector<double>> cases = {{0.5}, {0.5, 0.5}, {0.7, 0.2, 0.7, 0.2}, {0.3, 0.3, 0.3, 0.3, 0.3}};
  std::mt19937 g(11);
  for (int n : {5, 31, 32, 33}) {
    std::vector<double> r(n);
    for (auto& v : r) v = static_cast<double>(g() % 1000) / 1000.0;  // distinct as drawn ...
    cases.push_back(r);
    for (int k = 0; k + 3 < n; k += 4) r[k + 3] = r[k];  // ... and with ties
    cases.push_back(r);
  }
  for (const auto& r : cases) {
    const int n = static_cast<int>(r.size());
    std::vector<int> fast(n), ref(n);
    rank_draws(n, r.data(), fast.data());
    vesk::vecmath::reference_paths() = true;
    rank_draws(n, r.data(), ref.data());
    vesk::vecmath::reference_paths() = false;
    EXPECT_EQ(fast, definition(r)) << n;
    EXPECT_EQ(ref, definition(r)) << n;
  }
}

TEST(LineOptimiser, MudarindRanksTheDrawsInOrder) {
  // Element i gets the rank of the i-th draw among all draws.
  for (int n : {2, 4, 30, 97}) {
    rng::seed_from(3 + n);
    std::vector<double> r(n);
    rng::uniform_fill(r.data(), r.size());
    rng::seed_from(3 + n);
    std::vector<int> p(n);
    mudarind(n, p.data());
    for (int i = 0; i < n; ++i) {
      int below = 0;
      for (int k = 0; k < n; ++k) below += r[k] < r[i] || (r[k] == r[i] && k < i);
      ASSERT_EQ(p[i], below + 1) << n << " " << i;
    }
  }
}

}  // namespace
}  // namespace vesk
