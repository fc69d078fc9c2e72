// Results of a pass: the four FITS images, the rows of the two sample tables
// of a list run (their names, locks and header checks) and the ASCII report.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "driver/fit_steps.h"
#include "driver/list_entry.h"
#include "output/results.h"
#include "output/table_pair.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/killpoint.h"
#include "platform/runend.h"
#include "toolkit/basic/text.h"
#include "toolkit/report/problem.h"

namespace vesk {

namespace {

using fmt::say;

std::string cut300(std::string s) {
  if (s.size() > 300) s.resize(300);
  return s;
}

// The name part of a table: the whole name, without a final "_" or ".".
std::string without_final_mark(const std::string& text) {
  std::string s = fmt::trim(text);
  if (!s.empty() && (s.back() == '_' || s.back() == '.')) s.pop_back();
  return s;
}

output::ResultInputs result_inputs(const Run& run, const std::string& stamp) {
  output::ResultInputs in{run.rs, run.cr,  run.g,     run.base, run.fs,     run.el,
                          run.neb, run.stats, run.ps, run.banner, stamp};
  in.table_lbd_norm = run.saved.valid ? run.saved.lbd_norm : run.cr.lbd_norm;
  return in;
}

// The statistics and emission-line tables of a list run.
std::pair<std::string, std::string> table_names(const Run& run) {
  const std::string list = without_final_mark(run.rs.lst_gals);
  const std::string dir = fmt::trim(run.rs.tabledir);
  return {cut300(dir + "SampleStatistics_" + list + run.table_suff + ".table"),
          cut300(dir + "SampleEmissionEL_" + list + run.table_suff + ".table")};
}

// What a table's header states of the run's inputs: lst_gals, gals_dir,
// outs_dir, the base library of the pass, arq_conf, arq_mask, R_LawOPT.
std::array<std::string, 7> header_expect(const Run& run) {
  const auto& rs = run.rs;
  return {rs.lst_gals, rs.gals_dir, rs.outs_dir, run.ps.cur_base, rs.arq_conf, rs.arq_mask, rs.R_LawOPT};
}

// The list's output stems by the names their rows have now, and by the
// names an earlier release gave the rows of those that are cut (the list
// read once, as the passes read it).
void index_stems_by_row(Run& run) {
  if (run.stems_by_row_read) return;
  run.stems_by_row_read = true;
  auto add = [](std::vector<std::string>& stems, const std::string& stem) {
    if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
  };
  for (const std::string& name : list_entry_names(run)) {
    const std::string stem = list_output_stem(name, run.norm_suff);
    const std::string now = output::row_name(stem), earlier = output::earlier_row_name(stem);
    add(run.stems_by_row[now], stem);
    if (earlier != now) add(run.stems_by_earlier_row[earlier], stem);
  }
}

// The output stems a row's name may stand for: the entries of the list
// whose rows have that name, now or as an earlier release named them, when
// the name may be the end of a longer stem, that is when it is cut
// (output::row_name_cut) or when it is the cut name of an entry's stem;
// else the name itself, a whole stem. A cut name is never read as a whole
// stem, however the field it was written in looks (an earlier release wrote
// some without quotes and narrower than the field).
std::vector<std::string> stems_of_row(Run& run, const std::string& row) {
  index_stems_by_row(run);
  std::vector<std::string> stems;
  for (const auto* index : {&run.stems_by_row, &run.stems_by_earlier_row}) {
    const auto found = index->find(row);
    if (found == index->end()) continue;
    for (const std::string& stem : found->second)
      if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
  }
  const bool cut = output::row_name_cut(row) ||
                   std::any_of(stems.begin(), stems.end(), [&row](const std::string& stem) { return fmt::trim(stem) != row; });
  if (!cut) return {row};
  return stems;
}

// Whether the spectrum a marker stands for is finished: its marker is a
// complete result of the marker's kind (the "_1D.fits" image, the ".ascii"
// report, or the note that marks a spectrum done); a marker that cannot be
// read counts as finished.
bool marker_finished(const std::string& marker) {
  if (!files::exists(marker)) return false;
  std::string contents;
  if (!files::read_all(marker, contents)) return true;
  return result_complete(contents, marker.ends_with("_1D.fits") ? 1 : marker.ends_with(".ascii") ? 2 : 0);
}

// How many of the list's entries whose rows are named `row` are finished;
// -1 when no entry's rows have that name.
int finished_named(Run& run, const std::string& row) {
  const std::vector<std::string> stems = stems_of_row(run, row);
  if (row.empty() || stems.empty()) return -1;
  int n = 0;
  for (const std::string& stem : stems)
    if (marker_finished(marker_name(run.rs.outs_dir, stem, run.cr.IsOutput))) ++n;
  return n;
}

// The rows of this pass's spectrum in the tables, as far as its name tells
// them from other spectra's. What the list tells is known before the table
// locks are taken; what the results on disk tell is asked while they are
// held (names_of, taken_for_own), where every run decides alike: a
// spectrum is finished under those locks.
struct OwnRows {
  std::string name;     // the name its rows get now
  // The name an earlier release gave them, where its stem is cut and no
  // other entry of the list has rows of that name ("" else): its rows of
  // that name are its own too, unless a whole stem of that name is finished.
  std::string earlier;
  bool shared = false;  // other entries of the list have rows of its name now: a row is added
  // Entries of the list whose rows an earlier release gave the name this
  // spectrum's rows have now.
  std::vector<std::string> earlier_of;
};

OwnRows own_rows_of(Run& run) {
  const std::string stem = fmt::trim(run.rs.arq_outs);
  OwnRows own;
  own.name = output::row_name(stem);
  index_stems_by_row(run);
  const auto others = [&](const std::map<std::string, std::vector<std::string>>& index, const std::string& row) {
    std::vector<std::string> found;
    if (const auto at = index.find(row); at != index.end())
      for (const std::string& s : at->second)
        if (s != stem) found.push_back(s);
    return found;
  };
  own.shared = !others(run.stems_by_row, own.name).empty();
  own.earlier_of = others(run.stems_by_earlier_row, own.name);
  const std::string earlier = output::earlier_row_name(stem);
  if (earlier != own.name && others(run.stems_by_row, earlier).empty() &&
      others(run.stems_by_earlier_row, earlier).empty())
    own.earlier = earlier;
  return own;
}

// The names this spectrum's rows may have: its name now, and the one an
// earlier release gave them unless a finished whole stem's rows have it.
std::vector<std::string> names_of(Run& run, const OwnRows& own) {
  if (own.earlier.empty() ||
      (!own.earlier.starts_with(output::kCutMark) &&
       marker_finished(marker_name(run.rs.outs_dir, own.earlier, run.cr.IsOutput))))
    return {own.name};
  return {own.name, own.earlier};
}

// Whether the rows of this spectrum's name are its own alone: no other entry
// of the list has rows of that name now, and none that an earlier release
// gave rows of that name is finished without a row of its own name now
// (`rows_now` counts a name's rows).
bool taken_for_own(Run& run, const OwnRows& own, const std::function<int(const std::string&)>& rows_now) {
  if (own.shared) return false;
  for (const std::string& other : own.earlier_of)
    if (marker_finished(marker_name(run.rs.outs_dir, other, run.cr.IsOutput)) &&
        rows_now(output::row_name(other)) == 0)
      return false;
  return true;
}

// The normalisation a spectrum's report states: its l_norm and whether its
// window is the one a move makes, 50 Å either side of it (a configured
// window is the configuration's). Not `stated` without a complete report.
struct ReportWindow {
  bool stated = false, moved = false;
  double l_norm = 0.0;
};

ReportWindow report_window(const std::string& report) {
  std::ifstream in(report);
  std::string line;
  double v[3] = {0.0, 0.0, 0.0};  // l_norm, and the window's ends
  static const char* const labels[3] = {"[l_norm (A) - for base]", "[llow_norm (A) - window for f_obs]",
                                        "[lupp_norm (A) - window for f_obs]"};
  int found = 0;
  for (int k = 0; k < 60 && found < 3 && std::getline(in, line); ++k) {
    if (line.find(labels[found]) == std::string::npos) continue;
    std::istringstream n(line);
    if (!(n >> v[found]) || !std::isfinite(v[found])) return {};
    ++found;
  }
  if (found < 3) return {};
  return {true, std::fabs(v[1] - (v[0] - 50.0)) <= 0.011 && std::fabs(v[2] - (v[0] + 50.0)) <= 0.011, v[0]};
}

// Whether a report's observed spectrum (on the grid, one point a line after
// "[Nl_obs]": wavelength, flux) has flux in the window lo-hi; a report that
// holds no such table counts as having it.
bool report_flux_in(const std::string& report, double lo, double hi) {
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line) && line.find("[Nl_obs]") == std::string::npos) {
  }
  int points = 0;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    double x = 0.0, f = 0.0;
    if (!(row >> x >> f)) break;
    ++points;
    if (x >= lo && x <= hi && f > 0.0) return true;
  }
  return points == 0;
}

