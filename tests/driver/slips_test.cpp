// A user's slips, run through VESK as a user makes them: a mistyped command
// line, a configuration file cut short or holding a word, a base that misses
// the synthesis range, mask windows that mask nothing, a survey file whose
// flux unit is in its header. Each gets a message that names it.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "input/flux_unit.h"
#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// The first n lines of a text.
std::string first_lines(const std::string& text, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

// The help echo line of a rejected argument: 18 blanks and the text.
std::string echo(const std::string& text) { return "\n" + std::string(18, ' ') + text + "\n"; }

TEST(VeskSlips, CommandLineSlipsEndTheRunNamingTheArgument) {
  TempDir dir;
  dir.write("gal.txt", line_spectrum());
  const std::string base = early_base();
  struct Case {
    std::vector<std::string> extra;
    std::string message, echo;
  };
  const std::string stray = "Command line: Unknown option or surplus value";
  const Case cases[] = {
      {{"-D", "91"}, stray, "-D"},
      {{"-verbos", "3"}, stray, "-verbos"},
      {{"-x", "5"}, stray, "-x"},
      {{"-d", "91", "92"}, stray, "92"},
      {{"-b", base, "extra"}, stray, "extra"},  // not a directory: no second value of -b
      {{"-o"}, "Command line: Incorrect path for -o", "-o ----- value missing"},
      {{"-p"}, "Command line: Incorrect path for -p", "-p ----- value missing"},
      {{"-d"}, "Command line: Incorrect value for -d", "-d ----- value missing"},
      {{"-s", "3600", "6400"}, "Command line: Incorrect set of variables for -s", "-s 3600 6400 ----- value missing"},
      {{"-mode"}, "Command line: Option given without its value", "-mode ----- value missing"},
      {{"-d", "0"}, "Command line: Incorrect value for -d", "-d 0"},
      {{"-d", "1e308"}, "Command line: Incorrect value for -d", "-d 1e308"},
      {{"-d", "9e-7"}, "Command line: Incorrect value for -d", "-d 9e-7"},
      {{"-d", "1.1e6"}, "Command line: Incorrect value for -d", "-d 1.1e6"},
      {{"-d", "inf"}, "Command line: Incorrect value for -d", "-d inf"},
      {{"-u", "1e-300"}, "Command line: Incorrect flux unit for -u", "-u 1e-300"},
      {{"-u", "0"}, "Command line: Incorrect flux unit for -u", "-u 0"},
      {{"-u", "2e10"}, "Command line: Incorrect flux unit for -u", "-u 2e10"},
      {{"-u", "nan"}, "Command line: Incorrect flux unit for -u", "-u nan"},
      // A value that is not wholly one number, which free-format reading
      // would take as another number (1, 9) or as no value at all ("/").
      {{"-u", "1,0e-17"}, "Command line: Incorrect flux unit for -u", "-u 1,0e-17 ----- 1,0e-17 is not one number"},
      {{"-d", "1,5"}, "Command line: Incorrect value for -d", "-d 1,5 ----- 1,5 is not one number"},
      {{"-d", "9 1"}, "Command line: Incorrect value for -d", "-d 9 1 ----- 9 1 is not one number"},
      {{"-d", "/"}, "Command line: Incorrect value for -d", "-d / ----- / is not one number"},
      {{"-verbose", "9 1"}, "Command line: Incorrect number for -verbose", "-verbose 9 1 ----- 9 1 is not one number"},
      {{"-v", "-400", "400", "10,5"}, "Command line: Incorrect redshift options for -v",
       "-v -400 400 10,5 ----- 10,5 is not one number"},
      // A synthesis range says which condition it fails.
      {{"-s", "9000", "3500", "1"}, "Command line: Incorrect set of variables for -s",
       "-s 9000 3500 1 ----- lower limit 9000 >= upper limit 3500"},
      {{"-s", "3600", "6400", "0"}, "Command line: Incorrect set of variables for -s", "-s 3600 6400 0 ----- step 0 <= 0"},
      {{"-s", "3600", "6400,5", "1"}, "Command line: Incorrect set of variables for -s",
       "-s 3600 6400,5 1 ----- 6400,5 is not one number"},
      {{"-s", "3600", "6400", "3000"}, "Command line: Incorrect set of variables for -s",
       "-s 3600 6400 3000 ----- step 3000 > upper limit - lower limit"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-i", "gal.txt", "-b", base};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = run_vesk(args);
    const std::string what = c.extra[0] + (c.extra.size() > 1 ? " " + c.extra[1] : "");
    EXPECT_EQ(r.status, 2) << what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "    " + c.message + "\n")) << what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, echo(c.echo))) << what << "\n" << r.out;
    EXPECT_FALSE(contains(r.out, "[MainVESKv1b-zizer1.0]")) << what << ": no pass runs";
  }

  // The bounds themselves, and a two-value -b, are taken: the pass runs (and
  // ends at the short base).
  RunResult ok = run_vesk({"-i", "gal.txt", "-b", ".", base, "-d", " 1e-6 ", "-u", "1e10"});
  EXPECT_EQ(ok.status, 1) << ok.out;
  EXPECT_TRUE(contains(ok.out, "[MainVESKv1b-zizer1.0]")) << ok.out;
  EXPECT_TRUE(contains(ok.out, "    ... L_DisMpc: 0.000\n")) << ok.out;
  // The help keywords stay as they are.
  EXPECT_EQ(run_vesk({"-version"}).status, 0);
}

