/*
 * Builds the model columns of a base: the reddening term on the grid, and the nebular lines with
 * their extinction terms. On the pass that reads the base, it also builds a nebular continuum
 * column and a zeroed power-law column, appended to both the base library and the working base.
 * Each step returns at once unless IsKeepOn is 1, and sets it to 0 on failure. renew_nebular_model
 * later rewrites the nebular column in place at the index model_columns gave it, which is why the
 * power-law column comes after it.
 */
#include "driver/model_columns.h"

#include <algorithm>
#include <span>

#include "input/base_library.h"
#include "input/window_flux.h"
#include "nebular/nebular.h"
#include "nebular/redlaw.h"
#include "platform/format.h"
#include "platform/runend.h"
#include "toolkit/report/problem.h"

namespace vesk {

void reddening_step(const std::vector<double>& grlambda, std::vector<double>& red_term,
                    double& qlbdnorm, const ConfigRecord& cr, const RunSettings& rs,
                    const Verbosity& vb, int& IsKeepOn) {
  if (IsKeepOn != 1) return;
  evalredterm(grlambda, red_term, cr.lbd_norm, qlbdnorm, rs.R_LawOPT, rs.arq_prob, IsKeepOn,
              vb.VerbProc);
}

namespace {

// Adds one column at the end of the working base, keeping the columns it has.
void grow_working_base(WorkingBase& work, int nrows) {
  // The new matrix starts at zero, so the added column stays zero until filled; only rows and
  // columns present in both are copied.
  ColMatrix bigger(nrows, work.Nworkcol + 1, 0.0);
  for (int j = 0; j < work.Nworkcol && j < work.scluster.ncols; ++j)
    std::copy(work.scluster.col(j), work.scluster.col(j) + std::min(nrows, work.scluster.nrows),
              bigger.col(j));
  work.scluster = std::move(bigger);
  const std::size_t n = static_cast<std::size_t>(work.Nworkcol) + 1;
  // These vectors are only grown, never shrunk, to at least Nworkcol + 1 entries.
  for (auto* v : {&work.fcluster, &work.ageclust, &work.metclust, &work.mstclust, &work.qhcclust,
                  &work.alpclust})
    if (v->size() < n) v->resize(n, 0.0);
  ++work.Nworkcol;
}

}  // namespace

void nebular_lines_and_column(const std::vector<double>& grlambda, NebColumns column,
                              NebularLines& neb, double qlbdnorm, const ConfigRecord& cr,
                              const RunSettings& rs, const Verbosity& vb, int& IsKeepOn) {
  if (IsKeepOn != 1) return;
  const std::vector<double> rate{1.0};
  nebemission(grlambda, column, rate, neb.oel_nebl, neb.oel_nebf, cr.Telectro, cr.Delectro,
              cr.Z_metals, rs.arq_prob, IsKeepOn, vb.VerbProc);
  if (IsKeepOn != 1) return;

  // evalredterm writes its normalisation value through this argument, so it gets a local copy that
  // then serves as the reference for the line terms.
  double qnorm = qlbdnorm;
  evalredterm(neb.oel_nebl, neb.qlbdline, cr.lbd_norm, qnorm, rs.R_LawOPT, rs.arq_prob, IsKeepOn,
              vb.VerbProc);
  neb.nlines = 0;
  // nlines counts the positive line wavelengths anywhere in oel_nebl; the conversion below touches
  // only the first nlines entries of qlbdline.
  for (double l : neb.oel_nebl) neb.nlines += l > 0.0;
  for (int i = 0; i < neb.nlines; ++i) neb.qlbdline[i] = qnorm - 2.5 * neb.qlbdline[i];
}

void renew_nebular_model(const std::vector<double>& grlambda, BaseLibrary& base, int Nbasetot,
                         WorkingBase& work, NebularLines& neb, double qlbdnorm, bool base_divided,
                         const ConfigRecord& cr, const RunSettings& rs, const Verbosity& vb,
                         int& IsKeepOn) {
  if (IsKeepOn != 1) return;
  const int n = static_cast<int>(grlambda.size());
  // The continuum goes to a fresh buffer, so a failure before the copy below leaves the base and
  // working columns as they were.
  std::vector<double> fresh(static_cast<std::size_t>(n), 0.0);
  nebular_lines_and_column(grlambda, NebColumns{fresh.data(), n, 1}, neb, qlbdnorm, cr, rs, vb,
                           IsKeepOn);
  if (IsKeepOn != 1 || cr.IsNEBcOn != 1) return;
  // With the power-law column reserved, it is last and the nebular column sits just before it:
  // Nbasetot = 12 and IsNEBcPL = 1 give jb = 10, with the power law at 11.
  const int P = cr.IsNEBcPL == 1 ? 1 : 0;
  const int jb = Nbasetot - P - 1, jw = work.Nworkcol - P - 1;
  if (jb < 0 || jw < 0 || base.s_fluxes.ncols <= jb || base.s_fluxes.nrows < n ||
      work.scluster.ncols <= jw || work.scluster.nrows < n ||
      static_cast<int>(base.fluxnorm.size()) <= jb || static_cast<int>(work.fcluster.size()) <= jw) {
    IsKeepOn = 0;  // the base pass made these columns; they cannot be missing
    return;
  }
  double Obs_Norm = -999.0;
  statsrenorm(grlambda, std::span<const double>(fresh.data(), n), cr.lbd_norm, Obs_Norm, n,
              IsKeepOn, vb.VerbAll);
  // The negated test also rejects a NaN norm.
  if (IsKeepOn != 1 || !(Obs_Norm > 0.0)) {
    IsKeepOn = 0;
    return;
  }
  double* col = base.s_fluxes.col(jb);
  std::copy(fresh.begin(), fresh.end(), col);
  // The base column follows whether the rest of the base is divided; the working column below is
  // always divided.
  if (base_divided)
    for (int i = 0; i < n; ++i) col[i] /= Obs_Norm;
  base.fluxnorm[jb] = Obs_Norm;
  work.fcluster[jw] = Obs_Norm;
  double* dst = work.scluster.col(jw);
  for (int i = 0; i < n; ++i) dst[i] = fresh[i] / Obs_Norm;
}

void model_columns(const std::vector<double>& grlambda, BaseLibrary& base, int& Nbasetot,
                   WorkingBase& work, NebularLines& neb, double qlbdnorm,
                   const ConfigRecord& cr, const RunSettings& rs, const Verbosity& vb,
                   int& IsKeepOn) {
  if (IsKeepOn != 1) return;
  const int n = static_cast<int>(grlambda.size());
  // Each switch set to 1 adds one column; the capacity is checked before any column is added.
  const int extra = cr.IsNEBcOn + cr.IsNEBcPL;
  if (Nbasetot + extra > BaseLibrary::Nbasemax) {
    // The base and its extra columns exceed the capacity: no spectrum of the
    // run could be fitted with it.
    problem_report(rs.arq_prob, {"[ModelColumns] too many base columns @",
                                "... Nbasetot: " + fmt::fmt_trim("(i15)", Nbasetot + extra)});
    IsKeepOn = 0;
    throw RunEnd{1};
  }
  std::vector<double> scratch;
  NebColumns column;
  // With the nebular continuum on, the continuum is written straight into the new last base
  // column. Otherwise a scratch buffer takes it, because the same call also makes the lines.
  if (cr.IsNEBcOn == 1) {
    base.resize_columns(Nbasetot + 1, n);
    column = {base.s_fluxes.col(Nbasetot), n, 1};
  } else {
    scratch.assign(static_cast<std::size_t>(n), 0.0);
    column = {scratch.data(), n, 1};
  }
  nebular_lines_and_column(grlambda, column, neb, qlbdnorm, cr, rs, vb, IsKeepOn);

  if (IsKeepOn == 1 && cr.IsNEBcOn == 1) {
    ++Nbasetot;
    grow_working_base(work, n);
    // The norm is stored before it is checked, so a failed norm still ends up in fluxnorm and
    // fcluster. The base column stays undivided; only the working copy is divided by it.
    double Obs_Norm = -999.0;
    statsrenorm(grlambda, std::span<const double>(column.data, n), cr.lbd_norm, Obs_Norm, n,
                IsKeepOn, vb.VerbAll);
    base.fluxnorm[Nbasetot - 1] = Obs_Norm;
    work.fcluster[work.Nworkcol - 1] = Obs_Norm;
    if (IsKeepOn != 1 || !(Obs_Norm > 0.0)) {
      IsKeepOn = 0;
      return;
    }
    double* dst = work.scluster.col(work.Nworkcol - 1);
    for (int i = 0; i < n; ++i) dst[i] = column.data[i] / Obs_Norm;
  }
  if (IsKeepOn == 1 && cr.IsNEBcPL == 1) {
    // Reserved: empty until the first fit gives it its index.
    base.resize_columns(Nbasetot + 1, n);
    // The power-law column and its norm stay zero until the fit fills them.
    std::fill(base.s_fluxes.col(Nbasetot), base.s_fluxes.col(Nbasetot) + n, 0.0);
    base.fluxnorm[Nbasetot] = 0.0;
    ++Nbasetot;
    grow_working_base(work, n);
  }
}

}  // namespace vesk
