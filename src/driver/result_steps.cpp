// Results of a pass: the four FITS images, the rows of the two sample tables
// of a list run (their names, locks and header checks) and the ASCII report.
#include <algorithm>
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

// A sample table as the table step reads it.
struct TableRead {
  bool differs = false;
  std::vector<std::string> differences;  // the values that differ, as shown
  long long complete = 0;       // bytes up to the end of its last complete line
  bool partial = false;         // the file ends in an incomplete line
  std::string partial_stem;     // row name of that line
  bool has_unit = false;        // the header states the flux unit ("# Log Unit: ")
  double log_unit = 0.0;        // log10 of that unit
  long long last_row_at = -1;   // where its last row starts (-1: no row)
  std::vector<std::string> stems;  // row name of each row (output::row_name_of)
  int rows() const { return static_cast<int>(stems.size()); }
};

// The name of a row, from its spectrum field (its first 50 characters).
std::string row_stem(std::string_view row) { return output::row_name_of(row); }

// The header lines that state a value every row of a run shares, as this
// pass would write them: {line number, line}.
using SharedLines = std::vector<std::pair<int, std::string>>;

// Whether a table's lambda_0 that is not the run's (`value`, as the header
// states it) may stand: {the spectrum field of each row, value}.
using MovedWindow = std::function<bool(const std::vector<std::string>&, const std::string&)>;

// The label an earlier release wrote for a base, configuration or mask name:
// the file part of its first word (it cut these names at their first blank).
std::string earlier_label(const std::string& name) {
  const std::string t = fmt::trim(name);
  return output::file_part(t.substr(0, t.find(' ')));
}

// Reads a table: compares lines 2-4 and 9-12 of its header with the run's
// inputs, and the lines `shared` gives with the table's, and takes its rows.
// Returns false when it cannot be read or its header is incomplete. The
// base, configuration and mask names are compared as the table writer writes
// them (their whole file part); a pair an earlier release wrote states only
// the first word of a name with a blank, and that label goes on as it did.
// The shared values are compared as the text the writer makes of them, so
// that a table this build made never differs from itself; a lambda_0 that
// differs stands where `moved`, given the rows, says it is a spectrum's
// moved window (header_window_moved).
bool check_table(const std::string& name, int header_lines, const std::string (&expect)[7],
                 TableRead& t, bool compare = true, const SharedLines& shared = {},
                 const MovedWindow& moved = {}) {
  static const char* labels[7] = {"... lst_gals: ", "... gals_dir: ", "... outs_dir: ",
                                  "... arq_base: ", "... arq_conf: ", "... arq_mask: ",
                                  "... R_LawOPT: "};
  static const int lines_at[7] = {2, 3, 4, 9, 10, 11, 12};
  std::string text;
  if (!files::read_all(name, text)) return false;
  t = TableRead{};
  std::size_t end = text.size();
  if (end > 0 && text.back() != '\n') {
    // A row cut short by a run of an older release that died while writing.
    t.partial = true;
    const std::size_t nl = text.rfind('\n');
    end = nl == std::string::npos ? 0 : nl + 1;
    // Its spectrum field only when the line goes past it: the field is told
    // by its width, not by a blank, since a stem may hold blanks.
    const std::string torn = text.substr(end);
    if (torn.size() > 50) t.partial_stem = row_stem(torn);
  }
  t.complete = static_cast<long long>(end);
  std::vector<std::string_view> head;
  std::size_t pos = 0;
  const std::string_view all(text.data(), end);
  while (pos < end && static_cast<int>(head.size()) < header_lines) {
    const std::size_t nl = all.find('\n', pos);
    head.push_back(all.substr(pos, nl - pos));
    pos = nl + 1;
  }
  if (static_cast<int>(head.size()) < header_lines) return false;
  for (const std::string_view h : head) {
    if (h.substr(0, 12) != "# Log Unit: ") continue;
    const std::string v = fmt::trim(std::string(h.substr(12)));
    char* after = nullptr;
    t.log_unit = std::strtod(v.c_str(), &after);
    t.has_unit = after != v.c_str() && *after == '\0' && std::isfinite(t.log_unit);
  }
  for (int k = 0; k < 7 && compare; ++k) {
    const std::string_view h = head[static_cast<std::size_t>(lines_at[k] - 1)];
    const std::string value = fmt::trim(h.size() > 12 ? std::string(h.substr(12)) : std::string());
    const bool named = k >= 3 && k <= 5;
    const std::string want = named ? output::file_part(expect[k]) : fmt::trim(expect[k]);
    if (value != want && !(named && value == earlier_label(expect[k]))) {
      fmt::print("(4x,a,a,1x,a)", {labels[k], fmt::trim(expect[k]), value});
      t.differences.push_back(labels[k] + fmt::trim(expect[k]) + " " + value);
      t.differs = true;
    }
  }
  auto differ = [&t](const std::string& label, const std::string& mine, const std::string& value) {
    fmt::print("(4x,a,a,1x,a)", {label, mine, value});
    t.differences.push_back(label + mine + " " + value);
    t.differs = true;
  };
  std::string lambda_mine, lambda_value;  // a lambda_0 that differs, told by the rows below
  bool lambda_differs = false;
  for (const auto& [line, want] : shared) {
    if (!compare || line < 1 || line > header_lines || want.size() < 12) continue;
    const std::string_view h = head[static_cast<std::size_t>(line - 1)];
    const std::string value = fmt::trim(h.size() > 12 ? std::string(h.substr(12)) : std::string());
    const std::string mine = fmt::trim(want.substr(12));
    if (h.substr(0, 12) == std::string_view(want).substr(0, 12)) {
      if (value == mine) continue;
      // The last value compared: shown, if it stays, after the others.
      if (moved && h.substr(0, 12) == "# lambda_0: ") {
        lambda_differs = true;
        lambda_mine = mine;
        lambda_value = value;
        continue;
      }
    }
    differ("... " + fmt::trim(want.substr(2, 10)) + " ", mine, value);
  }
  while (pos < end) {
    const std::size_t nl = all.find('\n', pos);
    t.last_row_at = static_cast<long long>(pos);
    t.stems.push_back(row_stem(all.substr(pos, nl - pos)));
    pos = nl + 1;
  }
  if (lambda_differs && !moved(t.stems, lambda_value)) differ("... lambda_0: ", lambda_mine, lambda_value);
  return true;
}