// Whether `value`, the lambda_0 a pair's header states where the run's is
// another, is the normalisation window of one spectrum, moved for it alone:
// a release before wrote its first spectrum's own window there when it had
// to be moved, which says nothing of the configured one. The reports of the
// rows' spectra tell (the first row's first, then from the last row back,
// where a refit puts its rows): a spectrum whose window was moved there and
// that has no observed flux in the run's configured window (so that the
// run's configuration moves it alike) says so, and a spectrum normalised in
// a configured window other than the run's says the pair was made with
// another lambda_0. Where no report tells of the header's value, a refit of
// a spectrum of the rows tells by its own window once that is known
// (`own_known`; before, that is left to the check under the locks).
bool header_window_moved(Run& run, const std::vector<std::string>& rows, const std::string& value,
                         bool own_known) {
  char* after = nullptr;
  const double lbd = std::strtod(value.c_str(), &after);
  if (rows.empty() || after == value.c_str() || *after != '\0' || !std::isfinite(lbd)) return false;
  const SavedConfig& s = run.saved;
  const double configured = s.valid ? s.lbd_norm : run.cr.lbd_norm;
  const double lo = s.valid ? s.llownorm : run.cr.llownorm, hi = s.valid ? s.luppnorm : run.cr.luppnorm;
  auto near = [](double a, double b) { return std::fabs(a - b) <= 0.006; };  // the report's 2 decimals
  std::vector<std::string> order{rows.front()};
  for (auto r = rows.rbegin(); r != rows.rend(); ++r)
    if (std::find(order.begin(), order.end(), *r) == order.end()) order.push_back(*r);
  bool moved_there = false, configured_seen = false;
  for (const std::string& row : order) {
    for (const std::string& stem : stems_of_row(run, row)) {
      const std::string report = result_stem(run.rs.outs_dir, stem) + ".ascii";
      const ReportWindow w = report_window(report);
      if (!w.stated) continue;
      if (!w.moved) {
        if (!near(w.l_norm, configured)) return false;
        configured_seen = true;
      } else if (near(w.l_norm, lbd)) {
        if (report_flux_in(report, lo, hi)) return false;
        moved_there = true;
      }
      if (moved_there && configured_seen) return true;
    }
  }
  if (moved_there) return true;
  const OwnRows own = own_rows_of(run);
  const std::vector<std::string> names = names_of(run, own);
  const auto in_rows = [&rows](const std::string& n) {
    return static_cast<int>(std::count(rows.begin(), rows.end(), n));
  };
  if (!taken_for_own(run, own, in_rows) ||
      std::none_of(rows.begin(), rows.end(),
                   [&](const std::string& r) { return std::find(names.begin(), names.end(), r) != names.end(); }))
    return false;
  if (!own_known) return true;
  const double mine = static_cast<double>(static_cast<float>(run.cr.lbd_norm));
  return run.cr.lbd_norm != configured && std::fabs(mine - lbd) <= 1e-4 * std::max(1.0, std::fabs(lbd));
}

