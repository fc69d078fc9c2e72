// Cost of the redshift step on a 6000-point spectrum with the default
// velocity search (-400 .. 400 km/s in steps of 10: 81 trial redshifts).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "redshift/continuum.h"
#include "redshift/detredshift.h"

namespace {

// Builds an n-point 1 A grid from 3500 A: a continuum of 1 with Gaussian noise of sigma 0.01 (seed
// 3), plus four Gaussian lines of sigma 1.5 A and the given heights. The lines are shifted by 150
// km/s (c = 299792.458 km/s); for example, 6562.78 moves to about 6566.06.
void make(std::vector<double>& lam, std::vector<double>& flux, int n) {
  lam.resize(n);
  flux.resize(n);
  std::mt19937 gen(3);
  std::normal_distribution<double> nd(0.0, 0.01);
  const double lines[][2] = {{4861.32, 2.0}, {5006.85, 4.0}, {6562.78, 6.0}, {6583.39, 3.0}};
  for (int i = 0; i < n; ++i) {
    lam[i] = 3500.0 + i;
    double f = 1.0 + nd(gen);
    for (const auto& L : lines) {
      const double d = (lam[i] - L[0] * (1 + 150.0 / 299792.458)) / 1.5;
      f += L[1] * std::exp(-0.5 * d * d);
    }
    flux[i] = f;
  }
}

void BM_detredshift_6000(benchmark::State& state) {
  std::vector<double> lam, flux;
  make(lam, flux, 6000);
  for (auto _ : state) {
    // z, zerr and dv are reset every iteration because detredshift writes through its reference
    // arguments.
    double z = 0, zerr = 0, dv = 10;
    int cls = 0, keep = 1;
    vesk::detredshift(lam, flux, z, zerr, -400, 400, dv, 2.0, 1, 41, 1, 1, cls, "", "NONE", keep,
                      0);
    benchmark::DoNotOptimize(z);
  }
}
BENCHMARK(BM_detredshift_6000)->Unit(benchmark::kMillisecond);

void BM_continuum_g_6000(benchmark::State& state) {
  std::vector<double> lam, flux;
  make(lam, flux, 6000);
  std::vector<double> mask(6000, 0.0), sm(6000), err(6000), w(6000);
  for (auto _ : state) {
    // The weights are cleared before each call, so every iteration starts from the same state.
    std::fill(w.begin(), w.end(), 0.0);
    vesk::continuum_g(lam, flux, mask, sm, err, w, 2.0, 6000, 50, 1, 1, 0);
    benchmark::DoNotOptimize(sm.data());
  }
}
BENCHMARK(BM_continuum_g_6000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
