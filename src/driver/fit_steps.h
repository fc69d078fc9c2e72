// Pass steps from the model columns to the end: the population fit and its
// post-fit steps, the statistics and line-ratio estimates, the result plot,
// the result files and sample tables.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "driver/run.h"

namespace vesk {

void model_columns_step(Run& run, bool base_pass);   // reddening; nebular and power law on the base pass
void fit_step(Run& run);              // veskfitting, power-law column, single-component fits
void statistics_step(Run& run);       // openveskstatistics and the best line-ratio estimates
void plot_step(Run& run);             // result plot
void results_step(Run& run);          // FITS images, sample tables, ASCII report
// In a list run, a spectrum whose flux unit is not the one the existing sample
// tables state fails before it is fitted (the table step checks again).
void table_unit_step(Run& run);
void end_of_pass(Run& run);           // releases the statistics of the pass

// Suffix of the sample-table names: the -t file part, else the -o file part,
// whole, without a final "_" or ".", with "." in front when it is longer than
// one character and starts with neither.
std::string table_suffix(const std::string& arqtsuff, const std::string& arq_suff);

// Post-fit preparations of the single-component fits.
// Effective number of fitted points: pixels with positive flux and positive
// error, minus 4, at least 1.
int effective_points(std::span<const double> grfluxes, std::span<const double> grerrors, int n);
// A_V search range: the configured bounds, or -1 .. 6 when they leave no room.
void component_av_range(double AVredlow, double AVredupp, double& lo, double& hi);
// 0-based index in the best vector of the stellar systemic velocity (the
// dispersion follows it): slot Nbasetot + IsNEBcPL + 4.
int stellar_velocity_slot(int Nbasetot, int IsNEBcPL);
// True when the fitted stellar velocity v0 ends within 1 % of the range of
// either of its bounds, or the dispersion vd within 1 % of its upper bound: a
// sign that the redshift the fit started from may be wrong. Bounds that leave
// no range (fixed kinematics) never count.
bool kinematics_at_bound(double v0, double vd, double v0low, double v0upp, double vdlow,
                         double vdupp);
// A fitted parameter of the best vector that ended on a bound of the
// configuration: its label, unit, the configuration keys of its bounds, its
// value and those bounds.
struct BoundHit {
  std::string label, unit, keys;
  double value = 0, low = 0, upp = 0;
};
// The parameters other than the kinematics (which have their own check) that
// end within 1 % of the range of either configured bound: the normalisation
// (slot 1), the power-law index (IsNEBcPL 1), the stellar A_V and the nebular
// A_V when it is fitted apart from the stellar one. Bounds that leave no
// range never count. `low`, `upp`: the configuration's paramlow, paramupp.
std::vector<BoundHit> parameters_at_bound(std::span<const double> exploded, int Nbasetot,
                                          int IsNEBcPL, std::span<const double> low,
                                          std::span<const double> upp);
// The power-law column (lambda / lbd_norm)^(index - 2) on the grid.
void powerlaw_column(std::span<const double> grlambda, double lbd_norm, double index,
                     std::span<double> column);

// Best estimate of a log line ratio from its three block values when both
// lines were accepted and every block lies in [lo, hi]; -999 otherwise.
void best_ratio(const std::array<double, 3>& logs, const std::array<double, 3>& errs, bool usable,
                double lo, double hi, double& best, double& err);

}  // namespace vesk
