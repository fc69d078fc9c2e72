// ASCII synthesis report: layout lines, signal-to-noise figures, the mass
// conversion, the population summary and the spectrum rows.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "output/results.h"
#include "platform/format.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  std::string l;
  while (std::getline(is, l)) out.push_back(l);
  return out;
}

// Mean and sample deviation of the fixture's flux over [lo, hi] (weighted pixels).
void window_stats(const ResultFixture& fx, double lo, double hi, const std::vector<double>& v,
                  double& m, double& s) {
  std::vector<double> x;
  for (int k = 0; k < fx.L; ++k) {
    if (fx.grlambda[k] >= lo && fx.grlambda[k] <= hi && fx.grerrors[k] > 0 && fx.grmasked[k] == 0)
      x.push_back(v[k]);
  }
  m = 0;
  for (double a : x) m += a;
  m /= x.size();
  s = 0;
  for (double a : x) s += (a - m) * (a - m);
  s = std::sqrt(s / (x.size() - 1));
}

TEST(AsciiReport, LayoutLines) {
  TempDir tmp;
  ResultFixture fx;
  fx.grmasked[10] = 10.0;   // 4010 A: code 10, still an error
  fx.grerrors[12] = 0.0;    // 4012 A: usable but no error
  ASSERT_TRUE(output::exportascii(fx.in, "  rep.ascii   "));
  const auto l = lines_of(read_file("rep.ascii"));
  ASSERT_EQ(l.size(), 101u);  // 62 + 1 + 3 + 4 + 3 + 2 + 3 + 2 + 5 + 2 + 2 + 11
  EXPECT_EQ(l[0], std::string(83, '#'));
  EXPECT_EQ(l[1].rfind("## ~~~ OUTPUT from VESK ", 0), 0u);
  EXPECT_EQ(l[1].substr(l[1].size() - 7), " ~~~ ##");
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[5], "galaxy.txt" + std::string(30, ' ') + " [arq_gals]");
  EXPECT_EQ(l[6], "/bases/BaseDir/Base.list" + std::string(16, ' ') + " [arq_base]");
  EXPECT_EQ(l[9], "    3" + std::string(35, ' ') + " [Num_base]    1    3");
  EXPECT_EQ(l[10], "   11" + std::string(35, ' ') + " [Dimparam] ==> Total number of parameters");
  EXPECT_EQ(l[11], "    1      0" + std::string(28, ' ') +
                       " [IsNEBcON (1/0 = Yes/No)] AND [IsNEBcPL (1/0 = Yes/No)]");
  EXPECT_EQ(l[12], "-9.00" + std::string(35, ' ') + " [alpha Power-Law]");
  EXPECT_EQ(l[13], "CCJ" + std::string(37, ' ') + " [reddening law option]");
  EXPECT_EQ(l[14], " 1.300000" + std::string(31, ' ') + " [q_norm = A(l_norm)/A(V)]");
  EXPECT_EQ(l[19], "    1.00" + std::string(32, ' ') + " [dl    (A)]     (OBS: dl_cushion =    12.50 A)");
  EXPECT_EQ(l[25], "2.500000E-16" + std::string(28, ' ') + " [fobs_norm (in input units)]");
  EXPECT_EQ(l[34], "  1.0000" + std::string(32, ' ') + " [fscale_chi2]");
  EXPECT_EQ(l[37], "      -12345" + std::string(28, ' ') + " [idum_orig]");
  EXPECT_EQ(l[38], "    21" + std::string(34, ' ') + " [NOl_eff]");
  EXPECT_EQ(l[39], "    10" + std::string(34, ' ') + " [Nl_eff]");  // 20 errors - 11 + 1
  EXPECT_EQ(l[40], "  -999      -999" + std::string(24, ' ') + " [Ntot_cliped & clip_method]");
  EXPECT_EQ(l[44], "   1   1   1" + std::string(28, ' ') +
                       " [Clip-Bug, RC-Crash & Burn-In warning-flags]");
  EXPECT_EQ(l[45], "     4      2.500      1.250      3.750  "
                   "[idt_all, wdt_TotTime, wdt_UsrTime & wdt_SysTime (sec)]");
  EXPECT_EQ(l[47], "## Synthesis Results - Best model ##");
  EXPECT_EQ(l[54].substr(12), std::string(28, ' ') + " [Mini_tot (??" "?)]");
  EXPECT_EQ(l[57], "  12.00" + std::string(34, ' ') + "[v0_min  (km/s)]" + "    -5.00" +
                       std::string(10, ' ') + "[v0_neb  (km/s)]  301");
  EXPECT_EQ(l[58], "  80.00" + std::string(34, ' ') + "[vd_min  (km/s)]" + "    60.00" +
                       std::string(10, ' ') + "[vd_neb  (km/s)]");
  EXPECT_EQ(l[59], " 0.3000" + std::string(34, ' ') + "[AV_min  (mag)]" + "      0.40" +
                       std::string(10, ' ') + "[AV_neb  (mag)]" + "      0.00" +
                       std::string(10, ' ') + "[Filling Factor]");
  EXPECT_EQ(l[60], "-9.9000" + std::string(34, ' ') + "[YAV_min (mag)]");
  EXPECT_EQ(l[62].rfind("#   j         x_j(%)      Mini_j(%)     Mcor_j(%)     age_j(yr)", 0), 0u);
  EXPECT_NE(l[62].find("component_j      a/Fe...     SSP_chi2r"), std::string::npos);
  // Component rows: index, light fraction in percent, code in 15 columns.
  EXPECT_EQ(l[63].substr(0, 19), "    1   25.00000000");
  EXPECT_NE(l[63].find("SSP_code_1     "), std::string::npos);
  EXPECT_EQ(l[66], "");
  EXPECT_EQ(l[67], "");
  EXPECT_EQ(l[68], "## Synthesis Results - Average & Chains ##");
  EXPECT_EQ(l[70], "#   j      x_j: min, <> & last-chain-values for 1 ...  5 chains");
  EXPECT_EQ(l[71].size(), 5u + 5 * 12);
  EXPECT_EQ(l[75], "#   j      m_j: min, <> & last-chain-values for 1 ...  5 chains");
  EXPECT_EQ(l[80], "# AV, chi2 & Mass for <> & i_chain = 1 ...  5 solutions");
  EXPECT_EQ(l[81].substr(0, 15), "AV       0.3030");
  EXPECT_EQ(l[81].size(), 5u + 5 * 12 - 2);  // blanks after the last value are not written
  EXPECT_EQ(l[82].substr(0, 5), "chi2 ");
  EXPECT_EQ(l[83].substr(0, 5), "Mass ");
  EXPECT_EQ(l[84].size(), 5u * 15);
  EXPECT_EQ(l[88], "## Synthetic spectrum (Best Model) ##l_obs f_obs f_syn wei bestOne RedTerm");
  EXPECT_EQ(l[89], "   11    [Nl_obs]" + fmt::fmt_f(0.0, 25, 5) + fmt::fmt_f(0.001, 25, 5));
  // Spectrum rows 4005 .. 4015.
  EXPECT_EQ(l[90].substr(0, 8), " 4005.00");
  EXPECT_EQ(l[100].substr(0, 8), " 4015.00");
  EXPECT_EQ(l[90].substr(30, 8), "  20.000");   // 1 / 0.05
  EXPECT_EQ(l[95].substr(30, 8), " -10.000");   // mask code 10
  EXPECT_EQ(l[97].substr(30, 8), "   0.000");   // usable, no error
  EXPECT_EQ(l[90].size(), 8u + 1 + 10 + 1 + 9 + 1 + 8 + 1 + 9 + 1 + 10);

  // S/N figures against the window statistics of the same pixels.
  std::vector<double> flux(fx.grfluxes), err(fx.grerrors);
  double mF, sF, mE, sE;
  window_stats(fx, 4002, 4018, flux, mF, sF);
  window_stats(fx, 4002, 4018, err, mE, sE);
  EXPECT_EQ(l[30], fmt::fmt_f(mF / sF, 8, 3) + std::string(32, ' ') + " [S/N in S/N window]");
  EXPECT_EQ(l[32], fmt::fmt_f(mE / mF, 8, 3) + std::string(32, ' ') + " [S/N_err in S/N window]");
  window_stats(fx, 4005, 4015, flux, mF, sF);
  EXPECT_EQ(l[31], fmt::fmt_f(1.0 / sF, 8, 3) + std::string(32, ' ') + " [S/N in norm. window]");
  EXPECT_EQ(l[33], "   0.050" + std::string(32, ' ') + " [S/N_err in norm. window]");
}

