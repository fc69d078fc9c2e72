// The line fit's own differential evolution: Metropolis acceptance at a set
// temperature, a line-shaped guess in the start population, and a stop on the
// Gelman-Rubin potential scale reduction over every member's whole history.
// Also the Gaussian line model it minimises and the random permutation it
// draws donors from.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "elines/elines.h"
#include "platform/random.h"
#include "toolkit/vecmath/vecexp.h"

// The vector helpers below are internal; their calling convention never
// crosses a library boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vesk {

namespace {

// Per-line constants of one vector, formed with the same operations as the
// point loop of the definition would form them.
struct LineConsts {
  int nl = 0;
  double Y = 0.0;
  double fc[kLineMaxM], amp[kLineMaxM], s6[kLineMaxM], ss[kLineMaxM];
};

LineConsts line_consts(const double* v, int D) {
  LineConsts L;
  L.nl = D >= 5 ? std::min((D - 2) / 3, kLineMaxM) : 0;
  const double V = v[D - 1];
  L.Y = v[D - 2];
  const double f = 1.0 + 3.335640952e-6 * V;
  for (int k = 0; k < L.nl; ++k) {
    const double c = v[3 * k], A = v[3 * k + 1], s = v[3 * k + 2];
    L.fc[k] = f * c;
    L.amp[k] = A;
    L.s6[k] = 6.0 * s;
    L.ss[k] = s * 1.4142135623730951;
  }
  return L;
}

// exp(-t^2) with t = (x - c) / ss, added times amp to z over points lo .. hi - 1.
// Inside the 6-sigma window -t^2 lies within [-18.1, 0]; the clamp only
// guards the exponential against a degenerate sigma.
inline double line_term(double xi, double c, double ss, double amp) {
  const double t = (xi - c) / ss;
  double a = -(t * t);
  if (a < -700.0) a = -700.0;
  return amp * vecmath::exp_s(a);
}

void add_line_plain(const double* x, double* z, int lo, int hi, double c, double ss, double amp) {
  for (int i = lo; i < hi; ++i) z[i] += line_term(x[i], c, ss, amp);
}

// The vector form: lanes compute exactly what line_term computes. A last
// partial vector of the window is computed whole when the arrays (n points)
// reach that far, and only its lanes inside the window are stored.
template <class V>
__attribute__((always_inline)) inline void add_line_vec(const double* x, double* z, int lo, int hi,
                                                        int n, double c, double ss, double amp) {
  constexpr int L = sizeof(V) / sizeof(double);
  using U = typename vecmath::detail::Bits<V>::U;
  const V cv = V{} + c, sv = V{} + ss, av = V{} + amp, floor = V{} - 700.0;
  auto term = [&](int i) {
    const V t = (vecmath::load<V>(x + i) - cv) / sv;
    V a = -(t * t);
    a = a < floor ? floor : a;
    return vecmath::load<V>(z + i) + av * vecmath::exp_v(a);
  };
  int i = lo;
  for (; i + L <= hi; i += L) vecmath::store<V>(z + i, term(i));
  if (i < hi && i + L <= n) {
    U lane;
    for (int l = 0; l < L; ++l) lane[l] = static_cast<unsigned long long>(l);
    const V old = vecmath::load<V>(z + i);
    vecmath::store<V>(z + i, lane < static_cast<unsigned long long>(hi - i) ? term(i) : old);
    return;
  }
  for (; i < hi; ++i) z[i] += line_term(x[i], c, ss, amp);
}

void add_line_sse2(const double* x, double* z, int lo, int hi, int n, double c, double ss,
                   double amp) {
  add_line_vec<vecmath::d2>(x, z, lo, hi, n, c, ss, amp);
}

__attribute__((target("avx2"))) void add_line_avx2(const double* x, double* z, int lo, int hi,
                                                   int n, double c, double ss, double amp) {
  add_line_vec<vecmath::d4>(x, z, lo, hi, n, c, ss, amp);
}

// Eight lanes with AVX-512F: the same lane operations (the division kept),
// the exponential's table read by a gather. The window's last points go
// through the four-lane form when the arrays end within eight points.
__attribute__((target("avx512f,avx512vl"), always_inline)) inline vecmath::d8 line_terms8(
    const double* x, const double* z, int i, vecmath::d8 cv, vecmath::d8 sv, vecmath::d8 av) {
  using vecmath::d8;
  const d8 t = (vecmath::load<d8>(x + i) - cv) / sv;
  d8 a = -(t * t);
  a = a < -700.0 ? d8{} - 700.0 : a;
  return vecmath::load<d8>(z + i) + av * vecmath::exp_v8(a);
}

__attribute__((target("avx512f,avx512vl"))) void add_line_avx512(const double* x, double* z, int lo,
                                                                 int hi, int n, double c, double ss,
                                                                 double amp) {
  using vecmath::d8;
  const d8 cv = d8{} + c, sv = d8{} + ss, av = d8{} + amp;
  int i = lo;
  for (; i + 8 <= hi; i += 8) vecmath::store<d8>(z + i, line_terms8(x, z, i, cv, sv, av));
  if (i < hi && i + 8 <= n) {
    const vecmath::u8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const d8 old = vecmath::load<d8>(z + i);
    const d8 t = line_terms8(x, z, i, cv, sv, av);
    vecmath::store<d8>(z + i, lane < static_cast<unsigned long long>(hi - i) ? t : old);
    return;
  }
  if (i < hi) add_line_vec<vecmath::d4>(x, z, i, hi, n, c, ss, amp);
}

void add_line(const double* x, double* z, int lo, int hi, int n, double c, double ss, double amp) {
  if (vecmath::reference_paths())
    add_line_plain(x, z, lo, hi, c, ss, amp);
  else if (vecmath::have_avx512())
    add_line_avx512(x, z, lo, hi, n, c, ss, amp);
  else if (vecmath::have_avx2())
    add_line_avx2(x, z, lo, hi, n, c, ss, amp);
  else
    add_line_sse2(x, z, lo, hi, n, c, ss, amp);
}

// First point of the rising x[0 .. n-1] where in(x) holds, in(x) being false
// and then true along the array: the place std::partition_point finds, looked
// for from a guess (g, clamped) by walking. The line windows lie near where
// a straight-line guess from the array's ends puts them, so the walk is short
// and its branches predictable where a bisection's are not.
template <class In>
inline int first_in(const double* x, int n, int g, In in) {
  g = std::clamp(g, 0, n);
  while (g > 0 && in(x[g - 1])) --g;
  while (g < n && !in(x[g])) ++g;
  return g;
}

}  // namespace

