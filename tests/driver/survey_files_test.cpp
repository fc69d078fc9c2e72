// Copies of a real survey spectrum in the layouts and with the header cards
// that other reductions write, given to VESK as a user gives them: the file
// says what it holds (bad points, an error column, vacuum or air, its flux
// unit) and the run either follows it or says why not.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

constexpr double kLight = 299792.458;
// Refractive index of air less 1 near 6000 Å (Edlén's dispersion formula
// gives 2.777e-4 at 6000 Å, 2.781e-4 at 5000 Å, 2.770e-4 at 9000 Å): an air
// wavelength is the vacuum one over 1 + this, and a vacuum spectrum read as
// air looks (n - 1) c ≈ 83 km/s further away.
constexpr double kAirIndex = 2.776e-4;

std::string survey_file() { return data_path("spectra/spec-0266-51602-0001.fits"); }

void check(int status, const char* what) { ASSERT_EQ(status, 0) << what; }

// Every HDU of `src` into a new file `dst`.
void copy_fits(const std::string& src, const std::string& dst) {
  fitsfile *in = nullptr, *out = nullptr;
  int st = 0;
  fits_open_file(&in, src.c_str(), READONLY, &st);
  fits_create_file(&out, ("!" + dst).c_str(), &st);
  fits_copy_file(in, out, 1, 1, 1, &st);
  fits_close_file(in, &st);
  fits_close_file(out, &st);
  check(st, dst.c_str());
}

// A column of the spectrum table (HDU 2) of an open file.
std::vector<double> column(fitsfile* f, const char* name) {
  int st = 0, col = 0, type = 0;
  long rows = 0;
  fits_movabs_hdu(f, 2, &type, &st);
  fits_get_colnum(f, CASESEN, const_cast<char*>(name), &col, &st);
  fits_get_num_rows(f, &rows, &st);
  std::vector<double> v(static_cast<std::size_t>(std::max(rows, 0L)));
  fits_read_col(f, TDOUBLE, col, 1, 1, rows, nullptr, v.data(), nullptr, &st);
  EXPECT_EQ(st, 0) << name;
  return v;
}

void write_column(fitsfile* f, const char* name, std::vector<double> v) {
  int st = 0, col = 0, type = 0;
  fits_movabs_hdu(f, 2, &type, &st);
  fits_get_colnum(f, CASESEN, const_cast<char*>(name), &col, &st);
  fits_write_col(f, TDOUBLE, col, 1, 1, static_cast<LONGLONG>(v.size()), v.data(), &st);
  EXPECT_EQ(st, 0) << name;
}

// The survey table's columns, as the file holds them.
struct Survey {
  std::vector<double> loglam, flux, ivar, and_mask;
};

Survey read_survey(const std::string& file) {
  fitsfile* f = nullptr;
  int st = 0;
  fits_open_file(&f, file.c_str(), READONLY, &st);
  EXPECT_EQ(st, 0) << file;
  Survey s{column(f, "loglam"), column(f, "flux"), column(f, "ivar"), column(f, "and_mask")};
  fits_close_file(f, &st);
  return s;
}

// Sets a keyword card of HDU `hdu` of an existing file: a logical when
// `value` is "T" or "F", else a string.
void set_card(const std::string& file, int hdu, const char* key, const std::string& value) {
  fitsfile* f = nullptr;
  int st = 0, type = 0;
  fits_open_file(&f, file.c_str(), READWRITE, &st);
  fits_movabs_hdu(f, hdu, &type, &st);
  if (value == "T" || value == "F") {
    int b = value == "T";
    fits_update_key(f, TLOGICAL, key, &b, nullptr, &st);
  } else {
    fits_update_key(f, TSTRING, key, const_cast<char*>(value.c_str()), nullptr, &st);
  }
  fits_close_file(f, &st);
  check(st, key);
}

void delete_card(const std::string& file, int hdu, const char* key) {
  fitsfile* f = nullptr;
  int st = 0, type = 0;
  fits_open_file(&f, file.c_str(), READWRITE, &st);
  fits_movabs_hdu(f, hdu, &type, &st);
  fits_delete_key(f, key, &st);
  fits_close_file(f, &st);
  check(st, key);
}

// VESK on `file` with the one-element toy base, results at out.VESK and the
// redshift searched in 5800 .. 7000 km/s, with the options `more` after.
RunResult run_in_window(const std::string& file, std::vector<std::string> more) {
  std::vector<std::string> args = {"-i", file, "-b", early_base(), "-o", "out.VESK", "-v", "5800", "7000", "10"};
  args.insert(args.end(), more.begin(), more.end());
  return run_vesk(args);
}

// Removes the problem logs of earlier runs in the working directory.
void clear_problem_logs() {
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().starts_with("VESK_")) std::filesystem::remove(e.path());
}

// 1-sigma error of an inverse variance (0 where it gives no weight).
double sigma_of(double ivar) { return ivar > 0.0 ? 1.0 / std::sqrt(ivar) : 0.0; }

// The block "[Bad_Points]" a run printed: points, runs, range (observed Å);
// points -1 when there is none.
struct BadPoints {
  int points = -1, runs = 0;
  double lo = 0.0, hi = 0.0;
};

BadPoints bad_points(const std::string& text) {
  BadPoints b;
  std::smatch m;
  const std::regex block(
      R"(\[Bad_Points\]\n    \.\.\. WARNING: points the file marks as bad are fitted as data\n)"
      R"(    \.\.\. Bad pts: ([0-9]+) in ([0-9]+) runs?, ([0-9.]+) --- ([0-9.]+) Å \(observed\)\n)"
      R"(    \.\.\. Bad: no weight, a flag, or no error \(filled from neighbours\)\n)"
      R"(    \.\.\. IsMaskOn 1 in the configuration leaves them out of the fit\n)");
  if (!std::regex_search(text, m, block)) return b;
  b.points = std::stoi(m[1]);
  b.runs = std::stoi(m[2]);
  b.lo = std::stod(m[3]);
  b.hi = std::stod(m[4]);
  return b;
}

void set_mask_on(int value) {
  std::string conf = read_file("VESK.config");
  set_key(conf, "IsMaskOn", std::to_string(value));
  std::ofstream("VESK.config") << conf;
}

