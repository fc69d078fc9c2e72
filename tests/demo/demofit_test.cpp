// The demonstration walkthrough, run in-process with standard input and
// output redirected.
#include "demo/demofit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_spectrum.h"
#include "platform/runend.h"
#include "support/testenv.h"

namespace {

using vesk::test::read_file;
using vesk::test::TempDir;

const std::string kFile = "0267.51608.173.7xt";

const std::string kHead =
    "\n  Welcome to the VESK demonstration tool\n"
    "  Would you like to continue? (yes/no or y/n): ";

const std::string kWalkthrough =
    "\n"
    "  Demonstration of VESK usage\n"
    "  1- Fitting a star-forming galaxy from SDSS-DR7:\n"
    "     PlateID: 0267 ; MJD: 51608 ; FiberID: 173\n"
    "\n"
    "  If you type the following command in your terminal: (check -options and manual for "
    "description)\n"
    "\n"
    "./VESK -i 0267.51608.173.7xt -b BasesDir/Base.BC03.S -r 2.3 -s 3400 9200 1 -d 10.3 -u "
    "1.0e-17\n"
    "\n"
    "  It will run VESK for the 0267.51608.173.7xt spectrum with the following options:\n"
    "  -b: base_dir/basefile, where base_dir=BasesDir and basefile=Base.BC03.S\n"
    "  -r: Resolution, where Resolution=2.3\u00c5 FWHM for SDSS DR7\n"
    "  -s: lambdamin lambdamax lambdastep, where lambdamin=3400 lambdamax=9200 lambdastep=1\n"
    "  -d: Distance, where Distance=10.3 Mpc\n"
    "  -u: FluxUnit, where FluxUnit=1.0e-17 erg/(sxcm**2)\n"
    "\n"
    "  VESK will create the ascii file 0267.51608.173.7xt in your execution directory\n"
    "  Make sure that the base_dir and basefile VESK is correctly pointed\n"
    "  This is a star-forming galaxy from SDSS-DR7. You can check the spectrum after the "
    "demonstration has finished\n"
    "\n"
    "  Creating spectrum: 0267.51608.173.7xt - De-redshifted\n"
    "  Run the command above\n";

struct Outcome {
  std::string out;
  int run_end = -1;  // status of a RunEnd, -1 when none was thrown
};

// Runs the walkthrough with `input` as standard input.
Outcome run_demo(const std::string& input, const std::string& kind = "SF") {
  std::istringstream in(input);
  std::ostringstream out;
  std::streambuf* old_in = std::cin.rdbuf(in.rdbuf());
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  std::cin.clear();
  Outcome o;
  try {
    vesk::DemoFit(kind);
  } catch (const vesk::RunEnd& e) {
    o.run_end = e.status;
  }
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
  std::cin.clear();
  o.out = out.str();
  return o;
}

TEST(DemoFit, YesPrintsTheWalkthroughAndWritesTheSpectrum) {
  const std::vector<std::string> yes = {
      "y\n", "yes\n", "   yes\n", "yes   \n", "  y  \n", "yes",  // last line without its end
      "yes\nno\n",
      // "yes" with blanks only in the first 300 characters, whatever follows them.
      std::string(10, ' ') + "yes" + std::string(287, ' ') + "and more\n",
  };
  for (const std::string& answer : yes) {
    TempDir dir;
    const Outcome o = run_demo(answer);
    EXPECT_EQ(o.run_end, -1);
    EXPECT_EQ(o.out, kHead + kWalkthrough) << "answer [" << answer << "]";
    const std::string file = read_file(kFile);
    EXPECT_EQ(file.size(), 187255u);
    EXPECT_EQ(file, vesk::demo::demo_spectrum_text());
  }
}

TEST(DemoFit, WalkthroughHasItsLineCountAndUtf8Row) {
  TempDir dir;
  const Outcome o = run_demo("yes\n");
  // With the prompt ended by its line end: 24 lines.
  int lines = 0;
  for (char c : o.out) lines += (c == '\n');
  EXPECT_EQ(lines, 24);
  std::istringstream s(o.out);
  std::string line;
  bool found = false;
  while (std::getline(s, line)) {
    if (line.rfind("  -r:", 0) == 0) {
      EXPECT_EQ(line.size(), 58u);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(DemoFit, OtherAnswersAndEndOfInputDeclineQuietly) {
  const std::vector<std::string> no = {
      "Y\n", "YES\n", "Yes\n", "ye\n", "no\n", "n\n", "\n", "yes please\n", "y es\n",
      "yes y\n", "yess\n", "\tyes\n", "yes\t\n", "yes\r\n",
      "",                                        // end of input before any answer
      std::string(300, ' ') + "yes\n",           // the answer lies beyond 300 characters
  };
  for (const std::string& answer : no) {
    TempDir dir;
    dir.write(kFile, "old contents\n");
    const Outcome o = run_demo(answer);
    EXPECT_EQ(o.run_end, -1);
    // The prompt stays the last output, without a line end.
    EXPECT_EQ(o.out, kHead) << "answer [" << answer << "]";
    EXPECT_EQ(read_file(kFile), "old contents\n");
  }
  TempDir dir;
  run_demo("no\n");
  struct stat st;
  EXPECT_NE(stat(kFile.c_str(), &st), 0) << "a declined walkthrough creates no file";
}

TEST(DemoFit, ReplacesAnExistingFileWholeAndRepeatsByteForByte) {
  TempDir dir;
  const std::string expected = vesk::demo::demo_spectrum_text();
  for (const std::string& old : {std::string(400000, 'x'), std::string("short\n")}) {
    dir.write(kFile, old);
    run_demo("y\n");
    EXPECT_EQ(read_file(kFile), expected);
  }
  const std::string first = read_file(kFile);
  run_demo("yes\n", "another kind");
  EXPECT_EQ(read_file(kFile), first);
}

TEST(DemoFit, KindDoesNotChangeTheWalkthrough) {
  TempDir dir;
  EXPECT_EQ(run_demo("y\n", "SF").out, run_demo("y\n", "").out);
  EXPECT_EQ(run_demo("n\n", "SF").out, run_demo("n\n", "QSO").out);
}

TEST(DemoFit, UnwritableSpectrumEndsTheRunWithAMessage) {
  TempDir dir;
  // A directory in the way of the spectrum file.
  ASSERT_EQ(mkdir(kFile.c_str(), 0755), 0);
  const Outcome o = run_demo("yes\n");
  EXPECT_EQ(o.run_end, 1);
  EXPECT_NE(o.out.find("Cannot write the demonstration spectrum file 0267.51608.173.7xt"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.find("Run the command above"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(kFile.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir(kFile.c_str());
}

}  // namespace
