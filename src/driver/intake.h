// Intake of an observed spectrum: repair of missing errors, flagged ends,
// resolution estimate and compaction to the valid points.
#pragma once

#include <vector>

namespace vesk {

// Points whose error is exactly 0 get flag 5 and an error from their
// neighbours, each run of such points on its own. Only used when at least one
// error is positive. n: number of valid points.
void fill_zero_errors(std::vector<double>& g_errors, std::vector<double>& g_masked, int n);

// The smallest and largest wavelength of the points with flag 0 among the
// first n; false (and both left as they were) when no point has flag 0.
bool unflagged_range(const std::vector<double>& g_lambda, const std::vector<double>& g_masked, int n,
                     double& lfirst, double& llast);

// Zeroes flux and error of every point at or beyond the first and last
// unflagged wavelengths (the flagged ends and those two points themselves).
void cut_flagged_ends(const std::vector<double>& g_lambda, std::vector<double>& g_fluxes,
                      std::vector<double>& g_errors, const std::vector<double>& g_masked, int n);

// Twice the largest absolute step between consecutive wavelengths.
double estimate_resolution(const std::vector<double>& g_lambda, int n);

// Keeps the elements whose wavelength is positive, in order.
void compact_valid(std::vector<double>& g_lambda, std::vector<double>& g_fluxes,
                   std::vector<double>& g_errors, std::vector<double>& g_masked);

// Takes the points whose wavelength, flux or error is not a finite number out
// of the spectrum by giving them the wavelength -999; returns how many. Slots
// with a finite wavelength that is not positive are no points and are left.
int drop_non_finite_points(std::vector<double>& g_lambda, const std::vector<double>& g_fluxes,
                           const std::vector<double>& g_errors);

// Number of positive wavelengths.
int count_positive(const std::vector<double>& v);

}  // namespace vesk
