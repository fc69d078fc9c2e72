// Star-formation histories of the final population and of the best vector:
// light and present-mass shares per distinct base age, their population
// deviations, the smoothed best histories on a fine log-age grid, the mass
// assembly and the half-mass age.
#include <algorithm>
#include <cmath>
#include <vector>

#include "stats/stats_internal.h"
#include "toolkit/basic/distinct.h"
#include "toolkit/interp/interp.h"
#include "toolkit/sort/sort.h"

namespace vesk {

void smooth_sfhs(std::span<const double> h, std::span<const double> t, std::vector<double>& out,
                 std::span<const double> g, std::span<const double> f) {
  // Only grid points that have both a position and a width take part, and likewise only bins with
  // both a height and an age. out still spans all of g, so points past ng stay 0.
  const std::size_t ng = std::min(g.size(), f.size());
  const std::size_t nb = std::min(h.size(), t.size());
  out.assign(g.size(), 0.0);
  std::vector<double> sig_logt(ng), exp_faux(ng);
  // Each grid point's FWHM becomes a Gaussian sigma (FWHM = 2.35482 sigma).
  for (std::size_t i = 0; i < ng; ++i) sig_logt[i] = f[i] / 2.3548200450309493;
  for (std::size_t j = 0; j < nb; ++j) {
    double W = 0.0;
    for (std::size_t i = 0; i < ng; ++i) {
      const double z = (g[i] - t[j]) / sig_logt[i];
      exp_faux[i] = std::exp(-0.5 * z * z);
      W += exp_faux[i];
    }
    // Each bin's Gaussian is normalised over the grid, so bin j adds exactly h[j] in total. A bin
    // whose weights vanish adds nothing.
    if (!(W >= 1e-20)) continue;  // also a NaN sum
    for (std::size_t i = 0; i < ng; ++i) out[i] += h[j] * exp_faux[i] / W;
  }
  // The result is rescaled so its highest point is half the tallest input height: heights 40 and
  // 60 give a peak of 30, whatever the grid spacing.
  double Pk = -1.0e300, H = -1.0e300;
  for (std::size_t i = 0; i < ng; ++i) Pk = std::max(Pk, out[i]);
  for (std::size_t j = 0; j < nb; ++j) H = std::max(H, h[j]);
  if (ng > 0 && Pk >= 1e-20) {
    for (std::size_t i = 0; i < ng; ++i) out[i] = (0.5 * H) * (out[i] / Pk);
  } else {
    // With no grid points, or a peak below 1e-20, the history is flat zero.
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(ng), 0.0);
  }
}

