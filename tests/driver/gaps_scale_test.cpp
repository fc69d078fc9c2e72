// Inputs a run must not take at face value, run through VESK as a user runs
// it: a spectrum with a hole in its sampling (the hole is no data, not a
// stretch to interpolate and fit), a base row whose age is negative, and a
// spectrum whose wavelengths miss the synthesis range (such as one in nm).
#include <gtest/gtest.h>

#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/testenv.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

constexpr double kC = 299792.458;

// A rest-frame text spectrum from lo to hi Å in 1 Å steps ("wavelength flux
// 0.02 0"): a sloped continuum, Gaussian emission lines of sigma 2 Å and a
// deterministic noise of up to +-0.02; rows in [cut_lo, cut_hi] are left out
// and every wavelength is divided by `unit` (10 writes nm).
std::string rows(const std::vector<double>& lambda, double cut_lo = 0, double cut_hi = -1,
                 double unit = 1) {
  const double lines[][2] = {{3727.3, 3.0}, {4340.5, 1.0}, {4861.3, 2.0}, {4958.9, 1.0},
                             {5006.8, 3.0}, {6562.8, 6.0}, {6583.4, 2.0}};
  std::ostringstream out;
  out.precision(10);
  unsigned s = 12345;
  for (double l : lambda) {
    double f = 1.0 + 0.3 * (l - 5000.0) / 5000.0;
    for (const auto& ln : lines) f += ln[1] * std::exp(-0.5 * std::pow((l - ln[0]) / 2.0, 2));
    s = s * 1103515245u + 12345u;
    f += 0.02 * ((s >> 16) % 1000 / 500.0 - 1.0);
    if (l >= cut_lo && l <= cut_hi) continue;
    out << l / unit << " " << f << " 0.02 0\n";
  }
  return out.str();
}
std::string spectrum(double lo, double hi, double cut_lo = 0, double cut_hi = -1, double unit = 1) {
  std::vector<double> lambda;
  for (double l = lo; l <= hi; l += 1.0) lambda.push_back(l);
  return rows(lambda, cut_lo, cut_hi, unit);
}

std::string toy_base() { return source_path("examples/base/Base.TOY.N"); }

// The value in front of a labelled line of the ASCII report ("value   [label]").
double report_value(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -999.0;
  const std::size_t start = report.rfind('\n', at);
  return std::stod(report.substr(start == std::string::npos ? 0 : start + 1));
}

// Rows 1 (flux), 2 (error) and 3 (mask) of a _1D.fits image; empty when it
// cannot be read.
struct GridRows {
  std::vector<float> flux, error, mask;
};
GridRows grid_rows(const std::string& name) {
  GridRows r;
  fitsfile* f = nullptr;
  int status = 0;
  long axes[2] = {0, 0};
  fits_open_file(&f, name.c_str(), READONLY, &status);
  fits_get_img_size(f, 2, axes, &status);
  if (status == 0) {
    for (auto [row, v] : {std::pair{1L, &r.flux}, {2L, &r.error}, {3L, &r.mask}}) {
      v->assign(static_cast<std::size_t>(axes[0]), 0.0f);
      long first[2] = {1, row};
      fits_read_pix(f, TFLOAT, first, axes[0], nullptr, v->data(), nullptr, &status);
    }
  }
  int close_status = 0;
  if (f) fits_close_file(f, &close_status);
  if (status != 0) r = GridRows{};
  return r;
}

// ---------------- a hole in the sampling ----------------

