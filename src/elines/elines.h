// Emission-line fit: the 51-line list, the group-by-group Gaussian fits with
// their own differential-evolution optimiser, the line statistics (emission-
// line table) and the final line report. The line checks, the BPT class and
// the gas conditions (checks.h, bpt.h, temden.h) work on the same line-fit
// context declared here.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace vesk {

// Sizes of the emission-line table.
inline constexpr int kNumLines = 51;                       // lines of the list
inline constexpr int kLineVals = 21;                       // values per line (3 blocks x 7)
inline constexpr int kLineTable = kNumLines * kLineVals;   // 1071
inline constexpr int kNameLen = 300;                       // length of an em_lines text
inline constexpr int kLineNP = 30;                         // members of the line-fit population
inline constexpr int kLineMaxD = 14;                       // slots of a group's parameter vector
inline constexpr int kLineMaxM = 4;                        // lines of a group (D = 3m + 2 <= 14)

// Index (0-based) of line L (1..51), block b (1..3), quantity q (1..7) in
// paramfit/paramerr: (L-1)*21 + (b-1)*7 + q - 1.
constexpr int line_index(int L, int b, int q) { return (L - 1) * kLineVals + (b - 1) * 7 + q - 1; }

// What one call of the line fit returns; owned by the run driver for the whole
// run (the last call of a spectrum is what the statistics, result files and
// plot read). paramfit/paramerr are contiguous in the documented layout, so
// they can be handed on as spans (fit::EmLines, fit::LineTable).
struct LineFitResults {
  std::array<double, kLineTable> paramfit{};   // emission-line table, -999 = not available
  std::array<double, kLineTable> paramerr{};   // its errors
  std::array<int, kNumLines> physical{};       // -999 no fit, 1 accepted, 0 rejected
  std::array<std::string, kNumLines> em_lines; // names, blank-padded to 300 characters
  // [NII]6583.5/Halpha and [OIII]5006.8/Hbeta families, one value per block.
  std::array<double, 3> n2halpha{}, log_n2ha{}, e___n2ha{}, elogn2ha{};
  std::array<double, 3> o3_hbeta{}, log_o3hb{}, e___o3hb{}, elogo3hb{};
  std::array<double, 6> bpt_aux{};             // always 0 after a call
  int Flag_BPT = -999;                         // -999 undefined, 0..4

  LineFitResults() { clear(); }
  // The state at the start of a call: every number -999 (bpt_aux 0), names
  // empty.
  void clear();

  double& pf(int L, int b, int q) { return paramfit[line_index(L, b, q)]; }
  double pf(int L, int b, int q) const { return paramfit[line_index(L, b, q)]; }
  double& pe(int L, int b, int q) { return paramerr[line_index(L, b, q)]; }
  double pe(int L, int b, int q) const { return paramerr[line_index(L, b, q)]; }
  int& phys(int L) { return physical[L - 1]; }
  int phys(int L) const { return physical[L - 1]; }
};

// The line list (list position L = 1..51).
const char* line_name(int L);        // bare name, e.g. "Halpha"
double line_lambda(int L);           // rest wavelength, Angstrom
int line_group(int L);               // 0..29, or 100 = never fitted
int line_flag(int L);                // 1 for the tied doublet members 26, 28, 40, 42

