// Clocks and the random stream.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/random.h"

namespace {

TEST(Clock, ValuesAreSane) {
  auto t = vesk::clock::local_now();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
  EXPECT_GE(vesk::clock::wall_rate(), 1);
  auto a = vesk::clock::wall_ticks();
  auto b = vesk::clock::wall_ticks();
  EXPECT_GE(b, a);
  EXPECT_GE(vesk::clock::cpu_seconds(), 0.0);
}

TEST(Random, SeededStreamRepeatsAndStaysInRange) {
  using namespace vesk::rng;
  EXPECT_GE(seed_size(), 1);
  seed_from(123456);
  std::vector<double> a(1000);
  uniform_fill(a.data(), a.size());
  // seed_from(s) is the vector s, s+10, s+20, ...
  std::vector<int> v;
  for (int i = 0; i < seed_size(); ++i) v.push_back(123456 + 10 * i);
  seed(v);
  for (double x : a) EXPECT_EQ(uniform(), x);
  double sum = 0;
  for (double x : a) {
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    sum += x;
  }
  // Mean of 1000 uniform values: 0.5 with sigma 0.0091; 5 sigma bound.
  EXPECT_NEAR(sum / 1000.0, 0.5, 0.046);
  seed_from(123457);
  EXPECT_NE(uniform(), a[0]);
  seed_from(-2147483647 - 1);  // s + 10 i must not overflow
  EXPECT_LT(uniform(), 1.0);
}

// Draws inside a detour are those of the stream its seed starts; after it the
// stream before it goes on as if no draw had been taken meanwhile.
TEST(Random, DetourLeavesTheStreamWhereItWas) {
  using namespace vesk::rng;
  seed_from(7);
  const double first = uniform();
  std::vector<double> after(3);
  uniform_fill(after.data(), after.size());
  seed_from(0);
  const double from_zero = uniform();

  seed_from(7);
  EXPECT_EQ(uniform(), first);
  {
    const Detour d(0);
    EXPECT_EQ(uniform(), from_zero);
    for (int i = 0; i < 100; ++i) uniform();
  }
  for (double x : after) EXPECT_EQ(uniform(), x);
}

}  // namespace
