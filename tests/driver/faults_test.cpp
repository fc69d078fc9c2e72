// Whole VESK runs that meet faults: processes killed at chosen points, files
// that cannot be written, locks and claims left by ended runs. A rerun of the
// same command must finish the list, with every spectrum in each sample table
// exactly once and nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

std::vector<std::string> list_args(const std::string& list = "list.txt") {
  return {"-l", list, "-b", source_path("examples/base/Base.TOY.N"), "-s", "3600", "6400", "2"};
}

// Runs VESK with the kill point given armed (VESK_TEST_KILL).
RunResult run_killed_at(const std::string& point, const std::vector<std::string>& args) {
  setenv("VESK_TEST_KILL", point.c_str(), 1);
  RunResult r = run_vesk(args);
  unsetenv("VESK_TEST_KILL");
  return r;
}

// Runs VESK with files limited to `max_bytes` (a full disk for every larger
// file); its output goes through a pipe, which the limit does not touch.
RunResult run_with_file_limit(const std::vector<std::string>& args, long max_bytes) {
  return run_in_child(VESK_EXE, args, [max_bytes] {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    rlimit lim{static_cast<rlim_t>(max_bytes), static_cast<rlim_t>(max_bytes)};
    setrlimit(RLIMIT_FSIZE, &lim);
  });
}

// Files a run leaves behind only when something went wrong: locks, claim
// notes, temporary files.
std::vector<std::string> leftovers() {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".lock") || contains(name, ".tmp")) found.push_back(name);
    if (name.ends_with(".ascii") && read_file(name).rfind("    ... arq_outs: ", 0) == 0)
      found.push_back(name + " (claim note)");
  }
  return found;
}

// The first two lines of every ASCII report.
const std::string kReportTitle =
    "###################################################################################\n"
    "## ~~~ OUTPUT from VESK spectral synthesis: best model & final population ~~~ ##\n";

