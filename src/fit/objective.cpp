#include "fit/objective.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <immintrin.h>

#include "nebular/nebular_light.h"
#include "platform/format.h"
#include "toolkit/vecmath/vecexp.h"

// The SIMD helpers below are internal; their calling convention never
// crosses a library boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vesk::fit {

namespace {

// Two doubles handled together: one SSE2 register on the baseline target,
// without fast-math.
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));
constexpr int kLanes = 2;
// Vectors of a batch whose stellar sums share one read of the base with AVX-512.
constexpr int kWide = 8;

constexpr double kLn10 = 2.302585092994045684017991454684364208;

inline v2d splat(double x) { return v2d{x, x}; }
inline v2l splat_l(long long x) { return v2l{x, x}; }

inline v2d load4(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }

using fmt::say;

// Nebular line numbers and list positions of the Balmer quartet, taken in the
// order the penalty visits them (Halpha, Hbeta, Hgamma, Hdelta).
constexpr int kQuartetNeb[4] = {4, 3, 2, 1};
constexpr int kQuartetPos[4] = {41, 24, 16, 15};

inline int phys(const EmLines& l, int pos) {
  return (l.physical.size() >= static_cast<std::size_t>(pos)) ? l.physical[pos - 1] : 0;
}

VecScalars rewrite_vector(std::span<double> x, int Ncols, const EmLines& lines,
                          std::span<const double> fluxnorm, std::span<const double> qhc,
                          double qlbdnorm, int N, int P, int IsLeakOn, int Self_Con) {
  VecScalars v;
  const int S = Ncols - N - P;
  v.S = S;
  const bool nebcond = phys(lines, 24) == 1 && phys(lines, 41) == 1 && lines.Flag_BPT >= 0 &&
                       lines.Flag_BPT <= 2 && N == 1;
  const bool leak = nebcond && IsLeakOn == 1 && Self_Con > 1;
  v.L = leak ? x[Ncols + P + 7] : 1.0;
  v.F = std::fabs(x[0]);
  double s = 0.0;
  for (int k = 1; k <= S; ++k) s += std::fabs(x[k]);
  if (s > 0.0) {
    for (int k = 1; k <= S; ++k) x[k] = std::fabs(x[k]) / s;
  } else {
    say("... BABOU A Normalização");
    for (int k = 1; k <= S; ++k) x[k] = 1.0 / S;
  }
  v.Astar = x[Ncols + P + 1];
  v.E0 = std::pow(10.0, 0.4 * v.Astar * qlbdnorm);
  if (Self_Con >= 1 && nebcond) {
    v.An = x[Ncols + P + 2];
    v.g = nebular_relative_extinction(v.An, v.Astar, qlbdnorm);
  } else {
    x[Ncols + P + 2] = v.Astar;
    v.An = v.Astar;
    v.g = 1.0;
  }
  v.Q = ionising_per_light([x](int j) { return x[j + 1]; }, S, qhc, fluxnorm);
  if (N == 1) {
    const int n = Ncols - P;  // nebular column, 1-based
    // v.L is 1 where no leakage factor is fitted.
    v.nebfac = nebular_coefficient(v.F, v.Q, fluxnorm[n - 1], x[S + 1], Self_Con, v.g, v.L);
  }
  if (P == 1) {
    v.plfac = v.F * x[Ncols];
    v.plexp = static_cast<double>(static_cast<float>(x[Ncols + 1] - 2.0));
  }
  return v;
}

// Mean absolute percentage deviation from the sum of |(o - s)/o|: divided by
// the caller's count through single precision; without a positive count
// there is no deviation to report (0, as the toolkit's ave_abs_dev).
inline double mean_deviation(double sum, int Neff) {
  if (Neff <= 0) return 0.0;
  return 100.0 * sum / static_cast<double>(static_cast<float>(Neff));
}

// Balmer-line and decrement penalty; updates lineflag.
double line_penalty(const VecScalars& v, const EmLines& l, int IsLeakOn, int Self_Con,
                    int& lineflag) {
  if (!(Self_Con == 2 && l.Flag_BPT >= 0 && l.Flag_BPT <= 2)) return 0.0;
  if (l.oel_nebf.size() < 4 || l.qlbdline.size() < 4) return 0.0;
  const bool nebcond = phys(l, 24) == 1 && phys(l, 41) == 1;  // class already tested
  (void)IsLeakOn;
  double K = v.F * v.Q / 3.826e-7 * v.E0;
  K *= v.L;  // the leakage factor, 1 where it does not apply
  const std::size_t need = static_cast<std::size_t>(41 * l.nvals);
  if (l.paramfit.size() < need || l.paramerr.size() < need) return 0.0;
  auto at = [&](std::span<const double> t, int pos, int blk) {
    return t[(pos - 1) * l.nvals + (blk - 1) * 7 + 5];
  };
  double pen = 0.0;
  for (int q = 0; q < 4; ++q) {
    const int pos = kQuartetPos[q];
    if (phys(l, pos) != 1) continue;
    double sf = 0.0, se = 0.0;
    for (int b = 1; b <= 3; ++b) {
      const double f = at(l.paramfit, pos, b), e = at(l.paramerr, pos, b);
      if (f > 0.0 && e > 0.0) {
        sf += f;
        se += e * e;
      } else {
        sf = -1.0e6;
      }
    }
    const double fobs = 0.3333333333 * sf;
    const double sig = 0.3333333333 * std::sqrt(se);
    if (fobs > 0.0 && sig > 0.0) {
      const int k = kQuartetNeb[q];
      const double fpred =
          K * l.oel_nebf[k - 1] * std::pow(10.0, -0.4 * v.An * l.qlbdline[k - 1]);
      const double d = (fobs - fpred) / sig;
      pen += d * d;
      if (std::fabs(fobs - fpred) >= sig) lineflag = 0;
    }
  }
  if (nebcond && l.oel_nebf[2] > 0.0) {
    // Decrement only from blocks where both lines have positive fluxes; a
    // block without them leaves the term out (it would be undefined).
    bool ok = true;
    double rsum = 0.0;
    for (int b = 1; b <= 3; ++b) {
      const double fa = at(l.paramfit, 41, b), fb = at(l.paramfit, 24, b);
      if (!(fa > 0.0 && fb > 0.0)) ok = false;
      else rsum += fa / fb;
    }
    if (ok) {
      const double robs = rsum / 3.0;
      const double rpred = l.oel_nebf[3] / l.oel_nebf[2] *
                           std::pow(10.0, -0.4 * v.An * (l.qlbdline[3] - l.qlbdline[2]));
      double sr = 0.0;
      for (int b = 1; b <= 3; ++b) {
        const double fa = at(l.paramfit, 41, b), fb = at(l.paramfit, 24, b);
        const double ea = at(l.paramerr, 41, b), eb = at(l.paramerr, 24, b);
        const double sb = std::fabs(robs) * std::sqrt((ea / fa) * (ea / fa) + (eb / fb) * (eb / fb));
        sr = std::max(sr, sb);
      }
      if (sr > 0.0 && std::isfinite(sr)) {
        const double d = (rpred - robs) / sr;
        pen += d * d;
      }
    }
  }
  return pen;
}

