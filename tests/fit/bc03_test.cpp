// Recovery of a synthetic spectrum made from the real BC03 base (45 columns,
// rebinned onto a 1 Angstrom grid): three components with known light
// fractions, A_V = 0.5, v = 100 km/s, sigma = 150 km/s, S/N 50.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fit_fixture.h"
#include "support/testenv.h"

using namespace fittest;

namespace {

// Reads the list's first line as the column count, then one "file age" line per column. Each
// spectrum is read as two-column text, skipping blank and '#' lines, and linearly interpolated
// onto a grid l0, l0+1, ..., l1 (5501 points for 3400 .. 8900). It returns false if the list path
// is empty or a spectrum cannot be opened.
bool load_bc03(Problem& p, double l0, double l1) {
  const std::string list = vesk::test::data_path("bases/bc03/Base.BC03.N");
  if (list.empty()) return false;
  // Keeps the trailing slash; a path with no slash gives npos + 1 = 0, so spectrum files are
  // opened as listed.
  const std::string dir = list.substr(0, list.rfind('/') + 1);
  std::ifstream in(list);
  int n = 0;
  std::string line;
  std::getline(in, line);
  std::istringstream(line) >> n;
  p.N = static_cast<int>(l1 - l0) + 1;
  p.lam.resize(p.N);
  for (int i = 0; i < p.N; ++i) p.lam[i] = l0 + i;
  p.Nc = n;
  p.base.resize(p.N, n);
  for (int j = 0; j < n; ++j) {
    std::getline(in, line);
    std::istringstream ls(line);
    std::string file;
    double age = 0;
    ls >> file >> age;
    p.ages.push_back(age);
    std::ifstream sp(dir + file);
    if (!sp) return false;
    std::vector<double> x, y;
    while (std::getline(sp, line)) {
      if (line.empty() || line[0] == '#') continue;
      double a, b;
      if (std::istringstream(line) >> a >> b) {
        x.push_back(a);
        y.push_back(b);
      }
    }
    // Grid points outside a spectrum's range take its first or last flux value.
    for (int i = 0; i < p.N; ++i) p.base(i, j) = interp_at(x, y, p.lam[i]);
  }
  // Columns are scaled to 1 at lbd_norm (4020) before the reddening term is built.
  normalise(p);
  make_red(p);
  return true;
}

}  // namespace

TEST(Bc03, RecoversThreeComponentsExtinctionAndKinematics) {
  Problem p;
  if (!load_bc03(p, 3400.0, 8900.0)) GTEST_SKIP() << "shared BC03 base not available";
  ASSERT_EQ(p.Nc, 45);
  // Solar metallicity (columns 16 .. 30): 10 Myr, 1.43 Gyr and 11 Gyr.
  std::vector<double> x(p.Nc, 0.0);
  // These are 0-based columns 18, 25 and 28; the fractions sum to 1.
  x[15 + 3] = 0.2;
  x[15 + 10] = 0.3;
  x[15 + 13] = 0.5;
  make_spectrum(p, x, 0.5, 100.0, 150.0, 50.0, 11);
  testing::internal::CaptureStdout();
  // Six chained runs, seeded 2024, 2124, ... with falling convergence thresholds.
  FitOut f = run_fit(p, 2024, 6);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(f.keep, 1);
  EXPECT_NEAR(f.av, 0.5, 0.05);
  EXPECT_NEAR(f.v, 100.0, 10.0);
  EXPECT_NEAR(f.sig, 150.0, 15.0);
  // The reference is the light-weighted mean of log10 age over the three chosen columns.
  EXPECT_NEAR(f.meanlogage, true_meanlogage(p, x), 0.1);
}
