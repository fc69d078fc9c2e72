#include "input/prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/testenv.h"

namespace vesk {
namespace {

std::vector<double> grid(double x0, double x1, double dx) {
  std::vector<double> v;
  for (int i = 0; x0 + dx * i <= x1 + 1e-9; ++i) v.push_back(x0 + dx * i);
  return v;
}

// ---------------- normalisation ----------------

TEST(NormaliSpec, KeepsAConfiguredWindowThatServes) {
  const auto x = grid(3500, 6000, 1.0);
  const int n = static_cast<int>(x.size());
  std::vector<double> f(n, 2.0), s(n, 3.0), z(n, 0.0);
  f[0] = 0.5;  // smallest flux becomes the threshold
  double lbd = 4020, gn = 0, sg = 0;
  int isort = 0, keep = 1;
  testing::internal::CaptureStdout();
  normalispec(x, f, s, z, n, 4000, 4040, 3750, 5750, lbd, gn, sg, isort, keep, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 1);
  EXPECT_DOUBLE_EQ(gn, 3.0);
  EXPECT_DOUBLE_EQ(lbd, 4020);
  EXPECT_DOUBLE_EQ(sg, 0.5);
  EXPECT_EQ(isort, 1);
}

TEST(NormaliSpec, RedefinesTheWindowWhenItCannotServe) {
  const auto x = grid(4000, 7000, 1.0);
  const int n = static_cast<int>(x.size());
  std::vector<double> f(n, -1.0), s(n, -1.0), z(n, 0.0);
  for (int i = 0; i < n; ++i) {
    if (x[i] >= 5000 && x[i] <= 6000) {
      s[i] = 1.0;
      f[i] = 4.0;
    }
  }
  // Window 4000..4040 holds only negative fluxes: re-defined at 5500.
  double lbd = 4020, gn = 0, sg = 0;
  int isort = 0, keep = 1;
  testing::internal::CaptureStdout();
  normalispec(x, f, s, z, n, 4000, 4040, 4250, 6750, lbd, gn, sg, isort, keep, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("... WARNING Normalization win re-defined"), std::string::npos);
  EXPECT_NE(out.find("... WARNING: Are you crazy? Many negative fluxes in spectrum"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(lbd, 5500);
  EXPECT_DOUBLE_EQ(gn, 4.0);
  EXPECT_DOUBLE_EQ(sg, 0.0);
  EXPECT_EQ(keep, 1);
}

// The negative-flux test of the configured window: non-positive fluxes in it
// re-define the window only when they outnumber half the positive ones.
TEST(NormaliSpec, NegativeFluxesOutnumberingHalfThePositiveOnes) {
  struct Case { int nneg; bool redefined; };
  // Window 4000 .. 4041: 42 grid points.
  for (const Case c : {Case{14, false}, Case{15, true}}) {
    const auto x = grid(3500, 6000, 1.0);
    const int n = static_cast<int>(x.size());
    std::vector<double> f(n, 2.0), s(n, 3.0), z(n, 0.0);
    int k = 0;
    for (int i = 0; i < n && k < c.nneg; ++i)
      if (x[i] >= 4000 && x[i] <= 4041 && i % 2 == 0) {
        f[i] = k % 2 ? 0.0 : -1.0;  // zero counts as non-positive
        ++k;
      }
    ASSERT_EQ(k, c.nneg);
    double lbd = 4020, gn = 0, sg = 0;
    int isort = 0, keep = 1;
    testing::internal::CaptureStdout();
    normalispec(x, f, s, z, n, 4000, 4041, 3750, 5750, lbd, gn, sg, isort, keep, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Many negative fluxes") != std::string::npos, c.redefined) << c.nneg;
    EXPECT_EQ(out.find("... WARNING Normalization win re-defined") != std::string::npos,
              c.redefined) << c.nneg;
    EXPECT_EQ(lbd, c.redefined ? 4750.0 : 4020.0) << c.nneg;
    EXPECT_EQ(gn, c.redefined ? 2.0 : 3.0) << c.nneg;
  }
}

TEST(NormaliSpec, NoPositiveLevelFailsThePass) {
  const auto x = grid(4000, 4100, 1.0);
  const int n = static_cast<int>(x.size());
  std::vector<double> f(n, -1.0), s(n, -1.0), z(n, 0.0);
  double lbd = 4020, gn = 0, sg = 0;
  int isort = 0, keep = 1;
  testing::internal::CaptureStdout();
  normalispec(x, f, s, z, n, 4000, 4040, 3500, 4500, lbd, gn, sg, isort, keep, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 0);
  EXPECT_FALSE(gn > 0.0);
  EXPECT_DOUBLE_EQ(lbd, 4050);  // middle of the grid
}

// ---------------- uniform error ----------------

TEST(UniformErr, DispersionOfTheWindow) {
  const std::vector<double> x = {1, 2, 3, 4, 5};
  const std::vector<double> f = {9, 1, 2, 3, 9};
  const std::vector<double> w = {100, 100, 100, 100, 100};
  std::vector<double> e;
  double lo = 2, hi = 4, sn = 0;
  int keep = 1;
  uniform_err(x, f, w, e, lo, hi, sn, 5, "", keep, 0);
  EXPECT_EQ(keep, 1);
  ASSERT_EQ(e.size(), 5u);
  for (double v : e) EXPECT_DOUBLE_EQ(v, 1.0);
  EXPECT_DOUBLE_EQ(sn, 2.0);
  EXPECT_DOUBLE_EQ(lo, 2);
  EXPECT_DOUBLE_EQ(hi, 4);
}

TEST(UniformErr, WidensThenFailsWithALogEntry) {
  test::TempDir tmp;
  const std::vector<double> x = {1, 2, 3, 4};
  std::vector<double> e;
  double lo = 2, hi = 2.5, sn = 9;
  int keep = 1;
  // One usable point in the window, scatter outside: widened.
  const std::vector<double> f = {1, 2, 3, 5};
  const std::vector<double> w = {100, 100, -100, 100};
  uniform_err(x, f, w, e, lo, hi, sn, 4, "spec.LOG", keep, 0);
  EXPECT_EQ(keep, 1);
  EXPECT_DOUBLE_EQ(lo, 1);
  EXPECT_DOUBLE_EQ(hi, 4);
  // Equal fluxes everywhere: no dispersion at all.
  const std::vector<double> flat = {1, 1, 1, 1};
  lo = 2;
  hi = 3;
  testing::internal::CaptureStdout();
  uniform_err(x, flat, w, e, lo, hi, sn, 4, "spec.LOG", keep, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(sn, 0.0);
  for (double v : e) EXPECT_EQ(v, 0.0);
  EXPECT_NE(test::read_file("spec.LOG").find("[Uniform_Err]"), std::string::npos);
}

// ---------------- pixel masks ----------------

struct Grid {
  GridVectors gv;
  ObservedSpectrum obs;
  ConfigRecord cr;
  Verbosity vb;
  PassValues pass;
  std::vector<double>& lam = gv.grlambda;
  std::vector<double>& flux = gv.grfluxes;
  std::vector<double>& err = gv.grerrors;
  std::vector<double>& g1 = gv.g1errors;
  std::vector<double>& smooth = gv.grsmooth;
  std::vector<double>& mask = gv.grmasked;
  std::vector<double>& olam = obs.g_lambda;
  std::vector<double>& oflag = obs.g_masked;
  MaskSpectroState st{gv, obs, cr, vb, pass, ""};
  explicit Grid(double x0 = 3000, double x1 = 9000, double dx = 1.0) {
    lam = grid(x0, x1, dx);
    const std::size_t n = lam.size();
    flux.assign(n, 1.0);
    err.assign(n, 0.1);
    g1.assign(n, 0.1);
    smooth.assign(n, 1.0);
    mask.assign(n, 0.0);
    olam.clear();
    oflag.clear();
    cr.IsErroOn = 0;
    bind();
  }
  void bind() {
    obs.NOL_gals = static_cast<int>(olam.size());
    pass.counterr = static_cast<int>(lam.size());
  }
  int count(double code) const {
    int c = 0;
    for (double v : mask) c += v == code;
    return c;
  }
};

TEST(MaskSpectro, Mode2MasksFlaggedRunsUpToTheNextGoodPoint) {
  Grid g(100, 200, 1.0);
  g.olam = grid(100, 200, 10.0);  // 11 observed points
  g.oflag.assign(g.olam.size(), 0.0);
  g.oflag[2] = 1;            // 120 .. 130
  g.oflag[5] = std::nan(""); // 150 .. 160 (NaN counts as flagged)
  g.oflag[10] = 99;          // last point alone: exactly 200
  g.cr.IsMaskOn = 1;
  g.bind();
  int keep = 1;
  maskspectro(2, g.st, keep);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(g.count(2.0), 11 + 11 + 1);
  EXPECT_EQ(g.mask[20], 2.0);
  EXPECT_EQ(g.err[20], 0.0);
  EXPECT_EQ(g.mask[30], 2.0);
  EXPECT_EQ(g.mask[31], 0.0);
  EXPECT_EQ(g.mask[100], 2.0);
  // A run whose first good point is the last but one reaches the last point.
  Grid e(100, 200, 1.0);
  e.olam = g.olam;
  e.oflag.assign(e.olam.size(), 0.0);
  e.oflag[8] = 1;  // 180; next good point 190 is point NOL - 1
  e.cr.IsMaskOn = 1;
  e.bind();
  maskspectro(2, e.st, keep);
  EXPECT_EQ(e.count(2.0), 21);  // 180 .. 200
  EXPECT_EQ(e.mask[100], 2.0);
  EXPECT_EQ(e.mask[79], 0.0);
  // Without IsMaskOn nothing changes.
  Grid h(100, 200, 1.0);
  h.olam = g.olam;
  h.oflag = g.oflag;
  h.bind();
  maskspectro(2, h.st, keep);
  EXPECT_EQ(h.count(2.0), 0);
}

TEST(MaskSpectro, Mode7NeedsFiftyUsablePixelsAndLogsWhy) {
  test::TempDir tmp;
  for (int usable : {49, 50}) {
    Grid g(1000, 1099, 1.0);
    for (std::size_t i = usable; i < g.err.size(); ++i) g.err[i] = 0.0;
    g.pass.arq_logs = "spec.LOG";
    g.bind();
    int keep = 1;
    testing::internal::CaptureStdout();
    maskspectro(7, g.st, keep);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, usable >= 50 ? 1 : 0) << usable;
  }
  EXPECT_NE(test::read_file("spec.LOG").find("[MaskSpectro]"), std::string::npos);
}

TEST(MaskSpectro, Mode7MasksExtremeErrorsOrResetsWhenFewSurvive) {
  Grid g(1000, 1999, 1.0);
  g.err[10] = 0.001;  // below mean/50
  g.err[20] = 100.0;  // above 50 x mean
  g.bind();
  int keep = 1;
  maskspectro(7, g.st, keep);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(g.mask[10], 7.0);
  EXPECT_EQ(g.mask[20], 7.0);
  EXPECT_EQ(g.err[20], 0.0);
  EXPECT_EQ(g.st.count_a, 2);

  // 1000 positive fluxes, 399 survivors: reset to g1errors.
  test::TempDir tmp;
  Grid h(1000, 1999, 1.0);
  for (int i = 0; i < 1000; ++i) h.mask[i] = i < 399 ? 0.0 : 1.0;
  h.pass.arq_logs = "spec.LOG";
  h.st.MainVESK = "[MainVESKv1b-";
  h.bind();
  testing::internal::CaptureStdout();
  maskspectro(7, h.st, keep);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("... Less than 40% of the pts survived@"), std::string::npos);
  EXPECT_EQ(h.count(0.0), 1000);
  EXPECT_EQ(h.st.count_a, 0);
  EXPECT_EQ(keep, 1);
  EXPECT_NE(test::read_file("spec.LOG").find("[MainVESKv1b- Error in \"error\" spectrum"),
            std::string::npos);
}

// The limits of modes 7 and 3 at their boundaries: an error equal to a
// limit is masked, the next representable value inside is not. Mode 7's mean
// is exact here (every error a dyadic number, their sum 1562.5 over 1000
// pixels: mean 1.5625, limits 0.03125 and 78.125).
TEST(MaskSpectro, ErrorLimitsOfModes7And3AreInclusive) {
  Grid g(1000, 1999, 1.0);
  std::fill(g.err.begin(), g.err.end(), 1.0);
  const double lo = 0.03125, hi = 78.125;
  g.err[100] = lo;                                     // = mean / 50: masked
  g.err[200] = lo + std::ldexp(1.0, -20);              // just above: kept
  g.err[300] = hi;                                     // = 50 x mean: masked
  g.err[400] = hi - std::ldexp(1.0, -10);              // just below: kept
  g.err[500] = 1562.5 - 995.0 - (lo + g.err[200] + hi + g.err[400]);  // filler, masked
  double sum = 0.0;
  for (double e : g.err) sum += e;
  ASSERT_EQ(sum, 1562.5);
  ASSERT_EQ(sum / 1000.0 / 50.0, lo);
  g.bind();
  int keep = 1;
  maskspectro(7, g.st, keep);
  ASSERT_EQ(keep, 1);
  EXPECT_EQ(g.mask[100], 7.0);
  EXPECT_EQ(g.err[100], 0.0);
  EXPECT_EQ(g.mask[200], 0.0);
  EXPECT_EQ(g.mask[300], 7.0);
  EXPECT_EQ(g.mask[400], 0.0);
  EXPECT_EQ(g.mask[500], 7.0);
  EXPECT_EQ(g.st.count_a, 3);

  // Mode 3: each pixel against its own estimated error.
  Grid h(1000, 1199, 1.0);
  h.cr.IsErroOn = 1;
  const double g1 = 0.37;
  std::fill(h.g1.begin(), h.g1.end(), g1);
  h.err[10] = g1 / 100.0;                               // masked
  h.err[20] = std::nextafter(g1 / 100.0, 1.0);          // kept
  h.err[30] = 100.0 * g1;                               // masked
  h.err[40] = std::nextafter(100.0 * g1, 0.0);          // kept
  h.bind();
  maskspectro(3, h.st, keep);
  ASSERT_EQ(keep, 1);
  EXPECT_EQ(h.mask[10], 3.0);
  EXPECT_EQ(h.err[10], 0.0);
  EXPECT_EQ(h.mask[20], 0.0);
  EXPECT_EQ(h.err[20], std::nextafter(g1 / 100.0, 1.0));
  EXPECT_EQ(h.mask[30], 3.0);
  EXPECT_EQ(h.mask[40], 0.0);
  EXPECT_EQ(h.st.count_a, 2);
}

TEST(MaskSpectro, Mode3AndMode4) {
  Grid g(1000, 1199, 1.0);
  g.err[50] = 0.0005;  // <= g1/100
  g.err[60] = 10.0;    // >= 100 x g1
  g.cr.IsErroOn = 1;
  g.bind();
  int keep = 1;
  maskspectro(3, g.st, keep);
  EXPECT_EQ(g.mask[50], 3.0);
  EXPECT_EQ(g.mask[60], 3.0);
  EXPECT_EQ(g.st.count_a, 2);
  // Mode 4: 10 Å at both ends of the positive fluxes, code 10 kept.
  g.mask[5] = 10.0;
  maskspectro(4, g.st, keep);
  EXPECT_EQ(g.mask[10], 4.0);  // exactly lamb_min + 10
  EXPECT_EQ(g.mask[11], 0.0);
  EXPECT_EQ(g.mask[5], 10.0);
  EXPECT_EQ(g.flux[10], 0.0);
  EXPECT_EQ(g.mask[189], 4.0);
  EXPECT_EQ(g.st.count_a, 11 + 11 - 1);
  EXPECT_EQ(keep, 1);
}

TEST(MaskSpectro, Mode6MarginAndBudgetIndependentOfVerbosity) {
  Grid g(2750, 8000, 1.0);
  g.mask[3] = 4.0;
  g.bind();
  int keep = 1;
  maskspectro(6, g.st, keep);
  EXPECT_NEAR(g.pass.dl_cushion, 2750.0 * 1000.0 / 299792.458, 1e-6);
  EXPECT_EQ(g.mask[3], 6.0);
  EXPECT_EQ(g.mask[9], 6.0);
  EXPECT_EQ(g.mask[10], 0.0);
  EXPECT_EQ(keep, 1);

  // A rule that removes every usable pixel ends the pass at any verbosity.
  test::TempDir tmp;
  for (int verb : {0, 1}) {
    Grid h(1000, 1015, 1.0);  // 16 pixels, all within 10 Å of an end
    h.vb.VerbAll = verb;
    h.pass.arq_logs = "spec.LOG";
    h.bind();
    keep = 1;
    testing::internal::CaptureStdout();
    maskspectro(4, h.st, keep);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, 0) << verb;
    EXPECT_EQ(out.find("SEVERE ERROR") != std::string::npos, verb == 1);
  }
}

TEST(MaskSpectro, NothingRunsWhenThePassHasFailed) {
  Grid g(1000, 1199, 1.0);
  g.bind();
  int keep = 0;
  maskspectro(4, g.st, keep);
  EXPECT_EQ(g.count(0.0), 200);
  EXPECT_EQ(keep, 0);
}

// ---------------- emission-line masks ----------------

TEST(EmLineMasks, BalmerJumpDependsOnClass) {
  for (int cls : {0, 1}) {
    for (double nsig : {4.0, 6.0}) {
      Grid g(3000, 9000, 1.0);
      const std::size_t i = 646;  // 3646 Å
      g.flux[i] = 1.0 + nsig * 0.1 + 1e-9;
      g.pass.spec_class = cls;
      g.bind();
      maskemlines(g.st);
      const bool want = cls == 1 || nsig > 5.0;
      EXPECT_EQ(g.mask[i] == 5.0, want) << cls << " " << nsig;
    }
  }
}

TEST(EmLineMasks, GrowthWalksDownTheResidual) {
  Grid g(6000, 6007, 1.0);  // eight pixels far from every line
  const double r[] = {0.1, 0.5, 2.0, 1.0, 0.2, 0.3, 0.0, 0.0};
  for (int i = 0; i < 8; ++i) {
    g.flux[i] = 1.0 + r[i];
    g.g1[i] = 0.3;  // only pixel 3 is above 6 sigma
  }
  g.pass.spec_class = 1;
  g.bind();
  maskemlines(g.st);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.mask[i], 5.0) << i;
  EXPECT_EQ(g.mask[6], 0.0);
  // The residual stops falling exactly at the last pixel: left unmarked.
  Grid h(6000, 6003, 1.0);
  const double s[] = {0.0, 2.0, 1.0, 1.5};
  for (int i = 0; i < 4; ++i) {
    h.flux[i] = 1.0 + s[i];
    h.g1[i] = 0.3;
  }
  h.pass.spec_class = 1;
  h.bind();
  maskemlines(h.st);
  EXPECT_EQ(h.mask[2], 5.0);
  EXPECT_EQ(h.mask[3], 0.0);
}

TEST(EmLineMasks, SeriesAndStrongLines) {
  // Only 6731 Å in emission: 6717 and 9009.28 windows by the metal group, the
  // eight strong-line windows and then the three Paschen windows.
  Grid g(3000, 10000, 1.0);
  const std::size_t i = 3731;  // 6731 Å
  g.flux[i] = 1.0 + 0.4;       // 4 sigma, class 1 needs 3 sigma near a line
  g.pass.spec_class = 1;
  g.bind();
  maskemlines(g.st);
  auto at = [&](double w) { return g.mask[static_cast<std::size_t>(w - 3000)]; };
  EXPECT_EQ(at(6717), 5.0);
  EXPECT_EQ(at(9009), 5.0);
  EXPECT_EQ(at(4861), 5.0);
  EXPECT_EQ(at(5007), 5.0);
  EXPECT_EQ(at(8750), 5.0);
  EXPECT_EQ(at(8863), 5.0);
  EXPECT_EQ(at(7751), 0.0);
  // Class-1 windows are 15 Å wide.
  EXPECT_EQ(at(4992), 5.0);  // 5006.85 - 15 = 4991.85
  EXPECT_EQ(at(4991), 0.0);
}

TEST(EmLineMasks, CalciumTripletBandIsNoSixSigmaTrigger) {
  Grid g(8000, 9000, 1.0);
  g.flux[500] = 1.0 + 1.0;  // 8500 Å, 10 sigma, near 8502.63
  g.pass.spec_class = 1;
  g.bind();
  maskemlines(g.st);
  EXPECT_EQ(g.mask[500], 5.0);
  EXPECT_EQ(g.err[500], 0.0);
  EXPECT_EQ(g.flux[500], 2.0);  // fluxes never change
}

}  // namespace
}  // namespace vesk
