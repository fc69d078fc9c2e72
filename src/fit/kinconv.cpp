#include "fit/kinconv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "toolkit/vecmath/vecexp.h"

// The vector helpers below are internal; their calling convention never
// crosses a library boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vesk::fit {

namespace {
constexpr double kC = 299792.5;  // speed of light of the velocity smoothing
}

bool KinConv::setup(std::span<const double> lambda, int N, int Ni_gauss) {
  N_ = 0;
  if (N < 2 || Ni_gauss < 2 || lambda.size() < static_cast<std::size_t>(N)) return false;
  const double d = lambda[1] - lambda[0];
  if (!(d > 0.0)) return false;
  for (int i = 1; i < N; ++i) {
    const double di = lambda[i] - lambda[i - 1];
    if (!(std::fabs(di - d) <= 1e-6 * d)) return false;
  }
  N_ = N;
  K_ = Ni_gauss;
  dl_ = d;
  lam_.assign(lambda.begin(), lambda.begin() + N);
  const double step = 20.0 / static_cast<double>(K_ - 1);
  vel_.resize(K_);
  wk_.resize(K_);
  for (int k = 0; k < K_; ++k) {
    const double u = -10.0 + static_cast<double>(k) * step;
    vel_[k] = u / kC;
    wk_[k] = std::exp(-u * u / 2.0) * step / 2.5066282746310002;
  }
  // Eight-lane reads take up to sixteen coefficients from a lane's segment
  // on: zeros after the last one keep them inside the arrays.
  a_.assign(N_ + 16, 0.0);
  b_.assign(N_ + 16, 0.0);
  in_.assign(N_, 0);
  P_.assign(static_cast<std::size_t>(N_) * K_, 0.0);
  J_.assign(static_cast<std::size_t>(N_) * K_, -1);
  return true;
}

void KinConv::lines(const double* f) {
  for (int j = 0; j + 1 < N_; ++j) {
    a_[j] = (f[j + 1] - f[j]) / (lam_[j + 1] - lam_[j]);
    b_[j] = f[j] - a_[j] * lam_[j];
  }
  a_[N_ - 1] = a_[N_ - 2];
  b_[N_ - 1] = f[N_ - 1] - a_[N_ - 1] * lam_[N_ - 1];
}

// Positions and segments are stored kernel point by kernel point (row k
// holds every pixel's), so apply runs along the pixels. A pixel outside the
// window gets no segment at any kernel point.
void KinConv::set_kinematics(double v, double sigma) {
  if (N_ < 2) return;
  const double lo = lam_[0] + lam_[0] * (sigma / kC + v / kC);
  const double hi = lam_[N_ - 1] - lam_[N_ - 1] * sigma / kC;
  const double s = std::fabs(sigma);
  const double l1 = lam_[0], lN = lam_[N_ - 1];
  const std::size_t N = static_cast<std::size_t>(N_);
  for (int i = 0; i < N_; ++i) {
    const double li = lam_[i];
    in_[i] = (lo < li && li < hi) ? 1 : 0;
    for (int k = 0; k < K_; ++k) {
      double& P = P_[k * N + i];
      int& J = J_[k * N + i];
      P = 0.0;
      J = -1;
      if (!in_[i]) continue;
      const double p = li / ((v / kC + 1.0) + s * vel_[k]);
      P = p;
      // Outside the grid, or not a number (no kinematics): no contribution.
      if (p > l1 && p < lN) {
        double t = std::trunc((p - l1) / dl_);
        t = std::min(std::max(t, 0.0), static_cast<double>(N_ - 1));
        J = static_cast<int>(t);
      }
    }
  }
}

