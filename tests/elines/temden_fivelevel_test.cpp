// Five-level atom: atomic data records and the temperature/density solver,
// checked against published nebular diagnostics.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "elines/fivelevel.h"
#include "platform/runend.h"
#include "support/testenv.h"

namespace vesk {
namespace {

// Model ratio of a diagnostic at (Te, ne).
double model_ratio(int code, double Te, double ne) {
  // The call order is required: pari loads the ion's record, parii sets the collision strengths
  // for Te, and solve fills the populations and emissivities at ne before the ratio is formed.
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

// Only pari is called before temden. The returned ne and Te are the locals after the call, which
// the tests read as the solver's result.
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
  // Only lines longer than 12 characters that begin with seven spaces count. Their characters 7 to
  // 9 are parsed as the iteration number. Lines where stoi throws are skipped, and 0 is returned
  // when no line matches.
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

// Codes that differ only in their last digit are expected to load identical levels, transition
// probabilities and collision strengths.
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
  // The expected value is 5/9 of a tabulated collision strength.
  EXPECT_NEAR(o3.omega[4][3], 5.0 / 9.0 * 2.1731, 1e-6);
  EXPECT_NEAR(o3.omega[5][4], 0.6088, 1e-6);
  // Single-precision coefficients widened to double.
  pari(s2, 16011);
  // At 0 K the stored single-precision coefficient comes back exactly widened, so equality is
  // tested rather than nearness.
  parii(s2, 16011, 0.0);
  EXPECT_EQ(s2.omega[2][1], static_cast<double>(3.06f));
  parii(s2, 16011, 10000.0);
  EXPECT_NEAR(s2.omega[3][2], 7.59, 1e-6);
  EXPECT_NEAR(s2.omega[2][1], 2.79, 1e-6);
}

// For each listed code, a[i][j] with j >= i stays zero, so only transitions from a higher to a
// lower level carry a probability.
TEST(FiveLevelData, OnlyDownwardTransitionsAndUnknownIonsEmpty) {
  for (int code : {6011, 6021, 7001, 7012, 7021, 8001, 8011, 8022, 10022, 10031, 10042, 14021, 16011,
                   16022, 16031, 17011, 17021, 17032, 18022, 18031, 18042}) {
    AtomData d;
    pari(d, code);
    EXPECT_TRUE(atom_has_data(d)) << code;
    for (int i = 1; i <= 5; ++i)
      for (int j = i; j <= 5; ++j) EXPECT_EQ(d.a[i][j], 0.0) << code << " " << i << j;
  }
  AtomData d;
  pari(d, 16011);
  // An unknown code after a valid one clears a and omega but keeps the weights of the earlier S+
  // record.
  pari(d, 99990);  // no such ion: a and omega cleared, the rest left
  EXPECT_EQ(d.weight[1], 4);
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(d.a[i][j], 0.0);
}

// One ion of the atomic-data compilation in ../shared/data/atomic: levels,
// transition probabilities and the fits of the collision strengths.
struct Compiled {
  std::vector<std::pair<int, double>> levels;         // weight, energy (1/Angstrom)
  std::map<std::pair<int, int>, double> a;             // (i, j) -> A (1/s)
  std::map<std::pair<int, int>, std::array<double, 3>> quad;   // least-squares quadratic in t4
  std::map<std::pair<int, int>, std::array<double, 3>> exact;  // quadratic through the table (O I)
  std::map<std::pair<int, int>, double> at1e4;         // tabulated value at 10 000 K
  std::map<std::pair<int, int>, std::array<double, 5>> quartic;  // in log10 T - 4 (Si III)
};

// Sections start at "# ====" headings, and the section digit sits two characters after the last
// '='. Lines starting with '#' are parsed without it and marked as comments. Section 2 gives
// weight and energy, section 3 the A values, and section 5 the collision-strength fits. Heading
// text makes stoi or stod throw, and that line is skipped.
Compiled read_compiled(const std::string& path) {
  Compiled c;
  std::ifstream in(path);
  int section = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ====", 0) == 0) {
      section = line[line.find_last_of('=') + 2] - '0';
      continue;
    }
    std::istringstream r(line[0] == '#' ? line.substr(1) : line);
    std::vector<std::string> v;
    for (std::string x; r >> x;) v.push_back(x);
    // Lines with fewer than three tokens carry no record.
    if (v.size() < 3) continue;
    const bool comment = line[0] == '#';
    auto ij = [&] { return std::make_pair(std::stoi(v[0]), std::stoi(v[1])); };
    try {
      if (section == 2 && !comment) c.levels.emplace_back(std::stoi(v[1]), std::stod(v[3]));
      if (section == 3 && !comment) c.a[ij()] = std::stod(v[2]);
      // Ten-token rows hold quadratic coefficients in tokens 2 to 4 and the tabulated 10 000 K
      // value in token 9.
      if (section == 5 && !comment && v.size() == 10)
        c.quad[ij()] = {std::stod(v[2]), std::stod(v[3]), std::stod(v[4])}, c.at1e4[ij()] = std::stod(v[9]);
      if (section == 5 && !comment && v[2].rfind("a(", 0) == 0)
        c.quartic[ij()] = {std::stod(v[3]), std::stod(v[4]), std::stod(v[5]), std::stod(v[6]), std::stod(v[7])};
      // A commented six-token row holds the quadratic that passes through the table points.
      if (section == 5 && comment && v.size() == 6) c.exact[ij()] = {std::stod(v[2]), std::stod(v[3]), std::stod(v[4])};
    } catch (const std::exception&) {
      // a heading line of the section
    }
  }
  return c;
}