TEST(AsciiReport, PowerLawShiftsTheLaterSlotsAndManyIndividualsContinue) {
  TempDir tmp;
  ResultFixture fx(3, 1, 1, 1, 25);
  ASSERT_TRUE(output::exportascii(fx.in, "pl.ascii"));
  const auto l = lines_of(read_file("pl.ascii"));
  EXPECT_EQ(l[12], " 1.50" + std::string(35, ' ') + " [alpha Power-Law]");
  EXPECT_EQ(l[57].substr(0, 7), "  12.00");
  EXPECT_EQ(l[59].substr(l[59].size() - 30), "0.70          [Filling Factor]");
  // Line 69 for j = 1: 20 values, then a continuation line of 5 without the index.
  EXPECT_EQ(l[70], "#   j      x_j: min, <> & last-chain-values for 1 ... 25 chains");
  EXPECT_EQ(l[71].size(), 5u + 20 * 12);
  EXPECT_EQ(l[72].size(), 5u * 12);
  EXPECT_EQ(l[72].substr(0, 2), "  ");
  EXPECT_EQ(l[73].substr(0, 5), "    2");
}

TEST(AsciiReport, WindowOutsideTheGridFallsBackToTheWholeGrid) {
  TempDir tmp;
  ResultFixture fx;
  fx.rs.llow_S_N = 3900.0;  // partly outside
  ASSERT_TRUE(output::exportascii(fx.in, "w.ascii"));
  const auto l = lines_of(read_file("w.ascii"));
  std::vector<double> flux(fx.grfluxes);
  double mF, sF;
  window_stats(fx, 4000, 4020, flux, mF, sF);
  EXPECT_EQ(l[30].substr(0, 8), fmt::fmt_f(mF / sF, 8, 3));
}

