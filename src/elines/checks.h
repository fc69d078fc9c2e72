// Line checks of the emission-line fit: after each successful group fit the
// group's lines get their statistics and are flagged accepted (physical = 1)
// or rejected (0) by consistency checks against lines fitted in earlier
// groups; the [NII]/Halpha and [OIII]/Hbeta ratio families are formed on the
// way. The group-end rules may skip groups or end the group loop, and test the
// weak [NII] 5754.6 and [SII] 4068.6/4076.3 lines.
//
// How the group loop of de_fitelines uses this file, per group g:
//   setup_group / executionfit ...
//   if (ctx.islinefitok == 1) postfit_sequence(ctx);   // statistics + checks
//   group_end_rules(ctx);                               // always, fitted or not
//   ++ctx.g;                                            // loop while g <= 29
// and after the loop: postfit_tail(ctx).
#pragma once

#include <span>

#include "elines/elines.h"

namespace vesk {

// Step 1 after a group fit that left islinefitok at 1: calculastats of every
// selected line (ctx.indexvec[0..m-1], centre slot 3k-2) in list order, each
// followed by physical := 1, then red_lines, bluelines, hbetaline (with the
// BPT class), sulfurred, hydrogenl and o_te_4363, each acting on its group.
void postfit_sequence(LineFitContext& ctx);

// Step 2, after every group (also unfitted ones): sets ishainrange after
// group 0, may move ctx.g to 14, 16 or 50, and runs the reference tests of
// [NII] 5754.6 (after group 14) and of [SII] 4068.6/4076.3 (groups 15/16).
void group_end_rules(LineFitContext& ctx);

// Tail after the group loop: the Flag_BPT message (message switch on), the
// gas conditions (isphyscond 1), physical back to -999 for every line without
// a fit in this call (ctx.hasfit), the final line report and the closing
// "[DE_FitElines]" (message switch on).
void postfit_tail(LineFitContext& ctx);

// ---- The individual checks (each acts only on its own group ctx.g) ----

void red_lines(LineFitContext& ctx);   // group 0: Halpha and the [NII] doublet, [NII]/Halpha family
void bluelines(LineFitContext& ctx);   // group 1: the [OIII] doublet
void hbetaline(LineFitContext& ctx);   // group 4: Hbeta against Halpha, [OIII]/Hbeta family, BPT class
void sulfurred(LineFitContext& ctx);   // group 2: the red [SII] doublet
void hydrogenl(LineFitContext& ctx);   // groups 5..12: higher Balmer lines against Hbeta
void o_te_4363(LineFitContext& ctx);   // group 17: [OIII] 4363.2 against the doublet

// Comparison rule: line `line` must match every reference of ind_comp in all
// three blocks (width within sigrtlow..sigrtupp times the reference's, total
// velocity difference within dvel_low..dvel_upp). Sets physical(line) and
// islinefitok.
void compare_fits(LineFitContext& ctx, std::span<const int> ind_comp, int line);

// Reference test of the group-end rules: window 0.8..1.2, -120..+120 km/s;
// compare_fits when every reference has physical = 1, else line rejected and
// islinefitok = 0.
void reference_test(LineFitContext& ctx, int line, std::span<const int> refs);

// Ratio-family rule for one block: ratio Fn/Fd, its log10 and their errors,
// written only when Fn > 0 and Fd > 0 (otherwise the four outputs are left).
void ratio_family(double Fn, double En, double Fd, double Ed, double& ratio, double& logr,
                  double& err, double& elog);

// Total velocity of line L in block b: shift of the fitted centre from the
// rest wavelength plus the group's fitted velocity (km/s).
double total_velocity(LineFitContext& ctx, int L, int b);

}  // namespace vesk
