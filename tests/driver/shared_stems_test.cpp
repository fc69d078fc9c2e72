// List entries whose results would have one name, run through VESK: the
// output stem keeps a name whole and drops a final "_" or ".", so entries of
// different files can meet on one stem. Only the first
// entry of the list under a stem is fitted; a later one of another file fails
// unfitted, naming both entries, and the run's status says so. Entries are
// compared by the file they name and stems by where their results land: the
// same file under any name is a repeat, fitted once, and an entry whose
// spectrum does not exist takes no stem.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/skippedfile.h"
#include "driver/run_helpers.h"
#include "platform/files.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

std::string report(const std::string& entry, const std::string& stem, const std::string& first) {
  return "    [MainVESKv1b- Output name taken @@@@@@\n    ... arq_gals: " + entry + "\n    ... arq_outs: " + stem +
         "\n    ... taken by: " + first + "\n    ... Rename one of them: both would write these results\n";
}

std::string tally(int fitted, int done, int failed) {
  return "    ... N_fitted: " + std::to_string(fitted) + "\n    ... N__done_: " + std::to_string(done) +
         "\n    ... N_others: 0\n    ... N_failed: " + std::to_string(failed) + "\n";
}

RunResult run_list() {
  return run_vesk({"-l", "lists/list.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s", "3600", "6400", "2"});
}

TEST(SharedStems, ALaterEntryOfAnotherFileFailsUnfittedNamingBoth) {
  struct Case {
    const char* what;
    std::string list;          // written as lists/list.txt
    std::string entry, first;  // the failing entry and the one that took its stem, as reported
    std::string stem;          // as the failing entry derives it
  };
  for (int k = 0; k < 4; ++k) {
    TempDir dir;
    short_configuration(1, false);
    // The absolute entry names a file outside lists/; the relative one that
    // ends alike is the copy below lists/.
    const std::string abs = dir.path() + "/far/a.txt";
    const std::string rel = abs.substr(1);
    const Case cases[] = {
        {"a final _ is dropped", "a.txt\na.txt_\n", "a.txt_ (line 2)", "a.txt (line 1)", "a.txt.VESK"},
        {"a quoted name with a blank and a final _", "\"my galaxy.txt\"\n\n\"my galaxy.txt_\"\n",
         "my galaxy.txt_ (line 3)", "my galaxy.txt (line 1)", "my galaxy.txt.VESK"},
        {"an absolute and a relative entry that end alike", abs + "\n" + rel + "\n", rel + " (line 2)",
         abs + " (line 1)", rel + ".VESK"},
        {"the stems name one file (./), after a plain repeat", "a.txt\na.txt\n./a.txt.\n", "./a.txt. (line 3)",
         "a.txt (line 1)", "./a.txt.VESK"},
    };
    const Case& c = cases[k];
    for (const std::string& s : {std::string("lists/a.txt"), std::string("lists/a.txt_"), std::string("lists/a.txt."),
                                 std::string("lists/my galaxy.txt"), std::string("lists/my galaxy.txt_"),
                                 "lists/" + rel, std::string("far/a.txt")})
      dir.write(s, line_spectrum(static_cast<unsigned>(s.size())));
    dir.write("lists/list.txt", c.list);
    RunResult r = run_list();
    const bool repeat = k == 3;
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, tally(1, repeat ? 1 : 0, 1))) << c.what << "\n" << r.out;
    const std::string why = report(c.entry, c.stem, c.first);
    EXPECT_TRUE(contains(r.out, why)) << c.what << "\n" << r.out;
    const std::string logs = problem_logs();
    EXPECT_TRUE(contains(logs, why)) << c.what << "\n" << logs;
    EXPECT_TRUE(contains(logs, "    [MainVESKv1b- Spectrum failed @@@@@@@@@\n")) << c.what << "\n" << logs;
    EXPECT_TRUE(contains(logs, "    ... Reason: Output name taken\n")) << c.what << "\n" << logs;
    // The failing entry never reaches its summary, so it names no log: the
    // stem's log is the first entry's.
    EXPECT_FALSE(contains(logs, "    ... arq_logs: ")) << c.what << "\n" << logs;
    // A repeat is skipped before its summary.
    EXPECT_EQ(count(r.out, "    [MainVESKv1b-zizer1.0]\n    ... i_models: "), 1u) << c.what;
    if (repeat) {
      EXPECT_TRUE(contains(r.out, "    ... arq_gals: a.txt (line 2) is the spectrum of a.txt (line 1): fitted once\n"))
          << r.out;
    }

    // A later run on the list decides alike: the first entry is done now and
    // skipped, and the other still fails without a fit.
    const fs::file_time_type fitted = fs::last_write_time("lists/" + c.stem + "_1D.fits");
    RunResult again = run_list();
    EXPECT_EQ(again.status, 1) << c.what << "\n" << again.out;
    EXPECT_TRUE(contains(again.out, tally(0, repeat ? 2 : 1, 1))) << c.what << "\n" << again.out;
    EXPECT_TRUE(contains(again.out, why)) << c.what << "\n" << again.out;
    EXPECT_EQ(fs::last_write_time("lists/" + c.stem + "_1D.fits"), fitted) << c.what;
  }
}

