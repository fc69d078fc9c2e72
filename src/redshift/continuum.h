// Pseudo-continuum of the grid spectrum with the line regions of its spectral
// class bridged, the error spectrum from the scatter about it, and the
// line-region weights.
#pragma once

#include <vector>

namespace vesk {

// The pseudo-continuum step of a pass. All vectors hold NGlambda points.
//   o_lambda (grlambda), o_fluxes (grfluxes), grmasked: in.
//   grsmooth, g1errors: out (flux units of o_fluxes).
//   grweight: 1 written on every treated line region, others untouched.
//   Resolved: instrumental FWHM (Å), absolute value used.
//   N_chunks: number of chunks (values outside 3 .. 500 are treated as 50).
//   sclass: 1 emission-line, 0 absorption-line (others bridge nothing).
//   IsKeepOn: only handed on to the smoothing; never changed.
//   verbose: 1 prints the "[Continuum_G]" report.
void continuum_g(const double* o_lambda, const double* o_fluxes, const double* grmasked,
                 double* grsmooth, double* g1errors, double* grweight, double Resolved,
                 int NGlambda, int N_chunks, int sclass, int IsKeepOn, int verbose);

// Vector form: every vector must hold at least NGlambda points (otherwise
// nothing is done).
void continuum_g(const std::vector<double>& o_lambda, const std::vector<double>& o_fluxes,
                 const std::vector<double>& grmasked, std::vector<double>& grsmooth,
                 std::vector<double>& g1errors, std::vector<double>& grweight,
                 double Resolved, int NGlambda, int N_chunks, int sclass, int IsKeepOn,
                 int verbose);

// Three-point smoothing on an irregular grid: interior points take the mean of
// the value and the line through their neighbours; the ends 0.75/0.25. n <= 2
// leaves yout unchanged. yin and yout must be separate vectors.
void smooth_ok(int n, const double* xin, const double* yin, double* yout);

}  // namespace vesk
