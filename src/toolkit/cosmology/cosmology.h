// Friedmann-Lemaitre relations: completion of the cosmological parameters,
// age of the universe at a redshift, luminosity and Hubble-law distances.
#pragma once

namespace vesk {

// Completes two of (Omega_m0, Omega_L0, Omega_k0, aceleraq) from the other two, chosen by N_type_C 1..6 (others change nothing); verbose 1 prints them.
void cosmo_param(double& Omega_m0, double& Omega_L0, double& Omega_k0, double& aceleraq,
                 int N_type_C, int verbose = 0);

// Age of the universe [yr] at redshift z: integral from z to z_max of dt/dz (step 1e-5); calls cosmo_param first and overwrites the caller's set; -999 when the integral is not finite.
double ageofgalaxy(double z, double z_max, double H0, double& Omega_m0, double& Omega_L0,
                   double& Omega_k0, double& aceleraq, int N_type_C, int verbose = 0);

// Age integrand 1 / ((1 + z) E(z)).
double argumendtdz(double z, double Omega_L0, double aceleraq);

// Distance integrand 1 / E(z), 0 where E^2 <= 0.
double luminosityd(double z, double aceleraq, double Omega_L0);

// Luminosity distance [Mpc] at z; completes the set with N_type_C = 1 first (overwrites Omega_k0 and aceleraq).
double cosmol_dist(double z, double H0, double& Omega_k0, double& Omega_L0, double& Omega_m0,
                   double& aceleraq);

// Relativistic-Doppler velocity of z divided by H0 = 70 km/s/Mpc [Mpc]; 0 for z <= 0.
double hdistlinear(double z);

}  // namespace vesk