// Only the order of the list decides which entry has the stem: listed the
// other way round, the other file is fitted.
TEST(SharedStems, TheFirstEntryOfTheListHasTheStem) {
  TempDir dir;
  short_configuration(1, false);
  dir.write("lists/a.txt", line_spectrum(1));
  dir.write("lists/a.txt_", line_spectrum(2));
  dir.write("lists/list.txt", "a.txt_\n./a.txt_\na.txt\n");
  RunResult r = run_list();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, tally(1, 1, 1))) << r.out;
  EXPECT_TRUE(contains(r.out, report("a.txt (line 3)", "a.txt.VESK", "a.txt_ (line 1)"))) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... arq_gals: a.txt_\n")) << r.out;

}

// One file under any path or name is one spectrum; a folder reached through a
// link is that folder; a spectrum that does not exist has no stem. Each case
// is run twice: every run on the list decides alike, and the tables hold one
// row per spectrum.
TEST(SharedStems, EntriesAreFilesAndStemsArePlaces) {
  struct Case {
    const char* what;
    std::string list;
    int fitted, done, failed;  // first run
    std::string says;          // on the screen of both runs
    std::vector<std::string> rows;
  };
  for (int k = 0; k < 4; ++k) {
    TempDir dir;
    short_configuration(2, false);
    dir.write("lists/a.txt", line_spectrum(1));
    dir.write("lists/b.txt", line_spectrum(2));
    fs::create_hard_link("lists/b.txt", "lists/b-link.txt");
    fs::create_directory_symlink(".", "lists/x");
    const std::string abs_b = fs::absolute("lists/b.txt").string();
    const Case cases[] = {
        {"a file and its absolute path", "b.txt\n" + abs_b + "\n", 1, 1, 0,
         "    ... arq_gals: " + abs_b + " (line 2) is the spectrum of b.txt (line 1): fitted once\n", {"b.txt.VESK"}},
        {"a hard link", "b.txt\nb-link.txt\n", 1, 1, 0,
         "    ... arq_gals: b-link.txt (line 2) is the spectrum of b.txt (line 1): fitted once\n", {"b.txt.VESK"}},
        {"a folder through a link", "x/a.txt\nb.txt\na.txt_\n", 2, 0, 1,
         "    [MainVESKv1b- Output name taken @@@@@@\n    ... arq_gals: a.txt_ (line 3)\n"
         "    ... arq_outs: a.txt.VESK\n    ... taken by: x/a.txt (line 1)\n",
         {"x/a.txt.VESK", "b.txt.VESK"}},
        {"a missing spectrum takes no stem", "a.txt_\na.txt\n./a.txt\n./a.txt\n./a.txt\n", 1, 3, 1,
         "    [MainVESKv1b- Output name taken @@@@@@\n    ... arq_gals: a.txt_ (line 1)\n"
         "    ... arq_outs: a.txt.VESK\n    ... taken by: a.txt (line 2)\n"
         "    ... The spectrum does not exist: nothing is written under the other's name\n",
         {"a.txt.VESK"}},
    };
    const Case& c = cases[k];
    if (k == 2) dir.write("lists/a.txt_", line_spectrum(3));  // another spectrum
    dir.write("lists/list.txt", c.list);
    RunResult r = run_list();
    EXPECT_EQ(r.status, c.failed > 0 ? 1 : 0) << c.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, tally(c.fitted, c.done, c.failed))) << c.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << c.what << "\n" << r.out;
    fs::current_path("lists");
    expect_rows_once(c.rows);
    fs::current_path("..");
    RunResult again = run_list();
    EXPECT_EQ(again.status, c.failed > 0 ? 1 : 0) << c.what << "\n" << again.out;
    EXPECT_TRUE(contains(again.out, tally(0, c.fitted + c.done, c.failed))) << c.what << "\n" << again.out;
    EXPECT_TRUE(contains(again.out, c.says)) << c.what << "\n" << again.out;
    // Nothing of the missing spectrum's: no log, no claim under the stem.
    EXPECT_FALSE(fs::exists("lists/a.txt_.VESK.LOG")) << c.what;
  }
}

