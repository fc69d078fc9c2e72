// Electron temperature and density of the ionised gas from the emission-line
// table: density from [SII] 6716.4/6730.8, temperature from [OIII]
// (4958.9 + 5006.8)/4363.2, each solved with the five-level atom and
// alternated until they settle.
#pragma once

#include <span>

#include "elines/elines.h"

namespace vesk {

// The estimate on a line table: reads the "Fluxes" of lines 17, 26, 28, 44,
// 45 (three blocks) and their physical flags; updates Telectro and Delectro
// and may set physical of 17, 44 and 45 to 0. Always prints its block.
// paramfit has 1071 entries, physical 51.
void gas_conditions(double& Telectro, double& Delectro, std::span<const double> paramfit,
                    std::span<int> physical);

// On the line-fit context: runs the estimate only when ctx.isphyscond is 1.
void gas_conditions(LineFitContext& ctx);

// The two clamping windows of the diagnostic ratios (a NaN passes unchanged).
double hold_density_ratio(double r);      // 0.441 .. 1.4537
double hold_temperature_ratio(double r);  // 18.62 .. 3.8602e9

}  // namespace vesk
