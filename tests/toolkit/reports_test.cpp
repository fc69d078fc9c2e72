// Every report on request goes through the formatting layer; a malformed
// field description would throw there. Each report is run once and its
// framing lines checked.
#include <gtest/gtest.h>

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

TEST(Reports, AllVerboseReportsFormat) {
  const V x{1, 2, 3, 4, 5}, y{10, 20, 30, 40, 50}, w(5, 0.0);
  testing::internal::CaptureStdout();
  V a{3, 1, 2}, b{1, 2, 3};
  quicknsort1(a, 1);
  shellnsort2(a, b, 1);
  double m = 0, s1, s2, s3, s4, s5;
  med1_vector(y, 0, m, 5, 0, 1);
  med1_vector(y, 100, m, 5, 0, 1);
  int status = 1;
  statsvector(x, y, w, 2, 4, 0, s1, s2, s3, s4, 1, status, 1);
  statsvector(x, y, w, 9, 10, 0, s1, s2, s3, s4, 0, status, 1);
  stats_array(y, s1, s2, s3, s4, s5, m, 5, 1);
  V out(5);
  int n = 0;
  removeduplo(y, out, n, 1, 1);
  isvalfinite(1.5, 1);
  int keep = 1, hint = -999;
  integralall(x, y, 1.5, 4.5, 5, keep, 3, 1);
  integralall(x, y, 1.5, 4.5, 5, keep, 6, 1);
  linear1_deg(2.5, m, x, y, 5, hint, 1);
  linear1_deg(9.0, m, x, y, 5, hint, 1);
  spline1_deg(4, x, y, 2.5, 1);
  spline1_deg(4, x, y, 9.0, 1);
  akimainterp(5, 0.5, m, x, y, status, 1);
  akimainterp(5, 9.0, m, x, y, status, 1);
  int order = 99;
  lagrangeint(2.5, x, y, 5, order, 1);
  lagrangeint(9.0, x, y, 5, order, 1);
  V r(5);
  rebin1_spec(x, y, x, r, 1, 1, "", keep, 1);
  V r3(3);
  rebin1_spec(x, y, V{1, 2, 3}, r3, 1, 1, "", keep, 2);
  V sig(5, 10.0), sm(5);
  losvdsmooth(x, y, x, sm, 0, sig, 11, 5, 5, keep, 1);
  losvdsmooth(x, y, x, sm, 0, sig, 11, 5, 5, 0, 1);
  smooth_lamb(x, y, sm, 0.1, 11, 5, 1, 1);
  double om = 0.3, ol = 0.7, ok = 0, q = 0;
  cosmo_param(om, ol, ok, q, 1, 1);
  ageofgalaxy(99.99, 100, 70, om, ol, ok, q, 1, 1);
  medianarray(y, 3, status, 1);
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
}

}  // namespace
}  // namespace vesk
