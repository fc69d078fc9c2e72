#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "config/config.h"
#include "helpers.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

struct Skip {
  int keep = 1;
  bool ended = false;
  int status = -1;
  std::string out;
};

Skip skip(const std::string& outs_dir, const std::string& stem, int IsOutput, int IsSkipOn = 1, int delay = 0) {
  Skip s;
  testing::internal::CaptureStdout();
  try {
    skippedfile(outs_dir, stem, IsOutput, IsSkipOn, delay, s.keep);
  } catch (const RunEnd& e) {
    s.ended = true;
    s.status = e.status;
  }
  s.out = testing::internal::GetCapturedStdout();
  return s;
}

TEST(SkippedFile, MarkerNames) {
  EXPECT_EQ(marker_name("out/", "spec.VESK", 1), "out/spec.VESK_1D.fits");
  EXPECT_EQ(marker_name("out/", "spec.VESK", 2), "out/spec.VESK.ascii");
  EXPECT_EQ(marker_name("out/", "spec.VESK", 3), "out/spec.VESK.ascii");
  EXPECT_EQ(marker_name("out/", "spec.VESK", 0), "out/spec.VESK");
  EXPECT_EQ(marker_name("out/ x", "spec.VESK y", 7), "out/spec.VESK");
}

TEST(SkippedFile, ClaimsThenSkips) {
  TempDir d;
  std::filesystem::create_directory("out");
  Skip first = skip("out/", "spec.VESK", 3);
  EXPECT_EQ(first.keep, 1);
  EXPECT_EQ(first.out,
            "\n    [Ver_Dir_Arc]\n    ... filename: out/spec.VESK.ascii\n    ... filexist:  F\n    [Ver_Dir_Arc]\n"
            "    ... arq_outs: spec.VESK\n    ... IsSkipOn: 1\n    ... filexist: F\n");
  auto note = split_lines(read_file("out/spec.VESK.ascii"));
  ASSERT_EQ(note.size(), 4u);
  EXPECT_EQ(note[0], "    ... arq_outs: spec.VESK");
  EXPECT_EQ(note[1], "    ... filexist:   F");
  EXPECT_EQ(note[2], "    ... IsSkipOn: 1");
  EXPECT_EQ(note[3].rfind("    VESK - ", 0), 0u);

  Skip second = skip("out/", "spec.VESK", 3);
  EXPECT_EQ(second.keep, 0);
  EXPECT_TRUE(contains(second.out, "    ... filexist:  T\n"));
  EXPECT_TRUE(contains(second.out, "    ... IsSkipOn: 1\n    ... filexist: T\n    ... arq_outs: out/spec.VESK.ascii exists\n"));

  // FITS images alone do not count for IsOutput 3.
  d.write("out/b.VESK_1D.fits", "x");
  EXPECT_EQ(skip("out/", "b.VESK", 3).keep, 1);
  EXPECT_EQ(skip("out/", "b.VESK", 1).keep, 0);
}

TEST(SkippedFile, SwitchedOffDoesNothing) {
  TempDir d;
  Skip s = skip("./", "spec.VESK", 0, 0);
  EXPECT_EQ(s.keep, 1);
  EXPECT_EQ(s.out, "");
  EXPECT_FALSE(std::filesystem::exists("spec.VESK"));
}

TEST(SkippedFile, DelayCases) {
  TempDir d;
  d.write("short.VESK.ascii", "    one\n    two\n");
  Skip bad = skip("./", "short.VESK", 2, 1, 1);
  EXPECT_FALSE(bad.ended);
  EXPECT_EQ(bad.keep, 1);
  EXPECT_TRUE(contains(bad.out, "    ... Checking: output format\n    ... arq_outs: ./short.VESK.ascii   Badly Processed\n"));

  ASSERT_EQ(skip("./", "claimed.VESK", 2, 1, 1).keep, 1);  // claims
  Skip end = skip("./", "claimed.VESK", 2, 1, 1);
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(contains(end.out, " ... delay not yet implemented\n"));
  auto lines = split_lines(end.out);
  // The note's stamp line and its six fields, then the current time and its fields.
  ASSERT_GE(lines.size(), 15u);
  EXPECT_EQ(lines[lines.size() - 15].substr(0, 1), " ");
}

TEST(SkippedFile, MissingOutputDirectoryDoesNotStopThePass) {
  TempDir d;
  Skip s = skip("nodir/", "x.VESK", 2);
  EXPECT_EQ(s.keep, 1);
  EXPECT_TRUE(contains(s.out, "can not be claimed"));
}

// Many processes race for the same spectra: each spectrum is claimed exactly once.
TEST(SkippedFile, ConcurrentRunsNeverClaimTheSameSpectrum) {
  TempDir d;
  constexpr int kProcs = 8, kSpectra = 40;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::string mine;
      for (int i = 0; i < kSpectra; ++i) {
        int keep = 1;
        skippedfile("./", "s" + std::to_string(i) + ".VESK", 2, 1, 0, keep);
        if (keep == 1) mine += std::to_string(i) + "\n";
      }
      std::FILE* f = std::fopen(("claims_" + std::to_string(p)).c_str(), "w");
      std::fputs(mine.c_str(), f);
      std::fclose(f);
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
  }
  std::vector<int> count(kSpectra, 0);
  for (int p = 0; p < kProcs; ++p)
    for (const auto& l : split_lines(read_file("claims_" + std::to_string(p)))) ++count[std::stoul(l)];
  for (int i = 0; i < kSpectra; ++i) EXPECT_EQ(count[i], 1) << "spectrum " << i;
}

}  // namespace
}  // namespace vesk::test
