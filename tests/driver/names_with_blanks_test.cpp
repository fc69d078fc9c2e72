// Names that hold a blank, given to VESK as a user gives them: a spectrum, a
// folder, a quoted list entry or an output name with a blank keeps it whole
// in every file written for it, so the files are the ones the screen names,
// nothing lands outside the output folders, and two spectra whose names
// share their first word keep their results apart.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

constexpr double kLight = 299792.458;
constexpr double kStarZ = 0.001;  // 300 km/s, inside the default search window

// The emission spectrum of the whole-run tests moved to redshift z.
std::string spectrum_at(double z, unsigned seed) {
  return emission_spectrum(seed, {{3727.3 * (1 + z), 3.0}, {4861.3 * (1 + z), 2.0},
                                  {5006.8 * (1 + z), 3.0}, {6562.8 * (1 + z), 6.0}});
}

// Wavelengths and fluxes of a text spectrum.
void columns(const std::string& text, std::vector<float>& lam, std::vector<float>& flux) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double l = 0, f = 0;
    if (w >> l >> f) {
      lam.push_back(static_cast<float>(l));
      flux.push_back(static_cast<float>(f));
    }
  }
}

// The spectrum as a one-dimensional FITS image (linear axis from 3500 Å in
// 1 Å steps).
void write_image(const std::string& name, const std::string& text) {
  std::vector<float> lam, flux;
  columns(text, lam, flux);
  fitsfile* f = nullptr;
  int st = 0;
  long n = static_cast<long>(flux.size());
  fits_create_file(&f, ("!" + name).c_str(), &st);
  fits_create_img(f, FLOAT_IMG, 1, &n, &st);
  double crval = 3500.0, cdelt = 1.0, crpix = 1.0;
  fits_write_key(f, TDOUBLE, "CRVAL1", &crval, nullptr, &st);
  fits_write_key(f, TDOUBLE, "CDELT1", &cdelt, nullptr, &st);
  fits_write_key(f, TDOUBLE, "CRPIX1", &crpix, nullptr, &st);
  fits_write_img(f, TFLOAT, 1, n, flux.data(), &st);
  fits_close_file(f, &st);
  ASSERT_EQ(st, 0) << name;
}

// The spectrum as a survey table (flux, loglam, ivar and and_mask columns).
void write_table(const std::string& name, const std::string& text) {
  std::vector<float> lam, flux;
  columns(text, lam, flux);
  for (float& l : lam) l = std::log10(l);
  write_table_spectrum(name, flux, lam, std::vector<float>(flux.size(), 2500.0f),
                       std::vector<int>(flux.size(), 0));
}

// Every regular file below the working directory, but the run's own files
// (hidden nebular tables, problem logs).
std::set<std::string> files_here() {
  std::set<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.starts_with('.') || (name.starts_with("VESK_") && name.ends_with(".LOG")))
      continue;
    all.insert(e.path().lexically_relative(".").string());
  }
  return all;
}

// The value of the "[arq_gals]" line of an ASCII report.
std::string report_input(const std::string& report) {
  std::istringstream in(read_file(report));
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("[arq_gals]");
    if (at == std::string::npos) continue;
    std::string v = line.substr(0, at);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  return "(none)";
}

// A file the runs read: a spectrum as a text file ('a' at rest, 'z' at
// kStarZ), a FITS image ('i') or table ('t') of the rest spectrum; a text
// ('l': a list, a mask) or a copy of the file `text` names ('c').
struct Input {
  std::string name;
  char kind;
  std::string text = "";
};

// The results of one spectrum: `dir` + `outs` is the name every file of it
// starts with; `plot` that of its result plot when it lies elsewhere.
struct Result {
  std::string dir, outs;
  std::string input;  // as its report names it
  double z;           // its redshift (NAN: not checked)
  std::string plot = "";
};

