// Electron temperature and density iteration on a line table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "elines/elines.h"
#include "elines/temden.h"

namespace vesk {
namespace {

// Each line number L gets the same flux in parameter 6 of blocks 1, 2 and 3, and its phys flag is
// set to 1; an empty Table has no line flagged.
struct Table {
  LineFitResults res;
  void line(int L, double flux) {
    for (int b = 1; b <= 3; ++b) res.pf(L, b, 6) = flux;
    res.phys(L) = 1;
  }
  // [SII] pair with 6716/6731 = r, [OIII] lines with (4959+5007)/4363 = t.
  void sii(double r) {
    line(44, r);
    line(45, 1.0);
  }
  void oiii(double t) {
    line(26, 1.0);
    line(28, 3.0);
    line(17, 4.0 / t);
  }
};

struct Outcome {
  double Te, ne;
  std::string out;
};

// gas_conditions updates Te and ne in place, so the returned values are the final estimates,
// paired with the captured report.
Outcome run(Table& t, double Te, double ne) {
  testing::internal::CaptureStdout();
  gas_conditions(Te, ne, t.res.paramfit, t.res.physical);
  return {Te, ne, testing::internal::GetCapturedStdout()};
}

// The density ratio is held between 0.441 and 1.4537 (2.0 and 10.0 drop to 1.4537, 0.3 rises to
// 0.441). The temperature ratio is raised to at least 18.62 and capped at 3.8602e9, so 100 passes
// unchanged.
TEST(GasConditions, RatioWindows) {
  struct Case {
    double in, den, tem;
  } cases[] = {{2.0, 1.4537, 18.62}, {0.3, 0.441, 18.62}, {1.0, 1.0, 18.62},
               {10.0, 1.4537, 18.62}, {100.0, 1.4537, 100.0}, {5e9, 1.4537, 3.8602e9}};
  for (const auto& c : cases) {
    EXPECT_EQ(hold_density_ratio(c.in), c.den) << c.in;
    EXPECT_EQ(hold_temperature_ratio(c.in), c.tem) << c.in;
  }
  // NaN is not held to either end of the window; it passes through.
  EXPECT_TRUE(std::isnan(hold_density_ratio(std::nan(""))));
}

TEST(GasConditions, NoConfirmedLinesKeepsStartingValues) {
  Table t;
  const Outcome o = run(t, 12000.0, 250.0);
  EXPECT_EQ(o.Te, 12000.0);
  EXPECT_EQ(o.ne, 250.0);
  EXPECT_NE(o.out.find("    ... Compute gaseous physical conditions\n"), std::string::npos);
  EXPECT_NE(o.out.find("    ... Telectro: 12000.00000 K\n"), std::string::npos);
  EXPECT_NE(o.out.find("    ... Final Estimation\n"), std::string::npos);
  EXPECT_NE(o.out.find("    |   [S II] 6717,6731            ne   |   [S II]   6717,6731,4069,4076 Te   |"),
            std::string::npos);
  // With no flagged line, the starting values go straight to the final report.
  EXPECT_EQ(o.out.find("Iteration #"), std::string::npos);  // no solution ran
  // A starting temperature outside 1000 .. 36000 K is reset at the end.
  const Outcome hot = run(t, 40000.0, 250.0);
  // 40000 K is outside 1000 .. 36000 K and comes back as 10000 K, while phys(17) stays 0.
  EXPECT_EQ(hot.Te, 10000.0);
  EXPECT_EQ(t.res.phys(17), 0);
}

TEST(GasConditions, DensityOnlyFromSII) {
  Table t;
  t.sii(1.0);
  const Outcome o = run(t, 10000.0, 100.0);
  EXPECT_EQ(o.Te, 10000.0);
  // An [SII] ratio of 1.0 lands the density between 350 and 1000, and Te is untouched without
  // [OIII].
  EXPECT_GT(o.ne, 350.0);
  EXPECT_LT(o.ne, 1000.0);
  EXPECT_NE(o.out.find("ne([SII]) = ne([S+]) = "), std::string::npos);
  EXPECT_EQ(o.out.find("Te([OIII])"), std::string::npos);
  // Low-density ratio above the window: held at 1.4537, which is the model's
  // low-density limit, so the density lands at the bottom of the bracket.
  Table lo;
  lo.sii(2.0);
  EXPECT_LT(run(lo, 10000.0, 100.0).ne, 10.0);
}

TEST(GasConditions, TemperatureOnlyFromOIII) {
  Table t;
  const double T = 12000.0;
  // At 12000 K the ratio is 7.90 exp(32900/12000), about 122.5, well above the 18.62 floor.
  t.oiii(7.90 * std::exp(32900.0 / T));
  const Outcome o = run(t, 10000.0, 100.0);
  EXPECT_NEAR(o.Te / T, 1.0, 0.05);
  EXPECT_EQ(o.ne, 100.0);
  // phys(17) was set to 1 by oiii() and survives only when the 4363 line is accepted.
  EXPECT_EQ(t.res.phys(17), 1);
}

TEST(GasConditions, BothDiagnosticsIterateToConsistentValues) {
  Table t;
  t.sii(1.0);
  const double T = 14000.0;
  // At 14000 K the built ratio is about 82.8, and the density found from [SII] feeds back into the
  // temperature.
  t.oiii(7.90 * std::exp(32900.0 / T));
  const Outcome o = run(t, 10000.0, 100.0);
  EXPECT_NEAR(o.Te / T, 1.0, 0.05);
  EXPECT_GT(o.ne, 350.0);
  EXPECT_LT(o.ne, 1200.0);
  EXPECT_EQ(t.res.phys(44), 1);
  EXPECT_EQ(t.res.phys(17), 1);
}

TEST(GasConditions, TemperatureBeyondRangeRejects4363) {
  Table t;
  t.oiii(10.0);  // held at 18.62: beyond the model's ratio at 40000 K
  const Outcome o = run(t, 10000.0, 100.0);
  EXPECT_EQ(o.Te, 10000.0);
  // gas_conditions clears the flag that oiii() set, and Te stays at its start.
  EXPECT_EQ(t.res.phys(17), 0);
  EXPECT_NE(o.out.find("    ... Telectro: 10000.00000 K\n"), std::string::npos);
}

TEST(GasConditions, UndefinedRatioLeavesValuesFinite) {
  Table t;
  t.sii(0.0);
  for (int b = 1; b <= 3; ++b) t.res.pf(45, b, 6) = 0.0;  // 0/0 in every block
  const Outcome o = run(t, 10000.0, 100.0);
  EXPECT_EQ(o.ne, 100.0);
  EXPECT_TRUE(std::isfinite(o.Te));
  EXPECT_EQ(o.out.find("nan"), std::string::npos);
  EXPECT_EQ(o.out.find("NaN"), std::string::npos);
}

TEST(GasConditions, ContextRunsOnlyWhenAsked) {
  LineFitContext ctx;
  ctx.isphyscond = 0;
  ctx.Telectro = 50000.0;
  testing::internal::CaptureStdout();
  gas_conditions(ctx);
  // With isphyscond 0 the context call prints nothing and changes nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ctx.Telectro, 50000.0);
  ctx.isphyscond = 1;
  testing::internal::CaptureStdout();
  gas_conditions(ctx);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
  // With isphyscond 1, 50000 K is out of range and is reset as in the direct call.
  EXPECT_EQ(ctx.Telectro, 10000.0);
}

}  // namespace
}  // namespace vesk
