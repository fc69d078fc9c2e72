// Line statistics: the emission-line table entries of one fitted line (best
// member, population mean, population median) with their errors, the flux
// (area of the Gaussian) and the equivalent width against the continuum.
#include <algorithm>
#include <cmath>
#include <vector>

#include "elines/elines.h"
#include "input/window_flux.h"
#include "toolkit/sort/sort.h"

namespace vesk {

namespace {
constexpr double kSqrt2Pi = 2.5066282746310002;

// A value that is not a finite number is stored as the missing value.
double finite_or_missing(double v) { return std::isfinite(v) ? v : -999.0; }
}  // namespace

double medianarray(std::span<const double> values, double threshold, int shell) {
  std::vector<double> v(values.begin(), values.end());
  if (v.empty()) return -999.0;
  if (shell != 0)
    shellnsort1(v);
  else
    quicknsort1(v);
  const int nv = static_cast<int>(v.size());
  int a = 0;
  for (double x : v)
    if (x > threshold) ++a;
  const int b = nv - a;
  if (a == 0) return -999.0;
  if (a % 2 == 1) return v[static_cast<std::size_t>(b + (a - 1) / 2)];
  return 0.5 * (v[static_cast<std::size_t>(b + a / 2 - 1)] + v[static_cast<std::size_t>(b + a / 2)]);
}

void calculastats(LineFitContext& ctx, int L, int s) {
  if (L < 1 || L > kNumLines || s < 1 || s + 2 > ctx.D) return;
  const int D = ctx.D;
  const int NPm = kLineNP;
  // Slots (1-based) of Lambda, Amplitude, Sigma, Velocity, Y-shift.
  const int jq[5] = {s, s + 1, s + 2, D, D - 1};
  const int n = ctx.n;
  const auto& x = ctx.x_vector;
  const auto& y = ctx.y_vector;
  const auto& w = ctx.w_vector;
  const auto& c = ctx.cont_vec;
  const auto P = [&](int mbr, int slot) { return ctx.popxbest[mbr][slot - 1]; };

  std::vector<double> col(static_cast<std::size_t>(NPm));
  for (int b = 1; b <= 3; ++b) {
    double val[5];
    for (int q = 0; q < 5; ++q) {
      const int j = jq[q];
      if (b == 1) {
        val[q] = ctx.best_ind[j - 1];
      } else if (b == 2) {
        double sum = 0.0;
        for (int mb = 0; mb < NPm; ++mb) sum += P(mb, j);
        val[q] = sum / 30.0;
      } else {
        for (int mb = 0; mb < NPm; ++mb) col[mb] = P(mb, j);
        val[q] = medianarray(col, -1e15, 1);
      }
    }
    const double lam = val[0], A = val[1], sig = val[2];
    double F;
    if (b == 2) {
      double sa = 0.0, ss = 0.0;
      for (int mb = 0; mb < NPm; ++mb) {
        sa += P(mb, s + 1);
        ss += P(mb, s + 2);
      }
      F = sa * ss / 900.0 * kSqrt2Pi;
    } else {
      F = A * sig * kSqrt2Pi;
    }
    double err[5];
    for (int q = 0; q < 5; ++q) {
      double sum = 0.0;
      for (int mb = 0; mb < NPm; ++mb) {
        const double d = P(mb, jq[q]) - val[q];
        sum += d * d;
      }
      err[q] = std::sqrt(sum / 29.0);
    }
    for (int q = 0; q < 5; ++q) {
      ctx.pf(L, b, q + 1) = finite_or_missing(val[q]);
      ctx.pe(L, b, q + 1) = finite_or_missing(err[q]);
    }
    ctx.pf(L, b, 6) = finite_or_missing(F);
    ctx.pf(L, b, 7) = -999.0;
    ctx.pe(L, b, 6) = -999.0;
    ctx.pe(L, b, 7) = -999.0;

    // Equivalent width: two continuum windows must hold points with a
    // positive mean continuum; then the continuum at the centre.
    bool have_ew = false;
    double E = -999.0, cl = -999.0;
    {
      int nb = 0, nr = 0;
      double sb = 0.0, sr = 0.0;
      for (int i = 0; i < n; ++i) {
        if (x[i] >= lam - 3.0 * sig && x[i] <= lam - sig) {
          ++nb;
          sb += c[i];
        }
        if (x[i] >= lam + sig && x[i] <= lam + 3.0 * sig) {
          ++nr;
          sr += c[i];
        }
      }
      if (nb >= 1 && nr >= 1 && sb / nb > 0.0 && sr / nr > 0.0) {
        statsrenorm(x, c, lam, cl, n, ctx.IsKeepOn, 0);
        if (cl > 0.0 && F > 0.0) {
          E = F / cl;
          if (std::isfinite(E)) {
            have_ew = true;
            ctx.pf(L, b, 7) = E;
          }
        }
      }
    }
    if (!have_ew) continue;

    // Noise of the core and the two side windows (weighted points only).
    int ncore = 0, nblue = 0, nred = 0;
    double sw = 0.0, syb = 0.0, syr = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!(w[i] > 0.0)) continue;
      const double xi = x[i];
      if (xi >= lam - 3.0 * sig && xi <= lam + 3.0 * sig) {
        ++ncore;
        sw += 1.0 / w[i];
      }
      if (xi >= lam - 6.0 * sig && xi <= lam - 3.0 * sig) {
        ++nblue;
        syb += y[i] * y[i];
      }
      if (xi >= lam + 3.0 * sig && xi <= lam + 6.0 * sig) {
        ++nred;
        syr += y[i] * y[i];
      }
    }
    if (ncore < 1 || nblue < 1 || nred < 1) continue;
    const double Nc = std::sqrt(sw);
    const double nsb = nblue > 1 ? std::sqrt(syb / (nblue - 1)) : std::sqrt(syb);
    const double nsr = nred > 1 ? std::sqrt(syr / (nred - 1)) : std::sqrt(syr);
    const double Ns = 0.5 * (nsb + nsr);