bool finished(const std::string& stem) {
  for (const char* ext : {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits", ".coL.eps", ".redshift.coL.eps"})
    if (fs::file_size(stem + ext) == 0) return false;
  return read_file(stem + ".ascii").size() > 10000;
}

// A list killed mid-fit, while holding the table locks and between the two
// table appends: each rerun of the same command takes over what the killed
// run left, and the last one finishes the list at once.
TEST(VeskFaults, KilledRunsAreFinishedByARerun) {
  TempDir dir;
  short_configuration();
  std::string list;
  for (int i = 0; i < 4; ++i) {
    dir.write("s" + std::to_string(i) + ".txt", line_spectrum(100 + i));
    list += "s" + std::to_string(i) + ".txt\n";
  }
  dir.write("list.txt", list);
  const auto args = list_args();

  // Killed while holding the table locks of the second spectrum.
  RunResult k1 = run_killed_at("tables:2", args);
  ASSERT_EQ(k1.status, -1) << k1.out;
  ASSERT_TRUE(fs::exists("SampleStatistics_list.txt.table.lock"));
  ASSERT_TRUE(fs::exists("SampleEmissionEL_list.txt.table.lock"));
  ASSERT_TRUE(finished("s0.txt.VESK"));

  // The rerun takes the second spectrum and the locks over and is killed
  // mid-fit on the third spectrum.
  RunResult k2 = run_killed_at("fit:2", args);
  ASSERT_EQ(k2.status, -1) << k2.out;
  EXPECT_TRUE(contains(k2.out, "    ... claimsby: ")) << k2.out;
  EXPECT_TRUE(contains(k2.out, " ended without finishing: taken over\n")) << k2.out;
  EXPECT_TRUE(contains(k2.out, "Lock of an ended run")) << k2.out;
  EXPECT_FALSE(contains(k2.out, "Waiting UNlock")) << k2.out;
  EXPECT_TRUE(contains(read_file("s1.txt.VESK.LOG"), " ended without finishing: taken over\n"));
  ASSERT_TRUE(finished("s1.txt.VESK"));

  // Killed between the two appends of the third spectrum: its row is in
  // the statistics table only.
  RunResult k3 = run_killed_at("append", args);
  ASSERT_EQ(k3.status, -1) << k3.out;
  EXPECT_EQ(table_rows("SampleStatistics_list.txt.table", 23).size(), 3u);
  EXPECT_EQ(table_rows("SampleEmissionEL_list.txt.table", 78).size(), 2u);

  // The last rerun drops the unpaired row, does the third spectrum again and
  // the fourth, within seconds and without waiting for a lock.
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_vesk(args);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_LT(seconds, 60.0);  // a wait for a lock would take minutes
  EXPECT_FALSE(contains(r.out, "Waiting UNlock")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Row without its pair dropped: s2.txt.VESK\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 2\n    ... N__done_: 2\n    ... N_others: 0\n"
                              "    ... N_failed: 0\n")) << r.out;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(finished("s" + std::to_string(i) + ".txt.VESK")) << i;
  expect_rows_once({"s0.txt.VESK", "s1.txt.VESK", "s2.txt.VESK", "s3.txt.VESK"});
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();

  // A run killed after its rows were appended, before its report was
  // written: the rerun drops those rows, does the spectrum again and appends
  // its rows once.
  dir.write("list.txt", list + "s4.txt\n");
  dir.write("s4.txt", line_spectrum(104));
  RunResult k4 = run_killed_at("report", args);
  ASSERT_EQ(k4.status, -1);
  EXPECT_EQ(table_rows("SampleEmissionEL_list.txt.table", 78).size(), 5u);
  RunResult again = run_vesk(args);
  EXPECT_EQ(again.status, 0) << again.out;
  expect_rows_once({"s0.txt.VESK", "s1.txt.VESK", "s2.txt.VESK", "s3.txt.VESK", "s4.txt.VESK"});
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// A run stopped by SIGTERM (a job's time limit) while it holds the table
// locks deletes them and its claim note before it ends.
TEST(VeskFaults, StoppedRunLeavesNoLockOrClaim) {
  TempDir dir;
  short_configuration();
  dir.write("s0.txt", line_spectrum(21));
  dir.write("list.txt", "s0.txt\n");
  RunResult stopped = run_killed_at("tables:1:TERM", list_args());
  ASSERT_EQ(stopped.status, -1) << stopped.out;
  ASSERT_TRUE(contains(stopped.out, "    ... Opening locks stats file\n")) << stopped.out;
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  EXPECT_FALSE(fs::exists("s0.txt.VESK.ascii"));
  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Lock of an ended run")) << r.out;
  EXPECT_TRUE(finished("s0.txt.VESK"));
  expect_rows_once({"s0.txt.VESK"});
}

// A run killed while it writes a result image leaves it under its temporary
// name only; the run that takes the spectrum over deletes it. A run stopped
// by SIGTERM there deletes it itself, with its claim.
TEST(VeskFaults, UnfinishedFilesOfAKilledRun) {
  for (const bool term : {false, true}) {
    TempDir dir;
    short_configuration();
    dir.write("s0.txt", line_spectrum(31));
    dir.write("list.txt", "s0.txt\n");
    ASSERT_EQ(run_killed_at(term ? "image:1:TERM" : "image", list_args()).status, -1);
    EXPECT_FALSE(fs::exists("s0.txt.VESK_ST.fits"));
    if (term) {
      EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    } else {
      ASSERT_EQ(leftovers().size(), 2u);  // the image and the claim note
    }
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << r.out;
    if (!term) {
      EXPECT_TRUE(contains(r.out, "    ... Unfinished files removed: 1\n")) << r.out;
      // The take-over is in the problem log too.
      EXPECT_TRUE(contains(problem_logs(), " Claim of an ended run @@\n    ... arq_outs: ./s0.txt.VESK.ascii\n"))
          << problem_logs();
    }
    EXPECT_TRUE(finished("s0.txt.VESK"));
    expect_rows_once({"s0.txt.VESK"});
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

// A list of three spectra whose run is killed between the two tables of a
// new pair: after the first table is made, or while the second is written
// under its temporary name. The same command again mends the pair (the lone
// row is dropped and reported), fits the first spectrum again and finishes
// the list. A run stopped there by SIGTERM stops once the spectrum's rows
// and report are written: the pair is whole, and nothing is left behind.
TEST(VeskFaults, StoppedBetweenTheTablesOfANewPair) {
  for (const char* point : {"append:1", "append:1:TERM", "new-table:2"}) {
    TempDir dir;
    short_configuration();
    std::string list;
    for (int i = 0; i < 3; ++i) {
      dir.write("s" + std::to_string(i) + ".txt", line_spectrum(40 + i));
      list += "s" + std::to_string(i) + ".txt\n";
    }
    dir.write("list.txt", list);
    const auto args = list_args();
    RunResult k = run_killed_at(point, args);
    ASSERT_EQ(k.status, -1) << point << k.out;
    ASSERT_EQ(table_rows("SampleStatistics_list.txt.table", 23).size(), 1u) << point;
    if (std::string(point).ends_with(":TERM")) {
      EXPECT_TRUE(finished("s0.txt.VESK"));
      expect_rows_once({"s0.txt.VESK"});
      EXPECT_TRUE(leftovers().empty()) << leftovers().front();
      RunResult r = run_vesk(args);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(contains(r.out, "    ... N_fitted: 2\n    ... N__done_: 1\n")) << r.out;
      expect_rows_once({"s0.txt.VESK", "s1.txt.VESK", "s2.txt.VESK"});
      continue;
    }
    ASSERT_FALSE(fs::exists("SampleEmissionEL_list.txt.table")) << point;

    RunResult r = run_vesk(args);
    EXPECT_EQ(r.status, 0) << point << r.out;
    EXPECT_FALSE(contains(r.out, "Removed tables, but why?")) << point << r.out;
    const std::string mended =
        "[MainVESKv1b- Sample tables repaired @\n    ... Table without its pair: ./SampleStatistics_list.txt.table\n"
        "    ... Made anew with: ./SampleEmissionEL_list.txt.table\n"
        "    ... Row without its pair dropped: s0.txt.VESK\n";
    EXPECT_TRUE(contains(r.out, mended)) << point << r.out;
    EXPECT_TRUE(contains(problem_logs(), mended)) << point;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 3\n")) << point << r.out;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(finished("s" + std::to_string(i) + ".txt.VESK")) << point << i;
    expect_rows_once({"s0.txt.VESK", "s1.txt.VESK", "s2.txt.VESK"});
    EXPECT_TRUE(leftovers().empty()) << point << " " << leftovers().front();
    if (std::string(point) != "new-table:2") continue;

    // A torn last line (a row a run did not finish) of the spectrum the run
    // fits again is dropped with a report before its row is appended.
    // (The spectrum field is 50 characters wide, its stem at the right.)
    std::ofstream("SampleEmissionEL_list.txt.table", std::ios::app)
        << std::string(39, ' ') << "s3.txt.VESK   1.0E+00   2.0";
    dir.write("s3.txt", line_spectrum(43));
    dir.write("list.txt", list + "s3.txt\n");
    RunResult more = run_vesk(args);
    EXPECT_EQ(more.status, 0) << more.out;
    const std::string torn = "[MainVESKv1b- Sample tables repaired @\n"
                             "    ... Incomplete last line dropped: ./SampleEmissionEL_list.txt.table\n";
    EXPECT_TRUE(contains(more.out, torn)) << more.out;
    EXPECT_TRUE(contains(problem_logs(), torn));
    expect_rows_once({"s0.txt.VESK", "s1.txt.VESK", "s2.txt.VESK", "s3.txt.VESK"});

    // A last line without its end that belongs to another spectrum is not
    // this run's to drop: the tables are left as they are and the run ends.
    const std::string four = read_file("SampleEmissionEL_list.txt.table");
    std::ofstream("SampleEmissionEL_list.txt.table", std::ios::app)
        << std::string(39, ' ') << "s9.txt.VESK   1.0E+00   2.0";
    dir.write("s4.txt", line_spectrum(44));
    dir.write("list.txt", list + "s3.txt\ns4.txt\n");
    RunResult other = run_vesk(args);
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_TRUE(contains(other.out, "    ... Removed tables, but why?\n")) << other.out;
    EXPECT_EQ(read_file("SampleEmissionEL_list.txt.table"),
              four + std::string(39, ' ') + "s9.txt.VESK   1.0E+00   2.0");
  }
}

// A lock file that names no owner, empty (a leftover) or made by hand: the
// main configuration's is not waited for; a table lock is polled for a
// minute (shortened here), since a run that names no owner in its table
// locks holds them for moments. Then the run ends asking to remove it, and
// names it on the screen and in the problem log. Once it is removed, the
// same command finishes the list. (With IsOutput 1 the spectra image waits
// under its temporary name during the table step: the run ending there
// deletes it.)
TEST(VeskFaults, LocksOfNoOwnerEndTheRun) {
  struct Case {
    const char* lock;
    const char* contents;
    int IsOutput;
    double least_seconds;  // the minute's poll of a table lock
  };
  setenv("VESK_TEST_LOCK_MINUTE", "2", 1);
  for (const Case& c : {Case{"SampleStatistics_list.txt.table.lock", "", 1, 2.0},
                        Case{"SampleEmissionEL_list.txt.table.lock", "    ./x.txt.VESK_1D.fits\n", 3, 2.0},
                        Case{"VESK.config.lock", "", 3, 0.0}}) {
    TempDir dir;
    short_configuration(c.IsOutput);
    dir.write("s0.txt", line_spectrum(51));
    dir.write("list.txt", "s0.txt\n");
    dir.write(c.lock, c.contents);
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = run_vesk(list_args());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 1) << c.lock << r.out;
    EXPECT_LT(seconds, 30.0) << c.lock;
    EXPECT_GE(seconds, c.least_seconds) << c.lock;
    const std::string report = "[MainVESKv1b- Lock file of no owner @@\n    ... Lock file: ./" + std::string(c.lock) +
                               "\n    ... Contents: " + (*c.contents ? "no owned_by line" : "none (an empty file)") +
                               "\n    ... No run removes it: remove it before running VESK again\n";
    EXPECT_TRUE(contains(r.out, report)) << c.lock << r.out;
    EXPECT_TRUE(contains(problem_logs(), report)) << c.lock;
    EXPECT_EQ(read_file(c.lock), c.contents) << "the lock is the user's to remove";
    fs::remove(c.lock);
    EXPECT_TRUE(leftovers().empty()) << c.lock << " " << leftovers().front();

    RunResult again = run_vesk(list_args());
    EXPECT_EQ(again.status, 0) << c.lock << again.out;
    if (c.IsOutput == 1) EXPECT_GT(fs::file_size("s0.txt.VESK_1D.fits"), 0u);
    else EXPECT_TRUE(finished("s0.txt.VESK")) << c.lock;
    expect_rows_once({"s0.txt.VESK"});
    EXPECT_TRUE(leftovers().empty()) << c.lock << " " << leftovers().front();
  }
  unsetenv("VESK_TEST_LOCK_MINUTE");
}

// An empty table lock that its run removes after a few seconds (a run that
// names no owner in its locks): the list waits for it, naming it once, and
// finishes.
TEST(VeskFaults, EmptyTableLockOfAPeerIsWaitedFor) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("s0.txt", line_spectrum(52));
  dir.write("list.txt", "s0.txt\n");
  const std::string lock = "SampleStatistics_list.txt.table.lock";
  dir.write(lock, "");
  // The peer lets its lock go a few seconds after the run has written its
  // images, that is while the run waits for the tables.
  pid_t peer = fork();
  if (peer == 0) {
    for (int i = 0; i < 6000 && !fs::exists("s0.txt.VESK_ST.fits"); ++i) ::usleep(20000);
    ::sleep(3);
    ::unlink(lock.c_str());
    _exit(0);
  }
  RunResult r = run_vesk(list_args());
  waitpid(peer, nullptr, 0);
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string waiting = "    ... Waiting for: ./" + lock + "\n    ... owned_by: none named\n";
  EXPECT_TRUE(contains(r.out, waiting)) << r.out;
  EXPECT_EQ(r.out.find(waiting), r.out.rfind(waiting)) << "named once";
  EXPECT_FALSE(contains(r.out, "Lock file of no owner")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n")) << r.out;
  expect_rows_once({"s0.txt.VESK"});
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// A plot configuration lock that cannot be taken (empty, made by hand) does
// not stop the pass: the plot configuration is not read on that pass (the
// initial plot settings are used: here a redshift plot that the file would
// have switched off), with a warning that names the lock on the screen and
// in the problem log. The lock stays, and a missing file is not written.
TEST(VeskFaults, PlotLockNotTakenLetsThePassGoOn) {
  for (const bool present : {true, false}) {
    TempDir dir;
    short_configuration();
    dir.write("s0.txt", line_spectrum(53));
    dir.write("list.txt", "s0.txt\n");
    std::string plot = read_file("PLOT.config");
    set_key(plot, "Redshift", "0");
    if (present) dir.write("PLOT.config", plot);
    else fs::remove("PLOT.config");
    dir.write("PLOT.config.lock", present ? "" : "mine, do not touch\n");
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string report = "[MainVESKv1b- Plot lock not taken @@@@\n    ... Lock file: ./PLOT.config.lock\n"
                               "    ... owned_by: none named\n"
                               "    ... PLOT.config not read: the initial plot settings are used\n";
    EXPECT_TRUE(contains(r.out, report)) << r.out;
    EXPECT_TRUE(contains(problem_logs(), report));
    EXPECT_TRUE(finished("s0.txt.VESK")) << "with the redshift plot\n" << r.out;
    expect_rows_once({"s0.txt.VESK"});
    EXPECT_EQ(read_file("PLOT.config.lock"), present ? "" : "mine, do not touch\n");
    if (present) {
      EXPECT_EQ(read_file("PLOT.config"), plot);
    }
    EXPECT_EQ(fs::exists("PLOT.config"), present) << "nothing written without the lock";
  }
}

// A table lock of another host that stays: the run waits for it a limited
// time (ten minutes, shortened here), naming it and its owner, then fails
// the spectrum with a report that says to remove it; the next spectrum does
// not wait again. Once it is removed, the same command finishes the list.
TEST(VeskFaults, TableLockOfAnotherHost) {
  TempDir dir;
  short_configuration();
  dir.write("s0.txt", line_spectrum(61));
  dir.write("s1.txt", line_spectrum(62));
  dir.write("list.txt", "s0.txt\ns1.txt\n");
  const std::string lock = "SampleEmissionEL_list.txt.table.lock";
  dir.write(lock, "    ./x.txt.VESK_1D.fits\n    ... owned_by: node-elsewhere 42 7 2026/1/2\n");
  setenv("VESK_TEST_LOCK_MINUTE", "0.2", 1);
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_vesk(list_args());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  unsetenv("VESK_TEST_LOCK_MINUTE");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_GT(seconds, 2.0) << "ten shortened minutes of wait";
  const std::string waiting = "    ... Waiting for: ./" + lock + "\n    ... owned_by: node-elsewhere 42 (another host)\n";
  std::size_t notes = 0;
  for (std::size_t at = r.out.find(waiting); at != std::string::npos; at = r.out.find(waiting, at + 1)) ++notes;
  EXPECT_GE(notes, 5u) << r.out;   // one a minute,
  EXPECT_LE(notes, 11u) << r.out;  // for one spectrum only
  const std::string report = "    ... Reason: the lock ./" + lock +
                             " of node-elsewhere 42 (another host) stayed for 10 minutes: remove it if that "
                             "host's run has ended\n";
  EXPECT_TRUE(contains(r.out, report)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), report));
  EXPECT_TRUE(contains(read_file("s0.txt.VESK.LOG"), report));
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 0\n    ... N__done_: 0\n    ... N_others: 0\n"
                              "    ... N_failed: 2\n")) << r.out;
  EXPECT_TRUE(fs::exists("s0.txt.VESK_1D.fits")) << "its result files stay";
  EXPECT_FALSE(fs::exists("s0.txt.VESK.ascii")) << "its claim is given back";
  EXPECT_FALSE(fs::exists("SampleStatistics_list.txt.table"));

  fs::remove(lock);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  RunResult again = run_vesk(list_args());
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(contains(again.out, "    ... N_fitted: 2\n")) << again.out;
  expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// Result markers that are empty or cut short (a crash of an older release
// left them) do not count as done: the spectra are fitted again, each with a
// line in its log, and keep one row in each table.
TEST(VeskFaults, IncompleteMarkersAreFittedAgain) {
  for (const int IsOutput : {3, 1}) {
    TempDir dir;
    short_configuration(IsOutput, false);
    dir.write("s0.txt", line_spectrum(71));
    dir.write("s1.txt", line_spectrum(72));
    dir.write("list.txt", "s0.txt\ns1.txt\n");
    ASSERT_EQ(run_vesk(list_args()).status, 0);
    const std::string ext = IsOutput == 1 ? "_1D.fits" : ".ascii";
    const std::string cut = read_file("s1.txt.VESK" + ext);
    const std::size_t whole0 = read_file("s0.txt.VESK" + ext).size();
    dir.write("s0.txt.VESK" + ext, "");
    dir.write("s1.txt.VESK" + ext, cut.substr(0, cut.size() / 2));

    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 2\n    ... N__done_: 0\n")) << IsOutput << r.out;
    for (const char* stem : {"s0.txt.VESK", "s1.txt.VESK"}) {
      const std::string line = "    ... arq_outs: ./" + std::string(stem) + ext + " was incomplete: fitted again\n";
      EXPECT_TRUE(contains(r.out, line)) << r.out;
      EXPECT_TRUE(contains(read_file(std::string(stem) + ".LOG"), line)) << stem;
      EXPECT_EQ(read_file(std::string(stem) + ext).size(), stem[1] == '0' ? whole0 : cut.size()) << stem;
    }
    expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    RunResult done = run_vesk(list_args());
    EXPECT_TRUE(contains(done.out, "    ... N_fitted: 0\n    ... N__done_: 2\n")) << done.out;
  }
}

// Configuration locks of killed runs are taken over at once with a report.
// A lock that names no owner (made by hand) is tried back to back and ends
// the run with the time-out block.
TEST(VeskFaults, ConfigurationLocksOfEndedRuns) {
  TempDir dir;
  short_configuration();
  dir.write("gal.txt", line_spectrum(7));
  const std::vector<std::string> args = {"-i", "gal.txt", "-b", source_path("examples/base/Base.TOY.N"),
                                         "-s", "3600", "6400", "2"};
  ASSERT_EQ(run_killed_at("config-lock", args).status, -1);
  ASSERT_TRUE(fs::exists("VESK.config.lock"));
  RunResult k = run_killed_at("plot-lock", args);
  ASSERT_EQ(k.status, -1);
  EXPECT_TRUE(contains(k.out, "[MainVESKv1b- Lock of an ended run @@@\n    ... Lock file: ./VESK.config.lock\n"))
      << k.out;
  ASSERT_TRUE(fs::exists("PLOT.config.lock"));
  EXPECT_FALSE(fs::exists("VESK.config.lock"));

  // Each lock is taken at its first try (the verbosity shows every try).
  std::vector<std::string> chatty = args;
  chatty.insert(chatty.end(), {"-verbose", "1"});
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = run_vesk(chatty);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_LT(seconds, 60.0);
  for (const char* opening : {"    ... Opening lock config file\n", "    ... Opening lock plot file\n"}) {
    std::size_t n = 0;
    for (std::size_t at = r.out.find(opening); at != std::string::npos; at = r.out.find(opening, at + 1)) ++n;
    EXPECT_EQ(n, 1u) << opening;
  }
  EXPECT_TRUE(contains(r.out, "    ... Lock file: ./PLOT.config.lock\n")) << r.out;
  EXPECT_TRUE(contains(problem_logs(), "    ... Lock file: ./PLOT.config.lock\n"));
  EXPECT_TRUE(finished("gal.txt.VESK"));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// A run killed between writing a table lock's temporary and linking it to
// the lock's name leaves that temporary; the run that next takes the lock
// removes it, and the empty one of another ended run (cut before its
// owner's line). What stays: the temporary of a live process, one naming
// another host, and a user's file under such a name.
TEST(VeskFaults, LockTemporariesOfEndedRunsAreRemoved) {
  TempDir dir;
  short_configuration();
  dir.write("s0.txt", line_spectrum(41));
  dir.write("list.txt", "s0.txt\n");
  // The locks of the configuration, of the plot configuration, then the
  // statistics table's.
  ASSERT_EQ(run_killed_at("lock-link:3", list_args()).status, -1);
  const std::string lock = "SampleStatistics_list.txt.table.lock";
  std::string killed;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().rfind(lock + ".tmp", 0) == 0) killed = e.path().filename().string();
  ASSERT_FALSE(killed.empty()) << "no lock temporary left";
  ASSERT_FALSE(fs::exists(lock));
  ASSERT_TRUE(contains(read_file(killed), "    ... owned_by: "));

  // A process number that is free now.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), live = std::to_string(getpid());
  const std::string owner_here = read_file(killed).substr(read_file(killed).find("    ... owned_by: "));
  const std::string host = owner_here.substr(18, owner_here.find(' ', 18) - 18);
  auto owned = [&](const std::string& h, const std::string& pid) {
    return "    ./s0.txt.VESK_1D.fits\n    ... owned_by: " + h + " " + pid + " 0 2026/12/13 -- 1:2:3\n";
  };
  struct Left {
    std::string name, contents;
    bool removed;
  };
  const std::vector<Left> left = {
      {lock + ".tmp" + dead + "_3", "", true},                      // cut before its line, a day ago
      {lock + ".tmp" + dead + "_4", "", false},                     // cut before its line, an hour ago
      {lock + ".tmp" + live + "_0", owned(host, live), false},       // a live process's
      {lock + ".tmp" + dead + "_5", owned("elsewhere", dead), false},  // another host's
      {lock + ".tmp" + dead + "_6", "my notes on the table\n", false},  // a user's
      {lock + ".tmp" + dead + "_x", "", false},                     // not such a name
  };
  for (const Left& l : left) {
    dir.write(l.name, l.contents);
    // An empty one names no host: only one that stayed empty for a day has no writer behind it.
    const auto age = l.name.ends_with("_4") ? std::chrono::hours(1) : std::chrono::hours(25);
    fs::last_write_time(l.name, fs::file_time_type::clock::now() - age);
  }
  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(killed)) << killed << " stays";
  for (const Left& l : left) {
    EXPECT_EQ(fs::exists(l.name), !l.removed) << l.name;
    if (!l.removed) {
      EXPECT_EQ(read_file(l.name), l.contents) << l.name;
    }
  }
  EXPECT_TRUE(contains(problem_logs(), " Lock files of ended runs\n    ... Lock file: ./" + lock +
                                           "\n    ... Unfinished files removed: 2\n"))
      << problem_logs();
  EXPECT_TRUE(finished("s0.txt.VESK"));
  expect_rows_once({"s0.txt.VESK"});
}

