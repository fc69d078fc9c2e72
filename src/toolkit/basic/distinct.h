// Distinct values of a vector within a tolerance, and the finiteness test.
#pragma once

#include <span>

namespace vesk {

// outarray[0..n-1] := the values of inputarr none of which lies within tolerance (bounds included) of an earlier kept one, in order of first appearance; other places untouched; verbose 1 prints them.
void removeduplo(std::span<const double> inputarr, std::span<double> outarray, int& n,
                 double tolerance, int verbose);

// True when xx_value is finite (neither infinite nor NaN); verbose 1 prints a report.
bool isvalfinite(double xx_value, int verbose = 0);

}  // namespace vesk