TEST(SharedStems, TheSameFileInTwoSpellingsIsAPlainRepeat) {
  TempDir dir;
  short_configuration(1, false);
  dir.write("lists/a.txt", line_spectrum(1));
  fs::create_directories("lists/sub");
  dir.write("lists/list.txt", "a.txt\nsub/../a.txt\n");
  RunResult repeat = run_list();
  EXPECT_EQ(repeat.status, 0) << repeat.out;
  EXPECT_TRUE(contains(repeat.out, tally(1, 1, 0))) << repeat.out;
  EXPECT_FALSE(contains(repeat.out, "Output name taken")) << repeat.out;
}

// A repeat ends as its first entry ended in the run: done when that entry
// was fitted or finished before, failed when it failed (named in the problem
// log as the spectrum of that line), with the other runs when another run
// holds it, and apart when it is no spectrum.
TEST(SharedStems, ARepeatEndsAsItsFirstEntry) {
  TempDir dir;
  short_configuration(1, false);
  dir.write("lists/bad.txt", "1 2\n3 4\n");
  dir.write("lists/g.txt", line_spectrum(1));
  dir.write("lists/c.txt", line_spectrum(2));
  // c.txt is claimed by a live run of this host (this process).
  dir.write("lists/c.txt.VESK_1D.fits",
            marker_note("c.txt.VESK", 'F', "2026/12/13 -- 1:2:3:4") + files::owner_line("2026/12/13 -- 1:2:3:4"));
  create_conf("lists/v.config");
  dir.write("lists/list.txt", "bad.txt\n./bad.txt\ng.txt\n./g.txt\nc.txt\n./c.txt\nv.config\n./v.config\n");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    RunResult r = run_list();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: " + std::to_string(1 - run) + "\n    ... N__done_: " +
                                    std::to_string(1 + run) +
                                    "\n    ... N_others: 2\n    ... N_failed: 2\n    ... N_nospec: 2\n"))
        << r.out;
    for (const char* says : {"./bad.txt (line 2) is the spectrum of bad.txt (line 1): failed",
                             "./g.txt (line 4) is the spectrum of g.txt (line 3): fitted once",
                             "./c.txt (line 6) is the spectrum of c.txt (line 5): another run has it",
                             "./v.config (line 8) is the file of v.config (line 7): no spectrum"})
      EXPECT_TRUE(contains(r.out, std::string("    ... arq_gals: ") + says + "\n")) << says << "\n" << r.out;
  }
  const std::string logs = problem_logs();
  EXPECT_EQ(count(logs, "    [MainVESKv1b- Spectrum failed @@@@@@@@@\n    ... arq_gals: lists/./bad.txt\n"
                        "    ... Reason: the spectrum of bad.txt (line 1), which failed\n"),
            2u)
      << logs;
}

