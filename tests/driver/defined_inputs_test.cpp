// Inputs whose reading is defined, run through VESK: a list whose last
// distance is not above 0 (0, negative, nan) uses no distances (with a warning naming the line);
// a base element of age 0 is fitted; values that commas separate are read as
// free-format reading reads them, while a decimal comma is refused naming its
// place; a plot configuration that cannot be read ends the run whether or not
// its lock was taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

std::string toy_base() { return source_path("examples/base/Base.TOY.N"); }

// The text of a file without the lines that hold `skip`.
std::string without(const std::string& text, const std::string& skip) {
  std::istringstream in(text);
  std::string out;
  for (std::string l; std::getline(in, l);)
    if (l.find(skip) == std::string::npos) out += l + "\n";
  return out;
}

// ---------------- distances of a list ----------------

// Every pass of these lists ends at the short base, after its summary: each
// entry shows that it was reached and at which distance.
TEST(DefinedInputs, ListWhoseLastDistanceIsZeroOrBelowUsesNone) {
  struct Case {
    const char* list;
    std::vector<std::string> extra;
    const char* last;  // the line and distance the warning names
    const char* name;
    const char* shown;  // the distance every entry is fitted at
    const char* said;
  };
  const Case cases[] = {
      {"a.txt 91.3\nb.txt 20\nc.txt 0\n", {}, "line 3 has the last distance, 0", "c.txt",
       "10.000 ( Assumed!!! )", "10 Mpc (assumed) unless -d gives one"},
      // A 0 that no pass uses does not end the run; a blank line is no entry.
      {"a.txt 91.3\nb.txt 0\n\nc.txt -5\n", {"-d", "7"}, "line 4 has the last distance, -5", "c.txt", "7.000",
       "7.000 Mpc (-d)"},
      {"a.txt 20\nb.txt 30\nc.txt -0.0\n", {}, "line 3 has the last distance, -0.0", "c.txt",
       "10.000 ( Assumed!!! )", "10 Mpc (assumed) unless -d gives one"},
      // A last distance that is not a number is not above 0 either; a nan
      // before it is no distance that a pass uses.
      {"a.txt nan\nb.txt 20\nc.txt nan\n", {}, "line 3 has the last distance, nan", "c.txt",
       "10.000 ( Assumed!!! )", "10 Mpc (assumed) unless -d gives one"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* s : {"a.txt", "b.txt", "c.txt"}) dir.write(s, line_spectrum());
    dir.write("list.txt", c.list);
    std::vector<std::string> args = c.extra;  // a -d before -l is known to the list check
    for (const char* a : {"-l", "list.txt", "-b", "Base.early", "-verbose", "0"}) args.push_back(a);
    early_base();
    RunResult r = run_vesk(args);
    EXPECT_EQ(r.status, 1) << c.list << r.out;  // every pass ends at the short base
    EXPECT_TRUE(contains(r.out, "    ... N_failed: 3\n")) << c.list << r.out;
    EXPECT_EQ(count(r.out, std::string("    ... L_DisMpc: ") + c.shown + "\n"), 3u) << c.list << r.out;
    const std::string why = std::string("    [MainVESKv1b- Distances not used @@@@@\n    ... lst_gals: list.txt\n") +
                            "    ... " + c.last + ": " + c.name + "\n" +
                            "    ... A list whose last distance is not above 0 uses none\n" +
                            "    ... Every spectrum is fitted at " + c.said + "\n";
    EXPECT_TRUE(contains(r.out, why)) << c.list << r.out;
    EXPECT_TRUE(contains(problem_logs(), why)) << c.list;
  }
}

// ---------------- a base element of age 0 ----------------

