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
#include <initializer_list>

#include <immintrin.h>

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
// Eight lanes: one AVX-512 register, used only in code built for AVX-512F.
typedef double d8 __attribute__((vector_size(64)));
typedef unsigned long long u8 __attribute__((vector_size(64)));
typedef long long l8 __attribute__((vector_size(64)));
typedef int i8 __attribute__((vector_size(32)));  // eight indices of a gather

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
template <>
struct Bits<d8> {
  using U = u8;
  static constexpr int n = 8;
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

// The lane-wise part of exp_v and exp_v8: the polynomial of the reduced
// argument, with the integer image ki of the scaled argument, whose low bits
// index the table and whose high bits make the exponent.
template <class V>
__attribute__((always_inline)) inline V exp_poly(V x, typename detail::Bits<V>::U& ki) {
  using namespace detail;
  using U = typename Bits<V>::U;
  const V t = x * kInvLn2N + kShift;
  const V kd = t - kShift;
  ki = (U)t;
  V r = x - kd * kLn2NHi;
  r = r - kd * kLn2NLo;
  const V r2 = r * r;
  const V one = V{} + 1.0, half = V{} + 0.5, c24 = V{} + 1.0 / 24.0;
  return (one + r) + r2 * ((half + r * (1.0 / 6.0)) + r2 * (c24 + r * (1.0 / 120.0)));
}

template <class V>
__attribute__((always_inline)) inline V exp_v(V x) {
  using namespace detail;
  using U = typename Bits<V>::U;
  U ki;
  const V p = exp_poly(x, ki);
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

// The eight-lane form for code built for AVX-512F: the same operations lane
// by lane, the table read with one gather.
__attribute__((target("avx512f,avx512vl"), always_inline)) inline d8 exp_v8(d8 x) {
  using namespace detail;
  u8 ki;
  const d8 p = exp_poly(x, ki);
  const u8 j = ki & 127;
  const d8 tab = (d8)_mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, (__m512i)j, kExp2Tab.t, 8);
  const u8 e = ((ki >> 7) + 1023) << 52;
  return (p * tab) * (d8)e;
}

// The processor paths of the hot loops, narrowest first. Each gives the same
// bits as the others.
enum class Path { plain = 0, avx2 = 1, avx512 = 2 };

// Test and benchmark switch: the widest path the hot loops may take (they
// still take none the processor lacks). Set before a pass, not during one.
inline Path& widest_path() {
  static Path p = Path::avx512;
  return p;
}

// Whether the processor runs AVX2 code, and AVX-512 code (F and VL, with
// AVX2, which its callers' tails use); checked once.
inline bool cpu_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
inline bool cpu_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2");
  return yes;
}

// True where the processor runs the path and the switch allows it.
inline bool have_avx2() { return cpu_avx2() && widest_path() >= Path::avx2; }
inline bool have_avx512() { return cpu_avx512() && widest_path() >= Path::avx512; }

// Name of a path, for test and benchmark messages; parse_path reads one back
// ("plain", "avx2", "avx512"), false for any other text.
inline const char* path_name(Path p) {
  return p == Path::avx512 ? "avx512" : p == Path::avx2 ? "avx2" : "plain";
}
inline bool parse_path(const char* s, Path& p) {
  for (Path q : {Path::plain, Path::avx2, Path::avx512})
    if (std::strcmp(s, path_name(q)) == 0) {
      p = q;
      return true;
    }
  return false;
}

// The paths this processor can run, narrowest first.
inline int supported_paths(Path* out) {
  int n = 0;
  out[n++] = Path::plain;
  if (cpu_avx2()) out[n++] = Path::avx2;
  if (cpu_avx512()) out[n++] = Path::avx512;
  return n;
}

// Test switch: when set, the hot loops take their plain scalar reference
// paths (same results, bit for bit). Only the tests set it.
inline bool& reference_paths() {
  static bool on = false;
  return on;
}

}  // namespace vesk::vecmath

#pragma GCC diagnostic pop
