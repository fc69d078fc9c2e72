#include "fit/objective.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/format.h"

// The SIMD helpers below are internal; their calling convention never
// crosses a library boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vesk::fit {

namespace {

// Four doubles handled together; GCC lowers these to whatever SIMD width the
// target has (two SSE2 operations on the baseline), without fast-math.
typedef double v4d __attribute__((vector_size(32)));
typedef long long v4l __attribute__((vector_size(32)));

constexpr double kLn10 = 2.302585092994045684017991454684364208;
constexpr double kLog2e = 1.442695040888963407359924681001892137;
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52

inline v4d splat(double x) { return v4d{x, x, x, x}; }

inline v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }

// exp(x) by Cody-Waite reduction and a degree-13 Taylor polynomial: about one
// ulp, branch-free, all lanes at once.
inline v4d exp4(v4d x) {
  x = x < splat(-700.0) ? splat(-700.0) : x;
  x = x > splat(700.0) ? splat(700.0) : x;
  const v4d t = x * kLog2e + kShift;
  const v4d kd = t - kShift;
  const v4l ki = (v4l)t;
  v4d r = x - kd * kLn2Hi;
  r = r - kd * kLn2Lo;
  v4d p = splat(1.0 / 6227020800.0);
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  const v4l e = (ki + 1023) << 52;
  return p * (v4d)e;
}

void say(const std::string& s) { fmt::print("(4x,a)", {s}); }

// Nebular line numbers and list positions of the Balmer quartet, taken in the
// order the penalty visits them (Halpha, Hbeta, Hgamma, Hdelta).
constexpr int kQuartetNeb[4] = {4, 3, 2, 1};
constexpr int kQuartetPos[4] = {41, 24, 16, 15};

// Scalars of one parameter vector, after the vector has been rewritten.
struct VecScalars {
  double F = 0, Astar = 0, An = 0, E0 = 1, g = 1, L = 1, Q = 0;
  double nebfac = 0;   // factor of the nebular column before its extinction
  double plfac = 0;    // F x amplitude
  double plexp = 0;    // index - 2 in single precision
  int S = 0;
};

inline int phys(const EmLines& l, int pos) {
  return (l.physical.size() >= static_cast<std::size_t>(pos)) ? l.physical[pos - 1] : 0;
}

VecScalars rewrite_vector(std::span<double> x, int Ncols, const EmLines& lines,
                          std::span<const double> fluxnorm, std::span<const double> qhc,
                          double qlbdnorm, int N, int P, int IsLeakOn, int Self_Con) {
  VecScalars v;
  const int S = Ncols - N - P;
  v.S = S;
  const bool nebcond = phys(lines, 24) == 1 && phys(lines, 41) == 1 && lines.Flag_BPT >= 0 &&
                       lines.Flag_BPT <= 2 && N == 1;
  const bool leak = nebcond && IsLeakOn == 1 && Self_Con > 1;
  v.L = leak ? x[Ncols + P + 7] : 1.0;
  v.F = std::fabs(x[0]);
  double s = 0.0;
  for (int k = 1; k <= S; ++k) s += std::fabs(x[k]);
  if (s > 0.0) {
    for (int k = 1; k <= S; ++k) x[k] = std::fabs(x[k]) / s;
  } else {
    say("... BABOU A Normalização");
    for (int k = 1; k <= S; ++k) x[k] = 1.0 / S;
  }
  v.Astar = x[Ncols + P + 1];
  v.E0 = std::pow(10.0, 0.4 * v.Astar * qlbdnorm);
  if (Self_Con >= 1 && nebcond) {
    v.An = x[Ncols + P + 2];
    v.g = std::pow(10.0, -0.4 * (v.An - v.Astar) * qlbdnorm);
  } else {
    x[Ncols + P + 2] = v.Astar;
    v.An = v.Astar;
    v.g = 1.0;
  }
  double Q = 0.0;
  for (int j = 0; j < S; ++j) {
    // A column without a flux at lbd_norm carries no photon rate per unit light.
    if (fluxnorm[j] != 0.0) Q += x[j + 1] * qhc[j] / fluxnorm[j];
  }
  v.Q = Q;
  if (N == 1) {
    const int n = Ncols - P;  // nebular column, 1-based
    if (Self_Con >= 1) {
      v.nebfac = v.F * Q * fluxnorm[n - 1];
    } else {
      v.nebfac = std::fabs(x[0] * x[S + 1]);
    }
    v.nebfac *= v.g;
    if (leak) v.nebfac *= v.L;
  }
  if (P == 1) {
    v.plfac = v.F * x[Ncols];
    v.plexp = static_cast<double>(static_cast<float>(x[Ncols + 1] - 2.0));
  }
  return v;
}

