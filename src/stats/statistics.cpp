/*
 * Computes the statistics step after a fit, for each individual of the final population (the rows
 * of popx_now) and for the best vector. It rebuilds reddened, velocity-smoothed model spectra.
 * From these it derives masses, light- and mass-weighted ages and metallicities, luminosities,
 * ionising photon rates, Balmer line fluxes and widths, H-alpha budget ratios, star-formation
 * histories and chi-square measures, each with a population mean and deviation. Parameters are
 * read through 1-based slots: slot 1 is the scale, slots 2..S+1 the stellar fractions, then the
 * nebular and power-law slots when present, then the extinction, velocity and leakage slots. The
 * public entry checks sizes, fixes the kernel length, allocates the StatsRecord arrays and runs
 * the stages in a fixed order, because each stage reads fields the one before it wrote.
 * closeveskstatistics releases the arrays; a reopen, or running out of memory, releases them
 * first.
 */
#include "stats/statistics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <string>

#include "fit/objective.h"
#include "input/window_flux.h"
#include "nebular/nebular_light.h"
#include "platform/format.h"
#include "platform/runend.h"
#include "stats/stats_internal.h"
#include "toolkit/basic/clear.h"
#include "toolkit/report/problem.h"
#include "toolkit/smooth/smooth.h"
#include "toolkit/stats/arraystats.h"

namespace vesk {

namespace {

using stats_detail::meandev;
using stats_detail::meandev_log;
using stats_detail::safe_div;
using stats_detail::safe_log10;

// Speed of light in km/s, used for Doppler shifts lambda (1 + v/c) and for the kernel length.
constexpr double kC = 299792.458;
// Age limits in years. Columns at or above kOldAge feed the old-population sums and QHP; columns
// below kOldAge or kYoung5 feed the young sums.
constexpr double kOldAge = 1.0e9;
constexpr double kYoung5 = 5.0e9;
// Log offsets used by Ctx::solar and Ctx::qlog; kLogQ equals 40 minus kLogLsun.
constexpr double kLogLsun = 33.582744965691276;
constexpr double kLogQ = 6.417255034308723;

using fmt::say;

// Reddening of one component through the fit's model: the model of a unit
// column with stellar A_V = av is 10^(av * red_term).
class Reddening {
 public:
  // unit_ is one column of ones, so the fit's model run on it gives the bare extinction curve. w_
  // and out_ span the grid.
  Reddening(const StatsGrid& g) : g_(g), unit_(g.NGlambda, 1, 1.0) {
    const std::size_t n = static_cast<std::size_t>(g.NGlambda);
    w_.assign(n, 0.0);
    out_.assign(n, 0.0);
    x_.assign(8, 0.0);
  }
  // ext = 10^(av * red_term) on the grid.
  const std::vector<double>& factor(double av) {
    // Slots: scale 1, then one unit fraction, then av in the slot after that single column. The
    // column gets fluxnorm 1 and ionising rate 0. The returned out_ is overwritten by the next
    // factor or stellar call.
    std::fill(x_.begin(), x_.end(), 0.0);
    x_[0] = 1.0;
    x_[1] = 1.0;
    x_[2] = av;
    run(unit_, 1, kOne, kZero);
    return out_;
  }
  // out = sum_j |scale * w_j| col_j * 10^(av * red_term) over the first S
  // columns of `base`, through the fit's objective (which rescales the
  // fractions to |w_j| / sum|w|; the scale absorbs that sum).
  void stellar(const ColMatrix& base, int S, double scale, std::span<const double> w,
               double av, std::span<const double> fluxnorm, std::span<const double> qhc,
               double* dst) {
    const std::size_t n = static_cast<std::size_t>(g_.NGlambda);
    double s = 0.0;
    for (int j = 0; j < S; ++j) s += std::fabs(w[j]);
    // With no columns, all-zero weights or a zero scale, the spectrum is zero and the objective is
    // not called.
    if (S < 1 || !(s > 0.0) || scale == 0.0) {
      std::fill(dst, dst + n, 0.0);
      return;
    }
    x_.assign(static_cast<std::size_t>(S) + 8, 0.0);
    // Example: scale 2 with weights 0.3 and -0.1 gives s = 0.4 and slot 1 = 0.8. The rescaling
    // then yields 0.8 x 0.3/0.4 = 0.6 = |2 x 0.3| and 0.2 = |2 x -0.1|.
    x_[0] = std::fabs(scale) * s;
    for (int j = 0; j < S; ++j) x_[j + 1] = w[j];
    x_[S + 1] = av;
    run(base, S, fluxnorm, qhc);
    std::copy(out_.begin(), out_.end(), dst);
    // x_ returns to the 8-slot size that factor works with.
    x_.assign(8, 0.0);
  }

 private:
  static constexpr double kOneV[1] = {1.0};
  static constexpr double kZeroV[1] = {0.0};
  static constexpr std::span<const double> kOne{kOneV, 1};
  static constexpr std::span<const double> kZero{kZeroV, 1};

  void run(const ColMatrix& b, int ncols, std::span<const double> fluxnorm,
           std::span<const double> qhc) {
    // Only out_ is kept. The chi-square, penalty and deviation from the objective are discarded.
    double chi2 = 0, pen = 0, adev = 0;
    int lineflag = 1;
    const fit::EmLines none{};
    fit::obj_func(b, g_.grlambda, g_.grfluxes, w_, g_.red_term, out_, 0.0, x_, fluxnorm, qhc,
                  none, g_.NGlambda, ncols, chi2, pen, adev, 4020.0, 0.0, 1, 0, 0, 0, 0,
                  lineflag);
  }

  const StatsGrid& g_;
  ColMatrix unit_;
  std::vector<double> w_, out_, x_;
};

bool all_zero(const std::vector<double>& v) {
  for (double x : v)
    if (x != 0.0) return false;
  return true;
}

// Holds one pass's inputs and counts: N individuals, L grid points, B base columns, S stellar
// columns, P = 1 with a power law, NE = 1 with a nebular column. IsKeepOn is the caller's flag;
// failed smoothing or interpolation clears it.
struct Ctx {
  const StatsGrid& g;
  const BaseLibrary& base;
  const ColMatrix& popx;
  std::span<const double> best;
  const fit::LineTable& lines;
  const StatsNebular& neb;
  const StatsSettings& set;
  int N, L, B, S, P, NE, Numparam;
  int& IsKeepOn;

