// Gaussian line-of-sight velocity convolutions.
//
// losvdsmooth is on the hot path of the population fit: the kernel (velocity
// factors and weights) and the straight line of every input segment are built
// once per call into reused storage, and each kernel evaluation is one
// division, one multiply for the segment index and one multiply-add.
#include "toolkit/smooth/smooth.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "platform/format.h"
#include "toolkit/vecmath/vecexp.h"

// The vector helpers below are internal; their calling convention never
// crosses a library boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vesk {
namespace {

constexpr double kC = 299792.5;                 // speed of light of the smoothing [km/s]
constexpr double kSqrt2Pi = 2.5066282746310002;  // stored value of sqrt(2 pi)

// Relative tolerance of the "evenly spaced" test of gausssmooth.
constexpr double kEvenTolerance = 1e-5;

using fmt::say;

struct Work {
  std::vector<double> vel, weight, slope, intercept, sigma, invden;
};

Work& work() {
  static thread_local Work w;
  return w;
}

int clamp_count(int n, std::size_t a, std::size_t b) {
  return std::clamp(n, 0, static_cast<int>(std::min<std::size_t>({a, b, 2147483647u})));
}

// True when every step equals the first one within a relative tolerance.
bool evenly_spaced(const double* x, int n, double rel) {
  if (n < 2) return true;
  const double d = x[1] - x[0];
  for (int k = 0; k + 1 < n; ++k)
    if (std::fabs((x[k + 1] - x[k]) - d) > rel * std::fabs(d)) return false;
  return true;
}

// Segment index of P in a rising grid, starting from the even-step guess and
// corrected locally, so that a slightly uneven grid still finds its segment.
inline int locate(const double* x, int n, double P, int guess) {
  int j = std::clamp(guess, 0, n - 2);
  int steps = 0;
  while (j > 0 && P < x[j] && steps++ < n) --j;
  while (j < n - 2 && P > x[j + 1] && steps++ < n) ++j;
  return j;
}

// Even-step guess of the segment holding P, clamped before the cast.
inline int guess_index(double P, double x0, double inv_d, int n) {
  double g = (P - x0) * inv_d;
  if (!(g >= 0.0)) g = 0.0;
  if (g > static_cast<double>(n - 1)) g = static_cast<double>(n - 1);
  return static_cast<int>(g);
}

__attribute__((target("avx512f,avx512vl"), always_inline)) inline vecmath::d8 gather(
    const double* base, vecmath::i8 j) {
  return (vecmath::d8)_mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, (__m256i)j, base, 8);
}

// Kernel sums of gausssmooth for the eight output points at lam[0 .. 7]
// (dispersions sig) with AVX-512: each lane performs the point loop's
// operations in kernel order. The segment search is locate's, lane by lane:
// the even-step guess, then the walk down and the walk up (a lane off the
// grid, whose segment is not used, stops at once or within the grid).
__attribute__((target("avx512f,avx512vl"))) void gauss_sums8(
    const double* lam, const double* sig, double vc0, const double* uk, const double* wk, int nk,
    const double* xo, const double* fo, int no, double inv_d, double* out) {
  using vecmath::d8;
  using vecmath::i8;
  using vecmath::l8;
  const double x0 = xo[0], xn = xo[no - 1];
  const d8 l = vecmath::load<d8>(lam);
  const d8 s = (d8)((l8)vecmath::load<d8>(sig) & (l8)_mm512_set1_epi64(0x7fffffffffffffffLL));
  const d8 vc = (d8)_mm512_set1_pd(vc0), lo = (d8)_mm512_set1_pd(x0), hi = (d8)_mm512_set1_pd(xn);
  const d8 first = (d8)_mm512_set1_pd(fo[0]), last = (d8)_mm512_set1_pd(fo[no - 1]);
  const d8 top = (d8)_mm512_set1_pd(static_cast<double>(no - 1));
  const d8 zero = d8{};
  const i8 izero = i8{}, jmax = i8{} + (no - 2);
  d8 sum = d8{};
  for (int k = 0; k < nk; ++k) {
    const d8 P = l / ((s * uk[k] + vc) / kC + 1.0);
    d8 g = (P - lo) * inv_d;
    g = g >= zero ? g : zero;  // also for a NaN
    g = g > top ? top : g;
    i8 j = __builtin_convertvector(g, i8);
    j = j > jmax ? jmax : j;
    for (;;) {
      const i8 down = (i8)__builtin_convertvector((P < gather(xo, j)), i8) & (j > izero);
      if (_mm256_movemask_epi8((__m256i)down) == 0) break;
      j += down;  // -1 in the lanes that step down
    }
    for (;;) {
      const i8 up = (i8)__builtin_convertvector((P > gather(xo + 1, j)), i8) & (j < jmax);
      if (_mm256_movemask_epi8((__m256i)up) == 0) break;
      j -= up;
    }
    const d8 fa = gather(fo, j), fb = gather(fo + 1, j);
    const d8 xa = gather(xo, j), xb = gather(xo + 1, j);
    const d8 sl = (fb - fa) / (xb - xa);
    d8 F = P * sl + (fa - sl * xa);
    F = P > hi ? last : F;
    F = P < lo ? first : F;
    sum += wk[k] * F;
  }
  vecmath::store<d8>(out, sum);
}

}  // namespace