// Balmer-line and decrement penalty; updates lineflag.
double line_penalty(const VecScalars& v, const EmLines& l, int IsLeakOn, int Self_Con,
                    int& lineflag) {
  if (!(Self_Con == 2 && l.Flag_BPT >= 0 && l.Flag_BPT <= 2)) return 0.0;
  if (l.oel_nebf.size() < 4 || l.qlbdline.size() < 4) return 0.0;
  const bool nebcond = phys(l, 24) == 1 && phys(l, 41) == 1;  // class already tested
  (void)IsLeakOn;
  double K = v.F * v.Q / 3.826e-7 * v.E0;
  K *= v.L;  // the leakage factor, 1 where it does not apply
  const std::size_t need = static_cast<std::size_t>(41 * l.nvals);
  if (l.paramfit.size() < need || l.paramerr.size() < need) return 0.0;
  auto at = [&](std::span<const double> t, int pos, int blk) {
    return t[(pos - 1) * l.nvals + (blk - 1) * 7 + 5];
  };
  double pen = 0.0;
  for (int q = 0; q < 4; ++q) {
    const int pos = kQuartetPos[q];
    if (phys(l, pos) != 1) continue;
    double sf = 0.0, se = 0.0;
    for (int b = 1; b <= 3; ++b) {
      const double f = at(l.paramfit, pos, b), e = at(l.paramerr, pos, b);
      if (f > 0.0 && e > 0.0) {
        sf += f;
        se += e * e;
      } else {
        sf = -1.0e6;
      }
    }
    const double fobs = 0.3333333333 * sf;
    const double sig = 0.3333333333 * std::sqrt(se);
    if (fobs > 0.0 && sig > 0.0) {
      const int k = kQuartetNeb[q];
      const double fpred =
          K * l.oel_nebf[k - 1] * std::pow(10.0, -0.4 * v.An * l.qlbdline[k - 1]);
      const double d = (fobs - fpred) / sig;
      pen += d * d;
      if (std::fabs(fobs - fpred) >= sig) lineflag = 0;
    }
  }
  if (nebcond && l.oel_nebf[2] > 0.0) {
    // Decrement only from blocks where both lines have positive fluxes; a
    // block without them leaves the term out (it would be undefined).
    bool ok = true;
    double rsum = 0.0;
    for (int b = 1; b <= 3; ++b) {
      const double fa = at(l.paramfit, 41, b), fb = at(l.paramfit, 24, b);
      if (!(fa > 0.0 && fb > 0.0)) ok = false;
      else rsum += fa / fb;
    }
    if (ok) {
      const double robs = rsum / 3.0;
      const double rpred = l.oel_nebf[3] / l.oel_nebf[2] *
                           std::pow(10.0, -0.4 * v.An * (l.qlbdline[3] - l.qlbdline[2]));
      double sr = 0.0;
      for (int b = 1; b <= 3; ++b) {
        const double fa = at(l.paramfit, 41, b), fb = at(l.paramfit, 24, b);
        const double ea = at(l.paramerr, 41, b), eb = at(l.paramerr, 24, b);
        const double sb = std::fabs(robs) * std::sqrt((ea / fa) * (ea / fa) + (eb / fb) * (eb / fb));
        sr = std::max(sr, sb);
      }
      if (sr > 0.0 && std::isfinite(sr)) {
        const double d = (rpred - robs) / sr;
        pen += d * d;
      }
    }
  }
  return pen;
}

}  // namespace

void exp_array(const double* x, double* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) store4(out + i, exp4(load4(x + i)));
  if (i < n) {
    double buf[4] = {0, 0, 0, 0};
    for (int k = 0; i + k < n; ++k) buf[k] = x[i + k];
    const v4d r = exp4(load4(buf));
    double ob[4];
    store4(ob, r);
    for (int k = 0; i + k < n; ++k) out[i + k] = ob[k];
  }
}

void pow10_array(const double* x, double* out, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    v4d v = load4(x + i);
    v = v < splat(-300.0) ? splat(-300.0) : v;
    v = v > splat(300.0) ? splat(300.0) : v;
    store4(out + i, exp4(v * kLn10));
  }
  for (; i < n; ++i) {
    double buf[4] = {std::clamp(x[i], -300.0, 300.0) * kLn10, 0, 0, 0};
    double ob[4];
    store4(ob, exp4(load4(buf)));
    out[i] = ob[0];
  }
}

