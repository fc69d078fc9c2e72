// The working base of the fit's first stage: one column per cluster (or per
// base element), followed by the nebular and power-law columns.
#pragma once

#include <vector>

#include "toolkit/colmatrix.h"

namespace vesk {

struct WorkingBase {
  ColMatrix scluster;           // NGlambda rows
  std::vector<double> fcluster; // flux of each column at lbd_norm
  int Nworkcol = 0;
  // Member means of each working column and the clustering bookkeeping.
  std::vector<double> ageclust, metclust, mstclust, qhcclust, alpclust;
  std::vector<int> numbages, indclust, indexbas;
  int N_metals = 0;
};

}  // namespace vesk
