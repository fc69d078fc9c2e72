// Friedmann-Lemaitre relations for matter, a cosmological constant and
// curvature.
#include "toolkit/cosmology/cosmology.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/format.h"

namespace vesk {
namespace {

constexpr double kLight = 299792.458;              // km/s
constexpr double kHubbleTime = 977820241026.4698;  // yr, for H0 = 1 km/s/Mpc
constexpr double kStep = 1e-5;                     // redshift step of the sums
// Cap on the integration steps; at a step of 1e-5 it spans a redshift range of 5000.
constexpr double kMaxSteps = 500000000.0;

using fmt::say;

}  // namespace

void cosmo_param(double& Omega_m0, double& Omega_L0, double& Omega_k0, double& aceleraq,
                 int N_type_C, int verbose) {
  // Each case solves Omega_m0 + Omega_L0 + Omega_k0 = 1 together with aceleraq = Omega_m0/2 -
  // Omega_L0 for the two unknowns. For example, case 1 with Omega_m0 0.3 and Omega_L0 0.7 gives
  // Omega_k0 0 and aceleraq -0.55.
  switch (N_type_C) {
    case 1:
      Omega_k0 = 1.0 - Omega_m0 - Omega_L0;
      aceleraq = Omega_m0 * 0.5 - Omega_L0;
      break;
    case 2:
      Omega_L0 = 1.0 - Omega_m0 - Omega_k0;
      aceleraq = Omega_k0 - 1.0 + 1.5 * Omega_m0;
      break;
    case 3:
      Omega_m0 = 1.0 - Omega_L0 - Omega_k0;
      aceleraq = 0.5 - 0.5 * Omega_k0 - 1.5 * Omega_L0;
      break;
    case 4:
      Omega_k0 = 1.0 + aceleraq - 1.5 * Omega_m0;
      Omega_L0 = 0.5 * Omega_m0 - aceleraq;
      break;
    case 5:
      Omega_k0 = 1.0 - 2.0 * aceleraq - 3.0 * Omega_L0;
      Omega_m0 = 1.0 - Omega_L0 - Omega_k0;
      break;
    case 6:
      Omega_m0 = (1.0 + aceleraq - Omega_k0) * 2.0 / 3.0;
      Omega_L0 = 1.0 - Omega_m0 - Omega_k0;
      break;
    default:
      break;
  }
  if (verbose == 1) {
    say("[Cosmo_Param]");
    say("... N_type_C: " + fmt::fmt_trim("(i15)", N_type_C));
    say("... Omega_m0: " + fmt::fmt_trim("(f25.5)", Omega_m0));
    say("... Omega_L0: " + fmt::fmt_trim("(f25.5)", Omega_L0));
    say("... Omega_k0: " + fmt::fmt_trim("(f25.5)", Omega_k0));
    say("... aceleraq: " + fmt::fmt_trim("(f25.5)", aceleraq));
    say("[Cosmo_Param]");
  }
}

double argumendtdz(double z, double Omega_L0, double aceleraq) {
  const double zp = 1.0 + z;
  // E^2(z) with Omega_m0 written as 2(aceleraq + Omega_L0). It expands to Omega_m0 (1+z)^3 +
  // Omega_k0 (1+z)^2 + Omega_L0.
  const double e2 = ((aceleraq + Omega_L0) * 2.0 * z + 1.0 - Omega_L0) * zp * zp + Omega_L0;
  return 1.0 / (zp * std::sqrt(e2));
}

double luminosityd(double z, double aceleraq, double Omega_L0) {
  const double zp = 1.0 + z;
  // The same E^2(z), using (2+z)z = (1+z)^2 - 1. A non-positive value returns 0 instead of taking
  // its root.
  const double e2 = zp * zp * ((aceleraq + Omega_L0) * 2.0 * z + 1.0) - (2.0 + z) * z * Omega_L0;
  return e2 > 0.0 ? 1.0 / std::sqrt(e2) : 0.0;
}

double ageofgalaxy(double z, double z_max, double H0, double& Omega_m0, double& Omega_L0,
                   double& Omega_k0, double& aceleraq, int N_type_C, int verbose) {
  cosmo_param(Omega_m0, Omega_L0, Omega_k0, aceleraq, N_type_C, verbose);
  double age = 0.0;
  if (z < z_max) {
    double steps = std::floor((z_max - z) / kStep) + 1.0;  // in floating point: no overflow
    // An infinite or very large span fails this test; it is capped with a printed warning, so the
    // sum then stops short of z_max.
    if (!(steps <= kMaxSteps)) {
      say("[PROBLEM_FIT] @@@@@@@@@@@@@@@@@@@@@@@@");
      say("[AgeOfGalaxy] N_p   > 500000000 points");
      steps = kMaxSteps;
    }
    const long long N = static_cast<long long>(steps);
    double s = 0.0, t = z;
    // Left Riemann sum stepping upward from z in steps of 1e-5.
    for (long long k = 0; k < N; ++k) {
      s = s + argumendtdz(t, Omega_L0, aceleraq) * kStep;
      t = t + kStep;
    }
    // Converts the dimensionless integral to years through the Hubble time for H0 = 1, divided by
    // H0.
    age = s * kHubbleTime / H0;
    // A parameter set whose expansion rate vanishes, or H0 = 0, has no age.
    if (!std::isfinite(age)) age = -999.0;
  }
  if (verbose == 1) {
    say("[AgeOfGalaxy]");
    say("... AgeOfGalaxy: " + fmt::fmt_trim("(f25.5)", age));
    say("[AgeOfGalaxy]");
  }
  return age;
}

double cosmol_dist(double z, double H0, double& Omega_k0, double& Omega_L0, double& Omega_m0,
                   double& aceleraq) {
  cosmo_param(Omega_m0, Omega_L0, Omega_k0, aceleraq, 1, 0);
  // With Omega_L0 exactly 0, the closed form at the end is used instead of the numerical integral.
  if (Omega_L0 != 0.0) {
    if (!(z > 0.0)) return 0.0;
    double steps = std::floor(z / kStep) + 1.0;
    if (!(steps <= kMaxSteps)) steps = kMaxSteps;
    const long long K = static_cast<long long>(steps);
    double D = 0.0, t = 0.0;
    for (long long k = 0; k < K; ++k) {
      D = D + luminosityd(t, aceleraq, Omega_L0) * kStep;
      t = t + kStep;
    }
    // Curvature correction of the comoving distance: sinh for Omega_k0 > 0, sin clamped at 0 for
    // Omega_k0 < 0, and unchanged when flat.
    if (Omega_k0 > 0.0) {
      const double r = std::sqrt(Omega_k0);
      D = std::sinh(r * D) / r;
    } else if (Omega_k0 < 0.0) {
      const double r = std::sqrt(-Omega_k0);
      D = std::max(0.0, std::sin(r * D) / r);
    }
    // The factor (1+z) turns the corrected distance into a luminosity distance, and c/H0 gives the
    // Mpc scale.
    return (1.0 + z) * kLight * D / H0;
  }
  // Closed form for zero cosmological constant in terms of aceleraq; e.g. z=1 and aceleraq=0.5
  // give c/H0 * (1 + 0.5/(sqrt(2)+1.5)), about 1.1716 c/H0.
  return kLight * z / H0 *
         (1.0 + (1.0 - aceleraq) * z / (std::sqrt(1.0 + 2.0 * aceleraq * z) + 1.0 + aceleraq * z));
}

double hdistlinear(double z) {
  if (!(z > 0.0)) return 0.0;
  const double zp2 = (1.0 + z) * (1.0 + z);
  // v/c = ((1+z)^2 - 1)/((1+z)^2 + 1); e.g. z=1 gives 3/5, so 0.6 * 299792.458 / 70 is about
  // 2569.6 Mpc.
  return (zp2 - 1.0) * kLight / (zp2 + 1.0) / 70.0;
}

}  // namespace vesk
