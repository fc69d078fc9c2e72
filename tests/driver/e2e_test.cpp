// The VESK executable run as a user runs it, on small fixtures and on the
// real survey spectra.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "line_check.h"
#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// A rest-frame galaxy-like ASCII spectrum: smooth continuum, a few Balmer and
// forbidden emission lines and a little deterministic noise.
std::string fixture_spectrum(int npts, double l0 = 3500.0, double dl = 1.0, double err = 0.02,
                             bool zero_errors = false) {
  std::ostringstream out;
  out << "# lambda flux error flag\n";
  const double lines[][2] = {{3727.3, 3.0}, {4861.3, 2.0}, {4958.9, 1.0}, {5006.8, 3.0},
                             {6562.8, 6.0}, {6583.4, 2.0}};
  unsigned s = 12345;
  for (int i = 0; i < npts; ++i) {
    const double l = l0 + i * dl;
    double f = 1.0 + 0.3 * (l - 5000.0) / 5000.0;
    for (auto& ln : lines) f += ln[1] * std::exp(-0.5 * std::pow((l - ln[0]) / 2.0, 2));
    s = s * 1103515245u + 12345u;
    f += err * ((s >> 16) % 1000 / 500.0 - 1.0);
    out << l << " " << f << " " << (zero_errors ? 0.0 : err) << " 0\n";
  }
  return out.str();
}

// The real base when the shared material is there, else the toy base that
// ships with the sources: the whole-pass tests run in any clone.
std::string base_arg() {
  std::string b = data_path("bases/bc03/Base.BC03.N");
  if (!b.empty()) return b;
  return source_path("examples/base/Base.TOY.N");
}