bool has_stem(const TableRead& t, const std::string& stem) {
  return std::find(t.stems.begin(), t.stems.end(), stem) != t.stems.end();
}

int rows_named(const TableRead& t, const std::string& stem) {
  return static_cast<int>(std::count(t.stems.begin(), t.stems.end(), stem));
}

// The output stems a row's name may stand for: the entries of the list
// whose rows have that name (the list read once, as the passes read it)
// when the name may be the end of a longer stem, that is when it fills the
// field (output::row_name_cut) or when it is the cut name of an entry's
// stem; else the name itself, a whole stem. A cut name is never read as a
// whole stem, however the field it was written in looks (an earlier release
// wrote some without quotes and narrower than the field).
std::vector<std::string> stems_of_row(Run& run, const std::string& row) {
  if (!run.stems_by_row_read) {
    run.stems_by_row_read = true;
    for (const std::string& name : list_entry_names(run)) {
      const std::string stem = list_output_stem(name, run.norm_suff);
      auto& stems = run.stems_by_row[output::row_name(stem)];
      if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
    }
  }
  const auto found = run.stems_by_row.find(row);
  const bool listed = found != run.stems_by_row.end();
  const bool cut = output::row_name_cut(row) ||
                   (listed && std::any_of(found->second.begin(), found->second.end(),
                                          [&row](const std::string& stem) { return fmt::trim(stem) != row; }));
  if (!cut) return {row};
  return listed ? found->second : std::vector<std::string>{};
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
  const std::string own = output::row_name(run.rs.arq_outs);
  if (std::find(rows.begin(), rows.end(), own) == rows.end() || stems_of_row(run, own).size() != 1) return false;
  if (!own_known) return true;
  const double mine = static_cast<double>(static_cast<float>(run.cr.lbd_norm));
  return run.cr.lbd_norm != configured && std::fabs(mine - lbd) <= 1e-4 * std::max(1.0, std::fabs(lbd));
}

// What the different-inputs block says, on the screen and in the problem
// log; the run then stops, and both tables are left as they are.
void other_inputs_said(Run& run, const std::string& stats_name, const std::string& lines_name,
                       const TableRead& ts, const TableRead& tl) {
  say("... Different ingredients used to create table");
  std::vector<std::string> report = {fmt::trim(run.tag()) + " Tables of other inputs @",
                                     "... arq_aux1: " + stats_name, "... arq_aux2: " + lines_name};
  for (const TableRead* t : {&ts, &tl}) report.insert(report.end(), t->differences.begin(), t->differences.end());
  report.push_back("... Different ingredients used to create table");
  report.push_back("... Both are left as they are: another list name or -t keeps them apart");
  problem_log(run.rs.arq_prob, report);
}