  // X and E read a 1-based slot from an individual's row or from the best vector.
  double X(int i, int slot) const { return popx(i, slot - 1); }
  double E(int slot) const { return best[slot - 1]; }
  // Returns the physical flag at 1-based position pos, or 0 past the table.
  int phys(int pos) const {
    return static_cast<std::size_t>(pos) <= lines.physical.size() ? lines.physical[pos - 1] : 0;
  }
  double pfit(int pos, int block, int q) const {
    const std::size_t k = static_cast<std::size_t>(fit::line_index(pos, block, q, lines.nvals));
    // An index past the table gives kStatMissing.
    return k < lines.paramfit.size() ? lines.paramfit[k] : kStatMissing;
  }
  // Solar conversion of a positive quantity in flux-normalised units.
  double solar(double q) const {
    // Gives kStatLogZero for a non-positive or non-finite q or a non-positive FluxUnit. Otherwise
    // it is log10 q plus log10 FluxUnit and the log distance, less kLogLsun.
    if (!(q > 0.0) || !(set.FluxUnit > 0.0) || !std::isfinite(q)) return kStatLogZero;
    return std::log10(q) + std::log10(set.FluxUnit) - kLogLsun + set.logLumDist;
  }
  // Log of a photon rate (linear q, flux scale f0).
  double qlog(double q, double f0) const {
    if (!(q > 0.0) || !(f0 > 0.0) || !(set.FluxUnit > 0.0) || !std::isfinite(q) ||
        !std::isfinite(f0))
      return kStatLogZero;
    return std::log10(q) + std::log10(f0) + std::log10(set.FluxUnit) + kLogQ + set.logLumDist;
  }
  double fnorm(int j) const { return base.fluxnorm[j]; }
};

// ---------------------------------------------------------------------------
// Allocation

void alloc_models(StatsRecord& st, int N, int L) {
  // Model arrays hold a row per individual and a column per grid point. Per-individual scalars get
  // N entries; the scratch vectors vd_sigma and gauxilia get L.
  st.gindivid.resize(N, L);
  st.fluxmste.resize(N, L);
  st.fluxmneb.resize(N, L);
  st.fluxmagn.resize(N, L);
  for (auto* v : {&st.v0sysind, &st.vdsysind, &st.v0nebind, &st.vdnebind, &st.gext_ind,
                  &st.gneb_ind, &st.fillfacv})
    v->assign(N, 0.0);
  for (auto* v : {&st.vd_sigma, &st.gauxilia, &st.flux_ste, &st.flux_neb, &st.flux_agn})
    v->assign(L, 0.0);
}

void alloc_quantities(StatsRecord& st, int N, int S) {
  // This runs after model_spectra. The line tables have one column per Balmer entry and start at
  // kStatMissing.
  st.log_ages.assign(S, 0.0);
  st.flux_vec.resize(N, S);
  st.mini_vec.resize(N, S);
  st.mcor_vec.resize(N, S);
  st.flmeline.resize(N, 4, kStatMissing);
  st.ew_eline.resize(N, 4, kStatMissing);
  st.flmepagb.resize(N, 4, kStatMissing);
  for (auto* v : {&st.msingvec, &st.fsingvec, &st.maux_vec}) v->assign(S, 0.0);
  for (auto* v : {&st.mini_gal, &st.mcor_gal, &st.minipgal, &st.mcorpgal, &st.log_mini,
                  &st.log_mcor, &st.logpmini, &st.logpmcor, &st.meanlage, &st.meanmage,
                  &st.meanlmet, &st.meanmmet, &st.logmlage, &st.logmmage, &st.mini1gyr,
                  &st.mcor1gyr, &st.mini5gyr, &st.mcor5gyr, &st.lgal1gyr, &st.lgal5gyr,
                  &st.tauratio, &st.tau__ext, &st.tau_pagb, &st.tau_pext, &st.psi_eval,
                  &st.psi__ext, &st.zetaeval, &st.zeta_ext, &st.log_qh__, &st.log_qhe1,
                  &st.log_qhe2, &st.log_qhp_, &st.log_lgal, &st.sum_popx, &st.sum_popm})
    v->assign(N, 0.0);
  for (auto* v : {&st.fluxebst, &st.fluxeave, &st.fluxedev, &st.ew__ebst, &st.ew__eave,
                  &st.ew__edev, &st.ew_cebst, &st.cont_bst, &st.fpagbbst})
    v->assign(4, 0.0);
}

// ---------------------------------------------------------------------------
// Model spectra of the population and of the best vector

struct VecModel {
  double p1 = 0, avs = 0, avn = 0, v0s = 0, vds = 0, v0n = 0, vdn = 0, leak = 1;
};

VecModel read_vector(const Ctx& c, const std::function<double(int)>& p) {
  VecModel m;
  // Slots after the base and power-law blocks, in order: stellar A_V, nebular A_V, stellar v0 and
  // sigma, nebular v0 and sigma, leakage. Leakage is 1 unless fitted.
  m.p1 = p(1);
  m.avs = p(c.B + c.P + 2);
  m.avn = p(c.B + c.P + 3);
  m.v0s = p(c.B + c.P + 4);
  m.vds = p(c.B + c.P + 5);
  m.v0n = p(c.B + c.P + 6);
  m.vdn = p(c.B + c.P + 7);
  m.leak = c.set.IsLeakOn == 1 ? p(c.B + c.P + 8) : 1.0;
  return m;
}

// Factor of the nebular column in the model of one vector, before the
// column's own extinction curve: the free coefficient under Self_Con 0, the
// coefficient fed by the stellar ionising photons otherwise (and the
// leakage factor when it is fitted). With the column normalised to 1 at
// lbd_norm this is also the model's nebular flux at lbd_norm, reddened
// with the nebular A_V: the factor `rel` is the nebular extinction at
// lbd_norm relative to the stellar one.
struct NebCoef {
  double fac = 0.0;   // coefficient before the relative extinction
  double rel = 1.0;   // 10^(-0.4 (A_V,neb - A_V,stars) qlbdnorm)
  double coef = 0.0;  // the model's coefficient: with the relative extinction
};

NebCoef neb_coefficient(const Ctx& c, const std::function<double(int)>& p, const VecModel& m) {
  // Without a nebular column this returns fac 0, rel 1, coef 0. Q is the ionising rate per unit
  // light of the k - 1 = S stellar columns. fac and coef differ only in the relative extinction
  // passed in.
  NebCoef n;
  if (c.NE != 1) return n;
  const int k = c.B - c.P;  // nebular column, 1-based
  const double Q = ionising_per_light([&](int j) { return p(j + 2); }, k - 1, c.base.qhc_base,
                                      c.base.fluxnorm);
  // fneb is the nebular column's flux at lbd_norm, and slot is its free coefficient.
  const double scale = std::fabs(m.p1), fneb = c.fnorm(k - 1), slot = p(k + 1);
  n.rel = nebular_relative_extinction(m.avn, m.avs, c.neb.qlbdnorm);
  n.fac = nebular_coefficient(scale, Q, fneb, slot, c.set.Self_Con, 1.0, m.leak);
  n.coef = nebular_coefficient(scale, Q, fneb, slot, c.set.Self_Con, n.rel, m.leak);
  return n;
}

// Unsmoothed, reddened parts of one vector into ste, nebp, agn.
void build_parts(const Ctx& c, Reddening& red, const std::function<double(int)>& p,
                 const VecModel& m, std::vector<double>& ste, std::vector<double>& nebp,
                 std::vector<double>& agn, std::vector<double>& wbuf) {
  const int L = c.L;
  // Stellar part: sum_j |p1 x_j| column_j, reddened with the stellar A_V.
  for (int j = 0; j < c.S; ++j) wbuf[j] = p(j + 2);
  red.stellar(c.base.s_fluxes, c.S, m.p1, wbuf, m.avs, c.base.fluxnorm, c.base.qhc_base,
              ste.data());
  std::fill(nebp.begin(), nebp.end(), 0.0);
  std::fill(agn.begin(), agn.end(), 0.0);
  if (c.NE == 1) {
    const int k = c.B - c.P;  // nebular column, 1-based
    const NebCoef nc = neb_coefficient(c, p, m);
    const double fac = nc.fac, F = nc.rel;
    // ext refers to Reddening's shared buffer. It is used up in the next loop before the power-law
    // block calls factor again.
    const std::vector<double>& ext = red.factor(m.avn);
    const double* col = c.base.s_fluxes.col(k - 1);
    for (int q = 0; q < L; ++q) nebp[q] = F * (fac * col[q]) * ext[q];
  }
  if (c.P == 1) {
    // Power law: amplitude |p1 x slot B+1|, exponent slot B+2 less 2, normalised to 1 at lbd_norm
    // and reddened with the stellar A_V.
    const double amp = std::fabs(m.p1 * p(c.B + 1));
    const double ex = p(c.B + 2) - 2.0;
    const std::vector<double>& ext = red.factor(m.avs);
    for (int q = 0; q < L; ++q)
      agn[q] = amp * std::pow(c.g.grlambda[q] / c.set.lbd_norm, ex) * ext[q];
  }
}

// population_statistics and fit_quality read the models, A_V values, velocities and leakage stored
// here. Each part is smoothed with its own velocity and dispersion.
void model_spectra(const Ctx& c, StatsRecord& st, int Nkernel) {
  const int L = c.L;
  Reddening red(c.g);
  std::vector<double> ste(L), nebp(L), agn(L), wbuf(std::max(c.S, 1));
  const std::span<const double> lam = c.g.grlambda.first(L);

  const VecModel mb = read_vector(c, [&](int s) { return c.E(s); });
  st.Gextinct = mb.avs;
  st.Gnebular = mb.avn;
  st.fillfbst = mb.leak;

  // Individuals: smoothed with the edge-holding convolution. A smoothing
  // call that fails leaves its part unsmoothed and clears the go-on flag.
  auto smooth_ind = [&](std::vector<double>& part, double v0, double vd) {
    // An all-zero part, such as an absent nebular or power-law part, is left as is with no
    // smoothing call.
    if (all_zero(part)) return;
    std::fill(st.vd_sigma.begin(), st.vd_sigma.end(), vd);
    int ok = 1;
    gausssmooth(lam, part, lam, st.gauxilia, v0, st.vd_sigma, Nkernel, L, L, ok, 0);
    // The loop goes on after a failure, so later individuals still get models.
    if (ok != 1) {
      c.IsKeepOn = 0;
      return;
    }
    part = st.gauxilia;
  };
  for (int i = 0; i < c.N; ++i) {
    auto p = [&](int s) { return c.X(i, s); };
    const VecModel m = read_vector(c, p);
    build_parts(c, red, p, m, ste, nebp, agn, wbuf);
    st.fillfacv[i] = m.leak;
    st.gext_ind[i] = m.avs;
    st.gneb_ind[i] = m.avn;
    st.v0sysind[i] = m.v0s;
    st.vdsysind[i] = m.vds;
    st.v0nebind[i] = m.v0n;
    st.vdnebind[i] = m.vdn;
    smooth_ind(ste, m.v0s, m.vds);
    smooth_ind(nebp, m.v0n, m.vdn);
    smooth_ind(agn, m.v0s, m.vds);
    for (int q = 0; q < L; ++q) {
      st.fluxmste(i, q) = ste[q];
      st.fluxmneb(i, q) = nebp[q];
      st.fluxmagn(i, q) = agn[q];
      // gindivid, the individual's total model, feeds its equivalent widths and chi-square.
      st.gindivid(i, q) = ste[q] + nebp[q] + agn[q];
    }
  }

  // Best vector: smoothed with the line-of-sight convolution (0 where the
  // kernel reaches beyond the grid).
  auto p = [&](int s) { return c.E(s); };
  // The best parts go straight into flux_ste, flux_neb and flux_agn.
  build_parts(c, red, p, mb, st.flux_ste, st.flux_neb, st.flux_agn, wbuf);
  st.v0sysgal = mb.v0s;
  st.vdsysgal = mb.vds;
  st.v0nebgal = mb.v0n;
  st.vdnebgal = mb.vdn;
  const int on = 1;
  auto smooth_best = [&](std::vector<double>& part, double v0, double vd) {
    std::fill(st.vd_sigma.begin(), st.vd_sigma.end(), vd);
    if (all_zero(part)) {
      // A zero part also clears the shared gauxilia scratch.
      std::fill(st.gauxilia.begin(), st.gauxilia.end(), 0.0);
      return;
    }
    losvdsmooth(lam, part, lam, st.gauxilia, v0, st.vd_sigma, Nkernel, L, L, on, 0);
    part = st.gauxilia;
  };
  smooth_best(st.flux_ste, st.v0sysgal, st.vdsysgal);
  smooth_best(st.flux_neb, st.v0nebgal, st.vdnebgal);
  smooth_best(st.flux_agn, st.v0sysgal, st.vdsysgal);
}

// ---------------------------------------------------------------------------
// Photon rates and Balmer lines

struct Rates {
  double QH = 0, QHe1 = 0, QHe2 = 0, QHP = 0;
};

// Each rate sums x_j Q_j / fluxnorm_j over the stellar columns; a column with zero flux adds 0.
// QHP takes only columns at or above kOldAge. E undoes the stellar extinction at lbd_norm: av = 1
// and qlbdnorm = 1 give E = 10^0.4, about 2.51. Leakage applies only when fitted, and the results
// stay linear.
Rates photon_rates(const Ctx& c, const std::function<double(int)>& p, double av, double leak) {
  Rates r;
  const double E = std::pow(10.0, 0.4 * av * c.neb.qlbdnorm);
  for (int j = 0; j < c.S; ++j) {
    const double x = p(j + 2);
    const double fn = c.fnorm(j);
    r.QH += safe_div(x * c.base.qhc_base[j], fn, 0.0);
    r.QHe1 += safe_div(x * c.base.qhe1base[j], fn, 0.0);
    r.QHe2 += safe_div(x * c.base.qhe2base[j], fn, 0.0);
    if (c.base.age_base[j] >= kOldAge) r.QHP += safe_div(x * c.base.qhc_base[j], fn, 0.0);
  }
  r.QH *= E;
  r.QHe1 *= E;
  r.QHe2 *= E;
  r.QHP *= E;
  if (c.set.IsLeakOn == 1) {
    r.QH *= leak;
    r.QHe1 *= leak;
    r.QHe2 *= leak;
    r.QHP *= leak;
  }
  return r;
}

double balmer_flux(const Ctx& c, double p1, double Q, double avn, int k) {
  // The flux of Balmer entry k is linear in |p1| and Q, scaled by oel_nebf[k] and reddened with
  // the nebular A_V through qlbdline[k].
  return std::fabs(p1) * Q * c.neb.oel_nebf[k] / 3.826e-7 *
         std::pow(10.0, -0.4 * avn * c.neb.qlbdline[k]);
}

// Centres at which a line's continuum is measured: the three blocks of an
// accepted line, else the nebular line moved by the nebular velocity (none
// when that centre is not strictly inside the grid).
int line_centres(const Ctx& c, int k, double v0neb, double* lc) {
  const int pos = kBalmLinePos[k];
  if (c.phys(pos) == 1) {
    // Each block's parameter 1 is shifted by its parameter 4 as a velocity: 5000 at 300 km/s
    // becomes 5000 x (1 + 300/299792.458), about 5005.00.
    for (int b = 1; b <= 3; ++b) lc[b - 1] = c.pfit(pos, b, 1) * (1.0 + c.pfit(pos, b, 4) / kC);
    return 3;
  }
  const double l = c.neb.oel_nebl[k] * (1.0 + v0neb / kC);
  if (c.g.grlambda[0] < l && l < c.g.grlambda[c.L - 1]) {
    lc[0] = l;
    return 1;
  }
  // With no centre the continuum is 0, so the width is missing.
  return 0;
}

double continuum_at(const Ctx& c, std::span<const double> spec, const double* lc, int n) {
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (int q = 0; q < n; ++q) {
    double v = 0.0;
    int status = 1;
    // A failing call clears the go-on flag, but its value is still added.
    statsrenorm(c.g.grlambda, spec, lc[q], v, c.L, status, 0);
    if (status != 1) c.IsKeepOn = 0;
    sum += v;
  }
  // Three centres are averaged; a single one is taken as is.
  return n == 3 ? sum / 3.0 : sum;
}

// Side-window continuum of the best model; a window without a level makes
// the whole value missing.
double side_continuum(const Ctx& c, int k, const double* lc, int n) {
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (int q = 0; q < n; ++q) {
    // The four window bounds scale by the centre's ratio to the reference, so the windows follow
    // the shifted line. A centre 1% above the reference stretches each bound by 1.01.
    const double f = lc[q] / kBalmRef[k];
    int status = 1;
    const double w = evalcfluxes(c.g.grlambda, c.g.synthesy, c.g.maskzero, lc[q],
                                 balm_win[k][0] * f, balm_win[k][1] * f, balm_win[k][2] * f,
                                 balm_win[k][3] * f, c.set.Sgreater, c.L, c.set.isort, status, 0);
    if (status != 1) return kStatMissing;
    sum += w;
  }
  return n == 3 ? sum / 3.0 : sum;
}

double observed_halpha(const Ctx& c) {
  // Mean of parameter 6 over the three blocks at position 41, whose physical flag gates every
  // budget below.
  return (c.pfit(41, 1, 6) + c.pfit(41, 2, 6) + c.pfit(41, 3, 6)) / 3.0;
}

void print_table_header() {
  fmt::print("(4x,a5,7(a15))", {"     ", "sum_popx", "popxLnow", "sum_popm", "log_QH__",
                                "log_QHe1", "log_QHe2", "log_QHP_"});
}


// ---------------------------------------------------------------------------
// Light, mass, age, metallicity, luminosity, photon-rate and Balmer statistics

void population_statistics(const Ctx& c, StatsRecord& st) {
  const int N = c.N, S = c.S, B = c.B, P = c.P, NE = c.NE;
  const auto& age = c.base.age_base;
  const auto& met = c.base.met_base;
  const auto& mst = c.base.mst_base;
  const double galsnorm = c.set.galsnorm, qn = c.neb.qlbdnorm;
  // st.fluxscal and st.fluxsneb are scratch fields. Each individual's values replace the last, and
  // the best vector's values remain at the end.
  auto scale = [&](double av) { return dereddened_scale(galsnorm, av, qn); };

  // Log ages.
  std::fill(st.log_ages.begin(), st.log_ages.end(), kStatMissing);
  double agemin = 0.0;
  for (int j = 0; j < S; ++j)
    if (age[j] > 0.0 && (agemin <= 0.0 || age[j] < agemin)) agemin = age[j];
  if (agemin > 0.0)
    for (int j = 0; j < S; ++j) st.log_ages[j] = std::log10(std::max(age[j], agemin));
  st.agemin = agemin > 0.0 ? agemin : 1.0;

  const bool ha = c.phys(41) == 1;
  const double Fobs = ha ? observed_halpha(c) : 0.0;
  std::vector<double> faux(c.L);
  double lc[3];

  // Light sums of one vector: stellar fractions, and for a young limit the
  // young fractions and their photon rate per unit light.
  auto young = [&](const std::function<double(int)>& p, double limit, double& Y, double& Q) {
    Y = 0.0;
    for (int j = 0; j < S; ++j)
      if (age[j] < limit) Y += p(j + 2);
    // Q keeps only the columns younger than limit by zeroing the other fractions.
    Q = ionising_per_light([&](int j) { return age[j] < limit ? p(j + 2) : 0.0; }, S,
                           c.base.qhc_base, c.base.fluxnorm);
  };
  const double fneb = NE == 1 ? c.fnorm(B - P - 1) : 0.0;  // the nebular column's flux at lbd_norm
  // Nebular light at lbd_norm fed by the photons of young columns (rate per
  // unit light Q): the model's own coefficient restricted to those columns
  // when the nebular column follows the stars, else the photon budget alone.
  auto young_neb = [&](double Q, double p1, const VecModel& m, const NebCoef& nc) {
    const bool follows = c.set.Self_Con != 0;
    // Self_Con 1 with slot 0 forces the photon-fed branch. The model's relative extinction and
    // leakage apply only when the nebular column follows the stars.
    return nebular_coefficient(std::fabs(p1), Q, fneb, 0.0, 1, follows ? nc.rel : 1.0,
                               follows ? m.leak : 1.0);
  };

  for (int i = 0; i < N; ++i) {
    auto p = [&](int s) { return c.X(i, s); };
    st.fluxscal = scale(st.gext_ind[i]);
    st.fluxsneb = NE == 1 ? scale(st.gneb_ind[i]) : 0.0;
    const double p1 = p(1);
    double sx = 0.0;
    for (int j = 0; j < S; ++j) sx += p(j + 2);
    st.sum_popx[i] = sx;
    double mini = 0, mcor = 0, minip = 0, mcorp = 0, mini1 = 0, mcor1 = 0, mini5 = 0, mcor5 = 0;
    for (int j = 0; j < S; ++j) {
      // Fractions are renormalised to their sum. p1 = 2, fluxscal = 1.5 and fractions 30 and 70
      // give light 0.9 and 2.1, adding to p1 x fluxscal = 3. Dividing by fluxnorm gives mi; the
      // mst_base factor gives mc.
      const double fv = safe_div((p(j + 2) * p1) * st.fluxscal, sx, 0.0);
      const double mi = safe_div(fv, c.fnorm(j), 0.0);
      const double mc = mi * mst[j];
      st.flux_vec(i, j) = fv;
      st.mini_vec(i, j) = mi;
      st.mcor_vec(i, j) = mc;
      mini += mi;
      mcor += mc;
      // The old test uses >= and the young one <, so the old and under-1e9 sums split the totals
      // exactly.
      if (age[j] >= kOldAge) { minip += mi; mcorp += mc; }
      if (age[j] < kOldAge) { mini1 += mi; mcor1 += mc; }
      if (age[j] < kYoung5) { mini5 += mi; mcor5 += mc; }
    }
    st.mini_gal[i] = mini;
    st.mcor_gal[i] = mcor;
    st.minipgal[i] = minip;
    st.mcorpgal[i] = mcorp;
    st.mini1gyr[i] = mini1;
    st.mcor1gyr[i] = mcor1;
    st.mini5gyr[i] = mini5;
    st.mcor5gyr[i] = mcor5;
    // The corrected-mass total weights the mass means and the mass histories.
    st.sum_popm[i] = mcor;
    double la = 0, lm = 0, ll = 0, ma = 0, mm = 0, ml = 0;
    for (int j = 0; j < S; ++j) {
      const double x = p(j + 2), w = st.mcor_vec(i, j);
      la += x * age[j];
      lm += x * met[j];
      ll += x * st.log_ages[j];
      ma += w * age[j];
      mm += w * met[j];
      ml += w * st.log_ages[j];
    }
    // A zero light or mass total gives kStatMissing.
    st.meanlage[i] = safe_div(la, sx, kStatMissing);
    st.meanlmet[i] = safe_div(lm, sx, kStatMissing);
    st.logmlage[i] = safe_div(ll, sx, kStatMissing);
    st.meanmage[i] = safe_div(ma, mcor, kStatMissing);
    st.meanmmet[i] = safe_div(mm, mcor, kStatMissing);
    st.logmmage[i] = safe_div(ml, mcor, kStatMissing);

    // Photon rates (linear until the end of the individual's pass).
    const Rates r = photon_rates(c, p, st.gext_ind[i], st.fillfacv[i]);
    st.log_qh__[i] = r.QH;
    st.log_qhe1[i] = r.QHe1;
    st.log_qhe2[i] = r.QHe2;
    st.log_qhp_[i] = r.QHP;
    if (i == 0) print_table_header();
    // The second column is slot S + NE + 1, the nebular coefficient when there is a nebular
    // column.
    fmt::print("(4x,a,7(e15.5))", {"---> ", st.sum_popx[i], p(S + NE + 1), st.sum_popm[i], r.QH,
                                   r.QHe1, r.QHe2, r.QHP});

    // Balmer lines and equivalent widths against the individual's model.
    for (int k = 0; k < 4; ++k) {
      st.flmeline(i, k) = balmer_flux(c, p1, r.QH, st.gneb_ind[i], k);
      st.flmepagb(i, k) = balmer_flux(c, p1, r.QHP, st.gneb_ind[i], k);
      const int n = line_centres(c, k, st.v0nebind[i], lc);
      for (int q = 0; q < c.L; ++q) faux[q] = st.gindivid(i, q);
      const double C = continuum_at(c, faux, lc, n);
      // The width is taken against the individual's total model. With no centre or a non-positive
      // level it is missing.
      st.ew_eline(i, k) = C > 0.0 ? st.flmeline(i, k) / C : kStatMissing;
    }
    // H-alpha photon budget.
    if (ha) {
      // D removes the nebular extinction at entry 3, the line compared with Fobs. tau compares
      // model and observed flux, with and without D. psi is the observed flux left after the
      // old-population part. zeta is the rest of the model flux over psi, kept only for psi >= 0.
      const double D = std::pow(10.0, 0.4 * st.gneb_ind[i] * c.neb.qlbdline[3]);
      const double A = st.flmeline(i, 3), Bp = st.flmepagb(i, 3);
      st.tauratio[i] = safe_div(D * A, Fobs, kStatMissing);
      st.tau__ext[i] = safe_div(A, Fobs, kStatMissing);
      st.tau_pagb[i] = safe_div(D * Bp, Fobs, kStatMissing);
      st.tau_pext[i] = safe_div(Bp, Fobs, kStatMissing);
      st.psi_eval[i] = Fobs - D * Bp;
      st.psi__ext[i] = Fobs - Bp;
      st.zetaeval[i] =
          st.psi_eval[i] >= 0.0 ? safe_div(A - D * Bp, st.psi_eval[i], kStatMissing) : kStatMissing;
      st.zeta_ext[i] =
          st.psi__ext[i] >= 0.0 ? safe_div(A - Bp, st.psi__ext[i], kStatMissing) : kStatMissing;
    } else {
      for (auto* v : {&st.tauratio, &st.tau__ext, &st.tau_pagb, &st.tau_pext, &st.psi_eval,
                      &st.psi__ext, &st.zetaeval, &st.zeta_ext})
        (*v)[i] = kStatMissing;
    }

    // Luminosities at lbd_norm.
    const double Pf = std::fabs(p1) * st.fluxscal;
    double Y1, Q1, Y5, Q5;
    young(p, kOldAge, Y1, Q1);
    young(p, kYoung5, Y5, Q5);
    if (NE == 1) {
      // The nebular light the model of this vector holds at lbd_norm, free
      // of its extinction (the stored slot is idle when Self_Con > 0).
      const VecModel m = read_vector(c, p);
      const NebCoef nc = neb_coefficient(c, p, m);
      // The stellar light sx x Pf gets the nebular light added. Each young luminosity adds the
      // nebular light fed by those columns' photons.
      st.log_lgal[i] = c.solar(sx * Pf + nebular_light(nc.coef, st.fluxsneb));
      st.lgal1gyr[i] = c.solar(nebular_light(young_neb(Q1, p1, m, nc), st.fluxsneb) + Y1 * Pf);
      st.lgal5gyr[i] = c.solar(nebular_light(young_neb(Q5, p1, m, nc), st.fluxsneb) + Y5 * Pf);
    } else {
      st.log_lgal[i] = c.solar(Pf);
      st.lgal1gyr[i] = c.solar(Y1 * Pf);
      st.lgal5gyr[i] = c.solar(Y5 * Pf);
    }

    // Logarithms of the rates.
    for (auto* v : {&st.log_qh__, &st.log_qhe1, &st.log_qhe2, &st.log_qhp_})
      (*v)[i] = c.qlog((*v)[i], st.fluxscal);
  }

  // ---- Best vector ----
  auto e = [&](int s) { return c.E(s); };
  // From here the best vector's scales replace the last individual's; the column vectors below
  // rely on this.
  const Rates rb = photon_rates(c, e, st.Gextinct, st.fillfbst);
  st.fluxscal = scale(st.Gextinct);
  st.fluxsneb = NE == 1 ? scale(st.Gnebular) : 0.0;
  const double e1 = e(1);
  for (int k = 0; k < 4; ++k) {
    st.fluxebst[k] = balmer_flux(c, e1, rb.QH, st.Gnebular, k);
    st.fpagbbst[k] = balmer_flux(c, e1, rb.QHP, st.Gnebular, k);
    const int n = line_centres(c, k, st.v0nebgal, lc);
    // C is read on the best model and W from the side windows. cont_bst keeps its allocated 0 when
    // W is not positive.
    const double C = continuum_at(c, c.g.synthesy, lc, n);
    const double W = side_continuum(c, k, lc, n);
    st.ew__ebst[k] = C > 0.0 ? st.fluxebst[k] / C : kStatMissing;
    if (W > 0.0) {
      st.ew_cebst[k] = st.fluxebst[k] / W;
      st.cont_bst[k] = W;
    } else {
      st.ew_cebst[k] = kStatMissing;
    }
  }
  std::vector<double> col(N);
  // Widths are averaged only when the best side-window width is positive.
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < N; ++i) col[i] = st.flmeline(i, k);
    meandev(col, N, st.fluxeave[k], st.fluxedev[k]);
    if (st.ew_cebst[k] > 0.0) {
      for (int i = 0; i < N; ++i) col[i] = st.ew_eline(i, k);
      meandev(col, N, st.ew__eave[k], st.ew__edev[k]);
    } else {
      st.ew__eave[k] = kStatMissing;
      st.ew__edev[k] = kStatMissing;
    }
  }

