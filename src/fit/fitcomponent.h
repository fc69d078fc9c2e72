// Single-component fits: every base column on its own, broadened with the
// best stellar kinematics, scaled and reddened to match the spectrum.
#pragma once

#include <span>

#include "toolkit/colmatrix.h"

namespace vesk::fit {

// b_fluxes: N x (>= ncols) base columns. Outputs basepopx, basechi2,
// baseadev, basegext (>= ncols entries, cleared over their whole length) and
// best_ssp (>= N). IsKeepOn is handed to the convolution only.
void fitcomponent(std::span<const double> o_lambda, const ColMatrix& b_fluxes,
                  std::span<const double> o_fluxes, std::span<const double> o_weight,
                  std::span<const double> red_term, std::span<double> best_ssp,
                  std::span<double> basepopx, std::span<double> basechi2,
                  std::span<double> baseadev, std::span<double> basegext, double v_sys,
                  double v_disp, double av_low, double av_upp, int N, int Nleffect, int ncols,
                  int Ni_gauss, int& IsKeepOn, int verbose = 0);

}  // namespace vesk::fit
