/*
 * Picks the stellar components a second-stage cycle keeps. It takes the light-weighted and
 * mass-weighted mean log ages of the vector and renormalises the stellar fractions. It then widens
 * a log-age window around the light-weighted mean in 0.01 dex steps until the window holds more
 * than 1 - Threshold of the light. Components from log age 0 up to the window's upper edge are
 * kept; when too few remain, a window of mean ± 2 mindLage is used instead.
 */
#include "fit/threshold.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "platform/format.h"

namespace vesk::fit {

namespace {
using fmt::say;
}  // namespace

void threshold_c(std::span<const double> popx_ori, std::span<double> popx_aux,
                 std::span<const double> age_base, std::span<const double> fluxnorm,
                 std::span<const double> mst_base, std::vector<int>& work_index,
                 std::span<int> indexnew, double Threshold, ThresholdResult& r,
                 double av_star, double qlbdnorm, double galsnorm, int Numparam, int S,
                 int Num_mets, int verbose) {
  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[Threshold_c]");
  }
  // Results start cleared, so the first early return reports zeros.
  r = ThresholdResult{};
  r.mindLage = 0.1;
  std::fill(indexnew.begin(), indexnew.end(), 0);
  const std::size_t su = static_cast<std::size_t>(std::max(S, 0));
  if (S < 1 || popx_ori.size() < su + 1 || age_base.size() < su || fluxnorm.size() < su ||
      mst_base.size() < su || indexnew.size() < su) {
    return;  // nothing to cut
  }
  const int nm = std::max(1, Num_mets);  // at least one metallicity in the divisions
  double X = 0.0;
  for (int c = 1; c <= S; ++c) X += popx_ori[c];
  std::vector<double> log_ages(S, 0.0);
  double sumM = 0.0;
  const double ext = std::pow(10.0, 0.4 * av_star * qlbdnorm);
  for (int c = 1; c <= S; ++c) {
    // A negative age, or no light at all, skips the cut and keeps all S components.
    if (age_base[c - 1] < 0.0 || X <= 0.0) {
      for (int k = 1; k <= S; ++k) indexnew[k - 1] = k;
      r.Numfinal = S;
      return;
    }
    // An age of 0 is taken as log age 4.
    const double la = (age_base[c - 1] == 0.0) ? 4.0 : std::log10(age_base[c - 1]);
    log_ages[c - 1] = la;
    const double x = popx_ori[c];
    r.meanLage += x * la / X;
    // Mass of component c is norm × fraction × galsnorm × 10^(0.4 A_V q) / X / fluxnorm ×
    // mst_base; a column with zero flux adds no mass.
    double M = 0.0;
    if (fluxnorm[c - 1] != 0.0)
      M = popx_ori[0] * x * galsnorm * ext / X / fluxnorm[c - 1] * mst_base[c - 1];
    sumM += M;
    r.meanMage += M * la;
  }
  // A solution without mass has no mass-weighted age.
  r.meanMage = (sumM != 0.0 && std::isfinite(r.meanMage / sumM)) ? r.meanMage / sumM : -999.0;

  const int np = std::min<int>(Numparam, static_cast<int>(std::min(popx_ori.size(), popx_aux.size())));
  for (int k = 0; k < np; ++k) popx_aux[k] = popx_ori[k];
  double sx = 0.0;
  for (int c = 1; c <= S && c < np; ++c) sx += popx_aux[c];
  // Every copied slot is divided by the stellar sum, so fractions 1..S add up to 1.
  if (sx != 0.0)
    for (int k = 0; k < np; ++k) popx_aux[k] /= sx;
  work_index.resize(S);
  std::iota(work_index.begin(), work_index.end(), 1);
  std::stable_sort(work_index.begin(), work_index.end(),
                   [&](int a, int b) { return popx_aux[a] < popx_aux[b]; });

  int j = 0;
  double L = 0.0;
  // Example: with Threshold 0.05 the loop stops once the window holds more than 0.95; with
  // meanLage 9.0, step j spans 9.0 - 0.01j .. 9.0 + 0.01j.
  while (j <= 100000 && L <= 1.0 - Threshold) {
    ++j;
    const double lo = r.meanLage - 0.01 * j, hi = r.meanLage + 0.01 * j;
    L = 0.0;
    for (int c = 1; c <= S; ++c)
      if (lo <= log_ages[c - 1] && log_ages[c - 1] <= hi) L += popx_aux[c];
    if (verbose == 1)
      fmt::print("(a)", {fmt::list_directed({j, L, 1.0 - Threshold, lo, hi, std::pow(10.0, lo),
                                             std::pow(10.0, hi)})});
  }
  // The cut uses one step beyond the window that stopped the loop.
  j = j + 1;
  r.jstep = j;
  double md = 0.0;
  // Largest log-age gap between neighbouring entries among the first Num_mets components, never
  // below 0.1.
  for (int i = 2; i <= std::min(nm, S); ++i)
    md = std::max(md, std::fabs(log_ages[i - 1] - log_ages[i - 2]));
  r.mindLage = std::max(md, 0.1);
  if (verbose == 1) {
    say("... Threshold: " + fmt::fmt_trim("(f15.5)", Threshold));
    say("... meanLage: " + fmt::fmt_trim("(f15.5)", r.meanLage));
    say("... meanMage: " + fmt::fmt_trim("(f15.5)", r.meanMage));
    say("... mindLage: " + fmt::fmt_trim("(f15.5)", r.mindLage));
    say("...        j: " + std::to_string(j));
  }
  int nf = 0;
  const double top = r.meanLage + 0.01 * j;
  // The lower edge is log age 0, not the window's, so every younger component is kept.
  for (int c = 1; c <= S; ++c)
    if (0.0 <= log_ages[c - 1] && log_ages[c - 1] <= top) indexnew[nf++] = c;
  // Integer division: with 3 metallicities, 8 kept gives 2, which triggers the ±2 mindLage
  // fallback.
  if (nf / nm <= 2) {
    std::fill(indexnew.begin(), indexnew.end(), 0);
    nf = 0;
    const double lo = r.meanLage - 2.0 * r.mindLage, hi = r.meanLage + 2.0 * r.mindLage;
    for (int c = 1; c <= S; ++c)
      if (lo <= log_ages[c - 1] && log_ages[c - 1] <= hi) indexnew[nf++] = c;
  }
  r.Numfinal = nf;
  if (verbose == 1) {
    say("... Numfinal: " + std::to_string(nf));
    say("... Comp cut: " + std::to_string(j));
    say("[Threshold_c]");
  }
  // Warns but still returns the cut.
  if (nf <= 2) fmt::print("(a)", {fmt::list_directed({"Something wrong check.... ", nf})});
}

}  // namespace vesk::fit
