// Two-photon, free-free and free-bound continua against published physics,
// and the coefficient-table file rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nebular/nebular.h"
#include "platform/runend.h"
#include "support/testenv.h"

namespace vesk {
namespace {

TEST(PhotonDecay, SpectrumAndEntryCheck) {
  test::TempDir dir;
  std::vector<double> lam = {1000.0, 1215.7, 2431.4, 5000.0, 0.0}, g(6, 9.0);
  int f = 1;
  photondecay(lam, g, 1.0e4, 4, "p.log", f);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(g[0], 0.0);
  EXPECT_EQ(g[1], 0.0);
  EXPECT_NEAR(g[2], 7.19, 0.01);  // y = 0.5: A(y) = 21.31 s^-1
  EXPECT_EQ(g[4], 0.0);
  EXPECT_EQ(g[5], 0.0);
  // Scales as Te^-0.722 apart from the small collisional term.
  std::vector<double> g2(6);
  photondecay(lam, g2, 2.0e4, 4, "p.log", f);
  EXPECT_NEAR(g2[2] / g[2], std::pow(2.0, -0.722), 1e-3);
  // A spectrum that already failed: report, flag 0, no end of run.
  f = 0;
  testing::internal::CaptureStdout();
  photondecay(lam, g2, 1.0e4, 4, "p.log", f);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[PhotonDecay] IsKeepOn not equal to 1@"),
            std::string::npos);
  EXPECT_EQ(f, 0);
  EXPECT_NE(test::read_file("p.log").find("[PhotonDecay] IsKeepOn not equal to 1@"), std::string::npos);
}

TEST(FreeFree, GauntFactorAndEmission) {
  // Radio limit (h nu << kT): the classical thermally averaged Gaunt factor
  // (sqrt(3)/pi) [ln((2kT)^1.5 / (pi e^2 nu m^0.5)) - 5 gamma_E / 2].
  const double T = 1.0e4, nu = 2.6e10;
  const double kT = 1.380649e-16 * T, e2 = 2.307077e-19, m = 9.1093837e-28;
  const double gclass = std::sqrt(3.0) / M_PI *
                        (std::log(std::pow(2.0 * kT, 1.5) / (M_PI * e2 * nu * std::sqrt(m))) -
                         2.5 * 0.5772156649);
  std::vector<double> fr = {nu}, g(1);
  int f = 0;
  hnstorey_91(T, 1.0, fr, g, 1, f);
  EXPECT_EQ(f, 1);
  EXPECT_NEAR(g[0] / gclass, 1.0, 0.05);

  // Optical: emission = 6.84 g exp(-h nu/kT) with g of order 1.1-1.4 (1e4 K).
  std::vector<double> lam = {5000.0, 10000.0}, out(2);
  freefree_em(lam, out, 1.0, T, 2, f);
  ASSERT_EQ(f, 1);
  for (double l : lam) {
    const double u = 6.62607015e-27 * 2.99792458e18 / l / kT;
    std::vector<double> fq = {2.99792458e18 / l}, gq(1);
    hnstorey_91(T, 1.0, fq, gq, 1, f);
    EXPECT_GT(gq[0], 1.0);
    EXPECT_LT(gq[0], 1.5);
    const double val = out[l == 5000.0 ? 0 : 1];
    EXPECT_NEAR(val / (6.843 * gq[0] * std::exp(-u)), 1.0, 2e-3) << l;
  }
  EXPECT_LT(out[0], out[1]);
  // Charge limits and rejected input leave the flag at 0.
  struct Case { double Z, T; int ok; } cases[] = {
      {126.0, 1e8, 1}, {126.5, 1e8, 0}, {0.5, 1e4, 0}, {1.0, -5.0, 0}, {1.0, NAN, 0}, {1.0, 0.0, 0}};
  for (auto& c : cases) {
    std::vector<double> o(2, 3.0);
    int fl = 1;
    freefree_em(lam, o, c.Z, c.T, 2, fl);
    EXPECT_EQ(fl, c.ok) << c.Z << " " << c.T;
    for (double v : o) EXPECT_TRUE(std::isfinite(v));
  }
}

// The built-in tables near the Balmer edge, and the Milne-relation check:
// the photons emitted per recombination integrate to the published case-B
// recombination coefficients.
TEST(FreeBound, BuiltInTablesAgainstPhysics) {
  test::TempDir dir;
  std::vector<double> lam = {3640.0, 3660.0}, g(2);
  int f = 1;
  freeboundem(lam, g, 1.0e4, 2, 1, f);
  EXPECT_NEAR(g[0] / 24.68979624, 1.0, 0.02);
  EXPECT_NEAR(g[1] / 1.248096261, 1.0, 0.03);
  freeboundem(lam, g, 1.2e4, 2, 1, f);
  EXPECT_NEAR(g[0] / 19.29070144, 1.0, 0.02);
  EXPECT_EQ(f, 1);

  // alpha_B = integral of gamma / (h nu) d nu over the table range.
  auto alpha = [&](int spec, double emax) {
    std::vector<double> l, gg;
    const int n = 40000;
    const double e0 = 0.0025, e1 = emax;
    for (int i = 0; i < n; ++i) l.push_back(911.2671 / (e1 * std::pow(e0 / e1, (i + 0.5) / n)));
    gg.resize(l.size());
    int fl = 1;
    freeboundem(l, gg, 1.0e4, n, spec, fl);
    double s = 0.0;
    for (double v : gg) s += v;
    return s * std::log(e1 / e0) / n * 1e-40 / 6.62607015e-27;
  };
  EXPECT_NEAR(alpha(1, 0.99946) / 2.59e-13, 1.0, 0.05);   // H I, case B
  EXPECT_NEAR(alpha(2, 1.80714) / 2.73e-13, 1.0, 0.20);   // He I, case B
}

TEST(FreeBound, TableFileRules) {
  test::TempDir dir;
  // A small table of our own: used as it is, never rewritten.
  dir.write(".HIfbound_em.ascii",
            "Te = 3  N_points = 5\n 3.000 4.000 5.000\n"
            "1  0.10  1.0 2.0 4.0\n"
            "0  0.15  1.0 2.0 4.0\n"
            "1  0.19999998  1.0 2.0 4.0\n"
            "1  0.20  10.0 20.0 40.0\n"
            "1  0.30  10.0 20.0 40.0\n");
  auto lam_of = [&](double e) { return 299792458.0e10 * 3.0396835669194703e-16 / e; };
  std::vector<double> lam = {lam_of(0.25), lam_of(0.12), lam_of(0.2), lam_of(0.35)}, g(4);
  int f = 1;
  freeboundem(lam, g, 1.0e4, 4, 0, f);
  EXPECT_EQ(f, 1);
  EXPECT_NEAR(g[0], 20.0 * std::exp(-0.05 * 15.7887), 1e-9);
  EXPECT_NEAR(g[1], 2.0 * std::exp(-0.02 * 15.7887), 1e-9);
  EXPECT_NEAR(g[2], 20.0, 1e-9);
  EXPECT_EQ(g[3], 0.0);  // beyond the last row
  // Between two columns: linear in T.
  freeboundem(lam, g, 5.0e4, 4, 1, f);
  const double G = 20.0 + 20.0 / 9.0e4 * 4.0e4;
  EXPECT_NEAR(g[2], std::pow(5.0, -1.5) * G, 1e-12);
  // Out of the temperature range: message, zeros, flag unchanged; too cold: flag 0.
  testing::internal::CaptureStdout();
  freeboundem(lam, g, 2.0e5, 4, 1, f);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("    [FreeBoundEM] Temp range not permitted"),
            std::string::npos);
  EXPECT_EQ(f, 1);
  EXPECT_EQ(g, std::vector<double>(4, 0.0));
  freeboundem(lam, g, 99.9, 4, 1, f);
  EXPECT_EQ(f, 0);