TEST(AsciiReport, UnwritableFileIsReported) {
  TempDir tmp;
  ResultFixture fx;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(output::exportascii(fx.in, "nodir/r.ascii"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("nodir/r.ascii"), std::string::npos);
}

TEST(ConvertLtoM, FractionsAndTotals) {
  // Two stellar columns and a nebular one; the nebular light counts, its mass does not.
  const std::vector<double> x = {2.0, 0.25, 0.75, 0.5};
  const std::vector<double> fluxnorm = {1.0, 2.0, 4.0}, mst = {0.5, 1.0, 1.0};
  std::vector<double> mi(3), mc(3);
  double F, M, C;
  output::convert_ltom(3, x, 0.0, 1.0, 10.0, fluxnorm, 1, 0, mst, F, M, C, mi, mc);
  EXPECT_DOUBLE_EQ(F, 30.0);
  EXPECT_DOUBLE_EQ(M, 12.5);
  EXPECT_DOUBLE_EQ(C, 10.0);
  EXPECT_DOUBLE_EQ(mi[0], 0.4);
  EXPECT_DOUBLE_EQ(mi[1], 0.6);
  EXPECT_DOUBLE_EQ(mc[0], 0.25);
  EXPECT_DOUBLE_EQ(mc[1], 0.75);
  EXPECT_EQ(mi[2], 0.0);
  // One magnitude of extinction at q = 1 scales every total by 10^0.4.
  output::convert_ltom(3, x, 1.0, 1.0, 10.0, fluxnorm, 1, 0, mst, F, M, C, mi, mc);
  EXPECT_NEAR(F, 30.0 * std::pow(10.0, 0.4), 1e-12);
  EXPECT_DOUBLE_EQ(mi[0], 0.4);
  // Without positive fluxnorm no fraction can be formed.
  const std::vector<double> zero = {0.0, -1.0, 0.0};
  output::convert_ltom(3, x, 0.0, 1.0, 10.0, zero, 1, 0, mst, F, M, C, mi, mc);
  EXPECT_EQ(M, 0.0);
  EXPECT_EQ(C, 0.0);
  EXPECT_DOUBLE_EQ(F, 30.0);
  for (double v : mi) EXPECT_EQ(v, -999.0);
  for (double v : mc) EXPECT_EQ(v, -999.0);
}

// The best model's total light in the report: a young population whose
// nebular continuum, fed by its photons, holds about half of the light, its
// gas behind more dust than its stars. Free of extinction, that light is set
// by the stars' photons and the stars' A_V alone, whatever the gas's A_V.
TEST(AsciiReport, TotalLightHoldsTheNebularLightFreeOfTheGasExtinction) {
  for (double av_gas : {0.3, 1.2, 2.5}) {
    SCOPED_TRACE(av_gas);
    TempDir tmp;
    ResultFixture fx;  // three stellar columns (qhc 10, 5, 3.33), a nebular one; Self_Con 2
    const double x0 = 1.02, av = 0.3, q = fx.in.pass.qlbdnorm, g = fx.in.pass.galsnorm;
    const double fr[3] = {0.9, 0.1, 0.0};
    for (int j = 0; j < 3; ++j) fx.exploded[1 + j] = fr[j];
    fx.exploded[4] = 5.0;  // the free nebular slot, idle under Self_Con 2
    fx.exploded[fx.NB + 2] = av_gas;
    // Photons per unit light: 0.9 x 10 / 1 + 0.1 x 5 / 1.5; nebular column 2.5 at lbd_norm.
    const double Q = 0.9 * 10.0 / 1.0 + 0.1 * 5.0 / 1.5;
    const double expected = x0 * g * std::pow(10.0, 0.4 * av * q) * (1.0 + Q * 2.5);
    ASSERT_TRUE(output::exportascii(fx.in, "t.ascii"));
    double flux_tot = 0.0;
    for (const auto& l : lines_of(read_file("t.ascii")))
      if (l.find("[Flux_tot") != std::string::npos) flux_tot = std::stod(l);
    EXPECT_NEAR(flux_tot / expected, 1.0, 1e-5);  // written with six digits
  }
}

TEST(Stats4SN, MeanDeviationAndShortWindows) {
  const std::vector<double> lam = {1, 2, 3, 4, 5}, f = {1, 2, 3, 4, 100}, w = {1, 1, 1, 1, 0};
  double ave, sdev;
  output::stats4sn(5, lam, f, w, 1.0, 5.0, ave, sdev);
  EXPECT_DOUBLE_EQ(ave, 2.5);
  EXPECT_NEAR(sdev, std::sqrt(5.0 / 3.0), 1e-14);
  output::stats4sn(5, lam, f, w, 4.5, 5.0, ave, sdev);  // no weighted point
  EXPECT_EQ(ave, 0.0);
  EXPECT_EQ(sdev, 0.0);
  const std::vector<double> same = {0.1, 0.1, 0.1, 0.1, 0.1};
  output::stats4sn(5, lam, same, w, 1.0, 5.0, ave, sdev);
  EXPECT_FALSE(std::isnan(sdev));
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

TEST(AsciiReport, ZeroMeanFluxGivesMarkersNotInfinities) {
  TempDir tmp;
  ResultFixture fx;
  for (int k = 0; k < fx.L; ++k) fx.grfluxes[k] = (k % 2 == 0) ? 1.0 : -1.0;
  fx.grfluxes[fx.L - 1] = 0.0;  // mean exactly 0 over the whole grid
  fx.rs.llow_S_N = 3000.0;      // window outside: the whole grid is used
  ASSERT_TRUE(output::exportascii(fx.in, "z.ascii"));
  const std::string text = read_file("z.ascii");
  EXPECT_EQ(text.find("Inf"), std::string::npos);
  EXPECT_EQ(text.find("NaN"), std::string::npos);
  const auto l = lines_of(text);
  EXPECT_EQ(l[32].substr(0, 8), "-999.000");
}

}  // namespace
}  // namespace vesk::test