  // Budget triplets.
  if (!ha) {
    for (double* v : {&st.tau__bst, &st.tau__ave, &st.tau__dev, &st.tauRDbst, &st.tauRDave,
                      &st.tauRDdev, &st.tauP_bst, &st.tauP_ave, &st.tauP_dev, &st.tauPEbst,
                      &st.tauPEave, &st.tauPEdev, &st.psi__bst, &st.psi__ave, &st.psi__dev,
                      &st.psiRDbst, &st.psiRDave, &st.psiRDdev, &st.zeta_bst, &st.zeta_ave,
                      &st.zeta_dev, &st.zetaEbst, &st.zetaEave, &st.zetaEdev})
      *v = kStatMissing;
  } else {
    meandev(st.tauratio, N, st.tau__ave, st.tau__dev);
    meandev(st.tau__ext, N, st.tauRDave, st.tauRDdev);
    meandev(st.psi_eval, N, st.psi__ave, st.psi__dev);
    meandev(st.psi__ext, N, st.psiRDave, st.psiRDdev);
    // Means and deviations over a selection of the individuals.
    auto selected = [&](const std::vector<double>& x, const std::vector<double>& key,
                        double& ave, double& dev) {
      std::vector<double> v;
      for (int i = 0; i < N; ++i)
        if (key[i] >= 0.0) v.push_back(x[i]);
      if (v.empty()) {
        ave = kStatMissing;
        dev = kStatMissing;
        return;
      }
      meandev(v, static_cast<int>(v.size()), ave, dev);
    };
    selected(st.zetaeval, st.psi_eval, st.zeta_ave, st.zeta_dev);
    selected(st.zeta_ext, st.psi_eval, st.zetaEave, st.zetaEdev);
    selected(st.tau_pagb, st.tau_pagb, st.tauP_ave, st.tauP_dev);
    selected(st.tau_pext, st.tau_pagb, st.tauPEave, st.tauPEdev);
    const double D = std::pow(10.0, 0.4 * st.Gnebular * c.neb.qlbdline[3]);
    const double A = st.fluxebst[3], Bp = st.fpagbbst[3];
    st.tau__bst = safe_div(D * A, Fobs, kStatMissing);
    st.tauRDbst = safe_div(A, Fobs, kStatMissing);
    // A negative old-population flux makes both best tau_P values missing. The best zeta needs psi
    // > 0, while the individuals accept psi = 0.
    if (Bp >= 0.0) {
      st.tauP_bst = safe_div(D * Bp, Fobs, kStatMissing);
      st.tauPEbst = safe_div(Bp, Fobs, kStatMissing);
    } else {
      st.tauP_bst = kStatMissing;
      st.tauPEbst = kStatMissing;
    }
    st.psi__bst = Fobs - D * Bp;
    st.psiRDbst = Fobs - Bp;
    st.zeta_bst = st.psi__bst > 0.0 ? (A - D * Bp) / st.psi__bst : kStatMissing;
    st.zetaEbst = st.psiRDbst > 0.0 ? (A - Bp) / st.psiRDbst : kStatMissing;
  }

