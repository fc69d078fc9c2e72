// The clearing family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/basic/clear.h"

namespace {

TEST(BasicClear, FlagChoosesMissingValue) {
  std::vector<double> a{1, 2, 3};
  testing::internal::CaptureStdout();
  vesk::cleanaclear(a, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    [CleanAClear]\n    ... a(n): -999.00000000\n    ... a(n): -999.00000000\n"
            "    ... a(n): -999.00000000\n    [CleanAClear]\n");
  for (double v : a) EXPECT_EQ(v, -999.0);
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
  vesk::cleanaclear(empty, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CleanAClear]\n    [CleanAClear]\n");

  std::vector<int> l{4, 5};
  vesk::cleanlclear(l, 1);
  EXPECT_EQ(l, (std::vector<int>{-999, -999}));
  int i = 7;
  vesk::cleaniclear(i, 1);
  EXPECT_EQ(i, -999);
  vesk::cleaniclear(i);
  EXPECT_EQ(i, 0);
  double r = 3;
  testing::internal::CaptureStdout();
  vesk::cleanrclear(r, 0, 1);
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
  EXPECT_EQ(lines, 32);  // two tags and 30 values
  EXPECT_NE(out.find("    ... a(n,m): 0.00000000E+00 1 1\n    ... a(n,m): 0.00000000E+00 1 2\n"), std::string::npos);
  EXPECT_NE(out.find("    ... a(n,m): 0.00000000E+00 2 3\n"), std::string::npos);
  EXPECT_NE(out.find("    ... a(n,m): 0.00000000E+00 10 3\n    [CleanMClear]\n"), std::string::npos);
  vesk::cleanmclear(m, 1);
  for (double v : m.data) EXPECT_EQ(v, -999.0);
  // No storage: nothing to clear and no element to show.
  testing::internal::CaptureStdout();
  vesk::cleanmclear(nullptr, 3, 3, 0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    [CleanMClear]\n    [CleanMClear]\n");
}

}  // namespace