// Runs the case and checks every result: its files exist under their whole
// names, the screen names them so, each holds its own spectrum's fit, and no
// other file was written.
void check_case(const char* what, const std::vector<Input>& inputs, const std::vector<std::vector<std::string>>& runs,
                const std::vector<Result>& results, const std::vector<std::string>& extras = {}) {
  TempDir dir;
  short_configuration();
  std::set<std::string> expected = {"VESK.config", "PLOT.config"};
  for (const Input& in : inputs) {
    expected.insert(in.name);
    if (in.kind == 'l') dir.write(in.name, in.text);
    else if (in.kind == 'c') dir.write(in.name, read_file(in.text));
    else if (in.kind == 'a') dir.write(in.name, spectrum_at(0.0, 1));
    else if (in.kind == 'z') dir.write(in.name, spectrum_at(kStarZ, 2));
    else if (in.kind == 'i') write_image(in.name, spectrum_at(0.0, 3));
    else write_table(in.name, spectrum_at(0.0, 4));
  }
  for (const char* d : {"out dir", "plot dir", "tab dir"}) fs::create_directory(d);
  std::string out;
  for (std::vector<std::string> args : runs) {
    if (std::find(args.begin(), args.end(), "-b") == args.end())
      args.insert(args.end(), {"-b", source_path("examples/base/Base.TOY.N")});
    args.insert(args.end(), {"-s", "3600", "6400", "2"});
    const RunResult r = run_vesk(args);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
    EXPECT_FALSE(contains(r.out, " exists\n")) << what << ": skipped\n" << r.out;
    out += r.out;
  }
  for (const Result& res : results) {
    const std::string stem = res.dir + res.outs;
    const std::string plot = res.plot.empty() ? stem : res.plot;
    for (const std::string& f : {stem + "_1D.fits", stem + "_DE.fits", stem + "_EL.fits", stem + "_ST.fits",
                                 stem + ".ascii", stem + ".LOG", stem + ".redshift.coL.eps", plot + ".coL.eps"}) {
      EXPECT_TRUE(fs::is_regular_file(f)) << what << ": " << f;
      expected.insert(fs::path(f).lexically_normal().string());
    }
    EXPECT_TRUE(contains(out, "    ... arq_outs: " + res.outs + "\n")) << what << ": " << res.outs << "\n" << out;
    EXPECT_TRUE(contains(out, "    ... arq_logs: " + stem + ".LOG\n")) << what << ": " << stem << "\n" << out;
    EXPECT_EQ(report_input(stem + ".ascii"), res.input) << what;
    if (!std::isnan(res.z)) {
      EXPECT_NEAR(fits_key(stem + "_1D.fits", "REDSHIFT"), res.z, 30.0 / kLight) << what << ": " << stem;
    }
  }
  for (const std::string& e : extras) expected.insert(e);
  EXPECT_EQ(files_here(), expected) << what;
}