TEST(VeskGaps, HoleInTheSamplingIsNoDataNotAFittedStretch) {
  TempDir dir;
  // No rows from 4200 to 6199 Å, fitted on a 2 Å grid from 3550 Å (-s 3800
  // 6800 2): the grid points 4200 .. 6198 Å, 1000 of them, have no data.
  dir.write("whole.txt", spectrum(3500, 7499));
  dir.write("hole.txt", spectrum(3500, 7499, 4200, 6199));
  const std::vector<std::string> common = {"-b", toy_base(), "-s", "3800", "6800", "2", "-r", "2.3"};
  auto run = [&](const std::string& name) {
    std::vector<std::string> args = {"-i", name + ".txt", "-o", name + ".VESK"};
    args.insert(args.end(), common.begin(), common.end());
    return run_vesk(args);
  };
  const RunResult whole = run("whole"), hole = run("hole");
  ASSERT_EQ(whole.status, 0) << whole.out;
  ASSERT_EQ(hole.status, 0) << hole.out;
  const GridRows w = grid_rows("whole.VESK_1D.fits"), h = grid_rows("hole.VESK_1D.fits");
  ASSERT_EQ(w.flux.size(), 1751u);  // 3550 .. 7050 Å
  ASSERT_EQ(h.flux.size(), 1751u);
  int in_hole = 0, fitted_in_whole = 0;
  for (std::size_t j = 0; j < h.flux.size(); ++j) {
    const double lambda = 3550.0 + 2.0 * j;
    if (lambda < 4200.0 || lambda > 6198.0) continue;
    ++in_hole;
    // As beyond the observed range: no flux, no error, masked.
    EXPECT_EQ(h.flux[j], 0.0f) << lambda;
    EXPECT_EQ(h.error[j], 0.0f) << lambda;
    EXPECT_NE(h.mask[j], 0.0f) << lambda;
    fitted_in_whole += w.flux[j] > 0.0f && w.error[j] > 0.0f;
  }
  EXPECT_EQ(in_hole, 1000);
  // The pixels at the sides of the hole keep their flux through the
  // smoothing to the resolution (-r), which reads nothing from the hole.
  for (double lambda : {4194.0, 4196.0, 4198.0, 6200.0, 6202.0, 6204.0}) {
    const auto j = static_cast<std::size_t>((lambda - 3550.0) / 2.0);
    EXPECT_NEAR(h.flux[j] / w.flux[j], 1.0, 0.03) << lambda;
  }
  // The fit loses exactly the pixels the whole spectrum had fitted there.
  const std::string rw = read_file("whole.VESK.ascii"), rh = read_file("hole.VESK.ascii");
  const double nw = report_value(rw, "[Nl_eff]"), nh = report_value(rh, "[Nl_eff]");
  EXPECT_GT(fitted_in_whole, 800);
  EXPECT_NEAR(nw - nh, fitted_in_whole, 4.0) << nw << " " << nh;
  // What is left is fitted as well as the whole spectrum is.
  const double cw = report_value(rw, "[chi2/Nl_eff]"), ch = report_value(rh, "[chi2/Nl_eff]");
  EXPECT_GT(cw, 0.0);
  EXPECT_LT(ch, 1.5 * cw + 0.2) << cw << " " << ch;
  // The share of the data the fit keeps counts no hole pixel as data.
  EXPECT_EQ(hole.out.find("Less than 40% points left"), std::string::npos) << hole.out;
  // The redshift is found as without the hole (the spectrum is at rest).
  EXPECT_EQ(rh.find("Peak at"), std::string::npos);
  // The spectrum log says where the hole is and how many grid pixels it took.
  // (At the redshift found, within a few km/s of 0.)
  const std::string log = read_file("hole.VESK.LOG");
  const std::size_t at = log.find("    [Data_Gaps]\n    ... Gap: ");
  ASSERT_NE(at, std::string::npos) << log;
  double lo = 0, hi = 0;
  std::string dashes;
  std::istringstream(log.substr(at + 29)) >> lo >> dashes >> hi;
  EXPECT_NEAR(lo, 4199.0, 0.2) << log;
  EXPECT_NEAR(hi, 6200.0, 0.2) << log;
  EXPECT_NE(log.find(" Å (rest frame)\n    ... Grid pixels without data, masked: 1000\n", at),
            std::string::npos)
      << log;
  EXPECT_EQ(read_file("whole.VESK.LOG").find("[Data_Gaps]"), std::string::npos);
}

// Block-1 flux of line L of the list (row 1 of the _EL.fits image).
double line_flux(const std::string& name, int L) {
  fitsfile* f = nullptr;
  int status = 0;
  float v = -999.0f;
  long first[2] = {static_cast<long>((L - 1) * 21 + 6), 1};
  fits_open_file(&f, name.c_str(), READONLY, &status);
  fits_read_pix(f, TFLOAT, first, 1, nullptr, &v, nullptr, &status);
  int close_status = 0;
  if (f) fits_close_file(f, &close_status);
  return status == 0 ? v : -999.0;
}

