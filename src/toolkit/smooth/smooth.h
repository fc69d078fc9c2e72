// Gaussian velocity convolutions of a spectrum on an evenly spaced grid:
// the line-of-sight velocity smoothing (shift and broadening), smoothing to a
// constant wavelength dispersion, and the edge-holding variant.
#pragma once

#include <span>

namespace vesk {

// fluxes_s := fluxes_o shifted by vc0_gals and broadened by a Gaussian of dispersion |vd_sigma[i]| (km/s) sampled at Ni_gauss points, at every lambda_s strictly inside the output window, else 0; all 0 when IsKeepOn != 1 (never written).
void losvdsmooth(std::span<const double> lambda_o, std::span<const double> fluxes_o,
                 std::span<const double> lambda_s, std::span<double> fluxes_s, double vc0_gals,
                 std::span<const double> vd_sigma, int Ni_gauss, int Nlambdas, int Nlambdao,
                 const int& IsKeepOn, int verbose = 0);

// out := in smoothed to the constant dispersion sigma [Angstrom] (losvdsmooth at velocity 0 with 299792.5 / lambda * sigma km/s); nothing when IsKeepOn != 1.
void smooth_lamb(std::span<const double> lambda, std::span<const double> fluxes_in,
                 std::span<double> fluxes_out, double sigma, int Ni_gauss, int n,
                 const int& IsKeepOn, int verbose = 0);

// The same convolution as losvdsmooth at every output point, the input held at its end values beyond its range; an uneven grid (relative tolerance) or a negative dispersion sets IsKeepOn := 0 with a report.
void gausssmooth(std::span<const double> lambda_o, std::span<const double> fluxes_o,
                 std::span<const double> lambda_s, std::span<double> fluxes_s, double vc0_gals,
                 std::span<const double> vd_sigma, int Ni_gauss, int Nlambdas, int Nlambdao,
                 int& IsKeepOn, int verbose = 0);

}  // namespace vesk
