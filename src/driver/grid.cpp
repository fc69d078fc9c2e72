#include "driver/grid.h"

#include <algorithm>
#include <cmath>

#include "fit/desynthesis.h"

namespace vesk {

bool synthesis_grid(double Olsynini, double Olsynfin, double Olsyndel, double& grid_lo,
                    double& grid_hi, long long& NGlambda) {
  grid_lo = Olsynini - 250.0;
  if (grid_lo <= 0.0) grid_lo = 1.0;  // a grid at 0 Å or below cannot be rebinned onto
  grid_hi = Olsynfin + 250.0;
  if (!(Olsyndel > 0.0) || !std::isfinite(Olsyndel) || !std::isfinite(grid_lo) ||
      !std::isfinite(grid_hi))
    return false;
  double span = (grid_hi - grid_lo) / Olsyndel;
  if (span < 0.0) span = -1.0;
  // Clamp before converting: a huge span only needs to be known as too large.
  NGlambda = span > 1e9 ? 1000000000LL : static_cast<long long>(std::trunc(span)) + 1;
  return NGlambda >= 1;
}

int kernel_points(double Resolved, double lambda0) {
  return fit::kernel_points(Resolved / lambda0 * 299792.458);
}

}  // namespace vesk
