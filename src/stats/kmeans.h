// Base clustering: measures every stellar base spectrum at lbd_norm and turns
// the base into the working base of the fit's first stage, either one
// normalised column per element or, for a large base, k-means clusters (L1
// distance) of the normalised spectra after copies of earlier elements have
// been set aside. Working columns are ordered by metallicity groups and by age
// within a group.
#pragma once

#include <span>
#include <vector>

#include "toolkit/colmatrix.h"

namespace vesk {

// Arguments (0-based element and column indices; cluster numbers and the
// values stored in indexbas/indclust are 1-based as in the result files):
//   grlambda (NGlambda), s_fluxes (>= NGlambda rows x >= Nbasetot columns):
//     the stellar base spectra on the grid.
//   scluster  out: NGlambda x Nworkcol, the working columns.
//   fluxnorm  out: flux of each element at lbd_norm (grown to >= Nbasetot
//                  entries, every entry cleared, entries >= Nbasetot 0).
//   age_base, met_base, mst_base, qhc_base, alphbase: per element (>= Nbasetot).
//   fcluster, ageclust, metclust, mstclust, qhcclust, alpclust out: per working
//     column, member means; sized max(current, Nbasetot); entries past
//     Nworkcol are 0 (ageclust keeps -999 there when nothing was clustered).
//   N_metals, numbages out: metallicity groups of the working columns and
//     their sizes (numbages grown to >= Nbasetot); not set when only one
//     representative is left.
//   indclust  out: cluster number of each working column.
//   indexbas  out: per element, its cluster number (> 0) or -i when it is a
//                  copy of element i (1-based).
//   lbd_norm [A], del_mean [percent], NGlambda, Nbasetot (stellar columns).
//   Nworkcol  in: clusters wanted (>= Nbasetot: no clustering); out: columns made.
//   IsKeepOn  set to 0 before a run-ending failure.
//   VerbProc  1 = verbose screen report.
// A flux at lbd_norm that is not positive, or fewer than two clusters with
// members, prints its report and ends the run (throws RunEnd{1}). Inconsistent
// sizes or counts give a problem report and IsKeepOn = 0 with nothing done.
void kmeans(std::span<const double> grlambda, const ColMatrix& s_fluxes, ColMatrix& scluster,
            std::vector<double>& fluxnorm, std::span<const double> age_base,
            std::span<const double> met_base, std::span<const double> mst_base,
            std::span<const double> qhc_base, std::span<const double> alphbase,
            std::vector<double>& fcluster, std::vector<double>& ageclust,
            std::vector<double>& metclust, std::vector<double>& mstclust,
            std::vector<double>& qhcclust, std::vector<double>& alpclust, int& N_metals,
            std::vector<int>& numbages, std::vector<int>& indclust, std::vector<int>& indexbas,
            double lbd_norm, double del_mean, int NGlambda, int Nbasetot, int& Nworkcol,
            int& IsKeepOn, int VerbProc);

// L1 distance sum |f1 - f2| over the first n points, in index order.
double distance(const double* f1, const double* f2, int n);

// 100 x mean of |(f1 - f2) / f1| over the points with f1 > 0 (0 when none).
double mean_percentage(const double* f1, const double* f2, int n);

}  // namespace vesk