// Check memory: block values that one group's check keeps for later groups of
// the same call (index b-1 for block b). All -999 at the start of a call.
struct LineCheckMemory {
  // Group 1 ([OIII] doublet).
  std::array<double, 3> o3f_blue{};  // F(26, b)
  std::array<double, 3> o3f__red{};  // F(28, b)
  std::array<double, 3> o3e__red{};  // flux error of 28
  std::array<double, 3> o3s_blue{};  // sigma(26, b)
  std::array<double, 3> o3s__red{};  // sigma(28, b)
  std::array<double, 3> o3overo3{};  // F(28)/F(26)
  // Group 4 (Hbeta).
  std::array<double, 3> h___beta{};  // F(24, b)
  std::array<double, 3> hbe_beta{};  // flux error of 24
  // Group 0 (Halpha and [NII]).
  std::array<double, 3> h__alpha{};  // F(41, b)
  std::array<double, 3> hs_alpha{};  // sigma(41, b)
  std::array<double, 3> hae_alph{};  // flux error of 41
  std::array<double, 3> nii_blue{};  // F(40, b)
  std::array<double, 3> nii__red{};  // F(42, b)
  std::array<double, 3> niie_red{};  // flux error of 42
  std::array<double, 3> niisblue{};  // sigma(40, b)
  std::array<double, 3> niis_red{};  // sigma(42, b)
  std::array<double, 3> n2overn2{};  // F(42)/F(40)
  // Spare three-entry slots for checks that need to remember more.
  std::array<std::array<double, 3>, 8> spare{};

  void reset();  // every entry -999
};

// Working state of one call of de_fitelines, shared by the group loop, the
// three-pass fit, the statistics, the line checks, the gas conditions and the
// final report. Nothing in it survives a call.
struct LineFitContext {
  // Inputs (views of the caller's vectors, first n points used).
  std::span<const double> x_vector, y_vector, w_vector, cont_vec;
  int n = 0;
  double resolution_el = -999.0;
  int resolution_kind = 1;
  int isphyscond = 0;
  int msgon = 0;                 // message switch: 1 when the verbose argument is 1

  // In/out values (copied back to the caller's arguments at the end).
  double Telectro = 10000.0, Delectro = 100.0;
  int islinefitok = 1;
  int IsKeepOn = 1;

  // Outputs.
  LineFitResults res;

  // The line list (index L-1).
  std::array<double, kNumLines> paramlbd{};
  std::array<int, kNumLines> hierarchy{};
  std::array<int, kNumLines> par_flag{};

  // Usable range and the group in progress.
  double lbd_low = 0.0, lbd_upp = 0.0;
  int g = 0;                     // group counter 0..29 (50 ends the loop)
  int m = 0;                     // selected lines of the group
  int nhier = 0;                 // list lines of the group, whatever their wavelength
  std::array<double, kLineMaxM> partofit{};
  std::array<int, kLineMaxM> flag2fit{};
  std::array<int, kLineMaxM> indexvec{};   // list positions (1..51)

  // Fitting window of the group.
  std::vector<double> x_fitted, y_fitted, w_fitted;
  int npix = 0;
  double delta = 0.0;            // smallest step in the window
  double ymax = 0.0;             // largest |y_fitted|

  // Parameter vector layout, bounds, best vector and final population.
  int D = 0;
  std::array<double, kLineMaxD> parv_min{}, parv_max{}, best_ind{};
  std::array<std::array<double, kLineMaxD>, kLineNP> popxbest{};  // [member][slot]
  std::vector<double> curves_f;  // kLineNP x npix, member i at [i*npix]
  double K = 0.0;                // optimiser's combination factor

  // Lines that got statistics from their group's fit in this call. A check
  // may mark a line without a fit as rejected (0) while the groups run; the
  // tail gives every such line back its "no fit" value -999.
  std::array<bool, kNumLines> hasfit{};

  // Line-check window and flags.
  double sigrtlow = 0.8, sigrtupp = 1.2, dvel_low = -120.0, dvel_upp = 120.0;
  int ishainrange = 0;
  int ishachecked = 0;
  int ampfail = 0, sigfail = 0, velfail = 0;
  LineCheckMemory mem;

  // 1-based shortcuts.
  double lbd(int L) const { return paramlbd[L - 1]; }
  int hier(int L) const { return hierarchy[L - 1]; }
  int& phys(int L) { return res.phys(L); }
  double& pf(int L, int b, int q) { return res.pf(L, b, q); }
  double& pe(int L, int b, int q) { return res.pe(L, b, q); }
};

// Fills em_lines (blank-padded to 300), paramlbd, hierarchy and par_flag.
void fill_line_list(LineFitContext& ctx);