  // The other species' tables are written from the built-in copies.
  f = 1;
  freeboundem(lam, g, 1.0e4, 4, 2, f);
  freeboundem(lam, g, 1.0e4, 4, 3, f);
  EXPECT_EQ(test::read_file(".HeIfboundem.ascii").substr(0, 25), "Te = 76  N_points =  323\n");
  EXPECT_EQ(test::read_file(".HeII_fbound.ascii").substr(0, 24), "Te = 31  N_points = 105\n");

  // A table that announces more rows than it holds ends the run.
  dir.write(".HIfbound_em.ascii", "Te = 3  N_points = 9\n 3.000 4.000 5.000\n1  0.10  1.0 2.0 4.0\n");
  testing::internal::CaptureStdout();
  EXPECT_THROW(freeboundem(lam, g, 1.0e4, 4, 1, f), RunEnd);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("    [FreeBoundEM] File contain ERROR in fb\n    [FreeBoundEM] RUN ABORTED ==>>>>>>>>>>"),
            std::string::npos);
}

TEST(FreeBound, BuiltInTableLayout) {
  test::TempDir dir;
  ASSERT_TRUE(hifbound(kHIfboundFile));
  const std::string t = test::read_file(kHIfboundFile);
  EXPECT_EQ(t.substr(0, 23), "Te = 31  N_points = 50\n");
  EXPECT_EQ(t.substr(23, 9 + 13), std::string(9, ' ') + "        2.000");
  EXPECT_NE(t.find("\n1  0.24986635    "), std::string::npos);
  EXPECT_NE(t.find("\n0  0.05000000    "), std::string::npos);
  EXPECT_NE(t.find("\n1  0.99946710    "), std::string::npos);
  // An existing file is left untouched.
  dir.write(".HeII_fbound.ascii", "mine\n");
  ASSERT_TRUE(heiifbound(kHeIIfboundFile));
  EXPECT_EQ(test::read_file(kHeIIfboundFile), "mine\n");
}

}  // namespace
}  // namespace vesk
