// Skip-and-claim test of a spectrum's results.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace vesk {

// The name every result file of a spectrum starts with: the output directory
// followed by the output stem, each whole (a name may hold blanks; only the
// blanks around it are left out).
std::string result_stem(const std::string& outs_dir, const std::string& arq_outs);

// Marker name: result_stem(outs_dir, arq_outs) + "_1D.fits" (IsOutput 1),
// ".ascii" (2 or 3) or nothing (any other value).
std::string marker_name(const std::string& outs_dir, const std::string& arq_outs, int IsOutput);

// The four lines a marker note starts with: the spectrum's stem, whether its
// results exist (filexist 'F' in a claim note, 'T' in the note that marks a
// spectrum done when no result file does) and the time stamp.
std::string marker_note(const std::string& stem, char filexist, const std::string& stamp);

// What the skip-and-claim test found.
enum class Claim {
  Off,        // the test is switched off: nothing tested, nothing written
  Claimed,    // the spectrum is this run's now
  TakenOver,  // a claim whose run died on this host was taken over
  Redone,     // an incomplete result (a crash left it) was replaced by this run's claim
  Done,       // a finished result exists: skipped
  Running,    // claimed by a run that is still working on it: skipped
  Elsewhere,  // claimed by a run of another host, or of unknown owner: skipped
  Foreign,    // a file VESK did not write is at the marker's name: left alone, the spectrum fails
  OtherInput, // the finished results at the stem are another input's: left alone, the spectrum fails
  Failed      // the claim note could not be written: the spectrum fails
};
struct SkipOutcome {
  Claim claim = Claim::Off;
  std::string marker;  // the marker's name
  std::string detail;  // owner of another claim, or the reason of a failure
  files::Owner owner;  // owner of another claim (TakenOver, Running, Elsewhere)
};

// With IsSkipOn 1: claims the spectrum by creating its marker exclusively with
// a claim note (four lines and the owner's line), or, when the marker already
// exists, sets IsKeepOn to 0 so the pass is skipped: a finished result, or
// the claim of a run that still works (or of another host). The claim note of
// a run that died on this host is taken over, and so is a result that is not
// complete (without -delay): the spectrum is fitted again; a file at the
// marker's name that VESK did not write (a spectrum, a table of the user's) is
// never touched: the pass fails (outcome Foreign) and the file stays; a claim this run makes is held
// (files::hold) until its marker is written or given back. A claim note that cannot be
// written fails the pass (IsKeepOn 0, outcome Failed). With IsDelayOn 1 an
// existing marker of four lines or more ends the run (throws RunEnd{1}); a
// shorter one is reported as badly processed and the pass goes on.
void skippedfile(const std::string& outs_dir, const std::string& arq_outs, int IsOutput,
                 int IsSkipOn, int IsDelayOn, int& IsKeepOn, SkipOutcome* outcome = nullptr);

// A claim note (not a result file): its first two lines are the note's.
bool is_claim_note(const std::string& contents);
// The input an ASCII report names (its "[arq_gals]" line: the name as the
// run that wrote it was given it, cut to 40 characters, without the blanks
// around it); "" when `head`, the report's first bytes, is no report of
// VESK's or names none.
std::string report_input(const std::string& head);
// The same for the report on disk ("" when it is missing or cannot be read).
std::string report_input_of(const std::string& path);

