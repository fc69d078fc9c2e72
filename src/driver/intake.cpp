/*
 * Cleans raw spectrum arrays before they reach the grid. It fills runs of zero errors and flags
 * them, zeroes flux and error at and beyond the ends of the unflagged range, estimates a
 * resolution from the sampling, and removes points by wavelength. drop_non_finite_points marks bad
 * points with a non-positive wavelength so that a later compact_valid call removes them.
 */
#include "driver/intake.h"

#include <cmath>

namespace vesk {

void fill_zero_errors(std::vector<double>& g_errors, std::vector<double>& g_masked, int n) {
  int i = 0;
  while (i < n) {
    if (g_errors[i] != 0.0) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < n && g_errors[i] == 0.0) {
      // Each pixel in a run of zero errors gets mask code 5.
      g_masked[i] = 5.0;
      ++i;
    }
    const int end = i;  // one past the run
    // The next positive error after the run, skipping non-positive ones.
    int next = end;
    while (next < n && !(g_errors[next] > 0.0)) ++next;
    double fill = 0.0;
    if (next < n) {
      // Inside the spectrum the fill is the mean of the errors on either side, so errors {2, 0, 0,
      // 4} become {2, 3, 3, 4}. A leading run takes the next positive error.
      fill = (start == 0) ? g_errors[next] : 0.5 * (g_errors[next] + g_errors[start - 1]);
    } else if (start > 0) {
      // A trailing run takes the error just before it; with no neighbour at all, the fill stays 0.
      fill = g_errors[start - 1];
    }
    for (int k = start; k < end; ++k) g_errors[k] = fill;
  }
}

bool unflagged_range(const std::vector<double>& g_lambda, const std::vector<double>& g_masked, int n,
                     double& lfirst, double& llast) {
  bool any = false;
  for (int i = 0; i < n; ++i) {
    if (g_masked[i] != 0.0) continue;
    // Finds the smallest and largest wavelength among pixels with mask 0. When there are none, the
    // function returns false and leaves lfirst and llast unset.
    if (!any || g_lambda[i] < lfirst) lfirst = g_lambda[i];
    if (!any || g_lambda[i] > llast) llast = g_lambda[i];
    any = true;
  }
  return any;
}

void cut_flagged_ends(const std::vector<double>& g_lambda, std::vector<double>& g_fluxes,
                      std::vector<double>& g_errors, const std::vector<double>& g_masked, int n) {
  if (n < 1) return;
  double lfirst = 0.0, llast = 0.0;
  if (!unflagged_range(g_lambda, g_masked, n, lfirst, llast)) return;
  if (lfirst > 0.0 && lfirst < g_lambda[n - 1])
    for (int i = 0; i < n; ++i)
      if (g_lambda[i] <= lfirst) g_fluxes[i] = g_errors[i] = 0.0;
  if (llast > 0.0 && llast > g_lambda[0])
    for (int i = 0; i < n; ++i)
      if (g_lambda[i] >= llast) g_fluxes[i] = g_errors[i] = 0.0;
}

double estimate_resolution(const std::vector<double>& g_lambda, int n) {
  double big = 0.0;
  for (int i = 1; i < n; ++i) big = std::fmax(big, std::fabs(g_lambda[i] - g_lambda[i - 1]));
  // Twice the largest step between neighbours, so steps 1, 1 and 2.5 give 5.0. With fewer than two
  // points the result is 0.
  return 2.0 * big;
}

void compact_valid(std::vector<double>& g_lambda, std::vector<double>& g_fluxes,
                   std::vector<double>& g_errors, std::vector<double>& g_masked) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < g_lambda.size(); ++i) {
    // NaN wavelengths fail this test too and are dropped. The other three vectors must be at least
    // as long as g_lambda.
    if (!(g_lambda[i] > 0.0)) continue;
    g_lambda[k] = g_lambda[i];
    g_fluxes[k] = g_fluxes[i];
    g_errors[k] = g_errors[i];
    g_masked[k] = g_masked[i];
    ++k;
  }
  for (auto* v : {&g_lambda, &g_fluxes, &g_errors, &g_masked}) {
    v->resize(k);
    v->shrink_to_fit();
  }
}

int drop_non_finite_points(std::vector<double>& g_lambda, const std::vector<double>& g_fluxes,
                           const std::vector<double>& g_errors) {
  int dropped = 0;
  for (std::size_t i = 0; i < g_lambda.size(); ++i) {
    // Slots beyond the points hold a finite wavelength that is not positive.
    if (std::isfinite(g_lambda[i]) && !(g_lambda[i] > 0.0)) continue;
    if (std::isfinite(g_lambda[i]) && std::isfinite(g_fluxes[i]) && std::isfinite(g_errors[i]))
      continue;
    // -999 is not positive, so compact_valid drops the point afterwards. Only points marked here
    // count in the return value.
    g_lambda[i] = -999.0;
    ++dropped;
  }
  return dropped;
}

int count_positive(const std::vector<double>& v) {
  int c = 0;
  // NaN and negative values are not counted.
  for (double x : v) c += x > 0.0;
  return c;
}

}  // namespace vesk