// The emission-line fit. Wavelengths x_vector (increasing), continuum-
// subtracted fluxes y_vector, weights w_vector (a point takes part when its
// weight is above 0) and the continuum cont_vec, first n points of each.
// Refills `res` from scratch. nlines/nvals must be 51/21. isphyscond 1 re-
// estimates Telectro and Delectro. isbalmerabs and isplotlinefit are accepted
// for the calling shape; 0 is the only behaviour. islinefitok returns the flag
// of the last group. IsKeepOn is 1 on return unless a continuum lookup of the
// statistics failed or the arguments are inconsistent (message, outputs -999).
// verbose 1 prints the fit's messages and the final line report (which also
// appends the rest wavelength to each em_lines name).
void de_fitelines(std::span<const double> x_vector, std::span<const double> y_vector,
                  std::span<const double> w_vector, std::span<const double> cont_vec, int n,
                  LineFitResults& res, double resolution_el, int nlines, int nvals,
                  int isphyscond, double& Telectro, double& Delectro, int isbalmerabs,
                  int& islinefitok, int resolution_kind, int isplotlinefit, int& IsKeepOn,
                  int verbose);

// ---- Pieces of the fit, exposed for the checks and for testing ----

// Usable range of the call (lbd_low, lbd_upp), from the weighted points.
void usable_range(LineFitContext& ctx);

// Selects the lines of group ctx.g, cuts its window and sets D, delta, ymax
// and the bounds. Returns false when the group has no line in range (m = 0) or
// a window of 10 points or fewer (then islinefitok = 0).
bool setup_group(LineFitContext& ctx);

// Three-pass fit of the group set up in ctx (best_ind, popxbest, curves_f,
// islinefitok).
void executionfit(LineFitContext& ctx);

// Fitness routine: model curve zdat of vector v (D slots) on the n points and
// the weighted chi-square of the points with w > 0.
void gaussian(const double* v, const double* x, const double* y, const double* w, double* zdat,
              int n, int D, double& chi2);

// True when no wavelength of x[0 .. n-1] is below its predecessor (a value
// that is not a number breaks the order).
inline bool wavelengths_rising(const double* x, int n) {
  bool rising = true;
  for (int i = 1; i < n && rising; ++i) rising = x[i] >= x[i - 1];
  return rising;
}

// gaussian for wavelengths known not to decrease (the caller has checked x
// once with wavelengths_rising): the same results without the check on every
// call.
void gaussian_rising(const double* v, const double* x, const double* y, const double* w,
                     double* zdat, int n, int D, double& chi2);

using LineFitness = void (*)(const double* v, const double* x, const double* y, const double* w,
                             double* zdat, int n, int D, double& chi2);

// Line-fit differential evolution. popx_now is NP x D row-major (member i at
// [i*D]); curves is NP x n (member i at [i*n]). Returns the best vector in
// best_ind and its fitness in bestfit.
void de_optimized(LineFitness fitness, int D, const double* parv_min, const double* parv_max,
                  int NP, int batch, double F, double CR, double& K, double* best_ind,
                  double& bestfit, int& nevals, double T, const double* x, const double* y,
                  const double* w, int n, double* curves, double* popx_now, int startflag,
                  int& ngener, double Rthresh);

// Random permutation of 1..n (ties ranked by position).
void mudarind(int n, int* out);
// The ranks (from 1) of the draws r[0 .. n-1], equal draws ranked by
// position: the permutation mudarind makes of its draws.
void rank_draws(int n, const double* r, int* out);

// Median of the 30 values above `threshold` (-999 when none); shell != 0
// sorts with Shell sort, else quicksort.
double medianarray(std::span<const double> values, double threshold, int shell = 1);

// Statistics of line L whose centre is slot s (1-based, 3k-2) of the group's
// vector: writes its 21 paramfit/paramerr entries; may clear ctx.IsKeepOn.
void calculastats(LineFitContext& ctx, int L, int s);

// Final line report (verbose calls): prints the table and rewrites em_lines
// as name(1:8) + " " + rest wavelength.
void final_line_report(LineFitContext& ctx);

}  // namespace vesk