// Drops the last row of `longer` when it is the only row more than `shorter`
// has and `droppable` says it may go: a row without its pair was left by a
// run that died between the two appends (appends are made under both locks),
// so it may go when its spectrum is not finished. Rows of stems that end
// alike share their name and cannot be told apart, nor need to be: the row
// may go when the rows of that name in `shorter` are as many as the finished
// spectra of that name at least (`droppable` gets that number), so that every
// finished spectrum keeps a row of its name in each table. Returns the row's
// spectrum, or "" when nothing was dropped.
std::string drop_unpaired_row(const std::string& name, TableRead& longer, const TableRead& shorter,
                              const std::function<bool(const std::string&, int)>& droppable) {
  if (longer.rows() != shorter.rows() + 1 || longer.last_row_at < 0) return {};
  const std::string stem = longer.stems.back();
  const int paired = rows_named(shorter, stem);
  if (stem.empty() || rows_named(longer, stem) != paired + 1 || !droppable(stem, paired)) return {};
  if (!files::truncate_to(name, longer.last_row_at)) return {};
  longer.stems.pop_back();
  longer.complete = longer.last_row_at;
  return stem;
}

// What a run notes in both table locks before it appends its rows: the size
// of each table before them (-1: the pair is made anew) and the marker of its
// spectrum. A run that takes the locks over from one that died holding them
// cuts the tables back to those sizes when that spectrum is not finished
// (the marker is written under the locks too): whatever the dead run
// appended goes, without telling rows apart by their names. Before it
// replaces a spectrum's rows it notes their name (`row`) instead: a run that
// takes the locks over then drops that spectrum's rows from both tables when
// it is not finished, whether the dead run had renamed none, one or both
// tables (the refit of that spectrum adds them again). The last note in a
// lock is the one that holds. Each note gives back the whole names: the
// marker is the rest of a sizes note's line; a replace note holds both names
// as they are when neither holds a blank or a double quote, else both in
// double quotes (each double quote in them doubled).
struct TableMark {
  long long stats = -1, lines = -1;
  std::string marker;
  std::string row;  // a replace note: the name of the rows replaced
  std::string line;  // the note as it was read
};

constexpr std::string_view kMarkKey = "    ... tablesat: ";
constexpr std::string_view kReplaceKey = "    ... replaces: ";

std::string mark_line(const TableMark& m) {
  if (!m.line.empty()) return m.line;
  if (!m.row.empty() && !output::needs_quotes(m.row) && !output::needs_quotes(m.marker))
    return std::string(kReplaceKey) + m.row + " " + m.marker + "\n";
  if (!m.row.empty()) return std::string(kReplaceKey) + output::in_quotes(m.row) + " " + output::in_quotes(m.marker) + "\n";
  return std::string(kMarkKey) + std::to_string(m.stats) + " " + std::to_string(m.lines) + " " + m.marker + "\n";
}

// The readings of a replace note without quotes, `<row> <marker>`: the
// splits at a blank whose marker ends with the row and a marker's ending
// ("_1D.fits", ".ascii" or none), as every marker ends with its rows' name.
// An earlier release wrote names with blanks so too: where that leaves more
// than one split, those whose marker is the output folder, the stem and an
// ending, and whose row is the name that release gave the stem's rows (its
// last 50 characters), if any. Each row as rows of its stem are named now.
// A note is read only when one reading is left: otherwise no rows are
// dropped for it (a finished spectrum's might be among them), and the checks
// of the tables judge them.
std::vector<std::pair<std::string, std::string>> note_readings(const std::string& body, const std::string& outs_dir) {
  static const std::string endings[3] = {"_1D.fits", ".ascii", ""};
  std::vector<std::pair<std::string, std::string>> weak, strong;
  const std::string dir = fmt::trim(outs_dir);
  for (std::size_t b = body.find(' '); b != std::string::npos; b = body.find(' ', b + 1)) {
    const std::string row = body.substr(0, b), marker = body.substr(b + 1);
    if (row.empty() || marker.empty()) continue;
    bool ends = false, whole = false;
    for (const std::string& e : endings) {
      if (!marker.ends_with(row + e)) continue;
      ends = true;
      if (!marker.starts_with(dir) || marker.size() < dir.size() + e.size()) continue;
      const std::string stem = marker.substr(dir.size(), marker.size() - dir.size() - e.size());
      whole = whole || fmt::trim(stem.size() > 50 ? stem.substr(stem.size() - 50) : stem) == row;
    }
    if (ends) weak.emplace_back(output::row_name_of(row), marker);
    if (whole) strong.emplace_back(output::row_name_of(row), marker);
  }
  return weak.size() <= 1 || strong.empty() ? weak : strong;
}