// Stellar sums of the packed matrix (eight pixels per group, see set_base):
// st[k] = sum_j x_j B(k, j), each pixel summed in column order, so every
// version gives identical results.
// The sums over the columns col(0) .. col(n-1) of the base (S columns),
// each pixel in that column order.
template <class Col>
void stellar_sums_cols(const double* pk, const double* x, int S, int n, Col col, int mp,
                       double* st) {
  const std::size_t stride = static_cast<std::size_t>(S) * 8;
  for (int g = 0; g < mp / 8; ++g) {
    const double* b0 = pk + static_cast<std::size_t>(g) * stride;
    v2d a0 = splat(0.0), a1 = a0, a2 = a0, a3 = a0;
    for (int t = 0; t < n; ++t) {
      const int j = col(t);
      const v2d xv = splat(x[j]);
      a0 += xv * load4(b0 + 8 * j);
      a1 += xv * load4(b0 + 8 * j + 2);
      a2 += xv * load4(b0 + 8 * j + 4);
      a3 += xv * load4(b0 + 8 * j + 6);
    }
    store4(st + 8 * g, a0);
    store4(st + 8 * g + 2, a1);
    store4(st + 8 * g + 4, a2);
    store4(st + 8 * g + 6, a3);
  }
}

void stellar_sums_sse(const double* pk, const double* x, int S, int mp, double* st) {
  stellar_sums_cols(pk, x, S, S, [](int t) { return t; }, mp, st);
}

typedef double v4w __attribute__((vector_size(32)));

// G groups of eight pixels (from group g on), two four-pixel sums per group,
// each pixel summed in column order.
template <int G>
__attribute__((target("avx2"), always_inline)) inline void stellar_groups_avx2(
    const double* pk, const double* x, int S, int g, double* st) {
  const std::size_t stride = static_cast<std::size_t>(S) * 8;
  const double* b0 = pk + static_cast<std::size_t>(g) * stride;
  v4w a[2 * G];
#pragma GCC unroll 8
  for (int b = 0; b < 2 * G; ++b) a[b] = v4w{0, 0, 0, 0};
  for (int j = 0; j < S; ++j) {
    const v4w xv = {x[j], x[j], x[j], x[j]};
#pragma GCC unroll 8
    for (int b = 0; b < 2 * G; ++b) {
      v4w m;
      std::memcpy(&m, b0 + (b / 2) * stride + 8 * j + 4 * (b % 2), sizeof m);
      a[b] += xv * m;
    }
  }
#pragma GCC unroll 8
  for (int b = 0; b < 2 * G; ++b) std::memcpy(st + 8 * g + 4 * b, &a[b], sizeof a[b]);
}

// Four groups (eight independent sums) at a time keep both adders busy; the
// rest (the padding makes the count of groups even) two at a time.
__attribute__((target("avx2"))) void stellar_sums_avx2(const double* pk, const double* x, int S,
                                                       int mp, double* st) {
  int g = 0;
  for (; g + 4 <= mp / 8; g += 4) stellar_groups_avx2<4>(pk, x, S, g, st);
  for (; g < mp / 8; g += 2) stellar_groups_avx2<2>(pk, x, S, g, st);
}

