// Interpolation of tabulated functions at one abscissa: linear with the one
// saved search position of the run, linear on a 0-based table, Akima and
// Lagrange.
#pragma once

#include <span>

namespace vesk {

// ny_value := linear interpolation of the first n points of the table at nx_value (both ends inside, 0 outside); the search starts at the run-wide saved position (restarted when ilastval < 1); ilastval returns the saved position as the call found it.
void linear1_deg(double nx_value, double& ny_value, std::span<const double> xold_vec,
                 std::span<const double> yold_vec, int n, int& ilastval, int verbose = 0);

// Linear interpolation in the table t[0..n], y[0..n] at x: 0 above t[n], the first segment continued below t[0].
double spline1_deg(int n, std::span<const double> t, std::span<const double> y, double x,
                   int verbose = 0);

// Akima's local cubic through the first n points (n >= 3) at New_xval; status 1, or 0 with New_yval = 0 when x == 0, x < ox[0] or x >= ox[n-1].
void akimainterp(int n, double New_xval, double& New_yval, std::span<const double> oxvector,
                 std::span<const double> oyvector, int& status, int verbose = 0);

// Lagrange polynomial through Np_order table points around x (0 at or beyond the table ends); Np_order above min(n, 20) is lowered to it in the caller's variable.
double lagrangeint(double x, std::span<const double> oxvector, std::span<const double> y, int n,
                   int& Np_order, int verbose = 0);

}  // namespace vesk
