// The clearing family.
#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "toolkit/basic/clear.h"

namespace {

// Flag 1 fills with -999, every other flag fills with 0, and only verbose 1 prints.
TEST(BasicClear, FlagChoosesMissingValue) {
  std::vector<double> a{1, 2, 3};
  testing::internal::CaptureStdout();
  vesk::cleanaclear(a, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    [CleanAClear]\n    ... a(n): -999.00000000\n    ... a(n): -999.00000000\n"
            "    ... a(n): -999.00000000\n    [CleanAClear]\n");
  for (double v : a) EXPECT_EQ(v, -999.0);
  // Flags 0, 2 and -1 all clear to zero, so only 1 picks the missing value.
  for (int flag : {0, 2, -1}) {
    a.assign(3, 5.0);
    vesk::cleanaclear(a, flag);
    for (double v : a) EXPECT_EQ(v, 0.0);
  }
  testing::internal::CaptureStdout();
  vesk::cleanaclear(a, 1, 2);  // only verbose 1 prints
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  std::vector<double> empty;
  testing::internal::CaptureStdout();
  // An empty vector still prints the opening and closing tags.
  vesk::cleanaclear(empty, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CleanAClear]\n    [CleanAClear]\n");

  std::vector<int> l{4, 5};
  vesk::cleanlclear(l, 1);
  EXPECT_EQ(l, (std::vector<int>{-999, -999}));
  int i = 7;
  vesk::cleaniclear(i, 1);
  EXPECT_EQ(i, -999);
  // Without a flag the integer is cleared to zero.
  vesk::cleaniclear(i);
  EXPECT_EQ(i, 0);
  double r = 3;
  testing::internal::CaptureStdout();
  vesk::cleanrclear(r, 0, 1);
  // A scalar prints in exponent form, unlike the fixed form of the vector values above.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CleanRClear]\n    ... a: 0.00000000E+00\n    [CleanRClear]\n");
}

TEST(BasicClear, MatrixClearsAllButPrintsFirstTenByTen) {
  vesk::ColMatrix m(12, 3, 8.0);
  testing::internal::CaptureStdout();
  vesk::cleanmclear(m, 0, 1);
  std::string out = testing::internal::GetCapturedStdout();
  for (double v : m.data) EXPECT_EQ(v, 0.0);
  int lines = 0;
  for (char c : out) lines += c == '\n';
  // Ten rows printed times three columns gives 30 value lines.
  EXPECT_EQ(lines, 32);  // two tags and 30 values
  // The second index changes between consecutive lines, so each row is printed whole before the
  // next.
  EXPECT_NE(out.find("    ... a(n,m): 0.00000000E+00 1 1\n    ... a(n,m): 0.00000000E+00 1 2\n"), std::string::npos);
  EXPECT_NE(out.find("    ... a(n,m): 0.00000000E+00 2 3\n"), std::string::npos);
  EXPECT_NE(out.find("    ... a(n,m): 0.00000000E+00 10 3\n    [CleanMClear]\n"), std::string::npos);
  vesk::cleanmclear(m, 1);
  for (double v : m.data) EXPECT_EQ(v, -999.0);
  // No storage: nothing to clear and no element to show.
  testing::internal::CaptureStdout();
  // A null pointer with 3 by 3 extents writes nothing and prints only the tags.
  vesk::cleanmclear(nullptr, 3, 3, 0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CleanMClear]\n    [CleanMClear]\n");
}

TEST(BasicClear, ComplexClearsBothParts) {
  std::vector<std::complex<double>> c{{1.5, -2.0}, {3.0, 4.0}};
  testing::internal::CaptureStdout();
  vesk::cleancclear(c, 1, 1);
  // Complex values print as real & imaginary parts in a scaled exponent form.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    [CleanCClear]\n"
            "    ... real(a(n)) & imag(a(n)): -0.99900000E+03 & -0.99900000E+03\n"
            "    ... real(a(n)) & imag(a(n)): -0.99900000E+03 & -0.99900000E+03\n"
            "    [CleanCClear]\n");
  for (const auto& v : c) EXPECT_EQ(v, std::complex<double>(-999.0, -999.0));
  c.assign(2, {7.0, 8.0});
  testing::internal::CaptureStdout();
  // Flag 2 clears to zero and verbose 2 stays silent.
  vesk::cleancclear(c, 2, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (const auto& v : c) EXPECT_EQ(v, std::complex<double>(0.0, 0.0));
  std::vector<std::complex<double>> empty;
  testing::internal::CaptureStdout();
  vesk::cleancclear(empty, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CleanCClear]\n    [CleanCClear]\n");
}

TEST(BasicClear, CubeClearsAllButPrintsFirstTenCubed) {
  const int n1 = 12, n2 = 11, n3 = 3;
  std::vector<double> t(static_cast<std::size_t>(n1 * n2 * n3), 5.0);
  testing::internal::CaptureStdout();
  vesk::cleantclear(t.data(), n1, n2, n3, 1, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  for (double v : t) EXPECT_EQ(v, -999.0);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // Only the first 10 of 12 and 10 of 11 indices are shown, all 3 of the last: 300 values and two
  // tags.
  ASSERT_EQ(lines.size(), 302u);  // two tags and 10 x 10 x 3 values
  EXPECT_EQ(lines.front(), "    [CleanTClear]");
  EXPECT_EQ(lines.back(), "    [CleanTClear]");
  // The last index runs fastest in the printout.
  EXPECT_EQ(lines[1], "    ... a(n,m,o): -0.99900000E+03 1 1 1");
  EXPECT_EQ(lines[2], "    ... a(n,m,o): -0.99900000E+03 1 1 2");
  EXPECT_EQ(lines[4], "    ... a(n,m,o): -0.99900000E+03 1 2 1");
  // Each first index spans 10 times 3 = 30 lines, so (2,1,1) follows the tag and 30 lines at index
  // 31.
  EXPECT_EQ(lines[31], "    ... a(n,m,o): -0.99900000E+03 2 1 1");
  EXPECT_EQ(lines[300], "    ... a(n,m,o): -0.99900000E+03 10 10 3");
  vesk::cleantclear(t.data(), n1, n2, n3);
  for (double v : t) EXPECT_EQ(v, 0.0);
  // An empty extent: nothing cleared, nothing shown.
  std::vector<double> keep{4.0};
  testing::internal::CaptureStdout();
  // A zero middle extent means no elements, so keep[0] is untouched.
  vesk::cleantclear(keep.data(), 1, 0, 1, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CleanTClear]\n    [CleanTClear]\n");
  EXPECT_EQ(keep[0], 4.0);
}

}  // namespace
