// Model columns of the base: the reddening term on every pass and, on the
// pass that reads the base, the nebular lines, the nebular continuum column
// and the reserved power-law column.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "input/working_base.h"
#include "nebular/nebular_lines.h"

namespace vesk {

struct BaseLibrary;

// Every pass: red_term on the grid and qlbdnorm (extinction law R_LawOPT of
// the run settings at the configured lbd_norm).
void reddening_step(const std::vector<double>& grlambda, std::vector<double>& red_term,
                    double& qlbdnorm, const ConfigRecord& cr, const RunSettings& rs,
                    const Verbosity& vb, int& IsKeepOn);

// Base pass: nebular lines, q at the lines, the nebular column appended to the
// base (column Nbasetot, 0-based) and to the working base, normalised at
// lbd_norm, and the power-law column reserved. base.s_fluxes must hold the
// grid (NGlambda rows). Nbasetot counts the base columns before and after.
// More columns than the base can hold end the run (throws RunEnd{1}).
void model_columns(const std::vector<double>& grlambda, BaseLibrary& base, int& Nbasetot,
                   WorkingBase& work, NebularLines& neb, double qlbdnorm,
                   const ConfigRecord& cr, const RunSettings& rs, const Verbosity& vb,
                   int& IsKeepOn);

}  // namespace vesk
