// The population fit of one spectrum: a first stage of differential-evolution
// runs on the working base, the spreading of its best vector over all base
// columns, and two cycles of a component cut followed by three runs on the
// kept components, with the emission lines and the nebular continuum refitted
// between the runs.
//
// The run driver owns everything the fit works on; it hands its records over
// by reference in a FitContext, with the values of the pass, and keeps one
// FitState for the whole run.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "config/settings.h"
#include "elines/elines.h"
#include "fit/params.h"
#include "input/base_library.h"
#include "input/grid_vectors.h"
#include "input/pass_values.h"
#include "input/working_base.h"
#include "nebular/nebular_lines.h"
#include "toolkit/colmatrix.h"

namespace vesk::fit {

// What the fit leaves for the rest of the pass, and what it keeps between
// spectra so that each spectrum starts from the same state. One per run.
struct FitState {
  // Best vector on all base columns (kMaxSlots slots, 0 beyond Numparam and
  // for every stellar column the last cut dropped).
  std::vector<double> exploded = std::vector<double>(kMaxSlots, 0.0);
  // Final population, Nindivid rows x Numparam slots (individual x slot),
  // in the layout of `exploded`, 0 for dropped components.
  ColMatrix popx_now;
  // Best vector of the first stage on the working base (kMaxSlots slots).
  std::vector<double> best_ind = std::vector<double>(kMaxSlots, 0.0);
  // Bounds and convergence mask of the last setting (bounds.Numparam is the
  // slot count of that setting: the second-stage count after the fit).
  FitBounds bounds;
  int Numparam = 0;   // whole-base slot count after the fit
  int Nkeptcol = 0;   // columns of the last second-stage base (kept + nebular + power law)
  int Nparkept = 0;   // slots of the last second-stage vector
  double AVnebula = 0.0;     // last nebular A_V from the Balmer decrement (0 at each spectrum start)
  int ScndLife = 0;
  double chi2_best = 0.0;    // of the last engine run
  double penalty_best = 0.0;
  int Converge = 0;          // convergence verdict of the last engine run
  int Nglobal_steps = 0;     // trial evaluations of the last engine run
  double Tnowloop = 0.0;     // temperature of the last engine run
  std::string fileplot;      // plot stem of the spectrum

  // Start state of what the refits change, taken on the first call after the
  // base was loaded and restored at the start of every later call: the
  // nebular column of the working base and of the whole base with their
  // fluxes at lbd_norm, and the nebular line table.
  struct Pristine {
    bool work = false, base = false;
    std::vector<double> scluster_neb, s_fluxes_neb, oel_nebl, oel_nebf;
    double fcluster_neb = 0.0, fluxnorm_neb = 0.0;
  } pristine;
  // The base columns of s_fluxes have been divided by their fluxnorm (done
  // once per loaded base, by the first fit that reaches that step).
  bool base_divided = false;

  // Call when a (new) base library has been loaded: forgets the pristine
  // copies and the division.
  void on_base_loaded() {
    pristine = Pristine{};
    base_divided = false;
  }
  // Call when the nebular lines and column were made again for other gas
  // conditions: the next call takes them as its start state.
  void on_nebular_model() { pristine = Pristine{}; }
};

// The run's records the fit works on, and the values of the pass. Grid
// vectors hold at least NGlambda points, base tables one entry per column.
// Columns and slots follow the base order: stellar columns, then the nebular
// column (IsNEBcOn = 1), then the power-law column (IsNEBcPL = 1).
struct FitContext {
  // The grid: fluxes, errors and mask changed by the window, the margins and
  // the clipping; glweight, synthesy (model of the latest best vector) and
  // residual (observed minus model, handed to the line refits) rewritten.
  GridVectors& g;
  // The base on all columns (Nbasetot of them): its columns are divided by
  // their fluxes at lbd_norm once, the nebular column and its entry of
  // fluxnorm renewed by the refits. Its clustering's tables are in `work`.
  BaseLibrary& base;
  // Working base of the first stage (its nebular column renewed). indclust(k)
  // the cluster of stellar working column k, indexbas(j) the cluster of
  // stellar base element j (negative for an element set aside as a copy);
  // both empty, or both the identity, when the base was not clustered.
  WorkingBase& work;
  // Nebular lines (>= 63 entries), renewed by the refits, and the extinction
  // law at them (>= 4).
  NebularLines& neb;
  // Switches, ranges, engine settings, lbd_norm of the pass; Telectro and
  // Delectro are renewed by the line refits.
  ConfigRecord& cr;
  // Synthesis range, resolution, -g condition, plot names and problem log;
  // arq_peps of a single run takes arq_outs when empty or "NONE".
  RunSettings& rs;
  // Emission-line results, renewed by the refits.
  LineFitResults& lines;
  // The configured gas conditions of the pass (Telectro, Delectro): the
  // values the line refits start from.
  const SavedConfig& saved;
  const CommandLine& cl;  // IsListOn (the plot name)
  const Verbosity& vb;    // VerbAll, VerbProc
  // The pass's values: Nbasetot, qlbdnorm, galsnorm, spec_class read;
  // seedspec (+100 after each engine run) and IsKeepOn (0 when the spectrum
  // failed) changed.
  PassValues& pass;
};

// The population fit of one spectrum (called only while ctx.pass.IsKeepOn is 1).
// Leaves st.exploded, st.popx_now, ctx.g.synthesy, ctx.g.residual, the renewed
// line table and gas conditions, st.fileplot, st.bounds and st.Numparam, and
// the grid fluxes, errors and mask changed by the window, the margins and the
// clipping. A failure of any stage reports it (where the stage does not) and
// sets ctx.pass.IsKeepOn to 0; it fails this spectrum only. The nebular column,
// its flux at lbd_norm, the nebular line table, the gas conditions and the
// nebular A_V start every call from the state before the first call.
// Throws vesk::RunEnd only where a stage it calls ends the run.
void veskfitting(const FitContext& ctx, FitState& st);

}  // namespace vesk::fit
