// The ASCII synthesis report of a spectrum: inputs of the fit, signal-to-noise
// ratios, run counters, quality figures, kinematics and extinction of the best
// solution, the table of stellar components with light and mass fractions, a
// summary of every individual of the final population and the observed and
// best-fit spectrum pixel by pixel.
#include <algorithm>
#include <cmath>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "fit/objective.h"
#include "nebular/nebular_light.h"
#include "output/fits_common.h"
#include "output/results.h"
#include "platform/files.h"
#include "platform/format.h"
#include "toolkit/stats/arraystats.h"

namespace vesk::output {

using detail::finite_or_missing;

namespace {

// Mean and variance of a vector (two-pass form with its correction term).
void avevar(const std::vector<double>& data, int n, double& ave, double& var) {
  // Averages the first n entries, then sums the squared deviations. ep, the plain sum of
  // deviations, is zero in exact arithmetic. Subtracting ep*ep/n removes the rounding left in the
  // mean. Example: {1, 2, 3} gives ave 2, s 2, ep 0 and var 2 / 2 = 1.
  ave = 0.0;
  for (int i = 0; i < n; ++i) ave += data[i];
  ave /= n;
  double s = 0.0, ep = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = data[i] - ave;
    ep += d;
    s += d * d;
  }
  // The n - 1 divisor gives the sample variance, so n must be at least 2; stats4sn only calls this
  // with m >= 2.
  var = (s - ep * ep / n) / (n - 1);
}

// S/N and error ratio of a window. flux_mode 1: the S/N window (mF / sF,
// mE / mF); flux_mode 2: the normalisation window (1 / sF, mE).
void window_ratios(const ResultInputs& in, const std::vector<double>& o_weight, double llow,
                   double lupp, int flux_mode, double& sn, double& err) {
  // Pixel count of the resampled spectrum; the window test below reads its first and last
  // wavelengths.
  const int n = in.g.NGlambda;
  // Fills sn and err from the mean and deviation of the fluxes and of the errors. Only pixels
  // inside [lo, hi] with positive weight take part.
  auto measure = [&](double lo, double hi) {
    double mF = 0.0, sF = 0.0, mE = 0.0, sE = 0.0;
    stats4sn(n, in.g.grlambda, in.g.grfluxes, o_weight, lo, hi, mF, sF);
    stats4sn(n, in.g.grlambda, in.g.grerrors, o_weight, lo, hi, mE, sE);
    if (flux_mode == 1) {
      // Mode 1 example: mF 2 and sF 0.1 give sn 20, and mE 0.2 gives err 0.1.
      sn = sF > 0.0 ? mF / sF : -999.0;
      // A mean flux of 0 gives no ratio (the missing marker, not an infinity).
      err = mE > 0.0 && mF != 0.0 ? mE / mF : -999.0;
    } else {
      // Mode 2 takes the reciprocal of the flux deviation and reports the mean error itself, not a
      // ratio.
      sn = sF > 0.0 ? 1.0 / sF : -999.0;
      err = mE > 0.0 ? mE : -999.0;
    }
  };
  // The window is measured only when it lies between the first and last sampled wavelengths;
  // otherwise both values start as the missing marker.
  if (llow >= in.g.grlambda[0] && in.g.grlambda[n - 1] >= lupp) {
    measure(llow, lupp);
  } else {
    sn = -999.0;
    err = -999.0;
  }
  // The fallback uses the whole sampled range whenever either value is not positive, which covers
  // the -999 marker and NaN.
  if (!(sn > 0.0 && err > 0.0)) measure(in.g.grlambda[0], in.g.grlambda[n - 1]);
  // A tiny positive sF can make 1/sF or mF/sF overflow; any non-finite result leaves as -999.
  sn = finite_or_missing(sn);
  err = finite_or_missing(err);
}

// Slot k (1-based) of a vector, 0 beyond its end.
double slot(std::span<const double> v, int k) {
  // Example: for a 3-element span, k = 0 or k = 4 gives 0, and k = 1 gives v[0].
  return k >= 1 && static_cast<std::size_t>(k) <= v.size() ? v[k - 1] : 0.0;
}

}  // namespace

