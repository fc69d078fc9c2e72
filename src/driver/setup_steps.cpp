// Pass steps before the spectrum is read: list entry, configuration reads
// under their locks, summary block, seed and skip test.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/config.h"
#include "plot/plot.h"
#include "driver/list_entry.h"
#include "driver/run.h"
#include "fit/fitdriver_steps.h"
#include "input/base_library.h"
#include "platform/freeread.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/killpoint.h"
#include "platform/runend.h"
#include "toolkit/basic/fileutil.h"
#include "toolkit/basic/text.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

using fmt::say;

std::string joined(const std::string& dir, const std::string& name) {
  std::string s = fmt::trim(dir) + fmt::trim(name);
  if (s.size() > 300) s.resize(300);
  return s;
}

// Pause between tries of a configuration lock held by a live run, so that a
// peer's short hold never exhausts the tries.
void lock_pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Tries of each configuration lock (main and plot) before the run ends.
constexpr int kConfigLockTries = 20000;

// A lock that cannot be created for any reason but "held" is reported at once.
[[noreturn]] void lock_failure(const Run& run, const std::string& lockname, const std::string& why) {
  const std::string tag = fmt::trim(run.tag());
  problem_report(run.rs.arq_prob,
                 {tag + " Lock file cannot be made", "... Lock file: " + lockname, "... Reason: " + why});
  throw RunEnd{1};
}

// How taking a configuration lock ended.
enum class ConfigLock { Taken, TimedOut, Ownerless };

// Tries to take a configuration lock up to max_tries times; Taken when taken
// (the guard then owns it). A lock whose owner died on this host is taken over
// at once; a live owner (or another host's) is waited for with a short pause
// between tries; a lock that names no owner is not waited for. A lock that
// cannot be created for any reason but "held" ends the run at once.
ConfigLock take_config_lock(const Run& run, const std::string& lockname, int max_tries,
                            const char* opening, const char* waiting, bool chatty,
                            files::LockGuard& guard, LockHolder& holder) {
  const std::string contents = files::owner_line(fdate_stamp());
  for (int tries = 0; tries < max_tries; ++tries) {
    if (chatty) {
      fmt::print("(a)", {""});
      say(opening);
    }
    std::string why;
    files::StopSignalsHeld quiet;  // a lock made is held before a stop can come
    files::LockResult r = lock_attempt(run, lockname, contents, why, holder);
    if (r == files::LockResult::Acquired) {
      guard.adopt(lockname);
      return ConfigLock::Taken;
    }
    if (r == files::LockResult::Failed) lock_failure(run, lockname, why);
    if (holder.kind == LockHolder::Kind::Ownerless) return ConfigLock::Ownerless;
    if (chatty && waiting) say(waiting);
    if (holder.kind != LockHolder::Kind::None) lock_pause();
  }
  return ConfigLock::TimedOut;
}

// A configuration lock that was not obtained ends the run, asking to remove
// it; the problem log names the file and its owner.
[[noreturn]] void config_lock_not_taken(const Run& run, ConfigLock how, const std::string& arq,
                                        const std::string& lockname, const LockHolder& holder) {
  say("... Something went wrong with configuration file");
  say("... Verify if .lock file exists in the directory");
  say("... Remove it before starting the runs with VESK");
  say("... Original configuration file: ", fmt::trim(arq));
  say("... Clues on the locked file: ", fmt::trim(arq) + ".lock");
  if (how == ConfigLock::Ownerless) {
    report_ownerless_lock(run, lockname, holder.contents);
  } else {
    const std::string owner = holder.owner.pid > 0
                                  ? files::owner_text(holder.owner)
                                  : std::string("unknown");
    problem_report(run.rs.arq_prob, {fmt::trim(run.tag()) + " Lock file still held @@@",
                                     "... Lock file: " + lockname, "... owned_by: " + owner,
                                     "... Remove it if that run has ended"});
  }
  throw RunEnd{1};
}