void gaussian_rising(const double* v, const double* x, const double* y, const double* w,
                     double* zdat, int n, int D, double& chi2) {
  const LineConsts L = line_consts(v, D);
  // Rising wavelengths: x - fc rises with x, so the points within 6 sigma of a
  // line (-6s <= x - fc <= 6s) are one run, found by bisection. Each point
  // sums its line terms in line order and then the offset; points without
  // weight are set to 0 afterwards.
  std::fill(zdat, zdat + n, 0.0);
  if (n < 1) {
    chi2 = 0.0;
    return;
  }
  const double x0 = x[0], span = x[n - 1] - x[0];
  const double per = span > 0.0 ? (n - 1) / span : 0.0;  // points per unit of x
  auto guess = [&](double at) {
    const double g = (at - x0) * per;
    return g > 0.0 ? (g < n ? static_cast<int>(g) : n) : 0;  // also for a NaN
  };
  for (int k = 0; k < L.nl; ++k) {
    const double c = L.fc[k], lim = L.s6[k];
    if (vecmath::reference_paths()) {
      const double* lo = std::partition_point(x, x + n, [&](double xi) { return !(xi - c >= -lim); });
      const double* hi = std::partition_point(lo, x + n, [&](double xi) { return xi - c <= lim; });
      add_line(x, zdat, static_cast<int>(lo - x), static_cast<int>(hi - x), n, c, L.ss[k], L.amp[k]);
      continue;
    }
    const int lo = first_in(x, n, guess(c - lim), [&](double xi) { return xi - c >= -lim; });
    const int hi = lo + first_in(x + lo, n - lo, guess(c + lim) - lo,
                                 [&](double xi) { return !(xi - c <= lim); });
    add_line(x, zdat, lo, hi, n, c, L.ss[k], L.amp[k]);
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    if (w[i] > 0.0) {
      const double z = zdat[i] + L.Y;
      const double r = y[i] - z;
      sum += w[i] * r * r;
      zdat[i] = z;
    } else {
      zdat[i] = 0.0;
    }
  }
  chi2 = sum;
}

