// The VESK executable run as a user runs it, on small fixtures and on the
// real survey spectra.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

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

std::string base_arg() {
  std::string b = data_path("bases/bc03/Base.BC03.N");
  if (!b.empty()) return b;
  return source_path("examples/base/Base.Example.N");
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// The redshift reported by the redshift step ("... z__found: <value>").
double reported_z(const std::string& out) {
  std::smatch m;
  std::regex re(R"(\.\.\. z__found: *([-+0-9.Ee]+))");
  if (!std::regex_search(out, m, re)) return -999.0;
  return std::stod(m[1]);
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

TEST(VeskRun, SingleSpectrumReachesTheEmissionLineStage) {
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(5000));
  RunResult r = run_vesk({"-i", "gal.txt", "-b", base_arg(), "-verbose", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* label : {"b) Read configuration file", "c) READ observed spectrum",
                            "... countall:", "... counterr:", "... countflu:"})
    EXPECT_TRUE(contains(r.out, label)) << label << "\n" << r.out;
  EXPECT_TRUE(contains(r.out, "Emission-line fit absent")) << r.out;
  // Default configuration files were written and a spectrum log names the stage.
  const std::string conf = read_file("VESK.config");
  EXPECT_EQ(std::count(conf.begin(), conf.end(), '\n'), 90);
  EXPECT_TRUE(contains(read_file("gal.txt.VESK.LOG"), "Emission-line fit absent"));
  EXPECT_NEAR(reported_z(r.out), 0.0, 0.0005) << r.out;
}

TEST(VeskRun, ShortAndErrorlessSpectra) {
  TempDir dir;
  dir.write("short.txt", fixture_spectrum(49));
  RunResult r = run_vesk({"-i", "short.txt", "-b", base_arg()});
  EXPECT_EQ(r.status, 0);
  // The ASCII reader itself refuses so few points; the pass ends before the grid.
  EXPECT_TRUE(contains(read_file("short.txt.VESK.LOG"), "[PROBLEM_FIT]")) << r.out;
  EXPECT_FALSE(contains(r.out, "... countall:")) << r.out;

  dir.write("noerr.txt", fixture_spectrum(5000, 3500, 1, 0.02, true));
  RunResult e = run_vesk({"-i", "noerr.txt", "-b", base_arg(), "-verbose", "10"});
  EXPECT_EQ(e.status, 0) << e.out;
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
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(read_file("good.txt.VESK.LOG"), "Emission-line fit absent"));
  EXPECT_TRUE(contains(read_file("good3.txt.VESK.LOG"), "Emission-line fit absent"));
  EXPECT_TRUE(contains(read_file("short.txt.VESK.LOG"), "[PROBLEM_FIT]"));
  EXPECT_FALSE(contains(read_file("short.txt.VESK.LOG"), "Emission-line fit absent"));
}

TEST(VeskRun, StaleConfigurationLockTimesOut) {
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(500));
  dir.write("VESK.config.lock", "");
  RunResult r = run_vesk({"-i", "gal.txt", "-b", base_arg()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "... Something went wrong with configuration file")) << r.out;
  EXPECT_TRUE(contains(r.out, "... Clues on the locked file: VESK.config.lock")) << r.out;
  struct stat st;
  EXPECT_EQ(stat("VESK.config.lock", &st), 0) << "the stale lock is left as it was found";
}

TEST(VeskRun, UnwritableDirectoryEndsTheRun) {
  if (geteuid() == 0) {
    // root ignores directory permissions; use a directory that does not exist instead.
    TempDir dir;
    dir.write("gal.txt", fixture_spectrum(500));
    RunResult r = run_vesk({"-i", "gal.txt", "-b", base_arg(), "-c", "nodir/VESK.config"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.status, -1) << r.out;
    return;
  }
  TempDir dir;
  dir.write("gal.txt", fixture_spectrum(500));
  chmod(dir.path().c_str(), 0555);
  RunResult r = run_vesk({"-i", "gal.txt", "-b", base_arg()});
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.status, 1) << r.out;
}

TEST(VeskRun, ConcurrentRunsNeverShareASpectrum) {
  TempDir dir;
  std::string list;
  for (int i = 0; i < 6; ++i) {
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
  // Each spectrum was claimed and worked on by exactly one of the two processes.
  std::size_t n = 0, pos = 0;
  while ((pos = both.find("Emission-line fit absent", pos)) != std::string::npos) ++n, ++pos;
  EXPECT_EQ(n, 6u) << both;
  EXPECT_FALSE(std::ifstream("VESK.config.lock").good());
  EXPECT_FALSE(std::ifstream("PLOT.config.lock").good());
}

TEST(VeskRealData, RestFrameSdssSpectrum) {
  std::string spec = data_path("spectra/0414.51901.393.cxt");
  std::string base = data_path("bases/bc03/Base.BC03.N");
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  TempDir dir;
  RunResult r = run_vesk({"-i", spec, "-b", base, "-o", dir.path() + "/real.VESK", "-verbose", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(reported_z(r.out), 0.0, 0.0005) << r.out;
  EXPECT_TRUE(contains(r.out, "c) READ observed spectrum"));
  EXPECT_TRUE(contains(r.out, "... countall:"));
}

TEST(VeskRealData, ObservedFrameSdssFitsTable) {
  std::string spec = data_path("spectra/spec-0266-51602-0001.fits");
  std::string base = data_path("bases/bc03/Base.BC03.N");
  if (spec.empty() || base.empty()) GTEST_SKIP() << "shared test material not found";
  TempDir dir;
  RunResult r = run_vesk({"-i", spec, "-b", base, "-o", dir.path() + "/real.VESK", "-v", "5800",
                          "7000", "10", "-verbose", "10"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(reported_z(r.out), 0.021275, 0.0005) << r.out;
  EXPECT_TRUE(contains(r.out, "... countall:")) << r.out;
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