// The plot configuration's lock could not be taken (a lock that names no
// owner, or one held past the tries): the plot configuration is not read on
// this pass, whatever the file holds; the settings of its last read, or the
// initial ones, stay and the pass goes on. The warning names the lock
// (screen and problem log). Nothing is read or written.
void plot_settings_not_read(const Run& run, const std::string& lockname, const LockHolder& holder) {
  const std::string owner = holder.kind == LockHolder::Kind::Ownerless || holder.owner.pid <= 0
                                ? std::string("none named")
                                : files::owner_text(holder.owner);
  const std::string plot = fmt::trim(run.rs.arq_plot);
  const std::string kept = run.plot_read ? "the settings of its last read stay" : "the initial plot settings are used";
  problem_report(run.rs.arq_prob, {fmt::trim(run.tag()) + " Plot lock not taken @@@@", "... Lock file: " + lockname,
                                   "... owned_by: " + owner, "... " + plot + " not read: " + kept,
                                   "... Remove the lock if no run holds it"});
}

bool chatty_level(int v) { return v == 1 || v == 3 || v == 5 || (v >= 7 && v <= 10); }

}  // namespace

files::LockResult lock_attempt(const Run& run, const std::string& lockname, const std::string& contents,
                               std::string& why, LockHolder& holder) {
  holder = LockHolder{};
  int cleared = 0;
  files::LockResult r = files::try_lock(lockname, contents, &why, &cleared);
  if (cleared > 0)
    problem_log(run.rs.arq_prob, {fmt::trim(run.tag()) + " Lock files of ended runs", "... Lock file: " + lockname,
                                  "... Unfinished files removed: " + std::to_string(cleared)});
  if (r != files::LockResult::Held) return r;
  std::string seen;
  if (!files::read_all(lockname, seen)) return r;  // released meanwhile: try again at once
  if (seen.empty()) {
    // Only a file system without hard links shows a lock file before its
    // owner line is in it, and then for moments.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!files::read_all(lockname, seen)) return r;
  }
  holder.contents = seen;
  files::Owner owner;
  switch (files::owner_state(seen, &owner)) {
    case files::OwnerState::Alive:
      holder.kind = LockHolder::Kind::Live;
      holder.owner = owner;
      return r;
    case files::OwnerState::OtherHost:  // may well be working: cannot be seen from here
      holder.kind = LockHolder::Kind::OtherHost;
      holder.owner = owner;
      return r;
    case files::OwnerState::Unknown:
      // Left by hand, by an older release or by a run that died while it
      // made the file: no run will ever delete it.
      holder.kind = LockHolder::Kind::Ownerless;
      return r;
    case files::OwnerState::Dead:
      break;
  }
  // The run that made the lock died on this host without releasing it.
  if (!files::take_over(lockname, seen, contents)) return r;
  std::vector<std::string> report = {fmt::trim(run.tag()) + " Lock of an ended run @@@",
                                     "... Lock file: " + lockname,
                                     "... owned_by: " + files::owner_text(owner),
                                     "... The lock was removed and taken"};
  // Files it was writing under the lock stay as temporary files: gone now,
  // with what runs that died while making the lock left.
  const std::string locked = lockname.substr(0, lockname.size() - std::min<std::size_t>(5, lockname.size()));
  const int removed = files::remove_temporaries(locked, owner.pid) + files::remove_dead_lock_temporaries(lockname);
  if (removed > 0) report.push_back("... Unfinished files removed: " + std::to_string(removed));
  problem_report(run.rs.arq_prob, report);
  return files::LockResult::Acquired;
}

void report_ownerless_lock(const Run& run, const std::string& lockname, const std::string& seen) {
  problem_report(run.rs.arq_prob,
                 {fmt::trim(run.tag()) + " Lock file of no owner @@",
                  "... Lock file: " + lockname,
                  std::string("... Contents: ") + (seen.empty() ? "none (an empty file)" : "no owned_by line"),
                  "... No run removes it: remove it before running VESK again"});
}

void save_configured_values(Run& run) {
  const auto& cr = run.cr;
  auto& s = run.saved;
  s.valid = true;
  s.lbd_norm = cr.lbd_norm;
  s.llownorm = cr.llownorm;
  s.luppnorm = cr.luppnorm;
  s.Telectro = cr.Telectro;
  s.Delectro = cr.Delectro;
  s.IsErroOn = cr.IsErroOn;
  s.IsFlagOn = cr.IsFlagOn;
}