void losvdsmooth(std::span<const double> lambda_o, std::span<const double> fluxes_o,
                 std::span<const double> lambda_s, std::span<double> fluxes_s, double vc0_gals,
                 std::span<const double> vd_sigma, int Ni_gauss, int Nlambdas, int Nlambdao,
                 const int& IsKeepOn, int verbose) {
  const int ns = clamp_count(Nlambdas, lambda_s.size(),
                             std::min(fluxes_s.size(), vd_sigma.size()));
  const int no = clamp_count(Nlambdao, lambda_o.size(), fluxes_o.size());
  if (verbose == 1) {
    std::cout << '\n';
    say("[LOSVDSmooth]");
  }
  if (IsKeepOn != 1) {
    std::fill(fluxes_s.begin(), fluxes_s.begin() + clamp_count(Nlambdas, fluxes_s.size(), fluxes_s.size()), 0.0);
    if (verbose == 1) say("... Failed because IsKeepOn != 1");
    return;
  }
  if (verbose == 1) {
    double smin = 0.0, smax = 0.0;
    if (ns > 0) {
      smin = *std::min_element(vd_sigma.begin(), vd_sigma.begin() + ns);
      smax = *std::max_element(vd_sigma.begin(), vd_sigma.begin() + ns);
    }
    say("... Nlambdao: " + fmt::fmt_trim("(i10)", Nlambdao));
    say("... Nlambdas: " + fmt::fmt_trim("(i10)", Nlambdas));
    say("... Ni_gauss: " + fmt::fmt_trim("(i10)", Ni_gauss));
    say("... vc0_gals: " + fmt::fmt_trim("(f25.5)", vc0_gals));
    say("... vdsigmin: " + fmt::fmt_trim("(f25.5)", smin));
    say("... vdsigmax: " + fmt::fmt_trim("(f25.5)", smax));
    say("[LOSVDSmooth]");
  }
  if (no < 2 || ns < 1 || !(lambda_o[1] - lambda_o[0] > 0.0)) {
    // No rising input grid: nothing to sample.
    std::fill(fluxes_s.begin(), fluxes_s.begin() + ns, 0.0);
    return;
  }
  const double* xo = lambda_o.data();
  const double* fo = fluxes_o.data();
  const double d = xo[1] - xo[0];
  const int ng = std::max(Ni_gauss, 2);

  // Output window: one dispersion of margin at each end; the systemic
  // velocity moves the lower limit only. The upper limit is taken at the last
  // input point (every caller passes one grid for input and output).
  const double lower = xo[0] + xo[0] * (vd_sigma[0] / kC + vc0_gals / kC);
  const double upper = xo[no - 1] - xo[no - 1] * vd_sigma[ns - 1] / kC;

  Work& w = work();
  w.vel.resize(ng);
  w.weight.resize(ng);
  const double step = 20.0 / (ng - 1);
  for (int k = 0; k < ng; ++k) {
    const double u = -10.0 + k * step;
    w.vel[k] = u / kC;
    w.weight[k] = std::exp(-u * u / 2.0) * step / kSqrt2Pi;
  }
  w.slope.resize(no);
  w.intercept.resize(no);
  for (int j = 0; j + 1 < no; ++j) {
    const double a = (fo[j + 1] - fo[j]) / (xo[j + 1] - xo[j]);
    w.slope[j] = a;
    w.intercept[j] = fo[j] - a * xo[j];
  }
  w.slope[no - 1] = w.slope[no - 2];
  w.intercept[no - 1] = fo[no - 1] - w.slope[no - 1] * xo[no - 1];
  // The output is cleared only now that the input lives in the segment
  // lines, so that smoothing a spectrum in place gives the same result.
  std::fill(fluxes_s.begin(), fluxes_s.begin() + ns, 0.0);

  const double* vel = w.vel.data();
  const double* wk = w.weight.data();
  const double* A = w.slope.data();
  const double* B = w.intercept.data();
  const double x0 = xo[0], xn = xo[no - 1];
  const double inv_d = 1.0 / d;
  const double shift = vc0_gals / kC + 1.0;  // 1 + v/c
  const double* xs = lambda_s.data();
  double* out = fluxes_s.data();

  // 1 / (1 + v/c + |sigma| u/c) per kernel point, rebuilt only when the
  // dispersion changes from one output point to the next (the fit passes one
  // dispersion for the whole grid), so each kernel point costs a multiply.
  w.invden.resize(ng);
  double* invden = w.invden.data();
  double s_cached = std::nan("");
  for (int i = 0; i < ns; ++i) {
    const double lam = xs[i];
    if (!(lam > lower && lam < upper)) continue;
    const double s = std::fabs(vd_sigma[i]);
    if (std::isnan(s)) continue;  // no dispersion, no value
    if (!(s == s_cached)) {
      for (int k = 0; k < ng; ++k) invden[k] = 1.0 / (shift + s * vel[k]);
      s_cached = s;
    }
    // P moves by a fraction of the kernel from one point to the next, so the
    // segment is followed from the previous one instead of searched afresh.
    int j = guess_index(lam * invden[ng / 2], x0, inv_d, no);
    j = locate(xo, no, lam * invden[ng / 2], j);
    double sum = 0.0;
    for (int k = 0; k < ng; ++k) {
      const double P = lam * invden[k];
      if (P <= x0 || P >= xn) continue;
      while (j > 0 && P < xo[j]) --j;
      while (j < no - 2 && P > xo[j + 1]) ++j;
      sum += wk[k] * (P * A[j] + B[j]);
    }
    out[i] = sum;
  }
}

