// Convergence test of the population fit: potential-scale-reduction ratio of
// every slot over the changed individuals.
#pragma once

#include <span>

#include "toolkit/colmatrix.h"

namespace vesk::fit {

struct ConvVerdict {
  double mean_ratio = 0.0;  // Chromave (left unchanged when fewer than two changed)
  int mean_ok = 1;          // mean verdict
  int slot_ok = 1;          // slot verdict
  int problem = 0;          // a slot without positive within-variance
};

// paramave, paramvar: Nindivid x Numparam (individual x slot). gr_r_vec gets
// the ratio of every slot. With fewer than two changed individuals the
// population is not converged: both verdicts are 0 (mean ratio untouched).
void convergencec(int ngen, int Nindivid, int Numparam, const ColMatrix& paramave,
                  const ColMatrix& paramvar, double threshold, std::span<double> gr_r_vec,
                  ConvVerdict& v, std::span<const int> nchanged, std::span<const int> indexcom);

}  // namespace vesk::fit
