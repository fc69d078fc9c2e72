// The pair of sample tables: reading (headers, rows, what this process saw
// before), the notes of the locks, mending and the replacement of rows.
#include "output/table_pair.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <tuple>

#include "config/skippedfile.h"
#include "output/fits_common.h"
#include "platform/format.h"
#include "platform/killpoint.h"

namespace vesk::output {

namespace {

// A digest of a row's name (64-bit FNV-1a): two names alike give one digest,
// so a name whose digest is missing has no row.
std::uint64_t name_digest(std::string_view name) { return files::digest_of(name); }

// The label an earlier release wrote for a base, configuration or mask name:
// the file part of its first word (it cut these names at their first blank).
std::string earlier_label(const std::string& name) {
  const std::string t = fmt::trim(name);
  return file_part(t.substr(0, t.find(' ')));
}

// The header of an open table: its first `header_lines` complete lines, and
// their bytes. False when the table ends before them or cannot be read.
bool read_head(files::LineReader& r, int header_lines, std::vector<std::string>& head, std::string& bytes) {
  head.clear();
  bytes.clear();
  std::string_view line;
  bool whole = false;
  while (static_cast<int>(head.size()) < header_lines && r.next(line, whole) && whole) {
    head.emplace_back(line);
    bytes.append(line).push_back('\n');
  }
  return static_cast<int>(head.size()) == header_lines && !r.error();
}

// Shows a value of the header that differs from the run's, and keeps it in `t`.
void tell_difference(TableRead& t, const std::string& label, const std::string& mine, const std::string& value) {
  fmt::print("(4x,a,a,1x,a)", {label, mine, value});
  t.differences.push_back(label + mine + " " + value);
  t.differs = true;
}

// Compares the header lines 2-4 and 9-12 with the run's inputs and the
// lines `shared` gives with the table's (see read_header); a lambda_0 that
// differs and that `moved` may tell is left in `lambda` ({mine, value})
// instead of being shown.
void compare_head(const std::vector<std::string>& head, int header_lines, const HeaderCheck& c, TableRead& t,
                  std::pair<std::string, std::string>& lambda, bool& lambda_differs) {
  static const char* labels[7] = {"... lst_gals: ", "... gals_dir: ", "... outs_dir: ",
                                  "... arq_base: ", "... arq_conf: ", "... arq_mask: ",
                                  "... R_LawOPT: "};
  static const int lines_at[7] = {2, 3, 4, 9, 10, 11, 12};
  for (const std::string& h : head) {
    if (h.compare(0, 12, "# Log Unit: ") != 0) continue;
    const std::string v = fmt::trim(h.substr(12));
    char* after = nullptr;
    t.log_unit = std::strtod(v.c_str(), &after);
    t.has_unit = after != v.c_str() && *after == '\0' && std::isfinite(t.log_unit);
  }
  for (int k = 0; k < 7; ++k) {
    const std::string& h = head[static_cast<std::size_t>(lines_at[k] - 1)];
    const std::string value = fmt::trim(h.size() > 12 ? h.substr(12) : std::string());
    const bool named = k >= 3 && k <= 5;
    const std::string want = named ? file_part(c.expect[k]) : fmt::trim(c.expect[k]);
    if (value != want && !(named && value == earlier_label(c.expect[k])))
      tell_difference(t, labels[k], fmt::trim(c.expect[k]), value);
  }
  lambda_differs = false;
  for (const auto& [line, want] : c.shared) {
    if (line < 1 || line > header_lines || want.size() < 12) continue;
    const std::string_view h = head[static_cast<std::size_t>(line - 1)];
    const std::string value = fmt::trim(h.size() > 12 ? std::string(h.substr(12)) : std::string());
    const std::string mine = fmt::trim(want.substr(12));
    if (h.substr(0, 12) == std::string_view(want).substr(0, 12)) {
      if (value == mine) continue;
      // The last value compared: shown, if it stays, after the others.
      if (c.moved && h.substr(0, 12) == "# lambda_0: ") {
        lambda_differs = true;
        lambda = {mine, value};
        continue;
      }
    }
    tell_difference(t, "... " + fmt::trim(want.substr(2, 10)) + " ", mine, value);
  }
}

// The names of the rows of a table, from the first to the one that ends at
// byte `end` (the whole table when -1).
bool row_names(const std::string& name, int header_lines, long long end, std::vector<std::string>& names) {
  files::LineReader r;
  std::vector<std::string> head;
  std::string bytes;
  if (!r.open(name) || !read_head(r, header_lines, head, bytes)) return false;
  std::string_view line;
  bool whole = false;
  while ((end < 0 || r.next_at() < end) && r.next(line, whole) && whole) names.push_back(row_name_of(line));
  return !r.error();
}

// The lambda_0 kept back by compare_head: shown when the rows (up to byte
// `end`, every complete one when -1) do not say it is a spectrum's moved window.
void tell_lambda(const std::string& name, int header_lines, const HeaderCheck& c, TableRead& t,
                 const std::pair<std::string, std::string>& lambda, long long end) {
  std::vector<std::string> names;
  row_names(name, header_lines, end, names);
  if (!c.moved(names, lambda.second)) tell_difference(t, "... lambda_0: ", lambda.first, lambda.second);
}

// The first bytes of an open file, enough to tell the kind of a VESK file.
std::string first_bytes(files::LineReader& r) {
  std::string head;
  r.read_at(0, 24 * 2880, head);
  return head;
}

// Whether an open file ends with a line end (and is not empty).
bool ends_whole(files::LineReader& r) {
  std::string last;
  return r.size() > 0 && r.read_at(r.size() - 1, 1, last) && last == "\n";
}

// Writes the lines of `from` (from its start) to `out` without the rows
// named as one of `*rows` (its first `header_lines` lines are kept; every
// line when `rows` is null); `dropped` gets how many rows went and `lines`
// how many lines were read.
bool copy_without(files::LineReader& from, int header_lines, const std::vector<std::string>* rows,
                  files::NewFile& out, int& dropped, long long& lines) {
  dropped = 0;
  lines = 0;
  if (!from.seek(0)) return false;
  std::string_view line;
  bool whole = false;
  while (from.next(line, whole)) {
    const bool keep = !rows || lines < header_lines ||
                      std::none_of(rows->begin(), rows->end(), [&](const std::string& r) { return row_named(line, r); });
    ++lines;
    if (!keep) {
      ++dropped;
      continue;
    }
    if (!out.write(line) || (whole && !out.write("\n"))) return false;
  }
  return !from.error();
}

// Renames both temporaries into place, the statistics table first; `failed`
// gets which could not be (0 or 1). The second is removed when the first fails.
bool commit_pair(const std::string (&temps)[2], const std::string (&names)[2], std::string* error, int& failed) {
  if (!files::commit(temps[0], names[0], error)) {
    files::remove(temps[1]);
    failed = 0;
    return false;
  }
  kill_point("replace");
  if (files::commit(temps[1], names[1], error)) return true;
  failed = 1;
  return false;
}

// Writes a copy of each open table without the rows named as one of `rows`
// (`extra` added at its end) under a temporary name; false when one cannot
// be written (`failed` tells which; no temporary stays).
bool write_without(files::LineReader (&from)[2], const std::string (&names)[2], const std::vector<std::string>* rows,
                   const std::string (&extra)[2], std::string (&temps)[2], int (&dropped)[2],
                   long long (&lines)[2], std::string* error, int& failed) {
  static const int header[2] = {23, 78};
  for (int k = 0; k < 2; ++k) {
    temps[k] = files::temp_name(names[k]);
    files::NewFile out;
    bool ok = out.open(temps[k], error);
    if (ok && !copy_without(from[k], header[k], rows, out, dropped[k], lines[k])) {
      if (error) *error = names[k] + ": the table cannot be read";
      ok = false;
      out.close();
    } else if (ok) {
      ok = out.write(extra[k]) && out.close(error);
    }
    if (!ok) {
      files::remove(temps[k]);
      for (int j = 0; j < k; ++j) files::remove(temps[j]);
      failed = k;
      return false;
    }
  }
  return true;
}

// Brings `look` up to the open table `r`, whose header (`bytes`) was just
// read: from where it stopped when the table is the file it read, grown
// only (the same file, the same header, its last row where it was), else
// from the end of the header; whole rows that start before byte `limit`
// (-1: every row). `t`, when given, learns of a torn last line. False on a
// read error.
bool scan_rows(files::LineReader& r, const std::string& bytes, TableLook& look, long long limit, TableRead* t) {
  TableLook before = std::move(look);
  look = TableLook{};
  look.identity = r.identity();
  look.header = bytes;
  look.complete = r.next_at();
  bool resumed = false;
  if (before.complete >= look.complete && before.identity == look.identity && before.header == bytes &&
      r.size() >= before.complete) {
    std::string last;
    if (before.last_row_at < 0 ||
        (r.read_at(before.last_row_at, before.last_line.size(), last) && last == before.last_line)) {
      resumed = r.seek(before.complete);
      if (resumed) look = std::move(before);
    }
  }
  if (!resumed && !r.seek(look.complete)) return false;
  std::string_view line;
  bool whole = false;
  while ((limit < 0 || r.next_at() < limit) && r.next(line, whole)) {
    if (!whole) {
      // A row cut short by a run that died while writing. Its spectrum field
      // only when the line goes past it: the field is told by its width, not
      // by a blank, since a stem may hold blanks.
      if (t) {
        t->partial = true;
        if (line.size() > 50) t->partial_stem = row_name_of(line);
      }
      break;
    }
    std::string row = row_name_of(line);
    look.names.push_back(name_digest(row));
    if (look.rows++ == 0) look.first_row = row;
    look.last_row = std::move(row);
    look.last_row_at = r.line_at();
    look.last_line.assign(line).push_back('\n');
    look.complete = r.next_at();
  }
  return !r.error();
}

}  // namespace

bool read_header(const std::string& name, int header_lines, const HeaderCheck& check, TableRead& t) {
  files::LineReader r;
  if (!r.open(name)) return false;
  t = TableRead{};
  std::vector<std::string> head;
  std::string bytes;
  if (!read_head(r, header_lines, head, bytes)) return false;
  std::pair<std::string, std::string> lambda;
  bool lambda_differs = false;
  compare_head(head, header_lines, check, t, lambda, lambda_differs);
  // The rows tell: up to the last complete line, as under the locks.
  if (lambda_differs) tell_lambda(name, header_lines, check, t, lambda, -1);
  return true;
}

bool read_table(const std::string& name, int header_lines, const HeaderCheck& check, TableRead& t,
                TableLook& look) {
  files::LineReader r;
  if (!r.open(name)) {
    look = TableLook{};
    return false;
  }
  t = TableRead{};
  std::vector<std::string> head;
  std::string bytes;
  if (!read_head(r, header_lines, head, bytes)) {
    look = TableLook{};
    return false;
  }
  std::pair<std::string, std::string> lambda;
  bool lambda_differs = false;
  compare_head(head, header_lines, check, t, lambda, lambda_differs);
  TableLook now = std::move(look);
  look = TableLook{};
  if (!scan_rows(r, bytes, now, -1, &t)) return false;
  t.complete = now.complete;
  t.rows = now.rows;
  t.last_row_at = now.last_row_at;
  t.first_row = now.first_row;
  t.last_row = now.last_row;
  look = std::move(now);
  if (lambda_differs) tell_lambda(name, header_lines, check, t, lambda, t.complete);
  return true;
}

void prime_table(const std::string& name, int header_lines, TableLook& look) {
  files::LineReader r;
  std::vector<std::string> head;
  std::string bytes;
  if (!r.open(name) || !read_head(r, header_lines, head, bytes)) return;
  // Only a run that holds the locks cuts a table back, and only at its end
  // (what a run that died there appended): the last 64 KiB are left to the
  // reading under the locks.
  const long long limit = r.size() - 65536;
  if (limit <= r.next_at()) return;
  if (!scan_rows(r, bytes, look, limit, nullptr)) look = TableLook{};
}

int rows_named(const std::string& name, int header_lines, const TableRead& t, const TableLook& look,
               const std::string& row) {
  // A few names are looked up in a step: the digests are searched in turn
  // (0.8 MB at 10^5 rows), not kept sorted.
  if (std::find(look.names.begin(), look.names.end(), name_digest(row)) == look.names.end()) return 0;
  files::LineReader r;
  std::vector<std::string> head;
  std::string bytes;
  if (!r.open(name) || !read_head(r, header_lines, head, bytes)) return 0;
  int n = 0;
  std::string_view line;
  bool whole = false;
  while (r.next_at() < t.complete && r.next(line, whole) && whole) n += row_name_of(line) == row;
  return n;
}

std::string drop_unpaired_row(const TableInPair& longer, const TableInPair& shorter,
                              const std::function<bool(const std::string&, int)>& droppable) {
  TableRead& l = *longer.read;
  if (l.rows != shorter.read->rows + 1 || l.last_row_at < 0) return {};
  const std::string stem = l.last_row;
  if (stem.empty()) return {};
  const int paired = rows_named(shorter.name, shorter.header_lines, *shorter.read, *shorter.look, stem);
  if (rows_named(longer.name, longer.header_lines, l, *longer.look, stem) != paired + 1 ||
      !droppable(stem, paired))
    return {};
  if (!files::truncate_to(longer.name, l.last_row_at)) return {};
  --l.rows;
  l.complete = l.last_row_at;
  // What this process kept of the table is read again next time; its
  // digests may keep the name dropped (they only spare reading rows).
  longer.look->complete = -1;
  return stem;
}

// ---- The notes in the tables' locks ----

namespace {

constexpr std::string_view kMarkKey = "    ... tablesat: ";
constexpr std::string_view kReplaceKey = "    ... replaces: ";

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
    if (ends) weak.emplace_back(row_name_of(row), marker);
    if (whole) strong.emplace_back(row_name_of(row), marker);
  }
  return weak.size() <= 1 || strong.empty() ? weak : strong;
}