namespace stats_detail {

void star_formation_histories(const BaseLibrary& base, const ColMatrix& popx_now,
                              std::span<const double> exploded, int N, int S, StatsRecord& st) {
  const auto& age = base.age_base;

  // 1. Distinct ages (within 1 yr), in order of first occurrence.
  st.auxiliar.assign(static_cast<std::size_t>(std::max(S, 0)), kStatMissing);
  std::vector<double> age_help(st.auxiliar.size(), kStatMissing);
  int A = 0;
  // The A distinct ages fill the front of auxiliar; the rest keeps kStatMissing. Every st field
  // read below (msingvec, mcor_vec, bst_popx, bst_popm, sum_popx, sum_popm, log_ages, agemin)
  // comes from the population statistics, which must run first.
  if (S > 0) removeduplo(std::span<const double>(age.data(), S), st.auxiliar, A, 1.0, 1);
  st.Nages = A;

  st.sfhlages.resize(N, A);
  st.sfhmages.resize(N, A);
  for (auto* v : {&st.sfhlbage, &st.sfhmbage, &st.sfhl_dev, &st.sfhm_dev}) v->assign(A, 0.0);
  std::vector<double> sfhlaage(A, 0.0), sfhmaage(A, 0.0);

  // 2. Best shares (half-open window [a - 1, a + 1)).
  for (int k = 0; k < A; ++k) {
    const double a = st.auxiliar[k];
    double sl = 0.0, sm = 0.0;
    for (int j = 0; j < S; ++j) {
      if (a - 1.0 <= age[j] && age[j] < a + 1.0) {
        // exploded holds slot 1 at index 0, so index j + 1 is stellar fraction j.
        sl += exploded[j + 1];
        sm += st.msingvec[j];
      }
    }
    st.sfhlbage[k] = 100.0 * safe_div(sl, st.bst_popx, 0.0);
    st.sfhmbage[k] = 100.0 * safe_div(sm, st.bst_popm, 0.0);
  }

  // 3. Shares per individual (closed window) and their deviations.
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k < A; ++k) {
      const double a = st.auxiliar[k];
      double sl = 0.0, sm = 0.0;
      for (int j = 0; j < S; ++j) {
        // An age of exactly a + 1 counts here for the individuals but not in the half-open best
        // window above.
        if (a - 1.0 <= age[j] && age[j] <= a + 1.0) {
          sl += popx_now(i, j + 1);
          sm += st.mcor_vec(i, j);
        }
      }
      st.sfhlages(i, k) = 100.0 * safe_div(sl, st.sum_popx[i], 0.0);
      st.sfhmages(i, k) = 100.0 * safe_div(sm, st.sum_popm[i], 0.0);
      sfhlaage[k] += st.sfhlages(i, k);
      sfhmaage[k] += st.sfhmages(i, k);
    }
  }
  // The squared spreads summed next become deviations in step 6. That happens after sorting, which
  // moves them together with their bins.
  for (int k = 0; k < A; ++k) {
    sfhlaage[k] /= N;
    sfhmaage[k] /= N;
  }
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k < A; ++k) {
      const double dl = st.sfhlages(i, k) - sfhlaage[k];
      const double dm = st.sfhmages(i, k) - sfhmaage[k];
      st.sfhl_dev[k] += dl * dl;
      st.sfhm_dev[k] += dm * dm;
    }
  }

  // 4. Distinct ages as log10 (a non-positive age at the smallest positive one).
  for (int k = 0; k < A; ++k) {
    // Without any positive base age, agemin is 1, so these ages land at log 0.
    st.auxiliar[k] = st.auxiliar[k] > 0.0 ? std::log10(st.auxiliar[k]) : std::log10(st.agemin);
    age_help[k] = st.auxiliar[k];
  }

  // 5. Every history in ascending age.
  std::span<double> aux(st.auxiliar.data(), static_cast<std::size_t>(A));
  // quicknsort2 reorders aux in place, so the unsorted log ages kept in age_help are copied back
  // before the next sort on the same key.
  auto restore = [&] { std::copy(age_help.begin(), age_help.begin() + A, st.auxiliar.begin()); };
  std::vector<double> row(A);
  for (int i = 0; i < N; ++i) {
    for (ColMatrix* m : {&st.sfhlages, &st.sfhmages}) {
      for (int k = 0; k < A; ++k) row[k] = (*m)(i, k);
      quicknsort2(aux, row, 0);
      for (int k = 0; k < A; ++k) (*m)(i, k) = row[k];
      restore();
    }
  }
  {
    std::vector<double>* v[4] = {&st.sfhlbage, &st.sfhmbage, &st.sfhl_dev, &st.sfhm_dev};
    for (int q = 0; q < 4; ++q) {
      quicknsort2(aux, std::span<double>(v[q]->data(), static_cast<std::size_t>(A)), 0);
      // After the last sort auxiliar stays ascending, matching the four best vectors, and step 8
      // uses it as the bin ages.
      if (q < 3) restore();
    }
  }

  // 6. Deviations.
  for (int k = 0; k < A; ++k) {
    st.sfhl_dev[k] = std::sqrt(st.sfhl_dev[k] / N);
    st.sfhm_dev[k] = std::sqrt(st.sfhm_dev[k] / N);
  }

  // 7. Log-age grid from the positive log ages (around 0 when there is none).
  double lmin = 0.0, lmax = 0.0;
  bool any = false;
  for (int j = 0; j < S; ++j) {
    const double l = st.log_ages[j];
    if (l > 0.0) {
      lmin = any ? std::min(lmin, l) : l;
      lmax = any ? std::max(lmax, l) : l;
      any = true;
    }
  }
  const double lower = lmin - 0.5;
  // The grid has 0.01 dex steps from half a dex below the youngest positive log age to half a dex
  // above the oldest. Log ages 6.0 to 10.2 give lower 5.5, span 520, Nlogt 521 and G 523. No
  // positive age gives Nlogt 101 around 0.
  const double span = std::clamp((lmax + 0.5 - lower) / 0.01, 0.0, 100000.0);
  const int Nlogt = 1 + static_cast<int>(std::lround(span));
  const int G = Nlogt + 2;
  st.Nlogt = Nlogt;
  st.logsages.assign(G, 0.0);
  // The FWHM is a fixed 0.2 dex; the two spare entries make room for the end points of step 9.
  st.fwhmlogt.assign(G, 0.2);
  for (int k = 0; k < Nlogt; ++k) st.logsages[k] = lower + 0.01 * k;

  // 8. Smoothed best histories on the first Nlogt grid points.
  std::vector<double> tmp;
  const std::span<const double> grid(st.logsages.data(), static_cast<std::size_t>(Nlogt));
  const std::span<const double> fw(st.fwhmlogt.data(), static_cast<std::size_t>(Nlogt));
  const std::span<const double> bins(st.auxiliar.data(), static_cast<std::size_t>(A));
  st.sfhsbage.assign(G, 0.0);
  st.sfhnbage.assign(G, 0.0);
  smooth_sfhs(std::span<const double>(st.sfhlbage.data(), A), bins, tmp, grid, fw);
  std::copy(tmp.begin(), tmp.end(), st.sfhsbage.begin());
  smooth_sfhs(std::span<const double>(st.sfhmbage.data(), A), bins, tmp, grid, fw);
  std::copy(tmp.begin(), tmp.end(), st.sfhnbage.begin());

  // 9. One extra point at each end.
  for (std::vector<double>* v : {&st.logsages, &st.sfhsbage, &st.sfhnbage}) {
    // Each array shifts up by one, and the old last entry (a spare 0) drops off. Both histories
    // are then 0 at either end.
    std::copy_backward(v->begin(), v->end() - 1, v->end());
    (*v)[0] = 0.0;
  }
  st.logsages[0] = lower - 0.01;
  // Index G - 2 is now the last real grid point, so the ends extend the grid by one step each way.
  st.logsages[G - 1] = st.logsages[G - 2] + 0.01;

  // 10. Mass assembly counted from the oldest grid point.
  st.massbest.assign(G, 0.0);
  age_help.assign(G, 0.0);
  for (int k = 0; k < G; ++k) {
    // massbest[k] sums the mass history over points at or older than point m, counting from the
    // oldest end. age_help[k] is that point's distance below the oldest grid age, rising from 0.
    const int m = G - 1 - k;
    double sum = 0.0;
    for (int j = 0; j < G; ++j)
      if (st.logsages[j] >= st.logsages[m]) sum += st.sfhnbage[j];
    st.massbest[k] = sum;
    age_help[k] = st.logsages[G - 1] - st.logsages[m];
  }
  // The last entry spans the whole grid, so the assembly runs from 0 to 1. A zero total leaves it
  // all 0.
  const double total = st.massbest[G - 1];
  for (int k = 0; k < G; ++k) st.massbest[k] = safe_div(st.massbest[k], total, 0.0);

  // 11. Half-mass age.
  double d = spline1_deg(G - 1, st.massbest, age_help, 0.5, 0);
  if (!std::isfinite(d)) d = 0.0;
  st.logthalf = st.logsages[G - 1] - d;

  // 12. The mass history as log10.
  st.sfhnbage[0] = -1000.0;
  st.sfhnbage[G - 1] = -1000.0;
  // The zero ends and any non-positive point become the floor -1000.
  for (double& v : st.sfhnbage) v = v > 0.0 ? std::log10(v) : -1000.0;
}

}  // namespace stats_detail
}  // namespace vesk
