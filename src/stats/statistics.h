// Statistics of a fitted spectrum: the model spectra of every individual of
// the final population and of the best vector, stellar masses, mean ages and
// metallicities, luminosities, ionising photon rates, predicted Balmer lines,
// the H-alpha photon budget, star-formation histories and fit-quality values,
// each kept as best value, population mean and population deviation where the
// result files and the plot need them.
//
// The record lives from the statistics step of a pass (openveskstatistics) to
// the end of that pass (closeveskstatistics). Indexing is 0-based throughout:
// individual i = 0 .. N-1, grid point k = 0 .. L-1, stellar column j = 0 .. S-1,
// Balmer line b = 0 .. 3 (H-delta, H-gamma, H-beta, H-alpha). Two-dimensional
// arrays are ColMatrix with individuals as rows: x(i, k).
//
// Missing values: -999 marks a number that is not available (undefined ratio,
// width, budget value, mass logarithm, ...); -1.0e7 is the logarithm of a
// quantity that is not positive. No NaN or infinity is ever stored.
#pragma once

#include <span>
#include <vector>

#include "config/settings.h"
#include "elines/elines.h"
#include "fit/params.h"
#include "fit/veskfitting.h"
#include "input/base_library.h"
#include "input/grid_vectors.h"
#include "input/pass_values.h"
#include "nebular/nebular_lines.h"
#include "toolkit/colmatrix.h"

namespace vesk {

inline constexpr double kStatMissing = -999.0;   // value not available
inline constexpr double kStatLogZero = -1.0e7;   // log10 of a non-positive quantity

// Balmer lines of the statistics, in the order of every four-element array:
// reference wavelengths (single-precision constants held in double) and the
// side windows {blue low, blue high, red low, red high} in Angstrom. Shared by
// the statistics step and the result plot.
inline constexpr double kBalmRef[4] = {4101.73388671875, 4340.4638671875, 4861.330078125,
                                       6562.81982421875};
inline constexpr double balm_win[4][4] = {{4060.0, 4080.0, 4120.0, 4140.0},
                                          {4300.0, 4320.0, 4360.0, 4480.0},
                                          {4770.0, 4830.0, 4890.0, 4910.0},
                                          {6480.0, 6530.0, 6600.0, 6670.0}};
// Positions of the four lines in the emission-line list (1-based, as in
// `physical` and `paramfit`) and in the nebular line list (1-based).
inline constexpr int kBalmLinePos[4] = {15, 16, 24, 41};
inline constexpr int kBalmNebPos[4] = {1, 2, 3, 4};

// The synthesis grid and the grid spectrum as the fit saw them (NGlambda
// points each; masked pixels have error 0).
struct StatsGrid {
  std::span<const double> grlambda;  // wavelengths [A], evenly spaced
  std::span<const double> grfluxes;  // normalised flux
  std::span<const double> grerrors;  // normalised errors
  std::span<const double> synthesy;  // best model of the fit
  std::span<const double> red_term;  // reddening term of the extinction law
  std::span<const double> maskzero;  // all zeros (every pixel usable)
  int NGlambda = 0;
};

// The nebular model's line data and the extinction law at lbd_norm.
struct StatsNebular {
  double qlbdnorm = 0.0;             // A(lambda)/A(V) at lbd_norm
  std::span<const double> qlbdline;  // A(lambda)/A(V) at the nebular lines (>= 4)
  std::span<const double> oel_nebl;  // nebular line wavelengths [A] (>= 4)
  std::span<const double> oel_nebf;  // energy per H-ionising photon [erg] (>= 4)
};

// Settings and pass values the statistics read.
struct StatsSettings {
  int Nindivid = 7;
  int Nbasetot = 0;     // all base columns: stellar, then nebular, then power law
  int IsNEBcOn = 0, IsNEBcPL = 0, IsLeakOn = 0, Self_Con = 0;
  int VerbProc = 0;
  double Resolved = 0.0;     // instrumental resolution [A]
  double lbd_norm = 4020.0;  // normalisation wavelength [A]
  double galsnorm = 1.0;     // observed flux at lbd_norm
  double FluxUnit = 1.0;
  double logLumDist = 0.0;   // log10(4 pi D^2), D in cm
  double Sgreater = 0.0;     // flux threshold of the window statistics of the pass
  int isort = 1;             // sort switch of the window statistics
};

// The statistics record of one spectrum.
struct StatsRecord {
  bool open = false;  // arrays allocated (between the two routines)

  // Shape of the record.
  int Nindivid = 0;   // N
  int NGlambda = 0;   // L
  int Num_base = 0;   // S, stellar base columns = Nbasetot - IsNEBcOn - IsNEBcPL
  int Nages = 0;      // A, distinct stellar ages
  int Nlogt = 0;      // log-age grid points before its two end points (G = Nlogt + 2)

