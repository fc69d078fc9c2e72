// Line checks of the emission-line fit and the post-fit check sequence.
#include "elines/checks.h"

#include <cmath>
#include <string>

#include "elines/bpt.h"
#include "elines/temden.h"
#include "platform/format.h"

namespace vesk {

namespace {

// Turns a wavelength shift into km/s as kC * (lam - rest) / rest; a 1 Å shift at 6563 Å is about
// 45.7 km/s.
constexpr double kC = 299792.458;       // km/s
// First-order error of log10(r) is log10(e) * dr / r; for ratio 0.5 with error 0.05 this gives
// 0.0434.
constexpr double kLogE = 0.43429448;    // log10(e) as the ratio errors use it

// Table values of line L, block b.
double F(LineFitContext& c, int L, int b) { return c.pf(L, b, 6); }
double E(LineFitContext& c, int L, int b) { return c.pe(L, b, 6); }
// Widths come from slot 3 and are compared only as ratios; LAM (slot 1) and V (slot 4) feed
// total_velocity.
double S(LineFitContext& c, int L, int b) { return c.pf(L, b, 3); }
double LAM(LineFitContext& c, int L, int b) { return c.pf(L, b, 1); }
double V(LineFitContext& c, int L, int b) { return c.pf(L, b, 4); }

// The four bounds live in the shared context, so a window stays in force for every later check
// until the next set_window; compare_fits reads whichever window its caller set last.
void set_window(LineFitContext& c, double lo, double up, double vlo, double vup) {
  c.sigrtlow = lo;
  c.sigrtupp = up;
  c.dvel_low = vlo;
  c.dvel_upp = vup;
}

// Number written with (f15.5), left-adjusted and trimmed.
std::string f155(double v) { return fmt::fmt_trim("(f15.5)", v); }

// value / reference as a percentage, -999 when it cannot be formed.
double percent(double e, double v) {
  // A zero reference gives an infinite or NaN value, reported as -999; e = 0.05, v = 0.5 gives 10.
  const double p = 100.0 * e / v;
  return std::isfinite(p) ? p : -999.0;
}

// One row of a ratio report: value (with "+" when above 0), "+/-", error,
// percentage.
void print_ratio_row(double v, double e, double pct) {
  // Only positive values get the "+" sign; a negative value carries its own minus sign from the
  // format, and zero gets none.
  const std::string sv = (v > 0.0 ? "+" : "") + f155(v);
  fmt::print("(4x,a,2x,a,2x,a,2x,a)", {sv, "+/-", f155(e) + " ==> ", f155(pct) + " %"});
}

void print_ratio_header(const char* label, const char* what) {
  fmt::print("(4x,a,5x,a15,a)", {label, "", what});
}

void print_family(const char* label, const char* loglabel, const std::array<double, 3>& r,
                  const std::array<double, 3>& er, const std::array<double, 3>& lr,
                  const std::array<double, 3>& elr) {
  print_ratio_header(label, "-> Not corrected for extinction");
  for (int b = 0; b < 3; ++b) print_ratio_row(r[b], er[b], percent(er[b], r[b]));
  print_ratio_header(loglabel, "-> Not corrected for extinction");
  // The log percentage uses |log| because a log ratio is negative below 1; a log of exactly 0
  // reports -999.
  for (int b = 0; b < 3; ++b) print_ratio_row(lr[b], elr[b], percent(elr[b], std::fabs(lr[b])));
}

std::string name_of(const LineFitContext& c, int L) {
  // Line numbers start at 1 while em_lines is indexed from 0.
  return fmt::trim(c.res.em_lines[static_cast<std::size_t>(L - 1)]);
}

}  // namespace

// ---------------------------------------------------------------- helpers

void ratio_family(double Fn, double En, double Fd, double Ed, double& ratio, double& logr,
                  double& err, double& elog) {
  // A non-positive or NaN flux fails this test, and the four outputs keep whatever values they
  // held before.
  if (!(Fd > 0.0 && Fn > 0.0)) return;
  ratio = Fn / Fd;
  if (ratio > 0.0) logr = std::log10(ratio);
  // Relative errors add in quadrature: Fn = 50 ± 5 and Fd = 100 ± 10 give ratio 0.5, err 0.5 *
  // sqrt(0.02) = 0.0707 and elog 0.0614.
  err = ratio * std::sqrt((Ed / Fd) * (Ed / Fd) + (En / Fn) * (En / Fn));
  elog = err * kLogE / ratio;
}

double total_velocity(LineFitContext& c, int L, int b) {
  // Example: centre 6565 Å at rest 6563 Å with V = 10 gives 91.36 + 10 = 101.36 km/s.
  return kC * (LAM(c, L, b) - c.lbd(L)) / c.lbd(L) + V(c, L, b);
}

void compare_fits(LineFitContext& c, std::span<const int> ind_comp, int line) {
  // Acceptance is set first, overwriting any earlier flag; with an empty ind_comp the line ends
  // accepted and islinefitok is not touched.
  c.phys(line) = 1;
  for (int b = 1; b <= 3; ++b) {
    for (const int r : ind_comp) {
      const double sl = S(c, line, b), sr = S(c, r, b);
      // Requiring phys(line) == 1 makes a failure in any earlier (block, reference) pair carry
      // through every later pair, so the line passes only when all pairs pass and every reference
      // is accepted.
      const bool width_ok = c.phys(line) == 1 && c.phys(r) == 1 && c.sigrtlow * sr <= sl &&
                            sl <= c.sigrtupp * sr;
      if (!width_ok) {
        c.phys(line) = 0;
        c.islinefitok = 0;
        continue;
      }
      // dv is the reference minus the line; both include the fitted velocity slot.
      const double dv = total_velocity(c, r, b) - total_velocity(c, line, b);
      // A passing pair sets islinefitok to 1 even if it was 0 on entry.
      if (c.dvel_low <= dv && dv <= c.dvel_upp) {
        c.phys(line) = 1;
        c.islinefitok = 1;
      } else {
        c.phys(line) = 0;
        c.islinefitok = 0;
      }
    }
  }
}

void reference_test(LineFitContext& c, int line, std::span<const int> refs) {
  set_window(c, 0.8, 1.2, -120.0, 120.0);
  bool all_ok = true;
  // Any reference that is not exactly 1 (0 or -999) rejects the line without comparing widths or
  // velocities.
  for (const int r : refs)
    if (c.phys(r) != 1) all_ok = false;
  if (all_ok) {
    compare_fits(c, refs, line);
  } else {
    c.phys(line) = 0;
    c.islinefitok = 0;
  }
}

// ------------------------------------------------------ Halpha and [NII]

void red_lines(LineFitContext& c) {
  if (c.g != 0) return;
  // Only the width window changes here; the velocity bounds keep the values left by the previous
  // set_window.
  set_window(c, 0.4, 1.6, c.dvel_low, c.dvel_upp);
  LineCheckMemory& m = c.mem;
  for (int b = 1; b <= 3; ++b) {
    const int i = b - 1;
    // Block values are kept in the check memory because bluelines reads the [NII] widths in group
    // 1 and the BPT class reads block 1.
    m.nii_blue[i] = F(c, 40, b);
    m.nii__red[i] = F(c, 42, b);
    m.niisblue[i] = S(c, 40, b);
    m.niis_red[i] = S(c, 42, b);
    m.h__alpha[i] = F(c, 41, b);
    m.hs_alpha[i] = S(c, 41, b);
    m.hae_alph[i] = E(c, 41, b);
    m.niie_red[i] = E(c, 42, b);
    // A non-positive blue flux gives a ratio of 0, which fails the 1.5 to 5 test below.
    m.n2overn2[i] = m.nii_blue[i] > 0.0 ? m.nii__red[i] / m.nii_blue[i] : 0.0;
  }
  const bool verb = c.msgon == 1;

  // Doublet flux ratio.
  for (int i = 0; i < 3; ++i) {
    const double r = m.n2overn2[i];
    // Each block overwrites both flags, so the last block decides: ratios 3.0, 6.0, 2.9 end with
    // both lines accepted.
    if (1.5 <= r && r <= 5.0) {
      c.phys(40) = 1;
      c.phys(42) = 1;
      continue;
    }
    if (verb) {
      fmt::print("(4x,a)", {"... [NII]6584/[NII]6548 Fail "});
      fmt::print("(4x,a,a,1x,f25.5)", {"... ", std::to_string(i + 1), r});
    }
    // With a blue flux of 0 and a red flux of 10 the ratio test fails, but this branch keeps red
    // [NII] alone.
    if (m.nii__red[i] > 5.0 * m.nii_blue[i]) {
      c.phys(40) = 0;
      c.phys(42) = 1;
      if (verb) fmt::print("(4x,a)", {"... [NII]6584 Preserved "});
    } else {
      c.phys(40) = 0;
      c.phys(42) = 0;
    }
  }

  // Doublet width ratio.
  if (c.phys(40) == 1 && c.phys(42) == 1) {
    // As above, each block overwrites the flags, so block 3 decides.
    for (int i = 0; i < 3; ++i) {
      const double sb = m.niisblue[i], sr = m.niis_red[i];
      if (c.sigrtlow * sr <= sb && sb <= c.sigrtupp * sr && sb > 0.0 && sr > 0.0) {
        c.phys(40) = 1;
        c.phys(42) = 1;
      } else {
        if (verb) fmt::print("(4x,a)", {"... [NII] sigma Fail "});
        c.phys(40) = 0;
        c.phys(42) = 0;
      }
    }
  }

  // Halpha against the [NII] widths.
  if (c.phys(41) == 1 && c.phys(42) == 1) {
    auto within = [&](double s, double ref) {
      return c.sigrtlow * ref <= s && s <= c.sigrtupp * ref;
    };
    // With blue [NII] accepted, only Halpha's flag is decided; otherwise only red [NII]'s flag is.
    // In both cases block 3 decides.
    if (c.phys(40) == 1) {
      for (int i = 0; i < 3; ++i) {
        const double sb = m.niisblue[i], sr = m.niis_red[i], sa = m.hs_alpha[i];
        if (within(sb, sa) && within(sr, sa) && sb > 0.0 && sr > 0.0 && sa > 0.0) {
          c.phys(41) = 1;
        } else {
          c.phys(41) = 0;
          if (verb) {
            fmt::print("(4x,a)", {"... [Halpha] FWHM Fail: WARNING "});
            fmt::print("(a)", {fmt::list_directed({sb, sr, sa})});
          }
        }
      }
    } else {
      for (int i = 0; i < 3; ++i) {
        const double sr = m.niis_red[i], sa = m.hs_alpha[i];
        if (within(sr, sa) && sr > 0.0 && sa > 0.0) {
          c.phys(42) = 1;
        } else {
          c.phys(42) = 0;
          if (verb) {
            fmt::print("(4x,a)", {"... [NII] FWHM Fail: WARNING "});
            fmt::print("(a)", {fmt::list_directed({sr, sa})});
          }
        }
      }
    }
    // hbetaline reads this: when the Halpha check did not run, a failing Hbeta also rejects
    // Halpha.
    c.ishachecked = 1;
  } else {
    c.ishachecked = 0;
  }

  // [NII] 6583 / Halpha.
  if (!(m.h__alpha[0] > 0.0 && m.nii__red[0] > 0.0)) return;
  // The warning does not stop the ratios from being formed.
  if (verb && (c.phys(42) != 1 || c.phys(41) != 1))
    print_ratio_header("log_N2Ha", "-> Is compromised!");
  LineFitResults& res = c.res;
  for (int i = 0; i < 3; ++i)
    ratio_family(m.nii__red[i], m.niie_red[i], m.h__alpha[i], m.hae_alph[i], res.n2halpha[i],
                 res.log_n2ha[i], res.e___n2ha[i], res.elogn2ha[i]);
  if (verb)
    print_family("N2Halpha", "log_N2Ha", res.n2halpha, res.e___n2ha, res.log_n2ha, res.elogn2ha);
}

// ------------------------------------------------------- [OIII] doublet

void bluelines(LineFitContext& c) {
  if (c.g != 1) return;
  LineCheckMemory& m = c.mem;
  for (int b = 1; b <= 3; ++b) {
    const int i = b - 1;
    m.o3f_blue[i] = F(c, 26, b);
    m.o3f__red[i] = F(c, 28, b);
    m.o3e__red[i] = E(c, 28, b);
    m.o3s_blue[i] = S(c, 26, b);
    m.o3s__red[i] = S(c, 28, b);
    // -999 makes a non-positive blue flux fail the 2.3 to 3.5 test.
    m.o3overo3[i] = m.o3f_blue[i] > 0.0 ? m.o3f__red[i] / m.o3f_blue[i] : -999.0;
  }
  // Flux ratio (the theoretical 2.98 within 2.3 .. 3.5); block 3 decides.
  for (int i = 0; i < 3; ++i) {
    const int ok = (2.3 <= m.o3overo3[i] && m.o3overo3[i] <= 3.5) ? 1 : 0;
    c.phys(26) = ok;
    c.phys(28) = ok;
  }
  // Widths of the two lines.
  if (c.phys(26) == 1 && c.phys(28) == 1) {
    for (int i = 0; i < 3; ++i) {
      const double sb = m.o3s_blue[i], sr = m.o3s__red[i];
      // The window is fixed at 0.5 to 1.5 here rather than taken from sigrtlow and sigrtupp; with
      // sr = 2, sb must lie in 1 to 3.
      const int ok = (0.5 * sr <= sb && sb <= 1.5 * sr && sb > 0.0 && sr > 0.0) ? 1 : 0;
      c.phys(26) = ok;
      c.phys(28) = ok;
    }
  }
  // [OIII] 5006.8 alone, when its width agrees with the [NII] doublet's.
  if (c.phys(28) == 0) {
    for (int i = 0; i < 3; ++i) {
      const double s = m.o3s__red[i], nr = m.niis_red[i], nb = m.niisblue[i];
      const bool ok = 0.5 * nr <= s && s <= 1.5 * nr && 0.5 * nb <= s && s <= 1.5 * nb &&
                      s > 0.0 && c.phys(40) == 1 && c.phys(42) == 1 && c.ishainrange == 1;
      c.phys(28) = ok ? 1 : 0;
    }
  }
}

// ---------------------------------------------------------------- Hbeta

void hbetaline(LineFitContext& c) {
  if (c.g != 4) return;
  // This window stays in force for the groups after Hbeta until the next set_window.
  set_window(c, 0.3, 1.7, -300.0, 300.0);
  // In these three flags 1 means the test passed. Resetting them to 0 means a rejected Halpha
  // leaves all three at 0, so the compromised report prints.
  c.ampfail = c.sigfail = c.velfail = 0;
  LineCheckMemory& m = c.mem;
  const bool verb = c.msgon == 1;
  for (int b = 1; b <= 3; ++b) {
    m.h___beta[b - 1] = F(c, 24, b);
    m.hbe_beta[b - 1] = E(c, 24, b);
  }
  if (c.phys(41) == 1) {
    for (int b = 1; b <= 3; ++b) {
      // Each block overwrites ampfail, so block 3 decides it, while a failing block's islinefitok
      // = 0 sticks. Example: 300 / 100 = 3 passes.
      const double r = F(c, 41, b) / F(c, 24, b);
      if (r <= 1.5) {
        if (verb) fmt::print("(4x,a,3(f15.5))", {"Hbeta ampl. FAIL", r});
        c.ampfail = 0;
        c.islinefitok = 0;
      } else {
        c.ampfail = 1;
      }
    }
    for (int b = 1; b <= 3; ++b) {
      const double sb = S(c, 24, b), sa = S(c, 41, b);
      if (c.sigrtlow * sa <= sb && sb <= c.sigrtupp * sa) {
        c.sigfail = 1;
      } else {
        if (verb)
          fmt::print("(4x,a,3(f15.5))",
                     {"... Hbeta sigma FAIL", sb, c.sigrtlow * sa, c.sigrtupp * sa});
        c.sigfail = 0;
        c.islinefitok = 0;
      }
    }
    for (int b = 1; b <= 3; ++b) {
      // Unlike total_velocity, these velocities come from the centre shift alone, without the
      // fitted velocity slot.
      const double vhb = kC * (LAM(c, 24, b) - c.lbd(24)) / c.lbd(24);
      const double vha = kC * (LAM(c, 41, b) - c.lbd(41)) / c.lbd(41);
      const double dv = vha - vhb;
      if (c.dvel_low <= dv && dv <= c.dvel_upp) {
        c.velfail = 1;
      } else {
        if (verb)
          fmt::print("(4x,a,6(f15.5))",
                     {"Hbeta vel.  FAIL", vhb, vha, dv, c.dvel_low, c.dvel_upp, c.lbd(24)});
        c.velfail = 0;
        c.islinefitok = 0;
      }
    }
    // Flags from the last block decide. Halpha is dropped with Hbeta only when its own width check
    // did not run.
    if (c.ampfail == 0 || c.sigfail == 0 || c.velfail == 0) {
      c.phys(24) = 0;
      if (c.ishachecked == 0) c.phys(41) = 0;
    }
  }
  // A sum below 3 means at least one of the three tests ended failing.
  if (verb && c.ampfail + c.sigfail + c.velfail < 3) {
    print_ratio_header("O3_Hbeta", "-> Is compromised");
    fmt::print("(4x,5(a))", {"... ampfail: ", fmt::fmt_trim("(i5)", c.ampfail)});
    fmt::print("(4x,5(a))", {"... velfail: ", fmt::fmt_trim("(i5)", c.velfail)});
    fmt::print("(4x,5(a))", {"... sigfail: ", fmt::fmt_trim("(i5)", c.sigfail)});
  }
  LineFitResults& res = c.res;
  // The [OIII] values are those bluelines stored in group 1; the family is formed whether Hbeta
  // passed or not.
  for (int i = 0; i < 3; ++i)
    ratio_family(m.o3f__red[i], m.o3e__red[i], m.h___beta[i], m.hbe_beta[i], res.o3_hbeta[i],
                 res.log_o3hb[i], res.e___o3hb[i], res.elogo3hb[i]);
  if (verb)
    print_family("O3_Hbeta", "log_O3Hb", res.o3_hbeta, res.e___o3hb, res.log_o3hb, res.elogo3hb);
  // Uses block 1 of both ratio families; Flag_BPT stays as it was unless all four lines are
  // strong.
  selectgalaxies(c);
}

// ---------------------------------------------------------------- [SII]

void sulfurred(LineFitContext& c) {
  if (c.g != 2) return;
  // The window is set before the early return below, so it stays in force even when the check is
  // skipped.
  set_window(c, 0.5, 1.5, -200.0, 200.0);
  if (!(c.phys(44) == 1 && c.phys(45) == 1)) return;
  auto fail = [&] {
    c.phys(44) = 0;
    c.phys(45) = 0;
  };
  for (int b = 1; b <= 3; ++b) {
    const double s44 = S(c, 44, b);
    // Each test requires both flags, so one failure rejects both [SII] lines for every later
    // comparison.
    for (const int ref : {45, 40, 42}) {
      const double s = S(c, ref, b);
      const bool ok = c.sigrtlow * s <= s44 && s44 <= c.sigrtupp * s && c.phys(44) == 1 &&
                      c.phys(45) == 1;
      if (!ok) fail();
    }
  }
  for (int b = 1; b <= 3; ++b) {
    const double v44 = V(c, 44, b);
    for (const int ref : {40, 42}) {
      // Only the fitted velocity slots are compared: with u = 20 and a ±200 window, v44 must lie
      // in -180 to 220.
      const double u = V(c, ref, b);
      const bool ok = u + c.dvel_low <= v44 && v44 <= u + c.dvel_upp && c.phys(44) == 1 &&
                      c.phys(45) == 1;
      if (!ok) fail();
    }
  }
}

// ---------------------------------------------------------- Balmer series

void hydrogenl(LineFitContext& c) {
  if (c.g < 5 || c.g > 12) return;
  const bool verb = c.msgon == 1;
  // The checks run when the fit holds and Halpha is accepted, or when group 0 was not fully in
  // range; otherwise the series is discarded below.
  if ((c.islinefitok != 0 && c.phys(41) >= 1) || c.ishainrange != 1) {
    if (verb)
      for (int i = 1; i <= kNumLines; ++i)
        if (c.hier(i) == c.g)
          fmt::print("(4x,a,a,1x,a)",
                     {"... Verifying Hydrogen line: ", std::to_string(c.g), name_of(c, i)});
    set_window(c, 0.75, 1.25, -50.0, 50.0);
    for (int i = 1; i <= kNumLines; ++i) {
      if (c.hier(i) != c.g || c.phys(i) != 1 || c.islinefitok != 1 || c.phys(24) != 1) continue;
      for (int j = 1; j <= kNumLines; ++j) {
        // References are the accepted lines of hierarchy group 4.
        if (c.hier(j) != 4 || c.phys(j) != 1) continue;
        for (int b = 1; b <= 3; ++b) {
          const double si = S(c, i, b), sj = S(c, j, b);
          // A passing block sets the line accepted again after an earlier failing block, but
          // islinefitok stays 0.
          if (c.sigrtlow * sj <= si && si <= c.sigrtupp * sj) {
            c.phys(i) = 1;
          } else {
            c.phys(i) = 0;
            c.islinefitok = 0;
            if (verb)
              fmt::print("(4x,a,1x,a,1x,a)", {"Failed sigma   ", name_of(c, i), name_of(c, j)});
          }
          const double vi = total_velocity(c, i, b), vj = total_velocity(c, j, b);
          // Requiring phys(i) == 1 makes a width failure count as a velocity failure too, so both
          // messages print.
          const bool vok = c.phys(i) == 1 && c.phys(j) == 1 && vj + c.dvel_low <= vi &&
                           vi <= vj + c.dvel_upp;
          if (!vok) {
            c.phys(i) = 0;
            c.islinefitok = 0;
            if (verb)
              fmt::print("(4x,a,a,1x,a,1x,a)",
                         {"Failed velocity ", name_of(c, i), name_of(c, j),
                          fmt::fmt_trim("(f25.5)", c.lbd(i))});
          }
        }
      }
    }
    // The loop's increment then moves g to 13, skipping the remaining Balmer groups.
    if (c.islinefitok == 0) c.g = 12;
    return;
  }
  // Halpha rejected although its whole group was in range: discard the
  // series from this group on.
  int running = c.g;
  // Each line whose group equals running is rejected and running advances. Lines must appear in
  // rising group order for later groups to be caught; starting at g = 7, a group-7 line is hit
  // first, then a group-8 line, and so on.
  for (int L = 1; L <= kNumLines; ++L) {
    if (c.hier(L) == running) {
      c.phys(L) = 0;
      ++running;
    }
  }
  c.g = 12;
}

// ------------------------------------------------------- [OIII] 4363.2

void o_te_4363(LineFitContext& c) {
  if (c.g != 17) return;
  const bool verb = c.msgon == 1;
  if (verb) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"... Verifying [OIII] 4363 weak-line for Te"});
  }
  set_window(c, 0.8, 1.2, -150.0, 150.0);
  // The line is compared against both doublet lines.
  const int ind_comp[2] = {26, 28};
  if (c.phys(26) == 1 && c.phys(28) == 1) {
    compare_fits(c, ind_comp, 17);
  } else {
    c.phys(17) = 0;
    c.islinefitok = 0;
  }
  double logR = -999.0;
  if (c.phys(17) == 1 && c.phys(28) == 1) {
    double R = 0.0;
    // R is the 4363 flux over the doublet sum, averaged over the three blocks.
    for (int b = 1; b <= 3; ++b) R += F(c, 17, b) / (F(c, 26, b) + F(c, 28, b));
    R /= 3.0;
    // logR is used only in the message.
    if (R > 0.0 && std::isfinite(R)) logR = std::log10(R);
    // Accepted when R lies between about 3.2e-4 and 0.063; R = 0.01 (log -2) passes.
    if (R > 0.0 && -3.5 <= std::log10(R) && std::log10(R) <= -1.2) {
      c.phys(17) = 1;
      c.islinefitok = 1;
    } else {
      c.phys(17) = 0;
      c.islinefitok = 0;
    }
  }
  if (verb) {
    fmt::print("(4x,2a)", {"... log Ratio: ", f155(logR)});
    // Each row interleaves value and error for slots 1 to 7, giving 14 numbers.
    auto row = [&](int L, int b) {
      std::vector<fmt::Arg> v;
      for (int q = 1; q <= 7; ++q) {
        v.emplace_back(c.pf(L, b, q));
        v.emplace_back(c.pe(L, b, q));
      }
      return v;
    };
    std::vector<fmt::Arg> first{fmt::Arg("... ISuccess ==>"), fmt::Arg(c.islinefitok)};
    for (const auto& a : row(17, 1)) first.push_back(a);
    fmt::print("(a)", {fmt::format("(4x,a16,i3,24(f15.5))", first)});
    // Blocks 2 and 3 of the 4363 line, then all blocks of both doublet lines.
    const int rows[8][2] = {{17, 2}, {17, 3}, {26, 1}, {26, 2}, {26, 3}, {28, 1}, {28, 2}, {28, 3}};
    for (const auto& r : rows) fmt::print("(a)", {fmt::format("(4x,16x,3x,24(f15.5))", row(r[0], r[1]))});
  }
}

