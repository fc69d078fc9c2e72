// The result plot of a spectrum (`plotveskv02`): one colour Encapsulated
// PostScript page with the spectrum panel, the light- and mass-share age
// panels, a row of residual or zoom panels, a header line and a text block.
//
// Everything the plot reads is handed over explicitly in PlotInputs (const
// views of the driver's, the fit's, the emission-line fit's and the
// statistics' data); what it changes is handed over in PlotTargets.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "config/settings.h"
#include "fit/veskfitting.h"
#include "input/base_library.h"
#include "input/grid_vectors.h"
#include "input/pass_values.h"

namespace vesk {

// Read-only view of a two-dimensional array indexed (row, column) with
// 0-based indices and arbitrary strides, so that the statistics' population
// arrays (individual x pixel, individual x age) can be handed over whatever
// their memory layout. An empty view (data == nullptr) has no rows.
struct Array2DView {
  const double* data = nullptr;
  int nrows = 0, ncols = 0;
  std::ptrdiff_t row_stride = 0, col_stride = 0;

  double operator()(int i, int j) const { return data[i * row_stride + j * col_stride]; }
  bool valid() const { return data != nullptr && nrows > 0 && ncols > 0; }

  // Column-major storage (element (i, j) at data[j * nrows + i]), as ColMatrix.
  static Array2DView col_major(const double* d, int nrows, int ncols) {
    return {d, nrows, ncols, 1, static_cast<std::ptrdiff_t>(nrows)};
  }
  // Row-major storage (element (i, j) at data[i * ncols + j]).
  static Array2DView row_major(const double* d, int nrows, int ncols) {
    return {d, nrows, ncols, static_cast<std::ptrdiff_t>(ncols), 1};
  }
};

// What the plot reads of the statistics step (names as the statistics keep
// them). Rows of the 2-D views are the individuals of the final population.
struct PlotStats {
  Array2DView gindivid, fluxmste, fluxmneb;   // Nindivid x NGlambda
  Array2DView sfhlages, sfhmages;             // Nindivid x Nages
  std::span<const double> log_ages;           // Num_base
  std::span<const double> auxiliar;           // first Nages: distinct log ages, ascending
  int Nages = 0;
  std::span<const double> sfhlbage, sfhmbage, sfhl_dev, sfhm_dev;  // Nages
  int Nlogt = 0;
  std::span<const double> logsages, sfhsbage, sfhnbage;            // Nlogt + 2
  std::span<const double> msingvec;                                // Num_base
  double sumxbest = 0, summbest = 0, logthalf = 0;
  // Balmer arrays in the order Hdelta, Hgamma, Hbeta, Halpha.
  std::span<const double> fluxebst, fluxedev, ew_cebst, ew__edev, cont_bst;
  double bst_Lage = 0, dev_Lage = 0, bst_Mage = 0, dev_Mage = 0;
  double bst_Lmet = 0, dev_Lmet = 0, bst_Mmet = 0, dev_Mmet = 0;
  double bstLLage = 0, devLLage = 0, bstLMage = 0, devLMage = 0;
  double bstLLmet = 0, devLLmet = 0, bstLMmet = 0, devLMmet = 0;  // log10(<Z>/0.02)
  double logMEbst = 0, logMEdev = 0, logMCbst = 0, logMCdev = 0;
  double logPEbst = 0, logPEdev = 0, logPCbst = 0, logPCdev = 0;
  double bstlogQH = 0, devlogQH = 0, Blg_QHeI = 0, Dlg_QHeI = 0, BlgQHeII = 0, DlgQHeII = 0;
  double log_Lgal = 0, log_Ldev = 0;
  double tauRDbst = 0, tauRDdev = 0;
  double Gextinct = 0, GextBdev = 0, Gnebular = 0, GnebBdev = 0;
  double v0sysgal = 0, v0sysdev = 0, vdsysgal = 0, vdsysdev = 0, v0nebgal = 0;
  double chi2_red = 0, chi2_dev = 0;
  double adevbest = 0;   // mean absolute percentage deviation of the best model
  int Nleffect = 1;
};

// What the plot reads of the emission-line fit.
struct PlotLines {
  std::span<const double> paramfit, paramerr;  // 51 lines x 21 values
  std::span<const int> physical;               // 51 flags
  int Flag_BPT = -999;
  std::span<const double> bpt_aux;             // 6 values (missing: shown as 0)
};

// What the plot reads: the run's records and the values of the pass.
struct PlotInputs {
  // fileplot (the plot stem, whole; ".coL.eps" is appended),
  // Olsynini, Olsynfin, L_DisMpc, FluxUnit, Condition, arq_base, arq_mask, arq_conf.
  const RunSettings& rs;
  // lbd_norm, IsNEBcOn, IsNEBcPL, IsLeakOn, Self_Con, Nindivid, Telectro, Delectro.
  const ConfigRecord& cr;
  const PlotConfig& pc;
  const Verbosity& vb;      // VerbRead
  const GridVectors& g;     // the synthesis grid (NGlambda = grlambda.size())
  const BaseLibrary& base;  // met_base, qhc_base, fluxnorm, Num_base, Num_ages, Num_mets
  const fit::FitState& fs;  // the best parameter vector (slot 1 = element 0)
  PlotLines lines;
  PlotStats st;
  // Nbasetot, galsnorm, redshift, rederror, partempo[0] (processor time at the
  // pass start), Sgreater and isort (the window statistics), the best line
  // ratios logBO3Hb, errBO3Hb, logBN2Ha, errBN2Ha.
  const PassValues& pass;
};

// What the plot changes (each NGlambda long, except the scalars).
struct PlotTargets {
  std::span<double> synthesy;   // Best_Fit 1: first and last values set to 0
  std::span<double> grsmooth;   // Smoothed 1: values outside the grid limits set to 0
  std::span<double> flux_ste;   // clamped into the plot window
  std::span<double> flux_neb;   // clamped into the plot window
  double* partempo_end = nullptr;  // processor time read at the plot's start (may be null)
  int* IsKeepOn = nullptr;         // cleared by a failed integration (may be null)
};

struct StatsRecord;
struct LineFitResults;

// Views of the statistics record and of the emission-line results in the form
// the plot reads them (the record must outlive the views).
PlotStats plot_stats_view(const StatsRecord& st, int Nleffect);
PlotLines plot_lines_view(const LineFitResults& r);

// A few results of one plot, for the caller's information.
struct PlotResult {
  std::string file;            // final plot name
  std::string drawn;           // drawing name (differs for a long stem); the library
                               // writes it under a temporary name first
  double nebfract = -999;      // nebular share of the integrated model flux
  int balmer = 0;              // Balmer switch of the text block
  bool written = false;        // the final file was made, complete
  bool failed = false;         // drawn, but the file could not be made
};

// Draws the result plot to trimmed fileplot + ".coL.eps". A stem of 81 or
// more characters with a "/" is drawn under its last path component in the
// working directory, then copied to its full name and the short file removed.
// Never throws for bad data; inconsistent input sizes draw nothing and return
// written = false.
PlotResult plotveskv02(const PlotInputs& in, const PlotTargets& out);

// Colour table of the result plot: issues every colour representation and
// returns the 500-entry metallicity colour table `izcolors` (0-based vector,
// entry k-1 is izcolors(k)).
std::vector<int> pgplotcolor(int Num_mets);

// Graphics font refresh of the plot-configuration step. The graphics library
// in use draws its texts with the system's fonts and reads no packed font
// file, so nothing is written; the call is kept where the pass sequence makes
// it so that a library needing one can be served there.
void font_refresh(int VerbRead);

}  // namespace vesk