// One table as a dead holder's note finds it: whether it grew by its rows
// since the note, and the spectrum field of the row it grew by.
struct Grown {
  bool valid = false, grew = false;
  std::string row;
};

Grown grown_since(const std::string& name, int header_lines, long long before) {
  Grown g;
  if (!files::exists(name)) {
    g.valid = before < 0;  // a table noted and gone is not what a dead holder leaves
    return g;
  }
  files::LineReader r;
  if (!r.open(name) || !ends_whole(r)) return g;
  // Only a sample table of VESK's is cut back or removed, never a file of the user's.
  if (vesk_file_kind(first_bytes(r)) != "a sample table") return g;
  std::string_view line;
  bool whole = false;
  if (before < 0) {
    // A new pair: the table holds its header and at most one row.
    long long lines = 0;
    std::string last;
    while (lines <= header_lines + 1 && r.next(line, whole)) {
      ++lines;
      if (lines == header_lines + 1) last = row_name_of(std::string(line) + (whole ? "\n" : ""));
    }
    if (r.error() || lines > header_lines + 1) return g;
    g.valid = g.grew = true;
    if (lines == header_lines + 1) g.row = last;
    return g;
  }
  std::string end;
  if (r.size() < before || (before > 0 && (!r.read_at(before - 1, 1, end) || end != "\n"))) return g;
  if (!r.seek(before)) return g;
  int rows = 0;
  while (rows <= 1 && r.next(line, whole)) {
    if (rows++ == 0) g.row = row_name_of(std::string(line) + (whole ? "\n" : ""));
  }
  if (r.error() || rows > 1) {  // more than one run's row
    g.row.clear();
    return g;
  }
  g.valid = true;
  g.grew = rows == 1;
  return g;
}