// A finished fit at a run's stem whose report names another input is that
// input's: the run fails naming both, and the results stay as they are. The
// same file under another path (./, absolute, through a link, also from
// another folder) is the same input, skipped as done. The report is looked at
// whichever output mode's marker says the stem is done.
TEST(SharedStems, AFinishedStemOfAnotherInputIsNoFinishedFit) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("b.txt", line_spectrum(1));
  dir.write("d.txt", line_spectrum(2));
  fs::create_symlink("b.txt", "b-link.txt");
  fs::create_directory("sub");
  fs::create_symlink("../b.txt", "sub/other-name.txt");
  const std::string base = source_path("examples/base/Base.TOY.N");
  auto single = [&](const std::string& in, const std::string& out) {
    return run_vesk({"-i", in, "-o", out, "-b", base, "-s", "3600", "6400", "2"});
  };
  RunResult first = single("b.txt", ".run2");
  ASSERT_EQ(first.status, 0) << first.out;
  std::vector<std::string> kept;
  for (const char* ext : {".ascii", "_1D.fits", "_ST.fits", ".LOG"}) kept.push_back(read_file(std::string(".run2") + ext));
  ASSERT_TRUE(contains(kept[0], "b.txt                                    [arq_gals]\n"));

  struct Case {
    std::string input;
    int IsOutput;  // of the second run: its marker is the report (3) or the spectra image (1)
    bool same;
  };
  const Case cases[] = {{"d.txt", 3, false},
                        {"d.txt", 1, false},
                        {"./b.txt", 3, true},
                        {dir.path() + "/b.txt", 3, true},
                        {"b-link.txt", 3, true},
                        {"sub/other-name.txt", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " IsOutput " + std::to_string(c.IsOutput));
    short_configuration(c.IsOutput, false);
    RunResult r = single(c.input, ".run2");
    const std::string marker = c.IsOutput == 3 ? "./.run2.ascii" : "./.run2_1D.fits";
    EXPECT_TRUE(contains(r.out, "    ... arq_outs: " + marker + " exists\n")) << r.out;
    const std::string why = "    [MainVESKv1b- Results of another input\n    ... arq_gals: ./d.txt\n"
                            "    ... arq_outs: ./.run2.ascii\n    ... fitted on: b.txt\n";
    if (c.same) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_FALSE(contains(r.out, "Results of another input")) << r.out;
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE(contains(r.out, why)) << r.out;
      EXPECT_TRUE(contains(problem_logs(), why));
      EXPECT_TRUE(contains(problem_logs(), "    ... Reason: Results of another input\n"));
      EXPECT_FALSE(contains(r.out, "changed since its fit")) << r.out;  // another name
    }
    std::size_t k = 0;
    for (const char* ext : {".ascii", "_1D.fits", "_ST.fits", ".LOG"})
      EXPECT_EQ(read_file(std::string(".run2") + ext), kept[k++]) << ext << " written over";
  }

  // The report keeps the first 40 characters of a longer name: a rerun of
  // that spectrum is skipped as done.
  const std::string longer = "a-spectrum-whose-name-is-longer-than-forty.txt";
  fs::copy_file("b.txt", longer);
  short_configuration(3, false);
  ASSERT_EQ(single(longer, ".run3").status, 0);
  ASSERT_TRUE(contains(read_file(".run3.ascii"), "\n" + longer.substr(0, 40) + " [arq_gals]\n"));
  RunResult rerun = single(longer, ".run3");
  EXPECT_EQ(rerun.status, 0) << rerun.out;
  EXPECT_TRUE(contains(rerun.out, "    ... arq_outs: ./.run3.ascii exists\n")) << rerun.out;

  // A list entry whose stem holds that result fails alike, and the list goes on.
  RunResult named = single("b.txt", "d.txt.VESK");
  ASSERT_EQ(named.status, 0) << named.out;
  const std::string b_as_d = read_file("d.txt.VESK.ascii");
  dir.write("e.txt", line_spectrum(3));
  dir.write("list.txt", "d.txt\ne.txt\n");
  RunResult list = run_vesk({"-l", "list.txt", "-b", base, "-s", "3600", "6400", "2"});
  EXPECT_EQ(list.status, 1) << list.out;
  EXPECT_TRUE(contains(list.out, "    [MainVESKv1b- Results of another input\n    ... arq_gals: ./d.txt\n"
                                 "    ... arq_outs: ./d.txt.VESK.ascii\n    ... fitted on: b.txt\n"))
      << list.out;
  EXPECT_TRUE(contains(list.out, tally(1, 0, 1))) << list.out;
  EXPECT_EQ(read_file("d.txt.VESK.ascii"), b_as_d);
}