const std::vector<std::string>& list_entry_names(Run& run) {
  if (run.list_names_read) return run.list_names;
  run.list_names_read = true;
  std::ifstream list(run.rs.list.path);
  io::ListReader reader(list);
  std::string rec;
  while (list && static_cast<int>(run.list_names.size()) < kMaxList &&
         reader.read_line(rec, 0) == io::ReadStatus::Ok) {
    const io::NamedNumber e = io::read_named_number(rec);
    if (e.kind != io::NamedNumber::Kind::Blank && !e.name.empty()) {
      run.list_names.push_back(e.name);
      run.list_lines.push_back(reader.record_number());
    }
  }
  return run.list_names;
}

namespace {

// A list entry that is a file VESK wrote (a result, a plot, a log, a sample
// table, a configuration, a lock: a list made with a wildcard after a run
// names them), a temporary file of VESK that is gone (the run that takes
// over a dead run's claim removes the temporaries it left), empty or holds
// the start of what VESK writes there (a kill or a full disk cuts it
// anywhere), or the list file itself is no spectrum of the list: it is said
// on the screen and in the problem log, and nothing is claimed or written
// for it. The name of a temporary decides only with such contents: a file
// that holds what a user wrote is a spectrum whatever its name, and a
// directory is reported as one when it is read. Only a regular file is
// looked into (a named pipe would hold the run).
bool no_spectrum_of_the_list(Run& run, const std::string& file) {
  const bool regular = files::is_regular_file(file);
  if (regular && vesk_result_given(run, file)) return true;
  const bool gone = !files::exists(file);
  if (gone || regular) {
    if (const std::string of = vesk_temporary_piece_of(file, stem_suffix(run.norm_suff)); !of.empty()) {
      problem_report(run.rs.arq_prob, {fmt::pad_at(fmt::trim(run.tag()) + " Input is a VESK result"),
                                       "... arq_obs: " + fmt::trim(file),
                                       "... is a temporary file VESK wrote for " + fmt::trim(of) +
                                           ", not a spectrum" + (gone ? " (no longer there)" : "")});
      return true;
    }
  }
  if (!regular) return false;
  if (!files::same_file(file, run.rs.list.path)) return false;
  problem_report(run.rs.arq_prob, {fmt::pad_at(fmt::trim(run.tag()) + " Input is the list"),
                                   "... arq_obs: " + fmt::trim(file), "... is the list of this run, not a spectrum"});
  return true;
}

}  // namespace