// Points the survey file marks as bad and the fit takes as data (IsMaskOn 0)
// are named on the screen, in the spectrum log and in the problem log with
// their number and observed range; with IsMaskOn 1 they leave the fit and no
// warning is given. The ranges are the vacuum wavelengths of the rows over
// 1 + (n - 1) of air.
TEST(SurveyFiles, BadPointsFittedAsDataAreNamed) {
  const std::string spec = survey_file();
  if (spec.empty()) GTEST_SKIP() << "shared test material not found (../shared/data)";
  TempDir dir;
  short_configuration(1, false);
  const Survey s = read_survey(spec);
  ASSERT_GT(s.loglam.size(), 3000u);

  // The window 6000 .. 6100 Å (vacuum) made bad, once by no weight (flux
  // 5000 as in a bad column) with 30 pixels of no weight at each end too,
  // which the intake cuts whatever IsMaskOn says, once by the bright-sky bit
  // with its weight kept; every other pixel good.
  double med = 0.0;
  {
    std::vector<double> pos;
    for (double v : s.ivar)
      if (v > 0) pos.push_back(v);
    std::nth_element(pos.begin(), pos.begin() + pos.size() / 2, pos.end());
    med = pos[pos.size() / 2];
  }
  int in_window = 0;
  double wlo = 0, whi = 0;
  for (const char* name : {"noweight.fits", "sky.fits"}) {
    copy_fits(spec, name);
    Survey c = s;
    in_window = 0;
    for (std::size_t i = 0; i < c.loglam.size(); ++i) {
      const double l = std::pow(10.0, c.loglam[i]);
      c.and_mask[i] = 0;
      if (!(c.ivar[i] > 0)) c.ivar[i] = med;
      const bool end = i < 30 || i + 30 >= c.loglam.size();
      if (end && std::string(name) == "noweight.fits") c.ivar[i] = 0.0;
      if (l < 6000.0 || l > 6100.0) continue;
      if (in_window++ == 0) wlo = l;
      whi = l;
      if (std::string(name) == "noweight.fits") {
        c.ivar[i] = 0.0;
        c.flux[i] = 5000.0;
      } else {
        c.and_mask[i] = static_cast<double>(1u << 23);
      }
    }
    fitsfile* f = nullptr;
    int st = 0;
    fits_open_file(&f, name, READWRITE, &st);
    write_column(f, "ivar", c.ivar);
    write_column(f, "flux", c.flux);
    write_column(f, "and_mask", c.and_mask);
    fits_close_file(f, &st);
    check(st, name);
  }
  ASSERT_GT(in_window, 50);
  // The file as the survey wrote it: sky-line pixels at 5577.0 - 5580.8,
  // 8828.8 - 8830.8, 8922.8 - 8924.8 and 8959.8 - 8961.9 Å (vacuum).
  copy_fits(spec, "orig.fits");
  struct Case {
    const char* file;
    int mask_on;
    int points, runs;  // -1: no warning
    double lo, hi;     // vacuum Å
  };
  const Case cases[] = {
      {"orig.fits", 0, 10, 4, 5577.0, 8961.9},
      {"noweight.fits", 0, in_window, 1, wlo, whi},
      {"sky.fits", 0, in_window, 1, wlo, whi},
      {"noweight.fits", 1, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " IsMaskOn " + std::to_string(c.mask_on));
    set_mask_on(c.mask_on);
    clear_problem_logs();
    RunResult r = run_in_window(c.file, {"-cosmo", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    const BadPoints screen = bad_points(r.out);
    EXPECT_EQ(screen.points, c.points) << r.out;
    if (c.points < 0) {
      EXPECT_FALSE(contains(r.out + read_file("out.VESK.LOG") + problem_logs(), "Bad_Points"));
      continue;
    }
    EXPECT_EQ(screen.runs, c.runs);
    EXPECT_NEAR(screen.lo, c.lo / (1.0 + kAirIndex), 0.1);
    EXPECT_NEAR(screen.hi, c.hi / (1.0 + kAirIndex), 0.1);
    const BadPoints log = bad_points(read_file("out.VESK.LOG"));
    EXPECT_EQ(log.points, c.points);
    EXPECT_EQ(log.lo, screen.lo);
    const std::string prob = problem_logs();
    EXPECT_EQ(bad_points(prob).points, c.points) << prob;
    EXPECT_TRUE(contains(prob, "... arq_obs: " + std::string(c.file))) << prob;
  }
}

// What the third column of a table holds.
enum class Holds { InverseVariance, Sigma, Variance };

// A table of wavelength, flux and a third column, on the survey file's
// primary header (its VACUUM and BUNIT cards), made from the survey table.
void write_three_columns(const std::string& spec, const std::string& name, const char* third,
                         Holds holds) {
  const Survey s = read_survey(spec);
  fitsfile *in = nullptr, *out = nullptr;
  int st = 0;
  fits_open_file(&in, spec.c_str(), READONLY, &st);
  fits_create_file(&out, ("!" + name).c_str(), &st);
  fits_copy_hdu(in, out, 0, &st);
  fits_close_file(in, &st);
  char* ttype[] = {const_cast<char*>("WAVELENGTH"), const_cast<char*>("FLUX"),
                   const_cast<char*>(third)};
  char* tform[] = {const_cast<char*>("1D"), const_cast<char*>("1E"), const_cast<char*>("1E")};
  const long n = static_cast<long>(s.loglam.size());
  fits_create_tbl(out, BINARY_TBL, n, 3, ttype, tform, nullptr, nullptr, &st);
  std::vector<double> lam(s.loglam.size()), third_col(s.ivar.size());
  for (std::size_t i = 0; i < lam.size(); ++i) {
    lam[i] = std::pow(10.0, s.loglam[i]);
    const double sigma = sigma_of(s.ivar[i]);
    third_col[i] = holds == Holds::Sigma      ? sigma
                   : holds == Holds::Variance ? sigma * sigma
                                              : s.ivar[i];
  }
  fits_write_col(out, TDOUBLE, 1, 1, 1, n, lam.data(), &st);
  fits_write_col(out, TDOUBLE, 2, 1, 1, n, const_cast<double*>(s.flux.data()), &st);
  fits_write_col(out, TDOUBLE, 3, 1, 1, n, third_col.data(), &st);
  fits_close_file(out, &st);
  check(st, name.c_str());
}

// "... Frac Err: " of a verbose pass: the mean of the grid errors over the
// flux dispersion of the normalisation window (-999 when not printed).
double frac_err(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(\.\.\. Frac Err: *([-+0-9.Ee]+))"))) return -999.0;
  return std::stod(m[1]);
}

// The third column of a table of WAVELENGTH, FLUX and a third column is read
// by its name: error names and their short forms as 1-sigma errors, variance
// names as variances unless they say inverse, names that say inverse and
// other names as inverse variances; a unit in brackets or a mark after a name
// that says what it holds, and digits after it, do not hide it. Each copy
// gives the errors of the same table with the survey's "ivar" column. How a
// column other than "ivar" was read is said on the screen (the runs'
// verbosity leaves the reader's report out) and in the spectrum log.
TEST(SurveyFiles, ErrorColumnIsReadByItsName) {
  const std::string spec = survey_file();
  if (spec.empty()) GTEST_SKIP() << "shared test material not found (../shared/data)";
  TempDir dir;
  short_configuration(1, false);
  auto run = [&](const std::string& file) { return run_in_window(file, {"-verbose", "2"}); };
  write_three_columns(spec, "ivar.fits", "ivar", Holds::InverseVariance);
  const RunResult ivar = run("ivar.fits");
  const double want = frac_err(ivar.out);
  ASSERT_GT(want, 0.0) << ivar.out;
  EXPECT_FALSE(contains(ivar.out, "... Error column")) << ivar.out;
  struct Case {
    const char* name;
    Holds holds;
    const char* read;  // how the screen and the log say it was read ("": no line)
  };
  const char* sigma = "1-sigma errors, as its name says";
  const char* variance = "variances, as its name says (error = sqrt(value))";
  const char* by_default = "read as inverse variance (error = 1/sqrt(value))";
  const char* inverse = "inverse variances, as its name says (error = 1/sqrt(value))";
  const char* weight =
      "read as inverse variance (error = 1/sqrt(value))\n"
      "    ... Its brackets say weight, read as a column named weight is";
  const Case cases[] = {
      {"ERROR", Holds::Sigma, sigma},         {"err", Holds::Sigma, sigma},
      {"Sigma", Holds::Sigma, sigma},         {"NOISE", Holds::Sigma, sigma},
      {"flux_err", Holds::Sigma, sigma},      {"e_flux", Holds::Sigma, sigma},
      {"eflux", Holds::Sigma, sigma},         {"flux_e", Holds::Sigma, sigma},
      {"unc", Holds::Sigma, sigma},           {"uncertainty", Holds::Sigma, sigma},
      {"err_var", Holds::Variance, variance}, {"noise_variance", Holds::Variance, variance},
      {"VAR", Holds::Variance, variance},     {"WEIGHT", Holds::InverseVariance, by_default},
      // A name that says inverse is an inverse variance, whatever else it says.
      {"IVAR", Holds::InverseVariance, inverse},        {"flux_ivar", Holds::InverseVariance, inverse},
      {"inv_var", Holds::InverseVariance, inverse},     {"INV_VAR", Holds::InverseVariance, inverse},
      {"inverse variance", Holds::InverseVariance, inverse},
      {"inverse-variance", Holds::InverseVariance, inverse},
      {"inverse_variance", Holds::InverseVariance, inverse}, {"var_inv", Holds::InverseVariance, inverse},
      {"InvVar", Holds::InverseVariance, inverse},
      {"FLUXIVAR", Holds::InverseVariance, inverse},   {"InverseVariance", Holds::InverseVariance, inverse},
      // One splitting into words for every rule, and words, not letters inside another word.
      {"var(flux)", Holds::Variance, variance},         {"sigma(flux)", Holds::Sigma, sigma},
      {"univariate", Holds::InverseVariance, by_default},
      // Common names of a standard deviation, and CamelCase.
      {"stdev", Holds::Sigma, sigma},                   {"std", Holds::Sigma, sigma},
      {"StdDev", Holds::Sigma, sigma},                  {"ErrFlux", Holds::Sigma, sigma},
      {"FluxVar", Holds::Variance, variance},           {"IvarFlux", Holds::InverseVariance, inverse},
      // A function that keeps what it is applied to.
      {"abs(err)", Holds::Sigma, sigma},                {"error(flux)", Holds::Sigma, sigma},
      // Digits end a word, as a capital does.
      {"sigma1", Holds::Sigma, sigma},                  {"Var1", Holds::Variance, variance},
      // A unit in brackets or a mark after the name says nothing of what the
      // column holds: the name before it is read.
      {"error [erg/s/cm2/A]", Holds::Sigma, sigma},
      {"sigma (10^-17 erg/s/cm^2/A)", Holds::Sigma, sigma},
      {"IVAR (1/sigma^2)", Holds::InverseVariance, inverse},
      {"inverse variance [cm^4 s^2 A^2 / erg^2]", Holds::InverseVariance, inverse},
      {"ERR*", Holds::Sigma, sigma},                    {"WEIGHT*", Holds::InverseVariance, by_default},
      // Words in brackets that name a kind after a generic error word say
      // what the column holds; the same kind as the name keeps it.
      {"ERR (ivar)", Holds::InverseVariance, inverse},
      {"error (inverse variance)", Holds::InverseVariance, inverse},
      {"error (variance)", Holds::Variance, variance},  {"noise (variance)", Holds::Variance, variance},
      {"IVAR (ivar)", Holds::InverseVariance, inverse},
      // "sig" is a standard deviation, as "std" is; a 2 after a separator is a number.
      {"sig", Holds::Sigma, sigma},                     {"sigma_2", Holds::Sigma, sigma},
      // Words that say squared make an error a variance; a weight in
      // brackets after an error word is read as a column named weight is.
      {"sigma_sq", Holds::Variance, variance},          {"ERR_SQUARED", Holds::Variance, variance},
      {"error squared", Holds::Variance, variance},
      {"ERR (weight)", Holds::InverseVariance, weight},  {"error [weights]", Holds::InverseVariance, weight},
      // A squared word squares the error unless it stands in a unit (right
      // beside a length or an angle, or right after "per"); a weight beside a
      // statistic in brackets is none, one beside a map is a weight.
      {"sq_err", Holds::Variance, variance},            {"err_per_sq_arcsec", Holds::Sigma, sigma},
      {"sigma_sq_arcsec", Holds::Sigma, sigma},         {"err (wt mean)", Holds::Sigma, sigma},
      {"ERR_SQ_PER_PIX", Holds::Variance, variance},    {"err_flux_sq", Holds::Variance, variance},
      {"sq_err_arcsec", Holds::Variance, variance},     {"ERR (weight map)", Holds::InverseVariance, weight},
      // A length written with its power is an area already, and a length
      // takes one squared word: a squared word beside it squares the error.
      {"sigma_sq_arcsec2", Holds::Variance, variance},  {"ERR_SQ_ARCSEC-2", Holds::Variance, variance},
      {"err_sq_arcsec_sq", Holds::Variance, variance},  {"err_per_arcsec2", Holds::Sigma, sigma}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_three_columns(spec, "three.fits", c.name, c.holds);
    const RunResult r = run("three.fits");
    EXPECT_NEAR(frac_err(r.out), want, 1e-4 * want) << r.out;
    const std::string line = "... Error column 3 '" + std::string(c.name) + "': " + c.read + "\n";
    const std::string log = read_file("out.VESK.LOG");
    if (*c.read) {
      EXPECT_TRUE(contains(r.out, line)) << r.out;
      EXPECT_TRUE(contains(log, line)) << log;
    } else {
      EXPECT_FALSE(contains(r.out + log, "... Error column")) << r.out;
    }
  }
  // A name that is an expression of an error says nothing sure of what the
  // column holds, whatever its words: the table is not read, and the screen
  // and the spectrum log name the column and its operator.
  struct Expression {
    const char* name;
    Holds holds;  // what the words alone would have read, wrongly
    const char* op;
  };
  const Expression expressions[] = {{"1/sigma", Holds::Sigma, "/"},    {"sigma^2", Holds::Sigma, "^"},
                                    {"err/flux", Holds::Sigma, "/"},   {"flux/err", Holds::Sigma, "/"},
                                    {"sigma**2", Holds::Sigma, "*"},   {"sqrt(var)", Holds::Variance, "sqrt("},
                                    // The square root written as a word beside the variance.
                                    {"sqrt_var", Holds::Sigma, "sqrt"},
                                    {"1/var", Holds::InverseVariance, "/"},
                                    // A unit after an expression, or after a name that says nothing.
                                    {"1/sigma [cm2 s A/erg]", Holds::Sigma, "/"},
                                    {"flux [erg/s/cm2/A]", Holds::Sigma, "/"},
                                    // An expression in brackets after a generic error word.
                                    {"uncertainty (1/sigma^2)", Holds::InverseVariance, "/"},
                                    {"noise [sigma^2]", Holds::Variance, "^"}};
  for (const Expression& c : expressions) {
    SCOPED_TRACE(c.name);
    write_three_columns(spec, "three.fits", c.name, c.holds);
    const RunResult r = run("three.fits");
    EXPECT_EQ(frac_err(r.out), -999.0) << "no errors taken: " << r.out;
    const std::string why = "[ReadFITStab] Error column 3 '" + std::string(c.name) + "': its name holds '" +
                            c.op + "'\n    [ReadFITStab] An expression does not say what the column holds: "
                            "name it ivar, var or error\n";
    EXPECT_TRUE(contains(r.out, why)) << r.out;
    EXPECT_TRUE(contains(read_file("out.VESK.LOG"), why));
    EXPECT_FALSE(contains(r.out, "[DetRedshift]")) << "no redshift searched";
  }
  // A name whose brackets name another kind than the name does, and a 2
  // right after an error word (which may mean squared), say nothing sure
  // either: the table is not read, and the screen and the spectrum log say
  // why and how to name the column.
  struct Refused {
    const char* name;
    Holds holds;
    const char* why;
  };
  const Refused refused[] = {
      {"ivar (sigma)", Holds::InverseVariance,
       "its name says inverse variances, its brackets 1-sigma errors\n    [ReadFITStab] Two kinds do not say "
       "what the column holds: name it ivar, var or error\n"},
      {"sigma2", Holds::Variance,
       "the 2 after 'sigma' may mean squared\n    [ReadFITStab] Name it var if it holds variances, sigma if "
       "it holds 1-sigma errors\n"},
      {"err2", Holds::Variance, "the 2 after 'err' may mean squared\n"},
      // A weight is read as inverse variances, and brackets after it against them.
      {"ERR (weight) (sigma)", Holds::InverseVariance,
       "its name says inverse variances, its brackets 1-sigma errors\n"}};
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.name);
    write_three_columns(spec, "three.fits", c.name, c.holds);
    const RunResult r = run("three.fits");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(frac_err(r.out), -999.0) << "no errors taken: " << r.out;
    const std::string why = "[ReadFITStab] Error column 3 '" + std::string(c.name) + "': " + c.why;
    EXPECT_TRUE(contains(r.out, why)) << r.out;
    EXPECT_TRUE(contains(read_file("out.VESK.LOG"), why));
    EXPECT_FALSE(contains(r.out, "[DetRedshift]")) << "no redshift searched";
  }
}

