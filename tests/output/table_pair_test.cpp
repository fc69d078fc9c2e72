// The pair of sample tables as the table step reads and changes it: a later
// look of the same process reads only what was appended, and tells a table
// replaced, cut back and grown again, or torn, as a whole reading does; the
// rows of a name are counted exactly; a replacement is put back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "output/results.h"
#include "output/table_pair.h"
#include "platform/files.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

// A pair of tables with the rows of `stems`, in order.
void make_pair(ResultFixture& fx, const std::vector<std::string>& stems) {
  for (std::size_t i = 0; i < stems.size(); ++i) {
    fx.rs.arq_outs = stems[i];
    fx.pass.galsnorm = 1.0 + static_cast<double>(i);
    ASSERT_TRUE(output::export_list(fx.in, i == 0 ? 1 : static_cast<int>(i) + 2, "S.table", "E.table"));
  }
}

// The header as the tables state it: nothing differs.
output::HeaderCheck same_header(const ResultFixture& fx) {
  return {{fx.rs.lst_gals, fx.rs.gals_dir, fx.rs.outs_dir, fx.pass.cur_base, fx.rs.arq_conf, fx.rs.arq_mask,
           fx.rs.R_LawOPT},
          {},
          {}};
}

struct Seen {
  bool read = false, partial = false;
  int rows = 0;
  long long complete = 0;
  std::string first, last, torn;
  bool operator==(const Seen&) const = default;
};

Seen seen(const std::string& name, int header, const output::HeaderCheck& check, output::TableLook& look) {
  output::TableRead t;
  Seen s;
  s.read = output::read_table(name, header, check, t, look);
  s.partial = t.partial;
  s.rows = t.rows;
  s.complete = t.complete;
  s.first = t.first_row;
  s.last = t.last_row;
  s.torn = t.partial_stem;
  return s;
}

