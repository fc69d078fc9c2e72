// Random start composition of the stellar components of one individual.
#pragma once

#include <span>

namespace vesk::fit {

// Fills popx_vec (n = its size, >= 1) with fractions summing to 1; no drawn
// fraction exceeds `maximum` (the last of the random order takes the rest).
// Refuses (returns false, vector cleared) a maximum outside (0, 1.1).
bool generatepop(std::span<double> popx_vec, double maximum, int verbose = 0);

}  // namespace vesk::fit