// A pass that ran to its end leaves the four FITS images, the report and the plot.
bool results_written(const std::string& stem) {
  for (const char* ext : {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits", ".ascii", ".coL.eps"}) {
    struct stat st;
    if (stat((stem + ext).c_str(), &st) != 0 || st.st_size == 0) return false;
  }
  // The report replaced the claim note (four lines) with the real result.
  return read_file(stem + ".ascii").size() > 1000;
}

// The value in front of a labelled line of the ASCII report ("value   [label]").
double report_value(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -999.0;
  const std::size_t start = report.rfind('\n', at);
  return std::stod(report.substr(start == std::string::npos ? 0 : start + 1));
}

TEST(VeskRun, StartLineAndHints) {
  TempDir dir;
  RunResult r = run_vesk({});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.out, "\n            Starting VESK v1b-zizer1.0 spectral synthesis code\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "./VESK -help")) << r.out;
  RunResult w = run_vesk({"foo"});
  EXPECT_EQ(w.status, 2);
  EXPECT_TRUE(contains(w.out, "Wrong command line -> RunTime Error"));
  RunResult h = run_vesk({"-HeLp"});
  EXPECT_EQ(h.status, 0);
}

TEST(VeskRun, SingleSpectrumRunsThroughTheWholePass) {
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(5000));
  RunResult r = run_vesk({"-i", "gal.txt", "-b", base_arg(), "-verbose", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* label : {"b) Read configuration file", "c) READ observed spectrum",
                            "... countall:", "... counterr:", "... countflu:"})
    EXPECT_TRUE(contains(r.out, label)) << label << "\n" << r.out;
  for (const char* label : {"d) Eval baseline spectrum & fit emission-lines",
                            "f) Read & rebin base spectra", "i) Processing reddening law",
                            "j) Processing nebular continuum", "... seed_pop: "})
    EXPECT_TRUE(contains(r.out, label)) << label << "\n" << r.out;
  // The pass summary, whatever the verbosity, with the run's default names.
  const std::string head = "\n\n    [MainVESKv1b-zizer1.0]\n    ... i_models: 1\n"
                           "    ... arq_gals: gal.txt\n    ... arq_outs: gal.txt.VESK\n"
                           "    ... arq_logs: ./gal.txt.VESK.LOG\n    ... arq_base: ";
  const std::string tail = "\n    ... arq_conf: VESK.config\n    ... arq_plot: PLOT.config\n"
                           "    ... arq_mask: NONE\n    ... R_LawOPT: CCJ\n"
                           "    ... L_DisMpc: 10.000 ( Assumed!!! )\n    ... Resolved: -999.000\n"
                           "    ... v0sysini: 0.000\n    ... vdsysini: 50.000\n"
                           "    [MainVESKv1b-zizer1.0]\n";
  EXPECT_TRUE(contains(r.out, head)) << r.out;
  EXPECT_TRUE(contains(r.out, tail)) << r.out;
  // Each step label follows its timer's elapsed-time report, in the order of the pass.
  std::size_t at = 0;
  for (const char* label : {"b) Read configuration file", "g prime) Read config plot",
                            "c) READ observed spectrum"}) {
    const std::string block = std::string(" [s]\n    [SystemClock]\n    ") + label + "\n";
    const std::size_t pos = r.out.find(block, at);
    EXPECT_NE(pos, std::string::npos) << label << "\n" << r.out;
    if (pos != std::string::npos) at = pos;
  }
  // The three counts, then the 27-byte face line; the pass went on, so they agree.
  std::smatch m;
  const std::regex counts(
      "\n    \\.\\.\\. countall:([0-9]+)\n    \\.\\.\\. counterr:([0-9]+)\n"
      "    \\.\\.\\. countflu:([0-9]+)\n(    \xe2\x94\x8c-\xe2\x94\x90\\(\xe2\x97\xa3_"
      "\xe2\x97\xa2\\)\xe2\x94\x8c-\xe2\x94\x90)\n");
  ASSERT_TRUE(std::regex_search(r.out, m, counts)) << r.out;
  EXPECT_EQ(m[1].str(), m[2].str());
  EXPECT_GE(std::stoi(m[3].str()), std::stoi(m[1].str()));
  EXPECT_EQ(m[4].length(), 27);
  // Default configuration files were written and the results of the pass.
  const std::string conf = read_file("VESK.config");
  EXPECT_EQ(std::count(conf.begin(), conf.end(), '\n'), 90);
  EXPECT_TRUE(results_written("gal.txt.VESK"));
  EXPECT_NEAR(reported_z(r.out), 0.0, 0.0005) << r.out;
}

TEST(VeskRun, ShortAndErrorlessSpectra) {
  TempDir dir;
  dir.write("short.txt", fixture_spectrum(49));
  RunResult r = run_vesk({"-i", "short.txt", "-b", early_base()});
  EXPECT_EQ(r.status, 1) << "the one spectrum of the run failed";
  // The ASCII reader itself refuses so few points; the pass ends before the grid.
  EXPECT_TRUE(contains(read_file("short.txt.VESK.LOG"), "[PROBLEM_FIT]")) << r.out;
  EXPECT_FALSE(contains(r.out, "... countall:")) << r.out;

  dir.write("noerr.txt", fixture_spectrum(5000, 3500, 1, 0.02, true));
  RunResult e = run_vesk({"-i", "noerr.txt", "-b", early_base(), "-verbose", "10"});
  EXPECT_EQ(e.status, 1) << e.out;  // the pass ends at the base step
  // Without errors the pass still prepares the grid (errors from the continuum scatter).
  EXPECT_TRUE(contains(e.out, "... countall:")) << e.out;
}

TEST(VeskRun, ListRunHandlesEachEntry) {
  TempDir dir;
  dir.write("good.txt", fixture_spectrum(5000));
  dir.write("short.txt", fixture_spectrum(49));
  dir.write("list.txt", "good.txt\nshort.txt\nmissing.txt\ngood2.txt\ngood3.txt\n");
  dir.write("good2.txt", fixture_spectrum(5000));
  dir.write("good3.txt", fixture_spectrum(5000));
  RunResult r = run_vesk({"-l", "list.txt", "-b", base_arg()});
  // Two entries failed: status 1, once the whole list was worked through.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 3\n    ... N__done_: 0\n    ... N_others: 0\n"
                              "    ... N_failed: 2\n")) << r.out;
  EXPECT_TRUE(results_written("good.txt.VESK"));
  EXPECT_TRUE(results_written("good3.txt.VESK"));
  EXPECT_TRUE(contains(read_file("short.txt.VESK.LOG"), "[PROBLEM_FIT]"));
  EXPECT_FALSE(results_written("short.txt.VESK"));
  // One row per fitted spectrum in each sample table, after 23 and 78 header lines.
  const std::string stats = read_file("SampleStatistics_list.txt.table");
  const std::string lines = read_file("SampleEmissionEL_list.txt.table");
  EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 23 + 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 78 + 3);
  EXPECT_FALSE(std::ifstream("SampleStatistics_list.txt.table.lock").good());
  // List-run summaries name the plot stem; without -r every spectrum
  // estimates its own resolution, so no result depends on the list order.
  EXPECT_TRUE(contains(r.out, "    ... arq_logs: ./good.txt.VESK.LOG\n    ... fileplot: good.txt.VESK\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "    ... i_models: 2\n")) << r.out;
  const std::string later = r.out.substr(r.out.find("    ... i_models: 2\n"));
  EXPECT_TRUE(contains(later, "\n    ... Resolved: -999.000\n")) << later;
  EXPECT_TRUE(contains(later, "Spectrum resolution not set"));
  // The missing spectrum fails its own pass with the reader's report; the
  // passes after it run.
  EXPECT_TRUE(contains(read_file("missing.txt.VESK.LOG"), "[Read_OBSpec] arq_gals> does not exist"));
  EXPECT_FALSE(results_written("missing.txt.VESK"));
  EXPECT_TRUE(results_written("good2.txt.VESK"));
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Sample tables shared by the runs of one list: a second run appends with the
// row numbers that follow; a run with another extinction law stops with the
// different-inputs block; a pair with one table missing stops with the
// broken-tables block. Locks are gone after every run, tables stay as they were.
TEST(VeskRun, SampleTablesAcrossRuns) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
    dir.write(name, fixture_spectrum(3000));
  const std::string out = dir.path() + "/fit";
  const std::string stats = dir.path() + "/SampleStatistics_list.txt.fit.table";
  const std::string lines = dir.path() + "/SampleEmissionEL_list.txt.fit.table";
  auto no_locks = [&] {
    return !std::ifstream(stats + ".lock").good() && !std::ifstream(lines + ".lock").good();
  };

  // First run, one spectrum: a new pair of tables.
  dir.write("list.txt", "a.txt\n");
  RunResult r1 = run_vesk({"-l", "list.txt", "-b", base_arg(), "-o", out});
  ASSERT_EQ(r1.status, 0) << r1.out;
  EXPECT_TRUE(contains(r1.out, "\n    ... loopunit ==>    1    1    0\n"
                               "    ... Start appending to table: 1\n")) << r1.out;
  ASSERT_EQ(line_count(read_file(stats)), 23u + 1);
  ASSERT_EQ(line_count(read_file(lines)), 78u + 1);
  EXPECT_TRUE(no_locks());

  // Second run of the same list, grown by two entries: the first is skipped,
  // the others are rows 2 and 3 (loopunit 3 and 4). The configuration named
  // with a directory part in the file argument is the same file name in the
  // tables' header.
  std::filesystem::create_directory("sub");
  std::filesystem::copy_file("VESK.config", "sub/VESK.config");
  dir.write("list.txt", "a.txt\nb.txt\nc.txt\n");
  RunResult r2 = run_vesk({"-l", "list.txt", "-b", base_arg(), "-o", out, "-c", "sub/VESK.config", "./"});
  ASSERT_EQ(r2.status, 0) << r2.out;
  EXPECT_TRUE(contains(r2.out, "\n    ... loopunit ==>    3    2    0\n"
                               "    ... Start appending to table: 3\n")) << r2.out;
  EXPECT_TRUE(contains(r2.out, "\n    ... loopunit ==>    4    3    0\n"
                               "    ... Start appending to table: 4\n")) << r2.out;
  EXPECT_FALSE(contains(r2.out, "Different ingredients")) << r2.out;
  const std::string stats_text = read_file(stats), lines_text = read_file(lines);
  EXPECT_EQ(line_count(stats_text), 23u + 3);
  EXPECT_EQ(line_count(lines_text), 78u + 3);
  EXPECT_TRUE(no_locks());

  // Another extinction law: the run shows both codes and stops before it
  // fits the spectrum (the law is known then), so before appending.
  dir.write("list.txt", "a.txt\nb.txt\nc.txt\nd.txt\n");
  RunResult r3 = run_vesk({"-l", "list.txt", "-b", base_arg(), "-o", out, "-e", "CCMR"});
  EXPECT_EQ(r3.status, 1) << r3.out;
  EXPECT_TRUE(contains(r3.out, "\n    ... R_LawOPT: CCM CCJ\n"
                               "    ... Different ingredients used to create table\n")) << r3.out;
  EXPECT_FALSE(contains(r3.out, "... Opening locks stats file")) << r3.out;
  EXPECT_FALSE(std::ifstream(out.substr(0, out.rfind('/') + 1) + "d.txt.fit_1D.fits").good()) << "no fit in vain";
  EXPECT_FALSE(contains(r3.out, "Could not lock stats file"));
  EXPECT_FALSE(contains(r3.out, "... loopunit ==>")) << r3.out;
  // The run ends on it: the problem log says so, naming the tables and what differs.
  EXPECT_TRUE(contains(problem_logs(), "[MainVESKv1b- Tables of other inputs @\n    ... arq_aux1: " + stats +
                                           "\n    ... arq_aux2: " + lines +
                                           "\n    ... R_LawOPT: CCM CCJ\n"
                                           "    ... Different ingredients used to create table\n"))
      << problem_logs();
  EXPECT_EQ(read_file(stats), stats_text);
  EXPECT_EQ(read_file(lines), lines_text);
  EXPECT_TRUE(no_locks());

  // One table deleted: the broken-tables block; the other table is untouched
  // and the missing one is not made again. The spectrum d.txt, whose claim
  // the run before gave back when it stopped, is the one that meets it.
  std::filesystem::remove(stats);
  dir.write("list.txt", "a.txt\nb.txt\nc.txt\nd.txt\ne.txt\n");
  RunResult r4 = run_vesk({"-l", "list.txt", "-b", base_arg(), "-o", out});
  EXPECT_EQ(r4.status, 1) << r4.out;
  const std::string broken = "\n    ... loopunit ==>    1    1  100\n"
                             "    ... Removed tables, but why?\n"
                             "    ... Verify tables: " + stats + "\n" +
                             std::string(23, ' ') + lines + "\n"
                             "    ... They might not have equal number of entries\n";
  EXPECT_TRUE(contains(r4.out, broken)) << r4.out;
  EXPECT_TRUE(contains(r4.out, "\n    ... Be Careful! Files have been created but not added to tables!\n"
                               "    ... arq_aux1: " + stats + "\n    ... arq_aux2: " + lines +
                               "\n    ... filename: d.txt\n")) << r4.out;
  EXPECT_FALSE(contains(r4.out, "Start appending")) << r4.out;
  EXPECT_FALSE(std::ifstream(stats).good());
  EXPECT_EQ(read_file(lines), lines_text);
  EXPECT_TRUE(no_locks());
}

TEST(VeskRun, StaleConfigurationLockTimesOut) {
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(500));
  dir.write("VESK.config.lock", "held by a run that died\n");
  RunResult r = run_vesk({"-i", "gal.txt", "-b", early_base()});
  EXPECT_EQ(r.status, 1);
  for (const char* line : {"\n    ... Something went wrong with configuration file\n",
                           "\n    ... Verify if .lock file exists in the directory\n",
                           "\n    ... Remove it before starting the runs with VESK\n",
                           "\n    ... Original configuration file: VESK.config\n",
                           "\n    ... Clues on the locked file: VESK.config.lock\n"})
    EXPECT_TRUE(contains(r.out, line)) << line << r.out;
  // Without a command-line verbosity the first pass shows only the time-out block.
  EXPECT_FALSE(contains(r.out, "Waiting lock config file")) << r.out;
  EXPECT_FALSE(contains(r.out, "[MainVESKv1b-zizer1.0]")) << "no pass summary after a time-out";
  EXPECT_EQ(read_file("VESK.config.lock"), "held by a run that died\n")
      << "the stale lock is left as it was found";
  EXPECT_FALSE(std::ifstream("VESK.config").good()) << "nothing was read or written";
}

