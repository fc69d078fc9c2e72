// Whole runs where a name a pass writes and a file the run reads meet: the
// input is never written over, and a name the run does not write is no
// reason to refuse the spectrum.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "driver/run_helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

const std::string kTitle = "## ~~~ OUTPUT from VESK spectral synthesis: best model & final population ~~~ ##\n";

std::vector<std::string> single_args(const std::string& in, const std::string& out,
                                     const std::string& base = source_path("examples/base/Base.TOY.N")) {
  return {"-i", in, "-o", out, "-b", base, "-s", "3600", "6400", "2"};
}

// A copy of the toy base in the working directory whose first spectrum is
// the file `element`; returns the base file's name.
std::string base_with_element(const std::string& element) {
  const fs::path src = source_path("examples/base");
  std::ifstream in(src / "Base.TOY.N");
  std::ostringstream list;
  std::string line;
  for (int k = 0; std::getline(in, line); ++k) {
    std::istringstream words(line);
    std::string name, rest;
    words >> name;
    std::getline(words, rest);
    if (k == 0 || name.empty() || name[0] == '#') {
      list << line << "\n";
    } else {
      const std::string mine = k == 1 ? element : name;
      fs::copy_file(src / name, mine, fs::copy_options::overwrite_existing);
      list << mine << rest << "\n";
    }
  }
  std::ofstream("Base.mine") << list.str();
  return "Base.mine";
}