void read_list_entry(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  if (ps.IsKeepOn != 1 || !run.list_reader) return;
  const std::string tag = fmt::trim(run.tag());
  // The next line that is not blank, read as the list check read it: the
  // name (a quoted name whole, else a path up to its first blank or comma,
  // whatever "/" it holds) and, in a list with distances, the distance after
  // it.
  io::NamedNumber e;
  std::string rec;
  io::ReadStatus st;
  while ((st = run.list_reader->read_line(rec, 0)) == io::ReadStatus::Ok) {
    e = io::read_named_number(rec);
    if (e.kind != io::NamedNumber::Kind::Blank) break;
  }
  if (st != io::ReadStatus::Ok) {
    problem_screen({tag, "... Ending of grid-file @@@@"});
    problem_log(rs.arq_prob, {tag, "... Ending of grid-file @@@@"});
    throw RunEnd{1};
  }
  const std::string& name = e.name;
  const std::string where = "... line " + std::to_string(run.list_reader->record_number()) + ": " +
                            fmt::trim(rec.substr(0, std::min<std::size_t>(rec.size(), kMaxText)));
  // A second word that begins like a number and is none is refused as the
  // list check refuses it (the list changed since); a word that is no number
  // is passed over, as the list check said.
  if (name.empty() || name.size() > kMaxText || e.kind == io::NamedNumber::Kind::NotANumber ||
      (rs.IsDistOn == 1 && !entry_distance(e))) {
    std::vector<std::string> why = {tag + " Error in grid-file @@@@@", where};
    if (const std::string hint = quote_hint(rec, rs.gals_dir); !hint.empty()) why.push_back(hint);
    problem_screen(why);
    std::printf("%s\n",
                fmt::list_directed({name, rs.L_DisMpc, rs.Resolved, rs.arq_conf, rs.arq_plot,
                                    rs.arq_base, rs.arq_mask, rs.R_LawOPT, rs.v0sysini,
                                    rs.vdsysini, rs.arq_outs})
                    .c_str());
    problem_log(rs.arq_prob, why);
    throw RunEnd{1};
  }
  rs.arq_gals = name;
  // A negative distance stands for none, as with -d: 10 Mpc is assumed.
  if (rs.IsDistOn == 1) rs.L_DisMpc = e.value < 0.0 ? -999.0 : e.value;
  rs.arq_outs = list_output_stem(name, run.norm_suff);
  // Which entries are fitted under which stems is decided once for the whole
  // list: a later entry of a file already fitted is a repeat, skipped; an
  // entry whose stem is another's fails unfitted, claiming and writing nothing.
  if (!run.list_stems.built()) {
    const std::vector<std::string>& names = list_entry_names(run);
    std::vector<OutputStems::Entry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) entries.push_back({fmt::trim(names[i]), run.list_lines[i]});
    run.list_stems.build(entries, rs.gals_dir, rs.outs_dir, run.norm_suff);
  }
  const OutputStems::Entry this_entry{fmt::trim(name), run.list_reader->record_number()};
  ps.entry_line = this_entry.line;
  const OutputStems::Decision d = run.list_stems.decide(this_entry.line);
  auto named = [](const OutputStems::Entry& x) { return x.name + " (line " + std::to_string(x.line) + ")"; };
  if (d.kind == OutputStems::Kind::Repeat) {
    // The earlier entry's pass came first in this run: the repeat ends as it did.
    ps.repeat_of = d.other;
    const EntryEnd e = run.repeat_ended(d.other->line);
    const std::string of = named(*d.other);
    say("... arq_gals: " + named(this_entry) +
        (e == EntryEnd::NotSpectrum ? " is the file of " + of + ": no spectrum"
                                    : " is the spectrum of " + of + ": " +
                                          (e == EntryEnd::Done     ? "fitted once"
                                           : e == EntryEnd::Others ? "another run has it"
                                                                   : "failed")));
    ps.arq_logs.clear();
    ps.IsKeepOn = 0;
    return;
  }
  if (no_spectrum_of_the_list(run, spectrum_file(rs.gals_dir, name))) {
    ps.not_spectrum = true;
    ps.arq_logs.clear();
    ps.IsKeepOn = 0;
    return;
  }
  if (d.kind == OutputStems::Kind::Taken) {
    std::vector<std::string> report = {tag + " Output name taken @@@@@@", "... arq_gals: " + named(this_entry),
                                       "... arq_outs: " + fmt::trim(rs.arq_outs),
                                       "... taken by: " + named(*d.other)};
    if (d.missing)
      report.push_back("... The spectrum does not exist: nothing is written under the other's name");
    else
      report.push_back("... Rename one of them: both would write these results");
    problem_report(rs.arq_prob, report);
    // No spectrum log of this entry: the one of its stem is the other's.
    ps.arq_logs.clear();
    ps.IsKeepOn = 0;
    return;
  }
  // An entry in a sub-folder keeps it below the output directories.
  make_result_folders(rs.arq_outs, {rs.outs_dir, run.cr.IsPlotOn == 1 ? rs.plot_dir : std::string()});
}

