// Sample-table rows of list runs that meet long output stems, peers that die
// between the two appends, tables that change while a run waits for their
// locks, spectra fitted again and tables made with other run-wide values:
// every spectrum keeps a row of its own, the one of the results on disk, and
// the runs that live on finish the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "driver/run_helpers.h"
#include "output/results.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

const char* const kStats = "SampleStatistics_list.txt.table";
const char* const kLines = "SampleEmissionEL_list.txt.table";

std::vector<std::string> list_args() {
  return {"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s", "3600", "6400", "2"};
}

// A spectrum is finished when its report is complete (not a claim note).
bool finished(const std::string& stem) {
  const std::string report = read_file(stem + ".ascii");
  return report.size() > 10000 && report.rfind("    ... arq_outs: ", 0) == std::string::npos &&
         fs::exists(stem + "_ST.fits");
}

// Entries of one file name in many night folders below one long folder
// name, given by absolute names: their stems differ, but their last 50
// characters, and so their rows' names, are alike. Returns the stems (below
// the output directory); `list` gets the entries.
std::vector<std::string> nights(const TempDir& dir, int n, unsigned seed, std::string& list) {
  std::vector<std::string> stems;
  for (int i = 1; i <= n; ++i) {
    const std::string folder = dir.path() + "/night" + (i < 10 ? "0" : "") + std::to_string(i) +
                               "/a_common_long_folder_name_for_every_night_of_it";
    fs::create_directories(folder);
    std::ofstream(folder + "/spec.txt") << line_spectrum(seed + static_cast<unsigned>(i));
    list += folder + "/spec.txt\n";
    stems.push_back(folder.substr(1) + "/spec.txt.VESK");
  }
  return stems;
}

// The spectrum field of a stem without blanks longer than the field: the
// cut mark and its last 49 characters.
std::string field_of(const std::string& stem) { return "/" + stem.substr(stem.size() - 49); }

// A number of a table row: column `c` (2 and on) after the 50-character name.
double column(const std::string& row, std::size_t c) { return std::stod(row.substr(50 + (c - 2) * 15, 15)); }

// The number before `label` on its line of a spectrum's ASCII report.
double report_value(const std::string& stem, const std::string& label) {
  const std::string report = read_file(stem + ".ascii");
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -999.0;
  return std::stod(report.substr(report.rfind('\n', at) + 1));
}

// The block-1 flux of each of the 51 lines of a spectrum's emission-line
// image (its first row of 1071 values, 21 per line).
std::vector<double> line_fluxes(const std::string& stem) {
  fitsfile* f = nullptr;
  int status = 0, cs = 0;
  long n[2] = {0, 0};
  fits_open_file(&f, (stem + "_EL.fits").c_str(), READONLY, &status);
  fits_get_img_size(f, 2, n, &status);
  std::vector<double> v(1071, 0.0);
  long first[2] = {1, 1};
  if (status == 0 && n[0] == 1071) fits_read_pix(f, TDOUBLE, first, 1071, nullptr, v.data(), nullptr, &status);
  if (f) fits_close_file(f, &cs);
  std::vector<double> flux;
  if (status == 0 && n[0] == 1071)
    for (int i = 0; i < 51; ++i) flux.push_back(v[static_cast<std::size_t>(21 * i + 5)]);
  return flux;
}

// Where the rows of a spectrum stand in a table, told by their numbers
// (rows of stems ending alike share their name): the statistics rows that
// hold its normalisation flux (as its report gives it, to 7 digits) and its
// reduced chi-square (its _1D.fits, to 3 decimals); the line-table rows
// that hold the fluxes of its emission-line image.
std::vector<std::size_t> rows_holding(const std::vector<std::string>& rows, const std::string& stem, bool stats) {
  const double norm = report_value(stem, "[fobs_norm (in input units)]");
  const double chi2 = fits_key(stem + "_1D.fits", "chi2_red");
  const std::vector<double> flux = line_fluxes(stem);
  // A table number (e15.5: five digits) that stands for `exact`.
  auto near = [](double written, double exact) {
    const double digit = exact == 0.0 ? 1e-30 : std::pow(10.0, std::floor(std::log10(std::fabs(exact))) - 4.0);
    return std::fabs(written - exact) <= 0.51 * digit + 1e-6 * std::fabs(exact);
  };
  std::vector<std::size_t> at;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    bool match = true;
    if (stats) {
      match = near(column(rows[r], 4), norm) && std::fabs(column(rows[r], 3) - chi2) <= 6e-4 * std::max(1.0, chi2);
    } else {
      for (std::size_t i = 0; i < flux.size() && match; ++i) match = near(column(rows[r], 2 + 4 * i), flux[i]);
    }
    if (match) at.push_back(r);
  }
  return at;
}

// Every spectrum has exactly one row in each table, at the same place in
// both, told by its numbers.
void expect_one_row_per_spectrum(const std::vector<std::string>& stems) {
  const std::vector<std::string> stats = rows_of(kStats, 23), lines = rows_of(kLines, 78);
  ASSERT_EQ(stats.size(), stems.size());
  ASSERT_EQ(lines.size(), stems.size());
  for (const std::string& stem : stems) {
    ASSERT_GT(report_value(stem, "[fobs_norm (in input units)]"), 0.0) << stem;
    ASSERT_EQ(line_fluxes(stem).size(), 51u) << stem;
    const std::vector<std::size_t> s = rows_holding(stats, stem, true), l = rows_holding(lines, stem, false);
    EXPECT_EQ(s.size(), 1u) << stem;
    EXPECT_EQ(l, s) << stem << ": its rows stand at the same place in both tables";
  }
}

// Starts VESK in the working directory with its output going to `out`, the
// kill point given armed (none when null).
pid_t start_vesk(const std::vector<std::string>& args, const std::string& out, const char* kill) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    if (kill) setenv("VESK_TEST_KILL", kill, 1);
    else unsetenv("VESK_TEST_KILL");
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(VESK_EXE)};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(VESK_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

// A list of three spectra given by absolute names in a deep folder: their
// stems are longer than the row's spectrum field and alike in their first 50
// characters. Each row keeps the cut mark and the last 49 (the field's width
// and place do not change), and a run killed between the two tables of the second spectrum
// is finished by the same command, which drops the unpaired row; one killed
// after both rows keeps them.
TEST(VeskTableRows, LongStemsKeepDistinctRowsAndAKilledListFinishes) {
  TempDir dir;
  short_configuration(3, false);
  const std::string folder = dir.path() + "/spectra_of_the_deep_survey_field/observed_in_the_spring";
  fs::create_directories(folder);
  std::string list;
  std::vector<std::string> stems, fields;
  for (int i = 0; i < 3; ++i) {
    const std::string spectrum = folder + "/s" + std::to_string(i) + ".txt";
    std::ofstream(spectrum) << line_spectrum(70 + i);
    list += spectrum + "\n";
    stems.push_back(spectrum.substr(1) + ".VESK");  // below the output directory
    ASSERT_GT(stems.back().size(), 60u);
    fields.push_back(field_of(stems.back()));
  }
  dir.write("list.txt", list);

  setenv("VESK_TEST_KILL", "append:2", 1);
  RunResult k = run_vesk(list_args());
  unsetenv("VESK_TEST_KILL");
  ASSERT_EQ(k.status, -1) << k.out;
  ASSERT_EQ(rows_of(kStats, 23).size(), 2u);
  ASSERT_EQ(rows_of(kLines, 78).size(), 1u);

  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "Removed tables, but why?")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Row without its pair dropped: " + fields[1] + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 2\n    ... N__done_: 1\n")) << r.out;
  for (const std::string& stem : stems) EXPECT_TRUE(finished(stem)) << stem;
  expect_rows_once(fields);
  for (auto [table, header, width] : {std::tuple{kStats, 23u, 1865u}, std::tuple{kLines, 78u, 3110u}}) {
    const std::vector<std::string> rows = rows_of(table, header);
    ASSERT_EQ(rows.size(), 3u) << table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].size(), width) << table;
      EXPECT_EQ(rows[i].substr(0, 50), fields[i]) << table << " row " << i;
    }
  }

  // A run killed after the rows of a fourth spectrum were appended, before
  // its report (its locks left, with its note): the rerun takes the locks
  // over, drops those rows, fits the spectrum again and appends its rows.
  const std::string fourth = folder + "/s3.txt";
  std::ofstream(fourth) << line_spectrum(73);
  dir.write("list.txt", list + fourth + "\n");
  stems.push_back(fourth.substr(1) + ".VESK");
  fields.push_back(field_of(stems.back()));
  setenv("VESK_TEST_KILL", "report", 1);
  ASSERT_EQ(run_vesk(list_args()).status, -1);
  unsetenv("VESK_TEST_KILL");
  RunResult again = run_vesk(list_args());
  EXPECT_EQ(again.status, 0) << again.out;
  const std::string dropped = "    ... Rows of an unfinished spectrum dropped: " + fields[3] + "\n    ... From table: ./" +
                              kStats + "\n    ... From table: ./" + kLines + "\n";
  EXPECT_TRUE(contains(again.out, dropped)) << again.out;
  EXPECT_TRUE(contains(problem_logs(), dropped));
  EXPECT_TRUE(finished(stems[3]));
  expect_rows_once(fields);
}

