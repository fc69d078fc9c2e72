// The redshift search on real survey spectra, prepared as the driver hands
// them over: FITS tables resampled onto an even grid with the smallest step,
// the line width twice the largest step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/spectrum_readers.h"
#include "redshift/detredshift.h"
#include "support/testenv.h"
#include "toolkit/interp/rebin.h"

namespace vesk {
namespace {

constexpr double c = 299792.458;

struct Prepared {
  std::vector<double> lam, flux;
  double resolved = 0;
  int nkernel = 41;
};

// Even grid as the driver builds it for uneven steps.
void to_even_grid(const std::vector<double>& l, const std::vector<double>& f, Prepared& p) {
  const int n = static_cast<int>(l.size());
  double smin = 1e300, smax = 0;
  for (int i = 1; i < n; ++i) {
    smin = std::min(smin, l[i] - l[i - 1]);
    smax = std::max(smax, l[i] - l[i - 1]);
  }
  p.resolved = 2 * smax;
  bool even = true;
  for (int i = 1; i < n; ++i) even = even && (l[i] - l[i - 1] == l[1] - l[0]);
  if (even) {
    p.lam = l;
    p.flux = f;
  } else {
    double start = std::floor(l[0]);
    if (start == l[0]) start -= 1;
    const double end = std::ceil(l[n - 1]);
    const int N = static_cast<int>((end - start) / smin) + 1;
    p.lam.resize(N);
    p.flux.assign(N, 0.0);
    for (int i = 0; i < N; ++i) p.lam[i] = i * smin + start;
    int keep = 1;
    rebin1_spec(l, f, p.lam, p.flux, 1, 1, "", keep, 0);
    ASSERT_EQ(keep, 1);
  }
  p.nkernel = std::max(41, static_cast<int>(p.resolved / p.lam[0] * c / 6));
}

void load_fits(const std::string& path, Prepared& p) {
  ObservedSpectrum obs;
  int err_on = 1, keep = 1;
  readfitstab(path, obs, 0, err_on, keep, 0);
  ASSERT_EQ(keep, 1);
  const int n = obs.NOL_gals;
  ASSERT_GT(n, 50);
  std::vector<double> l(obs.g_lambda.begin(), obs.g_lambda.begin() + n);
  std::vector<double> f(obs.g_fluxes.begin(), obs.g_fluxes.begin() + n);
  to_even_grid(l, f, p);
}

struct Found {
  double z = 0, zerr = 0;
  int cls = -9, keep = 1;
};

Found search(const Prepared& p, double vmin, double vmax, double dv) {
  Found r;
  detredshift(p.lam, p.flux, r.z, r.zerr, vmin, vmax, dv, p.resolved, 1, p.nkernel, 1, 1, r.cls,
              "", "NONE", r.keep, 0);
  return r;
}

// The file's vacuum wavelengths are read onto the air scale of the line
// templates, so absorption-line and emission-line galaxies both meet the
// survey pipeline's redshift (HDU 2, Z) within 30 km/s.
TEST(DetRedshiftRealData, SdssAbsorptionGalaxy0266) {
  const std::string path = test::data_path("spectra/spec-0266-51602-0001.fits");
  if (path.empty()) GTEST_SKIP() << "shared test data not found";
  Prepared p;
  load_fits(path, p);
  const Found r = search(p, 5800, 7000, 10);
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.cls, kClassAbsorption);
  EXPECT_NEAR(r.z, 0.0212755, 30.0 / c);
  EXPECT_TRUE(std::isfinite(r.zerr));
}

TEST(DetRedshiftRealData, SdssStarFormingGalaxy1045) {
  const std::string path = test::data_path("spectra/spec-1045-52725-0628.fits");
  if (path.empty()) GTEST_SKIP() << "shared test data not found";
  Prepared p;
  load_fits(path, p);
  const Found r = search(p, 9000, 10200, 10);
  EXPECT_EQ(r.keep, 1);
  EXPECT_EQ(r.cls, kClassEmission);
  EXPECT_NEAR(r.z, 0.0319669, 30.0 / c);
}

TEST(DetRedshiftRealData, RestFrameAsciiSpectrum0414) {
  const std::string path = test::data_path("spectra/0414.51901.393.cxt");
  if (path.empty()) GTEST_SKIP() << "shared test data not found";
  std::ifstream in(path);
  std::vector<double> l, f;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    double a, b;
    if (ss >> a >> b) {
      l.push_back(a);
      f.push_back(b);
    }
  }
  ASSERT_GT(l.size(), 5000u);
  Prepared p;
  to_even_grid(l, f, p);
  const Found r = search(p, -400, 400, 10);
  EXPECT_EQ(r.keep, 1);
  EXPECT_NEAR(r.z, 0.0, 0.0005);
}

}  // namespace
}  // namespace vesk
