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

// The bytes of one FITS unit: its header cards (80 characters each, END
// added, blank-padded to 2880) and `data` bytes of data, zero-padded.
std::string fits_unit(const std::vector<std::string>& cards, std::size_t data) {
  std::string h;
  for (std::string c : cards) {
    c.resize(80, ' ');
    h += c;
  }
  std::string end = "END";
  end.resize(80, ' ');
  h += end;
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  h.append((data + 2879) / 2880 * 2880, '\0');
  return h;
}

std::string minimal_fits() {
  return fits_unit({"SIMPLE  =                    T", "BITPIX  =                    8",
                    "NAXIS   =                    0"}, 0);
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
  ASSERT_EQ(note.size(), 5u);
  EXPECT_EQ(note[0], "    ... arq_outs: spec.VESK");
  EXPECT_EQ(note[1], "    ... filexist:   F");
  EXPECT_EQ(note[2], "    ... IsSkipOn: 1");
  EXPECT_EQ(note[3].rfind("    VESK - ", 0), 0u);
  // The owner: host, process and the note's time.
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(note[4].rfind("    ... owned_by: " + std::string(host) + " " + std::to_string(getpid()) + " ", 0), 0u)
      << note[4];
  EXPECT_NE(note[4].find(note[3].substr(11)), std::string::npos) << note[4];

  Skip second = skip("out/", "spec.VESK", 3);
  EXPECT_EQ(second.keep, 0);
  EXPECT_TRUE(contains(second.out, "    ... filexist:  T\n"));
  EXPECT_TRUE(contains(second.out, "    ... IsSkipOn: 1\n    ... filexist: T\n    ... arq_outs: out/spec.VESK.ascii exists\n"));

  // FITS images alone do not count for IsOutput 3.
  d.write("out/b.VESK_1D.fits", minimal_fits());
  EXPECT_EQ(skip("out/", "b.VESK", 3).keep, 1);
  EXPECT_EQ(skip("out/", "b.VESK", 1).keep, 0);
}

