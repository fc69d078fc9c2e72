/*
 * Checks the plot-settings file round trip. create_plot writes a fixed 38-line default file, and
 * readplotcon parses a file into a PlotConfig, sets a status flag and reports problems on stdout
 * and in a problem log. Helpers regenerate the default, edit chosen lines, write the result as
 * PLOT.config in a temporary directory and capture both output channels of the read. The tests
 * cover default values and the verbose echo, manual axis limits and their checks, clamping of the
 * frame count, files cut short, and files that are missing or hold an unparsable value.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// Regenerates the default file inside a scratch TempDir and returns it split into lines, so tests
// can edit lines by zero-based index (index n is file line n + 1).
std::vector<std::string> plot_lines() {
  TempDir d;
  create_plot("p.config");
  return split_lines(read_file("p.config"));
}

// Every line, the last one too, gets a newline, so joining unedited default lines keeps the file's
// line layout.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// status starts at 1 so a test can see the reader clear it to 0 on rejection.
struct PlotRead {
  ConfigOutcome outcome;
  PlotConfig pc;
  int status = 1;
  std::string out, log;
};

// start presets the config before the read, so a test can show which fields the read overwrites,
// as the filled axislims and a leftover Red_Plot do.
PlotRead read_plot(const std::string& contents, int verbose = 0, PlotConfig start = {}) {
  TempDir d;
  d.write("PLOT.config", contents);
  PlotRead r;
  r.pc = start;
  testing::internal::CaptureStdout();
  r.outcome = readplotcon("./PLOT.config", "./prob.LOG", r.pc, r.status, verbose);
  r.out = testing::internal::GetCapturedStdout();
  r.log = read_file("prob.LOG");
  return r;
}

std::string manual(std::vector<std::string> axes) {
  auto l = plot_lines();
  l[27] = "MANUAL";
  for (std::size_t i = 0; i < axes.size(); ++i)
    if (!axes[i].empty()) l[29 + i] = axes[i] + "  # axis";
  return join(l);
}

// Writing 5000 bytes first shows create_plot replaces the whole file: 35 lines of 73 bytes and 3
// of 74 make 2777, plus 38 newlines, 2815.
TEST(CreatePlot, DefaultFileIsByteExact) {
  TempDir d;
  d.write("PLOT.config", std::string(5000, 'y'));
  ASSERT_TRUE(create_plot("PLOT.config"));
  const std::string s = read_file("PLOT.config");
  EXPECT_EQ(s.size(), 2815u);
  auto l = split_lines(s);
  ASSERT_EQ(l.size(), 38u);
  for (std::size_t i = 0; i < 38; ++i) EXPECT_EQ(l[i].size(), (i >= 29 && i <= 31) ? 74u : 73u) << i + 1;
  EXPECT_EQ(l[27], "auto           #   [TypeSynt] #       string #         ---- #    0028   #");
}

TEST(ReadPlotCon, DefaultsAndVerboseEcho) {
  PlotConfig start;
  // The default file must bring all six limits back to zero, so filling them with 5.0 shows they
  // are reset.
  start.axislims.fill(5.0);
  PlotRead r = read_plot(join(plot_lines()), 1, start);
  ASSERT_EQ(r.outcome, ConfigOutcome::Accepted);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.pc.m_frames, 3);
  EXPECT_EQ(r.pc.frame1, (std::array<int, 5>{1, 2, 2, 2, 0}));
  EXPECT_EQ(r.pc.frame2, (std::array<int, 3>{1, 1, 0}));
  EXPECT_EQ(r.pc.frame3, (std::array<int, 2>{1, 1}));
  EXPECT_EQ(r.pc.TypeSynt, "auto");
  EXPECT_EQ(r.pc.izoom_in, 0);
  EXPECT_EQ(r.pc.axislims, (std::array<double, 6>{}));
  EXPECT_EQ(r.pc.Red_Plot, 1);
  EXPECT_EQ(r.log, "");
  EXPECT_EQ(r.out,
            "    [ReadPLOTcon]\n    ... Reading ./PLOT.config\n    ... arq_plot: ./PLOT.config\n"
            "    ... m_frames: 3\n    ... izoom_in: 0\n    ... Red_Plot: 1\n    [ReadPLOTcon]\n");
}

TEST(ReadPlotCon, ManualAxesAndTheirChecks) {
  PlotRead ok = read_plot(manual({}), 1);
  EXPECT_EQ(ok.pc.TypeSynt, "manual");
  EXPECT_EQ(ok.pc.izoom_in, 1);
  EXPECT_EQ(ok.pc.xini_lim(), 3500.0);
  EXPECT_EQ(ok.pc.yt_marks(), 0.2);
  EXPECT_TRUE(contains(ok.out, "    ... xini_lim: 3500.00000\n"));

  struct Case {
    std::vector<std::string> axes;
    std::vector<std::string> reasons;
  };
  for (const Case& c : {Case{{"9500", "3500"}, {"[ReadPLOTcon] axesVESK-1-2 set wrong @"}},
                        Case{{"", "", "20"}, {"[ReadPLOTcon] axesVESK-3 are set wrong"}},
                        Case{{"", "", "", "2", "1.5"}, {}},
                        Case{{"", "", "", "", "", "1.5"}, {"[ReadPLOTcon] axesVESK-6 are set wrong"}},
                        Case{{"-1", "", "-1", "", "", "1.5"},
                             {"[ReadPLOTcon] axesVESK-1-2 set wrong @", "[ReadPLOTcon] axesVESK-3 are set wrong",
                              "[ReadPLOTcon] axesVESK-6 are set wrong"}}}) {
    PlotRead r = read_plot(manual(c.axes));
    ASSERT_EQ(r.outcome, ConfigOutcome::Accepted);
    EXPECT_EQ(r.status, 1);
    // Each reason is printed after its own PROBLEM_FIT banner and adds three log lines; any reason
    // turns the zoom off (izoom_in 0) yet the file stays Accepted. For example, an x start of 9500
    // above an end of 3500 gives the axesVESK-1-2 report.
    EXPECT_EQ(r.pc.izoom_in, c.reasons.empty() ? 1 : 0);
    std::string expect;
    for (const auto& t : c.reasons) expect += "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    " + t + "\n";
    EXPECT_EQ(r.out, expect);
    EXPECT_EQ(split_lines(r.log).size(), 3 * c.reasons.size());
  }
}

TEST(ReadPlotCon, ClampsFramesAndToleratesAShortTail) {
  auto l = plot_lines();
  l[8] = "7";
  EXPECT_EQ(read_plot(join(l)).pc.m_frames, 3);
  l[8] = "-2";
  EXPECT_EQ(read_plot(join(l)).pc.m_frames, 1);

  l = plot_lines();
  PlotConfig start;
  start.Red_Plot = 5;  // a value an earlier read left
  l[36] = "0   # no redshift plot";
  PlotRead r37 = read_plot(join({l.begin(), l.begin() + 37}));
  EXPECT_EQ(r37.pc.Red_Plot, 0);
  EXPECT_EQ(r37.out, "") << "only a comment line is missing";
  // Without the line of its last setting: the default, with a report.
  PlotRead r36 = read_plot(join({l.begin(), l.begin() + 36}), 0, start);
  EXPECT_EQ(r36.outcome, ConfigOutcome::Accepted);
  EXPECT_EQ(r36.pc.Red_Plot, 1);
  const std::string cut = "    [ReadPLOTcon] Plot-file is cut short @\n"
                          "    [ReadPLOTcon] file ends at line 36 of 38\n"
                          "    [ReadPLOTcon] line 37 [Redshift]: default 1 taken\n";
  EXPECT_TRUE(contains(r36.out, cut)) << r36.out;
  EXPECT_TRUE(contains(r36.log, cut)) << r36.log;
  PlotRead r35 = read_plot(join({l.begin(), l.begin() + 35}));
  EXPECT_EQ(r35.outcome, ConfigOutcome::Rejected);
  EXPECT_EQ(r35.status, 0);
  EXPECT_EQ(r35.out, "    [PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@\n    [ReadPLOTcon] Plot-file contains ERROR\n"
                     "    [ReadPLOTcon] line 37 [Redshift]: missing, the file ends at line 35\n");
  EXPECT_TRUE(contains(r35.log, "[ReadPLOTcon] Plot-file contains ERROR"));
}

TEST(ReadPlotCon, MissingFileAndUnreadableFile) {
  TempDir d;
  PlotConfig pc;
  int status = 1;
  // A missing file gives NotOpened and clears status.
  EXPECT_EQ(readplotcon("./nofile", "p.LOG", pc, status, 1), ConfigOutcome::NotOpened);
  EXPECT_EQ(status, 0);
  auto l = plot_lines();
  l[10] = "one";
  std::string bad = join(l);
  d.write("PLOT.config", bad);
  status = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(readplotcon("PLOT.config", "p.LOG", pc, status, 0), ConfigOutcome::Rejected);
  EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), "    [ReadPLOTcon] line 11 [Best_Fit]: one\n"));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc.m_frames, 3);
  EXPECT_EQ(pc.frame1[0], 0);  // cleared before the read stopped
  // The rejected file is left exactly as written.
  EXPECT_EQ(read_file("PLOT.config"), bad);
}

}  // namespace
}  // namespace vesk::test