// Drops the rows named as one of `rows` from both tables, where a run died
// while it replaced them and their spectrum is not finished: the tables may
// hold its old rows, its new ones or one of each. Only a pair of sample
// tables of VESK's, whole, is rewritten; the lines of the repair report, or
// none.
std::vector<std::string> drop_ended_rows(const std::vector<std::string>& rows, const std::string& stats_name,
                                         const std::string& lines_name) {
  const std::string names[2] = {stats_name, lines_name};
  const int header[2] = {23, 78};
  files::LineReader from[2];
  for (int k = 0; k < 2; ++k) {
    if (!from[k].open(names[k]) || !ends_whole(from[k]) || vesk_file_kind(first_bytes(from[k])) != "a sample table")
      return {};
  }
  const std::string none[2];
  std::string temps[2], why;
  int dropped[2] = {0, 0}, failed = 0;
  long long lines[2] = {0, 0};
  if (!write_without(from, names, &rows, none, temps, dropped, lines, &why, failed))
    return {"... Could not cut back: " + names[failed]};
  if (lines[0] < header[0] || lines[1] < header[1] || dropped[0] + dropped[1] == 0) {
    for (const std::string& t : temps) files::remove(t);
    return {};
  }
  if (!commit_pair(temps, names, &why, failed)) return {"... Could not cut back: " + names[failed]};
  return {"... Rows of an unfinished spectrum dropped: " + rows.front(), "... From table: " + stats_name,
          "... From table: " + lines_name};
}

}  // namespace