// Every record entered from the compilation: energies, weights and
// transition probabilities exactly as compiled; collision strengths in the
// record's form (constants: the value at 10 000 K; quadratics in t4;
// quartics in log10 Te) at 5000, 10 000 and 20 000 K, to the precision of
// single-precision coefficients.
TEST(FiveLevelData, RecordsMatchTheCompilation) {
  // The whole test is skipped rather than failed when the compilation is not installed.
  if (test::data_path("atomic/README.md").empty())
    GTEST_SKIP() << "the atomic-data compilation (../shared/data/atomic) is absent";
  // kMixed ions have some transitions constant and the rest quadratic, so each transition's form
  // is decided by the check at the constant flag.
  enum Form { kConst, kQuad, kMixed, kThrough, kQuartic };
  const struct {
    const char* file;
    int code;
    Form form;
  } ions[] = {{"c_ii", 6010, kConst},    {"c_iii", 6020, kQuad},    {"n_i", 7000, kQuad},
              {"n_iii", 7020, kConst},   {"o_i", 8000, kThrough},   {"ne_iii", 10020, kConst},
              {"ne_iv", 10030, kQuad},   {"ne_v", 10040, kMixed},   {"si_iii", 14020, kQuartic},
              {"s_iii", 16020, kQuad},   {"s_iv", 16030, kConst},   {"cl_ii", 17010, kConst},
              {"cl_iii", 17020, kQuad},  {"cl_iv", 17030, kMixed},  {"ar_iii", 18020, kConst},
              {"ar_iv", 18030, kQuad},   {"ar_v", 18040, kMixed}};
  for (const auto& ion : ions) {
    SCOPED_TRACE(ion.file);
    const std::string path = test::data_path(std::string("atomic/") + ion.file + ".txt");
    ASSERT_FALSE(path.empty());
    const Compiled c = read_compiled(path);
    ASSERT_EQ(c.levels.size(), 5u);
    ASSERT_EQ(c.a.size(), 10u);
    AtomData d;
    // Any code of an ion loads the same record, so code + 1 and code + 2 are used interchangeably
    // with the base code.
    pari(d, ion.code + 1);
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(d.weight[i], c.levels[static_cast<std::size_t>(i - 1)].first) << "level " << i;
      EXPECT_DOUBLE_EQ(d.t[i], c.levels[static_cast<std::size_t>(i - 1)].second) << "level " << i;
    }
    for (const auto& [ij, av] : c.a) EXPECT_DOUBLE_EQ(d.a[ij.first][ij.second], av) << ij.first << ij.second;
    int constants = 0;
    for (int i = 2; i <= 5; ++i) {
      for (int j = 1; j < i; ++j) {
        const auto ij = std::make_pair(i, j);
        AtomData lo, hi;
        parii(lo, ion.code, 5000.0);
        parii(hi, ion.code, 20000.0);
        // A transition counts as constant when its collision strength is the same at 5000 and 20
        // 000 K.
        const bool constant = lo.omega[i][j] == hi.omega[i][j];
        constants += constant;
        for (double T : {5000.0, 10000.0, 20000.0}) {
          parii(d, ion.code + 2, T);
          // At 20 000 K, t4 is 2 and x is log10(2), about 0.301.
          const double t4 = T / 1e4, x = std::log10(T) - 4.0;
          double want = 0.0, tol = 1e-6;
          if (ion.form == kQuartic) {
            const auto& q = c.quartic.at(ij);
            // The quartic is evaluated in Horner form in x.
            want = q[0] + x * (q[1] + x * (q[2] + x * (q[3] + x * q[4])));
            tol = 1e-9;
          } else if (ion.form == kConst || (ion.form == kMixed && constant)) {
            want = c.at1e4.at(ij);
          } else {
            const auto& q = ion.form == kThrough ? c.exact.at(ij) : c.quad.at(ij);
            want = q[0] + q[1] * t4 + q[2] * t4 * t4;
          }
          // The ratio is compared so that the tolerance is relative: 1e-6 for single-precision
          // coefficients and 1e-9 for the quartic.
          EXPECT_NEAR(d.omega[i][j] / want, 1.0, tol) << "omega(" << i << "," << j << ") at " << T << " K";
        }
      }
    }
    // Five levels have 5 * 4 / 2 = 10 downward transitions, and all of them must be constant for
    // kConst.
    if (ion.form == kConst) EXPECT_EQ(constants, 10);
    if (ion.form == kMixed) {
      EXPECT_GT(constants, 0);
      EXPECT_LT(constants, 10);
    }
  }
}

