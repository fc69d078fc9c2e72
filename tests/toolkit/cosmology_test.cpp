#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/cosmology/cosmology.h"

namespace vesk {
namespace {

// Age of a flat matter + Lambda universe at z, in Gyr (closed form).
double flat_age(double z, double H0, double om) {
  const double ol = 1 - om;
  const double th = 977.8202410264698 / H0;  // Hubble time in Gyr
  return th * 2.0 / (3.0 * std::sqrt(ol)) * std::asinh(std::sqrt(ol / om) * std::pow(1 + z, -1.5));
}

TEST(Cosmology, CompletionTable) {
  double m = 0.3, l = 0.7, k = 9, q = 9;
  cosmo_param(m, l, k, q, 1);
  EXPECT_EQ(k, 1.0 - 0.3 - 0.7);
  EXPECT_EQ(q, 0.3 * 0.5 - 0.7);
  for (int type = 2; type <= 6; ++type) {
    double mm = 0.3, ll = 0.7, kk = 0.0, qq = -0.55;
    cosmo_param(mm, ll, kk, qq, type);
    EXPECT_NEAR(mm + ll + kk, 1.0, 1e-12) << type;
    EXPECT_NEAR(qq, mm / 2 - ll, 1e-12) << type;
    EXPECT_NEAR(mm, 0.3, 1e-12);
    EXPECT_NEAR(ll, 0.7, 1e-12);
  }
  for (int type : {0, 7}) {
    double mm = 0.1, ll = 0.2, kk = 0.3, qq = 0.4;
    cosmo_param(mm, ll, kk, qq, type);
    EXPECT_EQ(mm + ll + kk + qq, 0.1 + 0.2 + 0.3 + 0.4);
  }
}

// H0 = 70, Omega_m = 0.3, Omega_L = 0.7: the universe is 13.47 Gyr old today
// and 5.75 Gyr old at z = 1. The sum runs to z = 100, which leaves out the
// first 17 Myr.
TEST(Cosmology, AgesAgainstPublishedValues) {
  for (double z : {0.0, 1.0}) {
    double m = 0.3, l = 0.7, k = 0, q = 0;
    const double age = ageofgalaxy(z, 100, 70, m, l, k, q, 1, 0) / 1e9;
    const double expected = flat_age(z, 70, 0.3) - flat_age(100, 70, 0.3);
    EXPECT_NEAR(age, expected, 1e-4 * expected) << z;
    EXPECT_NEAR(q, -0.5499999999999999, 1e-16);
  }
  double m = 0.3, l = 0.7, k = 0, q = 0;
  EXPECT_NEAR(ageofgalaxy(0, 100, 70, m, l, k, q, 1, 0) / 1e9, 13.47, 0.03);
  EXPECT_NEAR(ageofgalaxy(1, 100, 70, m, l, k, q, 1, 0) / 1e9, 5.75, 0.03);
  EXPECT_EQ(ageofgalaxy(100, 100, 70, m, l, k, q, 1, 0), 0.0);
  EXPECT_EQ(ageofgalaxy(120, 100, 70, m, l, k, q, 1, 0), 0.0);
  EXPECT_EQ(ageofgalaxy(99.9, 100, 0, m, l, k, q, 1, 0), -999.0);  // H0 = 0: no age
}

TEST(Cosmology, Distances) {
  double k = 0, l = 0, m = 0, q = 0;
  const double z = 0.05;
  EXPECT_NEAR(cosmol_dist(z, 70, k, l, m, q), 299792.458 * z / 70 * (1 + z / 2), 1e-9);
  double k2 = 5, l2 = 0.7, m2 = 0.3, q2 = 5;
  // Flat LCDM: luminosity distance at z = 0.1 is 460.0 Mpc for H0 = 70.
  EXPECT_NEAR(cosmol_dist(0.1, 70, k2, l2, m2, q2), 460.0, 1.0);
  EXPECT_EQ(k2, 0.0);
  EXPECT_EQ(cosmol_dist(0.0, 70, k2, l2, m2, q2), 0.0);
  EXPECT_EQ(hdistlinear(0.0), 0.0);
  EXPECT_EQ(hdistlinear(-1.0), 0.0);
  EXPECT_NEAR(hdistlinear(0.01), 299792.458 * (1.0201 - 1) / (1.0201 + 1) / 70, 1e-12);
}

}  // namespace
}  // namespace vesk
