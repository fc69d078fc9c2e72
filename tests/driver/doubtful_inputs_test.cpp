// Spectrum files that do not say what the run assumes, and fits that end on a
// bound of the configuration, given to VESK as a user gives them: the file is
// refused, its doubtful points dropped or the result warned about, with a
// message that says why, on the screen and in the logs.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/readfconfig.h"
#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// A survey-style table of 3000 rows: loglam from 3.6 in steps of 1e-4, a flat
// flux with three emission lines, the given ivar, and_mask 0.
void write_table(const std::string& name, const std::vector<float>& loglam,
                 const std::vector<float>& ivar) {
  const long n = static_cast<long>(loglam.size());
  std::vector<float> flux(loglam.size());
  for (long i = 0; i < n; ++i) {
    const double l = std::pow(10.0, static_cast<double>(3.6f + 0.0001f * static_cast<float>(i)));
    double f = 10.0 + 0.1 * std::sin(0.37 * i);
    for (double c : {4862.68, 5008.24, 6564.61}) f += 20.0 * std::exp(-0.5 * std::pow((l - c) / 2.0, 2));
    flux[i] = static_cast<float>(f);
  }
  write_table_spectrum(name, flux, loglam, ivar, std::vector<int>(loglam.size(), 0));
}

// A linear-axis image of 3000 x 2 x `planes` pixels from 3700 Å in 1 Å
// steps: a flat continuum with three emission lines, and its errors.
void write_cube(const std::string& name, long planes) {
  fitsfile* f = nullptr;
  int st = 0;
  fits_create_file(&f, ("!" + name).c_str(), &st);
  long naxes[3] = {3000, 2, planes};
  fits_create_img(f, FLOAT_IMG, 3, naxes, &st);
  double crval = 3700, cdelt = 1, crpix = 1;
  fits_write_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &st);
  fits_write_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &st);
  fits_write_key(f, TDOUBLE, "CRPIX1", &crpix, nullptr, &st);
  std::vector<float> all;
  for (long p = 0; p < planes; ++p) {
    for (int i = 0; i < 3000; ++i) {
      double f = 1.0 + 0.01 * std::sin(0.37 * i);
      for (double c : {4861.3, 5006.8, 6562.8}) f += 2.0 * std::exp(-0.5 * std::pow((3700.0 + i - c) / 2.0, 2));
      all.push_back(static_cast<float>(f));
    }
    all.insert(all.end(), 3000, 0.02f);
  }
  fits_write_img(f, TFLOAT, 1, static_cast<long>(all.size()), all.data(), &st);
  fits_close_file(f, &st);
  ASSERT_EQ(st, 0);
}

std::vector<float> survey_loglam() {
  std::vector<float> l(3000);
  for (int i = 0; i < 3000; ++i) l[i] = 3.6f + 0.0001f * static_cast<float>(i);
  return l;
}

// Files whose content is not what their form says are refused with the
// reason: the pass ends before the grid, the run ends with status 1.
TEST(SpectrumRefusals, FilesThatDoNotSayWhatTheyHoldAreRefused) {
  TempDir dir;
  // Line 1 is the heading; "/" ends the values of line 1001 after its wavelength.
  std::string text = "# lambda flux error flag\n" + emission_spectrum(7, {{6562.8, 5.0}});
  const std::size_t at = text.find("\n4499 ") + 1;
  text.replace(at, text.find('\n', at) - at, "4499 / 0.02 0");
  dir.write("slash.txt", text);
  write_cube("cube.fits", 2);
  struct Case {
    const char* file;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"slash.txt", {"[Read_OBSpec] Line: 1001", "[Read_OBSpec] A / cuts its values short"}},
      {"cube.fits", {"[Read_1DSpec] NAXIS > 2: not a spectrum @", "[Read_1DSpec] NAXIS: 3"}},
  };
  const std::string base = early_base();
  for (const auto& c : cases) {
    RunResult r = run_vesk({"-i", c.file, "-b", base, "-verbose", "10"});
    EXPECT_EQ(r.status, 1) << c.file << "\n" << r.out;
    const std::string log = read_file(std::string(c.file) + ".VESK.LOG");
    for (const auto& why : c.reasons) {
      EXPECT_TRUE(contains(r.out, why)) << c.file << ": " << why << "\n" << r.out;
      EXPECT_TRUE(contains(log, why)) << c.file << ": " << why << "\n" << log;
    }
    EXPECT_EQ(countall(r.out), -1) << c.file << ": no grid for a refused spectrum";
  }
  // The same cube with one plane is a spectrum, and the pass goes on to the grid.
  write_cube("plane.fits", 1);
  RunResult p = run_vesk({"-i", "plane.fits", "-b", base, "-verbose", "10"});
  EXPECT_GT(countall(p.out), 2000) << p.out;
}