TEST(VeskSlips, NegativeDistanceAndUnitAreWarned) {
  TempDir dir;
  dir.write("gal.txt", line_spectrum());
  RunResult r = run_vesk({"-i", "gal.txt", "-b", early_base(), "-d", "-5", "-u", "-2", "-verbose", "9"});
  EXPECT_EQ(r.status, 1) << r.out;  // the pass runs and ends at the short base
  const std::string d = "    Command line: WARNING: -d -5 is negative\n"
                        "                  L_DisMpc = -999: 10 Mpc is assumed\n";
  const std::string u = "    Command line: WARNING: -u -2 is negative\n"
                        "                  FluxUnit = 1 is taken\n";
  EXPECT_TRUE(contains(r.out, d)) << r.out;
  EXPECT_TRUE(contains(r.out, u)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), d));
  EXPECT_TRUE(contains(problem_logs(), u));
  EXPECT_TRUE(contains(r.out, "    ... FluxUnit: 0.10000E+01\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... L_DisMpc: 10.000 ( Assumed!!! )\n")) << r.out;

  // Positive values give no warning.
  RunResult quiet = run_vesk({"-i", "gal.txt", "-b", early_base(), "-d", "5", "-u", "2"});
  EXPECT_FALSE(contains(quiet.out, "WARNING: -")) << quiet.out;
}

// A one-dimensional FITS image of a text spectrum (wavelength, flux, error per
// line; 1 Å steps): fluxes in row 1, errors in row 2, with BUNIT when given.
void write_fits_image(const std::string& name, const std::string& text, const std::string& bunit) {
  std::vector<float> flux, err;
  double l0 = 0.0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double l = 0, f = 0, e = 0;
    if (!(w >> l >> f >> e)) continue;
    if (flux.empty()) l0 = l;
    flux.push_back(static_cast<float>(f));
    err.push_back(static_cast<float>(e));
  }
  const long n = static_cast<long>(flux.size());
  std::vector<float> pix(flux);
  pix.insert(pix.end(), err.begin(), err.end());
  fitsfile* f = nullptr;
  int status = 0;
  std::remove(name.c_str());
  fits_create_file(&f, name.c_str(), &status);
  long naxes[2] = {n, 2};
  fits_create_img(f, FLOAT_IMG, 2, naxes, &status);
  double cdelt = 1.0, crpix = 1.0;
  fits_write_key(f, TDOUBLE, "CRVAL1", &l0, "", &status);
  fits_write_key(f, TDOUBLE, "CDELT1", &cdelt, "", &status);
  fits_write_key(f, TDOUBLE, "CRPIX1", &crpix, "", &status);
  if (!bunit.empty()) fits_write_key(f, TSTRING, "BUNIT", const_cast<char*>(bunit.c_str()), "", &status);
  fits_write_img(f, TFLOAT, 1, 2 * static_cast<LONGLONG>(n), pix.data(), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
}

