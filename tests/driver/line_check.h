// Checks of the emission-line results of a whole pass against an independent
// fit of the residual spectrum the pass wrote.
#pragma once

#include <string>

namespace vesk::test {

// Fits Gaussians on a linear continuum to the residual (observed minus best
// model, rows 1 and 4 of the spectra image `stem`_1D.fits) around Hbeta,
// [OIII] 5007 and the Halpha + [NII] blend, and expects the block-1 fluxes of
// the emission-line image `stem`_EL.fits to agree within `tolerance`
// (relative). Reports through GoogleTest expectations.
void expect_line_fluxes_match_residual(const std::string& stem, double tolerance);

}  // namespace vesk::test
