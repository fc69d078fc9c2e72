// Hot-path figures of the toolkit: rebinning a base onto the synthesis grid
// and the line-of-sight velocity smoothing of one model column.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "toolkit/colmatrix.h"
#include "toolkit/interp/rebin.h"
#include "toolkit/smooth/smooth.h"

namespace {

// 6900 points with the step pattern of a real base: coarse in the UV, 1 A
// over the optical, coarse again in the infrared.
std::vector<double> base_grid() {
  std::vector<double> g;
  double l = 91.0;
  while (g.size() < 6900) {
    g.push_back(l);
    l += (l < 3322.0) ? 20.0 : (l < 9300.0 ? 1.0 : 50.0);
  }
  return g;
}

void BM_Rebin45Columns(benchmark::State& state) {
  const std::vector<double> in = base_grid();
  vesk::ColMatrix base(static_cast<int>(in.size()), 45);
  for (int j = 0; j < 45; ++j)
    for (int i = 0; i < base.nrows; ++i) base(i, j) = 1.0 + std::sin(in[i] * 1e-3 * (j + 1));
  std::vector<double> grid(7001);
  for (int i = 0; i < 7001; ++i) grid[i] = 2750.0 + i;
  vesk::ColMatrix out(7001, 45);
  for (auto _ : state) {
    int keep = 1;
    for (int j = 0; j < 45; ++j)
      vesk::rebin1_spec(in, {base.col(j), in.size()}, grid, {out.col(j), grid.size()}, 1, 1, "",
                        keep, 0);
    benchmark::DoNotOptimize(out.data.data());
  }
}
BENCHMARK(BM_Rebin45Columns)->Unit(benchmark::kMillisecond);

void BM_LosvdSmooth7001(benchmark::State& state) {
  const int ni = static_cast<int>(state.range(0));
  std::vector<double> grid(7001), flux(7001), out(7001), sigma(7001, 100.0);
  for (int i = 0; i < 7001; ++i) {
    grid[i] = 2750.0 + i;
    flux[i] = 1.0 + 0.3 * std::sin(grid[i] / 13.0);
  }
  for (auto _ : state) {
    vesk::losvdsmooth(grid, flux, grid, out, -20.0, sigma, ni, 7001, 7001, 1, 0);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LosvdSmooth7001)->Arg(41)->Arg(101)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
