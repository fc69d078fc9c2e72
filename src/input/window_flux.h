// Flux of a spectrum at one wavelength and continuum level from two windows.
// Used by the normalisation, the fit, the statistics, the driver and the
// toolkit's noise routine.
#pragma once

#include <span>

namespace vesk {

// S_ReNorm := flux at `lambda0` by linear interpolation in the first n points
// of (wavelengths, fluxes). Fails (S_ReNorm = -999, status = 0, two-line
// problem report on standard output) when the wavelengths do not rise
// strictly, lambda0 lies outside wavelengths[0] .. wavelengths[n-1], n < 2 or
// n exceeds either vector. On success `status` is left unchanged.
void statsrenorm(std::span<const double> wavelengths, std::span<const double> fluxes,
                 double lambda0, double& S_ReNorm, int n, int& status, int verbose = 0);

// Continuum at lambda_c on the straight line through (blue window middle,
// blue median) and (red window middle, red median). Medians are taken over
// points with mask exactly 0 and flux strictly above Sgreater. A window with
// fewer than 2 usable points, or a failure of the window statistics, gives
// -999 and status 0; otherwise status 1. Identical windows give that window's
// median. Only the first n values of each vector are used.
double evalcfluxes(std::span<const double> wavelengths, std::span<const double> fluxes,
                   std::span<const double> mask, double lambda_c, double bilambda,
                   double bflambda, double rilambda, double rflambda, double Sgreater, int n,
                   int isort, int& status, int verbose = 0);

}  // namespace vesk