// The results of a spectrum whose output stem is the input's own name (with
// or without an extension) are written beside it and the input stays: the
// bare stem is written only in the output mode whose marker it is.
TEST(VeskInputsInPlace, TheInputsNameAsStemIsANormalCommand) {
  for (const char* name : {"NGC4550", "gal.txt"}) {
    TempDir dir;
    short_configuration(3, true);
    const std::string text = line_spectrum(91);
    dir.write(name, text);
    RunResult r = run_vesk(single_args(name, name));
    EXPECT_EQ(r.status, 0) << name << r.out;
    EXPECT_FALSE(contains(r.out, "Result in place of input")) << name << r.out;
    EXPECT_EQ(read_file(name), text) << name;
    EXPECT_TRUE(contains(read_file(std::string(name) + ".ascii"), kTitle)) << name;
    for (const char* ext : {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits", ".coL.eps", ".redshift.coL.eps"})
      EXPECT_GT(fs::file_size(std::string(name) + ext), 0u) << name << ext;
  }
}

// Every name a pass writes, the plots in their folder included, against
// every file the run reads, the base spectra and the plot configuration
// included: the spectrum fails with a report naming both (screen and problem
// log), nothing is fitted and the input keeps its contents.
TEST(VeskInputsInPlace, AnInputAtANameThePassWritesStays) {
  struct Case {
    const char* what;
    int IsOutput;
    bool plots;
    const char* input;   // the file read that a result would replace
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      // The claim note of output mode 0 is the bare stem.
      {"claim note", 0, false, "NGC4550", single_args("NGC4550", "NGC4550")},
      {"result plot", 3, true, "gal.coL.eps", single_args("gal.coL.eps", "gal")},
      {"plot in its folder", 3, true, "pl/gal.coL.eps",
       [] {
         auto a = single_args("pl/gal.coL.eps", "gal");
         a.insert(a.end(), {"-p", "pl/"});
         return a;
       }()},
      {"redshift plot", 3, true, "gal.redshift.coL.eps", single_args("gal.redshift.coL.eps", "gal")},
      {"plot configuration", 3, false, "gal.LOG",
       [] {
         auto a = single_args("s.txt", "gal");
         a.insert(a.end(), {"-pdir", "gal.LOG"});
         return a;
       }()},
      {"base spectrum", 3, false, "gal_ST.fits", single_args("s.txt", "gal", "Base.mine")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    short_configuration(c.IsOutput, c.plots);
    fs::create_directory("pl");
    dir.write("s.txt", line_spectrum(92));
    if (std::string(c.what) == "base spectrum") base_with_element(c.input);
    if (std::string(c.what) == "plot configuration") fs::copy_file("PLOT.config", c.input);
    if (!fs::exists(c.input)) dir.write(c.input, line_spectrum(93));
    const std::string text = read_file(c.input);
    RunResult r = run_vesk(c.args);
    EXPECT_EQ(r.status, 1) << c.what << r.out;
    const std::string report = "Result in place of input @\n    ... filename: " +
                               (std::string(c.input).find('/') == std::string::npos ? "./" : std::string()) +
                               c.input + "\n    ... is input: ";
    EXPECT_TRUE(contains(r.out, report)) << c.what << r.out;
    EXPECT_TRUE(contains(problem_logs(), report)) << c.what;
    EXPECT_EQ(read_file(c.input), text) << c.what;
    EXPECT_FALSE(fs::exists("gal_1D.fits") || fs::exists("NGC4550_1D.fits")) << c.what << ": not fitted";
  }
}

// The plots go to the plot folder: with -p naming one, an input at the
// plot's name in the output folder is no result's place, and the spectrum is
// fitted; so is an input at the redshift plot's name when that plot is off.
TEST(VeskInputsInPlace, NamesThePassDoesNotWriteAreNoReasonToRefuse) {
  struct Case {
    const char* what;
    bool plots;
    std::vector<std::string> args;
  };
  auto with_plot_folder = [] {
    auto a = single_args("gal.coL.eps", "gal");
    a.insert(a.end(), {"-p", "pl/"});
    return a;
  };
  for (const Case& c : {Case{"plot folder elsewhere", true, with_plot_folder()},
                        Case{"plots off", false, single_args("gal.redshift.coL.eps", "gal")}}) {
    TempDir dir;
    short_configuration(3, c.plots);
    fs::create_directory("pl");
    const std::string input = c.args[1];
    const std::string text = line_spectrum(94);
    dir.write(input, text);
    RunResult r = run_vesk(c.args);
    EXPECT_EQ(r.status, 0) << c.what << r.out;
    EXPECT_EQ(read_file(input), text) << c.what;
    EXPECT_TRUE(contains(read_file("gal.ascii"), kTitle)) << c.what;
    if (c.plots) {
      EXPECT_GT(fs::file_size("pl/gal.coL.eps"), 0u) << c.what;
    }
  }
}

// In a list, a spectrum named by the base that the first pass read: the
// entry whose result would replace it fails, the others are fitted.
TEST(VeskInputsInPlace, ABaseSpectrumOfALoadedBaseStays) {
  TempDir dir;
  short_configuration(3, false);
  const std::string base = base_with_element("s1.txt.VESK.LOG");
  const std::string text = read_file("s1.txt.VESK.LOG");
  dir.write("s0.txt", line_spectrum(95));
  dir.write("s1.txt", line_spectrum(96));
  dir.write("list.txt", "s0.txt\ns1.txt\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", base, "-s", "3600", "6400", "2"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Result in place of input @\n    ... filename: ./s1.txt.VESK.LOG\n"
                              "    ... is input: ./s1.txt.VESK.LOG\n"))
      << r.out;
  EXPECT_EQ(read_file("s1.txt.VESK.LOG"), text);
  EXPECT_TRUE(contains(read_file("s0.txt.VESK.ascii"), kTitle));
  EXPECT_FALSE(fs::exists("s1.txt.VESK.ascii"));
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 0\n    ... N_others: 0\n"
                              "    ... N_failed: 1\n"))
      << r.out;
}