namespace {

// Kernel sum of one pixel at li: the sampled straight-line pieces weighted
// in kernel order. Positions outside the grid (or not numbers) add nothing.
inline double kernel_sum(double li, const double* invd, const double* wk, const double* a,
                         const double* b, int K, int N, double l1, double lN, double inv_dl) {
  double sum = 0.0;
  for (int k = 0; k < K; ++k) {
    const double p = li * invd[k];
    if (!(p > l1 && p < lN)) continue;
    int j = static_cast<int>((p - l1) * inv_dl);
    if (j > N - 1) j = N - 1;
    sum += wk[k] * (p * a[j] + b[j]);
  }
  return sum;
}

typedef double d4 __attribute__((vector_size(32)));
typedef long long l4 __attribute__((vector_size(32)));
typedef int i4 __attribute__((vector_size(16)));
typedef double d2 __attribute__((vector_size(16)));

__attribute__((always_inline)) inline d2 ld2(const double* p) {
  d2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Line coefficients a[j], b[j] of the four lanes' segments. Neighbouring
// pixels mostly fall on neighbouring segments (the kernel stretches the grid
// by well under a pixel per pixel): where `run` says so in every lane, they
// are read as one run of a and one of b. Otherwise they come from the
// interleaved pieces (ab[2j] = a[j], ab[2j + 1] = b[j]), where one load
// brings both of a lane's coefficients.
__attribute__((always_inline)) inline void coeffs4(i4 j, i4 run, const double* a, const double* b,
                                                   const double* ab, d4& av, d4& bv) {
  if (_mm_movemask_epi8((__m128i)run) == 0xffff) {
    std::memcpy(&av, a + j[0], sizeof av);
    std::memcpy(&bv, b + j[0], sizeof bv);
    return;
  }
  const d2 p0 = ld2(ab + 2 * j[0]), p1 = ld2(ab + 2 * j[1]);
  const d2 p2 = ld2(ab + 2 * j[2]), p3 = ld2(ab + 2 * j[3]);
  const d4 x02 = __builtin_shufflevector(p0, p2, 0, 1, 2, 3);  // a0 b0 a2 b2
  const d4 x13 = __builtin_shufflevector(p1, p3, 0, 1, 2, 3);  // a1 b1 a3 b3
  av = __builtin_shufflevector(x02, x13, 0, 4, 2, 6);
  bv = __builtin_shufflevector(x02, x13, 1, 5, 3, 7);
}

// Kernel sums of four pixels at once, each with its own sum in kernel order:
// the same operations as kernel_sum lane by lane. A lane whose position lies
// off the grid adds an exact zero (its segment index is only clamped so the
// load stays inside the arrays).
__attribute__((always_inline)) inline d4 kernel_sum4(d4 li, const double* invd, const double* wk,
                                                     const double* a, const double* b,
                                                     const double* ab, int K, int N, double l1,
                                                     double lN, double inv_dl) {
  d4 sum = {0.0, 0.0, 0.0, 0.0};
  const d4 lo = d4{} + l1, hi = d4{} + lN;
  const i4 step = {0, 1, 2, 3};
  for (int k = 0; k < K; ++k) {
    const d4 p = li * invd[k];
    const l4 in = (p > lo) & (p < hi);
    const d4 q = (p - l1) * inv_dl;
    const d4 qc = (d4)((l4)q & in);  // off-grid lanes: 0
    i4 j = __builtin_convertvector(qc, i4);
    j = j > N - 1 ? N - 1 : j;
    d4 av, bv;
    coeffs4(j, j == j[0] + step, a, b, ab, av, bv);
    const d4 t = wk[k] * (p * av + bv);
    sum += (d4)((l4)t & in);
  }
  return sum;
}

// Entry points take and give plain arrays: a 32-byte vector must not cross
// between code built for different instruction sets.
void kernel4_plain(const double* li, const double* invd, const double* wk, const double* a,
                   const double* b, const double* ab, int K, int N, double l1, double lN,
                   double inv_dl, double* out) {
  d4 l;
  std::memcpy(&l, li, sizeof l);
  const d4 r = kernel_sum4(l, invd, wk, a, b, ab, K, N, l1, lN, inv_dl);
  std::memcpy(out, &r, sizeof r);
}

__attribute__((target("avx2"))) void kernel4_avx2(const double* li, const double* invd,
                                                  const double* wk, const double* a,
                                                  const double* b, const double* ab, int K, int N,
                                                  double l1, double lN, double inv_dl,
                                                  double* out) {
  d4 l;
  std::memcpy(&l, li, sizeof l);
  const d4 r = kernel_sum4(l, invd, wk, a, b, ab, K, N, l1, lN, inv_dl);
  std::memcpy(out, &r, sizeof r);
}

using vecmath::d8;
using vecmath::i8;
using vecmath::l8;

// Line coefficients of eight lanes' segments j (each within 0 .. N - 1) with
// AVX-512: one run of a and one of b where the segments run on from the
// first lane's; else, where every lane's segment lies within sixteen of the
// first lane's, picked from two runs of each (the arrays reach sixteen past
// N - 1); otherwise two gathers.
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void coeffs8(i8 j,
                                                                              const double* a,
                                                                              const double* b,
                                                                              d8& av, d8& bv) {
  const int j0 = j[0];
  const i8 d = j - j0;
  const i8 step = {0, 1, 2, 3, 4, 5, 6, 7};
  if (_mm256_movemask_epi8((__m256i)(d == step)) == -1) {
    std::memcpy(&av, a + j0, sizeof av);
    std::memcpy(&bv, b + j0, sizeof bv);
    return;
  }
  if (_mm256_cmplt_epu32_mask((__m256i)d, _mm256_set1_epi32(16)) == 0xff) {
    const __m512i ix = (__m512i)__builtin_convertvector(d, l8);
    av = (d8)_mm512_permutex2var_pd(_mm512_loadu_pd(a + j0), ix, _mm512_loadu_pd(a + j0 + 8));
    bv = (d8)_mm512_permutex2var_pd(_mm512_loadu_pd(b + j0), ix, _mm512_loadu_pd(b + j0 + 8));
    return;
  }
  av = (d8)_mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, (__m256i)j, a, 8);
  bv = (d8)_mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xff, (__m256i)j, b, 8);
}