// The stellar sums of two vectors from one read of the matrix: sx from x,
// sy from y, each pixel of each summed in column order as above.
__attribute__((target("avx2"))) void stellar_sums2_avx2(const double* pk, const double* x,
                                                        const double* y, int S, int mp,
                                                        double* sx, double* sy) {
  const std::size_t stride = static_cast<std::size_t>(S) * 8;
  auto ld = [](const double* p) {
    v4w v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  for (int g = 0; g < mp / 8; g += 2) {
    const double* b0 = pk + static_cast<std::size_t>(g) * stride;
    const double* b1 = b0 + stride;
    v4w a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, c0 = a0, c1 = a0, c2 = a0, c3 = a0;
    for (int j = 0; j < S; ++j) {
      const v4w xv = {x[j], x[j], x[j], x[j]};
      const v4w yv = {y[j], y[j], y[j], y[j]};
      const v4w m0 = ld(b0 + 8 * j), m1 = ld(b0 + 8 * j + 4), m2 = ld(b1 + 8 * j),
                m3 = ld(b1 + 8 * j + 4);
      a0 += xv * m0;
      a1 += xv * m1;
      a2 += xv * m2;
      a3 += xv * m3;
      c0 += yv * m0;
      c1 += yv * m1;
      c2 += yv * m2;
      c3 += yv * m3;
    }
    std::memcpy(sx + 8 * g, &a0, sizeof a0);
    std::memcpy(sx + 8 * g + 4, &a1, sizeof a1);
    std::memcpy(sx + 8 * g + 8, &a2, sizeof a2);
    std::memcpy(sx + 8 * g + 12, &a3, sizeof a3);
    std::memcpy(sy + 8 * g, &c0, sizeof c0);
    std::memcpy(sy + 8 * g + 4, &c1, sizeof c1);
    std::memcpy(sy + 8 * g + 8, &c2, sizeof c2);
    std::memcpy(sy + 8 * g + 12, &c3, sizeof c3);
  }
}

using vecmath::d8;

// With AVX-512F: one register per group, G groups with G independent sums,
// each pixel summed in column order.
template <int G>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void stellar_groups_avx512(
    const double* pk, const double* x, int S, int g, double* st) {
  const std::size_t stride = static_cast<std::size_t>(S) * 8;
  const double* b0 = pk + static_cast<std::size_t>(g) * stride;
  d8 a[G];
#pragma GCC unroll 8
  for (int b = 0; b < G; ++b) a[b] = d8{};
  for (int j = 0; j < S; ++j) {
    const d8 xv = (d8)_mm512_set1_pd(x[j]);
#pragma GCC unroll 8
    for (int b = 0; b < G; ++b) a[b] += xv * vecmath::load<d8>(b0 + b * stride + 8 * j);
  }
#pragma GCC unroll 8
  for (int b = 0; b < G; ++b) vecmath::store<d8>(st + 8 * (g + b), a[b]);
}

__attribute__((target("avx512f,avx512vl"))) void stellar_sums_avx512(const double* pk,
                                                                     const double* x, int S, int mp,
                                                                     double* st) {
  int g = 0;
  for (; g + 8 <= mp / 8; g += 8) stellar_groups_avx512<8>(pk, x, S, g, st);
  for (; g < mp / 8; g += 2) stellar_groups_avx512<2>(pk, x, S, g, st);
}

// V vectors (the fractions at x[0 .. V-1], sums into s[0 .. V-1]) from one
// read of two groups at a time: one load serves V sums, each pixel of each
// summed in column order.
template <int V>
__attribute__((target("avx512f,avx512vl"))) void stellar_sumsv_avx512(const double* pk,
                                                                      const double* const* x,
                                                                      int S, int mp,
                                                                      double* const* s) {
  const std::size_t stride = static_cast<std::size_t>(S) * 8;
  for (int g = 0; g < mp / 8; g += 2) {
    const double* b0 = pk + static_cast<std::size_t>(g) * stride;
    const double* b1 = b0 + stride;
    d8 a[V], c[V];
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) a[v] = c[v] = d8{};
    for (int j = 0; j < S; ++j) {
      const d8 m0 = vecmath::load<d8>(b0 + 8 * j), m1 = vecmath::load<d8>(b1 + 8 * j);
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v) {
        const d8 xv = (d8)_mm512_set1_pd(x[v][j]);
        a[v] += xv * m0;
        c[v] += xv * m1;
      }
    }
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) {
      vecmath::store<d8>(s[v] + 8 * g, a[v]);
      vecmath::store<d8>(s[v] + 8 * g + 8, c[v]);
    }
  }
}

// stellar_sumsv_avx512 for v vectors, 1 <= v <= kWide.
void stellar_sums_wide(int v, const double* pk, const double* const* x, int S, int mp,
                       double* const* s) {
  switch (v) {
    case 1: return stellar_sumsv_avx512<1>(pk, x, S, mp, s);
    case 2: return stellar_sumsv_avx512<2>(pk, x, S, mp, s);
    case 3: return stellar_sumsv_avx512<3>(pk, x, S, mp, s);
    case 4: return stellar_sumsv_avx512<4>(pk, x, S, mp, s);
    case 5: return stellar_sumsv_avx512<5>(pk, x, S, mp, s);
    case 6: return stellar_sumsv_avx512<6>(pk, x, S, mp, s);
    case 7: return stellar_sumsv_avx512<7>(pk, x, S, mp, s);
    default: return stellar_sumsv_avx512<8>(pk, x, S, mp, s);
  }
}

// The stellar sums of a vector whose fractions are zero but in the columns
// nz[0 .. nnz-1] (rising): each pixel summed in column order without the
// zero terms. With a finite base those terms are exact zeros, which leave a
// sum that starts at +0 unchanged, so the sums equal the full ones bit for
// bit on every path (plain two-lane code, the same on all of them).
void stellar_sums_sparse(const double* pk, const double* x, const int* nz, int nnz, int S, int mp,
                         double* st) {
  stellar_sums_cols(pk, x, S, nnz, [nz](int t) { return nz[t]; }, mp, st);
}

void stellar_sums(const double* pk, const double* x, int S, int mp, double* st) {
  if (vecmath::reference_paths())
    stellar_sums_sse(pk, x, S, mp, st);
  else if (vecmath::have_avx512())
    stellar_sums_avx512(pk, x, S, mp, st);
  else if (vecmath::have_avx2())
    stellar_sums_avx2(pk, x, S, mp, st);
  else
    stellar_sums_sse(pk, x, S, mp, st);
}

}  // namespace

// Pixel data of a prepared objective, as the accumulation reads it.
struct PixelData {
  const double *o, *w, *r, *inv_o, *lnl, *neb;
  double rmax, lmax, chi2_const;
  int Neff;
  bool neb_on, pl_on;
};