void read_main_configuration(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& cr = run.cr;
  if (ps.IsKeepOn != 1 || rs.arq_conf == ps.arq_aux1 || rs.arq_conf == "NONE") return;

  const std::string full = joined(rs.conf_dir, rs.arq_conf);
  const std::string lockname = full + ".lock";
  const bool chatty = chatty_level(rs.Fverbose);
  files::LockGuard guard;
  LockHolder holder;
  const ConfigLock got = take_config_lock(run, lockname, kConfigLockTries, "... Opening lock config file",
                                          "... Waiting lock config file", chatty, guard, holder);
  if (got != ConfigLock::Taken) config_lock_not_taken(run, got, rs.arq_conf, lockname, holder);

  kill_point("config-lock");
  // The reader gets a copy of the verbosity; the lock keeps reporting at the
  // level of the pass start, and the copy becomes the pass's level at step 6.
  int verbose_aside = rs.Fverbose;
  std::string name = full;
  ConfigOutcome out = readfconfig(name, rs.arq_prob, cr, rs.seed_org, ps.IsKeepOn, verbose_aside);
  if (out == ConfigOutcome::NotOpened) {
    fmt::print("(4x,a)", {std::string(kProblemFit)});
    say("[Read_Config] arq_conf> does not exist");
    say("[Read_Config] attempt to create config");
    say("[Read_Config] arq_conf: ", fmt::trim(rs.arq_conf));
    ps.IsKeepOn = 1;
    create_conf(full);
    name = full;
    out = readfconfig(name, rs.arq_prob, cr, rs.seed_org, ps.IsKeepOn, verbose_aside);
    if (out != ConfigOutcome::Accepted) {
      problem_log(rs.arq_prob, {"[Read_Config] arq_conf> does not exist"});
      throw RunEnd{1};
    }
  } else if (out == ConfigOutcome::Rejected) {
    throw RunEnd{1};
  }
  save_configured_values(run);

  const bool released = guard.release();
  if (chatty) say("... Closing lock config file");
  if (!released) {
    say("... WARNING: Could not lock config file");
    say("... WARNING: Verify if .lock is created");
    throw RunEnd{1};
  }
  rs.Fverbose = verbose_aside;
}

void read_plot_configuration(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  if (ps.IsKeepOn != 1) return;
  ps.timers[6].begin();
  if (rs.arq_plot == ps.prev_plot || rs.arq_plot == "NONE") return;

  const std::string full = joined(rs.plot_con, rs.arq_plot);
  const std::string lockname = full + ".lock";
  const bool verbose = run.vb.VerbRead == 1;
  files::LockGuard guard;
  // Taken as the main configuration's lock is: the plot settings are never
  // left from another read without a word.
  LockHolder holder;
  const ConfigLock got = take_config_lock(run, lockname, kConfigLockTries, "... Opening lock plot file",
                                          nullptr, verbose, guard, holder);
  if (got != ConfigLock::Taken) {
    plot_settings_not_read(run, lockname, holder);
    if (verbose) {
      ps.timers[6].end(true);
      say("g prime) Read config plot");
    }
    return;
  }
  kill_point("plot-lock");
  ConfigOutcome out = readplotcon(full, rs.arq_prob, run.pc, ps.IsKeepOn, run.vb.VerbRead);
  if (out == ConfigOutcome::NotOpened) {
    fmt::print("(4x,a)", {std::string(kProblemFit)});
    say("[Read_Config] arq_plot> does not exist");
    say("[Read_Config] attempt to create config");
    say("[Read_Config] arq_plot:" + fmt::trim(rs.arq_plot));
    ps.IsKeepOn = 1;
    create_plot(full);
    out = readplotcon(full, rs.arq_prob, run.pc, ps.IsKeepOn, run.vb.VerbRead);
    if (out != ConfigOutcome::Accepted) {
      problem_log(rs.arq_prob, {"[ReadPLOTcon] arq_plot> does not exist"});
      throw RunEnd{1};
    }
  } else if (out == ConfigOutcome::Rejected) {
    throw RunEnd{1};
  }
  run.plot_read = true;
  font_refresh(run.vb.VerbRead);  // while the plot lock is held
  const bool released = guard.release();
  if (verbose) say("... Closing lock config plot file");
  if (!released) {
    say("... Could not lock config plot file");
    throw RunEnd{1};
  }
  if (ps.IsKeepOn == 1 && verbose) {
    ps.timers[6].end(true);
    say("g prime) Read config plot");
  }
}

