// List entries: output stem of a list entry and the distance term.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/freeread.h"

namespace vesk {

// Normalises the output suffix of a list run once, at start: "NONE" or blank
// stays as it is; a suffix ending in "_" or "." loses that character (a
// suffix that is only "_" or "." becomes ".VESK"); a "." is put in front
// unless it starts with "_" or ".".
std::string normalise_suffix(const std::string& arq_suff);

// Output stem of a list entry: the entry's name up to its first blank without
// a final "_" or ".", followed by the normalised suffix, or ".VESK" when there
// is none. The folders of an entry in a sub-folder stay in the stem, so that
// its results go below the output directory as the spectrum lies below the
// list's; an absolute name loses its leading "/" (its results go below the
// output directory too, in the folders of its path).
std::string list_output_stem(const std::string& arq_gals, const std::string& norm_suff);

// Makes the folders of a stem that holds a "/" below each of the output
// directories given (blank or "NONE" ones are passed over) when they are
// missing; a folder that cannot be made is left to the writers to report.
void make_result_folders(const std::string& arq_outs, std::initializer_list<std::string> dirs);

// The spectrum file of an entry: its name below the spectra's directory, or
// the name itself when it is absolute.
std::string spectrum_file(const std::string& gals_dir, const std::string& arq_gals);

// Whether a list line gives a distance that can be used (a finite number).
bool entry_distance(const io::NamedNumber& e);

// log10(4 pi D^2) with D in cm for a distance in Mpc; 0 for D = 0 and the
// 10 Mpc value for a distance that was not given (negative).
double lum_dist_term(double L_DisMpc);

}  // namespace vesk
