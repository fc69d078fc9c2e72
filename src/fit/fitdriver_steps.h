// Steps of the population-fit driver that stand on their own: the plot stem,
// the stage schedule, the fitted wavelength window and its edge margins, the
// working error vector, and the spreading of a first-stage vector over all
// base columns.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace vesk::fit {

// Plot stem of a spectrum (every name used whole, blanks inside it kept). A
// list run (IsListOn = 1) gives plot_dir + arq_outs without a final "_" or
// "." + the tidied suffix arqpsuff; a single run gives plot_dir + arq_peps, or
// plot_dir + arq_outs when arq_peps is empty or "NONE" (arq_peps then takes
// arq_outs). A stem longer than 80 characters is reported and kept.
std::string plot_stem(int IsListOn, const std::string& plot_dir, const std::string& arq_outs,
                      const std::string& arqpsuff, std::string& arq_peps);
// The same stem, with nothing reported and arq_peps left as it is.
std::string plot_stem_name(int IsListOn, const std::string& plot_dir, const std::string& arq_outs,
                           const std::string& arqpsuff, const std::string& arq_peps);

// Temperature and convergence threshold of a run at stage weight w (0 for the
// first run of a stage, 1 for the last): geometric from the initial to the
// final value (linear when a value is not positive).
struct StageStep {
  double w = 0.0;
  double T = 0.0;
  double PopConv = 0.0;
};
StageStep stage_step(double w, double Tinitial, double T_ending, double PopConvI, double PopConvF);

// Stage weight of first-stage run r (1-based) of N_loops, in single precision.
double first_stage_weight(int r, int N_loops);

// Wavelength window: pixels below Olsynini or above Olsynfin get flux 0,
// error 0 and mask 1 (both ends stay in).
void fit_window(std::span<const double> grlambda, std::span<double> grfluxes,
                std::span<double> grerrors, std::span<double> grmasked, int N, double Olsynini,
                double Olsynfin);

// Edge margins: over the usable pixels (flux > 0, mask 0 or 10, error > 0)
// the smallest and largest wavelength; mask-0 and mask-10 pixels within
// 2 x Resolved of either end get error 0 and mask 5. Without a usable pixel
// every such pixel is caught. (Code 10 marks a usable pixel whose error was
// replaced by the uniform error.)
void edge_margins(std::span<const double> grlambda, std::span<const double> grfluxes,
                  std::span<double> grerrors, std::span<double> grmasked, int N,
                  double Resolved);

// Working errors of an engine run: grerrors where flux > 0, error > 0 and
// mask 0 or 10 (usable), else 0. Returns the share of pixels left, (pixels with a positive
// working error) / (pixels with a positive goerrors), 0 when there are none of
// the latter; prints the warning block when the share is at most 0.4.
double working_errors(std::span<const double> grfluxes, std::span<const double> grerrors,
                      std::span<const double> grmasked, std::span<const double> goerrors,
                      std::vector<double>& g_errors, int N);

// Spreads the first-stage best vector (working base of Nworkcol columns) over
// the Nbasetot base columns: members of a cluster share its light fraction
// equally, the nebular and power-law values, extinctions, kinematics and the
// leakage factor are copied. The cluster tables are those the base
// clustering leaves: indexbas (>= S entries) holds the cluster of each stellar
// base element (negative for an element set aside as a copy, which matches no
// column), indclust (>= W entries) the cluster of each stellar working column;
// both empty means one working column per element (W must equal S). `exploded` is
// cleared over its whole length first. Returns false (exploded cleared) when
// the counts or the cluster tables do not fit together.
bool explode_first_stage(std::span<const double> best_ind, std::vector<double>& exploded,
                         int Nbasetot, int Nworkcol, int IsNEBcOn, int IsNEBcPL, int IsLeakOn,
                         std::span<const int> indclust, std::span<const int> indexbas);

}  // namespace vesk::fit