// What the different-inputs block says, on the screen and in the problem
// log; the run then stops, and both tables are left as they are.
void other_inputs_said(Run& run, const std::string& stats_name, const std::string& lines_name,
                       const output::TableRead& ts, const output::TableRead& tl) {
  say("... Different ingredients used to create table");
  std::vector<std::string> report = {fmt::trim(run.tag()) + " Tables of other inputs @",
                                     "... arq_aux1: " + stats_name, "... arq_aux2: " + lines_name};
  for (const output::TableRead* t : {&ts, &tl}) report.insert(report.end(), t->differences.begin(), t->differences.end());
  report.push_back("... Different ingredients used to create table");
  report.push_back("... Both are left as they are: another list name or -t keeps them apart");
  problem_log(run.rs.arq_prob, report);
}

// Whether the flux unit of a spectrum differs from the one a table's header
// states; `why` then says so and what to do.
bool unit_differs(const output::TableRead& t, double FluxUnit, std::string& why) {
  if (!t.has_unit || !(FluxUnit > 0.0)) return false;
  const double mine = static_cast<double>(static_cast<float>(std::log10(FluxUnit)));
  if (std::fabs(mine - t.log_unit) <= 1e-5 * std::max(1.0, std::fabs(mine))) return false;
  why = "its flux unit (log10 " + fmt::fmt_trim("(f10.4)", mine) + ") is not that of the sample tables (log10 " +
        fmt::fmt_trim("(f10.4)", t.log_unit) +
        "): give the tables' unit with -u, or fit spectra of other units in a list of their own";
  return true;
}

// How the table step's wait for the locks ended.
enum class TableLocks { Taken, ForeignStale };

