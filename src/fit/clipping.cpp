/*
 * Marks outlying residuals between an observed spectrum and a model: each point gets a score from
 * its absolute residual (weighted or not, or its distance from a running median of residuals), and
 * points scoring above a limit get weight 0 and mask 5 in the output copies. The limit is sig_clip
 * itself, or sig_clip times a spread from the window statistics. RunningMedian and window_medians
 * give the running median in one sweep when wavelengths rise; otherwise the window statistics run
 * once per point. Safety checks restore the unclipped copies when too few points remain or too
 * many were clipped.
 */
#include "fit/clipping.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/format.h"
#include "toolkit/stats/window.h"

namespace vesk::fit {

namespace {

using fmt::say;

// Median of a changing multiset of values, as the window statistics define
// it: the middle value, the mean of the two middle values for an even count,
// and the threshold itself for fewer than two values.
class RunningMedian {
 public:
  // Values no larger than the top of low_ go there, and balance() then keeps low_ equal in size to
  // high_ or one larger. The median is therefore always the top of low_ or the mean of the two
  // tops.
  void insert(double v) {
    if (low_.empty() || v <= *low_.rbegin()) low_.insert(v);
    else high_.insert(v);
    balance();
  }
  void erase(double v) {
    // Every value in high_ is at least the top of low_, so a value not above that top can only be
    // in low_. A value not present is ignored.
    if (!low_.empty() && v <= *low_.rbegin()) {
      auto it = low_.find(v);
      if (it != low_.end()) low_.erase(it);
    } else {
      auto it = high_.find(v);
      if (it != high_.end()) high_.erase(it);
    }
    balance();
  }
  // For example {1, 3, 8, 9} splits into low {1, 3} and high {8, 9}, which gives (3 + 8) / 2 =
  // 5.5.
  double median(double Sgreater) const {
    const std::size_t n = low_.size() + high_.size();
    if (n < 2) return Sgreater;
    if (n % 2 == 1) return *low_.rbegin();
    return (*low_.rbegin() + *high_.begin()) * 0.5;
  }