namespace {

// The spectra a base file names, read as the base reader reads its rows (the
// count, then one row per element) and with nothing reported: a row that
// cannot be read ends the names, as it ends the base.
std::vector<std::string> base_spectra_named(const std::string& base_file, const std::string& base_dir) {
  std::vector<std::string> names;
  if (!files::is_regular_file(base_file)) return names;
  std::ifstream in(base_file);
  io::ListReader rd(in);
  int num = 0;
  if (!in || rd.read({&num}) != io::ReadStatus::Ok) return names;
  const std::string dir = fmt::trim(base_dir);
  for (int i = 0; i < std::min(num, BaseLibrary::Nbasemax); ++i) {
    std::string fname = "NONE", code = "NONE";
    double age = 0.0, met = 0.0, mst = 0.0, iex = 0.0, alpha = 0.0;
    if (rd.read({&fname, &age, &met, &code, &mst, &iex, &alpha}) != io::ReadStatus::Ok) break;
    names.push_back(dir + fname);
  }
  return names;
}

// The files the run reads: the spectrum, the list, the base file and the
// spectra it names, the two configurations and the mask.
std::vector<std::string> input_files(const Run& run) {
  const auto& rs = run.rs;
  const std::string base_file = joined(rs.base_dir, rs.arq_base);
  std::vector<std::string> in = {spectrum_file(rs.gals_dir, rs.arq_gals), base_file,
                                 joined(rs.conf_dir, rs.arq_conf), joined(rs.plot_con, rs.arq_plot),
                                 joined(rs.mask_dir, rs.arq_mask)};
  if (run.cl.IsListOn == 1) in.push_back(rs.list.path);
  if (run.ps.base_loaded == 1) {
    for (const std::string& f : run.base.filebase) in.push_back(fmt::trim(rs.base_dir) + f);
  } else {
    // Not read yet on this pass: the names come from the base file itself.
    for (const std::string& f : base_spectra_named(base_file, rs.base_dir)) in.push_back(f);
  }
  return in;
}

// The files a pass writes or deletes under the spectrum's names, as the
// settings of the run make them: its log, the result files of its output
// mode, the claim note where no result is the marker, and the result plot in
// the plot folder. The redshift plot (a setting of the plot configuration)
// is checked once that is read.
std::vector<std::string> pass_files(const Run& run) {
  const auto& rs = run.rs;
  const auto& cr = run.cr;
  const std::string stem = result_stem(rs.outs_dir, rs.arq_outs);
  std::vector<std::string> out = {stem + ".LOG"};
  if (cr.IsOutput == 1 || cr.IsOutput == 3)
    for (const char* s : {"_1D.fits", "_DE.fits", "_EL.fits", "_ST.fits"}) out.push_back(stem + s);
  if (cr.IsOutput == 2 || cr.IsOutput == 3) out.push_back(stem + ".ascii");
  if (cr.IsSkipOn == 1) out.push_back(marker_name(rs.outs_dir, rs.arq_outs, cr.IsOutput));
  if (cr.IsPlotOn == 1) {
    const std::string plot =
        fit::plot_stem_name(run.cl.IsListOn, rs.plot_dir, rs.arq_outs, rs.arqpsuff, rs.arq_peps);
    if (!plot.empty()) out.push_back(plot + ".coL.eps");
  }
  for (std::string& f : out)
    if (f.size() > 300) f.resize(300);
  return out;
}

// One of the files out that is one of the run's inputs (any entry's spectrum
// in a list): the pass ends with a report naming both, and the input stays
// as it is.
bool input_in_the_way(Run& run, const std::vector<std::string>& out) {
  const std::vector<std::string> inputs = input_files(run);
  for (const std::string& o : out) {
    if (!files::exists(o)) continue;
    std::string hit;
    for (const std::string& in : inputs)
      if (hit.empty() && !in.empty() && files::same_file(o, in)) hit = in;
    // Another entry's spectrum, unless it is a file VESK wrote (a list made
    // with a wildcard after a run names the results): that entry is refused
    // as a spectrum by its own pass, and this pass may write it anew.
    const OutputStems::Entry* listed =
        hit.empty() && run.cl.IsListOn == 1 ? run.list_stems.entry_of(files::file_identity(o)) : nullptr;
    if (listed && vesk_file_kind_of(o).empty()) hit = spectrum_file(run.rs.gals_dir, listed->name);
    if (hit.empty()) continue;
    // The result plot is named by -p where -p gives a name; every other result by -o.
    const bool plot = o.ends_with(".coL.eps") && !o.ends_with(".redshift.coL.eps");
    problem_report(run.rs.arq_prob, {fmt::trim(run.tag()) + " Result in place of input @",
                                     "... filename: " + o, "... is input: " + hit,
                                     plot ? "... The input is left as it is: give the plot another name (-p)"
                                          : "... The input is left as it is: give the results another name (-o)"});
    run.ps.IsKeepOn = 0;
    return true;
  }
  return false;
}

// Whether `named`, the input a report names, is this pass's spectrum: the
// name this pass's report gives it, or the same file under another path
// (below the spectra's folder or from the working directory, or the end of
// the path its links lead to).
bool same_input(const Run& run, const std::string& named) {
  const auto& rs = run.rs;
  if (named == fmt::trim(fmt::pad(rs.arq_gals, 40))) return true;
  const std::string mine = spectrum_file(rs.gals_dir, rs.arq_gals);
  for (const std::string& f : {spectrum_file(rs.gals_dir, named), named})
    if (files::same_file(f, mine)) return true;
  std::error_code ec;
  const std::string real = std::filesystem::weakly_canonical(mine, ec).string();
  return !ec && (real == named || real.ends_with("/" + named));
}

// A finished result at this spectrum's stem that another input's is, not
// this spectrum's: the pass fails with a report naming both, and nothing is
// written over. The spectrum log at the stem notes the input the results
// were fitted on; where it does not (an earlier release wrote them), the
// report's "[arq_gals]" line tells, as far as its 40 characters go.
void results_of_another_input(Run& run) {
  auto& ps = run.ps;
  const auto& rs = run.rs;
  std::string report = result_stem(rs.outs_dir, rs.arq_outs) + ".ascii";
  if (report.size() > 300) report.resize(300);
  InputRecord recorded;
  std::string named;
  if (recorded_input(ps.arq_logs, recorded)) {
    if (same_recorded_input(recorded, spectrum_file(rs.gals_dir, rs.arq_gals))) return;
    named = recorded.name;
  } else {
    named = report_input_of(report);
    if (named.empty() || same_input(run, named)) return;
  }
  ps.claim.claim = Claim::OtherInput;
  ps.claim.detail = named;
  ps.IsKeepOn = 0;  // (with -delay a marker of few lines lets the pass go on)
  std::vector<std::string> why = {fmt::trim(run.tag()) + " Results of another input",
                                  "... arq_gals: " + spectrum_file(rs.gals_dir, rs.arq_gals),
                                  "... arq_outs: " + report, "... fitted on: " + named};
  if (!recorded.path.empty()) why.push_back("... realpath: " + recorded.path);
  // The name the results were fitted under, in the same folder, and another
  // file behind it (a link pointed at another version): it may be this
  // spectrum, changed. A file of the same name in another folder is another
  // spectrum, whose removal would lose the results of the one fitted.
  if (named_alike(recorded, spectrum_file(rs.gals_dir, rs.arq_gals)))
    why.push_back("... If it is this spectrum changed since its fit, remove its results to fit it again");
  why.push_back("... They are left as they are: give the results another name (-o)");
  problem_report(rs.arq_prob, why);
  // The spectrum log at the stem is the other input's.
  ps.arq_logs.clear();
}

}  // namespace

