// Two-photon, free-free and free-bound continua against published physics,
// and the coefficient-table file rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "nebular/nebular.h"
#include "platform/runend.h"
#include "support/testenv.h"

namespace vesk {
namespace {

// The wavelength (Angstrom) whose photon energy, computed as the free-bound
// routine computes it, is exactly e Rydberg.
double lambda_at(double e) {
  auto energy = [](double l) { return 3.0396835669194703e-16 * (299792458.0 / l * 1.0e10); };
  double l = 299792458.0e10 * 3.0396835669194703e-16 / e;
  for (int i = 0; i < 16 && energy(l) != e; ++i)
    l = std::nextafter(l, energy(l) > e ? HUGE_VAL : 0.0);
  EXPECT_EQ(energy(l), e) << "no wavelength gives this energy exactly";
  return l;
}

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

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
  EXPECT_NEAR(g[0] / 24.68979624, 1.0, 1e-6);
  EXPECT_NEAR(g[1] / 1.248096261, 1.0, 1e-6);
  freeboundem(lam, g, 1.2e4, 2, 1, f);
  EXPECT_NEAR(g[0] / 19.29070144, 1.0, 1e-6);
  EXPECT_EQ(f, 1);

  // An energy exactly at a table's last row (a single edge row) takes that
  // row's coefficient; one step beyond it, nothing.
  const struct {
    int spec;
    double e, g;
  } last[] = {{1, 0.99946710, 2.928E+01}, {2, 1.807140710, 5.566E+01}};
  for (const auto& c : last) {
    std::vector<double> l = {lambda_at(c.e), lambda_at(c.e) * (1.0 - 1e-12)}, gl(2);
    freeboundem(l, gl, 1.0e4, 2, c.spec, f);
    EXPECT_NEAR(gl[0] / c.g, 1.0, 1e-12) << "species " << c.spec;
    EXPECT_EQ(gl[1], 0.0) << "species " << c.spec;
  }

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
  // The integral misses the captures onto levels above n = 20 (below the
  // tables' first rows): a few per cent at most.
  EXPECT_NEAR(alpha(1, 0.99946) / 2.59e-13, 1.0, 0.03);   // H I, case B
  EXPECT_NEAR(alpha(2, 1.80714) / 2.73e-13, 1.0, 0.03);   // He I, case B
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
  // Inside an edge pair the distance is measured from the pair's lower row;
  // just below it, from the edge before; an energy at the last row is at an
  // edge row, so it takes that row's coefficient unattenuated.
  {
    std::vector<double> l3 = {lam_of(0.19999999), lam_of(0.1999999), lambda_at(0.30), lam_of(0.2999)}, g3(4);
    freeboundem(l3, g3, 1.0e4, 4, 1, f);
    EXPECT_NEAR(g3[0], 11.0 * std::exp(-1e-8 * 15.7887), 1e-6);
    EXPECT_NEAR(g3[1], 2.0 * std::exp(-0.0999999 * 15.7887), 1e-6);
    EXPECT_NEAR(g3[2], 20.0, 1e-12);
    EXPECT_NEAR(g3[3], 20.0 * std::exp(-0.0999 * 15.7887), 1e-9);
  }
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
  // So does a table name that is taken by a directory.
  std::filesystem::remove(".HeII_fbound.ascii");
  std::filesystem::create_directory(".HeII_fbound.ascii");
  EXPECT_THROW(freeboundem(lam, g, 1.0e4, 4, 3, f), RunEnd);
  // And a coefficient that is not a finite number.
  dir.write(".HIfbound_em.ascii",
            "Te = 3  N_points = 2\n 3.000 4.000 5.000\n1  0.10  1.0 NaN 4.0\n1  0.20  1.0 2.0 4.0\n");
  EXPECT_THROW(freeboundem(lam, g, 1.0e4, 4, 1, f), RunEnd);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "    [FreeBoundEM] File contain ERROR in fb\n    [FreeBoundEM] RUN ABORTED ==>>>>>>>>>>"), 3);
}