// Three runs on a list of twelve, one of them killed at its second append
// (its row in the statistics table only, its locks left): the two live runs
// take the locks over, drop that unpaired row (its spectrum is not finished)
// and reach the end of the list; the same command afterwards fits the entry
// left (unless a live run came to it after the death and took it over), and
// every spectrum has one row in each table.
TEST(VeskTableRows, LiveRunsGoOnWhenAPeerDiesBetweenTheTables) {
  TempDir dir;
  short_configuration(3, false);
  std::string list;
  std::vector<std::string> stems;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    dir.write(name, line_spectrum(200 + i));
    list += name + "\n";
    stems.push_back(name + ".VESK");
  }
  dir.write("list.txt", list);
  std::map<pid_t, std::string> outs;
  pid_t killed = 0;
  for (int k = 0; k < 3; ++k) {
    const std::string out = "run" + std::to_string(k) + ".out";
    const pid_t pid = start_vesk(list_args(), out, k == 1 ? "append:2" : nullptr);
    ASSERT_GT(pid, 0);
    outs[pid] = out;
    if (k == 1) killed = pid;
  }
  std::map<pid_t, int> status;
  for (int k = 0; k < 3; ++k) {  // each is reaped as it ends
    int ws = 0;
    const pid_t pid = waitpid(-1, &ws, 0);
    ASSERT_GT(pid, 0);
    status[pid] = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  ASSERT_EQ(status[killed], -1) << read_file(outs[killed]);
  // The dead run's spectrum: its row was dropped by the live run that next
  // held the locks, once.
  std::string dead;
  std::size_t repairs = 0;
  const std::regex dropped("    \\.\\.\\. Row without its pair dropped: (\\S+)\n");
  for (const auto& [pid, out] : outs) {
    if (pid == killed) continue;
    const std::string text = read_file(out);
    EXPECT_EQ(status[pid], 0) << text;
    EXPECT_FALSE(contains(text, "Removed tables, but why?")) << text;
    EXPECT_TRUE(contains(text, "    ... N_failed: 0\n")) << "reached the end of the list\n" << text;
    for (std::sregex_iterator m(text.begin(), text.end(), dropped), end; m != end; ++m, ++repairs)
      dead = (*m)[1];
  }
  ASSERT_EQ(repairs, 1u) << "one live run drops the dead run's row";
  EXPECT_TRUE(contains(problem_logs(), "    ... Row without its pair dropped: " + dead + "\n"));
  // A live run that came to that spectrum after the death took it over;
  // else it is the one entry left.
  std::vector<std::string> left;
  for (const std::string& stem : stems)
    if (!finished(stem)) left.push_back(stem);
  ASSERT_LE(left.size(), 1u);
  if (!left.empty()) {
    EXPECT_EQ(left[0], dead);
  }
  EXPECT_EQ(rows_of(kStats, 23).size(), 12u - left.size());
  EXPECT_EQ(rows_of(kLines, 78).size(), 12u - left.size());

  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: " + std::to_string(left.size()) + "\n")) << r.out;
  for (const std::string& stem : stems) EXPECT_TRUE(finished(stem)) << stem;
  expect_rows_once(stems);
}

// A list of one file name in many night folders, whose rows share their
// name, killed at each point of the table step in turn (between the tables
// of a new pair, between the two rows, after both rows and before the
// report, again before the next run cuts those rows back, while the locks
// are held and nothing is appended yet) and stopped
// by SIGTERM just before a marker: each time the same command takes over
// what the dead run left, cuts the tables back to what its note in the locks
// says, and goes on; the last one finishes the list with one row per
// spectrum in each table.
TEST(VeskTableRows, StemsEndingAlikeFinishAfterAnyKill) {
  TempDir dir;
  short_configuration(3, false);
  std::string list;
  const std::vector<std::string> stems = nights(dir, 5, 300, list);
  const std::string field = field_of(stems[0]);
  dir.write("list.txt", list);
  const std::string repaired = "[MainVESKv1b- Sample tables repaired @\n";
  const std::string stats = std::string("./") + kStats, lines = std::string("./") + kLines;
  struct Step {
    const char* kill;
    std::string repair;  // the repair of what the run before left ("": none)
  };
  const Step steps[] = {
      {"append:1", ""},
      {"append:2", repaired + "    ... Table without its pair: " + stats + "\n    ... Made anew with: " + lines +
                       "\n    ... Row without its pair dropped: " + field + "\n"},
      {"report:2", repaired + "    ... Row without its pair dropped: " + field + "\n    ... From table: " + stats + "\n"},
      {"tables:1", ""},  // the locks taken over, and the run killed before it cuts the tables back
      {"marker:1:TERM", repaired + "    ... Rows of an unfinished spectrum dropped: " + field +
                            "\n    ... From table: " + stats + "\n    ... From table: " + lines + "\n"},
      {"tables:2", ""},
      {nullptr, ""},
  };
  for (const Step& step : steps) {
    if (step.kill) setenv("VESK_TEST_KILL", step.kill, 1);
    RunResult r = run_vesk(list_args());
    unsetenv("VESK_TEST_KILL");
    const std::string at = step.kill ? step.kill : "the last run";
    EXPECT_EQ(r.status, step.kill ? -1 : 0) << at << r.out;
    EXPECT_FALSE(contains(r.out, "Removed tables, but why?")) << at << r.out;
    EXPECT_EQ(contains(r.out, "Sample tables repaired"), !step.repair.empty()) << at << r.out;
    if (!step.repair.empty()) {
      EXPECT_TRUE(contains(r.out, step.repair)) << at << r.out;
      EXPECT_TRUE(contains(problem_logs(), step.repair)) << at;
    }
    if (step.kill && std::string(step.kill).ends_with(":TERM")) {
      // The stop waited for the rows and the report: nothing is left to take over.
      EXPECT_TRUE(finished(stems[2])) << r.out;
      for (const auto& e : fs::directory_iterator("."))
        EXPECT_FALSE(e.path().string().ends_with(".lock")) << e.path();
    }
  }
  for (const std::string& stem : stems) EXPECT_TRUE(finished(stem)) << stem;
  expect_rows_once(std::vector<std::string>(stems.size(), field));
  expect_one_row_per_spectrum(stems);
}

// Three runs on a list whose rows share their name, one killed between the
// two rows of its second spectrum and one after both rows of its second
// spectrum, before its report: whichever run next takes their locks over
// (a live run, or the same command afterwards) drops what each left, once;
// the live run reaches the end of the list, and the same command afterwards
// finishes it with one row per spectrum in each table.
TEST(VeskTableRows, ThreeRunsOnStemsEndingAlikeWithTwoKilled) {
  TempDir dir;
  short_configuration(3, false);
  std::string list;
  const std::vector<std::string> stems = nights(dir, 9, 400, list);
  const std::string field = field_of(stems[0]);
  dir.write("list.txt", list);
  std::vector<pid_t> pids;
  for (const char* kill : {static_cast<const char*>(nullptr), "append:2", "report:2"}) {
    pids.push_back(start_vesk(list_args(), "run" + std::to_string(pids.size()) + ".out", kill));
    ASSERT_GT(pids.back(), 0);
  }
  std::map<pid_t, int> status;
  for (int k = 0; k < 3; ++k) {
    int ws = 0;
    const pid_t pid = waitpid(-1, &ws, 0);
    ASSERT_GT(pid, 0);
    status[pid] = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  const std::string live = read_file("run0.out");
  EXPECT_EQ(status[pids[0]], 0) << live;
  EXPECT_TRUE(contains(live, "    ... N_failed: 0\n")) << "reached the end of the list\n" << live;
  EXPECT_EQ(status[pids[1]], -1) << read_file("run1.out");
  EXPECT_EQ(status[pids[2]], -1) << read_file("run2.out");

  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  std::string all = r.out;
  for (int k = 0; k < 3; ++k) all += read_file("run" + std::to_string(k) + ".out");
  EXPECT_FALSE(contains(all, "Removed tables, but why?")) << all;
  EXPECT_EQ(count(all, "    ... Row without its pair dropped: " + field + "\n"), 1u) << all;
  EXPECT_EQ(count(all, "    ... Rows of an unfinished spectrum dropped: " + field + "\n"), 1u) << all;
  for (const std::string& stem : stems) EXPECT_TRUE(finished(stem)) << stem;
  expect_rows_once(std::vector<std::string>(stems.size(), field));
  expect_one_row_per_spectrum(stems);
}

// Where no note tells what a dead run appended (its locks were removed by
// hand), a row without its pair whose name other entries share is dropped
// when the finished spectra of that name keep as many rows in the other
// table, and kept otherwise: a finished spectrum's row is never dropped.
TEST(VeskTableRows, WithoutANoteRowsSharingANameAreCounted) {
  TempDir dir;
  short_configuration(3, false);
  std::string list;
  std::vector<std::string> stems = nights(dir, 4, 500, list);
  const std::string field = field_of(stems[0]);
  const std::string fourth = list.substr(list.rfind('\n', list.size() - 2) + 1);
  list.erase(list.size() - fourth.size());
  stems.pop_back();
  dir.write("list.txt", list);
  setenv("VESK_TEST_KILL", "append:2", 1);
  ASSERT_EQ(run_vesk(list_args()).status, -1);
  unsetenv("VESK_TEST_KILL");
  fs::remove(std::string(kStats) + ".lock");
  fs::remove(std::string(kLines) + ".lock");

  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Row without its pair dropped: " + field + "\n    ... From table: ./" + kStats))
      << r.out;
  for (const std::string& stem : stems) EXPECT_TRUE(finished(stem)) << stem;
  expect_one_row_per_spectrum(stems);

  // The last row of the line table deleted by hand: every spectrum of that
  // name is finished, so the statistics row without its pair stays.
  std::string table = read_file(kLines);
  table.erase(table.rfind('\n', table.size() - 2) + 1);
  dir.write(kLines, table);
  const std::string before = read_file(kStats);
  dir.write("list.txt", list + fourth);
  RunResult kept = run_vesk(list_args());
  EXPECT_EQ(kept.status, 1) << kept.out;
  EXPECT_TRUE(contains(kept.out, "    ... Removed tables, but why?\n")) << kept.out;
  EXPECT_FALSE(contains(kept.out, "dropped")) << kept.out;
  EXPECT_EQ(read_file(kStats), before);
  EXPECT_EQ(read_file(kLines), table);
}

// A row without its pair whose spectrum is finished (a row of the other
// table deleted by hand) is never dropped, not even by a run that meets it
// on another spectrum: the run ends with the broken-tables block and leaves
// both tables as they are.
TEST(VeskTableRows, FinishedUnpairedRowIsNeverDropped) {
  TempDir dir;
  short_configuration(3, false);
  for (int i = 0; i < 3; ++i) dir.write("s" + std::to_string(i) + ".txt", line_spectrum(90 + i));
  dir.write("list.txt", "s0.txt\ns1.txt\n");
  ASSERT_EQ(run_vesk(list_args()).status, 0);
  ASSERT_TRUE(finished("s1.txt.VESK"));
  std::string lines = read_file(kLines);
  lines.erase(lines.rfind('\n', lines.size() - 2) + 1);  // s1's row
  dir.write(kLines, lines);
  const std::string stats = read_file(kStats);

  dir.write("list.txt", "s0.txt\ns1.txt\ns2.txt\n");
  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Removed tables, but why?\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "dropped")) << r.out;
  EXPECT_EQ(read_file(kStats), stats);
  EXPECT_EQ(read_file(kLines), lines);
  EXPECT_FALSE(finished("s2.txt.VESK"));
}

