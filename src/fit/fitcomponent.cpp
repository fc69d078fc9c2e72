/*
 * Fits each base column alone to the spectrum. The column is first broadened with one fixed
 * kinematics. An extinction in [av_low, av_upp] is then found by bracketing and golden-section
 * minimisation of a weighted chi-square, whose scale factor is solved in closed form at each
 * trial. Each column's scale, chi-square, extinction and mean absolute deviation are written out,
 * and the model with the lowest chi-square is kept in best_ssp.
 */
#include "fit/fitcomponent.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/kinconv.h"
#include "fit/objective.h"
#include "platform/format.h"
#include "toolkit/minimize/minimize.h"
#include "toolkit/smooth/smooth.h"
#include "toolkit/stats/arraystats.h"

namespace vesk::fit {

void fitcomponent(std::span<const double> o_lambda, const ColMatrix& b_fluxes,
                  std::span<const double> o_fluxes, std::span<const double> o_weight,
                  std::span<const double> red_term, std::span<double> best_ssp,
                  std::span<double> basepopx, std::span<double> basechi2,
                  std::span<double> baseadev, std::span<double> basegext, double v_sys,
                  double v_disp, double av_low, double av_upp, int N, int Nleffect, int ncols,
                  int Ni_gauss, int& IsKeepOn, int verbose) {
  for (auto* v : {&basepopx, &basechi2, &baseadev, &basegext})
    std::fill(v->begin(), v->end(), 0.0);
  const std::size_t n = static_cast<std::size_t>(std::max(N, 0));
  // Columns are limited to those that every output span and the base can hold, so a short output
  // span shortens the loop instead of overflowing.
  ncols = std::min({ncols, b_fluxes.ncols, static_cast<int>(basepopx.size()),
                    static_cast<int>(basechi2.size()), static_cast<int>(baseadev.size()),
                    static_cast<int>(basegext.size())});
  // On a size mismatch the outputs stay cleared and best_ssp is left untouched.
  if (N < 1 || o_lambda.size() < n || o_fluxes.size() < n || o_weight.size() < n ||
      red_term.size() < n || best_ssp.size() < n || b_fluxes.nrows < N || ncols < 1)
    return;
  std::vector<double> uniq_ssp(n, 0.0), vd_sigma(n, v_disp);
  // Weighted pixels carry the scale, the chi-square and the deviation.
  std::vector<int> idx;
  for (int i = 0; i < N; ++i)
    if (o_weight[i] > 0.0) idx.push_back(i);
  const int m = static_cast<int>(idx.size());
  std::vector<double> rw(m), ow(m), w2(m), mw(m), arg(m), ext(m);
  for (int k = 0; k < m; ++k) {
    rw[k] = red_term[idx[k]];
    ow[k] = o_fluxes[idx[k]];
    w2[k] = o_weight[idx[k]] * o_weight[idx[k]];
  }
  double scale = 1.0;
  // Least-squares scale at extinction av over the weighted pixels is sum(w2*o*m)/sum(w2*m*m); for
  // example, model 2 and observed 4 everywhere give scale 2 and chi-square 0. As a side effect it
  // overwrites the captured scale, which later lines read.
  auto singlevalchi = [&](double& av) -> double {
    for (int k = 0; k < m; ++k) arg[k] = av * rw[k];
    pow10_array(arg.data(), ext.data(), m);
    double som = 0.0, smm = 0.0;
    for (int k = 0; k < m; ++k) {
      mw[k] = ext[k] * uniq_ssp[idx[k]];
      som += w2[k] * ow[k] * mw[k];
      smm += w2[k] * mw[k] * mw[k];
    }
    scale = (smm > 0.0) ? som / smm : 1.0;
    double chi = 0.0;
    for (int k = 0; k < m; ++k) {
      const double d = ow[k] - scale * mw[k];
      chi += w2[k] * d * d;
    }
    return chi;
  };
  const Func1D fchi = singlevalchi;
  // One kernel for the one kinematics of every column; the toolkit routine
  // serves when the grid is not evenly spaced.
  KinConv conv;
  const bool fast = conv.setup(o_lambda, N, std::max(Ni_gauss, 2));
  if (fast) conv.set_kinematics(v_sys, v_disp);
  if (verbose == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[FitComponent]"});
  }
  double bestchi = 0.0;
  for (int j = 0; j < ncols; ++j) {
    // A zero model gives smm 0, so scale falls back to 1 and the chi-square is the weighted sum of
    // squared fluxes.
    if (IsKeepOn != 1) {
      std::fill(uniq_ssp.begin(), uniq_ssp.end(), 0.0);
    } else if (fast) {
      conv.apply(b_fluxes.col(j), uniq_ssp.data());
    } else {
      losvdsmooth(o_lambda.first(n), std::span<const double>(b_fluxes.col(j), n),
                  o_lambda.first(n), uniq_ssp, v_sys, vd_sigma, Ni_gauss, N, N, IsKeepOn, 0);
    }
    double ax = av_low, bx = av_upp, cx = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
    bracketingm(ax, bx, cx, fa, fb, fc, fchi);
    double av = bx;
    goldenslumbers(ax, bx, cx, 0.001, av, fchi);
    // The search result is forced back into the allowed range, and a non-finite value falls to the
    // lower bound.
    if (!std::isfinite(av)) av = av_low;
    if (av < av_low) av = av_low;
    if (av > av_upp) av = av_upp;
    // This last call sets scale for the chosen av, so it must come before basepopx is filled.
    basechi2[j] = singlevalchi(av);
    basepopx[j] = scale;
    basegext[j] = av;
    // The model is rebuilt on every pixel, weighted or not, for the deviation and for best_ssp.
    for (int i = 0; i < N; ++i) uniq_ssp[i] = scale * std::pow(10.0, av * red_term[i]) * uniq_ssp[i];
    baseadev[j] = ave_abs_dev(o_fluxes.first(n), uniq_ssp, o_weight.first(n), N, Nleffect);
    if (verbose == 1)
      fmt::print("(4x,i5,4(e15.5))", {j + 1, basegext[j], basechi2[j], basepopx[j], basegext[j]});
    // The first column always seeds the best; a later one replaces it only with a strictly smaller
    // chi-square, so ties keep the earlier column.
    if (j == 0 || basechi2[j] < bestchi) {
      std::copy(uniq_ssp.begin(), uniq_ssp.end(), best_ssp.begin());
      bestchi = basechi2[j];
    }
  }
  if (verbose == 1) fmt::print("(4x,a)", {"[FitComponent]"});
}

}  // namespace vesk::fit
