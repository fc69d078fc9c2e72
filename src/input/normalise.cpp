/*
 * Normalises a grid spectrum and derives a uniform error from flux scatter. normalispec takes the
 * level from evalcfluxes on the smoothed fluxes in the given window. When that level is unusable
 * or the window misses the synthesis range, it re-centres lbd_norm and re-measures. stats4sn
 * selects the fluxes in a window with positive weight and returns their moments. uniform_err calls
 * stats4sn, widening the window to the whole vector when the scatter is not positive, and writes
 * that scatter into every error. Failures clear IsKeepOn so later stages of the pass stop.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "input/internal.h"
#include "input/prepare.h"
#include "input/window_flux.h"
#include "toolkit/stats/window.h"

namespace vesk {

using input_detail::say;
using input_detail::say_value;

namespace {
// Prints the normalisation window in one bracketed block; used both for a kept window and for a
// re-defined one.
void window_report(double lbd_norm, double lo, double hi, double galsnorm) {
  say("[Norm_Window]");
  say_value("... lbd_norm: ", "(f15.5)", lbd_norm);
  say_value("... llownorm: ", "(f15.5)", lo);
  say_value("... luppnorm: ", "(f15.5)", hi);
  say_value("... galsnorm: ", "(f15.5)", galsnorm);
  say("[Norm_Window]");
}
}  // namespace

void normalispec(std::span<const double> grlambda, std::span<const double> grfluxes,
                 std::span<const double> grsmooth, std::span<const double> maskzero,
                 int NGlambda, double llownorm, double luppnorm, double Olsynini,
                 double Olsynfin, double& lbd_norm, double& galsnorm, double& Sgreater,
                 int& isort, int& IsKeepOn, int verbose) {
  // A non-positive NGlambda maps to 0 so the size comparisons never cast a negative int to size_t.
  const std::size_t need = NGlambda > 0 ? static_cast<std::size_t>(NGlambda) : 0;
  if (NGlambda < 2 || grlambda.size() < need || grfluxes.size() < need ||
      grsmooth.size() < need || maskzero.size() < need) {
    input_detail::report_screen({"[NormaliSpec] Nvecsize is too small @@"});
    galsnorm = 0.0;
    IsKeepOn = 0;
    return;
  }
  const int n = NGlambda;
  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[NormaliSpec]");
  }
  isort = 1;
  // Sgreater becomes the smallest non-NaN grid flux; with every flux NaN it falls back to 0
  // instead of staying at the double maximum.
  Sgreater = std::numeric_limits<double>::max();
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(grfluxes[i])) continue;
    if (grfluxes[i] < Sgreater) Sgreater = grfluxes[i];
    any = true;
  }
  if (!any) Sgreater = 0.0;

  const double Obs_Norm = evalcfluxes(grlambda, grfluxes, maskzero, lbd_norm, llownorm, luppnorm,
                                      llownorm, luppnorm, Sgreater, n, isort, IsKeepOn, verbose);
  double S_ReNorm = 0.0;
  statsrenorm(grlambda, grfluxes, lbd_norm, S_ReNorm, n, IsKeepOn, verbose);
  const double G_ReNorm = evalcfluxes(grlambda, grsmooth, maskzero, lbd_norm, llownorm, luppnorm,
                                      llownorm, luppnorm, Sgreater, n, isort, IsKeepOn, verbose);

  // Counts fluxes inside the window by sign; a NaN flux fails both tests and is counted in
  // neither.
  int npos = 0, nneg = 0;
  for (int i = 0; i < n; ++i) {
    if (grlambda[i] >= llownorm && grlambda[i] <= luppnorm) {
      if (grfluxes[i] > 0.0)
        ++npos;
      else if (grfluxes[i] <= 0.0)
        ++nneg;
    }
  }
  // More non-positive than half the positive pixels voids the level. For example, 10 positive and
  // 6 non-positive give 6 > 5, so galsnorm is 0 and the re-definition below runs.
  if (static_cast<double>(nneg) > 0.5 * static_cast<double>(npos)) {
    say("... WARNING: Are you crazy? Many negative fluxes in spectrum");
    fmt::print("(4x,a,a)", {"Obs_Norm: ", fmt::fmt_trim("(e25.5)", Obs_Norm)});
    std::string g = fmt::fmt_trim("(e25.5)", G_ReNorm);
    if (G_ReNorm >= 0.0) g = "+" + g;
    fmt::print("(4x,a,a)", {"G_ReNorm: ", g});
    galsnorm = 0.0;
  } else {
    galsnorm = G_ReNorm;
  }

  // The window is kept only if it overlaps Olsynini .. Olsynfin, gave a positive level and the
  // grid has more than 20 points; any failure falls through to re-definition.
  if (llownorm < Olsynfin && Olsynini < luppnorm && galsnorm > 0.0 && n > 20) {
    if (verbose == 1) {
      window_report(lbd_norm, llownorm, luppnorm, galsnorm);
      say("[NormaliSpec]");
    }
    return;
  }

  // Re-definition: the middle of the range where the pseudo-continuum is positive.
  double lo = std::numeric_limits<double>::max();
  double hi = -std::numeric_limits<double>::max();
  for (int i = 0; i < n; ++i) {
    if (grsmooth[i] > 0.0) {
      if (grlambda[i] < lo) lo = grlambda[i];
      if (grlambda[i] > hi) hi = grlambda[i];
    }
  }
  // The clamps keep lo and hi on the grid. If no grsmooth value is positive, lo stays at the
  // double maximum and hi at its negative, so they reset to the grid ends and lbd_norm becomes the
  // grid midpoint.
  if (lo < grlambda[0]) lo = grlambda[0];
  if (lo > grlambda[n - 1]) lo = grlambda[0];
  if (hi > grlambda[n - 1]) hi = grlambda[n - 1];
  if (hi < grlambda[0]) hi = grlambda[n - 1];
  // For example, grsmooth positive from 4000 to 6000 Å gives lbd_norm 5000 and a window of 4950 ..
  // 5050 Å.
  lbd_norm = lo + (hi - lo) * 0.5;
  // The re-measurement passes a threshold of 0 to evalcfluxes, and Sgreater is reset to 0 to
  // match.
  Sgreater = 0.0;
  const double wlo = lbd_norm - 50.0;
  const double whi = lbd_norm + 50.0;
  galsnorm = evalcfluxes(grlambda, grfluxes, maskzero, lbd_norm, wlo, whi, wlo, whi, 0.0, n,
                         isort, IsKeepOn, verbose);
  say("... WARNING Normalization win re-defined");
  window_report(lbd_norm, wlo, whi, galsnorm);
  // The negated test also catches a NaN level, not only zero or negative ones.
  if (!(galsnorm > 0.0)) {
    fmt::print("(a)", {""});
    say("... Something bad with re-normalization");
    IsKeepOn = 0;
  }
  if (verbose == 1) say("[NormaliSpec]");
}

void stats4sn(int n, std::span<const double> o_lambda, std::span<const double> fluxes,
              std::span<const double> weights, double llow, double lupp, double& mean,
              double& median, double& disp, double& dispmed) {
  mean = median = disp = dispmed = 0.0;
  // The scan stops at the shortest of n and the three spans, so a short span cannot be over-read.
  const std::size_t m_all = std::min({static_cast<std::size_t>(n > 0 ? n : 0), o_lambda.size(),
                                      fluxes.size(), weights.size()});
  std::vector<double> f;
  f.reserve(m_all);
  for (std::size_t i = 0; i < m_all; ++i)
    if (o_lambda[i] >= llow && o_lambda[i] <= lupp && weights[i] > 0.0) f.push_back(fluxes[i]);
  const int m = static_cast<int>(f.size());
  if (m < 2) return;
  double sum = 0.0;
  for (double v : f) sum += v;
  mean = sum / m;
  double s1 = 0.0, s2 = 0.0;
  for (double v : f) {
    const double d = v - mean;
    s1 += d;
    s2 += d * d;
  }
  // Subtracting s1*s1/m corrects the sum of squares for rounding in the mean; dividing by m-1
  // gives the sample variance.
  const double var = (s2 - s1 * s1 / m) / (m - 1);
  med1_vector(f, 0.0, median, m, 1, 0);
  double e1 = 0.0, e2 = 0.0;
  for (double v : f) {
    const double e = v - median;
    e1 += e;
    e2 += e * e;
  }
  const double vmed = (e2 - e1 * e1 / m) / (m - 1);
  dispmed = vmed > 0.0 ? std::sqrt(vmed) : 0.0;
  disp = var > 0.0 ? std::sqrt(var) : 0.0;
}

void uniform_err(std::span<const double> o_lambda, std::span<const double> fluxes,
                 std::span<const double> weights, std::vector<double>& o_errors, double& llow,
                 double& lupp, double& SN, int n, const std::string& arq_logs, int& IsKeepOn,
                 int verbose) {
  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[Uniform_Err]");
  }
  if (n < 1 || o_lambda.size() < static_cast<std::size_t>(n) ||
      fluxes.size() < static_cast<std::size_t>(n) || weights.size() < static_cast<std::size_t>(n)) {
    o_errors.assign(n > 0 ? n : 0, 0.0);
    SN = 0.0;
    IsKeepOn = 0;
    input_detail::report(arq_logs, {"[Uniform_Err] Nvecsize is too small @@"});
    return;
  }
  double mean, median, disp, dispmed;
  stats4sn(n, o_lambda, fluxes, weights, llow, lupp, mean, median, disp, dispmed);
  // A non-positive or NaN dispersion retries on the whole vector, and the widened llow/lupp are
  // written back to the caller.
  if (!(disp > 0.0)) {
    llow = o_lambda[0];
    lupp = o_lambda[n - 1];
    stats4sn(n, o_lambda, fluxes, weights, llow, lupp, mean, median, disp, dispmed);
  }
  double sn_mod = 0.0;
  // For example, mean 10 and disp 2 give SN 5 and set every one of the n errors to 2; an infinite
  // disp fails like a zero one.
  if (disp > 0.0 && std::isfinite(disp)) {
    SN = mean / disp;
    sn_mod = dispmed > 0.0 ? median / dispmed : 0.0;
    o_errors.assign(n, disp);
  } else {
    SN = 0.0;
    o_errors.assign(n, 0.0);
    IsKeepOn = 0;
    // The pass ends here; say why in the spectrum log.
    input_detail::report(arq_logs, {"[Uniform_Err] No flux dispersion found",
                                    "[Uniform_Err] Uniform error set to 0 @"});
  }
  if (verbose == 1) {
    say("... Computed uniform error");
    say_value("... llow_win: ", "(f25.5)", llow);
    say_value("... lupp_win: ", "(f25.5)", lupp);
    say_value("...      S/N: ", "(f25.5)", SN);
    say_value("...  S/N_mod: ", "(f25.5)", sn_mod);
    say_value("... O_errors: ", "(e25.5)", disp);
    say("[Uniform_Err]");
  }
}

}  // namespace vesk