// Every telling row of the three built-in tables (row number, flag, energy and
// the coefficients at log T = 2.0, 4.0, 4.1 and 5.0), with the table shapes:
// counts, grids, single first and last edge rows and 2e-8 Ryd edge pairs.
TEST(FreeBound, BuiltInTablesTellingRows) {
  test::TempDir dir;
  struct Table {
    const char* file;
    bool (*writer)(const std::string&);
    int nT, nE, nedge, npairs;
    double tstep;
  } tables[] = {
      {kHIfboundFile, hifbound, 31, 50, 38, 18, 0.1},
      {kHeIfboundFile, heifbound, 76, 323, 300, 149, 0.04},
      {kHeIIfboundFile, heiifbound, 31, 105, 78, 38, 0.1},
  };
  struct Row {
    int table, row;
    const char* energy;
    double g[4];  // log T = 2.0, 4.0, 4.1, 5.0 (0: no such column)
  } telling[] = {
      {0, 1, "0.00249865", {8.023E-02, 2.752E-01, 2.762E-01, 2.799E-01}},
      {0, 2, "0.00276857", {8.050E-02, 2.759E-01, 2.769E-01, 2.805E-01}},
      {0, 3, "0.00276859", {8.319E-02, 3.052E-01, 3.065E-01, 3.109E-01}},
      {0, 32, "0.05000000", {1.652E+00, 4.129E+00, 4.319E+00, 5.098E+00}},
      {0, 38, "0.11105124", {7.258E+00, 1.018E+01, 1.089E+01, 1.504E+01}},
      {0, 41, "0.18000000", {7.716E+00, 1.072E+01, 1.145E+01, 1.570E+01}},
      {0, 42, "0.24986635", {7.964E+00, 1.102E+01, 1.175E+01, 1.606E+01}},
      {0, 43, "0.24986637", {2.365E+01, 2.487E+01, 2.570E+01, 3.652E+01}},
      {0, 44, "0.26000000", {2.384E+01, 2.506E+01, 2.589E+01, 3.674E+01}},
      {0, 50, "0.99946710", {2.798E+01, 2.928E+01, 3.016E+01, 4.160E+01}},
      {1, 1, "0.002496639", {5.458E-02, 2.492E-01, 0.0, 2.539E-01}},
      {1, 2, "0.002499648", {5.458E-02, 2.492E-01, 0.0, 2.539E-01}},
      {1, 3, "0.002499668", {7.775E-02, 2.726E-01, 0.0, 2.773E-01}},
      {1, 302, "0.266306474", {4.154E+00, 5.771E+00, 0.0, 1.919E+01}},
      {1, 303, "0.266306494", {1.855E+01, 2.285E+01, 0.0, 3.718E+01}},
      {1, 323, "1.807140710", {4.580E+01, 5.566E+01, 0.0, 9.881E+01}},
      {2, 1, "0.00249967", {2.921E-01, 1.069E+00, 1.073E+00, 1.087E+00}},
      {2, 81, "0.24996903", {2.695E+01, 4.189E+01, 4.621E+01, 7.672E+01}},
      {2, 82, "0.24996905", {4.994E+01, 6.002E+01, 6.483E+01, 1.164E+02}},
      {2, 105, "3.99963057", {4.479E+02, 4.479E+02, 4.480E+02, 5.448E+02}},
  };
  const double logt[4] = {2.0, 4.0, 4.1, 5.0};
  std::vector<std::vector<std::vector<std::string>>> rows(3);
  for (int t = 0; t < 3; ++t) {
    const Table& tb = tables[t];
    ASSERT_TRUE(tb.writer(tb.file));
    std::istringstream in(test::read_file(tb.file));
    std::string line, w;
    std::getline(in, line);
    std::istringstream head(line);
    int nT = 0, nE = 0;
    head >> w >> w >> nT >> w >> w >> nE;
    EXPECT_EQ(nT, tb.nT);
    EXPECT_EQ(nE, tb.nE);
    std::getline(in, line);
    std::istringstream temps(line);
    double lt = 0.0;
    int k = 0;
    for (; temps >> lt; ++k) EXPECT_NEAR(lt, 2.0 + tb.tstep * k, 1e-9);
    EXPECT_EQ(k, tb.nT);
    while (std::getline(in, line)) {
      std::istringstream r(line);
      std::vector<std::string> v;
      for (std::string x; r >> x;) v.push_back(x);
      ASSERT_EQ(v.size(), static_cast<std::size_t>(tb.nT) + 2) << line;
      rows[static_cast<std::size_t>(t)].push_back(v);
    }
    const auto& rw = rows[static_cast<std::size_t>(t)];
    ASSERT_EQ(rw.size(), static_cast<std::size_t>(tb.nE));
    int nedge = 0, npairs = 0;
    for (std::size_t i = 0; i < rw.size(); ++i) {
      nedge += rw[i][0] == "1";
      if (i > 0) {
        EXPECT_GT(std::stod(rw[i][1]), std::stod(rw[i - 1][1]));
      }
      if (i > 0 && rw[i][0] == "1" && rw[i - 1][0] == "1" &&
          std::fabs(std::stod(rw[i][1]) - std::stod(rw[i - 1][1]) - 2e-8) < 1e-12)
        ++npairs;
    }
    EXPECT_EQ(nedge, tb.nedge) << tb.file;
    EXPECT_EQ(npairs, tb.npairs) << tb.file;
    EXPECT_EQ(rw.front()[0], "1");
    EXPECT_EQ(rw.back()[0], "1");
  }
  for (const Row& c : telling) {
    const Table& tb = tables[c.table];
    const auto& r = rows[static_cast<std::size_t>(c.table)][static_cast<std::size_t>(c.row - 1)];
    const bool ordinary = c.table == 0 && (c.row == 32 || c.row == 41 || c.row == 44);
    EXPECT_EQ(r[0], ordinary ? "0" : "1") << tb.file << " row " << c.row;
    EXPECT_EQ(r[1], c.energy) << tb.file << " row " << c.row;
    for (int k = 0; k < 4; ++k) {
      if (c.g[k] == 0.0) continue;
      const int col = static_cast<int>(std::lround((logt[k] - 2.0) / tb.tstep));
      // The row carries the value exactly as given, to its printed digits.
      char want[16];
      std::snprintf(want, sizeof want, "%.3E", c.g[k]);
      EXPECT_EQ(r[static_cast<std::size_t>(col) + 2], want) << tb.file << " row " << c.row << " log T " << logt[k];
    }
  }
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
