// Least-squares fit of a sum of Gaussians by the MINPACK Levenberg-Marquardt
// driver lmder1.
#pragma once

#include <functional>
#include <span>

namespace vesk {

// The caller's residual routine in MINPACK lmder form: iflag 1 fills fvec[0..m-1] with the residuals at x[0..n-1]; iflag 2 fills fjac (column-major, leading dimension ldfjac) with their derivatives; returning a negative value stops the fit. The routine reaches its data through its own captures.
using LmResidual = std::function<int(int m, int n, const double* x, double* fvec, double* fjac,
                                     int ldfjac, int iflag)>;

// Fits pararray (amplitude, centre, sigma per Gaussian) to the m points (x__array, y__array) with Numtries successive lmder1 runs (start values outside the data repaired first); status := 1 when the last run ends with info 1, else unchanged; returns that info.
int fitfunction(const LmResidual& residual, std::span<const double> x__array,
                std::span<const double> y__array, int m, std::span<double> pararray,
                int Num_vars, int Numtries, int& status, int verbose);

}  // namespace vesk