// Without -u the unit BUNIT states is the spectrum's flux unit: the masses
// are 10^-17 times those of the same fit in units of 1 (the same seed gives
// the same fit), and the spectrum log says where the unit came from. -u
// overrides BUNIT. The next spectrum of a list starts again from unit 1: a
// spectrum without a stated unit after one of 1E-17 is not of the sample
// tables' unit, and fails with a report saying what to do, before its fit
// (no row in other units under the tables' header). With that unit given,
// the same list finishes.
TEST(VeskSlips, FluxUnitOfAFitsSpectrumFromItsHeader) {
  TempDir dir;
  short_configuration(1, false);
  const std::string text = line_spectrum(3);
  write_fits_image("sdss.fits", text, "1E-17 erg/cm^2/s/Ang");
  dir.write("plain.txt", text);
  dir.write("list.txt", "sdss.fits\nplain.txt\n");
  const std::string base = source_path("examples/base/Base.TOY.N");
  const std::vector<std::string> args = {"-l", "list.txt", "-b", base, "-s", "3600", "6400", "2"};
  RunResult r = run_vesk(args);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NEAR(fits_key("sdss.fits.VESK_ST.fits", "FluxUnit"), -17.0, 1e-6);
  const std::string log = read_file("sdss.fits.VESK.LOG");
  EXPECT_TRUE(contains(log, "    [FluxUnit]\n    ... BUNIT___: '1E-17 erg/cm^2/s/Ang'\n"
                            "    ... FluxUnit: 0.10000E-16 erg/s/cm2/A from BUNIT (-u overrides it)\n"))
      << log;
  const std::string other = "[MainVESKv1b- Flux unit not the tables'\n    ... filename: ./SampleStatistics_list.txt.table\n"
                            "    ... Reason: its flux unit (log10 0.0000) is not that of the sample tables (log10 "
                            "-17.0000): give the tables' unit with -u, or fit spectra of other units in a list of "
                            "their own\n";
  EXPECT_TRUE(contains(r.out, other)) << "the unit of one spectrum leaked, or was not checked\n" << r.out;
  EXPECT_TRUE(contains(problem_logs(), other));
  EXPECT_FALSE(contains(r.out, "... arq_obs: plain.txt")) << "not fitted";
  const std::string table = read_file("SampleStatistics_list.txt.table");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 24) << "one row";
  std::vector<std::string> with_unit = args;
  with_unit.insert(with_unit.end(), {"-u", "1e-17"});
  RunResult again = run_vesk(with_unit);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NEAR(fits_key("plain.txt.VESK_ST.fits", "FluxUnit"), -17.0, 1e-6);

  RunResult u = run_vesk({"-i", "sdss.fits", "-b", base, "-s", "3600", "6400", "2", "-u", "1", "-o", "u1"});
  ASSERT_EQ(u.status, 0) << u.out;
  EXPECT_NEAR(fits_key("u1_ST.fits", "FluxUnit"), 0.0, 1e-6);
  EXPECT_TRUE(contains(read_file("u1.LOG"), "    ... FluxUnit: 0.10000E+01 from -u\n"));
  // -u differs from what BUNIT states: used, with a warning naming both.
  const std::string differs = "[MainVESKv1b- -u is not the BUNIT unit\n    ... BUNIT___: '1E-17 erg/cm^2/s/Ang'\n"
                              "    ... BUNIT___: 0.10000E-16 erg/s/cm2/A\n    ... FluxUnit: 0.10000E+01 from -u is used\n";
  EXPECT_TRUE(contains(u.out, differs)) << u.out;
  EXPECT_TRUE(contains(problem_logs(), differs));
  const double mass_bunit = fits_key("sdss.fits.VESK_ST.fits", "logMEbst");
  const double mass_one = fits_key("u1_ST.fits", "logMEbst");
  ASSERT_GT(mass_one, -100.0);
  EXPECT_NEAR(mass_bunit - mass_one, -17.0, 0.01);

  // A unit per wavelength in other units is converted (1 W/m2/nm = 100
  // erg/s/cm2/A); one per solid angle too is not taken: unit 1, with a
  // warning; one per frequency fails the spectrum.
  write_fits_image("si.fits", text, "1E-17 W/m2/nm");
  write_fits_image("sb.fits", text, "1E-17 erg/s/cm2/Ang/arcsec2");
  write_fits_image("nu.fits", text, "1E-17 erg/s/cm2/Hz");
  RunResult si = run_vesk({"-i", "si.fits", "-b", base, "-s", "3600", "6400", "2"});
  ASSERT_EQ(si.status, 0) << si.out;
  EXPECT_NEAR(fits_key("si.fits.VESK_ST.fits", "FluxUnit"), -15.0, 1e-6);
  EXPECT_NEAR(fits_key("si.fits.VESK_ST.fits", "logMEbst") - mass_bunit, 2.0, 0.01);
  RunResult sb = run_vesk({"-i", "sb.fits", "-b", base, "-s", "3600", "6400", "2"});
  ASSERT_EQ(sb.status, 0) << sb.out;
  EXPECT_NEAR(fits_key("sb.fits.VESK_ST.fits", "FluxUnit"), 0.0, 1e-6);
  const std::string not_taken = "[MainVESKv1b- BUNIT not taken @@@@@@@@\n    ... BUNIT___: '1E-17 erg/s/cm2/Ang/arcsec2'\n"
                                "    ... BUNIT___: not a flux per wavelength VESK knows\n"
                                "    ... FluxUnit: 1 is used: give the unit with -u (erg/s/cm2/A)\n";
  EXPECT_TRUE(contains(sb.out, not_taken)) << sb.out;
  EXPECT_TRUE(contains(problem_logs(), not_taken));
  RunResult nu = run_vesk({"-i", "nu.fits", "-b", base, "-s", "3600", "6400", "2"});
  EXPECT_EQ(nu.status, 1) << nu.out;
  EXPECT_TRUE(contains(nu.out, "[MainVESKv1b- BUNIT '1E-17 erg/s/cm2/Hz' is a flux per frequency\n"))
      << nu.out;
  EXPECT_FALSE(std::ifstream("nu.fits.VESK_ST.fits").good()) << "not fitted";
}