// kernel_sum4 for eight pixels at once, lane by lane the same operations.
__attribute__((target("avx512f,avx512vl"))) void kernel8_avx512(
    const double* li, const double* invd, const double* wk, const double* a, const double* b, int K,
    int N, double l1, double lN, double inv_dl, double* out) {
  d8 l;
  std::memcpy(&l, li, sizeof l);
  d8 sum = d8{};
  const d8 lo = d8{} + l1, hi = d8{} + lN;
  for (int k = 0; k < K; ++k) {
    const d8 p = l * invd[k];
    const l8 in = (p > lo) & (p < hi);
    const d8 q = (p - l1) * inv_dl;
    const d8 qc = (d8)((l8)q & in);  // off-grid lanes: 0
    i8 j = __builtin_convertvector(qc, i8);
    j = j > N - 1 ? N - 1 : j;
    d8 av, bv;
    coeffs8(j, a, b, av, bv);
    const d8 t = wk[k] * (p * av + bv);
    sum += (d8)((l8)t & in);
  }
  std::memcpy(out, &sum, sizeof sum);
}

// Convolution pixel by pixel, each pixel's sum in kernel order: the plain
// form, and the same sums built kernel point by kernel point over the pixels
// (each pixel still adds its terms in kernel order, off-grid terms as exact
// zeros), four pixels at a time.
void apply_plain(const double* P, const int* J, const double* wk, const double* a, const double* b,
                 const char* in, int K, int N, double* out) {
  const std::size_t n = static_cast<std::size_t>(N);
  for (int i = 0; i < N; ++i) {
    double sum = 0.0;
    if (in[i])
      for (int k = 0; k < K; ++k) {
        const int j = J[k * n + i];
        if (j >= 0) sum += wk[k] * (P[k * n + i] * a[j] + b[j]);
      }
    out[i] = sum;
  }
}

__attribute__((always_inline)) inline void apply_rows(const double* P, const int* J,
                                                      const double* wk, const double* a,
                                                      const double* b, const double* ab, int K,
                                                      int N, double* out) {
  const std::size_t n = static_cast<std::size_t>(N);
  std::fill(out, out + N, 0.0);
  const i4 step = {0, 1, 2, 3};
  const i4 none = {-1, -1, -1, -1};
  for (int k = 0; k < K; ++k) {
    const double* Pk = P + k * n;
    const int* Jk = J + k * n;
    const d4 w = d4{} + wk[k];
    int i = 0;
    for (; i + 4 <= N; i += 4) {
      i4 j;
      std::memcpy(&j, Jk + i, sizeof j);
      const i4 valid = j > none;
      j = j & valid;  // off-grid lanes read segment 0 and add zero
      d4 av, bv;
      coeffs4(j, (j == j[0] + step) & valid, a, b, ab, av, bv);
      d4 p;
      std::memcpy(&p, Pk + i, sizeof p);
      const d4 t = w * (p * av + bv);
      const l4 use = __builtin_convertvector(valid, l4);
      d4 o;
      std::memcpy(&o, out + i, sizeof o);
      o += (d4)((l4)t & use);
      std::memcpy(out + i, &o, sizeof o);
    }
    for (; i < N; ++i) {
      const int j = Jk[i];
      if (j >= 0) out[i] += wk[k] * (Pk[i] * a[j] + b[j]);
    }
  }
}

void apply_rows_plain(const double* P, const int* J, const double* wk, const double* a,
                      const double* b, const double* ab, int K, int N, double* out) {
  apply_rows(P, J, wk, a, b, ab, K, N, out);
}

__attribute__((target("avx2"))) void apply_rows_avx2(const double* P, const int* J,
                                                     const double* wk, const double* a,
                                                     const double* b, const double* ab, int K,
                                                     int N, double* out) {
  apply_rows(P, J, wk, a, b, ab, K, N, out);
}

