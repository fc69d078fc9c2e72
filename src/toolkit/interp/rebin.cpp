// Flux-conserving resampling through the running sum of the bins' contents.
//
// Every grid point becomes a bin between the midpoints to its neighbours; the
// running sum of the input contents is evaluated at the output bin edges and
// differenced. Bins are built from the actual neighbours, so grids whose step
// changes (real base spectra do) keep their flux and their features in place.
#include "toolkit/interp/rebin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "platform/format.h"
#include "toolkit/interp/interp.h"
#include "toolkit/report/problem.h"

namespace vesk {
namespace {

using fmt::say;

// Work storage reused between calls: the rebinning runs once per base column
// and spectrum, and the run is single-threaded.
struct Workspace {
  std::vector<double> xedge, cumul1, yedge, ywidth, cumul2, aux;
  void size(std::size_t n, std::size_t m) {
    if (xedge.size() < n + 1) {
      xedge.resize(n + 1);
      cumul1.resize(n + 1);
    }
    if (yedge.size() < m + 1) {
      yedge.resize(m + 1);
      ywidth.resize(m);
      cumul2.resize(m + 1);
      aux.resize(m + 1);
    }
  }
};

Workspace& workspace() {
  static thread_local Workspace ws;
  return ws;
}

// Bin edges of a rising grid: midpoints between neighbours, the outer edges
// half a step beyond the end points (each end taking its own interval).
void build_edges(const double* g, std::size_t n, double* edge) {
  edge[0] = g[0] - 0.5 * (g[1] - g[0]);
  for (std::size_t i = 1; i < n; ++i) edge[i] = g[i] - 0.5 * (g[i] - g[i - 1]);
  edge[n] = g[n - 1] + 0.5 * (g[n - 1] - g[n - 2]);
}

// Whole-number cut of a wavelength through a 32-bit integer: below the range
// (or NaN) the most negative integer, above it the largest.
double cut_whole(double v) {
  if (!(v > static_cast<double>(INT_MIN) - 1.0)) return static_cast<double>(INT_MIN);
  if (v >= static_cast<double>(INT_MAX) + 1.0) return static_cast<double>(INT_MAX);
  return static_cast<double>(static_cast<int>(v));
}

void fail(const std::string& log, const char* reason, int& IsKeepOn) {
  problem_report(log, {reason}, false);
  IsKeepOn = 0;
}

}  // namespace

double machineprecision() { return 2.22044604926e-16; }

void rebin1_spec(std::span<const double> o_lambda, std::span<const double> o_fluxes,
                 std::span<const double> orlambda, std::span<double> orfluxes, int per_bins,
                 int i_method, const std::string& arq_logs, int& IsKeepOn, int verbose) {
  const std::size_t N = o_lambda.size();
  const std::size_t M = orlambda.size();
  if (o_fluxes.size() != N) {
    fail(arq_logs, "[ReBin1_Spec] N_fluxes !== N_lambda @@", IsKeepOn);
    fmt::print("(4x,a,i10,a,i10)", {"[ReBin1_Spec]", static_cast<long long>(o_fluxes.size()),
                                     " !== ", static_cast<long long>(N)});
    return;
  }
  if (orfluxes.size() != M) return fail(arq_logs, "[ReBin1_Spec] Nrfluxes !== Nrlambda @@", IsKeepOn);
  if (N < 2 || M < 2) return fail(arq_logs, "[ReBin1_Spec] not sufficient points @@", IsKeepOn);
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (!(o_lambda[i + 1] - o_lambda[i] > 0.0))
      return fail(arq_logs, "[ReBin1_Spec] λ->Is not equally spaced", IsKeepOn);

  if (verbose == 1) {
    std::cout << '\n';
    say("[ReBin1_Spec]");
    say("... per_bins: " + fmt::fmt_trim("(i10)", per_bins) +
        (per_bins == 1 ? " -- [Conserving flux density]" : " -- [Not Conserving flux density]"));
    say("[Re-sampling] ==> " + fmt::fmt_trim("(f17.5)", orlambda[0]) + " <---> " +
        fmt::fmt_trim("(f17.5)", orlambda[M - 1]) + " Å");
    say(std::string(54, '-'));
    fmt::print("(4x,a,i12,a,i12,a)", {"| N_lambda ==>", static_cast<long long>(N),
                                      " | Nrlambda ==>", static_cast<long long>(M), "|"});
    say(std::string(54, '-'));
  }

  Workspace& ws = workspace();
  ws.size(N, M);
  double* xe = ws.xedge.data();
  double* c1 = ws.cumul1.data();
  double* ye = ws.yedge.data();
  double* yw = ws.ywidth.data();
  double* c2 = ws.cumul2.data();

  build_edges(o_lambda.data(), N, xe);
  for (std::size_t i = 1; i < N; ++i)
    if (!(xe[i] > xe[i - 1])) return fail(arq_logs, "[ReBin1_Spec] λ is not monotonical @@@", IsKeepOn);
  // The output grid must rise as well: its bins would otherwise have
  // negative widths and the result would be meaningless.
  for (std::size_t j = 0; j + 1 < M; ++j)
    if (!(orlambda[j + 1] - orlambda[j] > 0.0))
      return fail(arq_logs, "[ReBin1_Spec] λ is not monotonical @@@", IsKeepOn);
  build_edges(orlambda.data(), M, ye);
  for (std::size_t j = 0; j < M; ++j) yw[j] = ye[j + 1] - ye[j];

  const double lower = std::max(o_lambda[0], orlambda[0]);
  const double upper = std::min(o_lambda[N - 1], orlambda[M - 1]);

  // Running sum of the input contents at the input edges.
  c1[0] = 0.0;
  for (std::size_t i = 0; i < N; ++i) {
    const double content = per_bins == 1 ? o_fluxes[i] * (xe[i + 1] - xe[i]) : o_fluxes[i];
    c1[i + 1] = c1[i] + content;
  }
  const double eps = machineprecision();
  const double total = std::fabs(c1[N]);
  double L1 = o_lambda[0];
  for (std::size_t i = 1; i < N; ++i)
    if (std::fabs(c1[i + 1] - c1[i]) / total >= eps) L1 = o_lambda[i - 1];
  double L2 = -std::numeric_limits<double>::max();
  for (std::size_t i = N; i-- > 0;)
    if (o_fluxes[i] != 0.0) {
      L2 = o_lambda[i];
      break;
    }
  const double cut1 = cut_whole(std::min(L1, L2));
  const double cut2 = cut_whole(L2);

  // Running sum at the output edges. The table is every input edge, the last
  // one included, so that no output edge inside the input reads 0.
  switch (i_method) {
    case 0: {
      double* w = ws.aux.data();
      findbiindex({xe, N + 1}, {ye, M + 1}, {w, M + 1}, arq_logs, IsKeepOn, verbose);
      finterpolar({c1, N + 1}, {w, M + 1}, {c2, M + 1});
      break;
    }
    case 2:
      for (std::size_t j = 0; j <= M; ++j)
        c2[j] = spline1_deg(static_cast<int>(N), {xe, N + 1}, {c1, N + 1}, ye[j], 0);
      break;
    case 3: {
      int status = 1;
      for (std::size_t j = 0; j <= M; ++j)
        akimainterp(static_cast<int>(N) + 1, ye[j], c2[j], {xe, N + 1}, {c1, N + 1}, status, 0);
      break;
    }
    case 4: {
      int order = 10;
      for (std::size_t j = 0; j <= M; ++j)
        c2[j] = lagrangeint(ye[j], {xe, N + 1}, {c1, N + 1}, static_cast<int>(N) + 1, order, 0);
      break;
    }
    default: {
      // Linear interpolation of the running sum, one sweep over the rising
      // output edges; outside the input edges the sum reads 0.
      std::size_t k = 0;  // xe[k] <= edge < xe[k+1] for the current edge
      const double xfirst = xe[0], xlast = xe[N];
      for (std::size_t j = 0; j <= M; ++j) {
        const double e = ye[j];
        if (!(e >= xfirst) || e > xlast) {
          c2[j] = 0.0;
          continue;
        }
        while (k + 1 < N && e >= xe[k + 1]) ++k;
        const double t = (e - xe[k]) / (xe[k + 1] - xe[k]);
        c2[j] = (1.0 - t) * c1[k] + t * c1[k + 1];
      }
      break;
    }
  }

  const double sumN = std::fabs(c1[N - 1]);
  const double last_edge = xe[N];
  for (std::size_t j = 0; j < M; ++j) {
    const double lam = orlambda[j];
    double g = c2[j + 1] - c2[j];
    if (lam < lower || lam > upper || lam >= cut1 || lam >= cut2 ||
        std::fabs(sumN - c2[j]) / sumN < eps || ye[j + 1] > last_edge)
      g = 0.0;
    if (per_bins == 1) g /= yw[j];
    orfluxes[j] = g;
  }

  if (verbose == 2) {
    const std::size_t rows = std::max(N, M);
    for (std::size_t i = 0; i < rows; ++i) {
      std::string row;
      if (i < N)
        row += fmt::format("(2e15.4)", {o_lambda[i], o_fluxes[i]});
      else
        row += fmt::format("(2a15)", {" 0.0 ", " 0.0 "});
      if (i < M)
        row += fmt::format("(2e15.4)", {orlambda[i], orfluxes[i]});
      else
        row += fmt::format("(2a15)", {" 0.0 ", " 0.0 "});
      std::cout << row << '\n';
    }
  }
  if (verbose == 1) say("[ReBin1_Spec]");
}

void findbiindex(std::span<const double> inpvecxx, std::span<const double> inpvecyy,
                 std::span<double> outwwbin, const std::string& arq_logs, int& IsKeepOn,
                 int /*verbose*/) {
  const int n = static_cast<int>(std::min<std::size_t>(inpvecxx.size(), 2147483647u));
  const std::size_t m = std::min(inpvecyy.size(), outwwbin.size());
  for (int i = 0; i + 1 < n; ++i)
    if (!(inpvecxx[i + 1] - inpvecxx[i] > 0.0)) {
      problem_report(arq_logs, {"[FindBIindex] inpvecxx not monotonic @"}, false);
      IsKeepOn = 0;
      return;
    }
  if (n < 2) {
    IsKeepOn = 0;
    return;
  }
  // 0-based brackets: lo = -1 stands for "below the first point", hi starts
  // at the second-to-last point.
  std::vector<int> lo(m, -1), hi(m, n - 2);
  const int P = static_cast<int>(std::log(static_cast<float>(n)) / std::log(2.0) + 0.5);
  for (int p = 1;; ++p) {
    int L = 0;
    for (std::size_t k = 0; k < m; ++k) {
      const int mid = (lo[k] + hi[k] + 2) / 2 - 1;  // floor of the 1-based midpoint
      if (mid >= 0 && inpvecyy[k] >= inpvecxx[mid])
        lo[k] = mid;
      else if (mid < 0 || inpvecxx[mid] > inpvecyy[k])
        hi[k] = mid;
      L = std::max(L, hi[k] - lo[k]);
    }
    if (p > P + 1) {
      say("binary search failed");
      problem_screen({"[FindBIindex] Binary search has failed", "iterativ: " + fmt::fmt_i(p, 5)},
                     false);
      problem_log(arq_logs, {"[FindBIindex] Binary search has failed"});
      IsKeepOn = 0;
      return;
    }
    if (L <= 1 && p >= P) break;
  }
  for (std::size_t k = 0; k < m; ++k) {
    const int l = std::clamp(lo[k], 0, n - 2);  // below the table: continue the first interval
    outwwbin[k] = l + (inpvecyy[k] - inpvecxx[l]) / (inpvecxx[l + 1] - inpvecxx[l]);
  }
}

void finterpolar(std::span<const double> v, std::span<const double> u, std::span<double> w) {
  const std::size_t n = v.size();
  const std::size_t m = std::min(u.size(), w.size());
  if (n < 2) {
    for (std::size_t k = 0; k < m; ++k) w[k] = n == 1 ? v[0] : 0.0;
    return;
  }
  // 0-based positions; the current interval never passes (n-3, n-2).
  const std::size_t jmax = n >= 3 ? n - 3 : 0;
  std::size_t j = 0;
  for (std::size_t k = 0; k < m; ++k) {
    if (!(u[k] > static_cast<double>(j))) {
      w[k] = v[j];
      continue;
    }
    while (u[k] > static_cast<double>(j + 1) && j < jmax) ++j;
    w[k] = v[j] + (u[k] - static_cast<double>(j)) * (v[j + 1] - v[j]);
  }
}

namespace {

// Median of the values (sorted in place); 0 for none.
double median_of(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  const std::size_t h = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + h, v.end());
  const double upper = v[h];
  if (v.size() % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(v.begin(), v.begin() + h));
}

}  // namespace

