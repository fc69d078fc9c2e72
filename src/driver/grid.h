// The synthesis grid: its limits and the kernel size at its start.
#pragma once

#include "input/grid_vectors.h"

namespace vesk {

// Grid limits for a synthesis range; returns false when the step is not
// positive. NGlambda may exceed the capacity: the caller checks it.
bool synthesis_grid(double Olsynini, double Olsynfin, double Olsyndel, double& grid_lo,
                    double& grid_hi, long long& NGlambda);

inline constexpr int kMaxLambda = 20000;

// Kernel point count handed to the smoothing routines at a resolution (FWHM,
// Å) and grid start: max(41, trunc(Resolved / lambda0 * c / 6)).
int kernel_points(double Resolved, double lambda0);

}  // namespace vesk