void gaussian(const double* v, const double* x, const double* y, const double* w, double* zdat,
              int n, int D, double& chi2) {
  if (wavelengths_rising(x, n)) {
    gaussian_rising(v, x, y, w, zdat, n, D, chi2);
    return;
  }
  const LineConsts L = line_consts(v, D);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    double z = 0.0;
    if (w[i] > 0.0) {
      const double xi = x[i];
      for (int k = 0; k < L.nl; ++k) {
        if (L.s6[k] >= std::fabs(xi - L.fc[k])) z += line_term(xi, L.fc[k], L.ss[k], L.amp[k]);
      }
      z += L.Y;
      const double r = y[i] - z;
      sum += w[i] * r * r;
    }
    zdat[i] = z;
  }
  chi2 = sum;
}

namespace {

// Ranks (from 1) of the draws r[0 .. n-1] into out: element i gets its rank
// among the draws, equal draws ranked by position, which is its place in a
// stable ascending sort. The ranks are counted directly (the draws before i
// that are not above it, and those after it that are below it), branch-free,
// which for the optimiser's small populations is faster than sorting.
void mudarind_ranks(int n, int* out, const double* r) {
  using vecmath::d4;
  using vecmath::l4;
  for (int i = 0; i < n; ++i) {
    const double ri = r[i];
    const d4 rv = d4{} + ri;
    l4 cnt = {0, 0, 0, 0};  // a true comparison is -1 in its lane
    int k = 0;
    for (; k + 4 <= i; k += 4) cnt += vecmath::load<d4>(r + k) <= rv;
    int below = 0;
    for (; k < i; ++k) below += r[k] <= ri ? 1 : 0;
    for (k = i + 1; k + 4 <= n; k += 4) cnt += vecmath::load<d4>(r + k) < rv;
    for (; k < n; ++k) below += r[k] < ri ? 1 : 0;
    below -= static_cast<int>(cnt[0] + cnt[1] + cnt[2] + cnt[3]);
    out[i] = below + 1;
  }
}

// The same ranks with AVX2 for populations of up to 32: each draw's count of
// smaller draws over the whole array, padded with infinities to whole
// vectors. Those counts are the ranks whenever no two draws are equal, which
// shows as the counts forming a permutation; otherwise (practically never)
// the ranks are counted again above, ties by position.
__attribute__((target("avx2"))) void mudarind_ranks_avx2(int n, int* out, const double* r) {
  using vecmath::d4;
  using vecmath::l4;
  alignas(32) double p[32];
  std::fill(p, p + 32, std::numeric_limits<double>::infinity());
  std::copy(r, r + n, p);
  d4 v[8];
  for (int q = 0; q < 8; ++q) v[q] = vecmath::load<d4>(p + 4 * q);
  const int nq = (n + 3) / 4;
  std::uint32_t seen = 0;
  for (int i = 0; i < n; ++i) {
    const d4 rv = d4{} + r[i];
    l4 cnt = {0, 0, 0, 0};
    for (int q = 0; q < nq; ++q) cnt += v[q] < rv;
    const int below = -static_cast<int>(cnt[0] + cnt[1] + cnt[2] + cnt[3]);
    out[i] = below + 1;
    seen |= std::uint32_t{1} << below;
  }
  if (seen != (n == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1)) mudarind_ranks(n, out, r);
}

}  // namespace

void rank_draws(int n, const double* r, int* out) {
  if (n <= 0) return;
  if (n <= 32 && vecmath::have_avx2() && !vecmath::reference_paths())
    mudarind_ranks_avx2(n, out, r);
  else
    mudarind_ranks(n, out, r);
}

namespace {

// Random permutation of 1..n into out, drawing into the caller's scratch r
// (n values): the ranks of the draws.
void mudarind_into(int n, int* out, double* r) {
  if (n <= 0) return;
  rng::uniform_fill(r, static_cast<std::size_t>(n));
  rank_draws(n, r, out);
}

}  // namespace

