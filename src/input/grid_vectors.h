// The synthesis grid and its sixteen vectors, allocated once per run: the
// record every stage from the rebinning to the result files reads.
#pragma once

#include <vector>

namespace vesk {

struct GridVectors {
  double grid_lo = 0.0;   // first grid wavelength
  double grid_hi = 0.0;   // upper limit of the grid
  int NGlambda = 0;
  std::vector<double> grlambda, grfluxes, grerrors, goerrors, grweight, glweight, g1errors,
      grsmooth, grmasked, gomasked, red_term, synthesy, maskzero, maskprio, best_ssp, residual;
  // Pixels inside the runs flagged in the input (IsMaskOn = 1): out of the
  // fit for the whole pass, whatever later steps do to the mask.
  std::vector<unsigned char> inflag;
  // Pixels inside a gap of the observed sampling, which no observed point
  // supports: no data, like the pixels beyond the observed range.
  std::vector<unsigned char> nodata;

  // Allocates every vector with n points.
  void allocate(int n);
  // Pass start: the vectors that hold data of a spectrum go to -999, the
  // others (except grlambda) to 0.
  void clear_for_pass();
};

}  // namespace vesk