// Points of a survey table with an infinite ivar (a flux without error) leave
// the spectrum with the points that are not numbers, counted in the spectrum
// log; the rest goes on to the grid.
TEST(SpectrumRefusals, InfiniteIvarPointsAreDroppedAndCounted) {
  TempDir dir;
  std::vector<float> ivar(3000, 100.0f);
  for (int i : {500, 501, 2000}) ivar[i] = INFINITY;
  write_table("inf.fits", survey_loglam(), ivar);
  RunResult r = run_vesk({"-i", "inf.fits", "-b", early_base(), "-verbose", "10"});
  const std::string log = read_file("inf.fits.VESK.LOG");
  EXPECT_TRUE(contains(log, "... ivar = +Inf (zero error): 3 pts dropped")) << log << r.out;
  EXPECT_TRUE(contains(log, "Non-finite pts dropped")) << log;
  EXPECT_TRUE(contains(log, "... Points: 3\n")) << log;
  EXPECT_GT(countall(r.out), 3000) << r.out;
  // Without such points nothing is dropped.
  write_table("fine.fits", survey_loglam(), std::vector<float>(3000, 100.0f));
  run_vesk({"-i", "fine.fits", "-b", early_base()});
  EXPECT_FALSE(contains(read_file("fine.fits.VESK.LOG"), "dropped"));
}

// A continuum bluer than any stellar population (F_lambda ~ lambda^-5, steeper
// than a Rayleigh-Jeans tail) can only be met by the least extinction the
// configuration allows: A_V ends on its lower bound, -0.5 mag, and the run
// says so as it says it of the kinematics.
TEST(FitWarnings, ParameterOnABoundIsWarned) {
  TempDir dir;
  ASSERT_TRUE(create_conf("VESK.config"));
  std::string conf = read_file("VESK.config");
  for (auto [key, value] : {std::pair{"Numloops", "1"}, {"Maxitera", "100"}, {"Ncluster", "10"},
                            {"IsPlotOn", "0"}, {"Fverbose", "0"}})
    set_key(conf, key, value);
  std::ofstream("VESK.config") << conf;
  std::ostringstream spec;
  unsigned s = 12345;
  for (int i = 0; i < 3000; ++i) {
    const double l = 3700.0 + i;
    double f = std::pow(l / 5000.0, -5.0);
    for (auto [c, h] : {std::pair{3727.3, 2.0}, {4861.3, 1.0}, {5006.8, 3.0}, {6562.8, 2.86}})
      f += h * std::exp(-0.5 * std::pow((l - c) / 2.0, 2));
    s = s * 1103515245u + 12345u;
    spec << l << " " << f + 0.01 * ((s >> 16) % 1000 / 500.0 - 1.0) << " 0.01 0\n";
  }
  dir.write("blue.txt", spec.str());
  RunResult r = run_vesk({"-i", "blue.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s",
                          "3600", "7000", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string warning =
      "    ... WARNING: A_V at a bound; check [AVredlow] [AVredupp]\n"
      "    ... A_V: -0.50 mag in [-0.50, 6.00]\n";
  EXPECT_TRUE(contains(r.out, "    [Bounds]\n" + warning)) << r.out;
  EXPECT_TRUE(contains(read_file("blue.txt.VESK.LOG"), warning));
  std::string problems;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().starts_with("VESK_") && e.path().extension() == ".LOG")
      problems += read_file(e.path().string());
  EXPECT_TRUE(contains(problems, warning + "    ... arq_obs: blue.txt\n")) << problems;
  // The results are written as usual.
  EXPECT_GT(read_file("blue.txt.VESK.ascii").size(), 10000u);
}

}  // namespace
}  // namespace vesk::test
