// List entries: output stem of a list entry and the distance term.
#pragma once

#include <string>

namespace vesk {

// Normalises the output suffix of a list run once, at start: "NONE" or blank
// stays as it is; a suffix ending in "_" or "." loses that character (a
// suffix that is only "_" or "." becomes ".VESK"); a "." is put in front
// unless it starts with "_" or ".".
std::string normalise_suffix(const std::string& arq_suff);

// Output stem of a list entry: the entry's name up to its first blank without
// a final "_" or ".", followed by the normalised suffix, or ".VESK" when there
// is none.
std::string list_output_stem(const std::string& arq_gals, const std::string& norm_suff);

// log10(4 pi D^2) with D in cm for a distance in Mpc; 0 for D = 0 and the
// 10 Mpc value for a distance that was not given (negative).
double lum_dist_term(double L_DisMpc);

}  // namespace vesk
