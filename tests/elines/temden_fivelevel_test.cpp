// Five-level atom: atomic data records and the temperature/density solver,
// checked against published nebular diagnostics.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "elines/fivelevel.h"
#include "platform/runend.h"

namespace vesk {
namespace {

// Model ratio of a diagnostic at (Te, ne).
double model_ratio(int code, double Te, double ne) {
  AtomData d;
  LevelPops pop{};
  Emissivities jl{};
  pari(d, code);
  parii(d, code, Te);
  solve(d, ne, Te, pop, jl);
  return diagnostic_ratio(code, jl);
}

struct Solved {
  double ne, Te;
  std::string out;
};

Solved run_temden(int code, double ne, double Te, double robs) {
  AtomData d;
  LevelPops pop{};
  Emissivities jl{};
  pari(d, code);
  testing::internal::CaptureStdout();
  temden(d, code, ne, Te, robs, pop, jl);
  return {ne, Te, testing::internal::GetCapturedStdout()};
}

// Number of the last iteration line printed by temden.
int last_iteration(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  int last = 0;
  while (std::getline(in, line)) {
    if (line.size() > 12 && line.compare(0, 7, "       ") == 0) {
      try {
        last = std::stoi(line.substr(7, 3));
      } catch (...) {
      }
    }
  }
  return last;
}

TEST(FiveLevelData, CodesOfOneIonGiveTheSameRecord) {
  AtomData a, b, c;
  pari(a, 16010);
  parii(a, 16010, 12000.0);
  pari(b, 16011);
  parii(b, 16011, 12000.0);
  pari(c, 16012);
  parii(c, 16012, 12000.0);
  EXPECT_EQ(a.t, b.t);
  EXPECT_EQ(a.t, c.t);
  EXPECT_EQ(a.weight, c.weight);
  EXPECT_EQ(a.a, c.a);
  EXPECT_EQ(a.omega, b.omega);
  EXPECT_EQ(a.omega, c.omega);
}

TEST(FiveLevelData, CollisionStrengthsAt10000K) {
  AtomData o3, s2;
  pari(o3, 8022);
  parii(o3, 8022, 10000.0);
  EXPECT_NEAR(o3.omega[2][1], 0.5411, 1e-6);
  EXPECT_NEAR(o3.omega[4][3], 5.0 / 9.0 * 2.1731, 1e-6);
  EXPECT_NEAR(o3.omega[5][4], 0.6088, 1e-6);
  // Single-precision coefficients widened to double.
  pari(s2, 16011);
  parii(s2, 16011, 0.0);
  EXPECT_EQ(s2.omega[2][1], static_cast<double>(3.06f));
  parii(s2, 16011, 10000.0);
  EXPECT_NEAR(s2.omega[3][2], 7.59, 1e-6);
  EXPECT_NEAR(s2.omega[2][1], 2.79, 1e-6);
}

TEST(FiveLevelData, OnlyDownwardTransitionsAndUnknownIonsEmpty) {
  for (int code : {16011, 8022, 7012, 8011}) {
    AtomData d;
    pari(d, code);
    EXPECT_TRUE(atom_has_data(d)) << code;
    for (int i = 1; i <= 5; ++i)
      for (int j = i; j <= 5; ++j) EXPECT_EQ(d.a[i][j], 0.0) << code << " " << i << j;
  }
  AtomData d;
  pari(d, 16011);
  pari(d, 99990);  // no such ion: a and omega cleared, the rest left
  EXPECT_EQ(d.weight[1], 4);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(d.a[i][j], 0.0);
}

// [SII] 6716/6731: low-density limit ~1.45, high-density limit ~0.44
// (Osterbrock & Ferland 2006, fig. 5.8).
TEST(FiveLevelPhysics, SIIDensityRatioLimits) {
  const double low = model_ratio(16011, 10000.0, 1.0);
  const double high = model_ratio(16011, 10000.0, 1e6);
  EXPECT_GT(low, 1.38);
  EXPECT_LT(low, 1.50);
  EXPECT_GT(high, 0.40);
  EXPECT_LT(high, 0.48);
  // Monotonic decrease in between, with the ratio near 1 at a few hundred cm^-3.
  double prev = low;
  for (double ne = 10.0; ne <= 1e6; ne *= 10.0) {
    const double r = model_ratio(16011, 10000.0, ne);
    EXPECT_LT(r, prev) << ne;
    prev = r;
  }
  const Solved s = run_temden(16011, 100.0, 10000.0, 1.0);
  EXPECT_GT(s.ne, 350.0);
  EXPECT_LT(s.ne, 1000.0);
}

// [OIII] (4959+5007)/4363 = 7.90 exp(32900/T) at low density (Osterbrock &
// Ferland 2006, eq. 5.4).
TEST(FiveLevelPhysics, OIIITemperatureRatio) {
  for (double T : {8000.0, 10000.0, 12000.0, 15000.0, 20000.0}) {
    const double pub = 7.90 * std::exp(32900.0 / T);
    EXPECT_NEAR(model_ratio(8022, T, 1.0) / pub, 1.0, 0.05) << T;
    const Solved s = run_temden(8022, 1.0, 5000.0, pub);
    EXPECT_NEAR(s.Te / T, 1.0, 0.05) << T;
  }
  // Collisional de-excitation of 1D2 lowers the ratio at high density.
  EXPECT_LT(model_ratio(8022, 10000.0, 1e6), 0.8 * model_ratio(8022, 10000.0, 1.0));
}

// [NII] (6548+6583)/5755 = 8.23 exp(25000/T) at low density (Osterbrock &
// Ferland 2006, eq. 5.5).
TEST(FiveLevelPhysics, NIITemperatureRatio) {
  for (double T : {8000.0, 10000.0, 14000.0}) {
    const double pub = 8.23 * std::exp(25000.0 / T);
    EXPECT_NEAR(model_ratio(7012, T, 1.0) / pub, 1.0, 0.05) << T;
  }
}

// [OII] 3726/3729: ~0.67 at low density, ~2.9 at high density.
TEST(FiveLevelPhysics, OIIDensityRatioLimits) {
  EXPECT_NEAR(model_ratio(8011, 10000.0, 1.0), 0.67, 0.05);
  EXPECT_NEAR(model_ratio(8011, 10000.0, 1e7), 2.9, 0.3);
}

TEST(FiveLevelSolver, LowDensityPopulationsAndEmissivityLayout) {
  AtomData d;
  LevelPops pop{};
  Emissivities jl{};
  pari(d, 16011);
  parii(d, 16011, 10000.0);
  solve(d, 1e-3, 10000.0, pop, jl);
  EXPECT_GT(pop[1], 0.999);
  double sum = 0.0;
  for (int i = 1; i <= 5; ++i) sum += pop[i];
  EXPECT_NEAR(sum, 1.0, 1e-12);
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j) EXPECT_EQ(jl[i][j], 1e-38);
  // Critical densities of the 2D levels of S+ are a few thousand cm^-3.
  EXPECT_GT(d.ncrit[2], 5e2);
  EXPECT_LT(d.ncrit[2], 2e4);
}

TEST(FiveLevelSolver, BisectionStopsAtTheDocumentedIteration) {
  const Solved den = run_temden(16011, 100.0, 10000.0, 1.0);
  EXPECT_EQ(last_iteration(den.out), 16);
  const Solved tem = run_temden(8022, 100.0, 10000.0, 300.0);
  EXPECT_EQ(last_iteration(tem.out), 13);
  EXPECT_NE(den.out.find("    Iteration #      Density      XLO      Temperature    XHI    "
                         " (RCAL-ROBS)/ROBS"),
            std::string::npos);
}

TEST(FiveLevelSolver, RatioOutsideModelRangeLeavesBracketEnd) {
  const Solved den = run_temden(16011, 100.0, 10000.0, 2.0);
  EXPECT_EQ(den.ne, 1e8);
  EXPECT_EQ(last_iteration(den.out), 2);
  EXPECT_NE(den.out.find("(Minimum Ratio-Observed Ratio)/(Maximum Ratio-Observed Ratio) > 0"),
            std::string::npos);
  const Solved tem = run_temden(8022, 100.0, 10000.0, 10.0);
  EXPECT_EQ(tem.Te, 40000.0);
}

TEST(FiveLevelSolver, UnusableRatioKeepsTheCallersValue) {
  for (double robs : {std::nan(""), 0.0, -1.0, static_cast<double>(INFINITY)}) {
    const Solved s = run_temden(16011, 123.0, 9000.0, robs);
    EXPECT_EQ(s.ne, 123.0);
    EXPECT_EQ(s.Te, 9000.0);
  }
  const Solved s = run_temden(6021, 123.0, 9000.0, 1.0);  // ion without data here
  EXPECT_EQ(s.ne, 123.0);
}

TEST(FiveLevelSolver, InputValuesGuardsTheTemperatureOfDensityCodes) {
  struct Case {
    int code;
    double Te, expect;
  } cases[] = {{16011, 900.0, 10000.0}, {16011, 36000.0, 36000.0}, {16011, 1000.0, 1000.0},
               {16011, 36001.0, 10000.0}, {8022, 900.0, 900.0}};
  for (const auto& c : cases) {
    double ne = 100.0, Te = c.Te;
    testing::internal::CaptureStdout();
    input_values(c.code, ne, Te, 1.2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Te, c.expect) << c.code << " " << c.Te;
    EXPECT_EQ(out.find("outside permitted range") != std::string::npos, c.expect != c.Te);
  }
  double ne = 1.0, Te = 1e4;
  testing::internal::CaptureStdout();
  input_values(16011, ne, Te, 1.2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "    [SII] ne evaluation from the ratio L(6717Å) / L(6731Å) = 1.20000"),
            std::string::npos);
}

TEST(FiveLevelSolver, PrintOutputShowsResultAndLogX) {
  AtomData d;
  LevelPops pop{};
  Emissivities jl{};
  pari(d, 8022);
  parii(d, 8022, 10000.0);
  solve(d, 100.0, 10000.0, pop, jl);
  testing::internal::CaptureStdout();
  print_output(d, 8022, 100.0, 10000.0, pop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("    Te([OIII]) = Te([O++]) = 10000.00000\n"), std::string::npos);
  EXPECT_NE(out.find("    log x = log( ne/√Te ) = 0.00000"), std::string::npos);
  EXPECT_NE(out.find("    Level 1: "), std::string::npos);
}

}  // namespace
}  // namespace vesk
