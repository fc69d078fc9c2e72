// The hot loops' exponential: the vector lanes (two, four and, where the
// processor has AVX-512F, eight) equal the scalar form bit for bit, and both stay within a few ulp of the C library's exp.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "toolkit/vecmath/vecexp.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace vesk::vecmath {
namespace {

// The eight-lane form on x[0 .. 7], where the processor has AVX-512F.
__attribute__((target("avx512f,avx512vl"))) void exp8(const double* x, double* y) {
  d8 v;
  std::memcpy(&v, x, sizeof v);
  v = exp_v8(v);
  std::memcpy(y, &v, sizeof v);
}

// Distance in units in the last place between two positive finite doubles.
std::int64_t ulps(double a, double b) {
  return std::llabs(std::bit_cast<std::int64_t>(a) - std::bit_cast<std::int64_t>(b));
}

TEST(VectorExp, LanesEqualScalarAndStayWithinThreeUlp) {
  std::mt19937_64 g(11);
  const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  // The whole admitted range, the line model's range and the extinction's.
  for (auto [lo, hi] : {std::pair{-700.0, 700.0}, std::pair{-18.2, 0.0}, std::pair{-3.0, 3.0}}) {
    std::uniform_real_distribution<double> u(lo, hi);
    std::int64_t worst = 0;
    for (int rep = 0; rep < 20000; ++rep) {
      const d4 x = {u(g), u(g), u(g), u(g)};
      const d4 y4 = exp_v(x);
      const d2 y2 = exp_v(d2{x[0], x[1]});
      double x8[8], y8[8];
      for (int l = 0; l < 8; ++l) x8[l] = l < 4 ? x[l] : u(g);
      if (wide) exp8(x8, y8);
      for (int l = 0; l < 8; ++l)
        if (wide) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(y8[l]), std::bit_cast<std::uint64_t>(exp_s(x8[l])))
              << x8[l];
        }
      for (int l = 0; l < 4; ++l) {
        const double s = exp_s(x[l]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(y4[l]), std::bit_cast<std::uint64_t>(s)) << x[l];
        if (l < 2) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(y2[l]), std::bit_cast<std::uint64_t>(s));
        }
        worst = std::max(worst, ulps(s, std::exp(x[l])));
      }
    }
    EXPECT_LE(worst, 3) << lo << " .. " << hi;
  }
  // Exact points: exp(0) = 1 and the table's own nodes.
  EXPECT_EQ(exp_s(0.0), 1.0);
  EXPECT_LE(ulps(exp_s(std::log(2.0)), 2.0), 1);
  EXPECT_LE(ulps(exp_s(-700.0), std::exp(-700.0)), 3);
}

}  // namespace
}  // namespace vesk::vecmath