void redshift_plot_check(Run& run) {
  const auto& rs = run.rs;
  if (run.ps.IsKeepOn != 1 || run.pc.Red_Plot != 1) return;
  std::string plot = result_stem(rs.outs_dir, rs.arq_outs) + ".redshift";
  if (plot.size() > 300) plot.resize(300);
  input_in_the_way(run, {plot + ".coL.eps"});
}

void pass_summary(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  if (ps.IsKeepOn != 1) return;
  if (run.cl.IsListOn == 1) run.cr.IsSkipOn = 1;
  const std::string head = "[MainVESK" + fmt::trim(run.vi.version_word) + "]";
  fmt::print("(a)", {""});
  fmt::print("(4x,a)", {head});
  say("... i_models: ", fmt::fmt_trim("(i10)", ps.i_models));
  say("... arq_gals: ", fmt::trim(rs.arq_gals));
  say("... arq_outs: ", fmt::trim(rs.arq_outs));
  say("... arq_logs: ", fmt::trim(ps.arq_logs));
  if (run.cl.IsListOn == 1) {
    rs.fileplot = rs.arq_outs;
    say("... fileplot: ", fmt::trim(rs.fileplot));
  }
  say("... arq_base: ", fmt::trim(rs.arq_base));
  say("... arq_conf: ", fmt::trim(rs.arq_conf));
  say("... arq_plot: ", fmt::trim(rs.arq_plot));
  say("... arq_mask: ", fmt::trim(rs.arq_mask));
  say("... R_LawOPT: ", fmt::pad(rs.R_LawOPT, 3));
  if (rs.L_DisMpc >= 0.0)
    say("... L_DisMpc: ", fmt::fmt_trim("(f8.3)", rs.L_DisMpc));
  else
    say("... L_DisMpc: ", fmt::fmt_trim("(f8.3)", 10.0) + " ( Assumed!!! )");
  say("... Resolved: ", fmt::fmt_trim("(f8.3)", rs.Resolved));
  say("... v0sysini: ", fmt::fmt_trim("(f8.3)", rs.v0sysini));
  say("... vdsysini: ", fmt::fmt_trim("(f8.3)", rs.vdsysini));
  fmt::print("(4x,a)", {head});

  ps.seedspec = rs.seed_org + ps.i_models - 1;
  // No result of this spectrum may take the place of one of the run's inputs.
  if (input_in_the_way(run, pass_files(run))) return;
  skippedfile(rs.outs_dir, rs.arq_outs, run.cr.IsOutput, run.cr.IsSkipOn, run.cl.IsDelayOn,
              ps.IsKeepOn, &ps.claim);
  if (ps.claim.claim == Claim::Done) results_of_another_input(run);
  if (ps.claim.claim == Claim::Failed) {
    problem_report(rs.arq_prob, {fmt::trim(run.tag()) + " Claim note not written @",
                                 "... arq_outs: " + ps.claim.marker, "... Reason: " + ps.claim.detail});
  } else if (ps.claim.claim == Claim::Foreign) {
    problem_report(rs.arq_prob, {fmt::trim(run.tag()) + " Not a file of VESK @@@@",
                                 "... arq_outs: " + ps.claim.marker,
                                 "... VESK did not write it, so it is left as it is",
                                 "... Move it, or give the results another name (-o)"});
  }
  if (ps.IsKeepOn != 1) return;
  // The spectrum is processed: its log starts anew (a skipped spectrum keeps
  // the log of the run that dealt with it).
  remove_file(ps.arq_logs, 0);
  if (ps.claim.claim == Claim::TakenOver) {
    files::append_text(ps.arq_logs, "    ... claimsby: " + ps.claim.detail +
                                        " ended without finishing: taken over\n    VESK - " +
                                        fdate_stamp() + "\n");
    std::vector<std::string> report = {fmt::trim(run.tag()) + " Claim of an ended run @@",
                                       "... arq_outs: " + ps.claim.marker,
                                       "... claimsby: " + ps.claim.detail,
                                       "... The spectrum was taken over"};
    // Result files the ended run was writing stay as temporary files: gone now.
    if (ps.claim.owner.pid > 0) {
      const std::string stem = result_stem(rs.outs_dir, rs.arq_outs);
      const int removed = files::remove_temporaries(stem, ps.claim.owner.pid);
      if (removed > 0) {
        say("... Unfinished files removed: ", std::to_string(removed));
        report.push_back("... Unfinished files removed: " + std::to_string(removed));
      }
    }
    problem_log(rs.arq_prob, report);
  } else if (ps.claim.claim == Claim::Redone) {
    files::append_text(ps.arq_logs, "    ... arq_outs: " + ps.claim.marker +
                                        " was incomplete: fitted again\n    VESK - " + fdate_stamp() +
                                        "\n");
  }
  ps.logLumDist = lum_dist_term(rs.L_DisMpc);
}

}  // namespace vesk
