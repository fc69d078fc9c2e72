// Flux-conserving resampling of a spectrum onto another wavelength grid
// through the running sum of its bins' contents.
#pragma once

#include <span>
#include <string>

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

// w[k] := v interpolated at the rising fractional 0-based positions u[k] (continued from the second-to-last interval).
void finterpolar(std::span<const double> v, std::span<const double> u, std::span<double> w);

}  // namespace vesk
