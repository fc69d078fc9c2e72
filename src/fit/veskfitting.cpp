/*
 * Fits one spectrum with a stellar population base. A FitDriver checks the inputs, restores
 * per-spectrum state from the snapshot in FitState and sets the fitted window. With the working
 * base on, a first stage of engine runs fits the working columns, and the result is spread onto
 * every base column. After dividing the base by its flux at lbd_norm and modelling the spread
 * vector, the second stage cuts components and refits the kept ones, twice. Failures report a
 * problem and clear the shared keep flag, which later steps test; running out of memory ends the
 * run.
 */
#include "fit/veskfitting.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "fit/clipping.h"
#include "fit/desynthesis.h"
#include "fit/fitdriver_steps.h"
#include "fit/objective.h"
#include "fit/threshold.h"
#include "input/window_flux.h"
#include "nebular/nebular.h"
#include "platform/format.h"
#include "platform/runend.h"
#include "toolkit/report/problem.h"

namespace vesk::fit {

namespace {

using fmt::say;

// The first n points of a grid vector or table.
template <class T>
std::span<T> head(std::vector<T>& v, int n) {
  // No bounds check is made: n must not exceed v.size(). Callers pass N only after validate has
  // checked each grid vector.
  return std::span<T>(v.data(), static_cast<std::size_t>(n));
}

// One call of the fit: the context, the state and the values of the spectrum.
class FitDriver {
 public:
  // Holds references only, so the context and the state must outlive the driver.
  FitDriver(const FitContext& c, FitState& st) : c_(c), st_(st), cr_(c.cr) {}
  void run();

 private:
  bool validate();
  void fail(const std::string& reason);
  void start_state();
  ParamRanges ranges() const;
  LineTable line_table() const;
  EmLines em_lines() const;
  bool first_stage(const SlotLayout& lay);
  bool second_stage();
  void line_refit();
  bool nebular_refit(std::vector<double>& col, double& flux);
  bool divide_base();
  bool run_engine(const ColMatrix& base, int Nc, std::span<const double> qhc,
                  std::span<const double> fnorm, std::vector<double>& start, int D,
                  const FitBounds& b, int self_con, const StageStep& step, ColMatrix& pop);

