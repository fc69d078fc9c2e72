/*
 * Applies one masking rule per call to the first n grid pixels, chosen by MaskFlag. Each rule
 * writes its own code into grmasked (2, 7, 3, 4, 6) and zeroes those pixels' errors, and some also
 * zero their fluxes. Afterwards maskspectro counts the pixels still usable, which decides whether
 * the pass goes on through IsKeepOn. All state is shared through MaskSpectroState: the grid
 * vectors, the observed sampling, and the per-pass fields count_a, counterr, lamb_min, lamb_max
 * and dl_cushion.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "input/internal.h"
#include "input/prepare.h"

namespace vesk {

using input_detail::say;
using input_detail::say_value;

namespace {

// A pixel counts toward the budget when its code is 0 or 10 and its error is positive; any other
// code, or an error at or below zero, leaves it out.
bool usable(const MaskSpectroState& st, std::size_t i) {
  return (st.g.grmasked[i] == 0.0 || st.g.grmasked[i] == 10.0) && st.g.grerrors[i] > 0.0;
}

int count_code(const MaskSpectroState& st, double code, std::size_t n) {
  int c = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (st.g.grmasked[i] == code) ++c;
  return c;
}

// Mode 2: grid pixels inside runs of flagged observed points.
void mode2(MaskSpectroState& st, std::size_t n) {
  // Mode 2 starts from a clean mask, so codes set by earlier rules in this pass are lost.
  std::fill(st.g.grmasked.begin(), st.g.grmasked.begin() + n, 0.0);
  const int nol = std::min<long>(st.obs.NOL_gals, static_cast<long>(std::min(st.obs.g_lambda.size(),
                                                                          st.obs.g_masked.size())));
  int i = 0;  // 0-based walk
  while (i < nol) {
    // g_masked NaN fails the comparison with 0, so such a point opens a run like a flagged one.
    if (st.obs.g_masked[i] == 0.0) {  // NaN counts as flagged
      ++i;
      continue;
    }
    const int s = i;
    int e = s;
    // A run reaches the next unflagged point, inclusive, or the last point when none follows; a
    // flagged last point alone gives e = s.
    if (s < nol - 1) {
      e = nol - 1;
      for (int k = s + 1; k < nol; ++k) {
        if (st.obs.g_masked[k] == 0.0) {
          e = k;
          break;
        }
      }
    }
    // For example, with nol 6 and g_masked {0,1,1,0,0,0}, s is 1 and e is 3, not nol-2, so grid
    // pixels in [g_lambda[1], g_lambda[3]] get code 2.
    if (e == nol - 2) e = nol - 1;
    const double lo = st.obs.g_lambda[s], hi = st.obs.g_lambda[e];
    for (std::size_t j = 0; j < n; ++j) {
      if (st.g.grlambda[j] >= lo && st.g.grlambda[j] <= hi) {
        st.g.grmasked[j] = 2.0;
        st.g.grerrors[j] = 0.0;
      }
    }
    // The walk resumes past e, so the unflagged point that closed the run is never tested again.
    i = e + 1;
  }
  st.count_a = count_code(st, 2.0, n);
}

// Mode 7: errors far from the mean error. Returns false when the pass must end.
bool mode7(MaskSpectroState& st, std::size_t n, int& IsKeepOn) {
  int cnt = 0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (st.g.grerrors[i] > 0.0 && st.g.grmasked[i] == 0.0) {
      ++cnt;
      sum += st.g.grerrors[i];
    }
  }
  // Fewer than 50 unmasked pixels with positive error end the pass; returning false also skips the
  // pixel budget.
  if (cnt < 50) {
    IsKeepOn = 0;
    input_detail::report(st.pass.arq_logs, {"[MaskSpectro] Less than 50 pts usable@",
                                       "[MaskSpectro] Too few errors > 0 @@@@@"});
    st.count_a = count_code(st, 7.0, n);
    return false;
  }
  const double mean = sum / cnt;
  for (std::size_t i = 0; i < n; ++i) {
    // Any pixel at code 0 whose error is at or below the bound is taken here, zero and negative
    // errors included. For example, a mean of 2.0 takes errors at or below 0.04, and the next loop
    // those at or above 100.
    if (st.g.grmasked[i] == 0.0 && st.g.grerrors[i] <= mean / 50.0) {
      st.g.grmasked[i] = 7.0;
      st.g.grerrors[i] = 0.0;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (st.g.grmasked[i] == 0.0 && st.g.grerrors[i] >= 50.0 * mean) {
      st.g.grmasked[i] = 7.0;
      st.g.grerrors[i] = 0.0;
    }
  }
  int survivors = 0, nflux = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (st.g.grerrors[i] > 0.0 && st.g.grmasked[i] == 0.0) ++survivors;
    if (st.g.grfluxes[i] > 0.0) ++nflux;
  }
  // With 1000 positive-flux pixels and 399 survivors, 400 > 399 and the rule is undone.
  if (0.4 * nflux > survivors) {
    const std::vector<std::string> screen = {fmt::pad_at("... Less than 40% of the pts survived@"),
                                             fmt::pad_at("... Use stats from VESK @@@@@@@@@@@@@@"),
                                             fmt::pad_at("... Changed furnished error to inside@")};
    problem_screen(screen, false);
    const std::vector<std::string> log = {
        fmt::trim(st.MainVESK) + fmt::pad_at(" Error in \"error\" spectrum (?????????" ")"),
        fmt::pad_at("... Less than 40% of the pts survived@"),
        fmt::pad_at("... Use stats from VESK @@@@@@@@@@@@@@")};
    problem_log(st.pass.arq_logs, log);
    // The reset clears every code, not only 7, and errors fall back to g1errors.
    std::fill(st.g.grmasked.begin(), st.g.grmasked.begin() + n, 0.0);
    for (std::size_t i = 0; i < n; ++i) st.g.grerrors[i] = st.g.g1errors[i];
  }
  st.count_a = count_code(st, 7.0, n);
  return true;
}

void mode3(MaskSpectroState& st, std::size_t n) {
  bool anyg1 = false;
  for (std::size_t i = 0; i < n; ++i)
    if (st.g.g1errors[i] > 0.0) anyg1 = true;
  // When no g1errors value is positive, nothing is flagged and only the count is taken.
  if (anyg1) {
    for (std::size_t i = 0; i < n; ++i) {
      // For example, g1errors 0.5 takes errors at or below 0.005, and the next loop those at or
      // above 50.
      if (st.g.grmasked[i] == 0.0 && st.g.grerrors[i] <= st.g.g1errors[i] / 100.0) {
        st.g.grmasked[i] = 3.0;
        st.g.grerrors[i] = 0.0;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (st.g.grmasked[i] == 0.0 && st.g.grerrors[i] >= 100.0 * st.g.g1errors[i]) {
        st.g.grmasked[i] = 3.0;
        st.g.grerrors[i] = 0.0;
      }
    }
  }
  st.count_a = count_code(st, 3.0, n);
}

void mode4(MaskSpectroState& st, std::size_t n) {
  double lmin = std::numeric_limits<double>::max();
  double lmax = -std::numeric_limits<double>::max();
  // The range covers only positive-flux pixels; if there are none, lmin stays at the largest
  // double, so every code-0 pixel meets the first test.
  for (std::size_t i = 0; i < n; ++i) {
    if (st.g.grfluxes[i] > 0.0) {
      lmin = std::min(lmin, st.g.grlambda[i]);
      lmax = std::max(lmax, st.g.grlambda[i]);
    }
  }
  st.lamb_min = lmin;
  st.lamb_max = lmax;
  for (std::size_t i = 0; i < n; ++i) {
    // Edge pixels within 10 of the flux range lose flux and error as well as their code.
    if (st.g.grmasked[i] == 0.0 && st.g.grlambda[i] <= lmin + 10.0) {
      st.g.grmasked[i] = 4.0;
      st.g.grerrors[i] = 0.0;
      st.g.grfluxes[i] = 0.0;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (st.g.grmasked[i] == 0.0 && st.g.grlambda[i] >= lmax - 10.0) {
      st.g.grmasked[i] = 4.0;
      st.g.grerrors[i] = 0.0;
      st.g.grfluxes[i] = 0.0;
    }
  }
  if (st.vb.VerbAll == 1) {
    say_value("... lamb_min: ", "(f25.5)", lmin);
    say_value("... lamb_max: ", "(f25.5)", lmax);
  }
  st.count_a = count_code(st, 4.0, n);
}

void mode6(MaskSpectroState& st, std::size_t n) {
  double lmin = std::numeric_limits<double>::max();
  double lmax = -std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < n; ++i) {
    lmin = std::min(lmin, st.g.grlambda[i]);
    lmax = std::max(lmax, st.g.grlambda[i]);
  }
  st.lamb_min = lmin;
  st.lamb_max = lmax;
  // Twice paramupp[3] as a fraction of the speed of light in km/s. For example, 300 gives dv ≈
  // 0.002001.
  const double dv = 2.0 * st.cr.paramupp[3] / 299792.458;
  const double t1 = std::fabs((1.0 + dv) * lmin - st.g.grlambda[0]);
  const double t2 = (1.0 - dv) * lmax - st.g.grlambda[n - 1];
  // On an ascending grid t1 is dv·lmin and t2 is −dv·lmax, so the cushion is dv·lmin: for lmin
  // 4000, about 8.0. A NaN t1 falls back to t2.
  st.pass.dl_cushion = std::isnan(t1) ? t2 : std::max(t1, t2);
  for (std::size_t i = 0; i < n; ++i) {
    // Unlike mode 4, this also overrides code-4 pixels.
    if ((st.g.grmasked[i] == 0.0 || st.g.grmasked[i] == 4.0) && st.g.grlambda[i] <= lmin + st.pass.dl_cushion) {
      st.g.grmasked[i] = 6.0;
      st.g.grfluxes[i] = 0.0;
      st.g.grerrors[i] = 0.0;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if ((st.g.grmasked[i] == 0.0 || st.g.grmasked[i] == 4.0) && st.g.grlambda[i] >= lmax - st.pass.dl_cushion) {
      st.g.grmasked[i] = 6.0;
      st.g.grfluxes[i] = 0.0;
      st.g.grerrors[i] = 0.0;
    }
  }
  st.count_a = count_code(st, 6.0, n);
}

}  // namespace

void maskspectro(int MaskFlag, MaskSpectroState& st, int& IsKeepOn) {
  st.count_a = 0;
  const bool verb = st.vb.VerbAll == 1;
  if (verb) {
    fmt::print("(a)", {""});
    say("[MaskSpectro]");
    fmt::print("(4x,a,a)", {"... MaskFlag: ", fmt::fmt_trim("(i5)", MaskFlag)});
  }
  const std::size_t n = st.g.grlambda.size();
  // Each vector must reach grlambda's length; an empty grid also fails, which protects mode6's
  // grlambda[n - 1].
  const bool sizes_ok = n > 0 && st.g.grfluxes.size() >= n && st.g.grerrors.size() >= n &&
                        st.g.g1errors.size() >= n && st.g.grsmooth.size() >= n &&
                        st.g.grmasked.size() >= n;
  if (IsKeepOn == 1 && !sizes_ok) {
    input_detail::report(st.pass.arq_logs, {"[MaskSpectro] Nvecsize are not equal @"});
    IsKeepOn = 0;
  }
  if (IsKeepOn == 1) {
    bool counted = true;
    // counted selects the rules followed by the budget check: mode 2, unknown flags, mode 3
    // without IsErroOn, and a failed mode 7 skip it.
    switch (MaskFlag) {
      case 2:
        counted = false;
        if (st.cr.IsMaskOn == 1) mode2(st, n);
        break;
      case 7:
        if (!mode7(st, n, IsKeepOn)) counted = false;
        break;
      case 3:
        if (st.cr.IsErroOn == 1) mode3(st, n);
        else counted = false;
        break;
      case 4:
        mode4(st, n);
        break;
      case 55:
        st.count_a = maskemlines(st);
        break;
      case 6:
        mode6(st, n);
        break;
      default:
        counted = false;
        break;
    }
    if (counted) {
      // Budget of usable pixels: what this rule left. It always decides;
      // only the printout depends on the verbosity.
      int left = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (usable(st, i)) ++left;
      if (verb) fmt::print("(4x,a,a)", {"... count_a : ", fmt::fmt_trim("(i5)", st.count_a)});
      if (left < 1) {
        IsKeepOn = 0;
        if (verb) fmt::print("(4x,a,a)", {"... count_a : ", "SEVERE ERROR"});
        input_detail::report(st.pass.arq_logs, {"[MaskSpectro] No usable pixel left @@@"},
                             verb);
      }
      // counterr is set even when the budget fails, so it then holds 0.
      st.pass.counterr = left;
    }
  }
  if (verb) {
    fmt::print("(4x,a,a)", {"... # of points Masked: ", fmt::fmt_trim("(i5)", st.count_a)});
    say("[MaskSpectro]");
  }
}

}  // namespace vesk
