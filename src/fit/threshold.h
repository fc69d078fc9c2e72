// Component cut before each cycle of the second stage: mean log ages and the
// stellar components that the cycle keeps.
#pragma once

#include <span>
#include <vector>

namespace vesk::fit {

struct ThresholdResult {
  double meanLage = 0.0;   // light-weighted mean log age
  double meanMage = 0.0;   // mass-weighted mean log age (-999 when the total mass is 0)
  double mindLage = 0.1;
  int Numfinal = 0;        // number of kept components
  int jstep = 0;           // window steps (j)
};

// popx_ori: vector on all base columns (>= Numparam slots). popx_aux receives
// the renormalised copy (Numparam slots). work_index receives the order of
// the renormalised fractions (nothing reads it). indexnew (>= S entries)
// receives the kept component numbers (1-based, increasing) followed by 0.
// age_base, fluxnorm, mst_base: >= S entries.
void threshold_c(std::span<const double> popx_ori, std::span<double> popx_aux,
                 std::span<const double> age_base, std::span<const double> fluxnorm,
                 std::span<const double> mst_base, std::vector<int>& work_index,
                 std::span<int> indexnew, double Threshold, ThresholdResult& r,
                 double av_star, double qlbdnorm, double galsnorm, int Numparam, int S,
                 int Num_mets, int verbose);

}  // namespace vesk::fit
