/*
 * Tests read_griarc on grid files built by grid. They check the parsed settings, the keep flag
 * that lets a run go on, the messages on standard output, and which messages also reach the log
 * file, for a good file, three bad files, a missing file and a grid read from a stream.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "config/config.h"
#include "helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// The layout puts the model count on line one, the seed on line eight and the step (Olsyndel)
// after four numbers, with a trailing comment on the step line.
std::string grid(const std::string& n_models, const std::string& seed, const std::string& olsyndel = "1.0") {
  return n_models + "\n  ./  # main\n./\n./\n./\n./\n./\n" + seed + "\n5000\n5100\n3000\n9500\n" + olsyndel +
         "   ! step\n1.0\n1e-17\n1\n1\n2\n";
}

TEST(ReadGriarc, ReadsChecksAndFillsTheSeed) {
  TempDir d;
  d.write("grid.in", grid("3", "0"));
  GridSettings g;
  int keep = 1;
  testing::internal::CaptureStdout();
  read_griarc("grid.in", g, "p.LOG", 1, keep, 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 1) << out;
  EXPECT_EQ(g.N_models, 3);
  EXPECT_EQ(g.main_dir, "./");
  // A seed of 0 is expected to come back as -987654321 with the seed switch off.
  EXPECT_EQ(g.seed_org, -987654321);
  EXPECT_EQ(g.IsSeedOn, 0);
  EXPECT_EQ(g.FluxUnit, 1e-17);
  EXPECT_EQ(g.RsORFWHM, 2);
  EXPECT_TRUE(contains(out, "    ... N_models: 3\n"));
  EXPECT_TRUE(contains(out, "    ... Olsyndel: 1.00000\n"));
}

TEST(ReadGriarc, FailuresClearTheGoOnFlag) {
  TempDir d;
  struct Case {
    std::string contents;
    std::string msg;
    bool logged;
  };
  // Zero model count, zero step, and an unreadable seed: all three clear keep. The first two
  // messages are expected in the log, and the parse error only on the screen.
  for (const Case& c : {Case{grid("0", "5"), "[Read_GRIarc] N_models is negative @@@", true},
                        Case{grid("2", "5", "0"), "[Read_GRIarc] Olsyndel is negative @@@", true},
                        Case{grid("2", "x"), "[Read_GRIarc] grid-file contains ERROR", false}}) {
    d.write("grid.in", c.contents);
    // Removing the log lets each case's log check see only its own messages.
    std::filesystem::remove("p.LOG");
    GridSettings g;
    int keep = 1;
    testing::internal::CaptureStdout();
    read_griarc("grid.in", g, "p.LOG", 1, keep, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, 0);
    EXPECT_TRUE(contains(out, "    " + c.msg + "\n")) << out;
    EXPECT_EQ(contains(read_file("p.LOG"), c.msg), c.logged);
  }
  GridSettings g;
  int keep = 1;
  testing::internal::CaptureStdout();
  // A missing grid file must clear keep and write the abort line to its log.
  read_griarc("missing.in", g, "p2.LOG", 1, keep, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 0);
  EXPECT_TRUE(contains(read_file("p2.LOG"), "[Read_GRIarc] RUN ABORTED ==>>>>>>>>>>"));
}

TEST(ReadGriarc, StandardInputKeepsTheCount) {
  TempDir d;
  std::string body = grid("9", "42");
  // Drops the count line: when the grid comes from a stream, the preset count of 4 is kept, and a
  // nonzero seed of 42 turns the seed switch on.
  body = body.substr(body.find('\n') + 1);
  std::istringstream in(body);
  GridSettings g;
  g.N_models = 4;
  int keep = 1;
  testing::internal::CaptureStdout();
  read_griarc("", g, "p.LOG", 0, keep, 0, in);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 1) << out;
  EXPECT_EQ(g.N_models, 4);
  EXPECT_EQ(g.seed_org, 42);
  EXPECT_EQ(g.IsSeedOn, 1);
  EXPECT_TRUE(contains(out, "    ... Reading grid file furnished by usr\n"));
}

}  // namespace
}  // namespace vesk::test
