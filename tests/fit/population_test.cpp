// Convergence test and start compositions.
#include <gtest/gtest.h>

#include <numeric>

#include "fit/convergence.h"
#include "fit/generatepop.h"
#include "platform/random.h"

using namespace vesk::fit;

TEST(Convergence, VerdictsRatiosAndProblems) {
  const int NP = 4, P = 3;
  vesk::ColMatrix ave(NP, P), var(NP, P);
  for (int i = 0; i < NP; ++i)
    for (int j = 0; j < P; ++j) {
      ave(i, j) = 1.0;
      var(i, j) = 0.5;
    }
  std::vector<double> R(P);
  std::vector<int> changed(NP, 1), idx = {1, 1, 0};
  ConvVerdict v;
  // Identical means: R = (n - 1)/n.
  convergencec(100, NP, P, ave, var, 1.1, R, v, changed, idx);
  EXPECT_NEAR(R[0], 0.99, 1e-12);
  EXPECT_EQ(v.mean_ok, 1);
  EXPECT_EQ(v.slot_ok, 1);
  EXPECT_EQ(v.problem, 0);
  // A widely spread slot with indexcom 0 only moves the mean ratio.
  for (int i = 0; i < NP; ++i) ave(i, 2) = 10.0 * i;
  convergencec(100, NP, P, ave, var, 1.1, R, v, changed, idx);
  EXPECT_GT(R[2], 1.1);
  EXPECT_EQ(v.slot_ok, 1);
  EXPECT_EQ(v.mean_ok, 0);
  // A slot without within-variance: report, Rbad, problem flag, slot verdict 0.
  for (int i = 0; i < NP; ++i) var(i, 0) = 0.0;
  testing::internal::CaptureStdout();
  convergencec(100, NP, P, ave, var, 1.1, R, v, changed, idx);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[ConvergenceC] Within <= 000  0.000000"), std::string::npos);
  EXPECT_EQ(v.problem, 1);
  EXPECT_EQ(v.slot_ok, 0);
  EXPECT_EQ(R[0], 3 * 10.0 * 1.1 + 9999.0);
  // One changed individual: the population stalled, which counts as converged.
  std::vector<int> one = {0, 3, 0, 0};
  v.mean_ratio = 7.0;
  testing::internal::CaptureStdout();
  convergencec(100, NP, P, ave, var, 1.1, R, v, one, idx);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "... Problem with convergence no change in the individuals"),
            std::string::npos);
  EXPECT_EQ(v.mean_ok, 1);
  EXPECT_EQ(v.slot_ok, 1);
  EXPECT_EQ(v.mean_ratio, 7.0);
  EXPECT_EQ(R[1], 3 * 10.0 * 1.1 + 9999.0);
  // Counts beyond the tables handed in are never read.
  std::vector<int> all(NP, 2);
  std::vector<double> R5(5, -1.0);
  convergencec(100, 300, 5, ave, var, 1.1, R5, v, all, idx);
  EXPECT_EQ(R5[3], -1.0);
}

TEST(GeneratePop, CompositionsSumToOneWithinTheMaximum) {
  vesk::rng::seed_from(321);
  std::vector<double> one(1);
  ASSERT_TRUE(generatepop(one, 0.5));
  EXPECT_EQ(one[0], 1.0);
  for (int n : {2, 5, 45}) {
    std::vector<double> x(n);
    for (int rep = 0; rep < 50; ++rep) {
      ASSERT_TRUE(generatepop(x, 0.5));
      EXPECT_NEAR(std::accumulate(x.begin(), x.end(), 0.0), 1.0, 1e-12);
      int over = 0;
      for (double v : x) {
        EXPECT_GE(v, 0.0);
        if (v > 0.5) ++over;
      }
      EXPECT_LE(over, 1);  // only the rest of the last component may exceed it
    }
  }
  std::vector<double> x(4);
  EXPECT_FALSE(generatepop(x, 0.0));
  EXPECT_FALSE(generatepop(x, 1.1));
  testing::internal::CaptureStdout();
  generatepop(x, 0.5, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("     - Population Vector -     "), std::string::npos);
  EXPECT_NE(out.find("[GeneratePop]"), std::string::npos);
}
