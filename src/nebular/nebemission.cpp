// Nebular emission model: continuum per unit hydrogen-ionising photon rate
// and the 63 nebular lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "nebular/nebular.h"
#include "platform/format.h"
#include "toolkit/interp/interp.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

constexpr std::array<double, 3> kTgrid = {5000.0, 10000.0, 20000.0};
constexpr std::array<double, 3> kNgrid = {100.0, 1.0e4, 1.0e6};

// Case-B hydrogen recombination coefficient [1e-13 cm^3 s^-1] over temperature.
constexpr std::array<double, 3> kAlphaB = {4.54, 2.59, 1.43};
// Effective Hbeta recombination coefficient [1e-13 cm^3 s^-1]: per density, over temperature.
constexpr std::array<std::array<double, 3>, 3> kAlphaHb = {{
    {0.537, 0.302, 0.161},
    {0.543, 0.303, 0.161},
    {0.559, 0.307, 0.162},
}};

constexpr int kNumH = 25;
// Hydrogen lines: wavelength and intensity relative to Hbeta; columns
// (density, temperature) = (1e2: 5e3, 1e4, 2e4), (1e4: ...), (1e6: ...).
struct HLine {
  double lambda;
  double r[9];
};
constexpr HLine kHLines[kNumH] = {
    {4101.734, {0.251, 0.259, 0.264, 0.253, 0.26, 0.264, 0.258, 0.262, 0.266}},
    {4340.464, {0.458, 0.468, 0.475, 0.46, 0.469, 0.476, 0.465, 0.471, 0.476}},
    {4861.33, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {6562.82, {3.041, 2.863, 2.747, 3.001, 2.847, 2.739, 2.918, 2.806, 2.725}},
    {3970, {0.154, 0.159, 0.163, 0.155, 0.159, 0.163, 0.161, 0.163, 0.164}},
    {3889, {0.102, 0.105, 0.107, 0.102, 0.105, 0.107, 0.109, 0.11, 0.11}},
    {3835, {0.0709, 0.0731, 0.0746, 0.0714, 0.0734, 0.0746, 0.0798, 0.0786, 0.0778}},
    {3797, {0.0515, 0.053, 0.054, 0.052, 0.0533, 0.0541, 0.0614, 0.059, 0.0574}},
    {3770, {0.0387, 0.0397, 0.0404, 0.0392, 0.04, 0.0405, 0.0492, 0.046, 0.0438}},
    {3750, {0.0298, 0.0305, 0.031, 0.0304, 0.0309, 0.0311, 0.041, 0.0369, 0.0342}},
    {3735, {0.0235, 0.024, 0.0243, 0.0241, 0.0244, 0.0245, 0.0348, 0.0303, 0.0273}},
    {3723, {0.0188, 0.0192, 0.0194, 0.0196, 0.0197, 0.0197, 0.0299, 0.0253, 0.0222}},
    {3713, {0.0153, 0.0156, 0.0158, 0.0163, 0.0162, 0.0161, 0.0259, 0.0214, 0.0183}},
    {3704, {0.0127, 0.0129, 0.013, 0.0137, 0.0135, 0.0134, 0.0226, 0.0183, 0.0153}},
    {3698, {0.0106, 0.0107, 0.0108, 0.0118, 0.0115, 0.0113, 0.0198, 0.0158, 0.013}},
    {3692, {0.00895, 0.00905, 0.0091, 0.0103, 0.00987, 0.00959, 0.0175, 0.0137, 0.011}},
    {18751, {0.41, 0.338, 0.284, 0.396, 0.332, 0.281, 0.366, 0.317, 0.275}},
    {12818.1, {0.184, 0.163, 0.145, 0.182, 0.162, 0.145, 0.174, 0.158, 0.143}},
    {10938.1, {0.0987, 0.0904, 0.0823, 0.0981, 0.0901, 0.0821, 0.0961, 0.0889, 0.0816}},
    {10049.4, {0.0596, 0.0555, 0.0511, 0.0594, 0.0553, 0.051, 0.059, 0.055, 0.0508}},
    {9546, {0.039, 0.0366, 0.0339, 0.0389, 0.0365, 0.0338, 0.0394, 0.0366, 0.0338}},
    {9229, {0.027, 0.0254, 0.0236, 0.027, 0.0254, 0.0236, 0.0281, 0.0259, 0.0238}},
    {9014.9, {0.0195, 0.0184, 0.0172, 0.0196, 0.0184, 0.0171, 0.0212, 0.0192, 0.0175}},
    {8862.8, {0.0146, 0.0138, 0.0128, 0.0147, 0.0138, 0.0128, 0.0167, 0.0148, 0.0133}},
    {8750.5, {0.0112, 0.0106, 0.00987, 0.0113, 0.0106, 0.00988, 0.0135, 0.0118, 0.0104}},
};

constexpr int kNumM = 38;
// Metal and helium lines (single-precision values): wavelength and intensity
// relative to Hbeta for the metallicity sets A (Z <= 0.0004), B (0.004), C (>= 0.008).
struct MLine {
  float lambda, a, b, c;
};
constexpr MLine kMLines[kNumM] = {
    {1335.f, 0.f, 0.f, 0.11f},        {1663.f, 0.f, 0.058f, 0.01f},
    {1909.f, 0.f, 0.f, 0.18f},        {2141.f, 0.f, 0.f, 0.01f},
    {2326.f, 0.f, 0.f, 0.29f},        {2798.f, 0.f, 0.31f, 0.07f},
    {3727.f, 0.489f, 1.791f, 3.01f},  {3869.f, 0.295f, 0.416f, 0.3f},
    {3889.f, 0.203f, 0.192f, 0.107f}, {3970.f, 0.27f, 0.283f, 0.159f},
    {4026.f, 0.015f, 0.015f, 0.015f}, {4068.6f, 0.005f, 0.017f, 0.029f},
    {4076.35f, 0.002f, 0.007f, 0.011f}, {4363.f, 0.109f, 0.066f, 0.01f},
    {4471.f, 0.036f, 0.036f, 0.05f},  {4711.f, 0.01f, 0.014f, 0.f},
    {4958.91f, 1.097f, 1.617f, 1.399f}, {5006.84f, 3.159f, 4.752f, 4.081f},
    {5199.f, 0.003f, 0.01f, 0.03f},   {5755.f, 0.f, 0.f, 0.01f},
    {5876.f, 0.096f, 0.108f, 0.14f},  {6300.f, 0.008f, 0.041f, 0.13f},
    {6312.f, 0.009f, 0.017f, 0.03f},  {6548.05f, 0.005f, 0.059f, 0.136f},
    {6583.45f, 0.015f, 0.175f, 0.404f}, {6678.f, 0.026f, 0.03f, 0.03f},
    {6716.f, 0.037f, 0.188f, 0.3f},   {6730.f, 0.029f, 0.138f, 0.21f},
    {7065.f, 0.028f, 0.023f, 0.04f},  {7135.79f, 0.027f, 0.071f, 0.035f},
    {7319.99f, 0.012f, 0.027f, 0.026f}, {7330.73f, 0.007f, 0.014f, 0.014f},
    {7751.11f, 0.067f, 0.176f, 0.086f}, {9068.6f, 0.f, 0.51f, 0.945f},
    {9530.85f, 0.f, 0.f, 0.365f},     {10286.73f, 0.f, 0.f, 0.048f},
    {10320.49f, 0.f, 0.f, 0.058f},    {10336.41f, 0.f, 0.f, 0.054f},
};

constexpr double kHc = 1.9864456832693032e-8;  // h c [erg A]

// Linear interpolation in a three-point table at x (inside the table).
double lin3(const std::array<double, 3>& t, const std::array<double, 3>& y, double x) {
  return spline1_deg(2, t, y, x, 0);
}

// Two-step interpolation on the 3 x 3 (density, temperature) grid.
double interp_grid(const double r[9], double te, double ne) {
  std::array<double, 3> bydens{};
  for (int d = 0; d < 3; ++d) {
    const std::array<double, 3> row = {r[3 * d], r[3 * d + 1], r[3 * d + 2]};
    bydens[static_cast<std::size_t>(d)] = lin3(kTgrid, row, te);
  }
  return lin3(kNgrid, bydens, ne);
}

// Out-of-range values take the nearest limit; a value that is not a number
// takes the lower one.
double clamp_finite(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

void neb_fail(const std::string& arq_prob, int& IsKeepOn, const char* msg) {
  problem_report(arq_prob, {msg}, false);
  IsKeepOn = 0;
}

}  // namespace

void nebemission(std::span<const double> s_lambda, NebColumns s_fluxes,
                 std::span<const double> qhc_base, std::span<double> oel_nebl,
                 std::span<double> oel_nebf, double Te, double ne, double Z,
                 const std::string& arq_prob, int& IsKeepOn, int verbose) {
  // A spectrum already failed: report and leave (this concerns one spectrum only).
  if (IsKeepOn != 1) {
    neb_fail(arq_prob, IsKeepOn, "[NebEmission] IsKeepOn not equal to 1@");
    return;
  }

  const std::size_t nrows = static_cast<std::size_t>(std::max(s_fluxes.nrows, 0));
  const std::size_t ncols = static_cast<std::size_t>(std::max(s_fluxes.ncols, 0));
  if (s_fluxes.data != nullptr) std::fill(s_fluxes.data, s_fluxes.data + nrows * ncols, 0.0);

  int P = 0;
  for (double q : qhc_base)
    if (q > 0.0) ++P;
  if (P == 0) {
    neb_fail(arq_prob, IsKeepOn, "[NebEmission] QHc_base has no positive");
    return;
  }

  int Npts = 0;
  for (double l : s_lambda)
    if (l > 0.0) ++Npts;
  // The positive wavelengths must stand first and never decrease.
  for (int i = 0; i < Npts; ++i) {
    const double l = s_lambda[static_cast<std::size_t>(i)];
    const bool bad = !(l > 0.0) ||
                     (i + 1 < Npts && l > s_lambda[static_cast<std::size_t>(i) + 1]);
    if (bad) {
      neb_fail(arq_prob, IsKeepOn, "[NebEmission] \u03bb is not increasing @@@@");
      return;
    }
  }

  if (oel_nebl.size() < static_cast<std::size_t>(NumTNebl) ||
      oel_nebf.size() < static_cast<std::size_t>(NumTNebl)) {
    neb_fail(arq_prob, IsKeepOn, "[NebEmission] OEL_nebl--f < NumTNebl @");
    return;
  }
  // The output block must hold every point and every photon-rate column.
  if (s_fluxes.data == nullptr || nrows < static_cast<std::size_t>(Npts) ||
      ncols < static_cast<std::size_t>(P)) {
    neb_fail(arq_prob, IsKeepOn, "[NebEmission] s_fluxes is too small @@");
    return;
  }

  const double Te_cor = clamp_finite(Te, 5000.0, 20000.0);
  const double ne_cor = clamp_finite(ne, 100.0, 1.0e6);
  // A temperature that is not finite never reaches the continuum.
  const double Te_cont = std::isfinite(Te) ? Te : Te_cor;

  const double alp_H_Te = lin3(kTgrid, kAlphaB, Te_cor);
  std::array<double, 3> hb{};
  for (int d = 0; d < 3; ++d) hb[static_cast<std::size_t>(d)] = lin3(kTgrid, kAlphaHb[static_cast<std::size_t>(d)], Te_cor);
  const double alp_HBTe = lin3(kNgrid, hb, ne_cor);

  // Metal and helium ratios by metallicity.
  std::array<double, kNumM> mratio{};
  for (int k = 0; k < kNumM; ++k) {
    const double A = kMLines[k].a, B = kMLines[k].b, C = kMLines[k].c;
    double r;
    if (Z <= 0.0004 || std::isnan(Z)) r = A;
    else if (Z <= 0.004) r = A + (B - A) * (Z - 0.0004) / 0.0036;
    else if (Z <= 0.008) r = B + (C - B) * (Z - 0.004) / 0.004;
    else r = C;
    mratio[static_cast<std::size_t>(k)] = r;
  }
  std::array<double, kNumH> hratio{};
  for (int k = 0; k < kNumH; ++k) hratio[static_cast<std::size_t>(k)] = interp_grid(kHLines[k].r, Te_cor, ne_cor);

  if (verbose == 1) {
    fmt::print("(4x,a)", {"[NebEmission]"});
    fmt::print("(4x,a)", {"... Default Nebular parameters"});
    fmt::print("(4x,a,a)", {"... Telectro: ", fmt::fmt_trim("(f25.5)", Te)});
    fmt::print("(4x,a,a)", {"... Delectro: ", fmt::fmt_trim("(f25.5)", ne)});
    fmt::print("(4x,a,a)", {"... Temp_cor: ", fmt::fmt_trim("(f25.5)", Te_cor)});
    fmt::print("(4x,a,a)", {"... Dens_cor: ", fmt::fmt_trim("(f25.5)", ne_cor)});
    fmt::print("(4x,a,a)", {"... alp_H_Te: ", fmt::fmt_trim("(e15.5)", alp_H_Te)});
    fmt::print("(4x,a,a)", {"... alp_HBTe: ", fmt::fmt_trim("(e15.5)", alp_HBTe)});
    fmt::print("(4x,a)", {"... Resample: \u0263 emission coefficients"});
    fmt::print("(4x,a)", {"... Interpol: ==> LINEAR interpolation"});
  }

  const std::size_t n = static_cast<std::size_t>(Npts);
  std::vector<double> gammai01(n), gammai02(n), gammai03(n), gammai04(n), ffhiinem(n),
      ffhei_em(n), ffheiiem(n);

  if (!(alp_H_Te > 0.0) || !(alp_HBTe > 0.0)) {
    // Cannot happen for clamped values (every table entry is positive); the
    // two-photon entry check reports it and the spectrum fails.
    IsKeepOn = 0;
    photondecay(s_lambda, gammai02, Te_cont, Npts, arq_prob, IsKeepOn, verbose);
    return;
  }

  if (Npts > 0) {
    // Each continuum routine gets its own flag: the free-free routine sets
    // its flag to 1 on success, which must not undo an earlier failure.
    std::array<int, 7> ok = {1, 1, 1, 1, 1, 1, 1};
    photondecay(s_lambda, gammai02, Te_cont, Npts, arq_prob, ok[0], verbose);
    freefree_em(s_lambda, ffhiinem, 1.0, Te_cont, Npts, ok[1], verbose);
    freefree_em(s_lambda, ffhei_em, 2.0, Te_cont, Npts, ok[2], verbose);
    freefree_em(s_lambda, ffheiiem, 2.0, Te_cont, Npts, ok[3], verbose);
    freeboundem(s_lambda, gammai01, Te_cont, Npts, 1, ok[4], verbose);
    freeboundem(s_lambda, gammai03, Te_cont, Npts, 2, ok[5], verbose);
    freeboundem(s_lambda, gammai04, Te_cont, Npts, 3, ok[6], verbose);
    for (int f : ok)
      if (f != 1) IsKeepOn = 0;
    for (std::size_t i = 0; i < n; ++i) {
      gammai01[i] += ffhiinem[i];
      gammai03[i] += ffhei_em[i];
      gammai04[i] += ffheiiem[i];
    }
  } else {
    // No wavelength to compute: the free-bound routine fails as for any empty grid.
    IsKeepOn = 0;
  }

  // Line table.
  for (int k = 0; k < kNumH; ++k) oel_nebl[static_cast<std::size_t>(k)] = kHLines[k].lambda;
  for (int k = 0; k < kNumM; ++k)
    oel_nebl[static_cast<std::size_t>(kNumH + k)] = static_cast<double>(kMLines[k].lambda);
  const double hbeta = kHc / oel_nebl[2] * alp_HBTe / alp_H_Te;
  for (int k = 0; k < kNumH; ++k) oel_nebf[static_cast<std::size_t>(k)] = hratio[static_cast<std::size_t>(k)] * hbeta;
  for (int k = 0; k < kNumM; ++k)
    oel_nebf[static_cast<std::size_t>(kNumH + k)] = mratio[static_cast<std::size_t>(k)] * hbeta;

  fmt::print("(4x,2a)", {"... Control test for H\u03b2: ",
                         fmt::fmt_trim("(e15.5)", oel_nebf[2]) + " [erg/s/NLyC]"});

  // Continuum per unit hydrogen-ionising photon rate.
  std::vector<double> ofl_nebc(s_lambda.size(), 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double lam = s_lambda[i];
    ofl_nebc[i] = (gammai01[i] + gammai02[i] + 0.0897 * gammai03[i] + 1.667e-6 * gammai04[i]) *
                  0.0299792458 / (alp_H_Te * lam * lam);
  }
  if (verbose == 1) fmt::print("(4x,a)", {"... Computing nebular continuum for base"});

  int k = 0;
  for (double q : qhc_base) {
    if (k >= P) break;
    double* col = s_fluxes.data + static_cast<std::size_t>(k) * nrows;
    // A rate that is not a finite number gives an empty column, never NaN or Inf.
    const double rate = std::isfinite(q) ? q : 0.0;
    for (std::size_t i = 0; i < n; ++i) col[i] = ofl_nebc[i] * rate / 3.826;
    if (n > 0) {
      col[0] = 0.0;
      col[n - 1] = 0.0;
    }
    ++k;
  }
  if (verbose == 1) fmt::print("(4x,a)", {"[NebEmission]"});
}

}  // namespace vesk