// Tables of another flux unit that appear while a spectrum is fitted (made
// by a peer that holds their locks until then): the check made before the
// fit found no tables, so the one under the locks fails the spectrum, and
// no row in another unit is added.
TEST(VeskTableRows, FluxUnitIsCheckedAgainUnderTheLocks) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("s0.txt", line_spectrum(95));
  dir.write("s1.txt", line_spectrum(96));
  dir.write("list.txt", "s0.txt\n");
  std::vector<std::string> sdss = list_args();
  sdss.insert(sdss.end(), {"-u", "1e-17"});
  ASSERT_EQ(run_vesk(sdss).status, 0);
  const std::string stats = read_file(kStats), lines = read_file(kLines);
  ASSERT_TRUE(contains(stats, "# Log Unit: ")) << stats;
  fs::rename(kStats, "stats.keep");
  fs::rename(kLines, "lines.keep");

  dir.write("list.txt", "s1.txt\n");
  const std::string lock = std::string(kStats) + ".lock";
  dir.write(lock, "");
  const pid_t peer = fork();
  if (peer == 0) {
    for (int i = 0; i < 6000 && !fs::exists("s1.txt.VESK_ST.fits"); ++i) ::usleep(20000);
    fs::rename("stats.keep", kStats);
    fs::rename("lines.keep", kLines);
    ::unlink(lock.c_str());
    _exit(0);
  }
  setenv("VESK_TEST_LOCK_MINUTE", "8", 1);
  RunResult r = run_vesk(list_args());
  unsetenv("VESK_TEST_LOCK_MINUTE");
  waitpid(peer, nullptr, 0);
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string why = "    ... Reason: its flux unit (log10 0.0000) is not that of the sample tables (log10 "
                          "-17.0000): give the tables' unit with -u, or fit spectra of other units in a list of "
                          "their own\n";
  EXPECT_TRUE(contains(r.out, why)) << r.out;
  EXPECT_TRUE(contains(problem_logs(), why));
  EXPECT_EQ(read_file(kStats), stats) << "no row in another unit";
  EXPECT_EQ(read_file(kLines), lines);
  EXPECT_FALSE(finished("s1.txt.VESK"));
  EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// The locks of a run that died on this host note a new pair of tables; a
// file of the user's stands at the statistics table's name. Taking the locks
// over cuts back or removes only a sample table of VESK's: the user's file
// stays as it is.
TEST(VeskTableRows, ADeadRunsNoteNeverRemovesAUsersFile) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("s0.txt", line_spectrum(97));
  dir.write("list.txt", "s0.txt\n");
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  const std::string dead = "    ./s0.txt.VESK_1D.fits\n    ... owned_by: " + std::string(host) +
                           " 999999 1 2026/1/2\n    ... tablesat: -1 -1 ./s0.txt.VESK.ascii\n";
  dir.write(std::string(kStats) + ".lock", dead);
  dir.write(std::string(kLines) + ".lock", dead);
  const std::string mine = "my notes\n3500 1.0\n";
  dir.write(kStats, mine);
  run_vesk(list_args());
  EXPECT_EQ(read_file(kStats), mine);
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// Sets a value of VESK.config.
void configure(const std::string& key, const std::string& value) {
  std::string conf = read_file("VESK.config");
  set_key(conf, key, value);
  std::ofstream("VESK.config") << conf;
}

// Removes every result file of a spectrum, as a user does to fit it again.
void remove_results(const std::string& stem) {
  std::vector<fs::path> gone;
  for (const auto& e : fs::directory_iterator("."))
    if (e.path().filename().string().rfind(stem, 0) == 0) gone.push_back(e.path());
  for (const fs::path& p : gone) fs::remove(p);
}