// A file that cannot be written fails its spectrum, with a report on the
// screen and in the problem log; no truncated or empty file is left, and
// the next run does the spectrum.
TEST(VeskFaults, FullDiskFailsTheSpectrum) {
  struct Case {
    int IsOutput;
    bool plots;
    const char* failing;  // the first file too large for the limit
  };
  for (const Case& c : {Case{3, true, "s0.txt.VESK.redshift.coL.eps"},
                        Case{3, false, "s0.txt.VESK_1D.fits"},
                        Case{2, false, "s0.txt.VESK.ascii"}}) {
    TempDir dir;
    short_configuration(c.IsOutput, c.plots);
    dir.write("s0.txt", line_spectrum(11));
    dir.write("s1.txt", line_spectrum(12));
    dir.write("list.txt", "s0.txt\ns1.txt\n");
    // The nebular tables are written once per working directory: a first
    // run of the second spectrum alone makes them.
    dir.write("one.txt", "s1.txt\n");
    ASSERT_EQ(run_vesk(list_args("one.txt")).status, 0);

    RunResult r = run_with_file_limit(list_args(), 50000);
    EXPECT_EQ(r.status, 1) << c.failing << r.out;
    const std::string report = "    [MainVESKv1b- Result file not written\n    ... filename: ./" +
                               std::string(c.failing) + "\n    ... Reason: ";
    EXPECT_TRUE(contains(r.out, report)) << c.failing << r.out;
    EXPECT_TRUE(contains(problem_logs(), report)) << c.failing;
    EXPECT_TRUE(contains(r.out, "    ... N_failed: 1\n")) << r.out;
    EXPECT_FALSE(fs::exists(c.failing));
    EXPECT_FALSE(fs::exists("s0.txt.VESK.ascii")) << "the spectrum is not counted as done";
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_GT(fs::file_size(e.path()), 0u) << e.path() << " left empty";
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    // A spectrum that failed keeps no row: the tables its rows made before its
    // report failed went with them. (The second spectrum's rows are in the
    // first run's tables.)
    EXPECT_FALSE(fs::exists("SampleStatistics_list.txt.table")) << c.failing;
    EXPECT_FALSE(fs::exists("SampleEmissionEL_list.txt.table")) << c.failing;

    RunResult again = run_vesk(list_args());
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(contains(again.out, "    ... N_fitted: 1\n    ... N__done_: 1\n")) << again.out;
    EXPECT_GT(read_file("s0.txt.VESK.ascii").size(), 10000u);
    if (c.IsOutput == 3) {
      EXPECT_GT(fs::file_size("s0.txt.VESK_1D.fits"), 0u);
    }
    EXPECT_FALSE(contains(again.out, "Replacing rows in tables")) << again.out;
    expect_rows_once({"s0.txt.VESK"});
  }
}

