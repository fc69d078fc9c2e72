// Progress bar, wall-clock timer and plot labels.
#include <gtest/gtest.h>

#include <string>

#include "toolkit/basic/console.h"

namespace {

// Runs one progressbar call with stdout captured and returns what it printed; step goes by
// reference so a test can see the value the call leaves in it.
std::string bar(int total, int current, double& step) {
  testing::internal::CaptureStdout();
  vesk::progressbar(total, current, step);
  return testing::internal::GetCapturedStdout();
}

TEST(BasicConsole, ProgressBar) {
  double step = 1.92;
  // The star count is the percentage divided by step, cut to a whole number: 50 / 1.92 = 26.04
  // gives 26 stars and 100 / 1.92 = 52.08 gives 52. The percentage follows in a 7-wide field with
  // two decimals.
  EXPECT_EQ(bar(20, 10, step), "    " + std::string(26, '*') + "  50.00 %\r");
  EXPECT_EQ(bar(20, 20, step), "    " + std::string(52, '*') + " 100.00 %\r");
  // At 0 % there are no stars, so only the four-blank indent precedes "   0.00".
  EXPECT_EQ(bar(20, 0, step), "       0.00 %\r");
  double zero = 0.0;
  EXPECT_EQ(bar(10, 5, zero), "    " + std::string(25, '*') + "  50.00 %\r");
  // A zero step is replaced by 2.0 and written back, so 50 % draws 50 / 2 = 25 stars.
  EXPECT_EQ(zero, 2.0);
  double small = 0.5;
  // With step 0.5 a full bar would need 100 / 0.5 = 200 stars.
  EXPECT_EQ(bar(10, 10, small), "    " + std::string(100, '*') + " 100.00 %\r");  // at most 100 stars
  EXPECT_EQ(bar(0, 0, step), "       0.00 %\r");  // no items: no division by zero
}

TEST(BasicConsole, SystemClock) {
  std::int64_t start = 0, now = 0, rate = 0;
  vesk::systemclock(start, now, rate);
  // The first call fills rate, the counter ticks per second, with at least 1.
  EXPECT_GE(rate, 1);
  vesk::systemclock(start, now, rate, 2);
  EXPECT_GE(now, start);
  // Elapsed time is (now - start) / rate, so 2500 / 1000 = 2.5 s; a zero rate gives -999 instead
  // of a division.
  EXPECT_FLOAT_EQ(vesk::elapsed_seconds(0, 2500, 1000), 2.5f);
  EXPECT_FLOAT_EQ(vesk::elapsed_seconds(0, 2500, 0), -999.0f);

  rate = 0;  // a counter that reported no rate
  testing::internal::CaptureStdout();
  // Mode 1 prints the elapsed time with five decimals between two tag lines, so the zero rate
  // shows as -999.00000.
  vesk::systemclock(start, now, rate, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n    [SystemClock]\n    Elapsed time: -999.00000 [s]\n    [SystemClock]\n");
}

TEST(BasicConsole, Convert2P10Labels) {
  struct Case {
    double a;
    int p;
    const char* label;
  };
  const Case cases[] = {
      {123.4, 3, "1.23x10\\u2\\d"}, {0.00123, 3, "1.23x10\\u-3\\d"}, {5.678, 3, "5.68"},
      {0.5, 3, "0.500"},            {-0.5, 3, "-0.500"},              {0.0, 3, "0.000"},
      {-2.5, 3, "-2.50"},           {10.0, 1, "1.x10\\u1\\d"},        {1e100, 5, "0.10000+101"},
      {0.9996, 3, "1.00"},  // rounds up to one: one digit before the point
  };
  for (const Case& c : cases) {
    std::string b;
    int p = c.p;
    vesk::convert2p10(c.a, b, p);
    // Every label comes back blank-padded to 300 characters, so only the text up to the last
    // non-blank is compared.
    ASSERT_EQ(b.size(), 300u);
    EXPECT_EQ(b.substr(0, b.find_last_not_of(' ') + 1), c.label) << c.a;
  }
  std::string b;
  int p = 0;
  // A digit count of 0 is raised to 5, and 25 is lowered to 5; the count is written back through
  // p.
  vesk::convert2p10(1.0, b, p);
  EXPECT_EQ(p, 5);
  p = 25;
  vesk::convert2p10(1.0, b, p);
  EXPECT_EQ(p, 5);
  EXPECT_EQ(b.substr(0, 6), "1.0000");
}

}  // namespace