  // Best luminosities and their triplets.
  {
    const double Pf = std::fabs(e1) * st.fluxscal;
    double sx = 0.0;
    for (int j = 0; j < S; ++j) sx += e(j + 2);
    double Y1, Q1, Y5, Q5;
    young(e, kOldAge, Y1, Q1);
    young(e, kYoung5, Y5, Q5);
    if (NE == 1) {
      const VecModel m = read_vector(c, e);
      const NebCoef nc = neb_coefficient(c, e, m);
      st.log_Lgal = c.solar(sx * Pf + nebular_light(nc.coef, st.fluxsneb));
      const double W1 = young_neb(Q1, e1, m, nc), W5 = young_neb(Q5, e1, m, nc);
      // A young luminosity needs both young light and young nebular light, else kStatLogZero. The
      // averages below are taken only when the best log value is positive.
      st.Lbst1Gyr = (Y1 > 0.0 && W1 > 0.0) ? c.solar(nebular_light(W1, st.fluxsneb) + Y1 * Pf)
                                           : kStatLogZero;
      st.Lbst5Gyr = (Y5 > 0.0 && W5 > 0.0) ? c.solar(nebular_light(W5, st.fluxsneb) + Y5 * Pf)
                                           : kStatLogZero;
    } else {
      st.log_Lgal = c.solar(Pf);
      st.Lbst1Gyr = Y1 > 0.0 ? c.solar(Y1 * Pf) : kStatLogZero;
      st.Lbst5Gyr = Y5 > 0.0 ? c.solar(Y5 * Pf) : kStatLogZero;
    }
    if (S < 1) {
      st.Lbst1Gyr = kStatLogZero;
      st.Lbst5Gyr = kStatLogZero;
    }
    meandev_log(st.log_lgal, N, st.log_Lave, st.log_Ldev);
    if (st.Lbst1Gyr > 0.0) {
      meandev_log(st.lgal1gyr, N, st.Lave1Gyr, st.Ldev1Gyr);
    } else {
      st.Lave1Gyr = kStatLogZero;
      st.Ldev1Gyr = kStatLogZero;
    }
    if (st.Lbst5Gyr > 0.0) {
      meandev_log(st.lgal5gyr, N, st.Lave5Gyr, st.Ldev5Gyr);
    } else {
      st.Lave5Gyr = kStatLogZero;
      st.Ldev5Gyr = kStatLogZero;
    }
  }

