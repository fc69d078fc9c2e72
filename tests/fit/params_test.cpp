// Parameter vector layout, bounds and their narrowings.
#include <gtest/gtest.h>

#include <cmath>

#include "fit/params.h"

using namespace vesk::fit;

TEST(Params, LayoutBoundsAndIndexcom) {
  FitBounds b;
  ParamRanges r;
  // NC = 10, no power law, no leakage: 17 slots.
  EXPECT_EQ(set_base_bounds(b, SlotLayout(10, 1, 0, 0), r, 2), 17);
  EXPECT_EQ(b.Numparam, 17);
  for (int k = 1; k <= 13; ++k) EXPECT_EQ(b.indexcom[k - 1], 1) << k;
  for (int k = 14; k <= 20; ++k) EXPECT_EQ(b.indexcom[k - 1], 0) << k;
  EXPECT_EQ(b.pupp_pop[10], 1e8);      // nebular coefficient, slot 11
  EXPECT_EQ(b.plow_pop[11], -0.5);     // stellar A_V slot 12
  EXPECT_EQ(b.pupp_pop[12], 6.0);      // nebular A_V slot 13
  EXPECT_EQ(b.plow_pop[13], -500.0);   // stellar velocity slot 14
  EXPECT_EQ(b.pupp_pop[14], 500.0);    // dispersion slot 15
  EXPECT_EQ(b.pupp_pop[17], 0.0);      // beyond the count
  // Power law and leakage: 19 slots.
  EXPECT_EQ(set_base_bounds(b, SlotLayout(10, 1, 1, 1), r, 2), 19);
  EXPECT_EQ(b.pupp_pop[10], 1.0);      // power-law amplitude, slot 11
  EXPECT_EQ(b.plow_pop[11], 0.5);      // index, slot 12
  EXPECT_EQ(b.pupp_pop[11], 4.0);
  EXPECT_EQ(b.pupp_pop[18], 1.0);      // leakage slot 19
  EXPECT_EQ(b.indexcom[12], 1);
  EXPECT_EQ(b.indexcom[13], 0);
  // Self_Con 0 keeps the nebular coefficient at 0 .. 1.
  set_base_bounds(b, SlotLayout(10, 1, 0, 0), r, 0);
  EXPECT_EQ(b.pupp_pop[10], 1.0);
  // Over capacity.
  EXPECT_EQ(set_base_bounds(b, SlotLayout(1995, 1, 0, 0), r, 1), 0);
}

namespace {
struct Lines {
  std::vector<double> pf = std::vector<double>(1071, 0.0);
  std::vector<int> phys = std::vector<int>(51, 0);
  LineTable t() const {
    LineTable l;
    l.paramfit = pf;
    l.physical = phys;
    return l;
  }
  void set(int line, double lam, double sig, double vel, double flux, double ew) {
    for (int b = 1; b <= 3; ++b) {
      pf[line_index(line, b, 1)] = lam;
      pf[line_index(line, b, 3)] = sig;
      pf[line_index(line, b, 4)] = vel;
      pf[line_index(line, b, 6)] = flux;
      pf[line_index(line, b, 7)] = ew;
    }
    phys[line - 1] = 1;
  }
};
}  // namespace

TEST(Params, NebularExtinctionFromBalmerDecrement) {
  const std::vector<double> oel = {1, 2, 1.0, 2.86}, ql = {1.4, 1.35, 1.164, 0.818};
  SlotLayout lay(5, 1, 0, 0);
  FitBounds b;
  set_base_bounds(b, lay, ParamRanges{}, 2);
  std::vector<double> start(lay.count(), 0.0);
  double av = -1;
  Lines L;
  L.set(41, 6563, 3, 0, 2.5, 50);  // observed ratio below the predicted one
  L.set(24, 4861, 3, 0, 1.0, 10);
  LineTable t = L.t();
  t.Flag_BPT = 1;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(estimate_nebular_av(b, lay, start, av, t, oel, ql, 0.2));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[Nebular extinction estimation]"), std::string::npos);
  EXPECT_NE(out.find("... RatioPRE: 2.86000"), std::string::npos);
  EXPECT_EQ(av, 0.0);
  EXPECT_EQ(b.plow_pop[lay.avneb() - 1], -0.05);
  EXPECT_EQ(b.pupp_pop[lay.avneb() - 1], 0.2);
  // A ratio giving A_V = 0.1 in the first stage: -0.05 .. 0.3.
  const double R = 2.86 * std::pow(10.0, 0.1 * (ql[2] - ql[3]) / 2.5);
  L.set(41, 6563, 3, 0, R, 50);
  t = L.t();
  t.Flag_BPT = 1;
  testing::internal::CaptureStdout();
  estimate_nebular_av(b, lay, start, av, t, oel, ql, 0.2);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(av, 0.1, 1e-12);
  EXPECT_NEAR(b.plow_pop[lay.avneb() - 1], -0.05, 1e-12);
  EXPECT_NEAR(b.pupp_pop[lay.avneb() - 1], 0.3, 1e-12);
  EXPECT_NEAR(start[lay.avneb() - 1], 0.0, 1e-12);  // 0 lies inside: unchanged
  // Undefined class, or a block without flux: nothing changes, nothing undefined.
  t.Flag_BPT = -999;
  EXPECT_FALSE(estimate_nebular_av(b, lay, start, av, t, oel, ql, 0.2));
  L.pf[line_index(24, 2, 6)] = 0.0;
  t = L.t();
  t.Flag_BPT = 1;
  EXPECT_FALSE(estimate_nebular_av(b, lay, start, av, t, oel, ql, 0.2));
  EXPECT_TRUE(std::isfinite(b.plow_pop[lay.avneb() - 1]));
}