std::vector<SamplingGap> sampling_gaps(std::span<const double> o_lambda, double* median_step) {
  std::vector<SamplingGap> gaps;
  const std::size_t n = o_lambda.size();
  if (median_step) *median_step = 0.0;
  if (n < 2) return gaps;
  std::vector<double> steps(n - 1);
  for (std::size_t i = 1; i < n; ++i) steps[i - 1] = o_lambda[i] - o_lambda[i - 1];
  std::vector<double> work(steps);
  const double typical = median_of(work);
  if (median_step) *median_step = typical;
  if (!(typical > 0.0) || !std::isfinite(typical)) return gaps;
  // The steps around a wide one: five on each side, the step itself left out.
  // A step of exactly kGapSteps typical steps stays sampling in any frame:
  // the division by 1 + z must not tip it over.
  constexpr std::size_t kAround = 5;
  constexpr double kLimit = kGapSteps * (1.0 + 1e-9);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (!(steps[k] > kLimit * typical)) continue;
    work.clear();
    for (std::size_t j = k >= kAround ? k - kAround : 0; j <= k + kAround && j < steps.size(); ++j)
      if (j != k) work.push_back(steps[j]);
    const double local = work.empty() ? typical : median_of(work);
    if (steps[k] > kLimit * local) gaps.push_back({o_lambda[k], o_lambda[k + 1]});
  }
  return gaps;
}