    // Scatter of the final members' model curves about the data in the core.
    double msum = 0.0;
    for (int i = 0; i < ctx.npix; ++i) {
      const double xi = ctx.x_fitted[i];
      if (!(xi >= lam - 3.0 * sig && xi <= lam + 3.0 * sig) || !(ctx.w_fitted[i] > 0.0)) continue;
      for (int mb = 0; mb < NPm; ++mb) {
        const double d = ctx.curves_f[static_cast<std::size_t>(mb) * ctx.npix + i] - ctx.y_fitted[i];
        msum += d * d;
      }
    }
    const double M = ncore > 1
                         ? std::sqrt(msum / static_cast<double>(static_cast<float>(30 * (ncore - 1))))
                         : std::sqrt(msum / 30.0);

    const double Dres = ctx.resolution_kind == 1 ? ctx.resolution_el / 2.3548200450309493
                                                 : lam / ctx.resolution_el;
    const double H = std::sqrt(E / Dres + ncore) * Nc;

    const double vA = err[1] * err[1], vS = err[2] * err[2];
    double C = 0.0, dsum = 0.0;
    for (int mb = 0; mb < NPm; ++mb) {
      const double Am = P(mb, s + 1), Sm = P(mb, s + 2);
      C += (Am - A) * (Sm - sig);
      const double d = Am * Sm * kSqrt2Pi - F;
      dsum += d * d;
    }
    C /= 29.0;
    const double DF = std::sqrt(dsum / 29.0);
    const double PF = kSqrt2Pi * std::sqrt(A * A * vS + sig * sig * vA +
                                           2.0 * std::fabs(A) * std::fabs(sig) * std::fabs(C));
    const double RF = std::fabs(F) * std::sqrt(vA / std::fabs(A) + vS / std::fabs(sig));
    double TF = DF;
    if (std::isnan(TF) || TF < PF) TF = PF;
    if (std::isnan(TF) || TF < RF) TF = RF;

    const double ferr = std::sqrt(Ns * Ns + H * H + TF * TF + M * M);
    const double eerr = E * std::sqrt((ferr / F) * (ferr / F) +
                                      (Nc / (cl * ncore)) * (Nc / (cl * ncore)));
    // Both errors or neither: a term that is not a number (for instance a
    // resolution that is not positive) leaves them unavailable.
    if (std::isfinite(ferr) && std::isfinite(eerr)) {
      ctx.pe(L, b, 6) = ferr;
      ctx.pe(L, b, 7) = eerr;
    }
  }
}

}  // namespace vesk