// Takes both table locks (statistics first), never waiting while holding one
// of them. A live run of this host is waited for (5-second polls); a lock of
// another host at most ten minutes: it is held for moments by a working run,
// so one that stays unchanged that long is a leftover of a run that ended
// there (ForeignStale, with `stale` naming it). The minutes count from the
// first time this run saw that very lock, so later spectra do not wait again.
// A lock that names no owner is polled for a minute, then ends the run. A
// lock taken over from a run that died holding it leaves what that run had
// written in it in `ended` (statistics lock, emission-line lock).
TableLocks take_table_locks(Run& run, const std::string& stats_lock, const std::string& lines_lock,
                            const std::string& holder_text, files::LockGuard& g_stats,
                            files::LockGuard& g_lines, std::string& stale, std::string (&ended)[2]) {
  const auto& rs = run.rs;
  const double minute = lock_wait_minute();
  const auto poll = std::chrono::duration<double>(std::min(5.0, minute / 4.0));
  using clock = std::chrono::steady_clock;
  clock::time_point next_note = clock::now();
  ForeignLock ownerless;  // a lock naming no owner, as first seen unchanged
  bool ownerless_named = false;
  for (int tries = 0;; ++tries) {
    if (tries > 149999) {
      say("... Something wrong with tables");
      say("... Verify if .lock files exist");
      say("... Remove before VESK runs ...");
      throw RunEnd{1};
    }
    std::string why;
    std::string held = stats_lock;
    LockHolder holder;
    files::LockResult a;
    {
      files::StopSignalsHeld quiet;  // a lock made is held before a stop can come
      a = lock_attempt(run, stats_lock, holder_text, why, holder);
      if (a == files::LockResult::Acquired) {
        g_stats.adopt(stats_lock);
        ended[0] = holder.contents;
        files::LockResult b = lock_attempt(run, lines_lock, holder_text, why, holder);
        if (b == files::LockResult::Acquired) {
          g_lines.adopt(lines_lock);
          ended[1] = holder.contents;
          return TableLocks::Taken;
        }
        // Never wait while holding half of the pair.
        g_stats.release();
        held = lines_lock;
        a = b;
      }
    }
    if (a == files::LockResult::Failed) {
      // Only an existing lock file means another run holds it; any other
      // failure would never go away by waiting.
      problem_report(rs.arq_prob, {fmt::trim(run.tag()) + " Lock file cannot be made",
                                   "... Lock file: " + held, "... Reason: " + why});
      throw RunEnd{1};
    }
    switch (holder.kind) {
      case LockHolder::Kind::None:  // given up or taken over meanwhile: again at once
        continue;
      case LockHolder::Kind::Ownerless: {
        // A run that names no owner in its table locks holds them for
        // moments: one unchanged for a minute was left behind.
        if (ownerless.name != held || ownerless.contents != holder.contents) {
          ownerless = ForeignLock{held, holder.contents, clock::now()};
          if (!ownerless_named) {
            say("... Waiting for: " + held);
            say("... owned_by: none named");
            ownerless_named = true;
          }
        } else if (clock::now() - ownerless.since >= std::chrono::duration<double>(minute)) {
          say("... Something wrong with tables");
          say("... Verify if .lock files exist");
          say("... Remove before VESK runs ...");
          report_ownerless_lock(run, held, holder.contents);
          throw RunEnd{1};
        }
        say("... Waiting UNlock for stats file");
        std::this_thread::sleep_for(poll);
        continue;
      }
      case LockHolder::Kind::OtherHost: {
        auto seen = std::find_if(run.foreign_locks.begin(), run.foreign_locks.end(),
                                 [&](const ForeignLock& f) { return f.name == held; });
        if (seen == run.foreign_locks.end()) {
          run.foreign_locks.push_back(ForeignLock{held, holder.contents, clock::now()});
          seen = run.foreign_locks.end() - 1;
        } else if (seen->contents != holder.contents) {
          *seen = ForeignLock{held, holder.contents, clock::now()};
        }
        if (clock::now() - seen->since >= std::chrono::duration<double>(10.0 * minute)) {
          stale = held + " of " + files::owner_text(holder.owner);
          return TableLocks::ForeignStale;
        }
        break;
      }
      case LockHolder::Kind::Live:
        break;
    }
    if (clock::now() >= next_note) {
      say("... Waiting for: " + held);
      say("... owned_by: " + files::owner_text(holder.owner) +
          (holder.kind == LockHolder::Kind::OtherHost ? " (another host)" : ""));
      next_note = clock::now() + std::chrono::duration_cast<clock::duration>(
                                     std::chrono::duration<double>(minute));
    }
    say("... Waiting UNlock for stats file");
    std::this_thread::sleep_for(poll);
  }
}