void mudarind(int n, int* out) {
  if (n <= 0) return;
  std::vector<double> r(static_cast<std::size_t>(n));
  mudarind_into(n, out, r.data());
}

namespace {

// Potential scale reduction of every slot from the running sums; true when
// every slot is at or below the threshold (a NaN slot does not object).
bool convergencec(const std::vector<double>& S1, const std::vector<double>& S2, int NP, int D,
                  int g, double thresh, std::vector<double>& pave, std::vector<double>& pvar) {
  const double gd = static_cast<double>(g);
  for (int i = 0; i < NP; ++i)
    for (int j = 0; j < D; ++j) {
      const std::size_t ij = static_cast<std::size_t>(i) * D + j;
      const double mean = S1[ij] / gd;
      const double s2 = (S2[ij] - gd * mean * mean) / (gd - 1.0);
      pave[ij] = static_cast<double>(static_cast<float>(mean));
      pvar[ij] = static_cast<double>(static_cast<float>(std::fabs(s2)));
    }
  const double gfac = static_cast<double>(static_cast<float>(g) / static_cast<float>(NP - 1));
  bool conv = true;
  for (int j = 0; j < D; ++j) {
    double M = 0.0, W = 0.0;
    for (int i = 0; i < NP; ++i) {
      M += pave[static_cast<std::size_t>(i) * D + j];
      W += pvar[static_cast<std::size_t>(i) * D + j];
    }
    M /= NP;
    W /= NP;
    double Bp = 0.0;
    for (int i = 0; i < NP; ++i) {
      const double d = pave[static_cast<std::size_t>(i) * D + j] - M;
      Bp += d * d;
    }
    const double B = gfac * Bp;
    const double R = W > 0.0 ? ((gd - 1.0) / gd * W + B / gd) / W : 10.0 * D * thresh + 9999.0;
    if (R > thresh) conv = false;  // NaN compares false and does not object
  }
  return conv;
}

}  // namespace

