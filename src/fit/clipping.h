// Residual clipping: outlying residuals between a spectrum and a model get
// weight 0 and mask code 5 in copies of the weights and the mask.
#pragma once

#include <span>

namespace vesk::fit {

// Returns nothing; omweight/ommasked receive the clipped copies (cleared over
// their whole length first), Ntotclip the number of clipped weighted points,
// clipundo 1 when a safety limit restored the inputs. IsKeepOn is handed to
// the window statistics only. isort selects the sort of the window statistics.
void clippingmet(std::span<const double> o_lambda, std::span<const double> o_fluxes,
                 std::span<const double> o_weight, std::span<const double> m_fluxes,
                 std::span<const double> o_masked, std::span<double> omweight,
                 std::span<double> ommasked, double sig_clip, int& Ntotclip, int clip_opt,
                 int N, int isort, int& clipundo, int& IsKeepOn, int verbose = 0);

}  // namespace vesk::fit