void stats4sn(int n, std::span<const double> o_lambda, std::span<const double> o_fluxes,
              std::span<const double> o_weight, double llow, double lupp, double& ave,
              double& sdev) {
  ave = 0.0;
  sdev = 0.0;
  // With no pixels, both outputs stay 0.
  if (n < 1) return;
  // n is cut to the shortest of the three spans, so a short span never causes a read past its end.
  n = static_cast<int>(std::min<std::size_t>(
      {static_cast<std::size_t>(n), o_lambda.size(), o_fluxes.size(), o_weight.size()}));
  std::vector<double> flux_aux;
  flux_aux.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Selection needs the wavelength inside the closed window and a positive weight; masked pixels
    // have weight 0 and drop out.
    if (llow <= o_lambda[i] && o_lambda[i] <= lupp && o_weight[i] > 0.0) {
      flux_aux.push_back(o_fluxes[i]);
    }
  }
  const int m = static_cast<int>(flux_aux.size());
  // Fewer than two selected fluxes leave ave and sdev at 0, which window_ratios treats as no
  // measurement.
  if (m >= 2) {
    double var = 0.0;
    avevar(flux_aux, m, ave, var);
    // Rounding can leave a tiny negative variance for equal values.
    sdev = std::sqrt(std::max(var, 0.0));
  }
}

namespace {

// The light of the nebular column in the model of the best vector x, free of
// the gas's extinction: the coefficient the model used (the photons of the
// n_stel stellar columns, or the free slot under Self_Con 0, with the gas's
// extinction relative to the stars' and the leakage factor) at the gas's A_V.
double best_nebular_light(std::span<const double> x, int n_stel, std::span<const double> fluxnorm,
                          std::span<const double> qhc_base, int Self_Con, double leak,
                          double AV_min, double AV_neb, double qlbdnorm, double galsnorm) {
  // x[0] is the scale and x[1..n_stel] are the stellar slots, so the nebular slot is n_stel + 1.
  // Vectors too short for that slot give no nebular light.
  const std::size_t k = static_cast<std::size_t>(std::max(n_stel, 0)) + 1;  // nebular slot
  if (k >= x.size() || fluxnorm.size() < k || qhc_base.size() + 1 < k) return 0.0;
  // The callback shifts j by one, so column j reads its stellar slot x[j + 1].
  const double Q = ionising_per_light([x](int j) { return x[j + 1]; }, n_stel, qhc_base, fluxnorm);
  // The scale enters as its absolute value.
  const double coef =
      nebular_coefficient(std::fabs(x[0]), Q, fluxnorm[k - 1], x[k], Self_Con,
                          nebular_relative_extinction(AV_neb, AV_min, qlbdnorm), leak);
  return nebular_light(coef, dereddened_scale(galsnorm, AV_neb, qlbdnorm));
}

}  // namespace

