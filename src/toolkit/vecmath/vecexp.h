// The exponential used by the hot loops: exp(x) = 2^(k/128) x exp(r) with
// |r| <= ln2/256, a 128-entry table of 2^(j/128) and a degree-5 polynomial,
// within about two ulp of the exact value. One scalar form and one form for
// any GCC double vector; both perform the same IEEE operations in the same
// order, so a lane of the vector form equals the scalar form bit for bit.
// The argument must lie within [-700, 700]; callers clamp.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// The vector helpers are inline and internal: their calling convention never
// crosses a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vesk::vecmath {

// Two lanes (one SSE2 register) and four lanes (one AVX register, or two
// SSE2 registers where AVX is not enabled).
typedef double d2 __attribute__((vector_size(16)));
typedef unsigned long long u2 __attribute__((vector_size(16)));
typedef long long l2 __attribute__((vector_size(16)));
typedef double d4 __attribute__((vector_size(32)));
typedef unsigned long long u4 __attribute__((vector_size(32)));
typedef long long l4 __attribute__((vector_size(32)));

namespace detail {

constexpr double kInvLn2N = 128.0 * 1.442695040888963407359924681001892137;
constexpr double kLn2NHi = 6.93147180369123816490e-01 / 128.0;
constexpr double kLn2NLo = 1.90821492927058770002e-10 / 128.0;
constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52

struct Exp2Table {
  double t[128];
  Exp2Table() {
    for (int j = 0; j < 128; ++j) t[j] = std::exp2(static_cast<double>(j) / 128.0);
  }
};
inline const Exp2Table kExp2Tab;

template <class V>
struct Bits;
template <>
struct Bits<d2> {
  using U = u2;
  static constexpr int n = 2;
};
template <>
struct Bits<d4> {
  using U = u4;
  static constexpr int n = 4;
};

}  // namespace detail

inline double exp_s(double x) {
  using namespace detail;
  const double t = x * kInvLn2N + kShift;
  const double kd = t - kShift;
  const std::uint64_t ki = std::bit_cast<std::uint64_t>(t);  // low bits hold k
  double r = x - kd * kLn2NHi;
  r = r - kd * kLn2NLo;
  const double r2 = r * r;
  // 1 + r + r^2/2 + r^3/6 + r^4/24 + r^5/120
  const double p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) + r2 * ((1.0 / 24.0) + r * (1.0 / 120.0)));
  const double tab = kExp2Tab.t[ki & 127];
  const double e = std::bit_cast<double>(((ki >> 7) + 1023) << 52);
  return (p * tab) * e;
}

template <class V>
__attribute__((always_inline)) inline V exp_v(V x) {
  using namespace detail;
  using U = typename Bits<V>::U;
  const V t = x * kInvLn2N + kShift;
  const V kd = t - kShift;
  const U ki = (U)t;
  V r = x - kd * kLn2NHi;
  r = r - kd * kLn2NLo;
  const V r2 = r * r;
  const V one = V{} + 1.0, half = V{} + 0.5, c24 = V{} + 1.0 / 24.0;
  const V p = (one + r) + r2 * ((half + r * (1.0 / 6.0)) + r2 * (c24 + r * (1.0 / 120.0)));
  const U j = ki & 127;
  V tab;
  for (int l = 0; l < Bits<V>::n; ++l) tab[l] = kExp2Tab.t[j[l]];
  const U e = ((ki >> 7) + 1023) << 52;
  return (p * tab) * (V)e;
}

template <class V>
__attribute__((always_inline)) inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
__attribute__((always_inline)) inline void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// True where the processor runs AVX2 code (checked once).
inline bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Test switch: when set, the hot loops take their plain scalar reference
// paths (same results, bit for bit). Only the tests set it.
inline bool& reference_paths() {
  static bool on = false;
  return on;
}

}  // namespace vesk::vecmath

#pragma GCC diagnostic pop