// Each change made after a first look: the second look of the same process
// (which reads on from where it stopped only while the table is the same
// file, grown) sees what a whole reading with nothing kept sees.
TEST(TablePair, ALaterLookSeesWhatAWholeReadingSees) {
  struct Case {
    const char* what;
    void (*change)(ResultFixture&);
    int rows;
    const char* last;
    const char* first = "s1";
  };
  const Case cases[] = {
      {"rows appended",
       [](ResultFixture& fx) {
         for (const char* stem : {"s4", "s5"}) {
           fx.rs.arq_outs = stem;
           ASSERT_TRUE(output::export_list(fx.in, 5, "S.table", "E.table"));
         }
       },
       5, "s5"},
      {"a spectrum's rows replaced (a new file renamed in place)",
       [](ResultFixture& fx) {
         fx.rs.arq_outs = "s2";
         output::TablesBefore before;
         ASSERT_TRUE(output::replace_rows(fx.in, "S.table", "E.table", "s2", before));
       },
       3, "s2"},
      {"the last row cut back and another appended in place (same size)",
       [](ResultFixture& fx) {
         std::string text = read_file("S.table");
         const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
         ASSERT_TRUE(files::truncate_to("S.table", static_cast<long long>(last)));
         fx.rs.arq_outs = "s9";
         ASSERT_TRUE(output::export_list(fx.in, 4, "S.table", "E.table"));
       },
       3, "s9"},
      {"a torn row appended",
       [](ResultFixture&) {
         const std::string text = read_file("S.table");
         const std::string row = text.substr(text.rfind('\n', text.size() - 2) + 1);
         ASSERT_TRUE(files::append_text("S.table", std::string(48, ' ') + "s7" + row.substr(50, 100)));
       },
       3, "s3"},
      {"another file put in its place: the same header, size and last row, another first row",
       [](ResultFixture&) {
         std::string text = read_file("S.table");
         const std::size_t first = text.find("\n                                                s1 ");
         ASSERT_NE(first, std::string::npos);
         text[first + 49] = 't';
         ASSERT_TRUE(files::write_new("S.new", text));
         std::filesystem::rename("S.new", "S.table");
       },
       3, "s3", "t1"},
      {"nothing", [](ResultFixture&) {}, 3, "s3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    ResultFixture fx;
    make_pair(fx, {"s1", "s2", "s3"});
    const output::HeaderCheck check = same_header(fx);
    output::TableLook look;
    const Seen first = seen("S.table", 23, check, look);
    ASSERT_TRUE(first.read);
    ASSERT_EQ(first.rows, 3);
    c.change(fx);
    const Seen later = seen("S.table", 23, check, look);
    output::TableLook none;
    const Seen whole = seen("S.table", 23, check, none);
    EXPECT_EQ(later, whole);
    EXPECT_EQ(later.rows, c.rows);
    EXPECT_EQ(later.last, c.last);
    EXPECT_EQ(later.first, c.first);
    EXPECT_EQ(later.complete + (later.partial ? 150 : 0), files::size_of("S.table"));
    if (later.partial) {
      EXPECT_EQ(later.torn, "s7");
    }
  }
}

// A look taken without the locks reads all but the last 64 KiB (where a run
// holding them may cut a dead run's row back): a row cut back there and
// another appended in its place, as well as rows appended, are read under
// the locks as a whole reading reads them.
TEST(TablePair, ALookWithoutTheLocksLeavesTheTail) {
  TempDir tmp;
  ResultFixture fx;
  make_pair(fx, {"s0"});
  const std::string text = read_file("S.table");
  const std::string row = text.substr(text.rfind('\n', text.size() - 2) + 1);
  auto named = [&](int i) { return std::string(45, ' ') + "r" + std::to_string(1000 + i) + row.substr(50); };
  std::string rows;
  for (int i = 0; i < 80; ++i) rows += named(i);  // 80 rows of 1866 bytes: 149 KiB
  ASSERT_TRUE(files::append_text("S.table", rows));
  output::TableLook look;
  output::prime_table("S.table", 23, look);
  EXPECT_GT(look.rows, 40);
  EXPECT_LT(look.rows, 81);
  // Rows that start before the last 64 KiB.
  EXPECT_LT(look.last_row_at, files::size_of("S.table") - 65536);
  EXPECT_GE(look.complete, files::size_of("S.table") - 65536);
  const long long last = files::size_of("S.table") - static_cast<long long>(row.size());
  ASSERT_TRUE(files::truncate_to("S.table", last));
  ASSERT_TRUE(files::append_text("S.table", named(200) + named(201)));
  const output::HeaderCheck check = same_header(fx);
  const Seen later = seen("S.table", 23, check, look);
  output::TableLook none;
  EXPECT_EQ(later, seen("S.table", 23, check, none));
  EXPECT_EQ(later.rows, 82);
  EXPECT_EQ(later.last, "r1201");
  EXPECT_EQ(output::rows_named("S.table", 23, {}, look, "r1079"), 0);
}

// The rows of a name are counted exactly, also where names are shared and
// after rows were appended since the first look; a name no row has counts 0.
TEST(TablePair, RowsOfANameAreCounted) {
  TempDir tmp;
  ResultFixture fx;
  make_pair(fx, {"twin", "a", "twin"});
  const output::HeaderCheck check = same_header(fx);
  output::TableLook look;
  output::TableRead t;
  ASSERT_TRUE(output::read_table("E.table", 78, check, t, look));
  fx.rs.arq_outs = "twin";
  ASSERT_TRUE(output::export_list(fx.in, 5, "S.table", "E.table"));
  ASSERT_TRUE(output::read_table("E.table", 78, check, t, look));
  for (const auto& [row, n] : std::vector<std::pair<std::string, int>>{{"twin", 3}, {"a", 1}, {"tw", 0}, {"", 0}})
    EXPECT_EQ(output::rows_named("E.table", 78, t, look, row), n) << row;
}

// A header that states other inputs is told by the headers alone, as by the
// reading of the whole table.
TEST(TablePair, OtherInputsAreToldByTheHeader) {
  TempDir tmp;
  ResultFixture fx;
  make_pair(fx, {"s1", "s2"});
  output::HeaderCheck check = same_header(fx);
  check.expect[6] = "another law";
  output::TableRead h, t;
  output::TableLook look;
  ASSERT_TRUE(output::read_header("S.table", 23, check, h));
  ASSERT_TRUE(output::read_table("S.table", 23, check, t, look));
  EXPECT_TRUE(h.differs);
  EXPECT_EQ(h.differences, t.differences);
  ASSERT_EQ(h.differences.size(), 1u);
  EXPECT_EQ(h.differences[0].rfind("... R_LawOPT: another law ", 0), 0u) << h.differences[0];
  // A header cut short is not read.
  const std::string text = read_file("S.table");
  std::filesystem::remove("S.table");
  ASSERT_TRUE(files::append_text("S.table", text.substr(0, text.find("# lambda_0: "))));
  EXPECT_FALSE(output::read_header("S.table", 23, check, h));
  EXPECT_FALSE(output::read_table("S.table", 23, check, t, look));
}

// A replacement that the spectrum's later failure takes back leaves both
// tables as they were, byte for byte.
TEST(TablePair, AReplacementIsPutBack) {
  TempDir tmp;
  ResultFixture fx;
  make_pair(fx, {"s1", "s2", "s3"});
  const std::string s0 = read_file("S.table"), e0 = read_file("E.table");
  fx.rs.arq_outs = "s1";
  fx.pass.galsnorm = 9.0;
  output::TablesBefore before;
  ASSERT_TRUE(output::replace_rows(fx.in, "S.table", "E.table", "s1", before));
  ASSERT_NE(read_file("S.table"), s0);
  ASSERT_TRUE(output::restore_tables({"S.table", "E.table"}, before));
  EXPECT_EQ(read_file("S.table"), s0);
  EXPECT_EQ(read_file("E.table"), e0);
}

// Both tables hold two rows, s1's and s3's.
void expect_s1_s3_left(const ResultFixture& fx) {
  for (const auto& [name, header] : {std::pair{"S.table", 23}, std::pair{"E.table", 78}}) {
    output::TableLook look;
    const Seen s = seen(name, header, same_header(fx), look);
    EXPECT_EQ(s.rows, 2) << name;
    EXPECT_EQ(s.first, "s1") << name;
    EXPECT_EQ(s.last, "s3") << name;
  }
}

// A run of the release before, stopped while it replaced a cut name's rows,
// noted the name with the blank its cut end began with (" rrr..."); the
// run that takes its locks over drops that spectrum's rows from both tables
// as the rows are named now, and no other row.
TEST(TablePair, AnEarlierNoteOfACutNameDropsItsRows) {
  TempDir tmp;
  ResultFixture fx;
  const std::string cut(47, 'r'), stem = "abcdefghij " + cut;
  make_pair(fx, {"s1", stem, "s3"});
  // The rows as that release named them.
  for (const char* name : {"S.table", "E.table"}) {
    std::string text = read_file(name);
    const std::size_t at = text.find(output::spectrum_field(stem));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 50, " \"" + cut + "\"");
    ASSERT_TRUE(files::write_atomic(name, text));
  }
  output::TableMark m;
  m.row = " " + cut;
  m.marker = "./" + stem + ".ascii";
  EXPECT_FALSE(output::undo_ended_rows(m, false, "S.table", "E.table").empty());
  expect_s1_s3_left(fx);
}

