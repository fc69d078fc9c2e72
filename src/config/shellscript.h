// The command-line reader and its help screens.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/freeread.h"

namespace vesk {

// Reads the command line `args` (the arguments without the program name),
// names the problem log after the run's start stamp `start_stamp` (the text of
// fdate), resolves every option into `rs`, checks and opens the list file of a
// list run (rs.list, rs.N_models, rs.IsDistOn) and fills the default names.
// Returns only for an acceptable command line. Otherwise it prints the help
// and throws RunEnd: status 0 for a help keyword, 2 for a command-line error
// (no argument, a wrong single argument, a bad option, an argument that is
// neither an option nor an option's value, an option without its value, a
// distance or flux unit outside kMinDisMpc .. kMaxDisMpc or kMinFluxUnit ..
// kMaxFluxUnit), 1 for a list file that ends the run (empty, or more than
// 20 % of its spectra missing). A negative -d or -u is replaced (-999, 1)
// with a warning on the screen and in the problem log.
// The driver sets its own counters, timers and go-on flag itself.
void shellscript(const std::vector<std::string>& args, const std::string& start_stamp,
                 const VersionInfo& vi, CommandLine& cl, RunSettings& rs);
void shellscript(int argc, char** argv, const std::string& start_stamp, const VersionInfo& vi,
                 CommandLine& cl, RunSettings& rs);

// Prints the screen chosen by cl.arq_aux1 and the argument count: the hints
// (no argument), a keyword's screen (one argument; "demo" runs DemoFit("SF")),
// or an option's usage lines (two or more). For a single argument that is no
// keyword it prints "Wrong command line -> RunTime Error" and the hints and
// throws RunEnd{2}; otherwise it returns.
void call4help(const CommandLine& cl, const VersionInfo& vi);

// The two hints (five lines).
void helpprint();

// Problem-log name for a start stamp: "./VESK_" + the stamp without "-", "/",
// ":" and blanks + ".LOG". An existing file is never deleted: when the name is
// taken, "_2", "_3", ... is put before ".LOG" until it is free.
std::string problem_log_name(const std::string& start_stamp);

// Normalises the output suffix of a list run once, at start: "NONE" or blank
// stays as it is; a suffix ending in "_" or "." loses that character (a
// suffix that is only "_" or "." becomes ".VESK"); a "." is put in front
// unless it starts with "_" or ".".
std::string normalise_suffix(const std::string& arq_suff);
// The ending of every output stem of a list run: its normalised suffix, or
// ".VESK" when there is none ("NONE" or blank). The bare stem, a marker
// with IsOutput 0, ends so.
std::string stem_suffix(const std::string& norm_suff);

// The line that tells a list line holds a name with a blank that was cut at
// its first blank: "... A name with a blank goes in quotes: " and the name in
// quotes, when the line (blanks around it removed), or the line without a
// last word that is a number (its distance, after two words or more), names
// an existing file (below `gals_dir` unless it is absolute); "" otherwise.
std::string quote_hint(std::string_view line, const std::string& gals_dir);

// The list check of a list run: counts the entries of rs.lst_gals' joined name
// `path`, reports missing spectra, sets rs.N_models and rs.IsDistOn and opens
// rs.list at the first line. Distances and names are read into scratch
// values: no other setting changes. A missing entry named as a temporary
// file of VESK (vesk_temporary_of, with `stem_end` the ending of the run's
// output stems) is not counted as missing. Throws RunEnd{1} for an empty
// list or when more than 20 % of the spectra are missing.
void check_listfile(const std::string& path, const VersionInfo& vi, RunSettings& rs,
                    const std::string& stem_end);

}  // namespace vesk