  // --- Model spectra (N x L and L) ---
  ColMatrix gindivid;  // total model of each individual
  ColMatrix fluxmste;  // stellar part of each individual's model
  ColMatrix fluxmneb;  // nebular part
  ColMatrix fluxmagn;  // power-law part
  std::vector<double> flux_ste, flux_neb, flux_agn;  // parts of the best model
  std::vector<double> vd_sigma;  // dispersion of the smoothing calls; ends holding vdsysgal
  std::vector<double> gauxilia;  // work spectrum; ends holding the smoothed best power law

  // --- Extinction, kinematics and leakage per individual (N) ---
  std::vector<double> gext_ind, gneb_ind, v0sysind, vdsysind, v0nebind, vdnebind, fillfacv;
  // Best values, means and deviations.
  double Gextinct = 0, GextBave = 0, GextBdev = 0;
  double Gnebular = 0, GnebBave = 0, GnebBdev = 0;
  double v0sysgal = 0, v0sysave = 0, v0sysdev = 0;
  double vdsysgal = 0, vdsysave = 0, vdsysdev = 0;
  double v0nebgal = 0, v0nebave = 0, v0nebdev = 0;
  double vdnebgal = 0, vdnebave = 0, vdnebdev = 0;
  double fillfbst = 1.0;  // best leakage factor (1 when not fitted)

  // --- Light, mass, age and metallicity ---
  std::vector<double> log_ages;         // S: log10 age of each stellar column (-999 if none positive)
  ColMatrix flux_vec, mini_vec, mcor_vec;  // N x S: flux at lbd_norm, mass formed, present mass
  std::vector<double> fsingvec, maux_vec, msingvec;  // S: the same three for the best vector
  std::vector<double> mini_gal, mcor_gal;   // N: total mass formed / present (normalised units)
  std::vector<double> minipgal, mcorpgal;   // N: the same for ages >= 1 Gyr
  std::vector<double> log_mini, log_mcor;   // N: log10 total masses [Msun]
  std::vector<double> logpmini, logpmcor;   // N: log10 masses of ages >= 1 Gyr, or -999
  std::vector<double> mini1gyr, mcor1gyr;   // N: log10 masses of ages < 1 Gyr, or -999
  std::vector<double> mini5gyr, mcor5gyr;   // N: log10 masses of ages < 5 Gyr, or -999
  std::vector<double> sum_popx, sum_popm;   // N: stellar fraction sum, present stellar mass
  std::vector<double> meanlage, meanmage;   // N: light-/mass-weighted mean age [yr]
  std::vector<double> meanlmet, meanmmet;   // N: light-/mass-weighted mean metallicity Z
  std::vector<double> logmlage, logmmage;   // N: light-/mass-weighted mean log10 age
  std::vector<double> log_lgal, lgal1gyr, lgal5gyr;  // N: log10 luminosity at lbd_norm [Lsun]

  double fluxscal = 0, fluxsneb = 0;  // flux scales of the best vector (after the step)
  double agemin = 1.0;                // smallest positive stellar age (1 when none)
  double bst_popx = 0, bst_popm = 0;  // best stellar fraction sum and present mass

  double log_Lgal = 0, log_Lave = 0, log_Ldev = 0;
  double Lbst1Gyr = 0, Lave1Gyr = 0, Ldev1Gyr = 0;
  double Lbst5Gyr = 0, Lave5Gyr = 0, Ldev5Gyr = 0;
  double logMCbst = 0, logMCave = 0, logMCdev = 0;
  double logMEbst = 0, logMEave = 0, logMEdev = 0;
  double logPCbst = 0, logPCave = 0, logPCdev = 0;
  double logPEbst = 0, logPEave = 0, logPEdev = 0;
  double bst_Lage = 0, ave_Lage = 0, dev_Lage = 0;
  double bst_Lmet = 0, ave_Lmet = 0, dev_Lmet = 0;
  double bst_Mage = 0, ave_Mage = 0, dev_Mage = 0;
  double bst_Mmet = 0, ave_Mmet = 0, dev_Mmet = 0;
  double bstLLage = 0, aveLLage = 0, devLLage = 0;
  double bstLMage = 0, aveLMage = 0, devLMage = 0;
  double bstLlogZ = 0, aveLlogZ = 0, devLlogZ = 0;  // log10(light-weighted Z / 0.02)
  double bstMlogZ = 0, aveMlogZ = 0, devMlogZ = 0;  // log10(mass-weighted Z / 0.02)

  // --- Ionising photon rates and Balmer lines ---
  // N: log10 rates (photons/s minus 40): H, He I, He II, H from ages >= 1 Gyr.
  std::vector<double> log_qh__, log_qhe1, log_qhe2, log_qhp_;
  ColMatrix flmeline;  // N x 4: predicted Balmer fluxes (normalised flux x A)
  ColMatrix flmepagb;  // N x 4: the same from ages >= 1 Gyr
  ColMatrix ew_eline;  // N x 4: equivalent widths against the model at the line, or -999
  std::vector<double> fluxebst, fluxeave, fluxedev;  // 4
  std::vector<double> ew__ebst, ew__eave, ew__edev;  // 4
  std::vector<double> ew_cebst;  // 4: best widths against the side-window continuum, or -999
  std::vector<double> cont_bst;  // 4: that continuum (0 when not positive)
  std::vector<double> fpagbbst;  // 4: best Balmer fluxes from ages >= 1 Gyr
  double bstlogQH = 0, avelogQH = 0, devlogQH = 0;
  double Blg_QHeI = 0, Alg_QHeI = 0, Dlg_QHeI = 0;
  double BlgQHeII = 0, AlgQHeII = 0, DlgQHeII = 0;

