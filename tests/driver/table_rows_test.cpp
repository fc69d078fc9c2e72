// Sample-table rows of list runs that meet long output stems, peers that die
// between the two appends and tables that change while a run waits for their
// locks: every spectrum keeps a row of its own, and the runs that live on
// finish the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
