// The pair of sample tables of a list run as the table step reads, mends and
// changes them: the check of a table's header against the run's inputs, the
// rows it holds (counted and named without holding the table in memory, and
// read again only from where this process last looked while the table only
// grew), the notes a run leaves in the tables' locks, the mending of what a
// run that died left, and the replacement of a spectrum's rows, written
// streaming from the old table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "output/results.h"
#include "platform/files.h"

namespace vesk::output {

// The header lines that state a value every row of a run shares, as this
// pass would write them: {line number, line}.
using SharedLines = std::vector<std::pair<int, std::string>>;

// Whether a table's lambda_0 that is not the run's (`value`, as the header
// states it) may stand: {the name of each row, value}.
using MovedWindow = std::function<bool(const std::vector<std::string>&, const std::string&)>;

// What a table's header is compared with: lst_gals, gals_dir, outs_dir, the
// base library name, arq_conf, arq_mask and R_LawOPT (`expect`), the lines
// of `shared`, and a lambda_0 that differs where `moved`, given the rows,
// says it is a spectrum's moved window.
struct HeaderCheck {
  std::array<std::string, 7> expect;
  SharedLines shared;
  MovedWindow moved;
};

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
  int rows = 0;                 // its complete rows
  std::string first_row, last_row;  // the names of its first and last row (row_name_of)
};

// What this process keeps of a table it read under the locks: the file
// (device and inode), its header, how far its rows were read, its last row
// and a digest of every row's name. A later look that finds the same file,
// the same header and that last row where it was reads only the rows
// appended since; anything else (the table replaced, cut back, made anew)
// is read again whole.
struct TableLook {
  std::pair<unsigned long long, unsigned long long> identity{0, 0};
  std::string header;
  long long complete = -1;  // -1: nothing kept
  int rows = 0;
  long long last_row_at = -1;
  std::string last_line;  // the last row's bytes, with its line end
  std::string first_row, last_row;
  std::vector<std::uint64_t> names;  // digests of the rows' names, in the rows' order
};

// The looks of this process, by table name.
using TableLooks = std::map<std::string, TableLook>;

// Compares the header of a table with `check` and reads only the header
// (the rows too where a lambda_0 that differs is told by them). The values
// that differ are shown and kept in `t`; false when the table cannot be read
// or its header is incomplete.
bool read_header(const std::string& name, int header_lines, const HeaderCheck& check, TableRead& t);

// The same, and the table's rows: counted, the first and last named, a torn
// last line told; where `look` shows the same file read before, from where
// it stopped. `look` is brought up to this reading (emptied when it fails).
bool read_table(const std::string& name, int header_lines, const HeaderCheck& check, TableRead& t,
                TableLook& look);

// Brings `look` up to a table without its locks, so that the reading under
// them reads on from there: the rows this process has not seen, but for the
// last 64 KiB (the only part a run that holds the locks may cut back).
// Nothing of the table is judged here; read_table checks again that it is
// the same file, grown only.
void prime_table(const std::string& name, int header_lines, TableLook& look);

// How many of the rows read (up to t.complete) are named `row`; the rows are
// read only when the digests of `look` hold that name.
int rows_named(const std::string& name, int header_lines, const TableRead& t, const TableLook& look,
               const std::string& row);

// Drops the last row of `longer` when it is the only row more than `shorter`
// has and `droppable` (given its name and the rows of that name `shorter`
// holds) says it may go. Returns its name, or "" when nothing was dropped.
struct TableInPair {
  std::string name;
  int header_lines = 0;
  TableRead* read = nullptr;
  TableLook* look = nullptr;
};
std::string drop_unpaired_row(const TableInPair& longer, const TableInPair& shorter,
                              const std::function<bool(const std::string&, int)>& droppable);

// ---- The notes in the tables' locks ----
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
// as they are when neither holds a blank or a double quote and the row's is
// not cut (the marker then ends with it), else both in double quotes (each
// double quote in them doubled), and a third in quotes when the rows an
// earlier release named otherwise are replaced too.
struct TableMark {
  long long stats = -1, lines = -1;
  std::string marker;
  std::string row;      // a replace note: the name of the rows replaced
  std::string earlier;  // and the name an earlier release gave them, replaced too (a third name in quotes)
  std::string line;     // the note as it was read
};

std::string mark_line(const TableMark& m);
// Reads the last note in a lock's contents; false when there is none that
// can be read.
bool parse_mark(const std::string& contents, TableMark& m, const std::string& outs_dir);

// Undoes the appends of a run that died holding the table locks, as its note
// says, when its spectrum is not finished; the lines of the repair report,
// or none when nothing was undone (the tables are not as its note leaves
// them: the checks then judge them).
std::vector<std::string> undo_ended_rows(const TableMark& m, bool finished, const std::string& stats_name,
                                         const std::string& lines_name);

// ---- Replacing a spectrum's rows ----
// The tables as they were before a replacement, held open: their old files
// stay readable after the new ones are renamed over them, so that both can
// be put back, streaming, without holding them in memory.
struct TablesBefore {
  files::LineReader old[2];
};

// The spectrum's rows in place of its earlier ones (the rows named `row`
// taken out of both tables, the new rows added at their ends), each table
// written streaming from the old one under a temporary name, then renamed,
// the statistics table first. False (after a message) when a table could not
// be written; a statistics table renamed alone is put back.
bool replace_rows(const ResultInputs& in, const std::string& inpfile4, const std::string& inpfile3,
                  const std::string& row, TablesBefore& before, WriteFailure* failure = nullptr);
// The same for the rows named as any of `rows_named`.
bool replace_rows(const ResultInputs& in, const std::string& inpfile4, const std::string& inpfile3,
                  const std::vector<std::string>& rows_named, TablesBefore& before, WriteFailure* failure = nullptr);

// The rows of the spectrum in the statistics and the emission-line table.
std::pair<std::string, std::string> table_rows(const ResultInputs& in);

// Puts both tables back as `before` holds them.
bool restore_tables(const std::string (&names)[2], TablesBefore& before, std::string* error = nullptr);

}  // namespace vesk::output