TEST(NamesWithBlanks, EveryFileOfASpectrumKeepsItsWholeName) {
  const double any = NAN;
  // Two spectra whose names share their first word: the second is fitted too.
  check_case("-i with blanks", {{"my galaxy.txt", 'a'}, {"my star.txt", 'z'}},
             {{"-i", "my galaxy.txt"}, {"-i", "my star.txt"}},
             {{"./", "my galaxy.txt.VESK", "my galaxy.txt", 0.0}, {"./", "my star.txt.VESK", "my star.txt", kStarZ}});
  check_case("a folder with a blank", {{"sub dir/gal.txt", 'z'}}, {{"-i", "sub dir/gal.txt"}},
             {{"sub dir/", "gal.txt.VESK", "gal.txt", kStarZ}});
  check_case("a FITS image", {{"img one.fits", 'i'}}, {{"-i", "img one.fits"}},
             {{"./", "img one.fits.VESK", "img one.fits", 0.0}});
  check_case("a FITS table", {{"tab one.fits", 't'}}, {{"-i", "tab one.fits"}},
             {{"./", "tab one.fits.VESK", "tab one.fits", any}});
  std::vector<Input> base_and_mask = {{"gal.txt", 'a'}, {"mask dir/my mask.gm", 'l', "1\n4000 4010 0.0 window\n"}};
  for (const auto& e : fs::directory_iterator(source_path("examples/base")))
    base_and_mask.push_back({"base dir/" + e.path().filename().string(), 'c', e.path().string()});
  check_case("a base and a mask in folders with blanks", base_and_mask,
             {{"-i", "gal.txt", "-b", "base dir/Base.TOY.N", "-mdir", "mask dir/my mask.gm"}},
             {{"./", "gal.txt.VESK", "gal.txt", 0.0}});
  check_case("-o with a blank", {{"gal.txt", 'z'}}, {{"-i", "gal.txt", "-o", "out dir/run1"}},
             {{"out dir/", "run1", "gal.txt", kStarZ}});
  check_case("a list with quoted entries",
             {{"list.txt", 'l', "\"my galaxy.txt\"\ngal.txt\n\"my star.txt\"\n"},
              {"my galaxy.txt", 'a'}, {"gal.txt", 'a'}, {"my star.txt", 'z'}},
             {{"-l", "list.txt"}},
             {{"./", "my galaxy.txt.VESK", "my galaxy.txt", 0.0},
              {"./", "gal.txt.VESK", "gal.txt", 0.0},
              {"./", "my star.txt.VESK", "my star.txt", kStarZ}},
             {"SampleStatistics_list.txt.table", "SampleEmissionEL_list.txt.table"});
  check_case("-o, -p and -t with blanks in a list run", {{"list.txt", 'l', "\"my star.txt\"\n"}, {"my star.txt", 'z'}},
             {{"-l", "list.txt", "-o", "out dir/run 1", "-p", "plot dir/p 1", "-t", "tab dir/t 1"}},
             {{"out dir/", "my star.txt.run 1", "my star.txt", kStarZ, "plot dir/my star.txt.run 1.p 1"}},
             {"tab dir/SampleStatistics_list.txt.t 1.table", "tab dir/SampleEmissionEL_list.txt.t 1.table"});
}

// A sample-table row cut short (a run died while appending it) whose stem
// holds a blank is told by its spectrum field, not by its first blank: the
// spectrum fitted again drops it and appends its whole row.
TEST(NamesWithBlanks, TornRowOfAStemWithABlankIsDropped) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("my galaxy.txt", spectrum_at(0.0, 1));
  dir.write("my star.txt", spectrum_at(kStarZ, 2));
  dir.write("list.txt", "\"my galaxy.txt\"\n");
  const std::vector<std::string> args = {"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"),
                                         "-s", "3600", "6400", "2"};
  RunResult first = run_vesk(args);
  ASSERT_EQ(first.status, 0) << first.out;
  // The field is 50 characters wide, the stem at its right.
  std::ofstream("SampleEmissionEL_list.txt.table", std::ios::app)
      << std::string(50 - 16, ' ') << "my star.txt.VESK   1.0E+00   2.0";
  dir.write("list.txt", "\"my galaxy.txt\"\n\"my star.txt\"\n");
  RunResult r = run_vesk(args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Incomplete last line dropped: ./SampleEmissionEL_list.txt.table\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 1\n")) << r.out;
  expect_rows_once({"my galaxy.txt.VESK", "my star.txt.VESK"});
}

