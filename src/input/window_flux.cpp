/*
 * Computes the flux of a spectrum at one wavelength, and a continuum level at one wavelength drawn
 * from a blue and a red window. statsrenorm checks its inputs, then interpolates linearly with
 * linear1_deg. evalcfluxes copies the first n points, gets each window's level from statsvector,
 * and needs two usable points per window. It then evaluates the straight line through the two
 * window middles. Both functions mark a failure with -999 and status 0.
 */
#include "input/window_flux.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/internal.h"
#include "toolkit/interp/interp.h"
#include "toolkit/stats/window.h"

namespace vesk {

using input_detail::report_screen;
using input_detail::say;
using input_detail::say_value;

void statsrenorm(std::span<const double> wavelengths, std::span<const double> fluxes,
                 double lambda0, double& S_ReNorm, int n, int& status, int verbose) {
  // Every failure path goes through here. On success status is never written, so the caller must
  // preset it.
  auto fail = [&](std::string_view reason) {
    report_screen({reason}, false);
    S_ReNorm = -999.0;
    status = 0;
  };
  if (n < 2 || static_cast<std::size_t>(n) > wavelengths.size() ||
      static_cast<std::size_t>(n) > fluxes.size()) {
    fail("[StatsReNorm] Nvecsize is less than 02");
    return;
  }
  // Strict rise; a NaN breaks it as well.
  for (int i = 0; i + 1 < n; ++i) {
    if (!(wavelengths[i] < wavelengths[i + 1])) {
      fail("[StatsReNorm] λ is not in increasing @");
      return;
    }
  }
  // The negated form also rejects a NaN lambda0. Both end wavelengths themselves are accepted.
  if (!(lambda0 >= wavelengths[0] && lambda0 <= wavelengths[n - 1])) {
    fail("[StatsReNorm] λ is out of range @@@@@@");
    return;
  }
  S_ReNorm = 0.0;
  // A hint of -999 starts linear1_deg's search afresh, as in freeboundem.
  int hint = -999;
  linear1_deg(lambda0, S_ReNorm, wavelengths.first(n), fluxes.first(n), n, hint, 0);
  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[StatsReNorm]");
    say_value("... llow_lim: ", "(f25.4)", wavelengths[0]);
    say_value("... lupp_lim: ", "(f25.4)", wavelengths[n - 1]);
    say_value("... S_ReNorm: ", "(e25.4)", S_ReNorm);
    say("[StatsReNorm]");
  }
}

namespace {
// Number of points of a window that can enter its median.
int usable_in_window(const std::vector<double>& x, const std::vector<double>& y,
                     const std::vector<double>& m, double lo, double hi, double Sgreater) {
  int c = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] >= lo && x[i] <= hi && m[i] == 0.0 && y[i] > Sgreater) ++c;
  return c;
}
}  // namespace

double evalcfluxes(std::span<const double> wavelengths, std::span<const double> fluxes,
                   std::span<const double> mask, double lambda_c, double bilambda,
                   double bflambda, double rilambda, double rflambda, double Sgreater, int n,
                   int isort, int& status, int verbose) {
  if (n < 0 || static_cast<std::size_t>(n) > wavelengths.size() ||
      static_cast<std::size_t>(n) > fluxes.size() || static_cast<std::size_t>(n) > mask.size()) {
    report_screen({"[EvalCFluxes] Nvecsize are not equal @"}, false);
    status = 0;
    return -999.0;
  }
  // The copies give statsvector vectors of exactly n points, even when the spans are longer.
  const std::vector<double> x(wavelengths.begin(), wavelengths.begin() + n);
  const std::vector<double> y(fluxes.begin(), fluxes.begin() + n);
  const std::vector<double> m(mask.begin(), mask.begin() + n);

  double ave = 0, faux_blu = 0, faux_red = 0, var = 0, sig = 0;
  // ave, var and sig are scratch values that the red call overwrites. Only faux_blu and faux_red
  // are used.
  statsvector(x, y, m, bilambda, bflambda, Sgreater, ave, faux_blu, var, sig, isort, status, 0);
  // The red window is evaluated only if the blue one succeeded.
  if (status == 1) {
    statsvector(x, y, m, rilambda, rflambda, Sgreater, ave, faux_red, var, sig, isort, status,
                0);
  }
  if (status != 1) {
    status = 0;
    return -999.0;
  }
  // A level needs at least two usable points in each window; the caller
  // decides what a missing level means, so nothing is printed here.
  if (usable_in_window(x, y, m, bilambda, bflambda, Sgreater) < 2 ||
      usable_in_window(x, y, m, rilambda, rflambda, Sgreater) < 2) {
    status = 0;
    return -999.0;
  }
  status = 1;
  // Example: blue 4000..4100 gives a middle of 4050. Red 4200..4300 gives 4250. With levels 1.0
  // and 2.0 the slope is 0.005, so lambda_c = 4150 gives 1.5.
  const double bmid = bilambda + (bflambda - bilambda) * 0.5;
  const double rmid = rilambda + (rflambda - rilambda) * 0.5;
  double result;
  // This is an exact comparison. Nearly equal middles still take the slope branch and can give a
  // very steep line.
  if (rmid != bmid) {
    const double slope = (faux_red - faux_blu) / (rmid - bmid);
    result = faux_blu + slope * (lambda_c - bmid);
  } else {
    // Windows with one centre: no slope can be drawn; their mean level.
    result = 0.5 * (faux_blu + faux_red);
  }
  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[EvalCFluxes]");
    say_value("... bilambda: ", "(f25.5)", bilambda);
    say_value("... bflambda: ", "(f25.5)", bflambda);
    say_value("... rilambda: ", "(f25.5)", rilambda);
    say_value("... rflambda: ", "(f25.5)", rflambda);
    say_value("... faux_blu: ", "(e25.5)", faux_blu);
    say_value("... faux_red: ", "(e25.5)", faux_red);
    say_value("... lambda_c: ", "(f25.5)", lambda_c);
    say_value("... EvalCFluxes: ", "(e25.5)", result);
    say("[EvalCFluxes]");
  }
  return result;
}

}  // namespace vesk
