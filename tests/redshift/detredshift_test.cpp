/*
 * Tests the redshift tools on synthetic spectra: simulateels places weighted line rows on a
 * wavelength grid as a template, replace_ima copies values that clear a threshold, redshift_sp
 * resamples a spectrum to its rest frame, and detredshift searches a grid of trial velocities and
 * reports a class, a redshift and its error. Most search tests go through run, which hands over
 * delta_v and keep as in/out values and captures standard output for verbose runs. keep is cleared
 * when a search fails and is never set back to 1. The plot hook is global state that the last test
 * sets and then resets to null.
 */
#include "redshift/detredshift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "synth.h"

namespace vesk {
namespace {

// Speed of light in km/s; the checks turn a redshift into a velocity as z * c.
constexpr double c = 299792.458;

// The starting values -7 and -9 are not valid outputs, so an output the call never wrote shows up
// in a failing check; delta_v and keep are inputs that the call may rewrite.
struct Result {
  double z = -7, zerr = -7, delta_v = 0;
  int cls = -9, keep = 1;
  std::string out;
};

Result run(const std::vector<double>& lam, const std::vector<double>& flux, double vmin,
           double vmax, double dv, int keep = 1, int verbose = 0, const std::string& plot = "NONE",
           double w = 2.0) {
  Result r;
  r.delta_v = dv;
  r.keep = keep;
  // Capture has to start before the call and end after it, or the report is lost; runs with
  // verbose 0 capture nothing and leave out empty.
  if (verbose == 1) testing::internal::CaptureStdout();
  detredshift(lam, flux, r.z, r.zerr, vmin, vmax, r.delta_v, w, 1, 41, 1, 1, r.cls, "", plot,
              r.keep, verbose);
  if (verbose == 1) r.out = testing::internal::GetCapturedStdout();
  return r;
}

// Returns the text between the end of the label and the next newline, or "" if the label is
// absent; for "... Nvel_pts: 81\n" it gives "81". If no newline follows, substr stops at the end
// of the string.
std::string value_after(const std::string& out, const std::string& label) {
  const auto p = out.find(label);
  if (p == std::string::npos) return "";
  const auto e = out.find('\n', p);
  return out.substr(p + label.size(), e - p - label.size());
}

// ---- Templates and thresholded copy ----

TEST(Simulateels, NearestPixelWindowsOnOneAngstromGrid) {
  // A 1 Å grid from 3600 Å, so the index is lambda - 3600: 3727 is 127 and 4340 is 740.
  std::vector<double> lam, tpl(2000);
  for (int i = 0; i < 2000; ++i) lam.push_back(3600.0 + i);
  const double cen[] = {3727.5, 4340.0, 4341.0};
  const double wt[] = {1.0, 0.55, 0.45};
  const double hw[] = {1.5, 0.0, 0.0};
  // The eighth argument is the Near_Pts switch named in the comments below.
  simulateels(lam.data(), tpl.data(), 2000, cen, wt, hw, 3, 1, 1, 0);
  // 3727.5 goes to 3727 (lower pixel on a tie); +-1.5 Å holds 3726..3728.
  EXPECT_DOUBLE_EQ(tpl[126], 1.0 / 3);
  // The weight of 1.0 is split evenly over the three pixels of the window.
  EXPECT_DOUBLE_EQ(tpl[127], 1.0 / 3);
  EXPECT_DOUBLE_EQ(tpl[128], 1.0 / 3);
  EXPECT_DOUBLE_EQ(tpl[125], 0.0);
  EXPECT_DOUBLE_EQ(tpl[129], 0.0);
  // With a zero half-width the whole weight goes to the single nearest pixel, so 4340 and 4341
  // land on neighbouring pixels.
  EXPECT_DOUBLE_EQ(tpl[740], 0.55);
  EXPECT_DOUBLE_EQ(tpl[741], 0.45);
}

TEST(Simulateels, TwoAngstromGridLaterRowWinsAndOtherSwitches) {
  // A 2 Å grid from 4300 to 4498 Å, where index = (lambda - 4300) / 2. It starts filled with 9, so
  // the zeros checked later show that the call clears the whole template first.
  std::vector<double> lam, tpl(100, 9.0);
  for (int i = 0; i < 100; ++i) lam.push_back(4300.0 + 2 * i);
  const double cen[] = {4340.0, 4341.0, 4600.0};
  const double wt[] = {0.55, 0.45, 1.0};
  const double hw[] = {0.0, 0.0, 5.0};
  simulateels(lam.data(), tpl.data(), 100, cen, wt, hw, 3, 1, 1, 0);
  // 4341 lies halfway between 4340 and 4342 and goes to the lower pixel, the same pixel as the
  // 4340 row. It overwrites that value rather than adding to it.
  EXPECT_DOUBLE_EQ(tpl[20], 0.45);  // 4340 holds the later row
  EXPECT_DOUBLE_EQ(tpl[21], 0.0);   // 4342 untouched
  // 4600 lies outside the grid (last 4498): nothing placed with Near_Pts 1.
  for (int i = 90; i < 100; ++i) EXPECT_EQ(tpl[i], 0.0);
  // Near_Pts 0: window around the centre itself, w / k per pixel.
  const double cen0[] = {4401.0};
  const double wt0[] = {1.0};
  const double hw0[] = {3.0};
  // 4398..4404 are indices 49..52, four pixels, so each gets 1.0 / 4.
  simulateels(lam.data(), tpl.data(), 100, cen0, wt0, hw0, 1, 0, 1, 0);
  // 4401 +- 3 Å holds 4398, 4400, 4402 and 4404.
  EXPECT_EQ(tpl[48], 0.0);
  for (int i = 49; i <= 52; ++i) EXPECT_DOUBLE_EQ(tpl[i], 0.25);
  EXPECT_EQ(tpl[53], 0.0);
  // Near_Pts 2: all zeros.
  simulateels(lam.data(), tpl.data(), 100, cen, wt, hw, 3, 2, 1, 0);
  for (double v : tpl) EXPECT_EQ(v, 0.0);
}

TEST(ReplaceIma, ThresholdFillAndNaN) {
  const double src[] = {1.0, -2.0, NAN, -999.0, -1000.0};
  double tgt[] = {7, 7, 7, 7, 7};
  // Values at or above the threshold are copied, so -2 and -999 pass and -1000 does not. Without a
  // fill array, a rejected pixel keeps its old target value.
  replace_ima(src, tgt, -999.0, 5);
  EXPECT_EQ(tgt[0], 1.0);
  EXPECT_EQ(tgt[1], -2.0);
  EXPECT_EQ(tgt[2], 7.0);  // NaN counts as below
  EXPECT_EQ(tgt[3], -999.0);
  EXPECT_EQ(tgt[4], 7.0);
  const double fill[] = {0, 0, 0, 0, 5};
  // With a fill array, a rejected pixel takes fill[i]: -2 now falls below 0 and takes 0, and -1000
  // takes 5.
  replace_ima(src, tgt, 0.0, 5, fill);
  EXPECT_EQ(tgt[1], 0.0);
  EXPECT_EQ(tgt[4], 5.0);
}

// ---- Rest-frame resampling ----

TEST(RedshiftSp, FeatureLandsAtRestWavelengthAndBadZFails) {
  // A 1 Å grid from 4000 to 6000 Å with a Gaussian of sigma 2 Å at 5000 * 1.02 = 5100 Å, the
  // observed place of a 5000 Å feature.
  const int n = 2001;
  std::vector<double> lam(n), f(n), rest(n), out(n, 3.0);
  const double z = 0.02;
  for (int i = 0; i < n; ++i) {
    lam[i] = 4000.0 + i;
    const double d = (lam[i] - 5000.0 * (1 + z)) / 2.0;
    f[i] = std::exp(-0.5 * d * d);
  }
  int keep = 1;
  redshift_sp(lam.data(), f.data(), rest.data(), out.data(), z, n, 0, "", keep, 0);
  EXPECT_EQ(keep, 1);
  int imax = 0;
  for (int i = 0; i < n; ++i)
    if (out[i] > out[imax]) imax = i;
  EXPECT_DOUBLE_EQ(lam[imax], 5000.0);
  // The last rest pixel at 6000 Å would be read at 6000 * 1.02 = 6120 Å, past the observed end.
  EXPECT_EQ(out[n - 1], 0.0);  // read beyond the table end
  std::vector<double> before = out;
  // z = -1 makes 1 + z zero; the call clears keep and leaves out exactly as it was.
  redshift_sp(lam.data(), f.data(), rest.data(), out.data(), -1.0, n, 0, "", keep, 0);
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(out, before);
}

// ---- The search on synthetic spectra of the three classes ----

struct ClassCase {
  const char* name;
  std::vector<test::Line> lines;
  double v;
  // The expected class: 1 for emission, 0 for absorption, -1 for post-starburst spectra.
  int cls;
};

TEST(DetRedshift, SyntheticClassesAndVelocities) {
  const std::vector<ClassCase> cases = {
      {"emission", test::emission_lines(), 137.0, 1},
      {"emission-neg", test::emission_lines(), -263.0, 1},
      {"absorption", test::absorption_lines(), 213.0, 0},
      {"absorption-neg", test::absorption_lines(), -158.0, 0},
      {"post-starburst", test::balmer_lines(), -91.0, -1},
      {"post-starburst-pos", test::balmer_lines(), 305.0, -1},
  };
  for (const ClassCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The lines are shifted by the case velocity k.v on a 1 Å grid.
    auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, k.lines, k.v, 0.01, 11);
    Result r = run(lam, flux, -400, 400, 10);
    EXPECT_EQ(r.keep, 1);
    EXPECT_EQ(r.cls, k.cls);
    // The tolerance is 10 / 5 = 2 km/s, a fifth of the velocity step.
    EXPECT_NEAR(r.z * c, k.v, 10.0 / 5);
    EXPECT_TRUE(std::isfinite(r.zerr));
    EXPECT_GT(r.zerr, 0.0);
  }
}

TEST(DetRedshift, PixelsThatAreNotNumbersDoNotSpoilTheSearch) {
  auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, test::emission_lines(), 137.0, 0.01, 11);
  flux[100] = NAN;
  flux[2500] = INFINITY;
  Result r = run(lam, flux, -400, 400, 10);
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.cls, 1);
  EXPECT_NEAR(r.z * c, 137.0, 2.0);
}

