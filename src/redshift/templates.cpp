// Line-list template spectra and the thresholded copy of the redshift search.
#include <algorithm>
#include <cmath>

#include "platform/format.h"
#include "redshift/detredshift.h"

namespace vesk {

// Every pixel starts at zero and each of the m lines then writes its weight into a window of half
// width h. When windows overlap, a later line overwrites the values of an earlier one rather than
// adding to them.
void simulateels(const double* o_lambda, double* o_fluxes, int n, const double* r_lambda,
                 const double* weights, const double* halfwidths, int m, int Near_Pts,
                 int /*IsKeepOn*/, int verbose) {
  if (verbose == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[SimulateELs]"});
  }
  // With no pixels or no buffers, the function returns before anything is written.
  if (n < 1 || o_lambda == nullptr || o_fluxes == nullptr) return;
  std::fill(o_fluxes, o_fluxes + n, 0.0);
  for (int j = 0; j < m; ++j) {
    const double c = r_lambda[j], h = halfwidths[j], w = weights[j];
    if (Near_Pts == 0) {
      int k = 0, first = -1, last = -1;
      for (int i = 0; i < n; ++i) {
        // On an ascending grid the pixels inside [c - h, c + h] are contiguous, so first..last are
        // exactly the k pixels written here. For example, w = 6 over 3 pixels leaves 2 on each.
        if (c - h <= o_lambda[i] && o_lambda[i] <= c + h) {
          o_fluxes[i] = w;
          ++k;
          if (first < 0) first = i;
          last = i;
        }
      }
      if (k > 0)
        for (int i = first; i <= last; ++i) o_fluxes[i] /= k;
    } else if (Near_Pts == 1) {
      // A centre outside the grid adds nothing to the template.
      if (!(o_lambda[0] <= c && c <= o_lambda[n - 1])) continue;
      // Nearest pixel (the lower one on a tie) on the ascending grid.
      const double* it = std::lower_bound(o_lambda, o_lambda + n, c);
      int p = static_cast<int>(it - o_lambda);
      if (p >= n) p = n - 1;
      if (p > 0 && std::fabs(c - o_lambda[p - 1]) <= std::fabs(o_lambda[p] - c)) p = p - 1;
      const double lo = o_lambda[p] - h, hi = o_lambda[p] + h;
      const int i0 = static_cast<int>(std::lower_bound(o_lambda, o_lambda + n, lo) - o_lambda);
      const int i1 = static_cast<int>(std::upper_bound(o_lambda, o_lambda + n, hi) - o_lambda);
      // Pixels within h of the nearest pixel share the weight. With a spacing of 1 Å and h = 1.5,
      // the pixels p-1, p and p+1 each get w/3. The floor of 1 only guards the division when the
      // window is empty.
      const int k = std::max(1, i1 - i0);
      for (int i = i0; i < i1; ++i) o_fluxes[i] = w / k;
    }
  }
  if (verbose == 1) {
    fmt::print("(4x,a)", {"... Grid spectrum created"});
    fmt::print("(4x,a,a)", {"... Near_Pts: ", fmt::fmt_trim("(i15)", Near_Pts)});
    fmt::print("(4x,a)", {"[SimulateELs]"});
  }
}

// A NaN source fails the >= test, so it takes the fill value or leaves the target unchanged.
void replace_ima(const double* source, double* target, double threshold, int n,
                 const double* fill) {
  for (int i = 0; i < n; ++i) {
    if (source[i] >= threshold)
      target[i] = source[i];
    else if (fill != nullptr)
      target[i] = fill[i];
  }
}

}  // namespace vesk
