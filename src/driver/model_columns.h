// Model columns of the base: the reddening term on every pass and, on the
// pass that reads the base, the nebular lines, the nebular continuum column
// and the reserved power-law column.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "config/settings.h"
#include "input/working_base.h"
#include "nebular/nebular.h"
#include "nebular/nebular_lines.h"

namespace vesk {

struct BaseLibrary;

// The gas conditions a nebular model is made for: electron temperature [K],
// density [cm^-3] and metallicity. Not a number until known, so that unknown
// conditions never equal any.
struct NebularConditions {
  double Telectro = std::numeric_limits<double>::quiet_NaN();
  double Delectro = std::numeric_limits<double>::quiet_NaN();
  double Z_metals = std::numeric_limits<double>::quiet_NaN();
  bool operator==(const NebularConditions&) const = default;
};

// Every pass: red_term on the grid and qlbdnorm (extinction law R_LawOPT of
// the run settings at the configured lbd_norm).
void reddening_step(const std::vector<double>& grlambda, std::vector<double>& red_term,
                    double& qlbdnorm, const ConfigRecord& cr, const RunSettings& rs,
                    const Verbosity& vb, int& IsKeepOn);

// The nebular lines (oel_nebl, oel_nebf, nlines) and q at them for the gas
// conditions of cr (Telectro, Delectro, Z_metals), and the nebular continuum
// per unit ionising photon rate in `column` (NGlambda rows, not normalised).
void nebular_lines_and_column(const std::vector<double>& grlambda, NebColumns column,
                              NebularLines& neb, double qlbdnorm, const ConfigRecord& cr,
                              const RunSettings& rs, const Verbosity& vb, int& IsKeepOn);

// A later pass whose gas conditions differ from those of the model in memory:
// the nebular lines and, with IsNEBcOn = 1, the nebular column of the base
// (column Nbasetot - IsNEBcPL - 1, 0-based, divided by its flux at lbd_norm
// when the base columns are already divided) and of the working base, with
// their fluxes at lbd_norm, made again exactly as the pass that reads the base
// makes them. The base columns are left as they were when the pass fails.
void renew_nebular_model(const std::vector<double>& grlambda, BaseLibrary& base, int Nbasetot,
                         WorkingBase& work, NebularLines& neb, double qlbdnorm, bool base_divided,
                         const ConfigRecord& cr, const RunSettings& rs, const Verbosity& vb,
                         int& IsKeepOn);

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