TEST(DetRedshift, VelocityGridRules) {
  auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, test::emission_lines(), 50.0, 0.01);
  struct G {
    double vmin, vmax, dv;
    int npts;
    double dv_after;
  };
  // Worked grids: 800 / 10 + 1 = 81 points, and 800 / 15 gives 53 steps, so 54 points. A zero
  // step, or a step whose sign disagrees with the range, gives 10 points with delta_v = (v_max -
  // v_min) / 10: 0 for 0..0, -80 for 400..-400 and 80 for a zero step.
  const std::vector<G> grids = {{-400, 400, 10, 81, 10},  {0, 0, 10, 10, 0},
                                {400, -400, 10, 10, -80}, {400, -400, -10, 81, -10},
                                {-400, 400, 15, 54, 15},  {-400, 400, 0, 10, 80}};
  for (const G& g : grids) {
    SCOPED_TRACE(testing::Message() << g.vmin << " " << g.vmax << " " << g.dv);
    Result r = run(lam, flux, g.vmin, g.vmax, g.dv, 1, 1);
    // The count and the class are read back from the verbose report.
    EXPECT_EQ(value_after(r.out, "... Nvel_pts: "), std::to_string(g.npts));
    EXPECT_EQ(value_after(r.out, "... Type_red: "), "1");
    EXPECT_DOUBLE_EQ(r.delta_v, g.dv_after);
    EXPECT_EQ(r.keep, 1);
    EXPECT_TRUE(std::isfinite(r.z) && std::isfinite(r.zerr));
    // The found velocity lies inside the searched range.
    EXPECT_LE(r.z * c, std::max(g.vmin, g.vmax) + 1e-6);
    EXPECT_GE(r.z * c, std::min(g.vmin, g.vmax) - 1e-6);
  }
}