void convert_ltom(int n, std::span<const double> x, double AV, double qlbdnorm, double galsnorm,
                  std::span<const double> fluxnorm, int IsNEBcOn, int IsNEBcPL,
                  std::span<const double> mst_base, double& Flux_tot, double& Mini_tot,
                  double& Mcor_tot, std::span<double> popmuini, std::span<double> popmucor,
                  double neb_light) {
  Flux_tot = Mini_tot = Mcor_tot = 0.0;
  // Columns below Nstel are stellar; the nebular column (when on) sits at index Nstel, followed by
  // the power-law column.
  const int Nstel = n - IsNEBcOn - IsNEBcPL;
  const int nn = static_cast<int>(std::min<std::size_t>(
      {static_cast<std::size_t>(std::max(n, 0)), x.size() > 0 ? x.size() - 1 : 0, fluxnorm.size(),
       mst_base.size(), popmuini.size(), popmucor.size()}));
  // If any input is shorter than n columns (x counted without its scale slot), the totals stay 0
  // and every fraction is the missing marker.
  if (n < 1 || nn < n) {
    for (double& v : popmuini) v = -999.0;
    for (double& v : popmucor) v = -999.0;
    return;
  }
  // Undoes the extinction at the normalisation wavelength and restores input units. Example: AV 1
  // and qlbdnorm 1 multiply by 10^0.4, about 2.512.
  const double scale = galsnorm * std::pow(10.0, 0.4 * AV * qlbdnorm);
  for (int j = 0; j < n; ++j) {
    // The nebular column takes the separately computed light only when one was given (not NaN);
    // otherwise it is scaled like the others.
    const bool neb = IsNEBcOn == 1 && j == Nstel && !std::isnan(neb_light);
    const double Lj = neb ? neb_light : x[0] * x[j + 1] * scale;
    double Mj = 0.0, Cj = 0.0;
    // Only stellar columns with a positive fluxnorm get mass: the formed mass is light over
    // fluxnorm, and the present mass is that times mst_base. The gas columns add light only.
    if (j < Nstel && fluxnorm[j] > 0.0) {
      Mj = Lj / fluxnorm[j];
      Cj = Mj * mst_base[j];
    }
    popmuini[j] = Mj;
    popmucor[j] = Cj;
    Flux_tot += Lj;
    Mini_tot += Mj;
    Mcor_tot += Cj;
  }
  // Stellar masses become fractions of their totals; the non-stellar entries keep 0. With no
  // positive total, every entry becomes -999.
  if (Mini_tot > 0.0 && Mcor_tot > 0.0) {
    for (int j = 0; j < Nstel; ++j) {
      popmuini[j] /= Mini_tot;
      popmucor[j] /= Mcor_tot;
    }
  } else {
    for (int j = 0; j < n; ++j) popmuini[j] = popmucor[j] = -999.0;
  }
}

