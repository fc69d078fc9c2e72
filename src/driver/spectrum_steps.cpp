// Pass steps on the spectrum itself: intake of the observed spectrum, the
// redshift and rest frame, and the preparation of the grid spectrum.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string_view>

#include "config/skippedfile.h"
#include "driver/intake.h"
#include "driver/list_entry.h"
#include "driver/run.h"
#include "input/flux_unit.h"
#include "input/prepare.h"
#include "input/spectrum_readers.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/runend.h"
#include "redshift/continuum.h"
#include "redshift/detredshift.h"
#include "toolkit/cosmology/cosmology.h"
#include "toolkit/interp/rebin.h"
#include "toolkit/report/problem.h"
#include "toolkit/smooth/smooth.h"

namespace vesk {

namespace {

using fmt::say;


// Points that are not numbers leave the spectrum at intake: they are counted
// in the spectrum log and never reach the grid.
void drop_non_finite(Run& run) {
  auto& o = run.obs;
  const int dropped = drop_non_finite_points(o.g_lambda, o.g_fluxes, o.g_errors);
  if (dropped > 0) {
    problem_report(run.ps.arq_logs, {fmt::pad_at(fmt::trim(run.tag()) + " Non-finite pts dropped"),
                                     "... Points: " + std::to_string(dropped)});
  }
}

// A FITS file (or a compressed one, which the FITS library opens as well)
// goes to the FITS readers only: the text reader has nothing to say about it.
bool looks_like_fits(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  char head[9] = {0};
  in.read(head, sizeof head);
  const std::streamsize got = in.gcount();
  if (got >= 9 && std::string_view(head, 9) == "SIMPLE  =") return true;
  return got >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
         static_cast<unsigned char>(head[1]) == 0x8b;
}

// A FITS spectrum may state its flux unit (BUNIT, such as '1E-17
// erg/cm^2/s/Ang' in survey files). Without -u the unit it states is the flux
// unit of this spectrum when it is a flux per unit wavelength, converted to
// erg/s/cm^2/A; any other unit is not guessed at: 1 is used, with a warning
// that asks for -u. -u overrides BUNIT, with a warning when the two differ.
// The spectrum log says which unit was used. A flux per frequency (Jy,
// erg/s/cm^2/Hz) is no flux per wavelength in any unit, which no scale of -u
// mends: the spectrum fails, naming the unit. Returns false then.
bool stated_flux_unit(Run& run, const std::string& arq_obs) {
  auto& rs = run.rs;
  const StatedUnit u = fits_flux_unit(arq_obs);
  if (!u.stated) return true;
  const std::string tag = fmt::trim(run.tag());
  const std::string bunit = "... BUNIT___: '" + u.text + "'";
  if (u.per_frequency) {
    problem_report(run.ps.arq_logs,
                   {tag + " BUNIT '" + u.text + "' is a flux per frequency", bunit,
                    "... VESK fits a flux per wavelength (F_λ): -u only scales it",
                    "... F_λ [erg/s/cm2/Å] = 2.998E-05 F_ν [Jy] / λ[Å]^2"});
    return false;
  }
  std::vector<std::string> notes = {bunit};
  if (rs.UnitGiven == 1) {
    notes.push_back("... FluxUnit: " + fmt::fmt_trim("(e15.5)", rs.FluxUnit) + " from -u");
    if (u.understood && std::fabs(std::log10(u.unit) - std::log10(rs.FluxUnit)) > 1e-6)
      problem_report(rs.arq_prob, {tag + " -u is not the BUNIT unit", bunit,
                                   "... BUNIT___: " + fmt::fmt_trim("(e15.5)", u.unit) + " erg/s/cm2/A",
                                   "... FluxUnit: " + fmt::fmt_trim("(e15.5)", rs.FluxUnit) + " from -u is used"});
  } else if (!u.understood || !(u.unit >= kMinFluxUnit && u.unit <= kMaxFluxUnit)) {
    const std::string why = u.understood ? "out of range" : "not a flux per wavelength VESK knows";
    notes.push_back("... FluxUnit: 1: BUNIT " + why + " (-u sets it)");
    problem_report(rs.arq_prob, {tag + " BUNIT not taken @@@@@@@@", bunit, "... BUNIT___: " + why,
                                 "... FluxUnit: 1 is used: give the unit with -u (erg/s/cm2/A)"});
  } else {
    rs.FluxUnit = u.unit;
    notes.push_back("... FluxUnit: " + fmt::fmt_trim("(e15.5)", rs.FluxUnit) +
                    " erg/s/cm2/A from BUNIT (-u overrides it)");
  }
  if (run.vb.VerbRead == 1)
    for (const auto& n : notes) say(n);
  problem_log(run.ps.arq_logs, notes, "[FluxUnit]");
  return true;
}

// Points the file marks as bad (a flag, no weight, or no error, which the
// intake filled from the neighbours: flag 5) between the first and the last
// good point are fitted as data unless IsMaskOn is 1 (the flagged ends are
// cut at intake whatever IsMaskOn says). With IsMaskOn 0 the screen, the
// spectrum log and the run's problem log say how many there are and where
// (observed wavelengths), and how to leave them out.
void warn_bad_points(Run& run) {
  if (run.cr.IsMaskOn != 0) return;
  const auto& o = run.obs;
  const int n = o.NOL_gals;
  // Without a good point no end is cut: every flagged point is fitted.
  double lfirst = -HUGE_VAL, llast = HUGE_VAL;
  unflagged_range(o.g_lambda, o.g_masked, n, lfirst, llast);
  int bad = 0, runs = 0;
  double lo = 0.0, hi = 0.0;
  bool in_run = false;
  for (int i = 0; i < n; ++i) {
    const double l = o.g_lambda[i];
    // A flag that is not a number flags the point too.
    const bool b = !(o.g_masked[i] == 0.0) && l > lfirst && l < llast;
    if (b) {
      if (bad == 0) lo = l;
      hi = l;
      ++bad;
      if (!in_run) ++runs;
    }
    in_run = b;
  }
  if (bad == 0) return;
  const std::string tag = "[Bad_Points]";
  const std::vector<std::string> lines = {
      "... WARNING: points the file marks as bad are fitted as data",
      "... Bad pts: " + fmt::fmt_trim("(i10)", bad) + " in " + fmt::fmt_trim("(i10)", runs) +
          (runs == 1 ? " run, " : " runs, ") + fmt::fmt_trim("(f12.2)", lo) + " --- " +
          fmt::fmt_trim("(f12.2)", hi) + " Å (observed)",
      "... Bad: no weight, a flag, or no error (filled from neighbours)",
      "... IsMaskOn 1 in the configuration leaves them out of the fit"};
  fmt::print("(a)", {""});
  say(tag);
  for (const auto& l : lines) say(l);
  say(tag);
  problem_log(run.ps.arq_logs, lines, tag);
  std::vector<std::string> prob = lines;
  prob.push_back("... arq_obs: " + fmt::trim(run.rs.arq_gals));
  problem_log(run.rs.arq_prob, prob, tag);
}

// Grid pixels inside a gap of the observed sampling have no data: the
// rebinning filled them from the gap's two sides. They take flux 0, as the
// pixels beyond the observed range do, and so leave the fit with error 0 and
// mask code 1. The spectrum log says how many.
void no_data_pixels(Run& run) {
  auto& g = run.g;
  const auto& o = run.obs;
  const std::span<const double> lam(o.g_lambda.data(), static_cast<std::size_t>(o.NOL_gals));
  const int count = unsupported_points(lam, g.grlambda, g.nodata);
  if (count == 0) return;
  for (int i = 0; i < g.NGlambda; ++i)
    if (g.nodata[i] != 0) g.grfluxes[i] = 0.0;
  std::vector<std::string> notes;
  constexpr std::size_t kShown = 10;
  const std::vector<SamplingGap> gaps = sampling_gaps(lam);
  for (std::size_t k = 0; k < gaps.size() && k < kShown; ++k)
    notes.push_back("... Gap: " + fmt::fmt_trim("(f12.3)", gaps[k].lo) + " --- " +
                    fmt::fmt_trim("(f12.3)", gaps[k].hi) + " Å (rest frame)");
  if (gaps.size() > kShown)
    notes.push_back("... and " + fmt::fmt_trim("(i10)", static_cast<int>(gaps.size() - kShown)) +
                    " more gaps");
  notes.push_back("... Grid pixels without data, masked: " + fmt::fmt_trim("(i10)", count));
  if (run.vb.VerbRead == 1) {
    fmt::print("(a)", {""});
    say("[Data_Gaps]");
    for (const auto& l : notes) say(l);
    say("[Data_Gaps]");
  }
  problem_log(run.ps.arq_logs, notes, "[Data_Gaps]");
}

// Twice the largest step of the sampling. A gap of the sampling is no step
// of it: the resolution of a spectrum with a hole is that of its data.
double resolution_from_steps(const std::vector<double>& l, int n) {
  const std::vector<SamplingGap> gaps =
      sampling_gaps(std::span<const double>(l.data(), static_cast<std::size_t>(n)));
  if (gaps.empty()) return estimate_resolution(l, n);
  double big = 0.0;
  std::size_t k = 0;
  for (int i = 1; i < n; ++i) {
    if (k < gaps.size() && l[i - 1] == gaps[k].lo && l[i] == gaps[k].hi) {
      ++k;
      continue;
    }
    big = std::fmax(big, std::fabs(l[i] - l[i - 1]));
  }
  return 2.0 * big;
}

// The observed spectrum must reach into the synthesis range -s as the -v
// window of the redshift search may shift it; a spectrum that does not
// (wavelengths in nm or in log10, a wrong -s) has nothing to fit and would
// only send the search to the edge of its window. Says so with both ranges
// and returns false.
bool meets_synthesis_range(Run& run) {
  const auto& rs = run.rs;
  const auto& o = run.obs;
  const int n = o.NOL_gals;
  if (n < 1) return true;
  const double c = 299792.458;
  const double zlo = std::min(rs.v_min, rs.v_max) / c, zhi = std::max(rs.v_min, rs.v_max) / c;
  const double lo = rs.Olsynini * (1.0 + zlo), hi = rs.Olsynfin * (1.0 + zhi);
  const auto [lowest, highest] = std::minmax_element(o.g_lambda.begin(), o.g_lambda.begin() + n);
  const double first = *lowest, last = *highest;
  if (last > lo && first < hi) return true;
  auto f3 = [](double v) { return fmt::fmt_trim("(f15.3)", v); };
  const std::vector<std::string> why = {
      fmt::pad_at(fmt::trim(run.tag()) + " Spectrum not in -s range"),
      "... Spectrum: " + f3(first) + " --- " + f3(last) + " Å",
      "... Synthesis range -s shifted by -v: " + f3(lo) + " --- " + f3(hi) + " Å",
      "... Wavelengths must be in Å"};
  problem_report(run.ps.arq_logs, why);
  std::vector<std::string> prob = why;
  prob.push_back("... arq_obs: " + fmt::trim(rs.arq_gals));
  problem_log(rs.arq_prob, prob);
  return false;
}

}  // namespace

bool vesk_result_given(Run& run, const std::string& arq_obs) {
  const std::string kind = vesk_file_kind_of(arq_obs);
  if (kind.empty()) return false;
  problem_report(run.rs.arq_prob, {fmt::pad_at(fmt::trim(run.tag()) + " Input is a VESK result"),
                                   "... arq_obs: " + fmt::trim(arq_obs),
                                   "... is " + kind + " written by VESK, not a spectrum"});
  return true;
}

void observed_intake(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& cr = run.cr;
  auto& o = run.obs;
  if (ps.IsKeepOn != 1) return;
  // A list entry may name its spectrum by an absolute path.
  std::string arq_obs = spectrum_file(rs.gals_dir, rs.arq_gals);
  if (arq_obs.size() > 300) arq_obs.resize(300);
  o.allocate();

  // Only a regular file is read: a directory is no spectrum, and a named pipe
  // would hold the reader forever.
  if (files::exists(arq_obs) && !files::is_regular_file(arq_obs)) {
    problem_report(ps.arq_logs, {fmt::pad_at(fmt::trim(run.tag()) + " Spectrum is not a file"),
                                 "... arq_obs: " + fmt::trim(arq_obs)});
    ps.IsKeepOn = 0;
    return;
  }
  // A file VESK wrote given with -i (a list passes such entries over at its
  // list-entry step, so it is not looked into again): told on the screen and
  // in the problem log, which names it again with the failure of the
  // spectrum; no spectrum log is made for a file that is none.
  if (run.cl.IsListOn != 1 && vesk_result_given(run, arq_obs)) {
    ps.IsKeepOn = 0;
    return;
  }
  if (looks_like_fits(arq_obs)) {
    read_1dspec(arq_obs, o, rs.LinLogOn, cr.IsErroOn, ps.IsKeepOn, run.vb.VerbRead, ps.arq_logs,
                rs.arq_prob);
    if (ps.IsKeepOn == 0)
      readfitstab(arq_obs, o, rs.LinLogOn, cr.IsErroOn, ps.IsKeepOn, run.vb.VerbRead, ps.arq_logs,
                  rs.arq_prob);
    if (ps.IsKeepOn != 1) {
      problem_report(ps.arq_logs, {fmt::pad_at(fmt::trim(run.tag()) + " No spectrum in FITS file"),
                                   "... arq_obs: " + fmt::trim(arq_obs)});
      return;
    }
    if (!stated_flux_unit(run, arq_obs)) {
      ps.IsKeepOn = 0;
      return;
    }
  } else {
    read_obspec(o, arq_obs, ps.arq_logs, cr.IsErroOn, cr.IsFlagOn, ps.IsKeepOn, run.vb.VerbRead);
  }
  if (ps.IsKeepOn != 1) return;

  drop_non_finite(run);
  int n = count_positive(o.g_lambda);
  o.NOL_gals = n;
  if (n == 0) {
    say("... Error running spectrum: ", fmt::trim(rs.arq_gals));
    problem_report(ps.arq_logs, {fmt::pad_at(fmt::trim(run.tag()) + " No valid spectrum points"),
                                 "... arq_obs: " + fmt::trim(arq_obs)});
    ps.IsKeepOn = 0;
    return;
  }
  // The readers fill from the start; gather the valid points first so the
  // repairs below see them in order.
  compact_valid(o.g_lambda, o.g_fluxes, o.g_errors, o.g_masked);
  n = static_cast<int>(o.g_lambda.size());
  bool any_error = std::any_of(o.g_errors.begin(), o.g_errors.end(), [](double e) { return e > 0.0; });
  if (any_error) fill_zero_errors(o.g_errors, o.g_masked, n);
  cut_flagged_ends(o.g_lambda, o.g_fluxes, o.g_errors, o.g_masked, n);
  o.NOL_gals = n;
  if (n < 50) {
    problem_report(ps.arq_logs, {"Observed spectrum has less than 50 pts"});
    ps.IsKeepOn = 0;
    return;
  }
  warn_bad_points(run);
  if (rs.Resolved <= 0.0) {
    rs.ResolGiven = 0.0;
    fmt::print("(a)", {""});
    say("[Resolution]");
    say("... WARNING: Spectrum resolution not set");
    say("             -r option to set resolution");
    rs.Resolved = resolution_from_steps(o.g_lambda, n);
    say("... Resolved: ", fmt::fmt_trim("(f25.2)", rs.Resolved));
    say("[Resolution]");
  }
}

void redshift_restframe(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& o = run.obs;
  auto& g = run.g;
  if (ps.IsKeepOn != 1) return;
  // Only the cosmology-only mode has no use for the synthesis range.
  if (rs.Cosmo_On != 1 && !meets_synthesis_range(run)) {
    ps.IsKeepOn = 0;
    return;
  }
  const int Near_Pts = 1, Type_red = 1, Interpol = 1;
  // The search may rewrite its step; every spectrum starts from the configured one.
  double delta_v = rs.delta_v;
  ps.linewidth = rs.Resolved;
  ps.Nkernel = kernel_points(rs.Resolved, g.grlambda[0]);
  std::string plotname = "NONE";
  if (run.pc.Red_Plot == 1) {
    plotname = result_stem(rs.outs_dir, rs.arq_outs) + ".redshift";
    if (plotname.size() > 300) plotname.resize(300);
  }
  const int n = o.NOL_gals;
  const auto& l = o.g_lambda;
  auto search = [&](const double* lambda, const double* flux, int npts) {
    std::vector<std::string> why;
    detredshift(lambda, flux, ps.redshift, ps.rederror, rs.v_min, rs.v_max, delta_v,
                ps.linewidth, npts, Near_Pts, ps.Nkernel, Interpol, Type_red, ps.spec_class,
                ps.arq_logs, plotname, ps.IsKeepOn, run.vb.VerbProc, &why);
    // A search that found no redshift fails the spectrum; the run's problem
    // log names it beside the reason.
    if (!why.empty()) {
      why.push_back("... arq_obs: " + fmt::trim(rs.arq_gals));
      problem_log(rs.arq_prob, why);
    }
  };
  bool failed_order = false;
  if (n >= 2) {
    const double d0 = l[1] - l[0];
    int same = 0;
    double smin = d0;
    for (int i = 1; i < n; ++i) {
      const double d = l[i] - l[i - 1];
      same += d == d0;
      smin = std::min(smin, d);
    }
    if (!(smin > 0.0)) {
      failed_order = true;
    } else if (same == n - 1) {
      search(o.g_lambda.data(), o.g_fluxes.data(), n);
    } else {
      const double start = (l[0] == std::floor(l[0])) ? l[0] - 1.0 : std::floor(l[0]);
      const double end = std::ceil(l[n - 1]);
      const double npts = std::trunc((end - start) / smin) + 1.0;
      if (!(npts <= kMaxLambda)) {
        // The even grid cannot hold this spectrum's sampling: the spectrum
        // fails, the run goes on with the next one.
        const std::vector<std::string> why = {fmt::trim(run.tag()) + " Even grid over 20000 pts",
                                              "... arq_obs: " + fmt::trim(rs.arq_gals),
                                              "... Smallest step: " + fmt::fmt_trim("(e15.5)", smin)};
        problem_report(rs.arq_prob, why);
        problem_log(ps.arq_logs, why);
        ps.IsKeepOn = 0;
      } else {
        const int N = static_cast<int>(npts);
        std::vector<double> gauxilia(N), gnewflux(N, 0.0);
        for (int i = 0; i < N; ++i) gauxilia[i] = i * smin + start;
        const std::span<const double> lam(o.g_lambda.data(), n);
        rebin1_spec(lam, std::span<const double>(o.g_fluxes.data(), n), gauxilia, gnewflux, 1,
                    Interpol, ps.arq_logs, ps.IsKeepOn, run.vb.VerbAll);
        // Across a gap of the sampling the rebinning holds each side's flux up
        // to the middle: a step that the search would take for a line. The
        // gap is bridged by a straight line instead, which holds no feature.
        std::vector<unsigned char> no_data;
        if (unsupported_points(lam, gauxilia, no_data) > 0) bridge_points(gauxilia, gnewflux, no_data);
        if (ps.IsKeepOn == 1) search(gauxilia.data(), gnewflux.data(), N);
      }
    }
  } else {
    failed_order = true;
  }
  if (failed_order) {
    say("... Error in spectrum - Aborting");
    say("... arq_obs: ", fmt::trim(rs.arq_gals));
    // The report names the first point whose wavelength does not rise.
    std::vector<std::string> why = {fmt::pad_at(fmt::trim(run.tag()) + " Wavelengths do not rise"),
                                    "... arq_obs: " + fmt::trim(rs.arq_gals)};
    for (int i = 1; i < n; ++i)
      if (!(l[i] > l[i - 1])) {
        why.push_back("... Wavelength " + fmt::fmt_trim("(f15.3)", l[i]) + " Å follows " +
                      fmt::fmt_trim("(f15.3)", l[i - 1]) + " Å");
        break;
      }
    problem_report(ps.arq_logs, why);
    ps.IsKeepOn = 0;
  }
  if (ps.spec_class < 0) ps.spec_class = 0;
  if (ps.IsKeepOn != 1) return;
  if (!std::isfinite(ps.redshift) || ps.redshift <= -1.0) {
    problem_report(ps.arq_logs, {fmt::trim(run.tag()) + " Redshift is not usable @"});
    ps.IsKeepOn = 0;
    return;
  }
  for (int i = 0; i < n; ++i) o.g_lambda[i] /= (1.0 + ps.redshift);

  if (rs.Cosmo_On == 1) {
    double Om = 0.3, OL = 0.7, Ok = 0.0, q0 = Om / 2.0 - OL;
    double age = ageofgalaxy(ps.redshift, 100.0, 70.0, Om, OL, Ok, q0, 1, 1);
    std::printf("%s\n", fmt::list_directed({age, age / 1.0e9, ps.redshift}).c_str());
    throw RunEnd{0};
  }
}

void grid_rebin_errors(Run& run) {
  auto& ps = run.ps;
  auto& cr = run.cr;
  auto& o = run.obs;
  auto& g = run.g;
  if (ps.IsKeepOn != 1) return;
  const int n = o.NOL_gals;
  rebin1_spec(std::span<const double>(o.g_lambda.data(), n),
              std::span<const double>(o.g_fluxes.data(), n), g.grlambda, g.grfluxes, 1, 1,
              ps.arq_logs, ps.IsKeepOn, run.vb.VerbProc);
  if (ps.IsKeepOn != 1) return;
  no_data_pixels(run);

  ps.NptError = 0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    if (o.g_errors[i] > 0.0) {
      ++ps.NptError;
      sum += o.g_errors[i];
    }
  if (ps.NptError == 0) {
    cr.IsErroOn = 0;
  } else {
    ps.AveError = sum / ps.NptError;
    if (ps.AveError > 0.0) {
      for (int i = 0; i < n; ++i)
        if (ps.AveError / 20.0 > o.g_errors[i] || o.g_errors[i] > 2000.0 * ps.AveError)
          o.g_errors[i] = 0.0;
    } else {
      say("... AveError is equal or less than 0");
    }
    int left = 0;
    for (int i = 0; i < n; ++i) left += o.g_errors[i] > 0.0;
    if (left == 0) {
      say("... NptError is equal or less than 0");
      problem_report(ps.arq_logs, {fmt::pad_at(fmt::trim(run.tag()) + " No usable flux errors"),
                                   "... Every error is below AveError/20 or above 2000 AveError",
                                   "... AveError: " + fmt::fmt_trim("(e15.5)", ps.AveError)});
      cr.IsErroOn = 0;
      ps.IsKeepOn = 0;
      return;
    }
    rebin1_spec(std::span<const double>(o.g_lambda.data(), n),
                std::span<const double>(o.g_errors.data(), n), g.grlambda, g.grerrors, 1, 1,
                ps.arq_logs, ps.IsKeepOn, run.vb.VerbProc);
    if (ps.IsKeepOn != 1) return;
    for (int i = 0; i < g.NGlambda; ++i)
      if (g.nodata[i] != 0) g.grerrors[i] = 0.0;
    g.goerrors = g.grerrors;
  }
  MaskSpectroState st = mask_state(run);
  maskspectro(2, st, ps.IsKeepOn);
}

}  // namespace vesk