// A line velocity just beyond the end of the search: the fitted peak lies
// outside the range, so the grid redshift of the curve's peak stands and the
// report shows z__gauss as 0. A search run downwards (v_min > v_max with a
// negative step) accepts and rejects against the same interval.
// A correlation peak on the first or last trial velocity is no redshift: the
// search fails with a report that names the window's edge, whatever its
// direction. A window of one velocity fixes the redshift and never fails.
TEST(DetRedshift, PeakOnTheWindowEdgeFailsTheSearch) {
  auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, test::emission_lines(), 137.0, 0.01, 11);
  struct S {
    double vmin, vmax, dv;
    const char* edge;  // nullptr: the peak lies inside
  };
  // The line sits at 137 km/s, so windows that end at 130 or begin at 140 put the peak on an edge.
  // With a step of 200 the grid holds only -100 and 100, and 100 is nearest. The edge is printed
  // with one decimal.
  const std::vector<S> searches = {{-400, 130, 10, "v_max: 130.0 km/s"},
                                   {130, -400, -10, "v_min: 130.0 km/s"},
                                   {140, 600, 10, "v_min: 140.0 km/s"},
                                   {-100, 100, 200, "v_max: 100.0 km/s"},  // two trial points
                                   {400, -400, -10, nullptr},
                                   {-400, 400, 10, nullptr}};
  for (const S& k : searches) {
    SCOPED_TRACE(testing::Message() << k.vmin << " " << k.vmax << " " << k.dv);
    testing::internal::CaptureStdout();
    Result r;
    r.delta_v = k.dv;
    std::vector<std::string> why;
    // This overload takes raw pointers and an explicit pixel count. The last argument collects the
    // failure reasons, three entries with the edge named in the second.
    detredshift(lam.data(), flux.data(), r.z, r.zerr, k.vmin, k.vmax, r.delta_v, 2.0,
                static_cast<int>(lam.size()), 1, 41, 1, 1, r.cls, "", "NONE", r.keep, 0, &why);
    const std::string out = testing::internal::GetCapturedStdout();
    if (k.edge) {
      EXPECT_EQ(r.keep, 0);
      EXPECT_NE(out.find("[DetRedshift] Peak at -v window edge@@"), std::string::npos) << out;
      EXPECT_NE(out.find(std::string("[DetRedshift] Peak at ") + k.edge), std::string::npos) << out;
      ASSERT_EQ(why.size(), 3u);
      EXPECT_NE(why[1].find(k.edge), std::string::npos);
    } else {
      EXPECT_EQ(r.keep, 1) << out;
      EXPECT_TRUE(why.empty());
      EXPECT_NEAR(r.z * c, 137.0, 2.0);
    }
  }
  // One trial velocity: the redshift is set, not searched.
  Result fixed = run(lam, flux, 0, 0, 10);
  EXPECT_EQ(fixed.keep, 1);
  EXPECT_EQ(fixed.z, 0.0);
}

