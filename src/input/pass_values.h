// The pass's own values: what the steps of a pass find for the spectrum
// (normalisation, redshift, class, names, window statistics, seed) and the
// stages after them read. The driver's pass state holds them; the fit, the
// statistics, the result writers and the plot take them by reference.
#pragma once

#include <string>
#include <vector>

namespace vesk {

struct PassValues {
  int IsKeepOn = 1;                // go-on flag; 0 once the spectrum failed
  std::string cur_base = "NONE";   // base-list name of the pass
  std::string arq_logs;            // the spectrum log
  int seedspec = 0;                // seed of the next engine run; +100 after each run
  double logLumDist = 0.0;         // log10(4 pi D^2), D in cm
  double partempo[2] = {0.0, 0.0};  // processor seconds at the pass start and before the results
  int idt_all = 0;                 // wall-clock seconds of the pass
  // Redshift step.
  double redshift = 0.0, rederror = 0.0;
  int spec_class = 0;              // spectral class (1: emission-line)
  int Nkernel = 41;                // kernel points of the smoothing
  // Grid preparation.
  double galsnorm = -999.0;        // observed flux at lbd_norm
  double llow_fobs = 0.0, lupp_fobs = 0.0;  // window that gave galsnorm [Å]
  int counterr = 0;                // usable grid pixels (every mask rule subtracts its count)
  double Sgreater = 0.0;           // flux threshold of the window statistics of the pass
  int isort = 1;                   // sort switch of the window statistics
  int Nleffect = 1;                // effective number of fitted points
  double dl_cushion = 0.0;         // width of the kinematic edge margin [Å] (mask mode 6)
  // Model columns.
  int Nbasetot = 0;                // base columns: stellar, then nebular, then power law
  double qlbdnorm = 0.0;           // q of the extinction law at lbd_norm
  // Single-component fits of every base column (Nbasetot each).
  std::vector<double> basepopx, basechi2, baseadev, basegext;
  // Best estimates of log [OIII]5007/Hbeta and log [NII]6583/Halpha.
  double logBO3Hb = -999.0, errBO3Hb = -999.0, logBN2Ha = -999.0, errBN2Ha = -999.0;
};

}  // namespace vesk