void smooth_lamb(std::span<const double> lambda, std::span<const double> fluxes_in,
                 std::span<double> fluxes_out, double sigma, int Ni_gauss, int n,
                 const int& IsKeepOn, int verbose) {
  if (IsKeepOn != 1) return;
  const int nn = clamp_count(n, lambda.size(), std::min(fluxes_in.size(), fluxes_out.size()));
  Work& w = work();
  std::vector<double>& vd = w.sigma;
  vd.resize(nn);
  for (int i = 0; i < nn; ++i) vd[i] = kC / lambda[i] * sigma;
  if (verbose == 1) {
    double vmin = 0.0, vmax = 0.0;
    if (nn > 0) {
      vmin = *std::min_element(vd.begin(), vd.end());
      vmax = *std::max_element(vd.begin(), vd.end());
    }
    std::cout << '\n';
    say("[Smooth_Lamb]");
    say("... Nlambdas: " + fmt::fmt_trim("(i10)", n));
    say("... Ni_gauss: " + fmt::fmt_trim("(i10)", Ni_gauss));
    say("... vdsigmin: " + fmt::fmt_trim("(f25.5)", vmin));
    // No line end: the convolution's report opens with an empty line.
    std::cout << "    ... vdsigmax: " << fmt::fmt_trim("(f25.5)", vmax);
  }
  // The dispersion vector lives in the shared work storage, which the
  // convolution does not touch.
  losvdsmooth(lambda.first(nn), fluxes_in.first(nn), lambda.first(nn), fluxes_out.first(nn), 0.0,
              std::span<const double>(vd.data(), vd.size()), Ni_gauss, nn, nn, IsKeepOn, verbose);
  if (verbose == 1) say("[Smooth_Lamb]");
}