bool exportascii(const ResultInputs& in, const std::string& file_out, WriteFailure* failure) {
  // Trailing then leading blanks are removed; a name of blanks only becomes empty.
  std::string name = fmt::rtrim(file_out);
  name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size()
                                                                   : name.find_first_not_of(' '));
  const std::string why = check_inputs(in, true, false);
  // Unusable inputs are reported and recorded in failure, and nothing is written.
  if (!why.empty()) {
    detail::report_unusable("[ExportASCII]", why, name);
    if (failure) *failure = WriteFailure{name, why};
    return false;
  }
  const RunSettings& rs = in.rs;
  const ConfigRecord& cr = in.cr;
  const LineFitResults& el = in.lines;
  const ColMatrix& popx = in.fs.popx_now;
  const int n = in.g.NGlambda;
  const int NB = in.pass.Nbasetot;
  const int PL = cr.IsNEBcPL;
  const int Num_base = NB - cr.IsNEBcOn - PL;
  const int N = cr.Nindivid;

  std::string out;
  // About 70 characters per spectrum line plus room for the header and tables.
  out.reserve(static_cast<std::size_t>(n) * 70 + 20000);
  auto line = [&out](const std::string& s) {
    out += s;
    out += '\n';
  };
  // Formats take Fortran-style edit descriptors such as "(a40,a)", filled from the argument list
  // in order.
  auto f = [](std::string_view format, std::initializer_list<fmt::Arg> args) {
    return fmt::format(format, args);
  };
  auto fv = [](std::string_view format, const std::vector<fmt::Arg>& args) {
    return fmt::format(format, args);
  };
  // Every computed real passes through here, so a NaN or infinity prints as -999.
  auto num = [](double v) { return fmt::Arg(finite_or_missing(v)); };

  // 1. Weights: 1/error for usable pixels (mask code exactly 0).
  std::vector<double> o_weight(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < n; ++k) {
    // Example: error 0.05 on an unmasked pixel gives weight 20. Pixels with a non-positive error
    // or any non-zero mask code keep weight 0.
    if (in.g.grerrors[k] > 0.0 && in.g.grmasked[k] == 0.0) o_weight[k] = 1.0 / in.g.grerrors[k];
  }
  // 2. Signal-to-noise ratios.
  double sn_win = 0, err_win = 0, sn_norm = 0, err_norm = 0;
  window_ratios(in, o_weight, rs.llow_S_N, rs.lupp_S_N, 1, sn_win, err_win);
  window_ratios(in, o_weight, cr.llownorm, cr.luppnorm, 2, sn_norm, err_norm);
  // 3. Effective number of points.
  int Nl_eff = 0;
  // This count ignores the mask: every pixel with a positive error counts.
  for (int k = 0; k < n; ++k) {
    if (in.g.grerrors[k] > 0.0) ++Nl_eff;
  }
  // Degrees of freedom: for example, 1000 such pixels and 20 parameters give 981. The result is
  // never below 1, so the divisions by Nl_eff below are defined.
  Nl_eff = std::max(Nl_eff - in.fs.Numparam + 1, 1);

  // 4. Lines 1 to 49.
  const std::string hashes(83, '#');
  line(hashes);
  line("## ~~~ OUTPUT from VESK spectral synthesis: best model & final population ~~~ ##");
  line(hashes);
  line("");
  line("## Some input information used in the FITs");
  // Names are padded to 40 characters so the bracketed labels line up.
  line(f("(a40,a)", {fmt::pad(rs.arq_gals, 40), " [arq_gals]"}));
  line(f("(a40,a)", {fmt::pad(in.pass.cur_base, 40), " [arq_base]"}));
  line(f("(a40,a)", {fmt::pad(rs.arq_mask, 40), " [arq_mask]"}));
  line(f("(a40,a)", {fmt::pad(rs.arq_conf, 40), " [arq_conf]"}));
  line(f("(i5,35x,a,2(i5))", {Num_base, " [Num_base]", in.base.Num_ages, in.base.Num_mets}));
  line(f("(i5,35x,a)", {in.fs.Numparam, " [Dimparam] ==> Total number of parameters"}));
  line(f("(i5,2x,i5,28x,a)", {cr.IsNEBcOn, PL,
                             " [IsNEBcON (1/0 = Yes/No)] AND [IsNEBcPL (1/0 = Yes/No)]"}));
  line(f("(f5.2,35x,a)", {num(in.alphapow()), " [alpha Power-Law]"}));
  line(f("(a3,37x,a)", {fmt::pad(rs.R_LawOPT, 3), " [reddening law option]"}));
  line(f("(f9.6,31x,a)", {num(in.pass.qlbdnorm), " [q_norm = A(l_norm)/A(V)]"}));
  line("");
  line("## (Re)Sampling Parameters");
  line(f("(f8.2,32x,a)", {rs.Olsynini, " [l_ini (A)]"}));
  line(f("(f8.2,32x,a)", {rs.Olsynfin, " [l_fin (A)]"}));
  line(f("(f8.2,32x,a,f8.2,a)",
         {rs.Olsyndel, " [dl    (A)]     (OBS: dl_cushion = ", num(in.pass.dl_cushion), " A)"}));
  line("");
  line("## Normalization info");
  line(f("(f8.2,32x,a)", {cr.lbd_norm, " [l_norm (A) - for base]"}));
  line(f("(f8.2,32x,a)", {in.pass.llow_fobs, " [llow_norm (A) - window for f_obs]"}));
  line(f("(f8.2,32x,a)", {in.pass.lupp_fobs, " [lupp_norm (A) - window for f_obs]"}));
  line(f("(1p,e12.6,28x,a)", {num(in.pass.galsnorm), " [fobs_norm (in input units)]"}));
  line("");
  line("## S/N");
  line(f("(f8.2,32x,a)", {rs.llow_S_N, " [llow_SN (A) - window for S/N]"}));
  line(f("(f8.2,32x,a)", {rs.lupp_S_N, " [lupp_SN (A) - window for S/N]"}));
  line(f("(f8.3,32x,a)", {sn_win, " [S/N in S/N window]"}));
  line(f("(f8.3,32x,a)", {sn_norm, " [S/N in norm. window]"}));
  line(f("(f8.3,32x,a)", {err_win, " [S/N_err in S/N window]"}));
  line(f("(f8.3,32x,a)", {err_norm, " [S/N_err in norm. window]"}));
  line(f("(f8.4,32x,a)", {1.0, " [fscale_chi2]"}));
  line("");
  line("## etc...");
  line(f("(i12,28x,a)", {in.pass.seedspec, " [idum_orig]"}));
  line(f("(i6,34x,a)", {n, " [NOl_eff]"}));
  line(f("(i6,34x,a)", {Nl_eff, " [Nl_eff]"}));
  line(f("(i6,4x,i6,24x,a)", {-999, -999, " [Ntot_cliped & clip_method]"}));
  line(f("(i9,31x,a)", {in.fs.Nglobal_steps, " [Nglobal_steps]"}));
  line(f("(i4,36x,a)", {N, " [N_chains]"}));
  line(f("(i4,36x,a)", {-999, " [NEX0s_base = N_base in EX0s-fits]"}));
  line(f("(i4,i4,i4,28x,a)", {1, 1, 1, " [Clip-Bug, RC-Crash & Burn-In warning-flags]"}));
  line(f("(i6,3(3x,f8.3),1x,a)",
         {in.pass.idt_all, num(in.pass.partempo[1] - in.pass.partempo[0]), num(in.pass.partempo[0]),
          num(in.pass.partempo[1]), " [idt_all, wdt_TotTime, wdt_UsrTime & wdt_SysTime (sec)]"}));
  line("");
  line("## Synthesis Results - Best model ##");
  line("");

  // 5. Best model: chi-square and mean deviation.
  double chi2 = 0.0;
  // Only pixels whose observed flux, model flux and error are all positive enter; the mask is not
  // consulted here.
  for (int k = 0; k < n; ++k) {
    if (in.g.grfluxes[k] > 0.0 && in.g.synthesy[k] > 0.0 && in.g.grerrors[k] > 0.0) {
      const double r = (in.g.grfluxes[k] - in.g.synthesy[k]) / in.g.grerrors[k];
      chi2 += r * r;
    }
  }
  const double adev = ave_abs_dev(in.g.grfluxes, in.g.synthesy, o_weight, n, Nl_eff);
  // 6. Best solution's extinction, kinematics and leakage slot.
  const std::span<const double> ex = in.fs.exploded;
  // Slots are 1-based after the scale and the NB + PL columns; slot() gives 0 when the vector is
  // too short. These match popx columns NB+PL+1 onward used later.
  const double AV_min = slot(ex, NB + PL + 2), AV_neb = slot(ex, NB + PL + 3);
  const double v0_min = slot(ex, NB + PL + 4), vd_min = slot(ex, NB + PL + 5);
  const double v0_neb = slot(ex, NB + PL + 6), vd_neb = slot(ex, NB + PL + 7);
  const double fill = slot(ex, NB + PL + 8);
  // 7. Sum of the light fractions.
  double S = 0.0;
  for (int j = 2; j <= Num_base + 1; ++j) S += std::fabs(ex[j - 1]);
  S *= 100.0;
  // 8. Mass fractions of the best solution.
  std::vector<double> popmuini(static_cast<std::size_t>(NB)), popmucor(static_cast<std::size_t>(NB));
  double Flux_tot = 0, Mini_tot = 0, Mcor_tot = 0;
  // n_stel = NB - 1 - PL equals Num_base whenever this branch runs. The filling factor acts as
  // leakage only when leakage is on and Self_Con is non-zero; otherwise it is 1.
  const double neb_light =
      cr.IsNEBcOn == 1
          ? best_nebular_light(ex, NB - 1 - PL, in.base.fluxnorm, in.base.qhc_base, cr.Self_Con,
                               cr.IsLeakOn == 1 && cr.Self_Con != 0 ? fill : 1.0, AV_min, AV_neb,
                               in.pass.qlbdnorm, in.pass.galsnorm)
          : std::numeric_limits<double>::quiet_NaN();
  convert_ltom(NB, ex, AV_min, in.pass.qlbdnorm, in.pass.galsnorm, in.base.fluxnorm, cr.IsNEBcOn,
               PL, in.base.mst_base, Flux_tot, Mini_tot, Mcor_tot, popmuini, popmucor, neb_light);

  // All three figures are divided by the same Nl_eff: the recomputed chi-square, the fit's stored
  // best chi-square and its penalty.
  line(f("(1p,e12.5,28x,a,2(e12.5))", {num(chi2 / Nl_eff), " [chi2/Nl_eff]",
                                       num(in.fs.chi2_best / Nl_eff), num(in.fs.penalty_best)}));
  line(f("(f12.5,28x,a)", {num(adev), " [adev (%)]"}));
  line("");
  line(f("(f12.5,28x,a)", {num(S * ex[0]), " [sum-of-x (%)]"}));
  line(f("(1p,e12.5,28x,a)", {num(Flux_tot), " [Flux_tot (units of input spectrum!)]"}));
  line(f("(1p,e12.5,28x,a)", {num(Mini_tot), " [Mini_tot (??" "?)]"}));
  line(f("(1p,e12.5,28x,a)", {num(Mcor_tot), " [Mcor_tot (??" "?)]"}));
  line("");
  line(f("( f7.2,34x,a,1(2x,f7.2,10x,a),i5 )",
         {num(v0_min), "[v0_min  (km/s)]", num(v0_neb), "[v0_neb  (km/s)]", in.pass.Nkernel}));
  line(f("(f7.2,34x,a,1(2x,f7.2,10x,a))",
         {num(vd_min), "[vd_min  (km/s)]", num(vd_neb), "[vd_neb  (km/s)]"}));
  line(f("(f7.4,34x,a,2(3x,f7.2,10x,a))", {num(AV_min), "[AV_min  (mag)]", num(AV_neb),
                                           "[AV_neb  (mag)]", num(fill), "[Filling Factor]"}));
  line(f("(f7.4,34x,a)", {-9.9, "[YAV_min (mag)]"}));
  line("");
  line(std::string("#   j         x_j(%)      Mini_j(%)     Mcor_j(%)") +
       "     age_j(yr)     Z_j      (L/M)_j  YAV?  Mstars" + "       component_j      a/Fe..." +
       "     SSP_chi2r SSP_adev(%)   SSP_AV   SSP_x(%)");
  const char* rowfmt =
      "( i5,2x,f12.8,3x,1p,e12.4,2x,e12.4,4x,e12.6,2x,0p,f7.5,2x,1p,e9.3,3x,0p,i2,3x,f6.4,3x,a15,"
      "4x,f9.4,4x,1p,e11.4,0p,3x,f8.4,2x,f7.4,2x,f9.4 )";
  // Light percentages use the slot alone, without the scale, whereas the sum above includes it.
  // The YAV column is written as 0.
  for (int j = 1; j <= Num_base; ++j) {
    const std::string cod = fmt::pad(in.base.cod_base[j - 1], 15);
    line(f(rowfmt, {j, num(100.0 * ex[j]), num(100.0 * popmuini[j - 1]),
                    num(100.0 * popmucor[j - 1]), num(in.base.age_base[j - 1]),
                    num(in.base.met_base[j - 1]), num(in.base.fluxnorm[j - 1]), 0,
                    num(in.base.mst_base[j - 1]), cod, num(in.base.alphbase[j - 1]),
                    num(in.pass.basechi2[j - 1] / Nl_eff), num(in.pass.baseadev[j - 1]),
                    num(in.pass.basegext[j - 1]), num(100.0 * in.pass.basepopx[j - 1])}));
  }
  line("");
  line("");
  line("## Synthesis Results - Average & Chains ##");
  line("");

  // 9. Population summary: every individual's model, chi-square and masses.
  std::vector<double> o2weight(static_cast<std::size_t>(n));
  double W = 0.0;
  for (int k = 0; k < n; ++k) {
    o2weight[k] = o_weight[k] * o_weight[k];
    W += in.g.grfluxes[k] * in.g.grfluxes[k] * o2weight[k];
  }
  // One individual's parameter vector, copied from row i of popx_now.
  std::vector<double> auxiliar(static_cast<std::size_t>(in.fs.Numparam));
  std::vector<double> sintesis(static_cast<std::size_t>(n));
  ColMatrix auxmucor(N, NB, 0.0);
  std::vector<double> chi2_aux(static_cast<std::size_t>(N)), mcor_aux(static_cast<std::size_t>(N));
  std::vector<double> muini(static_cast<std::size_t>(NB)), mucor(static_cast<std::size_t>(NB));
  fit::EmLines lines;
  lines.oel_nebf = in.neb.oel_nebf;
  lines.qlbdline = in.neb.qlbdline;
  lines.paramfit = std::span<const double>(el.paramfit);
  lines.paramerr = std::span<const double>(el.paramerr);
  lines.physical = std::span<const int>(el.physical);
  lines.Flag_BPT = el.Flag_BPT;
  lines.nlines = kNumLines;
  lines.nvals = kLineVals;
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k < in.fs.Numparam; ++k) auxiliar[k] = popx(i, k);
    // Column NB+PL+1 is the stellar extinction, the same position as slot NB+PL+2 of the best
    // vector.
    const double AV = auxiliar[NB + PL + 1];
    double c2 = 0, pen = 0, ad = 0;
    int flag = 0;
    // Rebuilds this individual's model spectrum into sintesis.
    fit::obj_func(in.base.s_fluxes, in.g.grlambda, in.g.grfluxes, o2weight, in.g.red_term, sintesis,
                  W, auxiliar, in.base.fluxnorm, in.base.qhc_base, lines, n, NB, c2, pen, ad,
                  cr.lbd_norm, in.pass.qlbdnorm, Nl_eff, cr.IsNEBcOn, PL, cr.IsLeakOn, cr.Self_Con,
                  flag);
    double ft = 0, mi = 0, mc = 0;
    // Without a nebular light argument, the nebular column is converted like the stellar ones.
    convert_ltom(NB, auxiliar, AV, in.pass.qlbdnorm, in.pass.galsnorm, in.base.fluxnorm,
                 cr.IsNEBcOn, PL, in.base.mst_base, ft, mi, mc, muini, mucor);
    mcor_aux[i] = mc;
    for (int j = 0; j < NB; ++j) auxmucor(i, j) = mucor[j];
    double c = 0.0;
    // Same chi-square rule as the best model, per degree of freedom, so the chain values compare
    // directly with it.
    for (int k = 0; k < n; ++k) {
      if (in.g.grfluxes[k] > 0.0 && sintesis[k] > 0.0 && in.g.grerrors[k] > 0.0) {
        const double r = (in.g.grfluxes[k] - sintesis[k]) / in.g.grerrors[k];
        c += r * r;
      }
    }
    chi2_aux[i] = c / Nl_eff;
  }
  // The squared weights are not needed after the loop, so their memory is released before the text
  // grows.
  o2weight.clear();
  o2weight.shrink_to_fit();

  line(f("(a,i3,a)", {"#   j      x_j: min, <> & last-chain-values for 1 ...", N, " chains"}));
  for (int j = 1; j <= Num_base; ++j) {
    std::vector<fmt::Arg> v{j};
    // popx column j is stellar slot j (column 0 is the scale), written as a percentage.
    for (int i = 0; i < N; ++i) v.push_back(num(100.0 * popx(i, j)));
    line(fv("(i5,20(2x,f10.4))", v));
  }
  line("");
  line(f("(a,i3,a)", {"#   j      m_j: min, <> & last-chain-values for 1 ...", N, " chains"}));
  for (int j = 1; j <= Num_base; ++j) {
    std::vector<fmt::Arg> v{j};
    // auxmucor is 0-based by component, hence j - 1.
    for (int i = 0; i < N; ++i) v.push_back(num(100.0 * auxmucor(i, j - 1)));
    line(fv("(i5,1p,20(2x,e10.4))", v));
  }
  line("");
  line(f("(a,i3,a)", {"# AV, chi2 & Mass for <> & i_chain = 1 ...", N, " solutions"}));
  {
    std::vector<fmt::Arg> av{"AV   "}, ch{"chi2 "}, ms{"Mass "}, neb, vel;
    for (int i = 0; i < N; ++i) {
      av.push_back(num(popx(i, NB + PL + 1)));
      ch.push_back(num(chi2_aux[i]));
      ms.push_back(num(mcor_aux[i]));
      // Columns NB+PL+2 and NB+PL+3 hold the nebular extinction and the stellar systemic velocity.
      neb.push_back(num(popx(i, NB + PL + 2)));
      vel.push_back(num(popx(i, NB + PL + 3)));
    }
    line(fv("(a5,20(f10.4,2x))", av));
    line(fv("(a5,1p,20(e10.4,2x))", ch));
    line(fv("(a5,1p,20(e10.4,2x))", ms));
    // More than 20 individuals continue on further lines of 20.
    line(fv("(20(f15.2))", neb));
    line(fv("(20(f15.2))", vel));
  }
  line("");
  line("");
  line(std::string("## Synthetic spectrum (Best Model) ##") + "l_obs f_obs f_syn wei bestOne RedTerm");
  int Nl_obs = 0;
  for (int k = 0; k < n; ++k) {
    // Nl_obs counts the pixels inside the closed synthesis range, the same ones the loop below
    // writes.
    if (rs.Olsynini <= in.g.grlambda[k] && in.g.grlambda[k] <= rs.Olsynfin) ++Nl_obs;
  }
  line(f("(i5,4x,a,2(f25.5))", {Nl_obs, "[Nl_obs]", num(in.rs.dethresh), num(in.fs.Tnowloop)}));
  for (int k = 0; k < n; ++k) {
    if (!(rs.Olsynini <= in.g.grlambda[k] && in.g.grlambda[k] <= rs.Olsynfin)) continue;
    // Masked pixels show the negated magnitude of their mask code, for example code 2 as -2.
    // Others show their 1/error weight, which is 0 for a non-positive error.
    const double wei = in.g.grmasked[k] != 0.0 ? -std::fabs(in.g.grmasked[k]) : o_weight[k];
    line(f("(f8.2,1x,f10.5,1x,f9.5,1x,f8.3,1x,f9.5,1x,f10.5)",
           {in.g.grlambda[k], num(in.g.grfluxes[k]), num(in.g.synthesy[k]), num(wei),
            num(in.g.best_ssp[k]), num(in.g.red_term[k])}));
  }

  // Written whole under a temporary name and renamed: a report that exists is
  // always complete.
  std::string error;
  // On failure, the message goes to the console and the library's error text goes into failure.
  if (!files::write_atomic(name, out, &error)) {
    fmt::print("(4x,2a)", {"[ExportASCII] Could not write the report: ", name});
    if (failure) *failure = WriteFailure{name, error};
    return false;
  }
  return true;
}

}  // namespace vesk::output
