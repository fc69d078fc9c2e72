// Model columns of the base: the reddening term on every pass and, on the
// pass that reads the base, the nebular lines, the nebular continuum column
// and the reserved power-law column.
#pragma once

#include <string>
#include <vector>

#include "toolkit/colmatrix.h"

namespace vesk {

struct BaseLibrary;

// The working base of the fit's first stage: one column per cluster (or per
// base element), followed by the nebular and power-law columns.
struct WorkingBase {
  ColMatrix scluster;           // NGlambda rows
  std::vector<double> fcluster; // flux of each column at lbd_norm
  int Nworkcol = 0;
  // Member means of each working column and the clustering bookkeeping.
  std::vector<double> ageclust, metclust, mstclust, qhcclust, alpclust;
  std::vector<int> numbages, indclust, indexbas;
  int N_metals = 0;
};

// The nebular lines and the extinction law at them.
struct NebularLines {
  std::vector<double> oel_nebl = std::vector<double>(20000, 0.0);  // wavelengths [Å]
  std::vector<double> oel_nebf = std::vector<double>(20000, 0.0);  // energy per ionising photon [erg]
  std::vector<double> qlbdline = std::vector<double>(20000, 0.0);  // q at each line
  int nlines = 0;
};

// Settings the step reads.
struct ModelColumnSettings {
  double lbd_norm = 4020.0;
  std::string R_LawOPT = "CCJ";
  double Telectro = 1e4, Delectro = 100.0, Z_metals = 0.02;
  int IsNEBcOn = 1, IsNEBcPL = 0;
  std::string arq_prob;
  int VerbProc = 0, VerbAll = 0;
};

// Every pass: red_term on the grid and qlbdnorm.
void reddening_step(const std::vector<double>& grlambda, std::vector<double>& red_term,
                    double& qlbdnorm, const ModelColumnSettings& s, int& IsKeepOn);

// Base pass: nebular lines, q at the lines, the nebular column appended to the
// base (column Nbasetot, 0-based) and to the working base, normalised at
// lbd_norm, and the power-law column reserved. base.s_fluxes must hold the
// grid (NGlambda rows). Nbasetot counts the base columns before and after.
// More columns than the base can hold end the run (throws RunEnd{1}).
void model_columns(const std::vector<double>& grlambda, BaseLibrary& base, int& Nbasetot,
                   WorkingBase& work, NebularLines& neb, double qlbdnorm,
                   const ModelColumnSettings& s, int& IsKeepOn);

}  // namespace vesk