// A refit that replaces a cut stem's rows, of which an earlier release
// named some otherwise, notes both names (in quotes, whatever they hold);
// the note reads back whole, and the run that takes the locks over from a
// run that died there drops the rows of both names from both tables, and
// no other row.
TEST(TablePair, AReplaceNoteKeepsTheEarlierNameToo) {
  TempDir tmp;
  ResultFixture fx;
  const std::string stem = "data/night01/" + std::string(50, 'r') + "/spec.txt.VESK";
  make_pair(fx, {"s1", stem, "s3", stem});
  // The first of its rows as the earlier release named it: its last 50 characters.
  for (const char* name : {"S.table", "E.table"}) {
    std::string text = read_file(name);
    text.replace(text.find(output::spectrum_field(stem)), 50, stem.substr(stem.size() - 50));
    ASSERT_TRUE(files::write_atomic(name, text));
  }
  output::TableMark m;
  m.row = output::row_name(stem);
  m.earlier = output::earlier_row_name(stem);
  m.marker = "./" + stem + ".ascii";
  ASSERT_NE(m.row, m.earlier);
  const std::string note = output::mark_line(m);
  EXPECT_EQ(note, "    ... replaces: \"" + m.row + "\" \"" + m.marker + "\" \"" + m.earlier + "\"\n");
  output::TableMark back;
  ASSERT_TRUE(output::parse_mark("    ./x_1D.fits\n    ... owned_by: h 1 0\n" + note, back, "./"));
  EXPECT_EQ(back.row, m.row);
  EXPECT_EQ(back.earlier, m.earlier);
  EXPECT_EQ(back.marker, m.marker);
  EXPECT_FALSE(output::undo_ended_rows(back, false, "S.table", "E.table").empty());
  expect_s1_s3_left(fx);
}

}  // namespace
}  // namespace vesk::test
