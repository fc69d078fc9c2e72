/*
 * Tests the list-file check reached through shellscript. ListRun keeps a temporary tree holding a
 * base list and a gals directory, writes gals/list.txt, and runs with -b, -l and the directory
 * plus any extra arguments. The cases cover distances, count lines, missing spectra and the 20 %
 * limit, empty lists and the entry cap. Each checks RunSettings, whether RunEnd was thrown and
 * with which status, the screen output, and the problem file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "helpers.h"
#include "platform/freeread.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

struct ListRun {
  TempDir dir;
  // The base list holds the single line "1".
  ListRun() { dir.write("bases/base.list", "1\n"); }
  Outcome run(const std::string& list, CommandLine& cl, RunSettings& rs, std::vector<std::string> extra = {}) {
    dir.write("gals/list.txt", list);
    std::vector<std::string> a = {"-b", "bases/base.list", "-l", "list.txt", "gals"};
    a.insert(a.end(), extra.begin(), extra.end());
    return run_shell(a, cl, rs);
  }
  void spectra(int n) {
    // Writes s1.txt .. sn.txt, so list entries numbered above n name missing spectra.
    for (int i = 1; i <= n; ++i) dir.write("gals/s" + std::to_string(i) + ".txt", "x\n");
  }
};

// The list's own distances are read back through the open unit, while -d keeps its value.
TEST(ListCheck, EntriesWithDistancesAndTheFileLeftOpenAtItsStart) {
  ListRun r;
  r.spectra(3);
  CommandLine cl;
  RunSettings rs;
  auto o = r.run("s1.txt 10.5\ns2.txt 20\ns3.txt 30\n", cl, rs, {"-d", "7"});
  ASSERT_FALSE(o.ended) << o.out;
  EXPECT_EQ(cl.IsListOn, 1);
  EXPECT_EQ(rs.N_models, 3);
  EXPECT_EQ(rs.IsDistOn, 1);
  EXPECT_EQ(rs.L_DisMpc, 7.0);  // the check never overwrites -d
  EXPECT_EQ(rs.lst_gals, "list.txt");
  EXPECT_EQ(rs.gals_dir, "gals/");
  EXPECT_EQ(rs.outs_dir, "gals/");
  EXPECT_EQ(rs.arq_outs, "NONE");   // stems of a list run are the driver's
  ASSERT_TRUE(rs.list.unit);
  io::ListReader lr(*rs.list.unit);
  std::string name;
  double d = 0;
  ASSERT_EQ(lr.read({&name, &d}), io::ReadStatus::Ok);
  EXPECT_EQ(name, "s1.txt");
  EXPECT_EQ(d, 10.5);
  EXPECT_TRUE(contains(o.out, "    ... However, the runs will continue...\n"));
  EXPECT_TRUE(contains(o.out, "           1 s1.txt   "));
}

TEST(ListCheck, DistanceSwitchAndDefaultDistance) {
  ListRun r;
  r.spectra(5);
  struct Case {
    std::string list;
    int dist_on;
  };
  // Only the third list, whose negative distance is on the first entry, is expected to turn
  // distances on. Without -d, L_DisMpc stays -999 in every case.
  for (const Case& c : {Case{"s1.txt 1\ns2.txt 2\ns3.txt 0\n", 0}, Case{"s1.txt 1\ns2.txt 2\ns3.txt -1\n", 0},
                        Case{"s1.txt -1\ns2.txt 2\ns3.txt 3\n", 1}, Case{"s1.txt\ns2.txt\ns3.txt\n", 0},
                        Case{"5\ns1.txt 1\ns2.txt 2\ns3.txt 3\ns4.txt 4\ns5.txt 5\n", 0}}) {
    CommandLine cl;
    RunSettings rs;
    auto o = r.run(c.list, cl, rs);
    ASSERT_FALSE(o.ended) << o.out;
    EXPECT_EQ(rs.IsDistOn, c.dist_on) << c.list;
    EXPECT_EQ(rs.L_DisMpc, -999.0) << c.list;
  }
  // A count line is an entry of its own: six entries, the count line missing alone is not reported.
  CommandLine cl;
  RunSettings rs;
  // cl and rs are reused by the runs that follow in this test.
  auto o = r.run("5\ns1.txt 1\ns2.txt 2\ns3.txt 3\ns4.txt 4\ns5.txt 5\n", cl, rs);
  EXPECT_EQ(rs.N_models, 6);
  EXPECT_FALSE(contains(o.out, "files do not exist"));
  EXPECT_FALSE(contains(o.out, "Warning in list file"));
  // ... but with three spectra the count line alone is more than 20 % of the entries.
  EXPECT_EQ(r.run("3\ns1.txt\ns2.txt\ns3.txt\n", cl, rs).status, 1);
  // A first line that is not a positive count gives the warnings on the screen only.
  auto w = r.run("s1.txt\ns2.txt\ns3.txt\n", cl, rs);
  EXPECT_TRUE(contains(w.out, "    [MainVESKv1b- Warning in list file @@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"));
  EXPECT_TRUE(contains(w.out, "    [MainVESKv1b- Estimating N lines @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"));
  EXPECT_FALSE(std::filesystem::exists(rs.arq_prob));
}

TEST(ListCheck, MissingSpectraReportAndTwentyPercentLimit) {
  ListRun r;
  r.spectra(8);
  std::string list;
  for (int i = 1; i <= 10; ++i) list += "s" + std::to_string(i) + ".txt\n";
  CommandLine cl;
  RunSettings rs;
  auto o = r.run(list, cl, rs);  // two of ten missing: reported, the run goes on
  ASSERT_FALSE(o.ended) << o.out;
  EXPECT_TRUE(contains(o.out, "    2 out of 10 files do not exist in your list file. Verify!\n"));
  // The same report also goes to the problem file.
  EXPECT_TRUE(contains(read_file(rs.arq_prob), "2 out of 10 files do not exist"));

  // 5 of 13 missing is above 20 %, so the run ends with status 1.
  list += "s11.txt\ns12.txt\ns13.txt\n";  // 5 of 13 missing
  auto e = r.run(list, cl, rs);
  EXPECT_TRUE(e.ended);
  EXPECT_EQ(e.status, 1);
  EXPECT_TRUE(contains(e.out, "    More than 20% spectra do not exist in your list file\n"));

  // Exactly one missing: no report.
  auto one = r.run("s1.txt\ns2.txt\nnone.txt\ns3.txt\ns4.txt\ns5.txt\n", cl, rs);
  EXPECT_FALSE(one.ended);
  EXPECT_FALSE(contains(one.out, "do not exist"));
}

TEST(ListCheck, EmptyListsEndTheRun) {
  ListRun r;
  // Both an empty list and one of blank lines end the run with status 1. The message goes to the
  // screen and to the problem file, and no list unit is left open.
  for (const char* list : {"", "\n\n  \n"}) {
    CommandLine cl;
    RunSettings rs;
    auto o = r.run(list, cl, rs);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(contains(o.out,
                         "\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [MainVESKv1b-... Ending of list file @@@@\n"));
    EXPECT_TRUE(contains(read_file(rs.arq_prob),
                         "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [MainVESKv1b-... Ending of list file @@@@\n"));
    EXPECT_FALSE(rs.list.unit);
  }
}

TEST(ListCheck, AtMostOneHundredThousandEntries) {
  ListRun r;
  r.spectra(1);
  std::string list;
  list.reserve(100001 * 7);
  // 100001 entries naming the one existing spectrum: the count is capped at 100000, and the run
  // goes on.
  for (int i = 0; i < 100001; ++i) list += "s1.txt\n";
  CommandLine cl;
  RunSettings rs;
  auto o = r.run(list, cl, rs);
  ASSERT_FALSE(o.ended);
  EXPECT_EQ(rs.N_models, 100000);
}

}  // namespace
}  // namespace vesk::test