// The first `n` lines of a file.
std::string head_lines(const std::string& file, std::size_t n) {
  const std::string text = read_file(file);
  std::size_t at = 0;
  for (std::size_t k = 0; k < n && at != std::string::npos; ++k) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

// A table number (e15.5) and a FITS key (four digits) that stand for the
// same value.
bool same_value(double table, double key) { return std::fabs(table - key) <= 5.1e-4 * std::fabs(key); }

// A list of two spectra, then the first fitted again after its results were
// removed and its seed changed: its rows in both tables are those of the new
// fit (the numbers of its new result files), moved to the ends of the
// tables; the other spectrum's rows and the headers keep their bytes. Then
// fitted again with another normalisation wavelength: the tables state
// another lambda_0, so the run stops naming it with both values, before it
// fits the spectrum, and leaves both tables as they were.
TEST(VeskTableRows, ARefitReplacesItsRows) {
  TempDir dir;
  short_configuration(3, false);
  // The demonstration spectrum, whose fit on the toy base depends on the seed.
  ASSERT_EQ(run_vesk({"demo"}, "y\n").status, 0);
  fs::rename("0267.51608.173.7xt", "s0.txt");
  dir.write("s1.txt", line_spectrum(32));
  dir.write("list.txt", "s0.txt\ns1.txt\n");
  ASSERT_EQ(run_vesk(list_args()).status, 0);
  const std::vector<std::string> stats0 = rows_of(kStats, 23), lines0 = rows_of(kLines, 78);
  ASSERT_EQ(table_rows(kStats, 23), (std::vector<std::string>{"s0.txt.VESK", "s1.txt.VESK"}));
  const std::string head_s = head_lines(kStats, 23), head_l = head_lines(kLines, 78);
  const double chi2_before = fits_key("s0.txt.VESK_1D.fits", "chi2_red");

  remove_results("s0.txt.VESK");
  configure("seed_pop", "654321");
  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Replacing rows in tables: s0.txt.VESK\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 1\n")) << r.out;
  const double chi2 = fits_key("s0.txt.VESK_1D.fits", "chi2_red"),
               galsnorm = fits_key("s0.txt.VESK_ST.fits", "galsnorm");
  ASSERT_GT(std::fabs(chi2 - chi2_before), 1e-3 * chi2) << "the new seed gives another fit";
  const std::vector<std::string> stats = rows_of(kStats, 23), lines = rows_of(kLines, 78);
  ASSERT_EQ(stats.size(), 2u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(stats[0] == stats0[1]) << "the other spectrum's row keeps its bytes";
  EXPECT_TRUE(lines[0] == lines0[1]);
  EXPECT_EQ(table_rows(kStats, 23), (std::vector<std::string>{"s1.txt.VESK", "s0.txt.VESK"}));
  EXPECT_TRUE(same_value(column(stats[1], 3), chi2)) << column(stats[1], 3) << " " << chi2;
  EXPECT_TRUE(same_value(column(stats[1], 4), galsnorm)) << column(stats[1], 4) << " " << galsnorm;
  expect_one_row_per_spectrum({"s0.txt.VESK", "s1.txt.VESK"});
  EXPECT_TRUE(head_lines(kStats, 23) == head_s);
  EXPECT_TRUE(head_lines(kLines, 78) == head_l);

  const std::string stats_text = read_file(kStats), lines_text = read_file(kLines);
  remove_results("s0.txt.VESK");
  configure("lbd_norm", "4010.0");
  RunResult moved = run_vesk(list_args());
  EXPECT_EQ(moved.status, 1) << moved.out;
  const std::string differs = "    ... lambda_0: 4010.00000000 4020.00000000\n"
                              "    ... Different ingredients used to create table\n";
  EXPECT_TRUE(contains(moved.out, differs)) << moved.out;
  EXPECT_FALSE(contains(moved.out, "    ... Opening locks stats file\n")) << moved.out;
  EXPECT_FALSE(fs::exists("s0.txt.VESK_ST.fits")) << "no fit in vain";
  EXPECT_TRUE(contains(problem_logs(), std::string("[MainVESKv1b- Tables of other inputs @\n    ... arq_aux1: ./") +
                                           kStats + "\n    ... arq_aux2: ./" + kLines + "\n" + differs))
      << problem_logs();
  EXPECT_TRUE(read_file(kStats) == stats_text);
  EXPECT_TRUE(read_file(kLines) == lines_text);
  EXPECT_FALSE(fs::exists(std::string(kStats) + ".lock"));
  EXPECT_FALSE(fs::exists(std::string(kLines) + ".lock"));
}

// A pair of tables made with other run-wide values than the run's (each a
// value every row shares: the configuration's counts and switches, the
// base's columns), or a line table whose header was edited: the run stops
// with a line per value, the run's then the table's, and both tables keep
// their bytes. The configured values are known before the fit: the run
// stops before it, and the spectrum gets no result file. The counts of the
// base's columns are known after the fit: the spectrum refused then keeps
// its new images, has no report (it is not finished) and no rows. A
// configuration value no header states (seed_pop) does not count.
TEST(VeskTableRows, TablesOfOtherRunWideValuesAreNotAddedTo) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("s0.txt", line_spectrum(41));
  dir.write("s1.txt", line_spectrum(42));
  dir.write("list.txt", "s0.txt\n");
  ASSERT_EQ(run_vesk(list_args()).status, 0);
  const std::string stats = read_file(kStats), lines = read_file(kLines);
  const std::string conf = read_file("VESK.config");
  // The toy base without its last element, under the same file name.
  fs::create_directory("nine");
  const fs::path toy = fs::path(source_path("examples/base/Base.TOY.N")).parent_path();
  std::istringstream toy_list(read_file(source_path("examples/base/Base.TOY.N")));
  std::string element, base = "9\n";
  std::getline(toy_list, element);  // the count
  for (int i = 0; i < 9 && std::getline(toy_list, element); ++i) base += element + "\n";
  std::ofstream("nine/Base.TOY.N") << base;
  for (const auto& e : fs::directory_iterator(toy))
    if (e.path().extension() == ".spec") fs::create_symlink(e.path(), "nine" / e.path().filename());

  struct Case {
    const char* key;    // a value of VESK.config changed ("": none)
    const char* value;
    bool nine;          // the base of nine elements
    const char* table;  // a table whose header line is edited by hand ("": none)
    const char* line;
    const char* edited;
    std::string shown;  // the lines of the values that differ
    bool before_fit;    // the run stops before the fit
  };
  const Case cases[] = {
      {"Nindivid", "5", false, "", "", "", "    ... Nindivid: 5 7\n", true},
      {"IsNEBcOn", "0", false, "", "", "", "    ... IsNEBcOn: 0 1\n", true},
      {"IsNEBcPL", "1", false, "", "", "", "    ... IsNEBcPL: 1 0\n", true},
      {"Self_Con", "1", false, "", "", "", "    ... Self_Con: 1 2\n", true},
      {"", "", true, "", "", "", "    ... Numparam: 17 18\n    ... Num_base: 9 10\n", false},
      {"", "", false, kLines, "# Self_Con:               2\n", "# Self_Con:               1\n",
       "    ... Self_Con: 2 1\n", true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.key) + (c.nine ? "nine elements" : "") + c.table;
    remove_results("s1.txt.VESK");
    std::ofstream("VESK.config") << conf;
    if (*c.key) configure(c.key, c.value);
    dir.write(kStats, stats);
    dir.write(kLines, lines);
    std::string edited;
    if (*c.table) {
      edited = read_file(c.table);
      const std::size_t at = edited.find(c.line);
      ASSERT_NE(at, std::string::npos) << what;
      edited.replace(at, std::string(c.line).size(), c.edited);
      dir.write(c.table, edited);
    }
    dir.write("list.txt", "s0.txt\ns1.txt\n");
    std::vector<std::string> args = list_args();
    if (c.nine) args[3] = "nine/Base.TOY.N";
    RunResult r = run_vesk(args);
    EXPECT_EQ(r.status, 1) << what << r.out;
    const std::size_t at = r.out.find("    ... Different ingredients used to create table\n");
    EXPECT_TRUE(contains(r.out, (c.before_fit ? "\n" : "\n    ... Opening locks stats file\n") +
                                    c.shown + "    ... Different ingredients used to create table\n"))
        << what << (at == std::string::npos ? r.out : r.out.substr(at < 400 ? 0 : at - 400, 800));
    EXPECT_EQ(contains(r.out, "    ... Opening locks stats file\n"), !c.before_fit) << what;
    for (const char* image : {"s1.txt.VESK_1D.fits", "s1.txt.VESK_ST.fits"})
      EXPECT_EQ(fs::exists(image), !c.before_fit) << what << " " << image;
    EXPECT_FALSE(fs::exists("s1.txt.VESK.ascii")) << what;
    EXPECT_TRUE(read_file(kStats) == (std::string(c.table) == kStats ? edited : stats)) << what;
    EXPECT_TRUE(read_file(kLines) == (std::string(c.table) == kLines ? edited : lines)) << what;
  }

  // The same values: the second spectrum's rows are added, whatever its seed.
  std::ofstream("VESK.config") << conf;
  configure("seed_pop", "24680");
  dir.write(kStats, stats);
  dir.write(kLines, lines);
  RunResult same = run_vesk(list_args());
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_FALSE(contains(same.out, "Different ingredients")) << same.out;
  expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
}

// A spectrum whose normalisation window had to be moved (it does not cover
// the configured one) and one whose window is the configured one, in one
// list: the tables' headers state the configured lambda_0, the moved one is
// that spectrum's own (its images say it), and both spectra get their rows,
// whichever comes first (nor does the count of pixels fitted, Nleffect,
// which differs between them, keep a row out).
TEST(VeskTableRows, AMovedNormalisationWindowIsTheSpectrumsOwn) {
  TempDir dir;
  short_configuration(3, false);
  std::istringstream full(line_spectrum(51));
  std::string cut, line;
  while (std::getline(full, line))
    if (line.empty() || line[0] == '#' || std::stod(line) >= 4500.0) cut += line + "\n";
  dir.write("red.txt", cut);
  dir.write("s1.txt", line_spectrum(52));
  for (const char* list : {"red.txt\ns1.txt\n", "s1.txt\nred.txt\n"}) {
    for (const char* f : {kStats, kLines}) fs::remove(f);
    remove_results("red.txt.VESK");
    remove_results("s1.txt.VESK");
    dir.write("list.txt", list);
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << list << r.out;
    EXPECT_TRUE(contains(r.out, "... WARNING Normalization win re-defined")) << r.out;
    const double moved = fits_key("red.txt.VESK_ST.fits", "lambda_0");
    EXPECT_GT(moved, 4600.0) << "the red spectrum's own normalisation wavelength";
    EXPECT_DOUBLE_EQ(fits_key("s1.txt.VESK_ST.fits", "lambda_0"), 4020.0);
    EXPECT_LT(fits_key("red.txt.VESK_ST.fits", "Nleffect"), fits_key("s1.txt.VESK_ST.fits", "Nleffect") - 100.0);
    EXPECT_TRUE(contains(read_file(kStats), "\n# lambda_0:             4020.00000000\n")) << list;
    EXPECT_TRUE(contains(read_file(kLines), "\n# lambda_0:             4020.00000000\n")) << list;
    expect_rows_once({"red.txt.VESK", "s1.txt.VESK"});
  }
}

// The spectrum field a release before wrote for a stem without double
// quotes (right-adjusted in 50 characters): 3430cae its last 50 characters
// as they are; 37411ea, where those hold a blank, the last 48 (blanks and
// all), in quotes only when they still hold one.
std::string earlier_field(const std::string& stem, bool release_3430cae) {
  std::string name = stem.size() > 50 ? stem.substr(stem.size() - 50) : stem;
  if (!release_3430cae && name.find(' ') != std::string::npos) {
    name = stem.size() > 48 ? stem.substr(stem.size() - 48) : stem;
    if (name.find(' ') != std::string::npos) name = "\"" + name + "\"";
  }
  return std::string(50 - name.size(), ' ') + name;
}

// Entries whose stems are longer than the field, with blanks near its edge,
// two of each alike in all that follows the blanks, one more alone and a
// plain one. The first run
// gives every spectrum rows of its own, each cut name the cut mark and the
// end that fits, in quotes where it holds a blank. Then one of each pair and the one alone are fitted
// again, over these tables and over the same rows as the releases before
// wrote them: a pair's name may stand for either spectrum, so the refit adds
// its rows and its partner's stay as they are; the one alone replaces its
// own.
TEST(VeskTableRows, NamesCutAtTheFieldAreNeverTakenForAWholeStem) {
  TempDir dir;
  short_configuration(3, false);
  std::vector<std::string> stems, kept, refitted;
  std::string list;
  unsigned seed = 90;
  auto add = [&](const std::string& file) {
    dir.write(file, line_spectrum(seed++));
    stems.push_back(file + ".VESK");
    list += "\"" + file + "\"\n";
  };
  // Two blanks, the 47th and 48th characters from the stem's end (the end
  // that fits in quotes begins with them), and one blank, the 49th (just
  // outside that end); then what follows them, ".VESK" included.
  for (auto [blanks, letter] : {std::pair{"  ", 'a'}, std::pair{" ", 'b'}}) {
    const std::string rest = letter + std::string(40 - 2 * std::string(blanks).size(), 'r') + ".txt";
    add(std::string("abc") + blanks + rest);
    kept.push_back(stems.back());
    add(std::string("xyz") + blanks + rest);
    refitted.push_back(stems.back());
  }
  add("lone " + std::string(39, 'n') + ".txt");
  const std::string lone = stems.back();
  refitted.push_back(lone);
  add("g.txt");
  kept.push_back(stems.back());
  dir.write("list.txt", list);

  RunResult first = run_vesk(list_args());
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_FALSE(contains(first.out, "Replacing rows")) << first.out;
  EXPECT_TRUE(contains(first.out, "    ... N_fitted: 6\n")) << first.out;
  expect_one_row_per_spectrum(stems);
  const std::vector<std::string> stats = rows_of(kStats, 23), lines = rows_of(kLines, 78);
  ASSERT_EQ(stats.size(), stems.size());
  std::map<std::string, std::size_t> at;  // each spectrum's row
  for (const std::string& stem : stems) {
    const std::vector<std::size_t> r = rows_holding(stats, stem, true);
    ASSERT_EQ(r.size(), 1u) << stem;
    at[stem] = r[0];
    // The cut mark and the last 47 characters, in quotes where they hold a
    // blank; the one that fits as it is.
    std::string field = stem.size() > 48 ? "/" + stem.substr(stem.size() - 47) : stem;
    if (field.find(' ') != std::string::npos) field = "\"" + field + "\"";
    field = std::string(50 - field.size(), ' ') + field;
    EXPECT_EQ(stats[r[0]].substr(0, 50), field) << stem;
    EXPECT_EQ(lines[r[0]].substr(0, 50), field) << stem;
  }
  const std::string head_s = head_lines(kStats, 23), head_l = head_lines(kLines, 78);

  for (const char* tables : {"these", "3430cae", "37411ea"}) {
    std::string text_s = head_s, text_l = head_l;
    std::vector<std::string> rows_s = stats, rows_l = lines;
    for (const std::string& stem : stems) {
      if (std::string(tables) == "these") break;
      const std::string field = earlier_field(stem, std::string(tables) == "3430cae");
      rows_s[at[stem]].replace(0, 50, field);
      rows_l[at[stem]].replace(0, 50, field);
    }
    for (std::size_t k = 0; k < rows_s.size(); ++k) {
      text_s += rows_s[k] + "\n";
      text_l += rows_l[k] + "\n";
    }
    dir.write(kStats, text_s);
    dir.write(kLines, text_l);
    for (const std::string& stem : refitted) remove_results(stem);
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << tables << r.out;
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 3\n")) << tables << r.out;
    EXPECT_TRUE(contains(r.out, "    ... Replacing rows in tables: /" + lone.substr(lone.size() - 47) + "\n"))
        << tables << r.out;
    EXPECT_EQ(count(r.out, "Replacing rows"), 1u) << tables << r.out;
    const std::vector<std::string> now_s = rows_of(kStats, 23), now_l = rows_of(kLines, 78);
    ASSERT_EQ(now_s.size(), stems.size() + 2) << tables;
    ASSERT_EQ(now_l.size(), stems.size() + 2) << tables;
    for (const std::string& stem : kept) {
      EXPECT_EQ(std::count(now_s.begin(), now_s.end(), rows_s[at[stem]]), 1) << tables << " " << stem;
      EXPECT_EQ(std::count(now_l.begin(), now_l.end(), rows_l[at[stem]]), 1) << tables << " " << stem;
    }
    for (const std::string& stem : refitted) EXPECT_TRUE(finished(stem)) << tables << " " << stem;
    EXPECT_EQ(rows_holding(now_s, lone, true), std::vector<std::size_t>{now_s.size() - 1}) << tables;
    EXPECT_EQ(rows_holding(now_l, lone, false), std::vector<std::size_t>{now_l.size() - 1}) << tables;
  }
}

// The spectrum field an earlier release (7a8337c) wrote for a stem that
// does not fit, right-adjusted: its last 50 characters when they hold no
// blank, else the end that fits in quotes less the blanks it begins with.
std::string field_of_7a8337c(const std::string& stem) {
  std::string name = stem.substr(stem.size() - 50);
  if (name.find(' ') != std::string::npos) {
    name = stem.substr(stem.size() - 48);
    name = "\"" + name.substr(name.find_first_not_of(' ')) + "\"";
  }
  return std::string(50 - name.size(), ' ') + name;
}

// Stems cut at the field, generated with one to three blanks near its edge,
// each with every whole stem its end could be taken for, fitted as users
// meet them: the long ones, then the whole ones alone (the long ones have
// left the list), then the whole ones fitted again, then all in one list
// fitted again. No finished spectrum ever loses or shares a row, and every
// refit replaces only its own. Then the long ones' rows as an earlier release
// named them: a refit replaces them, unless a finished whole stem's rows have
// that name (then it adds its rows and both stay).
TEST(VeskTableRows, NoCutNameIsTakenForAWholeStem) {
  TempDir dir;
  short_configuration(3, false);
  const std::vector<std::string> all = stems_cut_near_the_field();
  std::vector<std::string> longs, wholes;
  std::mt19937 pick(56);
  for (const std::size_t blanks : {1u, 2u, 3u}) {
    std::vector<std::string> of;
    for (const std::string& stem : all)
      if (static_cast<std::size_t>(std::count(stem.begin(), stem.end(), ' ')) == blanks) of.push_back(stem);
    for (std::size_t k = 0; k < 3;) {
      const std::string& stem = of[pick() % of.size()];
      if (std::find(longs.begin(), longs.end(), stem) == longs.end()) longs.push_back(stem), ++k;
    }
  }
  for (const std::string& stem : longs)
    for (const std::string& whole : whole_ends_of(stem))
      if (std::find(wholes.begin(), wholes.end(), whole) == wholes.end()) wholes.push_back(whole);
  ASSERT_GT(wholes.size(), 2 * longs.size());
  unsigned seed = 300;
  for (const auto* stems : {&longs, &wholes})
    for (const std::string& stem : *stems) dir.write(stem.substr(0, stem.size() - 5), line_spectrum(seed++));
  std::vector<std::string> every = longs;
  every.insert(every.end(), wholes.begin(), wholes.end());
  // A run of the list of `stems`, in a short wavelength range.
  auto run = [&](const std::vector<std::string>& stems) {
    std::string list;
    for (const std::string& stem : stems) list += "\"" + stem.substr(0, stem.size() - 5) + "\"\n";
    dir.write("list.txt", list);
    return run_vesk({"-l", "list.txt", "-b", source_path("examples/base/Base.TOY.N"), "-s", "4600", "5200", "4"});
  };
  // Each of `stems` has one row in each table, the same place in both, told
  // by its numbers, under its own name; the tables hold `rows` rows.
  auto own_rows = [&](const std::vector<std::string>& stems, std::size_t rows, const std::string& when) {
    const std::vector<std::string> s = rows_of(kStats, 23), l = rows_of(kLines, 78);
    ASSERT_EQ(s.size(), rows) << when;
    ASSERT_EQ(l.size(), rows) << when;
    for (const std::string& stem : stems) {
      const std::vector<std::size_t> at = rows_holding(s, stem, true);
      ASSERT_EQ(at.size(), 1u) << when << " [" << stem << "]";
      EXPECT_EQ(rows_holding(l, stem, false), at) << when << " [" << stem << "]";
      EXPECT_EQ(quoted_fields(s[at[0]]).front(), output::row_name(stem)) << when << " [" << stem << "]";
    }
  };
  auto fitted = [](const RunResult& r, std::size_t n) { return contains(r.out, "    ... N_fitted: " + std::to_string(n) + "\n"); };

  RunResult first = run(longs);
  ASSERT_EQ(first.status, 0) << first.out;
  own_rows(longs, longs.size(), "the long ones");
  const std::vector<std::string> long_rows[2] = {rows_of(kStats, 23), rows_of(kLines, 78)};
  auto long_rows_stay = [&](const std::string& when) {
    const std::vector<std::string> now[2] = {rows_of(kStats, 23), rows_of(kLines, 78)};
    for (int t = 0; t < 2; ++t)
      for (const std::string& row : long_rows[t])
        EXPECT_EQ(std::count(now[t].begin(), now[t].end(), row), 1) << when << ": " << row.substr(0, 50);
  };

  // A run of `stems`, all fitted, `replaced` of them in place of their rows.
  auto step = [&](const std::vector<std::string>& stems, std::size_t replaced, const std::string& when) {
    RunResult r = run(stems);
    EXPECT_EQ(r.status, 0) << when << r.out;
    EXPECT_TRUE(fitted(r, stems.size())) << when << r.out;
    EXPECT_EQ(count(r.out, "Replacing rows"), replaced) << when << r.out;
    own_rows(every, every.size(), when);
  };
  step(wholes, 0, "the whole ones alone");
  long_rows_stay("the whole ones alone");
  for (const std::string& stem : wholes) remove_results(stem);
  step(wholes, wholes.size(), "the whole ones fitted again");
  long_rows_stay("the whole ones fitted again");
  for (const std::string& stem : every) remove_results(stem);
  step(every, every.size(), "all in one list fitted again");

  // The long ones' rows as an earlier release named them. The whole stem of
  // that name of the first of each blank count has never been fitted.
  std::vector<std::string> s = rows_of(kStats, 23), l = rows_of(kLines, 78);
  std::vector<std::string> alike, never;  // whole stems of the earlier names, finished or never fitted
  for (std::size_t i = 0; i < longs.size(); ++i) {
    const std::vector<std::size_t> at = rows_holding(s, longs[i], true);
    ASSERT_EQ(at.size(), 1u);
    const std::string field = field_of_7a8337c(longs[i]);
    s[at[0]].replace(0, 50, field);
    l[at[0]].replace(0, 50, field);
    const std::string earlier = quoted_fields(field).front();
    ASSERT_NE(std::find(wholes.begin(), wholes.end(), earlier), wholes.end()) << earlier;
    (i % 3 == 0 ? never : alike).push_back(earlier);
  }
  for (const std::string& stem : never) {
    const std::vector<std::size_t> at = rows_holding(s, stem, true);
    ASSERT_EQ(at.size(), 1u);
    s.erase(s.begin() + static_cast<long>(at[0]));
    l.erase(l.begin() + static_cast<long>(at[0]));
    remove_results(stem);
  }
  std::string text_s = head_lines(kStats, 23), text_l = head_lines(kLines, 78);
  for (std::size_t k = 0; k < s.size(); ++k) {
    text_s += s[k] + "\n";
    text_l += l[k] + "\n";
  }
  dir.write(kStats, text_s);
  dir.write(kLines, text_l);
  const std::vector<std::string> before = s;
  for (const std::string& stem : longs) remove_results(stem);
  RunResult earlier = run(longs);
  EXPECT_EQ(earlier.status, 0) << earlier.out;
  EXPECT_TRUE(fitted(earlier, longs.size())) << earlier.out;
  // Each one whose earlier name no finished spectrum has replaces its row;
  // the others add theirs, and the rows of that name stay.
  EXPECT_EQ(count(earlier.out, "Replacing rows"), never.size()) << earlier.out;
  const std::vector<std::string> now = rows_of(kStats, 23);
  ASSERT_EQ(now.size(), before.size() + alike.size());
  for (const std::string& row : before) {
    const std::string name = quoted_fields(row).front();
    const bool gone = std::find(never.begin(), never.end(), name) != never.end();
    EXPECT_EQ(std::count(now.begin(), now.end(), row), gone ? 0 : 1) << row.substr(0, 50);
  }
  // (A row left under an earlier name holds the same numbers: the fit is the same.)
  for (const std::string& stem : longs) {
    std::vector<std::size_t> named;
    for (std::size_t k = 0; k < now.size(); ++k)
      if (quoted_fields(now[k]).front() == output::row_name(stem)) named.push_back(k);
    ASSERT_EQ(named.size(), 1u) << "[" << stem << "]";
    const std::vector<std::size_t> at = rows_holding(now, stem, true);
    EXPECT_NE(std::find(at.begin(), at.end(), named[0]), at.end()) << "[" << stem << "]";
  }
}

// A refit killed while it replaces its rows (between the two tables'
// renames) and one killed after both rows, before its report: a run of the
// list without that spectrum takes the locks over and drops the rows the
// dead run left for it (its note in the locks names them), so the rows of
// both tables stand at the same places again; a refit stopped by SIGTERM
// just before its marker waits for the rows and the report. Each time the
// list with that spectrum afterwards ends with a pair whose rows are the
// results on disk, one per spectrum.
TEST(VeskTableRows, ARefitKilledWhileReplacingFinishes) {
  TempDir dir;
  short_configuration(3, false);
  std::vector<std::string> stems;
  auto list_of = [&stems](bool with_s1) {
    std::string list;
    for (const std::string& stem : stems)
      if (with_s1 || stem != "s1.txt.VESK") list += stem.substr(0, stem.size() - 5) + "\n";
    return list;
  };
  for (int i = 0; i < 3; ++i) {
    dir.write("s" + std::to_string(i) + ".txt", line_spectrum(61 + i));
    stems.push_back("s" + std::to_string(i) + ".txt.VESK");
  }
  dir.write("list.txt", list_of(true));
  ASSERT_EQ(run_vesk(list_args()).status, 0);
  const std::string dropped = std::string("    [MainVESKv1b- Sample tables repaired @\n") +
                              "    ... Rows of an unfinished spectrum dropped: s1.txt.VESK\n"
                              "    ... From table: ./" + kStats + "\n    ... From table: ./" + kLines + "\n";
  int seed = 1000;
  for (const char* kill : {"replace:1", "report:1", "marker:1:TERM"}) {
    remove_results("s1.txt.VESK");
    configure("seed_pop", std::to_string(++seed));
    setenv("VESK_TEST_KILL", kill, 1);
    RunResult k = run_vesk(list_args());
    unsetenv("VESK_TEST_KILL");
    if (std::string(kill).ends_with(":TERM")) {
      EXPECT_TRUE(finished("s1.txt.VESK")) << k.out;
      EXPECT_FALSE(fs::exists(std::string(kStats) + ".lock"));
    } else {
      ASSERT_EQ(k.status, -1) << kill << k.out;
      EXPECT_TRUE(contains(read_file(std::string(kStats) + ".lock"),
                           "    ... replaces: s1.txt.VESK ./s1.txt.VESK.ascii\n"))
          << kill;
      const std::string next = "s" + std::to_string(stems.size()) + ".txt";
      dir.write(next, line_spectrum(61 + static_cast<unsigned>(stems.size())));
      stems.push_back(next + ".VESK");
      dir.write("list.txt", list_of(false));
      RunResult t = run_vesk(list_args());
      EXPECT_EQ(t.status, 0) << kill << t.out;
      EXPECT_TRUE(contains(t.out, dropped)) << kill << t.out;
      EXPECT_TRUE(contains(problem_logs(), dropped)) << kill;
      const std::vector<std::string> names = table_rows(kStats, 23);
      EXPECT_EQ(names, table_rows(kLines, 78)) << kill << ": rows at the same places in both tables";
      EXPECT_EQ(std::count(names.begin(), names.end(), "s1.txt.VESK"), 0) << kill;
    }
    dir.write("list.txt", list_of(true));
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << kill << r.out;
    EXPECT_FALSE(contains(r.out, "Sample tables repaired")) << kill << r.out;
    EXPECT_FALSE(contains(r.out, "Removed tables, but why?")) << kill << r.out;
    for (const std::string& stem : stems) EXPECT_TRUE(finished(stem)) << kill << stem;
    expect_one_row_per_spectrum(stems);
  }
}

// A long stem whose last 50 characters, the name an earlier release gave its
// rows, are a whole stem fitted beside it: the refit of the long one alone
// replaces only its own rows (the whole stem's are that finished spectrum's),
// and its note in the locks names only those. Killed at each point of the
// table step, the next run undoes what the note says: the whole stem's rows
// keep their bytes, and the long one ends with one row in each table.
TEST(VeskTableRows, AKilledRefitUndoesOnlyTheRowsItReplaces) {
  TempDir dir;
  short_configuration(3, false);
  const std::string whole = "galaxy_spectrum_from_the_survey_number_42.txt", folder = "abcdefghi",
                    cut = folder + "/" + whole;
  const std::string whole_stem = whole + ".VESK", cut_stem = cut + ".VESK";
  ASSERT_EQ(output::earlier_row_name(cut_stem), whole_stem);
  ASSERT_NE(output::row_name(cut_stem), whole_stem);
  fs::create_directory(folder);
  dir.write(whole, line_spectrum(901));
  dir.write(cut, line_spectrum(902));
  dir.write("list.txt", cut + "\n" + whole + "\n");
  RunResult first = run_vesk(list_args());
  ASSERT_EQ(first.status, 0) << first.out;
  expect_one_row_per_spectrum({cut_stem, whole_stem});
  // The whole stem's rows, as they must stay.
  auto rows_named = [](const char* table, std::size_t header, const std::string& name) {
    std::vector<std::string> named;
    for (const std::string& row : rows_of(table, header))
      if (quoted_fields(row).front() == name) named.push_back(row);
    return named;
  };
  const std::vector<std::string> kept[2] = {rows_named(kStats, 23, whole_stem), rows_named(kLines, 78, whole_stem)};
  ASSERT_EQ(kept[0].size(), 1u);
  ASSERT_EQ(kept[1].size(), 1u);
  const fs::path top = fs::current_path();
  std::vector<fs::path> snapshot;
  for (const auto& e : fs::recursive_directory_iterator(top))
    if (e.is_regular_file()) snapshot.push_back(fs::relative(e.path(), top));

  const std::string own = output::row_name(cut_stem);
  const std::string dropped = "    ... Rows of an unfinished spectrum dropped: " + own + "\n";
  int at = 0;
  for (const char* kill : {"tables:1", "replace:1", "report:1", "marker:1"}) {
    const fs::path here = top / ("case" + std::to_string(at++));
    for (const fs::path& f : snapshot) {
      fs::create_directories((here / f).parent_path());
      fs::copy(top / f, here / f);
    }
    fs::current_path(here);
    dir.write("list.txt", cut + "\n");
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with(whole_stem)) fs::remove(e.path());
    setenv("VESK_TEST_KILL", kill, 1);
    RunResult k = run_vesk(list_args());
    unsetenv("VESK_TEST_KILL");
    ASSERT_EQ(k.status, -1) << kill << k.out;
    if (std::string(kill) != "tables:1") {
      // The note names the rows the refit replaces, and no other.
      const std::string note = read_file(std::string(kStats) + ".lock");
      EXPECT_TRUE(contains(note, "    ... replaces: \"" + own + "\" \"./" + cut_stem + ".ascii\"\n")) << kill << note;
      EXPECT_FALSE(contains(note, "\"" + whole_stem + "\"")) << kill << note;
    }
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << kill << r.out;
    EXPECT_EQ(contains(r.out, dropped), std::string(kill) != "tables:1") << kill << r.out;
    EXPECT_FALSE(contains(r.out, "Removed tables, but why?")) << kill << r.out;
    EXPECT_EQ(rows_named(kStats, 23, whole_stem), kept[0]) << kill;
    EXPECT_EQ(rows_named(kLines, 78, whole_stem), kept[1]) << kill;
    EXPECT_TRUE(finished(cut_stem)) << kill;
    expect_one_row_per_spectrum({cut_stem, whole_stem});
    fs::current_path(top);
  }
}