// Another entry's spectrum at the name of an entry's log: that entry fails
// and the spectrum stays, to be fitted as its own entry.
TEST(VeskInputsInPlace, AnotherEntrysSpectrumStays) {
  TempDir dir;
  short_configuration(3, false);
  const std::string text = line_spectrum(97);
  dir.write("s0.txt", line_spectrum(98));
  dir.write("s0.txt.VESK.LOG", text);
  dir.write("list.txt", "s0.txt\ns0.txt.VESK.LOG\n");
  RunResult r = run_vesk({"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s", "3600", "6400", "2"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "Result in place of input @\n    ... filename: ./s0.txt.VESK.LOG\n"
                              "    ... is input: ./s0.txt.VESK.LOG\n"))
      << r.out;
  EXPECT_EQ(read_file("s0.txt.VESK.LOG"), text);
  EXPECT_FALSE(fs::exists("s0.txt.VESK.ascii"));
  EXPECT_TRUE(contains(read_file("s0.txt.VESK.LOG.VESK.ascii"), kTitle));
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 0\n    ... N_others: 0\n"
                              "    ... N_failed: 1\n"))
      << r.out;
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// Every file in the working directory whose name starts with `prefix` (not
// a hidden one, as the shell's `*` leaves them out), in the order `ls` gives
// them.
std::string listed_like_ls(const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& n : names) list += n + "\n";
  return list;
}

std::set<std::string> files_here() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

// The run problem logs in the working directory.
std::set<std::string> problem_log_names() {
  std::set<std::string> names;
  for (const std::string& f : files_here())
    if (f.rfind("VESK_", 0) == 0 && f.ends_with(".LOG")) names.insert(f);
  return names;
}

// What the problem logs not among `before` hold.
std::string new_problem_logs(const std::set<std::string>& before) {
  std::string text;
  for (const std::string& f : problem_log_names())
    if (!before.count(f)) text += read_file(f);
  return text;
}

// The toy base and synthesis range of the list runs below, once the line
// spectrum g.txt has been fitted with -i in the working directory.
std::vector<std::string> fit_g_once(TempDir& dir) {
  short_configuration(3, true);
  dir.write("g.txt", line_spectrum(94));
  const std::vector<std::string> base = {"-b", source_path("examples/base/Base.TOY.N"), "-s", "3600", "6400", "2"};
  std::vector<std::string> args = {"-i", "g.txt"};
  args.insert(args.end(), base.begin(), base.end());
  EXPECT_EQ(run_vesk(args).status, 0);
  return base;
}

