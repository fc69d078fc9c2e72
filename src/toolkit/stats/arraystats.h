// Array statistics: extremes, mean, deviation, variance and sum, and the mean
// absolute percentage deviation of a model from an observed spectrum.
#pragma once

#include <span>

namespace vesk {

// Over the first n values (n clamped to the array): min, max, mean, sigma = sqrt|variance|, corrected two-pass variance, sum; variance and sigma -999 when n < 2, mean -999 when n < 1.
void stats_array(std::span<const double> array, double& minarray, double& maxarray,
                 double& avearray, double& sigma, double& variance, double& sumarray, int n,
                 int verbose);

// 100 * sum |(o - s) / o| over the first n points with o > 0, s > 0, weight > 0, divided by n_valid (as single precision); 0 when n_valid <= 0.
double ave_abs_dev(std::span<const double> o_fluxes, std::span<const double> synthesy,
                   std::span<const double> o_weight, int n, int n_valid);

}  // namespace vesk