// The element of age 0 is fitted like any other; the light-weighted mean log
// age takes for it the log of the youngest positive age, and the mean age 0.
TEST(DefinedInputs, BaseElementOfAgeZeroIsFitted) {
  TempDir dir;
  short_configuration(3, false);
  const fs::path src = fs::path(toy_base()).parent_path();
  for (const auto& e : fs::directory_iterator(src))
    if (e.path().extension() == ".spec") fs::copy_file(e.path(), e.path().filename());
  std::string list = read_file(toy_base());
  const std::string row = "toy_ssp_z0020_t1e6.spec       1.00000e+06";
  const std::size_t at = list.find(row);
  ASSERT_NE(at, std::string::npos);
  list.replace(at, row.size(), "toy_ssp_z0020_t1e6.spec       0          ");
  dir.write("Base.zero", list);
  dir.write("gal.txt", line_spectrum(7));
  RunResult r = run_vesk({"-i", "gal.txt", "-b", "Base.zero", "-s", "3600", "6400", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "[PROBLEM_FIT]")) << r.out;

  // The best model's table: x_j (%) and age_j of each element.
  const std::string report = read_file("gal.txt.VESK.ascii");
  const std::size_t head = report.find("#   j         x_j(%)");
  ASSERT_NE(head, std::string::npos) << report;
  std::istringstream rows(report.substr(report.find('\n', head) + 1));
  std::vector<double> x, age;
  for (std::string l; std::getline(rows, l) && !l.empty();) {
    std::istringstream w(l);
    int j = 0;
    double xj = 0, mini = 0, mcor = 0, aj = 0;
    w >> j >> xj >> mini >> mcor >> aj;
    x.push_back(xj);
    age.push_back(aj);
  }
  ASSERT_EQ(x.size(), 10u) << report;
  EXPECT_EQ(age[5], 0.0);
  ASSERT_GT(x[5], 1.0) << "the element of age 0 takes part in the fit\n" << report;
  const double agemin = 1.0e6;  // the other element of 1 Myr
  double sx = 0, sla = 0, sa = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    sx += x[j];
    sla += x[j] * std::log10(std::max(age[j], agemin));
    sa += x[j] * age[j];
  }
  const std::string st = "gal.txt.VESK_ST.fits";
  EXPECT_NEAR(fits_key(st, "BSTLLAGE"), sla / sx, 1e-3);
  EXPECT_NEAR(fits_key(st, "BST_LAGE") / (sa / sx), 1.0, 1e-3);
  // Every number of the report is finite.
  std::istringstream words(report);
  for (std::string w; words >> w;) {
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (end != w.c_str() && *end == '\0') {
      EXPECT_TRUE(std::isfinite(v)) << w;
    }
  }
}

// ---------------- commas between values ----------------

// Data rows whose values commas separate ("3501.,1.02,0.02,0") give the same
// fit as the same rows separated by blanks.
TEST(DefinedInputs, DataRowsSeparatedByCommasAreReadAsFreeFormat) {
  // The test spectrum with a point after every wavelength.
  std::string blanks, commas;
  {
    std::istringstream in(line_spectrum(3));
    bool first = true;
    for (std::string l; std::getline(in, l);) {
      std::istringstream w(l);
      std::string a, b, e, f;
      w >> a >> b >> e >> f;
      if (a.find('.') == std::string::npos) a += ".";
      blanks += a + " " + b + " " + e + " " + f + "\n";
      // The first row counts the columns: blanks separate them there.
      commas += first ? a + " " + b + " " + e + " " + f + "\n" : a + "," + b + "," + e + "," + f + "\n";
      first = false;
    }
  }
  std::string result[2];
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    short_configuration(3, false);
    dir.write("gal.txt", k == 0 ? blanks : commas);
    RunResult r = run_vesk({"-i", "gal.txt", "-b", toy_base(), "-s", "3600", "6400", "2"});
    ASSERT_EQ(r.status, 0) << r.out;
    result[k] = without(read_file("gal.txt.VESK.ascii"), "[idt_all");
  }
  ASSERT_FALSE(result[0].empty());
  EXPECT_EQ(result[0], result[1]) << "the same fit";
}

