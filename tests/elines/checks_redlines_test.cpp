// Halpha and [NII] checks with the [NII]/Halpha ratio family.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "checks_fixture.h"
#include "elines/checks.h"

namespace vesk {
namespace {

using test::CheckCtx;

// Group 0 fitted: [NII] 6548 flux f40, Halpha 10, [NII] 6583 flux f42.
CheckCtx group0(double f40, double f42, double s40 = 2.0, double s42 = 2.0, double sha = 2.0) {
  CheckCtx t;
  t.fit(40, f40, s40);
  t.fit(41, 10.0, sha);
  t.fit(42, f42, s42);
  // Setting the group to 0 is what makes red_lines act; any other group leaves flags, ratios and
  // output as they were.
  t.c.g = 0;
  return t;
}

// The ratio is F(6583)/F(6548) and must lie in 1.5..5. Above 5 only 6548 is dropped. Below 1.5, or
// NaN, both lines are dropped.
TEST(RedLines, DoubletFluxRatioWindow) {
  struct Case {
    double f40, f42;
    int p40, p42;
  } cases[] = {
      {2.0, 3.0, 1, 1},    // 1.5: lower bound passes
      {1.0, 5.0, 1, 1},    // 5.0: upper bound passes
      {1.0, 5.5, 0, 1},    // above 5: 6583 kept alone
      {1.0, 1.2, 0, 0},    // 1.2: both rejected
      {-999.0, 3.0, 0, 1}, // 6548 unfitted: ratio 0, 6583 kept
      {1.0, std::nan(""), 0, 0},
  };
  for (const auto& k : cases) {
    CheckCtx t = group0(k.f40, k.f42);
    // An unfitted 6548 carries -999 in every block's width and in its flag, so its ratio counts as
    // 0 and 6583 is judged alone.
    if (k.f40 == -999.0) {
      for (int b = 1; b <= 3; ++b) t.c.pf(40, b, 3) = -999.0;
      t.c.phys(40) = -999;
    }
    red_lines(t.c);
    EXPECT_EQ(t.c.phys(40), k.p40) << k.f40 << " " << k.f42;
    EXPECT_EQ(t.c.phys(42), k.p42) << k.f40 << " " << k.f42;
    // The width-ratio window reads 0.4..1.6 after each call, whatever the outcome.
    EXPECT_EQ(t.c.sigrtlow, 0.4);
    EXPECT_EQ(t.c.sigrtupp, 1.6);
  }
}

// Blocks 1 and 2 get ratio 1.2/1.0, which is outside the window, yet they only print messages.
// Block 3 keeps ratio 3.0 and decides that both lines stay.
TEST(RedLines, BlockThreeDecidesWithMessagesForEarlierBlocks) {
  CheckCtx t = group0(1.0, 3.0);
  t.block(42, 1, 1.2, 2.0);
  t.block(42, 2, 1.2, 2.0);
  t.c.msgon = 1;
  testing::internal::CaptureStdout();
  red_lines(t.c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.c.phys(40), 1);
  EXPECT_EQ(t.c.phys(42), 1);
  // The block number is padded with 18 spaces up to the ratio column.
  EXPECT_NE(out.find("    ... [NII]6584/[NII]6548 Fail \n    ... 1 " + std::string(18, ' ') +
                     "1.20000\n"),
            std::string::npos);
  EXPECT_NE(out.find("    ... 2 "), std::string::npos);
}

TEST(RedLines, WidthChecks) {
  struct Case {
    double s40, s42, sha3;
    int p40, p41, p42, checked;
  } cases[] = {
      {0.8, 2.0, 2.0, 1, 1, 1, 1},   // doublet width ratio 0.4 passes
      {3.2, 2.0, 2.0, 1, 1, 1, 1},   // 1.6 passes
      {3.3, 2.0, 2.0, 0, 1, 0, 0},   // doublet widths disagree: Halpha untested
      {2.0, 2.0, 6.0, 1, 0, 1, 1},   // Halpha too wide in block 3: Halpha rejected
  };
  for (const auto& k : cases) {
    // The doublet width ratio is s40/s42, so 3.3/2.0 = 1.65 fails. Halpha is compared with the
    // doublet width, so here 6.0/2.0 = 3 is too wide.
    CheckCtx t = group0(1.0, 3.0, k.s40, k.s42);
    t.block(41, 3, 10.0, k.sha3);
    red_lines(t.c);
    EXPECT_EQ(t.c.phys(40), k.p40) << k.s40 << " " << k.sha3;
    EXPECT_EQ(t.c.phys(41), k.p41) << k.s40 << " " << k.sha3;
    EXPECT_EQ(t.c.phys(42), k.p42) << k.s40 << " " << k.sha3;
    EXPECT_EQ(t.c.ishachecked, k.checked) << k.s40 << " " << k.sha3;
  }
  // Only 6583 valid: its width is judged against Halpha's.
  CheckCtx u = group0(1.0, 6.0, 2.0, 4.0, 2.0);
  red_lines(u.c);
  EXPECT_EQ(u.c.phys(40), 0);
  EXPECT_EQ(u.c.phys(42), 0);  // 4.0 > 1.6 x 2.0
  EXPECT_EQ(u.c.ishachecked, 1);
}

TEST(RedLines, RatioFamily) {
  CheckCtx t = group0(1.0, 3.0);
  t.c.msgon = 1;
  testing::internal::CaptureStdout();
  red_lines(t.c);
  const std::string out = testing::internal::GetCapturedStdout();
  const LineFitResults& r = t.c.res;
  for (int b = 0; b < 3; ++b) {
    // Ratio 3/10 = 0.3 in every block, and log10(0.3) = -0.52288.
    EXPECT_DOUBLE_EQ(r.n2halpha[b], 0.3);
    EXPECT_NEAR(r.log_n2ha[b], -0.52288, 1e-5);
    // Relative errors 0.01 and 0.1/3 are added in quadrature: 0.3 x 0.0348 = 0.01044, or 3.48 %.
    // The log error is log10(e) times the error over the ratio.
    EXPECT_NEAR(r.e___n2ha[b], 0.3 * std::sqrt(0.01 * 0.01 + (0.1 / 3) * (0.1 / 3)), 1e-12);
    EXPECT_NEAR(r.elogn2ha[b], 0.43429448 * r.e___n2ha[b] / 0.3, 1e-12);
  }
  EXPECT_NE(out.find("    N2Halpha                    -> Not corrected for extinction\n"
                     "    +0.30000  +/-  0.01044 ==>   3.48010 %\n"),
            std::string::npos);
  EXPECT_NE(out.find("    -0.52288  +/-  "), std::string::npos);

  // Halpha block 1 not positive: no block gets a ratio.
  CheckCtx u = group0(1.0, 3.0);
  // A Halpha flux that is not positive in block 1 blocks the ratio in all three blocks.
  u.block(41, 1, 0.0, 2.0);
  red_lines(u.c);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(u.c.res.n2halpha[b], -999.0);
  // Halpha block 2 not positive: only block 2 stays -999.
  CheckCtx v = group0(1.0, 3.0);
  // In block 2 the same condition affects only that block.
  v.block(41, 2, -1.0, 2.0);
  red_lines(v.c);
  EXPECT_DOUBLE_EQ(v.c.res.n2halpha[0], 0.3);
  EXPECT_EQ(v.c.res.n2halpha[1], -999.0);
  EXPECT_EQ(v.c.res.elogn2ha[1], -999.0);
  EXPECT_DOUBLE_EQ(v.c.res.n2halpha[2], 0.3);
}

TEST(RedLines, OtherGroupsUntouched) {
  CheckCtx t = group0(1.0, 1.0);
  // In group 3 nothing prints, and 6548 stays valid although its ratio of 1 would fail in group 0.
  t.c.g = 3;
  testing::internal::CaptureStdout();
  red_lines(t.c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(t.c.phys(40), 1);
  EXPECT_EQ(t.c.res.n2halpha[0], -999.0);
}

}  // namespace
}  // namespace vesk
