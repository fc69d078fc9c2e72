// Problem reports: screen copy and log entry.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/format.h"
#include "support/testenv.h"
#include "toolkit/report/problem.h"

namespace {

// problem_report prints the reason lines under a PROBLEM_FIT tag line and appends the same block
// to the named log. In the log each block is closed by a "VESK - " stamp line in the date -- time
// layout of fdate_text.
TEST(BasicProblemReport, ScreenCopyAndLogEntry) {
  vesk::test::TempDir dir;
  const std::string reason = vesk::fmt::pad_at("Observed spectrum has less than 50 pts");
  testing::internal::CaptureStdout();
  vesk::problem_report("spec.LOG", {"[Read_Config] arq_conf> does not exist"});
  // Passing false drops the blank line that otherwise comes before the screen copy; the log copy
  // has no blank line in either case.
  vesk::problem_report("spec.LOG", {reason}, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [Read_Config] arq_conf> does not exist\n"
            "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    Observed spectrum has less than 50 pts\n");
  // Both entries stay, in order, each closed by its own stamp line.
  std::string log = vesk::test::read_file("spec.LOG");
  std::regex entry(
      "    \\[PROBLEM_FIT\\] @{24}\n    \\[Read_Config\\] arq_conf> does not exist\n"
      "    VESK - \\d+/\\d+/\\d+ -- \\d+:\\d+:\\d+:\\d+\n"
      "    \\[PROBLEM_FIT\\] @{24}\n    Observed spectrum has less than 50 pts\n"
      "    VESK - \\d+/\\d+/\\d+ -- \\d+:\\d+:\\d+:\\d+\n");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

// problem_screen takes the tag as its third argument, here PROBLEM_BAS. problem_log writes only to
// the file, so the captured screen holds just the two problem_report copies.
TEST(BasicProblemReport, VariantsAndUnwritableLog) {
  vesk::test::TempDir dir;
  testing::internal::CaptureStdout();
  vesk::problem_screen({"x"}, false, vesk::kProblemBas);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@\n    x\n");
  testing::internal::CaptureStdout();
  vesk::problem_log("run.LOG", {"a", "b"});
  vesk::problem_report("", {"screen only"});            // no log named
  vesk::problem_report("nodir/x.LOG", {"still shown"});  // log cannot be written: screen copy stays
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    screen only\n"
                 "\n    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    still shown\n");
  std::string log = vesk::test::read_file("run.LOG");
  // The first 59 characters are the 43-character tag line, two 6-character reason lines and the
  // four-blank indent of the stamp line, which then starts with "VESK - ".
  EXPECT_EQ(log.substr(0, 59), "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    a\n    b\n    ");
  EXPECT_EQ(log.substr(59, 7), "VESK - ");
}

}  // namespace
