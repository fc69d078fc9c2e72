/*
 * Checks addnoisev01, which turns a model spectrum into a noisy flux with errors for a target
 * signal-to-noise and reports a signal-to-noise for each of two wavelength windows. On success
 * flag is set to 0. When a problem is found, keep is cleared, the outputs are left as they were
 * and a reason is written to the named log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/testenv.h"
#include "toolkit/smooth/median.h"

namespace vesk {
namespace {

using V = std::vector<double>;

TEST(AddNoise, ErrorsAndNoiseMatchTarget) {
  V x(200), model(200, 2.0), flux(200), err(200);
  for (int i = 0; i < 200; ++i) x[i] = 4000 + i;
  double snw = 0, snn = 0;
  int flag = 5, keep = 1;
  // Every error is model / target = 2.0 / 10 = 0.2, and each flux must stay within one error of
  // the model.
  addnoisev01(x, model, flux, err, 4100, 4010, 4050, 4300, 4400, 10.0, snn, snw, 200, "", flag,
              keep, 0);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(flag, 0);
  for (int i = 0; i < 200; ++i) {
    EXPECT_DOUBLE_EQ(err[i], 0.2);
    EXPECT_LE(std::fabs(flux[i] - 2.0), 0.2 + 1e-12);
  }
  // The first window, 4010..4050, reports the target 10; the second, 4300..4400, holds no sample
  // and reports 0.
  EXPECT_DOUBLE_EQ(snw, 10.0);
  EXPECT_EQ(snn, 0.0);  // no point in 4300 .. 4400
}

TEST(AddNoise, ProblemsGoToLogAndClearFlag) {
  test::TempDir dir;
  V x{1, 2, 3}, model{1, 1, 1}, flux{7, 7, 7}, err{7, 7, 7};
  struct Case {
    int keep;
    double sn, l0;
    const char* reason;
  } cases[] = {{0, 10, 2, "[AddNoisev01] IsKeepOn = 0 @@@@@@@@@@@"},
               {1, 0, 2, "[AddNoisev01] SToNoise must be > 0 @@@"},
               {1, 10, 9, "[AddNoisev01] norm_ext must be > 0 @@@"}};
  for (const auto& c : cases) {
    double a = -1, b = -1;
    int flag = 3, keep = c.keep;
    testing::internal::CaptureStdout();
    // Each case gives one problem: keep already 0, a target of 0, or a normalisation point 9
    // outside the abscissas 1..3. Each reason goes to the log with a four-blank indent.
    addnoisev01(x, model, flux, err, c.l0, 0, 5, 0, 5, c.sn, a, b, 3, "noise.LOG", flag, keep, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(flux, (V{7, 7, 7}));
    EXPECT_NE(test::read_file("noise.LOG").find(std::string("    ") + c.reason), std::string::npos);
  }
  // The log also receives a "[AddNoisev01] - " line.
  EXPECT_NE(test::read_file("noise.LOG").find("    [AddNoisev01] - "), std::string::npos);
}

}  // namespace
}  // namespace vesk
