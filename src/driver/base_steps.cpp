#include "driver/base_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "elines/elines.h"
#include "platform/format.h"
#include "platform/random.h"
#include "stats/kmeans.h"
#include "toolkit/basic/console.h"
#include "toolkit/interp/rebin.h"
#include "toolkit/smooth/smooth.h"

namespace vesk {

void emission_lines_step(Run& run) {
  auto& ps = run.ps;
  auto& g = run.g;
  if (ps.IsKeepOn != 1) return;
  std::vector<double> gauxilia(g.NGlambda, 0.0);
  for (int i = 0; i < g.NGlambda; ++i) {
    g.glweight[i] = (g.g1errors[i] > 0.0 && g.grfluxes[i] > 0.0)
                        ? 1.0 / (g.g1errors[i] * g.g1errors[i]) : 0.0;
    if (g.grsmooth[i] > 0.0 && g.grfluxes[i] > 0.0) gauxilia[i] = g.grfluxes[i] - g.grsmooth[i];
  }
  run.cr.Telectro = run.saved.Telectro;
  run.cr.Delectro = run.saved.Delectro;
  int islinefitok = 1;
  de_fitelines(g.grlambda, gauxilia, g.glweight, g.grsmooth, g.NGlambda, run.el,
               run.rs.Resolved, kNumLines, kLineVals, run.rs.Condition, run.cr.Telectro,
               run.cr.Delectro, 0, islinefitok, run.rs.RsORFWHM, 0, ps.IsKeepOn,
               run.vb.VerbProc);
}

void mask_windows_step(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& g = run.g;
  if (ps.IsKeepOn != 1) return;
  // The file is read again after a failed read: every spectrum that asks
  // for the mask either gets it or fails with the reader's report, never
  // goes on without it.
  if (rs.arq_mask != "NONE" && (rs.arq_mask != ps.prev_mask || !run.masks.usable)) {
    std::string name = rs.arq_mask;
    read_maspec(run.masks, rs.mask_dir, name, rs.arq_prob, ps.IsKeepOn, run.vb.VerbRead);
    if (ps.IsKeepOn != 1) {
      run.masks.Num_mask = 0;
      return;
    }
  }
  const auto& m = run.masks;
  for (int j = 0; j < m.Num_mask && j < MaskWindows::kMaxWindows; ++j)
    for (int i = 0; i < g.NGlambda; ++i)
      if (m.llowmask[j] <= g.grlambda[i] && g.grlambda[i] <= m.luppmask[j]) {
        g.grmasked[i] = 8.0;
        g.grerrors[i] = 0.0;
      }
}

void base_library_step(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& g = run.g;
  auto& base = run.base;
  if (ps.IsKeepOn != 1 || ps.base_loaded != 0) return;
  if (ps.cur_base == ps.arq_aux2 || ps.cur_base == "NONE") {
    ps.arq_aux2 = "NONE";
    ps.IsKeepOn = 0;
    return;
  }
  run.IsQHcOn = 1;
  std::string name = fmt::trim(rs.base_dir) + fmt::trim(rs.arq_base);
  if (name.size() > 300) name.resize(300);
  read_baspec(base, g.grid_lo, g.grid_hi, name, rs.base_dir, rs.arq_prob, run.IsQHcOn,
              ps.IsKeepOn, run.vb.VerbRead);
  if (ps.IsKeepOn != 1) return;
  ps.base_loaded = 1;
  run.ps.Nbasetot = base.Num_base;

  // Every column onto the grid (and to the resolution), in place: the matrix
  // goes from NOl_base to NGlambda rows without a second copy of the base.
  const int n = base.NOl_base;
  const int NG = g.NGlambda;
  const int nb = run.ps.Nbasetot;
  const std::vector<double> wave(base.s_lambda.begin(), base.s_lambda.begin() + n);
  auto& data = base.s_fluxes.data;
  const auto at = [](int col, int stride) { return static_cast<std::size_t>(col) * stride; };
  // Column j is read from j * from and written to j * NG; when the grid is
  // longer than the base spectra, the columns are first spread to the grid's
  // stride (last first), so that no write reaches a column not yet read.
  int from = n;
  if (NG > n) {
    data.resize(at(nb, NG), 0.0);
    for (int j = nb - 1; j > 0; --j)
      std::copy_backward(data.begin() + at(j, n), data.begin() + at(j, n) + n,
                         data.begin() + at(j, NG) + n);
    from = NG;
  }
  std::vector<double> in_col(n), out_col(NG), column(NG);
  const bool smooth = rs.ResolGiven == 1.0;
  const double sigma = rs.Resolved / 2.3548200450309493;
  double step = 1.92;
  for (int j = 0; j < nb; ++j) {
    std::fputs(fmt::format("(4x,2a)", {"... Rebinning spectra ==> ", fmt::fmt_trim("(i15)", j + 1)}).c_str(), stdout);
    std::copy(data.begin() + at(j, from), data.begin() + at(j, from) + n, in_col.begin());
    std::fill(out_col.begin(), out_col.end(), 0.0);
    rebin1_spec(wave, in_col, g.grlambda, out_col, 1, 1, ps.arq_logs, ps.IsKeepOn, 0);
    if (smooth) {
      column = out_col;
      std::fill(out_col.begin(), out_col.end(), 0.0);
      ps.Nkernel = kernel_points(rs.Resolved, g.grlambda[0]);
      smooth_lamb(g.grlambda, column, out_col, sigma, ps.Nkernel, NG, ps.IsKeepOn, 0);
    }
    std::copy(out_col.begin(), out_col.end(), data.begin() + at(j, NG));
    progressbar(nb, j + 1, step);
  }
  std::fputs("\n", stdout);
  data.resize(at(nb, NG));
  data.shrink_to_fit();
  base.s_fluxes.nrows = NG;
  base.s_fluxes.ncols = nb;
}

int working_columns(int AI_learn, int Ncluster, int Nbasetot) {
  // 64-bit product: the configuration sets no upper bound on Ncluster.
  const bool cluster = AI_learn == 1 && 3LL * Ncluster < static_cast<long long>(Nbasetot) &&
                       Nbasetot > 499;
  return cluster ? Ncluster : Nbasetot;
}

void working_base_step(Run& run) {
  auto& ps = run.ps;
  auto& cr = run.cr;
  auto& g = run.g;
  auto& base = run.base;
  auto& w = run.work;
  if (ps.IsKeepOn != 1) return;
  w.Nworkcol = working_columns(cr.AI_learn, cr.Ncluster, run.ps.Nbasetot);
  // The start centres are drawn from the generator's first state, not from
  // what the redshift and line fits of this spectrum left, and the spectrum's
  // own draws go on after them as on a pass that does not read the base: the
  // working base is the same whichever spectrum reads the base.
  const rng::Detour first_state(0);
  kmeans(g.grlambda, base.s_fluxes, w.scluster, base.fluxnorm, base.age_base, base.met_base,
         base.mst_base, base.qhc_base, base.alphbase, w.fcluster, w.ageclust, w.metclust,
         w.mstclust, w.qhcclust, w.alpclust, w.N_metals, w.numbages, w.indclust, w.indexbas,
         cr.lbd_norm, cr.del_mean, g.NGlambda, run.ps.Nbasetot, w.Nworkcol, ps.IsKeepOn,
         run.vb.VerbProc);
}

}  // namespace vesk
