// Group set-up (line selection, fitting window, bounds) and the three-pass
// annealed fit of one line group.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "elines/elines.h"

namespace vesk {

namespace {
constexpr double kUp600 = 1.0020013845711888;    // 1 + 600 km/s / c
constexpr double kDown600 = 0.9979986154288111;  // 1 - 600 km/s / c

// A point takes part in the line fit when its weight is positive and both its
// flux and weight are finite numbers.
bool usable_point(double y, double w) { return w > 0.0 && std::isfinite(w) && std::isfinite(y); }
}  // namespace

// Scans every point that has a usable flux and weight and a finite wavelength, takes the smallest
// and largest such wavelength, then moves both bounds inward by 600 km/s so that lines at the very
// edge of the data are not selected; for example, lmin = 4000 gives lbd_low ≈ 4008.006.
void usable_range(LineFitContext& ctx) {
  double lmin = std::numeric_limits<double>::max();
  double lmax = -std::numeric_limits<double>::max();
  for (int i = 0; i < ctx.n; ++i) {
    if (!usable_point(ctx.y_vector[i], ctx.w_vector[i]) || !std::isfinite(ctx.x_vector[i])) continue;
    lmin = std::min(lmin, ctx.x_vector[i]);
    lmax = std::max(lmax, ctx.x_vector[i]);
  }
  if (lmin > lmax) {  // no usable point: an empty range selects no line
    ctx.lbd_low = std::numeric_limits<double>::infinity();
    ctx.lbd_upp = -std::numeric_limits<double>::infinity();
    return;
  }
  ctx.lbd_low = lmin * kUp600;
  ctx.lbd_upp = lmax * kDown600;
}

// Picks the lines of group ctx.g whose wavelength lies in [lbd_low, lbd_upp], in list order, up to
// kLineMaxM of them. nhier counts every member of the group, including those left out by the range
// or the cap. Returns false when no line is picked (islinefitok is then left as it was) or when
// the window holds 10 or fewer usable pixels.
bool setup_group(LineFitContext& ctx) {
  ctx.m = 0;
  ctx.nhier = 0;
  ctx.npix = 0;
  ctx.D = 0;
  ctx.x_fitted.clear();
  ctx.y_fitted.clear();
  ctx.w_fitted.clear();
  for (int L = 1; L <= kNumLines; ++L) {
    if (ctx.hier(L) != ctx.g) continue;
    ++ctx.nhier;
    const double lb = ctx.lbd(L);
    if (lb >= ctx.lbd_low && lb <= ctx.lbd_upp && ctx.m < kLineMaxM) {
      ctx.partofit[ctx.m] = lb;
      ctx.flag2fit[ctx.m] = ctx.par_flag[L - 1];
      ctx.indexvec[ctx.m] = L;
      ++ctx.m;
    }
  }
  if (ctx.m == 0) return false;

  // The window runs from the first picked line less 600 km/s and 5 to the last one plus 600 km/s
  // and 5; for Hbeta alone (4861.3) that is about 4846.571 .. 4876.029.
  const double lo = ctx.partofit[0] * kDown600 - 5.0;
  const double hi = ctx.partofit[ctx.m - 1] * kUp600 + 5.0;
  for (int i = 0; i < ctx.n; ++i) {
    const double x = ctx.x_vector[i];
    if (x >= lo && x <= hi && usable_point(ctx.y_vector[i], ctx.w_vector[i])) {
      ctx.x_fitted.push_back(x);
      ctx.y_fitted.push_back(ctx.y_vector[i]);
      ctx.w_fitted.push_back(ctx.w_vector[i]);
    }
  }
  ctx.npix = static_cast<int>(ctx.x_fitted.size());
  if (ctx.npix <= 10) {
    ctx.islinefitok = 0;
    return false;
  }

  // Three slots per line (centre, amplitude, sigma) plus two shared slots: D-2 is the Y-shift and
  // D-1 the velocity.
  ctx.D = 3 * ctx.m + 2;
  ctx.delta = std::numeric_limits<double>::max();
  // delta is the smallest step between consecutive fitted wavelengths; with more than 10 pixels
  // the loop always runs.
  for (int i = 1; i < ctx.npix; ++i) ctx.delta = std::min(ctx.delta, ctx.x_fitted[i] - ctx.x_fitted[i - 1]);
  ctx.ymax = 0.0;
  for (double v : ctx.y_fitted) ctx.ymax = std::max(ctx.ymax, std::fabs(v));

  ctx.parv_min.fill(0.0);
  ctx.parv_max.fill(0.0);
  ctx.best_ind.fill(0.0);
  const double d = ctx.delta, Y = ctx.ymax;
  // Bounds per line: centre within ±2 delta, amplitude 0 .. 20 ymax, sigma 0.75 delta .. 10; with
  // delta = 1.25 the centre moves ±2.5 and sigma is at least 0.9375.
  for (int k = 1; k <= ctx.m; ++k) {
    const double lk = ctx.partofit[k - 1];
    ctx.parv_min[3 * k - 3] = lk - 2.0 * d;
    ctx.parv_max[3 * k - 3] = lk + 2.0 * d;
    ctx.parv_min[3 * k - 2] = 0.0;
    ctx.parv_max[3 * k - 2] = 20.0 * Y;
    ctx.parv_min[3 * k - 1] = 0.75 * d;
    ctx.parv_max[3 * k - 1] = 10.0;
  }
  ctx.parv_min[ctx.D - 2] = -4.0 * Y;
  ctx.parv_max[ctx.D - 2] = 4.0 * Y;
  // Groups numbered 12 or below get a velocity bound of ±300; every other group gets ±100.
  const double vb = ctx.g <= 12 ? 300.0 : 100.0;
  ctx.parv_min[ctx.D - 1] = -vb;
  ctx.parv_max[ctx.D - 1] = vb;
  return true;
}

// Needs a true return from setup_group. Runs two annealed passes over all parameters, then a third
// with tied doublet widths, and copies the final population into popxbest. It can only clear
// islinefitok and never sets it. D < 5 means no line was set up.
void executionfit(LineFitContext& ctx) {
  const int D = ctx.D, np = ctx.npix;
  if (D < 5 || np < 1) {
    ctx.islinefitok = 0;
    return;
  }
  // popx_vec is kLineNP members by D parameters, row by row. curves_f is kLineNP model curves by
  // npix pixels, which calculastats later reads.
  std::vector<double> popx_vec(static_cast<std::size_t>(kLineNP) * D, 0.0);
  ctx.curves_f.assign(static_cast<std::size_t>(kLineNP) * np, 0.0);
  double bestfit = 0.0;
  int nevals = 0, ngener = 0;

  // The window's wavelengths are checked for order once, not on every call.
  const LineFitness fitness =
      wavelengths_rising(ctx.x_fitted.data(), np) ? gaussian_rising : gaussian;
  // Every pass works on the same best_ind, bounds, popx_vec and curves_f buffers; only T, R and
  // the start flag change between passes.
  auto run = [&](double T, double R, int start) {
    de_optimized(fitness, D, ctx.parv_min.data(), ctx.parv_max.data(), kLineNP, 200, 0.9, 0.5,
                 ctx.K, ctx.best_ind.data(), bestfit, nevals, T, ctx.x_fitted.data(),
                 ctx.y_fitted.data(), ctx.w_fitted.data(), np, ctx.curves_f.data(),
                 popx_vec.data(), start, ngener, R);
  };
  for (int pass = 1; pass <= 2; ++pass) {
    // The exponent is exactly 0 or 0.5, so pass 1 uses T = 1 and R = 1.2, and pass 2 uses T = 0.1
    // and R ≈ 1.1225.
    const double wexp = static_cast<double>(static_cast<float>((pass - 1) * 0.5));
    run(std::pow(0.01, wexp), 1.2 * std::pow(0.8750000000000001, wexp), pass == 1 ? 1 : 0);
  }

  // Tie the doublet widths to the width of the group's strongest line.
  int ks = 1;
  // The strongest line is the one with the largest best amplitude (slot 3k-2); on a tie the
  // earlier line wins. Its sigma sits in slot 3k-1.
  for (int k = 2; k <= ctx.m; ++k)
    if (ctx.best_ind[3 * k - 2] > ctx.best_ind[3 * ks - 2]) ks = k;
  const double S = ctx.best_ind[3 * ks - 1];
  // Only lines with flag 1 take the width S and narrowed bounds of 0.8 S .. 1.2 S (S = 2 gives 1.6
  // .. 2.4); if the strongest line is itself flagged, its own bounds narrow as well.
  for (int j = 1; j <= ctx.m; ++j) {
    if (ctx.flag2fit[j - 1] != 1) continue;
    ctx.best_ind[3 * j - 1] = S;
    ctx.parv_min[3 * j - 1] = 0.8 * S;
    ctx.parv_max[3 * j - 1] = 1.2 * S;
  }
  // The final pass uses T = 0.01 and R = 1.05, with the tied bounds in force.
  run(0.01, 1.05, 0);

  // Rows are filled with -999 first, so any column beyond D reads as missing.
  for (auto& row : ctx.popxbest) row.fill(-999.0);
  for (int i = 0; i < kLineNP; ++i)
    for (int j = 0; j < D; ++j) ctx.popxbest[i][j] = popx_vec[static_cast<std::size_t>(i) * D + j];

  // Any line whose best amplitude is not positive marks the whole group fit as failed.
  for (int k = 1; k <= ctx.m; ++k)
    if (ctx.best_ind[3 * k - 2] <= 0.0) ctx.islinefitok = 0;
}

}  // namespace vesk
