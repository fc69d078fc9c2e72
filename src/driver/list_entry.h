// List entries: output stem of a list entry and the distance term.
#pragma once

#include <initializer_list>
#include <string>
#include <unordered_map>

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

// The output stems the entries of a list have taken, each with the first
// entry that took it. Two entries of different files under one stem would
// share every result file, so only the first may have it. The stems are
// compared as the files they name below the output directory ("./a" is "a"),
// and the entries as the spectrum files they name, as written in the list, so
// the decision depends on the list alone: every run on it decides alike.
class OutputStems {
 public:
  struct Entry {
    std::string name;  // as written in the list
    long line = 0;     // its line in the list file
  };
  // Records the stem of an entry; returns the earlier entry of another file
  // that took the same stem, or nullptr when the stem is new or the entry
  // names that entry's file again (a plain repeat).
  const Entry* take(const std::string& outs_dir, const std::string& arq_outs, const std::string& spectrum,
                    const Entry& entry);

 private:
  struct Holder {
    std::string spectrum;
    Entry first;
  };
  std::unordered_map<std::string, Holder> taken_;
};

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
