// Sample-table rows of list runs that meet long output stems, peers that die
// between the two appends and tables that change while a run waits for their
// locks: every spectrum keeps a row of its own, and the runs that live on
// finish the list.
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
#include <regex>
#include <sstream>

#include "driver/run_helpers.h"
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

std::string field_of(const std::string& stem) { return stem.substr(stem.size() - 50); }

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
// characters. Each row keeps the last 50 (the field's width and place do not
// change), and a run killed between the two tables of the second spectrum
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
    fields.push_back(stems.back().substr(stems.back().size() - 50));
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
  fields.push_back(stems.back().substr(stems.back().size() - 50));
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