bool parse_mark(const std::string& contents, TableMark& m, const std::string& outs_dir) {
  const std::size_t at_mark = contents.rfind(std::string("\n") + std::string(kMarkKey));
  const std::size_t at_replace = contents.rfind(std::string("\n") + std::string(kReplaceKey));
  if (at_mark == std::string::npos && at_replace == std::string::npos) return false;
  const bool replace = at_mark == std::string::npos || (at_replace != std::string::npos && at_replace > at_mark);
  std::size_t at = replace ? at_replace : at_mark;
  at += 1 + (replace ? kReplaceKey : kMarkKey).size();
  const std::size_t eol = contents.find('\n', at);
  if (eol == std::string::npos) return false;  // a note being written
  const std::string body = contents.substr(at, eol - at);
  m = TableMark{};
  const std::size_t line_at = contents.rfind('\n', at - 1) + 1;
  m.line = contents.substr(line_at, eol + 1 - line_at);
  if (replace) {
    std::size_t p = 0;
    if (output::read_quoted(body, p, m.row) && p < body.size() && body[p] == ' ' &&
        output::read_quoted(body, ++p, m.marker) && p == body.size())
      return !m.row.empty() && !m.marker.empty();
    const std::vector<std::pair<std::string, std::string>> readings = note_readings(body, outs_dir);
    if (readings.size() != 1) return false;
    std::tie(m.row, m.marker) = readings.front();
    return true;
  }
  // The two sizes, each after one blank, then the marker: the rest of the line.
  std::istringstream in(body);
  if (!(in >> m.stats >> m.lines) || in.get() != ' ') return false;
  std::getline(in, m.marker);
  return !m.marker.empty() && m.stats >= -1 && m.lines >= -1;
}

// One table as a dead holder's note finds it: whether it grew by its rows
// since the note, and the spectrum field of the row it grew by.
struct Grown {
  bool valid = false, grew = false;
  std::string row;
};

Grown grown_since(const std::string& name, int header_lines, long long before) {
  Grown g;
  std::string text;
  if (!files::exists(name)) {
    g.valid = before < 0;  // a table noted and gone is not what a dead holder leaves
    return g;
  }
  if (!files::read_all(name, text) || text.empty() || text.back() != '\n') return g;
  // Only a sample table of VESK's is cut back or removed, never a file of the user's.
  if (vesk_file_kind(text) != "a sample table") return g;
  const long long size = static_cast<long long>(text.size());
  if (before < 0) {
    // A new pair: the table holds its header and at most one row.
    const long long lines = static_cast<long long>(std::count(text.begin(), text.end(), '\n'));
    if (lines > header_lines + 1) return g;
    g.valid = g.grew = true;
    if (lines == header_lines + 1) g.row = row_stem(text.substr(text.rfind('\n', text.size() - 2) + 1));
    return g;
  }
  if (size < before || (before > 0 && text[static_cast<std::size_t>(before - 1)] != '\n')) return g;
  const std::string tail = text.substr(static_cast<std::size_t>(before));
  if (std::count(tail.begin(), tail.end(), '\n') > 1) return g;  // more than one run's row
  g.valid = true;
  g.grew = !tail.empty();
  if (g.grew) g.row = row_stem(tail);
  return g;
}