// A string key of a FITS file's primary header, whole however long ("" when
// missing).
std::string fits_text(const std::string& file, const char* key) {
  fitsfile* f = nullptr;
  int status = 0, cs = 0;
  char* value = nullptr;
  fits_open_file(&f, file.c_str(), READONLY, &status);
  fits_read_key_longstr(f, key, &value, nullptr, &status);
  std::string text = status == 0 && value ? value : "";
  if (value) fits_free_memory(value, &cs);
  if (f) fits_close_file(f, &cs);
  return text;
}

// Line `n` (from 1) of a file.
std::string line_of(const std::string& file, std::size_t n) {
  std::istringstream in(read_file(file));
  std::string line;
  for (std::size_t k = 0; k < n && std::getline(in, line);) ++k;
  return line;
}

// Replaces the first `from` in a file by `to`.
void edit_file(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = read_file(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << ": " << from;
  text.replace(at, from.size(), to);
  std::ofstream(file) << text;
}

// The base, configuration and mask names are stated whole, blanks and all,
// in the tables' headers and in the images' keys (a name longer than one
// FITS card goes on in CONTINUE cards). A list's tables made with one name
// take no rows made with another that shares its first word: the run stops
// before it fits the spectrum, naming both whole names, status 1, both
// tables as they were. A pair an earlier release wrote states only the first
// word of such a name; a run whose name begins with that word goes on with
// it as that release did.
TEST(VeskTableRows, WholeBaseConfigurationAndMaskNames) {
  TempDir dir;
  short_configuration(3, false);
  dir.write("s0.txt", line_spectrum(81));
  dir.write("s1.txt", line_spectrum(82));
  const fs::path toy = source_path("examples/base/Base.TOY.N");
  for (const auto& e : fs::directory_iterator(toy.parent_path()))
    if (e.path().extension() == ".spec") fs::create_symlink(e.path(), e.path().filename());
  const std::string long_base = "my toy base of O'Brien, a name too long for one card of a FITS header.N";
  ASSERT_GT(long_base.size(), 68u);
  for (const std::string& name : {long_base, std::string("my toy base B.N")}) fs::copy_file(toy, name);
  for (const char* name : {"my conf A.config", "my conf B.config"}) fs::copy_file("VESK.config", name);
  for (const char* name : {"my mask A.gm", "my mask B.gm"}) dir.write(name, "1\n5500 5600 0.0 window\n");

  struct Case {
    std::string option, a, b;  // the option, the name the pair is made with, another
    const char* key;           // the header's line 9, 10 or 11 and the images' key
    std::size_t line;
  };
  const Case cases[] = {
      {"-b", long_base, "my toy base B.N", "arq_base", 9},
      {"-c", "my conf A.config", "my conf B.config", "arq_conf", 10},
      {"-mdir", "my mask A.gm", "my mask B.gm", "arq_mask", 11},
  };
  for (const Case& c : cases) {
    for (const char* table : {kStats, kLines}) fs::remove(table);
    remove_results("s0.txt.VESK");
    remove_results("s1.txt.VESK");
    auto args = [&c](const std::string& name) {
      std::vector<std::string> a = list_args();
      if (c.option == "-b") a[3] = name;
      else a.insert(a.end(), {c.option, name});
      return a;
    };
    dir.write("list.txt", "s0.txt\n");
    RunResult made = run_vesk(args(c.a));
    ASSERT_EQ(made.status, 0) << c.a << made.out;
    const std::string line = "# " + std::string(c.key) + ": ";
    EXPECT_EQ(line_of(kStats, c.line), line + c.a);
    EXPECT_EQ(line_of(kLines, c.line), line + c.a);
    for (const char* image : {"s0.txt.VESK_ST.fits", "s0.txt.VESK_1D.fits"})
      EXPECT_EQ(fits_text(image, c.key), c.a) << image;
    const std::string stats = read_file(kStats), lines = read_file(kLines);

    dir.write("list.txt", "s0.txt\ns1.txt\n");
    RunResult other = run_vesk(args(c.b));
    EXPECT_EQ(other.status, 1) << c.b << other.out;
    EXPECT_TRUE(contains(other.out, "\n    ... " + std::string(c.key) + ": " + c.b + " " + c.a +
                                        "\n    ... Different ingredients used to create table\n"))
        << c.b << other.out;
    EXPECT_FALSE(fs::exists("s1.txt.VESK_ST.fits")) << c.b << ": no fit in vain";
    EXPECT_TRUE(read_file(kStats) == stats) << c.b;
    EXPECT_TRUE(read_file(kLines) == lines) << c.b;

    // The same pair as an earlier release wrote it: the label is the first word.
    const std::string first_word = c.a.substr(0, c.a.find(' '));
    for (const char* table : {kStats, kLines}) edit_file(table, "\n" + line + c.a + "\n", "\n" + line + first_word + "\n");
    RunResult earlier = run_vesk(args(c.a));
    EXPECT_EQ(earlier.status, 0) << c.a << earlier.out;
    EXPECT_FALSE(contains(earlier.out, "Different ingredients")) << earlier.out;
    expect_rows_once({"s0.txt.VESK", "s1.txt.VESK"});
    EXPECT_EQ(line_of(kStats, c.line), line + first_word) << "the header keeps its label";
  }
}

// A pair whose header states its first spectrum's moved normalisation
// window, as the release before wrote it when that spectrum's window had to
// be moved (here this build's pair, that line edited so): that spectrum's
// report says its window was moved there (it holds no flux in the
// configured one), so the list goes on with rows at the configured lambda_0
// and the header keeps its line. A refit of that spectrum moves its window
// there again and replaces its rows, and the list still goes on, its rows
// now last. With another lbd_norm configured, the other rows' reports say
// the pair was made with another: the run stops before any fit, naming the
// configured value and the header's.
TEST(VeskTableRows, AnEarlierReleasesMovedWindowGoesOn) {
  TempDir dir;
  short_configuration(3, false);
  std::istringstream full(line_spectrum(53));
  std::string cut, row;
  while (std::getline(full, row))
    if (row.empty() || row[0] == '#' || std::stod(row) >= 4500.0) cut += row + "\n";
  dir.write("red one.txt", cut);
  for (int i = 1; i <= 3; ++i) dir.write("s" + std::to_string(i) + ".txt", line_spectrum(53 + static_cast<unsigned>(i)));
  dir.write("list.txt", "\"red one.txt\"\n");
  ASSERT_EQ(run_vesk(list_args()).status, 0);
  const double moved = report_value("red one.txt.VESK", "[l_norm (A) - for base]");
  ASSERT_GT(moved, 4600.0);
  char stated[64];
  std::snprintf(stated, sizeof stated, "%25.8f", static_cast<double>(static_cast<float>(moved)));
  for (const char* table : {kStats, kLines})
    edit_file(table, "\n# lambda_0:             4020.00000000\n", std::string("\n# lambda_0: ") + stated + "\n");
  const std::string head_s = head_lines(kStats, 23), head_l = head_lines(kLines, 78);

  dir.write("list.txt", "\"red one.txt\"\ns1.txt\n");
  RunResult r = run_vesk(list_args());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "    ... Start appending to table: 3\n")) << r.out;
  EXPECT_DOUBLE_EQ(fits_key("s1.txt.VESK_ST.fits", "lambda_0"), 4020.0);
  expect_rows_once({"red one.txt.VESK", "s1.txt.VESK"});
  EXPECT_TRUE(head_lines(kStats, 23) == head_s);
  EXPECT_TRUE(head_lines(kLines, 78) == head_l);

  remove_results("red one.txt.VESK");
  RunResult refit = run_vesk(list_args());
  EXPECT_EQ(refit.status, 0) << refit.out;
  EXPECT_TRUE(contains(refit.out, "    ... Replacing rows in tables: red one.txt.VESK\n")) << refit.out;
  EXPECT_EQ(table_rows(kStats, 23), (std::vector<std::string>{"s1.txt.VESK", "red one.txt.VESK"}));
  dir.write("list.txt", "\"red one.txt\"\ns1.txt\ns2.txt\n");
  RunResult next = run_vesk(list_args());
  EXPECT_EQ(next.status, 0) << next.out;
  expect_rows_once({"red one.txt.VESK", "s1.txt.VESK", "s2.txt.VESK"});
  expect_one_row_per_spectrum({"red one.txt.VESK", "s1.txt.VESK", "s2.txt.VESK"});
  EXPECT_TRUE(head_lines(kStats, 23) == head_s);

  configure("lbd_norm", "4010.0");
  configure("llownorm", "3990.0");
  configure("luppnorm", "4030.0");
  const std::string stats = read_file(kStats), lines = read_file(kLines);
  dir.write("list.txt", "\"red one.txt\"\ns1.txt\ns2.txt\ns3.txt\n");
  RunResult other = run_vesk(list_args());
  EXPECT_EQ(other.status, 1) << other.out;
  EXPECT_TRUE(contains(other.out, "\n    ... lambda_0: 4010.00000000 " + std::string(stated).substr(std::string(stated).find_first_not_of(' ')) +
                                      "\n    ... Different ingredients used to create table\n"))
      << other.out;
  EXPECT_FALSE(fs::exists("s3.txt.VESK_ST.fits")) << "no fit in vain";
  EXPECT_TRUE(read_file(kStats) == stats);
  EXPECT_TRUE(read_file(kLines) == lines);
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// A table without the rows named `name`.
void drop_rows_named(const char* table, std::size_t header, const std::string& name) {
  const std::vector<std::string> names = table_rows(table, header), rows = rows_of(table, header);
  std::istringstream in(read_file(table));
  std::string text, line;
  for (std::size_t k = 0; k < header && std::getline(in, line); ++k) text += line + "\n";
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (names[r] != name) text += rows[r] + "\n";
  std::ofstream(table) << text;
}

