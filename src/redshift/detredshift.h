// Redshift and spectral class of an observed spectrum by cross-correlation of
// its line residuals with built-in emission, absorption and post-starburst
// line templates, with a Gaussian fit of the winning correlation peak.
#pragma once

#include <string>
#include <vector>

namespace vesk {

// Speed of light in km/s used by the redshift step.
inline constexpr double kLightSpeed = 299792.458;

// Spectral class: 1 emission-line, 0 absorption-line, -1 post-starburst.
inline constexpr int kClassEmission = 1;
inline constexpr int kClassAbsorption = 0;
inline constexpr int kClassPostStarburst = -1;

// The redshift step of a pass.
//   o_lambda, o_fluxes: n points, wavelengths ascending and evenly spaced (Å).
//   z, zerror: results (redshift units).
//   v_min, v_max, delta_v: velocity search in km/s; delta_v is rewritten when
//     the grid would have fewer than 2 points.
//   linewidth: instrumental FWHM in Å (the driver passes Resolved).
//   Near_Pts: template placement switch (the driver passes 1).
//   Nkernel: kernel points of the smoothings.
//   Interpol: not used (the driver passes 1).
//   Type_red: printed only (the driver passes 1).
//   sclass: spectral class (1, 0 or -1).
//   arq_outs: the spectrum log's name (problem reports of a failed search).
//   arq_plot: redshift plot stem; "NONE" or blank = no plot.
//   IsKeepOn: go-on flag; set to 0 on failure (v_min at or below -c, no
//     usable points, a correlation peak on the first or last trial velocity
//     of a window wider than one velocity), never set from 0 back to 1.
//   verbose: 1 prints the "[DetRedshift]" report.
//   why: when given, receives the reason lines of a peak on the window's
//     edge (also reported on the screen and in the log arq_outs).
void detredshift(const double* o_lambda, const double* o_fluxes, double& z, double& zerror,
                 double v_min, double v_max, double& delta_v, double linewidth, int n,
                 int Near_Pts, int Nkernel, int Interpol, int Type_red, int& sclass,
                 const std::string& arq_outs, const std::string& arq_plot, int& IsKeepOn,
                 int verbose, std::vector<std::string>* why = nullptr);

// Convenience form on vectors (n = o_lambda.size(), which must equal
// o_fluxes.size(); a mismatch fails the pass).
void detredshift(const std::vector<double>& o_lambda, const std::vector<double>& o_fluxes,
                 double& z, double& zerror, double v_min, double v_max, double& delta_v,
                 double linewidth, int Near_Pts, int Nkernel, int Interpol, int Type_red,
                 int& sclass, const std::string& arq_outs, const std::string& arq_plot,
                 int& IsKeepOn, int verbose);

// Rest-frame resampling: resampled(i) = f read at o_lambda(i) * (1 + z), by
// linear interpolation, 0 outside the table. rest_lambda is a work vector of
// n points. z <= -1 (or not a number) sets IsKeepOn = 0 and changes nothing.
void redshift_sp(const double* o_lambda, const double* o_fluxes, double* rest_lambda,
                 double* resampled, double z, int n, int unused_int,
                 const std::string& unused_text, int& IsKeepOn, int verbose);

// Builds a template spectrum on o_lambda from a line list (centre, weight,
// half width, m rows). Near_Pts 0 = window around the centre, 1 = window around
// the pixel nearest to the centre, other values = all zeros.
void simulateels(const double* o_lambda, double* o_fluxes, int n, const double* r_lambda,
                 const double* weights, const double* halfwidths, int m, int Near_Pts,
                 int IsKeepOn, int verbose);

// target(i) = source(i) where source(i) >= threshold; elsewhere fill(i) when
// fill is given, else target(i) is kept. NaN counts as below the threshold.
void replace_ima(const double* source, double* target, double threshold, int n,
                 const double* fill = nullptr);

// Hook of the redshift plot, drawn at the end of the redshift step when the
// plot stem is neither "NONE" nor blank. Everything it draws from is handed
// over here; the plot itself is built elsewhere.
struct RedshiftPlotData {
  const double* o_lambda = nullptr;
  const double* o_fluxes = nullptr;
  const double* residual = nullptr;   // observed minus smoothed, 0 outside the working range
  int n = 0;
  const double* velocity = nullptr;   // trial redshifts
  const double* ce_array = nullptr;
  const double* ca_array = nullptr;
  const double* cp_array = nullptr;
  int Nvel_pts = 0;
  const double* x_fine = nullptr;     // fine grid of the fitted Gaussian
  const double* y_fine = nullptr;     // fitted Gaussian on it
  int N_fine = 0;
  double z = 0, zerror = 0, z__gauss = 0, z_efound = 0, z_afound = 0, z_pfound = 0,
         zto_left = 0, ztoright = 0;
  int sclass = 0;
  std::string fileplot;               // plot stem (".coL.eps" is appended)
};
using RedshiftPlotHook = void (*)(const RedshiftPlotData&);

// Installs the routine that draws the redshift plot (nullptr = none). Until
// one is installed, a requested redshift plot is not drawn.
void set_redshift_plot_hook(RedshiftPlotHook hook);

}  // namespace vesk
