// A whole pass writes the same result files on every processor path of the
// vector and batched hot loops (AVX-512, AVX2, plain) as with their plain
// reference loops.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver/vesk.h"
#include "support/testenv.h"
#include "toolkit/vecmath/vecexp.h"

namespace vesk::test {
namespace {

// Rest-frame spectrum with a sloped continuum, Balmer and forbidden lines
// and deterministic noise.
std::string spectrum() {
  return emission_spectrum(777, {{3727.3, 3.0}, {4861.3, 2.0}, {4958.9, 1.0}, {5006.8, 3.0},
                                 {6562.8, 6.0}, {6583.4, 2.0}},
                           2600, 2.0, 2.5);
}

// Runs one pass in this process and returns its result files, less the
// lines and keys that hold the time taken.
std::vector<std::string> pass(bool reference, vecmath::Path path) {
  TempDir dir;
  dir.write("gal.txt", spectrum());
  const std::string base = source_path("examples/base/Base.TOY.N");
  std::vector<std::string> args = {"VESK", "-i", "gal.txt", "-b", base, "-s", "3600", "8400", "2",
                                   "-o", "gal"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // Each pass in a child of its own, so that both start from a fresh process
  // as a run from the command line does.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    vecmath::reference_paths() = reference;
    vecmath::widest_path() = path;
    _exit(vesk::vesk(static_cast<int>(argv.size()), argv.data()));
  }
  int status = -1;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> out;
  std::istringstream report(read_file("gal.ascii"));
  std::string line;
  while (std::getline(report, line))
    if (line.find("wdt_TotTime") == std::string::npos) out.push_back(line);
  EXPECT_GT(out.size(), 100u);
  for (const char* img : {"gal_1D.fits", "gal_DE.fits", "gal_EL.fits", "gal_ST.fits"}) {
    const std::string f = read_file(img);
    EXPECT_GT(f.size(), 2880u) << img;
    for (std::size_t at = 0; at + 80 <= f.size(); at += 80) {
      const std::string card = f.substr(at, 80);
      if (card.rfind("ELAPSEDT", 0) != 0) out.push_back(card);
    }
  }
  return out;
}

TEST(FastPaths, WholePassWritesTheSameResultsOnEveryPathAsTheReferencePaths) {
  const std::vector<std::string> ref = pass(true, vecmath::Path::plain);
  for (const vecmath::Path path : processor_paths()) {
    const std::vector<std::string> fast = pass(false, path);
    ASSERT_EQ(fast.size(), ref.size()) << vecmath::path_name(path);
    for (std::size_t k = 0; k < fast.size(); ++k)
      ASSERT_EQ(fast[k], ref[k]) << vecmath::path_name(path) << ": record " << k;
  }
}

}  // namespace
}  // namespace vesk::test