// apply_rows with AVX-512F: eight pixels per kernel point.
__attribute__((target("avx512f,avx512vl"))) void apply_rows_avx512(const double* P, const int* J,
                                                                   const double* wk,
                                                                   const double* a, const double* b,
                                                                   int K, int N, double* out) {
  const std::size_t n = static_cast<std::size_t>(N);
  std::fill(out, out + N, 0.0);
  const i8 none = i8{} - 1;
  for (int k = 0; k < K; ++k) {
    const double* Pk = P + k * n;
    const int* Jk = J + k * n;
    const d8 w = d8{} + wk[k];
    int i = 0;
    for (; i + 8 <= N; i += 8) {
      i8 j;
      std::memcpy(&j, Jk + i, sizeof j);
      const i8 valid = j > none;
      j = j & valid;  // off-grid lanes read segment 0 and add zero
      d8 av, bv;
      coeffs8(j, a, b, av, bv);
      d8 p;
      std::memcpy(&p, Pk + i, sizeof p);
      const d8 t = w * (p * av + bv);
      const l8 use = __builtin_convertvector(valid, l8);
      d8 o;
      std::memcpy(&o, out + i, sizeof o);
      o += (d8)((l8)t & use);
      std::memcpy(out + i, &o, sizeof o);
    }
    for (; i < N; ++i) {
      const int j = Jk[i];
      if (j >= 0) out[i] += wk[k] * (Pk[i] * a[j] + b[j]);
    }
  }
}

}  // namespace

void KinConv::apply(const double* f, double* out) {
  if (N_ < 2) return;
  lines(f);
  if (vecmath::reference_paths()) {
    apply_plain(P_.data(), J_.data(), wk_.data(), a_.data(), b_.data(), in_.data(), K_, N_, out);
    return;
  }
  if (vecmath::have_avx512()) {
    apply_rows_avx512(P_.data(), J_.data(), wk_.data(), a_.data(), b_.data(), K_, N_, out);
    return;
  }
  interleave();
  if (vecmath::have_avx2())
    apply_rows_avx2(P_.data(), J_.data(), wk_.data(), a_.data(), b_.data(), ab_.data(), K_, N_,
                    out);
  else
    apply_rows_plain(P_.data(), J_.data(), wk_.data(), a_.data(), b_.data(), ab_.data(), K_, N_,
                     out);
}

void KinConv::interleave() {
  ab_.resize(2 * static_cast<std::size_t>(N_));
  for (int j = 0; j < N_; ++j) {
    ab_[2 * j] = a_[j];
    ab_[2 * j + 1] = b_[j];
  }
}

double KinConv::chi2_at(const double* f, double v, double sigma, const std::vector<int>& idx,
                        const double* o_fluxes, const double* o_weight) {
  if (N_ < 2) return 0.0;
  lines(f);
  const double lo = lam_[0] + lam_[0] * (sigma / kC + v / kC);
  const double hi = lam_[N_ - 1] - lam_[N_ - 1] * sigma / kC;
  const double s = std::fabs(sigma);
  const double l1 = lam_[0], lN = lam_[N_ - 1];
  const double inv_dl = 1.0 / dl_;
  // Reciprocal kernel factors, once per call.
  invd_.resize(K_);
  double* invd = invd_.data();
  const int K = K_, N = N_;
  for (int k = 0; k < K; ++k) invd[k] = 1.0 / ((v / kC + 1.0) + s * vel_[k]);
  const double *a = a_.data(), *b = b_.data(), *wk = wk_.data();
  auto add = [&](double& chi, int i, double sum) {
    const double o = o_fluxes[i], w = o_weight[i];
    if (w > 0.0 && o > 0.0 && sum > 0.0) chi += w * (sum - o) * (sum - o);
  };
  double chi = 0.0;
  if (vecmath::reference_paths()) {
    for (int i : idx) {
      const double li = lam_[i];
      if (!(lo < li && li < hi)) continue;  // model 0 there: not counted
      add(chi, i, kernel_sum(li, invd, wk, a, b, K, N, l1, lN, inv_dl));
    }
    return chi;
  }
  // Four pixels of the window at a time (eight with AVX-512F); their terms
  // are added in pixel order.
  const bool avx512 = vecmath::have_avx512();
  if (!avx512) interleave();
  const double* ab = ab_.data();
  const bool avx2 = vecmath::have_avx2();
  const int width = avx512 ? 8 : 4;
  int grp[8], g = 0;
  auto flush = [&](int m) {
    double li[8], sum[8];
    for (int l = 0; l < width; ++l) li[l] = lam_[grp[l < m ? l : 0]];
    if (avx512)
      kernel8_avx512(li, invd, wk, a, b, K, N, l1, lN, inv_dl, sum);
    else if (avx2)
      kernel4_avx2(li, invd, wk, a, b, ab, K, N, l1, lN, inv_dl, sum);
    else
      kernel4_plain(li, invd, wk, a, b, ab, K, N, l1, lN, inv_dl, sum);
    for (int l = 0; l < m; ++l) add(chi, grp[l], sum[l]);
  };
  for (int i : idx) {
    const double li = lam_[i];
    if (!(lo < li && li < hi)) continue;
    grp[g++] = i;
    if (g == width) {
      flush(width);
      g = 0;
    }
  }
  if (g > 0) flush(g);
  return chi;
}

}  // namespace vesk::fit