// A spectrum fitted again whose report cannot be written (a full disk)
// after its rows were replaced: it fails, and both tables are put back as
// they were, neither keeping a row of the failed pass; the next run replaces
// the rows.
TEST(VeskFaults, ARefitWhoseReportFailsLeavesTheTables) {
  TempDir dir;
  short_configuration(2, false);
  dir.write("s0.txt", line_spectrum(13));
  dir.write("s1.txt", line_spectrum(14));
  dir.write("list.txt", "s0.txt\ns1.txt\n");
  ASSERT_EQ(run_vesk(list_args()).status, 0);
  const std::string stats = read_file("SampleStatistics_list.txt.table"),
                    lines = read_file("SampleEmissionEL_list.txt.table");
  ASSERT_LT(lines.size(), 40000u) << "the tables fit under the limit";
  fs::remove("s0.txt.VESK.ascii");

  RunResult r = run_with_file_limit(list_args(), 50000);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Replacing rows in tables: s0.txt.VESK\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    [MainVESKv1b- Result file not written\n    ... filename: ./s0.txt.VESK.ascii\n"))
      << r.out;
  EXPECT_TRUE(read_file("SampleStatistics_list.txt.table") == stats);
  EXPECT_TRUE(read_file("SampleEmissionEL_list.txt.table") == lines);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();

  RunResult again = run_vesk(list_args());
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(contains(again.out, "    ... Replacing rows in tables: s0.txt.VESK\n")) << again.out;
  EXPECT_GT(read_file("s0.txt.VESK.ascii").size(), 10000u);
  expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
}

// A read-only output directory: the claim cannot be made, so the spectrum
// fails at once; without the skip test the fit runs and every result file
// fails. Either way the run ends with status 1 and the problem log tells why.
TEST(VeskFaults, ReadOnlyOutputDirectory) {
  for (int skip : {1, 0}) {
    TempDir dir;
    short_configuration(3, true, skip);
    dir.write("gal.txt", line_spectrum(3));
    // The toy base, where the other user can read it.
    fs::create_directory("base");
    for (const auto& e : fs::directory_iterator(fs::path(source_path("examples/base/Base.TOY.N")).parent_path()))
      fs::copy_file(e.path(), "base" / e.path().filename());
    chmod("base", 0755);
    fs::create_directory("ro");
    chmod(dir.path().c_str(), 0777);
    chmod("ro", 0555);
    for (const char* f : {"VESK.config", "PLOT.config", "gal.txt"}) chmod(f, 0666);
    const std::vector<std::string> args = {"-i", "gal.txt", "-b", "base/Base.TOY.N",
                                           "-s", "3600", "6400", "2", "-o", "ro/gal"};
    RunResult r = geteuid() == 0 ? run_vesk_as_nobody(args) : run_vesk(args);
    chmod("ro", 0755);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string log = problem_logs();
    if (skip == 1) {
      EXPECT_TRUE(contains(r.out, "[MainVESKv1b- Claim note not written @\n    ... arq_outs: ro/gal.ascii\n"))
          << r.out;
      EXPECT_TRUE(contains(log, "    ... arq_outs: ro/gal.ascii\n    ... Reason: ")) << log;
      EXPECT_FALSE(contains(r.out, "[DetRedshift]")) << "no fit whose results cannot be written";
    } else {
      EXPECT_TRUE(contains(r.out, "[MainVESKv1b- Result file not written\n    ... filename: ro/gal.redshift.coL.eps\n"))
          << r.out;
      EXPECT_TRUE(contains(log, "    ... filename: ro/gal.redshift.coL.eps\n")) << log;
    }
    EXPECT_TRUE(fs::is_empty("ro"));
  }
}

// One spectrum never ends a list: a spectrum whose even auxiliary grid would
// exceed 20000 points fails alone. A spectrum skipped as done keeps its log;
// another host's claim is left alone, reported with the file to remove, and
// counted.
TEST(VeskFaults, OneSpectrumNeverEndsAList) {
  TempDir dir;
  short_configuration();
  std::ostringstream tiny;
  tiny.precision(12);
  double l = 3500.0;
  for (int i = 0; i < 3000; ++i) {
    tiny << l << " " << 1.0 + 0.0001 * (i % 5) << " 0.02 0\n";
    l += (i == 1000) ? 0.0001 : 1.0;
  }
  dir.write("tiny.txt", tiny.str());
  dir.write("good.txt", line_spectrum(5));
  dir.write("done.txt", line_spectrum(6));
  dir.write("done.txt.VESK.ascii", kReportTitle + "## a finished report\n## Synthetic spectrum (Best Model) ##\n"
                                   "    1    [Nl_obs]     0.00000     1.00000\n 3600.00   1.00000\n");
  dir.write("done.txt.VESK.LOG", "the log of the run that did it\n");
  dir.write("far.txt", line_spectrum(7));
  dir.write("far.txt.VESK.ascii", "    ... arq_outs: far.txt.VESK\n    ... filexist:   F\n    ... IsSkipOn: 1\n"
                                  "    VESK - 2026/1/2 -- 3:4:5:6\n    ... owned_by: node-elsewhere 42 7 2026/1/2\n");
  dir.write("list.txt", "tiny.txt\ndone.txt\nfar.txt\ngood.txt\n");
  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "[MainVESKv1b- Even grid over 20000 pts\n")) << r.out;
  EXPECT_TRUE(contains(problem_logs(), "[MainVESKv1b- Even grid over 20000 pts\n"));
  // Every failed spectrum is named in the problem log with its reason.
  EXPECT_TRUE(contains(problem_logs(), "    [MainVESKv1b- Spectrum failed @@@@@@@@@\n    ... arq_gals: ./tiny.txt\n"
                                       "    ... Reason: Even grid over 20000 pts\n"))
      << problem_logs();
  EXPECT_TRUE(contains(read_file("tiny.txt.VESK.LOG"), "Even grid over 20000 pts"));
  EXPECT_FALSE(fs::exists("tiny.txt.VESK.ascii")) << "its claim was given back";
  EXPECT_TRUE(finished("good.txt.VESK")) << r.out;
  EXPECT_EQ(read_file("done.txt.VESK.LOG"), "the log of the run that did it\n");
  EXPECT_TRUE(contains(r.out, "    ... claimsby: node-elsewhere 42: remove ./far.txt.VESK.ascii if that run has ended\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 1\n    ... N_others: 1\n"
                              "    ... N_failed: 1\n")) << r.out;
  expect_rows_once({"good.txt.VESK"});
}