// A marker counts as a finished result only when it is whole: a FITS file
// whose units all end within it, a report with its whole closing section,
// the note that marks a spectrum done.
TEST(SkippedFile, CompleteResults) {
  // A 1000 x 3 image of 4-byte reals (12000 bytes: 5 blocks) and a table
  // extension of 200 rows of 16 bytes (3200 bytes: 2 blocks).
  const std::string primary = fits_unit({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                         "NAXIS   =                    2", "NAXIS1  =                 1000",
                                         "NAXIS2  =                    3"}, 12000);
  const std::string table = fits_unit({"XTENSION= 'BINTABLE'", "BITPIX  =                    8",
                                       "NAXIS   =                    2", "NAXIS1  =                   16",
                                       "NAXIS2  =                  200", "PCOUNT  =                    0",
                                       "GCOUNT  =                    1", "TFIELDS =                    1"}, 3200);
  ASSERT_EQ(primary.size(), 6u * 2880u);
  const std::string fits = primary + table;
  const std::string report = "## Synthesis Results ##\n\n## Synthetic spectrum (Best Model) ##l_obs f_obs\n"
                             "    3    [Nl_obs]     0.00000     1.00000\n"
                             " 3600.00   1.00000   1.00000    1.000   1.00000   1.00000\n"
                             " 3602.00   1.00000   1.00000    1.000   1.00000   1.00000\n"
                             " 3604.00   1.00000   1.00000    1.000   1.00000   1.00000\n";
  struct Case {
    const char* what;
    std::string contents;
    int IsOutput;
    bool complete;
  };
  const Case cases[] = {
      {"an image and a table", fits, 1, true},
      {"a header alone", minimal_fits(), 1, true},
      {"the last block missing", fits.substr(0, fits.size() - 2880), 1, false},
      {"the table's data missing", primary + table.substr(0, 2880), 1, false},
      {"the image's data missing", primary.substr(0, 2880), 1, false},
      {"cut inside a block", fits.substr(0, fits.size() - 100), 1, false},
      {"an empty FITS file", "", 1, false},
      {"a report", report, 3, true},
      {"a report one row short", report.substr(0, report.rfind(" 3604")), 3, false},
      {"a report cut inside its last row", report.substr(0, report.size() - 5), 2, false},
      {"a report cut before its closing section", report.substr(0, 24), 2, false},
      {"an empty report", "", 2, false},
      {"the note of a spectrum done", marker_note("s.VESK", 'T', "2026/1/2 -- 3:4:5:6"), 0, true},
      {"a claim note", marker_note("s.VESK", 'F', "2026/1/2 -- 3:4:5:6"), 0, false},
      {"an empty note", "", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(result_complete(c.contents, c.IsOutput), c.complete) << c.what;
}

// An empty or cut-short marker (a crash of an older release left it) is
// taken as this run's claim, and the spectrum is fitted again; with -delay
// the marker is treated as that option says.
TEST(SkippedFile, IncompleteMarkerIsClaimedAgain) {
  TempDir d;
  d.write("empty.VESK.ascii", "");
  SkipOutcome o;
  int keep = 1;
  testing::internal::CaptureStdout();
  skippedfile("./", "empty.VESK", 3, 1, 0, keep, &o);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(o.claim, Claim::Redone);
  EXPECT_TRUE(contains(out, "    ... arq_outs: ./empty.VESK.ascii was incomplete: fitted again\n")) << out;
  EXPECT_TRUE(is_claim_note(read_file("empty.VESK.ascii")));
  release_claim("empty.VESK.ascii");
  EXPECT_FALSE(std::filesystem::exists("empty.VESK.ascii"));

  d.write("cut.VESK_1D.fits", minimal_fits().substr(0, 2000));
  EXPECT_EQ(skip("./", "cut.VESK", 1).keep, 1);
  EXPECT_EQ(skip("./", "cut.VESK", 1).keep, 0) << "claimed now";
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

TEST(SkippedFile, MissingOutputDirectoryFailsThePass) {
  TempDir d;
  SkipOutcome o;
  int keep = 1;
  testing::internal::CaptureStdout();
  skippedfile("nodir/", "x.VESK", 2, 1, 0, keep, &o);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 0) << "no fit whose results cannot be written";
  EXPECT_EQ(o.claim, Claim::Failed);
  EXPECT_TRUE(contains(out, "can not be claimed")) << out;
  EXPECT_TRUE(contains(o.detail, "No such file or directory")) << o.detail;
}

// A claim whose process ended on this host is taken over by exactly one of
// the runs that find it; another host's claim, a run's own finished result
// and a live claim are left alone.
TEST(SkippedFile, ClaimsOfEndedRuns) {
  TempDir d;
  // A claim made by a process that has ended.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    int keep = 1;
    skippedfile("./", "dead.VESK", 2, 1, 0, keep);
    _exit(keep == 1 ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  const std::string stale = read_file("dead.VESK.ascii");
  ASSERT_TRUE(contains(stale, " " + std::to_string(pid) + " ")) << stale;

  // Eight processes find it at once: one takes it over.
  constexpr int kProcs = 8;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t c = fork();
    ASSERT_GE(c, 0);
    if (c == 0) {
      std::freopen("/dev/null", "w", stdout);
      SkipOutcome o;
      int keep = 1;
      skippedfile("./", "dead.VESK", 2, 1, 0, keep, &o);
      // Stay alive until every process has looked, so no claim of this round
      // goes stale: the pipe reaches its end only when all have closed it.
      close(go[1]);
      char ch;
      while (read(go[0], &ch, 1) > 0) {
      }
      _exit(o.claim == Claim::TakenOver ? 10 : o.claim == Claim::Running ? 11 : 12);
    }
    pids.push_back(c);
  }
  close(go[0]);
  close(go[1]);
  int taken = 0, running = 0;
  for (pid_t c : pids) {
    waitpid(c, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    taken += WEXITSTATUS(st) == 10;
    running += WEXITSTATUS(st) == 11;
  }
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(running, kProcs - 1);
  EXPECT_NE(read_file("dead.VESK.ascii"), stale);

  // Another host's claim: skipped and reported with the file to remove.
  d.write("far.VESK.ascii", "    ... arq_outs: far.VESK\n    ... filexist:   F\n    ... IsSkipOn: 1\n"
                            "    VESK - 2026/1/2 -- 3:4:5:6\n    ... owned_by: node-elsewhere 1 1 2026/1/2\n");
  SkipOutcome far;
  int keep = 1;
  testing::internal::CaptureStdout();
  skippedfile("./", "far.VESK", 2, 1, 0, keep, &far);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(far.claim, Claim::Elsewhere);
  EXPECT_TRUE(contains(out, "... claimsby: node-elsewhere 1: remove ./far.VESK.ascii if that run has ended"))
      << out;

  // A claim note is given back by its own process only, a result never.
  d.write("done.VESK.ascii", "## a finished report\n");
  release_claim("done.VESK.ascii");
  release_claim("far.VESK.ascii");
  EXPECT_TRUE(std::filesystem::exists("done.VESK.ascii"));
  EXPECT_TRUE(std::filesystem::exists("far.VESK.ascii"));
  keep = 1;
  testing::internal::CaptureStdout();
  skippedfile("./", "mine.VESK", 2, 1, 0, keep);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(std::filesystem::exists("mine.VESK.ascii"));
  release_claim("mine.VESK.ascii");
  EXPECT_FALSE(std::filesystem::exists("mine.VESK.ascii"));
}

// Many processes race for the same spectra: each spectrum is claimed exactly once.
TEST(SkippedFile, ConcurrentRunsNeverClaimTheSameSpectrum) {
  TempDir d;
  constexpr int kProcs = 8, kSpectra = 40;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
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
      std::FILE* f = std::fopen(("part_" + std::to_string(p)).c_str(), "w");
      std::fputs(mine.c_str(), f);
      std::fclose(f);
      std::rename(("part_" + std::to_string(p)).c_str(), ("claims_" + std::to_string(p)).c_str());
      // Claims of ended processes may be taken over: every process stays
      // until all have finished claiming.
      close(go[1]);
      char c;
      while (read(go[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  // Wait until every process has written its list of claims, then let all go.
  for (int p = 0; p < kProcs; ++p)
    while (!std::filesystem::exists("claims_" + std::to_string(p))) usleep(1000);
  close(go[0]);
  close(go[1]);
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