double chi2_constant(std::span<const double> o_fluxes, std::span<const double> o_weight,
                     int NGlambda) {
  double c = 0.0;
  const int n = std::min<int>(NGlambda, static_cast<int>(std::min(o_fluxes.size(), o_weight.size())));
  for (int i = 0; i < n; ++i) c += o_weight[i] * o_fluxes[i] * o_fluxes[i];
  return c;
}

void obj_func(const ColMatrix& b_fluxes, std::span<const double> o_lambda,
              std::span<const double> o_fluxes, std::span<const double> o_weight,
              std::span<const double> red_term, std::span<double> synthesy, double chi2_const,
              std::span<double> popx_aux, std::span<const double> fluxnorm,
              std::span<const double> qhc_base, const EmLines& lines, int NGlambda, int Ncols,
              double& chi2, double& penalty, double& adev, double lbd_norm, double qlbdnorm,
              int Neff, int IsNEBcOn, int IsNEBcPL, int IsLeakOn, int Self_Con, int& lineflag) {
  chi2 = 0.0;
  penalty = 0.0;
  adev = 0.0;
  lineflag = 1;
  const int N = IsNEBcOn == 1 ? 1 : 0, P = IsNEBcPL == 1 ? 1 : 0;
  const int S = Ncols - N - P;
  const int n = NGlambda;
  if (S < 1 || n < 1 || b_fluxes.nrows < n || b_fluxes.ncols < Ncols - P ||
      popx_aux.size() < static_cast<std::size_t>(Ncols + P + 7 + (IsLeakOn == 1 ? 1 : 0)) ||
      o_lambda.size() < static_cast<std::size_t>(n) || o_fluxes.size() < static_cast<std::size_t>(n) ||
      o_weight.size() < static_cast<std::size_t>(n) || red_term.size() < static_cast<std::size_t>(n) ||
      synthesy.size() < static_cast<std::size_t>(n) || fluxnorm.size() < static_cast<std::size_t>(Ncols) ||
      qhc_base.size() < static_cast<std::size_t>(Ncols)) {
    return;  // inconsistent sizes: callers check their tables; nothing is computed
  }
  const VecScalars v =
      rewrite_vector(popx_aux, Ncols, lines, fluxnorm, qhc_base, qlbdnorm, N, P, IsLeakOn, Self_Con);
  std::vector<double> ext(n), arg(n);
  for (int i = 0; i < n; ++i) arg[i] = v.Astar * red_term[i];
  pow10_array(arg.data(), ext.data(), n);
  for (int i = 0; i < n; ++i) synthesy[i] = 0.0;
  for (int j = 0; j < S; ++j) {
    const double xj = popx_aux[j + 1];
    if (xj == 0.0) continue;
    const double* c = b_fluxes.col(j);
    for (int i = 0; i < n; ++i) synthesy[i] += xj * c[i];
  }
  for (int i = 0; i < n; ++i) synthesy[i] = v.F * (synthesy[i] * ext[i]);
  if (N == 1) {
    if (v.An != v.Astar) {
      for (int i = 0; i < n; ++i) arg[i] = v.An * red_term[i];
      pow10_array(arg.data(), ext.data(), n);
    }
    const double* c = b_fluxes.col(Ncols - P - 1);
    for (int i = 0; i < n; ++i) synthesy[i] += v.nebfac * c[i] * ext[i];
  }
  if (P == 1) {
    for (int i = 0; i < n; ++i) arg[i] = v.plexp * std::log(o_lambda[i] / lbd_norm);
    exp_array(arg.data(), ext.data(), n);
    for (int i = 0; i < n; ++i) synthesy[i] += v.plfac * ext[i];
  }
  penalty = line_penalty(v, lines, IsLeakOn, Self_Con, lineflag);
  double c2 = 0.0, ad = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = o_weight[i], o = o_fluxes[i], s = synthesy[i];
    if (w > 0.0 && o > 0.0 && s > 0.0) {
      c2 += w * (s * s - 2.0 * o * s);
      ad += std::fabs((o - s) / o);
    }
  }
  chi2 = c2 + chi2_const;
  adev = 100.0 * ad / static_cast<double>(static_cast<float>(Neff));
}

// ---------------------------------------------------------------------------