// A value that can be a decimal comma (digits, a comma, digits) is refused
// naming its line and column or setting; commas that cannot be one separate.
TEST(DefinedInputs, OnlyADecimalCommaIsRefused) {
  TempDir dir;
  create_conf("default.config");
  struct Case {
    const char* what;  // "lbd_norm" or a data row at 4000 A
    const char* value;
    std::vector<std::string> why;  // none when read
  };
  const std::string line501 = "    [Read_OBSpec] Line: 501@";
  const Case cases[] = {
      {"row", "4000.,1.0,0.02,0", {}},
      {"row", "4000.0,1.0 0.02, 0", {}},
      {"row", "4000,1.5,0.02,0", {}},
      {"row", "4000 1,5 0.02 0", {line501, "    [Read_OBSpec] Column 2: 1,5 is not a number\n"}},
      {"row", "4000,21,328,0.02,0", {line501, "    [Read_OBSpec] Column 1: 4000,21,328 is not a number\n"}},
      {"row", "4000 1.0 0.02 1,0e-2", {line501, "    [Read_OBSpec] Column 4: 1,0e-2 is not a number\n"}},
      {"row", "4000 1.0,,0.02 0", {line501, "    [Read_OBSpec] Column 2: 1.0,,0.02 is not a number\n"}},
      {"lbd_norm", "4020.5,4100.", {}},
      {"lbd_norm", "4020,5", {"    [Read_Config] line 11 [lbd_norm]: 4020,5\n"}},
  };
  for (const Case& c : cases) {
    std::string conf = read_file("default.config"), spectrum = line_spectrum();
    if (std::string(c.what) == "lbd_norm") {
      set_key(conf, "lbd_norm", c.value);
    } else {
      // Line 501 is the point at 4000 A.
      const std::size_t at = spectrum.find("\n4000 ") + 1;
      spectrum.replace(at, spectrum.find('\n', at) - at, c.value);
    }
    dir.write("VESK.config", conf);
    dir.write("gal.txt", spectrum);
    RunResult r = run_vesk({"-i", "gal.txt", "-b", early_base(), "-verbose", "1"});
    EXPECT_EQ(r.status, 1) << c.value << r.out;  // the pass ends at the short base, or before
    if (c.why.empty()) {
      EXPECT_TRUE(contains(r.out, "[Read_BASpec]")) << c.value << r.out;
      EXPECT_FALSE(contains(r.out, "cannot be read")) << c.value << r.out;
      EXPECT_FALSE(contains(r.out, "contains ERROR")) << c.value << r.out;
      if (std::string(c.what) == "lbd_norm") {
        EXPECT_TRUE(contains(r.out, "    ... lbd_norm: 4020.50000\n")) << r.out;
      }
    } else {
      for (const std::string& why : c.why) {
        EXPECT_TRUE(contains(r.out, why)) << c.value << r.out;
        EXPECT_TRUE(contains(problem_logs() + read_file("gal.txt.VESK.LOG"), why)) << c.value;
      }
      EXPECT_FALSE(contains(r.out, "[Read_BASpec]")) << c.value << ": the pass ends before the base";
    }
    for (const auto& f : fs::directory_iterator("."))
      if (f.path().filename().string().starts_with("VESK_") || f.path().filename() == "gal.txt.VESK.LOG")
        fs::remove(f.path());
  }
}

// ---------------- a plot configuration that cannot be read ----------------

// Read under its lock, it ends the run with its reader's report: no spectrum
// is fitted on other plot settings, and the file stays as it is. When its
// lock cannot be taken (an empty lock made by hand) the file is not read on
// that pass: the pass goes on with the initial plot settings and a warning
// that names the lock; the file and the lock stay as they are.
TEST(DefinedInputs, UnreadablePlotConfigurationEndsTheRunUnderItsLockOnly) {
  for (const bool locked : {false, true}) {
    TempDir dir;
    short_configuration(3, false);
    std::string plot = read_file("PLOT.config");
    set_key(plot, "m_frames", "abc");
    dir.write("PLOT.config", plot);
    if (locked) dir.write("PLOT.config.lock", "");
    dir.write("gal.txt", line_spectrum(5));
    RunResult r = run_vesk({"-i", "gal.txt", "-b", toy_base(), "-s", "3600", "6400", "2"});
    EXPECT_EQ(r.status, locked ? 0 : 1) << locked << r.out;
    const std::string why = "    [ReadPLOTcon] Plot-file contains ERROR\n    [ReadPLOTcon] line 9 [m_frames]: abc\n";
    EXPECT_EQ(contains(r.out, why), !locked) << locked << r.out;
    EXPECT_EQ(contains(problem_logs(), why), !locked) << locked;
    EXPECT_EQ(fs::exists("gal.txt.VESK_ST.fits"), locked) << locked << ": no fit on other plot settings";
    EXPECT_EQ(fs::exists("gal.txt.VESK.ascii"), locked) << locked;
    EXPECT_EQ(read_file("PLOT.config"), plot) << locked;
    if (locked) {
      const std::string report = "    [MainVESKv1b- Plot lock not taken @@@@\n    ... Lock file: ./PLOT.config.lock\n"
                                 "    ... owned_by: none named\n"
                                 "    ... PLOT.config not read: the initial plot settings are used\n";
      EXPECT_TRUE(contains(r.out, report)) << r.out;
      EXPECT_TRUE(contains(problem_logs(), report));
      EXPECT_EQ(read_file("PLOT.config.lock"), "");
    }
  }
}

}  // namespace
}  // namespace vesk::test
