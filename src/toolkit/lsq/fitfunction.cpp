// Least-squares fit of Gaussians with MINPACK's lmder1.
#include "toolkit/lsq/fitfunction.h"

#include <cminpack.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "platform/format.h"

namespace vesk {
namespace {

// Bridges lmder1's C callback to the caller's residual routine. An exception
// must not cross the C library: it stops the fit instead.
int trampoline(void* p, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac,
               int iflag) {
  // p is the LmResidual that fitfunction hands to lmder1 as its user pointer.
  const auto* residual = static_cast<const LmResidual*>(p);
  try {
    return (*residual)(m, n, x, fvec, fjac, ldfjac, iflag);
  } catch (...) {
    // A negative return tells lmder1 to stop the fit.
    return -1;
  }
}

using fmt::say;

}  // namespace

int fitfunction(const LmResidual& residual, std::span<const double> x__array,
                std::span<const double> y__array, int m, std::span<double> pararray,
                int Num_vars, int Numtries, int& status, int verbose) {
  // Counts are cut to what the spans hold. At least one try is made and at most 100.
  m = std::clamp(m, 0, static_cast<int>(std::min<std::size_t>(
                           {x__array.size(), y__array.size(), 2147483647u})));
  Num_vars = std::clamp(Num_vars, 0, static_cast<int>(std::min<std::size_t>(pararray.size(), 2147483647u)));
  Numtries = std::clamp(Numtries, 1, 100);
  const double tol = dpmpar(1);
  if (verbose == 1) {
    std::cout << '\n';
    say("[FitFunction]");
    say("... Numtries: " + fmt::fmt_trim("(i5)", Numtries));
    say("... Num_vars: " + fmt::fmt_trim("(i5)", Num_vars));
  }
  if (m > 0) {
    const auto [xlo, xhi] = std::minmax_element(x__array.begin(), x__array.begin() + m);
    const auto [ylo, yhi] = std::minmax_element(y__array.begin(), y__array.begin() + m);
    // Parameters come in triples led by amplitude and centre. A centre outside the data's x range
    // moves to mid-range, for example 4500 for x in 4000..5000. A zero amplitude starts at mid y
    // range. A leftover when Num_vars is not a multiple of 3 is left untouched.
    for (int k = 0; k < Num_vars / 3; ++k) {
      double& amp = pararray[3 * k];
      double& centre = pararray[3 * k + 1];
      if (centre < *xlo || centre > *xhi) centre = (*xhi - *xlo) * 0.5 + *xlo;
      if (amp == 0.0) amp = (*yhi - *ylo) * 0.5 + *ylo;
    }
  }
  int info = 0;
  // With no residual, no parameters or no points, no fit runs and info stays 0.
  if (residual && Num_vars > 0 && m > 0) {
    std::vector<double> fvec(m), fjac(static_cast<std::size_t>(m) * Num_vars),
        wa(5 * static_cast<std::size_t>(Num_vars) + m);
    std::vector<int> ipvt(Num_vars);
    void* p = const_cast<LmResidual*>(&residual);
    // Each try restarts lmder1 from the parameters the previous try ended with. wa holds
    // 5·Num_vars + m, the work size lmder1 needs.
    for (int t = 0; t < Numtries; ++t)
      info = lmder1(trampoline, p, m, Num_vars, pararray.data(), fvec.data(), fjac.data(), m, tol,
                    ipvt.data(), wa.data(), static_cast<int>(wa.size()));
  }
  if (verbose == 1) {
    say("... info: " + fmt::fmt_trim("(i5)", info));
    for (int k = 0; k < Num_vars; ++k)
      say("... par(" + fmt::fmt_trim("(i5)", k + 1) + "): " + fmt::fmt_trim("(e25.5)", pararray[k]));
    say("[FitFunction]");
  }
  // status is only raised, and only when lmder1 reports convergence of the sum of squares (info
  // 1). Otherwise it keeps the caller's value.
  if (info == 1) status = 1;
  return info;
}

}  // namespace vesk