  const FitContext& c_;
  FitState& st_;
  const ConfigRecord& cr_;
  // Nneb, P and L are 0 or 1 from the config switches; S counts the stellar columns of the full
  // base and W those of the working base.
  int N = 0, P = 0, L = 0, Nneb = 0, S = 0, W = 0;
  // Shared keep flag: 1 lets the spectrum go on, and any other value stops it at the next test.
  int& keep() { return c_.pass.IsKeepOn; }
  // Reused buffers: the working errors are rebuilt before each engine run, and syn_ holds the
  // synthetic spectrum of the last run.
  std::vector<double> g_errors_, syn_;
  // Engine settings carried from run to run: each run may change them and the next run starts from
  // those values; start_state resets them from the config.
  double Mutation_ = 0.8, randomCR_ = 0.8;
};

void FitDriver::fail(const std::string& reason) {
  problem_report(c_.rs.arq_prob, {fmt::pad_at(reason)});
  keep() = 0;
}

// Also sets the column counts. The base ends with the nebular column and then the power-law
// column, so S = Nbasetot - Nneb - P. The slot count must fit kMaxSlots; e.g. 150 columns with P =
// 1 and L = 1 give 159 slots.
bool FitDriver::validate() {
  N = c_.g.NGlambda;
  Nneb = cr_.IsNEBcOn == 1 ? 1 : 0;
  P = cr_.IsNEBcPL == 1 ? 1 : 0;
  L = cr_.IsLeakOn == 1 ? 1 : 0;
  S = c_.pass.Nbasetot - Nneb - P;
  W = c_.work.Nworkcol - Nneb - P;
  const auto n = static_cast<std::size_t>(std::max(N, 0));
  const bool grid_ok =
      N >= 2 && N <= 20000 && c_.g.grlambda.size() >= n && c_.g.grfluxes.size() >= n &&
      c_.g.grerrors.size() >= n && c_.g.grmasked.size() >= n && c_.g.goerrors.size() >= n &&
      c_.g.g1errors.size() >= n && c_.g.glweight.size() >= n && c_.g.synthesy.size() >= n &&
      c_.g.residual.size() >= n && c_.g.red_term.size() >= n;
  if (!grid_ok) {
    fail("[VeskFitting] Grid vectors too short");
    return false;
  }
  const auto nb = static_cast<std::size_t>(std::max(c_.pass.Nbasetot, 0));
  const auto ns = static_cast<std::size_t>(std::max(S, 0));
  const bool base_ok = S >= 1 && c_.pass.Nbasetot + P + 7 + L <= kMaxSlots &&
                       c_.base.s_fluxes.nrows >= N && c_.base.s_fluxes.ncols >= c_.pass.Nbasetot &&
                       c_.base.fluxnorm.size() >= nb && c_.base.age_base.size() >= ns &&
                       c_.base.met_base.size() >= ns && c_.base.mst_base.size() >= ns &&
                       c_.base.qhc_base.size() >= nb;
  if (!base_ok) {
    fail("[VeskFitting] Base does not fit the fit");
    return false;
  }
  // The working base is checked only when the first stage uses it. Without cluster maps it must be
  // the base itself, so W must equal S.
  if (cr_.AI_learn == 1) {
    const auto nw = static_cast<std::size_t>(std::max(c_.work.Nworkcol, 0));
    const bool identity = c_.work.indclust.empty() && c_.work.indexbas.empty();
    const bool work_ok = W >= 1 && c_.work.Nworkcol + P + 7 + L <= kMaxSlots &&
                         c_.work.scluster.nrows >= N &&
                         c_.work.scluster.ncols >= c_.work.Nworkcol &&
                         c_.work.fcluster.size() >= nw && c_.work.qhcclust.size() >= nw &&
                         (identity ? W == S
                                   : (c_.work.indexbas.size() >= ns &&
                                      c_.work.indclust.size() >= static_cast<std::size_t>(W)));
    if (!work_ok) {
      fail("[VeskFitting] Working base inconsistent");
      return false;
    }
  }
  if (c_.neb.oel_nebl.size() < static_cast<std::size_t>(NumTNebl) ||
      c_.neb.oel_nebf.size() < static_cast<std::size_t>(NumTNebl) || c_.neb.qlbdline.size() < 4) {
    fail("[VeskFitting] Nebular line tables short");
    return false;
  }
  if (cr_.Nindivid < 3 || cr_.Nindivid > kMaxIndivid) {
    fail("[VeskFitting] Nindivid out of range");
    return false;
  }
  return true;
}

// Everything a spectrum may change starts from the state before the first
// spectrum: nebular columns and their fluxes, nebular lines, gas conditions,
// nebular A_V; the outputs start cleared.
void FitDriver::start_state() {
  auto& pr = st_.pristine;
  // The nebular working column sits just before the power-law column. The first spectrum saves it;
  // later spectra restore it, undoing the nebular refits of the previous spectrum.
  if (Nneb == 1 && cr_.AI_learn == 1) {
    const int jw = c_.work.Nworkcol - P - 1;
    double* col = c_.work.scluster.col(jw);
    if (!pr.work) {
      pr.scluster_neb.assign(col, col + N);
      pr.fcluster_neb = c_.work.fcluster[jw];
    } else if (static_cast<int>(pr.scluster_neb.size()) == N) {
      std::copy(pr.scluster_neb.begin(), pr.scluster_neb.end(), col);
      c_.work.fcluster[jw] = pr.fcluster_neb;
    }
  }
  if (!pr.work) {
    pr.oel_nebl.assign(c_.neb.oel_nebl.begin(), c_.neb.oel_nebl.begin() + NumTNebl);
    pr.oel_nebf.assign(c_.neb.oel_nebf.begin(), c_.neb.oel_nebf.begin() + NumTNebl);
    pr.work = true;
  } else {
    std::copy(pr.oel_nebl.begin(), pr.oel_nebl.end(), c_.neb.oel_nebl.begin());
    std::copy(pr.oel_nebf.begin(), pr.oel_nebf.end(), c_.neb.oel_nebf.begin());
  }
  // divide_base saves the base nebular column, already divided at lbd_norm, so it is restored only
  // from the second spectrum on.
  if (pr.base && Nneb == 1 && static_cast<int>(pr.s_fluxes_neb.size()) == N) {
    const int jb = c_.pass.Nbasetot - P - 1;
    std::copy(pr.s_fluxes_neb.begin(), pr.s_fluxes_neb.end(), c_.base.s_fluxes.col(jb));
    c_.base.fluxnorm[jb] = pr.fluxnorm_neb;
  }
  c_.cr.Telectro = c_.saved.Telectro;
  c_.cr.Delectro = c_.saved.Delectro;
  st_.AVnebula = 0.0;
  st_.ScndLife = 0;
  // Fill then resize leaves exactly kMaxSlots zeros, whatever the earlier size.
  std::fill(st_.exploded.begin(), st_.exploded.end(), 0.0);
  st_.exploded.resize(kMaxSlots, 0.0);
  std::fill(st_.best_ind.begin(), st_.best_ind.end(), 0.0);
  st_.best_ind.resize(kMaxSlots, 0.0);
  st_.popx_now = ColMatrix();
  st_.Nkeptcol = st_.Nparkept = 0;
  st_.chi2_best = st_.penalty_best = 0.0;
  st_.Converge = st_.Nglobal_steps = 0;
  st_.Tnowloop = 0.0;
  Mutation_ = cr_.Mutation;
  randomCR_ = cr_.randomCR;
}

ParamRanges FitDriver::ranges() const {
  ParamRanges r;
  // paramlow/paramupp entries 0..6 follow the ParamRanges order.
  r.fnormlow = cr_.paramlow[0];
  r.fnormupp = cr_.paramupp[0];
  r.fpopxlow = cr_.paramlow[1];
  r.fpopxupp = cr_.paramupp[1];
  r.AVredlow = cr_.paramlow[2];
  r.AVredupp = cr_.paramupp[2];
  r.v0syslow = cr_.paramlow[3];
  r.v0sysupp = cr_.paramupp[3];
  r.vdsyslow = cr_.paramlow[4];
  r.vdsysupp = cr_.paramupp[4];
  r.Fill_low = cr_.paramlow[5];
  r.Fill_upp = cr_.paramupp[5];
  r.Powerlow = cr_.paramlow[6];
  r.Powerupp = cr_.paramupp[6];
  return r;
}

LineTable FitDriver::line_table() const {
  LineTable t;
  // Built anew at each use, so the bound narrowings read the latest line fit.
  t.paramfit = c_.lines.paramfit;
  t.physical = c_.lines.physical;
  t.Flag_BPT = c_.lines.Flag_BPT;
  t.nvals = kLineVals;
  return t;
}

EmLines FitDriver::em_lines() const {
  EmLines e;
  e.oel_nebf = c_.neb.oel_nebf;
  e.qlbdline = c_.neb.qlbdline;
  e.paramfit = c_.lines.paramfit;
  e.paramerr = c_.lines.paramerr;
  e.physical = c_.lines.physical;
  e.Flag_BPT = c_.lines.Flag_BPT;
  e.nlines = kNumLines;
  e.nvals = kLineVals;
  return e;
}

// Emission lines on the residual of the current model.
void FitDriver::line_refit() {
  // Residual and weight are set only where the observed flux is positive; the weight is 1/error²
  // where the error is positive too, else 0.
  for (int i = 0; i < N; ++i) {
    const double o = c_.g.grfluxes[i];
    c_.g.residual[i] = o > 0.0 ? o - c_.g.synthesy[i] : 0.0;
    const double e = c_.g.g1errors[i];
    c_.g.glweight[i] = (e > 0.0 && o > 0.0) ? 1.0 / (e * e) : 0.0;
  }
  // Each line fit starts from the saved gas conditions, not from those left by an earlier fit.
  c_.cr.Telectro = c_.saved.Telectro;
  c_.cr.Delectro = c_.saved.Delectro;
  int islinefitok = 1;
  const int isbalmerabs = 0;
  de_fitelines(head(c_.g.grlambda, N), head(c_.g.residual, N), head(c_.g.glweight, N),
               head(c_.g.synthesy, N), N, c_.lines, c_.rs.Resolved, kNumLines, kLineVals,
               c_.rs.Condition, c_.cr.Telectro, c_.cr.Delectro, isbalmerabs, islinefitok,
               c_.rs.RsORFWHM, 0, keep(), c_.vb.VerbAll);
}

// Nebular continuum per unit ionising photon rate for the current gas
// conditions, divided by its flux at lbd_norm. The caller's column is
// replaced only on success.
bool FitDriver::nebular_refit(std::vector<double>& col, double& flux) {
  // Computed into a fresh buffer, so a failure leaves the caller's column untouched.
  std::vector<double> fresh(static_cast<std::size_t>(N), 0.0);
  // Unit ionising photon rate: the result is the continuum per unit rate.
  const std::vector<double> rate{1.0};
  nebemission(head(c_.g.grlambda, N), NebColumns{fresh.data(), N, 1}, rate, c_.neb.oel_nebl,
              c_.neb.oel_nebf, c_.cr.Telectro, c_.cr.Delectro, cr_.Z_metals, c_.rs.arq_prob, keep(),
              c_.vb.VerbProc);
  if (keep() != 1) return false;
  double f = -999.0;
  statsrenorm(c_.g.grlambda, fresh, c_.cr.lbd_norm, f, N, keep(), 0);
  // A non-positive or non-finite flux at lbd_norm cannot normalise the column, so the spectrum
  // fails.
  if (keep() != 1 || !(f > 0.0) || !std::isfinite(f)) {
    keep() = 0;
    return false;
  }
  for (double& v : fresh) v /= f;
  col.swap(fresh);
  flux = f;
  return true;
}

bool FitDriver::run_engine(const ColMatrix& base, int Nc, std::span<const double> qhc,
                           std::span<const double> fnorm, std::vector<double>& start, int D,
                           const FitBounds& b, int self_con, const StageStep& step,
                           ColMatrix& pop) {
  // Errors are rebuilt on each run because clipping may change grmasked between runs.
  working_errors(c_.g.grfluxes, c_.g.grerrors, c_.g.grmasked, c_.g.goerrors, g_errors_, N);
  DeInputs in;
  in.b_fluxes = &base;
  in.Ncols = Nc;
  in.grlambda = head(c_.g.grlambda, N);
  in.o_fluxes = std::span<const double>(c_.g.grfluxes.data(), N);
  in.o_errors = g_errors_;
  in.red_term = head(c_.g.red_term, N);
  in.qhc = qhc;
  in.fluxnorm = fnorm;
  in.lines = em_lines();
  in.plow_pop = b.plow_pop;
  in.pupp_pop = b.pupp_pop;
  in.indexcom = b.indexcom;
  in.NGlambda = N;
  in.Numparam = D;
  DeSettings s;
  s.FitnessV = cr_.FitnessV;
  s.Cruzover = cr_.Cruzover;
  s.Mutation = Mutation_;
  s.randomCR = randomCR_;
  s.lbd_norm = c_.cr.lbd_norm;
  s.qlbdnorm = c_.pass.qlbdnorm;
  s.temperature = step.T;
  s.threshold_rep = c_.rs.dethresh;
  s.PopConv = step.PopConv;
  s.Maxitera = cr_.Maxitera;
  s.Nindivid = cr_.Nindivid;
  s.Fresresh = cr_.Fresresh;
  s.strategy = cr_.strategy;
  s.PAverage = cr_.PAverage;
  s.IsNEBcOn = Nneb;
  s.IsNEBcPL = P;
  s.IsLeakOn = L;
  s.Self_Con = self_con;
  s.ScndLife = st_.ScndLife;
  s.reject_off = 0;
  s.seedspec = c_.pass.seedspec;
  s.verbose = c_.vb.VerbAll;
  s.fileplot = st_.fileplot;
  s.arq_prob = c_.rs.arq_prob;
  DeResult res;
  syn_.assign(static_cast<std::size_t>(N), 0.0);
  int ekeep = 1;
  de_synthesis(in, s, start, syn_, res, ekeep);
  // Advanced after every run, failed or not, so each run draws from a new seed.
  c_.pass.seedspec += 100;
  // Keeps the engine's possibly adapted settings for the next run.
  Mutation_ = s.Mutation;
  randomCR_ = s.randomCR;
  if (ekeep != 1) {
    // A failed run leaves nothing usable: the spectrum fails here.
    keep() = 0;
    return false;
  }
  // The synthetic spectrum, population and best scores are published only on success.
  std::copy(syn_.begin(), syn_.end(), c_.g.synthesy.begin());
  pop = std::move(res.popxbest);
  st_.chi2_best = res.chi2_best;
  st_.penalty_best = res.penalty_best;
  st_.Converge = res.Converge;
  st_.Nglobal_steps = res.N_passos;
  // Records the temperature that the engine left in the settings.
  st_.Tnowloop = s.temperature;
  return true;
}

// First stage: N_loops runs on the working base with line and nebular refits
// between them. Returns false when an engine run failed.
bool FitDriver::first_stage(const SlotLayout& lay) {
  // At least two runs, so at least one refit happens between runs.
  const int N_loops = std::max(2, cr_.Numloops);
  const int D = lay.count();
  const ParamRanges r = ranges();
  for (int run = 1; run <= N_loops; ++run) {
    // Before each run, nebular A_V from the Balmer decrement sets the bounds and the start vector
    // best_ind.
    estimate_nebular_av(st_.bounds, lay, st_.best_ind, st_.AVnebula, line_table(), c_.neb.oel_nebf,
                        c_.neb.qlbdline, 0.2);
    const StageStep step = stage_step(first_stage_weight(run, N_loops), cr_.Tinitial,
                                      cr_.T_ending, cr_.PopConvI, cr_.PopConvF);
    // Reset first, so each narrowing starts from the configured pairs rather than from the
    // previous narrowing.
    reset_kinematic_bounds(st_.bounds, lay, r);
    narrow_kinematics(st_.bounds, lay, line_table());
    // The engine runs even after a failed refit (it keeps its own flag): the
    // next refit may clear the failure, and the flag after the stage is that
    // of its last refit.
    ColMatrix pop;
    // Self_Con is 1 in every first-stage run.
    if (!run_engine(c_.work.scluster, c_.work.Nworkcol, head(c_.work.qhcclust, c_.work.Nworkcol),
                    std::span<const double>(c_.work.fcluster.data(), c_.work.Nworkcol),
                    st_.best_ind, D, st_.bounds, 1, step, pop))
      return false;
    st_.popx_now = std::move(pop);
    // No refits follow the last run; its result goes to the second stage.
    if (run == N_loops) break;
    st_.ScndLife = 1;
    line_refit();
    if (keep() == 1 && Nneb == 1) {
      const int jw = c_.work.Nworkcol - P - 1;
      std::vector<double> col;
      double flux = 0.0;
      if (nebular_refit(col, flux)) {
        // A successful nebular refit replaces the working nebular column and its flux for the next
        // run.
        std::copy(col.begin(), col.end(), c_.work.scluster.col(jw));
        c_.work.fcluster[jw] = flux;
      }
    }
  }
  return true;
}

// Divides every stellar and nebular base column by its flux at lbd_norm,
// once per loaded base (the power-law column is rebuilt after the fit).
bool FitDriver::divide_base() {
  // Every flux is checked before any column is divided, so a failure leaves the base whole.
  // base_divided persists in FitState, so each loaded base is divided once, however many spectra
  // use it.
  if (!st_.base_divided) {
    for (int j = 0; j < c_.pass.Nbasetot - P; ++j) {
      const double f = c_.base.fluxnorm[j];
      if (!(f > 0.0) || !std::isfinite(f)) {
        fail("[VeskFitting] fluxnorm is not positive");
        return false;
      }
    }
    for (int j = 0; j < c_.pass.Nbasetot - P; ++j) {
      double* col = c_.base.s_fluxes.col(j);
      const double f = c_.base.fluxnorm[j];
      for (int i = 0; i < N; ++i) col[i] /= f;
    }
    st_.base_divided = true;
  }
  auto& pr = st_.pristine;
  // Snapshot of the divided nebular column, which start_state restores for later spectra.
  if (!pr.base && Nneb == 1) {
    const int jb = c_.pass.Nbasetot - P - 1;
    pr.s_fluxes_neb.assign(c_.base.s_fluxes.col(jb), c_.base.s_fluxes.col(jb) + N);
    pr.fluxnorm_neb = c_.base.fluxnorm[jb];
    pr.base = true;
  }
  return true;
}

// Two cycles of cut and three runs on the kept components.
bool FitDriver::second_stage() {
  const ParamRanges r = ranges();
  // Full slot count; e.g. 150 columns with P = 1 and L = 0 give 158.
  const int Numparam = c_.pass.Nbasetot + P + 7 + L;
  const SlotLayout lay_all(c_.pass.Nbasetot, Nneb, P, L);
  std::vector<int> indexnew(static_cast<std::size_t>(S), 0), work_index;
  std::vector<double> popx_thr(static_cast<std::size_t>(Numparam), 0.0);
  std::vector<double> g_weight(static_cast<std::size_t>(N), 0.0), g_masked(g_weight);
  for (int cycle = 1; cycle <= 2; ++cycle) {
    st_.Numparam = Numparam;
    ThresholdResult tr;
    threshold_c(std::span<const double>(st_.exploded.data(), Numparam), popx_thr, c_.base.age_base,
                c_.base.fluxnorm, c_.base.mst_base, work_index, indexnew, cr_.Threshold, tr,
                st_.exploded[lay_all.avstar() - 1], c_.pass.qlbdnorm, c_.pass.galsnorm, Numparam, S,
                std::max(1, c_.base.Num_mets), 1);
    // Clamped so that a bad count cannot overrun indexnew.
    const int K = std::clamp(tr.Numfinal, 0, S);
    int Nkeptcol = K;
    // Kept slots are the K stellar ones, the nebular and power-law columns, and the Numparam -
    // Nbasetot non-column slots. Example: Nbasetot 150, Nneb 1, P 1, L 0 and K 20 give 20 + 1 + 1
    // + 8 = 30, the count of a layout with 22 columns.
    const int Nparkept = K + Nneb + P + Numparam - c_.pass.Nbasetot;
    // Reduced base of the cycle.
    const int Ncols = K + Nneb + P;
    // At least one column, so the matrices stay non-empty when nothing is kept.
    ColMatrix s_fl_aux(N, std::max(Ncols, 1), 0.0);
    std::vector<double> fluxbaux(static_cast<std::size_t>(std::max(Ncols, 1)), 0.0);
    std::vector<double> qhcb_aux(fluxbaux.size(), 0.0);
    std::vector<double> popx_aux(kMaxSlots, 0.0);
    popx_aux[0] = st_.exploded[0];
    for (int i = 1; i <= K; ++i) {
      const int cidx = indexnew[i - 1];
      if (cidx < 1 || cidx > S) {
        fail("[VeskFitting] Cut returned a bad index");
        return false;
      }
      popx_aux[i] = st_.exploded[cidx];
      std::copy(c_.base.s_fluxes.col(cidx - 1), c_.base.s_fluxes.col(cidx - 1) + N,
                s_fl_aux.col(i - 1));
      qhcb_aux[i - 1] = c_.base.qhc_base[cidx - 1];
      fluxbaux[i - 1] = c_.base.fluxnorm[cidx - 1];
      fmt::print("(4x,2i5,2f25.5)",
                 {i, cidx, c_.base.age_base[cidx - 1], c_.base.met_base[cidx - 1]});
    }
    // The slots after the K stellar ones copy those after the S stellar ones, shifted by S - K;
    // e.g. reduced slot K + 2 takes full slot S + 2, the nebular column.
    for (int k = K + 2; k <= Nparkept; ++k) popx_aux[k - 1] = st_.exploded[S + 2 + (k - K - 2) - 1];
    // The nebular and power-law columns are appended in the full base's order.
    if (Nneb == 1) {
      ++Nkeptcol;
      const int jb = c_.pass.Nbasetot - P - 1;
      std::copy(c_.base.s_fluxes.col(jb), c_.base.s_fluxes.col(jb) + N, s_fl_aux.col(Nkeptcol - 1));
      fluxbaux[Nkeptcol - 1] = c_.base.fluxnorm[jb];
    }
    if (P == 1) {
      ++Nkeptcol;
      const int jb = c_.pass.Nbasetot - 1;
      std::copy(c_.base.s_fluxes.col(jb), c_.base.s_fluxes.col(jb) + N, s_fl_aux.col(Nkeptcol - 1));
      fluxbaux[Nkeptcol - 1] = c_.base.fluxnorm[jb];
    }
    st_.Nkeptcol = Nkeptcol;
    st_.Nparkept = Nparkept;
    const SlotLayout lay(Nkeptcol, Nneb, P, L);
    // The bounds must give Nparkept slots; any other count means the reduced layout and the slot
    // arithmetic disagree.
    if (second_stage_bounds(st_.bounds, lay, r, cr_.Self_Con, line_table(), st_.AVnebula) !=
        Nparkept) {
      fail("[VeskFitting] Second-stage slots inconsistent");
      return false;
    }

    ColMatrix popxmaux;
    for (int pass = 1; pass <= 3; ++pass) {
      st_.ScndLife = 1;
      // w is 0, 0.5 and 1 over the three passes; both the temperature step and the clipping level
      // follow it.
      const double w = static_cast<double>(static_cast<float>((pass - 1) * 0.5));
      const StageStep step =
          stage_step(w, cr_.Tinitial, cr_.T_ending, cr_.PopConvI, cr_.PopConvF);
      // The convergence mask is rebuilt for the kept layout before each pass.
      set_indexcom(st_.bounds.indexcom, Nkeptcol, Nparkept);
      // Line and nebular refits run before every pass, the first included, on the model of the
      // last engine run.
      if (keep() == 1) {
        line_refit();
        if (keep() == 1 && Nneb == 1) {
          std::vector<double> col;
          double flux = 0.0;
          if (nebular_refit(col, flux)) {
            const int jb = c_.pass.Nbasetot - P - 1;
            std::copy(col.begin(), col.end(), c_.base.s_fluxes.col(jb));
            c_.base.fluxnorm[jb] = flux;
            // The new nebular column goes into the full base and into the reduced base, where it
            // sits just before the power-law column.
            std::copy(col.begin(), col.end(), s_fl_aux.col(Nkeptcol - P - 1));
            fluxbaux[Nkeptcol - P - 1] = flux;
          }
        }
      }
      // A failed refit fails the spectrum: later runs could not be used.
      if (keep() != 1) return false;
      estimate_nebular_av(st_.bounds, lay, popx_aux, st_.AVnebula, line_table(), c_.neb.oel_nebf,
                          c_.neb.qlbdline, 0.1);
      // Residual clipping through the mask.
      const double sig_clip =
          c_.pass.spec_class == 1 ? 9.0 * std::pow(1.0 / 3.0, w) : 12.0 * std::pow(0.25, w);
      // Clipping weights are 1/error, not the 1/error² used elsewhere.
      for (int i = 0; i < N; ++i)
        c_.g.glweight[i] = c_.g.grerrors[i] > 0.0 ? 1.0 / c_.g.grerrors[i] : 0.0;
      int Ntotclip = 0, clipundo = 0;
      clippingmet(head(c_.g.grlambda, N), std::span<const double>(c_.g.grfluxes.data(), N),
                  std::span<const double>(c_.g.glweight.data(), N),
                  std::span<const double>(c_.g.synthesy.data(), N),
                  std::span<const double>(c_.g.grmasked.data(), N), g_weight, g_masked, sig_clip,
                  Ntotclip, 4, N, 1, clipundo, keep(), 1);
      if (keep() != 1) {
        fail("[VeskFitting] Residual clipping failed");
        return false;
      }
      // The new mask replaces grmasked only when clipundo is 0.
      if (clipundo == 0) std::copy(g_masked.begin(), g_masked.end(), c_.g.grmasked.begin());
      ColMatrix pop;
      // popx_aux is the start vector of every pass and is what the cycle maps back.
      if (!run_engine(s_fl_aux, Nkeptcol, std::span<const double>(qhcb_aux.data(), Nkeptcol),
                      std::span<const double>(fluxbaux.data(), Nkeptcol), popx_aux, Nparkept,
                      st_.bounds, cr_.Self_Con, step, pop))
        return false;
      popxmaux = std::move(pop);
    }
    // Back onto all base columns.
    const int NP = popxmaux.nrows;
    std::fill(st_.exploded.begin(), st_.exploded.end(), 0.0);
    st_.popx_now = ColMatrix(NP, Numparam, 0.0);
    auto take = [&](int dst, int src) {  // 1-based slots
      st_.exploded[dst - 1] = popx_aux[src - 1];
      for (int i = 0; i < NP; ++i) st_.popx_now(i, dst - 1) = popxmaux(i, src - 1);
    };
    take(1, 1);
    // Kept component c goes to full slot c + 1.
    for (int i = 1; i <= K; ++i) take(indexnew[i - 1] + 1, i + 1);
    for (int k = S + 2; k <= Numparam; ++k) take(k, K + 2 + (k - S - 2));
  }
  return true;
}

void FitDriver::run() {
  if (!validate()) return;
  // A flag already cleared on entry stops the fit before any state changes.
  if (keep() != 1) return;
  start_state();

  // Plot stem.
  st_.fileplot =
      plot_stem(c_.cl.IsListOn, c_.rs.plot_dir, c_.rs.arq_outs, c_.rs.arqpsuff, c_.rs.arq_peps);

  // Fitted window and edge margins.
  fit_window(c_.g.grlambda, c_.g.grfluxes, c_.g.grerrors, c_.g.grmasked, N, c_.rs.Olsynini,
             c_.rs.Olsynfin);
  edge_margins(c_.g.grlambda, c_.g.grfluxes, c_.g.grerrors, c_.g.grmasked, N, c_.rs.Resolved);

  st_.ScndLife = 0;
  if (cr_.AI_learn == 1) {
    const SlotLayout lay(c_.work.Nworkcol, Nneb, P, L);
    if (set_base_bounds(st_.bounds, lay, ranges(), cr_.Self_Con) <= 0) {
      fail("[VeskFitting] First-stage slots inconsistent");
      return;
    }
    st_.Numparam = st_.bounds.Numparam;
    if (!first_stage(lay)) return;
    // Spreads the working-base result onto all base columns through the cluster maps.
    if (!explode_first_stage(st_.best_ind, st_.exploded, c_.pass.Nbasetot, c_.work.Nworkcol, Nneb, P, L,
                             c_.work.indclust, c_.work.indexbas)) {
      fail("[VeskFitting] Clusters do not fit the base");
      return;
    }
  } else {
    // Without a first stage the second starts from a neutral vector: equal
    // light fractions, unit normalisation, no extinction, the engine's start
    // kinematics within the configured bounds.
    const ParamRanges r = ranges();
    const SlotLayout lay_all(c_.pass.Nbasetot, Nneb, P, L);
    // max(lo, hi) keeps the lo <= hi precondition of std::clamp when a range is inverted.
    st_.exploded[0] = std::clamp(1.0, r.fnormlow, std::max(r.fnormlow, r.fnormupp));
    // Equal light fractions: 1/S each.
    for (int j = 1; j <= S; ++j) st_.exploded[j] = 1.0 / S;
    // The power-law index of 2 is set without clamping to the Power range.
    if (P == 1) st_.exploded[lay_all.plindex() - 1] = 2.0;
    auto inside = [](double v, double lo, double hi) { return std::clamp(v, lo, std::max(lo, hi)); };
    st_.exploded[lay_all.avstar() - 1] = inside(0.0, r.AVredlow, r.AVredupp);
    st_.exploded[lay_all.avneb() - 1] = inside(0.0, r.AVredlow, r.AVredupp);
    st_.exploded[lay_all.vstar() - 1] = inside(0.0, r.v0syslow, r.v0sysupp);
    st_.exploded[lay_all.vneb() - 1] = inside(0.0, r.v0syslow, r.v0sysupp);
    st_.exploded[lay_all.sstar() - 1] = inside(150.0, r.vdsyslow, r.vdsysupp);
    st_.exploded[lay_all.sneb() - 1] = inside(150.0, r.vdsyslow, r.vdsysupp);
    if (L == 1) st_.exploded[lay_all.leak() - 1] = inside(1.0, r.Fill_low, r.Fill_upp);
  }
  // From here on, the vector covers the full base.
  st_.Numparam = c_.pass.Nbasetot + P + 7 + L;

  // Base columns at lbd_norm.
  if (!divide_base()) return;

  // Model of the exploded vector on the whole base.
  for (int i = 0; i < N; ++i) {
    // Weight is 1/error² where both the error and the flux are positive, else 0.
    const double e = c_.g.grerrors[i];
    c_.g.glweight[i] = (e > 0.0 && c_.g.grfluxes[i] > 0.0) ? 1.0 / (e * e) : 0.0;
  }
  {
    double chi2 = 0.0, pen = 0.0, adev = 0.0;
    int lineflag = 1;
    const double c0 = chi2_constant(std::span<const double>(c_.g.grfluxes.data(), N),
                                    std::span<const double>(c_.g.glweight.data(), N), N);
    // chi2, penalty and deviation are discarded; synthesy is passed as the model output span that
    // line_refit later reads.
    obj_func(c_.base.s_fluxes, head(c_.g.grlambda, N),
             std::span<const double>(c_.g.grfluxes.data(), N),
             std::span<const double>(c_.g.glweight.data(), N), head(c_.g.red_term, N),
             head(c_.g.synthesy, N), c0, std::span<double>(st_.exploded.data(), st_.Numparam),
             std::span<const double>(c_.base.fluxnorm.data(), c_.pass.Nbasetot), c_.base.qhc_base,
             em_lines(), N, c_.pass.Nbasetot, chi2, pen, adev, c_.cr.lbd_norm, c_.pass.qlbdnorm, 1, Nneb,
             P, L, cr_.Self_Con, lineflag);
  }
  fmt::print("(a)", {""});
  say("... Threshold");
  if (keep() != 1) return;

  // The return value is not needed: every failing path has already cleared keep.
  second_stage();
}

}  // namespace

// Only std::bad_alloc is caught: it is reported, clears the keep flag and ends the run with
// RunEnd{1}; other exceptions pass through.
void veskfitting(const FitContext& ctx, FitState& st) {
  try {
    FitDriver d(ctx, st);
    d.run();
  } catch (const std::bad_alloc&) {
    problem_report(ctx.rs.arq_prob, {fmt::pad_at("[VeskFitting] Out of memory")});
    ctx.pass.IsKeepOn = 0;
    throw RunEnd{1};
  }
}

}  // namespace vesk::fit
