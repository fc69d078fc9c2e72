/*
 * Prepares the inputs of a fit stage. It builds a plot stem from directory, output name and
 * suffix, and interpolates temperature and convergence threshold across a stage's runs. It blanks
 * pixels outside the fit window or near the usable edges, derives the working errors and the share
 * of pixels left, and spreads a first-stage best vector over the full base. The masking steps
 * rewrite grerrors and grmasked in place, and the mask-1 code set by fit_window is not usable for
 * edge_margins or working_errors.
 */
#include "fit/fitdriver_steps.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/format.h"

namespace vesk::fit {

namespace {

using fmt::say;

// Codes 0 and 10 (error replaced by the uniform error) mark usable pixels.
bool usable_code(double m) { return m == 0.0 || m == 10.0; }

// An empty string and the word NONE both count as no value.
bool unset(const std::string& s) { return s.empty() || s == "NONE"; }

// Cuts one final "_" or ".".
std::string cut_final_sep(std::string s) {
  if (!s.empty() && (s.back() == '_' || s.back() == '.')) s.pop_back();
  return s;
}

}  // namespace

std::string plot_stem_name(int IsListOn, const std::string& plot_dir, const std::string& arq_outs,
                           const std::string& arqpsuff, const std::string& arq_peps) {
  const std::string dir = unset(fmt::trim(plot_dir)) ? "" : fmt::trim(plot_dir);
  const std::string outs = fmt::trim(arq_outs);
  std::string stem;
  // In a list run, arq_outs "spec_" with arqpsuff "fit" gives "spec.fit", arqpsuff "_fit." gives
  // "spec_fit", and a lone "_" or "." suffix is dropped. The directory is prefixed with no
  // separator added.
  if (IsListOn == 1) {
    std::string suff = fmt::trim(arqpsuff);
    if (!unset(suff)) {
      if (suff.size() == 1 && (suff[0] == '_' || suff[0] == '.')) {
        suff = "NONE";
      } else {
        suff = cut_final_sep(suff);
        if (suff.front() != '_' && suff.front() != '.') suff = "." + suff;
      }
    }
    stem = dir + cut_final_sep(outs);
    if (!unset(suff)) stem += suff;
  } else {
    const std::string peps = fmt::trim(arq_peps);
    stem = dir + (unset(peps) ? outs : peps);
  }
  return stem;
}

std::string plot_stem(int IsListOn, const std::string& plot_dir, const std::string& arq_outs,
                      const std::string& arqpsuff, std::string& arq_peps) {
  const std::string stem = plot_stem_name(IsListOn, plot_dir, arq_outs, arqpsuff, arq_peps);
  // Only a single run with no arq_peps rewrites it, after the stem has already been built from
  // arq_outs.
  if (IsListOn != 1 && unset(fmt::trim(arq_peps))) arq_peps = arq_outs;
  if (stem.size() > 80) say("... WARNING number of characters exceeded in fileplot");
  return stem;
}

StageStep stage_step(double w, double Tinitial, double T_ending, double PopConvI,
                     double PopConvF) {
  auto between = [w](double a, double b) {
    // On the geometric path, a 1, b 100 and w 0.5 give 10; the linear fallback gives 1 for a 0, b
    // 2 and w 0.5.
    if (a > 0.0 && b > 0.0) return a * std::pow(b / a, w);
    return a + (b - a) * w;  // a geometric path needs two positive ends
  };
  StageStep s;
  s.w = w;
  s.T = between(Tinitial, T_ending);
  s.PopConv = between(PopConvI, PopConvF);
  return s;
}

double first_stage_weight(int r, int N_loops) {
  if (N_loops < 2) return 1.0;
  // With 5 loops, run 1 gives 0, run 3 gives 0.5 and run 5 gives 1; the quotient is formed in
  // float before widening.
  const float w = static_cast<float>(r - 1) / static_cast<float>(N_loops - 1);
  return static_cast<double>(w);
}

void fit_window(std::span<const double> grlambda, std::span<double> grfluxes,
                std::span<double> grerrors, std::span<double> grmasked, int N, double Olsynini,
                double Olsynfin) {
  for (int i = 0; i < N; ++i) {
    // Strict comparisons keep pixels lying exactly at Olsynini or Olsynfin.
    if (grlambda[i] < Olsynini || grlambda[i] > Olsynfin) {
      grfluxes[i] = 0.0;
      grerrors[i] = 0.0;
      grmasked[i] = 1.0;
    }
  }
}

void edge_margins(std::span<const double> grlambda, std::span<const double> grfluxes,
                  std::span<double> grerrors, std::span<double> grmasked, int N,
                  double Resolved) {
  bool any = false;
  double lmin = 0.0, lmax = 0.0;
  for (int i = 0; i < N; ++i) {
    if (grfluxes[i] > 0.0 && usable_code(grmasked[i]) && grerrors[i] > 0.0) {
      if (!any || grlambda[i] < lmin) lmin = grlambda[i];
      if (!any || grlambda[i] > lmax) lmax = grlambda[i];
      any = true;
    }
  }
  for (int i = 0; i < N; ++i) {
    if (!usable_code(grmasked[i])) continue;
    // With no usable pixel, low is true everywhere. Otherwise, with Resolved 3 and lmin 4000,
    // pixels up to 4006 are caught. Pixels with other codes are never changed.
    const bool low = !any || grlambda[i] <= lmin + 2.0 * Resolved;
    const bool high = any && grlambda[i] >= lmax - 2.0 * Resolved;
    if (low || high) {
      grerrors[i] = 0.0;
      grmasked[i] = 5.0;
    }
  }
}

double working_errors(std::span<const double> grfluxes, std::span<const double> grerrors,
                      std::span<const double> grmasked, std::span<const double> goerrors,
                      std::vector<double>& g_errors, int N) {
  g_errors.assign(static_cast<std::size_t>(std::max(N, 0)), 0.0);
  long long left = 0, all = 0;
  for (int i = 0; i < N; ++i) {
    // Pixels that fail the test keep 0. Here left counts positive working errors and all counts
    // positive goerrors, so 600 of 1000 give 0.6.
    if (grfluxes[i] > 0.0 && grerrors[i] > 0.0 && usable_code(grmasked[i])) g_errors[i] = grerrors[i];
    if (g_errors[i] > 0.0) ++left;
    if (goerrors[i] > 0.0) ++all;
  }
  const double f = all > 0 ? static_cast<double>(left) / static_cast<double>(all) : 0.0;
  // The warning also fires at exactly 0.4, and when no goerrors entry is positive.
  if (f <= 0.4) {
    fmt::print("(a)", {""});
    say("??????????????????????????????????");
    say("WARNING: Less than 40% points left");
    say("... fraction of points left: " + fmt::fmt_trim("(f10.4)", f));
    say("??????????????????????????????????");
  }
  return f;
}

bool explode_first_stage(std::span<const double> best_ind, std::vector<double>& exploded,
                         int Nbasetot, int Nworkcol, int IsNEBcOn, int IsNEBcPL, int IsLeakOn,
                         std::span<const int> indclust, std::span<const int> indexbas) {
  std::fill(exploded.begin(), exploded.end(), 0.0);
  const int N = IsNEBcOn == 1 ? 1 : 0, P = IsNEBcPL == 1 ? 1 : 0, L = IsLeakOn == 1 ? 1 : 0;
  const int S = Nbasetot - N - P, W = Nworkcol - N - P;
  // The layout is slot 0, then S stellar slots, the nebular slot, two power-law slots, and 6 + L
  // trailing slots.
  const int Dall = Nbasetot + P + 7 + L, Dwork = Nworkcol + P + 7 + L;
  if (S < 1 || W < 1 || static_cast<int>(exploded.size()) < Dall ||
      static_cast<int>(best_ind.size()) < Dwork)
    return false;
  const bool identity = indclust.empty() && indexbas.empty();
  if (identity ? (W != S)
               : (static_cast<int>(indexbas.size()) < S || static_cast<int>(indclust.size()) < W))
    return false;

  exploded[0] = best_ind[0];
  if (identity) {
    for (int j = 1; j <= S; ++j) exploded[j] = best_ind[j];
  } else {
    // Members per cluster, and the working column of each cluster (the last
    // working column carrying a cluster number wins).
    std::map<int, int> members, column;
    // Every element is counted under its cluster, so members[c] is at least 1 for any c reached
    // below and the division is never by zero.
    for (int i = 0; i < S; ++i) ++members[indexbas[i]];
    for (int k = 1; k <= W; ++k)
      if (indclust[k - 1] >= 0) column[indclust[k - 1]] = k;
    for (int j = 1; j <= S; ++j) {
      const int c = indexbas[j - 1];
      if (c < 0) continue;
      const auto it = column.find(c);
      if (it == column.end()) continue;
      // A cluster of 4 elements whose working column holds 0.2 gives 0.05 to each element; an
      // element whose cluster has no working column stays 0.
      exploded[j] = best_ind[it->second] / members[c];
    }
  }
  // With N = 1, the nebular slot sits right after the stellar slots in both vectors.
  if (N == 1) exploded[Nbasetot - P] = best_ind[Nworkcol - P];
  if (P == 1) {
    exploded[Nbasetot] = best_ind[Nworkcol];
    exploded[Nbasetot + 1] = best_ind[Nworkcol + 1];
  }
  for (int m = 2; m <= 7 + L; ++m) exploded[Nbasetot + P + m - 1] = best_ind[Nworkcol + P + m - 1];
  return true;
}

}  // namespace vesk::fit