// Names that notes and rows must give back whole: one with a blank, one
// whose first word is another entry's row name (g.VESK, of the entry g; its
// stem ends with it too, so that a note without quotes splits two ways at
// its blanks into a row and a marker ending with that row), one with double
// quotes and one that holds the label of an owner's line. Each
// is killed at every point of the table step, as a first fit (its rows
// appended: to a new pair, or to the pair of the list's finished spectra,
// with or without the note of the locks) or as a refit (its results
// removed, its rows replacing its old ones; its note also as an earlier
// release wrote it, the names without quotes); the same command afterwards
// takes over what the dead run left, drops the rows of that unfinished
// spectrum, named in full in its report, and fits it again. Every finished
// spectrum keeps exactly its rows in both tables (told by their numbers and
// their names), and the tables stay a pair.
TEST(VeskTableRows, WholeNamesInNotesAndRowsAfterAnyKill) {
  TempDir dir;
  short_configuration(3, false);
  const std::string blank = "my galaxy.txt", prefix = "g.VESK bg", quote = "say \"hi\" b.txt",
                    label = "x    ... owned_by: elsewhere 5 6.txt";
  std::vector<std::string> stems;
  std::string list;
  for (const std::string& name : {std::string("g"), prefix, blank, quote, label}) {
    dir.write(name, line_spectrum(static_cast<unsigned>(700 + stems.size())));
    std::string entry = name;
    for (std::size_t at = entry.find('"'); at != std::string::npos; at = entry.find('"', at + 2)) entry.insert(at, 1, '"');
    list += "\"" + entry + "\"\n";
    stems.push_back(name + ".VESK");
  }
  dir.write("list.txt", list);
  RunResult first = run_vesk(list_args());
  ASSERT_EQ(first.status, 0) << first.out;
  std::vector<fs::path> snapshot;
  for (const auto& e : fs::directory_iterator(".")) snapshot.push_back(e.path().filename());
  const fs::path top = fs::current_path();

  const std::string stats = std::string("./") + kStats, lines = std::string("./") + kLines;
  struct Case {
    const char* kill;
    // 'n' a new pair, 'a' appended, 'u' appended and the locks removed after
    // the kill, 'r' a refit, 'o' a refit whose note is as an earlier release wrote it
    char mode;
    std::string name;
  };
  std::vector<Case> cases;
  for (const std::string& name : {blank, prefix}) {
    for (const Case& c : {Case{"new-table:2", 'n', name}, Case{"append:1", 'a', name}, Case{"append:1", 'u', name},
                         Case{"tables:1", 'a', name}, Case{"marker:1", 'a', name}, Case{"tables:1", 'r', name},
                         Case{"replace:1", 'r', name}, Case{"report:1", 'r', name}, Case{"replace:1", 'o', name}})
      cases.push_back(c);
  }
  cases.push_back({"replace:1", 'r', quote});
  cases.push_back({"report:1", 'a', label});
  cases.push_back({"replace:1", 'r', label});
  // What the run after the kill reports it repaired.
  auto repair = [&](const Case& c) -> std::string {
    const std::string row = c.name + ".VESK";
    const std::string kill = c.kill;
    if (kill.starts_with("tables")) return "";
    if (kill.starts_with("new-table"))
      return "    ... Table without its pair: " + stats + "\n    ... Made anew with: " + lines +
             "\n    ... Row without its pair dropped: " + row + "\n";
    if (kill.starts_with("append")) return "    ... Row without its pair dropped: " + row + "\n    ... From table: " + stats + "\n";
    return "    ... Rows of an unfinished spectrum dropped: " + row + "\n    ... From table: " + stats +
           "\n    ... From table: " + lines + "\n";
  };

  setenv("VESK_TEST_LOCK_MINUTE", "0.5", 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string what = std::string(c.kill) + " " + c.mode + " '" + c.name + "'";
    const fs::path here = top / ("case" + std::to_string(i));
    fs::create_directory(here);
    for (const fs::path& f : snapshot) fs::copy(top / f, here / f);
    fs::current_path(here);
    const std::string target = c.name + ".VESK";
    remove_results(target);
    if (c.mode == 'n') {
      fs::remove(kStats);
      fs::remove(kLines);
    } else if (c.mode != 'r' && c.mode != 'o') {
      drop_rows_named(kStats, 23, target);
      drop_rows_named(kLines, 78, target);
    }
    // The spectra that have rows once the list is finished.
    std::vector<std::string> rows = c.mode == 'n' ? std::vector<std::string>{target} : stems;

    setenv("VESK_TEST_KILL", c.kill, 1);
    RunResult k = run_vesk(list_args());
    unsetenv("VESK_TEST_KILL");
    EXPECT_EQ(k.status, -1) << what << k.out;
    for (const std::string& lock : {std::string(kStats) + ".lock", std::string(kLines) + ".lock"}) {
      if (c.mode == 'u') fs::remove(lock);
      if (std::string(c.kill) != "replace:1") continue;
      // Both names whole, in quotes, a double quote in them doubled.
      std::string row = target;
      for (std::size_t at = row.find('"'); at != std::string::npos; at = row.find('"', at + 2)) row.insert(at, 1, '"');
      const std::string note = "    ... replaces: \"" + row + "\" \"./" + row + ".ascii\"\n";
      std::string text = read_file(lock);
      const std::size_t at = text.find(note);
      EXPECT_NE(at, std::string::npos) << what << "\n" << text;
      if (c.mode == 'o' && at != std::string::npos) {
        text.replace(at, note.size(), "    ... replaces: " + target + " ./" + target + ".ascii\n");
        std::ofstream(lock) << text;
      }
    }
    RunResult r = run_vesk(list_args());
    EXPECT_EQ(r.status, 0) << what << r.out;
    EXPECT_FALSE(contains(r.out, "Removed tables, but why?")) << what << r.out;
    const std::string repaired = repair(c);
    EXPECT_EQ(contains(r.out, "Sample tables repaired"), !repaired.empty()) << what << r.out;
    if (!repaired.empty()) {
      EXPECT_TRUE(contains(r.out, "    [MainVESKv1b- Sample tables repaired @\n" + repaired)) << what << r.out;
    }
    EXPECT_TRUE(contains(r.out, "    ... N_fitted: 1\n    ... N__done_: 4\n")) << what << r.out;
    for (const std::string& stem : stems) EXPECT_TRUE(finished(stem)) << what << ": " << stem;
    std::vector<std::string> names = table_rows(kStats, 23);
    std::sort(names.begin(), names.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(names, rows) << what;
    expect_rows_once(rows);
    expect_one_row_per_spectrum(rows);
    fs::current_path(top);
  }
  unsetenv("VESK_TEST_LOCK_MINUTE");
}

}  // namespace
}  // namespace vesk::test
