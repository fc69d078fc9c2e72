/*
 * Checks integralall, which integrates a tabulated y(x) between two limits by one of several rules
 * picked by a method number, against hand-worked sums, a smooth function and its failure cases,
 * and checks gausslegcoe with quadratureg, which build and apply Gauss-Legendre nodes and weights.
 * Each integralall call takes a keep flag by reference: a refused input returns -999 and sets keep
 * to 0, while limits reaching past both ends of the table only print warnings and leave keep at 1.
 * The integ helper hides that screen output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "toolkit/integrate/integrate.h"

namespace vesk {
namespace {

using V = std::vector<double>;

// integ passes the table length as the count and a local keep flag of 1 unless one is given, and
// discards what integralall prints.
double integ(const V& x, const V& y, double a, double b, int method, int* keep = nullptr) {
  int k = 1;
  testing::internal::CaptureStdout();
  const double r = integralall(x, y, a, b, static_cast<int>(x.size()), keep ? *keep : k, method, 0);
  testing::internal::GetCapturedStdout();
  return r;
}

TEST(IntegralAll, PublishedCasesForEveryRule) {
  const V x{1, 2, 3, 4}, one{1, 1, 1, 1}, lin{1, 2, 3, 4};
  struct Case {
    const V* y;
    double a, b;
    // On x = 1..4, method 0 adds the left value of each unit step (1+2+3 = 6 for lin) and method 1
    // the right value (2+3+4 = 9). Methods 2, 4, 5 and 6 give the trapezoid value 7.5, and method
    // 3 counts all four samples at unit width (1+2+3+4 = 10).
    double expected[7];  // methods 0..6
  } cases[] = {
      {&one, 1, 4, {3, 3, 3, 4, 3, 3, 3}},
      {&lin, 1, 4, {6, 9, 7.5, 10, 7.5, 7.5, 7.5}},
      {&lin, 1.5, 3.5, {4.25, 5.75, 5, 6, 5, 5, 5}},
      {&one, 1.5, 3.5, {2, 2, 2, 2.5, 2, 2, 2}},
      {&one, 0, 5, {3, 3, 3, 4, 3, 3, NAN}},
  };
  for (const auto& c : cases)
    for (int m = 0; m <= 6; ++m) {
      // NAN marks a method not checked for that case: the limits 0..5 run past the table, where
      // the Gauss rule counts the function as zero.
      if (std::isnan(c.expected[m])) continue;
      EXPECT_NEAR(integ(x, *c.y, c.a, c.b, m), c.expected[m], 1e-12)
          << "method " << m << " limits " << c.a << " " << c.b;
    }
  // Method numbers outside 0..6 give the same 10 as method 3.
  EXPECT_EQ(integ(x, lin, 1, 4, 7), 10);
  EXPECT_EQ(integ(x, lin, 1, 4, -1), 10);
}

TEST(IntegralAll, GaussRuleOnSmoothFunctionAndNodeCap) {
  V x(500), y(500);
  for (int i = 0; i < 500; ++i) {
    x[i] = i * 0.01;
    y[i] = x[i] * x[i];
  }
  // Linear interpolation of x^2 on a 0.01 grid: integral within 1e-5 of 1/3 x^3.
  const double exact = std::pow(4.99, 3) / 3;
  // 4.99^3 / 3 is about 41.42, and each of three rules must land within 2e-4 of it.
  EXPECT_NEAR(integ(x, y, 0, 4.99, 6), exact, 2e-4);
  EXPECT_NEAR(integ(x, y, 0, 4.99, 2), exact, 2e-4);
  EXPECT_NEAR(integ(x, y, 0, 4.99, 5), exact, 2e-4);
  // Outside the table the Gauss rule counts the function as 0.
  const V t{1, 2, 3, 4}, one{1, 1, 1, 1};
  // Four nodes on [0, 5]: the two inner ones fall inside the table.
  EXPECT_NEAR(integ(t, one, 0, 5, 6), 2 * 2.5 * 0.6521451548625461, 1e-12);
}

// Each case must return -999, clear keep and print its reason with a four-blank indent. The cases
// are limits meeting the table only at one end, a repeated abscissa, an empty table and NaN
// limits.
TEST(IntegralAll, FailuresAndWarnings) {
  const V x{1, 2, 3, 4}, y{1, 1, 1, 1};
  struct Case {
    V x;
    double a, b;
    const char* reason;
  } cases[] = {{x, 4, 9, "[IntegralALL] λ & F is out of range @@"},
               {x, -3, 1, "[IntegralALL] λ & F is out of range @@"},
               {{1, 2, 2, 4}, 1, 4, "[IntegralALL] λ is not in increasing @"},
               {{}, 1, 4, "[IntegralALL] λ & F is out of range @@"},
               {x, NAN, 3, "[IntegralALL] λ & F is out of range @@"},
               {x, 2, NAN, "[IntegralALL] λ & F is out of range @@"}};
  for (const auto& c : cases) {
    int keep = 1;
    testing::internal::CaptureStdout();
    const double r = integralall(c.x, y, c.a, c.b, static_cast<int>(c.x.size()), keep, 3, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, -999);
    EXPECT_EQ(keep, 0);
    EXPECT_NE(out.find(std::string("    ") + c.reason), std::string::npos) << out;
  }
  int keep = 1;
  testing::internal::CaptureStdout();
  // Limits 0..5 reach past both ends, so each end gets its own warning, but the call is not
  // refused.
  integralall(x, y, 0, 5, 4, keep, 3, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(keep, 1);
  EXPECT_NE(out.find("    [IntegralALL] WARNING! lambda_i is out of range"), std::string::npos);
  EXPECT_NE(out.find("    [IntegralALL] WARNING! lambda_f is out of range"), std::string::npos);
}

TEST(IntegralAll, LimitsInsideOneSegmentAndReversed) {
  const V x{1, 2, 3, 4}, lin{1, 2, 3, 4};
  for (int m = 0; m <= 6; ++m) {
    const double r = integ(x, lin, 2.2, 2.6, m);
    // Inside the one segment 2.2..2.6, of width 0.4, method 0 takes the value at the lower limit
    // and method 1 the value at the upper. The others take the midpoint value 2.4, which is exact
    // for a straight line.
    EXPECT_NEAR(r, m == 0 ? 0.4 * 2.2 : m == 1 ? 0.4 * 2.6 : 0.4 * 2.4, 1e-12) << m;
  }
  // Swapping the limits flips the sign: the trapezoid value over 1..4 is 7.5, so 4..1 gives -7.5.
  EXPECT_NEAR(integ(x, lin, 4, 1, 2), -7.5, 1e-12);
}

TEST(GaussLegCoe, NodesAndWeightsIntegratePolynomials) {
  for (int n : {1, 2, 5, 20, 200}) {
    V nodes(n), w(n);
    gausslegcoe(nodes, w, -1, 3, n);
    double s0 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
      s0 += w[i];
      s2 += w[i] * nodes[i] * nodes[i];
    }
    // The weights sum to the interval length 3 - (-1) = 4 for every node count.
    EXPECT_NEAR(s0, 4, 1e-12);
    // One node is exact only up to degree 1, so the x^2 check (28/3) starts at two nodes.
    if (n >= 2) {
      EXPECT_NEAR(s2, (27.0 + 1.0) / 3, 1e-11);
    }
  }
  double integral = 0;
  V nodes(5), w(5);
  gausslegcoe(nodes, w, 0, 1, 5);
  // quadratureg sums weight times function value over the nodes into integral; over 0..1, t^9
  // integrates to 1/10.
  quadratureg([](double t) { return std::pow(t, 9); }, nodes, w, 5, integral);
  EXPECT_NEAR(integral, 0.1, 1e-14);  // 5 nodes are exact to degree 9
}

}  // namespace
}  // namespace vesk