// Every ion's collision strengths stay positive over the solver's whole
// temperature bracket: the fits of the compiled ions hold their values at
// the ends of the fitted range (5000 and 20 000 K) beyond it.
TEST(FiveLevelData, CollisionStrengthsPositiveOverTheSolverRange) {
  const int codes[] = {6010, 6020, 7000, 7010, 7020, 8000, 8010, 8020, 10020, 10030, 10040,
                       14020, 16010, 16020, 16030, 17010, 17020, 17030, 18020, 18030, 18040};
  for (int code : codes) {
    // T steps by 5 percent from 1000 K and stops before passing 40 000 K.
    for (double T = 1000.0; T <= 40000.0; T *= 1.05) {
      AtomData d;
      parii(d, code, T);
      for (int i = 2; i <= 5; ++i)
        for (int j = 1; j < i; ++j) EXPECT_GT(d.omega[i][j], 0.0) << code << " (" << i << "," << j << ") " << T;
    }
  }
  // Identical omega values below 5000 K for O I, and above 20 000 K for Si III, show the fits are
  // held at the ends of their range.
  AtomData a, b;
  parii(a, 8000, 1000.0);
  parii(b, 8000, 5000.0);
  EXPECT_EQ(a.omega, b.omega);
  parii(a, 14020, 40000.0);
  parii(b, 14020, 20000.0);
  EXPECT_EQ(a.omega, b.omega);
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
  // Each decade of density must lower the ratio below the previous one, starting from the ne = 1
  // value.
  for (double ne = 10.0; ne <= 1e6; ne *= 10.0) {
    const double r = model_ratio(16011, 10000.0, ne);
    EXPECT_LT(r, prev) << ne;
    prev = r;
  }
  // An observed ratio of 1.0, starting from ne = 100, must be solved to a density between 350 and
  // 1000.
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
    // Starting from 5000 K, the solver must recover the temperature that produced the ratio,
    // within 5 percent.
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
  // At ne = 1e-3, nearly all ions are in level 1, and the five populations must sum to 1.
  EXPECT_GT(pop[1], 0.999);
  double sum = 0.0;
  for (int i = 1; i <= 5; ++i) sum += pop[i];
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // Entries on and above the diagonal hold the floor value 1e-38 rather than zero.
  for (int i = 1; i <= 5; ++i)
    for (int j = i; j <= 5; ++j) EXPECT_EQ(jl[i][j], 1e-38);
  // Critical densities of the 2D levels of S+ are a few thousand cm^-3.
  EXPECT_GT(d.ncrit[2], 5e2);
  EXPECT_LT(d.ncrit[2], 2e4);
}

