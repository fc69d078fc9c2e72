// The nebular column of a population vector: its coefficient follows the
// ionising photons of the vector's stellar columns, and the light it adds to
// the luminosities follows from that coefficient. One routine for each, used
// by the objective, the statistics and the ASCII report alike.
//
// Conventions: the nebular column is normalised to its flux fneb at lbd_norm
// per unit photon rate; a vector's stellar part at lbd_norm is scale x sum_j x_j
// (x_j the light fractions), reddened with the stars' A_V; the nebular part is
// reddened with the gas's A_V, so the model holds the nebular column's
// coefficient times the extinction of the gas relative to the stars at
// lbd_norm.
#pragma once

#include <cmath>
#include <span>

namespace vesk {

// Hydrogen-ionising photons per unit light at lbd_norm of a vector's S stellar
// columns: sum_j x(j) qhc[j] / fluxnorm[j], j = 0 .. S-1 (x(j) the light
// fraction of column j). A column without a flux at lbd_norm, or whose term
// is not a finite number, carries no photons.
template <class Fractions>
inline double ionising_per_light(Fractions x, int S, std::span<const double> qhc,
                                 std::span<const double> fluxnorm) {
  double Q = 0.0;
  for (int j = 0; j < S; ++j) {
    if (fluxnorm[j] == 0.0) continue;
    const double q = x(j) * qhc[j] / fluxnorm[j];
    if (std::isfinite(q)) Q += q;
  }
  return Q;
}

// The nebular extinction at lbd_norm relative to the stellar one,
// 10^(-0.4 (A_V,gas - A_V,stars) qlbdnorm): 1 when the gas shares the stars'
// extinction.
inline double nebular_relative_extinction(double av_gas, double av_stars, double qlbdnorm) {
  return std::pow(10.0, -0.4 * (av_gas - av_stars) * qlbdnorm);
}

// The coefficient of the nebular column in the model of a vector, which is
// the model's nebular flux at lbd_norm (normalised units).
//   scale     : the vector's scale |x_0|
//   Self_Con  : 0, the coefficient is free: scale x |slot| (the vector's own
//               nebular slot); otherwise it follows the stellar photons:
//               scale x Q x fneb (Q from ionising_per_light)
//   rel_ext   : the gas's extinction relative to the stars' at lbd_norm
//               (nebular_relative_extinction; 1 where the gas takes the
//               stars' A_V)
//   leak      : the fitted leakage factor (1 where none is fitted)
inline double nebular_coefficient(double scale, double Q, double fneb, double slot, int Self_Con,
                                  double rel_ext, double leak) {
  double c = Self_Con == 0 ? std::fabs(scale * slot) : scale * Q * fneb;
  c *= rel_ext;
  c *= leak;
  return c;
}

// The light at lbd_norm the nebular column adds to a luminosity, free of the
// gas's extinction: coefficient x 10^(0.4 A_V,gas qlbdnorm) x galsnorm (the
// fluxsneb of the statistics). With the coefficient taken with its relative
// extinction this is set by the stellar photons alone, whatever A_V,gas is.
inline double nebular_light(double coefficient, double fluxsneb) { return coefficient * fluxsneb; }

// galsnorm x 10^(0.4 A_V qlbdnorm): the factor that turns a normalised flux
// at lbd_norm reddened with A_V into light free of extinction.
inline double dereddened_scale(double galsnorm, double av, double qlbdnorm) {
  return galsnorm * std::pow(10.0, qlbdnorm * (0.4 * av));
}

}  // namespace vesk