// The name a spectrum was fitted under, now a link pointed at another version
// of it: another input, which fails, and the message says that removing the
// results fits it again; the results stay as they are.
TEST(SharedStems, ANameNowOfAnotherFileMayBeTheSpectrumChanged) {
  TempDir dir;
  short_configuration(3, false);
  fs::create_directories("v1");
  fs::create_directories("v2");
  dir.write("v1/s.txt", line_spectrum(1));
  dir.write("v2/s.txt", line_spectrum(2));
  fs::create_symlink("v1/s.txt", "s.txt");
  const std::string base = source_path("examples/base/Base.TOY.N");
  auto single = [&] { return run_vesk({"-i", "s.txt", "-b", base, "-s", "3600", "6400", "2"}); };
  ASSERT_EQ(single().status, 0);
  std::vector<std::string> kept;
  for (const char* ext : {".ascii", "_1D.fits", "_ST.fits", ".LOG"}) kept.push_back(read_file(std::string("s.txt.VESK") + ext));
  fs::remove("s.txt");
  fs::create_symlink("v2/s.txt", "s.txt");
  const RunResult r = single();
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string why = "    ... realpath: " + fs::canonical("v1/s.txt").string() +
                          "\n    ... If it is this spectrum changed since its fit, remove its results to fit it again\n"
                          "    ... They are left as they are: give the results another name (-o)\n";
  EXPECT_TRUE(contains(r.out, why)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), why)) << problem_logs();
  std::size_t k = 0;
  for (const char* ext : {".ascii", "_1D.fits", "_ST.fits", ".LOG"})
    EXPECT_EQ(read_file(std::string("s.txt.VESK") + ext), kept[k++]) << ext << " written over";
}

