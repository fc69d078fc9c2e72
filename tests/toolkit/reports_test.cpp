// Every report on request goes through the formatting layer; a malformed
// field description would throw there. Each report is run once and its
// framing lines checked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "toolkit/basic/distinct.h"
#include "toolkit/cosmology/cosmology.h"
#include "toolkit/integrate/integrate.h"
#include "toolkit/interp/interp.h"
#include "toolkit/interp/rebin.h"
#include "toolkit/lsq/fitfunction.h"
#include "toolkit/smooth/median.h"
#include "toolkit/smooth/smooth.h"
#include "toolkit/sort/sort.h"
#include "toolkit/stats/arraystats.h"
#include "toolkit/stats/window.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// Runs each toolkit routine with its report flag set, all inside one capture of stdout. It then
// checks every report's framing tag and a few printed values against the data: x = 1 .. 5, y = 10
// x, zero weights.
TEST(Reports, AllVerboseReportsFormat) {
  const V x{1, 2, 3, 4, 5}, y{10, 20, 30, 40, 50}, w(5, 0.0);
  // Capture begins before the first call, so every report lands in text.
  testing::internal::CaptureStdout();
  V a{3, 1, 2}, b{1, 2, 3};
  quicknsort1(a, 1);
  shellnsort2(a, b, 1);
  double m = 0, s1, s2, s3, s4, s5;
  med1_vector(y, 0, m, 5, 0, 1);
  // A threshold of 100 lies above every y, so no value qualifies. The report then states that
  // Saux_med is set to -999, which is checked further down.
  med1_vector(y, 100, m, 5, 0, 1);
  int status = 1;
  statsvector(x, y, w, 2, 4, 0, s1, s2, s3, s4, 1, status, 1);
  // The window 9 .. 10 lies beyond every x, which exercises the empty-window report.
  statsvector(x, y, w, 9, 10, 0, s1, s2, s3, s4, 0, status, 1);
  stats_array(y, s1, s2, s3, s4, s5, m, 5, 1);
  V out(5);
  int n = 0;
  removeduplo(y, out, n, 1, 1);
  isvalfinite(1.5, 1);
  int keep = 1, hint = -999;
  integralall(x, y, 1.5, 4.5, 5, keep, 3, 1);
  // The two method codes produce the S-> and G-> integral reports that are read back below.
  integralall(x, y, 1.5, 4.5, 5, keep, 6, 1);
  linear1_deg(2.5, m, x, y, 5, hint, 1);
  // 9.0 lies beyond the last x, which exercises the out-of-range branch of each interpolator.
  linear1_deg(9.0, m, x, y, 5, hint, 1);
  spline1_deg(4, x, y, 2.5, 1);
  spline1_deg(4, x, y, 9.0, 1);
  akimainterp(5, 0.5, m, x, y, status, 1);
  // Both Akima points lie outside 1 .. 5; the tag checked is the missing right border.
  akimainterp(5, 9.0, m, x, y, status, 1);
  // An order of 99 exceeds the 5 points, so LagrangeInt reports that the order is too high.
  int order = 99;
  lagrangeint(2.5, x, y, 5, order, 1);
  lagrangeint(9.0, x, y, 5, order, 1);
  V r(5);
  rebin1_spec(x, y, x, r, 1, 1, "", keep, 1);
  V r3(3);
  rebin1_spec(x, y, V{1, 2, 3}, r3, 1, 1, "", keep, 2);
  V sig(5, 10.0), sm(5);
  losvdsmooth(x, y, x, sm, 0, sig, 11, 5, 5, keep, 1);
  // Passing 0 as the keep flag yields the IsKeepOn failure line.
  losvdsmooth(x, y, x, sm, 0, sig, 11, 5, 5, 0, 1);
  smooth_lamb(x, y, sm, 0.1, 11, 5, 1, 1);
  double om = 0.3, ol = 0.7, ok = 0, q = 0;
  cosmo_param(om, ol, ok, q, 1, 1);
  ageofgalaxy(99.99, 100, 70, om, ol, ok, q, 1, 1);
  medianarray(y, 3, status, 1);
  // The residual returns -1 on every call, yet the fit report must still print par(3).
  LmResidual stop = [](int, int, const double*, double*, double*, int, int) { return -1; };
  V p{1, 3, 1};
  fitfunction(stop, x, y, 5, p, 3, 1, status, 1);
  const std::string text = testing::internal::GetCapturedStdout();
  for (const char* tag : {"    [QuickNSort1]", "    [ShellNSort2]", "    [Med1_Vector]",
                          "    [StatsVector]", "    ### Statistics with Masks", "    [Stats_Array]",
                          "    [RemoveDuplo]", "    ... IsValFinite: T", "    S-> Integral",
                          "    G-> Integral", "    [LINEAR1_Deg]", "    [SPLINE1_Deg]",
                          "    [AkimaInterp] No Borders right @@@@@@@", "    [LagrangeInt] Np_order is too high @@@",
                          "    [ReBin1_Spec]", "    [LOSVDSmooth]", "    ... Failed because IsKeepOn != 1",
                          "    [Smooth_Lamb]", "    [Cosmo_Param]", "    [AgeOfGalaxy]",
                          "    [MedianArray]", "    [FitFunction]", "    ... par(3): "})
    EXPECT_NE(text.find(tag), std::string::npos) << tag;

  // The values the reports show, against the values of the data: y = 10 x
  // at x = 1 .. 5.
  auto value_of = [&](const std::string& label, std::size_t from = 0) {
    // Finds the first occurrence of the indented label at or after from and parses the number that
    // follows it. A missing label gives NaN, so the expectation fails instead of reading a wrong
    // value.
    const std::size_t at = text.find("    " + label, from);
    if (at == std::string::npos) return std::nan("");
    return std::stod(text.substr(at + 4 + label.size()));
  };
  // Window 2 .. 4 of y: 20, 30, 40.
  EXPECT_DOUBLE_EQ(value_of("... fauxAave: "), 30.0);
  EXPECT_DOUBLE_EQ(value_of("... fauxAmed: "), 30.0);
  // Sample variance of 20, 30, 40 is (100 + 0 + 100) / 2 = 100, so the deviation is 10.
  EXPECT_DOUBLE_EQ(value_of("... fauxAvar: "), 100.0);
  EXPECT_DOUBLE_EQ(value_of("... fauxAsig: "), 10.0);
  EXPECT_DOUBLE_EQ(value_of("... faux_sig: "), 10.0);
  // Median of the whole vector; none above 100.
  EXPECT_DOUBLE_EQ(value_of("... Saux_med: "), 30.0);
  EXPECT_NE(text.find("[Med1_Vector] Setting Saux_med == -999"), std::string::npos);
  // Whole array: 10 .. 50, sum 150, mean 30, sample deviation sqrt(250).
  EXPECT_DOUBLE_EQ(value_of("... minarray: "), 10.0);
  EXPECT_DOUBLE_EQ(value_of("... maxarray: "), 50.0);
  EXPECT_DOUBLE_EQ(value_of("... sumarray: "), 150.0);
  EXPECT_DOUBLE_EQ(value_of("... avearray: "), 30.0);
  // The mean and the deviation sqrt(250) = 15.81139 print together in exponent format.
  EXPECT_NE(text.find("... avearray: 0.3000000E+02 +/- 0.1581139E+02"), std::string::npos);
  // Integrals of 10 x from 1.5 to 4.5: Gauss-Legendre is exact (90); the
  // weighted sum takes 0.5 y(1.5) + y(2) + y(3) + 0.5 y(4) + 0.5 y(4.5) = 100.
  const std::size_t s_at = text.find("S-> Integral"), g_at = text.find("G-> Integral");
  // Searching from each header's position reads the SIntegra line that belongs to that method's
  // report.
  EXPECT_NEAR(value_of("... SIntegra: ", s_at), 100.0, 1e-4);
  EXPECT_NEAR(value_of("... SIntegra: ", g_at), 90.0, 1e-4);
  // Interpolations of the straight line at 2.5.
  EXPECT_NE(text.find("... nx_value: 2.5000 ==> ny_value: 25.0000"), std::string::npos);
  // The same value at 2.5 appears in a second, exponent-style format from another interpolator.
  EXPECT_NE(text.find("... x: 0.25000000E+01 ==> y: 0.25000000E+02"), std::string::npos);
  EXPECT_NE(text.find("... Unique list has 5 elements: "), std::string::npos);
  EXPECT_NE(text.find("... Sorted array is ==\n    0.10000E+01    0.20000E+01    0.30000E+01"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk
