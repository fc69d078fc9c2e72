// Objective of the population fit: the model of one parameter vector on the
// synthesis grid, its weighted chi-square, the Balmer-line penalty, the mean
// absolute deviation and the line-consistency flag.
#pragma once

#include <span>
#include <vector>

#include "toolkit/colmatrix.h"

namespace vesk::fit {

// Emission-line inputs of the objective (the emission-line fit's table and the
// nebular model's line data).
struct EmLines {
  std::span<const double> oel_nebf;  // energy per ionising photon, nebular lines (>= 4)
  std::span<const double> qlbdline;  // A(lambda)/A(V) at the nebular lines (>= 4)
  std::span<const double> paramfit;  // nlines * nvals
  std::span<const double> paramerr;  // nlines * nvals
  std::span<const int> physical;     // >= 41 flags
  int Flag_BPT = -999;
  int nlines = 51;
  int nvals = 21;
};

// Scalars of one parameter vector, after the vector has been rewritten.
struct VecScalars {
  double F = 0, Astar = 0, An = 0, E0 = 1, g = 1, L = 1, Q = 0;
  double nebfac = 0;   // factor of the nebular column before its extinction
  double plfac = 0;    // F x amplitude
  double plexp = 0;    // index - 2 in single precision
  int S = 0;
};

struct PixelData;

// Figures of one evaluation.
struct ObjFigures {
  double chi2 = 0.0;
  double penalty = 0.0;
  double adev = 0.0;
  int lineflag = 1;
};

// The objective. b_fluxes holds Ncols base columns on the grid (stellar, then
// nebular when IsNEBcOn = 1, then power law when IsNEBcPL = 1; the power-law
// column is never read). popx_aux is rewritten: stellar fractions made
// |x|/sum|x| (or 1/S), nebular A_V tied to the stellar one unless free.
// synthesy receives the model on the first NGlambda points. Neff is the
// divisor of the mean deviation.
void obj_func(const ColMatrix& b_fluxes, std::span<const double> o_lambda,
              std::span<const double> o_fluxes, std::span<const double> o_weight,
              std::span<const double> red_term, std::span<double> synthesy, double chi2_const,
              std::span<double> popx_aux, std::span<const double> fluxnorm,
              std::span<const double> qhc_base, const EmLines& lines, int NGlambda, int Ncols,
              double& chi2, double& penalty, double& adev, double lbd_norm, double qlbdnorm,
              int Neff, int IsNEBcOn, int IsNEBcPL, int IsLeakOn, int Self_Con, int& lineflag);

// Sum over the grid of o_weight * o_fluxes^2 (the chi-square constant).
double chi2_constant(std::span<const double> o_fluxes, std::span<const double> o_weight,
                     int NGlambda);

// The same objective prepared once for many evaluations (the engine's hot
// path): only the pixels with positive weight and positive observed flux are
// evaluated, through an index list fixed at prepare(); the base columns are
// packed to those pixels by set_base(). Results equal obj_func's up to
// floating-point rounding.
class FastObjective {
 public:
  struct Setup {
    std::span<const double> o_lambda, o_fluxes, o_weight, red_term;
    std::span<const double> fluxnorm, qhc_base;  // per column
    EmLines lines;
    int NGlambda = 0, Ncols = 0;
    double chi2_const = 0.0, lbd_norm = 4020.0, qlbdnorm = 0.0;
    int Neff = 1, IsNEBcOn = 0, IsNEBcPL = 0, IsLeakOn = 0, Self_Con = 0;
  };

  void prepare(const Setup& s);
  // Packs the weighted pixels of the first Ncols columns of `base`.
  void set_base(const ColMatrix& base);
  // Rewrites popx_aux as obj_func does and returns the figures; no model.
  ObjFigures eval(std::span<double> popx_aux);
  // eval for nv vectors at once (vector n at X + n * ldx, each rewritten),
  // figures into out[0 .. nv): the base is read once for all of them, and
  // every figure equals eval's bit for bit.
  void eval_batch(double* X, int nv, int ldx, ObjFigures* out);
  int npix() const { return static_cast<int>(idx_.size()); }

 private:
  Setup s_;
  std::vector<int> idx_;          // weighted pixels
  std::vector<double> o_, w_, r_, inv_o_, lnl_;
  std::vector<double> pk_;        // stellar columns at the weighted pixels, eight pixels per group
  std::vector<double> nebp_;      // nebular column at the weighted pixels
  std::vector<double> xs_;        // fractions, one vector per column
  std::vector<int> nz_;           // columns of the non-zero fractions of one vector
  bool finite_ = false;           // every value of the packed base is finite
  std::vector<double> stel_;
  std::vector<VecScalars> vs_;   // batch: scalars of each vector
  std::vector<double> xb_;        // batch: fractions, S per vector
  std::vector<double> stb_;       // batch: stellar sums of one pixel chunk, for up to kWide vectors
  std::vector<double> acc_;       // batch: chi-square and deviation lane sums, per vector
  // Doubles of packed base read per batch chunk (a slice that stays in cache).
  static constexpr int kBatchSliceDoubles = 16384;
  PixelData pixels() const;
  int S_ = 0;
  double rmax_ = 0.0, lmax_ = 0.0;  // largest |red_term|, |ln(lambda/lbd_norm)|
};

// 10^x for every element, vectorisable; x clamped to +-300.
void pow10_array(const double* x, double* out, int n);
// exp(x) for every element, vectorisable; x clamped to [-700, 700].
void exp_array(const double* x, double* out, int n);

}  // namespace vesk::fit
