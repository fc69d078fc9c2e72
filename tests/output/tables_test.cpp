// Sample-table rows: header lines of new tables (23 and 78), one row per call,
// the spectrum field and the row lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "output/results.h"
#include "platform/format.h"
#include "support/testenv.h"

namespace vesk::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  std::string l;
  while (std::getline(is, l)) out.push_back(l);
  return out;
}

TEST(SampleTables, NewTablesHaveTheirHeadersAndOneRow) {
  TempDir tmp;
  ResultFixture fx;
  tmp.write("S.table", "old contents\nof a table\n");
  ASSERT_TRUE(output::export_list(fx.in, 1, "S.table", "E.table"));
  const auto s = lines_of(read_file("S.table"));
  const auto e = lines_of(read_file("E.table"));
  ASSERT_EQ(s.size(), 24u);
  ASSERT_EQ(e.size(), 79u);

  // Statistics table header.
  EXPECT_EQ(s[0], "#TimeStamp: " + fmt::pad(fx.in.table_stamp, 60));
  EXPECT_EQ(s[0].size(), 72u);
  EXPECT_EQ(s[1], "# lst_gals: list.txt");
  EXPECT_EQ(s[2], "# gals_dir: /data/in/");
  EXPECT_EQ(s[3], "# outs_dir: ./");
  EXPECT_EQ(s[4], "# VESK_ver: " + fx.in.banner);
  EXPECT_EQ(s[5], "# PELU_ver: VESK version ---> PELU");
  EXPECT_EQ(s[6], "# OBJ_TYPE: GALAXY - Extragalactic");
  EXPECT_EQ(s[7], "# ST__FITS: Statistics & products!");
  EXPECT_EQ(s[8], "# arq_base: Base.list");
  EXPECT_EQ(s[9], "# arq_conf: VESK.config");
  EXPECT_EQ(s[10], "# arq_mask: NONE");
  EXPECT_EQ(s[11], "# R_LawOPT: CCJ");
  EXPECT_EQ(s[12], "# Numparam:              11");
  EXPECT_EQ(s[13], "# Num_base:               3");
  EXPECT_EQ(s[19], "# Self_Con:               2");
  EXPECT_EQ(s[20], "# lambda_0:             4010.00000000");
  EXPECT_EQ(s[21], "# Log Unit:            0.00000000E+00");
  EXPECT_EQ(s[22].size(), 1865u);
  EXPECT_EQ(s[22].substr(0, 50), "# spectrum" + std::string(40, ' '));
  EXPECT_EQ(s[22].substr(50, 15), "       ElapsedT");
  EXPECT_EQ(s[22].substr(1850, 15), "       flag_BPT");

  // Statistics row: spectrum field, then 121 numbers in e15.5.
  const std::string& row = s[23];
  ASSERT_EQ(row.size(), 1865u);
  EXPECT_EQ(row.substr(0, 50), std::string(41, ' ') + "spec_0001");
  EXPECT_EQ(row.substr(50, 15), "    0.25000E+01");  // ElapsedT
  EXPECT_EQ(row.substr(65, 15), "    0.12300E+02");  // reduced chi-square
  EXPECT_EQ(row.substr(80, 15), "    0.25000E-15");  // galsnorm
  EXPECT_EQ(row.substr(95, 15), "   -0.99900E+03");  // L_DisMpc
  // FOave_Ha (column 87): paramfit of Halpha, flux, block 2, in double.
  const double foave = fx.lines.pf(41, 2, 6);
  EXPECT_EQ(row.substr(50 + 85 * 15, 15), fmt::fmt_e(foave, 15, 5));
  // FOdev_Ha (column 88): the largest of the three block errors.
  const double fodev = std::max({fx.lines.pe(41, 1, 6), fx.lines.pe(41, 2, 6), fx.lines.pe(41, 3, 6)});
  EXPECT_EQ(row.substr(50 + 86 * 15, 15), fmt::fmt_e(fodev, 15, 5));
  EXPECT_EQ(row.substr(1850, 15), "    0.20000E+01");  // flag_BPT

  // Line table header and row.
  for (int k = 0; k < 7; ++k) {
    if (k == 0) continue;
    EXPECT_EQ(e[k], s[k]);
  }
  EXPECT_EQ(e[7], "# EL__FITS: Fitted Emission-Lines!");
  for (int k = 8; k < 12; ++k) EXPECT_EQ(e[k], s[k]);
  EXPECT_EQ(e[12], "# NE_lines:              51");
  EXPECT_EQ(e[14], "# Totlines:            1071");
  EXPECT_EQ(e[20], "# Converge:               1");
  EXPECT_EQ(e[22], "# Log Unit:                0.00000000");
  EXPECT_EQ(e[23], "# Order of Parameters");
  EXPECT_EQ(e[24], "# | Flux | Flux Err | EW | EW Err | ");
  EXPECT_EQ(e[25], "# |    1 |        2 |  3 |      4 | ");
  EXPECT_EQ(e[26], "# Block__1Best values X 01");
  EXPECT_EQ(e[27], "# EL_____1Line1" + std::string(20, ' ') + "0001--0021" + std::string(15, ' '));
  EXPECT_EQ(e[77].substr(0, 10), "# EL____51");
  for (int k = 27; k < 78; ++k) EXPECT_EQ(e[k].size(), 60u);
  ASSERT_EQ(e[78].size(), 3110u);
  EXPECT_EQ(e[78].substr(50, 15), fmt::fmt_e(fx.lines.pf(1, 1, 6), 15, 5));
  EXPECT_EQ(e[78].substr(50 + 3 * 15, 15), fmt::fmt_e(fx.lines.pe(1, 1, 7), 15, 5));
}