// The older survey layout, an image with COEFF0/COEFF1 and the rows named by
// ARRAY1/ARRAY2, made from the survey table: a header that states vacuum
// puts the image on the air scale as the table is (the same redshift), one
// that states air or nothing leaves it (83 km/s further, the vacuum-air
// shift); a table whose header states air is taken as air. The spectrum log
// names the keyword, or the scale assumed. Two keywords that disagree are
// told on the screen too (the reader's report is off in these runs) and in
// the run's problem log, naming the file. CTYPE1 is read by the words the
// axis rule reads, in any case and separator; one that says neither scale is
// named in the log. A CTYPE1 of a linear axis or a logarithmic one leaves the
// log10 values of COEFF0 read as they are.
TEST(SurveyFiles, VacuumOrAirAsTheHeaderSays) {
  const std::string spec = survey_file();
  if (spec.empty()) GTEST_SKIP() << "shared test material not found (../shared/data)";
  TempDir dir;
  short_configuration(1, false);
  const Survey s = read_survey(spec);
  const long n = static_cast<long>(s.loglam.size());
  ASSERT_NEAR(s.loglam[n - 1] - s.loglam[0], 1e-4 * (n - 1), 1e-5) << "steps of 1e-4 in log10";
  auto write_image = [&](const std::string& name) {
    fitsfile *in = nullptr, *out = nullptr;
    int st = 0;
    fits_open_file(&in, spec.c_str(), READONLY, &st);
    fits_create_file(&out, ("!" + name).c_str(), &st);
    fits_copy_header(in, out, &st);  // COEFF0, COEFF1, VACUUM, BUNIT ...
    fits_close_file(in, &st);
    long naxes[2] = {n, 2};
    fits_resize_img(out, FLOAT_IMG, 2, naxes, &st);
    // The primary header's COEFF0 is that of the plate: the table starts later.
    double coeff0 = s.loglam[0], coeff1 = 1e-4;
    fits_update_key(out, TDOUBLE, "COEFF0", &coeff0, nullptr, &st);
    fits_update_key(out, TDOUBLE, "COEFF1", &coeff1, nullptr, &st);
    fits_update_key(out, TSTRING, "ARRAY1", const_cast<char*>("SPECTRUM"), nullptr, &st);
    fits_update_key(out, TSTRING, "ARRAY2", const_cast<char*>("ERROR"), nullptr, &st);
    std::vector<float> pix(static_cast<std::size_t>(2 * n));
    for (long i = 0; i < n; ++i) {
      pix[i] = static_cast<float>(s.flux[i]);
      pix[n + i] = static_cast<float>(sigma_of(s.ivar[i]));
    }
    fits_write_img(out, TFLOAT, 1, 2 * n, pix.data(), &st);
    fits_close_file(out, &st);
    check(st, name.c_str());
  };
  RunResult r;
  auto z_of = [&](const std::string& file) {
    clear_problem_logs();
    r = run_in_window(file, {"-cosmo", "1", "-verbose", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    return reported_z(r.out);
  };
  const double z_table = z_of(spec);
  // The survey pipeline's redshift of this galaxy is 0.0213.
  ASSERT_NEAR(z_table, 0.0213, 50.0 / kLight);
  EXPECT_TRUE(contains(read_file("out.VESK.LOG"),
                       "... λ: vacuum to air (IAU standard, Morton 2000): VACUUM = T\n"));

  struct Case {
    int hdu;              // 1 image, 2 table
    const char* key;      // "" states nothing
    const char* value;
    bool vacuum;          // the scale the file is read on
    const char* note;     // the spectrum log's line
    const char* also = "";  // the primary header keeps VACUUM = T: the line on it
  };
  const Case cases[] = {
      {1, "VACUUM", "T", true, "... λ: vacuum to air (IAU standard, Morton 2000): VACUUM = T"},
      {1, "AIRORVAC", "vac", true,
       "... λ: vacuum to air (IAU standard, Morton 2000): AIRORVAC = 'vac'"},
      {1, "CTYPE1", "WAVE-LOG", true,
       "... λ: vacuum to air (IAU standard, Morton 2000): CTYPE1 = 'WAVE-LOG'"},
      {1, "VACUUM", "F", false, "... λ: air, as read: VACUUM = F"},
      {1, "CTYPE1", "AWAV", false, "... λ: air, as read: CTYPE1 = 'AWAV'"},
      {1, "", "", false, "... λ: air, as read: no VACUUM, AIRORVAC or CTYPE1: air assumed"},
      // CTYPE1 in any case, as the axis is read; one that says neither is named.
      {1, "CTYPE1", "wave", true, "... λ: vacuum to air (IAU standard, Morton 2000): CTYPE1 = 'wave'"},
      {1, "CTYPE1", "Wave-Log", true,
       "... λ: vacuum to air (IAU standard, Morton 2000): CTYPE1 = 'Wave-Log'"},
      {1, "CTYPE1", "awav", false, "... λ: air, as read: CTYPE1 = 'awav'"},
      {1, "CTYPE1", "LINEAR", false,
       "... λ: air, as read: no VACUUM or AIRORVAC, CTYPE1 = 'LINEAR' is neither WAVE nor AWAV: air assumed"},
      {1, "CTYPE1", "ANGSTROM", false,
       "... λ: air, as read: no VACUUM or AIRORVAC, CTYPE1 = 'ANGSTROM' is neither WAVE nor AWAV: air assumed"},
      // The words the axis rule reads: a first word WAVE or AWAV, or a word
      // that says vacuum or air, which a name's first word does not outweigh.
      {1, "CTYPE1", "WAVE_LOG", true,
       "... λ: vacuum to air (IAU standard, Morton 2000): CTYPE1 = 'WAVE_LOG'"},
      {1, "CTYPE1", "wave-air", false, "... λ: air, as read: CTYPE1 = 'wave-air'"},
      {1, "CTYPE1", "Wavelength (vacuum)", true,
       "... λ: vacuum to air (IAU standard, Morton 2000): CTYPE1 = 'Wavelength (vacuum)'"},
      {1, "CTYPE1", "Air wavelength", false, "... λ: air, as read: CTYPE1 = 'Air wavelength'"},
      {1, "CTYPE1", "WaveLength", false,
       "... λ: air, as read: no VACUUM or AIRORVAC, CTYPE1 = 'WaveLength' is neither WAVE nor AWAV: air assumed"},
      {1, "CTYPE1", "vacuum-to-air", false,
       "... λ: air, as read: no VACUUM or AIRORVAC, CTYPE1 = 'vacuum-to-air' is neither WAVE nor AWAV: air assumed"},
      // "log" joined to WAVE or AWAV: the two words.
      {1, "CTYPE1", "WAVELOG", true, "... λ: vacuum to air (IAU standard, Morton 2000): CTYPE1 = 'WAVELOG'"},
      {1, "CTYPE1", "AWAVLOG", false, "... λ: air, as read: CTYPE1 = 'AWAVLOG'"},
      {1, "CTYPE1", "AWAV", true, "... λ: vacuum to air (IAU standard, Morton 2000): VACUUM = T",
       "... λ: CTYPE1 = 'AWAV' disagrees: VACUUM = T taken"},
      {2, "AIRORVAC", "air", false, "... λ: air, as read: AIRORVAC = 'air'"},
      // The table's own header comes before the primary one.
      {2, "AIRORVAC", "air", false, "... λ: air, as read: AIRORVAC = 'air'",
       "... λ: VACUUM = T disagrees: AIRORVAC = 'air' taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hdu == 1 ? "image " : "table ") + c.key + " " + c.value);
    const std::string file = c.hdu == 1 ? "image.fits" : "table.fits";
    if (c.hdu == 1) {
      write_image(file);
      if (!*c.also) delete_card(file, 1, "VACUUM");
      if (*c.key) set_card(file, 1, c.key, c.value);
    } else {
      copy_fits(spec, file);
      set_card(file, 2, c.key, c.value);
      if (!*c.also) delete_card(file, 1, "VACUUM");
    }
    const double z = z_of(file);
    const double shift = (z - z_table) / (1.0 + z_table) * kLight;  // km/s
    // Within two steps of the search (10 km/s each) of the expected shift.
    EXPECT_NEAR(shift, c.vacuum ? 0.0 : kAirIndex * kLight, 20.0) << z;
    const std::string log = read_file("out.VESK.LOG");
    EXPECT_TRUE(contains(log, std::string(c.note) + "\n")) << log;
    EXPECT_EQ(contains(log, "disagrees"), *c.also != 0) << log;
    const std::string prob = problem_logs();
    EXPECT_EQ(contains(r.out + prob, "disagrees"), *c.also != 0) << r.out;
    if (*c.also) {
      const std::string tag = c.hdu == 1 ? "[Read_1DSpec]" : "[ReadFITStab]";
      const std::string lines = std::string(c.note) + "\n    " + c.also + "\n";
      EXPECT_TRUE(contains(log, lines)) << log;
      EXPECT_TRUE(contains(r.out, tag + "\n    " + lines + "    " + tag + "\n")) << r.out;
      EXPECT_TRUE(contains(prob, tag + "\n    " + lines + "    ... arq_obs: ./" + file + "\n"))
          << prob;
    }
  }
}

// A one-dimensional image of the survey spectrum on its logarithmic axis,
// as the FITS convention writes it: CTYPE1 'WAVE-LOG' (vacuum) or 'AWAV-LOG'
// (air), pixel p at λ = CRVAL1 exp(CDELT1 (p - CRPIX1) / CRVAL1) with CRVAL1
// and CDELT1 in Å. Read so, the vacuum image gives the table's redshift and
// the air one reads the same vacuum wavelengths as air (83 km/s further); a
// CRVAL1 in log10(λ) is read as before. A name with a word that says
// logarithmic, in another length, case or separator, is read so too, and so
// is a natural-log name (values in ln(λ) are refused) and "log" joined to a
// word of the wavelength or of its sampling (AWAVLOG, LOGLINEAR), which gives
// the redshift of the standard name it stands for. Any other name is a
// linear axis, "log" inside another word (CATALOG) included, but one that
// says it is no linear wavelength (a frequency, a velocity, a pixel or
// celestial axis, a table, a non-linear code) fails the spectrum, naming
// CTYPE1 and what it is on the screen and in the spectrum log.
TEST(SurveyFiles, LogarithmicImageAxisOrRefused) {
  const std::string spec = survey_file();
  if (spec.empty()) GTEST_SKIP() << "shared test material not found (../shared/data)";
  TempDir dir;
  short_configuration(1, false);
  const Survey s = read_survey(spec);
  const long n = static_cast<long>(s.loglam.size());
  ASSERT_NEAR(s.loglam[n - 1] - s.loglam[0], 1e-4 * (n - 1), 1e-5) << "steps of 1e-4 in log10";
  // Pixel 101 is the reference pixel.
  const double ref_log = s.loglam[0] + 1e-4 * 100, ref = std::pow(10.0, ref_log);
  auto write_image = [&](const std::string& name, const std::string& ctype, double crval,
                         double cdelt) {
    fitsfile* f = nullptr;
    int st = 0;
    fits_create_file(&f, ("!" + name).c_str(), &st);
    long naxes[1] = {n};
    fits_create_img(f, FLOAT_IMG, 1, naxes, &st);
    double crpix = 101.0;
    fits_write_key(f, TSTRING, "CTYPE1", const_cast<char*>(ctype.c_str()), nullptr, &st);
    fits_write_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &st);
    fits_write_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &st);
    fits_write_key(f, TDOUBLE, "CRPIX1", &crpix, nullptr, &st);
    std::vector<float> pix(s.flux.begin(), s.flux.end());
    fits_write_img(f, TFLOAT, 1, n, pix.data(), &st);
    fits_close_file(f, &st);
    check(st, name.c_str());
  };
  auto run = [&](const std::string& file) { return run_in_window(file, {"-cosmo", "1", "-verbose", "2"}); };
  const RunResult table = run(spec);
  ASSERT_EQ(table.status, 0) << table.out;
  const double z_table = reported_z(table.out);
  ASSERT_NEAR(z_table, 0.0213, 50.0 / kLight);

  struct Read {
    const char* ctype;
    bool angstrom;  // CRVAL1, CDELT1 in Å, else in log10(λ)
    double shift;   // km/s from the table's redshift
    const char* same_as = "";  // a plain name read before, in Å, whose redshift it gives
  };
  // The code -LOG on a name that states no scale: air, as every image.
  // A name that says logarithmic in any length, case or separator.
  const Read reads[] = {{"WAVE-LOG", true, 0.0},
                        {"AWAV-LOG", true, kAirIndex * kLight},
                        {"WAVE-LOG", false, 0.0},
                        {"LAMB-LOG", true, kAirIndex * kLight},
                        {"wave-log", true, 0.0},
                        {"WAVELENGTH-LOG", true, kAirIndex * kLight},
                        {"LAMBDA-LOG", true, kAirIndex * kLight},
                        {"WAVE_LOG", true, 0.0},
                        {"LOGLAM", true, kAirIndex * kLight},
                        {"LogLam", true, kAirIndex * kLight},
                        {"WAVE-LOGARITHMIC", true, 0.0},
                        // The natural logarithm is the same sampling.
                        {"LN", true, kAirIndex * kLight},
                        {"lnlambda", true, kAirIndex * kLight},
                        {"LOG", true, kAirIndex * kLight},
                        {"log10(lambda)", true, kAirIndex * kLight},
                        {"LOGLAM", false, kAirIndex * kLight},
                        {"LN", false, kAirIndex * kLight},
                        // "log" joined to a word of the wavelength or of its
                        // sampling, in either order, read as its two words.
                        {"AWAVLOG", true, kAirIndex * kLight, "AWAV-LOG"},
                        {"LOGANGSTROM", true, kAirIndex * kLight, "AWAV-LOG"},
                        {"LOGLINEAR", true, kAirIndex * kLight, "AWAV-LOG"},
                        {"LINEARLOG", true, kAirIndex * kLight, "AWAV-LOG"},
                        {"WAVELOG", true, 0.0, "WAVE-LOG"},
                        // A word of the scale joined to log says log and the
                        // scale; the wavelength word says the scale wherever
                        // it stands among the log words.
                        {"LOGAIR", true, kAirIndex * kLight, "AWAV-LOG"},
                        {"AIRLOG", true, kAirIndex * kLight, "AWAV-LOG"},
                        {"LOGVAC", true, 0.0, "WAVE-LOG"},
                        {"VACLOG", true, 0.0, "WAVE-LOG"},
                        {"LOGWAVE", true, 0.0, "WAVE-LOG"},
                        {"LOG-WAVE", true, 0.0, "WAVE-LOG"},
                        {"LOG10WAVE", true, 0.0, "WAVE-LOG"},
                        {"LOGAWAV", true, kAirIndex * kLight, "AWAV-LOG"}};
  std::map<std::string, double> z_angstrom_of;
  for (const Read& c : reads) {
    SCOPED_TRACE(std::string(c.ctype) + (c.angstrom ? " in Å" : " in log10"));
    if (c.angstrom)
      write_image("log.fits", c.ctype, ref, ref * std::log(10.0) * 1e-4);
    else
      write_image("log.fits", c.ctype, ref_log, 1e-4);
    const RunResult r = run("log.fits");
    ASSERT_EQ(r.status, 0) << r.out;
    const double shift = (reported_z(r.out) - z_table) / (1.0 + z_table) * kLight;
    // Within two steps of the search (10 km/s each).
    EXPECT_NEAR(shift, c.shift, 20.0) << r.out;
    if (c.angstrom) z_angstrom_of[c.ctype] = reported_z(r.out);
    if (*c.same_as) {
      EXPECT_EQ(reported_z(r.out), z_angstrom_of.at(c.same_as)) << c.same_as;
    }
    const std::string rule = "... λ: CTYPE1 = '" + std::string(c.ctype) +
                             "': λ = CRVAL1 exp(CDELT1 (p - CRPIX1) / CRVAL1), Å\n";
    EXPECT_EQ(contains(read_file("out.VESK.LOG"), rule), c.angstrom);
  }

  // Every other name is a linear axis, read as the axis of its scale
  // statement is (here CRVAL1 and CDELT1 in log10(λ)): the names other
  // reductions give a linear axis as one that states no scale (an image on
  // the air scale), the standard's linear codes as their type.
  auto z_linear = [&](const std::string& ctype) {
    write_image("lin.fits", ctype, ref_log, 1e-4);
    const RunResult r = run("lin.fits");
    EXPECT_EQ(r.status, 0) << ctype << "\n" << r.out;
    return reported_z(r.out);
  };
  const double z_none = z_linear("LINEAR"), z_wave = z_linear("WAVE"), z_awav = z_linear("AWAV");
  EXPECT_NEAR((z_none - z_table) / (1.0 + z_table) * kLight, kAirIndex * kLight, 20.0);
  EXPECT_NEAR((z_wave - z_table) / (1.0 + z_table) * kLight, 0.0, 20.0);
  for (const char* ctype : {"ANGSTROM", "Angstroms", "WAVELEN", "Wavelength (Angstrom)", "WAV", "WAVELENGTH"})
    EXPECT_EQ(z_linear(ctype), z_none) << ctype;
  EXPECT_EQ(z_linear("WAVE-WAV"), z_wave);
  EXPECT_EQ(z_linear("AWAV-WAV"), z_awav);

  // The spectrum on a linear axis in Å (1 Å pixels, the flux interpolated
  // linearly in λ): "log" inside another word (CATALOG) does not make the
  // axis logarithmic. The same pixels as a text spectrum (air, as read) give
  // the redshift a linear reading must give.
  std::ofstream text("lin.txt");
  text.precision(9);
  auto z_angstrom = [&](const std::string& ctype) {
    const double l0 = std::ceil(std::pow(10.0, s.loglam[0])), l1 = std::pow(10.0, s.loglam[n - 1]);
    std::vector<float> pix;
    std::size_t j = 0;
    for (double l = l0; l < l1; l += 1.0) {
      const double ll = std::log10(l);
      while (j + 2 < s.loglam.size() && s.loglam[j + 1] < ll) ++j;
      const double a = std::pow(10.0, s.loglam[j]), b = std::pow(10.0, s.loglam[j + 1]);
      pix.push_back(static_cast<float>(s.flux[j] + (s.flux[j + 1] - s.flux[j]) * (l - a) / (b - a)));
      if (text.is_open()) text << l << " " << pix.back() << "\n";
    }
    text.close();
    fitsfile* f = nullptr;
    int st = 0;
    fits_create_file(&f, "!lin.fits", &st);
    long naxes[1] = {static_cast<long>(pix.size())};
    fits_create_img(f, FLOAT_IMG, 1, naxes, &st);
    double crval = l0, cdelt = 1.0, crpix = 1.0;
    fits_write_key(f, TSTRING, "CTYPE1", const_cast<char*>(ctype.c_str()), nullptr, &st);
    fits_write_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &st);
    fits_write_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &st);
    fits_write_key(f, TDOUBLE, "CRPIX1", &crpix, nullptr, &st);
    fits_write_img(f, TFLOAT, 1, naxes[0], pix.data(), &st);
    fits_close_file(f, &st);
    EXPECT_EQ(st, 0) << ctype;
    const RunResult r = run("lin.fits");
    EXPECT_EQ(r.status, 0) << ctype << "\n" << r.out;
    EXPECT_FALSE(contains(read_file("out.VESK.LOG"), "exp(CDELT1")) << ctype;
    return reported_z(r.out);
  };
  const double z_angstrom_none = z_angstrom("LINEAR");
  const RunResult as_text = run("lin.txt");
  ASSERT_EQ(as_text.status, 0) << as_text.out;
  // Within one step of the search (10 km/s): the text holds the fluxes to 9 digits.
  EXPECT_NEAR(z_angstrom_none, reported_z(as_text.out), 10.0 / kLight);
  for (const char* ctype : {"CATALOG", "Dialog", "ANALOG", "LOGICAL"})
    EXPECT_EQ(z_angstrom(ctype), z_angstrom_none) << ctype;

  struct Refused {
    const char* ctype;
    const char* what;
  };
  const char* moving = "a frequency, energy, wavenumber or velocity axis";
  const char* coded = "a tabulated or non-linear axis";
  const Refused refused[] = {
      {"FREQ", moving},     {"ENER", moving},     {"WAVN", moving},        {"Wavenumber", moving},
      {"VELO", moving},     {"VRAD", moving},     {"VOPT-F2W", moving},    {"ZOPT", moving},
      {"BETA", moving},     {"FELO-HEL", moving}, {"PIXEL", "a pixel axis"}, {"RA---TAN", "a celestial axis"},
      {"WAVE-TAB", coded},  {"WAVE-F2W", coded},  {"WAVE-W2A", coded},     {"AWAV-GRA", coded},
      {"FREQ-LOG", moving}, {"PIXEL-LOG", "a pixel axis"},
      // Codes on names of any length and case, and a "log" before another quantity.
      {"WAVELENGTH-TAB", coded}, {"LAMBDA-F2W", coded}, {"wave-tab", coded}, {"WAVE_TAB", coded},
      {"LOG-FREQ", moving}, {"log_velocity", moving}, {"LN-FREQ", moving}, {"WaveTab", coded}};
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.ctype);
    write_image("axis.fits", c.ctype, 3800.0, 1.0);
    const RunResult r = run("axis.fits");
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string why = "[Read_1DSpec] CTYPE1 = '" + std::string(c.ctype) +
                            "': axis not read\n    [Read_1DSpec] Not a wavelength in Å: " + c.what + "\n";
    EXPECT_TRUE(contains(r.out, why)) << r.out;
    EXPECT_TRUE(contains(read_file("out.VESK.LOG"), why));
    EXPECT_FALSE(contains(r.out, "z__found")) << "no redshift searched";
  }
  // Values in ln(λ) are neither in Å nor in log10(λ): refused, under a
  // natural-log name or another logarithmic one.
  for (const char* ctype : {"LN", "WAVE-LOG"}) {
    SCOPED_TRACE(ctype);
    write_image("axis.fits", ctype, ref_log * std::log(10.0), 1e-4 * std::log(10.0));
    const RunResult ln = run("axis.fits");
    EXPECT_EQ(ln.status, 1) << ln.out;
    const std::string why = "[Read_1DSpec] CTYPE1 = '" + std::string(ctype) + "': axis not read\n    "
                            "[Read_1DSpec] CRVAL1 and CDELT1 are neither in Å nor in log10(λ)\n";
    EXPECT_TRUE(contains(ln.out, why)) << ln.out;
    EXPECT_FALSE(contains(ln.out, "z__found")) << "no redshift searched";
  }
}

