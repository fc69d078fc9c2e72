// Helpers of the tests that run VESK: a short configuration (one loop of 100
// generations and 10 clusters, so a pass on the toy base takes about a
// second) and readers of what a run printed and wrote.
#pragma once

#include <fitsio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "support/testenv.h"

namespace vesk::test {

// Writes VESK.config and PLOT.config in the working directory: IsOutput,
// the result plot (and the redshift plot) on or off, and IsSkipOn.
inline void short_configuration(int IsOutput = 3, bool plots = true, int IsSkipOn = 1) {
  create_conf("VESK.config");
  std::string conf = read_file("VESK.config");
  set_key(conf, "Fverbose", "0");
  set_key(conf, "Numloops", "1");
  set_key(conf, "Maxitera", "100");
  set_key(conf, "Ncluster", "10");
  set_key(conf, "IsOutput", std::to_string(IsOutput));
  set_key(conf, "IsPlotOn", plots ? "1" : "0");
  set_key(conf, "IsSkipOn", std::to_string(IsSkipOn));
  std::ofstream("VESK.config") << conf;
  create_plot("PLOT.config");
  std::string plot = read_file("PLOT.config");
  set_key(plot, "Redshift", plots ? "1" : "0");
  std::ofstream("PLOT.config") << plot;
}

// How many times `needle` stands in `hay`.
inline std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The redshift reported by the redshift step ("... z__found: <value>"), -999
// when none was.
inline double reported_z(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(\.\.\. z__found: *([-+0-9.Ee]+))"))) return -999.0;
  return std::stod(m[1]);
}

// Unmasked grid pixels of a pass ("... countall:"), -1 when the pass did not
// get that far.
inline int countall(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(\.\.\. countall: *([0-9]+))"))) return -1;
  return std::stoi(m[1]);
}

// A real keyword of a FITS file's primary header (-999 when missing).
inline double fits_key(const std::string& file, const char* key) {
  fitsfile* f = nullptr;
  int status = 0, cs = 0;
  double v = -999.0;
  fits_open_file(&f, file.c_str(), READONLY, &status);
  fits_read_key(f, TDOUBLE, key, &v, nullptr, &status);
  if (f) fits_close_file(f, &cs);
  return status == 0 ? v : -999.0;
}

// Writes a survey-style table spectrum: an empty primary image, then a binary
// table "COADD" with the columns flux, loglam, ivar and and_mask, one row a
// pixel.
inline void write_table_spectrum(const std::string& name, const std::vector<float>& flux,
                                 const std::vector<float>& loglam, const std::vector<float>& ivar,
                                 const std::vector<int>& mask) {
  fitsfile* f = nullptr;
  int st = 0;
  fits_create_file(&f, ("!" + name).c_str(), &st);
  fits_create_img(f, BYTE_IMG, 0, nullptr, &st);
  char n1[] = "flux", n2[] = "loglam", n3[] = "ivar", n4[] = "and_mask", e[] = "E", j[] = "J";
  char* ttype[] = {n1, n2, n3, n4};
  char* tform[] = {e, e, e, j};
  const long n = static_cast<long>(flux.size());
  fits_create_tbl(f, BINARY_TBL, n, 4, ttype, tform, nullptr, "COADD", &st);
  fits_write_col(f, TFLOAT, 1, 1, 1, n, const_cast<float*>(flux.data()), &st);
  fits_write_col(f, TFLOAT, 2, 1, 1, n, const_cast<float*>(loglam.data()), &st);
  fits_write_col(f, TFLOAT, 3, 1, 1, n, const_cast<float*>(ivar.data()), &st);
  fits_write_col(f, TINT, 4, 1, 1, n, const_cast<int*>(mask.data()), &st);
  fits_close_file(f, &st);
  ASSERT_EQ(st, 0) << name;
}

// The lines of a sample table after its header of `header` lines.
inline std::vector<std::string> rows_of(const std::string& table, std::size_t header) {
  std::istringstream in(read_file(table));
  std::vector<std::string> rows;
  std::string line;
  for (std::size_t k = 0; std::getline(in, line); ++k)
    if (k >= header) rows.push_back(line);
  return rows;
}

// The name in the spectrum field (the first 50 characters, trimmed) of each
// row of a sample table: a name in double quotes (one with a blank) without
// them, a double quote in it doubled.
inline std::vector<std::string> table_rows(const std::string& table, std::size_t header) {
  std::vector<std::string> names;
  for (const std::string& row : rows_of(table, header)) {
    // A stem may hold blanks: the field is told by its width.
    const std::string field = row.substr(0, 50);
    const std::size_t b = field.find_first_not_of(' '), e = field.find_last_not_of(' ');
    std::string name = b == std::string::npos ? std::string() : field.substr(b, e - b + 1);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
      for (std::size_t at = name.find("\"\""); at != std::string::npos; at = name.find("\"\"", at + 1))
        name.erase(at, 1);
    }
    names.push_back(name);
  }
  return names;
}

// Each sample table of the list list.txt holds exactly one row of each name
// given, and no other, and ends in a whole line.
inline void expect_rows_once(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  for (auto [table, header] : {std::pair{"SampleStatistics_list.txt.table", 23u},
                               std::pair{"SampleEmissionEL_list.txt.table", 78u}}) {
    std::vector<std::string> rows = table_rows(table, header);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, names) << table;
    const std::string text = read_file(table);
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << table << " ends in a whole line";
  }
}

// A six-element base from the BC03 files (ages 3 Myr to 13 Gyr, three
// metallicities) listed in the working directory as "Base.small", its files
// linked there; "" without the shared material.
inline std::string small_bc03_base() {
  const std::string dir = data_path("bases/bc03/Base.BC03.N");
  if (dir.empty()) return "";
  const std::string list = read_file(dir);
  std::ostringstream out;
  out << "6   [N_base]\n";
  for (const char* code : {"m42_chab_ssp_045", "m62_chab_ssp_070", "m62_chab_ssp_116",
                           "m62_chab_ssp_132", "m62_chab_ssp_161", "m72_chab_ssp_193"}) {
    const std::size_t at = list.find(code);
    const std::size_t start = list.rfind('\n', at) + 1;
    const std::string row = list.substr(start, list.find('\n', at) - start);
    const std::string file = row.substr(0, row.find(' '));
    std::filesystem::create_symlink(data_path("bases/bc03/" + file), file);
    out << row << "\n";
  }
  std::ofstream("Base.small") << out.str();
  return "Base.small";
}

}  // namespace vesk::test