namespace {

// Adds the chi-square and deviation terms of pixels k0 .. k1 - 1 (whole
// pairs) of the vector with scalars v to the lane sums c2 and ad; st holds
// the vector's stellar sums from pixel k0 on. The extinction factors are
// formed pixel by pixel; the scalars are clamped so that every exponent stays
// within the range of the vectorised exponential.
void accumulate_sse2(const PixelData& d, const VecScalars& v, const double* st, int k0, int k1,
                     v2d& c2, v2d& ad) {
  const double amax = 690.0 / std::max(d.rmax, 1e-300);
  const v2d a = splat(std::clamp(v.Astar * kLn10, -amax, amax));
  const bool sep = d.neb_on && v.An != v.Astar;
  const v2d an = splat(std::clamp(v.An * kLn10, -amax, amax));
  const double pmax = 690.0 / std::max(d.lmax, 1e-300);
  const v2d F = splat(v.F), nf = splat(v.nebfac), pf = splat(v.plfac);
  const v2d pe = splat(std::clamp(v.plexp, -pmax, pmax));
  const v2d zero = splat(0.0);
  for (int k = k0; k < k1; k += kLanes) {
    const v2d rk = load4(d.r + k);
    const v2d e = vecmath::exp_v(a * rk);
    v2d s = F * (load4(st + (k - k0)) * e);
    if (d.neb_on) s = s + nf * load4(d.neb + k) * (sep ? vecmath::exp_v(an * rk) : e);
    if (d.pl_on) s = s + pf * vecmath::exp_v(pe * load4(d.lnl + k));
    const v2d o = load4(d.o + k), w = load4(d.w + k);
    const v2l use = (s > zero) & (w > zero);
    const v2d term = w * (s * s - 2.0 * o * s);
    c2 += (v2d)((v2l)term & use);
    const v2d dv = (o - s) * load4(d.inv_o + k);
    const v2d ab = (v2d)((v2l)dv & splat_l(0x7fffffffffffffffLL));
    ad += (v2d)((v2l)ab & use);
  }
}

// The same terms four pixels at a time with AVX2. The lane sums stay in
// pairs as the two-lane form keeps them (pixels k and k + 1, then k + 2 and
// k + 3, added in that order), so both forms give the same bits. One loop
// for each set of components, so that no test is left in it.
template <bool Neb, bool Sep, bool Pl>
__attribute__((target("avx2"), always_inline)) inline void accumulate_avx2_loop(
    const PixelData& d, const VecScalars& v, const double* st, int k0, int k1, double* c2io,
    double* adio) {
  using vecmath::d4;
  using vecmath::l4;
  using vecmath::load;
  const double amax = 690.0 / std::max(d.rmax, 1e-300);
  const d4 a = d4{} + std::clamp(v.Astar * kLn10, -amax, amax);
  const d4 an = d4{} + std::clamp(v.An * kLn10, -amax, amax);
  const double pmax = 690.0 / std::max(d.lmax, 1e-300);
  const d4 F = d4{} + v.F, nf = d4{} + v.nebfac, pf = d4{} + v.plfac;
  const d4 pe = d4{} + std::clamp(v.plexp, -pmax, pmax);
  const d4 zero = d4{};
  const l4 absmask = l4{} + 0x7fffffffffffffffLL;
  v2d c2 = load4(c2io), ad = load4(adio);
  for (int k = k0; k + 4 <= k1; k += 4) {
    const d4 rk = load<d4>(d.r + k);
    const d4 e = vecmath::exp_v(a * rk);
    d4 s = F * (load<d4>(st + (k - k0)) * e);
    if constexpr (Neb) s = s + nf * load<d4>(d.neb + k) * (Sep ? vecmath::exp_v(an * rk) : e);
    if constexpr (Pl) s = s + pf * vecmath::exp_v(pe * load<d4>(d.lnl + k));
    const d4 o = load<d4>(d.o + k), w = load<d4>(d.w + k);
    const l4 use = (s > zero) & (w > zero);
    const d4 term = (d4)((l4)(w * (s * s - 2.0 * o * s)) & use);
    c2 += v2d{term[0], term[1]};
    c2 += v2d{term[2], term[3]};
    const d4 dv = (o - s) * load<d4>(d.inv_o + k);
    const d4 ab = (d4)((l4)dv & absmask & use);
    ad += v2d{ab[0], ab[1]};
    ad += v2d{ab[2], ab[3]};
  }
  store4(c2io, c2);
  store4(adio, ad);
}

__attribute__((target("avx2"))) void accumulate_avx2(const PixelData& d, const VecScalars& v,
                                                     const double* st, int k0, int k1, double* c2io,
                                                     double* adio) {
  const bool sep = d.neb_on && v.An != v.Astar;
  if (!d.neb_on && !d.pl_on)
    accumulate_avx2_loop<false, false, false>(d, v, st, k0, k1, c2io, adio);
  else if (!d.pl_on)
    sep ? accumulate_avx2_loop<true, true, false>(d, v, st, k0, k1, c2io, adio)
        : accumulate_avx2_loop<true, false, false>(d, v, st, k0, k1, c2io, adio);
  else if (!d.neb_on)
    accumulate_avx2_loop<false, false, true>(d, v, st, k0, k1, c2io, adio);
  else
    sep ? accumulate_avx2_loop<true, true, true>(d, v, st, k0, k1, c2io, adio)
        : accumulate_avx2_loop<true, false, true>(d, v, st, k0, k1, c2io, adio);
}

// The same terms eight pixels at a time with AVX-512F, for one vector or for
// the two vectors of a pair in one loop (two independent chains of sums).
// The lane sums stay in pairs as above (pixels k and k + 1, then k + 2 and
// k + 3, and so on, added in that order), so every form gives the same bits.
struct Consts8 {
  vecmath::d8 a, an, F, nf, pf, pe;
};

__attribute__((target("avx512f,avx512vl"), always_inline)) inline d8 splat8(double x) {
  return (d8)_mm512_set1_pd(x);
}

__attribute__((target("avx512f,avx512vl"))) inline Consts8 consts8(const PixelData& d,
                                                                   const VecScalars& v) {
  const double amax = 690.0 / std::max(d.rmax, 1e-300);
  const double pmax = 690.0 / std::max(d.lmax, 1e-300);
  Consts8 c;
  c.a = splat8(std::clamp(v.Astar * kLn10, -amax, amax));
  c.an = splat8(std::clamp(v.An * kLn10, -amax, amax));
  c.F = splat8(v.F);
  c.nf = splat8(v.nebfac);
  c.pf = splat8(v.plfac);
  c.pe = splat8(std::clamp(v.plexp, -pmax, pmax));
  return c;
}

// The chi-square and deviation terms of eight pixels.
struct Terms8 {
  vecmath::d8 c2, ad;
};

// Terms of pixels k .. k + 7 of one vector (rk: their reddening terms), with
// the same operations as the two-lane form.
template <bool Neb, bool Sep, bool Pl>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline Terms8 terms8(const PixelData& d,
                                                                                const Consts8& c,
                                                                                const double* st,
                                                                                int k, d8 rk) {
  using vecmath::l8;
  using vecmath::load;
  const d8 e = vecmath::exp_v8(c.a * rk);
  d8 s = c.F * (load<d8>(st) * e);
  if constexpr (Neb) s = s + c.nf * load<d8>(d.neb + k) * (Sep ? vecmath::exp_v8(c.an * rk) : e);
  if constexpr (Pl) s = s + c.pf * vecmath::exp_v8(c.pe * load<d8>(d.lnl + k));
  const d8 o = load<d8>(d.o + k), w = load<d8>(d.w + k);
  const l8 use = (s > d8{}) & (w > d8{});
  Terms8 t;
  t.c2 = (d8)((l8)(w * (s * s - 2.0 * o * s)) & use);
  const d8 dv = (o - s) * load<d8>(d.inv_o + k);
  t.ad = (d8)((l8)dv & (l8{} + 0x7fffffffffffffffLL) & use);
  return t;
}

// Lane sums of two pixels at a time plus the eight terms t, pixels in order.
__attribute__((target("avx512f,avx512vl"), always_inline)) inline v2d add_pairs(v2d c, d8 t) {
  c += __builtin_shufflevector(t, t, 0, 1);
  c += __builtin_shufflevector(t, t, 2, 3);
  c += __builtin_shufflevector(t, t, 4, 5);
  c += __builtin_shufflevector(t, t, 6, 7);
  return c;
}

// io holds the lane sums {c2, ad} of the vector (of each vector of the pair).
template <bool Neb, bool Sep, bool Pl>
__attribute__((target("avx512f,avx512vl"), noinline)) void accumulate8_loop(
    const PixelData& d, const VecScalars& v, const double* st, int k0, int k1, double* io) {
  const Consts8 c = consts8(d, v);
  v2d c2 = load4(io), ad = load4(io + kLanes);
  for (int k = k0; k + 8 <= k1; k += 8) {
    const Terms8 t = terms8<Neb, Sep, Pl>(d, c, st + (k - k0), k, vecmath::load<d8>(d.r + k));
    c2 = add_pairs(c2, t.c2);
    ad = add_pairs(ad, t.ad);
  }
  store4(io, c2);
  store4(io + kLanes, ad);
}

template <bool Neb, bool SepX, bool SepY, bool Pl>
__attribute__((target("avx512f,avx512vl"), noinline)) void accumulate8_pair_loop(
    const PixelData& d, const VecScalars& vx, const VecScalars& vy, const double* sx,
    const double* sy, int k0, int k1, double* iox, double* ioy) {
  const Consts8 cx = consts8(d, vx), cy = consts8(d, vy);
  v2d c2x = load4(iox), adx = load4(iox + kLanes), c2y = load4(ioy), ady = load4(ioy + kLanes);
  for (int k = k0; k + 8 <= k1; k += 8) {
    const d8 rk = vecmath::load<d8>(d.r + k);
    const Terms8 tx = terms8<Neb, SepX, Pl>(d, cx, sx + (k - k0), k, rk);
    const Terms8 ty = terms8<Neb, SepY, Pl>(d, cy, sy + (k - k0), k, rk);
    c2x = add_pairs(c2x, tx.c2);
    c2y = add_pairs(c2y, ty.c2);
    adx = add_pairs(adx, tx.ad);
    ady = add_pairs(ady, ty.ad);
  }
  store4(iox, c2x);
  store4(iox + kLanes, adx);
  store4(ioy, c2y);
  store4(ioy + kLanes, ady);
}

void accumulate8(const PixelData& d, const VecScalars& v, const double* st, int k0, int k1,
                 double* io) {
  const bool sep = d.neb_on && v.An != v.Astar;
  if (!d.neb_on)
    d.pl_on ? accumulate8_loop<false, false, true>(d, v, st, k0, k1, io)
            : accumulate8_loop<false, false, false>(d, v, st, k0, k1, io);
  else if (d.pl_on)
    sep ? accumulate8_loop<true, true, true>(d, v, st, k0, k1, io)
        : accumulate8_loop<true, false, true>(d, v, st, k0, k1, io);
  else
    sep ? accumulate8_loop<true, true, false>(d, v, st, k0, k1, io)
        : accumulate8_loop<true, false, false>(d, v, st, k0, k1, io);
}

template <bool Pl>
void accumulate8_pair_neb(const PixelData& d, const VecScalars& vx, const VecScalars& vy,
                          const double* sx, const double* sy, int k0, int k1, double* iox,
                          double* ioy) {
  const bool sx_ = vx.An != vx.Astar, sy_ = vy.An != vy.Astar;
  if (sx_ && sy_)
    accumulate8_pair_loop<true, true, true, Pl>(d, vx, vy, sx, sy, k0, k1, iox, ioy);
  else if (sx_)
    accumulate8_pair_loop<true, true, false, Pl>(d, vx, vy, sx, sy, k0, k1, iox, ioy);
  else if (sy_)
    accumulate8_pair_loop<true, false, true, Pl>(d, vx, vy, sx, sy, k0, k1, iox, ioy);
  else
    accumulate8_pair_loop<true, false, false, Pl>(d, vx, vy, sx, sy, k0, k1, iox, ioy);
}

// Both vectors of a pair over pixels k0 .. k1 - 1 (whole groups of eight).
void accumulate8_pair(const PixelData& d, const VecScalars& vx, const VecScalars& vy,
                      const double* sx, const double* sy, int k0, int k1, double* iox,
                      double* ioy) {
  if (!d.neb_on)
    d.pl_on ? accumulate8_pair_loop<false, false, false, true>(d, vx, vy, sx, sy, k0, k1, iox, ioy)
            : accumulate8_pair_loop<false, false, false, false>(d, vx, vy, sx, sy, k0, k1, iox,
                                                                ioy);
  else if (d.pl_on)
    accumulate8_pair_neb<true>(d, vx, vy, sx, sy, k0, k1, iox, ioy);
  else
    accumulate8_pair_neb<false>(d, vx, vy, sx, sy, k0, k1, iox, ioy);
}

// Lane sums io = {c2, ad} of one vector, pixels k0 .. k1 - 1 (whole pairs):
// the widest path first, the rest of the pixels on the narrower ones.
void accumulate(const PixelData& d, const VecScalars& v, const double* st, int k0, int k1,
                double* io) {
  int k = k0;
  if (!vecmath::reference_paths() && vecmath::have_avx512()) {
    const int k8 = k0 + (k1 - k0) / 8 * 8;
    accumulate8(d, v, st, k0, k8, io);
    k = k8;
  }
  if (!vecmath::reference_paths() && vecmath::have_avx2()) {
    const int k4 = k + (k1 - k) / 4 * 4;
    accumulate_avx2(d, v, st + (k - k0), k, k4, io, io + kLanes);
    k = k4;
  }
  if (k < k1) {
    v2d c2 = load4(io), ad = load4(io + kLanes);
    accumulate_sse2(d, v, st + (k - k0), k, k1, c2, ad);
    store4(io, c2);
    store4(io + kLanes, ad);
  }
}

}  // namespace

