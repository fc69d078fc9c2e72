/*
 * Sizes the per-wavelength grid vectors (allocate) and resets them between passes
 * (clear_for_pass); the reset keeps every vector's length and leaves grlambda untouched, so
 * allocate must run first.
 */
#include "input/grid_vectors.h"

namespace vesk {

void GridVectors::allocate(int n) {
  NGlambda = n;
  for (auto* v : {&grlambda, &grfluxes, &grerrors, &goerrors, &grweight, &glweight, &g1errors,
                  &grsmooth, &grmasked, &gomasked, &red_term, &synthesy, &maskzero, &maskprio,
                  &best_ssp, &residual})
    v->assign(static_cast<std::size_t>(n), 0.0);
  inflag.assign(static_cast<std::size_t>(n), 0);
}

void GridVectors::clear_for_pass() {
  for (auto* v : {&grfluxes, &grerrors, &goerrors, &g1errors, &grsmooth, &grmasked, &gomasked,
                  &red_term})
    v->assign(v->size(), -999.0);
  for (auto* v : {&grweight, &glweight, &synthesy, &maskzero, &maskprio, &best_ssp, &residual})
    v->assign(v->size(), 0.0);
  // Here nodata is sized from grlambda's length, since allocate does not set it, so it stays empty
  // until the first clear_for_pass.
  inflag.assign(grlambda.size(), 0);
  nodata.assign(grlambda.size(), 0);
}

}  // namespace vesk