  // Best photon rates as logarithms, and their triplets.
  st.bstlogQH = c.qlog(rb.QH, st.fluxscal);
  st.Blg_QHeI = c.qlog(rb.QHe1, st.fluxscal);
  st.BlgQHeII = c.qlog(rb.QHe2, st.fluxscal);
  meandev_log(st.log_qh__, N, st.avelogQH, st.devlogQH);
  meandev_log(st.log_qhe1, N, st.Alg_QHeI, st.Dlg_QHeI);
  meandev_log(st.log_qhe2, N, st.AlgQHeII, st.DlgQHeII);

  // Best column vectors.
  double sxb = 0.0;
  for (int j = 0; j < S; ++j) sxb += e(j + 2);
  st.bst_popx = sxb;
  double sumM = 0.0, sumE = 0.0, sumMold = 0.0, sumEold = 0.0;
  for (int j = 0; j < S; ++j) {
    // Computed as for the individuals, but with the best scale. bst_popx and bst_popm are the
    // totals the history shares divide by.
    st.fsingvec[j] = safe_div(st.fluxscal * (e1 * e(j + 2)), sxb, 0.0);
    st.maux_vec[j] = safe_div(st.fsingvec[j], c.fnorm(j), 0.0);
    st.msingvec[j] = st.maux_vec[j] * mst[j];
    sumM += st.msingvec[j];
    sumE += st.maux_vec[j];
    if (age[j] >= kOldAge) {
      sumMold += st.msingvec[j];
      sumEold += st.maux_vec[j];
    }
  }
  st.bst_popm = sumM;