// The sample-table step; `finish` writes the spectrum's report and marker
// while the locks are held, after its rows. False (with `failure` set) when
// the rows or the marker could not be written: neither table then keeps a
// row of this pass.
bool sample_tables(Run& run, output::ResultInputs& in, const std::string& name_1d,
                   output::WriteFailure& failure, const std::function<bool(output::WriteFailure&)>& finish) {
  auto& rs = run.rs;
  auto& ps = run.ps;
  fdate(in.table_stamp);
  in.table_stamp = fmt::rtrim(in.table_stamp);
  const auto [stats_name, lines_name] = table_names(run);
  const std::string stats_lock = stats_name + ".lock", lines_lock = lines_name + ".lock";
  // Each lock names the spectrum and the run that holds it.
  const std::string holder = "    " + name_1d + "\n" + files::owner_line(in.table_stamp);

  // What needs no table is known before the locks are taken, so that they
  // are held only while the tables are read and written: the name of this
  // spectrum's rows, and whether no other entry of the list ends alike (the
  // list is read once, by the first spectrum).
  const OwnRows own = own_rows_of(run);
  // The rows this process has not seen yet are read before the locks too.
  output::prime_table(stats_name, 23, run.table_looks[stats_name]);
  output::prime_table(lines_name, 78, run.table_looks[lines_name]);

  files::LockGuard g_stats, g_lines;
  std::string stale, ended[2];
  if (take_table_locks(run, stats_lock, lines_lock, holder, g_stats, g_lines, stale, ended) ==
      TableLocks::ForeignStale) {
    // The spectrum fails: its result files stay, its claim is given back, and
    // a rerun once the lock is gone appends its rows.
    failure = output::WriteFailure{stats_name, "the lock " + stale +
                                                   " (another host) stayed for 10 minutes: remove it if "
                                                   "that host's run has ended"};
    return false;
  }
  // Which names this spectrum's rows may have, now that every spectrum
  // finished before is finished on disk.
  const std::vector<std::string> own_names = names_of(run, own);
  // The note of a run that died holding the locks (it wrote it in both) goes
  // on in this run's locks until its own note follows it, so that this run
  // dying before the tables are cut back leaves it to the next.
  output::TableMark dead;
  const bool noted = output::parse_mark(ended[1], dead, rs.outs_dir) || output::parse_mark(ended[0], dead, rs.outs_dir);
  if (noted)
    for (const std::string* lock : {&stats_lock, &lines_lock}) files::append_text(*lock, output::mark_line(dead));
  say("... Opening locks stats file");
  kill_point("tables");

  // First what that run appended, as its note says. (Cutting back is done
  // once: the tables then stand at the sizes noted.)
  std::vector<std::string> mended;
  if (noted) mended = output::undo_ended_rows(dead, marker_finished(dead.marker), stats_name, lines_name);

  const bool has_stats = files::exists(stats_name), has_lines = files::exists(lines_name);
  int loopunit = 1, status1 = 0, status2 = 0, rows_lines = 0, own_rows = -1;
  bool differs = false, own_alone = false;
  output::TableRead ts, tl;
  // The run-wide values each header states for every row: a pair made with
  // others is not added to.
  const output::MovedWindow moved = [&run](const std::vector<std::string>& rows, const std::string& value) {
    return header_window_moved(run, rows, value, true);
  };
  const output::HeaderCheck check_stats{header_expect(run), output::shared_header_lines(in, true), moved},
      check_lines{header_expect(run), output::shared_header_lines(in, false), moved};
  // What this process saw of the tables before: only rows appended since are read.
  output::TableLook& look_stats = run.table_looks[stats_name];
  output::TableLook& look_lines = run.table_looks[lines_name];
  const output::TableInPair pair_stats{stats_name, 23, &ts, &look_stats}, pair_lines{lines_name, 78, &tl, &look_lines};
  const auto named = [](const output::TableInPair& t, const std::string& row) {
    return output::rows_named(t.name, t.header_lines, *t.read, *t.look, row);
  };
  // What a run killed while appending left and no note of it tells (its
  // locks were removed by hand, or an older release wrote them): a torn last
  // line of this pass's spectrum (this pass fits it again now), and a row or
  // a table without its pair whose spectrum is not finished (whichever run
  // holds the locks mends what a dead one left): a finished spectrum's row is
  // never dropped, and tables unequal for any other reason are left as they
  // are.
  const auto droppable = [&](const std::string& row, int paired) {
    const int finished = finished_named(run, row);
    return finished >= 0 && finished <= paired;
  };
  if (has_stats && has_lines) {
    if (!output::read_table(stats_name, 23, check_stats, ts, look_stats)) status1 = 100;
    differs = ts.differs;
    if (!differs && status1 == 0) {
      if (!output::read_table(lines_name, 78, check_lines, tl, look_lines)) status1 = 100;
      differs = tl.differs;
      rows_lines = tl.rows;
    }
    if (!differs && status1 == 0) {
      for (auto [t, name] : {std::pair{&ts, &stats_name}, std::pair{&tl, &lines_name}}) {
        if (!t->partial) continue;
        if (std::find(own_names.begin(), own_names.end(), t->partial_stem) == own_names.end() ||
            !files::truncate_to(*name, t->complete)) {
          status1 = 100;
          continue;
        }
        mended.push_back("... Incomplete last line dropped: " + *name);
      }
    }
    if (!differs && status1 == 0) {
      for (auto [longer, shorter] : {std::pair{&pair_stats, &pair_lines}, std::pair{&pair_lines, &pair_stats}}) {
        const std::string dropped = output::drop_unpaired_row(*longer, *shorter, droppable);
        if (dropped.empty()) continue;
        mended.push_back("... Row without its pair dropped: " + dropped);
        mended.push_back("... From table: " + longer->name);
        break;
      }
      rows_lines = tl.rows;
      if (ts.rows == tl.rows) loopunit = ts.rows + 2;
      else status1 = 100;
      // The rows of a spectrum fitted again are replaced in both tables:
      // they must be as many in one as in the other. Rows of this spectrum's
      // name may be those an earlier release wrote for a finished entry whose
      // stem is cut (own.earlier_of): they are that entry's while it has no
      // row of the name it has now.
      own_alone = taken_for_own(run, own, [&](const std::string& n) { return named(pair_stats, n); });
      if (own_alone) {
        own_rows = 0;
        int in_lines = 0;
        for (const std::string& n : own_names) {
          own_rows += named(pair_stats, n);
          in_lines += named(pair_lines, n);
        }
        if (own_rows != in_lines) status1 = 100;
      }
    }
  } else if (has_stats || has_lines) {
    // The first table of a new pair is written whole, with its first row,
    // before the second is made: a table alone with only the row of this
    // pass's spectrum, or of one not finished, is what a run killed in
    // between leaves. The pair is made anew (loopunit 1), which drops that
    // row. A lone table of other rows (the other table was deleted) is not
    // touched.
    const std::string& lone = has_stats ? stats_name : lines_name;
    const std::string& missing = has_stats ? lines_name : stats_name;
    output::TableRead& t = has_stats ? ts : tl;
    if (!output::read_table(lone, has_stats ? 23 : 78, has_stats ? check_stats : check_lines, t,
                            has_stats ? look_stats : look_lines))
      status1 = 100;
    differs = t.differs;
    if (!differs && status1 == 0 && !t.partial && t.rows == 1 && droppable(t.first_row, 0)) {
      mended.push_back("... Table without its pair: " + lone);
      mended.push_back("... Made anew with: " + missing);
      mended.push_back("... Row without its pair dropped: " + t.first_row);
    } else {
      status1 = 100;
    }
  }
  if (!mended.empty()) {
    mended.insert(mended.begin(), fmt::trim(run.tag()) + " Sample tables repaired @");
    problem_report(rs.arq_prob, mended);
  }

  // Deletes both lock files (the emission-line table's first); false when
  // either is left behind: a lock nobody holds would stall every later pass
  // and run for days, so that ends the run.
  auto release_both = [&]() {
    const bool a = g_lines.release();
    const bool b = g_stats.release();
    return a && b;
  };
  if (differs) {
    other_inputs_said(run, stats_name, lines_name, ts, tl);
    ps.timers[11].end(true);
    say("... Closing locks stats file");
    if (!release_both()) say("... Could not lock stats file");
    throw RunEnd{1};
  }
  fmt::print("(4x,a,3(i5))", {"... loopunit ==>", loopunit, rows_lines + 1, status1});
  if (status1 == 100) {
    say("... Removed tables, but why?");
    say("... Verify tables: " + stats_name);
    say(std::string(19, ' ') + lines_name);
    say("... They might not have equal number of entries");
    std::printf("%s\n", fmt::list_directed({status1, status2, loopunit}).c_str());
    say("... Be Careful! Files have been created but not added to tables!");
    say("... arq_aux1: " + stats_name);
    say("... arq_aux2: " + lines_name);
    say("... filename: " + fmt::trim(rs.arq_gals));
    problem_log(rs.arq_prob, {fmt::trim(run.tag()) + " Sample tables not a pair @", "... arq_aux1: " + stats_name,
                              "... arq_aux2: " + lines_name, "... Both are left as they are: verify them"});
    release_both();
    throw RunEnd{1};
  }
  // Every row of a table is in the flux unit its header states: a spectrum
  // of another unit fails instead of adding a row that misstates its fluxes.
  // A spectrum whose rows are there while it is not finished (its results
  // were removed to fit it again, or a run of an older release died before
  // its report) gets its new rows in their place, at the ends of the tables:
  // one row per spectrum, the one whose results are on disk. A row name cut
  // from a longer stem stands for this spectrum only when no other entry of
  // the list ends alike; otherwise a row is added. The rows and the marker
  // are written while the locks are held, and a stop (SIGTERM, ...) waits
  // until both are: a run that holds the locks finds rows of a spectrum not
  // finished only where a run died holding them, and its note says which
  // (above). Either way the locks are released below.
  bool ok = true;
  std::string other_unit;
  if (loopunit > 1 && unit_differs(ts, rs.FluxUnit, other_unit)) {
    failure = output::WriteFailure{stats_name, other_unit};
    ok = false;
  } else {
    // (The rows of this name are as many in both tables: counted above.)
    const bool replace = loopunit > 1 && own_alone && own_rows > 0;
    if (replace) say("... Replacing rows in tables: " + own.name);
    else say("... Start appending to table: " + fmt::fmt_trim("(i10)", loopunit));
    output::TableMark mark;
    mark.stats = loopunit == 1 ? -1 : files::size_of(stats_name);
    mark.lines = loopunit == 1 ? -1 : files::size_of(lines_name);
    mark.marker = marker_name(rs.outs_dir, rs.arq_outs, run.cr.IsOutput);
    if (replace) {
      // The note names exactly the rows replaced: an undo after a kill takes
      // only those.
      mark.row = own_names.front();
      if (own_names.size() > 1) mark.earlier = own_names[1];
    }
    for (const std::string* lock : {&stats_lock, &lines_lock}) files::append_text(*lock, output::mark_line(mark));
    files::StopSignalsHeld quiet;
    output::TablesBefore before;
    ok = replace ? output::replace_rows(in, stats_name, lines_name, own_names, before, &failure)
                 : output::export_list(in, loopunit, stats_name, lines_name, &failure);
    const bool written = ok;
    if (ok) ok = finish(failure);
    if (!ok && replace && written) {
      // Both tables as they were: neither keeps a row of this pass.
      output::restore_tables({stats_name, lines_name}, before);
    } else if (!ok && !replace) {
      // Neither table keeps a row of this pass: both stay a complete pair.
      for (auto [name, size] : {std::pair{&stats_name, mark.stats}, std::pair{&lines_name, mark.lines}}) {
        if (size < 0) files::remove(*name);
        else if (files::size_of(*name) > size) files::truncate_to(*name, size);
      }
    }
  }
  const bool released = release_both();
  ps.timers[11].end(true);
  say("... Closing locks stats file");
  if (!released) {
    say("... Could not unlock stats file");
    throw RunEnd{1};
  }
  return ok;
}

}  // namespace