// A real survey file: its primary header states 1E-17 erg/cm^2/s/Ang. The
// cosmology-only mode ends the run after the redshift step.
TEST(VeskSlips, SurveyFileGivesItsFluxUnit) {
  std::string spec = data_path("spectra/spec-1045-52725-0628.fits");
  if (spec.empty()) GTEST_SKIP() << "shared test material not found";
  TempDir dir;
  RunResult r = run_vesk({"-i", spec, "-b", early_base(), "-o", dir.path() + "/sf.VESK", "-v", "9000",
                          "10200", "10", "-cosmo", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(read_file(dir.path() + "/sf.VESK.LOG"),
                       "    ... BUNIT___: '1E-17 erg/cm^2/s/Ang'\n"
                       "    ... FluxUnit: 0.10000E-16 erg/s/cm2/A from BUNIT (-u overrides it)\n"));
}

TEST(VeskSlips, UnitFactorsOfBunitTexts) {
  struct Case {
    const char* text;
    bool has;
    double factor;
  };
  const Case cases[] = {
      {"1E-17 erg/cm^2/s/Ang", true, 1e-17}, {"1.0e-17", true, 1e-17},
      {"10**(-17) erg/s/cm**2/Angstrom", true, 1e-17}, {"10^-16 W/m2/nm", true, 1e-16},
      {"erg/cm^2/s/Ang", false, 1.0}, {"inf erg", false, 1.0}, {"0 erg", false, 1.0},
      {"-1e-17 erg", false, 1.0}, {"2**3 erg", false, 1.0}, {"", false, 1.0},
  };
  for (const Case& c : cases) {
    double f = 1.0;
    EXPECT_EQ(unit_factor(c.text, f), c.has) << c.text;
    if (c.has) {
      EXPECT_DOUBLE_EQ(f, c.factor) << c.text;
    }
  }
}

// The physical unit of a BUNIT text, in erg/s/cm^2/A: 1 W/m^2/nm is
// 1e7 erg/s / 1e4 cm^2 / 10 A = 100 erg/s/cm^2/A, and 1 J/s/m^2/um is
// 1e7 / 1e4 / 1e4 = 0.1 of it. Units per frequency, Jansky, counts, surface
// brightness and a factor alone are not flux densities per wavelength.
TEST(VeskSlips, PhysicalUnitsOfBunitTexts) {
  struct Case {
    const char* text;
    double unit;  // 0: not understood
  };
  const Case cases[] = {
      {"1E-17 erg/cm^2/s/Ang", 1e-17},     {"erg/cm^2/s/Ang", 1.0},
      {"10**(-17) erg/s/cm**2/Angstrom", 1e-17}, {"1e-17 erg s-1 cm-2 A-1", 1e-17},
      {"1e-17 ergs/cm2/s/AA", 1e-17},      {"erg/(s cm2 Angstrom)", 1.0},
      {"1E-16 erg cm^(-2) s^(-1) \xc3\x85^(-1)", 1e-16}, {"erg/s/cm\xc2\xb2/\xe2\x84\xab", 1.0},
      {"W/m2/nm", 100.0},                  {"10^-17 W m-2 nm-1", 1e-15},
      {"J/s/m^2/um", 0.1},                 {"1E-17 erg/cm^2/s/Hz", 0},
      {"Jy", 0},                           {"1e-3 Jy", 0},
      {"counts", 0},                       {"1E-17", 0},
      {"erg/cm^2/s", 0},                   {"erg/cm^2/s/Ang/arcsec^2", 0},
      {"MJy/sr", 0},                       {"erg/s/cm2/A/sr", 0},
      {"", 0},                             {"erg/s/cm^/A", 0},
      {"erg/s/cm2/A/pixel", 0},            {"Jy/pixel", 0},
  };
  for (const Case& c : cases) {
    double u = -1.0;
    const bool ok = flux_unit_of(c.text, u);
    EXPECT_EQ(ok, c.unit > 0.0) << c.text;
    if (ok && c.unit > 0.0) {
      EXPECT_NEAR(u / c.unit, 1.0, 1e-12) << c.text;
    }
  }
}

// Which BUNIT texts state a flux per frequency: an energy per time, area and
// frequency, or Jansky with its prefixes, with or without a factor, per solid
// angle, pixel or spaxel or not. A flux per wavelength (of a surface or not), counts and a
// factor alone do not.
TEST(VeskSlips, FluxPerFrequencyOfBunitTexts) {
  const std::pair<const char*, bool> cases[] = {
      {"Jy", true},                  {"mJy", true},
      {"\xc2\xb5Jy", true},          {"1e-3 Jy", true},
      {"erg/s/cm2/Hz", true},        {"1E-17 erg/cm^2/s/Hz", true},
      {"erg s-1 cm-2 Hz-1", true},   {"W m-2 Hz-1", true},
      {"1E-17 erg/cm^2/s/Ang", false}, {"W/m2/nm", false},
      {"MJy/sr", true},              {"Jy/beam", true},
      {"MJy sr-1", true},            {"erg/s/cm2/Hz/arcsec2", true},
      {"erg/s/cm2/A/arcsec2", false}, {"Jy/m", false},
      {"erg/s/cm2", false},          {"counts", false},
      {"1E-17", false},              {"", false},
      {"Jy/pixel", true},            {"mJy/spaxel", true},
      {"Jy pixel-1", true},          {"erg/s/cm2/Hz/pix", true},
      {"erg/s/cm2/A/pixel", false},  {"counts/pixel", false},
  };
  for (const auto& [text, per_nu] : cases) EXPECT_EQ(flux_per_frequency(text), per_nu) << text;
}

TEST(VeskSlips, ConfigurationFilesThatDoNotSayWhatTheRunAssumes) {
  TempDir dir;
  dir.write("gal.txt", line_spectrum());
  create_conf("default.config");
  create_plot("default.plot");
  const std::string conf = read_file("default.config");
  const std::string plot = read_file("default.plot");
  const std::vector<std::string> args = {"-i", "gal.txt", "-b", early_base()};

  // A word where a number is due: the run ends naming line and setting.
  std::string bad = conf;
  set_key(bad, "Nindivid", "abc");
  dir.write("VESK.config", bad);
  RunResult r = run_vesk(args);
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string named = "    [Read_Config] conf-file contains ERROR\n    [Read_Config] line 57 [Nindivid]: abc\n";
  EXPECT_TRUE(contains(r.out, named)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), named));

  // Both files cut before their last setting: each default is named.
  dir.write("VESK.config", first_lines(conf, 89));
  dir.write("PLOT.config", first_lines(plot, 36));
  RunResult c = run_vesk(args);
  EXPECT_EQ(c.status, 1) << c.out;  // the pass ends at the short base, not earlier
  EXPECT_TRUE(contains(c.out, "[Read_BASpec]")) << c.out;
  const std::string main_cut = "    [Read_Config] file ends at line 89 of 90\n"
                               "    [Read_Config] line 90 [N_chunks]: default 50 taken\n";
  const std::string plot_cut = "    [ReadPLOTcon] file ends at line 36 of 38\n"
                               "    [ReadPLOTcon] line 37 [Redshift]: default 1 taken\n";
  EXPECT_TRUE(contains(c.out, main_cut)) << c.out;
  EXPECT_TRUE(contains(c.out, plot_cut)) << c.out;
  EXPECT_TRUE(contains(problem_logs(), main_cut));
  EXPECT_TRUE(contains(problem_logs(), plot_cut));
}

