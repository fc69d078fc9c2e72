// Electron temperature and density iteration on the emission-line table.
#include "elines/temden.h"

#include <cmath>
#include <string>

#include "elines/fivelevel.h"
#include "platform/format.h"

namespace vesk {

namespace {

constexpr int kDensityCode = 16011;      // [SII] 6716/6731
constexpr int kTemperatureCode = 8022;   // [OIII] (4959+5007)/4363

// Printed as a reference list only; no computation reads it.
const char* const kDiagnosticTable[30] = {
    "|------------------------------------------------------------------------- |",
    "|   Carbon   - UV-lines                                                    |",
    "|   C III]  1909,1907           ne   |                                     |",
    "|------------------------------------------------------------------------- |",
    "|   Nitrogen - Optical lines                                               |",
    "|   [N I]   5200,5198           ne   |                                     |",
    "|                                    |   [N II]   6548,6583,5755      Te   |",
    "|--------------------------------------------------------------------------|",
    "|   Oxygen   - UV, Optical & IR lines                                      |",
    "|                                    |   [O I]    145,63 µm           Te   |",
    "|   [O II]  3726,3729           ne   |   [O II]   3727,7324           Te   |",
    "|                                    |   [O III]  4959,5007,4363      Te   |",
    "|--------------------------------------------------------------------------|",
    "|   Neon     - UV lines                                                    |",
    "|                                    |   [Ne III] 3869,3968,3343      Te   |",
    "|   [Ne IV] 2423,2425           ne   |   [Ne V]   3426,3346,2975      Te   |",
    "|--------------------------------------------------------------------------|",
    "|   Sulfur (Sulphur) - Optical & NIR lines                                 |",
    "|                                    |                                     |",
    "|   [S II] 6717,6731            ne   |   [S II]   6717,6731,4069,4076 Te   |",
    "|                                    |   [S III]  9069,9532,6312      Te   |",
    "|--------------------------------------------------------------------------|",
    "|   Chlorine                                                               |",
    "|   [Cl III] 5518,5538          ne   |   [Cl IV]  7530,8045,5323      Te   |",
    "|--------------------------------------------------------------------------|",
    "|   Argon    - UV, Optical and NIR lines                                   |",
    "|                                    |   [Ar III] 7136,7751,5192      Te   |",
    "|   [Ar IV]  4711,4740          ne   |   [Ar IV]  4711,4740,2854,2868 Te   |",
    "|                                    |   [Ar V]   6435,7006,4626      Te   |",
    "|--------------------------------------------------------------------------|",
};

std::string val(double v) { return fmt::fmt_trim("(f25.5)", v); }

void print_te_ne(double Te, double ne) {
  fmt::print("(4x,2(a))", {"... Telectro: ", val(Te) + " K"});
  fmt::print("(4x,2(a))", {"... Delectro: ", val(ne) + " cm⁻³"});
}

// Quantity 6 of block b is the line's flux, as calculastats stores it.
double flux(std::span<const double> paramfit, int L, int b) {
  return paramfit[static_cast<std::size_t>(line_index(L, b, 6))];
}

// One diagnostic solution: input_values, pari, temden, print_output.
void diagnostic(int code, double ratio, double& Te, double& ne) {
  // A ratio that is not a number (zero fluxes in a block) has no solution;
  // the values stay as they are.
  if (std::isnan(ratio)) {
    fmt::print("(4x,a)", {code == kDensityCode ? "... [SII] line ratio undefined: ne kept"
                                               : "... [OIII] line ratio undefined: Te kept"});
    return;
  }
  // Each solution starts from fresh atomic data, and pari must come before temden. input_values
  // may first reset Te to 10000 for the density code, and temden then writes the solved Te or ne.
  AtomData atomdata;
  LevelPops pop{};
  Emissivities jl{};
  input_values(code, ne, Te, ratio);
  pari(atomdata, code);
  temden(atomdata, code, ne, Te, ratio, pop, jl);
  print_output(atomdata, code, ne, Te, pop);
}

}  // namespace

// Limits the density ratio to 0.441 .. 1.4537. A NaN fails both comparisons and passes through
// unchanged, which is what diagnostic tests for.
double hold_density_ratio(double r) {
  if (r > 1.4537) return 1.4537;
  if (r < 0.441) return 0.441;
  return r;
}

// Limits the temperature ratio to 18.62 .. 3.8602e9. An infinite ratio is clamped, while a NaN
// passes through unchanged.
double hold_temperature_ratio(double r) {
  if (r < 18.62) return 18.62;
  if (r > 3.8602e9) return 3.8602e9;
  return r;
}

// Each ratio is averaged over the three blocks (best, mean, median); for example, [SII] ratios of
// 1.2, 1.3 and 1.4 give 1.3. A zero flux pair in one block makes the sum NaN.
void gas_conditions(double& Telectro, double& Delectro, std::span<const double> paramfit,
                    std::span<int> physical) {
  if (paramfit.size() < static_cast<std::size_t>(kLineTable) ||
      physical.size() < static_cast<std::size_t>(kNumLines))
    return;  // not a line table: nothing to estimate from
  auto phys = [&](int L) -> int& { return physical[static_cast<std::size_t>(L - 1)]; };
  auto oiii_ok = [&] { return phys(17) == 1 && phys(26) == 1 && phys(28) == 1; };

  double rden = 0.0, rtem = 0.0;
  for (int b = 1; b <= 3; ++b) {
    rden += flux(paramfit, 44, b) / flux(paramfit, 45, b);
    rtem += (flux(paramfit, 26, b) + flux(paramfit, 28, b)) / flux(paramfit, 17, b);
  }
  rden = hold_density_ratio(rden / 3.0);
  rtem = hold_temperature_ratio(rtem / 3.0);
  auto density_step = [&] { diagnostic(kDensityCode, rden, Telectro, Delectro); };
  auto temperature_step = [&] { diagnostic(kTemperatureCode, rtem, Telectro, Delectro); };

  fmt::print("(a)", {""});
  fmt::print("(4x,a)", {"... Compute gaseous physical conditions"});
  fmt::print("(4x,2(a))", {"... Initial guess", ""});
  print_te_ne(Telectro, Delectro);
  fmt::print("(4x,a)", {"... Estimate ne or Te if the ions bellow are observed"});
  fmt::print("(a)", {""});
  for (const char* row : kDiagnosticTable) fmt::print("(4x,a)", {row});

  // iter = 100 keeps the loop from running unless both [SII] and [OIII] are usable. Otherwise each
  // available diagnostic runs once, and the loop then alternates them up to 10 times.
  int iter = 100;
  if (phys(44) == 1 && phys(45) == 1) {
    if (oiii_ok()) iter = 0;
    density_step();
  }
  if (oiii_ok()) temperature_step();
  if (iter < 10 && Telectro >= 1e-5 && Delectro >= 1e-5) {
    for (;;) {
      const double tprev = Telectro, dprev = Delectro;
      ++iter;
      density_step();
      // A density above 1e7 is retried at Te = 10000. If it is still too high, ne is set to 100
      // and the [SII] flags are cleared in the caller's table, so later passes skip [SII].
      if (Delectro > 1e7) {
        Telectro = 10000.0;
        density_step();
        if (Delectro > 1e7) {
          Delectro = 100.0;
          phys(44) = 0;
          phys(45) = 0;
        }
      }
      if (oiii_ok()) temperature_step();
      // The loop stops after 10 passes or when either Te or ne, not necessarily both, moves less
      // than 1e-5.
      if (iter >= 10 || std::fabs(Telectro - tprev) < 1e-5 || std::fabs(Delectro - dprev) < 1e-5)
        break;
    }
  }
  // A final Te outside 1000 .. 36000 K is set to 10000 and the [OIII] 4363 flag is cleared, which
  // also makes oiii_ok false afterwards.
  if (Telectro < 1000.0 || Telectro > 36000.0) {
    phys(17) = 0;
    Telectro = 10000.0;
  }

  fmt::print("(a)", {""});
  fmt::print("(4x,2(a))", {"... Final Estimation", ""});
  print_te_ne(Telectro, Delectro);
}

// Runs only when isphyscond is 1. It updates ctx.Telectro and ctx.Delectro and may clear flags in
// ctx.res.physical.
void gas_conditions(LineFitContext& ctx) {
  if (ctx.isphyscond != 1) return;
  gas_conditions(ctx.Telectro, ctx.Delectro, ctx.res.paramfit, ctx.res.physical);
}

}  // namespace vesk
