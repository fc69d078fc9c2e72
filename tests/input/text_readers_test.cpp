/*
 * Exercises the three text readers (observed spectrum, mask windows and base library) by writing
 * small files into a temporary directory, running each reader with stdout captured, and checking
 * the keep flag, the parsed arrays and the report text. Each helper struct (ObsRun, MaskRun,
 * BaseRun) bundles a reader's in/out arguments with preset starting values, so a test sets only
 * what it varies and then calls run. Failure cases are table-driven: each row pairs a file with
 * the expected keep value and the message that must appear on stdout and, for most, in the log
 * file. Tests on shared real data skip when test::data_path returns an empty path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "input/base_library.h"
#include "input/mask_file.h"
#include "input/spectrum_readers.h"
#include "support/testenv.h"

namespace vesk {
namespace {

std::string ascii_spectrum(int n, int ncol, const std::string& head = "# a\n# b\n# c\n") {
  std::ostringstream os;
  os << head;
  for (int i = 0; i < n; ++i) {
    os << 4000 + i << " " << 1.0 + 0.001 * i;
    if (ncol >= 3) os << " " << 0.1;
    if (ncol >= 4) os << " " << (i == 7 ? 99 : 0);
    os << "\n";
  }
  return os.str();
}

struct ObsRun {
  ObservedSpectrum obs;
  // erro and flag start at 1, asking for the error and flag columns, and the reader may clear
  // them. keep starts at -5, so an expectation of 0 or 1 passes only if the call stored keep.
  int erro = 1, flag = 1, keep = -5;
  std::string out;
  void run(const std::string& file, const std::string& log = "spec.LOG") {
    // Capturing stdout around the call lets tests search out for the reader's printed reports.
    testing::internal::CaptureStdout();
    read_obspec(obs, file, log, erro, flag, keep, 0);
    out = testing::internal::GetCapturedStdout();
  }
};

// ---------------- ASCII spectra ----------------

TEST(ReadOBSpec, TwoColumnsWithoutErrors) {
  // With two columns, the reader clears erro and flag, fills g_errors with -999 and leaves masks
  // at 0. g_lambda[51], one past the last point, holds -999, so the arrays are longer than
  // NOL_gals and padded.
  test::TempDir tmp;
  const auto f = tmp.write("s.txt", ascii_spectrum(51, 2));
  ObsRun r;
  r.run(f);
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.erro, 0);
  EXPECT_EQ(r.flag, 0);
  EXPECT_NE(r.out.find("... Error_Fl: No error column read"), std::string::npos);
  EXPECT_EQ(r.obs.NOL_gals, 51);
  EXPECT_EQ(r.obs.count_points(), 51);
  EXPECT_EQ(r.obs.g_errors[0], -999.0);
  EXPECT_EQ(r.obs.g_masked[10], 0.0);
  EXPECT_EQ(r.obs.g_lambda[51], -999.0);
}

// The flag column reaches g_masked only when flag is 1: point 7 carries 99 in the file but reads
// back as 0 with flag 0. Errors are read in both passes.
TEST(ReadOBSpec, FlagsKeptOnlyWhenAskedFor) {
  test::TempDir tmp;
  const auto f = tmp.write("s.txt", ascii_spectrum(60, 4));
  for (int flag : {0, 1}) {
    ObsRun r;
    r.flag = flag;
    r.run(f);
    EXPECT_EQ(r.keep, 1);
    EXPECT_EQ(r.obs.g_masked[7], flag == 1 ? 99.0 : 0.0);
    EXPECT_DOUBLE_EQ(r.obs.g_errors[3], 0.1);
  }
  // Three columns with IsErroOn 0: errors replaced, IsFlagOn untouched.
  const auto g = tmp.write("t.txt", ascii_spectrum(60, 3));
  // With erro 0 the error column is read but replaced by -999, while flag keeps its value of 1.
  ObsRun r;
  r.erro = 0;
  r.run(g);
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.obs.g_errors[3], -999.0);
}

// The accepted range is 51 to 19999 points: 19 and 50 fail with a message naming the count, and
// 20000 or more fail with the maximum message. Even refused files must leave NOL_gals at most
// 20000.
TEST(ReadOBSpec, CountLimits) {
  test::TempDir tmp;
  struct Case { int n; int keep; const char* reason; };
  const Case cases[] = {{19, 0, "NOL_gals: 19"},
                        {50, 0, "NOL_gals: 50"},
                        {51, 1, nullptr},
                        {19999, 1, nullptr},
                        {20000, 0, "[Read_OBSpec] Numb_max > Maximum @@@@@"},
                        {20001, 0, "[Read_OBSpec] Numb_max > Maximum @@@@@"}};
  for (const auto& c : cases) {
    // Each case overwrites the same n.txt, so a run sees only its own case.
    const auto f = tmp.write("n.txt", ascii_spectrum(c.n, 3));
    ObsRun r;
    r.run(f);
    EXPECT_EQ(r.keep, c.keep) << c.n;
    if (c.reason) {
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.n;
      EXPECT_NE(test::read_file("spec.LOG").find(c.reason), std::string::npos) << c.n;
    }
    EXPECT_LE(r.obs.NOL_gals, 20000);
  }
}

TEST(ReadOBSpec, BadFilesFailWithTheirReport) {
  test::TempDir tmp;
  // Turning "4030" into "4028" puts point 30 below point 29 (4029). The dup variant makes them
  // equal, which is accepted.
  std::string decreasing = ascii_spectrum(60, 3);
  decreasing.replace(decreasing.find("4030 "), 4, "4028");
  std::string dup = ascii_spectrum(60, 3);
  dup.replace(dup.find("4030 "), 4, "4029");
  std::string nan_flux = ascii_spectrum(60, 3);
  // find("4030 ")+5 lands on the flux "1.03 ", and the five replacement characters keep the
  // record's layout intact.
  nan_flux.replace(nan_flux.find("4030 ") + 5, 5, "NaN  ");
  std::string inf_flux = ascii_spectrum(60, 3);
  inf_flux.replace(inf_flux.find("4030 ") + 5, 5, "-Inf ");
  // Records of the 80-point file are 15 characters ("4079 1.079 0.1\n"), so cutting 200 characters
  // leaves 13⅓ records short, ending the file mid-record.
  std::string truncated = ascii_spectrum(80, 3);
  truncated.resize(truncated.size() - 200);
  struct Case { std::string name, text; int keep; const char* reason; };
  const Case cases[] = {
      {"missing", "", 0, "[Read_OBSpec] arq_gals> does not exist"},
      {"empty", "", 0, "[Read_OBSpec] arq_gals> does not exist"},
      {"heads", "# only\n# heads\n", 0, "[Read_OBSpec] arq_gals> does not exist"},
      {"onecol", "# h\n4000\n4001\n", 0, "[Read_OBSpec] Less than 2 columns read"},
      // Tabs separate columns as blanks do: two columns of two points.
      {"tabs", "4000\t1.0\n4001\t1.0\n", 0, "[Read_OBSpec] # of λ's is not suffient for a fit"},
      {"blank", "# h\n\n" + ascii_spectrum(60, 2, ""), 0, "[Read_OBSpec] Less than 2 columns read"},
      {"decr", decreasing, 0, "[Read_OBSpec] λ is not incresing order"},
      {"dup", dup, 1, nullptr},
      // Values that are not numbers are kept for the intake to drop.
      {"nan", nan_flux, 1, nullptr},
      {"inf", inf_flux, 1, nullptr},
      {"trunc", truncated, 0, "[Read_OBSpec] Line cannot be read @@@@@"},  // a cut last record
      {"binary", std::string("SIMPLE  =                    T\0\0\x01\x02", 35), 0, nullptr},
  };
  // "missing" writes no file. "empty" and "heads" report the same "does not exist" message, so a
  // file with no data records is refused like an absent one. The binary row is built with an
  // explicit length of 35 so its embedded NULs survive, and only keep 0 is checked for it.
  for (const auto& c : cases) {
    std::string f = c.name == "missing" ? tmp.path() + "/nothing.txt" : tmp.write(c.name, c.text);
    ObsRun r;
    r.run(f);
    EXPECT_EQ(r.keep, c.keep) << c.name;
    if (c.reason) {
      EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << r.out;
    }
  }
}

TEST(ReadOBSpec, UnreadableLineRefusesTheFileAndNamesIt) {
  test::TempDir tmp;
  // 3 heading records, then 60 data records: file line 34 is the 31st point.
  const std::string good = ascii_spectrum(60, 3);
  auto with_line34 = [&](const std::string& rec) {
    std::string s = good;
    const std::size_t at = s.find("4030 ");
    s.replace(at, s.find('\n', at) - at, rec);
    return s;
  };
  struct Case { const char* name; std::string text; };
  // The nul row's explicit length of 14 keeps the NUL inside the record. 1.0e400 is beyond the
  // range of double. The short row gives two values where the file's other records give three.
  const Case bad[] = {
      {"text", with_line34("4030 1.03 oops")},
      {"words", with_line34("more text here")},
      {"nul", with_line34(std::string("4030 1.0\0 0.1", 14))},
      {"overflow", with_line34("4030 1.0e400 0.1")},
      {"short", with_line34("4030 1.03")},
      // A "/" ends a record's values: before the last one it leaves them unread.
      {"slash", with_line34("4030 / 0.1")},
      {"slash2", with_line34("4030 1.03/0.1")},
  };
  for (const auto& c : bad) {
    ObsRun r;
    r.run(tmp.write(c.name, c.text));
    EXPECT_EQ(r.keep, 0) << c.name;
    EXPECT_NE(r.out.find("[Read_OBSpec] Line cannot be read @@@@@"), std::string::npos)
        << c.name << r.out;
    EXPECT_NE(r.out.find("[Read_OBSpec] Line: 34@"), std::string::npos) << c.name << r.out;
    EXPECT_NE(test::read_file("spec.LOG").find("[Read_OBSpec] Line: 34"), std::string::npos)
        << c.name;
    EXPECT_EQ(r.out.find("[Read_OBSpec] A / cuts its values short") != std::string::npos,
              std::string(c.name).starts_with("slash"))
        << c.name << r.out;
  }
  // Blank and "#" records between or after the data are no data, and a "/"
  // after a record's last value ends it as read: every point is kept.
  std::string spaced = with_line34("4030 1.03 0.1 / a note\n\n# a note\n   ") + "\n\n";
  // The record "4030 1.03 0.1 / a note" is followed by a blank line, a "#" line, a whitespace-only
  // line and two trailing blank lines. All 60 points must still be read, with point 30 as flux
  // 1.03 and error 0.1.
  ObsRun r;
  r.run(tmp.write("spaced", spaced));
  EXPECT_EQ(r.keep, 1) << r.out;
  EXPECT_EQ(r.obs.NOL_gals, 60);
  EXPECT_EQ(r.obs.count_points(), 60);
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[59], 4059.0);
  EXPECT_DOUBLE_EQ(r.obs.g_fluxes[30], 1.03);
  EXPECT_DOUBLE_EQ(r.obs.g_errors[30], 0.1);
}

// An error column that is 0.0 everywhere clears erro and turns the errors into -999, as if the
// column were absent.
TEST(ReadOBSpec, AllZeroErrorsCountAsNoErrors) {
  test::TempDir tmp;
  std::string s = "# h\n";
  for (int i = 0; i < 60; ++i) s += std::to_string(4000 + i) + " 1.0 0.0\n";
  const auto f = tmp.write("s.txt", s);
  ObsRun r;
  r.run(f);
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.erro, 0);
  EXPECT_EQ(r.obs.g_errors[0], -999.0);
}

// The real file has 6001 points from 3200 to 9200 Å. Counting nonzero flags against flags equal to
// 99 shows that g_masked keeps the file's own flag values rather than reducing them to 0 or 1.
TEST(ReadOBSpec, RealSdssRestFrameSpectrum) {
  const std::string f = test::data_path("spectra/0414.51901.393.cxt");
  if (f.empty()) GTEST_SKIP() << "shared data not available";
  test::TempDir tmp;
  ObsRun r;
  r.run(f);
  ASSERT_EQ(r.keep, 1) << r.out;
  EXPECT_EQ(r.obs.NOL_gals, 6001);
  EXPECT_EQ(r.erro, 1);
  EXPECT_EQ(r.flag, 1);
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[0], 3200.0);
  EXPECT_DOUBLE_EQ(r.obs.g_lambda[6000], 9200.0);
  int flagged = 0, f99 = 0;
  for (int i = 0; i < 6001; ++i) {
    flagged += r.obs.g_masked[i] != 0.0;
    f99 += r.obs.g_masked[i] == 99.0;
  }
  EXPECT_GT(flagged, 0);
  EXPECT_GT(f99, 0);
  EXPECT_GT(flagged, f99);  // other flag values too
}

// ---------------- mask windows ----------------

struct MaskRun {
  // arq is set before the call because the reader takes it by reference and sets it to "NONE" on
  // failure. keep starts at 1 because a pass entered with keep 0 reads nothing.
  MaskWindows m;
  std::string arq;
  int keep = 1;
  std::string out;
  void run(const std::string& dir, const std::string& name) {
    arq = name;
    testing::internal::CaptureStdout();
    read_maspec(m, dir, arq, "prob.LOG", keep, 0);
    out = testing::internal::GetCapturedStdout();
  }
};

TEST(ReadMASpec, GoodFilesAndCountsBelowOne) {
  test::TempDir tmp;
  // The first record is the window count. Extra tokens after a window's three values are ignored,
  // and slots past Num_mask hold -999.
  tmp.write("m1", "3\n4000 4100 1\n5000 5100 0.5 extra\n6000.5 6010 2\n");
  MaskRun r;
  r.run(tmp.path() + "/", "m1");
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.m.Num_mask, 3);
  EXPECT_DOUBLE_EQ(r.m.luppmask[1], 5100);
  EXPECT_DOUBLE_EQ(r.m.llowmask[2], 6000.5);
  EXPECT_EQ(r.m.llowmask[3], -999.0);
  EXPECT_EQ(r.arq, "m1");
  EXPECT_TRUE(r.m.usable);
  // A file that lacks only its last announced window: that window is empty.
  tmp.write("m2", "3\n4000 4100 1\n5000 5100 1\n");
  // With three windows announced and two given, the missing third window becomes all -999 and keep
  // stays 1. The "short" row of BadFilesFail, with one window of three, fails instead.
  MaskRun s;
  s.run(tmp.path() + "/", "m2");
  EXPECT_EQ(s.keep, 1);
  EXPECT_EQ(s.arq, "m2");
  EXPECT_EQ(s.m.Num_mask, 3);
  EXPECT_DOUBLE_EQ(s.m.llowmask[1], 5000);
  EXPECT_EQ(s.m.llowmask[2], -999.0);
  EXPECT_EQ(s.m.luppmask[2], -999.0);
  EXPECT_EQ(s.m.mask_wei[2], -999.0);
  // Counts of 0 or below are accepted and give no windows.
  for (const char* txt : {"0\n", "-2\n"}) {
    tmp.write("m0", txt);
    MaskRun z;
    z.run(tmp.path() + "/", "m0");
    EXPECT_EQ(z.keep, 1);
    EXPECT_LE(z.m.Num_mask, 0);
  }
}

TEST(ReadMASpec, BadFilesFail) {
  test::TempDir tmp;
  std::string many = "21\n";
  // Writes 21 windows, one more than the 20 the reader allows.
  for (int i = 0; i < 21; ++i) many += std::to_string(4000 + 10 * i) + " " + std::to_string(4005 + 10 * i) + " 1\n";
  struct Case { std::string name, text, reason; };
  const Case cases[] = {
      {"missing", "", "[Read_MASpec] arq_mask> does not exist"},
      {"empty", "", "[Read_MASpec] Mask File contains ERROR"},
      {"short", "3\n4000 4100 1\n", "[Read_MASpec] Mask File contains ERROR"},
      {"word", "2\n4000 4100 1\nabc 5100 1\n", "[Read_MASpec] Mask File contains ERROR"},
      {"many", many, "[Read_MASpec] Num_mask > 20 windows @@"},
  };
  for (const auto& c : cases) {
    if (c.name != "missing") tmp.write(c.name, c.text);
    MaskRun r;
    r.run(tmp.path() + "/", c.name);
    EXPECT_EQ(r.keep, 0) << c.name;
    EXPECT_EQ(r.arq, "NONE") << c.name;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name;
    EXPECT_NE(test::read_file("prob.LOG").find(c.reason), std::string::npos) << c.name;
  }
  // A pass that has already failed reads nothing.
  MaskRun r;
  // Entering with keep 0 still leaves arq as "NONE".
  r.keep = 0;
  r.run(tmp.path() + "/", "many");
  EXPECT_EQ(r.arq, "NONE");
}

TEST(ReadMASpec, RealEmissionLineMasks) {
  const std::string f = test::data_path("masks/Masks.EmLines.SDSS.gm");
  if (f.empty()) GTEST_SKIP() << "shared data not available";
  test::TempDir tmp;
  // read_maspec takes the directory (ending in "/", as in the other calls) and the file name
  // separately, so the path is split after its last slash.
  const auto slash = f.rfind('/');
  MaskRun r;
  r.run(f.substr(0, slash + 1), f.substr(slash + 1));
  ASSERT_EQ(r.keep, 1) << r.out;
  EXPECT_EQ(r.m.Num_mask, 11);
  for (int k = 0; k < 11; ++k) {
    EXPECT_GT(r.m.llowmask[k], 3000.0);
    EXPECT_LT(r.m.llowmask[k], r.m.luppmask[k]);
  }
}

// ---------------- base library ----------------

// A synthetic SSP: flat L_lambda = f from lo to hi in steps of dx.
std::string ssp(double lo, double hi, double dx, double f, const std::string& head = "# ssp\n") {
  // x runs lo, lo+dx, … up to hi. The 1e-9 slack keeps hi itself despite accumulated rounding, so
  // 50 to 10000 in steps of 10 gives 996 points.
  std::ostringstream os;
  os << head;
  for (double x = lo; x <= hi + 1e-9; x += dx) os << x << "  " << f << "\n";
  return os.str();
}

struct BaseRun {
  BaseLibrary b;
  std::string arq;
  int qhc = 1, keep = 1;
  std::string out;
  void run(const std::string& list, const std::string& dir, double lo = 3000, double hi = 8000) {
    arq = list;
    testing::internal::CaptureStdout();
    // lo and hi, 3000 and 8000 by default, are the λ limits the base must cover.
    read_baspec(b, lo, hi, arq, dir, "prob.LOG", qhc, keep, 0);
    out = testing::internal::GetCapturedStdout();
  }
};

TEST(ReadBASpec, SyntheticBaseWithPhotonRates) {
  test::TempDir tmp;
  tmp.write("a.spec", ssp(50, 10000, 10, 1.0, "# one\n# two\n"));
  tmp.write("b.spec", ssp(50, 10000, 10, 2.0));
  tmp.write("c.spec", ssp(50, 10000, 10, 3.0));
  // Each list record gives file, age, metallicity, code, stellar mass, a sixth field and alphbase.
  // Ages compare by value, so 1.0e9 and 1e9 count as one age.
  tmp.write("base.txt",
            "3  [N_base]\n"
            "a.spec 1.0e9 0.02 c1 0.5 0 0\n"
            "b.spec 1e9 0.004 c2 1.0 1 0.4\n"
            "c.spec 2e9 0.02 c3 0.7 0 0\n"
            "# comments follow\n");
  BaseRun r;
  r.run("base.txt", tmp.path() + "/");
  ASSERT_EQ(r.keep, 1) << r.out;
  EXPECT_EQ(r.arq, "base.txt");
  EXPECT_EQ(r.b.Num_base, 3);
  EXPECT_EQ(r.b.Num_ages, 2);  // 1.0e9 and 1e9 are one age
  EXPECT_EQ(r.b.Num_mets, 2);
  EXPECT_EQ(r.b.s_fluxes.ncols, 3);
  EXPECT_EQ(r.b.s_fluxes.nrows, r.b.NOl_base);
  EXPECT_EQ(static_cast<int>(r.b.s_lambda.size()), r.b.NOl_base);
  EXPECT_DOUBLE_EQ(r.b.s_fluxes(0, 1), 2.0);
  EXPECT_EQ(r.b.filebase[2], "c.spec");
  EXPECT_EQ(r.b.cod_base[1], "c2");
  EXPECT_DOUBLE_EQ(r.b.alphbase[1], 0.4);
  EXPECT_EQ(r.qhc, 1);
  // Flat L = 1: Q = 19.2607 * (911.76^2 - 50^2) / 2 in units of 1e40 photons/s.
  const double q = 19.260731201844127 * (911.76 * 911.76 - 50.0 * 50.0) / 2.0;
  // b.spec's flux of 2 doubles the photon rate of a.spec's flux of 1, and the rates fall from qhc
  // to qhe1 to qhe2.
  EXPECT_NEAR(r.b.qhc_base[0], q, 0.02 * q);
  EXPECT_NEAR(r.b.qhc_base[1] / r.b.qhc_base[0], 2.0, 1e-9);
  EXPECT_GT(r.b.qhc_base[0], r.b.qhe1base[0]);
  EXPECT_GT(r.b.qhe1base[0], r.b.qhe2base[0]);
  EXPECT_DOUBLE_EQ(r.b.mst_base[0], 0.5);
  // (3000-50)/10+1 = 296: λ = 3000 is 0-based point 295, so Ilowbase is the 1-based number of the
  // last point at or below lo.
  EXPECT_EQ(r.b.Ilowbase, static_cast<int>((3000 - 50) / 10) + 1);
}

// SSPs that start at 2000 Å give no ionising photons: all three rates are 0, qhc is cleared and a
// warning is printed, while keep stays 1.
TEST(ReadBASpec, BaseAbove100AngstromHasNoIonisingPhotons) {
  test::TempDir tmp;
  tmp.write("a.spec", ssp(2000, 9000, 5, 1.0));
  tmp.write("base.txt", "1\na.spec 1e9 0.02 c1 1.0 0 0\n");
  BaseRun r;
  r.run("base.txt", tmp.path() + "/");
  ASSERT_EQ(r.keep, 1);
  EXPECT_EQ(r.qhc, 0);
  EXPECT_EQ(r.b.qhc_base[0], 0.0);
  EXPECT_EQ(r.b.qhe1base[0], 0.0);
  EXPECT_EQ(r.b.qhe2base[0], 0.0);
  EXPECT_NE(r.out.find("[Read_BASpec] SSPs start above 100 Å @"), std::string::npos);
}

TEST(ReadBASpec, ProgressLineIsRedrawnAndEndedOnce) {
  test::TempDir tmp;
  tmp.write("a.spec", ssp(2000, 9000, 5, 1.0));
  std::string list = "60\n";
  // The 60 records differ only in age, so the reader passes over one file 60 times.
  for (int i = 0; i < 60; ++i) list += "a.spec " + std::to_string(1e9 + i) + " 0.02 c 1.0 0 0\n";
  tmp.write("base.txt", list);
  BaseRun r;
  r.run("base.txt", tmp.path() + "/");
  ASSERT_EQ(r.keep, 1);
  // First element: spinner only (no stars yet, no trailing blank).
  EXPECT_NE(r.out.find("    |   1.67 %\r"), std::string::npos) << r.out.substr(0, 200);
  // Progress for element i is i/60: 1/60 prints 1.67 % and 2/60 prints 3.33 %. Each redraw ends in
  // "\r", and the spinner character changes between redraws.
  EXPECT_NE(r.out.find("    / *   3.33 %\r"), std::string::npos);
  // The last redraw is ended by the closing blank line alone.
  EXPECT_NE(r.out.find(std::string(52, '*') + " 100.00 %\r\n    [Read_BASpec]\n"),
            std::string::npos);
}

TEST(ReadBASpec, StellarMassOutsideUnitIntervalIsAWarning) {
  test::TempDir tmp;
  tmp.write("a.spec", ssp(2000, 9000, 5, 1.0));
  // The second element's mass of 1.2 triggers the warning, yet mst_base[0], whose own value 1.0 is
  // in range, reads back as 0 too. keep stays 1.
  tmp.write("base.txt", "2\na.spec 1e9 0.02 c1 1.0 0 0\na.spec 2e9 0.02 c1 1.2 0 0\n");
  BaseRun r;
  r.run("base.txt", tmp.path() + "/");
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.b.mst_base[0], 0.0);
  EXPECT_NE(r.out.find("[Read_BASpec] M* are not reliable @@@@"), std::string::npos);
}

TEST(ReadBASpec, BadBasesFailWithTheirReport) {
  test::TempDir tmp;
  tmp.write("good.spec", ssp(2000, 9000, 5, 1.0));
  tmp.write("other.spec", ssp(2000, 9000, 2.5, 1.0));
  tmp.write("short.spec", ssp(3500, 9000, 5, 1.0));
  // edge.spec ends exactly at the upper limit of 8000 and is refused like short.spec, which starts
  // above 3000. The base must have points strictly beyond both limits.
  tmp.write("edge.spec", ssp(2000, 8000, 5, 1.0));    // last point equals grid_hi
  tmp.write("decr.spec", "2000 1\n2100 1\n2050 1\n9000 1\n");
  tmp.write("bad.spec", "2000 1\n2100 x\n9000 1\n");
  tmp.write("nan.spec", "2000 1\n2100 nan\n9000 1\n");
  tmp.write("empty.spec", "# nothing\n");
  // A "#" that is not in the first column is a read error, not a comment.
  tmp.write("hash2.spec", " # comment in column 2\n2000 1\n9000 1\n");
  tmp.write("ion.spec", "50 1\n50 1\n100 1\n2000 1\n9000 1\n");  // equal λ with photon rates
  // Announces 2001 elements with no records, which fails on the count before any file is read.
  std::string big = "2001\n";
  struct Case { std::string name, list, reason; };
  const Case cases[] = {
      {"nolist", "", "[Read_BASpec] arq_base> does not exist"},
      {"emptylist", "", "[Read_BASpec] Base File contains ERROR"},
      {"zero", "0\n", "[Read_BASpec] Num_base is less than 1@"},
      {"big", big, "[Read_BASpec] Whoops-a-daisy--Num_base"},
      {"word", "2\ngood.spec 1e9 0.02 c1 1.0 0 zz\n", "[Read_BASpec] Base File contains ERROR"},
      {"fewer", "2\ngood.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] arq_file> does not exist"},
      {"missing", "1\nnone.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] arq_file> does not exist"},
      {"cover", "1\nshort.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] Ilowbase--Iuppbase === 0"},
      {"edge", "1\nedge.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] Ilowbase--Iuppbase === 0"},
      {"mixed", "2\ngood.spec 1e9 0.02 c1 1.0 0 0\nother.spec 1e9 0.02 c1 1.0 0 0\n",
       "[Read_BASpec] λ grids of SSPs differ @"},
      {"decr", "1\ndecr.spec 1e9 0.02 c1 1.0 0 0\n", "[Read_BASpec] λ is not incresing order"},
      {"badrec", "1\nbad.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] arq_file> read problem @"},
      {"nanrec", "1\nnan.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] arq_file> read problem @"},
      {"empty", "1\nempty.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] Ilowbase--Iuppbase === 0"},
      {"hash2", "1\nhash2.spec 1e9 0.02 c1 1.0 0 0\n", "[ReadTextBAS] arq_file> read problem @"},
      {"ion", "1\nion.spec 1e9 0.02 c1 1.0 0 0\n", "[Read_BASpec] QH integration failed @"},
  };
  // Every failure must set keep to 0 and arq to "NONE", and write its reason to stdout and
  // prob.LOG. The "fewer" row, with one record for two announced, is reported as a missing file.
  for (const auto& c : cases) {
    if (c.name != "nolist") tmp.write(c.name + ".list", c.list);
    BaseRun r;
    r.run(c.name + ".list", tmp.path() + "/");
    EXPECT_EQ(r.keep, 0) << c.name;
    EXPECT_EQ(r.arq, "NONE") << c.name;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_NE(test::read_file("prob.LOG").find(c.reason), std::string::npos) << c.name;
  }
  // Nothing happens once the run's base has failed.
  BaseRun r;
  // Entering with keep 0 reads nothing: arq becomes "NONE" and Num_base stays 0.
  r.keep = 0;
  r.run("fewer.list", tmp.path() + "/");
  EXPECT_EQ(r.arq, "NONE");
  EXPECT_EQ(r.b.Num_base, 0);
}

TEST(ReadBASpec, RealBc03Base) {
  const std::string list = test::data_path("bases/bc03/Base.BC03.N");
  if (list.empty()) GTEST_SKIP() << "shared data not available";
  test::TempDir tmp;
  const std::string dir = list.substr(0, list.rfind('/') + 1);
  BaseRun r;
  // The limits of 3400 and 8900 Å here give 6900 base points. The 45 elements form 15 ages by 3
  // metallicities.
  r.run(list, dir, 3400, 8900);
  ASSERT_EQ(r.keep, 1) << r.out;
  EXPECT_EQ(r.b.Num_base, 45);
  EXPECT_EQ(r.b.Num_ages, 15);
  EXPECT_EQ(r.b.Num_mets, 3);
  EXPECT_EQ(r.b.NOl_base, 6900);
  EXPECT_EQ(r.qhc, 1);
  int young = -1, old = -1;
  for (int i = 0; i < 45; ++i) {
    // Ages are matched within a tolerance because they are read from text, and metallicity 0.02 is
    // compared exactly.
    if (r.b.met_base[i] == 0.02 && std::fabs(r.b.age_base[i] - 1e6) < 1.0) young = i;
    if (r.b.met_base[i] == 0.02 && std::fabs(r.b.age_base[i] - 13e9) < 1e3) old = i;
  }
  ASSERT_GE(young, 0);
  ASSERT_GE(old, 0);
  // Published photon rates per solar mass (log Q(H)).
  EXPECT_NEAR(std::log10(r.b.qhc_base[young] * 1e40), 46.62, 0.05);
  EXPECT_NEAR(std::log10(r.b.qhc_base[old] * 1e40), 40.95, 0.1);
  int ten = -1;
  for (int i = 0; i < 45; ++i)
    if (r.b.met_base[i] == 0.02 && std::fabs(r.b.age_base[i] - 1e7) < 1.0) ten = i;
  ASSERT_GE(ten, 0);
  EXPECT_NEAR(std::log10(r.b.qhc_base[ten] * 1e40), 44.233, 0.05);
  for (int i = 0; i < 45; ++i) {
    EXPECT_GT(r.b.mst_base[i], 0.0);
    EXPECT_GT(r.b.qhc_base[i], 0.0);
  }
}

}  // namespace
}  // namespace vesk
