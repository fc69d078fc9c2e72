// List entries: output stem of a list entry and the distance term.
#pragma once

#include <initializer_list>
#include <string>
#include <map>
#include <utility>
#include <vector>

#include "config/shellscript.h"  // normalise_suffix, stem_suffix
#include "platform/freeread.h"

namespace vesk {

// Output stem of a list entry: the entry's whole name (a quoted entry may hold
// blanks) without a final "_" or ".", followed by the stems' ending
// (stem_suffix: the normalised suffix, or ".VESK" when there is none). The
// folders of an entry in a sub-folder stay in the stem, so that its results go
// below the output directory as the spectrum lies below the list's; an
// absolute name loses its leading "/" (its results go below the output
// directory too, in the folders of its path).
std::string list_output_stem(const std::string& arq_gals, const std::string& norm_suff);

// Which entries of a list are fitted under their output stems, decided once
// for the whole list, so every run on it decides alike. Entries are compared
// by the file they name (device and inode: the same file under any path or
// name is one spectrum) and stems by where their results land (the stem's
// folder with its links resolved, and its file name). Of the entries under
// one stem the first whose spectrum exists has it; an entry whose spectrum
// does not exist takes no stem.
class OutputStems {
 public:
  struct Entry {
    std::string name;  // as written in the list
    long line = 0;     // its line in the list file
  };
  enum class Kind {
    Own,     // fitted under its stem
    Repeat,  // the file of an earlier entry that is fitted: fitted once
    Taken    // its stem is another entry's: not fitted, nothing written
  };
  struct Decision {
    Kind kind = Kind::Own;
    const Entry* other = nullptr;  // the entry it repeats, or that has its stem
    bool missing = false;          // its spectrum does not exist
  };
  // Decides for every entry of the list (entries in list order).
  void build(const std::vector<Entry>& entries, const std::string& gals_dir, const std::string& outs_dir,
             const std::string& norm_suff);
  bool built() const { return built_; }
  // The decision for the entry on this line of the list (Own for a line not
  // among the entries).
  Decision decide(long line) const;
  // The first entry whose spectrum is this file (device and inode), or nullptr.
  const Entry* entry_of(std::pair<unsigned long long, unsigned long long> file) const;

 private:
  struct Decided {
    Kind kind = Kind::Own;
    std::size_t other = 0;  // index of the entry it repeats, or that has its stem
    bool missing = false;
  };
  std::vector<Entry> entries_;
  std::map<long, Decided> decided_;  // by line
  std::map<std::pair<unsigned long long, unsigned long long>, std::size_t> first_of_file_;
  bool built_ = false;
};

// Where the results of a stem land: its folder with the links of the part
// that exists resolved, and its name ("x/a" with x a link to "." is "a").
std::string result_place(const std::string& stem_path);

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