// Every row of both tables splits into as many fields as the columns the
// header names (the statistics table's "# spectrum ..." line; the line
// table's 51 lines of four values after the name), and its first field is
// the name of a spectrum of `stems`, each once.
void expect_columns(std::vector<std::string> stems) {
  std::sort(stems.begin(), stems.end());
  const std::vector<std::string> header = quoted_fields(rows_of("SampleStatistics_list.txt.table", 22).front());
  ASSERT_EQ(header.size(), 123u);
  ASSERT_EQ(header[1], "spectrum");
  for (auto [table, lines, columns] : {std::tuple{"SampleStatistics_list.txt.table", 23u, header.size() - 1},
                                       std::tuple{"SampleEmissionEL_list.txt.table", 78u, std::size_t{1 + 4 * 51}}}) {
    std::vector<std::string> names;
    for (const std::string& row : rows_of(table, lines)) {
      const std::vector<std::string> f = quoted_fields(row);
      EXPECT_EQ(f.size(), columns) << table << "\n" << row.substr(0, 80);
      names.push_back(f.empty() ? "" : f[0]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, stems) << table;
  }
}

// A list run with names holding a blank or a double quote and an ordinary
// name: each row splits into the header's columns for a reader of columns
// (the name in quotes within its 50 characters; the ordinary one as ever).
// A refit replaces the quoted rows, also rows an earlier release wrote
// without quotes (the same rows), and a torn quoted row is dropped.
TEST(NamesWithBlanks, TableRowsSplitIntoTheirColumns) {
  TempDir dir;
  short_configuration(3, false);
  const std::vector<std::string> stems = {"my galaxy.txt.VESK", "gal.txt.VESK", "say \"hi\" b.txt.VESK"};
  dir.write("my galaxy.txt", spectrum_at(0.0, 1));
  dir.write("gal.txt", spectrum_at(kStarZ, 2));
  dir.write("say \"hi\" b.txt", spectrum_at(0.0, 3));
  dir.write("my star.txt", spectrum_at(kStarZ, 4));
  dir.write("list.txt", "\"my galaxy.txt\"\ngal.txt\n'say \"hi\" b.txt'\n");
  const std::vector<std::string> args = {"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"),
                                         "-s", "3600", "6400", "2"};
  RunResult first = run_vesk(args);
  ASSERT_EQ(first.status, 0) << first.out;
  expect_columns(stems);
  const std::string stats = "SampleStatistics_list.txt.table", lines = "SampleEmissionEL_list.txt.table";
  const std::vector<std::string> rows = rows_of(stats, 23);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 51), std::string(30, ' ') + "\"my galaxy.txt.VESK\" ");
  EXPECT_EQ(rows[1].substr(0, 51), std::string(38, ' ') + "gal.txt.VESK ");
  EXPECT_EQ(rows[2].substr(0, 51), std::string(27, ' ') + "\"say \"\"hi\"\" b.txt.VESK\" ");
  for (const std::string& row : rows) EXPECT_EQ(row.size(), 1865u);

  // Refits: the rows in quotes, then rows an earlier release wrote without
  // them, are replaced.
  for (const bool earlier : {false, true}) {
    if (earlier) {
      for (const std::string& table : {stats, lines}) {
        std::string text = read_file(table);
        for (std::size_t at = text.find("\"my galaxy.txt.VESK\" "); at != std::string::npos;
             at = text.find("\"my galaxy.txt.VESK\" "))
          text.replace(at, 20, "  my galaxy.txt.VESK");
        std::ofstream(table) << text;
      }
      ASSERT_FALSE(contains(read_file(stats), "\"my galaxy"));
    }
    for (const auto& e : fs::directory_iterator("."))
      if (e.path().filename().string().starts_with("my galaxy.txt.VESK")) fs::remove(e.path());
    RunResult refit = run_vesk(args);
    EXPECT_EQ(refit.status, 0) << refit.out;
    EXPECT_TRUE(contains(refit.out, "    ... Replacing rows in tables: my galaxy.txt.VESK\n")) << refit.out;
    expect_columns(stems);
    EXPECT_EQ(rows_of(stats, 23).back().substr(0, 51), std::string(30, ' ') + "\"my galaxy.txt.VESK\" ");
    EXPECT_EQ(rows_of(lines, 78).back().substr(0, 51), std::string(30, ' ') + "\"my galaxy.txt.VESK\" ");
  }

  // A torn row in quotes of a spectrum fitted now.
  std::ofstream(lines, std::ios::app) << std::string(32, ' ') << "\"my star.txt.VESK\"   1.0E+00   2.0";
  dir.write("list.txt", "\"my galaxy.txt\"\ngal.txt\n'say \"hi\" b.txt'\n\"my star.txt\"\n");
  RunResult r = run_vesk(args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Incomplete last line dropped: ./SampleEmissionEL_list.txt.table\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 3\n")) << r.out;
  std::vector<std::string> all = stems;
  all.push_back("my star.txt.VESK");
  expect_columns(all);
}

}  // namespace
}  // namespace vesk::test
