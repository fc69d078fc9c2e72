// Nebular emission of ionised gas per hydrogen-ionising photon: the nebular
// continuum (H I, He I, He II free-bound, free-free and hydrogen two-photon
// emission) on a wavelength grid and the energies of the 63 nebular lines.
//
// Continuum emission coefficients are in units of 1e-40 erg cm^3 s^-1 Hz^-1,
// recombination coefficients in 1e-13 cm^3 s^-1, wavelengths in Angstrom.
#pragma once

#include <span>
#include <string>

namespace vesk {

// Number of nebular lines written into oel_nebl / oel_nebf (positions 0..62:
// Hdelta, Hgamma, Hbeta, Halpha, 12 higher Balmer, 9 Paschen, 38 metal and
// helium lines).
inline constexpr int NumTNebl = 63;

// A column-major block of nrows x ncols doubles (column j at data + j*nrows),
// for example one column of a base: {base.col(j), base.nrows, 1}.
struct NebColumns {
  double* data = nullptr;
  int nrows = 0;
  int ncols = 0;
};

// Nebular continuum per unit hydrogen-ionising photon rate and the line table.
//   s_lambda : wavelengths [A]; the positive entries (Npts) come first, non-decreasing
//   s_fluxes : out, cleared; column k (k < number of positive qhc_base entries)
//              = continuum x qhc_base[k] / 3.826 (units of 3.826e33 erg/s/A per
//              1e40 photons/s), first and last of the Npts points set to 0
//   qhc_base : photon rates (the callers pass one entry holding 1.0)
//   oel_nebl, oel_nebf : out, at least 63 entries; only entries 0..62 are written
//   Te, ne, Z : electron temperature [K], density [cm^-3], gas metallicity
//   arq_prob : problem log; IsKeepOn : go-on flag (must be 1 on entry).
// Failures (problem report on screen and in arq_prob) set IsKeepOn to 0 and
// return. A free-bound coefficient table that cannot be written or read ends
// the run (throws vesk::RunEnd{1} after its message).
// Always prints the control line "... Control test for H\u03b2: ...".
void nebemission(std::span<const double> s_lambda, NebColumns s_fluxes,
                 std::span<const double> qhc_base, std::span<double> oel_nebl,
                 std::span<double> oel_nebf, double Te, double ne, double Z,
                 const std::string& arq_prob, int& IsKeepOn, int verbose = 0);

// Two-photon continuum of hydrogen (2s decay) on the first Nlambdas
// wavelengths; every entry of gamma_2p beyond them is set to 0. Entered with
// IsKeepOn != 1 it reports "[PhotonDecay] IsKeepOn not equal to 1@" (screen
// and arq_prob), leaves IsKeepOn at 0, zeroes gamma_2p and returns.
void photondecay(std::span<const double> s_lambda, std::span<double> gamma_2p, double Te,
                 int Nlambdas, const std::string& arq_prob, int& IsKeepOn, int verbose = 0);

// Free-free emission of electrons on ions of charge Z at Te on the first n
// wavelengths. IsKeepOn := 1 on success; 0 (output zeroed where it exists)
// when n < 1, Te < 0 or not finite, Z outside 1..126, or Te outside the range
// of the Gaunt-factor fit.
void freefree_em(std::span<const double> s_lambda, std::span<double> output, double Z,
                 double Te, int n, int& IsKeepOn, int verbose = 0);

// Thermally averaged free-free Gaunt factor (Chebyshev fit) for the n
// frequencies [Hz]; IsKeepOn := 1, or 0 with all factors 0 when the
// temperature is outside the fit.
void hnstorey_91(double Te, double Z, std::span<const double> freq, std::span<double> gaunt,
                 int n, int& IsKeepOn);

// Free-bound emission of one species (ion_spec 2 He I, 3 He II, any other
// H I) on num_wave wavelengths, from the species' coefficient table file in
// the working directory (written from the built-in table when missing).
// num_wave < 1 or Te < 100 K (or not finite): IsKeepOn := 0, gammatab untouched.
// log10(Te) outside the table: "[FreeBoundEM] Temp range not permitted",
// gammatab all 0, IsKeepOn unchanged. Unreadable/unwritable table: the two
// abort lines and throw vesk::RunEnd{1}.
void freeboundem(std::span<const double> s_lambda, std::span<double> gammatab, double Te,
                 int num_wave, int ion_spec, int& IsKeepOn, int verbose = 0);

// Table writers: create the named file from the built-in table when no file
// of that name exists (written under a temporary name and renamed into
// place); an existing file is left untouched. Return false when the file
// could not be written.
bool hifbound(const std::string& name);
bool heifbound(const std::string& name);
bool heiifbound(const std::string& name);

// File names of the three coefficient tables.
inline constexpr const char* kHIfboundFile = "./.HIfbound_em.ascii";
inline constexpr const char* kHeIfboundFile = "./.HeIfboundem.ascii";
inline constexpr const char* kHeIIfboundFile = "./.HeII_fbound.ascii";

}  // namespace vesk
