// Driver building blocks: synthesis grid, list-entry stems, distance term and
// the repair of observed errors at intake.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/grid.h"
#include "driver/intake.h"
#include "driver/list_entry.h"

namespace vesk {
namespace {

TEST(SynthesisGrid, DefaultsAndFloors) {
  struct Case { double ini, fin, del, lo, hi; long long n; };
  const Case cases[] = {
      {3000, 9500, 1, 2750, 9750, 7001},
      {100, 1000, 1, 1, 1250, 1250},     // negative start goes to 1 Å
      {250, 1000, 1, 1, 1250, 1250},     // a start of exactly 0 Å also goes to 1 Å
      {3000, 9500, 0.3, 2750, 9750, 23334},
  };
  for (const auto& c : cases) {
    double lo, hi;
    long long n;
    ASSERT_TRUE(synthesis_grid(c.ini, c.fin, c.del, lo, hi, n));
    EXPECT_DOUBLE_EQ(lo, c.lo);
    EXPECT_DOUBLE_EQ(hi, c.hi);
    EXPECT_EQ(n, c.n) << c.ini << " " << c.fin << " " << c.del;
  }
  double lo, hi;
  long long n;
  EXPECT_FALSE(synthesis_grid(3000, 9500, 0, lo, hi, n));
  EXPECT_FALSE(synthesis_grid(3000, 9500, -1, lo, hi, n));
}

TEST(ListEntry, OutputStems) {
  struct Case { const char* entry; const char* suff; const char* stem; const char* norm; };
  const Case cases[] = {
      {"spec01.fits", "NONE", "spec01.fits.VESK", "NONE"},
      {"spec01_", "fit_", "spec01.fit", ".fit"},
      {"a.b", "_x", "a.b_x", "_x"},
      {"a.b", ".", "a.b.VESK", ".VESK"},
      {"a.b", "fit.", "a.b.fit", ".fit"},
      // A name is whole (a quoted list entry may hold blanks).
      {"name second", "NONE", "name second.VESK", "NONE"},
      {"my galaxy_", "run 1_", "my galaxy.run 1", ".run 1"},
  };
  for (const auto& c : cases) {
    std::string norm = normalise_suffix(c.suff);
    EXPECT_EQ(norm, c.norm) << c.suff;
    EXPECT_EQ(list_output_stem(c.entry, norm), c.stem) << c.entry;
    // Normalising twice changes nothing.
    EXPECT_EQ(normalise_suffix(norm), norm);
  }
}

TEST(ListEntry, DistanceTerm) {
  EXPECT_DOUBLE_EQ(lum_dist_term(-999), 52.07800170747635);
  EXPECT_DOUBLE_EQ(lum_dist_term(0), 0.0);
  // 10 Mpc computed from first principles: 4 pi (10 * 3.086e24 cm)^2.
  EXPECT_NEAR(lum_dist_term(10), std::log10(4 * M_PI * std::pow(10 * 3.086e24, 2)), 1e-9);
  EXPECT_NEAR(lum_dist_term(10), 52.07800170747635, 1e-9);
}

TEST(Intake, ZeroErrorRuns) {
  struct Case { std::vector<double> in, out, flags; };
  const Case cases[] = {
      {{0.1, 0, 0, 0.3}, {0.1, 0.2, 0.2, 0.3}, {0, 5, 5, 0}},
      {{0, 0, 0.4, 0.2}, {0.4, 0.4, 0.4, 0.2}, {5, 5, 0, 0}},
      {{0.1, 0.2, 0, 0}, {0.1, 0.2, 0.2, 0.2}, {0, 0, 5, 5}},
      {{0.1, 0, 0.3, 0.5, 0, 0.7}, {0.1, 0.2, 0.3, 0.5, 0.6, 0.7}, {0, 5, 0, 0, 5, 0}},
      {{0, 0, 0}, {0, 0, 0}, {5, 5, 5}},
  };
  for (const auto& c : cases) {
    std::vector<double> e = c.in, m(c.in.size(), 0.0);
    fill_zero_errors(e, m, static_cast<int>(e.size()));
    for (std::size_t i = 0; i < e.size(); ++i) {
      EXPECT_NEAR(e[i], c.out[i], 1e-12) << i;
      EXPECT_EQ(m[i], c.flags[i]) << i;
    }
  }
}

TEST(Intake, FlaggedEndsAndResolution) {
  std::vector<double> l = {4000, 4002, 4005, 4006, 4007, 4008};
  std::vector<double> f(6, 1.0), e(6, 0.1), m = {99, 0, 0, 0, 0, 99};
  cut_flagged_ends(l, f, e, m, 6);
  EXPECT_EQ(f, (std::vector<double>{0, 0, 1, 1, 0, 0}));
  EXPECT_DOUBLE_EQ(estimate_resolution(l, 6), 6.0);

  // All flags 0: the first and last points lose flux and error but stay.
  std::vector<double> f2(6, 1.0), e2(6, 0.1), m2(6, 0.0);
  cut_flagged_ends(l, f2, e2, m2, 6);
  EXPECT_EQ(f2, (std::vector<double>{0, 1, 1, 1, 1, 0}));

  std::vector<double> lam = {1, -999, 3, 0}, fl = {1, 2, 3, 4}, er = {1, 2, 3, 4}, fg = {0, 0, 0, 0};
  compact_valid(lam, fl, er, fg);
  EXPECT_EQ(lam, (std::vector<double>{1, 3}));
  EXPECT_EQ(fl, (std::vector<double>{1, 3}));
}

// The drop rule on its own; the whole path (reader, intake, log) is run by
// Intake.NonFinitePointsLeaveTheSpectrum.
TEST(Intake, DropRuleMarksNonFinitePoints) {
  const double inf = INFINITY, nan = NAN;
  std::vector<double> lam = {4000, 4001, 4002, inf, 4004, 4005, -999};
  std::vector<double> fl = {1, nan, 1, 1, inf, 1, 1};
  std::vector<double> er = {0.1, 0.1, -inf, 0.1, 0.1, -999, nan};  // -999: no error given
  std::vector<double> fg(lam.size(), 0.0);
  EXPECT_EQ(drop_non_finite_points(lam, fl, er), 4);
  compact_valid(lam, fl, er, fg);
  EXPECT_EQ(lam, (std::vector<double>{4000, 4005}));
  EXPECT_EQ(er, (std::vector<double>{0.1, -999}));
}

}  // namespace
}  // namespace vesk