void gausssmooth(std::span<const double> lambda_o, std::span<const double> fluxes_o,
                 std::span<const double> lambda_s, std::span<double> fluxes_s, double vc0_gals,
                 std::span<const double> vd_sigma, int Ni_gauss, int Nlambdas, int Nlambdao,
                 int& IsKeepOn, int /*verbose*/) {
  const int ns = clamp_count(Nlambdas, lambda_s.size(),
                             std::min(fluxes_s.size(), vd_sigma.size()));
  const int no = clamp_count(Nlambdao, lambda_o.size(), fluxes_o.size());
  if (ns > 0) {
    const double vmax = *std::max_element(vd_sigma.begin(), vd_sigma.begin() + ns);
    if (vmax / 5.0 > Ni_gauss)
      fmt::print("(4x,a,i4)", {"[GaussSmooth] Ni_Gauss too small ===> ", Ni_gauss});
  }
  auto fail = [&](const char* reason) {
    fmt::print("(a)", {"[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@"});
    fmt::print("(a)", {reason});
    fmt::print("(a)", {"[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@"});
    IsKeepOn = 0;
  };
  const double* xo = lambda_o.data();
  const double* fo = fluxes_o.data();
  // Evenly spaced within a relative tolerance: grids built from a decimal
  // step such as 0.3 A differ in the last bits from step to step.
  if (no < 2 || !(xo[1] - xo[0] > 0.0) || !evenly_spaced(xo, no, kEvenTolerance))
    return fail("[GaussSmooth] λ is not equaly spaced @");
  for (int i = 0; i < ns; ++i)
    if (!(vd_sigma[i] >= 0.0)) return fail("[GaussSmooth] σ is not positive @@@@@@");

  const int ng = std::max(Ni_gauss, 2);
  const double step = 20.0 / (ng - 1);
  const double d = xo[1] - xo[0];
  const double inv_d = 1.0 / d;
  const double x0 = xo[0], xn = xo[no - 1];
  // Kernel abscissae and weights, the same for every output point.
  Work& w = work();
  w.vel.clear();
  w.weight.clear();
  {
    double u = -10.0;
    for (int k = 0; k <= ng && u <= 10.0; ++k, u += step) {
      w.vel.push_back(u);
      w.weight.push_back(std::exp(-u * u / 2.0));
    }
  }
  const int nk = static_cast<int>(w.vel.size());
  const double* uk = w.vel.data();
  const double* wk = w.weight.data();
  int i = 0;
  if (vecmath::have_avx512() && !vecmath::reference_paths()) {
    double sum[8];
    for (; i + 8 <= ns; i += 8) {
      gauss_sums8(lambda_s.data() + i, vd_sigma.data() + i, vc0_gals, uk, wk, nk, xo, fo, no,
                  inv_d, sum);
      for (int q = 0; q < 8; ++q) fluxes_s[i + q] = sum[q] * step / kSqrt2Pi;
    }
  }
  for (; i < ns; ++i) {
    const double s = std::fabs(vd_sigma[i]);
    double sum = 0.0;
    for (int k = 0; k < nk; ++k) {
      const double u = uk[k];
      const double P = lambda_s[i] / ((s * u + vc0_gals) / kC + 1.0);
      double F;
      if (P < x0) {
        F = fo[0];
      } else if (P > xn) {
        F = fo[no - 1];
      } else {
        const int j = locate(xo, no, P, guess_index(P, x0, inv_d, no));
        const double sl = (fo[j + 1] - fo[j]) / (xo[j + 1] - xo[j]);
        F = P * sl + (fo[j] - sl * xo[j]);
      }
      sum += wk[k] * F;
    }
    fluxes_s[i] = sum * step / kSqrt2Pi;
  }
}

}  // namespace vesk