// The advice to remove the results stands only where the name given is the
// name they were fitted under, in the same folder (the same bytes, however
// written: ./, its absolute path, a link to the folder, a list entry), with
// another file behind it now. A file of the same name in another folder is
// another spectrum, whose results the advice would delete; a note of an
// earlier release does not tell the folder. The failure and the results stay
// as they are in every case.
TEST(SharedStems, TheAdviceToRemoveIsGivenOnlyForTheNameInItsFolder) {
  const std::string base = source_path("examples/base/Base.TOY.N");
  const std::string e9 = "s\xe9.txt";  // not UTF-8
  struct Case {
    const char* what;
    std::string first, second;  // -i given (or, with list, the list's entry)
    std::string out;            // -o of both runs ("" the default stem)
    bool list, advice;
    bool retarget = true;    // the link `first` is pointed at v2 before the second run
    bool old_note = false;   // the note as an earlier release wrote it (no folder)
  };
  const Case cases[] = {
      {"the same name", "s.txt", "s.txt", "", false, true},
      {"./", "s.txt", "./s.txt", "", false, true},
      {"its absolute path", "s.txt", "<abs>/s.txt", "", false, true},
      {"through a link to its folder", "s.txt", "x/s.txt", "", false, true},
      {"a list entry written otherwise", "s.txt", "./s.txt", "", true, true},
      {"a name that is not UTF-8", e9, e9, "", false, true},
      {"the escaped text of that name", e9, "s\\xe9.txt", "same", false, false},
      {"another folder's file of the same name", "n1/s.txt", "n2/s.txt", "out/same", false, false, false},
      {"a note of an earlier release", "s.txt", "s.txt", "", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    short_configuration(3, false);
    for (const char* d : {"v1", "v2", "n1", "n2", "out"}) fs::create_directories(d);
    fs::create_directory_symlink(".", "x");
    dir.write("v1/s.txt", line_spectrum(1));
    dir.write("v2/s.txt", line_spectrum(2));
    dir.write("n1/s.txt", line_spectrum(1));
    dir.write("n2/s.txt", line_spectrum(2));
    dir.write("s\\xe9.txt", line_spectrum(2));
    if (c.retarget) fs::create_symlink("v1/s.txt", c.first);
    const std::string second =
        c.second.starts_with("<abs>") ? dir.path() + c.second.substr(5) : c.second;
    auto fit = [&](const std::string& name) {
      std::vector<std::string> args = {"-b", base, "-s", "4600", "5200", "4"};
      if (c.list) {
        dir.write("list.txt", name + "\n");
        args.insert(args.begin(), {"-l", "list.txt"});
      } else {
        args.insert(args.begin(), {"-i", name});
        if (!c.out.empty()) args.insert(args.end(), {"-o", c.out});
      }
      return run_vesk(args);
    };
    ASSERT_EQ(fit(c.first).status, 0);
    const std::string stem = c.out.empty() ? c.first + ".VESK" : c.out;
    if (c.old_note) {
      // An earlier release's note: the name, the whole path, the size and digest only.
      std::string log = read_file(stem + ".LOG");
      const std::size_t at = log.find("    ... filepath: ");
      ASSERT_NE(at, std::string::npos) << log;
      log.erase(at, log.find('\n', at) + 1 - at);
      dir.write(stem + ".LOG", log);
    }
    std::vector<std::string> kept;
    for (const char* ext : {".ascii", "_1D.fits", "_ST.fits", ".LOG"}) kept.push_back(read_file(stem + ext));
    if (c.retarget) {
      fs::remove(c.first);
      fs::create_symlink("v2/s.txt", c.first);
    }
    const RunResult r = fit(second);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "    [MainVESKv1b- Results of another input\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "    ... They are left as they are: give the results another name (-o)\n")) << r.out;
    const std::string advice = "\n    ... If it is this spectrum changed since its fit, remove its results to fit it again\n";
    EXPECT_EQ(contains(r.out, advice), c.advice) << r.out;
    EXPECT_EQ(contains(problem_logs(), advice), c.advice) << problem_logs();
    std::size_t k = 0;
    for (const char* ext : {".ascii", "_1D.fits", "_ST.fits", ".LOG"})
      EXPECT_EQ(read_file(stem + ext), kept[k++]) << ext << " written over";
  }
}

// The results at a stem are told from another input's by the whole input
// the spectrum log notes when they are written, whatever the names share: a
// file of the same name in another folder, of a name that agrees in the
// report's first 40 characters, or of the same size and other bytes, fails
// naming both (with IsOutput 1 too, where no report names it) and leaves
// them as they are; the same file under another path, moved, or a copy of
// its bytes is the same input, skipped.
// Results whose log notes nothing (an earlier release) keep the report's rule.
TEST(SharedStems, AnotherInputIsToldWhateverTheNamesShare) {
  TempDir dir;
  fs::create_directories("n1");
  fs::create_directories("n2");
  dir.write("n1/s.txt", line_spectrum(1));
  dir.write("n2/s.txt", line_spectrum(2));
  const std::string a = "NGC4636_observation_2019_long_name_part_A.txt", b = "NGC4636_observation_2019_long_name_part_B.txt";
  dir.write(a, line_spectrum(3));
  dir.write(b, line_spectrum(4));
  const std::string base = source_path("examples/base/Base.TOY.N");
  auto single = [&](const std::string& in, const std::string& out) {
    return run_vesk({"-i", in, "-o", out, "-b", base, "-s", "4600", "5200", "4"});
  };
  struct Case {
    std::string first, second;
    bool same;
    std::string before;  // done to the first one's files between the runs
  };
  const std::vector<Case> cases = {
      {"n1/s.txt", "n2/s.txt", false, ""},
      {a, b, false, ""},
      {"n1/s.txt", "./n1/s.txt", true, ""},
      {"n1/s.txt", dir.path() + "/n1/s.txt", true, ""},
      {"n1/s.txt", "link.txt", true, "link"},
      {"n1/s.txt", "n3/s.txt", true, "move"},
      {"n1/s.txt", "copy.txt", true, "copy"},
      // The same file, changed since (a finished spectrum is skipped whatever changed).
      {"n1/s.txt", "hard.txt", true, "hard link, changed"},
      // Another file of the same size, one digit of it other: its bytes tell.
      {"n1/s.txt", "same_size.txt", false, "same size"},
      // Results of an earlier release: the report's name, cut at 40 characters, tells.
      {"n1/s.txt", "n2/s.txt", true, "no note"},
      {a, b, true, "no note"},
  };
  int k = 0;
  for (const int IsOutput : {3, 1}) {
    for (const Case& c : cases) {
      if (IsOutput == 1 && c.before == "no note") continue;  // nothing names the input then
      const std::string out = "r" + std::to_string(++k), what = c.first + " then " + c.second + " " + c.before;
      SCOPED_TRACE(what + " IsOutput " + std::to_string(IsOutput));
      short_configuration(IsOutput, false);
      ASSERT_EQ(single(c.first, out).status, 0);
      if (c.before == "link") fs::create_symlink("n1/s.txt", "link.txt");
      if (c.before == "move") fs::rename("n1", "n3");
      if (c.before == "copy") fs::copy_file("n1/s.txt", "copy.txt");
      if (c.before == "hard link, changed") {
        fs::create_hard_link("n1/s.txt", "hard.txt");
        std::ofstream("hard.txt", std::ios::app) << "9000 1.0 0.02 0\n";
      }
      if (c.before == "same size") {
        std::string text = read_file("n1/s.txt");
        std::size_t at = text.size() / 2;
        while (text[at] < '1' || text[at] > '8') ++at;
        ++text[at];
        dir.write("same_size.txt", text);
        ASSERT_EQ(fs::file_size("same_size.txt"), fs::file_size("n1/s.txt"));
      }
      if (c.before == "no note") {
        ASSERT_TRUE(contains(read_file(out + ".LOG"), "    [InputFile]\n"));
        fs::remove(out + ".LOG");
      }
      const std::string marker = out + (IsOutput == 3 ? ".ascii" : "_1D.fits");
      const std::string kept = read_file(marker), image = read_file(out + "_ST.fits");
      RunResult r = single(c.second, out);
      EXPECT_TRUE(contains(r.out, "    ... arq_outs: ./" + marker + " exists\n")) << r.out;
      if (c.same) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(contains(r.out, "Results of another input")) << r.out;
      } else {
        const std::string name = c.first.substr(c.first.rfind('/') + 1);
        const std::string why = "    ... fitted on: " + name + "\n    ... realpath: " +
                                fs::canonical(c.first).string() + "\n";
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "    [MainVESKv1b- Results of another input\n")) << r.out;
        EXPECT_TRUE(contains(r.out, why)) << r.out;
        EXPECT_TRUE(contains(problem_logs(), why)) << problem_logs();
      }
      EXPECT_EQ(read_file(marker), kept) << "written over";
      EXPECT_EQ(read_file(out + "_ST.fits"), image) << "written over";
      if (c.before == "link") fs::remove("link.txt");
      if (c.before == "move") fs::rename("n3", "n1");
      if (c.before == "copy") fs::remove("copy.txt");
      if (c.before == "same size") fs::remove("same_size.txt");
      if (c.before == "hard link, changed") {
        fs::remove("hard.txt");
        dir.write("n1/s.txt", line_spectrum(1));
      }
    }
  }
}

}  // namespace
}  // namespace vesk::test