void FastObjective::prepare(const Setup& s) {
  s_ = s;
  const int N = s.IsNEBcOn == 1 ? 1 : 0, P = s.IsNEBcPL == 1 ? 1 : 0;
  S_ = s.Ncols - N - P;
  idx_.clear();
  for (int i = 0; i < s.NGlambda; ++i)
    if (s.o_weight[i] > 0.0 && s.o_fluxes[i] > 0.0) idx_.push_back(i);
  const int m = static_cast<int>(idx_.size());
  const int mp = (m + 3) / 4 * 4;  // padded to whole vectors
  o_.assign(mp, 1.0);
  w_.assign(mp, 0.0);
  r_.assign(mp, 0.0);
  inv_o_.assign(mp, 1.0);
  lnl_.assign(mp, 0.0);
  for (int k = 0; k < m; ++k) {
    const int i = idx_[k];
    o_[k] = s.o_fluxes[i];
    w_[k] = s.o_weight[i];
    r_[k] = s.red_term[i];
    lnl_[k] = std::log(s.o_lambda[i] / s.lbd_norm);
  }
  stel_.assign(mp, 0.0);
  ext_.assign(mp, 0.0);
  next_.assign(mp, 0.0);
  work_.assign(mp, 0.0);
  packed_.resize(mp, std::max(0, s.Ncols - P));
}

void FastObjective::set_base(const ColMatrix& base) {
  const int P = s_.IsNEBcPL == 1 ? 1 : 0;
  const int nc = std::min(base.ncols, s_.Ncols - P);
  const int m = static_cast<int>(idx_.size());
  for (int j = 0; j < nc; ++j) {
    const double* c = base.col(j);
    double* d = packed_.col(j);
    for (int k = 0; k < m; ++k) d[k] = c[idx_[k]];
  }
}

ObjFigures FastObjective::eval(std::span<double> x) {
  ObjFigures f;
  const int N = s_.IsNEBcOn == 1 ? 1 : 0, P = s_.IsNEBcPL == 1 ? 1 : 0;
  if (S_ < 1) return f;
  const VecScalars v = rewrite_vector(x, s_.Ncols, s_.lines, s_.fluxnorm, s_.qhc_base,
                                      s_.qlbdnorm, N, P, s_.IsLeakOn, s_.Self_Con);
  const int mp = static_cast<int>(o_.size());
  double* st = stel_.data();
  std::fill(stel_.begin(), stel_.end(), 0.0);
  // Stellar sum in blocks of pixels so the accumulators stay in the first
  // cache level while the columns stream through.
  constexpr int kBlock = 512;
  for (int b0 = 0; b0 < mp; b0 += kBlock) {
    const int b1 = std::min(mp, b0 + kBlock);
    for (int j = 0; j < S_; ++j) {
      const double xj = x[j + 1];
      if (xj == 0.0) continue;
      const v4d xv = splat(xj);
      const double* c = packed_.col(j);
      for (int k = b0; k < b1; k += 4) store4(st + k, load4(st + k) + xv * load4(c + k));
    }
  }
  // Extinction factors.
  {
    const v4d a = splat(v.Astar * kLn10);
    for (int k = 0; k < mp; k += 4) store4(ext_.data() + k, exp4(a * load4(r_.data() + k)));
  }
  const bool neb = N == 1;
  const bool sep = neb && v.An != v.Astar;
  if (sep) {
    const v4d a = splat(v.An * kLn10);
    for (int k = 0; k < mp; k += 4) store4(next_.data() + k, exp4(a * load4(r_.data() + k)));
  }
  const double* nebc = neb ? packed_.col(s_.Ncols - P - 1) : nullptr;
  const double* nx = sep ? next_.data() : ext_.data();
  const v4d F = splat(v.F), nf = splat(v.nebfac), pf = splat(v.plfac), pe = splat(v.plexp);
  v4d c2 = splat(0.0), ad = splat(0.0);
  const v4d zero = splat(0.0);
  for (int k = 0; k < mp; k += 4) {
    const v4d e = load4(ext_.data() + k);
    v4d s = F * (load4(st + k) * e);
    if (neb) s = s + nf * load4(nebc + k) * load4(nx + k);
    if (P == 1) s = s + pf * exp4(pe * load4(lnl_.data() + k));
    const v4d o = load4(o_.data() + k), w = load4(w_.data() + k);
    const auto use = (s > zero) & (w > zero);
    const v4d term = w * (s * s - 2.0 * o * s);
    c2 += use ? term : zero;
    const v4d d = (o - s) / o;
    const v4d a = d < zero ? -d : d;
    ad += use ? a : zero;
  }
  f.chi2 = (c2[0] + c2[1]) + (c2[2] + c2[3]) + s_.chi2_const;
  f.adev = 100.0 * ((ad[0] + ad[1]) + (ad[2] + ad[3])) /
           static_cast<double>(static_cast<float>(s_.Neff));
  f.lineflag = 1;
  f.penalty = line_penalty(v, s_.lines, s_.IsLeakOn, s_.Self_Con, f.lineflag);
  return f;
}

}  // namespace vesk::fit