 private:
  // Moves the largest of low_ up, or the smallest of high_ down, until the size rule holds again
  // after a single insert or erase.
  void balance() {
    while (low_.size() > high_.size() + 1) {
      auto it = std::prev(low_.end());
      high_.insert(*it);
      low_.erase(it);
    }
    while (high_.size() > low_.size()) {
      auto it = high_.begin();
      low_.insert(*it);
      high_.erase(it);
    }
  }
  std::multiset<double> low_, high_;
};

// Window medians of option 4 for every point: one pass with a sliding window
// over the (strictly increasing) wavelengths.
void window_medians(std::span<const double> lam, const std::vector<double>& r, int N,
                    double lmin, double lmax, double Sgreater, std::vector<double>& avg) {
  RunningMedian rm;
  int l = 0, rr = 0;  // current window [l, rr)
  // Only residuals above Sgreater enter the median. The caller's Sgreater is always negative, so
  // the zero residuals left at unweighted points are counted.
  auto add = [&](int k) {
    if (r[k] > Sgreater) rm.insert(r[k]);
  };
  auto rem = [&](int k) {
    if (r[k] > Sgreater) rm.erase(r[k]);
  };
  const double* b = lam.data();
  for (int i = 0; i < N; ++i) {
    // Builds a window of width 100 around the point and shifts it inward at the ends. For example,
    // lmin = 4000 and lam = 4020 give lo = 3970, so hi becomes 4070 + 30 = 4100 and lo becomes
    // 4000. An overshoot past lmax moves lo down by the same amount.
    double lo = lam[i] - 50.0, hi = lam[i] + 50.0;
    if (lo < lmin) {
      hi = lam[i] + 50.0 + std::fabs(lam[i] - 50.0 - lmin);
      lo = lmin;
    }
    if (hi > lmax) {
      lo = lo - (hi - lmax);
      hi = lmax;
    }
    // The binary searches need sorted wavelengths, which is why the caller uses this path only
    // when they rise. [L, R) holds the points with lo <= lam <= hi.
    const int L = static_cast<int>(std::lower_bound(b, b + N, lo) - b);
    int R = static_cast<int>(std::upper_bound(b, b + N, hi) - b);
    if (R < L) R = L;
    // When the new window does not overlap the old one, it is emptied and refilled. Otherwise only
    // the points at its edges are removed or added, in either direction.
    if (R <= l || L >= rr) {  // disjoint: rebuild
      for (int k = l; k < rr; ++k) rem(k);
      for (int k = L; k < R; ++k) add(k);
    } else {
      for (int k = l; k < L; ++k) rem(k);
      for (int k = L; k < l; ++k) add(k);
      for (int k = R; k < rr; ++k) rem(k);
      for (int k = rr; k < R; ++k) add(k);
    }
    l = L;
    rr = R;
    avg[i] = rm.median(Sgreater);
  }
}

}  // namespace

void clippingmet(std::span<const double> o_lambda, std::span<const double> o_fluxes,
                 std::span<const double> o_weight, std::span<const double> m_fluxes,
                 std::span<const double> o_masked, std::span<double> omweight,
                 std::span<double> ommasked, double sig_clip, int& Ntotclip, int clip_opt,
                 int N, int isort, int& clipundo, int& IsKeepOn, int verbose) {
  // Both outputs are cleared over their whole length, so entries past N read 0.
  clipundo = 0;
  std::fill(omweight.begin(), omweight.end(), 0.0);
  std::fill(ommasked.begin(), ommasked.end(), 0.0);
  const std::size_t lim = std::min({o_lambda.size(), o_fluxes.size(), o_weight.size(),
                                    m_fluxes.size(), o_masked.size(), omweight.size(),
                                    ommasked.size()});
  // N is limited to the shortest span and to 20000 points.
  N = std::clamp(N, 0, static_cast<int>(std::min<std::size_t>(lim, 20000)));
  for (int i = 0; i < N; ++i) {
    omweight[i] = o_weight[i];
    ommasked[i] = o_masked[i];
  }
  Ntotclip = 0;
  if (verbose == 1) {
    fmt::print("(a)", {""});
    say("[ClippingMet]");
    say("... clip_opt : " + fmt::fmt_trim("(i15)", clip_opt));
    if (clip_opt >= 1 && clip_opt <= 4) say("... sig_clip : " + fmt::fmt_trim("(f15.4)", sig_clip));
  }
  // M counts the weighted points. Ntotclip is later M minus the weighted points that remain, so an
  // unknown clip_opt clips nothing and reports 0.
  int M = 0;
  for (int i = 0; i < N; ++i)
    if (o_weight[i] > 0.0) ++M;
  std::vector<double> a_weight(N, 0.0);
  double limit = sig_clip;
  double llow = 0.0, lupp = 0.0, sig = 0.0;
  const bool known = clip_opt >= 1 && clip_opt <= 4;
  if (clip_opt == 1 || clip_opt == 2) {
    for (int i = 0; i < N; ++i) a_weight[i] = std::fabs(o_fluxes[i] - m_fluxes[i]) * o_weight[i];
  } else if (clip_opt == 3) {
    for (int i = 0; i < N; ++i) a_weight[i] = std::fabs(o_fluxes[i] - m_fluxes[i]);
  }
  // For options 2 and 3, the limit scales with sig from the window statistics over the range of
  // positive wavelengths. A failed status clears IsKeepOn, but the limit is still taken from sig.
  if (clip_opt == 2 || clip_opt == 3) {
    bool first = true;
    for (int i = 0; i < N; ++i)
      if (o_lambda[i] > 0.0) {
        if (first || o_lambda[i] < llow) llow = o_lambda[i];
        if (first || o_lambda[i] > lupp) lupp = o_lambda[i];
        first = false;
      }
    std::vector<double> zero(N, 0.0);
    double ave = 0, med = 0, var = 0;
    int status = 1;
    statsvector(o_lambda.first(N), a_weight, zero, llow, lupp, 0.0, ave, med, var, sig, isort,
                status, 0);
    if (status != 1) IsKeepOn = 0;  // a failure of the window statistics is theirs
    limit = sig_clip * sig;
  }
  // Option 4 is skipped when no point has weight, so all scores stay 0. The residuals, lmin, lmax
  // and fmin come only from weighted points.
  if (clip_opt == 4 && M > 0) {
    std::vector<double> r(N, 0.0), avg(N, 0.0);
    double lmin = 0, lmax = 0, fmin = 0;
    bool first = true;
    for (int i = 0; i < N; ++i) {
      if (!(o_weight[i] > 0.0)) continue;
      r[i] = o_fluxes[i] - m_fluxes[i];
      if (first || o_lambda[i] < lmin) lmin = o_lambda[i];
      if (first || o_lambda[i] > lmax) lmax = o_lambda[i];
      if (first || o_fluxes[i] < fmin) fmin = o_fluxes[i];
      first = false;
    }
    // For example, fmin = -2 gives Sgreater = -6, and fmin = 0 gives -1.
    const double Sgreater = (fmin == 0.0) ? -1.0 : -3.0 * std::fabs(fmin);
    bool rising = true;
    for (int i = 1; i < N && rising; ++i) rising = o_lambda[i] > o_lambda[i - 1];
    if (rising) {
      window_medians(o_lambda, r, N, lmin, lmax, Sgreater, avg);
    } else {
      // Wavelengths that do not rise: the window statistics' own rules per point.
      std::vector<double> zero(N, 0.0);
      for (int i = 0; i < N; ++i) {
        double lo = o_lambda[i] - 50.0, hi = o_lambda[i] + 50.0;
        if (lo < lmin) {
          hi = o_lambda[i] + 50.0 + std::fabs(o_lambda[i] - 50.0 - lmin);
          lo = lmin;
        }
        if (hi > lmax) {
          lo = lo - (hi - lmax);
          hi = lmax;
        }
        double ave = 0, var = 0, sg = 0;
        int status = 1;
        statsvector(o_lambda.first(N), r, zero, lo, hi, Sgreater, ave, avg[i], var, sg, isort,
                    status, 0);
        if (status != 1) IsKeepOn = 0;
      }
    }
    for (int i = 0; i < N; ++i) a_weight[i] = std::fabs(r[i] - avg[i]) * o_weight[i];
  }
  // Option 3 scores ignore the weight, so unweighted points can also receive mask 5. They do not
  // change Ntotclip.
  if (known) {
    for (int i = 0; i < N; ++i)
      if (a_weight[i] > limit) {
        omweight[i] = 0.0;
        ommasked[i] = 5.0;
      }
  }
  int K = 0;
  for (int i = 0; i < N; ++i)
    if (omweight[i] > 0.0) ++K;
  Ntotclip = M - K;
  if (verbose == 1) {
    if (known) {
      if (clip_opt == 2 || clip_opt == 3) {
        say("... llow_lim : " + fmt::fmt_trim("(f15.4)", llow));
        say("... lupp_lim : " + fmt::fmt_trim("(f15.4)", lupp));
        say("... faux_sig : " + fmt::fmt_trim("(f15.4)", sig));
      }
      say("... Ntotclip : " + fmt::fmt_trim("(i8)", Ntotclip));
      say("... O points : " + fmt::fmt_trim("(i8)", M));
      say("... N points : " + fmt::fmt_trim("(i8)", K));
    }
    say("[ClippingMet]");
  }
  auto restore = [&]() {
    for (int i = 0; i < N; ++i) {
      omweight[i] = o_weight[i];
      ommasked[i] = o_masked[i];
    }
    Ntotclip = 0;
    clipundo = 1;
  };
  // With 49 or fewer weighted points left, the inputs are restored and the function returns before
  // the percentage checks.
  if (K <= 49) {
    say("[ClippingMet] WARNING! Clipping too many points");
    say("[ClippingMet] WARNING! # points ==> " + fmt::fmt_trim("(i8)", K));
    restore();
    return;
  }
  const double dM = static_cast<double>(M), dN = static_cast<double>(Ntotclip);
  // For M = 1000, clipping 250 points only warns, while 350 triggers both warnings and a restore.
  if (dN > 0.2 * dM) {
    say("[ClippingMet] WARNING! clipping  >  20% of spectrum");
    say("[ClippingMet] WARNING! Ntotclip ==> " + fmt::fmt_trim("(i8)", Ntotclip));
    say("[ClippingMet] WARNING! O points ==> " + fmt::fmt_trim("(i8)", M));
  }
  if (dN > 0.3 * dM) {
    say("[ClippingMet] WARNING! clipping  >  30% of spectrum");
    say("[ClippingMet] WARNING! Ntotclip ==> " + fmt::fmt_trim("(i8)", Ntotclip));
    say("[ClippingMet] WARNING! O points ==> " + fmt::fmt_trim("(i8)", M));
    restore();
  }
}

}  // namespace vesk::fit
