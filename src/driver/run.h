// The run-wide state the main program owns for the whole run, grouped into a
// few records, and the stages of a pass that work on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/skippedfile.h"
#include "driver/grid.h"
#include "driver/list_entry.h"
#include "driver/model_columns.h"
#include "elines/elines.h"
#include "fit/veskfitting.h"
#include "stats/statistics.h"
#include "input/base_library.h"
#include "input/mask_file.h"
#include "input/pass_values.h"
#include "input/prepare.h"
#include "input/spectrum_readers.h"
#include "output/table_pair.h"
#include "platform/files.h"
#include "platform/freeread.h"

namespace vesk {

// A wall-clock step timer.
struct StepTimer {
  std::int64_t start = 0, stop = 0, rate = 1;
  void begin();
  // Takes the stop count; with report, writes the elapsed-time block.
  void end(bool report);
};

// How an entry of a list ended in a run.
enum class EntryEnd {
  Fitted,      // every result written
  Done,        // finished by an earlier run, or the repeat of a spectrum fitted once
  Others,      // claimed by another run: skipped
  Failed,      // the pass failed
  NotSpectrum  // a file VESK wrote, or the list itself: no spectrum of the list
};

// Counters and pass-level values of the driver: the pass's own values, which
// the stages read, and the driver's own.
struct PassState : PassValues {
  int i_models = 0;
  int base_loaded = 0;
  std::string arq_aux1 = "NONE", arq_aux2 = "NONE", prev_mask = "NONE", prev_plot = "NONE";
  SkipOutcome claim;      // what the skip-and-claim test found for the spectrum
  bool finished = false;  // every result of the pass was written
  // A list entry: its line, and whether it is no spectrum of the list (a
  // file VESK wrote, the list itself) or the repeat of an earlier entry's
  // file, which ends as that entry ended in this run.
  long entry_line = 0;
  bool not_spectrum = false;
  const OutputStems::Entry* repeat_of = nullptr;
  std::string step;       // the step the pass is in, named when it fails without a report
  double linewidth = 0.0;
  // Grid preparation.
  int countall = 0, countflu = 0;
  int NptError = 0;
  double AveError = 0.0;
  StepTimer timers[13];   // step timers 1..12 (index 0 unused)
};

// How the spectra of a run ended.
struct RunTally {
  int fitted = 0;     // every result written
  int done = 0;       // finished by an earlier run: skipped
  int claimed = 0;    // claimed by another run: skipped
  int failed = 0;     // the pass failed
  int not_spectra = 0;  // list entries that are no spectrum (files VESK wrote, the list itself)
};

// A sample-table lock of another host as this run first saw it: one that
// stays unchanged for ten minutes belongs to a run that has ended there.
struct ForeignLock {
  std::string name, contents;
  std::chrono::steady_clock::time_point since;
};

struct Run {
  VersionInfo vi;
  std::string banner;       // release text of the result files
  std::string start_stamp;
  CommandLine cl;
  RunSettings rs;
  ConfigRecord cr;
  PlotConfig pc;
  bool plot_read = false;   // the plot configuration was read on a pass of the run
  Verbosity vb;
  SavedConfig saved;
  GridVectors g;
  ObservedSpectrum obs;
  BaseLibrary base;
  MaskWindows masks;
  int IsQHcOn = 1;           // the base reader derives the ionising photon rates
  WorkingBase work;
  bool models_ready = false; // working base and model columns complete (base pass succeeded)
  double base_lbd_norm = 0.0; // normalisation wavelength of the ready base and model columns
  NebularLines neb;
  // Gas conditions the nebular lines and column in memory were made with
  // (unknown, so never equal, when none are ready).
  NebularConditions neb_made_with;
  LineFitResults el;         // the last emission-line fit of the pass
  fit::FitState fs;          // best vector, final population and model of the fit
  StatsRecord stats;         // statistics of the pass
  bool stats_open = false;
  PassState ps;
  RunTally tally;
  std::unique_ptr<io::ListReader> list_reader;
  OutputStems list_stems;   // output stems the list's entries have taken so far
  std::map<long, EntryEnd> entry_ends;  // how each entry of the list ended in this run, by its line
  std::string norm_suff;    // the output suffix of a list run, normalised once at start
  std::string table_suff;   // the sample tables' suffix, normalised once at start
  std::vector<ForeignLock> foreign_locks;  // table locks of other hosts seen so far
  // The names of the list's entries, read once when first needed.
  std::vector<std::string> list_names;
  std::vector<long> list_lines;  // the line of each name in the list file
  bool list_names_read = false;
  // The output stems of the list's entries by the row name they get in the
  // sample tables, for names cut from longer stems, and by the name an
  // earlier release gave the rows of a cut stem.
  std::map<std::string, std::vector<std::string>> stems_by_row, stems_by_earlier_row;
  bool stems_by_row_read = false;
  // What this run saw of each sample table under its locks, so that the
  // next spectrum reads only the rows appended since.
  output::TableLooks table_looks;

