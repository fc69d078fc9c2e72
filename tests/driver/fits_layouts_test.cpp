// FITS spectra in the layouts that reduction packages and surveys write, given
// to VESK as a user gives them: an image of one row in several bands is the
// spectrum of its first band, a cube is refused, and a survey table whose
// "loglam" column holds wavelengths in Å is fitted as the original.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/plotconfig.h"
#include "config/readfconfig.h"
#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

constexpr double kLight = 299792.458;

// A primary image of the given axes holding `pix` in storage order, on a
// linear axis from 3500 Å in 1 Å steps.
void write_image(const std::string& name, std::vector<long> naxes, std::vector<float> pix) {
  fitsfile* f = nullptr;
  int st = 0;
  fits_create_file(&f, ("!" + name).c_str(), &st);
  fits_create_img(f, FLOAT_IMG, static_cast<int>(naxes.size()), naxes.data(), &st);
  double crval = 3500.0, cdelt = 1.0, crpix = 1.0;
  fits_write_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &st);
  fits_write_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &st);
  fits_write_key(f, TDOUBLE, "CRPIX1", &crpix, nullptr, &st);
  fits_write_img(f, TFLOAT, 1, static_cast<LONGLONG>(pix.size()), pix.data(), &st);
  fits_close_file(f, &st);
  ASSERT_EQ(st, 0);
}

// The fluxes of the test's emission spectrum (3000 points from 3500 Å).
std::vector<float> spectrum_fluxes() {
  std::vector<float> flux;
  std::istringstream in(line_spectrum(5));
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double l = 0, f = 0;
    if (w >> l >> f) flux.push_back(static_cast<float>(f));
  }
  return flux;
}

// Every numeric keyword of the primary header of a FITS file.
std::map<std::string, double> numeric_keys(const std::string& file) {
  std::map<std::string, double> keys;
  fitsfile* f = nullptr;
  int st = 0, n = 0;
  fits_open_file(&f, file.c_str(), READONLY, &st);
  fits_get_hdrspace(f, &n, nullptr, &st);
  for (int k = 1; k <= n && st == 0; ++k) {
    char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT], type = 0;
    fits_read_keyn(f, k, name, value, comment, &st);
    int ts = 0;
    if (value[0] == '\0' || fits_get_keytype(value, &type, &ts) != 0) continue;
    if (type == 'I' || type == 'F') keys[name] = std::stod(value);
  }
  int cs = 0;
  if (f) fits_close_file(f, &cs);
  return st == 0 ? keys : std::map<std::string, double>{};
}

// An image of one row in four bands (spectrum, a raw variant, sky, sigma) is
// fitted as the one-dimensional image of its first band, with a line in the
// spectrum log naming the band; a cube of two rows in two planes is refused.
TEST(FitsLayouts, BandsOfOneRowAreFittedAsTheFirstBand) {
  TempDir dir;
  short_configuration(1, false);
  const std::vector<float> flux = spectrum_fluxes();
  const long n = static_cast<long>(flux.size());
  ASSERT_EQ(n, 3000);
  std::vector<float> bands(flux);
  for (float v : flux) bands.push_back(1.3f * v + 0.4f);  // raw extraction
  for (long i = 0; i < n; ++i) bands.push_back(0.5f + 0.3f * static_cast<float>(i % 7));  // sky
  bands.insert(bands.end(), n, 0.02f);  // sigma
  write_image("ms.fits", {n, 1, 4}, bands);
  write_image("one.fits", {n}, flux);
  std::vector<float> cube(flux);
  cube.insert(cube.end(), n, 0.02f);
  cube.insert(cube.end(), bands.begin(), bands.begin() + 2 * n);
  write_image("cube.fits", {n, 2, 2}, cube);

  const std::string base = source_path("examples/base/Base.TOY.N");
  std::map<std::string, std::map<std::string, double>> keys[2];
  const char* stems[2] = {"ms.fits", "one.fits"};
  for (int k = 0; k < 2; ++k) {
    RunResult r = run_vesk({"-i", stems[k], "-b", base, "-s", "3600", "6400", "2"});
    ASSERT_EQ(r.status, 0) << stems[k] << "\n" << r.out;
    for (const char* img : {"_1D.fits", "_ST.fits", "_EL.fits"}) {
      keys[k][img] = numeric_keys(std::string(stems[k]) + ".VESK" + img);
      keys[k][img].erase("ELAPSEDT");  // the run's time
    }
  }
  // The spectrum is at rest.
  ASSERT_EQ(keys[0]["_1D.fits"].count("REDSHIFT"), 1u);
  EXPECT_NEAR(keys[0]["_1D.fits"]["REDSHIFT"], 0.0, 30.0 / kLight);
  EXPECT_EQ(keys[0]["_1D.fits"].count("CHI2_RED"), 1u);
  for (const char* img : {"_1D.fits", "_ST.fits", "_EL.fits"}) {
    EXPECT_GT(keys[0][img].size(), 5u) << img;
    EXPECT_EQ(keys[0][img], keys[1][img]) << img;
  }
  const std::string log = read_file("ms.fits.VESK.LOG");
  EXPECT_TRUE(contains(log, "    [Read_1DSpec]\n    ... Bands: 4: spectrum from band 1\n")) << log;
  EXPECT_FALSE(contains(read_file("one.fits.VESK.LOG"), "Bands")) << "a plain image has no bands";

  RunResult c = run_vesk({"-i", "cube.fits", "-b", base, "-s", "3600", "6400", "2"});
  EXPECT_EQ(c.status, 1) << c.out;
  for (const char* why : {"[Read_1DSpec] NAXIS > 2: not a spectrum @", "[Read_1DSpec] NAXIS: 3"}) {
    EXPECT_TRUE(contains(c.out, why)) << why << "\n" << c.out;
    EXPECT_TRUE(contains(read_file("cube.fits.VESK.LOG"), why)) << why;
  }
  EXPECT_FALSE(std::ifstream("cube.fits.VESK_1D.fits").good()) << "no result for a refused cube";
}