// A file VESK did not write at a result's name is never replaced or
// deleted: the input itself named as its own report (-o), a text of the
// user's at a list entry's marker of each kind, a spectrum named as its own
// log. The spectrum fails with a report on the screen and in the problem log
// that names the file; the rest of the list is fitted. Once the file is
// moved, the same command finishes the list.
TEST(VeskFaults, FilesVeskDidNotWriteAreNeverReplaced) {
  // The input at the report's name, and at the spectrum log's name.
  for (const char* input : {"gal.ascii", "gal.LOG"}) {
    TempDir dir;
    short_configuration();
    const std::string text = line_spectrum(81);
    dir.write(input, text);
    RunResult r = run_vesk({"-i", input, "-o", "gal", "-b", source_path("examples/base/Base.TOY.N"), "-s", "3600",
                            "6400", "2"});
    EXPECT_EQ(r.status, 1) << input << r.out;
    const std::string report = "[MainVESKv1b- Result in place of input @\n    ... filename: ./" + std::string(input) +
                               "\n    ... is input: ./" + input + "\n";
    EXPECT_TRUE(contains(r.out, report)) << input << r.out;
    EXPECT_TRUE(contains(problem_logs(), report)) << input;
    EXPECT_EQ(read_file(input), text) << input;
    EXPECT_FALSE(fs::exists("gal_1D.fits")) << "not fitted";
  }
  // A text of the user's at the marker of each kind.
  struct Case {
    int IsOutput;
    const char* marker;
  };
  for (const Case& c : {Case{3, "s0.txt.VESK.ascii"}, Case{1, "s0.txt.VESK_1D.fits"}, Case{0, "s0.txt.VESK"}}) {
    TempDir dir;
    short_configuration(c.IsOutput, false);
    dir.write("s0.txt", line_spectrum(82));
    dir.write("s1.txt", line_spectrum(83));
    dir.write("list.txt", "s0.txt\ns1.txt\n");
    const std::string mine = "my notes on s0, not a result\n";
    dir.write(c.marker, mine);
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 1) << c.marker << r.out;
    const std::string report = "[MainVESKv1b- Not a file of VESK @@@@\n    ... arq_outs: ./" + std::string(c.marker) +
                               "\n    ... VESK did not write it, so it is left as it is\n";
    EXPECT_TRUE(contains(r.out, report)) << c.marker << r.out;
    EXPECT_TRUE(contains(problem_logs(), report)) << c.marker;
    EXPECT_TRUE(contains(problem_logs(), "    ... arq_gals: ./s0.txt\n    ... Reason: Not a file of VESK\n"));
    EXPECT_EQ(read_file(c.marker), mine) << c.marker;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 0\n    ... N_others: 0\n"
                                "    ... N_failed: 1\n")) << c.marker << r.out;
    fs::rename(c.marker, "moved.txt");
    RunResult again = run_vesk(list_args());
    EXPECT_EQ(again.status, 0) << c.marker << again.out;
    EXPECT_TRUE(contains(again.out, "    ... N_fitted: 1\n    ... N__done_: 1\n")) << c.marker << again.out;
    expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