// The input a spectrum's results were fitted on, as the spectrum log notes
// it when the results are written (an "[InputFile]" entry): the name the run
// was given (without the folder, as the report's "[arq_gals]" line, whole),
// the file's whole path (absolute, its links followed) and its size and
// digest, so that another input is told whatever its name shares with it;
// and the whole path of the name itself (its folder's, the folder's links
// followed, and the file name as given, a link not followed), so that
// another file under that very name is told from one of the same name
// elsewhere.
struct InputRecord {
  std::string name;  // as the run was given it
  std::string path;  // absolute, links followed, as a message shows it (names::printable)
  long long size = -1;
  std::string digest;  // files::file_digest
  // The name's whole path, as a message shows it but with each backslash
  // doubled (other bytes, other text); "" in a note of an earlier release,
  // which does not tell it.
  std::string at;
};
// The record of the spectrum file `file` given as `name`; `found` false (and
// nothing to note) when the file cannot be read.
InputRecord input_record(const std::string& name, const std::string& file, bool& found);
// The lines of its log entry (without the entry's title and stamp).
std::vector<std::string> input_record_lines(const InputRecord& r);
// The last record a spectrum log holds; false when it holds none (a log of
// an earlier release, or none).
bool recorded_input(const std::string& log, InputRecord& r);
// Whether `file` is the input a record names: the same file under any path
// (its whole path, or the file that path leads to), or a file of the same
// size and bytes (the same spectrum moved or copied).
bool same_recorded_input(const InputRecord& r, const std::string& file);
// Whether `file` is given by the name the record's input was fitted under:
// the same file name, byte for byte, in the same folder, however the name is
// written ("s.txt", "./s.txt", its absolute path, through a link to the
// folder). A file of the same name in another folder is not; nor is any
// where the record does not tell the name's folder (an earlier release's).
bool named_alike(const InputRecord& r, const std::string& file);
// Whether the contents of a marker were written by VESK: empty (made and not
// yet filled), a note, or the start of a result of the marker's kind (a FITS
// image whose first header carries VESK's release card, an ASCII report that
// starts with VESK's title lines). Anything else is a file of the user's.
bool written_by_vesk(const std::string& contents, int IsOutput);
// What a file is when VESK wrote it, judged from its first bytes (its
// primary header, its first lines) and, for a plot, its name: "a result
// image" (a FITS file whose primary header carries VESK's release card), "an
// ASCII report", "a sample table" (a text whose header carries the release
// card), "a log" (a problem or spectrum log, whatever entry it starts with),
// "a claim note", "a configuration file", "a lock file", "a plot" (PostScript
// named as VESK names its plots, ".coL.eps") or "a nebular table" (a
// free-bound emission table under its own hidden name); "" for any other
// file, an empty one included.
std::string vesk_file_kind(const std::string& head, const std::string& name = "");
// The same for a file on disk (its first bytes are read); "" when it cannot be read.
std::string vesk_file_kind_of(const std::string& path);
// The name a temporary file of VESK was written for, judged from its name
// alone (a run that ends while it writes leaves such a file, and the run that
// takes over removes it): a name VESK writes (a result, a plot, a log, a
// sample table, a lock, a configuration file, a nebular table, or an output
// stem of the run, which ends with `stem_end`: the bare stem, a claim note
// with IsOutput 0) followed by ".tmp<pid>_<n>". "" for any other name. Only
// where the contents cannot tell (the file is gone, or empty) is the name
// alone the answer: a file that holds what VESK writes is told by
// vesk_file_kind, and any other is what its contents are.
std::string vesk_temporary_of(const std::string& name, const std::string& stem_end);
// The name a temporary file of VESK was written for (as vesk_temporary_of
// gives it) when `head`, the file's first bytes, is what VESK writes there or
// the start of it, from its first byte (a kill or a full disk leaves any
// piece): empty, a file vesk_file_kind knows, or the start of a result image
// (its primary header's first cards up to VESK's release card), of the report, of
// a plot, of a sample table, of a lock, of a configuration file or of a
// nebular table, or of a claim note (or done note) under a marker's name. ""
// for any other name or contents: a spectrum of the user's so named is one.
std::string vesk_temporary_piece(const std::string& head, const std::string& name, const std::string& stem_end);
// The same for a file on disk (its first 2880 bytes are read; a file that is
// gone or cannot be read counts as empty). Only for a regular file or none.
std::string vesk_temporary_piece_of(const std::string& path, const std::string& stem_end);
// Whether the contents of a marker are a complete result, so that its
// spectrum is done: for IsOutput 1 a FITS file whose units all end within
// it, for 2 or 3 an ASCII report that ends with its whole closing section
// (the synthetic spectrum, as many rows as it announces), for any other value
// the note that marks a spectrum done.
bool result_complete(const std::string& contents, int IsOutput);
// Removes the marker when it is still a claim note of this process; a
// finished result or another run's claim is never touched.
void release_claim(const std::string& marker);

}  // namespace vesk
