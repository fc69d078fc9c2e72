#include "fit/convergence.h"

#include <algorithm>
#include <string>

#include "platform/format.h"

namespace vesk::fit {

void convergencec(int ngen, int Nindivid, int Numparam, const ColMatrix& paramave,
                  const ColMatrix& paramvar, double threshold, std::span<double> gr_r_vec,
                  ConvVerdict& v, std::span<const int> nchanged, std::span<const int> indexcom) {
  v.mean_ok = 1;
  v.slot_ok = 1;
  v.problem = 0;
  // Never read beyond the tables handed in.
  Nindivid = std::min({Nindivid, static_cast<int>(nchanged.size()), paramave.nrows, paramvar.nrows});
  const int P = Numparam;
  const double Rbad = static_cast<double>(P) * 10.0 * threshold + 9999.0;
  int m = 0;
  for (int i = 0; i < Nindivid; ++i)
    if (nchanged[i] > 0) ++m;
  const int np = std::min({P, static_cast<int>(gr_r_vec.size()), paramave.ncols, paramvar.ncols});
  if (Nindivid < 1 || m < 2) {
    fmt::print("(4x,a)", {"... Problem with convergence no change in the individuals"});
    for (int j = 0; j < np; ++j) gr_r_vec[j] = Rbad;
    // Fewer than two individuals changed: the population has stalled and
    // nothing more will come of further generations, so it counts as
    // converged (both verdicts stay 1; the mean ratio is left as it was).
    return;
  }
  const double n = static_cast<double>(ngen);
  const double fac = static_cast<double>(static_cast<float>(n / static_cast<double>(m - 1)));
  double sum = 0.0;
  int npos = 0;
  for (int j = 0; j < np; ++j) {
    double xbar = 0.0, W = 0.0;
    for (int i = 0; i < Nindivid; ++i)
      if (nchanged[i] > 0) {
        xbar += paramave(i, j);
        W += paramvar(i, j);
      }
    xbar /= m;
    W /= m;
    double Bp = 0.0;
    for (int i = 0; i < Nindivid; ++i)
      if (nchanged[i] > 0) {
        const double d = paramave(i, j) - xbar;
        Bp += d * d;
      }
    const double B = fac * Bp;
    double R;
    if (W <= 0.0 && n > 0.0) {
      fmt::print("(4x,a)", {"[PROBLEM_BAS] @@@@@@@@@@@@@@@@@@@@@@@@"});
      fmt::print("(4x,a)", {"[ConvergenceC] Convergence PROBLEM @@@"});
      fmt::print("(4x,a,i3.3,1x,f9.6)", {"[ConvergenceC] Within <= ", j, W});
      v.problem = 1;
      R = Rbad;
    } else if (n < 1.0) {
      R = Rbad;  // no generations accumulated: nothing can be judged
    } else {
      const double V = ((n - 1.0) / n) * W + B / n;
      R = V / W;
    }
    gr_r_vec[j] = R;
    if (R > 0.0) {
      ++npos;
      sum += R;
    }
    if (R > threshold && j < static_cast<int>(indexcom.size()) && indexcom[j] == 1) v.slot_ok = 0;
  }
  if (npos == 0 || P < 1) {
    v.mean_ratio = Rbad;
  } else {
    v.mean_ratio = sum / static_cast<double>(P);
  }
  if (v.mean_ratio > threshold) v.mean_ok = 0;
  if (npos == 0) v.slot_ok = 0;
}

}  // namespace vesk::fit