// `ls * > list.txt` beside a first run names the spectrum, every file VESK
// wrote for it and for the runs (results, plots, logs, the configurations,
// the problem log of a list run whose check found entries missing, which
// opens with the check's lines) and the list itself. Only the spectrum is a
// spectrum of the list: each other entry is said on the screen and in the
// problem log, counted apart and not as failed, and nothing is written for
// it; the finished spectrum is skipped as done, so the same command ends 0
// every time. With its report gone the spectrum is fitted again.
TEST(VeskInputsInPlace, AListMadeWithAWildcardAfterARunRerunsCleanly) {
  TempDir dir;
  const std::vector<std::string> base = fit_g_once(dir);
  std::vector<std::string> args;
  // A spectrum log as a taken-over claim starts it.
  dir.write("g.txt.VESK.LOG", "    ... claimsby: host 12 ended without finishing: taken over\n"
                              "    VESK - 2026/12/13 -- 5:44:13:606\n");
  args = {"-l", "list.txt"};
  args.insert(args.end(), base.begin(), base.end());
  // A list run with two entries missing: its problem log opens with the check's lines.
  dir.write("list.txt", "g.txt\ngone1.txt\ngone2.txt\ng.txt.VESK_1D.fits\ng.txt.VESK_ST.fits\n"
                        "g.txt.VESK_EL.fits\ng.txt.VESK_DE.fits\ng.txt.VESK.ascii\ng.txt.VESK.LOG\n"
                        "VESK.config\n");
  std::set<std::string> logs = problem_log_names();
  run_vesk(args);
  const std::string check_log = new_problem_logs(logs);
  ASSERT_TRUE(check_log.rfind("    2 out of 10 files do not exist", 0) == 0) << check_log;

  dir.write("list.txt", listed_like_ls(""));  // as `ls * > list.txt` writes it over the old list
  const std::string listed = read_file("list.txt");
  std::vector<std::pair<std::string, std::string>> refused;  // entry, what it is
  {
    std::istringstream in(listed);
    for (std::string f; std::getline(in, f);) {
      if (f == "g.txt") continue;
      const std::string kind = f == "list.txt"                       ? "the list of this run"
                               : f.ends_with(".fits")                ? "a result image written by VESK"
                               : f.ends_with(".ascii")               ? "an ASCII report written by VESK"
                               : f.ends_with(".eps")                 ? "a plot written by VESK"
                               : f.ends_with(".config")              ? "a configuration file written by VESK"
                                                                     : "a log written by VESK";
      refused.emplace_back(f, kind);
    }
  }
  ASSERT_GE(refused.size(), 14u) << listed;
  const std::string summary = "    ... N_fitted: 0\n    ... N__done_: 1\n    ... N_others: 0\n    ... N_failed: 0\n"
                              "    ... N_nospec: " + std::to_string(refused.size()) + "\n";
  const auto fitted = fs::last_write_time("g.txt.VESK_1D.fits");
  for (int run = 0; run < 2; ++run) {
    const std::set<std::string> before = files_here();
    logs = problem_log_names();
    RunResult r = run_vesk(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, summary)) << r.out;
    EXPECT_FALSE(contains(r.out, "Result in place of input")) << r.out;
    const std::string log = new_problem_logs(logs);
    EXPECT_FALSE(contains(log, "Spectrum failed")) << log;
    for (const auto& [file, kind] : refused) {
      const std::string title = file == "list.txt" ? "Input is the list@@@@@@@" : "Input is a VESK result@@";
      const std::string says = "    [MainVESKv1b- " + title + "\n    ... arq_obs: ./" + file + "\n    ... is " + kind +
                               ", not a spectrum\n";
      EXPECT_TRUE(contains(r.out, says)) << file << "\n" << r.out;
      EXPECT_TRUE(contains(log, says)) << file << "\n" << log;
    }
    // Nothing new but the run's problem log.
    for (const std::string& f : files_here()) EXPECT_TRUE(before.count(f) || f.rfind("VESK_", 0) == 0) << f;
    EXPECT_EQ(fs::last_write_time("g.txt.VESK_1D.fits"), fitted);
  }
  // Unfinished: fitted again, its results written anew.
  fs::remove("g.txt.VESK.ascii");
  RunResult r = run_vesk(args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 0\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Result in place of input")) << r.out;
  EXPECT_TRUE(fs::exists("g.txt.VESK.ascii"));
  EXPECT_NE(fs::last_write_time("g.txt.VESK_1D.fits"), fitted);
}


