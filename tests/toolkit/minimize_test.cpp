/*
 * Checks the one-dimensional minimisers. bracketingm grows a start pair a, b into a triple a, b, c
 * with f(b) no higher than f(a) and below f(c), and returns the three values. goldenslumbers
 * narrows such a triple to a tolerance, stores the abscissa in xmin and returns the function value
 * there. Both take a Func1D that receives x by reference, the known-minima test runs them in that
 * order, and each prints a warning once it passes 100 iterations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "toolkit/minimize/minimize.h"

namespace vesk {
namespace {

TEST(Bracketing, ParabolaBracketedInFirstCycle) {
  int calls = 0;
  Func1D f = [&](double& x) {
    ++calls;
    return (x - 2) * (x - 2);
  };
  double a = 0, b = 1, c, fa, fb, fc;
  // From a = 0 and b = 1 the first guess is c = 1 + 1.618034 * (1 - 0) = 2.618034. A parabola
  // through the three points lands exactly on 2, so the bracket becomes (1, 2, 2.618034) after
  // four evaluations.
  bracketingm(a, b, c, fa, fb, fc, f);
  EXPECT_EQ(a, 1.0);
  EXPECT_NEAR(b, 2.0, 1e-15);
  EXPECT_DOUBLE_EQ(c, 2.618034);
  EXPECT_EQ(calls, 4);
}

TEST(Bracketing, StartsExchangedAndBracketHolds) {
  Func1D f = [](double& x) { return std::cosh(x - 7.3); };
  double a = 1, b = 0, c, fa, fb, fc;  // f(b) > f(a): exchanged, walk uphill-free
  bracketingm(a, b, c, fa, fb, fc, f);
  // The triple may come back in either direction, so both orders are accepted, and the minimum at
  // 7.3 must lie between a and c.
  EXPECT_TRUE((a < b && b < c) || (c < b && b < a));
  EXPECT_LE(fb, fa);
  EXPECT_LT(fb, fc);
  EXPECT_TRUE(std::min(a, c) <= 7.3 && 7.3 <= std::max(a, c));
}

TEST(Bracketing, ConstantFunctionWarnsAfter101Cycles) {
  int calls = 0;
  Func1D f = [&](double&) {
    ++calls;
    return 0.0;
  };
  double a = 0, b = 1, c, fa, fb, fc;
  testing::internal::CaptureStdout();
  // On a constant function no cycle finds a lower value, so bracketingm stops after 101 cycles
  // with two warning lines and fewer than 400 evaluations.
  bracketingm(a, b, c, fa, fb, fc, f);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "    ... WARNING bracketing has more than 100 iterations\n"
            "    ... Usually this happens when there are ZERO arrays\n");
  EXPECT_LT(calls, 400);
}

TEST(GoldenSlumbers, RefinesKnownMinima) {
  struct Case {
    double (*fn)(double);
    double a, b, xmin;
  } cases[] = {{[](double x) { return (x - 2) * (x - 2) + 1; }, 0, 1, 2},
               {[](double x) { return std::cos(x); }, 2, 2.5, M_PI},
               {[](double x) { return std::pow(x - 150.0, 4) + 3 * std::pow(x - 150.0, 2); }, 10, 30, 150}};
  for (const auto& c : cases) {
    Func1D f = [&](double& x) { return c.fn(x); };
    double a = c.a, b = c.b, cc, fa, fb, fc, xmin = 0;
    bracketingm(a, b, cc, fa, fb, fc, f);
    const double fmin = goldenslumbers(a, b, cc, 1e-8, xmin, f);
    EXPECT_NEAR(xmin, c.xmin, 1e-6 * std::max(1.0, c.xmin));
    // The returned value is the function evaluated at the returned xmin.
    EXPECT_DOUBLE_EQ(fmin, c.fn(xmin));
  }
}

TEST(GoldenSlumbers, MinimumAtZeroWarnsAndTieGivesX2) {
  Func1D f = [](double& x) { return x * x; };
  double xmin = 1;
  testing::internal::CaptureStdout();
  // A bracket centred on the minimum at 0 drives goldenslumbers past 100 iterations and a warning,
  // but xmin still ends within 1e-12 of 0.
  goldenslumbers(-1, 0, 1, 1e-6, xmin, f);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("    ... WARNING GoldenSlumbers has more than 100 iterations"), std::string::npos);
  EXPECT_NEAR(xmin, 0, 1e-12);
  Func1D flat = [](double&) { return 5.0; };
  // Tolerance met at once: f1 == f2 returns x2 = b.
  EXPECT_EQ(goldenslumbers(0, 1, 1.5, 10.0, xmin, flat), 5.0);
  EXPECT_EQ(xmin, 1.0);
}

}  // namespace
}  // namespace vesk