// A survey file whose BUNIT states a flux per frequency (per solid angle,
// pixel or spaxel or not) is not fitted as a flux per wavelength, with -u or without: the spectrum fails with a report
// that names the unit, on the screen, in the spectrum log and, as the reason
// of the failure, in the run's problem log. Units that are no physical flux
// (counts) and no BUNIT at all go on as before.
TEST(SurveyFiles, FluxPerFrequencyFailsTheSpectrum) {
  const std::string spec = survey_file();
  if (spec.empty()) GTEST_SKIP() << "shared test material not found (../shared/data)";
  TempDir dir;
  short_configuration(1, false);
  struct Case {
    const char* bunit;  // "": no BUNIT
    bool with_u;
    bool fails;
  };
  const Case cases[] = {
      {"Jy", false, true},           {"mJy", false, true},
      {"erg/s/cm2/Hz", false, true}, {"1E-17 erg/cm^2/s/Hz", true, true},
      {"W m-2 Hz-1", false, true},   {"MJy/sr", false, true},
      {"MJy/sr", true, true},        {"Jy/pixel", false, true},
      {"mJy/spaxel", true, true},    {"erg/s/cm2/A/pixel", false, false},
      {"counts", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bunit);
    copy_fits(spec, "nu.fits");
    if (*c.bunit)
      set_card("nu.fits", 1, "BUNIT", c.bunit);
    else
      delete_card("nu.fits", 1, "BUNIT");
    clear_problem_logs();
    std::vector<std::string> more = {"-cosmo", "1"};
    if (c.with_u) more.insert(more.end(), {"-u", "1e-17"});
    const RunResult r = run_in_window("nu.fits", more);
    const std::string log = read_file("out.VESK.LOG"), prob = problem_logs();
    const std::string title = "BUNIT '" + std::string(c.bunit) + "' is a flux per frequency";
    if (!c.fails) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_FALSE(contains(r.out + log + prob, "per frequency")) << r.out;
      EXPECT_EQ(contains(r.out + prob, "BUNIT not taken"), *c.bunit != 0) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string report = "[MainVESKv1b- " + title + "\n    ... BUNIT___: '" + c.bunit +
                               "'\n    ... VESK fits a flux per wavelength (F_λ): -u only "
                               "scales it\n";
    EXPECT_TRUE(contains(r.out, report)) << r.out;
    EXPECT_TRUE(contains(log, report)) << log;
    EXPECT_TRUE(contains(prob, "... Reason: " + title + "\n")) << prob;
    EXPECT_FALSE(contains(r.out, "[DetRedshift]")) << "no redshift searched";
  }
}

// The older survey files' own spelling of their unit is erg/s/cm^2/Å: the
// spectrum's flux unit is 1e-17 and nothing is refused.
TEST(SurveyFiles, OlderSpellingOfTheSurveyUnit) {
  const std::string spec = survey_file();
  if (spec.empty()) GTEST_SKIP() << "shared test material not found (../shared/data)";
  TempDir dir;
  short_configuration(1, false);
  copy_fits(spec, "older.fits");
  set_card("older.fits", 1, "BUNIT", "1E-17 erg/cm/s^2/Ang");
  RunResult r = run_in_window("older.fits", {"-cosmo", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(read_file("out.VESK.LOG"),
                       "    [FluxUnit]\n    ... BUNIT___: '1E-17 erg/cm/s^2/Ang'\n"
                       "    ... FluxUnit: 0.10000E-16 erg/s/cm2/A from BUNIT (-u overrides it)\n"))
      << read_file("out.VESK.LOG");
  EXPECT_FALSE(contains(r.out + problem_logs(), "BUNIT not taken")) << r.out;
}

}  // namespace
}  // namespace vesk::test