  // Mass logarithms.
  for (int i = 0; i < N; ++i) {
    st.log_mcor[i] = c.solar(st.mcor_gal[i]);
    st.log_mini[i] = c.solar(st.mini_gal[i]);
    // Old masses need both totals positive; otherwise both are kStatMissing.
    if (st.minipgal[i] > 0.0 && st.mcorpgal[i] > 0.0) {
      st.logpmcor[i] = c.solar(st.mcorpgal[i]);
      st.logpmini[i] = c.solar(st.minipgal[i]);
    } else {
      st.logpmcor[i] = kStatMissing;
      st.logpmini[i] = kStatMissing;
    }
    // The linear young masses are replaced in place by their logs, or both by kStatMissing when
    // either is not positive.
    auto young_log = [&](double& a, double& b) {
      if (a > 0.0 && b > 0.0) {
        a = c.solar(a);
        b = c.solar(b);
      } else {
        a = kStatMissing;
        b = kStatMissing;
      }
    };
    young_log(st.mini1gyr[i], st.mcor1gyr[i]);
    young_log(st.mini5gyr[i], st.mcor5gyr[i]);
  }
  meandev_log(st.log_mcor, N, st.logMCave, st.logMCdev);
  meandev_log(st.log_mini, N, st.logMEave, st.logMEdev);
  st.logMCbst = c.solar(sumM);
  st.logMEbst = c.solar(sumE);
  {
    std::vector<double> pc, pe;
    for (int i = 0; i < N; ++i) {
      // Only individuals whose old corrected-mass log compares above kStatMissing enter; their
      // initial-mass logs follow the same choice.
      if (st.logpmcor[i] > kStatMissing) {
        pc.push_back(st.logpmcor[i]);
        pe.push_back(st.logpmini[i]);
      }
    }
    if (pc.empty()) {
      st.logPCave = st.logPCdev = st.logPEave = st.logPEdev = kStatMissing;
    } else {
      meandev(pc, static_cast<int>(pc.size()), st.logPCave, st.logPCdev);
      meandev(pe, static_cast<int>(pe.size()), st.logPEave, st.logPEdev);
    }
    st.logPCbst = sumMold > 0.0 ? c.solar(sumMold) : kStatMissing;
    st.logPEbst = sumEold > 0.0 ? c.solar(sumEold) : kStatMissing;
  }