namespace {

// out[i] = exp(clamp(x[i], -lim, lim) * mul): whole vectors of four, the
// rest lane by lane with the scalar form (the same bits as a lane).
template <class V>
__attribute__((always_inline)) inline void exp_clamped(const double* x, double* out, int n,
                                                       double lim, double mul) {
  const V lo = V{} - lim, hi = V{} + lim, m = V{} + mul;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    V v = vecmath::load<V>(x + i);
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    vecmath::store<V>(out + i, vecmath::exp_v(v * m));
  }
  for (; i < n; ++i) out[i] = vecmath::exp_s(std::clamp(x[i], -lim, lim) * mul);
}

__attribute__((target("avx2"))) void exp_clamped_avx2(const double* x, double* out, int n,
                                                      double lim, double mul) {
  exp_clamped<vecmath::d4>(x, out, n, lim, mul);
}

void exp_clamped_any(const double* x, double* out, int n, double lim, double mul) {
  if (vecmath::have_avx2())
    exp_clamped_avx2(x, out, n, lim, mul);
  else
    exp_clamped<vecmath::d4>(x, out, n, lim, mul);
}

}  // namespace

void exp_array(const double* x, double* out, int n) { exp_clamped_any(x, out, n, 700.0, 1.0); }

void pow10_array(const double* x, double* out, int n) {
  exp_clamped_any(x, out, n, 300.0, kLn10);
}