TEST(DetRedshift, VerboseReport) {
  auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, test::emission_lines(), 50.0, 0.01);
  Result r = run(lam, flux, -400, 400, 10, 1, 1, "out/spec.redshift");
  const std::string& o = r.out;
  // The report opens with its header at the very first character.
  EXPECT_EQ(o.find("\n    [DetRedshift]\n"), 0u);
  // The plot file name is the requested name with ".coL.eps" appended.
  EXPECT_EQ(value_after(o, "... arq_plot: "), "out/spec.redshift.coL.eps");
  const char* labels[] = {"... z__gauss: ", "... z__found: ", "... z__error: ", "... z_afound: ",
                          "... z_pfound: ", "... z_efound: ", "... zto_left: ", "... ztoright: ",
                          "                   [Km/s]", "... v__gauss: ", "... velocity: ",
                          "... velerror: ", "... vel__abs: ", "... vel___em: ", "... vel_post: ",
                          "... vto_left: ", "... vtoright: "};
  std::size_t pos = 0;
  // Each label is searched from the previous match onward, so all of them must appear in this
  // order.
  for (const char* l : labels) {
    const auto p = o.find(std::string("    ") + l, pos);
    ASSERT_NE(p, std::string::npos) << l;
    pos = p;
  }
  const double zf = std::stod(value_after(o, "... z__found: "));
  // z__found is printed to five significant digits, hence the relative tolerance of 1e-5.
  EXPECT_NEAR(zf, r.z, 1e-5 * std::fabs(r.z));  // five significant digits
  EXPECT_NE(o.find("    [DetRedshift]\n", pos), std::string::npos);
  // No number is NaN or Inf.
  EXPECT_EQ(o.find("NaN"), std::string::npos);
  EXPECT_EQ(o.find("Inf"), std::string::npos);
}

