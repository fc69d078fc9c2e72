// Shared helpers of the fit tests: synthetic bases and spectra, a reddening
// term, and a small driver that chains engine runs as the fit driver does.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "toolkit/colmatrix.h"
#include "toolkit/smooth/smooth.h"

namespace fittest {

struct Problem {
  std::vector<double> lam, flux, err, red;
  vesk::ColMatrix base;          // N x Nc, normalised at lbd_norm
  std::vector<double> fluxnorm;  // 1 per column
  std::vector<double> qhc;       // 0 per column
  std::vector<double> ages;      // per stellar column [yr]
  double lbd_norm = 4020.0;
  int N = 0, Nc = 0;
};

// q(lambda) = A(lambda)/A(V) of a smooth power law; red_term = -0.4 (q - q(lbd_norm)).
inline double qlaw(double l) { return std::pow(5500.0 / l, 1.3); }

inline void make_red(Problem& p) {
  p.red.resize(p.N);
  const double qn = qlaw(p.lbd_norm);
  for (int i = 0; i < p.N; ++i) p.red[i] = -0.4 * (qlaw(p.lam[i]) - qn);
}

inline double interp_at(const std::vector<double>& x, const std::vector<double>& y, double v) {
  auto it = std::lower_bound(x.begin(), x.end(), v);
  if (it == x.begin()) return y.front();
  if (it == x.end()) return y.back();
  const std::size_t k = static_cast<std::size_t>(it - x.begin());
  const double t = (v - x[k - 1]) / (x[k] - x[k - 1]);
  return y[k - 1] + t * (y[k] - y[k - 1]);
}

// Normalises every column to 1 at lbd_norm.
inline void normalise(Problem& p) {
  for (int j = 0; j < p.Nc; ++j) {
    const std::vector<double> col(p.base.col(j), p.base.col(j) + p.N);
    const double f = interp_at(p.lam, col, p.lbd_norm);
    for (int i = 0; i < p.N; ++i) p.base(i, j) /= f;
  }
  p.fluxnorm.assign(p.Nc, 1.0);
  p.qhc.assign(p.Nc, 0.0);
}

// Analytic base: black-body-like continua with absorption lines whose depth
// changes with the "age".
inline Problem synthetic_base(double l0 = 3600.0, double l1 = 6800.0, double dl = 1.0) {
  Problem p;
  p.N = static_cast<int>((l1 - l0) / dl) + 1;
  p.lam.resize(p.N);
  for (int i = 0; i < p.N; ++i) p.lam[i] = l0 + dl * i;
  const double temps[6] = {30000, 15000, 9000, 6500, 5200, 4200};
  const double ages[6] = {3e6, 3e7, 2e8, 1e9, 4e9, 1.2e10};
  const double lines[8] = {3933.7, 3968.5, 4101.7, 4340.5, 4861.3, 5175.0, 5895.0, 6562.8};
  p.Nc = 6;
  p.base.resize(p.N, p.Nc);
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < p.N; ++i) {
      const double l = p.lam[i] * 1e-8;
      double f = 1.0 / (std::pow(l, 5) * (std::exp(1.4388 / (l * temps[j])) - 1.0));
      for (int k = 0; k < 8; ++k) {
        const bool balmer = (k >= 2 && k <= 4) || k == 7;
        const double depth = balmer ? 0.5 * (1.0 - j / 6.0) : 0.1 + 0.1 * j;
        const double w = 4.0 + k;
        const double d = (p.lam[i] - lines[k]) / w;
        f *= 1.0 - depth * std::exp(-0.5 * d * d);
      }
      p.base(i, j) = f;
    }
  }
  p.ages.assign(ages, ages + 6);
  normalise(p);
  make_red(p);
  return p;
}