TEST(VeskGaps, LineBesideAHoleKeepsItsFlux) {
  TempDir dir;
  // Hgamma (4340.5 Å) 20 Å above a hole from 4060 to 4320 Å: the
  // pseudo-continuum under it must not sink into the hole.
  dir.write("whole.txt", spectrum(3500, 7499));
  dir.write("hole.txt", spectrum(3500, 7499, 4060, 4320));
  for (const char* name : {"whole", "hole"}) {
    RunResult r = run_vesk({"-i", std::string(name) + ".txt", "-o", name, "-b", toy_base(), "-s",
                            "3800", "6800", "2", "-r", "2.3"});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  const double w = line_flux("whole_EL.fits", 16), h = line_flux("hole_EL.fits", 16);
  ASSERT_GT(w, 0.0);
  EXPECT_NEAR(h / w, 1.0, 0.03) << w << " " << h;
}

TEST(VeskGaps, FluxStepAcrossAHoleIsNoLineForTheRedshift) {
  TempDir dir;
  // An absorption-line spectrum at rest whose red side lies twice as high as
  // its blue side (two arms calibrated apart), with no rows from 6000 to
  // 7126 Å, so that the middle of the hole falls on Halpha. Filled from each
  // side up to that middle, the hole would hold a step the search takes for
  // an emission line.
  const double lines[] = {3933.7, 3968.5, 4101.7, 4304.4, 4340.5, 4383.5, 4861.3,
                          5175.0, 5269.0, 5893.0, 6562.8, 8498.0, 8542.0, 8662.0};
  std::ostringstream out;
  unsigned s = 777;
  for (int l = 3500; l < 7500; ++l) {
    double f = 1.0 + 0.3 * (l - 3500) / 4000.0;
    for (double c : lines) f *= 1.0 - 0.5 * std::exp(-0.5 * std::pow((l - c) / 3.0, 2));
    s = s * 1103515245u + 12345u;
    f += 0.005 * ((s >> 16) % 1000 / 500.0 - 1.0);
    if (l > 6500) f *= 2.0;
    if (l < 6000 || l > 7126) out << l << " " << f << " 0.01 0\n";
  }
  dir.write("abs.txt", out.str());
  // The cosmology-only mode ends the run at the redshift: its last line
  // holds the age of the universe there and z.
  RunResult r = run_vesk({"-i", "abs.txt", "-b", early_base(), "-s", "3800", "6800", "2", "-cosmo", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string text = r.out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::istringstream last(text.substr(text.rfind('\n') + 1));
  double age = 0, gyr = 0, z = 1;
  last >> age >> gyr >> z;
  ASSERT_TRUE(last) << r.out;
  EXPECT_LT(std::fabs(z * kC), 30.0) << r.out;
  // Without -r the resolution comes from the steps of the data, not from the hole.
  EXPECT_NE(r.out.find("    ... Resolved: 2.00\n"), std::string::npos) << r.out;
}

TEST(VeskGaps, ContinuousUnevenSamplingIsLeftAlone) {
  TempDir dir;
  // log-lambda steps (0.9 .. 1.6 Å) and a few single rows missing.
  std::vector<double> loglam;
  for (int i = 0; i < 3310; ++i) loglam.push_back(std::pow(10.0, 3.5441 + 1e-4 * i));
  dir.write("loglam.txt", rows(loglam));
  dir.write("rows.txt", spectrum(3500, 7499, 5000, 5002));  // a step of 4 Å
  for (const char* name : {"loglam", "rows"}) {
    RunResult r = run_vesk({"-i", std::string(name) + ".txt", "-o", std::string(name) + ".VESK", "-b", early_base()});
    EXPECT_EQ(r.status, 1) << r.out;  // ends at the short base, after the grid steps
    EXPECT_NE(r.out.find("[Read_BASpec]"), std::string::npos) << name << r.out;
    EXPECT_EQ(r.out.find("[Data_Gaps]"), std::string::npos) << name;
    EXPECT_EQ(read_file(std::string(name) + ".VESK.LOG").find("[Data_Gaps]"), std::string::npos) << name;
  }
}

// ---------------- a base row of a negative age ----------------

// A negative age, or one that is no number, refuses the base (an age of 0 is
// a defined case and is fitted).
TEST(VeskScale, BaseRowOfNegativeAgeIsRefused) {
  TempDir dir;
  dir.write("gal.txt", spectrum(3500, 6999));
  const fs::path src = fs::path(toy_base()).parent_path();
  std::string list;
  {
    std::ifstream in(toy_base());
    std::stringstream ss;
    ss << in.rdbuf();
    list = ss.str();
  }
  for (const auto& e : fs::directory_iterator(src))
    if (e.path().extension() == ".spec") fs::copy_file(e.path(), e.path().filename());
  // Row 4 of the list (element 3) is the 1e8-year population.
  const std::string age = "1.00000e+08";
  const std::size_t at = list.find("toy_ssp_z0004_t1e8.spec");
  ASSERT_NE(at, std::string::npos);
  const std::size_t age_at = list.find(age, at);
  ASSERT_NE(age_at, std::string::npos);
  struct Case {
    std::string age, head, shown;
  };
  const Case cases[] = {{"-1.0e8", "Age is negative @@@@@@@@", "-0.10000E+09"},
                        {"-1", "Age is negative @@@@@@@@", "-0.10000E+01"},
                        {"NaN", "Age is not a number @@@@", "NaN"}};
  int k = 0;
  for (const Case& c : cases) {
    std::string bad = list;
    bad.replace(age_at, age.size(), c.age);
    const std::string name = "Base.bad" + std::to_string(++k);
    dir.write(name, bad);
    RunResult r = run_vesk({"-i", "gal.txt", "-b", name, "-s", "3800", "6800", "2", "-o", "gal" + std::to_string(k)});
    EXPECT_EQ(r.status, 1) << c.age << r.out;
    const std::string report = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                               "    [Read_BASpec] " + c.head + "\n"
                               "    [Read_BASpec] arq_base> ./" + name + "\n"
                               "    [Read_BASpec] row 4: toy_ssp_z0004_t1e8.spec age_base " + c.shown + "\n";
    EXPECT_NE(r.out.find(report), std::string::npos) << c.age << r.out;
    EXPECT_NE(problem_logs().find(report), std::string::npos) << c.age;
    EXPECT_FALSE(fs::exists("gal" + std::to_string(k) + ".ascii")) << c.age;
  }
  // The same list with the age as it was is read and fitted.
  dir.write("Base.good", list);
  RunResult ok = run_vesk({"-i", "gal.txt", "-b", "Base.good", "-s", "3800", "6800", "2", "-o", "good"});
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(ok.out.find("[Read_BASpec] Age is"), std::string::npos);
}

// ---------------- a spectrum that misses the synthesis range ----------------

TEST(VeskScale, SpectrumOutsideTheSynthesisRangeIsNamedBeforeTheSearch) {
  struct Case {
    std::string what, text;
    std::vector<std::string> args;
    double first, last, vlo, vhi;  // observed range; -v window (km/s); 0, 0: taken
  };
  const Case cases[] = {
      {"nm", spectrum(3500, 6999, 0, -1, 10), {"-s", "3800", "6800", "2"}, 350.0, 699.9, -400, 400},
      {"short of -s", spectrum(3000, 3790), {"-s", "3800", "6800", "2"}, 3000, 3790, -400, 400},
      {"beyond -s", spectrum(6810, 7500), {"-s", "3800", "6800", "2", "-v", "-300", "100", "10"}, 6810, 7500, -300, 100},
      // Shifted by a wider window the same spectrum reaches the range.
      {"short of -s, wide -v", spectrum(3000, 3790), {"-s", "3800", "6800", "2", "-v", "-1000", "1000", "10"}, 0, 0, 0, 0},
      {"partly", spectrum(3500, 6999), {"-s", "5000", "9000", "2"}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("gal.txt", c.text);
    std::vector<std::string> args = {"-i", "gal.txt", "-b", early_base()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_vesk(args);
    // Either way the spectrum fails: at the range check, or at the short base.
    EXPECT_EQ(r.status, 1) << c.what << r.out;
    const bool refused = c.first != 0.0;
    if (!refused) {
      EXPECT_EQ(r.out.find("Spectrum not in -s range"), std::string::npos) << c.what << r.out;
      EXPECT_NE(r.out.find("[DetRedshift]"), std::string::npos) << c.what << r.out;
      continue;
    }
    const double s0 = std::stod(c.args[1]), s1 = std::stod(c.args[2]);
    char ranges[200];
    std::snprintf(ranges, sizeof ranges,
                  "    ... Spectrum: %.3f --- %.3f Å\n"
                  "    ... Synthesis range -s shifted by -v: %.3f --- %.3f Å\n"
                  "    ... Wavelengths must be in Å\n",
                  c.first, c.last, s0 * (1 + c.vlo / kC), s1 * (1 + c.vhi / kC));
    const std::string report = "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                               "    [MainVESKv1b- Spectrum not in -s range\n" +
                               std::string(ranges);
    EXPECT_NE(r.out.find(report), std::string::npos) << c.what << "\n" << report << r.out;
    EXPECT_NE(problem_logs().find(report), std::string::npos) << c.what << problem_logs();
    EXPECT_NE(read_file("gal.txt.VESK.LOG").find(report), std::string::npos) << c.what;
    // Said before the search, which therefore never runs.
    EXPECT_EQ(r.out.find("Peak at"), std::string::npos) << c.what;
    EXPECT_EQ(r.out.find("[DetRedshift]"), std::string::npos) << c.what;
    EXPECT_EQ(r.out.find("[Read_BASpec]"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace vesk::test