TEST(VeskRun, UnwritableDirectoryEndsTheRun) {
  {
    // A read-only working directory: the configuration lock cannot be made,
    // which is reported at once (no waiting for a lock nobody holds).
    TempDir dir;
    dir.write("gal.txt", fixture_spectrum(500));
    const std::string base = early_base();
    chmod(dir.path().c_str(), 0555);
    RunResult r = geteuid() == 0 ? run_vesk_as_nobody({"-i", "gal.txt", "-b", base})
                                 : run_vesk({"-i", "gal.txt", "-b", base});
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "[MainVESKv1b- Lock file cannot be made\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "... Lock file: ./VESK.config.lock")) << r.out;
    EXPECT_FALSE(contains(r.out, "Something went wrong with configuration file"))
        << "a lock that cannot be made is no time-out";
  }
}

TEST(VeskRun, ConcurrentRunsNeverShareASpectrum) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 4; ++i) {
    std::string name = "s" + std::to_string(i) + ".txt";
    dir.write(name, fixture_spectrum(3000));
    list += name + "\n";
  }
  dir.write("list.txt", list);
  RunResult a, b;
  pid_t pid = fork();
  if (pid == 0) {
    RunResult c = run_vesk({"-l", "list.txt", "-b", base_arg()});
    std::ofstream("child.out") << c.out;
    _exit(c.status);
  }
  a = run_vesk({"-l", "list.txt", "-b", base_arg()});
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_EQ(a.status, 0) << a.out;
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << read_file("child.out");
  std::string both = a.out + read_file("child.out");
  // Each spectrum was claimed and fitted by exactly one of the two processes:
  // four rows in each shared sample table, and every spectrum's results.
  std::size_t n = 0, pos = 0;
  while ((pos = both.find("... Start appending to table: ", pos)) != std::string::npos) ++n, ++pos;
  EXPECT_EQ(n, 4u) << both;
  const std::string stats = read_file("SampleStatistics_list.txt.table");
  EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 23 + 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(results_written("s" + std::to_string(i) + ".txt.VESK"));
  EXPECT_FALSE(std::ifstream("VESK.config.lock").good());
  EXPECT_FALSE(std::ifstream("PLOT.config.lock").good());
}