double chi2_constant(std::span<const double> o_fluxes, std::span<const double> o_weight,
                     int NGlambda) {
  double c = 0.0;
  const int n = std::min<int>(NGlambda, static_cast<int>(std::min(o_fluxes.size(), o_weight.size())));
  for (int i = 0; i < n; ++i) c += o_weight[i] * o_fluxes[i] * o_fluxes[i];
  return c;
}

void obj_func(const ColMatrix& b_fluxes, std::span<const double> o_lambda,
              std::span<const double> o_fluxes, std::span<const double> o_weight,
              std::span<const double> red_term, std::span<double> synthesy, double chi2_const,
              std::span<double> popx_aux, std::span<const double> fluxnorm,
              std::span<const double> qhc_base, const EmLines& lines, int NGlambda, int Ncols,
              double& chi2, double& penalty, double& adev, double lbd_norm, double qlbdnorm,
              int Neff, int IsNEBcOn, int IsNEBcPL, int IsLeakOn, int Self_Con, int& lineflag) {
  chi2 = 0.0;
  penalty = 0.0;
  adev = 0.0;
  lineflag = 1;
  const int N = IsNEBcOn == 1 ? 1 : 0, P = IsNEBcPL == 1 ? 1 : 0;
  const int S = Ncols - N - P;
  const int n = NGlambda;
  if (S < 1 || n < 1 || b_fluxes.nrows < n || b_fluxes.ncols < Ncols - P ||
      popx_aux.size() < static_cast<std::size_t>(Ncols + P + 7 + (IsLeakOn == 1 ? 1 : 0)) ||
      o_lambda.size() < static_cast<std::size_t>(n) || o_fluxes.size() < static_cast<std::size_t>(n) ||
      o_weight.size() < static_cast<std::size_t>(n) || red_term.size() < static_cast<std::size_t>(n) ||
      synthesy.size() < static_cast<std::size_t>(n) || fluxnorm.size() < static_cast<std::size_t>(Ncols) ||
      qhc_base.size() < static_cast<std::size_t>(Ncols)) {
    return;  // inconsistent sizes: callers check their tables; nothing is computed
  }
  const VecScalars v =
      rewrite_vector(popx_aux, Ncols, lines, fluxnorm, qhc_base, qlbdnorm, N, P, IsLeakOn, Self_Con);
  std::vector<double> ext(n), arg(n);
  for (int i = 0; i < n; ++i) arg[i] = v.Astar * red_term[i];
  pow10_array(arg.data(), ext.data(), n);
  for (int i = 0; i < n; ++i) synthesy[i] = 0.0;
  for (int j = 0; j < S; ++j) {
    const double xj = popx_aux[j + 1];
    if (xj == 0.0) continue;
    const double* c = b_fluxes.col(j);
    for (int i = 0; i < n; ++i) synthesy[i] += xj * c[i];
  }
  for (int i = 0; i < n; ++i) synthesy[i] = v.F * (synthesy[i] * ext[i]);
  if (N == 1) {
    if (v.An != v.Astar) {
      for (int i = 0; i < n; ++i) arg[i] = v.An * red_term[i];
      pow10_array(arg.data(), ext.data(), n);
    }
    const double* c = b_fluxes.col(Ncols - P - 1);
    for (int i = 0; i < n; ++i) synthesy[i] += v.nebfac * c[i] * ext[i];
  }
  if (P == 1) {
    for (int i = 0; i < n; ++i) arg[i] = v.plexp * std::log(o_lambda[i] / lbd_norm);
    exp_array(arg.data(), ext.data(), n);
    for (int i = 0; i < n; ++i) synthesy[i] += v.plfac * ext[i];
  }
  penalty = line_penalty(v, lines, IsLeakOn, Self_Con, lineflag);
  double c2 = 0.0, ad = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = o_weight[i], o = o_fluxes[i], s = synthesy[i];
    if (w > 0.0 && o > 0.0 && s > 0.0) {
      c2 += w * (s * s - 2.0 * o * s);
      ad += std::fabs((o - s) / o);
    }
  }
  chi2 = c2 + chi2_const;
  adev = mean_deviation(ad, Neff);
}

