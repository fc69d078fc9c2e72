// Preparation of the grid spectrum: normalisation, uniform error and the
// pixel masks (including the emission-line masks of mode 55).
#pragma once

#include <span>
#include <string>
#include <vector>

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

// Everything the pixel masks read and write. The spans view the driver's
// vectors (NGlambda values for the grid, NOL_gals for the observed spectrum).
struct MaskSpectroState {
  // synthesis grid
  std::span<const double> grlambda;
  std::span<double> grfluxes;
  std::span<double> grerrors;
  std::span<const double> g1errors;
  std::span<const double> grsmooth;
  std::span<double> grmasked;
  // observed spectrum (mode 2)
  std::span<const double> g_lambda;
  std::span<const double> g_masked;
  int NOL_gals = 0;
  // settings
  int spec_class = 0;       // 1 emission-line, 0 absorption-line
  double v0sysupp = 500.0;  // km/s
  int IsMaskOn = 0;
  int IsErroOn = 0;
  int VerbAll = 0;
  std::string arq_logs;     // spectrum log
  std::string MainVESK;     // the main program's 13-character tag
  // in/out
  int counterr = 0;         // remaining usable pixels; every mode subtracts its count
  // written
  double lamb_min = 0.0;
  double lamb_max = 0.0;
  double dl_cushion = 0.0;  // width of the kinematic margin [Å] (mode 6)
  int count_a = 0;          // pixels carrying the last mode's code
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