TEST(SampleTables, AppendAddsOneRowEach) {
  TempDir tmp;
  ResultFixture fx;
  ASSERT_TRUE(output::export_list(fx.in, 1, "S.table", "E.table"));
  // A long stem keeps the end of its path that fits after the cut mark.
  const std::string last50 = "/" + std::string(37, 'x') + "/s_0002.VESK";
  fx.rs.arq_outs = "data/deep/x" + last50.substr(1);
  ASSERT_TRUE(output::export_list(fx.in, 3, "S.table", "E.table"));
  const auto s = lines_of(read_file("S.table"));
  const auto e = lines_of(read_file("E.table"));
  ASSERT_EQ(s.size(), 25u);
  ASSERT_EQ(e.size(), 80u);
  EXPECT_EQ(s[24].substr(0, 51), last50 + " ");
  EXPECT_EQ(e[79].substr(0, 50), last50);
  EXPECT_EQ(s[24].size(), 1865u);
  EXPECT_EQ(e[79].size(), 3110u);
  // A fit that failed writes its -999 values as they are; NaN becomes -999.
  fx.lines.paramfit[5] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(output::export_list(fx.in, 4, "S.table", "E.table"));
  const auto e2 = lines_of(read_file("E.table"));
  EXPECT_EQ(e2[80].substr(50, 15), "   -0.99900E+03");
}

// Rows replaced for one spectrum: its rows leave both tables and its new
// ones end them; rows of other names (one that ends alike too) and the
// headers keep their bytes and order.
TEST(SampleTables, ReplacedRowsEndTheTables) {
  TempDir tmp;
  ResultFixture fx;
  for (const char* stem : {"spec_0001", "xspec_0001", "spec_0002"}) {
    fx.rs.arq_outs = stem;
    ASSERT_TRUE(output::export_list(fx.in, std::string(stem) == "spec_0001" ? 1 : 3, "S.table", "E.table"));
  }
  const auto s0 = lines_of(read_file("S.table")), e0 = lines_of(read_file("E.table"));
  fx.rs.arq_outs = "spec_0001";
  fx.pass.galsnorm = 7.5;
  fx.lines.paramfit[5] = 3.25;
  std::string before[2];
  ASSERT_TRUE(output::replace_rows(fx.in, "S.table", "E.table", "spec_0001", before));
  EXPECT_EQ(lines_of(before[0]), s0);
  EXPECT_EQ(lines_of(before[1]), e0);
  const auto s = lines_of(read_file("S.table")), e = lines_of(read_file("E.table"));
  ASSERT_EQ(s.size(), 26u);
  ASSERT_EQ(e.size(), 81u);
  EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 23), std::vector<std::string>(s0.begin(), s0.begin() + 23));
  EXPECT_EQ(std::vector<std::string>(e.begin(), e.begin() + 78), std::vector<std::string>(e0.begin(), e0.begin() + 78));
  EXPECT_EQ(s[23], s0[24]);
  EXPECT_EQ(s[24], s0[25]);
  EXPECT_EQ(e[78], e0[79]);
  EXPECT_EQ(e[79], e0[80]);
  EXPECT_EQ(s[25].substr(0, 50), std::string(41, ' ') + "spec_0001");
  EXPECT_EQ(s[25].substr(80, 15), "    0.75000E+01");  // galsnorm
  EXPECT_EQ(e[80].substr(0, 50), std::string(41, ' ') + "spec_0001");
  EXPECT_EQ(e[80].substr(50, 15), "    0.32500E+01");  // flux of line 1
}

