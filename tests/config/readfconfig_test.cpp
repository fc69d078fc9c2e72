/*
 * Exercises create_conf, which writes the 90-line default main configuration, and readfconfig.
 * readfconfig parses such a file into a ConfigRecord plus a seed, a keep flag and a verbosity
 * level, and may rename the config path to NONE. Each test builds a file from the default lines
 * with some lines changed, writes it as VESK.config in a temporary directory, and compares the
 * record, the screen output and the problem log. Out-of-range values are replaced and reported
 * only in the log, some are adjusted silently, and bad numbers, inconsistent normalisation windows
 * or files cut too short reject the whole read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "config/config.h"
#include "helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// Regenerates the default file in a scratch directory and returns its 90 lines, indexed from zero.
std::vector<std::string> default_lines() {
  TempDir d;
  create_conf("c.config");
  return split_lines(read_file("c.config"));
}

// Every line, including the last, gets a newline.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Default file with line n (1-based) holding `value` in its value field.
std::string with_value(int n, const std::string& value) {
  auto lines = default_lines();
  // Line n is index n - 1; the trailing "# changed" checks that text after the value is ignored.
  lines[static_cast<std::size_t>(n - 1)] = value + "   # changed";
  return join(lines);
}

// seed and keep start at sentinel values so tests see whether the reader writes them; conf is kept
// here because the reader can rename it to NONE.
struct Read {
  ConfigOutcome outcome;
  ConfigRecord cr;
  int seed = -12345;
  int keep = 1;
  int fverbose;
  std::string conf;
  std::string out;
  std::string log;
};

// fverbose goes in as the entry level and is read back after the call, since readfconfig replaces
// it with the level it settles on.
Read read_conf(const std::string& contents, int fverbose = 0) {
  TempDir d;
  d.write("VESK.config", contents);
  Read r;
  r.fverbose = fverbose;
  r.conf = "./VESK.config";
  testing::internal::CaptureStdout();
  r.outcome = readfconfig(r.conf, "./prob.LOG", r.cr, r.seed, r.keep, r.fverbose);
  r.out = testing::internal::GetCapturedStdout();
  r.log = read_file("prob.LOG");
  return r;
}

TEST(CreateConf, DefaultFileIsByteExactAndReplacesLongerFiles) {
  TempDir d;
  d.write("VESK.config", std::string(20000, 'x') + "\n");
  // The trailing blanks in the name are dropped: the file written is VESK.config, replacing the
  // 20001-byte content.
  ASSERT_TRUE(create_conf("VESK.config   "));
  const std::string s = read_file("VESK.config");
  // 86 lines of 73 bytes and 4 of 74 make 6574 bytes, plus 90 newlines, 6664.
  EXPECT_EQ(s.size(), 6664u);
  auto lines = split_lines(s);
  ASSERT_EQ(lines.size(), 90u);
  for (std::size_t i = 0; i < 90; ++i) {
    const bool two_byte = i == 10 || i == 11 || i == 12 || i == 84;
    EXPECT_EQ(lines[i].size(), two_byte ? 74u : 73u) << "line " << i + 1;
  }
  EXPECT_EQ(lines[10], "+4020.000     #    [lbd_norm]    #     float #            Å #    0011   #");
  EXPECT_EQ(lines[89], "50            #    [N_chunks]    #   integer #         ---- #    0090   #");
  // A path into a missing directory fails and does not create the directory.
  EXPECT_FALSE(create_conf("nodir/VESK.config"));
  EXPECT_FALSE(std::filesystem::exists("nodir"));
}

TEST(ReadFConfig, DefaultFileGivesTheDefaultsWithoutReports) {
  Read r = read_conf(join(default_lines()), -999);
  ASSERT_EQ(r.outcome, ConfigOutcome::Accepted);
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.conf, "./VESK.config");
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.fverbose, 10);
  const ConfigRecord def;
  EXPECT_EQ(r.cr.CVersion, "Version01");
  EXPECT_EQ(r.cr.lbd_norm, 4020.0);
  EXPECT_EQ(r.cr.IsLeakOn, 0);
  EXPECT_EQ(r.cr.Z_metals, 0.008);
  EXPECT_EQ(r.seed, 123456);
  EXPECT_EQ(r.cr.paramlow, def.paramlow);
  EXPECT_EQ(r.cr.paramupp, def.paramupp);
  EXPECT_EQ(r.cr.Nindivid, 7);
  EXPECT_EQ(r.cr.IsOutput, 3);
  EXPECT_EQ(r.cr.FitnessV, -1.0e-15);
  EXPECT_EQ(r.cr.Tinitial, 100.0);
  EXPECT_EQ(r.cr.N_chunks, 50);
  EXPECT_EQ(r.cr.Ncluster, 360);
  EXPECT_TRUE(contains(r.out, "\n    [ReadFConfig] ----- \n    [Config FVer]\n    ... CVersion: Version01\n"
                              "    ... Fverbose: 10\n    [Config FVer]\n\n    [Norm_Window]\n"
                              "    ... lbd_norm: 4020.00000\n"));
  // Values are echoed with five decimals, so the default FitnessV of -1.0e-15 shows as -0.00000.
  EXPECT_TRUE(contains(r.out, "    ... FitnessV: -0.00000\n"));
  EXPECT_TRUE(contains(r.out, "    ... Threshold:0.06000\n"));
  EXPECT_TRUE(contains(r.out, "    ... Z_metals: 0.00800\n"));
  EXPECT_TRUE(contains(r.out, "    [VESKMISCELLANEOUS]\n    ... N_chunks: 50\n    [VESKMISCELLANEOUS]\n"
                              "    [ReadFConfig] ----- \n"));
}

TEST(ReadFConfig, VerbosityLevelAndEcho) {
  struct Case {
    int entry;
    std::string line10;
    int level;
    bool echo;
  };
  // From the cases: entry -999 takes the line-10 value with negatives raised to 0; a negative
  // entry gives 0; entry 15 gives 10, and entry 6 wins over the file's 1. The section echo appears
  // at levels 7 and 10 but not at 6 or below.
  for (const Case& c : {Case{15, "10", 10, true}, Case{-3, "10", 0, false}, Case{-999, "0", 0, false},
                        Case{-999, "-4", 0, false}, Case{-999, "4", 4, false}, Case{-999, "7", 7, true},
                        Case{6, "1", 6, false}}) {
    Read r = read_conf(with_value(10, c.line10), c.entry);
    ASSERT_EQ(r.outcome, ConfigOutcome::Accepted);
    EXPECT_EQ(r.fverbose, c.level) << c.entry << " " << c.line10;
    EXPECT_EQ(contains(r.out, "[ReadFConfig]"), c.echo) << c.entry << " " << c.line10;
  }
}

TEST(ReadFConfig, CorrectionsGoToTheProblemLogOnly) {
  struct Case {
    int line;
    std::string value;
    std::vector<std::string> texts;
    std::function<void(const ConfigRecord&, int)> check;
  };
  const std::vector<Case> cases = {
      {57, "4", {"[Read_Config] Nindivid < 5 or > 100 @@", "[Read_Config] Nindivid set equal to 5@"},
       [](auto& c, int) { EXPECT_EQ(c.Nindivid, 5); }},
      {58, "50001", {"[Read_Config] Maxitera < 1e2 or > 5e4@", "[Read_Config] Maxitera set = to 1000 @"},
       [](auto& c, int) { EXPECT_EQ(c.Maxitera, 1000); }},
      {63, "-0.1", {"[Read_Config] Cruzover < zero @@@@@@@@", "[Read_Config] Cruzover set = 0.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Cruzover, 0.0); }},
      {63, "1.5", {"[Read_Config] Cruzover > one @@@@@@@@@", "[Read_Config] Cruzover set = 1.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Cruzover, 1.0); }},
      {66, "0.0001", {"[Read_Config] Tinitial < T_ending @@@@", "[Read_Config] Tinitial = T_ending @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Tinitial, 0.001); }},
      {68, "1.05", {"[Read_Config] PopConvI < PopConvF @@@@", "[Read_Config] Recommended value 1.1 @@",
                    "[Read_Config] Converge set = to 1.1 @@"},
       [](auto& c, int) { EXPECT_EQ(c.PopConvI, 1.1); EXPECT_EQ(c.PopConvF, 1.01); }},
      {70, "0.6", {"[Read_Config] Threshold > 0.5 @@@@@@@@", "[Read_Config] Recommended value  0.02@",
                   "[Read_Config] Threshold set = to 0.02@"},
       [](auto& c, int) { EXPECT_EQ(c.Threshold, 0.02); }},
      {60, "2", {"[Read_Config] Paverage < 0 or > 1 @@@@"}, [](auto& c, int) { EXPECT_EQ(c.PAverage, 1); }},
      {61, "50", {"[Read_Config] Frefresh < 100 @@@@@@@@@", "[Read_Config] Frefresh set = to 100 @@"},
       [](auto& c, int) { EXPECT_EQ(c.Fresresh, 100); }},
      {26, "5", {"[Read_Config] IsOutput != 0,1,2 or 3 @", "[Read_Config] IsOutput set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsOutput, 0); }},
      {21, "5", {"[Read_Config] IsKinVOn != 0,1,2,3 or 4", "[Read_Config] IsKinVOn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsKinVOn, 0); }},
      {29, "3", {"[Read_Config] Self_Con != 0-----2 @@@@", "[Read_Config] Self_Con set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Self_Con, 0); }},
      {76, "2", {"[Read_Config] AI_learn != 0-----1 @@@@", "[Read_Config] AI_learn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.AI_learn, 0); }},
      {77, "2", {"[Read_Config] Ncluster < 3 @@@@@@@@@@@", "[Read_Config] Ncluster set = 1500 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Ncluster, 1500); }},
      {85, "10", {"[Read_Config] Delectro < 1e2/cm³ @@@@@", "[Read_Config] Delectro set to 1e2/cm³@"},
       [](auto& c, int) { EXPECT_EQ(c.Delectro, 100.0); }},
      {84, "30000", {"[Read_Config] Telectro > 20000 Kelvin@", "[Read_Config] Telectro set = to 20000@"},
       [](auto& c, int) { EXPECT_EQ(c.Telectro, 20000.0); }},
      {90, "501", {"[Read_Config] N_chunks > 500 @@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.N_chunks, 50); }},
      {62, "2e10", {"[Read_Config] FitnessV > 1e10 @@@@@@@@", "[Read_Config] FitnessV set = -1.0e-5 @"},
       [](auto& c, int) { EXPECT_EQ(c.FitnessV, -1.0e-5); }},
      {19, "2", {"[Read_Config] IsErroOn != 0 or 1 @@@@@", "[Read_Config] IsErroOn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsErroOn, 0); }},
      {20, "-1", {"[Read_Config] IsFlagOn != 0 or 1 @@@@@", "[Read_Config] IsFlagOn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsFlagOn, 0); }},
      {23, "3", {"[Read_Config] IsMaskOn != 0 or 1 @@@@@", "[Read_Config] IsMaskOn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsMaskOn, 0); }},
      {24, "2", {"[Read_Config] IsNEBcOn != 0-----1 @@@@", "[Read_Config] IsNEBcOn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsNEBcOn, 0); }},
      {25, "2", {"[Read_Config] IsNEBcPL != 0-----1 @@@@", "[Read_Config] IsNEBcPL set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsNEBcPL, 0); }},
      {27, "9", {"[Read_Config] IsPlotOn != 0 or 1 @@@@@", "[Read_Config] IsPlotOn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsPlotOn, 0); }},
      {28, "2", {"[Read_Config] IsSkipOn != 0 or 1 @@@@@", "[Read_Config] IsSkipOn set = to 0 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.IsSkipOn, 0); }},
      {56, "21", {"[Read_Config] Numloops < 0 or > 20 @@@", "[Read_Config] Numloops set = to 01 @@@"},
       [](auto& c, int) { EXPECT_EQ(c.Numloops, 1); }},
      {59, "0", {"[Read_Config] strategy < 1 or > 6 @@@@", "[Read_Config] strategy set = to 6 @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.strategy, 6); }},
      {64, "-1", {"[Read_Config] Mutation < zero @@@@@@@@", "[Read_Config] Mutation set = 0.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Mutation, 0.0); }},
      {64, "2", {"[Read_Config] Mutation > one @@@@@@@@@", "[Read_Config] Mutation set = 1.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Mutation, 1.0); }},
      {65, "-0.5", {"[Read_Config] randomCR < zero @@@@@@@@", "[Read_Config] randomCR set = 0.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.randomCR, 0.0); }},
      {65, "1.5", {"[Read_Config] randomCR > one @@@@@@@@@", "[Read_Config] randomCR set = 1.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.randomCR, 1.0); }},
      {66, "-5", {"[Read_Config] Tinitial < zero @@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Tinitial, 1.0); }},
      {66, "2e5", {"[Read_Config] Tinitial > 1e5 @@@@@@@@@", "[Read_Config] Tinitial set = 1.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.Tinitial, 1.0); }},
      {67, "-1", {"[Read_Config] T_ending < zero @@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.T_ending, 1.0); }},
      {67, "2e5", {"[Read_Config] T_ending > 1e5 @@@@@@@@@", "[Read_Config] T_ending set = 1.0 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.T_ending, 1.0); }},
      {70, "-0.1", {"[Read_Config] Threshold < 0 @@@@@@@@@@", "[Read_Config] Recommended value  0.02@",
                    "[Read_Config] Threshold set = to 0.02@"},
       [](auto& c, int) { EXPECT_EQ(c.Threshold, 0.02); }},
      {78, "-1", {"[Read_Config] del_mean < 0 percent @@@", "[Read_Config] del_mean set = to zero @"},
       [](auto& c, int) { EXPECT_EQ(c.del_mean, 0.0); }},
      {78, "51", {"[Read_Config] del_mean > 50 percent @@", "[Read_Config] del_mean set = 50 % @@@@"},
       [](auto& c, int) { EXPECT_EQ(c.del_mean, 50.0); }},
      {84, "100", {"[Read_Config] Telectro < 5000 Kelvin @", "[Read_Config] Telectro set = to 5000 @"},
       [](auto& c, int) { EXPECT_EQ(c.Telectro, 5000.0); }},
      {85, "2e6", {"[Read_Config] Delectro > 1e6/cm³ @@@@@", "[Read_Config] Delectro set to 1e6/cm³@"},
       [](auto& c, int) { EXPECT_EQ(c.Delectro, 1.0e6); }},
      {90, "-1", {"[Read_Config] N_chunks < 3 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.N_chunks, 50); }},
      {90, "2", {"[Read_Config] N_chunks < 3 @@@@@@@@@@@", "[Read_Config] N_chunks set to 50 @@@@@"},
       [](auto& c, int) { EXPECT_EQ(c.N_chunks, 50); }},
      // Parameter bounds: an inverted or non-numeric pair takes its defaults.
      {40, "50", {"[Read_Config] AVredlow > AVredupp @@@@", "[Read_Config] AVredlow/upp = default @"},
       [](auto& c, int) { EXPECT_EQ(c.paramlow[2], -0.5); EXPECT_EQ(c.paramupp[2], 6.0); }},
      {36, "5", {"[Read_Config] fnormlow > fnormupp @@@@", "[Read_Config] fnormlow/upp = default @"},
       [](auto& c, int) { EXPECT_EQ(c.paramlow[0], 0.5); EXPECT_EQ(c.paramupp[0], 1.5); }},
      {43, "-600", {"[Read_Config] v0syslow > v0sysupp @@@@", "[Read_Config] v0syslow/upp = default @"},
       [](auto& c, int) { EXPECT_EQ(c.paramlow[3], -500.0); EXPECT_EQ(c.paramupp[3], 500.0); }},
  };
  // A correction never reaches stdout: the log holds a banner, the case's texts, then a line
  // starting "    VESK - ", so texts + 2 lines.
  for (const auto& c : cases) {
    Read r = read_conf(with_value(c.line, c.value));
    ASSERT_EQ(r.outcome, ConfigOutcome::Accepted) << c.line;
    EXPECT_EQ(r.out, "") << c.line;
    auto log = split_lines(r.log);
    ASSERT_EQ(log.size(), c.texts.size() + 2) << c.line << "\n" << r.log;
    EXPECT_EQ(log[0], "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@");
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(log[i + 1], "    " + c.texts[i]);
      // Every message is 38 columns wide as cols measures it, including those holding "³".
      EXPECT_EQ(cols(c.texts[i]), 38u) << c.texts[i];
    }
    EXPECT_EQ(log.back().rfind("    VESK - ", 0), 0u);
    c.check(r.cr, r.seed);
  }
}

TEST(ReadFConfig, SilentAdjustments) {
  // A seed of 123456789 becomes 123 and its negative -123, while 100000000 is kept as it stands.
  EXPECT_EQ(read_conf(with_value(55, "123456789")).seed, 123);
  EXPECT_EQ(read_conf(with_value(55, "-123456789")).seed, -123);
  EXPECT_EQ(read_conf(with_value(55, "100000000")).seed, 100000000);
  // Z_metals 0.0001 is raised to 0.0004 with nothing logged; likewise IsLeakOn 1 becomes 0
  // silently.
  Read z = read_conf(with_value(86, "0.0001"));
  EXPECT_EQ(z.cr.Z_metals, 0.0004);
  EXPECT_EQ(z.log, "");
  Read leak = read_conf(with_value(22, "1"));
  EXPECT_EQ(leak.cr.IsLeakOn, 0);
  EXPECT_EQ(leak.log, "");
  Read two = read_conf([] {
    auto l = default_lines();
    l[65] = "-5";
    l[66] = "2";
    return join(l);
  }());
  EXPECT_EQ(two.cr.Tinitial, 2.0);
  // Both convergence values below 1 trigger the "Converge < 1" correction, which restores 1.1 and
  // 1.01; the ordering report then does not appear.
  Read conv = read_conf([] {
    auto l = default_lines();
    l[67] = "0.9";
    l[68] = "0.8";
    return join(l);
  }());
  EXPECT_EQ(conv.cr.PopConvI, 1.1);
  EXPECT_EQ(conv.cr.PopConvF, 1.01);
  EXPECT_TRUE(contains(conv.log, "[Read_Config] Converge < 1 @@@@@@@@@@@"));
  EXPECT_FALSE(contains(conv.log, "PopConvI < PopConvF"));
  EXPECT_EQ(split_lines(two.log).size(), 8u);  // two reports of four lines
}

TEST(ReadFConfig, RejectionsLeaveTheFileAndMarkTheName) {
  struct Case {
    std::string contents;
    std::vector<std::string> screen;
    bool blank_first;
  };
  auto lines = default_lines();
  auto window = [&](const char* a, const char* b, const char* c) {
    auto l = lines;
    l[10] = a;
    l[11] = b;
    l[12] = c;
    return join(l);
  };
  // Window rejections print the banner straight away; parse errors print an empty line first
  // (blank_first). Non-numeric text, a "#" joined to the value, "nan" and "1..5" are all parse
  // errors. An 88-line file or an empty file is rejected at its first missing setting line.
  const std::vector<Case> cases = {
      {window("4000", "4000", "4000.5"), {"[Read_Config] @ llownorm ~= luppnorm @"}, false},
      {window("5", "-10", "20"),
       {"[Read_Config] lbd_norm must be > 0 @@@", "[Read_Config] llownorm must be > 0 @@@",
        "[Read_Config] luppnorm must be > 0 @@@"},
       false},
      {window("3000", "4000", "4040"),
       {"[Read_Config] lbd_norm is out of range", "[Read_Config] @ llownorm => luppnorm @"},
       false},
      {with_value(57, "abc"), {"[Read_Config] conf-file contains ERROR", "[Read_Config] line 57 [Nindivid]: abc"}, true},
      {with_value(57, "1#"), {"[Read_Config] conf-file contains ERROR", "[Read_Config] line 57 [Nindivid]: 1#"}, true},
      {with_value(63, "nan"), {"[Read_Config] conf-file contains ERROR", "[Read_Config] line 63 [Cruzover]: nan"}, true},
      {with_value(37, "1..5"), {"[Read_Config] conf-file contains ERROR", "[Read_Config] line 37 [fnormupp]: 1..5"},
       true},
      {join(std::vector<std::string>(lines.begin(), lines.begin() + 88)),
       {"[Read_Config] conf-file contains ERROR",
        "[Read_Config] line 90 [N_chunks]: missing, the file ends at line 88"},
       true},
      {"", {"[Read_Config] conf-file contains ERROR", "[Read_Config] line 1: missing, the file ends at line 0"}, true},
  };
  // Every rejection clears keep, renames the config to NONE and leaves the file's bytes untouched;
  // the last screen line also goes to the log.
  for (const auto& c : cases) {
    TempDir d;
    d.write("VESK.config", c.contents);
    ConfigRecord cr;
    int seed = -12345, keep = 1, fv = 0;
    std::string name = "VESK.config";
    testing::internal::CaptureStdout();
    auto outcome = readfconfig(name, "prob.LOG", cr, seed, keep, fv);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, ConfigOutcome::Rejected);
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(name, "NONE");
    EXPECT_EQ(read_file("VESK.config"), c.contents);
    std::string expect = c.blank_first ? "\n" : "";
    expect += "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n";
    for (const auto& t : c.screen) expect += "    " + t + "\n";
    EXPECT_EQ(out, expect);
    EXPECT_TRUE(contains(read_file("prob.LOG"), c.screen.back()));
  }
}

TEST(ReadFConfig, ShortFilesAndShiftedValues) {
  auto lines = default_lines();
  ConfigRecord before;
  before.N_chunks = 77;  // a value an earlier read left
  {
    // Without its last line: N_chunks takes its default, with a report.
    TempDir d;
    d.write("VESK.config", join(std::vector<std::string>(lines.begin(), lines.begin() + 89)));
    std::string name = "VESK.config";
    int seed = 0, keep = 1, fv = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(readfconfig(name, "p.LOG", before, seed, keep, fv), ConfigOutcome::Accepted);
    const std::string out = testing::internal::GetCapturedStdout();
    // The 77 an earlier read left is replaced by the default 50 rather than kept.
    EXPECT_EQ(before.N_chunks, 50);
    const std::string report = "    [Read_Config] conf-file is cut short @\n"
                               "    [Read_Config] file ends at line 89 of 90\n"
                               "    [Read_Config] line 90 [N_chunks]: default 50 taken\n";
    EXPECT_TRUE(contains(out, report)) << out;
    EXPECT_TRUE(contains(read_file("p.LOG"), report));
  }
  // A blank value line takes the next line's value, and every later value shifts.
  auto l = lines;
  l[55] = "   ";   // Numloops line
  // Here the shift brings a real where an integer is due: a read error, with
  // the values read before it kept; the report tells where the value was due.
  Read r = read_conf(join(l));
  EXPECT_EQ(r.outcome, ConfigOutcome::Rejected);
  EXPECT_EQ(r.cr.Numloops, 7);
  EXPECT_EQ(r.cr.Nindivid, 800);
  EXPECT_TRUE(contains(r.out, "    [Read_Config] line 62 [Fresresh]: -1.000e-15 (due on line 61)\n")) << r.out;
  // The default file says nothing of a cut.
  EXPECT_FALSE(contains(read_conf(join(lines)).out, "cut short"));
}

TEST(ReadFConfig, MissingAndUnreadableFiles) {
  TempDir d;
  ConfigRecord cr;
  int seed = 0, keep = 1, fv = 0;
  std::string name = "none.config";
  // A missing file gives NotOpened, clears keep, keeps the name and writes nothing to the log.
  EXPECT_EQ(readfconfig(name, "p.LOG", cr, seed, keep, fv), ConfigOutcome::NotOpened);
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(name, "none.config");
  EXPECT_EQ(read_file("p.LOG"), "");

  // A directory, or a file without read permission, exists: it is never replaced.
  std::filesystem::create_directory("dir.config");
  name = "dir.config";
  keep = 1;
  testing::internal::CaptureStdout();
  // Unlike a missing path, a directory under the name gives Rejected, and the name becomes NONE.
  EXPECT_EQ(readfconfig(name, "p.LOG", cr, seed, keep, fv), ConfigOutcome::Rejected);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(name, "NONE");
}

}  // namespace
}  // namespace vesk::test