void de_optimized(LineFitness fitness, int D, const double* parv_min, const double* parv_max,
                  int NP, int batch, double F, double CR, double& K, double* best_ind,
                  double& bestfit, int& nevals, double T, const double* x, const double* y,
                  const double* w, int n, double* curves, double* popx_now, int startflag,
                  int& ngener, double Rthresh) {
  ngener = 0;
  nevals = 0;
  if (D < 1 || NP < 2 || n < 0) return;
  batch = std::max(batch, 1);
  const std::size_t PD = static_cast<std::size_t>(NP) * D;
  const std::size_t un = static_cast<std::size_t>(std::max(n, 0));

  double delta = std::numeric_limits<double>::max();
  for (int k = 1; k < n; ++k) delta = std::min(delta, x[k] - x[k - 1]);

  std::fill(popx_now, popx_now + PD, 0.0);
  std::vector<double> S1(PD, 0.0), S2(PD, 0.0), pave(PD), pvar(PD);
  std::vector<double> fitv(static_cast<std::size_t>(NP), 0.0);
  std::vector<double> memory_n(static_cast<std::size_t>(D));
  std::vector<double> popx_old(PD), trialpop(PD), rcross(PD), u(static_cast<std::size_t>(D));
  std::vector<int> ind1(static_cast<std::size_t>(NP)), ind2(static_cast<std::size_t>(NP));
  std::vector<double> rperm(static_cast<std::size_t>(std::max(NP, 4)));
  int P4[4];

  // Start population.
  for (int i = 0; i < NP; ++i) {
    double* row = popx_now + static_cast<std::size_t>(i) * D;
    if (i == 0 && startflag == 0) {
      std::copy(best_ind, best_ind + D, row);
    } else {
      rng::uniform_fill(u.data(), u.size());
      for (int j = 0; j < D; ++j) row[j] = parv_min[j] + u[j] * (parv_max[j] - parv_min[j]);
    }
    if (i == 1 && D >= 3) {
      double ymx = -std::numeric_limits<double>::max();
      for (int k = 0; k < n; ++k) ymx = std::max(ymx, y[k]);
      const int nl = (D - 3) / 3 + 1;
      for (int k = 1; k <= nl; ++k) {
        if (3 * k > D) break;
        row[3 * k - 2] = 1.2 * ymx;  // amplitude slot 3k-1
        row[3 * k - 1] = delta;      // sigma slot 3k
      }
    }
  }
  int ibest = 0;
  for (int i = 0; i < NP; ++i) {
    fitness(popx_now + static_cast<std::size_t>(i) * D, x, y, w, curves + i * un, n, D, fitv[i]);
    ++nevals;
    if (i == 0 || fitv[i] < fitv[ibest]) ibest = i;
  }
  bestfit = fitv[ibest];
  std::copy(popx_now + static_cast<std::size_t>(ibest) * D,
            popx_now + static_cast<std::size_t>(ibest + 1) * D, memory_n.begin());
  std::copy(memory_n.begin(), memory_n.end(), best_ind);

  for (;;) {
    for (int gen = 0; gen < batch; ++gen) {
      std::copy(popx_now, popx_now + PD, popx_old.begin());
      mudarind_into(4, P4, rperm.data());
      mudarind_into(NP, ind1.data(), rperm.data());
      // (i + P4[0]) mod NP, without a division per member.
      for (int i = 0, j = P4[0] % NP; i < NP; ++i, j = j + 1 == NP ? 0 : j + 1) ind2[i] = ind1[j];
      K = rng::uniform();
      rng::uniform_fill(rcross.data(), rcross.size());  // member index fastest
      for (int i = 0; i < NP; ++i) {
        const double* o = &popx_old[static_cast<std::size_t>(i) * D];
        const double* d1 = &popx_old[static_cast<std::size_t>(ind1[i] - 1) * D];
        const double* d2 = &popx_old[static_cast<std::size_t>(ind2[i] - 1) * D];
        double* t = &trialpop[static_cast<std::size_t>(i) * D];
        const double* rc = &rcross[static_cast<std::size_t>(i)];
        for (int j = 0; j < D; ++j) {
          const double v = o[j] + K * (memory_n[j] - o[j]) + F * (d1[j] - d2[j]);
          // The trial's value where CR exceeds the draw, else the member's:
          // selected by mask, without a branch on a random outcome.
          const std::uint64_t m = 0 - static_cast<std::uint64_t>(CR > rc[static_cast<std::size_t>(j) * NP]);
          t[j] = std::bit_cast<double>((std::bit_cast<std::uint64_t>(v) & m) |
                                       (std::bit_cast<std::uint64_t>(o[j]) & ~m));
        }
      }
      for (int i = 0; i < NP; ++i) {
        double* t = &trialpop[static_cast<std::size_t>(i) * D];
        double* row = popx_now + static_cast<std::size_t>(i) * D;
        for (int j = 0; j < D; ++j) t[j] = std::max(std::min(t[j], parv_max[j]), parv_min[j]);
        double f = 0.0;
        fitness(t, x, y, w, curves + i * un, n, D, f);
        ++nevals;
        if (f < fitv[i]) {
          std::copy(t, t + D, row);
          fitv[i] = f;
          if (f < bestfit) {
            bestfit = f;
            std::copy(t, t + D, best_ind);
            ibest = i;
          }
        } else if (i != ibest) {
          // Below -746 the exponential is 0 (the library would take its
          // slow underflow path to say so).
          const double arg = -0.5 * (f - fitv[i]) / T;
          const double p = arg < -746.0 ? 0.0 : std::exp(arg);
          const double ur = rng::uniform();
          if (std::isfinite(f) && p > ur) {
            std::copy(t, t + D, row);
            fitv[i] = f;
          }
        }
        double* s1 = &S1[static_cast<std::size_t>(i) * D];
        double* s2 = &S2[static_cast<std::size_t>(i) * D];
        for (int j = 0; j < D; ++j) {
          s1[j] += row[j];
          s2[j] += row[j] * row[j];
        }
      }
      std::copy(best_ind, best_ind + D, memory_n.begin());
      ++ngener;
    }
    bool conv = false;
    if (ngener > 1) conv = convergencec(S1, S2, NP, D, ngener, Rthresh, pave, pvar);
    if ((startflag == 1 || ngener >= 400) && (conv || ngener > 9999)) break;
  }

  for (int i = 0; i < NP; ++i) {
    double f = 0.0;
    fitness(popx_now + static_cast<std::size_t>(i) * D, x, y, w, curves + i * un, n, D, f);
  }
}

}  // namespace vesk