// A FITS image of n pixels (flux row, error row) starting at 4000 Å in 1 Å steps.
void write_fits_spectrum(const std::string& name, int n) {
  fitsfile* f = nullptr;
  int status = 0;
  std::remove(name.c_str());
  fits_create_file(&f, name.c_str(), &status);
  long naxes[2] = {n, 2};
  fits_create_img(f, FLOAT_IMG, 2, naxes, &status);
  double crval = 4000.0, cdelt = 1.0, crpix = 1.0;
  fits_write_key(f, TDOUBLE, "CRVAL1", &crval, "", &status);
  fits_write_key(f, TDOUBLE, "CDELT1", &cdelt, "", &status);
  fits_write_key(f, TDOUBLE, "CRPIX1", &crpix, "", &status);
  std::vector<float> pix(2 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    pix[i] = 1.0f + 0.0001f * static_cast<float>(i % 7);
    pix[n + i] = 0.02f;
  }
  fits_write_img(f, TFLOAT, 1, 2 * static_cast<LONGLONG>(n), pix.data(), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
}

TEST(VeskRun, ListEntriesThatCannotBeRead) {
  // An entry longer than 300 characters and an entry without a name each end
  // the run at that entry with the grid-file report; the entries before it ran.
  const std::string long_name(301, 'a');
  for (const std::string& bad : {long_name, std::string(",")}) {
    TempDir dir;
    std::string list;
    for (int i = 0; i < 5; ++i) {
      const std::string name = "g" + std::to_string(i) + ".txt";
      dir.write(name, fixture_spectrum(500));
      list += (i == 1 ? bad : name) + "\n";
    }
    dir.write("list.txt", list);
    RunResult r = run_vesk({"-l", "list.txt", "-b", early_base()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                                "    [MainVESKv1b- Error in grid-file @@@@@\n"))
        << r.out;
    EXPECT_TRUE(contains(problem_logs(), "    [MainVESKv1b- Error in grid-file @@@@@\n"));
    EXPECT_TRUE(contains(r.out, "    ... arq_gals: g0.txt\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "d) Eval baseline spectrum & fit emission-lines")) << r.out;
    EXPECT_TRUE(read_file("g2.txt.VESK.LOG").empty()) << "no pass after the run ended";
  }
}

TEST(VeskRun, GridOverCapacityEndsTheRun) {
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(500));
  // 3000 .. 9500 Å in 0.3 Å steps: 23334 grid points.
  RunResult r = run_vesk({"-i", "gal.txt", "-b", early_base(), "-s", "3000", "9500", "0.3"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "\n\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "    [MainVESKv1b- Resolution is too high @\n"
                              "    [MainVESKv1b- Increase Olsyndel AND/OR\n"
                              "    [MainVESKv1b- Decrease total \xce\xbb Range @\n"))
      << r.out;
  const std::string log = problem_logs();
  EXPECT_TRUE(contains(log, "    [MainVESKv1b- decrease total \xce\xbb Range @\n    VESK - ")) << log;
  EXPECT_FALSE(contains(r.out, "[MainVESKv1b-zizer1.0]")) << "no pass runs";
}

TEST(VeskRun, IntakeOfFitsImages) {
  TempDir dir;
  // 49 valid points: the driver's own check fails the pass (the FITS reader takes them).
  write_fits_spectrum("p49.fits", 49);
  RunResult r = run_vesk({"-i", "p49.fits", "-b", early_base()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "\n\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "    Observed spectrum has less than 50 pts\n"))
      << r.out;
  const std::string log49 = read_file("p49.fits.VESK.LOG");
  EXPECT_TRUE(contains(log49, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n"
                              "    Observed spectrum has less than 50 pts\n    VESK - "))
      << log49;
  EXPECT_FALSE(contains(r.out, "[DetRedshift]"));

  // 50 points go on; the missing resolution is estimated from the steps (2 x 1 Å).
  write_fits_spectrum("p50.fits", 50);
  RunResult ok = run_vesk({"-i", "p50.fits", "-b", early_base()});
  EXPECT_FALSE(contains(ok.out, "Observed spectrum has less than 50 pts")) << ok.out;
  EXPECT_TRUE(contains(ok.out, "\n    ... Resolved: 2.00\n    [Resolution]\n")) << ok.out;

}

TEST(VeskRun, WavelengthStepsOfTheRedshiftSearch) {
  // Uneven steps with a repeated wavelength (step 0): the pass fails on screen.
  // Uneven steps with one tiny step: the even auxiliary grid would exceed 20000
  // points; that spectrum fails alone and the list goes on.
  auto uneven = [](double dup_step) {
    std::ostringstream out;
    out.precision(12);
    double l = 3500.0;
    for (int i = 0; i < 3000; ++i) {
      out << l << " " << 1.0 + 0.0001 * (i % 5) << " 0.02 0\n";
      l += (i == 1000) ? dup_step : 1.0;
    }
    return out.str();
  };
  TempDir dir;
  dir.write("dup.txt", uneven(0.0));
  RunResult d = run_vesk({"-i", "dup.txt", "-b", early_base()});
  EXPECT_EQ(d.status, 1) << d.out;
  EXPECT_TRUE(contains(d.out, "\n    ... Error in spectrum - Aborting\n    ... arq_obs: dup.txt\n"))
      << d.out;
  EXPECT_FALSE(contains(d.out, "[DetRedshift]")) << "no redshift search on a failed pass";

  dir.write("tiny.txt", uneven(0.0001));
  dir.write("even.txt", uneven(1.0));
  dir.write("list.txt", "tiny.txt\neven.txt\n");
  RunResult t = run_vesk({"-l", "list.txt", "-b", early_base()});
  EXPECT_EQ(t.status, 1) << t.out;
  EXPECT_TRUE(contains(t.out, "[MainVESKv1b- Even grid over 20000 pts\n")) << t.out;
  EXPECT_TRUE(contains(problem_logs(), "[MainVESKv1b- Even grid over 20000 pts\n"));
  EXPECT_TRUE(contains(read_file("tiny.txt.VESK.LOG"), "Even grid over 20000 pts"));
  // The next entry's pass runs its redshift search.
  const std::size_t second = t.out.find("    ... arq_gals: even.txt\n");
  ASSERT_NE(second, std::string::npos) << t.out;
  EXPECT_TRUE(contains(t.out.substr(second), "[DetRedshift]")) << t.out.substr(second);
}

TEST(VeskRun, SwitchesOfOneSpectrumDoNotLeakToTheNext) {
  // The spectrum without errors clears IsErroOn for itself only: the next
  // spectrum compares its own errors with the uniform error again
  // ("... Frac Err: "), also once the configuration is no longer re-read.
  TempDir dir;
  dir.write("noerr.txt", fixture_spectrum(3000, 3500, 1, 0.02, true));
  dir.write("good.txt", fixture_spectrum(3000));
  dir.write("list.txt", "noerr.txt\ngood.txt\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", early_base(), "-verbose", "10"});
  EXPECT_EQ(r.status, 1) << r.out;  // both passes end at the base step
  const std::size_t second = r.out.find("... i_models: 2");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out.substr(0, second), "... Frac Err: "));
  EXPECT_TRUE(contains(r.out.substr(second), "... Frac Err: ")) << r.out.substr(second);
}

TEST(VeskRun, LockMessagesFollowTheVerbosityOfThePassStart) {
  struct Case { std::vector<std::string> extra; bool lock_lines; bool label_b; };
  const Case cases[] = {
      {{}, false, true},                   // the configuration's level 10 counts from step 6 on
      {{"-verbose", "0"}, false, false},
      {{"-verbose", "1"}, true, true},
      {{"-verbose", "2"}, false, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("gal.txt", fixture_spectrum(500));
    std::vector<std::string> args = {"-i", "gal.txt", "-b", early_base()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = run_vesk(args);
    const std::string what = c.extra.empty() ? "no -verbose" : c.extra[1];
    EXPECT_EQ(contains(r.out, "\n\n    ... Opening lock config file\n"), c.lock_lines) << what << r.out;
    EXPECT_EQ(contains(r.out, "\n    ... Closing lock config file\n"), c.lock_lines) << what << r.out;
    EXPECT_EQ(contains(r.out, "\n    b) Read configuration file\n"), c.label_b) << what << r.out;
    EXPECT_FALSE(std::ifstream("VESK.config.lock").good());
  }
}

TEST(VeskRun, GivenResolutionSmoothsTheGrid) {
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(5000));
  RunResult r = run_vesk({"-i", "gal.txt", "-b", early_base(), "-r", "3"});
  EXPECT_EQ(r.status, 1) << r.out;  // the pass ends at the base step
  // 3 Å at the grid start 2750 Å is 3 / 2750 c = 327.04632 km/s.
  EXPECT_TRUE(contains(r.out, "\n    ... Max Rv ==> 327.04632\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Spectrum resolution not set"));
}

TEST(VeskRun, CosmologyOnlyModeEndsAfterTheRestFrame) {
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(5000));
  RunResult r = run_vesk({"-i", "gal.txt", "-b", early_base(), "-cosmo", "1"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "[ReBin1_Spec]")) << "nothing is rebinned onto the grid";
  EXPECT_FALSE(contains(r.out, "d) Eval baseline spectrum"));
  // Last line: age [yr], age [Gyr], z.
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  std::istringstream last(out.substr(out.rfind('\n') + 1));
  double age = 0, gyr = 0, z = -1;
  last >> age >> gyr >> z;
  ASSERT_TRUE(last) << r.out;
  EXPECT_NEAR(age / 1e9, gyr, 1e-9);
  // Flat LCDM (70, 0.3, 0.7): t(z) = 2 / (3 H0 sqrt(OL)) asinh(sqrt(OL/Om) (1+z)^-1.5),
  // integrated from z up to z = 100.
  const double hubble_gyr = 977.792 / 70.0;
  auto t = [&](double zz) {
    return 2.0 / 3.0 * hubble_gyr / std::sqrt(0.7) *
           std::asinh(std::sqrt(0.7 / 0.3) * std::pow(1.0 + zz, -1.5));
  };
  EXPECT_NEAR(gyr, t(z) - t(100.0), 0.01) << r.out;
  EXPECT_NEAR(z, 0.0, 0.0005);
}

TEST(VeskRealData, RestFrameSdssSpectrum) {
  std::string spec = data_path("spectra/0414.51901.393.cxt");
  std::string base = data_path("bases/bc03/Base.BC03.N");
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  TempDir dir;
  RunResult r = run_vesk({"-i", spec, "-b", base, "-o", dir.path() + "/real.VESK", "-verbose", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(reported_z(r.out), 0.0, 0.0005) << r.out;
  for (const char* label : {"\n    b) Read configuration file\n", "\n    c) READ observed spectrum\n",
                            "\n    ... countall:"})
    EXPECT_TRUE(contains(r.out, label)) << label << r.out;
  // The fit lands near the published fits of this spectrum with this base
  // (stellar velocity -22.9 and -21.6 km/s, dispersion 42.5 and 63.6 km/s,
  // A_V 0.26 and 0.21 mag, chi2/N_eff 0.657): near them, not on them.
  ASSERT_TRUE(results_written(dir.path() + "/real.VESK"));
  const std::string report = read_file(dir.path() + "/real.VESK.ascii");
  EXPECT_NEAR(report_value(report, "[v0_min  (km/s)]"), -22.0, 25.0);
  EXPECT_NEAR(report_value(report, "[vd_min  (km/s)]"), 53.0, 25.0);
  EXPECT_NEAR(report_value(report, "[AV_min  (mag)]"), 0.24, 0.15);
  EXPECT_NEAR(report_value(report, "[chi2/Nl_eff]"), 0.66, 0.25);
  // In its rest frame the default window finds the redshift and the
  // kinematics end inside their bounds.
  EXPECT_FALSE(contains(r.out, "WARNING: kinematics")) << r.out;
  EXPECT_FALSE(contains(r.out, "Peak at -v window edge")) << r.out;
  // A young, sub-solar population: light-weighted <log age> 7.75 and <Z> 0.012
  // in the published fit.
  fitsfile* f = nullptr;
  int status = 0;
  double llage = -999.0, lmet = -999.0;
  fits_open_file(&f, (dir.path() + "/real.VESK_ST.fits").c_str(), READONLY, &status);
  fits_read_key(f, TDOUBLE, "BSTLLAGE", &llage, nullptr, &status);
  fits_read_key(f, TDOUBLE, "BST_LMET", &lmet, nullptr, &status);
  int close_status = 0;
  if (f) fits_close_file(f, &close_status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(llage, 7.75, 0.3);
  EXPECT_NEAR(lmet, 0.012, 0.006);
  // The emission lines: fluxes of Hbeta, [OIII] 5007, Halpha and [NII] 6584
  // agree with Gaussians fitted to the residual the pass wrote.
  expect_line_fluxes_match_residual(dir.path() + "/real.VESK", 0.03);
}

// A short configuration (one fitting loop, few evaluations, no plot).
std::string short_config(const std::string& base,
                         const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  std::vector<std::pair<std::string, std::string>> all = {
      {"Numloops", "1"}, {"Maxitera", "100"}, {"IsPlotOn", "0"}};
  all.insert(all.end(), changes.begin(), changes.end());
  // The default file, as a first run writes it.
  if (read_file("VESK.config").empty()) {
    std::ofstream("one.txt") << "4000 1 0.1 0\n";
    run_vesk({"-i", "one.txt", "-b", base, "-o", "one.VESK"});
  }
  std::istringstream in(read_file("VESK.config"));
  std::ostringstream out;
  std::string l;
  while (std::getline(in, l)) {
    for (const auto& [name, value] : all)
      if (contains(l, "[" + name + "]")) l = value + std::string(14 - value.size(), ' ') + l.substr(14);
    out << l << "\n";
  }
  std::ofstream("VESK.config") << out.str();
  return "VESK.config";
}

// One row (1-based) of the primary image of a FITS file.
std::vector<double> fits_row(const std::string& file, long row) {
  fitsfile* f = nullptr;
  int status = 0, cs = 0;
  long n[2] = {0, 0};
  fits_open_file(&f, file.c_str(), READONLY, &status);
  int naxis = 0;
  fits_get_img_dim(f, &naxis, &status);
  fits_get_img_size(f, 2, n, &status);
  std::vector<double> v(static_cast<std::size_t>(std::max(n[0], 0L)));
  long first[2] = {1, row};
  if (status == 0) fits_read_pix(f, TDOUBLE, first, n[0], nullptr, v.data(), nullptr, &status);
  if (f) fits_close_file(f, &cs);
  return status == 0 ? v : std::vector<double>{};
}

// Under the default self-consistent nebular continuum the free nebular slot
// plays no part in the model: the luminosity at lbd_norm and the report's
// total flux are those of the best model spectrum, each component freed of
// its own extinction (Calzetti law, the default).
TEST(VeskRealData, LuminosityIsThatOfTheBestModel) {
  const std::string spec = data_path("spectra/0414.51901.393.cxt");
  TempDir dir;
  const std::string base = small_bc03_base();
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  short_config(base);
  RunResult r = run_vesk({"-i", spec, "-b", base, "-s", "3700", "6700", "2", "-u", "1", "-d",
                          "10", "-o", "g.VESK"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = read_file("g.VESK.ascii");
  ASSERT_TRUE(contains(read_file("VESK.config"), "2             #    [Self_Con]"));
  // q = A(4020 A)/A(V) of the Calzetti et al. (2000) law, R_V = 4.05.
  const double x = 1.0 / 0.402;
  const double q = (2.659 * (-2.156 + 1.509 * x - 0.198 * x * x + 0.011 * x * x * x) + 4.05) / 4.05;
  ASSERT_NEAR(report_value(report, "[q_norm"), q, 1e-4);
  const double fobs = report_value(report, "[fobs_norm");
  const double As = fits_key("g.VESK_ST.fits", "Gextinct");
  const double An = fits_key("g.VESK_ST.fits", "Gnebular");
  const double logL = fits_key("g.VESK_ST.fits", "log_Lgal");
  const double l0 = fits_key("g.VESK_1D.fits", "CRVAL1"), dl = fits_key("g.VESK_1D.fits", "CDELT1");
  const std::vector<double> ste = fits_row("g.VESK_1D.fits", 8), neb = fits_row("g.VESK_1D.fits", 9);
  const std::size_t k = static_cast<std::size_t>(std::lround((4020.0 - l0) / dl));
  ASSERT_LT(k, ste.size());
  ASSERT_LT(k, neb.size());
  EXPECT_GT(neb[k], 0.0);  // the run has a nebular continuum
  const double L = fobs * (ste[k] * std::pow(10.0, 0.4 * As * q) + neb[k] * std::pow(10.0, 0.4 * An * q));
  // 10 Mpc, flux unit 1: log10(4 pi D^2) with D in cm, L_sun = 3.826e33 erg/s.
  const double D = 10.0 * 3.0856775814913673e24;
  const double expected = std::log10(L) + std::log10(4.0 * M_PI * D * D) - std::log10(3.826e33);
  // The keyword holds two decimals: 1 % plus its rounding.
  EXPECT_NEAR(logL, expected, std::log10(1.01) + 0.005) << report;
  EXPECT_NEAR(report_value(report, "[Flux_tot") / L, 1.0, 0.01) << report;
  EXPECT_NEAR(fits_key("g.VESK_ST.fits", "log_Lave"), logL, 0.3);
}

// The part of a report from its best model on (everything before it holds
// names, clocks and the seed).
std::string fit_results(const std::string& report) {
  const std::size_t at = report.find("## Synthesis Results - Best model ##");
  return at == std::string::npos ? "" : report.substr(at);
}

// The first spectrum of a list has no data below 5000 A, so its normalisation
// window moves; the second is fitted at its own window, exactly as when it
// is fitted alone (with the seed the list gives it), and each report names
// the window its normalisation came from.
TEST(VeskRealData, ListOrderDoesNotChangeAResult) {
  const std::string spec = data_path("spectra/0414.51901.393.cxt");
  TempDir dir;
  const std::string base = small_bc03_base();
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  const std::string text = read_file(spec);
  std::ofstream("g.txt") << text;
  std::istringstream in(text);
  std::ostringstream cut;
  for (std::string l; std::getline(in, l);)
    if (l.empty() || l[0] == '#' || std::stod(l) >= 5000.0) cut << l << "\n";
  std::ofstream("cut.txt") << cut.str();
  std::ofstream("list.txt") << "cut.txt\ng.txt\n";
  short_config(base);
  RunResult r = run_vesk({"-l", "list.txt", "-b", base, "-s", "3700", "6700", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(contains(r.out, "... WARNING Normalization win re-defined")) << r.out;
  short_config(base, {{"seed_pop", "123457"}});  // the list's seed of its second entry
  RunResult a = run_vesk({"-i", "g.txt", "-b", base, "-s", "3700", "6700", "2", "-o", "alone.VESK"});
  ASSERT_EQ(a.status, 0) << a.out;
  const std::string listed = read_file("g.txt.VESK.ascii"), alone = read_file("alone.VESK.ascii");
  ASSERT_FALSE(fit_results(alone).empty()) << alone;
  EXPECT_EQ(fit_results(listed), fit_results(alone));
  EXPECT_NEAR(report_value(alone, "[sum-of-x (%)]"), 100.0, 15.0);
  // The moved window: 50 A about the middle of the positive pseudo-continuum.
  const std::string moved = read_file("cut.txt.VESK.ascii");
  const double l0 = report_value(moved, "[l_norm (A) - for base]");
  EXPECT_GT(l0, 5000.0);
  EXPECT_EQ(report_value(moved, "[llow_norm (A) - window for f_obs]"), l0 - 50.0) << moved;
  EXPECT_EQ(report_value(moved, "[lupp_norm (A) - window for f_obs]"), l0 + 50.0);
  EXPECT_EQ(report_value(listed, "[llow_norm (A) - window for f_obs]"), 4000.0);
  EXPECT_EQ(report_value(listed, "[l_norm (A) - for base]"), 4020.0);
}

// With IsFlagOn = IsMaskOn = 1 a run of pixels flagged in the input stays out of the
// fit, whatever their flux: 101 flagged pixels at ten times their flux would
// dominate the chi-square if they were fitted with the uniform error.
TEST(VeskRealData, FlaggedInputPixelsStayOutOfTheFit) {
  const std::string spec = data_path("spectra/0414.51901.393.cxt");
  TempDir dir;
  const std::string base = small_bc03_base();
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  std::istringstream in(read_file(spec));
  std::ostringstream out;
  for (std::string l; std::getline(in, l);) {
    std::istringstream row(l);
    double lam = 0, f = 0, e = 0, flag = 0;
    if (!(row >> lam >> f >> e >> flag)) {
      out << l << "\n";
      continue;
    }
    if (lam >= 5200.0 && lam <= 5300.0) {
      f *= 10.0;
      flag = 3;
    }
    out << lam << " " << f << " " << e << " " << flag << "\n";
  }
  std::ofstream("flagged.txt") << out.str();
  short_config(base, {{"IsFlagOn", "1"}, {"IsMaskOn", "1"}});
  RunResult r = run_vesk({"-i", "flagged.txt", "-b", base, "-s", "3700", "6700", "2", "-o", "f.VESK"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = read_file("f.VESK.ascii");
  // Both chi-squares per point (the model against every pixel with an error,
  // and the fit's own) stay near the published 0.66 of this spectrum.
  std::istringstream chi(report.substr(report.rfind('\n', report.find("[chi2/Nl_eff]")) + 1));
  double all = 0, fit = 0;
  std::string label;
  chi >> all >> label >> fit;
  EXPECT_LT(all, 2.0) << report;
  EXPECT_LT(fit, 2.0) << report;
  // Every grid pixel inside the flagged run (the end pixels share their flux
  // with good neighbours after the rest-frame shift) keeps the input-flag code.
  std::istringstream table(report.substr(report.find("## Synthetic spectrum (Best Model) ##")));
  std::getline(table, label);  // title
  std::getline(table, label);  // point count
  int flagged = 0;
  for (double lam, fo, fs, w, b, q; table >> lam >> fo >> fs >> w >> b >> q;) {
    if (lam <= 5200.0 || lam >= 5300.0) continue;
    ++flagged;
    EXPECT_EQ(w, -2.0) << lam;
  }
  EXPECT_EQ(flagged, 49);
}

// Weights of the report's best-model table at the wavelengths in [lo, hi].
std::vector<double> table_weights(const std::string& report, double lo, double hi) {
  std::vector<double> w;
  const std::size_t at = report.find("## Synthetic spectrum (Best Model) ##");
  if (at == std::string::npos) return w;
  std::istringstream table(report.substr(at));
  std::string skip;
  std::getline(table, skip);
  std::getline(table, skip);
  for (double lam, fo, fs, wei, b, q; table >> lam >> fo >> fs >> wei >> b >> q;)
    if (lam >= lo && lam <= hi) w.push_back(wei);
  return w;
}

// A mask file that lacks only its last announced window serves every
// spectrum of a list; one that cannot be read fails every spectrum that asks
// for it, each with the reader's report, and none is fitted without it.
TEST(VeskRealData, MaskFileServesEverySpectrumOfAList) {
  const std::string spec = data_path("spectra/0414.51901.393.cxt");
  TempDir dir;
  const std::string base = small_bc03_base();
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  const std::string text = read_file(spec);
  std::ofstream("a.txt") << text;
  std::ofstream("b.txt") << text;
  std::ofstream("list.txt") << "a.txt\nb.txt\n";
  std::ofstream("short.gm") << "4\n4092 4112 0\n4848 4874 0\n6528 6608 0\n";
  short_config(base, {{"IsMaskOn", "1"}});
  RunResult r = run_vesk({"-l", "list.txt", "-b", base, "-mdir", "short.gm", "-s", "3700", "6700", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* stem : {"a.txt.VESK", "b.txt.VESK"}) {
    const std::string report = read_file(std::string(stem) + ".ascii");
    EXPECT_TRUE(contains(report, "short.gm")) << stem;
    const std::vector<double> w = table_weights(report, 4850.0, 4872.0);
    ASSERT_EQ(w.size(), 12u) << stem << "\n" << report;
    for (double x : w) EXPECT_EQ(x, -8.0) << stem;
  }
  // An unreadable file: both spectra fail with the report, none is fitted.
  // (The tables made with short.gm go first: a run with another mask's name
  // would stop at them before any spectrum.)
  std::ofstream("bad.gm") << "2\n4092 4112 0\nabc 4874 0\n";
  for (const char* f : {"a.txt.VESK.ascii", "b.txt.VESK.ascii", "SampleStatistics_list.txt.table",
                        "SampleEmissionEL_list.txt.table"})
    std::remove(f);
  RunResult b = run_vesk({"-l", "list.txt", "-b", base, "-mdir", "bad.gm", "-s", "3700", "6700", "2"});
  for (const char* stem : {"a.txt.VESK", "b.txt.VESK"}) {
    EXPECT_FALSE(results_written(stem)) << stem << "\n" << b.out;
    EXPECT_TRUE(contains(read_file(std::string(stem) + ".LOG"), "[Read_MASpec] Mask File contains ERROR") ||
                contains(b.out, "[Read_MASpec] Mask File contains ERROR"))
        << stem;
  }
  std::size_t reports = 0;
  for (std::size_t k = b.out.find("[Read_MASpec] Mask File contains ERROR"); k != std::string::npos;
       k = b.out.find("[Read_MASpec] Mask File contains ERROR", k + 1))
    ++reports;
  EXPECT_EQ(reports, 2u) << b.out;
}

constexpr double kLight = 299792.458;

// An SDSS table in the observed frame (pipeline Z = 0.0212755, VDISP 136 km/s,
// an absorption-line galaxy). Its vacuum wavelengths are read onto the air
// scale of the base and of the line templates.
TEST(VeskRealData, ObservedFrameSdssFitsTable) {
  std::string spec = data_path("spectra/spec-0266-51602-0001.fits");
  std::string base = data_path("bases/bc03/Base.BC03.N");
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  const double z_pipe = 0.0212755;
  TempDir dir;
  // The default window (-400 .. 400 km/s) cannot hold cz = 6378 km/s: the
  // correlation peaks on the window's edge and the spectrum fails with a
  // report on the screen, in its log and in the run's problem log.
  RunResult e = run_vesk({"-i", spec, "-b", base, "-o", dir.path() + "/edge.VESK"});
  const char* edge = "[DetRedshift] Peak at -v window edge";
  EXPECT_TRUE(contains(e.out, edge)) << e.out;
  EXPECT_TRUE(contains(read_file(dir.path() + "/edge.VESK.LOG"), edge));
  EXPECT_TRUE(contains(problem_logs(), edge));
  EXPECT_FALSE(results_written(dir.path() + "/edge.VESK"));

  // A window around c z: the redshift and the stellar fit meet the pipeline's.
  RunResult r = run_vesk({"-i", spec, "-b", base, "-o", dir.path() + "/real.VESK", "-v", "5800",
                          "7000", "10", "-verbose", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  const double z = reported_z(r.out);
  EXPECT_NEAR(z, z_pipe, 30.0 / kLight) << r.out;
  EXPECT_FALSE(contains(r.out, "WARNING: kinematics")) << r.out;
  EXPECT_FALSE(contains(r.out, edge));
  for (const char* label : {"\n    b) Read configuration file\n", "\n    c) READ observed spectrum\n",
                            "\n    ... countall:"})
    EXPECT_TRUE(contains(r.out, label)) << label << r.out;
  EXPECT_TRUE(contains(read_file(dir.path() + "/real.VESK.LOG"), "vacuum to air"));
  ASSERT_TRUE(results_written(dir.path() + "/real.VESK"));
  const std::string report = read_file(dir.path() + "/real.VESK.ascii");
  EXPECT_NEAR(report_value(report, "[vd_min  (km/s)]"), 136.0, 30.0);
  const double v0 = report_value(report, "[v0_min  (km/s)]");
  const double total = (1.0 + z) * (1.0 + v0 / kLight) - 1.0;
  EXPECT_NEAR(total, z_pipe, 30.0 / kLight) << v0;
}

// A star-forming SDSS galaxy (pipeline Z = 0.0319669): its emission lines put
// the redshift on the pipeline's within 30 km/s. The cosmology-only mode ends
// the run after the redshift step.
TEST(VeskRealData, StarFormingSdssRedshift) {
  std::string spec = data_path("spectra/spec-1045-52725-0628.fits");
  if (spec.empty()) GTEST_SKIP() << "shared test material not found";
  TempDir dir;
  RunResult r = run_vesk({"-i", spec, "-b", early_base(), "-o", dir.path() + "/sf.VESK", "-v",
                          "9000", "10200", "10", "-cosmo", "1", "-verbose", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(reported_z(r.out), 0.0319669, 30.0 / kLight) << r.out;
}

// A fit whose stellar velocity ends on a bound of the configuration is
// written as usual, with a warning on the screen, in the spectrum log and in
// the problem log that points at the redshift window.
TEST(VeskRealData, KinematicsOnABoundAreWarned) {
  std::string spec = data_path("spectra/0414.51901.393.cxt");
  std::string base = data_path("bases/bc03/Base.BC03.N");
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  TempDir dir;
  run_vesk({"-i", spec, "-b", early_base(), "-o", dir.path() + "/first.VESK"});  // writes the default configuration
  std::string conf = read_file("VESK.config");
  // The galaxy's stellar velocity is about -20 km/s: bounds 0 .. 300 km/s hold it at 0.
  const std::string low = "-0500.000     #    [v0syslow]", upp = "+0500.000     #    [v0sysupp]";
  ASSERT_NE(conf.find(low), std::string::npos);
  ASSERT_NE(conf.find(upp), std::string::npos);
  conf.replace(conf.find(low), low.size(), "+0000.000     #    [v0syslow]");
  conf.replace(conf.find(upp), upp.size(), "+0300.000     #    [v0sysupp]");
  std::ofstream("VESK.config") << conf;
  RunResult r = run_vesk({"-i", spec, "-b", base, "-o", dir.path() + "/k.VESK", "-s", "3800", "7000", "2"});
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(results_written("k.VESK")) << r.out;
  const char* warning = "... WARNING: kinematics at a bound; check the redshift window -v";
  EXPECT_TRUE(contains(r.out, warning)) << r.out;
  EXPECT_TRUE(contains(read_file("k.VESK.LOG"), warning));
  EXPECT_TRUE(contains(problem_logs(), warning));
}

// A survey-like table at rest: continuum with Hbeta, [O III] and Halpha at
// their vacuum wavelengths and a little deterministic noise, 3000 rows of
// log10 steps of 1e-4 from 3981 A.
void survey_fixture(std::vector<float>& flux, std::vector<float>& lam) {
  const long n = 3000;
  flux.assign(n, 0.0f);
  lam.assign(n, 0.0f);
  unsigned s = 12345;
  for (long i = 0; i < n; ++i) {
    lam[i] = 3.60f + 0.0001f * static_cast<float>(i);
    const double l = std::pow(10.0, static_cast<double>(lam[i]));
    s = s * 1103515245u + 12345u;
    double fl = 10.0 + 0.2 * ((s >> 16) % 1000 / 500.0 - 1.0);
    for (double c : {4862.68, 5008.24, 6564.61}) fl += 20.0 * std::exp(-0.5 * std::pow((l - c) / 2.0, 2));
    flux[i] = static_cast<float>(fl);
  }
}

// Writes flux, loglam, ivar (100 everywhere) and and_mask as an SDSS-style table.
void write_survey_table(const std::string& name, std::vector<float> flux, std::vector<float> lam,
                        std::vector<int> mask) {
  write_table_spectrum(name, flux, lam, std::vector<float>(flux.size(), 100.0f), mask);
}

// Informational mask bits over the blue half of a table leave its pixels in
// the spectrum; the bright-sky bit there takes them out (the flagged end is
// cut at intake).
TEST(Intake, OnlyTheBrightSkyMaskBitCutsPixels) {
  TempDir dir;
  std::vector<float> flux, lam;
  survey_fixture(flux, lam);
  const std::size_t n = flux.size();
  std::vector<int> none(n, 0), info(n, 0), sky(n, 0);
  for (std::size_t i = 0; i < n / 2; ++i) {
    info[i] = (1 << 16) | (1 << 17) | (1 << 20);
    sky[i] = 1 << 23;
  }
  std::vector<int> counts;
  for (const auto* m : {&none, &info, &sky}) {
    write_survey_table("m.fits", flux, lam, *m);
    std::remove("m.VESK.ascii");
    RunResult r = run_vesk({"-i", "m.fits", "-b", early_base(), "-o", "m.VESK", "-verbose", "10"});
    counts.push_back(countall(r.out));
  }
  ASSERT_GT(counts[0], 3000) << counts[0];
  EXPECT_EQ(counts[1], counts[0]);
  // Half the rows span about 1230 A of the 1 A grid.
  EXPECT_LT(counts[2], counts[0] - 1000) << counts[2];
  EXPECT_GT(counts[2], 500) << counts[2];
}

// A spectrum or base spectrum that is no regular file (a directory, a named
// pipe) is refused at once; a named pipe would hold the reader forever.
TEST(VeskRun, SpectraThatAreNotFilesAreRefused) {
  TempDir dir;
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  std::filesystem::create_directory("dir.txt");
  RunResult p = run_vesk({"-i", "pipe.txt", "-b", early_base()});
  EXPECT_TRUE(contains(read_file("pipe.txt.VESK.LOG"), "Spectrum is not a file")) << p.out;
  EXPECT_FALSE(contains(p.out, "... countall:"));
  // A directory is already no spectrum name for the command line.
  RunResult d = run_vesk({"-i", "dir.txt", "-b", early_base()});
  EXPECT_EQ(d.status, 2) << d.out;
  dir.write("gal.txt", fixture_spectrum(5000));
  std::ofstream("Base.pipe") << "1\npipe.txt 1.0e9 0.02 pipe 1.0 0 0.0\n";
  RunResult b = run_vesk({"-i", "gal.txt", "-b", "Base.pipe"});
  EXPECT_TRUE(contains(b.out, "[ReadTextBAS] arq_file> is not a file @@")) << b.out;
}

// Points that are not numbers leave the spectrum at intake, from a text file
// or a FITS table, and are counted in the spectrum log; the rest goes on
// (here to the base step, which this base fails on purpose).
TEST(Intake, NonFinitePointsLeaveTheSpectrum) {
  TempDir dir;
  std::string text = fixture_spectrum(5000);
  const std::size_t at = text.find("\n4000 ") + 1;
  text.replace(at, text.find('\n', at) - at, "4000 nan 0.02 0");
  const std::size_t at2 = text.find("\n4100 ") + 1;
  text.replace(at2, text.find('\n', at2) - at2, "4100 1.0 inf 0");
  dir.write("gal.txt", text);
  RunResult a = run_vesk({"-i", "gal.txt", "-b", early_base(), "-verbose", "10"});
  const std::string alog = read_file("gal.txt.VESK.LOG");
  EXPECT_TRUE(contains(alog, "Non-finite pts dropped")) << alog << a.out;
  EXPECT_TRUE(contains(alog, "... Points: 2\n")) << alog;
  EXPECT_TRUE(contains(a.out, "... countall:")) << a.out;

  std::vector<float> flux, lam;
  survey_fixture(flux, lam);
  flux[700] = std::nanf("");
  flux[701] = INFINITY;
  lam[1800] = std::nanf("");
  write_survey_table("t.fits", flux, lam, std::vector<int>(flux.size(), 0));
  RunResult r = run_vesk({"-i", "t.fits", "-b", early_base(), "-verbose", "10"});
  const std::string log = read_file("t.fits.VESK.LOG");
  EXPECT_TRUE(contains(log, "Non-finite pts dropped")) << log << r.out;
  EXPECT_TRUE(contains(log, "... Points: 3\n")) << log;
  // The spectrum went on to the grid with the other points.
  EXPECT_GT(countall(r.out), 3000) << r.out;
  EXPECT_FALSE(contains(log, "Read_OBSpec"));
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

TEST(VeskRun, DemoKeywordWritesTheSampleSpectrum) {
  TempDir dir;
  RunResult yes = run_vesk({"demo"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.out;
  const std::string first = read_file("0267.51608.173.7xt");
  EXPECT_EQ(first.size(), 187255u);
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 6001);
  RunResult again = run_vesk({"-DEMO"}, "yes\n");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(read_file("0267.51608.173.7xt"), first) << "two walkthroughs write the same bytes";

  TempDir other;
  for (const char* answer : {"n\n", ""}) {
    RunResult no = run_vesk({"demo"}, answer);
    EXPECT_EQ(no.status, 0);
    EXPECT_TRUE(no.out.ends_with("Would you like to continue? (yes/no or y/n): ")) << no.out;
    EXPECT_TRUE(read_file("0267.51608.173.7xt").empty());
  }
}

}  // namespace
}  // namespace vesk::test
