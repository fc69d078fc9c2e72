// Flux-conserving resampling of a spectrum onto another wavelength grid
// through the running sum of its bins' contents.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vesk {

// orfluxes := o_fluxes resampled onto orlambda (per_bins 1 conserves flux density, else the plain sum; i_method 0..4, others as 1); on a failure a problem report goes to standard output and arq_logs, IsKeepOn := 0 and orfluxes stays untouched.
void rebin1_spec(std::span<const double> o_lambda, std::span<const double> o_fluxes,
                 std::span<const double> orlambda, std::span<double> orfluxes, int per_bins,
                 int i_method, const std::string& arq_logs, int& IsKeepOn, int verbose = 0);

// Relative tolerance of the rebinning's clearing rules: 2.22044604926e-16.
double machineprecision();

// outwwbin[k] := fractional 0-based position of inpvecyy[k] in the rising inpvecxx (binary search); on failure a report goes to standard output and arq_logs and IsKeepOn := 0.
void findbiindex(std::span<const double> inpvecxx, std::span<const double> inpvecyy,
                 std::span<double> outwwbin, const std::string& arq_logs, int& IsKeepOn,
                 int verbose = 0);

// A stretch of a sampled spectrum without data: a step between neighbouring
// points wider than kGapSteps times both the spectrum's typical (median) step
// and the typical step of the points around it, so that a sampling that
// changes smoothly or in a few jumps (log-lambda grids, model spectra) has none.
struct SamplingGap {
  double lo = 0.0, hi = 0.0;  // wavelengths of the points on either side
};
inline constexpr double kGapSteps = 4.0;

// The gaps of the rising wavelengths o_lambda, in order; median_step (when
// given) receives the spectrum's median step (0 below two points).
std::vector<SamplingGap> sampling_gaps(std::span<const double> o_lambda,
                                       double* median_step = nullptr);

// no_data[j] := 1 (resized to orlambda) for the points of the rising grid
// orlambda that no point of o_lambda supports: inside one of its gaps and
// farther from both sides than half its median step and half the grid's own
// step there. The rebinning fills such points from the gap's two sides, not
// from data. Returns their number.
int unsupported_points(std::span<const double> o_lambda, std::span<const double> orlambda,
                       std::vector<unsigned char>& no_data);

// y at the points flagged in no_data := the straight line through the nearest
// unflagged points on either side (the one neighbour's value for a run at an
// end; nothing changes when no point is unflagged).
void bridge_points(std::span<const double> x, std::span<double> y,
                   std::span<const unsigned char> no_data);

// w[k] := v interpolated at the rising fractional 0-based positions u[k] (continued from the second-to-last interval).
void finterpolar(std::span<const double> v, std::span<const double> u, std::span<double> w);

}  // namespace vesk
