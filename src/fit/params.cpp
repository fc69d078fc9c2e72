/*
 * Builds the lower and upper bounds of the fit's parameter slots and narrows them from the
 * emission-line table. set_base_bounds clears every slot and fills the normalisation, column,
 * coefficient, power-law, extinction, kinematic and leak ranges from the configured ranges.
 * estimate_nebular_av and narrow_kinematics then tighten the nebular A_V and the velocity and
 * dispersion slots in place. second_stage_bounds chains the reset, a ±0.1 nebular A_V window and
 * the kinematic narrowing. Slots are 1-based and stored at index slot - 1, so each later call
 * overwrites what an earlier one set.
 */
#include "fit/params.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/format.h"

namespace vesk::fit {

namespace {

using fmt::say;

// The size check makes kLineHalpha - 1 a valid index; both Balmer flags must equal 1 and Flag_BPT
// must lie in 0..2.
bool nebular_lines_usable(const LineTable& t) {
  if (t.physical.size() < static_cast<std::size_t>(kLineHalpha)) return false;
  return t.physical[kLineHbeta - 1] == 1 && t.physical[kLineHalpha - 1] == 1 &&
         t.Flag_BPT >= 0 && t.Flag_BPT <= 2;
}

// An index from line_index that is negative or past paramfit yields 0.0, which every positivity
// test below then rejects.
double qty(const LineTable& t, int line, int block, int q) {
  const int k = line_index(line, block, q, t.nvals);
  if (k < 0 || static_cast<std::size_t>(k) >= t.paramfit.size()) return 0.0;
  return t.paramfit[k];
}

}  // namespace

// Slots 1..NC+3 (capped by count and kMaxSlots) get 1 and all others 0; e.g. NC = 5 and count = 12
// give ones in slots 1..8. The vector grows to kMaxSlots but is never shrunk.
void set_indexcom(std::vector<int>& indexcom, int NC, int count) {
  if (indexcom.size() < static_cast<std::size_t>(kMaxSlots)) indexcom.resize(kMaxSlots, 0);
  std::fill(indexcom.begin(), indexcom.end(), 0);
  const int n = std::min(count, kMaxSlots);
  for (int k = 1; k <= n; ++k) indexcom[k - 1] = (k <= NC + 3) ? 1 : 0;
}

int set_base_bounds(FitBounds& b, const SlotLayout& lay, const ParamRanges& r, int Self_Con) {
  b.plow_pop.assign(kMaxSlots, 0.0);
  b.pupp_pop.assign(kMaxSlots, 0.0);
  b.indexcom.assign(kMaxSlots, 0);
  b.Numparam = 0;
  const int count = lay.count();
  // Without any column, or with more slots than kMaxSlots, all bounds stay zero and Numparam is 0.
  if (lay.NC <= 0 || count > kMaxSlots) return 0;
  auto set = [&](int slot, double lo, double hi) {
    b.plow_pop[slot - 1] = lo;
    b.pupp_pop[slot - 1] = hi;
  };
  set(1, r.fnormlow, r.fnormupp);
  for (int j = 1; j <= lay.NC; ++j) set(lay.column(j), 0.0, 1.0);
  // The nebular coefficient gets a range only for a self-consistent fit with the nebular column
  // on; otherwise it stays [0, 0].
  if (Self_Con >= 1 && lay.N == 1) set(lay.nebcoef(), 0.0, 1e8);
  if (lay.P == 1) set(lay.plindex(), r.Powerlow, r.Powerupp);
  set(lay.avstar(), r.AVredlow, r.AVredupp);
  set(lay.avneb(), r.AVredlow, r.AVredupp);
  set(lay.vstar(), r.v0syslow, r.v0sysupp);
  set(lay.vneb(), r.v0syslow, r.v0sysupp);
  set(lay.sstar(), r.vdsyslow, r.vdsysupp);
  set(lay.sneb(), r.vdsyslow, r.vdsysupp);
  if (lay.L == 1) set(lay.leak(), r.Fill_low, r.Fill_upp);
  set_indexcom(b.indexcom, lay.NC, count);
  b.Numparam = count;
  return count;
}

bool estimate_nebular_av(FitBounds& b, const SlotLayout& lay, std::span<double> start,
                         double& AVnebula, const LineTable& lines,
                         std::span<const double> oel_nebf, std::span<const double> qlbdline,
                         double h) {
  if (!nebular_lines_usable(lines)) return false;
  if (oel_nebf.size() < 4 || qlbdline.size() < 4) return false;
  // Observed ratio from the blocks where both lines have a positive flux only;
  // without any such block (or without a usable prediction) nothing changes.
  double sum = 0.0;
  int nb = 0;
  for (int blk = 1; blk <= 3; ++blk) {
    const double fa = qty(lines, kLineHalpha, blk, 6);
    const double fb = qty(lines, kLineHbeta, blk, 6);
    if (fa > 0.0 && fb > 0.0) {
      sum += fa / fb;
      ++nb;
    }
  }
  // All three blocks need both fluxes positive, so R_obs is always the mean of exactly three
  // ratios.
  if (nb != 3) return false;
  const double R_obs = sum / 3.0;
  if (!(oel_nebf[2] > 0.0) || !(oel_nebf[3] > 0.0)) return false;
  const double RatioPRE = oel_nebf[3] / oel_nebf[2];
  const double dq = qlbdline[2] - qlbdline[3];
  if (dq == 0.0 || !std::isfinite(RatioPRE)) return false;
  // Worked case: R_obs = 4, RatioPRE = 2 and dq = 0.5 give av = 2.5 * 0.30103 / 0.5 ≈ 1.505.
  const double av = 2.5 * std::log10(R_obs / RatioPRE) / dq;
  if (!std::isfinite(av)) return false;
  AVnebula = av;
  const int s = lay.avneb();
  // A negative estimate is clamped to 0 with window [-0.05, h]; otherwise the window is av ± h,
  // floored at -0.05 (av = 1.505, h = 0.3 gives [1.205, 1.805]).
  if (AVnebula < 0.0) {
    AVnebula = 0.0;
    b.plow_pop[s - 1] = -0.05;
    b.pupp_pop[s - 1] = h;
  } else {
    b.plow_pop[s - 1] = std::max(AVnebula - h, -0.05);
    b.pupp_pop[s - 1] = AVnebula + h;
  }
  // The start value is replaced only when it falls outside the new window and start holds the
  // slot.
  if (start.size() >= static_cast<std::size_t>(s)) {
    if (start[s - 1] < b.plow_pop[s - 1]) start[s - 1] = AVnebula;
    if (start[s - 1] > b.pupp_pop[s - 1]) start[s - 1] = AVnebula;
  }
  fmt::print("(a)", {""});
  say("[Nebular extinction estimation]");
  say("... AVnebula: " + fmt::fmt_trim("(f15.5)", AVnebula));
  say("... RatioPRE: " + fmt::fmt_trim("(f15.5)", RatioPRE));
  say("... Flag_BPT: " + fmt::fmt_trim("(i15)", lines.Flag_BPT));
  say("[Nebular extinction estimation]");
  return true;
}

// Only the four kinematic slots are restored; the extinction and other slots keep what earlier
// calls set.
void reset_kinematic_bounds(FitBounds& b, const SlotLayout& lay, const ParamRanges& r) {
  b.plow_pop[lay.vstar() - 1] = r.v0syslow;
  b.pupp_pop[lay.vstar() - 1] = r.v0sysupp;
  b.plow_pop[lay.vneb() - 1] = r.v0syslow;
  b.pupp_pop[lay.vneb() - 1] = r.v0sysupp;
  b.plow_pop[lay.sstar() - 1] = r.vdsyslow;
  b.pupp_pop[lay.sstar() - 1] = r.vdsysupp;
  b.plow_pop[lay.sneb() - 1] = r.vdsyslow;
  b.pupp_pop[lay.sneb() - 1] = r.vdsysupp;
}

bool narrow_kinematics(FitBounds& b, const SlotLayout& lay, const LineTable& lines) {
  if (lines.physical.size() < static_cast<std::size_t>(kLineHalpha)) return false;
  const bool ha_ok = lines.physical[kLineHalpha - 1] == 1;
  const bool hb_ok = lines.physical[kLineHbeta - 1] == 1;
  const double ew_ha = qty(lines, kLineHalpha, 1, 7);
  const double ew_hb = qty(lines, kLineHbeta, 1, 7);
  // Halpha is preferred when flagged and its quantity 7 exceeds 5; else Hbeta above 3; otherwise
  // the bounds are left untouched.
  int kase = 0;  // 1 Halpha, 2 Hbeta
  if (ha_ok && ew_ha > 5.0) {
    kase = 1;
  } else if (hb_ok && ew_hb > 3.0) {
    kase = 2;
  } else {
    return false;
  }
  constexpr double c = kLightSpeed;
  // A line centre that is not positive cannot give a dispersion: keep the
  // configured bounds rather than produce undefined ones.
  auto centres_ok = [&](int line) {
    for (int blk = 1; blk <= 3; ++blk)
      if (!(qty(lines, line, blk, 1) > 0.0)) return false;
    return true;
  };
  if (!centres_ok(kase == 1 ? kLineHalpha : kLineHbeta)) return false;

  const int V = lay.vstar(), S = lay.sstar();
  // Upper bounds from vstar() through sneb() are zeroed before the four kinematic slots are set
  // again below.
  for (int k = lay.vstar(); k <= lay.sneb(); ++k) b.pupp_pop[k - 1] = 0.0;
  fmt::print("(a)", {""});
  say("[Kinematics from lines]");
  say("... Changing parameter for Kinematics");

  double sumS = 0.0, sumV = 0.0;
  // Per block, sumS adds the fractional width sig/lam and sumV adds the shift of the centre from
  // rest in km/s plus the fitted velocity.
  auto add_line = [&](int line) {
    const bool ha = line == kLineHalpha;
    const double rest = ha ? 6563.8 : 4861.32;
    const std::string tag = ha ? "Halpha" : "H_beta";
    for (int blk = 1; blk <= 3; ++blk) {
      const double lam = qty(lines, line, blk, 1);
      const double sig = qty(lines, line, blk, 3);
      const double vel = qty(lines, line, blk, 4);
      const double d = (lam - rest) / rest * c;
      sumS += sig / lam;
      sumV += d + vel;
      say("... V_" + tag + ": " + fmt::fmt_trim("(f15.2)", vel) + " [Km/s]");
      say("... L_" + tag + ": " + fmt::fmt_trim("(f15.2)", lam) + " [A]");
      say("... D_" + tag + ": " + fmt::fmt_trim("(f15.2)", d) + " [Km/s]");
      say("... σ_" + tag + ": " + fmt::fmt_trim("(f15.2)", sig / lam * c) + " [Km/s]");
    }
  };
  add_line(kase == 1 ? kLineHalpha : kLineHbeta);
  // smean is the mean fractional width times c; shown keeps the value reported, so a later halving
  // is not printed.
  double smean = sumS / 3.0 * c;
  double shown = smean;
  double u = 0.0;
  // Halpha at or above 800 with a valid Flag_BPT gives 0.65 of the mean. At or above 800 with an
  // invalid flag, it falls to 1.3 times the mean.
  if (kase == 2) {
    u = (ew_hb > 100.0) ? smean + 20.0 : 1.3 * smean;
  } else if (ew_ha >= 800.0 && lines.Flag_BPT >= 0 && lines.Flag_BPT <= 2) {
    smean = 0.5 * smean;
    u = 1.3 * smean;
  } else if (ew_ha > 300.0 && ew_ha < 800.0) {
    // Between 300 and 800 the Hbeta sums replace Halpha's. Without usable Hbeta the sums stay
    // zero, so the velocity window centres on 0 and the dispersion cap is 10.
    sumS = 0.0;
    sumV = 0.0;
    if (hb_ok && centres_ok(kLineHbeta)) {
      add_line(kLineHbeta);
      smean = sumS / 3.0 * c;
      shown = smean;
      u = smean + 10.0;
    } else {
      smean = 0.0;
      shown = 0.0;
      u = 10.0;
    }
  } else {
    u = 1.3 * smean;
  }
  b.plow_pop[S - 1] = 0.0;
  b.pupp_pop[S - 1] = u;
  b.plow_pop[lay.sneb() - 1] = 0.0;
  b.pupp_pop[lay.sneb() - 1] = u;
  // Stellar and nebular velocities share the same ±70 km/s window around the mean.
  const double vmean = sumV / 3.0;
  b.plow_pop[V - 1] = vmean - 70.0;
  b.pupp_pop[V - 1] = vmean + 70.0;
  b.plow_pop[lay.vneb() - 1] = vmean - 70.0;
  b.pupp_pop[lay.vneb() - 1] = vmean + 70.0;

  const std::string l = (kase == 1) ? "Hα/β" : "Hβ";
  auto line = [&](const std::string& label, double v) {
    say("... " + label + ": " + fmt::fmt_trim("(f15.2)", v) + " [Km/s]");
  };
  line("Mean σ" + l, shown);
  line("Min  σ" + l, 0.0);
  line("Max  σ" + l, u);
  line("Mean V" + l, vmean);
  line("Min  V" + l, vmean - 70.0);
  line("Max  V" + l, vmean + 70.0);
  say("[Kinematics from lines]");
  return true;
}

int second_stage_bounds(FitBounds& b, const SlotLayout& lay, const ParamRanges& r, int Self_Con,
                        const LineTable& lines, double AVnebula) {
  const int count = set_base_bounds(b, lay, r, Self_Con);
  if (count <= 0) return count;
  // The AVnebula passed in sets a ±0.1 window only when the lines are usable. When
  // narrow_kinematics declines, the configured kinematic ranges from the reset remain.
  if (nebular_lines_usable(lines)) {
    b.plow_pop[lay.avneb() - 1] = AVnebula - 0.1;
    b.pupp_pop[lay.avneb() - 1] = AVnebula + 0.1;
  }
  narrow_kinematics(b, lay, lines);
  return count;
}

}  // namespace vesk::fit