std::string mark_line(const TableMark& m) {
  if (!m.line.empty()) return m.line;
  // Without quotes only where the marker ends with the row's name, as a
  // whole stem's does.
  if (!m.row.empty() && m.earlier.empty() && !needs_quotes(m.row) && !needs_quotes(m.marker) &&
      !row_name_cut(m.row))
    return std::string(kReplaceKey) + m.row + " " + m.marker + "\n";
  if (!m.row.empty())
    return std::string(kReplaceKey) + in_quotes(m.row) + " " + in_quotes(m.marker) +
           (m.earlier.empty() ? std::string() : " " + in_quotes(m.earlier)) + "\n";
  return std::string(kMarkKey) + std::to_string(m.stats) + " " + std::to_string(m.lines) + " " + m.marker + "\n";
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
    if (read_quoted(body, p, m.row) && p < body.size() && body[p] == ' ' && read_quoted(body, ++p, m.marker) &&
        (p == body.size() ||
         (body[p] == ' ' && read_quoted(body, ++p, m.earlier) && p == body.size() && !m.earlier.empty())))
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

std::vector<std::string> undo_ended_rows(const TableMark& m, bool finished, const std::string& stats_name,
                                         const std::string& lines_name) {
  if (finished) return {};
  if (!m.row.empty()) {
    std::vector<std::string> rows = {m.row};
    if (!m.earlier.empty()) rows.push_back(m.earlier);
    return drop_ended_rows(rows, stats_name, lines_name);
  }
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

// ---- Replacing a spectrum's rows ----

bool replace_rows(const ResultInputs& in, const std::string& inpfile4, const std::string& inpfile3,
                  const std::string& row, TablesBefore& before, WriteFailure* failure) {
  return replace_rows(in, inpfile4, inpfile3, std::vector<std::string>{row}, before, failure);
}

bool replace_rows(const ResultInputs& in, const std::string& inpfile4, const std::string& inpfile3,
                  const std::vector<std::string>& rows_named, TablesBefore& before, WriteFailure* failure) {
  const bool echo = in.rs.Fverbose > 0;
  const std::string names[2] = {detail::result_file_name(inpfile4), detail::result_file_name(inpfile3)};
  const std::string why = check_inputs(in, false, true);
  if (!why.empty()) {
    detail::report_unusable("[Export_List]", why, names[0]);
    if (failure) *failure = WriteFailure{names[0], why};
    return false;
  }
  if (echo) {
    fmt::print("(a)", {""});
    fmt::print("(4x,a)", {"[Export_List]"});
    fmt::print("(4x,2a)", {"... StatsFil: ", fmt::trim(inpfile4)});
    fmt::print("(4x,2a)", {"... EMLs_Fil: ", fmt::trim(inpfile3)});
  }
  const std::pair<std::string, std::string> new_rows = table_rows(in);
  const std::string rows[2] = {new_rows.first, new_rows.second};
  std::string error = "the table cannot be read", temps[2];
  int failed = 0, dropped[2] = {0, 0};
  long long lines[2] = {0, 0};
  bool ok = true;
  for (int k = 0; k < 2 && ok; ++k) {
    ok = before.old[k].open(names[k]) && ends_whole(before.old[k]);
    if (!ok) failed = k;
  }
  if (ok) ok = write_without(before.old, names, &rows_named, rows, temps, dropped, lines, &error, failed);
  std::pair<unsigned long long, unsigned long long> written{0, 0};
  if (ok) {
    written = files::file_identity(temps[0]);
    ok = commit_pair(temps, names, &error, failed);
  }
  if (!ok) {
    // The statistics table renamed and the other not: it is put back, so
    // that both stay a pair.
    if (failed == 1 && before.old[0].is_open() && written.second != 0 && files::file_identity(names[0]) == written) {
      const std::string temp = files::temp_name(names[0]);
      files::NewFile out;
      int none = 0;
      long long all = 0;
      if (out.open(temp) && copy_without(before.old[0], 0, nullptr, out, none, all) && out.close())
        files::commit(temp, names[0]);
      else
        files::remove(temp);
    }
    fmt::print("(4x,2a)", {"... Could not write table: ", names[failed]});
    if (failure) *failure = WriteFailure{names[failed], error};
  }
  if (echo) fmt::print("(4x,a)", {"[Export_List]"});
  return ok;
}

bool restore_tables(const std::string (&names)[2], TablesBefore& before, std::string* error) {
  const std::string none[2];
  std::string temps[2];
  int dropped[2] = {0, 0}, failed = 0;
  long long lines[2] = {0, 0};
  for (int k = 0; k < 2; ++k)
    if (!before.old[k].is_open()) return false;
  if (!write_without(before.old, names, nullptr, none, temps, dropped, lines, error, failed))
    return false;
  return commit_pair(temps, names, error, failed);
}

}  // namespace vesk::output
