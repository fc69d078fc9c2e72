// [OIII] 4363.2, red [SII] and Balmer-series checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "checks_fixture.h"
#include "elines/checks.h"

namespace vesk {
namespace {

using test::CheckCtx;

// [OIII] doublet (1 + 3) and 4363.2 with flux f17.
CheckCtx group17(double f17) {
  CheckCtx t;
  t.fit(26, 1.0, 2.0);
  t.fit(28, 3.0, 2.0);
  t.fit(17, f17, 2.0);
  t.c.g = 17;
  return t;
}

TEST(OTe4363, IntensityWindow) {
  struct Case {
    double logR;
    int expect;
  } cases[] = {{-3.49, 1}, {-1.21, 1}, {-2.0, 1}, {-1.19, 0}, {-1.0, 0}, {-3.51, 0}};
  for (const auto& k : cases) {
    CheckCtx t = group17(4.0 * std::pow(10.0, k.logR));  // R = F(4363) / (1 + 3)
    t.c.islinefitok = 0;  // a success sets it back to 1
    o_te_4363(t.c);
    EXPECT_EQ(t.c.phys(17), k.expect) << k.logR;
    EXPECT_EQ(t.c.islinefitok, k.expect) << k.logR;
    EXPECT_EQ(t.c.sigrtlow, 0.8);
    EXPECT_EQ(t.c.dvel_low, -150.0);
  }
}

TEST(OTe4363, NeedsBothDoubletLinesAndMatchingShape) {
  CheckCtx t = group17(0.04);
  t.c.phys(26) = 0;  // 4958.9 rejected, 5006.8 kept by the [NII] test
  t.c.msgon = 1;
  testing::internal::CaptureStdout();
  o_te_4363(t.c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.c.phys(17), 0);
  EXPECT_EQ(t.c.islinefitok, 0);
  EXPECT_NE(out.find("\n    ... Verifying [OIII] 4363 weak-line for Te\n"), std::string::npos);
  EXPECT_NE(out.find("    ... log Ratio: -999.00000\n"), std::string::npos);
  EXPECT_NE(out.find("    ... ISuccess ==>  0"), std::string::npos);

  CheckCtx u = group17(0.04);
  u.fit(17, 0.04, 2.0, 151.0);  // off by more than 150 km/s
  o_te_4363(u.c);
  EXPECT_EQ(u.c.phys(17), 0);

  CheckCtx v = group17(0.04);
  for (int b = 1; b <= 3; ++b) {
    v.c.pf(26, b, 6) = 0.0;
    v.c.pf(28, b, 6) = 0.0;
  }
  o_te_4363(v.c);  // doublet flux 0: the ratio is not finite
  EXPECT_EQ(v.c.phys(17), 0);
}

// Red [SII] pair next to the [NII] doublet.
CheckCtx group2() {
  CheckCtx t;
  t.fit(40, 1.0, 2.0);
  t.fit(42, 3.0, 2.0);
  t.fit(44, 1.0, 2.0);
  t.fit(45, 1.0, 2.0);
  t.c.g = 2;
  return t;
}

TEST(SulfurRed, WidthAndVelocityComparisons) {
  struct Case {
    const char* what;
    double s44_b2, s45, v44;
    int expect;
  } cases[] = {
      {"identical", 2.0, 2.0, 0.0, 1},
      {"width ratio 0.5 to 6731", 2.0, 4.0, 0.0, 1},
      {"velocity +200", 2.0, 2.0, 200.0, 1},
      {"velocity beyond", 2.0, 2.0, 201.0, 0},
      {"60% wider than [NII] in block 2", 3.2, 2.0, 0.0, 0},
  };
  for (const auto& k : cases) {
    CheckCtx t = group2();
    t.fit(45, 1.0, k.s45);
    t.fit(44, 1.0, 2.0, k.v44);
    t.block(44, 2, 1.0, k.s44_b2, k.v44);
    sulfurred(t.c);
    EXPECT_EQ(t.c.phys(44), k.expect) << k.what;
    EXPECT_EQ(t.c.phys(45), k.expect) << k.what;
  }
}

TEST(SulfurRed, MissingPartnersAndNII) {
  CheckCtx t = group2();
  t.c.phys(45) = -999;
  t.block(44, 1, 1.0, 9.0);
  sulfurred(t.c);
  EXPECT_EQ(t.c.phys(44), 1);  // no test without both red lines

  CheckCtx u;
  u.fit(44, 1.0, 2.0);
  u.fit(45, 1.0, 2.0);
  u.c.g = 2;
  sulfurred(u.c);  // [NII] never fitted: its -999 widths fail
  EXPECT_EQ(u.c.phys(44), 0);
  EXPECT_EQ(u.c.phys(45), 0);
  EXPECT_EQ(u.c.islinefitok, 1);
}

// Hbeta and one higher Balmer line (position L of group g).
CheckCtx balmer(int L, int g, double sig = 2.0, double vel = 0.0) {
  CheckCtx t;
  t.fit(24, 1.0, 2.0);
  t.fit(41, 3.0, 2.0);
  t.fit(L, 0.5, sig, vel);
  t.c.g = g;
  t.c.ishainrange = 1;
  return t;
}

TEST(Hydrogenl, WidthAndVelocityAgainstHbeta) {
  struct Case {
    const char* what;
    double sig_b, vel_b;
    int block;
    int phys, fitok, g;
  } cases[] = {
      {"pass", 2.0, 0.0, 3, 1, 1, 5},
      {"width 0.75", 1.5, 0.0, 3, 1, 1, 5},
      {"width 1.25", 2.5, 0.0, 3, 1, 1, 5},
      {"velocity -50", 2.0, -50.0, 3, 1, 1, 5},
      {"velocity +50", 2.0, 50.0, 3, 1, 1, 5},
      {"block 1 width fails", 3.0, 0.0, 1, 1, 0, 12},
      {"block 3 width fails", 3.0, 0.0, 3, 0, 0, 12},
      {"block 3 velocity fails", 2.0, 51.0, 3, 0, 0, 12},
  };
  for (const auto& k : cases) {
    CheckCtx t = balmer(16, 5);
    t.block(16, k.block, 0.5, k.sig_b, k.vel_b);
    hydrogenl(t.c);
    EXPECT_EQ(t.c.phys(16), k.phys) << k.what;
    EXPECT_EQ(t.c.islinefitok, k.fitok) << k.what;
    EXPECT_EQ(t.c.g, k.g) << k.what;
    EXPECT_EQ(t.c.sigrtlow, 0.75);
    EXPECT_EQ(t.c.dvel_upp, 50.0);
  }
}

TEST(Hydrogenl, MessagesWithTheMessageSwitch) {
  CheckCtx t = balmer(16, 5, 3.0, 60.0);
  t.c.msgon = 1;
  testing::internal::CaptureStdout();
  hydrogenl(t.c);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("    ... Verifying Hydrogen line: 5 Hgamma\n"), std::string::npos);
  EXPECT_NE(out.find("    Failed sigma    Hgamma Hbeta\n"), std::string::npos);
  EXPECT_NE(out.find("    Failed velocity Hgamma Hbeta 4340.50000\n"), std::string::npos);
}

TEST(Hydrogenl, BranchesOnHalphaAndHbeta) {
  // Outside groups 5..12 nothing happens.
  CheckCtx a = balmer(17, 13, 9.0);
  hydrogenl(a.c);
  EXPECT_EQ(a.c.phys(17), 1);
  EXPECT_EQ(a.c.g, 13);
  // Hbeta not valid: no test, the series goes on.
  CheckCtx b = balmer(15, 6, 9.0);
  b.c.phys(24) = 0;
  hydrogenl(b.c);
  EXPECT_EQ(b.c.phys(15), 1);
  EXPECT_EQ(b.c.g, 6);
  // Halpha rejected with its group wholly in range: discard, no message.
  CheckCtx c = balmer(15, 6);
  c.c.phys(41) = 0;
  c.c.msgon = 1;
  testing::internal::CaptureStdout();
  hydrogenl(c.c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(c.c.phys(15), 0);
  EXPECT_EQ(c.c.g, 12);
  // The same with group 0 partly outside the range: the comparison runs.
  CheckCtx d = balmer(15, 6);
  d.c.phys(41) = 0;
  d.c.ishainrange = 0;
  hydrogenl(d.c);
  EXPECT_EQ(d.c.phys(15), 1);
  EXPECT_EQ(d.c.g, 6);
  // Discard from H12 walks on to [OIII] 4363.2 and [NII] 5754.6.
  CheckCtx e = balmer(4, 12);
  e.c.phys(41) = 0;
  hydrogenl(e.c);
  EXPECT_EQ(e.c.phys(4), 0);
  EXPECT_EQ(e.c.phys(17), 0);
  EXPECT_EQ(e.c.phys(34), 0);
  EXPECT_EQ(e.c.phys(13), -999);
}

}  // namespace
}  // namespace vesk