// Drops the rows named `row` from both tables, where a run died while it
// replaced them and their spectrum is not finished: the tables may hold its
// old rows, its new ones or one of each. Only a pair of sample tables of
// VESK's, whole, is rewritten; the lines of the repair report, or none.
std::vector<std::string> drop_ended_rows(const std::string& row, const std::string& stats_name,
                                         const std::string& lines_name) {
  const std::string names[2] = {stats_name, lines_name};
  const int header[2] = {23, 78};
  std::string texts[2];
  bool changed = false;
  for (int k = 0; k < 2; ++k) {
    std::string text;
    if (!files::read_all(names[k], text) || text.empty() || text.back() != '\n' ||
        vesk_file_kind(text) != "a sample table" ||
        std::count(text.begin(), text.end(), '\n') < header[k])
      return {};
    texts[k] = output::without_rows(text, header[k], row);
    changed = changed || texts[k] != text;
  }
  if (!changed) return {};
  std::string why;
  int failed = 0;
  if (!output::rewrite_tables(names, texts, &why, &failed)) return {"... Could not cut back: " + names[failed]};
  return {"... Rows of an unfinished spectrum dropped: " + row, "... From table: " + stats_name,
          "... From table: " + lines_name};
}

// Undoes the appends of a run that died holding the table locks, as its note
// says; the lines of the repair report, or none when nothing was undone (its
// spectrum is finished, it appended nothing, or the tables are not as its
// note leaves them: the checks below then judge them).
std::vector<std::string> undo_ended_rows(const TableMark& m, const std::string& stats_name,
                                         const std::string& lines_name) {
  if (marker_finished(m.marker)) return {};
  if (!m.row.empty()) return drop_ended_rows(m.row, stats_name, lines_name);
  const Grown s = grown_since(stats_name, 23, m.stats), l = grown_since(lines_name, 78, m.lines);
  // The statistics row is appended first.
  if (!s.valid || !l.valid || !s.grew) return {};
  for (auto [g, name, before] : {std::tuple{&s, &stats_name, m.stats}, std::tuple{&l, &lines_name, m.lines}}) {
    if (!g->grew) continue;
    if (before < 0 ? !files::remove(*name) : !files::truncate_to(*name, before)) return {"... Could not cut back: " + *name};
  }
  if (!l.grew && m.stats < 0)
    return {"... Table without its pair: " + stats_name, "... Made anew with: " + lines_name,
            "... Row without its pair dropped: " + s.row};
  if (!l.grew) return {"... Row without its pair dropped: " + s.row, "... From table: " + stats_name};
  return {"... Rows of an unfinished spectrum dropped: " + s.row, "... From table: " + stats_name,
          "... From table: " + lines_name};
}

