// The table of name readings (name_readings.txt beside this file): every
// CTYPE1 and error-column name that the tests, the README and the issues
// name, with how the word rules read it. Any change of a reading fails here;
// tools/name_readings.py runs a VESK binary on the same table.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/name_words.h"
#include "platform/format.h"
#include "support/testenv.h"

namespace vesk {
namespace {

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '|');) fields.push_back(fmt::trim(f));
  return fields;
}

std::string axis_text(Axis a) {
  return a == Axis::Log ? "log" : a == Axis::Linear ? "linear" : "refused";
}

std::string scale_text(Scale s) {
  return s == Scale::Vacuum ? "vacuum" : s == Scale::Air ? "air" : "neither";
}

std::string column_text(ErrorColumn c) {
  switch (c) {
    case ErrorColumn::InverseVariance: return "ivar";
    case ErrorColumn::Variance: return "var";
    case ErrorColumn::Sigma: return "sigma";
    case ErrorColumn::Expression: return "refused";
    case ErrorColumn::Unnamed: return "default";
    case ErrorColumn::TwoKinds: return "two kinds";
    case ErrorColumn::Squared: return "squared";
  }
  return "?";
}

TEST(NameReadings, EveryNameOfTheTableIsReadAsTheTableSays) {
  const std::string path = test::source_path("tests/input/name_readings.txt");
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::set<std::string> seen;
  int ctypes = 0, columns = 0, line_no = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    const std::string t = fmt::trim(line);
    if (t.empty() || t[0] == '#') continue;
    const std::vector<std::string> f = fields_of(line);
    SCOPED_TRACE("line " + std::to_string(line_no) + ": " + line);
    ASSERT_GE(f.size(), 3u);
    EXPECT_TRUE(seen.insert(f[0] + "|" + f[1]).second) << "named twice";
    if (f[0] == "ctype") {
      ASSERT_EQ(f.size(), 4u);
      ++ctypes;
      const AxisOf axis = axis_of(f[1]);
      EXPECT_EQ(axis_text(axis.axis), f[2]);
      EXPECT_EQ(axis.what.empty(), axis.axis != Axis::Other) << axis.what;
      EXPECT_EQ(scale_text(ctype_scale(f[1])), f[3]);
    } else if (f[0] == "column") {
      ASSERT_EQ(f.size(), 3u);
      ++columns;
      const ErrorColumnOf read = error_column_of(f[1]);
      EXPECT_EQ(column_text(read.kind), f[2]);
      // An expression names its operator and a squared name the word before
      // its 2, and only these do.
      const bool names_op = read.kind == ErrorColumn::Expression || read.kind == ErrorColumn::Squared;
      EXPECT_EQ(read.op.empty(), !names_op) << read.op;
      if (!read.op.empty()) {
        const std::string where = read.kind == ErrorColumn::Squared ? f[1] : fmt::lower_case(f[1]);
        EXPECT_NE(where.find(read.kind == ErrorColumn::Squared ? read.op + "2" : read.op), std::string::npos)
            << read.op;
      }
    } else {
      ADD_FAILURE() << "kind is neither ctype nor column";
    }
  }
  // The table was read whole.
  EXPECT_GT(ctypes, 100);
  EXPECT_GT(columns, 80);
}

}  // namespace
}  // namespace vesk