// Builds the observed spectrum from light fractions x (stellar columns),
// A_V, v, sigma; noise with S/N `sn` (0: noiseless) from the test's own generator.
inline void make_spectrum(Problem& p, const std::vector<double>& x, double av, double v,
                          double sig, double sn, unsigned seed = 7) {
  std::vector<double> model(p.N, 0.0), conv(p.N, 0.0);
  std::vector<double> vd(p.N, sig);
  int keep = 1;
  for (int j = 0; j < static_cast<int>(x.size()); ++j) {
    if (x[j] == 0.0) continue;
    std::vector<double> col(p.base.col(j), p.base.col(j) + p.N);
    vesk::losvdsmooth(p.lam, col, p.lam, conv, v, vd, 83, p.N, p.N, keep, 0);
    for (int i = 0; i < p.N; ++i) model[i] += x[j] * conv[i];
  }
  std::mt19937 gen(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  p.flux.resize(p.N);
  p.err.resize(p.N);
  for (int i = 0; i < p.N; ++i) {
    const double s = model[i] * std::pow(10.0, av * p.red[i]);
    const double e = sn > 0 ? s / sn : s / 1000.0;
    p.flux[i] = s + (sn > 0 ? e * nd(gen) : 0.0);
    p.err[i] = (s > 0.0) ? e : 0.0;
    if (s <= 0.0) p.flux[i] = 0.0;
  }
  // Kernel edges: leave the ends out of the fit.
  for (int i = 0; i < p.N; ++i)
    if (p.lam[i] < p.lam.front() + 60.0 || p.lam[i] > p.lam.back() - 60.0) p.err[i] = 0.0;
}

struct FitOut {
  std::vector<double> best;
  vesk::fit::DeResult res;
  int keep = 1;
  double meanlogage = 0, av = 0, v = 0, sig = 0;
};

// The engine's inputs for a problem and its bounds.
inline vesk::fit::DeInputs engine_inputs(Problem& p, const vesk::fit::FitBounds& b) {
  vesk::fit::DeInputs in;
  in.b_fluxes = &p.base;
  in.Ncols = p.Nc;
  in.grlambda = p.lam;
  in.o_fluxes = p.flux;
  in.o_errors = p.err;
  in.red_term = p.red;
  in.qhc = p.qhc;
  in.fluxnorm = p.fluxnorm;
  in.plow_pop = b.plow_pop;
  in.pupp_pop = b.pupp_pop;
  in.indexcom = b.indexcom;
  in.NGlambda = p.N;
  in.Numparam = b.Numparam;
  return in;
}

// Chains `runs` engine runs (first random, later from the best vector) with
// falling convergence thresholds and seeds s, s + 100, ...
inline FitOut run_fit(Problem& p, int seed, int runs, int Maxitera = 100, int NP = 7,
                      int verbose = 0, double FitnessV = -1e-15) {
  using namespace vesk::fit;
  FitOut out;
  const SlotLayout lay(p.Nc, 0, 0, 0);
  FitBounds b;
  ParamRanges r;
  set_base_bounds(b, lay, r, 1);
  const vesk::fit::DeInputs in = engine_inputs(p, b);
  out.best.assign(b.Numparam, 0.0);
  std::vector<double> syn(p.N, 0.0);
  for (int k = 0; k < runs; ++k) {
    DeSettings s;
    s.lbd_norm = p.lbd_norm;
    s.Maxitera = Maxitera;
    s.Nindivid = NP;
    s.Fresresh = 100000;
    s.ScndLife = k == 0 ? 0 : 1;
    s.seedspec = seed + 100 * k;
    s.verbose = verbose;
    s.FitnessV = FitnessV;
    const double w = runs > 1 ? static_cast<double>(k) / (runs - 1) : 1.0;
    s.PopConv = 1.3 * std::pow(1.1 / 1.3, w);
    de_synthesis(in, s, out.best, syn, out.res, out.keep);
    if (out.keep != 1) return out;
  }
  const int S = p.Nc;
  double sx = 0.0;
  for (int j = 0; j < S; ++j) sx += out.best[j + 1];
  for (int j = 0; j < S; ++j) out.meanlogage += out.best[j + 1] / sx * std::log10(p.ages[j]);
  out.av = out.best[lay.avstar() - 1];
  out.v = out.best[lay.vstar() - 1];
  out.sig = out.best[lay.sstar() - 1];
  return out;
}

inline double true_meanlogage(const Problem& p, const std::vector<double>& x) {
  double m = 0.0, s = 0.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    m += x[j] * std::log10(p.ages[j]);
    s += x[j];
  }
  return m / s;
}

}  // namespace fittest
