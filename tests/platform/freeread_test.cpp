// List-directed reading as Fortran's read(unit,*) does it.
#include "platform/freeread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using vesk::io::ListReader;
using vesk::io::read_text;
using vesk::io::ReadStatus;

TEST(FreeRead, ValuesSeparatorsAndRecords) {
  std::istringstream in(
      "1.5\n"
      "\n"
      "   \n"
      " 8 9\n"
      "3*2.5,,4 /x 9\n"
      "1.5D3 1.5d-2 .5 5. +7 1.0+3\n"
      "'abc def' abc,def \"q\"\"w\"\n"
      "000003         #   [m_frames] # Integer\n"
      "auto           #   [TypeSynt]\n");
  ListReader r(in);
  int a = -1, b = -1;
  // "1.5" does not fit an integer: an error the caller sees, value unchanged.
  EXPECT_EQ(r.read({&a}), ReadStatus::Error);
  EXPECT_EQ(a, -1);
  EXPECT_NE(r.message().find("1.5"), std::string::npos);
  // Blank records do not end a statement: the values come from record 4.
  EXPECT_EQ(r.read({&a, &b}), ReadStatus::Ok);
  EXPECT_EQ(a, 8);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(r.record_number(), 4);
  // Repeat count, a null value (",,") and "/" keep the targets' values.
  double x[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(r.read({&x[0], &x[1], &x[2], &x[3], &x[4], &x[5]}), ReadStatus::Ok);
  EXPECT_DOUBLE_EQ(x[0], 2.5);
  EXPECT_DOUBLE_EQ(x[2], 2.5);
  EXPECT_DOUBLE_EQ(x[3], -1);
  EXPECT_DOUBLE_EQ(x[4], 4);
  EXPECT_DOUBLE_EQ(x[5], -1);
  // Exponents with D, forms without digits on one side of the point.
  float f = 0;
  EXPECT_EQ(r.read({&x[0], &x[1], &x[2], &x[3], &f, &x[5]}), ReadStatus::Ok);
  EXPECT_DOUBLE_EQ(x[0], 1500.0);
  EXPECT_DOUBLE_EQ(x[1], 0.015);
  EXPECT_DOUBLE_EQ(x[2], 0.5);
  EXPECT_DOUBLE_EQ(x[3], 5.0);
  EXPECT_FLOAT_EQ(f, 7.0f);
  EXPECT_DOUBLE_EQ(x[5], 1000.0);
  // Quoted words keep blanks and doubled quotes; plain words end at ',' or blank.
  std::string s1, s2, s3, s4;
  EXPECT_EQ(r.read({&s1, &s2, &s3, &s4}), ReadStatus::Ok);
  EXPECT_EQ(s1, "abc def");
  EXPECT_EQ(s2, "abc");
  EXPECT_EQ(s3, "def");
  EXPECT_EQ(s4, "q\"w");
  // A configuration line: the first item, the rest of the record ignored.
  long long m = 0;
  EXPECT_EQ(r.read({&m}), ReadStatus::Ok);
  EXPECT_EQ(m, 3);
  EXPECT_EQ(r.read({&s1}), ReadStatus::Ok);
  EXPECT_EQ(s1, "auto");
}

TEST(FreeRead, BadTokensAreErrors) {
  int i = 5;
  double d = 5;
  std::string msg;
  for (const char* bad : {"1.5", "1e3", "abc", "9999999999", "'7'", "+", "1-", "0*5 7", "0* 7"}) {
    EXPECT_EQ(read_text(bad, {&i}, &msg), ReadStatus::Error) << bad;
    EXPECT_EQ(i, 5) << bad;
  }
  for (const char* bad : {"abc", "1.2.3", "e5", "1e", "1e400", ".", "1.5x"}) {
    EXPECT_EQ(read_text(bad, {&d}, &msg), ReadStatus::Error) << bad;
    EXPECT_EQ(d, 5) << bad;
  }
  EXPECT_EQ(read_text("-2147483648", {&i}), ReadStatus::Ok);
  EXPECT_EQ(i, -2147483647 - 1);
  EXPECT_EQ(read_text("1e-400", {&d}), ReadStatus::Ok);  // underflow is a tiny number, not an error
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(read_text("-Infinity", {&d}), ReadStatus::Ok);
  EXPECT_TRUE(std::isinf(d) && d < 0);
}

TEST(FreeRead, EndOfFileRule) {
  // The configuration readers rely on this: the first read that meets the end
  // of the file returns End and leaves its target alone; any later read is an
  // error.
  std::istringstream in("5\n7");  // last record without a line feed
  ListReader r(in);
  int a = 0, b = 0, c = -1;
  EXPECT_EQ(r.read({&a}), ReadStatus::Ok);
  EXPECT_EQ(r.read({&b}), ReadStatus::Ok);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(r.read({&c}), ReadStatus::End);
  EXPECT_EQ(c, -1);
  EXPECT_TRUE(r.end_met());
  EXPECT_EQ(r.read({&c}), ReadStatus::Error);
  EXPECT_EQ(r.skip_record(), ReadStatus::Error);
  std::string line;
  EXPECT_EQ(r.read_line(line), ReadStatus::Error);

  // Skipping a record counts the same way.
  std::istringstream in2("1\n");
  ListReader r2(in2);
  EXPECT_EQ(r2.skip_record(), ReadStatus::Ok);
  EXPECT_EQ(r2.skip_record(), ReadStatus::End);
  EXPECT_EQ(r2.read({&a}), ReadStatus::Error);

  // A statement cut by the end keeps what it read before.
  std::istringstream in3("4\n\n");
  ListReader r3(in3);
  a = b = 0;
  EXPECT_EQ(r3.read({&a, &b}), ReadStatus::End);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 0);

  // An empty file ends at once.
  std::istringstream in4("");
  ListReader r4(in4);
  EXPECT_EQ(r4.read({&a}), ReadStatus::End);
}

TEST(FreeRead, WholeLinesAndInternalReads) {
  std::istringstream in("  spec.txt 10.5\r\nnext\n");
  ListReader r(in);
  std::string line;
  EXPECT_EQ(r.read_line(line), ReadStatus::Ok);
  EXPECT_EQ(line.size(), 300u);
  EXPECT_EQ(line.substr(0, 16), "  spec.txt 10.5 ");  // the carriage return is not part of the record
  EXPECT_EQ(r.read_line(line, 2), ReadStatus::Ok);
  EXPECT_EQ(line, "ne");
  EXPECT_EQ(r.read_line(line), ReadStatus::End);
  EXPECT_EQ(line, "ne");

  double d = 0;
  int n = 0;
  std::string w;
  EXPECT_EQ(read_text("3000, 9500 spec", {&d, &n, &w}), ReadStatus::Ok);
  EXPECT_EQ(d, 3000.0);
  EXPECT_EQ(n, 9500);
  EXPECT_EQ(w, "spec");
  EXPECT_EQ(read_text("12", {&d, &n}), ReadStatus::End);  // fewer values than targets

  int v = 1;
  EXPECT_TRUE(vesk::io::parse_int(" 42 rest", v));
  EXPECT_EQ(v, 42);
  EXPECT_FALSE(vesk::io::parse_int("4.2", v));
  EXPECT_FALSE(vesk::io::parse_int("", v));
  EXPECT_FALSE(vesk::io::parse_int(",", v));
  EXPECT_EQ(v, 42);
  double x = 0;
  EXPECT_TRUE(vesk::io::parse_real("1.5d2", x));
  EXPECT_EQ(x, 150.0);
  EXPECT_FALSE(vesk::io::parse_real("none", x));
}

}  // namespace