// A run killed while it wrote its results leaves its claim note and its
// files under their temporary names (<result>.tmp<pid>_<n>), which
// `ls * > list.txt` then names: with IsOutput 0 the claim note is the bare
// stem, and the note that marks the spectrum done is written under a
// temporary of that name too. The rerun takes over the dead claim, removes
// those temporaries and fits the spectrum; when it reaches a temporary's own
// entry the file is gone, and it is no spectrum all the same, as is the
// temporary of another stem that still exists empty (no reader can tell it
// from a spectrum by its contents) or cut short anywhere (a kill or a full
// disk: 5, 20 or 100 bytes of what VESK writes there, too few for the
// contents to tell which file it is): each is said, counted in N_nospec, gets
// no log of its own and is left as it is. A file of the user's that is only
// named like a temporary is a spectrum, fitted as any other. The run ends 0,
// and so does the next one, whose list check does not count the removed
// temporaries as missing.
TEST(VeskInputsInPlace, TemporariesOfAKilledRunAreNoSpectra) {
  const std::string dead = "999999";
  struct Case {
    int IsOutput;
    std::string marker;                                     // the dead run's claim note
    std::vector<std::pair<std::string, std::string>> gone;  // its temporaries (name, contents)
  };
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  const std::string claim_note = "    ... arq_outs: g.txt.VESK\n    ... filexist:   F\n    ... IsSkipOn: 1\n"
                                 "    VESK - 2026/12/13 -- 5:44:13:606\n    ... owned_by: " +
                                 std::string(host) + " " + dead + " 1 2026/12/13\n";
  std::string done_note = claim_note.substr(0, claim_note.find("    ... owned_by"));
  done_note.replace(done_note.find("   F\n"), 5, "   T\n");
  const std::vector<Case> cases = {
      {3, "g.txt.VESK.ascii",
       {{"g.txt.VESK_1D.fits.tmp" + dead + "_0", "SIMPLE  =                    T"},
        {"g.txt.VESK_ST.fits.tmp" + dead + "_1", ""},
        {"g.txt.VESK.coL.eps.tmp" + dead + "_2", "%!PS-Adobe-3.0 EPSF-3.0\n"}}},
      // The claim note's own temporary (killed between making the note and
      // removing it), the done note's and a plot's.
      {0, "g.txt.VESK",
       {{"g.txt.VESK.tmp" + dead + "_0", claim_note},
        {"g.txt.VESK.tmp" + dead + "_3", done_note},
        {"g.txt.VESK.coL.eps.tmp" + dead + "_2", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("IsOutput " + std::to_string(c.IsOutput));
    TempDir dir;
    short_configuration(c.IsOutput, true);
    dir.write("g.txt", line_spectrum(94));
    const std::vector<std::string> base = {"-b", source_path("examples/base/Base.TOY.N"), "-s", "3600", "6400", "2"};
    dir.write("first.txt", "g.txt\n");
    std::vector<std::string> args = {"-l", "first.txt"};
    args.insert(args.end(), base.begin(), base.end());
    ASSERT_EQ(run_vesk(args).status, 0);
    fs::remove("first.txt");
    // Temporaries of other stems that a dead run left cut short, from the
    // start of what VESK wrote there: results, plots, the sample tables, the
    // configuration, and under a marker's name (the report, the bare stem) a
    // note.
    std::vector<std::pair<std::string, std::string>> written = {
        {"h.txt.VESK.coL.eps", read_file("g.txt.VESK.coL.eps")},
        {"SampleStatistics_list.txt.table", read_file("SampleStatistics_first.txt.table")},
        {"VESK.config", read_file("VESK.config")}};
    if (c.IsOutput == 3) {
      written.emplace_back("h.txt.VESK_1D.fits", read_file("g.txt.VESK_1D.fits"));
      written.emplace_back("h.txt.VESK.ascii", read_file("g.txt.VESK.ascii"));
      written.emplace_back("k.txt.VESK.ascii", claim_note);
    } else {
      written.emplace_back("h.txt.VESK", read_file("g.txt.VESK"));  // the note of a spectrum done
      written.emplace_back("k.txt.VESK", claim_note);
    }
    std::vector<std::pair<std::string, std::string>> pieces;  // name, what it was written for
    for (const auto& [name, contents] : written)
      for (std::size_t cut : {5, 20, 100}) {
        ASSERT_GT(contents.size(), cut) << name;
        const std::string piece = name + ".tmp" + dead + "_" + std::to_string(cut);
        dir.write(piece, contents.substr(0, cut));
        pieces.emplace_back(piece, name);
      }
    // The state a run of this host that died while writing leaves.
    for (const char* f : {"g.txt.VESK.ascii", "g.txt.VESK_1D.fits", "g.txt.VESK_ST.fits", "g.txt.VESK_EL.fits",
                          "g.txt.VESK_DE.fits", "g.txt.VESK.LOG", "g.txt.VESK"})
      fs::remove(f);
    dir.write(c.marker, claim_note);
    for (const auto& [name, contents] : c.gone) dir.write(name, contents);
    const std::string stays = "h.txt.VESK_EL.fits.tmp" + dead + "_4";
    dir.write(stays, "");
    // A spectrum of the user's, named as a temporary of a report is.
    const std::string mine = "obs.ascii.tmp12_3";
    dir.write(mine, line_spectrum(95));
    dir.write("list.txt", listed_like_ls(""));
    const std::string listed = read_file("list.txt");
    ASSERT_LT(listed.find("\ng.txt\n"), listed.find("\ng.txt.VESK")) << listed;  // the spectrum before its temporaries
    const int others = static_cast<int>(std::count(listed.begin(), listed.end(), '\n')) - 2;

    args = {"-l", "list.txt"};
    args.insert(args.end(), base.begin(), base.end());
    const std::set<std::string> logs = problem_log_names();
    RunResult r = run_vesk(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 2\n    ... N__done_: 0\n    ... N_others: 0\n    ... N_failed: 0\n"
                                "    ... N_nospec: " + std::to_string(others) + "\n"))
        << r.out;
    const std::string log = new_problem_logs(logs);
    EXPECT_FALSE(contains(log, "Spectrum failed")) << log;
    for (const auto& [t, contents] : c.gone) {
      EXPECT_FALSE(fs::exists(t)) << t << ": removed with the dead run's claim";
      const std::string says = "    [MainVESKv1b- Input is a VESK result@@\n    ... arq_obs: ./" + t +
                               "\n    ... is a temporary file VESK wrote for ./" + t.substr(0, t.rfind(".tmp")) +
                               ", not a spectrum (no longer there)\n";
      EXPECT_TRUE(contains(r.out, says)) << t << "\n" << r.out;
      EXPECT_TRUE(contains(log, says)) << t << "\n" << log;
    }
    EXPECT_TRUE(contains(r.out, "    ... arq_obs: ./" + stays + "\n    ... is a temporary file VESK wrote for ./" +
                                    stays.substr(0, stays.rfind(".tmp")) + ", not a spectrum\n"))
        << r.out;
    EXPECT_TRUE(fs::exists(stays)) << "not the dead run's stem: left as it is";
    for (const auto& [piece, of] : pieces) {
      // (The start of a plot, or a note's first line, names its kind.)
      const std::string said = "    [MainVESKv1b- Input is a VESK result@@\n    ... arq_obs: ./" + piece + "\n    ... is a ";
      for (const std::string& text : {r.out, log})
        EXPECT_TRUE(contains(text, said + "temporary file VESK wrote for ./" + of + ", not a spectrum\n") ||
                    contains(text, said + "plot written by VESK, not a spectrum\n") ||
                    contains(text, said + "claim note written by VESK, not a spectrum\n"))
            << piece << "\n" << text;
      EXPECT_TRUE(fs::exists(piece)) << piece << ": left as it is";
      EXPECT_FALSE(fs::exists(piece + ".VESK.LOG")) << piece;
    }
    EXPECT_FALSE(contains(r.out, "./" + mine + "\n    ... is a")) << r.out;
    if (c.IsOutput == 3) {
      EXPECT_TRUE(fs::exists("g.txt.VESK_1D.fits"));
      EXPECT_TRUE(contains(read_file(mine + ".VESK.ascii"), kTitle));
    } else {
      EXPECT_TRUE(contains(read_file("g.txt.VESK"), "    ... filexist:   T\n"));
      EXPECT_TRUE(contains(read_file(mine + ".VESK"), "    ... filexist:   T\n"));
    }
    // Nothing under a temporary's name but the file that is not the dead run's, and the user's spectrum.
    for (const std::string& f : files_here())
      EXPECT_FALSE(contains(f, ".tmp") && f != stays && f.rfind(mine, 0) != 0 &&
                   std::none_of(pieces.begin(), pieces.end(), [&f](const auto& p) { return p.first == f; }))
          << f;
    // The next rerun of the same list: the temporaries gone are not counted
    // as missing spectra by the list check.
    r = run_vesk(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 0\n    ... N__done_: 2\n    ... N_others: 0\n    ... N_failed: 0\n"
                                "    ... N_nospec: " + std::to_string(others) + "\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "do not exist")) << r.out;
  }
}

// An entry named as a temporary file of VESK is read for what it holds; its
// name alone decides only where nothing can be read, a file that is gone or
// empty: no spectrum of the list, said as such on the screen and in the
// problem log, with no log of its own. That holds for the temporaries of
// every file a run writes, the bare stem under the run's own -o suffix
// included, given before or after -l (the list check does not count it
// missing either, and a list of it alone would be more than 20 % missing). A
// directory of such a name is reported as any directory entry is: not a
// file, the spectrum failed.
TEST(VeskInputsInPlace, ATemporarysNameDecidesOnlyWhereNothingCanBeRead) {
  struct Case {
    std::string what, entry;
    char made;                   // 'g' gone, 'e' empty, 'd' a directory
    int IsOutput;
    std::vector<std::string> o;  // -o with its value, given after -l
    std::string says;            // what the entry is said to be, after its name
  };
  const std::string temporary = "\n    ... is a temporary file VESK wrote for ./";
  const std::vector<Case> cases = {
      {"report's, gone", "obs.ascii.tmp12_3", 'g', 3, {}, temporary + "obs.ascii, not a spectrum (no longer there)\n"},
      {"report's, empty", "obs.ascii.tmp12_3", 'e', 3, {}, temporary + "obs.ascii, not a spectrum\n"},
      {"bare stem's, gone", "g.txt.VESK.tmp77_1", 'g', 0, {},
       temporary + "g.txt.VESK, not a spectrum (no longer there)\n"},
      {"bare stem's, empty", "g.txt.VESK.tmp77_1", 'e', 0, {}, temporary + "g.txt.VESK, not a spectrum\n"},
      {"bare stem's under -o, gone", "g.txt.fit.tmp77_1", 'g', 0, {"-o", "fit_"},
       temporary + "g.txt.fit, not a spectrum (no longer there)\n"},
      {"bare stem's under -o, empty", "g.txt.fit.tmp77_1", 'e', 0, {"-o", "fit_"},
       temporary + "g.txt.fit, not a spectrum\n"},
      {"directory", "x_1D.fits.tmp1_1", 'd', 3, {}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    short_configuration(c.IsOutput, false);
    if (c.made == 'e') dir.write(c.entry, "");
    if (c.made == 'd') fs::create_directory(c.entry);
    dir.write("list.txt", c.entry + "\n");
    std::vector<std::string> args = {"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"),
                                     "-s", "3600", "6400", "2"};
    args.insert(args.end(), c.o.begin(), c.o.end());
    const std::set<std::string> before = files_here();
    const RunResult r = run_vesk(args);
    const std::string log = problem_logs();
    const std::string says = "    ... arq_obs: ./" + c.entry + c.says;
    EXPECT_TRUE(contains(r.out, says)) << r.out;
    EXPECT_FALSE(contains(r.out, "do not exist")) << r.out;
    if (c.made == 'd') {
      // As a directory of any name is read: its failure in its spectrum log
      // and in the problem log.
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE(contains(r.out, "    ... N_fitted: 0\n    ... N__done_: 0\n    ... N_others: 0\n"
                                  "    ... N_failed: 1\n    ... N_nospec: 0\n"))
          << r.out;
      EXPECT_TRUE(contains(r.out, "Spectrum is not a file@@\n" + says)) << r.out;
      EXPECT_TRUE(contains(read_file(c.entry + ".VESK.LOG"), "Spectrum is not a file@@\n" + says));
      EXPECT_TRUE(contains(log, "    ... arq_gals: ./" + c.entry + "\n    ... Reason: Spectrum is not a file\n"))
          << log;
      continue;
    }
    EXPECT_TRUE(contains(log, says)) << log;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 0\n    ... N__done_: 0\n    ... N_others: 0\n"
                                "    ... N_failed: 0\n    ... N_nospec: 1\n"))
        << r.out;
    // Nothing written for it: no log, no claim.
    for (const std::string& f : files_here())
      EXPECT_TRUE(before.count(f) || f.rfind("VESK_", 0) == 0 || f.rfind(".", 0) == 0) << f;
  }
}

}  // namespace
}  // namespace vesk::test
