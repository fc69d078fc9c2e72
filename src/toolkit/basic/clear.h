// The clearing family: set a scalar or every element of an array to 0, or to
// the missing value -999 when the flag is exactly 1; with verbose exactly 1
// print what was left behind.
#pragma once

#include <complex>
#include <span>

#include "toolkit/colmatrix.h"

namespace vesk {

void cleanaclear(std::span<double> a, int flag = 0, int verbose = 0);   // real vector
void cleancclear(std::span<std::complex<double>> a, int flag = 0, int verbose = 0);  // complex vector
void cleanlclear(std::span<int> a, int flag = 0, int verbose = 0);      // integer vector
void cleanmclear(ColMatrix& a, int flag = 0, int verbose = 0);          // real matrix
// A column-major real matrix given by its storage (nrows x ncols).
void cleanmclear(double* a, int nrows, int ncols, int flag = 0, int verbose = 0);
// A three-dimensional real array given by its storage (n1 x n2 x n3), the
// first index running fastest.
void cleantclear(double* a, int n1, int n2, int n3, int flag = 0, int verbose = 0);
void cleanrclear(double& a, int flag = 0, int verbose = 0);             // real scalar
void cleaniclear(int& a, int flag = 0, int verbose = 0);                // integer scalar

}  // namespace vesk
