// Array statistics and the mean absolute percentage deviation.
#include "toolkit/stats/arraystats.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "platform/format.h"

namespace vesk {

// Makes one pass for the extremes and the sum over the clamped count, then a second pass around
// the mean for the variance. With a count of 0 the extremes keep their start values (the largest
// double for min and its negative for max), and the sum stays 0.
void stats_array(std::span<const double> array, double& minarray, double& maxarray,
                 double& avearray, double& sigma, double& variance, double& sumarray, int n,
                 int verbose) {
  // n is clamped to [0, size], and the size itself is capped at the int maximum, so a negative n
  // acts as an empty array and a too-large n reads only existing elements.
  const int nn = std::clamp(n, 0, static_cast<int>(std::min<std::size_t>(array.size(), 2147483647u)));
  minarray = std::numeric_limits<double>::max();
  maxarray = -std::numeric_limits<double>::max();
  sumarray = 0.0;
  for (int i = 0; i < nn; ++i) {
    minarray = std::min(minarray, array[i]);
    maxarray = std::max(maxarray, array[i]);
    sumarray += array[i];
  }
  // The count enters in single precision, as the callers' statistics expect.
  // An empty array has no mean: the missing value, never 0/0.
  avearray = nn >= 1 ? sumarray / static_cast<double>(static_cast<float>(nn)) : -999.0;
  if (nn >= 2) {
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < nn; ++i) {
      const double d = array[i] - avearray;
      s1 += d;
      s2 += d * d;
    }
    // Corrected two-pass variance: s1 is the sum of deviations, which is zero in exact arithmetic,
    // so subtracting s1*s1/nn removes the rounding left in the mean. For 1, 2, 3: mean 2, s1 0, s2
    // 2, variance 2/2 = 1.
    variance = (s2 - s1 * s1 / nn) / (nn - 1);
    // fabs keeps sqrt away from a tiny negative variance left by rounding.
    sigma = std::sqrt(std::fabs(variance));
  } else {
    variance = -999.0;
    sigma = -999.0;
  }
  if (verbose == 1) {
    std::cout << '\n';
    fmt::print("(4x,a)", {"[Stats_Array]"});
    fmt::print("(4x,a,a)", {"... minarray: ", fmt::fmt_trim("(e25.7)", minarray)});
    fmt::print("(4x,a,a)", {"... maxarray: ", fmt::fmt_trim("(e25.7)", maxarray)});
    fmt::print("(4x,a,a)", {"... sumarray: ", fmt::fmt_trim("(e25.7)", sumarray)});
    fmt::print("(4x,a,a,a,a)", {"... avearray: ", fmt::fmt_trim("(e25.7)", avearray), " +/- ",
                               fmt::fmt_trim("(e25.7)", sigma)});
    fmt::print("(4x,a)", {"[Stats_Array]"});
  }
}

double ave_abs_dev(std::span<const double> o_fluxes, std::span<const double> synthesy,
                   std::span<const double> o_weight, int n, int n_valid) {
  // No array is read past the shortest of the three.
  const std::size_t size = std::min({o_fluxes.size(), synthesy.size(), o_weight.size()});
  const std::size_t nn = n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), size) : 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < nn; ++i) {
    // Points with a non-positive observed value, model value or weight add nothing. The divisor is
    // still the caller's n_valid, not a count made here.
    if (o_fluxes[i] > 0.0 && synthesy[i] > 0.0 && o_weight[i] > 0.0)
      sum += std::fabs((o_fluxes[i] - synthesy[i]) / o_fluxes[i]);
  }
  // Without a count of valid points there is no deviation to report.
  if (n_valid <= 0) return 0.0;
  // For o = {2, 4}, s = {1, 4}, weights 1 and n_valid 2: sum 0.5, result 0.5 * 100 / 2 = 25.
  return sum * 100.0 / static_cast<double>(static_cast<float>(n_valid));
}

}  // namespace vesk
