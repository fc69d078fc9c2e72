/*
 * Runs the later steps of a spectrum's pass on the shared Run: the model columns (reddening, and
 * the nebular model on the base pass or when the gas conditions change), the population fit with
 * its bound checks and single-component fits, the statistics with the best line-ratio estimates,
 * and the plot. The fit, statistics and plot steps return at once when IsKeepOn is not 1, so a
 * failure in one skips the ones after it. Bound warnings only log and leave the results as they
 * are. end_of_pass closes the statistics only when statistics_step opened them.
 */
#include "driver/fit_steps.h"

#include <algorithm>
#include <cmath>

#include "driver/model_columns.h"
#include "fit/fitcomponent.h"
#include "fit/veskfitting.h"
#include "platform/format.h"
#include "plot/plot.h"
#include "toolkit/report/problem.h"

namespace vesk {

void model_columns_step(Run& run, bool base_pass) {
  auto& ps = run.ps;
  auto& cr = run.cr;
  reddening_step(run.g.grlambda, run.g.red_term, ps.qlbdnorm, cr, run.rs, run.vb, ps.IsKeepOn);
  ps.timers[4].end(true);
  fmt::print("(4x,a)", {"i) Processing reddening law"});
  // Holds the temperature, density and metallicity the current nebular model was built for;
  // comparing them with `now` decides whether a later spectrum needs a rebuild.
  auto& made = run.neb_made_with;
  const NebularConditions now{cr.Telectro, cr.Delectro, cr.Z_metals};
  if (!base_pass) {
    // Every spectrum is fitted with the nebular model of its own gas
    // conditions, as when it is the first of its run.
    if (ps.IsKeepOn == 1 && run.models_ready && !(made == now)) {
      // Cleared before the rebuild and set to `now` only on success, so a failed rebuild matches
      // no conditions and the next spectrum tries again.
      made = NebularConditions{};
      renew_nebular_model(run.g.grlambda, run.base, ps.Nbasetot, run.work, run.neb, ps.qlbdnorm,
                          run.fs.base_divided, cr, run.rs, run.vb, ps.IsKeepOn);
      run.fs.on_nebular_model();
      if (ps.IsKeepOn == 1) made = now;
    }
    return;
  }
  if (cr.IsNEBcOn == 1) ps.timers[3].begin();
  // Same rule on the base pass: `made` records the conditions only when the full set of model
  // columns was built without failure.
  made = NebularConditions{};
  model_columns(run.g.grlambda, run.base, ps.Nbasetot, run.work, run.neb, ps.qlbdnorm, cr,
                run.rs, run.vb, ps.IsKeepOn);
  run.fs.on_base_loaded();
  if (ps.IsKeepOn == 1) made = now;
  if (cr.IsNEBcOn == 1 && run.vb.VerbProc == 1) {
    ps.timers[3].end(true);
    fmt::print("(4x,a)", {"j) Processing nebular continuum"});
  }
}

namespace {

// A warning on a fit whose results are written as usual: the block between
// its two tags on the screen, in the spectrum log, and in the run's problem
// log with the spectrum's name.
void warn_fit(const Run& run, const std::string& tag, const std::vector<std::string>& lines) {
  fmt::print("(a)", {""});
  fmt::print("(4x,a)", {tag});
  for (const auto& l : lines) fmt::print("(4x,a)", {l});
  fmt::print("(4x,a)", {tag});
  problem_log(run.ps.arq_logs, lines, tag);
  std::vector<std::string> prob = lines;
  prob.push_back("... arq_obs: " + fmt::trim(run.rs.arq_gals));
  problem_log(run.rs.arq_prob, prob, tag);
}

// The results of a fit whose kinematics ended on a bound are written as
// usual, with a warning on the screen, in the spectrum log and in the run's
// problem log.
void warn_kinematics_at_bound(const Run& run, double v0, double vd) {
  const auto& cr = run.cr;
  // Pairs 3 and 4 of paramlow and paramupp are the v0 and vd bounds.
  if (!kinematics_at_bound(v0, vd, cr.paramlow[3], cr.paramupp[3], cr.paramlow[4],
                           cr.paramupp[4]))
    return;
  auto f2 = [](double v) { return fmt::fmt_trim("(f15.2)", v); };
  const std::vector<std::string> lines = {
      "... WARNING: kinematics at a bound; check the redshift window -v",
      "... v0: " + f2(v0) + " km/s in [" + f2(cr.paramlow[3]) + ", " + f2(cr.paramupp[3]) + "]",
      "... vd: " + f2(vd) + " km/s in [" + f2(cr.paramlow[4]) + ", " + f2(cr.paramupp[4]) + "]"};
  warn_fit(run, "[Kinematics]", lines);
}

// The same for every other fitted parameter that ended on a bound of the
// configuration: the block names each with its value and bounds.
void warn_parameters_at_bound(const Run& run, std::span<const double> exploded) {
  const auto& cr = run.cr;
  const std::vector<BoundHit> hits =
      parameters_at_bound(exploded, run.ps.Nbasetot, cr.IsNEBcPL, cr.paramlow, cr.paramupp);
  if (hits.empty()) return;
  auto f2 = [](double v) { return fmt::fmt_trim("(f15.2)", v); };
  std::vector<std::string> lines;
  for (const auto& h : hits) {
    lines.push_back("... WARNING: " + h.label + " at a bound; check " + h.keys);
    lines.push_back("... " + h.label + ": " + f2(h.value) + h.unit + " in [" + f2(h.low) + ", " +
                    f2(h.upp) + "]");
  }
  warn_fit(run, "[Bounds]", lines);
}

}  // namespace

std::vector<BoundHit> parameters_at_bound(std::span<const double> exploded, int Nbasetot,
                                          int IsNEBcPL, std::span<const double> low,
                                          std::span<const double> upp) {
  std::vector<BoundHit> hits;
  // When the power-law column is fitted, every slot after the base weights shifts by one.
  const int P = IsNEBcPL == 1 ? 1 : 0;
  auto check = [&](std::size_t slot, std::size_t pair, const char* label, const char* unit,
                   const char* keys) {
    // A slot or pair beyond the vectors is skipped, so a short best vector yields fewer hits
    // rather than a fault.
    if (slot >= exploded.size() || pair >= low.size() || pair >= upp.size()) return;
    const double v = exploded[slot], lo = low[pair], up = upp[pair], r = up - lo;
    // For example, bounds 0 and 4 give r = 4, so a value at or below 0.04 or at or above 3.96
    // counts. A range of 0 never counts.
    if (r > 0.0 && (v <= lo + 0.01 * r || v >= up - 0.01 * r))
      hits.push_back({label, unit, keys, v, lo, up});
  };
  const std::size_t NC = static_cast<std::size_t>(std::max(Nbasetot, 0));
  check(0, 0, "normalisation", "", "[fnormlow] [fnormupp]");
  // With Nbasetot 10 and the power law on, the index is in slot 11, A_V in slot 12 and the nebular
  // A_V in slot 13.
  if (P == 1) check(NC + 1, 6, "power-law index", "", "[Powerlow] [Powerupp]");
  check(NC + P + 1, 2, "A_V", " mag", "[AVredlow] [AVredupp]");
  // The nebular A_V equals the stellar one unless the lines let it be fitted apart.
  if (NC + P + 2 < exploded.size() && exploded[NC + P + 2] != exploded[NC + P + 1])
    check(NC + P + 2, 2, "nebular A_V", " mag", "[AVredlow] [AVredupp]");
  return hits;
}

bool kinematics_at_bound(double v0, double vd, double v0low, double v0upp, double vdlow,
                         double vdupp) {
  const double rv0 = v0upp - v0low, rvd = vdupp - vdlow;
  const bool at_v0 = rv0 > 0.0 && (v0 <= v0low + 0.01 * rv0 || v0 >= v0upp - 0.01 * rv0);
  // The dispersion is checked only at its upper bound, unlike v0, which is checked at both.
  const bool at_vd = rvd > 0.0 && vd >= vdupp - 0.01 * rvd;
  return at_v0 || at_vd;
}

void fit_step(Run& run) {
  auto& ps = run.ps;
  auto& cr = run.cr;
  auto& rs = run.rs;
  auto& g = run.g;
  auto& base = run.base;
  if (ps.IsKeepOn != 1) return;

  const fit::FitContext c{g,  base,      run.work, run.neb, cr,    rs,
                          run.el, run.saved, run.cl,   run.vb,  run.ps};
  // Fills run.fs, including its exploded best vector, which every post-fit step below reads.
  fit::veskfitting(c, run.fs);
  if (ps.IsKeepOn != 1) return;
  rs.fileplot = run.fs.fileplot;

  // Post-fit: the power-law column and the single-component fits.
  ps.Nkernel = kernel_points(rs.Resolved, g.grlambda[0]);
  std::vector<double> g_weight(g.NGlambda, 0.0);
  // The weight is 1 / error, and stays 0 where the error is not positive, so those pixels do not
  // weigh in.
  for (int i = 0; i < g.NGlambda; ++i)
    if (g.grerrors[i] > 0.0) g_weight[i] = 1.0 / g.grerrors[i];
  double avlo = 0.0, avup = 0.0;
  component_av_range(cr.paramlow[2], cr.paramupp[2], avlo, avup);
  const auto& ex = run.fs.exploded;
  // With Nbasetot 10 and IsNEBcPL 1 this gives 14, so v0 is ex[14] and vd is ex[15].
  const int kin = stellar_velocity_slot(ps.Nbasetot, cr.IsNEBcPL);
  if (kin + 1 >= static_cast<int>(ex.size()) || ps.Nbasetot < 1) {
    ps.IsKeepOn = 0;  // the fit's own checks keep this from happening
    return;
  }
  const double vsys = ex[static_cast<std::size_t>(kin)], vdisp = ex[static_cast<std::size_t>(kin) + 1];
  warn_kinematics_at_bound(run, vsys, vdisp);
  warn_parameters_at_bound(run, ex);
  ps.Nleffect = effective_points(g.grfluxes, g.grerrors, g.NGlambda);
  // The fitted index in slot Nbasetot + 1 is written over the last base column, Nbasetot - 1, on
  // the grid.
  if (cr.IsNEBcPL == 1)
    powerlaw_column(g.grlambda, cr.lbd_norm, ex[static_cast<std::size_t>(ps.Nbasetot) + 1],
                    std::span<double>(base.s_fluxes.col(ps.Nbasetot - 1), g.NGlambda));
  // At least one slot, so the per-component outputs are never empty when fitcomponent writes them.
  const std::size_t nb = static_cast<std::size_t>(std::max(ps.Nbasetot, 1));
  ps.basepopx.assign(nb, 0.0);
  ps.basechi2.assign(nb, 0.0);
  ps.baseadev.assign(nb, 0.0);
  ps.basegext.assign(nb, 0.0);
  fit::fitcomponent(g.grlambda, base.s_fluxes, g.grfluxes, g_weight, g.red_term, g.best_ssp,
                    ps.basepopx, ps.basechi2, ps.baseadev, ps.basegext, vsys, vdisp, avlo, avup,
                    g.NGlambda, ps.Nleffect, ps.Nbasetot, ps.Nkernel, ps.IsKeepOn,
                    run.vb.VerbAll);
}

int effective_points(std::span<const double> grfluxes, std::span<const double> grerrors, int n) {
  n = std::min({n, static_cast<int>(grfluxes.size()), static_cast<int>(grerrors.size())});
  int usable = 0;
  // A pixel counts only when both its flux and its error are positive; NaN counts as neither.
  for (int i = 0; i < n; ++i) usable += grfluxes[i] > 0.0 && grerrors[i] > 0.0;
  // For example, 100 usable pixels give 96, and 3 give 1.
  return std::max(1, usable - 4);
}

void component_av_range(double AVredlow, double AVredupp, double& lo, double& hi) {
  lo = AVredlow;
  hi = AVredupp;
  // Equal, reversed or NaN bounds all fail `lo < hi` and fall back to -1 .. 6.
  if (!(lo < hi)) {
    lo = -1.0;
    hi = 6.0;
  }
}

int stellar_velocity_slot(int Nbasetot, int IsNEBcPL) {
  return Nbasetot + (IsNEBcPL == 1 ? 1 : 0) + 3;
}

void powerlaw_column(std::span<const double> grlambda, double lbd_norm, double index,
                     std::span<double> column) {
  const std::size_t n = std::min(grlambda.size(), column.size());
  // For example, lambda = 2 * lbd_norm with index 1 gives 2^-1 = 0.5.
  for (std::size_t i = 0; i < n; ++i) column[i] = std::pow(grlambda[i] / lbd_norm, index - 2.0);
}

void best_ratio(const std::array<double, 3>& logs, const std::array<double, 3>& errs, bool usable,
                double lo, double hi, double& best, double& err) {
  best = err = -999.0;
  if (!usable) return;
  double sum = 0.0;
  for (double v : logs) {
    // Any one block outside [lo, hi] leaves both outputs at -999.
    if (!(v >= lo && v <= hi)) return;  // a value that is not a number is outside
    sum += v;
  }
  // For example, logs 0.1, 0.2 and 0.3 give 0.2; the error is the largest of the three.
  best = sum / 3.0;
  err = *std::max_element(errs.begin(), errs.end());
  // An error that is not a number has no largest value: missing.
  for (double e : errs)
    if (!std::isfinite(e)) err = -999.0;
}

void statistics_step(Run& run) {
  auto& ps = run.ps;
  if (ps.IsKeepOn != 1) return;
  // Set before the open call, so end_of_pass closes the statistics even if the open fails partway.
  run.stats_open = true;
  openveskstatistics(run.g, run.base, run.neb, run.cr, run.rs, run.vb, run.el, run.fs, ps,
                     run.stats);
  if (ps.IsKeepOn != 1) return;
  const auto& el = run.el;
  // Both line flags must equal 1; O3/Hb is kept within -2 .. 2 and N2/Ha within -3 .. 0.6.
  best_ratio(el.log_o3hb, el.elogo3hb, el.phys(28) == 1 && el.phys(24) == 1, -2.0, 2.0,
             ps.logBO3Hb, ps.errBO3Hb);
  best_ratio(el.log_n2ha, el.elogn2ha, el.phys(41) == 1 && el.phys(42) == 1, -3.0, 0.6,
             ps.logBN2Ha, ps.errBN2Ha);
}

void plot_step(Run& run) {
  auto& ps = run.ps;
  auto& cr = run.cr;
  auto& rs = run.rs;
  auto& g = run.g;
  if (ps.IsKeepOn != 1 || cr.IsPlotOn != 1) return;
  const PlotInputs in{rs, cr, run.pc, run.vb, g, run.base, run.fs, plot_lines_view(run.el),
                      plot_stats_view(run.stats, ps.Nleffect), ps};
  const PlotResult drawn = plotveskv02(
      in, PlotTargets{g.synthesy, g.grsmooth, run.stats.flux_ste, run.stats.flux_neb,
                      &ps.partempo[1], &ps.IsKeepOn});
  // The fit's results still stand; only the plot failure is reported.
  if (drawn.failed) write_failed(run, drawn.file, "the plot file could not be made");
}

void end_of_pass(Run& run) {
  if (run.stats_open) closeveskstatistics(run.stats);
  // Cleared so that a second call does not close the statistics twice.
  run.stats_open = false;
}

}  // namespace vesk