  // Age and metallicity triplets.
  {
    double la = 0, lm = 0, ll = 0, ma = 0, mm = 0, ml = 0;
    for (int j = 0; j < S; ++j) {
      const double x = e(j + 2), w = st.msingvec[j];
      la += x * age[j];
      lm += x * met[j];
      ll += x * st.log_ages[j];
      ma += w * age[j];
      mm += w * met[j];
      ml += w * st.log_ages[j];
    }
    st.bst_Lage = safe_div(la, st.bst_popx, kStatMissing);
    st.bst_Lmet = safe_div(lm, st.bst_popx, kStatMissing);
    st.bstLLage = safe_div(ll, st.bst_popx, kStatMissing);
    st.bst_Mage = safe_div(ma, st.bst_popm, kStatMissing);
    st.bst_Mmet = safe_div(mm, st.bst_popm, kStatMissing);
    st.bstLMage = safe_div(ml, st.bst_popm, kStatMissing);
    meandev(st.meanlage, N, st.ave_Lage, st.dev_Lage);
    meandev(st.meanlmet, N, st.ave_Lmet, st.dev_Lmet);
    meandev(st.meanmage, N, st.ave_Mage, st.dev_Mage);
    meandev(st.meanmmet, N, st.ave_Mmet, st.dev_Mmet);
    meandev(st.logmlage, N, st.aveLLage, st.devLLage);
    meandev(st.logmmage, N, st.aveLMage, st.devLMage);
    // Logs are taken relative to 0.02: a mean of 0.008 gives log10 0.4, about -0.40.
    st.bstLlogZ = safe_log10(st.bst_Lmet / 0.02);
    st.bstMlogZ = safe_log10(st.bst_Mmet / 0.02);
    std::vector<double> lz(N), mz(N);
    for (int i = 0; i < N; ++i) {
      lz[i] = safe_log10(st.meanlmet[i] / 0.02);
      mz[i] = safe_log10(st.meanmmet[i] / 0.02);
    }
    meandev_log(lz, N, st.aveLlogZ, st.devLlogZ);
    meandev_log(mz, N, st.aveMlogZ, st.devMlogZ);
  }
}

// ---------------------------------------------------------------------------

void fit_quality(const Ctx& c, StatsRecord& st, int& Nleffect) {
  const int N = c.N, L = c.L;
  auto md = [&](const std::vector<double>& x, double& ave, double& dev) {
    meandev(x, N, ave, dev);
  };
  // These are means and deviations of the values stored by model_spectra.
  md(st.gext_ind, st.GextBave, st.GextBdev);
  md(st.gneb_ind, st.GnebBave, st.GnebBdev);
  md(st.v0sysind, st.v0sysave, st.v0sysdev);
  md(st.vdsysind, st.vdsysave, st.vdsysdev);
  md(st.v0nebind, st.v0nebave, st.v0nebdev);
  md(st.vdnebind, st.vdnebave, st.vdnebdev);

  st.chi2_val.assign(N, 0.0);
  st.chi2_red.assign(N, 0.0);
  const auto& f = c.g.grfluxes;
  const auto& e = c.g.grerrors;
  const auto& s = c.g.synthesy;
  int count = 0;
  double chi2 = 0.0;
  for (int k = 0; k < L; ++k) {
    // A point counts only when the observed flux, its error and the best model are all positive.
    // The individuals use this same mask.
    if (f[k] > 0.0 && e[k] > 0.0 && s[k] > 0.0) {
      ++count;
      const double d = (f[k] - s[k]) / e[k];
      chi2 += d * d;
    }
  }
  // 500 points and 60 parameters give 441 degrees of freedom. A negative count becomes 1, but
  // exactly 0 stays 0, and the reduced values then equal the plain chi-square.
  const int ne = count - c.Numparam + 1;
  Nleffect = ne >= 0 ? ne : 1;
  st.chi2_bst = chi2;
  st.chi2rbst = Nleffect >= 1 ? chi2 / Nleffect : chi2;
  for (int i = 0; i < N; ++i) {
    double ci = 0.0;
    for (int k = 0; k < L; ++k) {
      if (f[k] > 0.0 && e[k] > 0.0 && s[k] > 0.0) {
        const double d = (f[k] - st.gindivid(i, k)) / e[k];
        ci += d * d;
      }
    }
    st.chi2_val[i] = ci;
    st.chi2_red[i] = Nleffect >= 1 ? ci / Nleffect : ci;
  }
  double m = 0.0;
  // The mean is dropped into m; only the deviation is kept.
  meandev(st.chi2_red, N, m, st.chi2rdev);
  st.adev_bst = ave_abs_dev(f.first(L), s.first(L), e.first(L), L, Nleffect);
  if (c.set.VerbProc == 1) {
    say("... Statistics computed");
    say("[OpenVESKstatistics]");
  }
}

