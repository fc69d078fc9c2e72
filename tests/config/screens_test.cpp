/*
 * Checks the text screens of the command-line front end: the framed banner drawn by screen, the
 * single-keyword handling of run_shell, and the option help printed by call4help. Tests capture
 * the printed text and compare exact lines, byte lengths and column widths measured by cols. The
 * frames use the "♪" note, which takes three bytes in UTF-8 but one column. A keyword ends the run
 * with status 0; no argument or an unknown one ends with status 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "config/config.h"
#include "helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// Runs the shell with one argument and fresh settings, returning whether it ended, its status and
// what it printed.
Outcome keyword(const std::string& word) {
  CommandLine cl;
  RunSettings rs;
  return run_shell({word}, cl, rs);
}

TEST(Banner, FortyTwoLinesOfSixtyEightColumnsExceptTheVersionLine) {
  testing::internal::CaptureStdout();
  screen("v1b-zizer1.0 ", 13);
  auto lines = split_lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 42u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[41], "");
  int note_groups_in_picture = 0;
  for (std::size_t i = 1; i < 41; ++i) {
    if (i == 5) {
      // The version row is the only one wider than 68: 3 + 27 + 17 + 27 + 3 = 77 columns, the
      // trailing blank of the version text trimmed.
      EXPECT_EQ(lines[i], "♪♪♪" + std::string(27, ' ') + "VESK v1b-zizer1.0" + std::string(27, ' ') + "♪♪♪");
      EXPECT_EQ(cols(lines[i]), 77u);
      continue;
    }
    EXPECT_EQ(cols(lines[i]), 68u) << "line " << i + 1 << ": " << lines[i];
    // Each ♪ is three bytes, so the first nine bytes are the left frame of three notes; the inner
    // slices below strip nine bytes from each side.
    EXPECT_EQ(lines[i].substr(0, 9), "♪♪♪");
    if (i >= 8 && i < 40) {
      std::string inner = lines[i].substr(9, lines[i].size() - 18);
      if (contains(inner, "♪♪♪")) ++note_groups_in_picture;
    }
  }
  EXPECT_EQ(note_groups_in_picture, 13);
  // The instrument is about 30 columns wide in its widest row.
  std::size_t widest = 0;
  for (std::size_t i = 9; i < 39; ++i) {
    std::string inner = lines[i].substr(9, lines[i].size() - 18);
    // Notes inside the picture become three spaces, so only the instrument's own characters count
    // toward its width.
    for (std::size_t p; (p = inner.find("♪♪♪")) != std::string::npos;) inner.replace(p, 9, "   ");
    const std::size_t b = inner.find_first_not_of(' '), e = inner.find_last_not_of(' ');
    if (b != std::string::npos) widest = std::max(widest, e - b + 1);
  }
  EXPECT_GE(widest, 27u);
  EXPECT_LE(widest, 33u);
  // 3 + 26 + 10 + 26 + 3 = 68 columns.
  EXPECT_EQ(lines[2], "♪♪♪" + std::string(26, ' ') + "Welcome to" + std::string(26, ' ') + "♪♪♪");
  EXPECT_EQ(lines[1], lines[7]);
  EXPECT_EQ(lines[8], "♪♪♪" + std::string(62, ' ') + "♪♪♪");
  EXPECT_EQ(lines[39], "♪♪♪" + std::string(62, ' ') + "♪♪♪");
}

TEST(Banner, VersionTextIsTrimmedAndMayBeEmpty) {
  testing::internal::CaptureStdout();
  screen("  abc  ", 7);
  screen("", 0);
  auto lines = split_lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 84u);
  EXPECT_EQ(lines[5], "♪♪♪" + std::string(27, ' ') + "VESK abc" + std::string(27, ' ') + "♪♪♪");
  EXPECT_EQ(lines[42 + 5], "♪♪♪" + std::string(27, ' ') + "VESK " + std::string(27, ' ') + "♪♪♪");
}

TEST(Keywords, NoArgumentPrintsOnlyTheHintsAndIsACommandLineError) {
  CommandLine cl;
  RunSettings rs;
  // With no argument the shell prints the echo "Command line: 0" and the two hints, and ends with
  // status 2.
  auto n = run_shell({}, cl, rs);
  EXPECT_TRUE(n.ended);
  EXPECT_EQ(n.status, 2);
  EXPECT_EQ(n.out,
            "\n    Command line: 0\n\n    * Please type: -help for help\n                  ./VESK -help\n"
            "    * Please type: -options to see available options\n                  ./VESK -options\n");
}

TEST(Keywords, EveryKeywordInAnyCaseEndsWithStatusZero) {
  // Keywords match in any case, with no, one or two leading dashes; "h" is a short form of help.
  for (const char* w : {"help", "HELP", "Help", "h", "-h", "-help", "--HELP", "license", "-License",
                        "thirdpartylicenses", "-thirdpartylicenses", "thirdparty", "-THIRDPARTY", "options",
                        "-options", "version", "-VERSION", "verbosity", "-verbosity"}) {
    auto o = keyword(w);
    EXPECT_TRUE(o.ended) << w;
    EXPECT_EQ(o.status, 0) << w;
    EXPECT_FALSE(contains(o.out, "Wrong command line")) << w;
    EXPECT_TRUE(contains(o.out, std::string("    Command line: ") + w + "\n")) << w;
  }
}

TEST(Keywords, WrongSingleArgumentIsACommandLineError) {
  for (const char* w : {"helpme", "-x", "helps", "-b"}) {
    auto o = keyword(w);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 2) << w;
    EXPECT_TRUE(contains(o.out, "\nWrong command line -> RunTime Error\n\n    * Please type: -help for help\n")) << w;
  }
  // "-IL" also ends with status 2 but prints only its echo line, without the wrong-command text.
  auto il = keyword("-IL");
  EXPECT_EQ(il.status, 2);
  EXPECT_EQ(il.out, "\n    Command line: -IL\n");
}

TEST(Keywords, HelpWindowIsFramedAtSixtyEightColumns) {
  auto lines = split_lines(keyword("help").out);
  // echo line, empty line, 2 note rows, 33 rows
  ASSERT_EQ(lines.size(), 2u + 1u + 35u);
  int framed = 0;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    // Empty lines and the usage lines starting with ./VESK lie outside the frame.
    if (lines[i].empty() || lines[i].rfind("./VESK", 0) == 0) continue;
    EXPECT_EQ(cols(lines[i]), 68u) << lines[i];
    ++framed;
  }
  EXPECT_EQ(framed, 2 + 27);
  // 1 + 5 + 21 + 40 + 1 = 68 columns.
  EXPECT_EQ(lines[4], "♪     Help window activated" + std::string(40, ' ') + "♪");
  EXPECT_TRUE(contains(keyword("help").out, "♪         ∀ available options and usage type ./VESK -options"));
}

TEST(Keywords, VersionAndOptionsScreensHaveTheirOffsetBars) {
  auto v = split_lines(keyword("version").out);
  ASSERT_GE(v.size(), 8u);
  // The version row carries a bar ten columns past the frame: 24 + 53 + 1 = 78.
  EXPECT_EQ(v[5], "♪ Version: v1b-zizer1.0 " + std::string(53, ' ') + "|");
  EXPECT_EQ(cols(v[5]), 78u);
  EXPECT_EQ(cols(v[4]), 68u);
  EXPECT_EQ(cols(v[6]), 68u);
  // 18 bytes: the three-byte note plus 15 ASCII characters.
  EXPECT_EQ(v[6].substr(0, 18), "♪ NAME ->: VESK ");

  auto o = split_lines(keyword("options").out);
  std::size_t n72 = 0, n82 = 0;
  for (std::size_t i = 3; i < o.size(); ++i) {
    if (o[i].empty()) continue;
    std::size_t c = cols(o[i]);
    if (c == 72) ++n72;
    if (c == 82) ++n82;
    // Options rows are 72 columns, exactly one of them 82, ten wider, like the version bar.
    EXPECT_TRUE(c == 72 || c == 82) << o[i];
  }
  EXPECT_EQ(n82, 1u);
  EXPECT_EQ(n72, 54u);
  EXPECT_EQ(o.back(), "");
}

TEST(Keywords, LicenceLibrariesAndVerbosityScreens) {
  auto l = split_lines(keyword("license").out);
  // echo line, empty, note row, 38 framed, note row, empty, 16 disclaimer, 72 blanks, 3 holders
  ASSERT_EQ(l.size(), 2u + 1u + 1u + 38u + 1u + 1u + 16u + 1u + 3u);
  for (std::size_t i = 3; i < 3 + 40; ++i) EXPECT_EQ(cols(l[i]), 68u) << l[i];
  const std::string out = keyword("license").out;
  EXPECT_TRUE(contains(out, "GPL-3.0-or-later"));
  EXPECT_TRUE(contains(out, "     DISCLAIMER\n"));
  EXPECT_TRUE(contains(out, "     " + std::string(60, '-') + "\n"));
  // The line of 72 blanks sits just before the three holder lines.
  EXPECT_EQ(l[l.size() - 4], std::string(72, ' '));
  // The 16 disclaimer lines each begin with five blanks.
  for (std::size_t i = l.size() - 20; i < l.size() - 4; ++i) EXPECT_EQ(l[i].substr(0, 5), "     ") << i;

  const std::string tp = keyword("thirdparty").out;
  for (const char* name : {"giza", "CFITSIO", "MINPACK", "Version 4.2.0", "Version 1.3.6", "University of Chicago",
                           "Daniel Price", "NASA"})
    EXPECT_TRUE(contains(tp, name)) << name;
  auto t = split_lines(tp);
  for (std::size_t i = 2; i < t.size(); ++i)
    if (!t[i].empty()) {
      // Every non-empty third-party line is 71 columns wide.
      EXPECT_EQ(cols(t[i]), 71u) << t[i];
    }

  auto v = split_lines(keyword("verbosity").out);
  ASSERT_EQ(v.size(), 2u + 16u);
  EXPECT_EQ(v[2], std::string(18, ' '));
  // Verbosity rows are checked in bytes, 68 each, not in columns.
  for (std::size_t i = 3; i < v.size(); ++i) EXPECT_EQ(v[i].size(), 68u) << v[i];
}

TEST(Keywords, DemoShowsItsScreenAndRunsTheTool) {
  TempDir dir;
  // stdin points at /dev/null so any input the demo reads hits end of file at once instead of
  // waiting.
  std::FILE* saved = std::freopen("/dev/null", "r", stdin);
  ASSERT_NE(saved, nullptr);
  auto o = keyword("DEMO");
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(contains(o.out, "♪" + std::string(66, ' ') + "|\n♪" + std::string(67, '-') + "\n\n"));
  EXPECT_TRUE(contains(o.out, "Welcome to the VESK demonstration tool"));
}

TEST(OptionHelp, EchoLinesAndExtinctionLaws) {
  CommandLine cl;
  // Five arguments with -p and a bad path print the -p usage forms, then echo the path with its
  // outer blanks trimmed.
  cl.nargs = 5;
  cl.arq_aux1 = "-p";
  cl.arq_lixo = "  nodir/x ";
  testing::internal::CaptureStdout();
  call4help(cl, VersionInfo{});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find("\n\n")),
            "    Command line: Incorrect path for -p\n"
            "                  -p filename plot__dir\n"
            "                  -p plot__dir filename\n"
            "                  -p plot__dir/filename\n"
            "                  -p nodir/x");

  cl.arq_aux1 = "-e";
  cl.arq_lixo = "-e cale";
  testing::internal::CaptureStdout();
  call4help(cl, VersionInfo{});
  out = testing::internal::GetCapturedStdout();
  auto l = split_lines(out);
  // For -e the attenuation-law list follows the echo of "-e cale": 20 lines, ending with the help
  // hint.
  ASSERT_EQ(l.size(), 2u + 1u + 12u + 5u);
  EXPECT_EQ(l[2], std::string(18, ' ') + "-e cale");
  EXPECT_EQ(l[3], "    R_lawOPT stands for the attenuation law");
  EXPECT_EQ(l[14], "    SFMW -> Seaton (1979) plus Fitzpatrick (1986) for the MW");
  EXPECT_EQ(l[16], "    * Please type: -help for help");

  cl.arq_aux1 = "-mode";
  testing::internal::CaptureStdout();
  call4help(cl, VersionInfo{});
  // call4help prints nothing for -mode.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace vesk::test
