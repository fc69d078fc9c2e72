// Integration of tabulated functions between two limits by seven rules, and
// the Gauss-Legendre nodes and weights.
#pragma once

#include <functional>
#include <span>

namespace vesk {

// Integral of the first n points of (sxvalues, syvalues) from lambda_i to lambda_f; method 0 left, 1 right, 2 trapezoid, 3 (and any other) weighted sum, 4 midpoint, 5 Simpson, 6 Gauss-Legendre; -999 and IsKeepOn = 0 on a range or order failure.
double integralall(std::span<const double> sxvalues, std::span<const double> syvalues,
                   double lambda_i, double lambda_f, int n, int& IsKeepOn, int method,
                   int verbose = 0);

// First n places of xx_array / x_weight := nodes / weights of the n-point Gauss-Legendre rule on [a, b].
void gausslegcoe(std::span<double> xx_array, std::span<double> x_weight, double a, double b,
                 int n);

// integral := sum of func(xx_array[i]) * x_weight[i] over the first n nodes (0 when n < 1).
void quadratureg(const std::function<double(double)>& func, std::span<const double> xx_array,
                 std::span<const double> x_weight, int n, double& integral, int verbose = 0);

}  // namespace vesk