int unsupported_points(std::span<const double> o_lambda, std::span<const double> orlambda,
                       std::vector<unsigned char>& no_data) {
  const std::size_t m = orlambda.size();
  no_data.assign(m, 0);
  double typical = 0.0;
  const std::vector<SamplingGap> gaps = sampling_gaps(o_lambda, &typical);
  if (gaps.empty() || m == 0) return 0;
  int count = 0;
  for (const SamplingGap& g : gaps) {
    auto j = static_cast<std::size_t>(std::upper_bound(orlambda.begin(), orlambda.end(), g.lo) -
                                      orlambda.begin());
    for (; j < m && orlambda[j] < g.hi; ++j) {
      // Half the width of the grid point's own bin.
      const double lo_edge = j > 0 ? orlambda[j - 1] : orlambda[j];
      const double hi_edge = j + 1 < m ? orlambda[j + 1] : orlambda[j];
      const double bin = (j > 0 && j + 1 < m) ? 0.5 * (hi_edge - lo_edge) : hi_edge - lo_edge;
      const double reach = 0.5 * std::max(typical, bin);
      if (orlambda[j] > g.lo + reach && orlambda[j] < g.hi - reach && no_data[j] == 0) {
        no_data[j] = 1;
        ++count;
      }
    }
  }
  return count;
}

void bridge_points(std::span<const double> x, std::span<double> y,
                   std::span<const unsigned char> no_data) {
  const std::size_t n = std::min({x.size(), y.size(), no_data.size()});
  std::size_t i = 0;
  while (i < n) {
    if (no_data[i] == 0) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < n && no_data[e] != 0) ++e;  // run [i, e)
    const bool left = i > 0, right = e < n;
    for (std::size_t k = i; k < e; ++k) {
      if (left && right)
        y[k] = y[i - 1] + (y[e] - y[i - 1]) * (x[k] - x[i - 1]) / (x[e] - x[i - 1]);
      else if (left)
        y[k] = y[i - 1];
      else if (right)
        y[k] = y[e];
    }
    i = e;
  }
}

}  // namespace vesk