// ---------------------------------------------------------------------------

void FastObjective::prepare(const Setup& s) {
  s_ = s;
  const int N = s.IsNEBcOn == 1 ? 1 : 0, P = s.IsNEBcPL == 1 ? 1 : 0;
  S_ = s.Ncols - N - P;
  idx_.clear();
  for (int i = 0; i < s.NGlambda; ++i)
    if (s.o_weight[i] > 0.0 && s.o_fluxes[i] > 0.0) idx_.push_back(i);
  const int m = static_cast<int>(idx_.size());
  const int mp = (m + 15) / 16 * 16;  // padded to whole pairs of eight-pixel groups
  rmax_ = 0.0;
  lmax_ = 0.0;
  o_.assign(mp, 1.0);
  w_.assign(mp, 0.0);
  r_.assign(mp, 0.0);
  inv_o_.assign(mp, 1.0);
  lnl_.assign(mp, 0.0);
  for (int k = 0; k < m; ++k) {
    const int i = idx_[k];
    o_[k] = s.o_fluxes[i];
    inv_o_[k] = 1.0 / s.o_fluxes[i];
    w_[k] = s.o_weight[i];
    r_[k] = s.red_term[i];
    lnl_[k] = std::log(s.o_lambda[i] / s.lbd_norm);
    rmax_ = std::max(rmax_, std::fabs(r_[k]));
    lmax_ = std::max(lmax_, std::fabs(lnl_[k]));
  }
  stel_.assign(mp, 0.0);
  pk_.assign(static_cast<std::size_t>(mp) * std::max(S_, 0), 0.0);
  nebp_.assign(mp, 0.0);
  xs_.assign(static_cast<std::size_t>(std::max(S_, 0)) * kLanes, 0.0);
  nz_.assign(static_cast<std::size_t>(std::max(S_, 0)), 0);
  finite_ = false;
  (void)P;
}

PixelData FastObjective::pixels() const {
  return PixelData{o_.data(), w_.data(), r_.data(), inv_o_.data(), lnl_.data(), nebp_.data(),
                   rmax_, lmax_, s_.chi2_const, s_.Neff, s_.IsNEBcOn == 1, s_.IsNEBcPL == 1};
}

// Stellar columns are stored eight pixels at a time: the values of column j
// at pixels 8g .. 8g + 7 sit at (g * S + j) * 8, so one evaluation reads the
// whole matrix as a single forward stream.
void FastObjective::set_base(const ColMatrix& base) {
  const int P = s_.IsNEBcPL == 1 ? 1 : 0;
  const int m = static_cast<int>(idx_.size());
  if (base.ncols < s_.Ncols - P || base.nrows < s_.NGlambda) return;
  bool finite = true;
  for (int k = 0; k < m; ++k) {
    const int i = idx_[k];
    double* d = pk_.data() + static_cast<std::size_t>(k / 8) * S_ * 8 + (k % 8);
    for (int j = 0; j < S_; ++j) {
      const double b = base(i, j);
      d[8 * j] = b;
      finite &= std::fabs(b) <= std::numeric_limits<double>::max();  // false for NaN too
    }
  }
  finite_ = finite;  // the padding holds zeros
  if (s_.IsNEBcOn == 1) {
    const double* c = base.col(s_.Ncols - P - 1);
    for (int k = 0; k < m; ++k) nebp_[k] = c[idx_[k]];
  }
}