  std::string tag() const { return vi.message_tag; }
  // How the entry on this line of the list ended in this run (an entry not
  // reached yet counts as failed).
  EntryEnd ended(long line) const {
    const auto at = entry_ends.find(line);
    return at == entry_ends.end() ? EntryEnd::Failed : at->second;
  }
  // How the repeat of the entry on this line ends: as that entry ended, a
  // spectrum it fitted being done for the repeat. Its screen words and its
  // count both come from this.
  EntryEnd repeat_ended(long line) const {
    const EntryEnd e = ended(line);
    return e == EntryEnd::Fitted ? EntryEnd::Done : e;
  }
};

// Stages of a pass (each works only while ps.IsKeepOn is 1 unless it says so).
void read_list_entry(Run& run);                 // list entry and output stem
// The name of every entry of the list (its lines that are not blank, as the
// passes read them), read from the list file on the first call.
const std::vector<std::string>& list_entry_names(Run& run);
void read_main_configuration(Run& run);         // under its lock
void read_plot_configuration(Run& run);         // under its lock
void pass_summary(Run& run);                    // summary, seed, skip test, distance term
// Once the plot configuration is read: an input at the redshift plot's name
// ends the pass, as every result name in the place of an input does.
void redshift_plot_check(Run& run);
// A file VESK wrote (a result image, a report, a table, a log, a plot: a list
// made with a wildcard after a run holds them) is no spectrum, whatever a
// reader would make of it. Says what it is (screen and problem log) and
// returns true; false for any other file.
bool vesk_result_given(Run& run, const std::string& arq_obs);
void observed_intake(Run& run);                 // readers, repairs, 50-point check, resolution
void redshift_restframe(Run& run);              // redshift and rest frame
void grid_rebin_errors(Run& run);               // rebinning, error cleaning, input-flag mask
void grid_continuum_norm(Run& run);             // continuum, normalisation, uniform error
void grid_resolution_masks(Run& run);           // resolution smoothing and low-flux masks
void grid_counts_masks(Run& run);               // pixel counts and mask modes

// Takes the values a spectrum may change for itself aside as the values every
// pass starts from (after each configuration read, and at start for a run
// whose configuration is never read).
void save_configured_values(Run& run);

// The pixel masks' view of the run's records (grid, observed spectrum,
// configuration, verbosity, the pass's values).
MaskSpectroState mask_state(Run& run);

// Who holds a lock that could not be taken.
struct LockHolder {
  enum class Kind {
    None,       // released or taken over meanwhile: try again at once
    Live,       // a run of this host that works
    OtherHost,  // a run of another host (it cannot be seen from here)
    Ownerless   // the file names no owner: a leftover, never worth waiting for
  };
  Kind kind = Kind::None;
  files::Owner owner;    // Live and OtherHost
  std::string contents;  // the lock file as read
};

// One attempt at a lock file holding `contents` (which name its owner). A lock
// whose owner died on this host is removed and taken, with a report on the
// screen and in the problem log, and the temporary files that owner left for
// the locked file are deleted. When the lock is held, `holder` tells by whom.
// A lock file is made whole (its owner line is linked into place), so an
// empty one is a leftover too; it is read once more after a second, for file
// systems without hard links, where it is written just after its creation.
files::LockResult lock_attempt(const Run& run, const std::string& lockname, const std::string& contents,
                               std::string& why, LockHolder& holder);

// Reports a lock file that names no owner (screen and problem log), asking to
// remove it; the caller ends the run.
void report_ownerless_lock(const Run& run, const std::string& lockname, const std::string& seen);

// A result file that was not written fails the spectrum: the report goes to
// the screen, the problem log and, when it can be written, the spectrum log.
void write_failed(Run& run, const std::string& name, const std::string& reason);

// Writes the driver's report (screen copy and log entry).
void driver_report(const std::string& log, const std::vector<std::string>& lines,
                   bool empty_line_first = true);

}  // namespace vesk
