// The statistics record and the emission-line results as the plot reads them.
#include "elines/elines.h"
#include "plot/plot.h"
#include "stats/statistics.h"

namespace vesk {

namespace {
// The view points into m.data without copying it, so it is valid only while the matrix is alive.
Array2DView view(const ColMatrix& m) { return Array2DView::col_major(m.data.data(), m.nrows, m.ncols); }
}  // namespace

// Builds the plot's view of a statistics record. The five matrices become column-major views into
// st, so the result must not be used after st is gone. Every other field is assigned from st under
// the same or a close name. Nleffect is the only value that comes from the caller instead of the
// record.
PlotStats plot_stats_view(const StatsRecord& st, int Nleffect) {
  PlotStats p;
  p.gindivid = view(st.gindivid);
  p.fluxmste = view(st.fluxmste);
  p.fluxmneb = view(st.fluxmneb);
  p.sfhlages = view(st.sfhlages);
  p.sfhmages = view(st.sfhmages);
  p.log_ages = st.log_ages;
  p.auxiliar = st.auxiliar;
  p.Nages = st.Nages;
  p.sfhlbage = st.sfhlbage;
  p.sfhmbage = st.sfhmbage;
  p.sfhl_dev = st.sfhl_dev;
  p.sfhm_dev = st.sfhm_dev;
  p.Nlogt = st.Nlogt;
  p.logsages = st.logsages;
  p.sfhsbage = st.sfhsbage;
  p.sfhnbage = st.sfhnbage;
  p.msingvec = st.msingvec;
  // The best population sums are taken from bst_popx and bst_popm.
  p.sumxbest = st.bst_popx;
  p.summbest = st.bst_popm;
  p.logthalf = st.logthalf;
  p.fluxebst = st.fluxebst;
  p.fluxedev = st.fluxedev;
  p.ew_cebst = st.ew_cebst;
  p.ew__edev = st.ew__edev;
  p.cont_bst = st.cont_bst;
  p.bst_Lage = st.bst_Lage, p.dev_Lage = st.dev_Lage, p.bst_Mage = st.bst_Mage, p.dev_Mage = st.dev_Mage;
  p.bst_Lmet = st.bst_Lmet, p.dev_Lmet = st.dev_Lmet, p.bst_Mmet = st.bst_Mmet, p.dev_Mmet = st.dev_Mmet;
  p.bstLLage = st.bstLLage, p.devLLage = st.devLLage, p.bstLMage = st.bstLMage, p.devLMage = st.devLMage;
  // The metallicity pairs on the plot side are filled from the logZ fields of the record.
  p.bstLLmet = st.bstLlogZ, p.devLLmet = st.devLlogZ, p.bstLMmet = st.bstMlogZ, p.devLMmet = st.devMlogZ;
  p.logMEbst = st.logMEbst, p.logMEdev = st.logMEdev, p.logMCbst = st.logMCbst, p.logMCdev = st.logMCdev;
  p.logPEbst = st.logPEbst, p.logPEdev = st.logPEdev, p.logPCbst = st.logPCbst, p.logPCdev = st.logPCdev;
  p.bstlogQH = st.bstlogQH, p.devlogQH = st.devlogQH;
  p.Blg_QHeI = st.Blg_QHeI, p.Dlg_QHeI = st.Dlg_QHeI, p.BlgQHeII = st.BlgQHeII, p.DlgQHeII = st.DlgQHeII;
  p.log_Lgal = st.log_Lgal, p.log_Ldev = st.log_Ldev;
  p.tauRDbst = st.tauRDbst, p.tauRDdev = st.tauRDdev;
  p.Gextinct = st.Gextinct, p.GextBdev = st.GextBdev, p.Gnebular = st.Gnebular, p.GnebBdev = st.GnebBdev;
  p.v0sysgal = st.v0sysgal, p.v0sysdev = st.v0sysdev, p.vdsysgal = st.vdsysgal, p.vdsysdev = st.vdsysdev;
  p.v0nebgal = st.v0nebgal;
  // The reduced chi-square, its deviation and the best adev come from chi2rbst, chi2rdev and
  // adev_bst.
  p.chi2_red = st.chi2rbst;
  p.chi2_dev = st.chi2rdev;
  p.adevbest = st.adev_bst;
  p.Nleffect = Nleffect;
  return p;
}

// Copies the five line-fit fields the plot reads; nothing is derived.
PlotLines plot_lines_view(const LineFitResults& r) {
  PlotLines p;
  p.paramfit = r.paramfit;
  p.paramerr = r.paramerr;
  p.physical = r.physical;
  p.Flag_BPT = r.Flag_BPT;
  p.bpt_aux = r.bpt_aux;
  return p;
}

}  // namespace vesk