bool inputs_ok(const StatsGrid& g, const BaseLibrary& base, const ColMatrix& popx,
               std::span<const double> best, int Numparam, const StatsNebular& neb,
               const StatsSettings& set, std::string& why) {
  // The sizes are checked before anything is written, and the first failing reason is returned in
  // why.
  const int N = set.Nindivid, L = g.NGlambda, B = set.Nbasetot;
  const int P = set.IsNEBcPL == 1 ? 1 : 0, NE = set.IsNEBcOn == 1 ? 1 : 0;
  const int S = B - NE - P;
  auto sz = [](std::span<const double> v, int n) { return v.size() >= static_cast<std::size_t>(n); };
  if (N < 1 || N > fit::kMaxIndivid) { why = "[Statistics] Nindivid out of range"; return false; }
  if (L < 2 || !sz(g.grlambda, L) || !sz(g.grfluxes, L) || !sz(g.grerrors, L) ||
      !sz(g.synthesy, L) || !sz(g.red_term, L) || !sz(g.maskzero, L)) {
    why = "[Statistics] Grid vectors too short"; return false;
  }
  if (B < 1 || S < 0 || B > BaseLibrary::Nbasemax) { why = "[Statistics] Nbasetot inconsistent"; return false; }
  // Columns and per-column tables need B - P entries, the stellar columns plus the nebular one;
  // the power law has no column.
  if (base.s_fluxes.nrows < L || base.s_fluxes.ncols < B - P) {
    why = "[Statistics] Base spectra too short"; return false;
  }
  for (const auto* v : {&base.age_base, &base.met_base, &base.mst_base, &base.qhc_base,
                        &base.qhe1base, &base.qhe2base, &base.fluxnorm}) {
    if (v->size() < static_cast<std::size_t>(B - P)) { why = "[Statistics] Base tables too short"; return false; }
  }
  // The scale, the B - P column fractions, two power-law slots when present and six extinction and
  // velocity slots make B + P + 7. One more slot is needed for fitted leakage.
  const int need = B + P + 7 + (set.IsLeakOn == 1 ? 1 : 0);
  if (Numparam < need || popx.nrows < N || popx.ncols < need || best.size() < static_cast<std::size_t>(need)) {
    why = "[Statistics] Parameter slots missing"; return false;
  }
  if (!sz(neb.qlbdline, 4) || !sz(neb.oel_nebl, 4) || !sz(neb.oel_nebf, 4)) {
    why = "[Statistics] Nebular lines missing"; return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void openveskstatistics(const GridVectors& g, const BaseLibrary& base, const NebularLines& neb,
                        const ConfigRecord& cr, const RunSettings& rs, const Verbosity& vb,
                        const LineFitResults& el, const fit::FitState& fs, PassValues& pass,
                        StatsRecord& st) {
  // The run's records are repackaged into the views the statistics use, and the call is forwarded
  // to the main entry.
  const StatsGrid grid{g.grlambda, g.grfluxes, g.grerrors, g.synthesy,
                       g.red_term, g.maskzero, g.NGlambda};
  const StatsNebular nl{pass.qlbdnorm, neb.qlbdline, neb.oel_nebl, neb.oel_nebf};
  StatsSettings set;
  set.Nindivid = cr.Nindivid;
  set.Nbasetot = pass.Nbasetot;
  set.IsNEBcOn = cr.IsNEBcOn;
  set.IsNEBcPL = cr.IsNEBcPL;
  set.IsLeakOn = cr.IsLeakOn;
  set.Self_Con = cr.Self_Con;
  set.VerbProc = vb.VerbProc;
  set.Resolved = rs.Resolved;
  set.lbd_norm = cr.lbd_norm;
  set.galsnorm = pass.galsnorm;
  set.FluxUnit = rs.FluxUnit;
  set.logLumDist = pass.logLumDist;
  set.Sgreater = pass.Sgreater;
  set.isort = pass.isort;
  const fit::LineTable lines{el.paramfit, el.physical, el.Flag_BPT, kLineVals};
  openveskstatistics(grid, base, fs.popx_now, fs.exploded, fs.Numparam, lines, nl, set, st,
                     pass.Nkernel, pass.Nleffect, pass.IsKeepOn);
}

void closeveskstatistics(StatsRecord& st) {
  // Scalars keep their values until the next statistics step; only the
  // arrays are released.
  for (ColMatrix* m : {&st.gindivid, &st.fluxmste, &st.fluxmneb, &st.fluxmagn, &st.flux_vec,
                       &st.mini_vec, &st.mcor_vec, &st.flmeline, &st.ew_eline, &st.flmepagb,
                       &st.sfhlages, &st.sfhmages}) {
    *m = ColMatrix();
  }
  for (std::vector<double>* v :
       {&st.flux_ste, &st.flux_neb, &st.flux_agn, &st.vd_sigma, &st.gauxilia, &st.gext_ind,
        &st.gneb_ind, &st.v0sysind, &st.vdsysind, &st.v0nebind, &st.vdnebind, &st.fillfacv,
        &st.log_ages, &st.fsingvec, &st.maux_vec, &st.msingvec, &st.mini_gal, &st.mcor_gal,
        &st.minipgal, &st.mcorpgal, &st.log_mini, &st.log_mcor, &st.logpmini, &st.logpmcor,
        &st.mini1gyr, &st.mcor1gyr, &st.mini5gyr, &st.mcor5gyr, &st.sum_popx, &st.sum_popm,
        &st.meanlage, &st.meanmage, &st.meanlmet, &st.meanmmet, &st.logmlage, &st.logmmage,
        &st.log_lgal, &st.lgal1gyr, &st.lgal5gyr, &st.log_qh__, &st.log_qhe1, &st.log_qhe2,
        &st.log_qhp_, &st.fluxebst, &st.fluxeave, &st.fluxedev, &st.ew__ebst, &st.ew__eave,
        &st.ew__edev, &st.ew_cebst, &st.cont_bst, &st.fpagbbst, &st.tauratio, &st.tau__ext,
        &st.tau_pagb, &st.tau_pext, &st.psi_eval, &st.psi__ext, &st.zetaeval, &st.zeta_ext,
        &st.auxiliar, &st.sfhlbage, &st.sfhmbage, &st.sfhl_dev, &st.sfhm_dev, &st.logsages,
        &st.fwhmlogt, &st.sfhsbage, &st.sfhnbage, &st.massbest, &st.chi2_val, &st.chi2_red}) {
    // Swapping with an empty vector frees the storage; clear would keep it.
    std::vector<double>().swap(*v);
  }
  st.open = false;
}

void openveskstatistics(const StatsGrid& grid, const BaseLibrary& base, const ColMatrix& popx_now,
                        std::span<const double> exploded, int Numparam,
                        const fit::LineTable& lines, const StatsNebular& neb,
                        const StatsSettings& set, StatsRecord& st, int& Nkernel, int& Nleffect,
                        int& IsKeepOn) {
  // A previous pass's arrays are released first. A failed check then returns with no arrays held
  // and IsKeepOn cleared.
  if (st.open) closeveskstatistics(st);
  if (set.VerbProc == 1) {
    fmt::print("(a)", {""});
    say("[OpenVESKstatistics]");
  }
  std::string why;
  if (!inputs_ok(grid, base, popx_now, exploded, Numparam, neb, set, why)) {
    problem_screen({fmt::pad_at(why)});
    IsKeepOn = 0;
    return;
  }
  const int N = set.Nindivid, L = grid.NGlambda, B = set.Nbasetot;
  const int P = set.IsNEBcPL == 1 ? 1 : 0, NE = set.IsNEBcOn == 1 ? 1 : 0;
  const int S = B - NE - P;
  Ctx c{grid, base, popx_now, exploded, lines, neb, set, N, L, B, S, P, NE, Numparam, IsKeepOn};

  // Kernel points of every smoothing call of the pass: at least 301; bounded
  // so that a resolution far beyond the grid cannot stall the step.
  {
    // Resolved 1 with a grid starting at 3000 gives about 16.7, cut to 16 and raised to 301. A
    // non-finite value, such as from a grid starting at 0, also ends at 301.
    double nk = set.Resolved / grid.grlambda[0] * kC / 6.0;
    if (!std::isfinite(nk)) nk = 0.0;
    nk = std::clamp(nk, 0.0, 100001.0);
    Nkernel = static_cast<int>(nk);
    if (Nkernel <= 300) Nkernel = 301;
  }

  // Order matters. model_spectra fills what population_statistics reads, and that in turn fills
  // the masses, log ages and best totals the histories use. fit_quality needs gindivid.
  try {
    st.Nindivid = N;
    st.NGlambda = L;
    st.Num_base = S;
    alloc_models(st, N, L);
    // open is set before the first stage, so a close releases whatever was allocated.
    st.open = true;
    model_spectra(c, st, Nkernel);
    alloc_quantities(st, N, S);
    population_statistics(c, st);
    stats_detail::star_formation_histories(base, popx_now, exploded, N, S, st);
    fit_quality(c, st, Nleffect);
  } catch (const std::bad_alloc&) {
    // Out of memory in any stage releases every array and ends the run.
    closeveskstatistics(st);
    problem_screen({fmt::pad_at("[Statistics] Out of memory"),
                    fmt::pad_at("... statistics arrays")});
    throw RunEnd{1};
  }
}

}  // namespace vesk
