// The comparison rule, the reference test and the group-end rules.
#include <gtest/gtest.h>

#include <vector>

#include "checks_fixture.h"
#include "elines/checks.h"

namespace vesk {
namespace {

using test::CheckCtx;

TEST(CompareFits, WindowBoundsAndBlockOutcomes) {
  struct Case {
    const char* what;
    double sig3;   // sigma of the tested line in block 3 (reference 2.5)
    double vel3;   // group velocity of the tested line in block 3 (reference 0)
    int ref_phys;
    int expect;
  } cases[] = {
      {"inside", 2.5, 0.0, 1, 1},
      {"width at lower factor", 0.8 * 2.5, 0.0, 1, 1},
      {"width at upper factor", 1.2 * 2.5, 0.0, 1, 1},
      {"width just above", 1.21 * 2.5, 0.0, 1, 0},
      {"dv at lower bound", 2.5, 120.0, 1, 1},   // dv = v(ref) - v(line) = -120
      {"dv at upper bound", 2.5, -120.0, 1, 1},
      {"dv beyond", 2.5, 121.0, 1, 0},
      {"reference rejected", 2.5, 0.0, 0, 0},
      {"reference unfitted", 2.5, 0.0, -999, 0},
  };
  for (const auto& k : cases) {
    CheckCtx t;
    t.fit(34, 1.0, 2.5);
    t.fit(42, 5.0, 2.5);
    t.block(34, 3, 1.0, k.sig3, k.vel3);
    t.c.phys(42) = k.ref_phys;
    t.c.islinefitok = 0;  // a success sets it back to 1
    t.c.sigrtlow = 0.8;
    t.c.sigrtupp = 1.2;
    t.c.dvel_low = -120.0;
    t.c.dvel_upp = 120.0;
    const int refs[1] = {42};
    compare_fits(t.c, refs, 34);
    EXPECT_EQ(t.c.phys(34), k.expect) << k.what;
    EXPECT_EQ(t.c.islinefitok, k.expect) << k.what;
  }
}

TEST(CompareFits, EarlyFailureIsFinalAndEmptyListAccepts) {
  CheckCtx t;
  t.fit(13, 1.0, 2.0);
  t.fit(14, 1.0, 2.0);
  t.fit(44, 1.0, 2.0);
  t.block(13, 1, 1.0, 3.0);  // fails against the first reference in block 1
  t.c.sigrtlow = 0.8;
  t.c.sigrtupp = 1.2;
  const int refs[3] = {14, 44, 44};
  compare_fits(t.c, refs, 13);
  EXPECT_EQ(t.c.phys(13), 0);
  EXPECT_EQ(t.c.islinefitok, 0);

  CheckCtx u;
  u.c.islinefitok = 7;
  compare_fits(u.c, std::span<const int>(), 13);
  EXPECT_EQ(u.c.phys(13), 1);
  EXPECT_EQ(u.c.islinefitok, 7);
}

TEST(CompareFits, TotalVelocityAddsCentreShiftAndGroupVelocity) {
  CheckCtx t;
  t.fit(28, 1.0, 2.0, 10.0);
  t.c.pf(28, 2, 1) = t.c.lbd(28) + 1.0;
  EXPECT_NEAR(total_velocity(t.c, 28, 2), 299792.458 / 5006.8 + 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(total_velocity(t.c, 28, 1), 10.0);
}

TEST(GroupEndRules, InRangeFlagAndEarlyEnd) {
  CheckCtx t;
  t.c.g = 0;
  t.c.m = 3;
  t.c.nhier = 3;
  group_end_rules(t.c);
  EXPECT_EQ(t.c.ishainrange, 1);
  t.c.m = 2;
  group_end_rules(t.c);
  EXPECT_EQ(t.c.ishainrange, 0);

  // No line of groups 0 and 1 passes, both [OIII] lines in range: loop ends.
  t.c.g = 1;
  t.c.m = 2;
  t.c.nhier = 2;
  group_end_rules(t.c);
  EXPECT_EQ(t.c.g, 50);
  // One [OIII] line outside the range and group 0 partly outside: go on.
  t.c.g = 1;
  t.c.m = 1;
  group_end_rules(t.c);
  EXPECT_EQ(t.c.g, 1);
  // A passing line of group 0 keeps the loop going.
  t.c.m = 2;
  t.c.phys(41) = 1;
  group_end_rules(t.c);
  EXPECT_EQ(t.c.g, 1);
}

TEST(GroupEndRules, WeakNIISkippedOrTested) {
  CheckCtx t;
  t.fit(40, 1.0, 2.0);
  t.c.phys(42) = 0;  // [NII] 6583 rejected
  t.c.g = 13;
  group_end_rules(t.c);
  EXPECT_EQ(t.c.g, 14);
  EXPECT_EQ(t.c.phys(34), -999);  // not tested: never fitted

  CheckCtx u;
  u.fit(40, 1.0, 2.0);
  u.fit(42, 3.0, 2.0);
  u.fit(34, 0.1, 2.0, 200.0);  // 200 km/s off the doublet
  u.c.g = 14;
  group_end_rules(u.c);
  EXPECT_EQ(u.c.phys(34), 0);
  EXPECT_EQ(u.c.islinefitok, 0);
  EXPECT_EQ(u.c.sigrtlow, 0.8);
  EXPECT_EQ(u.c.dvel_upp, 120.0);
  u.fit(34, 0.1, 2.0, 100.0);
  u.c.g = 14;
  group_end_rules(u.c);
  EXPECT_EQ(u.c.phys(34), 1);
}

TEST(GroupEndRules, BlueSIIAgainstRedSII) {
  // Red [SII] rejected: group 16 skipped, 4068.6 rejected, 4076.3 kept.
  CheckCtx t;
  t.fit(13, 1.0, 2.0);
  t.fit(14, 1.0, 2.0);
  t.fit(44, 1.0, 2.0);
  t.c.phys(45) = 0;
  t.c.g = 15;
  group_end_rules(t.c);
  EXPECT_EQ(t.c.g, 16);
  EXPECT_EQ(t.c.phys(13), 0);
  EXPECT_EQ(t.c.islinefitok, 0);
  EXPECT_EQ(t.c.phys(14), 1);

  // Both red lines valid: 4076.3 tested at the end of group 15, 4068.6 at
  // the end of group 16; a rejected 4076.3 makes 4068.6 fail.
  CheckCtx u;
  u.fit(13, 1.0, 2.0);
  u.fit(14, 1.0, 3.0);  // too wide for the red pair
  u.fit(44, 1.0, 2.0);
  u.fit(45, 1.0, 2.0);
  u.c.g = 15;
  group_end_rules(u.c);
  EXPECT_EQ(u.c.g, 15);
  EXPECT_EQ(u.c.phys(14), 0);
  EXPECT_EQ(u.c.phys(13), 1);
  u.c.g = 16;
  group_end_rules(u.c);
  EXPECT_EQ(u.c.phys(13), 0);
}

TEST(PostfitTail, FlagMessageOnlyWithMessageSwitch) {
  CheckCtx t;
  t.c.res.Flag_BPT = 2;
  t.c.isphyscond = 0;
  t.c.msgon = 0;
  testing::internal::CaptureStdout();
  postfit_tail(t.c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  t.c.msgon = 1;
  testing::internal::CaptureStdout();
  postfit_tail(t.c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("    Flag_BPT: 2\n", 0), 0u);
  EXPECT_NE(out.find("    [DE_FitElines]\n"), std::string::npos);
}

TEST(PostfitTail, LinesWithoutAFitReportNoFit) {
  // The gas conditions reject [OIII] 4363 when the temperature ends outside
  // 1000 .. 36000 K, and the Balmer discard clears lines 17 and 34 before
  // their groups run: a line that then got no fit still reports -999, a
  // fitted one keeps its verdict.
  for (const bool fitted : {false, true}) {
    SCOPED_TRACE(fitted);
    CheckCtx t;
    if (fitted) t.fit(17, 0.05, 2.0);
    t.c.phys(34) = 0;  // as the discard branch leaves an unfitted line
    t.c.isphyscond = 1;
    t.c.Telectro = 50000.0;
    testing::internal::CaptureStdout();
    postfit_tail(t.c);
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(t.c.Telectro, 10000.0);
    EXPECT_EQ(t.c.phys(17), fitted ? 0 : -999);
    EXPECT_EQ(t.c.phys(34), -999);
  }
}

}  // namespace
}  // namespace vesk