TEST(VeskSlips, BaseThatMissesTheSynthesisRange) {
  TempDir dir;
  dir.write("gal.txt", line_spectrum());
  RunResult r = run_vesk({"-i", "gal.txt", "-b", early_base(), "-s", "3600", "6400", "2", "-verbose", "1"});
  EXPECT_EQ(r.status, 1) << r.out;
  // The grid runs from 3600 - 250 to 6400 + 250 Å.
  const std::string why = "    [ReadTextBAS] Ilowbase--Iuppbase === 0\n"
                          "    [ReadTextBAS] arq_file> ./short.spec@@\n"
                          "    [ReadTextBAS] base \xce\xbb range: 3000.000 --- 4000.000 \xc3\x85\n"
                          "    [ReadTextBAS] grid needs:   3350.000 --- 6650.000 \xc3\x85 and beyond\n"
                          "    [ReadTextBAS] (the -s range and 250 \xc3\x85 on each side; -s chooses it)\n";
  EXPECT_TRUE(contains(r.out, why)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), why));
  // One element, one range: no warning about ranges, also when verbose.
  EXPECT_FALSE(contains(r.out, "FWARNING")) << r.out;
}

TEST(VeskSlips, BaseElementsOfDifferentRanges) {
  TempDir dir;
  dir.write("gal.txt", line_spectrum());
  std::ostringstream a, b;
  for (int l = 3000; l <= 7000; l += 10) a << l << " 1.0\n";
  for (int l = 3000; l <= 7100; l += 10) b << l << " 1.0\n";
  dir.write("a.spec", a.str());
  dir.write("b.spec", b.str());
  dir.write("Base.two", "2\na.spec 1.0e9 0.02 a 1.0 0 0.0\nb.spec 1.0e8 0.02 b 1.0 0 0.0\n");
  RunResult r = run_vesk({"-i", "gal.txt", "-b", "Base.two", "-s", "3600", "6400", "2", "-verbose", "0"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... FWARNING: Wavelengths must have the same range for all SSPs\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[Read_BASpec] \xce\xbb grids of SSPs differ @\n    [Read_BASpec] b.spec@@")) << r.out;
}

TEST(VeskSlips, MaskWindowsThatMaskNothingAreReported) {
  TempDir dir;
  dir.write("gal.txt", line_spectrum());
  const std::string base = early_base();
  dir.write("win.gm", "4\n4000 4100 0.0 good\n6600 6500 0.0 reversed\nnan 5100 0.0 not a number\n"
                      "5500 5600 0.0 good\n");
  RunResult r = run_vesk({"-i", "gal.txt", "-b", base, "-mdir", "win.gm"});
  EXPECT_EQ(r.status, 1) << r.out;  // ends at the short base: the mask was read
  EXPECT_TRUE(contains(r.out, "[Read_BASpec]")) << r.out;
  // Reasons are padded to 38 characters with "@", as every problem report's.
  const std::string reversed = "    [Read_MASpec] Mask window ignored @@@@@\n    [Read_MASpec] arq_mask> ./win.gm@@@@@@\n"
                               "    [Read_MASpec] line 3: \xce\xbb low 6600.0000 > \xce\xbb upp 6500.0000\n";
  const std::string nan = "    [Read_MASpec] arq_mask> ./win.gm@@@@@@\n    [Read_MASpec] line 4: a \xce\xbb bound is NaN\n";
  EXPECT_TRUE(contains(r.out, reversed)) << r.out;
  EXPECT_TRUE(contains(r.out, nan)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), reversed));
  EXPECT_TRUE(contains(problem_logs(), nan));
  EXPECT_FALSE(contains(r.out, "line 2:")) << "a sound window is not reported";
  EXPECT_FALSE(contains(r.out, "line 5:")) << "a sound window is not reported";

  dir.write("neg.gm", "-2\n");
  RunResult n = run_vesk({"-i", "gal.txt", "-b", base, "-mdir", "neg.gm"});
  EXPECT_TRUE(contains(n.out, "    [Read_MASpec] arq_mask> ./neg.gm@@@@@@\n    [Read_MASpec] line 1: Num_mask -2 < 0: no window\n"))
      << n.out;
  EXPECT_TRUE(contains(n.out, "[Read_BASpec]")) << "the pass goes on";
}

}  // namespace
}  // namespace vesk::test