ObjFigures FastObjective::eval(std::span<double> x) {
  ObjFigures f;
  const int N = s_.IsNEBcOn == 1 ? 1 : 0, P = s_.IsNEBcPL == 1 ? 1 : 0;
  if (S_ < 1) return f;
  const VecScalars v = rewrite_vector(x, s_.Ncols, s_.lines, s_.fluxnorm, s_.qhc_base,
                                      s_.qlbdnorm, N, P, s_.IsLeakOn, s_.Self_Con);
  const int mp = static_cast<int>(o_.size());
  double* st = stel_.data();
  int nnz = 0;
  for (int j = 0; j < S_; ++j) {
    xs_[j] = x[j + 1];
    if (xs_[j] != 0.0) nz_[nnz++] = j;
  }
  // A vector of few populations (as a pure-component trial) reads only
  // their columns of the base.
  if (finite_ && 4 * nnz <= S_ && !vecmath::reference_paths())
    stellar_sums_sparse(pk_.data(), xs_.data(), nz_.data(), nnz, S_, mp, st);
  else
    stellar_sums(pk_.data(), xs_.data(), S_, mp, st);
  double io[2 * kLanes] = {0.0, 0.0, 0.0, 0.0};
  accumulate(pixels(), v, st, 0, mp, io);
  f.chi2 = (io[0] + io[1]) + s_.chi2_const;
  f.adev = mean_deviation(io[2] + io[3], s_.Neff);
  f.lineflag = 1;
  f.penalty = line_penalty(v, s_.lines, s_.IsLeakOn, s_.Self_Con, f.lineflag);
  return f;
}

void FastObjective::eval_batch(double* X, int nv, int ldx, ObjFigures* out) {
  if (nv <= 0) return;
  if (vecmath::reference_paths() || S_ < 1 || nv == 1) {
    for (int n = 0; n < nv; ++n)
      out[n] = eval(std::span<double>(X + static_cast<std::size_t>(n) * ldx, ldx));
    return;
  }
  const int N = s_.IsNEBcOn == 1 ? 1 : 0, P = s_.IsNEBcPL == 1 ? 1 : 0;
  const std::size_t S = static_cast<std::size_t>(S_);
  vs_.resize(static_cast<std::size_t>(nv));
  xb_.resize(static_cast<std::size_t>(nv) * S);
  for (int n = 0; n < nv; ++n) {
    double* x = X + static_cast<std::size_t>(n) * ldx;
    vs_[n] = rewrite_vector(std::span<double>(x, ldx), s_.Ncols, s_.lines, s_.fluxnorm,
                            s_.qhc_base, s_.qlbdnorm, N, P, s_.IsLeakOn, s_.Self_Con);
    for (std::size_t j = 0; j < S; ++j) xb_[n * S + j] = x[j + 1];
  }
  // Pixels in chunks whose slice of the packed base stays in the core's
  // cache while every vector of the batch reads it; each vector still sums
  // its pixels in order, so the figures equal those of eval.
  const int mp = static_cast<int>(o_.size());
  const int ch = std::clamp(kBatchSliceDoubles / std::max(S_, 1) / 16 * 16, 16, std::max(mp, 16));
  stb_.resize(static_cast<std::size_t>(kWide) * ch);  // the sums of up to kWide vectors at a time
  acc_.assign(static_cast<std::size_t>(nv) * 2 * kLanes, 0.0);
  const PixelData d = pixels();
  const bool pairs = vecmath::have_avx2();
  const bool wide = vecmath::have_avx512();
  for (int b = 0; b < mp; b += ch) {
    const int len = std::min(ch, mp - b);
    const double* slice = pk_.data() + static_cast<std::size_t>(b / 8) * S * 8;
    int n = 0;
    // With AVX-512: the stellar sums of up to kWide vectors from one read of
    // the slice, then the vectors accumulated in pairs, each pair in one loop.
    for (int v; wide && n < nv; n += v) {
      v = std::min(kWide, nv - n);
      const double* x[kWide];
      double* sv[kWide];
      for (int q = 0; q < v; ++q) {
        x[q] = xb_.data() + (n + q) * S;
        sv[q] = stb_.data() + static_cast<std::size_t>(q) * ch;
      }
      stellar_sums_wide(v, slice, x, S_, len, sv);
      for (int q = 0; q < v; q += 2) {
        double* io = &acc_[static_cast<std::size_t>(n + q) * 2 * kLanes];
        if (q + 1 < v)
          accumulate8_pair(d, vs_[n + q], vs_[n + q + 1], sv[q], sv[q + 1], b, b + len, io,
                           io + 2 * kLanes);
        else
          accumulate(d, vs_[n + q], sv[q], b, b + len, io);
      }
    }
    for (; n < nv; ++n) {
      double* st = stb_.data() + static_cast<std::size_t>(n % 2) * ch;
      double* io = &acc_[static_cast<std::size_t>(n) * 2 * kLanes];
      // Without AVX-512 (the loop above takes every vector with it): vectors
      // in pairs where they can, their stellar sums sharing one read of the
      // slice; the second of a pair only accumulates.
      if (!pairs) {
        stellar_sums(slice, xb_.data() + n * S, S_, len, st);
      } else if (n % 2 == 0 && n + 1 < nv) {
        stellar_sums2_avx2(slice, xb_.data() + n * S, xb_.data() + (n + 1) * S, S_, len, st,
                           st + ch);
      } else if (n % 2 == 0) {
        stellar_sums(slice, xb_.data() + n * S, S_, len, st);
      }
      accumulate(d, vs_[n], st, b, b + len, io);
    }
  }
  for (int n = 0; n < nv; ++n) {
    const double* a = &acc_[static_cast<std::size_t>(n) * 2 * kLanes];
    ObjFigures& f = out[n];
    f = ObjFigures{};
    f.chi2 = (a[0] + a[1]) + s_.chi2_const;
    f.adev = mean_deviation(a[2] + a[3], s_.Neff);
    f.lineflag = 1;
    f.penalty = line_penalty(vs_[n], s_.lines, s_.IsLeakOn, s_.Self_Con, f.lineflag);
  }
}

}  // namespace vesk::fit
