// Redshift search by template cross-correlation, the Gaussian fit of the
// correlation peak and the final redshift.
#include "redshift/detredshift.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/format.h"
#include "platform/random.h"
#include "toolkit/interp/interp.h"
#include "toolkit/lsq/fitfunction.h"
#include "toolkit/report/problem.h"
#include "toolkit/smooth/smooth.h"
#include "toolkit/stats/arraystats.h"

namespace vesk {

namespace {

RedshiftPlotHook g_plot_hook = nullptr;

constexpr double c_kms = kLightSpeed;
constexpr double kSkyLines[4] = {5578.5, 5894.6, 6301.7, 7246.0};
// Largest velocity grid and fine grid the search will build.
constexpr long long kMaxVelPts = 100000;
constexpr long long kMaxFinePts = 100000;

// Emission list: centre, half width, weight.
constexpr double kEmLambda[25] = {3727.5, 3970.0, 4102.0, 4340.0, 4341.0, 4861.0, 4862.0,
                                  4958.0, 4959.0, 5006.0, 5007.0, 6548.0, 6549.0, 6562.0,
                                  6563.0, 6583.0, 6584.0, 6716.0, 6717.0, 6730.0, 6731.0,
                                  7135.0, 7751.0, 8137.0, 8617.0};
constexpr double kEmSize[25] = {1.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                0,   0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5};
constexpr double kEmWeight[25] = {1.0,  1.0,  1.0,  0.55, 0.45, 0.68, 0.32, 0.08, 0.92,
                                  0.15, 0.85, 0.94, 0.06, 0.22, 0.78, 0.61, 0.39, 0.58,
                                  0.42, 0.22, 0.78, 1.0,  1.0,  1.0,  1.0};
// Absorption list. Every centre is on the air scale of the other lists and
// of the base spectra (Ca II K and H and the Mg b triplet are their vacuum
// centres less 1.11, 1.12 and 1.44 Å).
constexpr double kAbLambda[16] = {3934.5 - 1.11, 3969.5 - 1.12, 5896.0, 5168.5 - 1.44,
                                  5174.5 - 1.44, 5185.0 - 1.44,
                                  8498.0,  8542.0,  8542.0,   4298.875, 4536.75, 5893.125,
                                  5965.375, 6230.875, 4159.625, 4159.625};
constexpr double kAbSize[16] = {1.0, 1.0, 2.5, 2.0, 2.0, 1.0, 1.0, 1.0,
                                1.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
constexpr double kAbWeight[16] = {1.0, 1.0, 2.0, 2.0, 2.0, 2.0, 1.0, 1.0,
                                  1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
// Post-starburst list.
constexpr double kPsLambda[13] = {3770.5, 3797.5, 3835.5, 3888.5, 3970.0, 4102.0, 4340.5,
                                  4861.5, 6562.0, 6563.0, 8498.0, 8542.0, 8542.0};
constexpr double kPsSize[13] = {0.5, 0.5, 0.5, 0.5, 1.0, 1.0, 0.5, 1.5, 0.0, 0.0, 0.5, 0.5, 0.5};
constexpr double kPsWeight[13] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.22, 0.78, 1.0, 1.0, 1.0};

// First index of the largest value, passing over values that are not
// numbers; 0 when none is a number. Searches [from, to).
int first_max(const double* v, int from, int to) {
  int best = -1;
  for (int k = from; k < to; ++k) {
    if (std::isnan(v[k])) continue;
    if (best < 0 || v[k] > v[best]) best = k;
  }
  return best < 0 ? from : best;
}

// Sample standard deviation of m values (-999 with fewer than two).
double sample_sigma(const double* v, int m) {
  if (m < 2) return -999.0;
  double mn, mx, mean, sg, var, sum;
  stats_array(std::span<const double>(v, m), mn, mx, mean, sg, var, sum, m, 0);
  return sg;
}

std::string e25(double v) { return fmt::fmt_trim("(e25.5)", v); }

bool plot_requested(const std::string& arq_plot) {
  const std::string t = fmt::trim(arq_plot);
  return !t.empty() && t != "NONE";
}

// Sums of the three templates against the resampled part.
double dot(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Problem report on the screen and in the spectrum log (when named).
void fail_report(const std::string& log, const std::string& reason) {
  problem_report(fmt::trim(log), {fmt::pad_at(reason)});
}

}  // namespace

void set_redshift_plot_hook(RedshiftPlotHook hook) { g_plot_hook = hook; }

void redshift_sp(const double* o_lambda, const double* o_fluxes, double* rest_lambda,
                 double* resampled, double z, int n, int /*unused_int*/,
                 const std::string& /*unused_text*/, int& IsKeepOn, int verbose) {
  if (verbose == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[redshift_sp]"});
  }
  if (!(z > -1.0)) {
    IsKeepOn = 0;
  } else if (n >= 2) {
    const double zp1 = 1.0 + z;
    for (int j = 0; j < n; ++j) rest_lambda[j] = o_lambda[j] / zp1;
    // One walk along the ascending grid: the bracketing interval only moves up.
    int hint = -999;
    for (int i = 0; i < n; ++i)
      linear1_deg(o_lambda[i], resampled[i], std::span<const double>(rest_lambda, n),
                  std::span<const double>(o_fluxes, n), n, hint, 0);
  }
  if (verbose == 1) {
    fmt::print("(4x,a,a)", {"... redshift: ", e25(z)});
    fmt::print("(4x,a)", {"[redshift_sp]"});
  }
}

void detredshift(const std::vector<double>& o_lambda, const std::vector<double>& o_fluxes,
                 double& z, double& zerror, double v_min, double v_max, double& delta_v,
                 double linewidth, int Near_Pts, int Nkernel, int Interpol, int Type_red,
                 int& sclass, const std::string& arq_outs, const std::string& arq_plot,
                 int& IsKeepOn, int verbose) {
  if (o_lambda.size() != o_fluxes.size() ||
      o_lambda.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    fail_report(arq_outs, "[DetRedshift] Spectrum vectors differ");
    IsKeepOn = 0;
    return;
  }
  detredshift(o_lambda.data(), o_fluxes.data(), z, zerror, v_min, v_max, delta_v, linewidth,
              static_cast<int>(o_lambda.size()), Near_Pts, Nkernel, Interpol, Type_red, sclass,
              arq_outs, arq_plot, IsKeepOn, verbose);
}

void detredshift(const double* o_lambda, const double* o_fluxes, double& z, double& zerror,
                 double v_min, double v_max, double& delta_v, double linewidth, int n,
                 int Near_Pts, int Nkernel, int /*Interpol*/, int Type_red, int& sclass,
                 const std::string& arq_outs, const std::string& arq_plot, int& IsKeepOn,
                 int verbose, std::vector<std::string>* why) {
  z = 0.0;
  zerror = 0.0;
  sclass = kClassAbsorption;
  if (verbose == 1) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[DetRedshift]"});
  }
  // Bad input ends the pass before any work: too few points, a non-finite
  // search or line width.
  if (n < 3 || o_lambda == nullptr || o_fluxes == nullptr) {
    fail_report(arq_outs, "[DetRedshift] Too few points");
    IsKeepOn = 0;
    return;
  }
  if (!std::isfinite(v_min) || !std::isfinite(v_max) || !std::isfinite(delta_v) ||
      !std::isfinite(linewidth)) {
    fail_report(arq_outs, "[DetRedshift] Invalid velocity search");
    IsKeepOn = 0;
    return;
  }
  const double w = linewidth;
  // The smoothing kernels need at least two points; 41 is the driver's floor.
  if (Nkernel < 2) Nkernel = 41;

  // ---- Velocity grid (fixed first so that an impossible search is refused
  //      before any work). ----
  long long Nvel_pts = 0;
  {
    const double q = (v_max - v_min) / delta_v;
    if (std::isfinite(q) && q > -2147483648.0 && q < 2147483647.0)
      Nvel_pts = static_cast<long long>(q) + 1;  // truncation towards zero
    else
      Nvel_pts = 0;
    if (Nvel_pts <= 1) {
      delta_v = (v_max - v_min) / 10.0;
      Nvel_pts = 10;
    }
  }
  if (Nvel_pts > kMaxVelPts) {
    fail_report(arq_outs, "[DetRedshift] Velocity grid too large");
    IsKeepOn = 0;
    return;
  }
  const int Nv = static_cast<int>(Nvel_pts);
  std::vector<double> velocity(Nv);
  for (int k = 0; k < Nv; ++k) velocity[k] = (v_min + k * delta_v) / c_kms;
  // A trial velocity at or below -c has no rest frame: refuse the search.
  for (int k = 0; k < Nv; ++k) {
    if (!(velocity[k] > -1.0)) {
      fail_report(arq_outs, "[DetRedshift] Velocity at or below -c");
      IsKeepOn = 0;
      return;
    }
  }

  // Fluxes that are not numbers count as missing (0): one bad pixel must not
  // spread through the smoothings into every correlation.
  std::vector<double> fluxcopy;
  {
    bool clean = true;
    for (int i = 0; i < n && clean; ++i) clean = std::isfinite(o_fluxes[i]);
    if (!clean) {
      fluxcopy.assign(o_fluxes, o_fluxes + n);
      for (double& f : fluxcopy)
        if (!std::isfinite(f)) f = 0.0;
      o_fluxes = fluxcopy.data();
    }
  }

  // ---- Template spectra. ----
  std::vector<double> simulabs(n), simul_em(n), sim_post(n);
  simulateels(o_lambda, simulabs.data(), n, kAbLambda, kAbWeight, kAbSize, 16, Near_Pts,
              IsKeepOn, 0);
  simulateels(o_lambda, simul_em.data(), n, kEmLambda, kEmWeight, kEmSize, 25, Near_Pts,
              IsKeepOn, 0);
  simulateels(o_lambda, sim_post.data(), n, kPsLambda, kPsWeight, kPsSize, 13, Near_Pts,
              IsKeepOn, 0);

  // ---- Working range. ----
  double lmin = std::numeric_limits<double>::max();
  double lmax = -std::numeric_limits<double>::max();
  for (int i = 0; i < n; ++i) {
    if (o_fluxes[i] > 0) {
      lmin = std::min(lmin, o_lambda[i]);
      lmax = std::max(lmax, o_lambda[i]);
    }
  }
  lmin += 6 * w;
  lmax -= 6 * w;

  // ---- Residual spectrum and its smoothed version. ----
  std::vector<double> smoothed(n, 0.0), residual(n), r_fluxes(n, 0.0);
  const std::span<const double> lam(o_lambda, n);
  smooth_lamb(lam, std::span<const double>(o_fluxes, n), smoothed, 1.2 * w, Nkernel, n,
              IsKeepOn, 0);
  for (int i = 0; i < n; ++i) residual[i] = o_fluxes[i] - smoothed[i];
  smooth_lamb(lam, residual, r_fluxes, 1.2 * w * 0.6000000238418579, Nkernel, n, IsKeepOn, 0);
  for (int i = 0; i < n; ++i)
    if (!(lmin <= o_lambda[i] && o_lambda[i] <= lmax) || o_fluxes[i] <= 0) r_fluxes[i] = 0.0;

  // ---- Night-sky lines bridged. ----
  for (double s : kSkyLines) {
    if (!(s - 20 <= lmax && s + 20 >= lmin)) continue;
    double sb = 0, sr = 0;
    int nb = 0, nr = 0;
    for (int i = 0; i < n; ++i) {
      const double l = o_lambda[i];
      if (s - 20 <= l && l <= s - 10) { sb += r_fluxes[i]; ++nb; }
      if (s + 10 <= l && l <= s + 20) { sr += r_fluxes[i]; ++nr; }
    }
    if (nb >= 1 && nr >= 1) {
      const double v = 0.5 * (sb / nb + sr / nr);
      for (int i = 0; i < n; ++i)
        if (s - 10 <= o_lambda[i] && o_lambda[i] <= s + 10) r_fluxes[i] = v;
    }
  }

  // ---- Crossed range. ----
  if (lmin > lmax) {
    lmin = o_lambda[0] + 3 * w;
    lmax = o_lambda[n - 1] - 3 * w;
  }

  // ---- Residual noise sigma. ----
  double sigma = -999.0;
  {
    std::vector<double> inrange;
    inrange.reserve(n);
    for (int i = 0; i < n; ++i)
      if (lmin <= o_lambda[i] && o_lambda[i] <= lmax) inrange.push_back(r_fluxes[i]);
    sigma = sample_sigma(inrange.data(), static_cast<int>(inrange.size()));
  }

  // ---- Restriction to the working range. ----
  for (int i = 0; i < n; ++i) {
    if (!(lmin <= o_lambda[i] && o_lambda[i] <= lmax)) {
      r_fluxes[i] = 0.0;
      residual[i] = 0.0;
    }
  }

  // ---- Emission and absorption parts. ----
  std::vector<double> em_array(n, 0.0), absarray(n, 0.0);
  replace_ima(r_fluxes.data(), em_array.data(), sigma, n);
  for (int i = 0; i < n; ++i) r_fluxes[i] = -r_fluxes[i];
  replace_ima(r_fluxes.data(), absarray.data(), sigma, n);

  if (verbose == 1) {
    fmt::print("(4x,a,a)", {"... Nvel_pts: ", fmt::fmt_trim("(i15)", Nv)});
    fmt::print("(4x,a,a)", {"... Type_red: ", fmt::fmt_trim("(i15)", Type_red)});
  }

  // ---- Correlation curves. ----
  std::vector<double> ce_array(Nv), ca_array(Nv), cp_array(Nv), rest(n);
  {
    const std::string none;
    for (int k = 0; k < Nv; ++k) {
      redshift_sp(o_lambda, em_array.data(), rest.data(), r_fluxes.data(), velocity[k], n, 0,
                  none, IsKeepOn, 0);
      ce_array[k] = dot(simul_em.data(), r_fluxes.data(), n);
      redshift_sp(o_lambda, absarray.data(), rest.data(), r_fluxes.data(), velocity[k], n, 0,
                  none, IsKeepOn, 0);
      ca_array[k] = dot(simulabs.data(), r_fluxes.data(), n);
      cp_array[k] = dot(sim_post.data(), r_fluxes.data(), n);
    }
  }

  // ---- Peaks and class. ----
  const int p_e = first_max(ce_array.data(), 0, Nv);
  const int p_a = first_max(ca_array.data(), 0, Nv);
  const int p_p = first_max(cp_array.data(), 0, Nv);
  {
    const double E = ce_array[p_e], A = ca_array[p_a], P = cp_array[p_p];
    if (E > A)
      sclass = (E > P) ? kClassEmission : kClassPostStarburst;
    else
      sclass = (A > P) ? kClassAbsorption : kClassPostStarburst;
  }

  // ---- Peak fit of the class's own curve. ----
  const std::vector<double>* Cv = &ce_array;
  const std::vector<double>* Ov = &ca_array;
  int p = p_e;
  double h = 0.00033356409519815205;
  double thr_factor = 0.0;
  bool remove_min = false;
  if (sclass == kClassAbsorption) {
    Cv = &ca_array; Ov = &ce_array; p = p_a;
    h = 0.0033356409519815205; thr_factor = 0.5; remove_min = true;
  } else if (sclass == kClassPostStarburst) {
    Cv = &cp_array; Ov = &ce_array; p = p_p;
    h = 0.0033356409519815205; thr_factor = 0.5; remove_min = true;
  }
  const std::vector<double>& C = *Cv;
  const std::vector<double>& O = *Ov;
  const double Cp = C[p];

  // A peak on the first or last trial velocity is no peak: the curve may
  // still rise beyond the window, and the redshift has not been found. (A
  // window of one velocity, v_min = v_max, fixes the redshift instead.)
  if ((p == 0 || p == Nv - 1) && velocity.front() != velocity.back()) {
    const std::string edge = p == 0 ? "v_min" : "v_max";
    const std::vector<std::string> reasons = {
        fmt::pad_at("[DetRedshift] Peak at -v window edge"),
        "[DetRedshift] Peak at " + edge + ": " + fmt::fmt_trim("(f15.1)", velocity[p] * c_kms) +
            " km/s",
        "[DetRedshift] Widen or move the window -v"};
    problem_report(fmt::trim(arq_outs), reasons);
    if (why != nullptr) *why = reasons;
    IsKeepOn = 0;
    return;
  }

  std::vector<double> x__array, y__array, e__array;
  x__array.reserve(Nv);
  y__array.reserve(Nv);
  if (remove_min) {
    // The absorption and post-starburst peaks are broad (the galaxy's own
    // line widths) and lopsided: a Gaussian through their wings puts the
    // centre tens of km/s off the peak. The fit takes the peak's core: its
    // own run of points above half the peak value, cut to the same width on
    // both sides.
    int lo = p, hi = p;
    while (lo > 0 && C[lo - 1] >= thr_factor * Cp) --lo;
    while (hi + 1 < Nv && C[hi + 1] >= thr_factor * Cp) ++hi;
    const double side = std::min(std::fabs(velocity[p] - velocity[lo]),
                                 std::fabs(velocity[hi] - velocity[p]));
    h = std::min(h, side * (1.0 + 1e-9));
  }
  for (int k = 0; k < Nv; ++k) {
    if (velocity[p] - h <= velocity[k] && velocity[k] <= velocity[p] + h &&
        C[k] >= thr_factor * Cp) {
      x__array.push_back(velocity[k]);
      y__array.push_back(C[k]);
    }
  }
  const int N = static_cast<int>(x__array.size());
  double m0 = 0.0;
  if (remove_min && N > 0) {
    m0 = *std::min_element(y__array.begin(), y__array.end());
    if (m0 > 0)
      for (double& y : y__array) y -= m0;
    else
      m0 = 0.0;
  }
  const double sigmaC = sample_sigma(C.data(), Nv);
  e__array.assign(N, sigmaC);

  // Start width: twice the grid step next to the peak.
  double width0;
  if (p + 2 < Nv)
    width0 = 2.0 * (velocity[p + 1] - velocity[p]);
  else if (p >= 1)
    width0 = 2.0 * (velocity[p] - velocity[p - 1]);
  else
    width0 = 2.0 * (velocity[1] - velocity[0]);

  double pararray[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  pararray[0] = Cp;
  pararray[1] = velocity[p];
  pararray[2] = width0;

  // The fit only makes sense on a curve with finite positive scatter and at
  // least one selected point; otherwise the grid peak stands with the start
  // width as its error.
  bool fitted = false;
  if (N >= 1 && std::isfinite(sigmaC) && sigmaC > 0 && std::isfinite(Cp)) {
    auto funcuser = [&](int m, int nn, const double* x, double* fvec, double* fjac, int ldfjac,
                        int iflag) -> int {
      const int ng = nn / 3;
      if (iflag == 1) {
        for (int i = 0; i < m; ++i) fvec[i] = 0.0;
        // A zero amplitude or width is repaired in the solver's own parameter
        // vector (the solver's arrays are writable; only the callback type
        // declares them const), so the repaired value is the one it goes on from.
        double* xw = const_cast<double*>(x);
        for (int j = 0; j < ng; ++j) {
          if (xw[3 * j] == 0.0) {
            (void)rng::uniform();
            xw[3 * j] += *std::max_element(y__array.begin(), y__array.begin() + m);
          }
          if (xw[3 * j + 2] == 0.0) {
            (void)rng::uniform();
            double dmin = std::numeric_limits<double>::max();
            for (int i = 1; i < m; ++i) dmin = std::min(dmin, x__array[i] - x__array[i - 1]);
            if (m >= 2) xw[3 * j + 2] += dmin;
          }
          const double A = xw[3 * j], cj = xw[3 * j + 1], sj = xw[3 * j + 2];
          for (int i = 0; i < m; ++i) {
            const double d = x__array[i] - cj;
            fvec[i] += std::fabs(A) * std::exp(-d * d * 0.5 / (sj * sj)) / e__array[i];
          }
        }
        for (int i = 0; i < m; ++i) fvec[i] -= y__array[i] / e__array[i];
      } else if (iflag == 2) {
        for (int col = 0; col < nn; ++col)
          for (int i = 0; i < m; ++i) fjac[col * ldfjac + i] = 0.0;
        for (int j = 0; j < ng; ++j) {
          const double A = x[3 * j], cj = x[3 * j + 1], sj = x[3 * j + 2];
          const double sgn = std::signbit(A) ? -1.0 : 1.0;
          const double aA = std::fabs(A);
          for (int i = 0; i < m; ++i) {
            const double d = x__array[i] - cj;
            const double g = std::exp(-d * d * 0.5 / (sj * sj));
            const double e = e__array[i];
            fjac[(3 * j) * ldfjac + i] = sgn * g / e;
            fjac[(3 * j + 1) * ldfjac + i] = aA * g * d / (sj * sj * e);
            fjac[(3 * j + 2) * ldfjac + i] = aA * g * d * d / (sj * sj * sj * e);
          }
        }
      }
      return 0;
    };
    int fit_status = 0;  // the fit's own status: never the pass's go-on flag
    fitfunction(funcuser, x__array, y__array, N, pararray, 3, 1, fit_status, verbose);
    fitted = true;
  }
  pararray[0] += m0;

  // A fitted width or centre that is not a number, zero, or far beyond the
  // search span is rejected: the grid peak and the start width stand.
  const double span = std::max(std::fabs(v_max - v_min), std::fabs(delta_v)) / c_kms;
  if (fitted) {
    const bool bad = !std::isfinite(pararray[0]) || !std::isfinite(pararray[1]) ||
                     !std::isfinite(pararray[2]) || pararray[2] == 0.0 ||
                     std::fabs(pararray[2]) > 10.0 * span;
    if (bad) {
      fitted = false;
      pararray[0] = Cp;
      pararray[1] = velocity[p];
      pararray[2] = width0;
    }
  }
  zerror = std::fabs(pararray[2]);
  x__array.clear();
  y__array.clear();
  e__array.clear();

  z = velocity[p];
  double z_efound = velocity[p_e], z_afound = velocity[p_a];
  const double z_pfound = velocity[p_p];

  // ---- Side maxima of the other curve. ----
  double zto_left, ztoright;
  {
    const double ww = 6.0 * zerror;
    int il = -1, ir = -1, firstl = -1, firstr = -1;
    for (int k = 0; k < Nv; ++k) {
      const double v = velocity[k];
      if (z - ww <= v && v <= z) {
        if (firstl < 0) firstl = k;
        if (!std::isnan(O[k]) && (il < 0 || O[k] > O[il])) il = k;
      }
      if (z <= v && v <= z + ww) {
        if (firstr < 0) firstr = k;
        if (!std::isnan(O[k]) && (ir < 0 || O[k] > O[ir])) ir = k;
      }
    }
    if (il < 0) il = firstl < 0 ? p : firstl;
    if (ir < 0) ir = firstr < 0 ? p : firstr;
    zto_left = velocity[il];
    ztoright = velocity[ir];
    const double mid = zto_left + (ztoright - zto_left) * 0.5;
    if (sclass == kClassEmission)
      z_afound = mid;
    else
      z_efound = mid;
  }

  // ---- Final redshift: the peak of the fitted Gaussian on a fine grid. ----
  double z__gauss = 0.0;
  std::vector<double> x_fine, y_fine;
  if (fitted) {
    const double sg = pararray[2];
    const double asg = std::fabs(sg);
    double s = std::fabs(delta_v) / 10.0;
    if (!(s < 1.0)) s = 1.0;
    if (asg * c_kms / 10.0 < s) s = asg * c_kms / 10.0;
    double nf = 12.0 * asg * c_kms / s;
    if (nf > static_cast<double>(kMaxFinePts - 1)) {
      s = 12.0 * asg * c_kms / static_cast<double>(kMaxFinePts - 1);
      nf = static_cast<double>(kMaxFinePts - 1);
    }
    // The step runs with the sign of the width (downwards for a negative one).
    const double step = std::copysign(s, sg) / c_kms;
    const int Nf = static_cast<int>(nf) + 1;
    x_fine.assign(Nf, 0.0);
    y_fine.assign(Nf, 0.0);
    const double A = pararray[0], c0 = pararray[1];
    for (int i = 0; i < Nf; ++i) {
      x_fine[i] = c0 - 6.0 * sg + step * static_cast<double>(static_cast<float>(i));
      const double d = x_fine[i] - c0;
      y_fine[i] += std::fabs(A) * std::exp(-d * d * 0.5 / (sg * sg));
    }
    const int imax = first_max(y_fine.data(), 0, Nf);
    z__gauss = x_fine[imax];
    const double v = c_kms * z__gauss;
    const double vlo = std::min(v_min, v_max), vhi = std::max(v_min, v_max);
    if (!std::isfinite(v) || v > vhi || v < vlo)
      z__gauss = 0.0;
    else
      z = z__gauss;
  }

  // ---- Redshift plot. ----
  if (plot_requested(arq_plot) && g_plot_hook != nullptr) {
    RedshiftPlotData d;
    d.o_lambda = o_lambda;
    d.o_fluxes = o_fluxes;
    d.residual = residual.data();
    d.n = n;
    d.velocity = velocity.data();
    d.ce_array = ce_array.data();
    d.ca_array = ca_array.data();
    d.cp_array = cp_array.data();
    d.Nvel_pts = Nv;
    d.x_fine = x_fine.data();
    d.y_fine = y_fine.data();
    d.N_fine = static_cast<int>(x_fine.size());
    d.z = z;
    d.zerror = zerror;
    d.z__gauss = z__gauss;
    d.z_efound = z_efound;
    d.z_afound = z_afound;
    d.z_pfound = z_pfound;
    d.zto_left = zto_left;
    d.ztoright = ztoright;
    d.sclass = sclass;
    d.fileplot = arq_plot;
    g_plot_hook(d);
  }

  if (verbose == 1) {
    fmt::print("(4x,a,a)", {"... arq_plot: ", fmt::trim(arq_plot) + ".coL.eps"});
    fmt::print("(4x,a,a)", {"... z__gauss: ", e25(z__gauss)});
    fmt::print("(4x,a,a)", {"... z__found: ", e25(z)});
    fmt::print("(4x,a,a)", {"... z__error: ", e25(zerror)});
    fmt::print("(4x,a,a)", {"... z_afound: ", e25(z_afound)});
    fmt::print("(4x,a,a)", {"... z_pfound: ", e25(z_pfound)});
    fmt::print("(4x,a,a)", {"... z_efound: ", e25(z_efound)});
    fmt::print("(4x,a,a)", {"... zto_left: ", e25(zto_left)});
    fmt::print("(4x,a,a)", {"... ztoright: ", e25(ztoright)});
    fmt::print("(4x,a)", {"                   [Km/s]"});
    fmt::print("(4x,a,a)", {"... v__gauss: ", e25(c_kms * z__gauss)});
    fmt::print("(4x,a,a)", {"... velocity: ", e25(c_kms * z)});
    fmt::print("(4x,a,a)", {"... velerror: ", e25(c_kms * zerror)});
    fmt::print("(4x,a,a)", {"... vel__abs: ", e25(c_kms * z_afound)});
    fmt::print("(4x,a,a)", {"... vel___em: ", e25(c_kms * z_efound)});
    fmt::print("(4x,a,a)", {"... vel_post: ", e25(c_kms * z_pfound)});
    fmt::print("(4x,a,a)", {"... vto_left: ", e25(c_kms * zto_left)});
    fmt::print("(4x,a,a)", {"... vtoright: ", e25(c_kms * ztoright)});
    fmt::print("(4x,a)", {"[DetRedshift]"});
  }
}

}  // namespace vesk