// --------------------------------------------------------- the sequence

void postfit_sequence(LineFitContext& c) {
  if (c.islinefitok != 1) return;
  for (int k = 0; k < c.m && k < kLineMaxM; ++k) {
    const int L = c.indexvec[static_cast<std::size_t>(k)];
    // The centre slot 3(k+1)-2 is slot 1, 4, 7, ... in the 1-based triples of the fit vector.
    calculastats(c, L, 3 * (k + 1) - 2);
    c.phys(L) = 1;
    // Marking the line fitted keeps postfit_tail from resetting its flag to -999.
    c.hasfit[static_cast<std::size_t>(L - 1)] = true;
  }
  red_lines(c);
  if (c.g == 1) bluelines(c);
  if (c.g == 4) hbetaline(c);
  if (c.g == 2) sulfurred(c);
  // hydrogenl checks its own group range; it may move g to 12, which never matches 17.
  hydrogenl(c);
  if (c.g == 17) o_te_4363(c);
}

void group_end_rules(LineFitContext& c) {
  // 1 only when every line of group 0 was selected and there was at least one.
  if (c.g == 0) c.ishainrange = (c.m == c.nhier && c.m >= 1) ? 1 : 0;
  if (c.g == 1) {
    int count = 0;
    for (const int L : {26, 28, 40, 41, 42})
      if (c.phys(L) == 1) ++count;
    // g = 50 ends the group loop, which runs while g <= 29.
    if (count == 0 && (c.ishainrange == 1 || c.m == c.nhier)) c.g = 50;
  }
  // g = 14 falls straight into the group-14 rule below in this same call, and the loop's increment
  // then passes group 14 without fitting it.
  if (c.g == 13 && (c.phys(40) < 1 || c.phys(42) < 1)) c.g = 14;
  if (c.g == 14 && c.phys(34) == 1) {
    const int refs[2] = {40, 42};
    reference_test(c, 34, refs);
  }
  // Same pattern: g = 16 runs the group-16 rule now, and the 608 rule is skipped.
  if (c.g == 15 && (c.phys(44) < 1 || c.phys(45) < 1)) c.g = 16;
  if (c.g == 16 && c.phys(13) == 1) {
    const int refs[3] = {14, 44, 45};
    reference_test(c, 13, refs);
  }
  if (c.g == 15 && c.phys(14) == 1) {
    const int refs[2] = {44, 45};
    reference_test(c, 14, refs);
  }
}

void postfit_tail(LineFitContext& c) {
  if (c.msgon == 1)
    fmt::print("(4x,a,a)", {"Flag_BPT: ", fmt::fmt_trim("(i15)", c.res.Flag_BPT)});
  gas_conditions(c);
  // A line without a fit in this call reports -999, never "rejected": the
  // [OIII] 4363 test, the Balmer-series discard and the gas conditions may
  // have set 0 on a line whose group was never fitted.
  for (int L = 1; L <= kNumLines; ++L)
    if (!c.hasfit[static_cast<std::size_t>(L - 1)]) c.phys(L) = -999;
  // The report runs after the reset, so lines that were never fitted show -999.
  if (c.msgon == 1) {
    final_line_report(c);
    fmt::print("(4x,a)", {"[DE_FitElines]"});
  }
}

}  // namespace vesk