// A copy of a survey table whose "loglam" column holds 10^loglam (Å): the
// wavelengths are used as read, the log says so, and the redshift is the
// original's (both within 30 km/s of the pipeline's Z = 0.0319669).
TEST(FitsLayouts, LoglamColumnInAngstromGivesTheOriginalRedshift) {
  const std::string spec = data_path("spectra/spec-1045-52725-0628.fits");
  if (spec.empty()) GTEST_SKIP() << "shared test material not found";
  TempDir dir;
  {
    fitsfile *in = nullptr, *out = nullptr;
    int st = 0, col = 0, type = 0;
    long rows = 0;
    fits_open_file(&in, spec.c_str(), READONLY, &st);
    fits_create_file(&out, "!angstrom.fits", &st);
    fits_copy_file(in, out, 1, 1, 1, &st);
    fits_close_file(in, &st);
    fits_movabs_hdu(out, 2, &type, &st);
    fits_get_colnum(out, CASESEN, const_cast<char*>("loglam"), &col, &st);
    fits_get_num_rows(out, &rows, &st);
    std::vector<double> lam(static_cast<std::size_t>(rows));
    fits_read_col(out, TDOUBLE, col, 1, 1, rows, nullptr, lam.data(), nullptr, &st);
    ASSERT_EQ(st, 0);
    ASSERT_GT(rows, 3000);
    ASSERT_LT(lam[0], 4.0) << "the original holds log10(λ)";
    for (double& l : lam) l = std::pow(10.0, l);
    fits_write_col(out, TDOUBLE, col, 1, 1, rows, lam.data(), &st);
    fits_close_file(out, &st);
    ASSERT_EQ(st, 0);
  }
  double z[2];
  const std::string files[2] = {spec, "angstrom.fits"};
  const std::string stems[2] = {"orig.VESK", "ang.VESK"};
  for (int k = 0; k < 2; ++k) {
    RunResult r = run_vesk({"-i", files[k], "-b", early_base(), "-o", stems[k], "-v", "9000",
                            "10200", "10", "-cosmo", "1", "-verbose", "10"});
    ASSERT_EQ(r.status, 0) << files[k] << "\n" << r.out;
    z[k] = reported_z(r.out);
    EXPECT_NEAR(z[k], 0.0319669, 30.0 / kLight) << files[k];
  }
  // One step of the search window (10 km/s): the Å values differ from the
  // original's only by single-precision rounding.
  EXPECT_NEAR(z[1], z[0], 10.0 / kLight);
  EXPECT_TRUE(contains(read_file("ang.VESK.LOG"), "... loglam: λ in Å as read (no log10)"));
  EXPECT_TRUE(contains(read_file("orig.VESK.LOG"), "... loglam: log10(λ): λ = 10^value Å"));
  EXPECT_FALSE(contains(read_file("ang.VESK.LOG"), "@@"));
}

}  // namespace
}  // namespace vesk::test
