// Nebular continuum, line table and free-bound tables, checked against
// published physics where it exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "nebular/nebular.h"
#include "platform/runend.h"
#include "support/testenv.h"

namespace vesk {
namespace {

std::vector<double> grid(double lo, double hi, double step) {
  std::vector<double> g;
  for (int i = 0;; ++i) {
    const double l = lo + step * i;
    if (l > hi + 1e-9) break;
    g.push_back(l);
  }
  return g;
}

struct NebRun {
  std::vector<double> col, nebl = std::vector<double>(20000, 0.0),
                           nebf = std::vector<double>(20000, 0.0);
  int flag = 1;
  std::string out;
};

NebRun run_neb(const std::vector<double>& lam, double Te, double ne, double Z,
               std::vector<double> qhc = {1.0}) {
  NebRun r;
  r.col.assign(lam.size() * qhc.size(), -1.0);
  testing::internal::CaptureStdout();
  nebemission(lam, NebColumns{r.col.data(), static_cast<int>(lam.size()), static_cast<int>(qhc.size())},
              qhc, r.nebl, r.nebf, Te, ne, Z, "prob.log", r.flag, 0);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// ---------------------------------------------------------------------------
TEST(NebEmission, CaseBLineEnergiesAndControlLine) {
  test::TempDir dir;
  const auto lam = grid(3000.0, 10000.0, 1.0);
  NebRun r = run_neb(lam, 1.0e4, 100.0, 0.02);
  ASSERT_EQ(r.flag, 1);
  // Case B, Te = 1e4 K, ne = 100: h nu(Hbeta) alpha_eff(Hbeta) / alpha_B.
  EXPECT_NEAR(r.nebf[2], 4.7646e-13, 0.0001e-13);
  EXPECT_NEAR(r.nebf[3], 1.364e-12, 0.001e-12);
  EXPECT_NEAR(r.nebf[2] / r.nebf[3], 1.0 / 2.863, 1e-12);
  EXPECT_NE(r.out.find("    ... Control test for H\u03b2: 0.47646E-12 [erg/s/NLyC]"), std::string::npos)
      << r.out;
  EXPECT_DOUBLE_EQ(r.nebl[2], 4861.33);
  EXPECT_DOUBLE_EQ(r.nebl[36], static_cast<double>(4068.6f));
  EXPECT_EQ(r.nebl[63], 0.0);
  EXPECT_EQ(r.nebf[63], 0.0);
  EXPECT_EQ(r.col.front(), 0.0);
  EXPECT_EQ(r.col.back(), 0.0);
}

TEST(NebEmission, TemperatureDensityAndMetallicityInterpolation) {
  test::TempDir dir;
  const auto lam = grid(4000.0, 7000.0, 10.0);
  // Te above the table uses the 20000 K lines; ne below it the 100 cm^-3 ones.
  NebRun hot = run_neb(lam, 30000.0, 10.0, 0.02);
  NebRun edge = run_neb(lam, 20000.0, 100.0, 0.02);
  ASSERT_EQ(hot.flag, 1);
  for (int k = 0; k < NumTNebl; ++k) EXPECT_DOUBLE_EQ(hot.nebf[k], edge.nebf[k]);
  EXPECT_NEAR(hot.nebf[3] / hot.nebf[2], 2.747, 1e-12);
  NebRun dense = run_neb(lam, 1.0e4, 1.0e6, 0.02);
  EXPECT_NEAR(dense.nebf[3] / dense.nebf[2], 2.806, 1e-12);
  // Non-finite gas conditions fall back to the table limits.
  NebRun nan = run_neb(lam, NAN, INFINITY, 0.02);
  EXPECT_EQ(nan.flag, 1);
  for (double v : nan.col) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(nan.nebf[3] / nan.nebf[2], 2.918, 1e-12);  // 5000 K, 1e6 cm^-3

  // [OIII] 5007 (position 43): sets A, B, C and their interpolation.
  const double A = 3.159f, B = 4.752f, C = 4.081f;
  struct Case { double Z, ratio; } cases[] = {
      {0.0, A}, {0.0004, A}, {0.004, B}, {0.006, 0.5 * (B + C)}, {0.008, C}, {0.03, C},
      {0.0022, A + (B - A) * 0.5}};
  for (const auto& c : cases) {
    NebRun r = run_neb(lam, 1.0e4, 100.0, c.Z);
    EXPECT_NEAR(r.nebf[42] / r.nebf[2], c.ratio, 1e-6) << "Z = " << c.Z;
  }
}

TEST(NebEmission, FailuresReportAndClearFlag) {
  test::TempDir dir;
  std::vector<double> lam = {4000.0, 4001.0, 4001.0, 4002.0};
  std::vector<double> col(8, 5.0), l63(63), f63(63), l62(62);
  int flag = 1;
  testing::internal::CaptureStdout();
  // A repeated wavelength passes.
  nebemission(lam, NebColumns{col.data(), 4, 2}, std::vector<double>{0.0, 1.0}, l63, f63, 1e4,
              100.0, 0.02, "prob.log", flag);
  EXPECT_EQ(flag, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(col[i], 0.0);  // first column: rate 0
  // A rate that is not a number is taken in its place but gives an empty column.
  nebemission(lam, NebColumns{col.data(), 4, 2}, std::vector<double>{NAN, 1.0}, l63, f63, 1e4,
              100.0, 0.02, "prob.log", flag);
  EXPECT_EQ(flag, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(col[i], 0.0);
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(std::isfinite(col[i]));

  struct Case {
    std::vector<double> lam, qhc;
    bool short_oel;
    int flag_in;
    const char* msg;
  } cases[] = {
      {{4000.0, 3999.0, 4002.0}, {1.0}, false, 1, "[NebEmission] \u03bb is not increasing @@@@"},
      {{4000.0, 4001.0}, {0.0, -1.0}, false, 1, "[NebEmission] QHc_base has no positive"},
      {{4000.0, 4001.0}, {}, false, 1, "[NebEmission] QHc_base has no positive"},
      {{4000.0, 4001.0}, {1.0}, true, 1, "[NebEmission] OEL_nebl--f < NumTNebl @"},
      {{4000.0, 4001.0}, {1.0}, false, 0, "[NebEmission] IsKeepOn not equal to 1@"},
  };
  for (auto& c : cases) {
    int f = c.flag_in;
    std::vector<double> out(8, 0.0);
    nebemission(c.lam, NebColumns{out.data(), 4, 2}, c.qhc, c.short_oel ? l62 : l63, f63, 1e4,
                100.0, 0.02, "prob.log", f);
    EXPECT_EQ(f, 0) << c.msg;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string log = test::read_file("prob.log");
  for (auto& c : cases) {
    EXPECT_NE(out.find(std::string("    ") + c.msg), std::string::npos) << c.msg;
    EXPECT_NE(log.find(c.msg), std::string::npos) << c.msg;
  }
  EXPECT_NE(log.find("VESK - "), std::string::npos);
}

// The nebular continuum per ionising photon: Balmer and Paschen jumps, and
// continuity away from the edges.
TEST(NebEmission, ContinuumJumpsAndSmoothness) {
  test::TempDir dir;
  const auto lam = grid(3000.0, 10000.0, 1.0);
  NebRun r = run_neb(lam, 1.0e4, 100.0, 0.02);
  ASSERT_EQ(r.flag, 1);
  auto at = [&](double l) { return r.col[static_cast<std::size_t>(l - 3000.0)]; };
  // F_lambda jumps up blueward of the Balmer (3646 A) and Paschen (8204 A) edges.
  EXPECT_GT(at(3645.0) / at(3648.0), 3.0);
  EXPECT_GT(at(8203.0) / at(8206.0), 1.5);
  // Elsewhere neighbouring points differ by little, apart from the He I
  // edges (upper rows of the He I table's edge pairs).
  std::vector<double> edges = {3646.5, 8205.0};
  {
    std::ifstream in(".HeIfboundem.ascii");
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    double prev = -1.0;
    while (std::getline(in, line)) {
      int flag = 0;
      double e = 0.0;
      if (std::sscanf(line.c_str(), "%d %lf", &flag, &e) != 2) break;
      if (flag == 1 && e - prev < 5e-8) edges.push_back(911.2671 / e * 0.99946710 / 0.99946710);
      prev = e;
    }
  }
  ASSERT_GT(edges.size(), 100u);
  for (std::size_t i = 2; i + 2 < lam.size(); ++i) {
    const double l = lam[i];
    bool near_edge = false;
    for (double e : edges) near_edge = near_edge || std::fabs(l - e) < 2.5;
    if (near_edge) continue;
    EXPECT_NEAR(r.col[i + 1] / r.col[i], 1.0, 0.01) << l;
  }
  // Hotter gas: a smaller Balmer jump.
  NebRun hot = run_neb(lam, 2.0e4, 100.0, 0.02);
  auto hat = [&](double l) { return hot.col[static_cast<std::size_t>(l - 3000.0)]; };
  EXPECT_LT(hat(3645.0) / hat(3648.0), at(3645.0) / at(3648.0));
}

// The level of the nebular continuum against a published case-B relation: the
// Balmer jump BJ (F_lambda just blueward minus just redward of the Balmer
// limit, 3647.0 A in vacuum) over the H11 line flux follows
// Te = 368 (1 + 0.259 y+ + 3.409 y++) (BJ/H11)^-1.5 K (Liu et al. 2001), with
// the model's own helium weights y+ = 0.0897, y++ = 1.667e-6. The relation is
// a fit to published emission coefficients; 5 % in BJ/H11 (7.5 % in Te) is
// its accuracy here. Checked at the temperatures of the line tables.
TEST(NebEmission, BalmerJumpAgainstPublishedRelation) {
  test::TempDir dir;
  const std::vector<double> lam = {3600.0, 3646.9, 3647.2, 3700.0};
  for (double Te : {5000.0, 10000.0, 20000.0}) {
    NebRun r = run_neb(lam, Te, 100.0, 0.02);
    ASSERT_EQ(r.flag, 1);
    // Column unit: 3.826e33 erg s^-1 A^-1 per 1e40 photons s^-1.
    const double bj = (r.col[1] - r.col[2]) * 3.826e33 / 1.0e40;  // erg A^-1 per photon
    const double h11 = r.nebf[8];                                  // H11 3770 A, erg per photon
    const double want = std::pow(368.0 * (1.0 + 0.259 * 0.0897 + 3.409 * 1.667e-6) / Te, 2.0 / 3.0);
    EXPECT_NEAR(bj / h11 / want, 1.0, 0.05) << "Te = " << Te;
  }
}

TEST(NebEmission, SpeedOnDefaultGrid) {
  test::TempDir dir;
  const auto lam = grid(3000.0, 10000.0, 1.0);  // 7001 points
  run_neb(lam, 1.0e4, 100.0, 0.02);             // writes the tables
  // Best of several calls: the figure of the code, not of the machine's load.
  std::vector<double> col(lam.size()), nebl(20000), nebf(20000);
  const std::vector<double> qhc = {1.0};
  double best = 1e30;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 20; ++i) {
    int flag = 1;
    const auto t0 = std::chrono::steady_clock::now();
    nebemission(lam, NebColumns{col.data(), static_cast<int>(lam.size()), 1}, qhc, nebl, nebf,
                1.2e4, 100.0, 0.02, "prob.log", flag);
    best = std::min(best, std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - t0).count());
    EXPECT_EQ(flag, 1);
  }
  testing::internal::GetCapturedStdout();
  RecordProperty("nebemission_ms", std::to_string(best));
  std::printf("nebemission on 7001 points: %.3f ms\n", best);
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
  GTEST_SKIP() << "timing is checked in optimised builds only";
#else
  EXPECT_LT(best, 10.0);
#endif
}

}  // namespace
}  // namespace vesk
