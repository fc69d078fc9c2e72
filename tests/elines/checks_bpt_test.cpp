// BPT demarcation curves and classes.
#include <gtest/gtest.h>

#include "checks_fixture.h"
#include "elines/bpt.h"
#include "elines/checks.h"

namespace vesk {
namespace {

// Reference values at x = -0.5, 0.2 and -2.0; past their limits calcka and calcke return the floor
// -60, as at x = 0.03999 and 0.46.
TEST(BptCurves, PublishedValues) {
  EXPECT_NEAR(calcgr(-0.5), -0.00668, 1e-5);
  EXPECT_NEAR(calcka(-0.5), 0.19091, 1e-5);
  EXPECT_NEAR(calcke(-0.5), 0.56113, 1e-5);
  EXPECT_NEAR(calcsc(-0.5), -0.075, 1e-12);
  EXPECT_NEAR(calcke(0.2), -1.06926, 1e-5);
  EXPECT_NEAR(calcgr(-2.0), 0.87372, 1e-5);
  EXPECT_NEAR(calcka(-2.0), 1.00244, 1e-5);
  EXPECT_NEAR(calcke(-2.0), 0.94304, 1e-5);
  EXPECT_EQ(calcka(0.03999), -60.0);
  EXPECT_EQ(calcke(0.46), -60.0);
}

TEST(BptClass, TableOfPoints) {
  struct Case {
    double x, y;
    int cls;
  } cases[] = {
      {-0.5, -0.5, 0}, {-0.5, 0.0, 1}, {-0.5, 0.3, 2}, {-0.5, 0.8, 4},
      {0.2, 0.5, 3},   {0.2, 0.8, 4},  {-2.0, 0.98, 1}, {-2.0, 1.05, -999},
      {0.46, -59.0, 3}, {0.5, 1.0, 4}, {-1.2, 2.0, -999},
      {-0.5, calcka(-0.5), 1}, {-0.5, calcke(-0.5), 2}, {0.2, calcsc(0.2), 3},
  };
  // A point lying exactly on a curve takes the class below it, and the rows at x = -2.0, y = 1.05
  // and x = -1.2, y = 2.0 show that some points above every curve give -999 rather than 4.
  for (const auto& k : cases) EXPECT_EQ(bpt_class(k.x, k.y), k.cls) << k.x << " " << k.y;
  EXPECT_EQ(bpt_class(-0.5, calcgr(-0.5)), 1);
}

TEST(BptClass, WeakOrMissingLinesLeaveUndefined) {
  int flag = -999;
  // Strong lines at x = -0.5, y = 0.8 give class 4, the same as bpt_class on that point.
  bpt_classify(3, 0.1, 1, 0.1, 0.3, 0.1, 1, 0.1, -0.5, 0.8, flag);
  EXPECT_EQ(flag, 4);
  struct Case {
    double f5007, e5007, f6583;
  } weak[] = {{0.2, 1.0, 0.3}, {0.0, 0.0, 0.3}, {3.0, 0.1, -999.0}};
  // A 5007 flux with signal to noise 0.2, a zero flux and error, or a 6583 flux of -999 each leave
  // the flag at -999.
  for (const auto& k : weak) {
    int f = -999;
    bpt_classify(k.f5007, k.e5007, 1, 0.1, k.f6583, 0.1, 1, 0.1, -0.5, 0.8, f);
    EXPECT_EQ(f, -999) << k.f5007 << " " << k.f6583;
  }
}

TEST(BptClass, FromTheChecksOfOneCall) {
  test::CheckCtx t;
  // Halpha 10, [NII] 6583 3, [OIII] 5006.8 3, Hbeta 1: x = -0.523, y = 0.477.
  t.fit(40, 1.0, 2.0);
  t.fit(41, 10.0, 2.0);
  t.fit(42, 3.0, 2.0);
  t.c.g = 0;
  red_lines(t.c);
  t.fit(26, 1.0, 2.0);
  t.fit(28, 3.0, 2.0);
  t.c.g = 1;
  bluelines(t.c);
  t.fit(24, 1.0, 2.0);
  t.c.g = 4;
  hbetaline(t.c);
  EXPECT_EQ(t.c.res.Flag_BPT, 2);  // between the Kauffmann and Kewley curves
  EXPECT_EQ(t.c.phys(24), 1);
}

}  // namespace
}  // namespace vesk