// A finished spectrum's row is never dropped: with one table of a pair
// deleted between runs, the next run ends with the broken-tables block and
// leaves the other table as it was. With the table back, the same command
// finishes the list.
TEST(VeskFaults, FinishedRowsAreNeverDropped) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("s0.txt", line_spectrum(84));
  dir.write("s1.txt", line_spectrum(85));
  dir.write("list.txt", "s0.txt\n");
  ASSERT_EQ(run_vesk(list_args()).status, 0);
  const std::string stats = read_file("SampleStatistics_list.txt.table");
  const std::string lines = read_file("SampleEmissionEL_list.txt.table");
  fs::remove("SampleEmissionEL_list.txt.table");
  dir.write("list.txt", "s0.txt\ns1.txt\n");
  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Removed tables, but why?\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "dropped")) << r.out;
  EXPECT_TRUE(contains(problem_logs(), "[MainVESKv1b- Sample tables not a pair @\n")) << problem_logs();
  EXPECT_EQ(read_file("SampleStatistics_list.txt.table"), stats) << "left as it was";
  EXPECT_FALSE(fs::exists("SampleEmissionEL_list.txt.table"));
  EXPECT_FALSE(fs::exists("s1.txt.VESK.ascii")) << "not counted as done";

  dir.write("SampleEmissionEL_list.txt.table", lines);
  RunResult again = run_vesk(list_args());
  EXPECT_EQ(again.status, 0) << again.out;
  expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// A run stopped by SIGTERM on a later entry of a list, just before the file
// that marks the spectrum done replaces its claim note: its rows are in the
// tables, so the stop waits until the marker is written too (a spectrum is
// never left with rows and no marker), then the run ends leaving no claim
// and no lock. The rerun finishes.
TEST(VeskFaults, StoppedBeforeTheMarkerLeavesNoClaim) {
  for (const int IsOutput : {3, 1}) {
    TempDir dir;
    short_configuration(IsOutput, false);
    for (int i = 0; i < 3; ++i) dir.write("s" + std::to_string(i) + ".txt", line_spectrum(86 + i));
    dir.write("list.txt", "s0.txt\ns1.txt\ns2.txt\n");
    RunResult k = run_killed_at("marker:2:TERM", list_args());
    ASSERT_EQ(k.status, -1) << k.out;
    const std::string marker = IsOutput == 1 ? "s1.txt.VESK_1D.fits" : "s1.txt.VESK.ascii";
    EXPECT_GT(read_file(marker).size(), 10000u) << IsOutput << ": the whole result";
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
    expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 2\n")) << r.out;
    expect_rows_once({"s0.txt.VESK", "s1.txt.VESK", "s2.txt.VESK"});
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

}  // namespace
}  // namespace vesk::test