void table_unit_step(Run& run) {
  auto& rs = run.rs;
  if (run.ps.IsKeepOn != 1 || run.cl.IsListOn != 1) return;
  const auto [stats_name, lines_name] = table_names(run);
  // Read without the locks: a table's header is written whole before it
  // appears, and the table step checks again under them. A pair made with
  // other inputs or run-wide values ends the run here, before a fit in vain:
  // the names and the configured values are known now; the counts that
  // depend on the base (Numparam, Num_base) are left to the check under the
  // locks, and so is a lambda_0 that may be this spectrum's own moved window.
  // Only the headers are read (the rows too where a lambda_0 that differs
  // must be told by them).
  const output::ResultInputs in = result_inputs(run, "");
  auto known = [](output::SharedLines lines) {
    std::erase_if(lines, [](const auto& l) { return l.second.starts_with("# Numparam: ") ||
                                                    l.second.starts_with("# Num_base: "); });
    return lines;
  };
  const output::MovedWindow moved = [&run](const std::vector<std::string>& rows, const std::string& value) {
    return header_window_moved(run, rows, value, false);
  };
  output::TableRead ts, tl;
  const bool has_stats = files::exists(stats_name);
  const bool read =
      has_stats && output::read_header(stats_name, 23,
                                       {header_expect(run), known(output::shared_header_lines(in, true)), moved}, ts);
  if (!ts.differs && files::exists(lines_name))
    output::read_header(lines_name, 78, {header_expect(run), known(output::shared_header_lines(in, false)), moved},
                        tl);
  if (ts.differs || tl.differs) {
    other_inputs_said(run, stats_name, lines_name, ts, tl);
    throw RunEnd{1};
  }
  std::string why;
  if (!read || !unit_differs(ts, rs.FluxUnit, why)) return;
  const std::vector<std::string> report = {fmt::trim(run.tag()) + " Flux unit not the tables'",
                                           "... filename: " + stats_name, "... Reason: " + why};
  problem_report(rs.arq_prob, report);
  problem_log(run.ps.arq_logs, report);
  run.ps.IsKeepOn = 0;
}