// Whether the flux unit of a spectrum differs from the one a table's header
// states; `why` then says so and what to do.
bool unit_differs(const TableRead& t, double FluxUnit, std::string& why) {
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
  // The note of a run that died holding the locks (it wrote it in both) goes
  // on in this run's locks until its own note follows it, so that this run
  // dying before the tables are cut back leaves it to the next.
  TableMark dead;
  const bool noted = parse_mark(ended[1], dead, rs.outs_dir) || parse_mark(ended[0], dead, rs.outs_dir);
  if (noted)
    for (const std::string* lock : {&stats_lock, &lines_lock}) files::append_text(*lock, mark_line(dead));
  say("... Opening locks stats file");
  kill_point("tables");

  // First what that run appended, as its note says. (Cutting back is done
  // once: the tables then stand at the sizes noted.)
  std::vector<std::string> mended;
  if (noted) mended = undo_ended_rows(dead, stats_name, lines_name);

  const bool has_stats = files::exists(stats_name), has_lines = files::exists(lines_name);
  int loopunit = 1, status1 = 0, status2 = 0, rows_lines = 0;
  bool differs = false;
  TableRead ts, tl;
  const std::string expect[7] = {rs.lst_gals, rs.gals_dir, rs.outs_dir, ps.cur_base,
                                 rs.arq_conf, rs.arq_mask, rs.R_LawOPT};
  // The run-wide values each header states for every row: a pair made with
  // others is not added to.
  const SharedLines shared_stats = output::shared_header_lines(in, true),
                    shared_lines = output::shared_header_lines(in, false);
  const MovedWindow moved = [&run](const std::vector<std::string>& rows, const std::string& value) {
    return header_window_moved(run, rows, value, true);
  };
  // What a run killed while appending left and no note of it tells (its
  // locks were removed by hand, or an older release wrote them): a torn last
  // line of this pass's spectrum (this pass fits it again now), and a row or
  // a table without its pair whose spectrum is not finished (whichever run
  // holds the locks mends what a dead one left): a finished spectrum's row is
  // never dropped, and tables unequal for any other reason are left as they
  // are.
  const std::string own = output::row_name(rs.arq_outs);
  const bool own_alone = stems_of_row(run, own).size() == 1;  // no other entry ends alike
  const auto droppable = [&](const std::string& row, int paired) {
    const int finished = finished_named(run, row);
    return finished >= 0 && finished <= paired;
  };
  if (has_stats && has_lines) {
    if (!check_table(stats_name, 23, expect, ts, true, shared_stats, moved)) status1 = 100;
    differs = ts.differs;
    if (!differs && status1 == 0) {
      if (!check_table(lines_name, 78, expect, tl, true, shared_lines, moved)) status1 = 100;
      differs = tl.differs;
      rows_lines = tl.rows();
    }
    if (!differs && status1 == 0) {
      for (auto [t, name] : {std::pair{&ts, &stats_name}, std::pair{&tl, &lines_name}}) {
        if (!t->partial) continue;
        if (t->partial_stem != own || !files::truncate_to(*name, t->complete)) {
          status1 = 100;
          continue;
        }
        mended.push_back("... Incomplete last line dropped: " + *name);
      }
    }
    if (!differs && status1 == 0) {
      for (auto [longer, shorter, name] : {std::tuple{&ts, &tl, &stats_name}, std::tuple{&tl, &ts, &lines_name}}) {
        const std::string dropped = drop_unpaired_row(*name, *longer, *shorter, droppable);
        if (dropped.empty()) continue;
        mended.push_back("... Row without its pair dropped: " + dropped);
        mended.push_back("... From table: " + *name);
        break;
      }
      rows_lines = tl.rows();
      if (ts.rows() == tl.rows()) loopunit = ts.rows() + 2;
      else status1 = 100;
      // The rows of a spectrum fitted again are replaced in both tables:
      // they must be as many in one as in the other.
      if (own_alone && rows_named(ts, own) != rows_named(tl, own)) status1 = 100;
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
    TableRead& t = has_stats ? ts : tl;
    if (!check_table(lone, has_stats ? 23 : 78, expect, t, true, has_stats ? shared_stats : shared_lines, moved))
      status1 = 100;
    differs = t.differs;
    if (!differs && status1 == 0 && !t.partial && t.rows() == 1 && droppable(t.stems.front(), 0)) {
      mended.push_back("... Table without its pair: " + lone);
      mended.push_back("... Made anew with: " + missing);
      mended.push_back("... Row without its pair dropped: " + t.stems.front());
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
    const bool replace = loopunit > 1 && own_alone && has_stem(ts, own) && has_stem(tl, own);
    if (replace) say("... Replacing rows in tables: " + own);
    else say("... Start appending to table: " + fmt::fmt_trim("(i10)", loopunit));
    TableMark mark;
    mark.stats = loopunit == 1 ? -1 : files::size_of(stats_name);
    mark.lines = loopunit == 1 ? -1 : files::size_of(lines_name);
    mark.marker = marker_name(rs.outs_dir, rs.arq_outs, run.cr.IsOutput);
    if (replace) mark.row = own;
    for (const std::string* lock : {&stats_lock, &lines_lock}) files::append_text(*lock, mark_line(mark));
    files::StopSignalsHeld quiet;
    std::string before[2];
    ok = replace ? output::replace_rows(in, stats_name, lines_name, own, before, &failure)
                 : output::export_list(in, loopunit, stats_name, lines_name, &failure);
    const bool written = ok;
    if (ok) ok = finish(failure);
    if (!ok && replace && written) {
      // Both tables as they were: neither keeps a row of this pass.
      output::rewrite_tables({stats_name, lines_name}, before, nullptr);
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
  const std::string expect[7] = {rs.lst_gals, rs.gals_dir, rs.outs_dir, run.ps.cur_base,
                                 rs.arq_conf, rs.arq_mask, rs.R_LawOPT};
  const output::ResultInputs in = result_inputs(run, "");
  auto known = [](SharedLines lines) {
    std::erase_if(lines, [](const auto& l) { return l.second.starts_with("# Numparam: ") ||
                                                    l.second.starts_with("# Num_base: "); });
    return lines;
  };
  const MovedWindow moved = [&run](const std::vector<std::string>& rows, const std::string& value) {
    return header_window_moved(run, rows, value, false);
  };
  TableRead ts, tl;
  const bool has_stats = files::exists(stats_name);
  const bool read = has_stats && check_table(stats_name, 23, expect, ts, true,
                                             known(output::shared_header_lines(in, true)), moved);
  if (!ts.differs && files::exists(lines_name))
    check_table(lines_name, 78, expect, tl, true, known(output::shared_header_lines(in, false)), moved);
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
