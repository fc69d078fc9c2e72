// Preparation of the grid spectrum: continuum, normalisation, uniform error,
// resolution smoothing, low-flux masks, pixel counts and the mask modes.
#include <algorithm>
#include <cmath>

#include "driver/run.h"
#include "input/prepare.h"
#include "platform/format.h"
#include "redshift/continuum.h"
#include "toolkit/interp/rebin.h"
#include "toolkit/report/problem.h"
#include "toolkit/smooth/smooth.h"

namespace vesk {

namespace {

using fmt::say;

// Pixels with flux at most 0.001, pseudo-continuum at most 0.001 or error at
// most 1e-8 leave the fit (mask code 1, error 0).
void low_flux_masks(GridVectors& g) {
  for (int i = 0; i < g.NGlambda; ++i) {
    if (g.grfluxes[i] <= 0.001) {
      g.grfluxes[i] = g.grerrors[i] = g.g1errors[i] = 0.0;
      g.grmasked[i] = 1.0;
    }
  }
  // Code 1 means flux and error 0: a pixel without continuum or error keeps
  // no flux either, so that the spectrum-end rule sees where the usable
  // spectrum ends.
  for (int i = 0; i < g.NGlambda; ++i) {
    if (g.grsmooth[i] <= 0.001 || g.grerrors[i] <= 1e-8) {
      g.grfluxes[i] = g.grerrors[i] = g.g1errors[i] = 0.0;
      g.grmasked[i] = 1.0;
    }
  }
}

void keep_input_flags_out(GridVectors& g) {
  const std::size_t n = std::min({g.inflag.size(), g.grmasked.size(), g.grerrors.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (g.inflag[i] == 0) continue;
    g.grmasked[i] = 2.0;
    g.grerrors[i] = 0.0;
  }
}

}  // namespace

MaskSpectroState mask_state(Run& run) {
  return MaskSpectroState{run.g, run.obs, run.cr, run.vb, run.ps, run.tag()};
}

void grid_continuum_norm(Run& run) {
  auto& ps = run.ps;
  auto& cr = run.cr;
  auto& g = run.g;
  if (ps.IsKeepOn != 1) return;
  // The runs flagged in the input (code 2) are remembered before the mask
  // is cleared for the pseudo-continuum.
  g.inflag.assign(g.grmasked.size(), 0);
  for (std::size_t i = 0; i < g.grmasked.size(); ++i) g.inflag[i] = g.grmasked[i] == 2.0;
  std::fill(g.grmasked.begin(), g.grmasked.end(), 0.0);
  // The pseudo-continuum runs across the gaps of the sampling on a straight
  // bridge, so that their empty pixels do not pull it down at their sides;
  // inside a gap it is 0, as beyond the observed range.
  const bool gaps = std::find(g.nodata.begin(), g.nodata.end(), 1) != g.nodata.end();
  std::vector<double> bridged;
  if (gaps) {
    bridged = g.grfluxes;
    bridge_points(g.grlambda, bridged, g.nodata);
  }
  continuum_g(g.grlambda, gaps ? bridged : g.grfluxes, g.grmasked, g.grsmooth, g.g1errors,
              g.grweight, run.rs.Resolved, g.NGlambda, cr.N_chunks, ps.spec_class, ps.IsKeepOn,
              run.vb.VerbProc);
  if (gaps)
    for (int i = 0; i < g.NGlambda; ++i)
      if (g.nodata[i] != 0) g.grsmooth[i] = g.g1errors[i] = 0.0;
  if (cr.IsErroOn == 0) {
    g.grerrors = g.g1errors;
    g.goerrors = g.grerrors;
  }
  for (int i = 0; i < g.NGlambda; ++i)
    if (g.grlambda[i] <= g.grid_lo) g.grsmooth[i] = g.grerrors[i] = g.goerrors[i] = 0.0;
  for (int i = 0; i < g.NGlambda; ++i)
    if (g.grlambda[i] >= g.grid_hi) g.grsmooth[i] = g.grerrors[i] = g.goerrors[i] = 0.0;
  if (ps.IsKeepOn != 1) return;

  const double lbd_configured = cr.lbd_norm;
  normalispec(g.grlambda, g.grfluxes, g.grsmooth, g.maskzero, g.NGlambda, cr.llownorm,
              cr.luppnorm, run.rs.Olsynini, run.rs.Olsynfin, cr.lbd_norm, ps.galsnorm,
              ps.Sgreater, ps.isort, ps.IsKeepOn, run.vb.VerbAll);
  if (ps.IsKeepOn != 1 || !(ps.galsnorm > 0.0) || !std::isfinite(ps.galsnorm)) {
    const double shown = std::isfinite(ps.galsnorm) ? ps.galsnorm : -999.0;
    problem_report(ps.arq_logs, {fmt::trim(run.tag()) + " Error in galsnorm @@@@@@",
                                 "... galsnorm: " + fmt::fmt_trim("(f15.5)", shown)});
    ps.IsKeepOn = 0;
    return;
  }
  // The window galsnorm came from: the configured one, or 50 A about a
  // moved lbd_norm (the uniform error may widen the configured one later).
  const bool moved = cr.lbd_norm != lbd_configured;
  ps.llow_fobs = moved ? cr.lbd_norm - 50.0 : cr.llownorm;
  ps.lupp_fobs = moved ? cr.lbd_norm + 50.0 : cr.luppnorm;
  std::fill(g.grmasked.begin(), g.grmasked.end(), 0.0);
  const double s = ps.galsnorm;
  for (auto* v : {&g.grfluxes, &g.grerrors, &g.goerrors, &g.g1errors, &g.grsmooth})
    for (double& x : *v) x /= s;

  if (cr.IsErroOn == 1) {
    std::vector<double> weight(g.NGlambda), guerrors;
    for (int i = 0; i < g.NGlambda; ++i)
      weight[i] = (g.grfluxes[i] > 0.0 && g.grerrors[i] > 0.0 && g.grmasked[i] == 0.0) ? 100.0 : -100.0;
    double SN = 0.0;
    uniform_err(g.grlambda, g.grfluxes, weight, guerrors, cr.llownorm, cr.luppnorm, SN,
                g.NGlambda, ps.arq_logs, ps.IsKeepOn, run.vb.VerbProc);
    if (ps.IsKeepOn != 1) return;
    const double ue = guerrors.empty() ? 0.0 : guerrors[0];
    if (run.vb.VerbProc == 1) {
      double sum = 0.0;
      int k = 0;
      for (double e : g.grerrors)
        if (e > 0.0) {
          sum += e;
          ++k;
        }
      const double frac = (k > 0 && ue > 0.0) ? sum / k / ue : -999.0;
      fmt::print("(4x,a,f25.5)", {"... Frac Err: ", frac});
    }
    for (int i = 0; i < g.NGlambda; ++i) {
      const double r = g.grerrors[i] / guerrors[i];
      if (r < 0.001 || r > 1000.0) {
        g.grerrors[i] = guerrors[i];
        g.grmasked[i] = 10.0;
      }
    }
  }
  keep_input_flags_out(g);
  for (int i = 0; i < g.NGlambda; ++i)
    if (g.grfluxes[i] <= 0.001) {
      g.grfluxes[i] = g.grerrors[i] = g.g1errors[i] = 0.0;
      g.grmasked[i] = 1.0;
    }
}

void grid_resolution_masks(Run& run) {
  auto& ps = run.ps;
  auto& g = run.g;
  if (ps.IsKeepOn == 1 && run.rs.ResolGiven == 1.0) {
    // The smoothing reads across the gaps of the sampling on a straight
    // bridge (their pixels keep no flux), as the pseudo-continuum does.
    std::vector<double> copy = g.grfluxes;
    bridge_points(g.grlambda, copy, g.nodata);
    const double sigma = run.rs.Resolved / 2.3548200450309493;
    say("... Max Rv ==> ",
         fmt::fmt_trim("(f15.5)", run.rs.Resolved / g.grlambda[0] * 299792.458));
    ps.Nkernel = kernel_points(run.rs.Resolved, g.grlambda[0]);
    smooth_lamb(g.grlambda, copy, g.grfluxes, sigma, ps.Nkernel, g.NGlambda, ps.IsKeepOn, 0);
    for (int i = 0; i < g.NGlambda; ++i)
      if (g.nodata[i] != 0) g.grfluxes[i] = 0.0;
  }
  low_flux_masks(g);
}

void grid_counts_masks(Run& run) {
  auto& ps = run.ps;
  auto& g = run.g;
  if (ps.IsKeepOn != 1) return;
  ps.counterr = ps.countflu = ps.countall = 0;
  for (int i = 0; i < g.NGlambda; ++i) {
    ps.counterr += g.grerrors[i] > 0.0;
    ps.countflu += g.grfluxes[i] > 0.0;
    ps.countall += (g.grmasked[i] == 0.0 || g.grmasked[i] == 10.0);
  }
  if (run.vb.VerbRead == 1) {
    say("... countall:", fmt::trim(fmt::list_directed({ps.countall})));
    say("... counterr:", fmt::trim(fmt::list_directed({ps.counterr})));
    say("... countflu:", fmt::trim(fmt::list_directed({ps.countflu})));
    fmt::print("(4x,a)", {"\xe2\x94\x8c-\xe2\x94\x90(\xe2\x97\xa3_\xe2\x97\xa2)\xe2\x94\x8c-\xe2\x94\x90"});
  }
  if (ps.counterr != ps.countall || ps.counterr < 1) {
    // The counts disagree only for errors that are not numbers, or when no
    // pixel is usable: say so instead of failing silently.
    problem_report(ps.arq_logs, {fmt::trim(run.tag()) + " No usable grid pixels @@",
                                 "... countall: " + std::to_string(ps.countall) +
                                     "  counterr: " + std::to_string(ps.counterr)});
    ps.IsKeepOn = 0;
    return;
  }
  g.gomasked = g.grmasked;
  MaskSpectroState st = mask_state(run);
  ps.dl_cushion = 0.0;  // the kinematic rule (mode 6) sets the pass's own
  for (int mode : {7, 3, 4, 55, 6}) {
    if (ps.IsKeepOn != 1) break;
    maskspectro(mode, st, ps.IsKeepOn);
  }
  // A reset of the mask by the error rule brings every pixel back: the
  // flagged runs stay out all the same.
  keep_input_flags_out(g);
}

}  // namespace vesk