void write_failed(Run& run, const std::string& name, const std::string& reason) {
  const std::vector<std::string> why = {fmt::trim(run.tag()) + " Result file not written",
                                        "... filename: " + name, "... Reason: " + reason};
  problem_report(run.rs.arq_prob, why);
  problem_log(run.ps.arq_logs, why);
  run.ps.IsKeepOn = 0;
}

std::string table_suffix(const std::string& arqtsuff, const std::string& arq_suff) {
  auto set = [](const std::string& s) { return !fmt::trim(s).empty() && fmt::trim(s) != "NONE"; };
  std::string s = set(arqtsuff) ? arqtsuff : set(arq_suff) ? arq_suff : std::string();
  s = without_final_mark(s);
  if (s.size() > 1 && s.front() != '_' && s.front() != '.') s = "." + s;
  return s;
}

void results_step(Run& run) {
  auto& ps = run.ps;
  auto& rs = run.rs;
  auto& cr = run.cr;
  if (ps.IsKeepOn != 1) return;
  // The spectrum log notes the input these results are fitted on, so that a
  // later run tells another input at this stem whatever their names share.
  bool readable = false;
  const InputRecord input = input_record(rs.arq_gals, spectrum_file(rs.gals_dir, rs.arq_gals), readable);
  if (readable) problem_log(ps.arq_logs, input_record_lines(input), "[InputFile]");
  const std::string stem = result_stem(rs.outs_dir, rs.arq_outs);
  const std::string name_1d = cut300(stem + "_1D.fits");
  output::ResultInputs in = result_inputs(run, "");
  output::WriteFailure failure;
  // The marker of a finished spectrum appears last, after the tables' rows
  // (and, in a list run, while their locks are held): for IsOutput 1 the
  // spectra image is renamed into place at the end.
  const bool hold_1d = cr.IsOutput == 1 && cr.IsSkipOn == 1;
  std::string held_1d;
  auto give_up = [&](const output::WriteFailure& f) {
    if (!held_1d.empty()) files::remove(held_1d);
    write_failed(run, f.name, f.reason);
  };
  if (cr.IsOutput == 1 || cr.IsOutput == 3) {
    if (output::export_fits(in, name_1d, cut300(stem + "_DE.fits"), cut300(stem + "_EL.fits"),
                            cut300(stem + "_ST.fits"), hold_1d ? &held_1d : nullptr, &failure) != 0)
      return give_up(failure);
  }
  // The report, then the marker.
  const auto finish = [&](output::WriteFailure& f) {
    kill_point("report");
    // The claim note stays held until the marker replaces it (files::commit
    // lets it go in the same step): a run stopped before deletes its claim,
    // one stopped after leaves the finished result.
    kill_point("marker");
    if (cr.IsOutput == 2 || cr.IsOutput == 3) {
      if (!output::exportascii(in, cut300(stem + ".ascii"), &f)) return false;
    }
    std::string why;
    if (!held_1d.empty() && !files::commit(held_1d, name_1d, &why)) {
      f = output::WriteFailure{name_1d, why};
      return false;
    }
    if (cr.IsSkipOn == 1 && cr.IsOutput != 1 && cr.IsOutput != 2 && cr.IsOutput != 3) {
      // No result file marks this spectrum done: its note says so itself.
      const std::string marker = marker_name(rs.outs_dir, rs.arq_outs, cr.IsOutput);
      const std::string note = marker_note(fmt::trim(rs.arq_outs), 'T', fdate_stamp());
      if (!files::write_atomic(marker, note, &why)) {
        f = output::WriteFailure{marker, why};
        return false;
      }
    }
    return true;
  };
  if (run.cl.IsListOn == 1 ? !sample_tables(run, in, name_1d, failure, finish) : !finish(failure))
    return give_up(failure);
  ps.finished = true;
  if (run.vb.VerbRead == 1) {
    fmt::print("(4x,a,a)", {"... seed_org: ", fmt::fmt_trim("(i15)", rs.seed_org)});
    fmt::print("(4x,a,a)", {"... seed_pop: ", fmt::fmt_trim("(i15)", ps.seedspec)});
  }
}

}  // namespace vesk