TEST(Params, KinematicsFromLines) {
  SlotLayout lay(5, 1, 0, 0);
  ParamRanges r;
  FitBounds b;
  set_base_bounds(b, lay, r, 2);
  Lines L;
  // Halpha with EW 500 and no Hbeta: 0 .. 10 km/s and -70 .. 70 km/s.
  L.set(41, 6563.8, 2.0, 0.0, 10.0, 500.0);
  LineTable t = L.t();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(narrow_kinematics(b, lay, t));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("... Changing parameter for Kinematics"), std::string::npos);
  EXPECT_NE(out.find("... Max  σHα/β: 10.00 [Km/s]"), std::string::npos);
  EXPECT_EQ(b.pupp_pop[lay.sstar() - 1], 10.0);
  EXPECT_EQ(b.pupp_pop[lay.sneb() - 1], 10.0);
  EXPECT_EQ(b.plow_pop[lay.vstar() - 1], -70.0);
  EXPECT_EQ(b.pupp_pop[lay.vneb() - 1], 70.0);
  // Halpha with EW 50, sigma 2 A: u = 1.3 x mean sigma, v = offset + velocity.
  reset_kinematic_bounds(b, lay, r);
  L.set(41, 6563.8 * (1 + 30.0 / kLightSpeed), 2.0, 20.0, 10.0, 50.0);
  t = L.t();
  testing::internal::CaptureStdout();
  narrow_kinematics(b, lay, t);
  testing::internal::GetCapturedStdout();
  const double sbar = 2.0 / (6563.8 * (1 + 30.0 / kLightSpeed)) * kLightSpeed;
  EXPECT_NEAR(b.pupp_pop[lay.sstar() - 1], 1.3 * sbar, 1e-9);
  EXPECT_NEAR(b.plow_pop[lay.vstar() - 1], 50.0 - 70.0, 1e-6);
  // EW exactly 5 and no usable Hbeta: configured bounds stay.
  reset_kinematic_bounds(b, lay, r);
  L.set(41, 6563.8, 2.0, 0.0, 10.0, 5.0);
  t = L.t();
  EXPECT_FALSE(narrow_kinematics(b, lay, t));
  EXPECT_EQ(b.pupp_pop[lay.sstar() - 1], 500.0);
}

// The bounds of a second-stage cycle: the nebular A_V window of +-0.1 about
// the Balmer-decrement estimate when both lines serve (without the floor of
// the estimate itself), the configured range otherwise; the kinematics
// narrowed from the lines either way.
TEST(Params, SecondStageBoundsHoldTheNebularExtinctionWindow) {
  const SlotLayout lay(5, 1, 0, 0);
  struct Case {
    const char* what;
    double av;
    bool hbeta;
    int bpt;
    double lo, hi;
  };
  const Case cases[] = {
      {"both lines, star-forming", 0.40, true, 1, 0.30, 0.50},
      {"small estimate", 0.02, true, 0, -0.08, 0.12},
      {"class 2", 1.00, true, 2, 0.90, 1.10},
      {"no Hbeta", 0.40, false, 1, -0.5, 6.0},
      {"class 3", 0.40, true, 3, -0.5, 6.0},
  };
  for (const Case& c : cases) {
    Lines L;
    L.set(41, 6563.8, 3.0, 0.0, 2.86, 50.0);  // EW 50: the dispersion bound follows the line
    if (c.hbeta) L.set(24, 4861.32, 2.2, 0.0, 1.0, 10.0);
    LineTable t = L.t();
    t.Flag_BPT = c.bpt;
    FitBounds b;
    testing::internal::CaptureStdout();
    const int n = second_stage_bounds(b, lay, ParamRanges{}, 1, t, c.av);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, lay.count()) << c.what;
    EXPECT_NEAR(b.plow_pop[lay.avneb() - 1], c.lo, 1e-12) << c.what;
    EXPECT_NEAR(b.pupp_pop[lay.avneb() - 1], c.hi, 1e-12) << c.what;
    EXPECT_EQ(b.plow_pop[lay.avstar() - 1], -0.5) << c.what;
    // sigma 3 A at 6563.8 A is 137.0 km/s; the bound is 1.3 times that.
    EXPECT_NEAR(b.pupp_pop[lay.sstar() - 1], 1.3 * 3.0 / 6563.8 * 299792.458, 1e-6) << c.what;
  }
}
