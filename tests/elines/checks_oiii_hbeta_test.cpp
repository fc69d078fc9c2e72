// [OIII] doublet and Hbeta checks with the [OIII]/Hbeta ratio family.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "checks_fixture.h"
#include "elines/checks.h"

namespace vesk {
namespace {

using test::CheckCtx;

TEST(RatioFamily, PublishedExampleAndMissingFluxes) {
  double r = -999, l = -999, e = -999, el = -999;
  // Worked example: 3 / 1 gives log 0.47712, error 3 * sqrt(0.1^2 + 0.1^2) = 0.42426 and log error
  // 0.42426 / (3 ln 10) = 0.06142.
  ratio_family(3.0, 0.3, 1.0, 0.1, r, l, e, el);
  EXPECT_DOUBLE_EQ(r, 3.0);
  EXPECT_NEAR(l, 0.47712, 1e-5);
  EXPECT_NEAR(e, 0.42426, 1e-5);
  EXPECT_NEAR(el, 0.06142, 1e-5);
  // A zero or -999 flux on either side leaves the ratio and its log error at -999.
  for (auto [fn, fd] : {std::pair{0.0, 1.0}, {1.0, 0.0}, {-999.0, 1.0}, {1.0, -999.0}}) {
    double a = -999, b = -999, c = -999, d = -999;
    ratio_family(fn, 0.1, fd, 0.1, a, b, c, d);
    EXPECT_EQ(a, -999.0);
    EXPECT_EQ(d, -999.0);
  }
}

// Group 1 with [OIII] 5006.8/4958.9 flux ratios per block and widths.
CheckCtx group1(const double ratio[3], double s26 = 2.0, double s28 = 2.0) {
  CheckCtx t;
  for (int b = 1; b <= 3; ++b) {
    t.block(26, b, 1.0, s26);
    // Each block gives 4958.9 flux 1, so the 5006.8 flux equals that block's ratio.
    t.block(28, b, ratio[b - 1], s28);
  }
  t.c.g = 1;
  return t;
}

TEST(BlueLines, FluxRatioAndWidthWindows) {
  struct Case {
    double r[3];
    double s26;
    int expect;
  } cases[] = {
      {{2.3, 2.3, 2.3}, 2.0, 1},   // lower bound
      {{3.5, 3.5, 3.5}, 2.0, 1},   // upper bound
      {{2.9, 2.9, 4.0}, 2.0, 0},   // block 3 decides
      {{4.0, 2.9, 2.9}, 2.0, 1},
      {{3.0, 3.0, 3.0}, 1.0, 1},   // width ratio 0.5
      {{3.0, 3.0, 3.0}, 3.0, 1},   // width ratio 1.5
      {{3.0, 3.0, 3.0}, 3.1, 0},
  };
  // Ratios from 2.3 to 3.5 and width ratios sigma(4958.9) / sigma(5006.8) from 0.5 to 1.5 pass,
  // bounds included; the block-3 ratio decides the verdict, since 4.0 in block 1 still passes.
  for (const auto& k : cases) {
    CheckCtx t = group1(k.r, k.s26);
    bluelines(t.c);
    EXPECT_EQ(t.c.phys(26), k.expect) << k.r[2] << " " << k.s26;
    EXPECT_EQ(t.c.phys(28), k.expect) << k.r[2] << " " << k.s26;
    EXPECT_DOUBLE_EQ(t.c.mem.o3overo3[2], k.r[2]);
  }
  // 4958.9 flux not positive in block 3: no ratio there, both rejected.
  const double ok[3] = {3.0, 3.0, 3.0};
  CheckCtx t = group1(ok);
  t.block(26, 3, 0.0, 2.0);
  bluelines(t.c);
  EXPECT_EQ(t.c.mem.o3overo3[2], -999.0);
  EXPECT_EQ(t.c.phys(28), 0);
  EXPECT_EQ(t.c.phys(26), 0);
}

TEST(BlueLines, Strong5007KeptByNIIWidths) {
  const double bad[3] = {5.0, 5.0, 5.0};
  // Ratio 5 fails, so 4958.9 is rejected; 5006.8, with sigma 2.2 against [NII] widths of 2.0, is
  // kept only while ishainrange is 1.
  for (int inrange : {1, 0}) {
    CheckCtx t = group1(bad, 2.0, 2.2);
    t.fit(40, 1.0, 2.0);
    t.fit(42, 3.0, 2.0);
    t.c.mem.niisblue = {2.0, 2.0, 2.0};  // as the Halpha-[NII] checks of group 0 left them
    t.c.mem.niis_red = {2.0, 2.0, 2.0};
    t.c.ishainrange = inrange;
    bluelines(t.c);
    EXPECT_EQ(t.c.phys(26), 0);
    EXPECT_EQ(t.c.phys(28), inrange);
  }
}

// Hbeta (flux 1, sigma 2) with Halpha (flux ha, sigma 2).
CheckCtx group4(double ha = 3.0) {
  // Halpha flux 3 gives Halpha/Hbeta 3, clear of the 1.5 limit.
  CheckCtx t;
  t.fit(24, 1.0, 2.0);
  t.fit(41, ha, 2.0);
  t.c.g = 4;
  return t;
}

TEST(HbetaLine, BalmerWidthAndVelocityTests) {
  struct Case {
    const char* what;
    double ha3, shb3, dlam_ha3;  // block-3 Halpha flux, Hbeta sigma, Halpha centre shift (A)
    int checked;
    int p24, p41;
  } cases[] = {
      {"all pass", 3.0, 2.0, 0.0, 0, 1, 1},
      {"ratio exactly 1.5 fails", 1.5, 2.0, 0.0, 0, 0, 0},
      {"ratio 1.5 with Halpha checked", 1.5, 2.0, 0.0, 1, 0, 1},
      {"width at 0.3", 3.0, 0.6, 0.0, 0, 1, 1},
      {"width at 1.7", 3.0, 3.4, 0.0, 0, 1, 1},
      {"width beyond", 3.0, 3.5, 0.0, 0, 0, 0},
      {"velocity at +300", 3.0, 2.0, 300.0 / 299792.458 * 6562.8, 0, 1, 1},
      {"velocity beyond", 3.0, 2.0, 301.0 / 299792.458 * 6562.8, 0, 0, 0},
  };
  // Hbeta needs Halpha/Hbeta above 1.5, sigma(Hbeta) / sigma(Halpha) from 0.3 to 1.7 and a
  // velocity offset within 300 km/s; a failure rejects both lines unless ishachecked is set, which
  // keeps Halpha.
  for (const auto& k : cases) {
    CheckCtx t = group4();
    t.block(41, 3, k.ha3, 2.0);
    t.block(24, 3, 1.0, k.shb3);
    // The shift in Å comes from a velocity: 300 km/s / c * 6562.8 Å is about 6.567 Å.
    t.c.pf(41, 3, 1) = t.c.lbd(41) + k.dlam_ha3;
    t.c.ishachecked = k.checked;
    hbetaline(t.c);
    EXPECT_EQ(t.c.phys(24), k.p24) << k.what;
    EXPECT_EQ(t.c.phys(41), k.p41) << k.what;
    EXPECT_EQ(t.c.islinefitok, k.p24) << k.what;
  }
}

TEST(HbetaLine, EarlyBlockFailureOnlyClearsTheFitFlag) {
  CheckCtx t = group4();
  t.block(24, 1, 1.0, 5.0);  // too wide in block 1 only
  t.c.islinefitok = 1;
  // Unlike compare_fits, a failure outside block 3 clears islinefitok but leaves both verdicts at
  // 1.
  hbetaline(t.c);
  EXPECT_EQ(t.c.islinefitok, 0);
  EXPECT_EQ(t.c.phys(24), 1);
  EXPECT_EQ(t.c.phys(41), 1);
}

TEST(HbetaLine, RatiosAndReportWithoutHalpha) {
  CheckCtx t;
  t.fit(24, 1.0, 2.0, 0.0, 0.1);
  t.fit(26, 1.0, 2.0);
  t.fit(28, 3.0, 2.0, 0.0, 0.3);
  t.c.g = 1;
  // bluelines runs first to store the 5006.8 fluxes and errors that hbetaline divides by Hbeta.
  bluelines(t.c);
  t.c.g = 4;
  t.c.msgon = 1;
  testing::internal::CaptureStdout();
  hbetaline(t.c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.c.phys(24), 1);  // Halpha unusable: no test ran
  EXPECT_NEAR(t.c.res.o3_hbeta[2], 3.0, 1e-12);
  EXPECT_NEAR(t.c.res.e___o3hb[0], 0.42426, 1e-5);
  EXPECT_NE(out.find("    O3_Hbeta" + std::string(20, ' ') + "-> Is compromised\n"),
            std::string::npos);
  EXPECT_NE(out.find("    ... ampfail: 0\n    ... velfail: 0\n    ... sigfail: 0\n"),
            std::string::npos);
  // The percentage is the error over the ratio: 0.42426 / 3 = 14.14214 %.
  EXPECT_NE(out.find("    +3.00000  +/-  0.42426 ==>   14.14214 %\n"), std::string::npos);
  EXPECT_NE(out.find("    log_O3Hb" + std::string(20, ' ') + "-> Not corrected for extinction\n"),
            std::string::npos);
}

TEST(HbetaLine, ZeroHbetaBlockPassesRatioTestButHasNoRatio) {
  CheckCtx t = group4();
  t.fit(28, 3.0, 2.0);
  t.c.mem.o3f__red = {3.0, 3.0, 3.0};
  t.c.mem.o3e__red = {0.3, 0.3, 0.3};
  t.block(24, 2, 0.0, 2.0);
  // With Hbeta flux 0 in block 2 only, the test still passes, block 2 has no ratio, and the 0.3
  // width and -300 km/s windows stay in the context.
  hbetaline(t.c);
  EXPECT_EQ(t.c.phys(24), 1);
  EXPECT_EQ(t.c.res.o3_hbeta[1], -999.0);
  EXPECT_DOUBLE_EQ(t.c.res.o3_hbeta[0], 3.0);
  EXPECT_EQ(t.c.sigrtlow, 0.3);
  EXPECT_EQ(t.c.dvel_low, -300.0);
}

TEST(HbetaLine, NegativeLogRatioHasNoPlusSign) {
  CheckCtx t;
  t.fit(24, 1.0, 2.0);
  t.c.mem.o3f__red = {0.5, 0.5, 0.5};
  t.c.mem.o3e__red = {0.05, 0.05, 0.05};
  t.c.g = 4;
  t.c.msgon = 1;
  testing::internal::CaptureStdout();
  // 0.5 / 1 gives log -0.30103, printed without a plus sign, while the ratio keeps its +.
  hbetaline(t.c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("    -0.30103  +/-  "), std::string::npos);
  EXPECT_NE(out.find("    +0.50000  +/-  "), std::string::npos);
}

}  // namespace
}  // namespace vesk