TEST(DetRedshift, RefusesImpossibleSearches) {
  auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, test::emission_lines(), 0.0, 0.01);
  struct B {
    double vmin, vmax, dv;
  };
  // The cases are a v_min of -c, very wide ranges, NaN or infinite limits or steps, and a 1e-3
  // step over 2e5 km/s. Each must print PROBLEM_FIT, clear keep and still leave z and zerr finite.
  const std::vector<B> bad = {{-c, 400, 10},         {-400000, 400, 1000}, {-400, -400000, 10},
                              {NAN, 400, 10},        {-400, 400, NAN},     {-400, INFINITY, 10},
                              {-1e5, 1e5, 1e-3}};
  for (const B& b : bad) {
    SCOPED_TRACE(testing::Message() << b.vmin << " " << b.vmax << " " << b.dv);
    testing::internal::CaptureStdout();
    Result r = run(lam, flux, b.vmin, b.vmax, b.dv);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.keep, 0);
    EXPECT_NE(out.find("[PROBLEM_FIT]"), std::string::npos);
    EXPECT_TRUE(std::isfinite(r.z) && std::isfinite(r.zerr));
  }
}

TEST(DetRedshift, NeverTurnsAFailedPassBackOn) {
  auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, test::emission_lines(), 120.0, 0.01);
  // The spectrum has a clear line signal at 120 km/s, yet a keep of 0 on entry stays 0.
  Result r = run(lam, flux, -400, 400, 10, /*keep=*/0);
  EXPECT_EQ(r.keep, 0);
}

TEST(DetRedshift, FeaturelessSpectraFindNoRedshift) {
  // No positive flux: every curve is 0 and peaks on the first trial point,
  // which is no redshift.
  std::vector<double> lam(3000), zero(3000, 0.0);
  for (int i = 0; i < 3000; ++i) lam[i] = 4000.0 + i;
  testing::internal::CaptureStdout();
  // The report is captured only to keep it off the console.
  Result r = run(lam, zero, -400, 400, 10);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.keep, 0);

  // A flat, noiseless continuum: no redshift, or a finite one inside the
  // search range.
  std::vector<double> flat(3000, 5.0);
  testing::internal::CaptureStdout();
  r = run(lam, flat, -400, 400, 10);
  testing::internal::GetCapturedStdout();
  if (r.keep == 1) {
    EXPECT_TRUE(std::isfinite(r.z));
    EXPECT_TRUE(std::isfinite(r.zerr));
    EXPECT_LE(std::fabs(r.z * c), 400 + 1e-6);
  }
}

// Filled by the hook, so a test can read what the search passed out.
RedshiftPlotData g_seen;
int g_calls = 0;
void capture_plot(const RedshiftPlotData& d) {
  g_seen = d;
  ++g_calls;
}

TEST(DetRedshift, PlotHookOnlyWhenAPlotIsAsked) {
  auto [lam, flux] = test::make_spectrum(3600, 9200, 1.0, test::emission_lines(), 80.0, 0.01);
  // The hook is global, and it is reset to null right after the plotted run so that later tests do
  // not call it.
  set_redshift_plot_hook(&capture_plot);
  g_calls = 0;
  run(lam, flux, -400, 400, 10, 1, 0, "NONE");
  // A file name of "NONE" or of blanks asks for no plot, so the hook is not called.
  run(lam, flux, -400, 400, 10, 1, 0, "   ");
  EXPECT_EQ(g_calls, 0);
  Result r = run(lam, flux, -400, 400, 10, 1, 0, "out/x.redshift");
  set_redshift_plot_hook(nullptr);
  ASSERT_EQ(g_calls, 1);
  EXPECT_EQ(g_seen.fileplot, "out/x.redshift");
  // 81 trial velocities for -400..400 km/s in steps of 10.
  EXPECT_EQ(g_seen.Nvel_pts, 81);
  EXPECT_GT(g_seen.N_fine, 0);
  EXPECT_EQ(g_seen.sclass, r.cls);
  EXPECT_DOUBLE_EQ(g_seen.z, r.z);
  EXPECT_LE(g_seen.zto_left, g_seen.z);
  EXPECT_GE(g_seen.ztoright, g_seen.z);
}

}  // namespace
}  // namespace vesk