// The spectrum field of a row and the name read back from it: a name whose
// field would hold a blank or a double quote is written in quotes (each
// double quote doubled), any other as it is; a stem that does not fit keeps
// the end that fits after the cut mark "/", which no whole stem begins with.
// Each field gives back the name of its stem's rows; the fields earlier
// releases wrote (the last 50 characters; in quotes without the blanks the
// end began with; 3430cae without quotes, 37411ea with those blanks in the
// quotes) give back the name those releases gave the stem's rows. A cut
// name, or a full field of an earlier release, may stand for a longer stem.
TEST(SampleTables, NamesInQuotesGiveBackTheirRows) {
  const std::string z46(46, 'z'), r45(45, 'r'), r47(47, 'r');
  struct Case {
    std::string stem, field, name;
    bool cut;
    std::string earlier;                  // the name earlier releases gave its rows
    std::vector<std::string> earlier_fields;  // fields they wrote
  };
  const std::string pad = std::string(50, ' ');
  auto right = [&](const std::string& f) { return pad.substr(0, 50 - f.size()) + f; };
  const Case cases[] = {
      {"s_0001.VESK", right("s_0001.VESK"), "s_0001.VESK", false, "s_0001.VESK", {}},
      {"my galaxy.txt.VESK", right("\"my galaxy.txt.VESK\""), "my galaxy.txt.VESK", false, "my galaxy.txt.VESK",
       {right("my galaxy.txt.VESK")}},
      // The end after the mark holds no blank: 49 characters.
      {"run 1/" + std::string(60, 'x'), "/" + std::string(49, 'x'), "/" + std::string(49, 'x'), true,
       std::string(50, 'x'), {std::string(50, 'x')}},
      // The last 49 hold a blank: the end that fits in quotes with the
      // mark, without quotes when it holds none.
      {"dir/m y" + z46, right("/y" + z46), "/y" + z46, true, "y" + z46,
       {"\"y" + z46 + "\"", "/m y" + z46, "\" y" + z46 + "\""}},
      {"a b" + z46, right("/b" + z46), "/b" + z46, true, "b" + z46,
       {"\"b" + z46 + "\"", "a b" + z46 + " ", "\" b" + z46 + "\""}},
      // A blank the end begins with stays after the mark.
      {"long name with blanks then " + std::string(30, 'x') + " " + z46, "\"/ " + z46 + "\"", "/ " + z46, true,
       "x " + z46, {"\"x " + z46 + "\""}},
      {"say \"hi\" b.txt.VESK", right("\"say \"\"hi\"\" b.txt.VESK\""), "say \"hi\" b.txt.VESK", false,
       "say \"hi\" b.txt.VESK", {right("say \"hi\" b.txt.VESK")}},
      // A double quote takes two characters: it fits, or the name ends before it.
      {"q\"" + z46, right("/" + z46), "/" + z46, true, "\"" + z46, {"\"\"\"" + z46 + "\""}},
      {"long\"\"" + r45, "\"/\"\"" + r45 + "\"", "/\"" + r45, true, "\"" + r45, {" \"\"\"" + r45 + "\""}},
      // The blank just before the 48 that fit in quotes.
      {"abc d" + r47, right("/" + r47), "/" + r47, true, "d" + r47,
       {"\"d" + r47 + "\"", "c d" + r47, right("d" + r47)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output::spectrum_field(c.stem), c.field) << c.stem;
    EXPECT_EQ(output::row_name(c.stem), c.name) << c.stem;
    EXPECT_EQ(output::earlier_row_name(c.stem), c.earlier) << c.stem;
    EXPECT_EQ(output::row_name_of(c.field + "    0.10000E+01"), c.name) << c.stem;
    EXPECT_EQ(output::row_name_cut(c.name), c.cut) << c.stem;
    for (const std::string& earlier : c.earlier_fields)
      EXPECT_EQ(output::row_name_of(right(earlier.substr(0, 50)) + "    0.10000E+01"), c.earlier) << c.stem;
  }

  // Rows of one name go, whichever way their field was written; rows whose
  // names are a word of it stay.
  const std::string header = "# spectrum\n";
  const std::string rows[] = {right("my galaxy.txt.VESK") + "    0.1E+01\n",
                              right("\"my galaxy.txt.VESK\"") + "    0.2E+01\n",
                              right("my.VESK") + "    0.3E+01\n",
                              right("\"my galaxy.txt.VESK b\"") + "    0.4E+01\n"};
  EXPECT_EQ(output::without_rows(header + rows[0] + rows[1] + rows[2] + rows[3], 1, "my galaxy.txt.VESK"),
            header + rows[2] + rows[3]);
}

// Stems of 40 to 60 characters with a blank, two blanks or a double quote
// at each place near the field's edge. Every field is 50 characters and
// splits into one name for a reader of columns, the name VESK reads back,
// with no blank at its start or end (readers differ on those within
// quotes). A stem that fits is written as before: right-adjusted, in quotes
// only when it holds a blank or a double quote. A longer one is the cut mark
// and the longest end of the stem that fits with it: the last 49 characters
// when they hold neither, else the end that fits in quotes (written without
// them when it holds neither); no such name is a whole stem's.
TEST(SampleTables, EveryStemNearTheFieldsEdgeReadsBackAsItsRow) {
  auto quoted_width = [](const std::string& s) { return 2 + s.size() + std::count(s.begin(), s.end(), '"'); };
  auto needs = [](const std::string& s) { return s.find_first_of(" \"") != std::string::npos; };
  auto right_quoted = [](const std::string& s) {  // in quotes, a double quote doubled, right-adjusted
    std::string q = "\"";
    for (const char c : s) q += c == '"' ? std::string(2, c) : std::string(1, c);
    q += '"';
    return std::string(50 - q.size(), ' ') + q;
  };
  int cases = 0;
  for (std::size_t len = 40; len <= 60; ++len) {
    for (std::size_t at = 40; at <= 54 && at < len; ++at) {  // place from the end (1: the last character)
      for (const std::string mark : {" ", "  ", "\""}) {
        std::string stem(len, 'r');
        stem.replace(len - at, mark.size(), mark);
        stem.replace(len - 5, 5, ".VESK");
        const std::string what = "[" + stem + "]";
        ++cases;
        const std::string field = output::spectrum_field(stem), name = output::row_name(stem);
        ASSERT_EQ(field.size(), 50u) << what;
        EXPECT_EQ(output::row_name_of(field + "    0.10000E+01"), name) << what;
        const std::vector<std::string> read = quoted_fields(field + "    0.10000E+01");
        ASSERT_EQ(read.size(), 2u) << what << field;
        EXPECT_EQ(read[0], name) << what;
        ASSERT_FALSE(name.empty()) << what;
        EXPECT_TRUE(name.front() != ' ' && name.back() != ' ') << what;
        const bool fits = needs(stem) ? quoted_width(stem) <= 50 : len <= 50;
        if (fits) {
          EXPECT_EQ(name, stem) << what;
          EXPECT_EQ(field, needs(stem) ? right_quoted(stem) : std::string(50 - len, ' ') + stem) << what;
          EXPECT_FALSE(output::row_name_cut(name) && name.front() == '/') << what;
          continue;
        }
        ASSERT_EQ(name.front(), '/') << what;
        EXPECT_TRUE(output::row_name_cut(name)) << what;
        if (len >= 49 && !needs(stem.substr(len - 49))) {
          EXPECT_EQ(field, "/" + stem.substr(len - 49)) << what;
          continue;
        }
        // The end that fits in quotes after the mark.
        std::size_t k = len, w = 3;
        while (k > 0 && w + (stem[k - 1] == '"' ? 2 : 1) <= 50) w += stem[--k] == '"' ? 2 : 1;
        const std::string tail = "/" + stem.substr(k);
        EXPECT_EQ(name, tail) << what;
        EXPECT_EQ(field, needs(tail) ? right_quoted(tail) : std::string(50 - tail.size(), ' ') + tail) << what;
      }
    }
  }
  EXPECT_GT(cases, 500);
}

// Stems cut at the field with one to three blanks near its edge, each with
// every whole stem its end could be taken for: the cut name carries the
// mark, which no whole stem's name carries, and each field reads back as its
// own name, as a reader of columns reads it.
TEST(SampleTables, NoCutNameIsAWholeStems) {
  std::size_t pairs = 0;
  for (const std::string& stem : stems_cut_near_the_field()) {
    const std::string name = output::row_name(stem), field = output::spectrum_field(stem);
    ASSERT_TRUE(name.starts_with("/")) << "[" << stem << "]";
    EXPECT_TRUE(output::row_name_cut(name)) << "[" << stem << "]";
    EXPECT_EQ(output::row_name_of(field + "    0.10000E+01"), name) << "[" << stem << "]";
    EXPECT_EQ(quoted_fields(field + "    0.10000E+01").front(), name) << "[" << stem << "]";
    for (const std::string& whole : whole_ends_of(stem)) {
      ++pairs;
      const std::string other = output::row_name(whole);
      EXPECT_EQ(other, whole) << "[" << whole << "]";
      EXPECT_NE(other, name) << "[" << stem << "] [" << whole << "]";
      EXPECT_EQ(output::row_name_of(output::spectrum_field(whole) + "    0.10000E+01"), whole) << "[" << whole << "]";
    }
  }
  EXPECT_GT(pairs, 20000u);
}

// The header lines a run compares with an existing table: the values every
// row shares, as the header states them, the normalisation wavelength the
// configured one (a pass may move its own); the flux unit and the values of
// one spectrum (Nleffect, Converge) are not among them.
TEST(SampleTables, SharedHeaderLines) {
  TempDir tmp;
  ResultFixture fx;
  fx.in.table_lbd_norm = 4020.0;
  ASSERT_TRUE(output::export_list(fx.in, 1, "S.table", "E.table"));
  const auto s = lines_of(read_file("S.table")), e = lines_of(read_file("E.table"));
  EXPECT_EQ(s[20], "# lambda_0:             4020.00000000");
  EXPECT_EQ(e[21], "# lambda_0:             4020.00000000");
  for (bool stats : {true, false}) {
    const auto shared = output::shared_header_lines(fx.in, stats);
    std::vector<std::string> keys;
    for (const auto& [n, line] : shared) {
      EXPECT_EQ(line, (stats ? s : e)[static_cast<std::size_t>(n - 1)]);
      keys.push_back(line.substr(0, 12));
    }
    const std::vector<std::string> want =
        stats ? std::vector<std::string>{"# Numparam: ", "# Num_base: ", "# Nindivid: ", "# IsNEBcOn: ",
                                         "# IsNEBcPL: ", "# IsLeakOn: ", "# Self_Con: ", "# lambda_0: "}
              : std::vector<std::string>{"# Num_base: ", "# IsNEBcOn: ", "# IsNEBcPL: ", "# IsLeakOn: ",
                                         "# Self_Con: ", "# lambda_0: "};
    EXPECT_EQ(keys, want);
  }
}

TEST(SampleTables, QuietAndVerboseEcho) {
  TempDir tmp;
  ResultFixture fx;
  fx.rs.Fverbose = 0;
  testing::internal::CaptureStdout();
  output::export_list(fx.in, 1, "S.table  ", "E.table  ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  fx.rs.Fverbose = 2;
  testing::internal::CaptureStdout();
  output::export_list(fx.in, 2, "S.table  ", "E.table  ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n    [Export_List]\n    ... StatsFil: S.table\n    ... EMLs_Fil: E.table\n"
            "    [Export_List]\n");
}

TEST(SampleTables, UnwritableTableIsReported) {
  TempDir tmp;
  ResultFixture fx;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(output::export_list(fx.in, 1, "missing/S.table", "E.table"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Could not write table: missing/S.table"), std::string::npos);
  EXPECT_EQ(lines_of(read_file("E.table")).size(), 79u);
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// Table names cut at 300 characters (no blank left) would make both tables
// one file: neither is written, and the caller hears of it.
TEST(SampleTables, NamesCutAt300CharactersAreNotWritten) {
  TempDir tmp;
  ResultFixture fx;
  const std::string dir = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";
  std::filesystem::create_directories(dir);
  const std::string cut = (dir + "SampleStatistics_" + std::string(60, 'l') + ".table").substr(0, 300);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(output::export_list(fx.in, 1, cut, cut));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::exists(cut));
  EXPECT_NE(out.find("... Could not write table: " + cut), std::string::npos);
}

}  // namespace
}  // namespace vesk::test
