// Driver pieces of the later pass steps: sample-table suffix, post-fit
// preparations of the single-component fits and the best line-ratio estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "driver/base_steps.h"
#include "driver/fit_steps.h"
#include "driver/run.h"
#include "input/prepare.h"

namespace vesk {
namespace {

// A pixel without pseudo-continuum (or without error) leaves the fit with its
// flux, so the spectrum-end rule finds where the usable spectrum begins and
// masks the 10 A after it.
TEST(GridMasks, PixelsWithoutContinuumLoseTheirFlux) {
  auto run = std::make_unique<vesk::Run>();
  GridVectors& g = run->g;
  g.allocate(200);
  for (int i = 0; i < g.NGlambda; ++i) {
    g.grlambda[i] = 4000.0 + i;
    g.grfluxes[i] = 1.0;
    g.grerrors[i] = g.g1errors[i] = 0.05;
    g.grsmooth[i] = i < 20 ? 0.0005 : 1.0;  // no continuum below 4020 A
  }
  g.grerrors[100] = 1e-9;  // an error too small to be one
  run->ps.IsKeepOn = 1;
  grid_resolution_masks(*run);
  for (int i : {0, 19, 100}) {
    EXPECT_EQ(g.grmasked[i], 1.0) << i;
    EXPECT_EQ(g.grfluxes[i], 0.0) << i;
    EXPECT_EQ(g.grerrors[i], 0.0) << i;
  }
  MaskSpectroState st = mask_state(*run);
  run->ps.counterr = 200;
  int keep = 1;
  maskspectro(4, st, keep);
  EXPECT_EQ(st.lamb_min, 4020.0);
  EXPECT_EQ(g.grmasked[25], 4.0);
  EXPECT_EQ(g.grmasked[30], 4.0);
  EXPECT_EQ(g.grmasked[31], 0.0);
}

TEST(SampleTables, Suffix) {
  struct Case { const char* t; const char* o; const char* suffix; };
  const Case cases[] = {
      {"NONE", "NONE", ""},          // neither option: no suffix
      {"", "", ""},
      {"tab", "NONE", ".tab"},       // longer than one character: "." in front
      {"x", "NONE", "x"},            // one character: appended as it is
      {"_", "NONE", ""},             // only "_" or ".": no suffix
      {".", "fit", ""},              // -t wins even when it gives no suffix
      {"x__", "NONE", ".x_"},        // one final mark dropped, once for the whole run
      {"_run_", "NONE", "_run"},
      {".run.", "NONE", ".run"},
      {"tab extra", "NONE", ".tab extra"}, // whole, a blank inside kept
      {"NONE", "run 1_", ".run 1"},
      {"NONE", "fit_", ".fit"},      // else the -o file part
      {"NONE", "_x", "_x"},
      {"", "fit", ".fit"},
  };
  for (const auto& c : cases) EXPECT_EQ(table_suffix(c.t, c.o), c.suffix) << c.t << " | " << c.o;
}

TEST(WorkingBase, ClustersOnlyLargeBases) {
  struct Case { int AI_learn, Ncluster, Nbasetot, Nworkcol; };
  const Case cases[] = {
      {1, 150, 600, 150},
      {1, 200, 600, 600},           // 3 x 200 is not below 600
      {1, 3, 499, 499},             // fewer than 500 elements never cluster
      {1, 3, 500, 3},
      {0, 150, 600, 600},           // no learning stage
      {1, 1000000000, 600, 600},    // a huge request does not overflow into clustering
  };
  for (const auto& c : cases)
    EXPECT_EQ(working_columns(c.AI_learn, c.Ncluster, c.Nbasetot), c.Nworkcol)
        << c.AI_learn << " " << c.Ncluster << " " << c.Nbasetot;
}

TEST(PostFit, EffectivePointsAvRangeAndSlots) {
  // Pixels with positive flux and positive error, minus 4, at least 1.
  const std::vector<double> f = {1, 1, 0, 1, 1, -1, 1, 1, 1, 1};
  const std::vector<double> e = {1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(effective_points(f, e, 10), 7 - 4);
  EXPECT_EQ(effective_points(f, e, 5), 1);  // 3 usable pixels
  EXPECT_EQ(effective_points(f, e, 0), 1);

  struct Av { double lo, hi, elo, ehi; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Av& c : {Av{-0.5, 6.0, -0.5, 6.0}, Av{0.0, 0.0, -1.0, 6.0}, Av{2.0, 1.0, -1.0, 6.0},
                      Av{nan, 1.0, -1.0, 6.0}}) {
    double lo = 0, hi = 0;
    component_av_range(c.lo, c.hi, lo, hi);
    EXPECT_EQ(lo, c.elo) << c.lo << " " << c.hi;
    EXPECT_EQ(hi, c.ehi) << c.lo << " " << c.hi;
  }

  // Slot Nbasetot + 4 (1-based) without the power law, Nbasetot + 5 with it.
  EXPECT_EQ(stellar_velocity_slot(45, 0), 45 + 4 - 1);
  EXPECT_EQ(stellar_velocity_slot(46, 1), 46 + 5 - 1);
}

// Kinematics that end on a bound of the configuration (within 1 % of the
// bounds' range): the redshift the fit started from may be wrong.
TEST(PostFit, KinematicsAtABound) {
  struct K {
    double v0, vd, v0low, v0upp, vdlow, vdupp;
    bool at;
  };
  const K cases[] = {
      {12.0, 130.0, -500, 500, 0, 500, false},
      {495.0, 130.0, -500, 500, 0, 500, true},    // 5 km/s from v0's upper bound
      {-489.0, 130.0, -500, 500, 0, 500, false},  // 11 km/s from its lower bound
      {-491.0, 130.0, -500, 500, 0, 500, true},
      {12.0, 496.0, -500, 500, 0, 500, true},     // dispersion at its upper bound
      {12.0, 0.5, -500, 500, 0, 500, false},      // a dispersion near 0 is common
      {0.0, 130.0, 0, 0, 0, 500, false},          // fixed v0
      {12.0, 100.0, -500, 500, 100, 100, false},  // fixed dispersion
      {0.5, 80.0, 0, 300, 0, 500, true},
  };
  for (const K& k : cases)
    EXPECT_EQ(kinematics_at_bound(k.v0, k.vd, k.v0low, k.v0upp, k.vdlow, k.vdupp), k.at)
        << k.v0 << " " << k.vd << " [" << k.v0low << ", " << k.v0upp << "] [" << k.vdlow << ", "
        << k.vdupp << "]";
}

// The other fitted parameters on a configured bound, in the layout of the
// best vector: normalisation (slot 1), power-law index (slot NC + 2 with the
// power law), stellar and nebular A_V (slots NC + P + 2 and NC + P + 3).
TEST(PostFit, ParametersAtABound) {
  const std::vector<double> low{0.5, 0.0, -0.5, -500, 0, 0, 0.5}, upp{1.5, 1.0, 6.0, 500, 500, 1, 4};
  auto labels = [&](std::vector<double> ex, int NC, int P) {
    std::string s;
    for (const auto& h : parameters_at_bound(ex, NC, P, low, upp)) s += h.label + ";";
    return s;
  };
  // NC = 3 without the power law: 1 + 3 columns, then A_V, nebular A_V, kinematics.
  auto vec = [](double f, double av, double avn) {
    return std::vector<double>{f, 0.5, 0.3, 0.2, av, avn, 10, 100, 10, 100};
  };
  EXPECT_EQ(labels(vec(1.0, 0.3, 0.3), 3, 0), "");
  EXPECT_EQ(labels(vec(1.0, -0.5, -0.5), 3, 0), "A_V;");        // nebular A_V follows it
  EXPECT_EQ(labels(vec(1.0, 5.94, 5.94), 3, 0), "A_V;");        // within 0.065 mag of 6
  EXPECT_EQ(labels(vec(1.0, 5.93, 5.93), 3, 0), "");
  EXPECT_EQ(labels(vec(1.0, 0.3, 6.0), 3, 0), "nebular A_V;");  // fitted apart from the lines
  EXPECT_EQ(labels(vec(1.5, 0.3, 0.3), 3, 0), "normalisation;");
  EXPECT_EQ(labels(vec(0.505, 0.3, 0.3), 3, 0), "normalisation;");
  EXPECT_EQ(labels(vec(0.52, -0.49, -0.49), 3, 0), "A_V;");
  // With the power law (P = 1) the index follows the columns and shifts the rest.
  const std::vector<double> pl{1.0, 0.5, 0.3, 0.2, 3.99, 0.3, 0.3, 10, 100, 10, 100};
  EXPECT_EQ(labels(pl, 3, 1), "power-law index;");
  auto fixed = low;
  const auto h = parameters_at_bound(vec(1.0, -0.5, -0.5), 3, 0, fixed, fixed);
  EXPECT_TRUE(h.empty()) << "bounds without a range never count";
  const auto av = parameters_at_bound(vec(1.0, -0.5, -0.5), 3, 0, low, upp);
  ASSERT_EQ(av.size(), 1u);
  EXPECT_EQ(av[0].keys, "[AVredlow] [AVredupp]");
  EXPECT_EQ(av[0].low, -0.5);
  EXPECT_EQ(av[0].upp, 6.0);
}

TEST(PostFit, PowerLawColumn) {
  const std::vector<double> l = {2010.0, 4020.0, 8040.0};
  std::vector<double> col(3, -999.0);
  powerlaw_column(l, 4020.0, 2.0, col);  // index 2: flat
  for (double v : col) EXPECT_DOUBLE_EQ(v, 1.0);
  powerlaw_column(l, 4020.0, 4.0, col);  // index 4: (lambda / lbd_norm)^2
  EXPECT_DOUBLE_EQ(col[0], 0.25);
  EXPECT_DOUBLE_EQ(col[1], 1.0);
  EXPECT_DOUBLE_EQ(col[2], 4.0);
}

TEST(PostFit, BestLineRatios) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::array<double, 3> logs, errs;
    bool usable;
    double lo, hi, best, err;
  };
  const Case cases[] = {
      {{0.1, 0.2, 0.3}, {0.01, 0.05, 0.02}, true, -2.0, 2.0, 0.2, 0.05},
      {{-2.0, 2.0, 0.0}, {0.1, 0.1, 0.1}, true, -2.0, 2.0, 0.0, 0.1},        // closed interval
      {{0.1, 2.1, 0.3}, {0.01, 0.05, 0.02}, true, -2.0, 2.0, -999.0, -999.0},
      {{0.1, 0.2, 0.3}, {0.01, 0.05, 0.02}, false, -2.0, 2.0, -999.0, -999.0},  // a line not accepted
      {{0.1, nan, 0.3}, {0.01, 0.05, 0.02}, true, -2.0, 2.0, -999.0, -999.0},   // NaN is outside
      {{-0.5, -0.4, 0.6}, {0.2, 0.1, 0.3}, true, -3.0, 0.6, -0.1, 0.3},         // [NII]/Halpha range
      {{-0.5, -0.4, 0.61}, {0.2, 0.1, 0.3}, true, -3.0, 0.6, -999.0, -999.0},
      {{0.1, 0.2, 0.3}, {nan, 0.05, 0.02}, true, -2.0, 2.0, 0.2, -999.0},       // no NaN error out
      {{0.1, 0.2, 0.3}, {0.01, nan, 0.02}, true, -2.0, 2.0, 0.2, -999.0},
  };
  for (const auto& c : cases) {
    double best = 0, err = 0;
    best_ratio(c.logs, c.errs, c.usable, c.lo, c.hi, best, err);
    EXPECT_NEAR(best, c.best, 1e-12) << c.logs[0] << " " << c.logs[1] << " " << c.logs[2];
    EXPECT_NEAR(err, c.err, 1e-12) << c.logs[0] << " " << c.logs[1] << " " << c.logs[2];
  }
}

}  // namespace
}  // namespace vesk
