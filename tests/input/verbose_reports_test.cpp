// The verbose reports of the readers and of the grid preparation show the
// values the routines found, in their prescribed frames: each value is read
// back from the report and compared with the value worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "input/base_library.h"
#include "input/mask_file.h"
#include "input/prepare.h"
#include "input/spectrum_readers.h"
#include "input/window_flux.h"
#include "support/testenv.h"

namespace vesk {
namespace {

// The text of the `nth` (0-based) report framed by `frame` lines.
std::string framed(const std::string& out, const std::string& frame, int nth = 0) {
  const std::string line = "    " + frame + "\n";
  std::size_t at = 0;
  for (int k = 0; k <= nth; ++k) {
    at = out.find(line, at);
    if (at == std::string::npos) return "";
    const std::size_t end = out.find(line, at + line.size());
    if (end == std::string::npos) return "";
    if (k == nth) return out.substr(at, end + line.size() - at);
    at = end + line.size();
  }
  return "";
}

// The number after a label ("    ... label: value"), NaN when absent.
double value_of(const std::string& text, const std::string& label) {
  const std::size_t at = text.find("    " + label);
  if (at == std::string::npos) return std::nan("");
  std::istringstream in(text.substr(at + 4 + label.size()));
  double v = std::nan("");
  in >> v;
  return v;
}

bool has_line(const std::string& text, const std::string& line) {
  return text.find("    " + line + "\n") != std::string::npos;
}

TEST(VerboseReports, ReadersShowWhatTheyRead) {
  test::TempDir tmp;
  std::ostringstream spec, ssp;
  spec << "# h\n";
  for (int i = 0; i < 60; ++i) spec << 4000 + i << " 1.0 0.1 0\n";
  tmp.write("s.txt", spec.str());
  for (int i = 0; i < 200; ++i) ssp << 50 + 50 * i << " 1.0\n";  // 50 .. 10000 A
  tmp.write("a.spec", ssp.str());
  tmp.write("base", "2\na.spec 1e9 0.02 c1 1.0 0 0\na.spec 2e9 0.004 c2 0.5 0 0\n");
  tmp.write("mask", "2\n4000 4010 1\n5570.5 5590.25 0.5\n");

  testing::internal::CaptureStdout();
  ObservedSpectrum obs;
  int erro = 1, flag = 1, keep = 0;
  read_obspec(obs, "s.txt", "log", erro, flag, keep, 1);
  EXPECT_EQ(keep, 1);
  MaskWindows mw;
  std::string arq = "mask";
  read_maspec(mw, tmp.path() + "/", arq, "prob", keep, 1);
  EXPECT_EQ(keep, 1);
  BaseLibrary b;
  std::string list = "base";
  int qhc = 0;
  read_baspec(b, 3000, 8000, list, tmp.path() + "/", "prob", qhc, keep, 1);
  EXPECT_EQ(keep, 1);
  const std::string out = testing::internal::GetCapturedStdout();

  // Four columns: errors and flags furnished.
  const std::string ob = framed(out, "[Read_OBSpec]");
  EXPECT_TRUE(has_line(ob, "... arq_gals: s.txt")) << ob;
  EXPECT_EQ(value_of(ob, "... Ncolumns: "), 4.0) << ob;
  EXPECT_TRUE(has_line(ob, "... Error_Fl: Error_Fl spectrum furnished by user")) << ob;
  EXPECT_TRUE(has_line(ob, "... FFlagged: FFlagged wave regions given by user")) << ob;

  // The windows of the file, in file order.
  const std::string ma = framed(out, "[Read_MASpec]");
  EXPECT_EQ(value_of(ma, "... Num_mask: "), 2.0) << ma;
  EXPECT_NE(ma.find("          4000.0000      4010.0000         1.0000\n"
                    "          5570.5000      5590.2500         0.5000\n"),
            std::string::npos)
      << ma;

  // Two elements, two ages, two metallicities; the last point at or below
  // 3000 A is point 60, the first above 8000 A point 161 (8050 A).
  const std::string ba = framed(out, "[Read_BASpec]");
  EXPECT_EQ(value_of(ba, "... Num base: "), 2.0) << ba;
  EXPECT_EQ(value_of(ba, "... Num_ages: "), 2.0) << ba;
  EXPECT_EQ(value_of(ba, "... Num_mets: "), 2.0) << ba;
  EXPECT_EQ(value_of(ba, "... NOl_base: "), 200.0) << ba;
  EXPECT_EQ(value_of(ba, "... Ilowbase: "), 60.0) << ba;
  EXPECT_EQ(value_of(ba, "... Iuppbase: "), 161.0) << ba;
  EXPECT_NE(ba.find("    2     a.spec    0.20000E+10    0.40000E-02     c2    0.50000E+00"),
            std::string::npos)
      << ba;
}

TEST(VerboseReports, PreparationShowsItsValues) {
  // 600 points from 3800 A; fluxes 1.00, 1.01, .., 1.04 repeating.
  std::vector<double> x, f, s, z, w;
  for (int i = 0; i < 600; ++i) {
    x.push_back(3800 + i);
    f.push_back(1.0 + 0.01 * (i % 5));
    s.push_back(1.5);
    z.push_back(0.0);
    w.push_back(100.0);
  }
  // Window 4000 .. 4040 (points 200 .. 240): 41 fluxes.
  std::vector<double> win(f.begin() + 200, f.begin() + 241);
  testing::internal::CaptureStdout();
  double lbd = 4020, gn = 0, sg = 0, r = 0;
  int isort = 0, keep = 1;
  normalispec(x, f, s, z, 600, 4000, 4040, 3900, 4300, lbd, gn, sg, isort, keep, 1);
  statsrenorm(x, f, 4021.5, r, 600, keep, 1);
  std::vector<double> e;
  double lo = 4000, hi = 4040, sn = 0;
  uniform_err(x, f, w, e, lo, hi, sn, 600, "", keep, 1);
  GridVectors g;
  g.grlambda = x;
  g.grfluxes = f;
  g.grsmooth = s;
  g.grerrors.assign(600, 0.1);
  g.g1errors.assign(600, 0.1);
  g.grmasked.assign(600, 0.0);
  g.grerrors[300] = 0.001;  // below the mean error / 50: mode 7
  g.g1errors[350] = 1.0;
  g.grerrors[350] = 0.005;  // below g1 / 100, above the mean / 50: mode 3
  const ObservedSpectrum obs;
  ConfigRecord cr;
  cr.IsErroOn = 1;
  Verbosity vb;
  vb.VerbAll = 1;
  PassValues pass;
  pass.counterr = 600;
  MaskSpectroState st{g, obs, cr, vb, pass, ""};
  for (int mode : {2, 7, 3, 4, 55, 6}) maskspectro(mode, st, keep);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 1);

