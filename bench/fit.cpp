// Benchmarks of the population-fit hot path: the objective on the default
// synthesis grid (7001 points) with 45 and 360 base columns, the kinematic
// convolution of the base, and the residual clipping.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/fit.h"
#include "fit/kinconv.h"
#include "toolkit/colmatrix.h"
#include "toolkit/vecmath/vecexp.h"

namespace {

// Setup holds one synthetic fit problem. N fixes the length of every per-pixel array that make
// fills. The line data (four oel and qline entries, 1071 paramfit and paramerr zeros, 51 physical
// zeros) is handed to the objective as it stands.
struct Setup {
  int N = 7001;
  std::vector<double> lam, flux, err, w, red, fluxnorm, qhc;
  vesk::ColMatrix base;
  std::vector<double> oel = {1e-12, 2e-12, 4e-12, 1.1e-11}, qline = {1.4, 1.35, 1.2, 0.8};
  std::vector<double> paramfit = std::vector<double>(1071, 0.0), paramerr = std::vector<double>(1071, 0.0);
  std::vector<int> physical = std::vector<int>(51, 0);
};

// Default grid 2750 .. 9750 A; pixels outside 3000 .. 9500 and a few line
// windows carry no weight, as the fit driver leaves them.
Setup make(int ncols) {
  // Builds the problem for ncols base columns. Every Setup member that prepare and the benchmarks
  // read is sized or filled here.
  Setup s;
  s.lam.resize(s.N);
  // The fixed seed gives every run the same data. One generator draws the base noise first and the
  // fluxes after it, so the fluxes drawn depend on ncols: 45 columns use 45*7001 draws before the
  // first flux.
  std::mt19937 g(1);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  // The grid step is 1 A, so index 0 is 2750 A and index 7000 is 9750 A.
  for (int i = 0; i < s.N; ++i) s.lam[i] = 2750.0 + i;
  s.base.resize(s.N, ncols);
  for (int j = 0; j < ncols; ++j)
    for (int i = 0; i < s.N; ++i)
      s.base(i, j) = 1.0 + 0.3 * std::sin(s.lam[i] / (50.0 + j)) + 0.05 * u(g);
  s.flux.resize(s.N);
  s.err.resize(s.N);
  s.w.resize(s.N);
  s.red.resize(s.N);
  for (int i = 0; i < s.N; ++i) {
    s.flux[i] = u(g);
    // Both ends of 3000 .. 9500 are inclusive. Example: lam 6560 lies 3 A from 6563, so it is left
    // unweighted; lam 3000 is used.
    const bool used = s.lam[i] >= 3000.0 && s.lam[i] <= 9500.0 &&
                      std::fabs(s.lam[i] - 6563.0) > 15.0 && std::fabs(s.lam[i] - 4861.0) > 15.0;
    s.err[i] = used ? 0.02 : 0.0;
    // 2500 is 1/0.02^2, the inverse variance of the error set on the line above. Unused pixels get
    // zero error and zero weight.
    s.w[i] = used ? 2500.0 : 0.0;
    // The term is zero at lam = 4020 and negative bluewards of it, because (5500/lam)^1.3 grows as
    // lam falls. It is positive redwards.
    s.red[i] = -0.4 * (std::pow(5500.0 / s.lam[i], 1.3) - std::pow(5500.0 / 4020.0, 1.3));
  }
  s.fluxnorm.assign(ncols, 1.0);
  s.qhc.assign(ncols, 1.0);
  return s;
}

// The objective prepared on s with nc columns (the data s must outlive it).
void prepare(vesk::fit::FastObjective& f, const Setup& s, int nc) {
  vesk::fit::FastObjective::Setup fs;
  fs.o_lambda = s.lam;
  fs.o_fluxes = s.flux;
  fs.o_weight = s.w;
  fs.red_term = s.red;
  fs.fluxnorm = s.fluxnorm;
  fs.qhc_base = s.qhc;
  fs.lines.oel_nebf = s.oel;
  fs.lines.qlbdline = s.qline;
  fs.lines.paramfit = s.paramfit;
  fs.lines.paramerr = s.paramerr;
  fs.lines.physical = s.physical;
  fs.NGlambda = s.N;
  fs.Ncols = nc;
  // The constant is taken over all N pixels from the flux and weights, so the unweighted pixels
  // enter only through their zero weight.
  fs.chi2_const = vesk::fit::chi2_constant(s.flux, s.w, s.N);
  fs.Neff = 6000;
  fs.Self_Con = 1;
  f.prepare(fs);
  f.set_base(s.base);
}

void BM_Objective(benchmark::State& st) {
  const int nc = static_cast<int>(st.range(0));
  Setup s = make(nc);
  vesk::fit::FastObjective f;
  prepare(f, s, nc);
  // Each trial vector has nc + 7 entries. For nc = 45 that is 52 entries.
  const int D = nc + 7;
  std::mt19937 g(2);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Drawing 64 vectors up front keeps random generation out of the timed loop, while successive
  // calls still see different inputs.
  std::vector<std::vector<double>> vecs(64, std::vector<double>(D));
  for (auto& v : vecs) {
    // Entry 0 is 1, entries 1..nc lie in [0, 1), and nc+1 and nc+2 lie in [0, 0.5). The last four
    // entries stay 0.
    v[0] = 1.0;
    for (int k = 1; k <= nc; ++k) v[k] = u(g);
    v[nc + 1] = 0.5 * u(g);
    v[nc + 2] = 0.5 * u(g);
  }
  std::vector<double> x(D);
  std::size_t k = 0;
  for (auto _ : st) {
    // The vectors are cycled modulo 64. Each one is copied into x before eval, so that copy is
    // inside the timing.
    x = vecs[k++ % vecs.size()];
    benchmark::DoNotOptimize(f.eval(x));
  }
  st.counters["pixels"] = f.npix();
}
BENCHMARK(BM_Objective)->Arg(1)->Arg(10)->Arg(45)->Arg(360)->Unit(benchmark::kMicrosecond);

// Batches of 7 vectors (the default population of the fit) through
// eval_batch, with nc columns on the widest processor path allowed (0 plain,
// 1 AVX2, 2 AVX-512).
void BM_ObjectiveBatch(benchmark::State& st) {
  const int nc = static_cast<int>(st.range(0));
  // Sets the process-wide path limit from the second argument. It is put back to avx512 at the
  // end, so later benchmarks are not left on a narrower path.
  vesk::vecmath::widest_path() = static_cast<vesk::vecmath::Path>(st.range(1));
  Setup s = make(nc);
  vesk::fit::FastObjective f;
  prepare(f, s, nc);
  const int D = nc + 7, nv = 7;
  std::mt19937 g(2);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // Holds nv vectors of D entries back to back, vector n starting at n*D.
  std::vector<double> X0(static_cast<std::size_t>(nv) * D);
  for (int n = 0; n < nv; ++n) {
    double* v = X0.data() + static_cast<std::size_t>(n) * D;
    v[0] = 1.0;
    for (int k = 1; k <= nc; ++k) v[k] = u(g);
    v[nc + 1] = 0.5 * u(g);
    v[nc + 2] = 0.5 * u(g);
  }
  std::vector<double> X = X0;
  std::vector<vesk::fit::ObjFigures> out(nv);
  for (auto _ : st) {
    // eval_batch receives a writable pointer. X is therefore restored from X0 before every call,
    // so each iteration starts from the same vectors.
    X = X0;
    f.eval_batch(X.data(), nv, D, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["pixels"] = f.npix();
  vesk::vecmath::widest_path() = vesk::vecmath::Path::avx512;
}
// Gives six runs: 45 and 1000 columns, each on paths 0, 1 and 2.
BENCHMARK(BM_ObjectiveBatch)
    ->ArgsProduct({{45, 1000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

void BM_ObjFuncFullGrid(benchmark::State& st) {
  const int nc = static_cast<int>(st.range(0));
  Setup s = make(nc);
  vesk::fit::EmLines l;
  std::vector<double> syn(s.N), x(nc + 7, 0.0);
  const double c = vesk::fit::chi2_constant(s.flux, s.w, s.N);
  for (auto _ : st) {
    // The vector is rebuilt inside the loop: equal weights 1/nc (summing to 1) and 0.3 at nc+1,
    // with everything else 0. For nc = 45 each weight is about 0.0222.
    x[0] = 1.0;
    for (int j = 1; j <= nc; ++j) x[j] = 1.0 / nc;
    x[nc + 1] = 0.3;
    double chi2, pen, adev;
    int flag;
    // 4020.0 is the same wavelength at which make's red term is zero. The other trailing literals
    // are passed as they stand.
    vesk::fit::obj_func(s.base, s.lam, s.flux, s.w, s.red, syn, c, x, s.fluxnorm, s.qhc, l, s.N,
                        nc, chi2, pen, adev, 4020.0, 0.0, 6000, 0, 0, 0, 1, flag);
    benchmark::DoNotOptimize(chi2);
  }
}
BENCHMARK(BM_ObjFuncFullGrid)->Arg(45)->Unit(benchmark::kMicrosecond);

void BM_ConvolveBase(benchmark::State& st) {
  const int nc = static_cast<int>(st.range(0));
  Setup s = make(nc);
  vesk::fit::KinConv k;
  k.setup(s.lam, s.N, 83);
  vesk::ColMatrix out(s.N, nc);
  double v = 0.0;
  for (auto _ : st) {
    // Advancing v by 1 each iteration makes every pass set new kinematics, so no result is reused
    // between iterations. The second value stays 150.
    k.set_kinematics(v, 150.0);
    v += 1.0;
    for (int j = 0; j < nc; ++j) k.apply(s.base.col(j), out.col(j));
    benchmark::DoNotOptimize(out.data.data());
  }
}
BENCHMARK(BM_ConvolveBase)->Arg(45)->Unit(benchmark::kMillisecond);

void BM_KinChi2(benchmark::State& st) {
  Setup s = make(1);
  vesk::fit::KinConv k;
  k.setup(s.lam, s.N, 83);
  std::vector<int> idx;
  // Only pixels with positive weight are listed, which drops those outside 3000 .. 9500 and the
  // two 15 A windows.
  for (int i = 0; i < s.N; ++i)
    if (s.w[i] > 0) idx.push_back(i);
  double v = 0.0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(k.chi2_at(s.base.col(0), v, 150.0, idx, s.flux.data(), s.w.data()));
    v += 0.1;
  }
}
BENCHMARK(BM_KinChi2)->Unit(benchmark::kMicrosecond);

void BM_ClippingOption4(benchmark::State& st) {
  Setup s = make(1);
  std::vector<double> model(s.N), mask(s.N, 0.0), ow(s.N), om(s.N), w(s.N);
  for (int i = 0; i < s.N; ++i) {
    // The model sits 1% below the flux everywhere.
    model[i] = s.flux[i] * 0.99;
    // Unweighted pixels have zero error. They get weight 0 instead of a division by zero; used
    // pixels get 1/0.02 = 50.
    w[i] = s.err[i] > 0 ? 1.0 / s.err[i] : 0.0;
  }
  int keep = 1;
  for (auto _ : st) {
    // ntot and undo start from 0 in each iteration, while keep carries over between iterations.
    int ntot = 0, undo = 0;
    vesk::fit::clippingmet(s.lam, s.flux, w, model, mask, ow, om, 12.0, ntot, 4, s.N, 1, undo,
                           keep, 0);
    benchmark::DoNotOptimize(ntot);
  }
}
BENCHMARK(BM_ClippingOption4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