TEST(FiveLevelSolver, BisectionStopsAtTheDocumentedIteration) {
  const Solved den = run_temden(16011, 100.0, 10000.0, 1.0);
  // These iteration counts depend on the starting values and the observed ratio, so changing the
  // bisection's stopping rule changes them.
  EXPECT_EQ(last_iteration(den.out), 16);
  const Solved tem = run_temden(8022, 100.0, 10000.0, 300.0);
  EXPECT_EQ(last_iteration(tem.out), 13);
  EXPECT_NE(den.out.find("    Iteration #      Density      XLO      Temperature    XHI    "
                         " (RCAL-ROBS)/ROBS"),
            std::string::npos);
}

TEST(FiveLevelSolver, RatioOutsideModelRangeLeavesBracketEnd) {
  // 2.0 lies above the low-density limit tested earlier, so no root exists. ne ends at 1e8 after
  // two iterations, and the sign-test message is printed.
  const Solved den = run_temden(16011, 100.0, 10000.0, 2.0);
  EXPECT_EQ(den.ne, 1e8);
  EXPECT_EQ(last_iteration(den.out), 2);
  EXPECT_NE(den.out.find("(Minimum Ratio-Observed Ratio)/(Maximum Ratio-Observed Ratio) > 0"),
            std::string::npos);
  const Solved tem = run_temden(8022, 100.0, 10000.0, 10.0);
  // Observed ratio 10 is below the model ratio across the bracket, so Te is left at 40 000 K.
  EXPECT_EQ(tem.Te, 40000.0);
}

TEST(FiveLevelSolver, UnusableRatioKeepsTheCallersValue) {
  // NaN, zero, negative and infinite ratios must leave both ne and Te as passed.
  for (double robs : {std::nan(""), 0.0, -1.0, static_cast<double>(INFINITY)}) {
    const Solved s = run_temden(16011, 123.0, 9000.0, robs);
    EXPECT_EQ(s.ne, 123.0);
    EXPECT_EQ(s.Te, 9000.0);
  }
  for (int code : {6021, 99991}) {  // a code without a ratio, a code of no ion
    const Solved s = run_temden(code, 123.0, 9000.0, 1.0);
    EXPECT_EQ(s.ne, 123.0) << code;
  }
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
    // The range message is printed exactly when Te was changed.
    EXPECT_EQ(out.find("outside permitted range") != std::string::npos, c.expect != c.Te);
  }
  double ne = 1.0, Te = 1e4;
  testing::internal::CaptureStdout();
  input_values(16011, ne, Te, 1.2);
  // The ratio is printed with five decimals after the line identification.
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
  // With ne = 100 and Te = 10 000, ne / sqrt(Te) is 1, so log x prints as 0.
  EXPECT_NE(out.find("    log x = log( ne/√Te ) = 0.00000"), std::string::npos);
  EXPECT_NE(out.find("    Level 1: "), std::string::npos);
}

}  // namespace
}  // namespace vesk
