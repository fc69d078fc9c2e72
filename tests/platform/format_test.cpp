// Formatted output checked against Fortran's edit-descriptor rules.
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vesk::fmt::Arg;
using vesk::fmt::format;

struct Case {
  const char* fmt;
  std::vector<Arg> args;
  std::string expected;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each row is formatted on its own, so no scale factor or sign mode carries over between rows.
// Worked rounding cases: 0.125 is exact in binary and lies halfway between 0.12 and 0.13, so
// ties-to-even gives "0.12"; 2.5 rounds to "2." and 3.5 to "4.". A value too wide for its field
// fills the field with asterisks, as "(i3)" with -999 shows: it needs four characters.
TEST(Format, TableOfDescriptors) {
  const std::vector<Case> cases = {
      // Iw, Iw.m, I0
      {"(i5)", {42}, "   42"},
      {"(i5)", {-999}, " -999"},
      {"(i3)", {-999}, "***"},
      {"(i1)", {0}, "0"},
      {"(i5.3)", {7}, "  007"},
      {"(i5.3)", {-7}, " -007"},
      {"(i3.3)", {-5}, "***"},
      {"(i5.0)", {0}, "     "},
      {"(i0)", {-12345}, "-12345"},
      {"(i15)", {2147483647}, "     2147483647"},
      // Fw.d: rounding of the exact binary value, ties to even
      {"(f8.3)", {0.0}, "   0.000"},
      {"(f8.3)", {-0.0004}, "  -0.000"},
      {"(f8.3)", {-0.0}, "  -0.000"},
      {"(f8.3)", {3.14159}, "   3.142"},
      {"(f4.2)", {0.125}, "0.12"},
      {"(f3.0)", {2.5}, " 2."},
      {"(f3.0)", {3.5}, " 4."},
      {"(f8.3)", {0.0005}, "   0.001"},  // 0.0005 is stored slightly above one half
      {"(f3.2)", {0.5}, ".50"},           // no room for the optional leading zero
      {"(f4.2)", {-0.5}, "-.50"},
      {"(f3.2)", {-0.5}, "***"},
      {"(f1.0)", {0.4}, "*"},
      {"(f3.0)", {-0.4}, "-0."},
      {"(f6.2)", {999.996}, "******"},
      {"(f7.2)", {999.996}, "1000.00"},
      {"(f10.3)", {1e20}, "**********"},
      {"(f15.5)", {4020.0}, "     4020.00000"},
      {"(f0.3)", {0.5}, ".500"},
      {"(f0.3)", {12.25}, "12.250"},
      {"(f25.5)", {-1e-15}, "                 -0.00000"},
      // Ew.d: 0.ddd mantissa, E+ee, letter dropped for three-digit exponents
      {"(e15.5)", {1e100}, "    0.10000+101"},
      {"(e15.5)", {1e-100}, "    0.10000E-99"},
      {"(e15.8)", {-999.0}, "-0.99900000E+03"},
      {"(e14.8)", {-999.0}, "-.99900000E+03"},
      {"(e13.8)", {-999.0}, "*************"},
      {"(e15.8)", {0.0}, " 0.00000000E+00"},
      {"(e15.5)", {-0.0}, "   -0.00000E+00"},
      {"(e10.3)", {9.9996}, " 0.100E+02"},
      {"(e10.3)", {1e-310}, " 0.100-309"},
      {"(e12.4e3)", {1.5e5}, " 0.1500E+006"},
      {"(e12.4e1)", {1.5e5}, "   0.1500E+6"},
      {"(e12.4e1)", {1.5e15}, "************"},
      // ES, D and the scale factor
      {"(es12.4)", {1.5e5}, "  1.5000E+05"},
      {"(es10.3)", {-1e-5}, "-1.000E-05"},
      {"(d15.8)", {1.5}, " 0.15000000D+01"},
      {"(1p,e12.5)", {1.5e5}, " 1.50000E+05"},
      {"(-1p,e12.5)", {1.5e5}, " 0.01500E+07"},
      {"(2p,e12.5)", {1.5e5}, " 15.0000E+04"},
      {"(1p,e12.5,f10.3)", {1.5, 2.5}, " 1.50000E+00    25.000"},  // kP stays for F
      {"(1pe9.2)", {0.015}, " 1.50E-02"},
      // Gw.d
      {"(g12.4)", {1.5}, "   1.500    "},
      {"(g12.4)", {0.0}, "   0.000    "},
      {"(g12.4)", {1.5e5}, "  0.1500E+06"},
      {"(g12.4)", {0.099996}, "  0.1000    "},
      {"(g12.4)", {0.09996}, "  0.9996E-01"},
      {"(g9.1)", {0.95}, "   1.    "},
      {"(g7.4)", {12.5}, "*******"},
      {"(g6.2)", {42}, "    42"},
      // Infinity and NaN
      {"(f8.3)", {kInf}, "Infinity"},
      {"(f8.3)", {-kInf}, "    -Inf"},
      {"(f9.3)", {-kInf}, "-Infinity"},
      {"(f3.1)", {kInf}, "Inf"},
      {"(f3.1)", {-kInf}, "***"},
      {"(f2.1)", {kInf}, "**"},
      {"(f8.3)", {kNaN}, "     NaN"},
      {"(f2.0)", {kNaN}, "**"},
      {"(e15.5)", {kInf}, "       Infinity"},
      {"(e15.8)", {kNaN}, "            NaN"},
      // A, L, X, T, literals, sign control
      {"(a5)", {"ab"}, "   ab"},
      {"(a2)", {"abcd"}, "ab"},
      {"(4x,a)", {"text"}, "    text"},
      {"(4x,2a)", {"[MainVESKv1b-]", " Error"}, "    [MainVESKv1b-] Error"},
      {"(a,5x)", {"ab"}, "ab"},                     // blanks of a final X are not written
      {"(a,5x,'|')", {"ab"}, "ab     |"},
      {"(a,t10,a,tl3,a)", {"ab", "cd", "X"}, "ab      Xcd"},
      {"(a,t2,a)", {"abcd", "Z"}, "aZcd"},
      {"(a,tr2,a)", {"a", "b"}, "a  b"},
      {"(l3,l1)", {true, false}, "  TF"},
      {"(4x,'Oops ',3('?'))", {}, "    Oops ???"},
      {"(83('#'))", {}, std::string(83, '#')},
      {"('it''s',a)", {"!"}, "it's!"},
      {"(\"q\",a)", {"!"}, "q!"},
      {"(sp,i4,f6.2,ss,i3)", {5, 1.5, 7}, "  +5 +1.50  7"},
      {"(F8.3,I3)", {1.0, 2}, "   1.000  2"},     // upper case
      {"( 4x , a , f8.3 )", {"v", 1.0}, "    v   1.000"},
      {"(f8.3)", {3}, "   3.000"},               // an integer given to a real field
  };
  // The format text is streamed into the failure message so a failing row can be found in the
  // table.
  for (const Case& c : cases) EXPECT_EQ(format(c.fmt, c.args), c.expected) << "format " << c.fmt;
}

// Records are joined by "\n" in the returned string, with no line feed after the last record.
TEST(Format, RecordsRepeatsAndReversion) {
  // Ten values per record, the format reverting to its group for the rest.
  std::vector<Arg> twelve;
  // The values are doubles because an integer is rejected by I-free real descriptors only in the
  // other direction; E accepts these as reals.
  for (int i = 1; i <= 12; ++i) twelve.emplace_back(static_cast<double>(i));
  std::string first;
  // The first record holds ten e15.5 fields: 1..9 print as 0.d0000E+01 after four blanks, and 10
  // prints as 0.10000E+02.
  for (int i = 1; i <= 9; ++i) first += "    0." + std::to_string(i) + "0000E+01";
  first += "    0.10000E+02";
  const std::string second = "    0.11000E+02    0.12000E+02";
  EXPECT_EQ(format("(10(e15.5))", twelve), first + "\n" + second);

  // Reversion restarts at the last top-level group, with its repeat count.
  EXPECT_EQ(format("(4x,a,2(i3,f5.1))", {"x", 1, 1.0, 2, 2.0, 3, 3.0}), "    x  1  1.0  2  2.0\n  3  3.0");
  EXPECT_EQ(format("(3i3)", {1, 2, 3, 4, 5, 6, 7}), "  1  2  3\n  4  5  6\n  7");
  // Output stops at the first data descriptor without a value.
  EXPECT_EQ(format("(4x,a,f5.1)", {"y"}), "    y");
  EXPECT_EQ(format("('a',i3)", {}), "a");
  // ':' stops when no value is left.
  EXPECT_EQ(format("('[',2(i3,:,','),']')", {1, 2}), "[  1,  2");
  EXPECT_EQ(format("('[',2(i3,:,','),']')", {1}), "[  1");
  // '/' and repeated '/'.
  EXPECT_EQ(format("(i3,/,i3)", {1, 2}), "  1\n  2");
  // A repeat count of 2 on '/' ends two records, which leaves one empty record between the values.
  EXPECT_EQ(format("(i3,2/,i3)", {1, 2}), "  1\n\n  2");
  // Formats of the system's own writers.
  EXPECT_EQ(format("(a5,1p,20(f10.4,2x))", {"ab", 1.5, 2.25}), "   ab   15.0000     22.5000");
  EXPECT_EQ(format("(7x,i3,6x,2(3x,1pe10.3,1x,1pe10.3),9x,1pe9.2)", {5, 1.5, 2.5, 3.5, 4.5, 6.5}),
            "         5          1.500E+00  2.500E+00    3.500E+00  4.500E+00          6.50E+00");
  // Blanks around descriptors are ignored. Five values stop inside the third repeat of the group.
  EXPECT_EQ(format("( 7(2X,2I4) )", {1, 2, 3, 4, 5}), "     1   2     3   4     5");
}

// A malformed format or a value of the wrong kind throws std::invalid_argument instead of writing
// asterisks.
TEST(Format, ProgrammingErrorsThrow) {
  EXPECT_THROW(format("4x,a", {"x"}), std::invalid_argument);       // no parentheses
  EXPECT_THROW(format("(4x,a", {"x"}), std::invalid_argument);      // unbalanced
  EXPECT_THROW(format("(f8)", {1.0}), std::invalid_argument);       // F without .d
  EXPECT_THROW(format("(q5)", {1}), std::invalid_argument);         // unknown descriptor
  EXPECT_THROW(format("(i5)", {1.5}), std::invalid_argument);       // real to I
  EXPECT_THROW(format("(f8.3)", {"text"}), std::invalid_argument);  // text to F
  EXPECT_THROW(format("(a)", {3}), std::invalid_argument);          // integer to A
  EXPECT_THROW(format("('x')", {1}), std::invalid_argument);        // values but no descriptor
  // The second value forces a reversion to 2('x'). That group has no data descriptor to take the
  // value.
  EXPECT_THROW(format("(i3,2('x'))", {1, 2}), std::invalid_argument);  // reversion to a group without data
}

// fmt_i, fmt_f and fmt_e take the width and digits as numbers. fmt_trim formats one value and
// drops the blanks around the result. Unlike format, fmt_trim also accepts a descriptor without
// parentheses.
TEST(Format, ShortcutsAndTrim) {
  using namespace vesk::fmt;
  EXPECT_EQ(fmt_i(-999, 8), "    -999");
  EXPECT_EQ(fmt_f(-0.0004, 8, 3), "  -0.000");
  EXPECT_EQ(fmt_e(-999.0, 15, 8), "-0.99900000E+03");
  EXPECT_EQ(fmt_trim("(f15.5)", 4020.0), "4020.00000");
  EXPECT_EQ(fmt_trim("f25.5", -1e-15), "-0.00000");
  EXPECT_EQ(fmt_trim("(e15.8)", -999.0), "-0.99900000E+03");
  EXPECT_EQ(fmt_trim("(i15)", 0), "0");
}

// Each item starts with a blank, and consecutive strings are written with no separator. Integers
// take 12-wide fields. Doubles get 17 significant digits and switch to E with a three-digit
// exponent outside the fixed range: 1e16 stays fixed, while 1e17 does not. Floats get fewer
// digits, and an empty list gives "".
TEST(Format, ListDirected) {
  using vesk::fmt::list_directed;
  EXPECT_EQ(list_directed({"abc"}), " abc");
  EXPECT_EQ(list_directed({"abc", "def"}), " abcdef");
  EXPECT_EQ(list_directed({1, 2}), "           1           2");
  EXPECT_EQ(list_directed({"text", 1, 2.5, -1e-5, 1e20, true}),
            " text           1   2.5000000000000000       -1.0000000000000001E-005   1.0000000000000000E+020 T");
  EXPECT_EQ(list_directed({0.1, 1e16, 1e17}),
            "  0.10000000000000001        10000000000000000.        1.0000000000000000E+017");
  EXPECT_EQ(list_directed({"a", 1.5, "b"}), " a   1.5000000000000000      b");
  EXPECT_EQ(list_directed({kNaN, -kInf}), "                       NaN                 -Infinity");
  EXPECT_EQ(list_directed({2.5f}), "   2.50000000    ");
  EXPECT_EQ(list_directed({-12345678901LL}), "         -12345678901");
  EXPECT_EQ(list_directed({}), "");
}

TEST(Format, TextHelpers) {
  using namespace vesk::fmt;
  EXPECT_EQ(rtrim("ab  "), "ab");
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(pad("ab", 4), "ab  ");
  EXPECT_EQ(pad("abcdef", 3), "abc");
  EXPECT_EQ(first_word("  spec.txt 10.5"), "spec.txt");
  EXPECT_EQ(first_word(""), "");
  // The default width is 38 characters: this text has 34 characters, so four '@' are appended.
  EXPECT_EQ(pad_at("[Read_Config] IsErroOn set = to 0 "), "[Read_Config] IsErroOn set = to 0 @@@@");
  // A two-byte letter counts as one character: 38 characters, 39 bytes.
  std::string lam = pad_at("[IntegralALL] \xCE\xBB is not in increasing ");
  EXPECT_EQ(lam, "[IntegralALL] \xCE\xBB is not in increasing @");
  EXPECT_EQ(lam.size(), 39u);
  // A width below the text's length cuts the text instead of padding it.
  EXPECT_EQ(pad_at("abc", 2), "ab");
}

// Unlike format, print ends every record, including the last one, with a line feed.
TEST(Format, PrintWritesRecords) {
  testing::internal::CaptureStdout();
  vesk::fmt::print("(4x,a,/,i3)", {"x", 7});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    x\n  7\n");
}

}  // namespace
