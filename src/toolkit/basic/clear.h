// The clearing family: set a scalar or every element of an array to 0, or to
// the missing value -999 when the flag is exactly 1; with verbose exactly 1
// print what was left behind.
#pragma once

#include <span>

#include "toolkit/colmatrix.h"

namespace vesk {

void cleanaclear(std::span<double> a, int flag = 0, int verbose = 0);   // real vector
void cleanlclear(std::span<int> a, int flag = 0, int verbose = 0);      // integer vector
void cleanmclear(ColMatrix& a, int flag = 0, int verbose = 0);          // real matrix
// A column-major real matrix given by its storage (nrows x ncols).
void cleanmclear(double* a, int nrows, int ncols, int flag = 0, int verbose = 0);
void cleanrclear(double& a, int flag = 0, int verbose = 0);             // real scalar
void cleaniclear(int& a, int flag = 0, int verbose = 0);                // integer scalar

}  // namespace vesk