  // H-alpha photon budget per individual (N) and its triplets (-999 without
  // an accepted H-alpha line).
  std::vector<double> tauratio, tau__ext, tau_pagb, tau_pext;
  std::vector<double> psi_eval, psi__ext, zetaeval, zeta_ext;
  double tau__bst = 0, tau__ave = 0, tau__dev = 0;
  double tauRDbst = 0, tauRDave = 0, tauRDdev = 0;
  double tauP_bst = 0, tauP_ave = 0, tauP_dev = 0;
  double tauPEbst = 0, tauPEave = 0, tauPEdev = 0;
  double psi__bst = 0, psi__ave = 0, psi__dev = 0;
  double psiRDbst = 0, psiRDave = 0, psiRDdev = 0;
  double zeta_bst = 0, zeta_ave = 0, zeta_dev = 0;
  double zetaEbst = 0, zetaEave = 0, zetaEdev = 0;

  // --- Star-formation histories ---
  std::vector<double> auxiliar;        // S: first Nages entries log10 distinct ages, ascending; -999 after
  ColMatrix sfhlages, sfhmages;        // N x A: light / present-mass share of each age [%]
  std::vector<double> sfhlbage, sfhmbage;  // A: best shares [%]
  std::vector<double> sfhl_dev, sfhm_dev;  // A: population deviations of the shares [%]
  std::vector<double> logsages;  // G: log-age grid, step 0.01, one extra point at each end
  std::vector<double> fwhmlogt;  // G: smoothing FWHM (0.2 dex)
  std::vector<double> sfhsbage;  // G: smoothed best light history (linear, 0 at both ends)
  std::vector<double> sfhnbage;  // G: smoothed best mass history as log10 (-1000 where not positive)
  std::vector<double> massbest;  // G: cumulative mass fraction from the oldest point (0 .. 1)
  double logthalf = 0;           // log10 age [yr] at which half the mass was assembled

  // --- Fit quality ---
  std::vector<double> chi2_val, chi2_red;  // N
  double chi2_bst = 0, chi2rbst = 0, chi2rdev = 0, adev_bst = 0;
};

// The statistics step of a pass (after the fit, the power-law column and the
// single-component fits). Allocates and fills `st` (a record still open from
// an earlier pass is released first).
//   base      : s_fluxes on the grid (stellar, nebular, power-law columns),
//               age_base, met_base, mst_base, qhc_base, qhe1base, qhe2base and
//               fluxnorm (nebular entry set by the driver).
//   popx_now  : final population, Nindivid rows x >= Numparam slots.
//   exploded  : best parameter vector (>= Numparam slots).
//   lines     : emission-line table (paramfit 51 x 21, physical 51).
//   Nkernel   : out, kernel points of the smoothing (run-wide for the pass).
//   Nleffect  : out, effective number of fitted points.
//   IsKeepOn  : cleared when a window evaluation or a smoothing call fails;
//               never raised. The step always runs to its end.
// Inconsistent inputs (sizes, counts) give a problem report, IsKeepOn = 0 and
// a closed record. Memory exhaustion ends the run (RunEnd{1}).
void openveskstatistics(const StatsGrid& grid, const BaseLibrary& base, const ColMatrix& popx_now,
                        std::span<const double> exploded, int Numparam,
                        const fit::LineTable& lines, const StatsNebular& neb,
                        const StatsSettings& set, StatsRecord& st, int& Nkernel, int& Nleffect,
                        int& IsKeepOn);

// The statistics of a pass from the run's records: the grid as the fit left
// it, the base, the nebular lines, the configuration, the run settings
// (resolution, flux unit), the verbosity (VerbProc), the line fit and the
// fit's final population and best vector. Of the pass's values it reads
// Nbasetot, qlbdnorm, galsnorm, logLumDist, Sgreater and isort, and sets
// Nkernel, Nleffect and IsKeepOn as above.
void openveskstatistics(const GridVectors& g, const BaseLibrary& base, const NebularLines& neb,
                        const ConfigRecord& cr, const RunSettings& rs, const Verbosity& vb,
                        const LineFitResults& el, const fit::FitState& fs, PassValues& pass,
                        StatsRecord& st);

// Releases every array of the record (end of the pass); nothing when closed.
void closeveskstatistics(StatsRecord& st);

// Gaussian smoothing of a history h on log ages t onto the grid g with FWHM f
// per grid point; each bin spreads its whole share, then the peak is scaled to
// half the largest input share. out is resized to g.size().
void smooth_sfhs(std::span<const double> h, std::span<const double> t, std::vector<double>& out,
                 std::span<const double> g, std::span<const double> f);

}  // namespace vesk