  // The window's median flux above the smallest flux (1.00): 32 values of
  // 1.01 .. 1.04, median (1.02 + 1.03) / 2.
  const std::string ev = framed(out, "[EvalCFluxes]");
  EXPECT_NEAR(value_of(ev, "... faux_blu: "), 1.025, 1e-5) << ev;
  EXPECT_NEAR(value_of(ev, "... faux_red: "), 1.025, 1e-5) << ev;
  EXPECT_NEAR(value_of(ev, "... lambda_c: "), 4020.0, 1e-5) << ev;
  // The window is kept: galsnorm is the median of the pseudo-continuum.
  const std::string nw = framed(out, "[Norm_Window]");
  EXPECT_NEAR(value_of(nw, "... lbd_norm: "), 4020.0, 1e-5) << nw;
  EXPECT_NEAR(value_of(nw, "... llownorm: "), 4000.0, 1e-5) << nw;
  EXPECT_NEAR(value_of(nw, "... luppnorm: "), 4040.0, 1e-5) << nw;
  EXPECT_NEAR(value_of(nw, "... galsnorm: "), 1.5, 1e-5) << nw;
  EXPECT_EQ(gn, 1.5);
  // Between 4021 A (1.01) and 4022 A (1.02).
  const std::string sr = framed(out, "[StatsReNorm]", 1);  // after the normalisation's own
  EXPECT_NEAR(value_of(sr, "... S_ReNorm: "), 1.015, 1e-4) << sr;
  EXPECT_NEAR(value_of(sr, "... llow_lim: "), 3800.0, 1e-4) << sr;
  EXPECT_NEAR(value_of(sr, "... lupp_lim: "), 4399.0, 1e-4) << sr;
  // Mean, dispersion and median of the window's 41 fluxes.
  double mean = 0.0;
  for (double v : win) mean += v / win.size();
  double var = 0.0, mvar = 0.0;
  std::vector<double> sorted = win;
  std::sort(sorted.begin(), sorted.end());
  const double med = sorted[20];
  for (double v : win) var += (v - mean) * (v - mean) / (win.size() - 1);
  double se = 0.0, se2 = 0.0;
  for (double v : win) se += v - med, se2 += (v - med) * (v - med);
  mvar = (se2 - se * se / win.size()) / (win.size() - 1);
  const std::string ue = framed(out, "[Uniform_Err]");
  EXPECT_NEAR(value_of(ue, "... llow_win: "), 4000.0, 1e-5) << ue;
  EXPECT_NEAR(value_of(ue, "... lupp_win: "), 4040.0, 1e-5) << ue;
  EXPECT_NEAR(value_of(ue, "... O_errors: "), std::sqrt(var), 1e-5 * std::sqrt(var)) << ue;
  EXPECT_NEAR(value_of(ue, "...      S/N: "), mean / std::sqrt(var), 1e-5) << ue;
  EXPECT_NEAR(value_of(ue, "...  S/N_mod: "), med / std::sqrt(mvar), 1e-5) << ue;
  // One report per mode with its count: mode 2 has no count block; one pixel
  // for modes 7 and 3; mode 4 the 11 pixels within 10 A of each end; mode 6
  // the 13 pixels within 12.675 A (2 x 500 km/s at 3800 A) of each end.
  const int counts[6] = {0, 1, 1, 22, 0, 26};
  const int modes[6] = {2, 7, 3, 4, 55, 6};
  for (int k = 0; k < 6; ++k) {
    const std::string m = framed(out, "[MaskSpectro]", k);
    EXPECT_EQ(value_of(m, "... MaskFlag: "), modes[k]) << m;
    EXPECT_EQ(value_of(m, "... # of points Masked: "), counts[k]) << m;
    if (modes[k] == 2)
      EXPECT_EQ(m.find("... count_a : "), std::string::npos) << m;
    else
      EXPECT_EQ(value_of(m, "... count_a : "), counts[k]) << m;
  }
  EXPECT_NEAR(value_of(framed(out, "[MaskSpectro]", 3), "... lamb_min: "), 3800.0, 1e-5);
  EXPECT_NEAR(value_of(framed(out, "[MaskSpectro]", 3), "... lamb_max: "), 4399.0, 1e-5);
  EXPECT_EQ(g.grmasked[300], 7.0);
  EXPECT_EQ(g.grmasked[350], 3.0);
}

}  // namespace
}  // namespace vesk
