// Preparation of the grid spectrum: normalisation, uniform error and the
// pixel masks (including the emission-line masks of mode 55).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "config/settings.h"
#include "input/grid_vectors.h"
#include "input/pass_values.h"
#include "input/spectrum_readers.h"

namespace vesk {

// Normalisation level galsnorm: the median of grsmooth in llownorm ..
// luppnorm, or, when that window cannot serve the spectrum, the median of the
// positive grid fluxes within 50 Å of a new lbd_norm in the middle of the
// range where grsmooth is positive (lbd_norm is then moved). Sets Sgreater
// (smallest grid flux, or 0 after a re-definition) and isort = 1 for the
// later window statistics of the pass. IsKeepOn := 0 when no positive level
// can be found. Vectors hold at least NGlambda values.
void normalispec(std::span<const double> grlambda, std::span<const double> grfluxes,
                 std::span<const double> grsmooth, std::span<const double> maskzero,
                 int NGlambda, double llownorm, double luppnorm, double Olsynini,
                 double Olsynfin, double& lbd_norm, double& galsnorm, double& Sgreater,
                 int& isort, int& IsKeepOn, int verbose = 0);

// Mean, median, dispersion and dispersion about the median of the fluxes of
// the points with llow <= lambda <= lupp and weight > 0 (all 0 below 2 points).
void stats4sn(int n, std::span<const double> o_lambda, std::span<const double> fluxes,
              std::span<const double> weights, double llow, double lupp, double& mean,
              double& median, double& disp, double& dispmed);

// Uniform error: the dispersion of the usable fluxes in llow .. lupp (widened
// to the whole vector, written back, when it is not positive) into every
// element of o_errors (resized to n) and S/N = mean / dispersion. Fails
// (errors 0, S/N 0, IsKeepOn 0, a problem report in arq_logs) when no
// positive dispersion exists.
void uniform_err(std::span<const double> o_lambda, std::span<const double> fluxes,
                 std::span<const double> weights, std::vector<double>& o_errors, double& llow,
                 double& lupp, double& SN, int n, const std::string& arq_logs, int& IsKeepOn,
                 int verbose = 0);

// The run's records the pixel masks read and change, and what the last rule
// leaves for its caller.
struct MaskSpectroState {
  // The synthesis grid: grlambda, g1errors, grsmooth read (grlambda.size()
  // points); grfluxes, grerrors, grmasked changed.
  GridVectors& g;
  const ObservedSpectrum& obs;  // g_lambda, g_masked, NOL_gals (mode 2)
  const ConfigRecord& cr;       // paramupp[3] (upper v0 bound, km/s), IsMaskOn, IsErroOn
  const Verbosity& vb;          // VerbAll
  // spec_class (1 emission-line, 0 absorption-line) and arq_logs (spectrum
  // log) read; counterr (remaining usable pixels: every mode subtracts its
  // count) and dl_cushion (width of the kinematic margin [Å], mode 6) changed.
  PassValues& pass;
  std::string MainVESK;         // the main program's 13-character tag
  // written
  double lamb_min = 0.0;
  double lamb_max = 0.0;
  int count_a = 0;              // pixels carrying the last mode's code
};

// One masking rule: MaskFlag 2 (input-flag runs, IsMaskOn = 1), 7 (extreme
// errors), 3 (errors against g1errors, IsErroOn = 1), 4 (spectrum ends), 55
// (emission lines and jumps), 6 (kinematic edge margin). Does nothing when
// IsKeepOn is not 1; sets it to 0 when a rule leaves no usable pixel or mode
// 7 finds fewer than 50.
void maskspectro(int MaskFlag, MaskSpectroState& st, int& IsKeepOn);

// Mode 55 alone: marks (code 5, error 0) emission-line residuals, line windows
// and the Balmer/Paschen jumps. Returns the number of code-5 pixels.
int maskemlines(MaskSpectroState& st);

}  // namespace vesk
